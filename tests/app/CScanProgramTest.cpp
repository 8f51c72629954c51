// The C-scan page in the whole program against the simulated instrument
// with an encoder port, as a new user meets it: on its own 800 x 600
// virtual screen, in a network of its own (the instrument's fixed ports).

#include "PostProcProgram.h"
#include "ScanRecording.h"

#include "support/TestSupport.h"

#include "common/RoundHalfAway.h"
#include "cscan/CScanViewGeometry.h"
#include "cscan/ScanRecorder.h"
#include "cscan/ScanSetupInput.h"
#include "cscan/SetupShotEvaluator.h"
#include "palette/CColorRepresentation.h"
#include "postproc/PPRules.h"
#include "scanfile/ScanFile.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CShotsManager.h"
#include "views/CCTLT_CScan.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace std::chrono_literals;

extern "C" bool kelmora_test_own_network()
{
    return true;
}

namespace {

using programtest::CountLines;
using programtest::KeepShot;
using programtest::LineIndex;
using programtest::LoadedScan;
using programtest::ScanRecording;
using programtest::ScanReflector;

// Whether any pixel of `rect` is dark (a name written there).
bool HasDarkInk(const QImage& shot, const QRect& rect)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (qRed(shot.pixel(x, y)) < 100 && qGreen(shot.pixel(x, y)) < 100 && qBlue(shot.pixel(x, y)) < 100)
                return true;
    return false;
}

// The saved scan drawn again by the C-scan view as the post-processing page
// draws it: loaded, evaluated from its frames and shown finished, on a view
// of the page's size.
struct RedrawnScan
{
    std::unique_ptr<CInstrumentSetup> setup;
    ScanVolume volume;
    std::unique_ptr<cscan::SetupShotEvaluator> evaluator;
    std::unique_ptr<CCTL_CScanDelayKRT> view;

    bool Load(const QString& path, QSize size)
    {
        setup = std::make_unique<CInstrumentSetup>(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeStoredScan, 1,
                                                   false);
        view = std::make_unique<CCTL_CScanDelayKRT>();
        view->resize(size);
        view->show();
        view->AttachScan(setup.get(), &volume);
        std::int16_t error = 0;
        if (!view->LoadFromFile(path, error))
            return false;
        evaluator = std::make_unique<cscan::SetupShotEvaluator>(*setup);
        view->Recorder()->SetEvaluator(evaluator.get());
        view->Recorder()->Settings() = cscan::EvaluationSettingsFromSetup(*setup, false);
        const CColorRepresentation* c = setup->GetPalette();
        view->FinishLoadedScan();
        view->SetPalette(c->ColorPaletteNum, c->NumOfColors, c->OriginColor, c->Interval);
        view->RebuildImages();
        view->Redraw(1);
        // The view draws at once; what it posted to itself runs before it is grabbed.
        QCoreApplication::sendPostedEvents();
        return true;
    }
    QImage Picture() const { return view->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

QRect TopViewOnScreen()
{
    return ScanRecording::TopView();
}

// The C-scan view's layout on the 800 x 600 page.
cscan::CScanLayout ViewLayout()
{
    return cscan::LayoutCScanView(ScanRecording::CScanView.width(), ScanRecording::CScanView.height(), false);
}

// The probe-line grid of the top view: its dotted rows, as offsets above
// the view's bottom edge.
std::vector<int> GridRows(const QImage& shot)
{
    const QRect top = TopViewOnScreen();
    std::vector<int> rows;
    for (int y = top.top(); y < top.bottom(); ++y) {
        int black = 0;
        for (int x = top.left(); x < top.right(); ++x)
            black += (shot.pixel(x, y) & 0xFFFFFF) == 0 ? 1 : 0;
        if (black > top.width() / 4)
            rows.push_back(top.bottom() + 1 - y);
    }
    return rows;
}

// The ruler's labelled ticks under the top view of a picture whose view
// lies at `origin`: their x in the view.
std::vector<int> MajorTicks(const QImage& shot, QPoint origin = ScanRecording::CScanView.topLeft())
{
    const cscan::CScanLayout l = ViewLayout();
    const int y = origin.y() + l.B + 4;
    std::vector<int> xs;
    for (int x = l.L; x <= l.R; ++x)
        if ((shot.pixel(origin.x() + x, y) & 0xFFFFFF) == 0x0000FF)
            xs.push_back(x);
    return xs;
}

int RulerLabelInk(const QImage& shot)
{
    const cscan::CScanLayout l = ViewLayout();
    const QRect band = QRect(QPoint(l.L, l.B + 7), QPoint(l.R, l.ST - 6)).translated(ScanRecording::CScanView.topLeft());
    int ink = 0;
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x)
            ink += qBlue(shot.pixel(x, y)) > 150 && qRed(shot.pixel(x, y)) < 100 && qGreen(shot.pixel(x, y)) < 100 ? 1 : 0;
    return ink;
}

// An echo of the rainbow's strong end: red to orange.
bool IsEcho(QRgb p)
{
    return qRed(p) > 200 && qGreen(p) < 160 && qBlue(p) < 80;
}

int EchoPixels(const QImage& shot, const QRect& r)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (shot.valid(x, y) && IsEcho(shot.pixel(x, y)))
                ++n;
    return n;
}

// Pixels of two pictures of one size that differ by more than a shade.
int StrongDifferences(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > 48)
                ++n;
        }
    return n;
}

QRect Around(QPoint p, int half)
{
    return QRect(p - QPoint(half, half), QSize(2 * half + 1, 2 * half + 1));
}

// FNV-1a of a payload: the simulator logs each payload's hash.
QString PayloadHash(const QByteArray& bytes)
{
    std::uint32_t h = 2166136261u;
    for (char c : bytes) {
        h ^= static_cast<std::uint8_t>(c);
        h *= 16777619u;
    }
    return QStringLiteral("%1").arg(h, 8, 16, QLatin1Char('0'));
}

QByteArray U16(int v)
{
    QByteArray b(2, '\0');
    b[0] = static_cast<char>(v & 0xFF);
    b[1] = static_cast<char>((v >> 8) & 0xFF);
    return b;
}

QByteArray U32(std::uint32_t v)
{
    QByteArray b(4, '\0');
    std::memcpy(b.data(), &v, 4);
    return b;
}

