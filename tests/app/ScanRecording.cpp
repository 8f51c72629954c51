#include "ScanRecording.h"

#include "support/TestSupport.h"

#include "cscan/AcquisitionPageLayout.h"
#include "cscan/CScanViewGeometry.h"
#include "platform/RegistryStore.h"
#include "setup/CInstrumentSetup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>

using namespace std::chrono_literals;

namespace programtest {

namespace {

constexpr QRgb ButtonFrame = 0x37395C;

} // namespace

int LineIndex(const QStringList& lines, const QString& prefix, int from)
{
    for (int i = std::max(0, from); i < lines.size(); ++i)
        if (lines[i].startsWith(prefix))
            return i;
    return -1;
}

int CountLines(const QStringList& lines, const QString& prefix, int from)
{
    int n = 0;
    for (int i = std::max(0, from); i < lines.size(); ++i)
        if (lines[i].startsWith(prefix))
            ++n;
    return n;
}

int IndicatorInk(const QImage& shot, const QRect& control)
{
    int n = 0;
    for (int y = control.top(); y <= control.bottom(); ++y)
        for (int x = control.left(); x < control.left() + 16; ++x)
            if (shot.valid(x, y) && qRed(shot.pixel(x, y)) + qGreen(shot.pixel(x, y)) + qBlue(shot.pixel(x, y)) < 560)
                ++n;
    return n;
}

const QRect ScanRecording::CScanView(210, 193, 585, 402);
const QRect ScanRecording::AScan(5, 0, 200, 160);
const QRect ScanRecording::BScan(210, 0, 585, 192);
const QRect ScanRecording::Readouts(110, 280, 95, 51);
const QRect ScanRecording::ReadoutX(110, 280, 95, 24);
const QRect ScanRecording::ReadoutY(110, 307, 95, 24);

void WriteProgramUnit(bool inches)
{
    platform::RegistryStore store(platform::RegistryStore::defaultFilePath());
    ASSERT_TRUE(store.createKey(CInstrumentSetup::ProductKey()));
    ASSERT_EQ(store.setValue(CInstrumentSetup::ProductKey(), u"MeasUnit", platform::RegValue::fromDWord(inches ? 1 : 0)),
              platform::RegStatus::Ok);
    ASSERT_TRUE(store.flush());
}

QPoint ScanRecording::CellOnPage(const ScanVolume& v, int row, int column)
{
    const cscan::CScanLayout l = cscan::LayoutCScanView(CScanView.width(), CScanView.height(), false);
    const double x = l.L + (row + 0.5) * l.W() / v.rows;
    const double y = l.B - (column + 0.5) * l.H() / v.columns;
    return CScanView.topLeft() + QPoint(static_cast<int>(x), static_cast<int>(y));
}

QRect ScanRecording::TopView()
{
    const cscan::CScanLayout l = cscan::LayoutCScanView(CScanView.width(), CScanView.height(), false);
    return QRect(CScanView.topLeft() + QPoint(l.L, l.T), QSize(l.W(), l.H()));
}

QRect ScanRecording::DepthStrip()
{
    const cscan::CScanLayout l = cscan::LayoutCScanView(CScanView.width(), CScanView.height(), false);
    return QRect(CScanView.topLeft() + QPoint(l.L, l.ST), QSize(l.W(), l.SH()));
}

int ShotOver(double u)
{
    // Element i lies at 62.46 - (4.85 + 0.8 i); shot j fires elements j ..
    // j + 15, centred at element j + 7.5.
    return static_cast<int>(std::lround((62.46 - 4.85 - u) / 0.8 - 7.5));
}

ScanRecording::ScanRecording(VirtualScreen& screen)
    : m_screen(screen)
    , m_data(testsupport::homeDir() + QStringLiteral("/TARVEN Kelmora"))
{
}

ScanRecording::~ScanRecording() = default;

QStringList ScanRecording::SimOptions(const std::vector<ScanReflector>& reflectors, double lengthMm)
{
    // 0.5 mm per count: the raster's counts per line reach the scan length
    // and 10 mm beyond; no step in Y.
    // Gate A of the starter setup starts at 30 mm: a part of 100 mm keeps
    // its back wall out of it.
    QStringList o{QStringLiteral("--thickness"), QStringLiteral("100"), QStringLiteral("--raster"),
                  QStringLiteral("%1,0,1").arg(static_cast<int>(std::lround((lengthMm + 10.0) / 0.5)))};
    for (const ScanReflector& r : reflectors)
        o << QStringLiteral("--reflector") << QStringLiteral("%1,%2,0.1,%3,0,0,0").arg(r.u).arg(r.depth).arg(r.x);
    return o;
}

QString ScanRecording::ScanFolder() const
{
    return m_data + QStringLiteral("/TARVEN 4100-4200 PA KRTScan/KRT Scan Top View");
}

void ScanRecording::Start(const QStringList& simOptions, const QString& model)
{
    ASSERT_TRUE(m_screen.ok());
    // A new user: nothing in the data folder but the starter file, no
    // settings of an earlier run.
    QDir(m_data).removeRecursively();
    QDir(testsupport::homeDir() + QStringLiteral("/.config/TARVEN")).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(m_data));
    QStringList starterOptions = m_starterOptions;
    if (m_inch) {
        ASSERT_NO_FATAL_FAILURE(WriteProgramUnit(true));
        starterOptions << QStringLiteral("--units") << QStringLiteral("inch");
    }
    ASSERT_TRUE(WriteStarterFile(m_data + QStringLiteral("/SAB00001.sab"), starterOptions));

