// The live B-scan page against the simulated instrument on loopback: how it
// leaves (only on the answer to the restart), what it does with frames of
// the wrong size, a damaged start file, the full-page view, the colouring
// after a resize, a gain change, the rate regulator's suggestion and the
// held live setup; PRINT on a CUPS scheduler of the test's own.

#include "bscanpage/CDLG_BScanDelayKRT.h"

#include "common/CLDBReader.h"
#include "common/FileRefusal.h"
#include "common/Globals.h"
#include "common/IncomingData.h"
#include "link/CClnSocket.h"
#include "link/CInstrumentSession.h"
#include "link/SimProcess.h"
#include "platform/BinaryWriter.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "platform/RegistryStore.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CPulrec.h"
#include "setup/CPulrecParam.h"
#include "setup/CShotsManager.h"
#include "measure/CBaseMeasure.h"
#include "ascan/CAScanPainter.h"
#include "ui/CParamControl.h"
#include "ui/CSmallButton.h"
#include "ui/ParamControlLogic.h"
#include "views/CCTL_BScanDelayKRT.h"
#include "bscan/BScanFile.h"
#include "bscan/BScanPalette.h"
#include "bscan/BScanViewState.h"
#include "bscan/KrtShotBuffers.h"
#include "setup/CFocalLawStraight.h"
#include "palette/CColorRepresentation.h"
#include "platform/RegKey.h"
#include "ui/CDLG_CustomColor.h"
#include "ui/CFileDialogEx.h"

#include "report/PaletteLegend.h"
#include "setup/CProbeStraight.h"
#include "setup/CScanParamsKrt.h"
#include "bscan/CViewTransformer.h"

#include "report/PdfTools.h"
#include "support/BScanFileBlocks.h"
#include "support/BoxCatcher.h"
#include "support/HeldRead.h"
#include "support/NonRegularFiles.h"
#include "support/PrivateCups.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QAbstractButton>
#include <QFileDialog>
#include <QLineEdit>
#include <QSet>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <sys/stat.h>

using namespace std::chrono_literals;
using testsupport::waitFor;

namespace {


// Stands in for the main dialog: records what the page asks of it.
class MainStandIn : public platform::MessageWindow
{
public:
    MainStandIn()
    {
        OnMessage(WM_NAVIGATE, [this](WPARAM kind, LPARAM choice) {
            log << QStringLiteral("navigate %1 %2").arg(kind).arg(choice);
            return LRESULT(0);
        });
        OnMessage(WM_DISCONNECT_INSTRUMENT, [this](WPARAM, LPARAM) {
            log << QStringLiteral("disconnect");
            return LRESULT(0);
        });
    }
    QStringList log;
};

struct Notices : platform::MessageWindow
{
    Notices()
    {
        OnMessage(WM_CONNECT_RESULT, [this](WPARAM w, LPARAM) {
            connected = w == 1;
            return LRESULT(0);
        });
    }
    bool connected = false;
};

QString makeStarterFile(const QString& path)
{
    QProcess tool;
    tool.start(qEnvironmentVariable("KELMORA_BINARY_DIR") + QStringLiteral("/tools/bscan-setup-file/bscan-setup-file"),
               {QStringLiteral("--force"), path});
    tool.waitForFinished(30000);
    return tool.exitCode() == 0 ? path : QString();
}

// Runs drive on the modal dialog of type D once it is on top.
template <class D, class F>
void whenOpen(F drive)
{
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, drive] {
        D* dlg = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<D*>(w); d && d->isVisible())
                dlg = d;
        if (!dlg)
            return;
        if constexpr (std::is_same_v<D, CFileDialogEx>) {
            if (!dlg->FirstPaintDone())
                return;
        }
        poll->stop();
        poll->deleteLater();
        drive(*dlg);
    });
    poll->start();
}

// The last word (payload hash) of the simulator's log lines of a command.
QStringList payloadsOf(const QStringList& lines)
{
    QStringList hashes;
    for (const QString& l : lines)
        hashes << l.section(u' ', 3, 3);
    return hashes;
}

void setInch(bool inch)
{
    platform::RegKey key;
    ASSERT_TRUE(key.create(CInstrumentSetup::ProductKey()));
    key.setDWord(u"MeasUnit", inch ? 1 : 0);
}

// SAVE on the dialog's panel.
void pressSave(CFileDialogEx& save)
{
    platform::SendMessage(save.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(CFileDialogEx::IDC_OK, BN_CLICKED), 0);
}

// The share of the picture's pixels whose colour is one of colours.
double shareIn(const QImage& image, const QSet<QRgb>& colours)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    long long in = 0;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            in += colours.contains(rgb.pixel(x, y) | 0xFF000000u) ? 1 : 0;
    return rgb.isNull() ? 0.0 : double(in) / (double(rgb.width()) * rgb.height());
}

int distinctColours(const QImage& image)
{
    QSet<QRgb> seen;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            seen.insert(rgb.pixel(x, y));
    return int(seen.size());
}

class BScanPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::LoadEnglish());
        platform::RegistryStore::current().resetToMemory();
        g_windows.mainWnd = main.GetSafeHwnd();
        g_link.channelCount = 64;
        session = CreateThreadSession();
        starter = makeStarterFile(testsupport::homeDir() + QStringLiteral("/SAB00001.sab"));
        ASSERT_FALSE(starter.isEmpty());
    }
    void TearDown() override
    {
        page.reset();
        delete handedOn;
        linktest::DropLink(link);
        DestroyThreadSession();
        g_windows.mainWnd = 0;
        g_windows.dataWnd = 0;
        g_windows.keyTargetWnd = 0;
        g_link.ignoreDataFrames = 0;
        testsupport::pump(10ms);
    }

    void connect(QStringList options = {})
    {
        sim = std::make_unique<linktest::SimProcess>(options);
        ASSERT_TRUE(sim->Start());
        link = linktest::ConnectToSim(*sim, [this] { return notices.GetSafeHwnd(); });
        ASSERT_TRUE(waitFor([&] { return notices.connected; }, 10s));
        // The answer to opening the link has come and gone.
        ASSERT_TRUE(sim->waitForLines(QStringLiteral("tx 0x2002"), 1));
        testsupport::pump(100ms);
    }

    // The page live on the starter setup, connected, with `data` as the
    // data folder (where OPEN looks).
    void liveWithDataIn(const QTemporaryDir& data)
    {
        g_folders.dataFolder = data.path();
        ASSERT_NO_FATAL_FAILURE(connect());
        open(starter);
        ASSERT_TRUE(live());
    }

    // The page on the file's setup, as the file page hands it on.
    void open(const QString& path)
    {
        auto* setup = new CInstrumentSetup(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeLiveKrt, 0, true);
        setup->probeCalibration = 28;
        setup->SetFilePath(path, QString());
        // The file page read the file before it handed the setup on.
        setup->SetFileBytes(bscan::BScanFile::ReadFile(path, bscan::BScanFile::KindOf(*setup)).data);
        page = std::make_unique<CDLG_BScanDelayKRT>(setup, TRUE);
        page->resize(800, 600);
        page->Layout();
    }
    // OPEN reads its file on a thread of its own: the read has ended and
    // the page has shown what came of it.
    bool readEnds()
    {
        return waitFor([&] { return !page->Reading(); }, 20s);
    }
    // The page on a setup the file page loaded and handed on with shot
    // alignment asked for (an interface-echo window of ieWidth).
    // With regionOfInterest the setup's region flag is set as well.
    void openAligned(float ieWidth, bool regionOfInterest = false)
    {
        auto* setup = new CInstrumentSetup(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeLiveKrt, 0, true);
        setup->probeCalibration = 28;
        bscan::KrtShotBuffers buffers;
        bscan::BScanViewState view;
        ASSERT_EQ(bscan::BScanFile(*setup, buffers, view).Load(starter), bscan::BScanFile::Loaded);
        setup->FindParam(CBaseMeasure::IdIEWidth)->LoadValue(ieWidth);
        setup->roiActive = regionOfInterest ? 1 : 0;
        auto* pulrec = dynamic_cast<CPulrec*>(setup->GetPulrec());
        pulrec->shotAlignment = 1;
        pulrec->alignedShots = std::make_unique<AlignedShotRecord>();
        pulrec->alignedShots->windowDelay = 2.0f;
        page = std::make_unique<CDLG_BScanDelayKRT>(setup, FALSE);
        page->resize(800, 600);
        page->Layout();
    }
    int received(const char* code) { return int(sim->linesStartingWith(QStringLiteral("rx ") + code).size()); }
    // SCAN: the page goes and the C-scan page takes the setup; CLOSE there
    // hands it back to a new live page. Returns how many `code` blocks the
    // instrument had received before the new page was made (-1 on failure).
    int handBackFromTheCScanPage(const char* code)
    {
        main.log.clear();
        page->OnScan();
        if (!waitFor([&] { return !main.log.isEmpty(); }, 10s))
            return -1;
        CInstrumentSetup* setup = page->TakeSetup();
        if (!setup)
            return -1;
        page->DestroyWindow();
        page.reset();
        const int before = received(code);
        page = std::make_unique<CDLG_BScanDelayKRT>(setup, FALSE);
        page->resize(800, 600);
        page->Layout();
        return before;
    }
    bool live() { return sim && sim->waitForLines(QStringLiteral("rx 0x1030"), 3, 10s); }

    MainStandIn main;
    Notices notices;
    CInstrumentSession* session = nullptr;
    QString starter;
    std::unique_ptr<linktest::SimProcess> sim;
    std::unique_ptr<lnk::InstrumentConnection> link;
    std::unique_ptr<CDLG_BScanDelayKRT> page;
    CInstrumentSetup* handedOn = nullptr;
};

} // namespace