// A logged command: "rx 0x1010 2 <hash> <ms>".
QStringList Fields(const QString& line)
{
    return line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

double TimeOf(const QString& line)
{
    return Fields(line).value(4).toDouble();
}

class CScanProgram : public ::testing::Test
{
protected:
    programtest::VirtualScreen screen{QSize(800, 600)};
    ScanRecording scan{screen};

    // Dismisses the box on top with Return; false when none came.
    bool AnswerBox(const char* key = "Return")
    {
        const unsigned long box = scan.WaitForDialog();
        if (box == 0)
            return false;
        scan.Key(key);
        return scan.WaitForNoDialog();
    }

    // The C-scan page (`main`) takes keys: it has the keyboard, it is drawn
    // enabled (no save or viewer under way), and the lock of its keys after
    // a file dialog has ended, as the program logs it.
    bool PageTakesKeys(unsigned long main)
    {
        return testsupport::waitFor([&] {
            return xtest::focusWindow(screen.x()) == main && scan.PageShown()
                   && scan.Enabled(ScanRecording::CloseButton) && programtest::KeysFree(scan.Prog().errors());
        }, 30s);
    }
};

TEST_F(CScanProgram, RecordsTheReflectorsAndSavesTheScan)
{
    const std::vector<ScanReflector> reflectors{{43.61, 33.0, 30.0}, {33.21, 36.0, 70.0}};
    // The simulated instrument answers each request for a frame after 0 to
    // 12 ms, at random.
    ASSERT_NO_FATAL_FAILURE(scan.Start(ScanRecording::SimOptions(reflectors)
                                       << QStringLiteral("--frame-delay") << QStringLiteral("0,12")));
    ASSERT_NO_FATAL_FAILURE(scan.OpenCScanPage());
    ASSERT_NO_FATAL_FAILURE(scan.UseScannerPort());
    // One pass along X: 0 to 110 mm at 0.5 mm a frame; a screenshot when
    // the probe is half way, at about 55 mm.
    QImage midScan;
    ASSERT_NO_FATAL_FAILURE(scan.RecordPass(221, &midScan));
    const QImage finished = scan.Grab();
    KeepShot(finished, "finished");

    // The page set the instrument up in this order before its first frame:
    // shot setups, display mode, shot lengths, mode 6 with the encoders on,
    // then the first frame asked for.
    {
        const QStringList log = scan.Sim().lines();
        const int firstFrame = LineIndex(log, QStringLiteral("tx 0x200a"));
        ASSERT_GT(firstFrame, 0);
        int setups = -1;
        for (int i = firstFrame; i >= 0 && setups < 0; --i)
            if (log[i].startsWith(QStringLiteral("rx 0x1003")))
                setups = i;
        ASSERT_GE(setups, 0) << "no shot setups before the first encoder frame";
        const int display = LineIndex(log, QStringLiteral("rx 0x1015"), setups);
        const int lengths = LineIndex(log, QStringLiteral("rx 0x1001"), display);
        const int mode = LineIndex(log, QStringLiteral("rx 0x1010 2 ") + PayloadHash(U16(6)), lengths);
        const int encoders = LineIndex(log, QStringLiteral("rx 0x1045 4 ") + PayloadHash(U32(7)), mode);
        const int next = LineIndex(log, QStringLiteral("rx 0x1030"), encoders);
        EXPECT_GT(display, setups);
        EXPECT_GT(lengths, display);
        EXPECT_GT(mode, lengths);
        EXPECT_GT(encoders, mode);
        EXPECT_GT(next, encoders);
        EXPECT_LT(next, firstFrame);
        if (HasFailure())
            for (int i = std::max(0, setups - 5); i <= firstFrame; ++i)
                std::fprintf(stderr, "sim: %s\n", qPrintable(log[i]));

        // While scanning the page paces its requests by the 15 ms rule: a
        // request leaves at least 15 ms after the frame before the one it
        // answers arrived, so any two requests but one apart are 15 ms or
        // more apart (a request right after a late frame may follow the one
        // before sooner). The simulator answers each request after a delay
        // drawn at random, so that frames come both late and early. The
        // log's times are the simulator's: a frame leaves it before it
        // arrives, a request arrives after it left; 1 ms of slack for the
        // timer's whole milliseconds.
        const int reset = LineIndex(log, QStringLiteral("rx 0x1043"));
        ASSERT_GT(reset, firstFrame);
        QList<double> times, sent;
        double sinceFrame = 1e9;
        for (int i = firstFrame; i < log.size(); ++i) {
            if (log[i].startsWith(QStringLiteral("tx 0x200a")))
                sent << TimeOf(log[i]);
            if (i < reset || !log[i].startsWith(QStringLiteral("rx 0x1030")))
                continue;
            times << TimeOf(log[i]);
            if (sent.size() >= 2)
                sinceFrame = std::min(sinceFrame, times.last() - sent[sent.size() - 2]);
        }
        ASSERT_GT(times.size(), 100);
        double shortest = 1e9;
        for (int i = 2; i < times.size(); ++i)
            shortest = std::min(shortest, times[i] - times[i - 2]);
        EXPECT_GE(sinceFrame, 14.0) << "a frame asked for sooner than 15 ms after the frame before the one answered";
        EXPECT_GE(shortest, 14.0) << "frames asked for faster than the 15 ms rule allows";
        if (HasFailure()) {
            QStringList around;
            for (int i = reset; i < log.size(); ++i)
                if (log[i].startsWith(QStringLiteral("rx 0x1030")) || log[i].startsWith(QStringLiteral("tx 0x200a")))
                    around << Fields(log[i]).value(1) + QLatin1Char(' ') + Fields(log[i]).value(4);
            std::fprintf(stderr, "%s\n", qPrintable(around.mid(0, 120).join(QLatin1String(", "))));
        }
    }

    // Mark on and a click on the first reflector: the cursor is there and
    // the B-scan shows that cell's frame, with the reflector's echo.
    QString path;
    ASSERT_NO_FATAL_FAILURE(scan.SaveCScan(&path));
    LoadedScan loaded;
    ASSERT_TRUE(loaded.Load(path));
    const ScanVolume& v = loaded.volume;
    std::vector<QPoint> onScreen;
    for (const ScanReflector& r : reflectors) {
        SCOPED_TRACE(r.x);
        // Each reflector's strongest cell is the cell of its scan position
        // X and of the shot over it: the column of that shot's Y.
        const int shot = programtest::ShotOver(r.u);
        const int row = static_cast<int>(r.x / v.stepX);
        const auto p = loaded.Strongest(row - 10, row + 11, shot - 6, shot + 7);
        ASSERT_LT(p.index, 253) << "no echo near the reflector";
        EXPECT_LE(std::fabs(p.row * v.stepX - r.x), v.stepX / 2);
        EXPECT_LE(std::fabs((p.column - shot) * v.stepY), v.stepY / 2);
        onScreen.push_back(ScanRecording::CellOnPage(v, p.row, p.column));
        // The finished top view shows it where the page's geometry puts it.
        EXPECT_GT(EchoPixels(finished, Around(onScreen.back(), 2)), 0) << "not drawn at its cell";
    }
    // Half way the top view is filled up to the probe's mark and white
    // beyond it; the first reflector is drawn, the second, ahead of the
    // probe, is not yet.
    {
        const QRect top = TopViewOnScreen();
        const int y = top.center().y();
        auto white = [&](int x) { return (midScan.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF; };
        int edge = top.left() + 3;
        while (edge < top.right() && !white(edge))
            ++edge;
        int whiteBeyond = 0;
        for (int x = edge; x < top.right(); ++x)
            whiteBeyond += white(x) ? 1 : 0;
        EXPECT_EQ(whiteBeyond, top.right() - edge) << "unscanned cells drawn beyond the probe";
        const double atMm = (edge - top.left()) * v.extentX / top.width();
        EXPECT_GT(atMm, 45.0);
        EXPECT_LT(atMm, 75.0);
        // The mark under the view points at the edge.
        int mark = 0;
        for (int x = edge - 3; x <= edge + 3; ++x)
            for (int dy = 1; dy <= 6; ++dy)
                if ((midScan.pixel(x, top.bottom() + dy) & 0xFFFFFF) == 0xFF0000)
                    ++mark;
        EXPECT_GT(mark, 0) << "no probe mark at the filled edge";
        EXPECT_GT(EchoPixels(midScan, Around(onScreen[0], 2)), 0);
        EXPECT_EQ(EchoPixels(midScan, Around(onScreen[1], 6)), 0);
    }

    // The top view drawn again from the saved file is the one on screen.
    {
        RedrawnScan redrawn;
        ASSERT_TRUE(redrawn.Load(path, ScanRecording::CScanView.size()));
        const QImage again = redrawn.Picture();
        const QRect top = TopViewOnScreen();
        // The cursor the end of the scan puts on its last recorded cell:
        // magenta lines across the live view, not cells.
        auto magenta = [&](int x, int y) { return (finished.pixel(x, y) & 0xFFFFFF) == 0xFF00FF; };
        std::vector<bool> cursorColumn(std::size_t(top.right() + 1)), cursorRow(std::size_t(top.bottom() + 1));
        for (int x = top.left(); x <= top.right(); ++x) {
            int n = 0;
            for (int y = top.top(); y <= top.bottom(); ++y)
                n += magenta(x, y);
            cursorColumn[std::size_t(x)] = n > top.height() / 2;
        }
        for (int y = top.top(); y <= top.bottom(); ++y) {
            int n = 0;
            for (int x = top.left(); x <= top.right(); ++x)
                n += magenta(x, y);
            cursorRow[std::size_t(y)] = n > top.width() / 2;
        }
        int differing = 0;
        for (int y = top.top(); y <= top.bottom(); ++y)
            for (int x = top.left(); x <= top.right(); ++x)
                if (!cursorColumn[std::size_t(x)] && !cursorRow[std::size_t(y)]
                    && (finished.pixel(x, y) & 0xFFFFFF)
                           != (again.pixel(x - ScanRecording::CScanView.left(), y - ScanRecording::CScanView.top())
                               & 0xFFFFFF))
                    ++differing;
        if (differing != 0)
            KeepShot(again, "redrawn");
        // Besides the cursor, the probe's position line of the live view is
        // the only difference allowed.
        EXPECT_LE(differing, 2 * top.height()) << differing << " pixels differ";
        for (const QPoint& p : onScreen)
            EXPECT_GT(EchoPixels(again, Around(p - ScanRecording::CScanView.topLeft(), 2)), 0);
    }

    // The length ruler between the top view and the strip, during the scan
    // and after it: its labelled ticks where the saved scan's view puts
    // them, with their labels.
    {
        RedrawnScan redrawn;
        ASSERT_TRUE(redrawn.Load(path, ScanRecording::CScanView.size()));
        const std::vector<int> expected = MajorTicks(redrawn.Picture(), QPoint(0, 0));
        ASSERT_GE(expected.size(), 3u);
        // (The probe's mark may cover one of them mid-scan.)
        const std::vector<int> during = MajorTicks(midScan);
        int found = 0;
        for (int x : expected)
            found += std::count(during.begin(), during.end(), x) > 0 ? 1 : 0;
        EXPECT_GE(found, static_cast<int>(expected.size()) - 1) << "no length ruler while scanning";
        EXPECT_LE(during.size(), expected.size());
        EXPECT_EQ(MajorTicks(finished), expected) << "no length ruler after the scan";
        EXPECT_GT(RulerLabelInk(midScan), 20 * static_cast<int>(expected.size()));
        EXPECT_GT(RulerLabelInk(finished), 20 * static_cast<int>(expected.size()));
    }

    // The B-scan below its surface line.
    const QRect bscanEchoArea = ScanRecording::BScan.adjusted(0, 50, 0, 0);
    EXPECT_EQ(EchoPixels(scan.Grab(), bscanEchoArea), 0) << "the last frame, past the reflectors, has an echo";
    // Both touches go to the page, in order.
    scan.Click(ScanRecording::CScanMarkOn);
    scan.Click(onScreen[0]);
    ASSERT_TRUE(testsupport::waitFor([&] { return EchoPixels(scan.Grab(), bscanEchoArea) > 0; }, 20s))
        << "the B-scan does not show the frame under the cursor";
    const QImage marked = scan.Grab();
    KeepShot(marked, "marked");
    // The cursor's lines cross at the click.
    int cursorPixels = 0;
    for (int d = 5; d < 40; ++d)
        for (QPoint p : {onScreen[0] + QPoint(d, 0), onScreen[0] - QPoint(d, 0)})
            if (TopViewOnScreen().contains(p) && (marked.pixel(p) & 0xFFFFFF) != (finished.pixel(p) & 0xFFFFFF))
                ++cursorPixels;
    EXPECT_GT(cursorPixels, 20) << "no cursor line through the click";

    // CLOSE: the instrument is stopped, put back into mode 2, and the live
    // B-scan page is there again.
    const int beforeClose = scan.Sim().lines().size();
    scan.Click(ScanRecording::CloseButton);
    ASSERT_TRUE(scan.Sim().waitForLines(QStringLiteral("start mode=2"),
                                        CountLines(scan.Sim().lines(), QStringLiteral("start mode=2")) + 1, 15s));
    const QStringList log = scan.Sim().lines();
    const int stop = LineIndex(log, QStringLiteral("rx 0x1009"), beforeClose);
    const int live = LineIndex(log, QStringLiteral("start mode=2"), beforeClose);
    EXPECT_GE(stop, 0);
    EXPECT_GT(live, stop);
    EXPECT_TRUE(testsupport::waitFor([&] { return !scan.PageShown(); }, 15s));
    // The live page asks for frames again.
    EXPECT_TRUE(scan.Sim().waitForLines(QStringLiteral("tx 0x1003"),
                                        CountLines(scan.Sim().lines(), QStringLiteral("tx 0x1003")) + 3, 15s));
    KeepShot(scan.Grab(), "closed");
}

} // namespace

namespace {

// The controls below the marks on the 800 x 600 page, and the scan width's
// parameter control under the A-scan.
constexpr QPoint ViewSettingsButton{142, 554};
const QRect WidthControl(5, 200, 200, 40);

TEST_F(CScanProgram, ProportionalViewKeepsItsScaleScrollsByWheelAndTakesViewSettings)
{
    const std::vector<ScanReflector> reflectors{{43.61, 33.0, 30.0}};
    ASSERT_NO_FATAL_FAILURE(scan.Start(ScanRecording::SimOptions(reflectors)));
    ASSERT_NO_FATAL_FAILURE(scan.OpenCScanPage());
    // Every box shows its square, every radio button its circle, ticked or
    // not: the scanner port (which START needs), Thickness and
    // anti-reflection, FIT TO SCREEN, and DISTANCE beside the ticked
    // AMPLITUDE.
    for (const QRect& r : {QRect(5, 280, 102, 17), QRect(5, 297, 102, 17), QRect(5, 314, 102, 17),
                           QRect(86, 395, 115, 18), QRect(86, 414, 115, 18), QRect(80, 521, 125, 18)}) {
        const bool drawn = testsupport::waitFor([&] { return programtest::IndicatorInk(scan.Grab(), r) >= 20; }, 10s);
        if (!drawn)
            KeepShot(scan.Grab(), "boxes");
        EXPECT_TRUE(drawn) << "nothing drawn at " << r.x() << "," << r.y();
    }
    ASSERT_NO_FATAL_FAILURE(scan.UseScannerPort());
    const cscan::CScanLayout l = ViewLayout();
    const QRect view = ScanRecording::CScanView;
    const QRect upButton(view.topLeft() + QPoint(l.R + 1, l.T), QSize(16, 16));

    // The first touch on FIT TO SCREEN switches fitting off: the vertical
    // scroll buttons of a proportional view come.
    const QImage fitted = programtest::SettledScreen(screen.x(), upButton);
    scan.Click(ScanRecording::FitToScreenBox);
    ASSERT_TRUE(testsupport::waitFor([&] { return scan.Grab().copy(upButton) != fitted.copy(upButton); }, 10s))
        << "the first touch on FIT TO SCREEN changes nothing";

    // A panel key, then the width control drawn anew.
    auto widthKey = [&](const char* key) {
        const QImage before = scan.Grab().copy(WidthControl);
        xtest::fakeKey(screen.x(), key);
        return testsupport::waitFor([&] { return scan.Grab().copy(WidthControl) != before; }, 10s);
    };
    // A scan 13 probe lines wide (F2, the width up by twelve lines), three
    // lines to the view's height: the picture is 13 / 3 views high, its
    // probe-line grid H x 13 / 3 / 13 apart.
    ASSERT_TRUE(widthKey("F2")) << "the width control not selected";
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(widthKey("Up")) << "the width not stepped up";
    ASSERT_NO_FATAL_FAILURE(scan.RecordPass(221));
    auto gridSpacing = [](const QImage& shot) {
        const std::vector<int> rows = GridRows(shot);
        return rows.size() >= 2 ? double(rows[0] - rows[1]) : 0.0;
    };
    const double lineHeight = double(RoundHalfAway(l.H() * 13.0 / 3.0) - 1) / 13.0;
    QImage finished = programtest::SettledScreen(screen.x(), view);
    KeepShot(finished, "proportional");
    EXPECT_NEAR(std::fabs(gridSpacing(finished)), lineHeight, 1.5) << "the new scan is not in proportional view";

    auto reflectorX = [&](const QImage& shot) {
        double sum = 0;
        int n = 0;
        const QRect top = TopViewOnScreen();
        for (int y = top.top(); y <= top.bottom(); ++y)
            for (int x = top.left(); x <= top.right(); ++x)
                if (IsEcho(shot.pixel(x, y))) {
                    sum += x;
                    ++n;
                }
        return n > 0 ? sum / n - top.left() : -1.0;
    };
    const double xBefore = reflectorX(finished);

    // The wheel scrolls the picture by a page: the grid moves.
    const std::vector<int> gridBefore = GridRows(finished);
    xtest::wheelScreen(screen.x(), view.center().x(), view.top() + l.T + l.H() / 2, 1);
    ASSERT_TRUE(testsupport::waitFor([&] { return GridRows(scan.Grab()) != gridBefore; }, 10s))
        << "the wheel does not scroll";
    const QImage scrolled = programtest::SettledScreen(screen.x(), view);
    KeepShot(scrolled, "wheel");

    // VIEW SETTINGS applied as it opens (Enter) leaves the view as it was,
    // scrolled as it is.
    scan.Click(ViewSettingsButton);
    ASSERT_NE(scan.WaitForDialog(), 0u) << "no view settings";
    KeepShot(scan.Grab(), "viewsettings");
    xtest::fakeKey(screen.x(), "Return");
    ASSERT_TRUE(scan.WaitForNoDialog());
    QImage applied;
    EXPECT_TRUE(testsupport::waitFor([&] { return (applied = scan.Grab()).copy(view) == scrolled.copy(view); }, 10s))
        << "VIEW SETTINGS unchanged changed the view";
    KeepShot(applied, "viewsettings-applied");

    // The scale's proportions: VIEW SETTINGS with PROPORTIONAL VIEW ticked
    // proposes the length that shows a millimetre across as many pixels as
    // up: the view's width / height times the width of its three lines.
    QString path;
    ASSERT_NO_FATAL_FAILURE(scan.SaveCScan(&path));
    LoadedScan loaded;
    ASSERT_TRUE(loaded.Load(path));
    const float w = cscan::LineWidthOf(*loaded.setup);
    ASSERT_GT(w, 0.0f);
    ASSERT_GT(xBefore, 0.0) << "no reflector in view";
    scan.Click(ViewSettingsButton);
    const unsigned long dialog = scan.WaitForDialog();
    ASSERT_NE(dialog, 0u) << "no view settings";
    const QRect d = xtest::windowRect(screen.x(), dialog);
    const QPoint proportionalBox = d.topLeft() + QPoint(6 + 20, 25 + 108);
    const QImage unticked = programtest::SettledScreen(screen.x(), d).copy(d);
    scan.Click(proportionalBox);
    ASSERT_TRUE(testsupport::waitFor([&] { return scan.Grab().copy(d) != unticked; }, 10s))
        << "PROPORTIONAL VIEW not ticked";
    KeepShot(scan.Grab(), "viewsettings-proportional");
    xtest::fakeKey(screen.x(), "Return");
    ASSERT_TRUE(scan.WaitForNoDialog());
    const double aspect = double(l.W()) / l.H();
    const double length = RoundHalfAway(aspect * 3.0 * w / 5.0) * 5.0;
    const double imageWidth = RoundHalfAway(l.W() * double(loaded.volume.extentX) / length);
    const double expectedX = xBefore * imageWidth / l.W();
    double xAfter = -1.0;
    const bool moved = testsupport::waitFor([&] {
        xAfter = reflectorX(scan.Grab());
        return xAfter > 0 && std::fabs(xAfter - expectedX) <= 3.0 + 2.0 * imageWidth / loaded.volume.rows;
    }, 30s);
    KeepShot(scan.Grab(), "proportional-length");
    EXPECT_TRUE(moved) << "the reflector at " << xAfter << " px, expected " << expectedX << " (" << length
                       << " mm across)";

    // A second, narrower scan of five lines keeps the proportional view:
    // three of its lines to the view's height (F2, the width down by eight
    // lines), once START has put the finished scan away.
    scan.PressStart();
    ASSERT_TRUE(testsupport::waitFor([&] { return !scan.Enabled(ScanRecording::SaveButton); }, 10s));
    xtest::fakeKey(screen.x(), "F2");
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(widthKey("Down")) << "the width not stepped down";
    ASSERT_NO_FATAL_FAILURE(scan.RecordPass(221));
    finished = programtest::SettledScreen(screen.x(), view);
    KeepShot(finished, "proportional-second");
    const double secondLine = double(RoundHalfAway(l.H() * 5.0 / 3.0) - 1) / 5.0;
    EXPECT_NEAR(std::fabs(gridSpacing(finished)), secondLine, 1.5) << "the second scan lost the proportional view";
}

} // namespace

namespace {

// A raster long enough that the encoder count is far from the start when
// the operator presses START (the scan starts at a count under 5).
QStringList LongRaster(const QStringList& faults)
{
    return QStringList{QStringLiteral("--thickness"), QStringLiteral("100"), QStringLiteral("--raster"),
                       QStringLiteral("4000,0,1")}
           + faults;
}

TEST_F(CScanProgram, EncoderLostWhileArmedGoesBackToIdleWithItsMessage)
{
    // From the encoder reset of START on, the frames say there is no encoder.
    ASSERT_NO_FATAL_FAILURE(scan.Start(LongRaster({QStringLiteral("--encoder-lost-after"), QStringLiteral("0")})));
    ASSERT_NO_FATAL_FAILURE(scan.OpenCScanPage());
    ASSERT_NO_FATAL_FAILURE(scan.UseScannerPort());

    // A double click on the A-scan opens the floating measurement read-out
    // over the page; its CLOSE closes it.
    const QPoint ascan = ScanRecording::AScan.center();
    scan.Click(ascan);
    scan.Click(ascan);
    unsigned long readout = 0;
    QRect readoutRect;
    ASSERT_TRUE(testsupport::waitFor([&] {
        const unsigned long t = xtest::windowAt(screen.x(), 400, 300);
        readoutRect = xtest::windowRect(screen.x(), t);
        readout = readoutRect.size() == QSize(240, 315) ? t : 0;
        return readout != 0;
    }, 10s)) << "no measurement read-out";
    KeepShot(scan.Grab(), "readout");
    scan.Click(readoutRect.topLeft() + QPoint(120, 284));
    EXPECT_TRUE(testsupport::waitFor([&] { return xtest::windowRect(screen.x(), readout).isEmpty(); }, 10s))
        << "the read-out stays";
    EXPECT_TRUE(scan.PageShown());

    scan.PressStart();
    ASSERT_NE(scan.WaitForDialog(), 0u) << "no message";
    KeepShot(scan.Grab(), "lost");
    // Idle again: CLOSE is offered, there is nothing to save.
    EXPECT_TRUE(scan.Enabled(ScanRecording::CloseButton));
    EXPECT_FALSE(scan.Enabled(ScanRecording::SaveButton));
    ASSERT_TRUE(AnswerBox());
    EXPECT_TRUE(scan.Enabled(ScanRecording::CloseButton));
    EXPECT_FALSE(scan.Enabled(ScanRecording::SaveButton));
    // Without an encoder START stays off: a while for a change that must
    // not come.
    testsupport::pump(500ms);
    EXPECT_FALSE(scan.Enabled(ScanRecording::StartButton));
    EXPECT_EQ(scan.DialogOnTop(), 0u) << "a second message";
}

TEST_F(CScanProgram, BadEncoderStatusFinishesTheScanWithItsMessage)
{
    // Twenty frames into the scan one axis reports a fault.
    ASSERT_NO_FATAL_FAILURE(scan.Start(LongRaster({QStringLiteral("--encoder-status-after"), QStringLiteral("20")})));
    ASSERT_NO_FATAL_FAILURE(scan.OpenCScanPage());
    ASSERT_NO_FATAL_FAILURE(scan.UseScannerPort());
    const int before = scan.Sim().lines().size();
    scan.PressStart();
    const unsigned long box = scan.WaitForDialog(15s);
    KeepShot(scan.Grab(), "status");
    {
        QString title;
        const QRect r = xtest::windowRect(screen.x(), box);
        xtest::windowAt(screen.x(), 400, 300, &title);
        std::fprintf(stderr, "dialog %lu '%s' %d,%d %dx%d\n", box, qPrintable(title), r.x(), r.y(), r.width(), r.height());
        for (const QString& l : scan.Sim().lines().mid(before))
            if (!l.startsWith(QStringLiteral("rx 0x1030")) && !l.startsWith(QStringLiteral("tx 0x200a")))
                std::fprintf(stderr, "sim: %s\n", qPrintable(l));
    }
    ASSERT_NE(box, 0u) << "no message";
    // The scan stopped at the fault: it is finished and can be saved.
    EXPECT_TRUE(testsupport::waitFor(
        [&] { return CountLines(scan.Sim().lines(), QStringLiteral("tx 0x200a"), before) >= 20; }, 5s));
    const QRect boxRect = xtest::windowRect(screen.x(), box);
    const QImage withBox = programtest::SettledScreen(screen.x(), boxRect);
    ASSERT_TRUE(AnswerBox());
    EXPECT_TRUE(scan.Enabled(ScanRecording::SaveButton));
    EXPECT_TRUE(scan.Enabled(ScanRecording::CloseButton));
    EXPECT_EQ(scan.DialogOnTop(), 0u) << "a second message";

    // The colouring's "custom" entry opens the palette editor; cancelled,
    // the top view keeps its colours (the box over it drawn away first).
    const QRect top = TopViewOnScreen();
    const QImage shown = programtest::ChangedScreen(screen.x(), withBox, boxRect);
    ASSERT_FALSE(shown.isNull()) << "the page is not drawn again where the message was";
    const QImage plain = shown.copy(top);
    // The text of the colouring list.
    const QRect list(84, 356, 76, 14);
    const QImage listBefore = scan.Grab().copy(list);

    auto chooseCustom = [&] {
        scan.Click(ScanRecording::ColourList);
        // The list's drop-down over the page.
        const unsigned long page = xtest::windowAt(screen.x(), 5, 5);
        if (!testsupport::waitFor([&] { const unsigned long w = xtest::windowAt(screen.x(), 110, 482); return w != 0 && w != page; }, 20s))
            return 0ul;
        scan.Click(QPoint(110, 482));
        return scan.WaitForDialog();
    };
    const unsigned long editor = chooseCustom();
    ASSERT_NE(editor, 0u) << "no palette editor";
    // Fewer colours in the editor, shown there, then CANCEL.
    const QRect editorRect = xtest::windowRect(screen.x(), editor);
    const QImage unedited = programtest::SettledScreen(screen.x(), editorRect).copy(editorRect);
    for (int i = 0; i < 10; ++i)
        scan.Click(QPoint(130, 355));
    ASSERT_FALSE(programtest::ChangedScreen(screen.x(), unedited, editorRect).isNull()) << "the editor shows no edit";
    KeepShot(scan.Settled(), "editor");
    scan.Click(QPoint(155, 472));   // CANCEL
    ASSERT_TRUE(scan.WaitForNoDialog());
    // The page draws the top view again where the editor was: as it was,
    // and it stays so (no colouring drawn over it later).
    QImage cancelled;
    const bool drawnBack = testsupport::waitFor([&] { return (cancelled = scan.Grab().copy(top)) == plain; }, 20s);
    EXPECT_TRUE(drawnBack) << "CANCEL changed the colours";
    if (drawnBack) {
        cancelled = programtest::HeldScreen(screen.x(), top, 1s).copy(top);
        EXPECT_TRUE(cancelled == plain) << "the colours changed after CANCEL";
    }
    if (HasFailure()) {
        KeepShot(plain, "plain");
        KeepShot(cancelled, "cancelled");
    }
    // (The list, having had the focus, is shaded a little differently.)
    EXPECT_EQ(StrongDifferences(scan.Grab().copy(list), listBefore), 0)
        << "the list does not show the colouring in use";

    // Fewer colours, applied: the finished scan is drawn in them.
    ASSERT_NE(chooseCustom(), 0u) << "no palette editor";
    scan.Settled();
    // The touches go to the editor, in order.
    for (int i = 0; i < 30; ++i)
        scan.Click(QPoint(130, 355));
    KeepShot(scan.Grab(), "fewer");
    scan.Click(QPoint(645, 472));
    ASSERT_TRUE(scan.WaitForNoDialog());
    // Once the page has drawn itself where the editor was: the top view's
    // unscanned right half, under the editor's controls, of one colour
    // again (re-evaluated, its cells show no echo).
    const QRect unscanned(top.width() / 2, 10, top.width() / 2 - 10, top.height() - 20);
    const auto oneColour = [](const QImage& part) {
        for (int y = 0; y < part.height(); ++y)
            for (int x = 0; x < part.width(); ++x)
                if (part.pixel(x, y) != part.pixel(0, 0))
                    return false;
        return true;
    };
    QImage applied;
    EXPECT_TRUE(testsupport::waitFor([&] {
        applied = scan.Grab();
        const QImage view = applied.copy(top);
        return oneColour(view.copy(unscanned)) && StrongDifferences(view, plain) > 20;
    }, 20s)) << "the scan keeps its colours";
    KeepShot(applied, "applied");
}

TEST_F(CScanProgram, ShiftEnterTypedQuicklyIsScanOnTheLivePageAndStartOnTheScanPage)
{
    // At an office PC Shift+Enter is SCAN and START. A quick hand lets Shift
    // go before Enter, which acts as it goes up: the Shift it went down with
    // counts.
    ASSERT_NO_FATAL_FAILURE(scan.Start(LongRaster({})));
    ASSERT_NO_FATAL_FAILURE(scan.OpenCScanPage(true));
    ASSERT_NO_FATAL_FAILURE(scan.UseScannerPort());
    const int before = scan.Sim().lines().size();
    xtest::fakeChord(screen.x(), "Shift_L", "Return");
    EXPECT_TRUE(testsupport::waitFor(
        [&] { return LineIndex(scan.Sim().lines(), QStringLiteral("rx 0x1043"), before) >= 0; }, 20s))
        << "START sent no encoder reset";
}

TEST_F(CScanProgram, On5300TTheRateIsRegulatedAndAnEncoderNotReadyRefusesStart)
{
    // A 5300T streams its frames at the rate the page sets. Twenty frames
    // into the scan the encoder's identity goes empty; after sixty the
    // stream ends, and the identity requests get answers the page cannot
    // read (so that they change nothing on it).
    ASSERT_NO_FATAL_FAILURE(scan.Start(LongRaster({QStringLiteral("--stream-stop-after"), QStringLiteral("60"),
                                                   QStringLiteral("--empty-identity-after"), QStringLiteral("20"),
                                                   QStringLiteral("--short-identity-after"), QStringLiteral("60")}),
                                       QStringLiteral("5300T")));
    ASSERT_NO_FATAL_FAILURE(scan.OpenCScanPage());
    // What the live B-scan page set before (its regulator's rates need not
    // be whole numbers) is not the C-scan page's.
    const int pageOpened = scan.Sim().lines().size();
    ASSERT_NO_FATAL_FAILURE(scan.UseScannerPort());
    // The regulator's first period (5 s) ends with a rate for the instrument.
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return LineIndex(scan.Sim().lines(), QStringLiteral("rx 0x104f"), pageOpened) >= 0; }, 30s))
        << "no frame rate set";

    const int before = scan.Sim().lines().size();
    // START touched once it is drawn enabled (the encoder's answer enables it).
    ASSERT_TRUE(testsupport::waitFor([&] { return scan.Enabled(ScanRecording::StartButton); }, 20s))
        << "START stays disabled";
    scan.PressStart();
    // The page took START once it reset the encoders: the scan's frames and
    // the encoder's empty identity are counted from there (on a busy machine
    // the touch is taken late, and frames streamed before it are no scan's).
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return LineIndex(scan.Sim().lines(), QStringLiteral("rx 0x1043"), before) >= 0; }, 20s))
        << "START sent no encoder reset";
    const int reset = LineIndex(scan.Sim().lines(), QStringLiteral("rx 0x1043"), before);
    const QString emptyIdentity = QStringLiteral("tx 0x2009 12 ") + PayloadHash(QByteArray(12, '\0'));
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            const QStringList& l = scan.Sim().lines();
            return CountLines(l, QStringLiteral("tx 0x200a"), reset) >= 40 && LineIndex(l, emptyIdentity, reset) >= 0;
        },
        120s))
        << "the stream did not end with the encoder gone";
    scan.PressStart();
    const bool finished = testsupport::waitFor([&] { return scan.Enabled(ScanRecording::SaveButton); }, 30s);
    if (!finished)
        KeepShot(scan.Grab(), "notfinished");
    ASSERT_TRUE(finished) << "the scan did not finish";
    // Another scan: the unsaved one is given up (Yes), and START from idle
    // with the encoder not ready is refused with its message. START stays
    // drawn enabled when the page is idle again, until a frame or a readable
    // answer about the encoder changes it: the stream has ended and the
    // answers are unreadable by now, so the touch lands while START takes it
    // however slow the machine.
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return LineIndex(scan.Sim().lines(), QStringLiteral("tx 0x2009 0 "), reset) >= 0; }, 30s))
        << "the stream did not end";
    scan.PressStart();
    const unsigned long question = scan.WaitForDialog();
    ASSERT_NE(question, 0u) << "no question about the unsaved scan";
    scan.Key("Return");
    // The question gone from the screen and START drawn enabled: one touch
    // on it is taken.
    ASSERT_TRUE(testsupport::waitFor([&] {
        return xtest::windowRect(screen.x(), question).isEmpty() && scan.Enabled(ScanRecording::StartButton);
    }, 20s)) << "the question stays";
    const int beforeRefusal = scan.Sim().lines().size();
    scan.PressStart();
    const unsigned long refused = scan.WaitForDialog(30s);
    if (refused == 0) {
        KeepShot(scan.Grab(), "notrefused");
        const QStringList& l = scan.Sim().lines();
        for (int i = reset; i < l.size(); ++i)
            if (!l[i].startsWith(QStringLiteral("tx 0x200a")))
                std::fprintf(stderr, "sim: %s\n", qPrintable(l[i]));
    }
    ASSERT_NE(refused, 0u) << "START from idle was not refused";
    KeepShot(scan.Grab(), "notready");
    // START asked for the encoder reset first; the scan stays idle.
    EXPECT_TRUE(testsupport::waitFor(
        [&] { return LineIndex(scan.Sim().lines(), QStringLiteral("rx 0x1043"), beforeRefusal) >= 0; }, 5s));
    ASSERT_TRUE(AnswerBox());
    EXPECT_TRUE(testsupport::waitFor([&] { return scan.Enabled(ScanRecording::CloseButton); }, 3s));
    EXPECT_FALSE(scan.Enabled(ScanRecording::SaveButton));

    // Streamed frames are never asked for; every rate the C-scan page sets
    // is a whole number of frames a second in 2..120.
    const QStringList log = scan.Sim().lines().mid(pageOpened);
    EXPECT_EQ(CountLines(scan.Sim().lines(), QStringLiteral("rx 0x1030")), 0);
    QStringList rates;
    for (int r = 2; r <= 120; ++r) {
        const float f = static_cast<float>(r);
        std::uint32_t bits = 0;
        std::memcpy(&bits, &f, 4);
        rates << PayloadHash(U32(bits));
    }
    for (const QString& l : log) {
        if (l.startsWith(QStringLiteral("rx 0x104f"))) {
            EXPECT_TRUE(rates.contains(Fields(l).value(3))) << qPrintable(l);
        }
    }
}