    QStringList options{QStringLiteral("--encoder-port"), QStringLiteral("--log-time")};
    if (!model.isEmpty())
        options << QStringLiteral("--model") << model;
    options << simOptions;
    m_model = model;
    m_sim = std::make_unique<linktest::SimProcess>(options, linktest::SimProcess::Ports::Instrument);
    ASSERT_TRUE(m_sim->Start()) << "the simulator did not start";
    QProcessEnvironment extra = KeyLockLog();
    if (m_instrument)
        extra.insert(QStringLiteral("KELMORA_INSTRUMENT_MODEL"), QStringLiteral("4100"));
    m_program = std::make_unique<Program>(m_screen, BuiltProgram(), QStringList(), extra);
    ASSERT_TRUE(testsupport::waitFor([&] { return xtest::findWindow(m_screen.x(), "TARVEN Kelmora") != 0; }, 30s))
        << qPrintable(m_program->errors());
    // The main menu has the keyboard.
    ASSERT_TRUE(testsupport::waitFor([&] {
        QString title;
        const unsigned long w = xtest::windowAt(m_screen.x(), 400, 300, &title);
        return w != 0 && title == QLatin1String("TARVEN Kelmora") && w == xtest::focusWindow(m_screen.x());
    }, 15s)) << qPrintable(m_program->errors());
    m_main = xtest::windowAt(m_screen.x(), 400, 300);
}

QPoint ScanRecording::Button(QPoint onPc) const
{
    if (!m_instrument)
        return onPc;
    const QRect screen(0, 0, 800, 600);
    const int lower = cscan::ComputeAcquisitionPageLayout(screen, true).start.top()
                      - cscan::ComputeAcquisitionPageLayout(screen, false).start.top();
    return onPc + QPoint(0, lower);
}

QImage ScanRecording::Grab() const
{
    return xtest::grabScreen(m_screen.x());
}

QImage ScanRecording::Settled() const
{
    return SettledScreen(m_screen.x());
}

void ScanRecording::Key(const char* keysym)
{
    xtest::fakeKey(m_screen.x(), keysym);
}

void ScanRecording::Click(QPoint at)
{
    xtest::clickScreen(m_screen.x(), at.x(), at.y());
}

bool ScanRecording::Enabled(QPoint button) const
{
    return ButtonDrawnEnabled(Grab(), button);
}

unsigned long ScanRecording::WaitForDialog(std::chrono::milliseconds limit)
{
    unsigned long d = 0;
    testsupport::waitFor([&] { return (d = DialogOnTop()) != 0; }, limit);
    return d;
}