TEST_F(BScanPageTest, BackAndScanGoOnlyOnTheAnswerToTheRestart)
{
    ASSERT_NO_FATAL_FAILURE(connect());
    for (const bool scan : {false, true}) {
        SCOPED_TRACE(scan ? "SCAN" : "BACK");
        main.log.clear();
        open(starter);
        ASSERT_TRUE(live());
        // An answer nobody waits for (a late one) does not move the page.
        platform::SendMessage(page->GetSafeHwnd(), WM_INSTRUMENT_EVENT, 0, 0);
        EXPECT_TRUE(main.log.isEmpty());

        const int starts = int(sim->linesStartingWith(QStringLiteral("start mode=2")).size());
        if (scan) {
            // Gate A on and inside the 40 mm plate: SCAN may be pressed.
            page->Setup()->FindParam(CBaseMeasure::IdAStart)->SetValue(5.0f);
            page->Setup()->FindParam(CBaseMeasure::IdAWidth)->SetValue(10.0f);
            page->Setup()->FindParam(CBaseMeasure::IdASwitch)->SetValue(1.0f);
            page->UpdateScanButton();
            ASSERT_TRUE(page->Button(CDLGT_BScan::IDC_SCAN)->isEnabled());
            page->OnScan();
        } else {
            page->OnBack();
        }
        EXPECT_EQ(page->LeavingState(), CDLG_BScanDelayKRT::Leaving::Stopping);
        ASSERT_TRUE(waitFor([&] { return !main.log.isEmpty(); }, 10s));
        // The stop's answer came first; only the start's moved the page.
        EXPECT_EQ(int(sim->linesStartingWith(QStringLiteral("start mode=2")).size()), starts + 1);
        EXPECT_EQ(main.log, QStringList{scan ? QStringLiteral("navigate 8 2") : QStringLiteral("navigate 8 1")});
        CInstrumentSetup* setup = page->Setup();
        EXPECT_EQ(page->TakeSetup(), scan ? setup : nullptr);
        if (scan)
            handedOn = setup;   // the next page's now
        page->DestroyWindow();
        page.reset();
        testsupport::pump(100ms);
        EXPECT_EQ(main.log.size(), 1);
    }
    // The setup handed on outlives the page.
    ASSERT_NE(handedOn, nullptr);
    EXPECT_NE(handedOn->GetShots(), nullptr);
}