TEST_F(CScanProgram, OpenShowsASavedScanInThePostProcessingPage)
{
    const std::vector<ScanReflector> reflectors{{43.61, 33.0, 30.0}};
    QString path;
    ASSERT_NO_FATAL_FAILURE(scan.RecordAndSave(reflectors, &path));
    // The page's title stays whole while the post-processing page is up and
    // after it ends.
    const unsigned long main = xtest::windowAt(screen.x(), 5, 5);
    const QString pageTitle = QStringLiteral("TARVEN Kelmora - CScan");
    EXPECT_EQ(xtest::windowTitle(screen.x(), main), pageTitle);
    scan.Click(ScanRecording::OpenButton);
    const unsigned long dialog = scan.WaitForDialog();
    ASSERT_NE(dialog, 0u) << "no open dialog";
    // The saved scan in the dialog's list (its name's ink there), then its
    // Open once the row shows it chosen.
    const QRect row(205, 70, 100, 14);
    auto ink = [&] { return HasDarkInk(scan.Grab(), row); };
    ASSERT_TRUE(testsupport::waitFor(ink, 20s)) << "the saved scan is not listed";
    const QImage unchosen = scan.Settled().copy(row);
    KeepShot(scan.Grab(), "open");
    scan.Click(QPoint(255, 77));
    ASSERT_TRUE(testsupport::waitFor([&] { return scan.Grab().copy(row) != unchosen; }, 20s)) << "the scan not chosen";
    scan.Click(QPoint(167, 527));

    // The post-processing page: on a PC a window of its own, 1024 x 768 as
    // far as the screen holds it: on this 800 x 600 screen the whole screen.
    const unsigned long viewer = programtest::WaitForPostProcessingPage(screen.x(), path.section(QLatin1Char('/'), -1));
    KeepShot(scan.Grab(), "viewer");
    ASSERT_NE(viewer, 0u) << "no post-processing page; " << qPrintable(scan.Prog().errors().right(2000));
    EXPECT_EQ(xtest::windowRect(screen.x(), viewer), QRect(0, 0, 800, 600)) << "the page is not the whole screen";
    // The viewer shows the stored scan's reflector.
    EXPECT_TRUE(testsupport::waitFor([&] { return EchoPixels(scan.Grab(), QRect(0, 0, 800, 600)) > 0; }, 20s))
        << "no reflector in the viewer";
    EXPECT_EQ(xtest::windowTitle(screen.x(), main), pageTitle);
    // Meanwhile the page asks for no frames: a while for requests that
    // must not come.
    const int requests = CountLines(scan.Sim().lines(), QStringLiteral("rx 0x1030"));
    testsupport::pump(1500ms);
    EXPECT_EQ(CountLines(scan.Sim().lines(), QStringLiteral("rx 0x1030")), requests);

    // Closed, the viewer hands back to the C-scan page, which asks for
    // frames again.
    xtest::requestClose(screen.x(), viewer);
    ASSERT_TRUE(testsupport::waitFor([&] { return xtest::windowRect(screen.x(), viewer).isEmpty(); }, 15s))
        << "the viewer stays";
    EXPECT_TRUE(scan.Sim().waitForLines(QStringLiteral("rx 0x1030"), requests + 3, 10s));
    EXPECT_TRUE(testsupport::waitFor([&] { return scan.PageShown() && scan.Enabled(ScanRecording::CloseButton); }, 10s));
    EXPECT_EQ(xtest::windowTitle(screen.x(), main), pageTitle);
    KeepShot(scan.Grab(), "back");
}