unsigned long ScanRecording::DialogOnTop() const
{
    // The main window keeps its window while its title follows the page.
    const unsigned long t = xtest::windowAt(m_screen.x(), 400, 300);
    return t != 0 && t != m_main && t == xtest::focusWindow(m_screen.x()) ? t : 0;
}

bool ScanRecording::WaitForNoDialog(std::chrono::milliseconds limit)
{
    return testsupport::waitFor([&] { return DialogOnTop() == 0; }, limit);
}

bool ScanRecording::PageShown() const
{
    // START, SAVE and CLOSE at the bottom left, the C-scan view beside them.
    const QImage shot = Grab();
    if (shot.isNull())
        return false;
    auto frame = [&](QPoint p) { return (shot.pixel(5, p.y()) & 0xFFFFFF) == ButtonFrame; };
    return frame(Button(StartButton)) && frame(Button(SaveButton)) && frame(Button(CloseButton));
}

bool ScanRecording::FilePageShown() const
{
    const QImage shot = Grab();
    return !shot.isNull() && (shot.pixel(260, 550) & 0xFFFFFF) == ButtonFrame
           && (shot.pixel(400, 550) & 0xFFFFFF) == ButtonFrame;
}

bool ScanRecording::ConnectPageShown() const
{
    const QImage shot = Grab();
    return !shot.isNull() && (shot.pixel(250, 470) & 0xFFFFFF) == ButtonFrame
           && (shot.pixel(549, 470) & 0xFFFFFF) == ButtonFrame;
}

bool ScanRecording::MainMenuShown() const
{
    const QImage shot = Grab();
    return !shot.isNull() && (shot.pixel(200, 70) & 0xFFFFFF) == ButtonFrame
           && (shot.pixel(200, 415) & 0xFFFFFF) == ButtonFrame;
}

void ScanRecording::OpenStoredScan(const QString& name, unsigned long* viewer)
{
    Key("F11");
    ASSERT_NE(WaitForDialog(20s), 0u) << "no open dialog";
    xtest::fakeText(m_screen.x(), name);
    Key("Return");
    *viewer = WaitForPostProcessingPage(m_screen.x(), name);
    ASSERT_NE(*viewer, 0u) << "no post-processing page; " << qPrintable(m_program->errors().right(2000));
    ASSERT_TRUE(testsupport::waitFor([&] { return xtest::focusWindow(m_screen.x()) == *viewer; }, 30s))
        << "the post-processing page has not the keyboard";
}

void ScanRecording::OpenLivePage()
{
    // SCAN, then the simulator (listed and selected) with Enter.
    Key("F1");
    ASSERT_TRUE(testsupport::waitFor([&] { return ShowsInstrumentSelected(Grab()); }, 15s))
        << "the simulator is not listed";
    Key("Return");
    // The file page: the starter file in its list, then OPEN.
    ASSERT_TRUE(testsupport::waitFor([&] { return FilePageShown(); }, 15s)) << qPrintable(m_program->errors());
    Click(FileListRowAt800(0));
    ASSERT_TRUE(testsupport::waitFor([&] { return Enabled(QPoint(435, 570)); }, 20s)) << "OPEN stays disabled";
    Click(QPoint(435, 570));
    // The live B-scan page has its frames (asked for, or streamed by a
    // 5300T).
    ASSERT_TRUE(m_sim->waitForLines(QStringLiteral("tx 0x1003"), 5, 20s)) << qPrintable(m_program->errors());
}

