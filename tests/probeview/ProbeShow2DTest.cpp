/*
 * Checks the side-view probe dialog as the operator meets it: its parameter fields, sampled pixels
 * of the drawn probe, and the export through the save dialog. A test builds a stored-scan setup
 * and hands it to Run, which opens the modal dialog and calls the test's checks from a timer while
 * the dialog is open. ExportWith nests a second modal dialog inside that in much the same way.
 * Expected positions in the picture come from BuildProbeSchematic, fed with the same probe.
 */
#include "bscan/ProbeSchematic.h"
#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "platform/Messages.h"
#include "platform/MessageWindow.h"
#include "platform/RegKey.h"
#include "platform/RegistryStore.h"
#include "probeview/CDLG_ProbeShow2D.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CProbeStraight.h"
#include "setup/ProbeExport.h"
#include "ui/CFileDialogEx.h"
#include "ui/CParamControl.h"
#include "ui/KeyboardLayouts.h"

#include "../support/BoxCatcher.h"
#include "../support/SaveDialogKeys.h"
#include "../support/TestSupport.h"
#include "../support/WindowOwners.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QDeadlineTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using testsupport::waitFor;

using namespace std::chrono_literals;

namespace {

// Returns the first visible top-level widget of type T, or null. Hidden ones are passed over, so a
// dialog that was closed but not yet destroyed does not count as open.
template <class T>
T* OpenDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<T*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// A file that cannot be opened yields a marker text instead of an empty array, so a missing file
// cannot be taken for an empty one.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Counts exact matches of red, green and blue; the mask drops the alpha byte, so an opaque and a
// transparent pixel of the same colour count alike.
int CountColour(const QImage& img, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += (img.pixel(x, y) & 0xffffffu) == (colour & 0xffffffu);
    return n;
}

// Gives each test a fresh in-memory registry, an English keyboard, a temporary data folder and a
// visible page to own the dialog, so that saved settings and files of one test do not reach the
// next.
class ProbeShow2D : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(testsupport::LoadEnglish()); }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        platform::RegistryStore::current().resetToMemory();
        ui::KeyboardLayouts::SetInstalled({QStringLiteral("en")});
        g_folders.dataFolder = dir.path() + u'/';
        page.resize(1000, 700);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    }

    // Runs the dialog over the page; `look` sees it open, then it closes.
    void Run(CInstrumentSetup& setup, const std::function<void(CDLG_ProbeShow2D&)>& look)
    {
        // ShowProbe2D returns only after the dialog has closed, so the checks are queued
        // beforehand and run inside its event loop. The flag is set there and read after the call,
        // which catches a dialog that never appeared.
        bool seen = false;
        QTimer::singleShot(0, &page, [&] {
            CDLG_ProbeShow2D* dlg = nullptr;
            if (!waitFor([&] { return (dlg = OpenDialog<CDLG_ProbeShow2D>()) != nullptr; })) {
                ADD_FAILURE() << "no probe dialog";
                return;
            }
            seen = true;
            EXPECT_TRUE(testsupport::OnlyThePageIsWithoutOwner(&page));
            look(*dlg);
            // Without this key ShowProbe2D would not return. An ASSERT that fails in look leaves
            // only that lambda, so the key is still sent.
            Key(*dlg, KEYPAD_ESC);
        });
        ShowProbe2D(&page, &setup);
        EXPECT_TRUE(seen);
        EXPECT_EQ(OpenDialog<CDLG_ProbeShow2D>(), nullptr);
    }

    // SendMessage returns once the dialog has handled the key. For F12 this means after the save
    // dialog has closed, which is why ExportWith can check its result right after the call.
    static void Key(CDLG_ProbeShow2D& dlg, int key)
    {
        platform::SendMessage(dlg.GetSafeHwnd(), WM_KEYPAD_KEY, WPARAM(key), 0);
    }

    // F12 opens the save dialog; `drive` works it once it shows its name.
    // A dialog that never gets there, or stays open after it, is cancelled
    // as a failure (the test would wait in it for good).
    static void ExportWith(CDLG_ProbeShow2D& dlg, const std::function<void(CFileDialogEx&)>& drive)
    {
        QTimer poll;
        poll.setInterval(5);
        bool driven = false;
        QDeadlineTimer deadline(30s);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            CFileDialogEx* save = OpenDialog<CFileDialogEx>();
            if (!save)
                return;
            if (!driven && save->FirstPaintDone()) {
                // Set before drive runs, so that a tick arriving while drive processes events does
                // not start it again. Later ticks then only watch the deadline.
                driven = true;
                drive(*save);
            } else if (deadline.hasExpired()) {
                poll.stop();
                ADD_FAILURE() << (driven ? "the save dialog stayed open" : "the save dialog never showed its name");
                save->OnCancel();
            }
        });
        poll.start();
        Key(dlg, 12);
        EXPECT_TRUE(driven);
    }

    // F12 reaches the dialog through its focused name field only.
    static void Confirm(CFileDialogEx& save) { testsupport::ConfirmSaveDialog(save); }

    // Computes the layout the picture should follow from the probe's own values, so the pixel
    // checks need no fixed coordinates for ticks and outlines.
    static ProbeSchematic SchematicOf(const CProbeStraight& p)
    {
        ProbeSchematicInput in;
        in.width = p.GetWidth();
        in.delayLineHeight = p.GetDelayLineHeight();
        for (int i = 0; i < p.GetElementCount(); ++i)
            in.elementX.push_back(p.GetElementX(i));
        in.extenderType = p.GetExtenderType();
        in.physicalCount = p.GetPhysicalCount();
        return BuildProbeSchematic(in);
    }

    QTemporaryDir dir;
    QWidget page;
};

} // namespace