// Keys as an operator presses them, through XTEST to whatever has the
// keyboard: OPEN (F11), the saved scan's name and Enter bring the
// post-processing page, whose first F12 is taken; after File -> Exit of the
// page (Esc), one Esc closes the C-scan page; back on the connect page by
// keys, the first Enter connects.
TEST_F(CScanProgram, TheFirstKeyAfterOpenByKeysIsTaken)
{
    const std::vector<ScanReflector> reflectors{{43.61, 33.0, 30.0}};
    QString path;
    ASSERT_NO_FATAL_FAILURE(scan.RecordAndSave(reflectors, &path));
    const QString name = path.section(QLatin1Char('/'), -1);
    const unsigned long main = xtest::windowAt(screen.x(), 5, 5);
    auto takesKeys = [&] { return PageTakesKeys(main); };

    // Each key once the screen shows the one before taken.
    ASSERT_TRUE(takesKeys()) << "the C-scan page takes no keys";
    unsigned long viewer = 0;
    ASSERT_NO_FATAL_FAILURE(scan.OpenStoredScan(name, &viewer));
    xtest::fakeKey(screen.x(), "F12");
    const unsigned long saveType = programtest::WaitForFocusAwayFrom(screen.x(), {viewer, main});
    if (saveType == 0)
        KeepShot(scan.Grab(), "first-f12");
    ASSERT_NE(saveType, 0u) << "the first F12 after the open dialog was not taken";
    xtest::fakeKey(screen.x(), "Escape");
    ASSERT_TRUE(testsupport::waitFor([&] { return xtest::focusWindow(screen.x()) == viewer; }, 20s));

    // File -> Exit (its key, Esc); then one Esc closes the C-scan page.
    xtest::fakeKey(screen.x(), "Escape");
    ASSERT_TRUE(testsupport::waitFor([&] { return xtest::windowRect(screen.x(), viewer).isEmpty(); }, 20s))
        << "Exit did not close the post-processing page";
    ASSERT_TRUE(takesKeys()) << "the C-scan page takes no keys";
    xtest::fakeKey(screen.x(), "Escape");
    ASSERT_TRUE(testsupport::waitFor([&] { return !scan.PageShown(); }, 30s)) << "one Esc did not close the C-scan page";

    // The live page takes keys once it has the keyboard and draws its BACK
    // enabled: BACK (Esc) to the file page, its CLOSE (Esc) to the connect
    // page.
    const QPoint liveBack(610, 25);
    ASSERT_TRUE(testsupport::waitFor([&] {
        return xtest::focusWindow(screen.x()) == main && scan.Enabled(liveBack)
               && programtest::KeysFree(scan.Prog().errors());
    }, 30s)) << "the live page takes no keys";
    xtest::fakeKey(screen.x(), "Escape");
    ASSERT_TRUE(testsupport::waitFor([&] { return scan.FilePageShown(); }, 30s)) << "BACK did not lead to the file page";
    ASSERT_TRUE(testsupport::waitFor([&] { return xtest::focusWindow(screen.x()) == main; }, 30s));
    xtest::fakeKey(screen.x(), "Escape");
    // The connect page, the instrument listed and selected, the keyboard
    // its own: one Enter connects again (the file page follows).
    const bool listed = testsupport::waitFor([&] {
        return programtest::ShowsInstrumentSelected(scan.Grab()) && xtest::focusWindow(screen.x()) == main;
    }, 30s);
    if (!listed)
        KeepShot(scan.Grab(), "connect-page");
    ASSERT_TRUE(listed) << "no connect page with the instrument selected";
    xtest::fakeKey(screen.x(), "Return");
    const bool connected = testsupport::waitFor([&] { return scan.FilePageShown(); }, 30s);
    if (!connected)
        KeepShot(scan.Grab(), "connect-after-close");
    EXPECT_TRUE(connected) << "the first Enter on the connect page did not connect";
    EXPECT_TRUE(scan.Prog().running()) << qPrintable(scan.Prog().errors().right(2000));
}