void ScanRecording::OpenCScanPage(bool byShiftEnter, const GateSteps* gate)
{
    ASSERT_NO_FATAL_FAILURE(OpenLivePage());
    // SCAN (top right) is offered once gate A is on and ends inside the
    // part: gate A on (F2, up), then its width (F4) down until it does.
    const QRect scanButton(730, 10, 60, 30);
    // The keys go to the page in order; each Down is taken, and SCAN drawn
    // as it follows, by the time the page has handled a few more frames
    // (asked for two more, or been sent a few more by a 5300T).
    const bool streaming = m_model == QLatin1String("5300T");
    const QString frameLine = streaming ? QStringLiteral("tx 0x1003") : QStringLiteral("rx 0x1030");
    auto framesLater = [&] {
        return m_sim->waitForLines(frameLine, CountLines(m_sim->lines(), frameLine) + (streaming ? 6 : 2), 20s);
    };
    Key("F2");
    Key("Up");
    if (gate) {
        Key("F3");
        ASSERT_TRUE(framesLater()) << "no frames";
        for (int i = 0; i < gate->start; ++i) {
            Key("Down");
            ASSERT_TRUE(framesLater()) << "no frames";
        }
    }
    Key("F4");
    ASSERT_TRUE(framesLater()) << "no frames";
    for (int i = 0; gate ? i < gate->width : i < 80 && !HasNavyInk(Grab(), scanButton); ++i) {
        Key("Down");
        ASSERT_TRUE(framesLater()) << "no frames";
    }
    const bool scanOffered = testsupport::waitFor([&] { return HasNavyInk(Grab(), scanButton); }, 5s);
    if (!scanOffered)
        KeepShot(Grab(), "bscan");
    ASSERT_TRUE(scanOffered) << "SCAN stays disabled";
    if (byShiftEnter)
        xtest::fakeChord(m_screen.x(), "Shift_L", "Return");
    else
        Click(scanButton.center());
    ASSERT_TRUE(testsupport::waitFor([&] { return PageShown(); }, 15s)) << qPrintable(m_program->errors());
    // The page asks for frames and the simulator sends them.
    ASSERT_TRUE(m_sim->waitForLines(QStringLiteral("tx 0x200a"), 3, 15s)) << qPrintable(m_program->errors());
}

void ScanRecording::UseScannerPort()
{
    const int before = m_sim->lines().size();
    Click(ScannerPortBox);
    // The page asks the encoder for its identity every second; START is
    // enabled once it has answered.
    ASSERT_TRUE(testsupport::waitFor([&] { return LineIndex(m_sim->lines(), QStringLiteral("tx 0x2009"), before) >= 0; },
                                     10s))
        << "no encoder identity asked for";
    const bool enabled = testsupport::waitFor([&] {
        return ButtonDrawnEnabled(Grab(), Button(StartButton));
    }, 15s);
    if (!enabled) {
        KeepShot(Grab(), "startdisabled");
        std::fprintf(stderr, "program: %s\n", qPrintable(m_program->errors().right(3000)));
        const QStringList& l = m_sim->lines();
        for (int i = std::max<int>(0, l.size() - 30); i < l.size(); ++i)
            std::fprintf(stderr, "sim: %s\n", qPrintable(l[i]));
    }
    ASSERT_TRUE(enabled) << "START stays disabled with the scanner port";
}

void ScanRecording::PressStart()
{
    Click(Button(StartButton));
}

void ScanRecording::startPass(int* reset)
{
    const int before = m_sim->lines().size();
    PressStart();
    // START from idle resets the instrument's encoders: the scan starts at
    // count 0 with the next frame.
    const bool reset0 = testsupport::waitFor(
        [&] { return LineIndex(m_sim->lines(), QStringLiteral("rx 0x1043"), before) >= 0; }, 10s);
    if (!reset0)
        KeepShot(Grab(), "start-no-reset");
    ASSERT_TRUE(reset0) << "START sent no encoder reset; " << qPrintable(m_program->errors().right(2000));
    if (reset)
        *reset = LineIndex(m_sim->lines(), QStringLiteral("rx 0x1043"), before);
}

void ScanRecording::finishPass()
{
    KeepShot(Grab(), "scanned");
    PressStart();
    // Finished: SAVE is enabled.
    const bool finished = testsupport::waitFor([&] {
        return ButtonDrawnEnabled(Grab(), Button(SaveButton));
    }, 15s);
    if (!finished) {
        KeepShot(Grab(), "unfinished");
        for (const QString& l : m_sim->lines())
            if (!l.startsWith(QStringLiteral("tx 0x200a")) && !l.startsWith(QStringLiteral("rx 0x1030")))
                std::fprintf(stderr, "sim: %s\n", qPrintable(l));
    }
    ASSERT_TRUE(finished) << "the scan did not finish";
}