TEST_F(ProbeShow2D, SideViewOnItsDelayLineWithReadOnlyParameters)
{
    CInstrumentSetup setup(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeStoredScan, 1, false);
    CProbeStraight& p = *setup.GetProbe();
    p.SetName(QStringLiteral("5L64"));
    p.SetWidth(30.0f, false);
    p.SetDelayLineHeight(20.0f, false);
    p.SetOffset(1.0f, false);
    p.SetPitch(0.4f, false);
    p.SetElementCount(64, true);
    Run(setup, [&](CDLG_ProbeShow2D& dlg) {
        EXPECT_EQ(dlg.size(), QSize(CDLG_ProbeShow2D::Width, CDLG_ProbeShow2D::Height));
        EXPECT_EQ(dlg.GetWindowText(), LangText(225) + QStringLiteral(" : 5L64"));
        for (int slot = 0; slot < CDLG_ProbeShow2D::SlotCount; ++slot) {
            // Slots 4, 5, 10 and 11 stay hidden. Slot 3 is shown although it has no parameter, as
            // checked below, so visibility does not follow from having one.
            const bool hidden = slot == 4 || slot == 5 || slot == 10 || slot == 11;
            EXPECT_EQ(dlg.ParamControl(slot)->isVisible(), !hidden) << slot;
        }
        EXPECT_EQ(dlg.ParamControl(3)->GetParam(), nullptr);
        ASSERT_NE(dlg.ParamControl(0)->GetParam(), nullptr);
        EXPECT_EQ(dlg.ParamControl(0)->GetParam()->GetId(), CProbeStraight::IdProbeWidth);
        EXPECT_EQ(dlg.ParamControl(6)->KeptText(), "64");
        // A delay line height above zero leaves no kept text here; the tests with height 0 expect
        // a zero and its unit in this slot.
        EXPECT_TRUE(dlg.ParamControl(2)->KeptText().isNull());
        EXPECT_EQ(dlg.ParamControl(6)->geometry(), QRect(650, 10, 135, 40));
        EXPECT_EQ(dlg.ParamControl(9)->geometry(), QRect(650, 130, 135, 40));
        EXPECT_EQ(dlg.Legend()->geometry(), QRect(524, 260, 251, 120));
        EXPECT_FALSE(dlg.Legend()->pixmap().isNull());

        const QImage pic = dlg.Picture();
        ASSERT_EQ(pic.size(), QSize(507, 239));
        const ProbeSchematic s = SchematicOf(p);
        EXPECT_EQ(s.transformer.offX, 164);
        EXPECT_EQ(s.transformer.offY, 60);
        // The black corner pixels show that the frame reaches the outermost row and column: 506
        // and 238 are the last indices of a 507 by 239 picture.
        EXPECT_EQ(pic.pixel(0, 0) & 0xffffffu, 0u);
        EXPECT_EQ(pic.pixel(506, 238) & 0xffffffu, 0u);
        // Body grey inside its outline, the delay line light blue below.
        EXPECT_EQ(QColor(pic.pixel(s.bodyLeft + 2, s.face - 2)), QColor(224, 224, 224));
        EXPECT_EQ(QColor(pic.pixel(s.bodyLeft + 2, s.face + 5)), QColor(222, 243, 253));
        EXPECT_EQ(QColor(pic.pixel(s.delayLeft + 2, s.delayBottom - 2)), QColor(222, 243, 253));
        // Nothing leaked outside the outlines.
        EXPECT_EQ(QColor(pic.pixel(s.delayLeft - 3, s.face + 5)), QColor(Qt::white));
        EXPECT_EQ(QColor(pic.pixel(s.bodyLeft + 2, s.face - 7)), QColor(Qt::white));
        // A black tick from the face up 8 pixels at every element.
        for (int x : s.ticks)
            EXPECT_EQ(pic.pixel(x, s.face - 6) & 0xffffffu, 0u) << x;
        // Red labels above the first and the last tick.
        const QImage first = pic.copy(s.ticks.front() - 8, s.labelTop, 16, 14);
        const QImage last = pic.copy(s.ticks.back() - 10, s.labelTop, 20, 14);
        EXPECT_GT(CountColour(first, qRgb(192, 0, 0)), 3);
        EXPECT_GT(CountColour(last, qRgb(192, 0, 0)), 3);

        // What the screen shows is the picture at (5, 10) of the client area.
        const QImage shot = dlg.grab().toImage();
        shot.save(QDir::temp().filePath("kelmora-probe-2d.png"));
        const QPoint at = dlg.Client()->geometry().topLeft() + CDLG_ProbeShow2D::PictureRect.topLeft();
        EXPECT_EQ(QColor(shot.pixel(at + QPoint(s.bodyLeft + 2, s.face - 2))), QColor(224, 224, 224));
    });
}