// The post-processing page opened from the C-scan page by keys (OPEN, the
// saved scan's name, Enter) and left by touch, File -> Exit: the C-scan page
// has the keys again, and one Esc closes it.
TEST_F(CScanProgram, ExitByTouchOfThePostProcessingPageGivesTheKeysBack)
{
    const std::vector<ScanReflector> reflectors{{43.61, 33.0, 30.0}};
    QString path;
    ASSERT_NO_FATAL_FAILURE(scan.RecordAndSave(reflectors, &path));
    const QString name = path.section(QLatin1Char('/'), -1);
    const unsigned long main = xtest::windowAt(screen.x(), 5, 5);
    ASSERT_TRUE(PageTakesKeys(main)) << "the C-scan page takes no keys";
    unsigned long viewer = 0;
    ASSERT_NO_FATAL_FAILURE(scan.OpenStoredScan(name, &viewer));

    // File, then Exit: below Open, Save, Print and Print To Word, and two
    // separators.
    programtest::TouchMenu menu(screen.x(), xtest::windowRect(screen.x(), viewer));
    const QRect file = menu.OpenBarItem(0);
    ASSERT_FALSE(file.isEmpty()) << "no File menu";
    KeepShot(scan.Grab(), "file-menu");
    menu.TouchItem(file, 4, 2);
    const bool closed = testsupport::waitFor([&] { return xtest::windowRect(screen.x(), viewer).isEmpty(); }, 20s);
    if (!closed)
        KeepShot(scan.Grab(), "exit-touched");
    ASSERT_TRUE(closed) << "Exit did not close the post-processing page";
    ASSERT_TRUE(PageTakesKeys(main)) << "the C-scan page takes no keys";
    xtest::fakeKey(screen.x(), "Escape");
    EXPECT_TRUE(testsupport::waitFor([&] { return !scan.PageShown(); }, 30s)) << "one Esc did not close the C-scan page";
    EXPECT_TRUE(scan.Prog().running()) << qPrintable(scan.Prog().errors().right(2000));
}