void ScanRecording::RecordPass(int frames, QImage* midScan)
{
    int reset = -1;
    ASSERT_NO_FATAL_FAILURE(startPass(&reset));
    if (midScan) {
        ASSERT_TRUE(testsupport::waitFor(
            [&] { return CountLines(m_sim->lines(), QStringLiteral("tx 0x200a"), reset) >= frames / 2; }, 60s));
        *midScan = Grab();
        KeepShot(*midScan, "midscan");
    }
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return CountLines(m_sim->lines(), QStringLiteral("tx 0x200a"), reset) >= frames; }, 120s))
        << "the scan stalled";
    ASSERT_NO_FATAL_FAILURE(finishPass());
}

void ScanRecording::RecordPassUntil(const std::function<bool(const QImage&)>& shown)
{
    ASSERT_NO_FATAL_FAILURE(startPass(nullptr));
    const bool seen = testsupport::waitFor([&] { return shown(Grab()); }, 120s);
    if (!seen)
        KeepShot(Grab(), "scanning-not-shown");
    ASSERT_TRUE(seen) << "the scan never showed it; " << qPrintable(m_program->errors().right(2000));
    ASSERT_NO_FATAL_FAILURE(finishPass());
}

void ScanRecording::SaveCScan(QString* path)
{
    const QString expected = ScanFolder() + QStringLiteral("/SXY00001.sxy");
    Click(Button(SaveButton));
    ASSERT_TRUE(testsupport::waitFor([&] { return DialogOnTop() != 0; }, 20s)) << "no save-type dialog";
    Key("F1");
    // The save dialog with the proposed name; F12 saves.
    ASSERT_TRUE(testsupport::waitFor([&] {
        QString title;
        xtest::windowAt(m_screen.x(), 400, 300, &title);
        return DialogOnTop() != 0 && title.contains(QStringLiteral("TARVEN Kelmora "));
    }, 20s)) << "no save dialog";
    Key("F12");
    // The file stands at its path before the page has taken the end of the
    // writing: done once OPEN is drawn enabled again and the page has
    // unlocked its keys after the dialogs (the next key is taken).
    const bool saved = testsupport::waitFor([&] {
        return QFileInfo(expected).isFile() && DialogOnTop() == 0 && Enabled(Button(OpenButton))
               && programtest::KeysFree(m_program->errors());
    }, 30s);
    if (!saved)
        KeepShot(Grab(), "save");
    ASSERT_TRUE(saved) << "no " << qPrintable(expected) << "; " << qPrintable(m_program->errors());
    *path = expected;
}

void ScanRecording::RecordAndSave(const std::vector<ScanReflector>& reflectors, QString* path, QImage* finished)
{
    ASSERT_NO_FATAL_FAILURE(Start(SimOptions(reflectors)));
    ASSERT_NO_FATAL_FAILURE(OpenCScanPage());
    ASSERT_NO_FATAL_FAILURE(UseScannerPort());
    // One pass along X: 0 to 110 mm at 0.5 mm a frame.
    ASSERT_NO_FATAL_FAILURE(RecordPass(221));
    const QImage shot = Grab();
    KeepShot(shot, "finished");
    if (finished)
        *finished = shot;
    ASSERT_NO_FATAL_FAILURE(SaveCScan(path));
}

void ScanRecording::OpenReadmeScanPage(int lineCounts, int acrossCounts, int stepCounts)
{
    ASSERT_NO_FATAL_FAILURE(Start({QStringLiteral("--raster"),
                                   QStringLiteral("%1,%2,%3").arg(lineCounts).arg(acrossCounts).arg(stepCounts)}));
    ASSERT_NO_FATAL_FAILURE(OpenCScanPage(false, m_inch ? &ReadmeGateInch : &ReadmeGateMm));
    ASSERT_NO_FATAL_FAILURE(UseScannerPort());
}

void ScanRecording::RecordReadmeScan(int frames)
{
    ASSERT_NO_FATAL_FAILURE(OpenReadmeScanPage());
    ASSERT_NO_FATAL_FAILURE(RecordPass(frames));
    KeepShot(Grab(), m_inch ? "readme-finished-inch" : "readme-finished");
}

} // namespace programtest