TEST_F(ProbeShow2D, NoDelayLineAndAnExtenderOfFour)
{
    // Set before the setup is created. With 32 channels, 64 physical elements and this extender
    // the probe has 64 / 4 = 16 elements, while the picture and slot 6 still show 64.
    g_link.channelCount = 32;
    CInstrumentSetup setup(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeStoredScan, 1, false);
    CProbeStraight& p = *setup.GetProbe();
    p.SetWidth(30.0f, false);
    p.SetDelayLineHeight(0.0f, false);
    p.SetPitch(0.4f, false);
    p.SetPhysicalCount(64);
    p.SetExtenderType(CBaseProbe::ExtenderVTL);
    ASSERT_EQ(p.GetElementCount(), 16);
    Run(setup, [&](CDLG_ProbeShow2D& dlg) {
        const QImage pic = dlg.Picture();
        EXPECT_EQ(CountColour(pic, qRgb(222, 243, 253)), 0);
        EXPECT_GT(CountColour(pic, qRgb(224, 224, 224)), 0);
        EXPECT_EQ(dlg.ParamControl(2)->KeptText(), QStringLiteral("0 ") + LangText(18));
        EXPECT_EQ(dlg.ParamControl(6)->KeptText(), "64");
        const ProbeSchematic s = SchematicOf(p);
        EXPECT_EQ(s.transformer.offY, 149);
        ASSERT_EQ(s.ticks.size(), 64u);
        // The flat delay line is one black line 10 pixels past each end.
        EXPECT_EQ(pic.pixel(s.delayLeft, s.face) & 0xffffffu, 0u);
        EXPECT_EQ(pic.pixel(s.delayRight, s.face) & 0xffffffu, 0u);
        EXPECT_EQ(QColor(pic.pixel(s.delayLeft, s.face + 1)), QColor(Qt::white));
        EXPECT_GT(CountColour(pic.copy(s.ticks[63] - 10, s.labelTop, 20, 14), qRgb(192, 0, 0)), 3);
    });
    // The channel count is global and outlives this test, so the 32 must not stay behind.
    g_link.channelCount = 64;
}