// The same keys typed ahead at an operator's pace, none waiting for the
// screen: OPEN (F11), the name, Enter, then the post-processing page's SAVE
// (F12), C-scan (F1) and the proposed name (F12). Each key reaches whatever
// has the keyboard once the one before has done its work, the page that is
// still loading included, so the scan is saved.
class CScanTypeAhead : public CScanProgram, public ::testing::WithParamInterface<std::chrono::milliseconds>
{
};

TEST_P(CScanTypeAhead, OpenAndSaveTypedAheadWritesTheScan)
{
    const std::vector<ScanReflector> reflectors{{43.61, 33.0, 30.0}};
    QString path;
    ASSERT_NO_FATAL_FAILURE(scan.RecordAndSave(reflectors, &path));
    const QString name = path.section(QLatin1Char('/'), -1);
    const QDir folder(path.section(QLatin1Char('/'), 0, -2));
    const QStringList before = folder.entryList(QDir::Files);
    ASSERT_TRUE(PageTakesKeys(xtest::windowAt(screen.x(), 5, 5))) << "the C-scan page takes no keys";

    // The hand's pace: the keys go at this rhythm whatever the screen shows.
    const std::chrono::milliseconds pace = GetParam();
    xtest::fakeKey(screen.x(), "F11");
    testsupport::pump(pace);
    xtest::fakeText(screen.x(), name);
    testsupport::pump(pace);
    xtest::fakeKey(screen.x(), "Return");
    for (const char* key : {"F12", "F1", "F12"}) {
        testsupport::pump(pace);
        xtest::fakeKey(screen.x(), key);
    }
    QString saved;
    const bool written = testsupport::waitFor([&] {
        for (const QString& f : folder.entryList(QDir::Files)) {
            if (!before.contains(f) && !f.startsWith(QLatin1Char('.')))
                saved = f;
        }
        return !saved.isEmpty();
    }, 90s);
    if (!written)
        KeepShot(scan.Grab(), "typed-ahead-open-save");
    ASSERT_TRUE(written) << "nothing saved; " << qPrintable(scan.Prog().errors().right(2000));
    LoadedScan loaded;
    EXPECT_TRUE(testsupport::waitFor([&] { return loaded.Load(folder.filePath(saved)); }, 30s))
        << qPrintable(saved) << " does not load";
    EXPECT_TRUE(scan.Prog().running()) << qPrintable(scan.Prog().errors().right(2000));
}

