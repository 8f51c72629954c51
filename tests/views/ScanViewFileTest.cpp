/*
 * Sends a scan through a save and a load using two independent scan views, then compares what the
 * second view received with what the first one held. Each view works on a setup and a volume
 * attached by pointer, so a load fills the volume that was attached earlier. The second test
 * replaces the file with a listening parent widget and compares the messages sent for enabled
 * markers, in order.
 */
#include "bscan/BScanViewState.h"
#include "platform/RegistryStore.h"
#include "scanfile/ScanFile.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CShotsManager.h"
#include "platform/Messages.h"
#include "platform/MessageWindow.h"
#include "views/CCTLT_CScan.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A stored scan's setup (it writes the view's extras): four shots of two
// samples; 3 rows of two probe lines.
struct Scan
{
    // The view is declared last and so destroyed first, while the setup and volume it was attached
    // to still exist.
    std::unique_ptr<CInstrumentSetup> setup;
    ScanVolume volume;
    std::unique_ptr<CCTL_CScanDelayKRT> view;

    Scan()
    {
        setup = std::make_unique<CInstrumentSetup>(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeStoredScan, 1,
                                                   false);
        setup->SetShotCount(4);
        for (int i = 0; i < 4; ++i)
            setup->GetShots()->SetShotLength(i, 2);
        // Called after the loop, when all four shot lengths are set.
        setup->GetShots()->UpdateOffsets();
        view = std::make_unique<CCTL_CScanDelayKRT>();
        view->resize(578, 375);
        view->show();
    }
};

} // namespace

TEST(CScanViewFile, SavedViewComesBackWithItsScan)
{
    platform::RegistryStore::current().resetToMemory();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scan.sxy"));

    Scan a;
    a.volume.rows = 3;
    a.volume.columns = 8;
    a.volume.depthCells = 30;
    a.volume.stepX = 1.0f;
    a.volume.extentX = 3.0f;
    a.volume.stepY = 1.0f;
    a.volume.extentY = 8.0f;
    a.volume.stepDepth = 1.0f;
    a.volume.extentDepth = 30.0f;
    a.volume.frames.resize(6);
    // Only frame 1 of the 3 x 2 frames gets samples, zeroed and 4 x 2 = 8 long; the other five
    // keep a null pointer.
    a.volume.frames[1].samples = std::make_unique<std::int16_t[]>(8);
    a.volume.frames[1].present = 1;
    a.view->AttachScan(a.setup.get(), &a.volume);
    a.view->viewState.scanDate = QStringLiteral("7-Dec-2024 09:05");
    a.view->viewState.encoderName = QStringLiteral("Box 1");
    a.view->Flipped = 1;
    a.view->markers[2] = {true, 3.5f};
    QString error;
    auto writer = a.view->SaveToFile(path, &error);
    ASSERT_TRUE(writer) << error.toStdString();
    // The writer from SaveToFile is still needed here; the file is read back only after this
    // commit has succeeded.
    ASSERT_TRUE(cscan::CommitScanFile(*writer, *a.setup, 4, bscan::BScanViewState{}, &error)) << error.toStdString();

    Scan b;
    b.view->AttachScan(b.setup.get(), &b.volume);
    std::int16_t code = -1;
    auto reader = b.view->LoadFromFile(path, code);
    ASSERT_TRUE(reader) << code;
    EXPECT_EQ(b.volume.rows, 3);
    EXPECT_EQ(b.volume.columns, 8);
    EXPECT_EQ(b.volume.frames.size(), 6u);
    EXPECT_EQ(b.view->Flipped, 1);
    EXPECT_TRUE(b.view->markers[2].enabled);
    EXPECT_FLOAT_EQ(b.view->markers[2].value, 3.5f);
    EXPECT_EQ(b.view->viewState.scanDate, QStringLiteral("7-Dec-2024 09:05"));

    // A file that is not there leaves the loaded scan alone.
    std::int16_t missing = 0;
    // The failed load returns no reader and reports its reason through the second argument.
    EXPECT_FALSE(b.view->LoadFromFile(dir.filePath(QStringLiteral("none.sxy")), missing));
    EXPECT_EQ(missing, cscan::ScanFileUnreadable);
    EXPECT_EQ(b.volume.rows, 3);
}

namespace {

// A page that records what the view tells it.
class Listener : public QWidget, public platform::MessageWindow
{
public:
    Listener()
    {
        OnMessage(WM_CSCAN_NOTIFY, [this](WPARAM code, LPARAM arg) {
            // With code 4 the argument is the address of a float, so the value is copied during
            // the call; other codes carry the number itself.
            seen.push_back({int(code), code == 4 ? *reinterpret_cast<const float*>(arg) : float(arg)});
            return LRESULT(0);
        });
    }
    std::vector<std::pair<int, float>> seen;
};

} // namespace

TEST(CScanViewFile, LoadedMarkersAreToldToThePageOneByOne)
{
    platform::RegistryStore::current().resetToMemory();
    Listener page;
    auto setup = std::make_unique<CInstrumentSetup>(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeStoredScan, 1,
                                                    false);
    ScanVolume volume;
    CCTL_CScanDelayKRT view(&page);
    view.AttachScan(setup.get(), &volume);
    view.markers[1] = {true, 12.5f};
    view.markers[4] = {true, 3.0f};
    view.FinishLoadedScan();   // no cells to allocate: the markers are still told
    // The arguments of code 5 run 0, 1, 1, 2: they follow the order of the enabled markers, not
    // their slots 1 and 4.
    const std::vector<std::pair<int, float>> want{{5, 0.0f}, {4, 12.5f}, {5, 1.0f}, {5, 1.0f}, {4, 3.0f}, {5, 2.0f}};
    EXPECT_EQ(page.seen, want);
    EXPECT_EQ(view.selectedMarker, -1);
}