TEST_F(BScanPageTest, FramesOfTheWrongSizeOnlyAskForTheNext)
{
    ASSERT_NO_FATAL_FAILURE(connect());
    open(starter);
    ASSERT_TRUE(live());
    const int total = page->Setup()->GetShots()->GetTotal();
    ASSERT_GT(total, 0);
    page->ToggleFreeze();   // the picture stays as it is
    struct Case
    {
        const char* name;
        int sampleCount;
        int samples;
    };
    const Case cases[] = {
        {"short", total - 1, total - 1},
        {"oversized", total + 400, total + 400},
        {"empty", 0, 0},
        {"claims more than it holds", total, total / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::pump(50ms);
        const int before = received("0x1030");
        INCOMING_DATA frame;
        frame.sampleCount = c.sampleCount;
        frame.samples.assign(std::size_t(c.samples), 300);
        platform::SendMessage(page->GetSafeHwnd(), WM_FRAME_DIRECT, reinterpret_cast<WPARAM>(&frame), 0);
        EXPECT_TRUE(sim->waitForLines(QStringLiteral("rx 0x1030"), before + 1, 5s));
    }
    // A null frame is nothing at all.
    EXPECT_EQ(platform::SendMessage(page->GetSafeHwnd(), WM_FRAME_DIRECT, 0, 0), 0);
}

// The file page hands on a file cut short (the header promises more than
// there is), or a name that is no file any more (a named pipe nobody writes
// to): told, and the file page comes back.
TEST_F(BScanPageTest, DamagedStartFileIsToldAndTheFilePageComesBack)
{
    QFile full(starter);
    ASSERT_TRUE(full.open(QIODevice::ReadOnly));
    const QByteArray bytes = full.readAll();
    full.close();
    QTemporaryDir dir;
    const QString cut = dir.filePath(QStringLiteral("cut.sab"));
    QFile f(cut);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes.left(bytes.size() / 2));
    f.close();
    const QString pipe = dir.filePath(QStringLiteral("pipe.sab"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    testsupport::PipeHangBreaker breaker(dir.path());

    for (const auto& [path, code] : {std::pair{cut, int(LoadDamaged)}, std::pair{pipe, int(LoadUnreadable)}}) {
        SCOPED_TRACE(qPrintable(path));
        main.log.clear();
        testsupport::BoxCatcher box;
        open(path);
        ASSERT_TRUE(waitFor([&] { return !main.log.isEmpty(); }, 20s));
        EXPECT_TRUE(box.seen);
        EXPECT_EQ(box.text, FileRefusalMessage(path, code));
        EXPECT_EQ(main.log, QStringList{QStringLiteral("navigate 8 1")});
        page.reset();
    }
    EXPECT_FALSE(breaker.Broke()) << "the start hung on the named pipe";
    // The file is left as it was.
    EXPECT_EQ(QFileInfo(cut).size(), bytes.size() / 2);
}

TEST_F(BScanPageTest, FullPageAndBackKeepPageAndControlInStep)
{
    ASSERT_NO_FATAL_FAILURE(connect());
    open(starter);
    ASSERT_TRUE(live());
    page->show();
    CCTLT_BScan* image = page->ImageControl();
    const QRect normal = image->geometry();
    // The double click's notice: the picture fills the page.
    platform::SendMessage(page->GetSafeHwnd(), WM_ASCAN_ENLARGE_TOGGLED, 0, 0);
    EXPECT_TRUE(page->FullPage());
    EXPECT_EQ(image->geometry(), page->rect());
    EXPECT_EQ(image->EnlargedToggle(), 1);
    EXPECT_FALSE(page->AScan()->isVisible());
    // Esc leaves it, the control told too, and frames keep coming.
    const int before = received("0x1030");
    platform::SendMessage(page->GetSafeHwnd(), WM_KEYPAD_KEY, KEYPAD_ESC, 0);
    EXPECT_FALSE(page->FullPage());
    EXPECT_EQ(image->geometry(), normal);
    EXPECT_EQ(image->EnlargedToggle(), 0);
    EXPECT_TRUE(page->AScan()->isVisible());
    EXPECT_TRUE(sim->waitForLines(QStringLiteral("rx 0x1030"), before + 2, 5s));
    EXPECT_TRUE(main.log.isEmpty()) << "Esc left the page";
}

TEST_F(BScanPageTest, EachColouringDrawsWhatItsNameSays)
{
    ASSERT_NO_FATAL_FAILURE(connect());
    open(starter);
    ASSERT_TRUE(live());
    auto* coloring = dynamic_cast<QComboBox*>(page->GetDlgItem(CDLGT_BScan::IDC_COLORING));
    ASSERT_NE(coloring, nullptr);
    const auto grey = [](QRgb c) { return qRed(c) == qGreen(c) && qGreen(c) == qBlue(c); };
    const auto redToYellow = [](QRgb c) { return qRed(c) == 255 && qBlue(c) == 0; };
    const auto level = [](QRgb c) { return qRed(c) + qGreen(c) + qBlue(c); };
    // The first entry after the strongest where blue (red) leads clearly.
    const auto firstLeading = [](const bscan::BScanPalette::Table& t, bool blue) {
        for (int i = 1; i <= bscan::ZeroAmplitudeColor; ++i) {
            const QRgb c = t[std::size_t(i)];
            if ((blue ? qBlue(c) - qRed(c) : qRed(c) - qBlue(c)) > 100)
                return i;
        }
        return 1000;
    };
    // Each name: what every colour of the picture is, and which way the
    // colours run from the strongest echo (entry 0) to the weakest.
    struct Kind
    {
        const char* name;
        std::function<bool(QRgb)> colour;
        int course;   // +1 rising level, -1 falling, 0 rainbow, 2 reversed rainbow
    };
    const Kind kinds[] = {
        {"Rainbow", nullptr, 0},          {"Reversed rainbow", nullptr, 2}, {"Grey", grey, +1},
        {"Red-yellow", redToYellow, +1},  {"White-black", grey, -1},        {"Yellow-red", redToYellow, -1},
    };
    ASSERT_GE(coloring->count(), 6);
    for (int entry = 0; entry < 6; ++entry) {
        const QString name = coloring->itemText(entry);
        SCOPED_TRACE(name.toStdString());
        const Kind* kind = nullptr;
        for (const Kind& k : kinds)
            if (name == QLatin1String(k.name))
                kind = &k;
        ASSERT_NE(kind, nullptr) << "no colouring of that name";
        coloring->setCurrentIndex(entry);
        page->OnColoringChanged();
        const int requests = received("0x1030");
        ASSERT_TRUE(sim->waitForLines(QStringLiteral("rx 0x1030"), requests + 2, 10s));
        testsupport::pump(50ms);
        const bscan::BScanPalette::Table& table = page->ImageControl()->Palette().Entries();
        switch (kind->course) {
        case 0:
        case 2: {
            const int blue = firstLeading(table, true), red = firstLeading(table, false);
            EXPECT_TRUE(kind->course == 0 ? blue < red : red < blue) << blue << " " << red;
            break;
        }
        default:
            for (int i = 1; i <= bscan::ZeroAmplitudeColor; ++i)
                ASSERT_GE(kind->course * (level(table[std::size_t(i)]) - level(table[std::size_t(i - 1)])), 0) << i;
            EXPECT_NE(level(table[0]), level(table[bscan::ZeroAmplitudeColor]));
        }
        if (!kind->colour)
            continue;
        // Every pixel of the picture inside the part (the scale's labels
        // above and below it aside): the palette's colours, white where
        // there is no data, black and the below-threshold colour.
        const QImage picture = page->Image()->GetBitmap().convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(picture.isNull());
        const CViewTransformer& t = page->Image()->Transformer();
        const QRect data(0, t.PhysToPixelY(-1.0f), picture.width(), t.PhysToPixelY(-39.0f) - t.PhysToPixelY(-1.0f));
        ASSERT_GT(data.height(), 100);
        const QSet<QRgb> fixed = {table[bscan::BelowThresholdColor] | 0xFF000000u, 0xFF000000u, 0xFFFFFFFFu};
        int painted = 0;
        for (int y = data.top(); y <= data.bottom(); ++y)
            for (int x = data.left(); x <= data.right(); ++x) {
                const QRgb c = picture.pixel(x, y);
                if (fixed.contains(c))
                    continue;
                ++painted;
                ASSERT_TRUE(kind->colour(c)) << x << "," << y << " " << std::hex << c;
            }
        EXPECT_GT(painted, 100);
    }
}

TEST_F(BScanPageTest, ResizeKeepsTheColouringShownAndGainChangeKeepsFramesComing)
{
    ASSERT_NO_FATAL_FAILURE(connect());
    open(starter);
    ASSERT_TRUE(live());
    auto* coloring = dynamic_cast<QComboBox*>(page->GetDlgItem(CDLGT_BScan::IDC_COLORING));
    ASSERT_NE(coloring, nullptr);
    coloring->setCurrentIndex(3);
    page->OnColoringChanged();
    EXPECT_EQ(page->ImageControl()->PaletteType(), 3);
    page->resize(1000, 700);
    page->OnResizeDone();
    EXPECT_EQ(coloring->currentIndex(), 3);
    EXPECT_EQ(page->ImageControl()->PaletteType(), 3);

    // A gain step: the table goes out again, live mode, and the next frame
    // is asked for, which gives the gain control back.
    testsupport::pump(200ms);
    const int setups = received("0x1003");
    const int requests = received("0x1030");
    CParamControl* gain = page->ParamControl(0);
    ASSERT_NE(gain, nullptr);
    platform::SendMessage(gain->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(setup::IdIncreaseButton, BN_CLICKED), 0);
    EXPECT_FLOAT_EQ(page->SavedGain(), page->Setup()->FindParam(CPulrec::IdGain)->GetValue());
    EXPECT_TRUE(sim->waitForLines(QStringLiteral("rx 0x1003"), setups + 1, 5s));
    EXPECT_TRUE(sim->waitForLines(QStringLiteral("rx 0x1030"), requests + 1, 5s));
    EXPECT_TRUE(waitFor([&] { return page->Setup()->FindParam(CPulrec::IdGain)->IsEnabled(); }, 5s));
}

TEST_F(BScanPageTest, RegulatorSuggestionIsSentFromThePagesThreadOnly)
{
    ASSERT_NO_FATAL_FAILURE(connect({QStringLiteral("--model"), QStringLiteral("5300T")}));
    g_link.queuedMode = 1;
    open(starter);
    ASSERT_TRUE(page->Regulator().IsRunning());
    testsupport::pump(300ms);
    const int rates = received("0x104f");
    const std::size_t queued = g_link.commandSocket->QueuedCount();
    CRateRegulator& r = page->Regulator();
    std::thread worker([&] {
        std::lock_guard g(r.lock);
        r.callback(r.userValue, 30.0f);
    });
    worker.join();
    // Nothing reached the socket from the worker ...
    EXPECT_EQ(g_link.commandSocket->QueuedCount(), queued);
    // ... the page sends it once its thread runs.
    EXPECT_TRUE(sim->waitForLines(QStringLiteral("rx 0x104f"), rates + 1, 5s));
    // Frame counters: a drop reported as 0 counts one (the stream may have
    // lost frames of its own meanwhile).
    std::uint64_t before = 0;
    {
        std::lock_guard g(r.lock);
        before = r.dropped;
    }
    platform::SendMessage(page->GetSafeHwnd(), WM_FRAME_DROPPED, 0, 0);
    std::lock_guard g(r.lock);
    EXPECT_EQ(r.dropped, before + 1);
}

TEST_F(BScanPageTest, HeldLiveSetupGoesWithThePage)
{
    ASSERT_NO_FATAL_FAILURE(connect());
    open(starter);
    ASSERT_TRUE(live());
    g_program.savedLiveSetup = new CInstrumentSetup(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeLiveKrt, 0, false);
    page->OnScan();
    ASSERT_TRUE(waitFor([&] { return !main.log.isEmpty(); }, 10s));
    handedOn = page->TakeSetup();
    page->DestroyWindow();
    EXPECT_EQ(g_program.savedLiveSetup, nullptr);
}

TEST_F(BScanPageTest, BackFromTheCScanPageOnAFirstStartShowsTheColouringAndFlankItLeftWith)
{
    // A first start: the registry held nothing for the setup (SetUp), so
    // the setup was loaded from no key.
    ASSERT_NO_FATAL_FAILURE(connect());
    open(starter);
    ASSERT_TRUE(live());
    ASSERT_TRUE(page->Setup()->GetLoadedKey().isEmpty());
    auto* coloring = dynamic_cast<QComboBox*>(page->GetDlgItem(CDLGT_BScan::IDC_COLORING));
    auto* flank = dynamic_cast<QCheckBox*>(page->GetDlgItem(CDLGT_BScan::IDC_FLANK));
    ASSERT_NE(coloring, nullptr);
    ASSERT_NE(flank, nullptr);
    // Each case: a colouring other than the list's first pick (entry 1)
    // with FLANK either way.
    for (const bool flanked : {true, false}) {
        SCOPED_TRACE(flanked ? "FLANK on" : "FLANK off");
        const int grey = coloring->findText(QStringLiteral("Grey"));
        ASSERT_GE(grey, 0);
        coloring->setCurrentIndex(grey);
        page->OnColoringChanged();
        if (flank->isChecked() != flanked)
            flank->click();
        ASSERT_EQ(flank->isChecked(), flanked);
        // SCAN, then CLOSE on the C-scan page: a new live page on the
        // handed-back setup, opened with no file.
        const int requests = handBackFromTheCScanPage("0x1030");
        ASSERT_GE(requests, 0) << "the setup was not handed on";
        ASSERT_TRUE(sim->waitForLines(QStringLiteral("rx 0x1030"), requests + 2, 10s)) << "not live again";
        coloring = dynamic_cast<QComboBox*>(page->GetDlgItem(CDLGT_BScan::IDC_COLORING));
        flank = dynamic_cast<QCheckBox*>(page->GetDlgItem(CDLGT_BScan::IDC_FLANK));
        ASSERT_NE(coloring, nullptr);
        ASSERT_NE(flank, nullptr);
        EXPECT_EQ(coloring->currentText().toStdString(), "Grey");
        EXPECT_EQ(page->Setup()->GetPalette()->ColorPaletteNum, grey);
        EXPECT_EQ(flank->isChecked(), flanked);
    }
}

TEST_F(BScanPageTest, AlignedSetupGetsSubShotsAndItsShotsAlignedEveryFrame)
{
    // 40 mm plate, 10 mm window: one sub-shot of 100 samples per image shot.
    ASSERT_NO_FATAL_FAILURE(connect());
    ASSERT_NO_FATAL_FAILURE(openAligned(10.0f));
    ASSERT_TRUE(live());
    ASSERT_TRUE(page->Aligning());
    const int m = page->ShotCount();
    ASSERT_EQ(m, 49);
    EXPECT_EQ(page->SubShots(), 2);
    CShotsManager* shots = page->Setup()->GetShots();
    ASSERT_EQ(shots->GetShotCount(), 2 * m);
    auto* pulrec = dynamic_cast<CPulrec*>(page->Setup()->GetPulrec());
    EXPECT_EQ(pulrec->alignmentWindow, 100);
    for (int i : {0, m - 1})
        EXPECT_EQ(shots->GetShotLength(m + i), 100) << i;

    // Frames from the instrument fill the record: one entry per image shot
    // with the image shots' lengths.
    const int requests = received("0x1030");
    ASSERT_TRUE(sim->waitForLines(QStringLiteral("rx 0x1030"), requests + 3, 10s));
    ASSERT_TRUE(waitFor([&] { return pulrec->alignedShots && pulrec->alignedShots->count == m; }, 5s));
    const AlignedShotRecord& record = *pulrec->alignedShots;
    EXPECT_EQ(int(record.startIndices.size()), m);
    EXPECT_EQ(record.lengths[0], shots->GetShotLength(0));
    EXPECT_FLOAT_EQ(record.windowDelay, 2.0f);

    // A gain step: every sub-shot is sent with its image shot's gain.
    CParamControl* gain = page->ParamControl(0);
    platform::SendMessage(gain->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(setup::IdIncreaseButton, BN_CLICKED), 0);
    for (int i : {0, 20, m - 1}) {
        EXPECT_EQ(shots->GetRecord(m + i)->bytes[ShotSetupRecord::CoarseGainOffset],
                  shots->GetRecord(i)->bytes[ShotSetupRecord::CoarseGainOffset]) << i;
        EXPECT_EQ(shots->GetRecord(m + i)->bytes[ShotSetupRecord::FineGainOffset],
                  shots->GetRecord(i)->bytes[ShotSetupRecord::FineGainOffset]) << i;
    }
    EXPECT_TRUE(waitFor([&] { return page->Setup()->FindParam(CPulrec::IdGain)->IsEnabled(); }, 5s));

    // BACK lets the alignment go: the record is freed.
    page->OnBack();
    EXPECT_FALSE(page->Aligning());
    EXPECT_EQ(pulrec->alignedShots, nullptr);
}

TEST_F(BScanPageTest, RegionOfInterestComesBeforeShotAlignment)
{
    // Both flags set: the region's shots, one per image shot, each ranging
    // over gate A alone; no sub-shots.
    ASSERT_NO_FATAL_FAILURE(connect());
    ASSERT_NO_FATAL_FAILURE(openAligned(10.0f, true));
    ASSERT_TRUE(live());
    EXPECT_FALSE(page->Aligning());
    EXPECT_EQ(page->SubShots(), 1);
    const int m = page->ShotCount();
    ASSERT_EQ(m, 49);
    EXPECT_EQ(page->Setup()->GetShots()->GetShotCount(), m);
    EXPECT_FLOAT_EQ(page->Setup()->FindParam(CPulrec::IdRange)->GetValue(),
                    page->Setup()->FindParam(CBaseMeasure::IdAWidth)->GetValue());
}

TEST_F(BScanPageTest, SaveProposesTheNextNameInTheScanFolderAndLocksTheKeysUntilAfterTheDialog)
{
    // The scan folder lies under the data tree's root, also when an earlier
    // save left the data folder at a top-view folder (as the
    // post-processing page's SAVE does).
    const QString folder = platform::Folders::dataFolder() + QStringLiteral("/TARVEN 4100-4200 PA KRTScan");
    QDir(folder).removeRecursively();
    const QString topView = folder + QStringLiteral("/KRT Scan Top View");
    ASSERT_TRUE(QDir().mkpath(topView));
    g_folders.dataFolder = topView + u'/';
    ASSERT_NO_FATAL_FAILURE(connect());
    open(starter);
    ASSERT_TRUE(live());
    ASSERT_EQ(page->ScanFolder(), folder);
    EXPECT_FALSE(QFileInfo::exists(topView + QStringLiteral("/TARVEN 4100-4200 PA KRTScan")));
    ASSERT_TRUE(page->Button(CDLGT_BScan::IDC_SAVE)->isEnabled());
    ASSERT_FALSE(page->Frozen());

    QString proposed;
    bool frozenDuringDialog = false;
    bool lockedDuringDialog = false;
    whenOpen<CFileDialogEx>([&](CFileDialogEx& save) {
        proposed = save.FileNameEdit()->text();
        frozenDuringDialog = page->Frozen();
        lockedDuringDialog = g_keyHook.keysLocked != 0;
        pressSave(save);
    });
    page->OnSave();
    const auto closed = std::chrono::steady_clock::now();
    EXPECT_EQ(proposed, QStringLiteral("SAB00001.sab"));
    EXPECT_TRUE(frozenDuringDialog);
    EXPECT_TRUE(lockedDuringDialog);
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/SAB00001.sab")).size() > 0);
    // Live again; the keys stay locked for a while after the dialog.
    EXPECT_FALSE(page->Frozen());
    EXPECT_TRUE(g_keyHook.keysLocked != 0);
    ASSERT_TRUE(waitFor([&] { return g_keyHook.keysLocked == 0; }, 3s));
    EXPECT_GE(std::chrono::steady_clock::now() - closed, 150ms);

    // Saved while frozen: stays frozen. A file that cannot be written is
    // told and the one there stays as it was.
    page->ToggleFreeze();
    const QByteArray before = [&] {
        QFile f(folder + QStringLiteral("/SAB00001.sab"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // Boxes in turn: the replace question (yes), then what went wrong.
    QStringList boxes;
    QTimer boxPoll;
    boxPoll.setInterval(5);
    QObject::connect(&boxPoll, &QTimer::timeout, [&] {
        auto* q = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!q || !q->isVisible())
            return;
        boxes << q->text();
        if (QAbstractButton* yes = q->button(QMessageBox::Yes))
            yes->click();
        else if (QAbstractButton* ok = q->button(QMessageBox::Ok))
            ok->click();
        else
            q->done(QMessageBox::Ok);
    });
    boxPoll.start();
    whenOpen<CFileDialogEx>([&](CFileDialogEx& save) {
        save.FileNameEdit()->setText(QStringLiteral("SAB00001.sab"));
        pressSave(save);
    });
    {
        testsupport::ScopedFileSizeLimit full(1000);
        page->OnSave();
    }
    boxPoll.stop();
    EXPECT_TRUE(page->Frozen());
    ASSERT_EQ(boxes.size(), 2) << boxes.join(u'|').toStdString();
    EXPECT_TRUE(boxes[1].startsWith(LangText(950))) << boxes[1].toStdString();
    QFile f(folder + QStringLiteral("/SAB00001.sab"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    waitFor([&] { return g_keyHook.keysLocked == 0; }, 3s);
}

namespace {

// Chooses path in the open dialog (or cancels it with an empty path).
void chooseInOpenDialog(const QString& path)
{
    whenOpen<QFileDialog>([path](QFileDialog& d) {
        if (path.isEmpty()) {
            d.reject();
            return;
        }
        testsupport::chooseInFileDialog(d, path);
    });
}

} // namespace

TEST_F(BScanPageTest, OpenShowsTheFileFrozenAndAFileOfTheOtherUnitBringsTheLivePictureBack)
{
    QTemporaryDir data;
    ASSERT_NO_FATAL_FAILURE(liveWithDataIn(data));
    CInstrumentSetup* live = page->Setup();
    const QString title = page->TitleText();
    const QString probe = QStringLiteral(", ") + LangText(826) + QStringLiteral(" PA64-0.8");
    EXPECT_EQ(title, QStringLiteral("SAB00001.sab") + probe);
    // The starter's picture at its zoom of 1: X1 lit, BOX with its magnifier.
    auto atX1 = [&] {
        const CSmallButton* box = page->Button(CDLGT_BScan::IDC_BOX);
        return page->Button(CDLGT_BScan::IDC_X1)->highlight && !box->highlight && box->text().isEmpty()
               && !box->image.isNull();
    };
    EXPECT_TRUE(atX1());

    // Cancelled: only the caption text changes.
    chooseInOpenDialog(QString());
    page->OnOpen();
    ASSERT_TRUE(readEnds());
    EXPECT_EQ(page->CaptionText(), title + QStringLiteral(" - "));
    EXPECT_EQ(page->Setup(), live);
    EXPECT_EQ(g_program.savedLiveSetup, nullptr);
    EXPECT_FALSE(page->Frozen());

    // A file of this program in millimetres: shown frozen, the live setup
    // held meanwhile, the caption with its name.
    const QString stored = data.path() + QStringLiteral("/SAB00007.sab");
    ASSERT_TRUE(QFile::copy(starter, stored));
    chooseInOpenDialog(stored);
    page->OnOpen();
    ASSERT_TRUE(readEnds());
    EXPECT_EQ(page->FileState(), 0);
    EXPECT_TRUE(page->Frozen());
    EXPECT_EQ(g_program.savedLiveSetup, live);
    EXPECT_NE(page->Setup(), live);
    EXPECT_EQ(page->CaptionText(), title + QStringLiteral(" - SAB00007.sab"));
    EXPECT_EQ(page->TitleText(), QStringLiteral("SAB00007.sab") + probe);
    EXPECT_EQ(page->ScanFolder(), data.path() + u'/');
    EXPECT_TRUE(atX1());

    // A second OPEN, of a file cut short: told, nothing of it taken,
    // the file shown before driven again, the live setup still held.
    const QString damaged = data.path() + QStringLiteral("/SAB00008.sab");
    {
        QFile in(starter);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QFile out(damaged);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(in.read(in.size() / 2));
    }
    CInstrumentSetup* fileSetup = page->Setup();
    const int acqBefore = received("0x1010");
    const int setupsBefore = received("0x1003");
    testsupport::BoxCatcher box;
    chooseInOpenDialog(damaged);
    page->OnOpen();
    ASSERT_TRUE(readEnds());
    EXPECT_TRUE(box.seen);
    EXPECT_EQ(box.text, FileRefusalMessage(damaged, LoadDamaged));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(page->Setup(), fileSetup);
    EXPECT_EQ(g_program.savedLiveSetup, live);
    ASSERT_TRUE(sim->waitForLines(QStringLiteral("rx 0x1010"), acqBefore + 2, 5s));
    EXPECT_TRUE(sim->waitForLines(QStringLiteral("rx 0x1003"), setupsBefore + 1, 5s));
    const QStringList modes = payloadsOf(sim->linesStartingWith(QStringLiteral("rx 0x1010")));
    // Stopped (0) for the load, then live (2) as at the start.
    EXPECT_EQ(modes.last(), modes.first());
    EXPECT_NE(modes[modes.size() - 2], modes.first());

    // LIVE shows the title of the file's setup, its name and its probe.
    platform::SendMessage(page->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(CDLGT_BScan::IDC_FREEZE, BN_CLICKED), 0);
    EXPECT_FALSE(page->Frozen());
    EXPECT_EQ(page->Title(), QStringLiteral("SAB00007.sab") + probe);

    // BACK gives the live setup back (nothing left held) and leaves.
    page->OnBack();
    EXPECT_EQ(page->Setup(), live);
    EXPECT_EQ(g_program.savedLiveSetup, nullptr);
    ASSERT_TRUE(waitFor([&] { return !main.log.isEmpty(); }, 10s));
}

// OPEN of files the page cannot take while a stored file is shown: each is
// told with its name and why, and the file shown before stays shown (the
// live setup still held for BACK).
TEST_F(BScanPageTest, OpenOfDamagedOrForeignFilesIsToldAndTheShownFileStays)
{
    QTemporaryDir data;
    ASSERT_NO_FATAL_FAILURE(liveWithDataIn(data));
    CInstrumentSetup* live = page->Setup();
    const QString stored = data.path() + QStringLiteral("/SAB00007.sab");
    ASSERT_TRUE(QFile::copy(starter, stored));
    chooseInOpenDialog(stored);
    page->OnOpen();
    ASSERT_TRUE(readEnds());
    ASSERT_EQ(page->FileState(), 0);
    CInstrumentSetup* fileSetup = page->Setup();

    QFile in(starter);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray whole = in.readAll();
    QByteArray newer = whole;
    newer[10] = 11;
    const struct { const char* name; QByteArray data; int code; } cases[] = {
        {"cut12.sab", whole.left(12), LoadDamaged},
        {"cut100.sab", whole.left(100), LoadDamaged},
        {"half.sab", whole.left(whole.size() / 2), LoadDamaged},
        {"last byte missing.sab", whole.left(whole.size() - 1), LoadDamaged},
        {"bad.sab", QByteArray("just some text\n"), LoadOtherKind},
        {"EMPTY.sab", QByteArray(), LoadEmpty},
        {"scan.sab", QByteArray("XVERDLCAXY\x02\x00", 12) + whole.mid(12), LoadOtherKind},
        {"palette.sab", QByteArray("XVERQCLR2\x00\x03\x00", 12) + whole.mid(12, 34), LoadOtherKind},
        {"newer.sab", newer, LoadNewerVersion},
    };
    std::vector<std::pair<QString, int>> refused;
    for (const auto& c : cases) {
        const QString path = data.path() + u'/' + QString::fromLatin1(c.name);
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.data);
        refused.emplace_back(path, c.code);
    }
    // Names that lead to no file are refused before they are opened (a
    // file dialog goes into a folder rather than choosing it).
    const std::vector<testsupport::NonRegularName> names =
        testsupport::MakeNonRegularNames(data.path(), QStringLiteral("sab"));
    for (const testsupport::NonRegularName& name : names)
        if (!QFileInfo(name.path).isDir())
            refused.emplace_back(name.path, LoadUnreadable);
    // Larger than any setup file (sparse): read whole, it took the memory.
    const QString big = data.path() + QStringLiteral("/BIG.sab");
    ASSERT_TRUE(testsupport::MakeSparseFile(big, qint64(64) << 30));
    refused.emplace_back(big, LoadTooLarge);
    testsupport::PipeHangBreaker breaker(data.path());
    for (const auto& [path, code] : refused) {
        SCOPED_TRACE(qPrintable(path));
        testsupport::BoxCatcher box;
        chooseInOpenDialog(path);
        page->OnOpen();
        ASSERT_TRUE(readEnds());
        EXPECT_TRUE(box.seen);
        EXPECT_EQ(box.text, FileRefusalMessage(path, code));
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(page->Setup(), fileSetup);
        EXPECT_EQ(page->Image()->Setup(), fileSetup);
        EXPECT_EQ(g_program.savedLiveSetup, live);
    }
    EXPECT_FALSE(breaker.Broke()) << "OPEN hung on the named pipe";
    page->OnBack();
    EXPECT_EQ(page->Setup(), live);
    ASSERT_TRUE(waitFor([&] { return !main.log.isEmpty(); }, 10s));
}

// OPEN's read runs off the screen's thread: while one does not end (a file
// system that stopped answering) the page is greyed and the live picture
// goes on; the page ended meanwhile (the link lost, say) leaves the read,
// which finds nothing of it when it ends.
TEST_F(BScanPageTest, APageEndedWhileItsOpenReadBlocksIsNotReachedByTheRead)
{
    QTemporaryDir data;
    ASSERT_NO_FATAL_FAILURE(liveWithDataIn(data));
    CInstrumentSetup* live = page->Setup();
    const QString stored = data.path() + QStringLiteral("/SAB00007.sab");
    ASSERT_TRUE(QFile::copy(starter, stored));
    testsupport::HeldRead held;
    page->readFile = [hold = held.Holder()](const QString& path, bscan::BScanFile::Kind kind,
                                            const std::atomic<bool>& left) {
        hold();
        return bscan::BScanFile::ReadFile(path, kind, &left);
    };
    chooseInOpenDialog(stored);
    page->OnOpen();
    ASSERT_TRUE(waitFor([&] { return held.Waiting(); }, 20s));
    EXPECT_TRUE(page->Reading());
    EXPECT_FALSE(page->isEnabled());
    EXPECT_EQ(page->Setup(), live);
    const int requests = received("0x1030");
    ASSERT_TRUE(sim->waitForLines(QStringLiteral("rx 0x1030"), requests + 2, 10s)) << "the live picture stopped";

    page->DestroyWindow();
    page.reset();
    held.Release();
    ASSERT_TRUE(waitFor([&] { return held.Returned(); }, 20s));
    testsupport::pump(100ms);
    EXPECT_EQ(g_program.savedLiveSetup, nullptr);
}

// SCAN while a stored file is shown hands the file's setup to the C-scan
// page; CLOSE there gives it to a new live page, which sends the shot table
// the file was driven with: a sector file's fan, each shot on its own ray.
TEST_F(BScanPageTest, ScanAfterOpenOfAStoredFileComesBackDrivingTheSameShotTable)
{
    QTemporaryDir data;
    g_folders.dataFolder = data.path();
    const QString sector = data.path() + QStringLiteral("/SAB00009.sab");
    ASSERT_EQ(QProcess::execute(qEnvironmentVariable("KELMORA_BINARY_DIR")
                                    + QStringLiteral("/tools/bscan-setup-file/bscan-setup-file"),
                                {QStringLiteral("--sector"), QStringLiteral("-20"), QStringLiteral("20"),
                                 QStringLiteral("5"), sector}),
              0);
    ASSERT_NO_FATAL_FAILURE(connect());
    open(starter);
    ASSERT_TRUE(live());
    const int before = received("0x1003");
    chooseInOpenDialog(sector);
    page->OnOpen();
    ASSERT_TRUE(readEnds());
    ASSERT_EQ(page->FileState(), 0);
    ASSERT_TRUE(sim->waitForLines(QStringLiteral("rx 0x1003"), before + 1, 5s));
    const QString shown = payloadsOf(sim->linesStartingWith(QStringLiteral("rx 0x1003"))).last();

    const int tables = handBackFromTheCScanPage("0x1003");
    ASSERT_GE(tables, 0) << "the setup was not handed on";
    ASSERT_TRUE(sim->waitForLines(QStringLiteral("rx 0x1003"), tables + 1, 10s));
    EXPECT_EQ(payloadsOf(sim->linesStartingWith(QStringLiteral("rx 0x1003"))).last(), shown);
}

TEST_F(BScanPageTest, OpenOfAFileWithAnExtraGainTellsOfItOnceTheFileIsShown)
{
    QTemporaryDir data;
    ASSERT_NO_FATAL_FAILURE(liveWithDataIn(data));
    // The starter as a file with an extra-gain block: the last of the four
    // optional blocks before the view value, the point count (0) and the
    // point-list value.
    QFile in(starter);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray plain = in.readAll();
    const qsizetype tail = 3 * 4;
    ASSERT_EQ(plain.mid(plain.size() - 8, 4), QByteArray(4, '\0'));
    const qsizetype lastBlock = plain.size() - tail - 4;
    ASSERT_EQ(plain.mid(lastBlock - 12, 16), QByteArray(16, '\0'));
    platform::BinaryWriter w;
    w.raw(plain.left(lastBlock));
    testsupport::WriteExtraGainBlock(w);
    w.raw(plain.right(tail));
    const QString extra = data.path() + QStringLiteral("/SAB00009.sab");
    {
        QFile out(extra);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(w.data());
    }

    testsupport::BoxCatcher box;
    chooseInOpenDialog(extra);
    page->OnOpen();
    ASSERT_TRUE(readEnds());
    EXPECT_EQ(page->FileState(), 0);
    ASSERT_TRUE(waitFor([&] { return box.seen; }, 5s));
    EXPECT_EQ(box.text, LangText(997));
    EXPECT_EQ(box.icon, QMessageBox::Warning);
}

TEST_F(BScanPageTest, OpenOfAFileInMillimetresFromLiveOnAnInchProgramIsToldAndLiveComesBack)
{
    QTemporaryDir data;
    ASSERT_NO_FATAL_FAILURE(liveWithDataIn(data));
    CInstrumentSetup* live = page->Setup();
    const QString stored = data.path() + QStringLiteral("/SAB00007.sab");
    ASSERT_TRUE(QFile::copy(starter, stored));
    setInch(true);
    const int acqBefore = received("0x1010");
    const int requests = received("0x1030");
    // The box stands over the live setup as it was: the page and its gain
    // control on the live gain (the starter's 40 dB, not a new setup's
    // default).
    CPulrecParam* gain = live->FindParam(CPulrec::IdGain);
    ASSERT_EQ(gain->GetValue(), 40.0f);
    CParamControl* gainControl = page->ParamControl(0);
    ASSERT_NE(gainControl, nullptr);
    ASSERT_EQ(gainControl->GetParam(), gain);
    CInstrumentSetup* setupUnderBox = nullptr;
    const CPulrecParam* gainUnderBox = nullptr;
    float gainValueUnderBox = 0.0f;
    testsupport::BoxCatcher box;
    box.whileShown = [&] {
        setupUnderBox = page->Setup();
        gainUnderBox = gainControl->GetParam();
        gainValueUnderBox = gainUnderBox ? gainUnderBox->GetValue() : 0.0f;
    };
    chooseInOpenDialog(stored);
    page->OnOpen();
    ASSERT_TRUE(readEnds());
    setInch(false);
    EXPECT_EQ(box.text, FileRefusalMessage(stored, LoadInMillimetres));
    EXPECT_EQ(setupUnderBox, live);
    EXPECT_EQ(gainUnderBox, gain);
    EXPECT_EQ(gainValueUnderBox, 40.0f);
    EXPECT_EQ(page->Setup(), live);
    EXPECT_EQ(g_program.savedLiveSetup, nullptr);
    EXPECT_EQ(page->Image()->Setup(), live);
    ASSERT_TRUE(sim->waitForLines(QStringLiteral("rx 0x1010"), acqBefore + 2, 5s));
    const QStringList modes = payloadsOf(sim->linesStartingWith(QStringLiteral("rx 0x1010")));
    EXPECT_EQ(modes.last(), modes.first());
    // Frames come again.
    EXPECT_TRUE(sim->waitForLines(QStringLiteral("rx 0x1030"), requests + 3, 10s));
}

TEST_F(BScanPageTest, CustomColouringAppliesTheEditorsPaletteAndCancelLeavesThePicture)
{
    ASSERT_NO_FATAL_FAILURE(connect());
    open(starter);
    ASSERT_TRUE(live());
    testsupport::pump(300ms);
    page->ToggleFreeze();
    testsupport::pump(100ms);
    auto* coloring = dynamic_cast<QComboBox*>(page->GetDlgItem(CDLGT_BScan::IDC_COLORING));
    const QImage before = page->Image()->VisibleBitmap().copy();
    const int shownBefore = coloring->currentIndex();
    ASSERT_GT(distinctColours(before), 20);

    // CANCEL: nothing changes.
    whenOpen<CDLG_CustomColor>([](CDLG_CustomColor& d) {
        platform::SendMessage(d.GetSafeHwnd(), WM_KEYPAD_KEY, KEYPAD_ESC, 0);
    });
    coloring->setCurrentIndex(CDLGT_BScan::CustomColoring);
    emit coloring->activated(CDLGT_BScan::CustomColoring);
    EXPECT_EQ(coloring->currentIndex(), shownBefore);
    EXPECT_EQ(page->Image()->VisibleBitmap(), before);
    // The front-panel keys are the page's again.
    EXPECT_EQ(g_windows.keyTargetWnd, page->GetSafeHwnd());

    // APPLY with 8 colours: the picture is drawn in 8 bands.
    whenOpen<CDLG_CustomColor>([](CDLG_CustomColor& d) {
        d.Slider()->setSliderPosition(8);
        emit d.Slider()->sliderReleased();
        platform::SendMessage(d.GetSafeHwnd(), WM_KEYPAD_KEY, KEYPAD_ENTER, 0);
    });
    coloring->setCurrentIndex(CDLGT_BScan::CustomColoring);
    emit coloring->activated(CDLGT_BScan::CustomColoring);
    // The frozen picture takes the new colours with the next frame.
    waitFor([&] { return page->Image()->VisibleBitmap() != before; }, 5s);
    const QImage after = page->Image()->VisibleBitmap();
    EXPECT_NE(after, before);
    const CColorRepresentation* palette = page->Setup()->GetPalette();
    EXPECT_EQ(palette->NumOfColors, 8);
    QSet<QRgb> bands;
    for (std::uint32_t e : page->Image()->Palette().Entries())
        bands.insert(QRgb(e) | 0xFF000000u);
    // Nearly every pixel of the picture (reflector blobs included) now has
    // a colour of the 8 bands (or the background among them); before, the
    // blobs had colours of their own.
    EXPECT_LE(bands.size(), 9);
    EXPECT_GT(shareIn(after, bands), 0.98);
    EXPECT_LT(shareIn(before, bands), 0.9);

}

// ---------------------------------------------------------------- PRINT
//
// PRINT against a CUPS scheduler the test starts on loopback, whose default
// queue keeps the PDF it receives: pages, texts and pictures are read back
// with poppler's tools.

namespace {

const QString PrintQueue = QStringLiteral("kelmora-bscan");
std::unique_ptr<testsupport::PrivateCups> g_cups;
QString g_cupsError;

constexpr int TextNoPrinter = 9500;

class BScanPrintTest : public BScanPageTest
{
protected:
    static void SetUpTestSuite()
    {
        g_cups = std::make_unique<testsupport::PrivateCups>();
        QString why;
        if (!g_cups->start(&why) || !g_cups->addQueue(PrintQueue, true, &why)) {
            g_cupsError = why;
            return;
        }
        qputenv("CUPS_SERVER", g_cups->server().toUtf8());
        qunsetenv("PRINTER");
        qunsetenv("LPDEST");
    }
    static void TearDownTestSuite() { g_cups.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(g_cupsError.isEmpty()) << g_cupsError.toStdString();
        BScanPageTest::SetUp();
        QFile::remove(g_cups->outputFile(PrintQueue));
        g_reports.printColorPalette = 0;
        ASSERT_NO_FATAL_FAILURE(connect());
        open(starter);
        ASSERT_TRUE(live());
        testsupport::pump(300ms);
    }
    void TearDown() override
    {
        g_reports.printColorPalette = 0;
        BScanPageTest::TearDown();
    }

    // PRINT as the button sends it; the PDF that reached the queue.
    QString print(const char* name)
    {
        EXPECT_TRUE(page->Button(CDLGT_BScan::IDC_PRINT)->isEnabled());
        platform::SendMessage(page->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(CDLGT_BScan::IDC_PRINT, BN_CLICKED), 0);
        EXPECT_TRUE(g_cups->waitForOutput(PrintQueue)) << g_cups->errorLog().toStdString();
        const QString copy = out.filePath(QString::fromLatin1(name));
        QFile::copy(g_cups->outputFile(PrintQueue), copy);
        QFile::remove(g_cups->outputFile(PrintQueue));
        return copy;
    }
    QString line(int id, float value) const
    {
        return page->Setup()->FindParam(id)->GetNameValueTextFor(value, false, true);
    }
    QString label(int id) const { return page->Setup()->FindParam(id)->GetLabel() + u'='; }
    // Marker on, a click on the reflector at (u, depth) mm: its shot selected.
    void markReflector(float u, float depth)
    {
        page->Image()->SetMouseMode(CCTLT_BScan::ModeMarker);
        const CViewTransformer& t = page->Image()->Transformer();
        const QPoint at(CCTLT_BScan::LeftMargin + t.PhysToPixelX(u), CCTLT_BScan::TopMargin + t.PhysToPixelY(-depth));
        // The pointer over it picks the shot, the click keeps it.
        QMouseEvent move(QEvent::MouseMove, QPointF(at), page->Image()->mapToGlobal(QPointF(at)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(page->Image(), &move);
        QTest::mousePress(page->Image(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(page->Image(), Qt::LeftButton, {}, at);
    }

    QTemporaryDir out;
};

// The share of pixels of a that b shows in nearly the same colour (the
// PDF may carry the picture compressed with loss).
double sameColourShare(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 0.0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    long long same = 0;
    for (int r = 0; r < x.height(); ++r)
        for (int c = 0; c < x.width(); ++c) {
            const QRgb p = x.pixel(c, r), q = y.pixel(c, r);
            same += std::abs(qRed(p) - qRed(q)) <= 40 && std::abs(qGreen(p) - qGreen(q)) <= 40
                            && std::abs(qBlue(p) - qBlue(q)) <= 40
                        ? 1
                        : 0;
        }
    return double(same) / (double(x.width()) * x.height());
}

} // namespace

TEST_F(BScanPrintTest, WithoutASelectedShotThePictureAndTheParameterTableAreOnOnePage)
{
    ASSERT_FALSE(page->Frozen());
    ASSERT_EQ(page->Image()->SelectedShot(), -1);
    const QString pdf = print("plain.pdf");
    // Frozen for the report, and it stays so.
    EXPECT_TRUE(page->Frozen());
    EXPECT_EQ(pdftools::info(pdf).pages, 1);

    // One picture: the frozen B-scan as the page shows it.
    const auto images = pdftools::images(pdf);
    ASSERT_EQ(images.size(), 1u);
    const QImage shown = page->Image()->GetBitmap();
    EXPECT_EQ(images[0].width, shown.width());
    EXPECT_EQ(images[0].height, shown.height());
    const QStringList files = pdftools::extractImages(pdf, 1, out.path());
    ASSERT_EQ(files.size(), 1);
    EXPECT_GT(sameColourShare(QImage(files[0]), shown), 0.97);

    const QString text = pdftools::pageText(pdf, 1);
    for (const QString& want :
         {QStringLiteral("TARVEN Kelmora"), LangText(293), LangText(101) + u':', LangText(102) + u':',
          LangText(89) + u':', LangText(103) + u':', LangText(105) + u':', LangText(106) + u':',
          LangText(249) + u':', LangText(250) + u':', LangText(295) + u':', label(CPulrec::IdGain),
          label(CPulrec::IdFiringLevel), label(CBaseMeasure::IdAWidth), label(CFocalLawStraight::IdProbeDelay),
          // The curves of a setup without DAC curve read "Off" ...
          LangText(1012) + u'=' + LangText(78), LangText(1014) + u'=' + LangText(78),
          // ... and without a shot, the apertures and the incidence.
          label(CFocalLawStraight::IdEmitAperture), label(CFocalLawStraight::IdRcvFocalDepth),
          LangText(975) + u'=' + LangText(78)})
        EXPECT_TRUE(text.contains(want)) << want.toStdString() << "\n" << text.toStdString();
    // No shot: no range and delay of it, no measured values; no DAC
    // points or middle curve without a DAC curve.
    for (const QString& absent :
         {label(CPulrec::IdRange), label(CPulrec::IdDisplayDelay), QStringLiteral("T(A)"), LangText(60) + u':',
          label(CPulrec::IdDACPoints), LangText(1013), label(CFocalLawStraight::IdEmitStart)})
        EXPECT_FALSE(text.contains(absent)) << absent.toStdString();

    // Without a printer the operator is told, and the page stays frozen.
    qputenv("LPDEST", "kelmora-gone");
    testsupport::BoxCatcher box;
    platform::SendMessage(page->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(CDLGT_BScan::IDC_PRINT, BN_CLICKED), 0);
    qunsetenv("LPDEST");
    EXPECT_TRUE(box.seen);
    EXPECT_EQ(box.text, LangText(TextNoPrinter));
    EXPECT_TRUE(page->Frozen());
    EXPECT_FALSE(QFile::exists(g_cups->outputFile(PrintQueue)));
}

TEST_F(BScanPrintTest, ASelectedShotAddsItsAScanAndValuesAndLeavesTheSetupAsItWas)
{
    markReflector(25.0f, 20.0f);
    const int shot = page->Image()->SelectedShot();
    ASSERT_GE(shot, 0);
    testsupport::pump(200ms);
    page->ToggleFreeze();
    // No frame lands from here on, so what the report changes in the
    // setup is seen: the range, the start elements.
    g_link.ignoreDataFrames = 1;
    testsupport::pump(200ms);
    CInstrumentSetup* setup = page->Setup();
    setup->FindParam(CPulrec::IdRange)->LoadValue(77.0f);
    setup->FindParam(CFocalLawStraight::IdEmitStart)->LoadValue(2.0f);
    setup->FindParam(CFocalLawStraight::IdRcvStart)->LoadValue(2.0f);
    const float range = setup->FindParam(CPulrec::IdRange)->GetValue();

    // Gate A on: its values are measured for the block.
    setup->FindParam(CBaseMeasure::IdASwitch)->LoadValue(1.0f);
    const QStringList before = sim->lines();

    const QString pdf = print("shot.pdf");
    g_link.ignoreDataFrames = 0;
    // The picture and the A-scan.
    const auto images = pdftools::images(pdf);
    ASSERT_EQ(images.size(), 2u);
    const QImage ascan = page->AScan()->RenderToBitmap();
    EXPECT_EQ(images[1].width, ascan.width());
    EXPECT_EQ(images[1].height, ascan.height());

    // One page: the picture leaves the A-scan table room.
    ASSERT_EQ(pdftools::info(pdf).pages, 1);
    const QString text = pdftools::pageText(pdf, 1);
    for (const char* value : {"T(A): ", "s(A): ", "t(A): ", "a(A): ", "V(A): ", "H(A): "})
        EXPECT_TRUE(text.contains(QLatin1String(value))) << value << "\n" << text.toStdString();
    EXPECT_TRUE(text.contains(LangText(60) + QStringLiteral(": "))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("VC(A)")));
    // The shot's own range and start elements, not those set before.
    EXPECT_TRUE(text.contains(label(CPulrec::IdRange)));
    EXPECT_TRUE(text.contains(label(CPulrec::IdDisplayDelay)));
    EXPECT_FALSE(text.contains(line(CPulrec::IdRange, 77.0f))) << text.toStdString();
    EXPECT_TRUE(text.contains(label(CFocalLawStraight::IdEmitStart)));
    EXPECT_FALSE(text.contains(line(CFocalLawStraight::IdEmitStart, 2.0f)));

    // Once printed, the setup is as it was, and the instrument heard of
    // none of it.
    EXPECT_EQ(setup->FindParam(CPulrec::IdRange)->GetValue(), range);
    EXPECT_EQ(setup->FindParam(CFocalLawStraight::IdEmitStart)->GetValue(), 2.0f);
    EXPECT_EQ(setup->FindParam(CFocalLawStraight::IdRcvStart)->GetValue(), 2.0f);
    EXPECT_EQ(page->Image()->SelectedShot(), shot);
    QStringList sent;
    for (const QString& l : sim->lines().mid(before.size()))
        if (l.startsWith(QLatin1String("rx ")) && !l.startsWith(QLatin1String("rx 0x1030")))
            sent << l;
    EXPECT_TRUE(sent.isEmpty()) << sent.join(u'\n').toStdString();
}

TEST_F(BScanPrintTest, ASelectedShotAndTheLegendGiveTwoPagesAtAnyWindowSize)
{
    g_reports.printColorPalette = 1;
    // The page at its smallest and as large as a big screen makes it: the
    // picture's shape follows the window.
    for (const QSize size : {QSize(800, 600), QSize(1270, 990)}) {
        SCOPED_TRACE(size.width());
        page->resize(size);
        page->OnResizeDone();
        testsupport::pump(200ms);
        page->Image()->SetSelectedShot(-1);
        if (page->Frozen())
            page->ToggleFreeze();
        testsupport::pump(200ms);
        markReflector(25.0f, 20.0f);
        ASSERT_GE(page->Image()->SelectedShot(), 0);
        testsupport::pump(200ms);

        const QString pdf = print(size.width() == 800 ? "small.pdf" : "large.pdf");
        ASSERT_EQ(pdftools::info(pdf).pages, 2);
        // Page 1: the picture, the A-scan, the values, the parameter table
        // and the KRT cycle table after it.
        const QString first = pdftools::pageText(pdf, 1);
        for (const QString& want : {LangText(60) + QStringLiteral(": "), LangText(101) + u':', LangText(249) + u':',
                                    LangText(295) + u':', label(CScanParamsKrt::IdKrtCycleStart),
                                    label(CScanParamsKrt::IdKrtCycleEnd), LangText(975) + u'='})
            EXPECT_TRUE(first.contains(want)) << want.toStdString() << "\n" << first.toStdString();
        const auto images = pdftools::images(pdf);
        ASSERT_EQ(images.size(), 3u);
        EXPECT_EQ(images[0].page, 1);
        EXPECT_EQ(images[1].page, 1);
        // Page 2: the legend alone.
        EXPECT_EQ(images[2].page, 2);
        EXPECT_EQ(images[2].width, report::LegendWidth);
        EXPECT_FALSE(pdftools::pageText(pdf, 2).contains(LangText(295)));
    }
}

TEST_F(BScanPrintTest, DacCurveExtenderCycleAndLegendPage)
{
    CInstrumentSetup* setup = page->Setup();
    setup->FindParam(CPulrec::IdDACMode)->LoadValue(1.0f);
    setup->FindParam(CPulrec::IdCurve1)->LoadValue(3.0f);
    setup->FindParam(CPulrec::IdCurve2)->LoadValue(0.0f);
    setup->GetProbe()->SetExtenderType(1);
    ASSERT_EQ(setup->GetProbe()->GetExtenderType(), 1);
    setup->FindParam(CScanParamsKrt::IdKrtCycleStart)->LoadValue(3.0f);
    setup->FindParam(CScanParamsKrt::IdKrtCycleEnd)->LoadValue(10.0f);
    ASSERT_EQ(setup->FindParam(CScanParamsKrt::IdKrtCycleEnd)->GetValue(), 10.0f);
    g_reports.printColorPalette = 1;

    const QString pdf = print("settings.pdf");
    ASSERT_EQ(pdftools::info(pdf).pages, 2);
    const QString first = pdftools::pageText(pdf, 1);
    for (const QString& want :
         {LangText(1012) + QStringLiteral("=+3 ") + LangText(21), LangText(1013) + u'=' + LangText(78),
          label(CPulrec::IdDACPoints), LangText(964) + QStringLiteral(" - ") + GetExtenderName(1),
          line(CScanParamsKrt::IdKrtCycleStart, 5.0f), line(CScanParamsKrt::IdKrtCycleEnd, 20.0f)})
        EXPECT_TRUE(first.contains(want)) << want.toStdString() << "\n" << first.toStdString();
    EXPECT_FALSE(first.contains(LangText(21) + QStringLiteral(" ") + LangText(21)));

    // The legend alone on page 2: its picture and the page number.
    const auto images = pdftools::images(pdf);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].page, 1);
    EXPECT_EQ(images[1].page, 2);
    EXPECT_EQ(images[1].width, report::LegendWidth);
    EXPECT_EQ(images[1].height, report::LegendHeight);
}