INSTANTIATE_TEST_SUITE_P(Pace, CScanTypeAhead, ::testing::Values(300ms, 100ms),
                         [](const ::testing::TestParamInfo<std::chrono::milliseconds>& info) {
                             return std::to_string(info.param.count()) + "ms";
                         });

} // namespace

namespace {

// The rows of a loaded scan that hold a recorded frame.
struct RecordedRows
{
    int first = -1;
    int last = -1;
    int count = 0;
};

// A row counts when one of its slots holds a frame with any sample not 0
// (a slot made for a row never reached holds zeros).
RecordedRows RowsWithFrames(const ScanVolume& v, long long frameSamples)
{
    RecordedRows r;
    const int lines = v.rows > 0 ? static_cast<int>(v.frames.size()) / v.rows : 0;
    for (int row = 0; row < v.rows; ++row) {
        bool present = false;
        for (int line = 0; line < lines && !present; ++line) {
            const AScanSlot& slot = v.frames[static_cast<std::size_t>(row + line * v.rows)];
            if (!slot.present || !slot.samples)
                continue;
            for (long long i = 0; i < frameSamples && !present; ++i)
                present = slot.samples[static_cast<std::size_t>(i)] != 0;
        }
        if (!present)
            continue;
        if (r.first < 0)
            r.first = row;
        r.last = row;
        ++r.count;
    }
    return r;
}

class CScanLinkLost : public CScanProgram
{
protected:
    // Leaves the instrument's box of the loss, checking its text: the first
    // line of `text` (up to the instrument's name) against `other`'s.
    void AnswerLossBox(int text, int other)
    {
        const unsigned long box = scan.WaitForDialog();
        ASSERT_NE(box, 0u);
        const QString own = programtest::LanguageText(text).section(QStringLiteral("%1"), 0, 0).trimmed();
        ExpectBoxText(box, own, programtest::LanguageText(other), "lost-box");
        ASSERT_TRUE(AnswerBox());
    }

    // The box shows `text` (once it is drawn), not `other`.
    void ExpectBoxText(unsigned long box, const QString& text, const QString& other, const char* shotName)
    {
        // The box is laid out for its text after it shows.
        QRect rect;
        QImage shot;
        const bool drawn = testsupport::waitFor([&] {
            // The text beside the box's icon.
            rect = xtest::windowRect(screen.x(), box).adjusted(52, 0, 0, 0);
            shot = xtest::grabScreen(screen.x());
            return programtest::TextMismatch(shot, rect, text) < 0.1;
        }, 10s);
        KeepShot(shot, shotName);
        EXPECT_TRUE(drawn) << "the box does not show " << qPrintable(text);
        EXPECT_LT(programtest::TextMismatch(shot, rect, text), programtest::TextMismatch(shot, rect, other));
    }

    // START and a part of the pass: `frames` encoder frames after the
    // encoder reset.
    void RecordPartOfAPass(int frames)
    {
        const int before = scan.Sim().lines().size();
        scan.PressStart();
        ASSERT_TRUE(testsupport::waitFor(
            [&] { return LineIndex(scan.Sim().lines(), QStringLiteral("rx 0x1043"), before) >= 0; }, 10s))
            << "START sent no encoder reset";
        const int reset = LineIndex(scan.Sim().lines(), QStringLiteral("rx 0x1043"), before);
        ASSERT_TRUE(testsupport::waitFor(
            [&] { return CountLines(scan.Sim().lines(), QStringLiteral("tx 0x200a"), reset) >= frames; }, 120s))
            << "the scan stalled";
    }

    // After the box: the page is still there with its scan finished, SAVE
    // and CLOSE offered, START not (there is no instrument), and no second
    // box.
    void ExpectFinishedPageWithoutInstrument()
    {
        EXPECT_TRUE(testsupport::waitFor([&] { return scan.Enabled(ScanRecording::SaveButton); }, 10s))
            << "nothing to save";
        EXPECT_TRUE(scan.PageShown()) << "the page went";
        EXPECT_TRUE(scan.Enabled(ScanRecording::CloseButton));
        EXPECT_FALSE(scan.Enabled(ScanRecording::StartButton));
        EXPECT_EQ(scan.DialogOnTop(), 0u) << "a second message";
    }