TEST_F(ProbeShow2D, InchSetupShowsTheInchVelocityUnit)
{
    {
        // The unit has to be in the registry before the setup is created, as the setup takes it up
        // on construction; the inner scope ends the key's life first.
        platform::RegKey key;
        ASSERT_TRUE(key.create(CInstrumentSetup::ProductKey()));
        key.setDWord(u"MeasUnit", 1);
    }
    CInstrumentSetup setup(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeStoredScan, 1, false);
    ASSERT_TRUE(setup.IsInch());
    setup.GetProbe()->SetDelayLineHeight(0.0f, true);
    Run(setup, [&](CDLG_ProbeShow2D& dlg) {
        EXPECT_EQ(dlg.ParamControl(2)->KeptText(), QStringLiteral("0 ") + LangText(23));
    });
}

TEST_F(ProbeShow2D, F12ExportsOnlyTheChosenFileAndTheNextProposalFollows)
{
    CInstrumentSetup setup(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeStoredScan, 1, false);
    const CProbeStraight& p = *setup.GetProbe();
    const QString tmp = dir.filePath(QStringLiteral("tmp.dat"));
    {
        QFile f(tmp);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("operator's file");
    }
    Run(setup, [&](CDLG_ProbeShow2D& dlg) {
        ExportWith(dlg, [&](CFileDialogEx& save) {
            EXPECT_EQ(save.FileNameEdit()->text(), "DBS00001.dbs");
            Confirm(save);
        });
        const QString first = dir.filePath(QStringLiteral("DBS00001.dbs"));
        EXPECT_EQ(ReadAll(first), BuildProbeExport(p));
        EXPECT_EQ(ReadAll(tmp), "operator's file");
        EXPECT_EQ(dlg.ExportFolder(), QDir(dir.path()).absolutePath() + u'/');

        // The next export proposes the next free name; a file that cannot
        // be written shows the failure and leaves no file and no stub.
        const QByteArray before = ReadAll(first);
        testsupport::BoxCatcher box;
        // Empty until the second export is about to be confirmed, so that the limit is in force
        // while the file is written and not earlier, and cleared after the export returns.
        std::optional<testsupport::ScopedFileSizeLimit> full;
        ExportWith(dlg, [&](CFileDialogEx& save) {
            EXPECT_EQ(save.FileNameEdit()->text(), "DBS00002.dbs");
            full.emplace(4);
            Confirm(save);
        });
        full.reset();
        EXPECT_TRUE(waitFor([&] { return box.seen; }));
        EXPECT_TRUE(box.text.startsWith(LangText(950))) << box.text.toStdString();
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("DBS00002.dbs"))));
        EXPECT_EQ(ReadAll(first), before);
        // What remains is tmp.dat and DBS00001.dbs; hidden files are listed too, so a leftover
        // with a leading dot would raise the count.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    });
}