    // The saved scan holds the rows recorded up to the loss, the reflector
    // among them, and nothing beyond.
    void ExpectRowsUpTo(const QString& path, double reflectorX, double leastX)
    {
        // The frames as the file holds them, before any evaluation.
        CInstrumentSetup setup(postproc::SetupTypeForPath(path), CInstrumentSetup::SubmodeStoredScan, 1, false);
        std::int16_t error = 0;
        const auto reader = cscan::LoadFromFile(path, setup, {}, error);
        ASSERT_TRUE(reader) << error;
        const ScanVolume& raw = reader->content.volume;
        const RecordedRows rows = RowsWithFrames(raw, cscan::ShotLayout::FromShots(*setup.GetShots()).total);
        LoadedScan loaded;
        ASSERT_TRUE(loaded.Load(path));
        const ScanVolume& v = loaded.volume;
        ASSERT_GE(rows.first, 0) << "no row saved";
        EXPECT_LE(rows.first * v.stepX, 1.0);
        EXPECT_GE(rows.last * v.stepX, leastX);
        // The pass was cut short: the rows the probe never reached are empty.
        EXPECT_LT(rows.last * v.stepX, v.extentX - 10.0);
        EXPECT_GE(rows.count, (rows.last - rows.first + 1) * 9 / 10) << "rows missing inside the recorded part";
        const int row = static_cast<int>(reflectorX / v.stepX);
        EXPECT_LT(loaded.Strongest(row - 10, row + 11, 0, v.columns).index, 253) << "the reflector was not kept";
    }
};

TEST_F(CScanLinkLost, KilledInstrumentLeavesTheRecordedRowsToSaveAndOpen)
{
    const std::vector<ScanReflector> reflectors{{43.61, 33.0, 30.0}};
    ASSERT_NO_FATAL_FAILURE(scan.Start(ScanRecording::SimOptions(reflectors)));
    ASSERT_NO_FATAL_FAILURE(scan.OpenCScanPage());
    ASSERT_NO_FATAL_FAILURE(scan.UseScannerPort());
    // About 60 mm of the 110 mm pass, then the instrument goes.
    ASSERT_NO_FATAL_FAILURE(RecordPartOfAPass(120));
    scan.Sim().kill();
    ASSERT_NO_FATAL_FAILURE(AnswerLossBox(9321, 9322));
    KeepShot(scan.Grab(), "lost-page");
    ExpectFinishedPageWithoutInstrument();

    // CLOSE of the scan not saved asks whether to discard it; No keeps it.
    scan.Click(ScanRecording::CloseButton);
    const unsigned long question = scan.WaitForDialog();
    ASSERT_NE(question, 0u) << "CLOSE asked nothing";
    ExpectBoxText(question, programtest::LanguageText(1016), programtest::LanguageText(1018), "lost-close");
    ASSERT_TRUE(AnswerBox("Escape"));
    EXPECT_TRUE(scan.PageShown());

    // SAVE without the instrument; the post-processing page opens the file
    // with the reflector, recorded before the loss.
    QString path;
    ASSERT_NO_FATAL_FAILURE(scan.SaveCScan(&path));
    ASSERT_NO_FATAL_FAILURE(ExpectRowsUpTo(path, reflectors[0].x, 55.0));
    scan.Click(ScanRecording::OpenButton);
    ASSERT_NE(scan.WaitForDialog(), 0u) << "no open dialog";
    // The saved scan in the dialog's list (its name's ink there), then its
    // Open once the row shows it chosen.
    const QRect row(205, 70, 100, 14);
    auto listed = [&] { return HasDarkInk(scan.Grab(), row); };
    ASSERT_TRUE(testsupport::waitFor(listed, 20s)) << "the saved scan is not listed";
    const QImage unchosen = scan.Settled().copy(row);
    scan.Click(QPoint(255, 77));
    ASSERT_TRUE(testsupport::waitFor([&] { return scan.Grab().copy(row) != unchosen; }, 20s)) << "the scan not chosen";
    scan.Click(QPoint(167, 527));
    const unsigned long viewer = programtest::WaitForPostProcessingPage(screen.x(), path.section(QLatin1Char('/'), -1));
    KeepShot(scan.Grab(), "lost-viewer");
    ASSERT_NE(viewer, 0u) << "no post-processing page; " << qPrintable(scan.Prog().errors().right(2000));
    EXPECT_EQ(xtest::windowRect(screen.x(), viewer), QRect(0, 0, 800, 600)) << "the page is not the whole screen";
    EXPECT_TRUE(testsupport::waitFor([&] { return EchoPixels(scan.Grab(), QRect(0, 0, 800, 600)) > 0; }, 10s))
        << "no reflector in the viewer";
    xtest::requestClose(screen.x(), viewer);
    ASSERT_TRUE(testsupport::waitFor([&] { return xtest::windowRect(screen.x(), viewer).isEmpty(); }, 15s))
        << "the viewer stays";

    // Saved: CLOSE asks nothing and the connect page follows.
    ASSERT_TRUE(testsupport::waitFor([&] { return scan.PageShown() && scan.Enabled(ScanRecording::CloseButton); }, 10s));
    scan.Click(ScanRecording::CloseButton);
    EXPECT_TRUE(testsupport::waitFor([&] { return scan.ConnectPageShown(); }, 15s)) << "no connect page";
    EXPECT_EQ(scan.DialogOnTop(), 0u);
    KeepShot(scan.Grab(), "lost-connect");
    EXPECT_TRUE(scan.Prog().running());
}

TEST_F(CScanLinkLost, SilentInstrumentIsToldAndTheRecordedRowsStay)
{
    const std::vector<ScanReflector> reflectors{{43.61, 33.0, 30.0}};
    ASSERT_NO_FATAL_FAILURE(scan.Start(ScanRecording::SimOptions(reflectors)));
    ASSERT_NO_FATAL_FAILURE(scan.OpenCScanPage());
    ASSERT_NO_FATAL_FAILURE(scan.UseScannerPort());
    ASSERT_NO_FATAL_FAILURE(RecordPartOfAPass(100));
    // The instrument hangs with its connections open.
    scan.Sim().stop();
    const auto stopped = std::chrono::steady_clock::now();
    const unsigned long box = scan.WaitForDialog(60s);
    const auto told = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopped);
    ASSERT_NE(box, 0u) << "the silence went unseen";
    std::fprintf(stderr, "silence told %lld ms after the instrument stopped\n", static_cast<long long>(told.count()));
    RecordProperty("silence_told_ms", static_cast<int>(told.count()));
    // Not before the instrument has been silent for five seconds.
    EXPECT_GE(told, 4900ms);
    ASSERT_NO_FATAL_FAILURE(AnswerLossBox(9322, 9321));
    ExpectFinishedPageWithoutInstrument();

    // The instrument wakes: it finds both connections closed (it reads what
    // was sent before), nothing more is asked of it, and what it still
    // sends changes nothing.
    const int before = scan.Sim().lines().size();
    scan.Sim().resume();
    EXPECT_TRUE(scan.Sim().waitForLines(QStringLiteral("closed data"), 1, 15s)) << "the link was left open";
    EXPECT_TRUE(scan.Sim().waitForLines(QStringLiteral("closed command"), 1, 15s)) << "the link was left open";
    {
        const QStringList log = scan.Sim().lines();
        const int closed = std::max(LineIndex(log, QStringLiteral("closed data"), before),
                                    LineIndex(log, QStringLiteral("closed command"), before));
        EXPECT_EQ(CountLines(log, QStringLiteral("rx "), closed), 0);
        EXPECT_EQ(CountLines(log, QStringLiteral("conn "), before), 0);
    }
    EXPECT_TRUE(scan.Enabled(ScanRecording::SaveButton));
    EXPECT_FALSE(scan.Enabled(ScanRecording::StartButton));
    EXPECT_EQ(scan.DialogOnTop(), 0u);

    QString path;
    ASSERT_NO_FATAL_FAILURE(scan.SaveCScan(&path));
    ASSERT_NO_FATAL_FAILURE(ExpectRowsUpTo(path, reflectors[0].x, 45.0));
}

// The instrument hangs while a dialog of one of the page's controls is open:
// a parameter's number pad on the live page and on the C-scan page (no
// scan recorded), the colouring's palette editor. The silence is told over
// the dialog; Enter: the dialog ends with the page it belongs to, the
// connect page follows with the keyboard, no sanitizer report, and the
// program runs on to its normal end.
TEST_F(CScanLinkLost, SilenceUnderADialogOfAPageControlEndsTheDialogWithThePage)
{
    enum class Page { Live, CScan };
    struct Case
    {
        const char* name;
        Page page;
        QPoint control;     // double touched: the parameter's number pad
        bool paletteEditor; // instead: the colouring list's custom entry
    };
    const Case cases[] = {
        {"live page, the gain's number pad", Page::Live, QPoint(260, 21), false},
        {"C-scan page, the scan length's number pad", Page::CScan, QPoint(60, 180), false},
        {"C-scan page, the palette editor", Page::CScan, QPoint(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(scan.Start({}));
        if (c.page == Page::Live) {
            ASSERT_NO_FATAL_FAILURE(scan.OpenLivePage());
        } else {
            ASSERT_NO_FATAL_FAILURE(scan.OpenCScanPage());
        }
        const unsigned long main = xtest::windowAt(screen.x(), 5, 5);
        if (c.paletteEditor) {
            scan.Click(ScanRecording::ColourList);
            // The list's drop-down over the page, then its custom entry.
            ASSERT_TRUE(testsupport::waitFor([&] {
                const unsigned long w = xtest::windowAt(screen.x(), 110, 482);
                return w != 0 && w != main;
            }, 20s)) << "no colouring list";
            scan.Click(QPoint(110, 482));
        } else {
            scan.Click(c.control);
            scan.Click(c.control);
        }
        const unsigned long dialog = scan.WaitForDialog(20s);
        ASSERT_NE(dialog, 0u) << "no dialog";
        KeepShot(scan.Grab(), "control-dialog");

        scan.Sim().stop();
        const unsigned long box = programtest::WaitForFocusAwayFrom(screen.x(), {dialog, main}, 60s);
        ASSERT_NE(box, 0u) << "the silence went unseen\n" << qPrintable(scan.Prog().errors().right(2000));
        ASSERT_NO_FATAL_FAILURE(AnswerLossBox(9322, 9321));
        EXPECT_TRUE(testsupport::waitFor([&] {
            return scan.ConnectPageShown() && xtest::focusWindow(screen.x()) == main;
        }, 15s)) << "no connect page with the keyboard\n" << qPrintable(scan.Prog().errors().right(2000));
        KeepShot(scan.Grab(), "control-dialog-connect");
        EXPECT_EQ(xtest::windowRect(screen.x(), dialog), QRect()) << "the dialog is left open";
        EXPECT_EQ(scan.DialogOnTop(), 0u) << "a second message";
        ASSERT_TRUE(scan.Prog().running()) << qPrintable(scan.Prog().errors().right(3000));
        EXPECT_TRUE(programtest::NoSanitizerReport(scan.Prog().errors())) << qPrintable(scan.Prog().errors().right(3000));

        // The program runs on: BACK to the main menu, EXIT.
        scan.Key("Escape");
        ASSERT_TRUE(testsupport::waitFor([&] { return scan.MainMenuShown(); }, 15s)) << "no main menu";
        scan.Key("F4");
        EXPECT_TRUE(scan.Prog().endsCleanly()) << qPrintable(scan.Prog().errors().right(3000));
        scan.Sim().resume();
    }
}

} // namespace
