// The A-scan under the C-scan cursor in the whole program, on the README's
// first scan (the simulator's 40 mm plate, gate A at 14 mm, 10 mm wide,
// around its 20 mm hole): the cursor touched onto the hole's band, along
// it and off it. On the post-processing page the page's A-scan, the
// B-scan's selected ray (shown after MARK, BScan) and the report written by
// Print To Word (read by python-docx) are those of the ray drawn on the
// cursor's cell, in millimetres and in inches; on the C-scan page after the
// scan has finished the A-scan shows the echo in gate A on the band and
// none off it, and the same place gives the same A-scan however the cursor
// got there. The suite runs in a network of its own.

#include "DocxFacts.h"
#include "PostProcProgram.h"
#include "ScanRecording.h"

#include "support/TestSupport.h"

#include "cscan/CScanViewGeometry.h"
#include "platform/RegKey.h"
#include "platform/RegistryStore.h"
#include "setup/CInstrumentSetup.h"
#include "cscan/ScanRecorder.h"
#include "setup/CPulrec.h"
#include "setup/CShotsManager.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;
using testsupport::waitFor;

extern "C" bool kelmora_test_own_network()
{
    return true;
}

namespace {

using programtest::KeepShot;
using programtest::LanguageText;
using programtest::LoadedScan;
using programtest::PageGeometry;
using programtest::ScanRecording;
using programtest::SettledScreen;
using programtest::TouchMenu;

// The File menu: Open, SAVE, a separator, PRINT, DOCUMENT (Print To Word);
// its sub-menu's second item is Report.
constexpr int FilePrintToWord = 3;

// Where the cursor goes, by the saved scan's cells: on the hole's band at
// its strongest cell, on the band half a scan away along it, and across
// the probe well away from the band.
enum class Place
{
    BandPeak,
    AlongBand,
    BandSide,
    OffBand
};

struct CursorCase
{
    const char* name;
    Place place;
    bool echo;   // the hole's echo inside gate A
};

const CursorCase Cases[] = {
    {"on the band", Place::BandPeak, true},
    {"along the band", Place::AlongBand, true},
    {"beside the band's middle", Place::BandSide, true},
    {"off the band", Place::OffBand, false},
    {"on the band again", Place::BandPeak, true},
};

// The cell of the saved scan for a place.
struct Cell
{
    int row = -1, column = -1;
};

// The strongest cell over all depths at (row, column).
int TopIndex(const ScanVolume& v, int row, int column)
{
    const std::uint8_t* cells = v.Cells(row, column);
    return int(*std::min_element(cells, cells + v.depthCells));
}

Cell CellOf(const LoadedScan& scan, const LoadedScan::Peak& peak, Place place)
{
    const ScanVolume& v = scan.volume;
    switch (place) {
    case Place::BandPeak:
        return {peak.row, peak.column};
    case Place::AlongBand: {
        // The strongest cell on the peak's column at least a quarter of the
        // recorded rows away from it.
        Cell best;
        int index = 256;
        for (int r = 0; r < v.rows; ++r)
            if (std::abs(r - peak.row) > v.rows / 4 && TopIndex(v, r, peak.column) < index) {
                index = TopIndex(v, r, peak.column);
                best = {r, peak.column};
            }
        return best;
    }
    case Place::BandSide:
        // Two rays beside the strongest, still on the band.
        return {peak.row, peak.column - 2};
    case Place::OffBand: {
        // The peak's row, the column farthest from it across the probe.
        return {peak.row, peak.column < v.columns / 2 ? v.columns - 3 : 2};
    }
    }
    return {};
}

// The ray the top view draws on a cell: shot (column mod shots) of the
// frame stored for that row on the probe line of the column.
struct StoredRay
{
    int shot = -1;             // of the frame the cursor reads (what the B-scan selects)
    double peakPercent = -1;   // gate A's peak on the ray, percent of full screen
};

StoredRay RayOnCell(const LoadedScan& scan, Cell c)
{
    const ScanVolume& v = scan.volume;
    const CShotsManager* table = scan.setup->GetShots();
    const int shots = table->GetShotCount();
    StoredRay ray;
    ray.shot = cscan::ScanRecorder::RayUnderColumn(c.column, v.columns, shots).shot;
    const std::size_t slot = std::size_t(c.row) + std::size_t(c.column / shots) * std::size_t(v.rows);
    if (slot >= v.frames.size() || !v.frames[slot].present || !v.frames[slot].samples)
        return ray;
    const int s = c.column % shots;
    const int n = table->GetShotLength(s);
    const std::int16_t* samples = v.frames[slot].samples.get() + table->GetShotOffset(s);
    // Gate A's window in the ray's samples: its start and end over the range.
    const float range = scan.setup->FindParam(CPulrec::IdRange)->GetValue();
    const int from = std::clamp(int(scan.gateAStart / range * float(n)), 0, n);
    const int to = std::clamp(int(std::ceil((scan.gateAStart + scan.gateAWidth) / range * float(n))), from, n);
    int strongest = 0;
    for (int i = from; i < to; ++i)
        strongest = std::max(strongest, std::abs(int(samples[i])));
    ray.peakPercent = strongest * 100.0 / 511.0;
    return ray;
}

// What the Word report says about the shot at the cursor: the readings of
// gate A and the emission's first element, as python-docx reads them.
struct ReportReading
{
    QString text;   // all the tables' cells
    QString Value(const QString& label) const
    {
        const QRegularExpression re(QRegularExpression::escape(label) + QStringLiteral("\\s*([^\\s\\n]+)"));
        const QRegularExpressionMatch m = re.match(text);
        return m.hasMatch() ? m.captured(1) : QString();
    }
    double Number(const QString& label) const
    {
        bool ok = false;
        const double v = Value(label).remove(u'%').toDouble(&ok);
        return ok ? v : std::nan("");
    }
};

ReportReading ReadDocx(const QString& docx)
{
    const QJsonObject facts = programtest::DocxFacts(docx);
    QStringList cells;
    for (const QJsonValue& v : facts.value(QStringLiteral("body")).toArray()) {
        const QJsonObject t = v.toObject().value(QStringLiteral("table")).toObject();
        for (const QJsonValue& row : t.value(QStringLiteral("rows")).toArray())
            for (const QJsonValue& cell : row.toObject().value(QStringLiteral("texts")).toArray())
                cells << cell.toString();
    }
    return {cells.join(u'\n')};
}

// The A-scan's trace: bright green over the black screen (its grid is a
// darker green). An echo inside gate A: a column of the trace between the
// gate's start and end (fractions of the range the A-scan spans, a few
// pixels of slack) that rises over an eighth of the A-scan's height; the
// grid's crosses and the noise are a few pixels high.
bool EchoInGate(const QImage& shot, const QRect& ascan, double from, double to)
{
    const int x0 = ascan.left() + int(from * ascan.width()) - 3;
    const int x1 = ascan.left() + int(std::ceil(to * ascan.width())) + 3;
    int tallest = 0;
    for (int x = std::max(x0, ascan.left() + 2); x <= std::min(x1, ascan.right() - 2); ++x) {
        int run = 0;
        for (int y = ascan.top() + 2; y < ascan.bottom() - 2; ++y) {
            const QRgb p = shot.pixel(x, y);
            run = qGreen(p) > 230 && qRed(p) < 80 && qBlue(p) < 80 ? run + 1 : 0;
            tallest = std::max(tallest, run);
        }
    }
    return tallest > ascan.height() / 8;
}

// The B-scan's rays across the probe: a light pink line for each shot, the
// first to the last from left to right; the selected ray drawn over them
// in magenta. Where the selected ray stands, in shots from the first (-1
// when no ray is drawn).
double SelectedRayInShots(const QImage& shot, const QRect& bscan, int shots)
{
    const int y = bscan.top() + bscan.height() / 2;
    int first = -1, last = -1;
    double magenta = 0;
    int magentaCount = 0;
    for (int x = bscan.left(); x <= bscan.right(); ++x) {
        int pink = 0, line = 0;
        for (int dy = -20; dy <= 20; ++dy) {
            const QRgb p = shot.pixel(x, y + dy);
            pink += qRed(p) == 255 && qGreen(p) == qBlue(p) && qGreen(p) >= 190 && qGreen(p) < 245;
            line += (p & 0xFFFFFF) == 0xFF00FF;
        }
        if (pink > 10) {
            first = first < 0 ? x : first;
            last = x;
        }
        if (line > 20) {
            magenta += x;
            ++magentaCount;
        }
    }
    if (magentaCount == 0 || first < 0 || last <= first)
        return -1;
    // The selected ray covers its pink line.
    first = std::min(first, int(magenta / magentaCount));
    last = std::max(last, int(magenta / magentaCount));
    return (magenta / magentaCount - first) * (shots - 1) / (last - first);
}

class CursorRayPP : public programtest::PostProcProgramTest
{
protected:
    // The program up to the page with the scan drawn.
    void OpenPage()
    {
        ASSERT_NO_FATAL_FAILURE(Start());
        page = OpenFromFilePage("SXY00001.sxy", 0);
        ASSERT_NE(page, 0u) << qPrintable(program->errors());
        g = std::make_unique<PageGeometry>(xtest::windowRect(screen.x(), page));
        ASSERT_TRUE(WaitForDrawnPage(*g)) << qPrintable(program->errors());
        menu = std::make_unique<TouchMenu>(screen.x(), g->window);
    }

    // A touch on the cell in the top view: the page once the A-scan and
    // the B-scan have followed it (drawn, and still).
    QImage TouchCell(Cell c)
    {
        const QImage before = SettledScreen(screen.x(), g->window);
        const QPointF at = CellInTopView(*g, c.row, c.column);
        xtest::clickScreen(screen.x(), int(at.x()), int(at.y()));
        const QRect followed = g->ascan.united(g->bscan);
        // The cursor's lines move in the top view at once; the other views
        // follow.
        waitFor([&] { return xtest::grabScreen(screen.x()).copy(g->top) != before.copy(g->top); }, 10s);
        return SettledScreen(screen.x(), followed.united(g->top));
    }

    // File -> Print To Word -> Report, F12 in the save dialog: the
    // document's readings.
    ReportReading WordReport()
    {
        const QString folder = data + QStringLiteral("/Reports");
        const int before = int(QDir(folder).entryList({QStringLiteral("*.docx")}, QDir::Files).size());
        const QRect file = menu->OpenBarItem(0);
        EXPECT_FALSE(file.isEmpty()) << "no File menu";
        if (file.isEmpty())
            return {};
        const QRect sub = menu->TouchItem(file, FilePrintToWord, 1);
        EXPECT_FALSE(sub.isEmpty()) << "no Print To Word menu";
        if (sub.isEmpty())
            return {};
        menu->TouchItem(sub, 1);
        unsigned long save = 0;
        EXPECT_TRUE(waitFor([&] {
            save = xtest::focusWindow(screen.x());
            return save != 0 && save != page && save != window && xtest::windowRect(screen.x(), save).width() >= 500;
        }, 20s)) << "no save dialog; " << qPrintable(program->errors());
        xtest::fakeKey(screen.x(), "F12");
        QString docx;
        const bool written = waitFor([&] {
            const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.docx")}, QDir::Files, QDir::Name);
            if (int(files.size()) <= before || files.last().size() == 0)
                return false;
            docx = files.last().filePath();
            return xtest::focusWindow(screen.x()) == page;
        }, 60s);
        if (!written)
            KeepShot(xtest::grabScreen(screen.x()), "cursorray-word");
        EXPECT_TRUE(written) << "no report written; " << qPrintable(program->errors());
        return written ? ReadDocx(docx) : ReportReading{};
    }

    void EndProgram()
    {
        xtest::requestClose(screen.x(), page);
        ASSERT_TRUE(waitFor([&] { return xtest::windowRect(screen.x(), page).isEmpty(); }, 20s));
        EXPECT_TRUE(EndsFromFilePage()) << qPrintable(program->errors());
    }

    QPointF CellInTopView(const PageGeometry& geometry, int row, int column) const
    {
        const double width = std::max(geometry.top.width(), int(loaded.volume.rows));
        return {geometry.top.left() + (row + 0.5) * width / loaded.volume.rows,
                geometry.top.top() + geometry.top.height()
                    - (column + 0.5) * geometry.top.height() / loaded.volume.columns};
    }

    // MARK -> BScan -> ON and a touch on the B-scan's middle ray: the
    // selected ray is drawn from then on.
    void ShowSelectedRay()
    {
        const QRect mark = menu->OpenBarItem(3);
        ASSERT_FALSE(mark.isEmpty()) << "no MARK menu";
        const QRect bscanItems = menu->TouchItem(mark, 1);
        ASSERT_FALSE(bscanItems.isEmpty()) << "no BScan menu";
        menu->TouchItem(bscanItems, 0);
        const QImage before = SettledScreen(screen.x(), g->bscan);
        xtest::clickScreen(screen.x(), g->bscan.center().x(), g->bscan.center().y());
        ASSERT_TRUE(waitFor([&] {
            return SelectedRayInShots(xtest::grabScreen(screen.x()), g->bscan, Shots()) >= 0;
        }, 20s)) << "no selected ray in the B-scan";
    }

    int Shots() const { return loaded.setup->GetShots()->GetShotCount(); }

    // Every case of the table on the page: the page's A-scan, the B-scan's
    // selected ray and the Word report's readings at the cursor are those
    // of the ray drawn on the cursor's cell.
    void WalkTheCursor(bool inch)
    {
        ASSERT_NO_FATAL_FAILURE(OpenPage());
        const int shots = Shots();
        const float range = loaded.setup->FindParam(CPulrec::IdRange)->GetValue();
        const double gateFrom = loaded.gateAStart / range, gateTo = (loaded.gateAStart + loaded.gateAWidth) / range;
        std::fprintf(stderr, "scan: %d rows, %d columns, %d shots, range %.3f, gate A %.3f + %.3f, peak (%d, %d)\n",
                     loaded.volume.rows, loaded.volume.columns, shots, double(range), double(loaded.gateAStart),
                     double(loaded.gateAWidth), peak.row, peak.column);
        // The README's gate: 14 mm, 10 mm wide (0.561 in, 0.395 in).
        EXPECT_NEAR(loaded.gateAStart, inch ? 0.561 : 14.0, inch ? 0.001 : 0.01);
        EXPECT_NEAR(loaded.gateAWidth, inch ? 0.395 : 10.0, inch ? 0.001 : 0.01);
        ASSERT_NO_FATAL_FAILURE(ShowSelectedRay());
        QImage firstOnBand;
        for (const CursorCase& k : Cases) {
            SCOPED_TRACE(k.name);
            const Cell c = CellOf(loaded, peak, k.place);
            ASSERT_GE(c.row, 0);
            const StoredRay ray = RayOnCell(loaded, c);
            ASSERT_GE(ray.shot, 0);
            // The saved scan: the hole's echo in gate A on the ray, or none.
            ASSERT_EQ(ray.peakPercent > loaded.gateAThreshold, k.echo) << ray.peakPercent << " %";
            const QImage shot = TouchCell(c);
            KeepShot(shot, QStringLiteral("cursorray-pp-%1-%2")
                               .arg(inch ? "inch" : "mm", QString::fromLatin1(k.name).replace(u' ', u'-')));
            EXPECT_EQ(EchoInGate(shot, g->ascan, gateFrom, gateTo), k.echo) << "the page's A-scan";
            const double line = SelectedRayInShots(shot, g->bscan, shots);
            EXPECT_NEAR(line, ray.shot, 1.0) << "the B-scan's selected ray";
            if (k.place == Place::BandPeak) {
                if (firstOnBand.isNull())
                    firstOnBand = shot.copy(g->ascan);
                else
                    EXPECT_EQ(shot.copy(g->ascan), firstOnBand) << "another A-scan at the same place";
            }

            const ReportReading report = WordReport();
            std::fprintf(stderr, "%s: cell (%d, %d), ray %d, gate peak %.1f %%, ray line at %.2f; report T(A) %s, "
                                 "s(A) %s, H(A) %s, emission start %s\n",
                         k.name, c.row, c.column, ray.shot, ray.peakPercent, line, qPrintable(report.Value("T(A):")),
                         qPrintable(report.Value("s(A):")), qPrintable(report.Value("H(A):")),
                         qPrintable(report.Value(LanguageText(249) + QStringLiteral(":\nStart="))));
            // The shot at the cursor: its first element is the ray's.
            EXPECT_EQ(report.Value(LanguageText(249) + QStringLiteral(":\nStart=")),
                      QString::number(ray.shot + 1));
            // Gate A's peak on it: the height the ray's stored samples hold.
            EXPECT_NEAR(report.Number("H(A):"), ray.peakPercent, 0.2);
            if (k.echo) {
                // The 20 mm hole: 6.70 us, 19.7 mm (0.777 in) at its flank.
                EXPECT_NEAR(report.Number("T(A):"), 6.70, 0.1);
                EXPECT_NEAR(report.Number("s(A):"), inch ? 0.777 : 19.7, inch ? 0.012 : 0.3);
                const QString unit = inch ? QStringLiteral("in") : QStringLiteral("mm");
                EXPECT_TRUE(report.text.contains(QRegularExpression(QStringLiteral("s\\(A\\): [0-9.]+ ") + unit)))
                    << "s(A) not in " << qPrintable(unit);
            } else {
                EXPECT_EQ(report.Value("T(A):"), QStringLiteral("---"));
                EXPECT_EQ(report.Value("s(A):"), QStringLiteral("---"));
            }
        }
        ASSERT_NO_FATAL_FAILURE(EndProgram());
    }

    unsigned long page = 0;
    std::unique_ptr<PageGeometry> g;
    std::unique_ptr<TouchMenu> menu;
};

class CursorRayPPMm : public CursorRayPP
{
protected:
    static void SetUpTestSuite()
    {
        testsupport::LoadEnglish();
        s_scan = programtest::RecordedReadmeScan(false);
    }
};

class CursorRayPPInch : public CursorRayPP
{
protected:
    static void SetUpTestSuite()
    {
        testsupport::LoadEnglish();
        s_scan = programtest::RecordedReadmeScan(true);
    }
    // A user who works in inches: the scan is read back in inches here
    // (this process's settings its own), and the program works in them.
    void SetUp() override
    {
        platform::RegistryStore::current().resetToMemory();
        platform::RegKey key;
        ASSERT_TRUE(key.create(CInstrumentSetup::ProductKey()));
        ASSERT_TRUE(key.setDWord(u"MeasUnit", 1));
        ASSERT_NO_FATAL_FAILURE(CursorRayPP::SetUp());
        ASSERT_TRUE(loaded.setup->IsInch());
        ASSERT_NO_FATAL_FAILURE(programtest::WriteProgramUnit(true));
    }
};

TEST_F(CursorRayPPMm, TheAScanTheSelectedRayAndTheReportAtTheCursorAreTheRayUnderIt)
{
    ASSERT_NO_FATAL_FAILURE(WalkTheCursor(false));
}

TEST_F(CursorRayPPInch, TheAScanTheSelectedRayAndTheReportAtTheCursorAreTheRayUnderIt)
{
    ASSERT_NO_FATAL_FAILURE(WalkTheCursor(true));
}

} // namespace

namespace {

// ---- the C-scan page after the scan has finished, on its 800 x 600 screen

class CursorRayCScanPage : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(screen.ok()); }

    // MARK CScan On and a touch on the cell of the top view (the mark takes
    // one touch): the page once the cursor has moved there and the views
    // have followed.
    QImage TouchCell(const ScanVolume& v, Cell c) { return TouchAt(ScanRecording::CellOnPage(v, c.row, c.column)); }
    QImage TouchAt(QPoint at)
    {
        const QRect top = ScanRecording::CScanView;
        const QImage before = SettledScreen(screen.x());
        rec.Click(ScanRecording::CScanMarkOn);
        rec.Click(at);
        waitFor([&] { return rec.Grab().copy(top) != before.copy(top); }, 10s);
        return SettledScreen(screen.x());
    }

    programtest::VirtualScreen screen{QSize(800, 600)};
    ScanRecording rec{screen};
};

TEST_F(CursorRayCScanPage, AfterTheScanTheAScanIsThatOfTheRayUnderTheCursor)
{
    ASSERT_NO_FATAL_FAILURE(rec.RecordReadmeScan());
    // The cells of the scan as the page holds them, from the file SAVE
    // writes (the page stays as it was).
    QString path;
    ASSERT_NO_FATAL_FAILURE(rec.SaveCScan(&path));
    LoadedScan loaded;
    ASSERT_TRUE(loaded.Load(path));
    const LoadedScan::Peak peak = loaded.Strongest();
    ASSERT_LT(peak.index, 253) << "no hole in the scan";
    const float range = loaded.setup->FindParam(CPulrec::IdRange)->GetValue();
    const double gateFrom = loaded.gateAStart / range, gateTo = (loaded.gateAStart + loaded.gateAWidth) / range;
    const QRect ascan = ScanRecording::AScan;

    // The A-scan follows each touch: the echo in gate A on the band, none
    // off it; the same place gives the same A-scan.
    QImage firstOnBand;
    for (const CursorCase& k : Cases) {
        SCOPED_TRACE(k.name);
        const Cell c = CellOf(loaded, peak, k.place);
        ASSERT_EQ(RayOnCell(loaded, c).peakPercent > loaded.gateAThreshold, k.echo);
        const QImage shot = TouchCell(loaded.volume, c);
        KeepShot(shot, QStringLiteral("cursorray-cscan-%1").arg(QString::fromLatin1(k.name).replace(u' ', u'-')));
        EXPECT_EQ(EchoInGate(shot, ascan, gateFrom, gateTo), k.echo) << "the page's A-scan";
        if (k.place == Place::BandPeak) {
            if (firstOnBand.isNull())
                firstOnBand = shot.copy(ascan);
            else
                EXPECT_EQ(shot.copy(ascan), firstOnBand) << "another A-scan at the same place";
        }
    }
}

// The cursor's two magenta lines in the top view: where they cross on the
// screen (-1, -1 when none is drawn).
QPoint CursorOnScreen(const QImage& shot)
{
    const QRect view = ScanRecording::CScanView;
    const cscan::CScanLayout l = cscan::LayoutCScanView(view.width(), view.height(), false);
    auto magenta = [&](int x, int y) { return (shot.pixel(view.left() + x, view.top() + y) & 0xFFFFFF) == 0xFF00FF; };
    QPoint best(-1, -1);
    int most = 0;
    for (int x = l.L; x < l.R; ++x) {
        int n = 0;
        for (int y = l.T; y < l.B; ++y)
            n += magenta(x, y);
        if (n > most && n > (l.B - l.T) / 2) {
            most = n;
            best.setX(x);
        }
    }
    most = 0;
    for (int y = l.T; y < l.B; ++y) {
        int n = 0;
        for (int x = l.L; x < l.R; ++x)
            n += magenta(x, y);
        if (n > most && n > (l.R - l.L) / 2) {
            most = n;
            best.setY(y);
        }
    }
    return best.x() < 0 || best.y() < 0 ? QPoint(-1, -1) : view.topLeft() + best;
}

// The A-scan says that it has no data: a bright green box across its
// middle (a trace crosses the middle only with its echoes, upright).
bool ShowsNoAScan(const QImage& shot, const QRect& ascan)
{
    for (int y = ascan.top() + ascan.height() / 3; y < ascan.top() + 2 * ascan.height() / 3; ++y) {
        int n = 0;
        for (int x = ascan.left(); x <= ascan.right(); ++x) {
            const QRgb p = shot.pixel(x, y);
            n += qGreen(p) > 230 && qRed(p) < 80 && qBlue(p) < 80;
        }
        if (n > ascan.width() * 3 / 4)
            return true;
    }
    return false;
}

// The B-scan's picture of echoes: pixels in the palette's strong colours
// (the pink ray lines, the magenta selected ray and the blue labels not
// counted).
int EchoPixels(const QImage& shot, const QRect& bscan)
{
    int n = 0;
    for (int y = bscan.top(); y <= bscan.bottom(); ++y)
        for (int x = bscan.left(); x <= bscan.right(); ++x) {
            const QRgb p = shot.pixel(x, y) & 0xFFFFFF;
            const int hi = std::max({qRed(p), qGreen(p), qBlue(p)}), lo = std::min({qRed(p), qGreen(p), qBlue(p)});
            // The pink lines and the blue labels (with their smoothed edges).
            const bool tint = (qRed(p) == 255 && qGreen(p) == qBlue(p)) || (qBlue(p) == 255 && qRed(p) == qGreen(p));
            n += hi - lo > 60 && !tint && p != 0xFF00FF;
        }
    return n;
}

// START again after half of the README's line: from that moment, before any
// touch, the A-scan, the B-scan and the position read-outs are those of the
// cell the cursor stands on (as a touch there shows them); a touch on the
// part the probe never reached (white in the top view) empties the A-scan
// and the B-scan, also right after a cell with the hole's echo.
TEST_F(CursorRayCScanPage, FromTheScansEndEveryViewShowsTheCellUnderTheCursorOrNone)
{
    ASSERT_NO_FATAL_FAILURE(rec.RecordReadmeScan(110));
    const QImage finished = SettledScreen(screen.x());
    KeepShot(finished, "cursorray-cscan-scans-end");
    const QPoint cursor = CursorOnScreen(finished);
    ASSERT_NE(cursor, QPoint(-1, -1)) << "no cursor when the scan ended";
    const QRect ascan = ScanRecording::AScan, bscan = ScanRecording::BScan;
    // The cursor stands on the last cell recorded: it has a ray.
    EXPECT_FALSE(ShowsNoAScan(finished, ascan)) << "no A-scan at the cursor";

    QString path;
    ASSERT_NO_FATAL_FAILURE(rec.SaveCScan(&path));
    LoadedScan loaded;
    ASSERT_TRUE(loaded.Load(path));
    const LoadedScan::Peak peak = loaded.Strongest();
    ASSERT_LT(peak.index, 253) << "no hole in the scan";
    const float range = loaded.setup->FindParam(CPulrec::IdRange)->GetValue();
    const double gateFrom = loaded.gateAStart / range, gateTo = (loaded.gateAStart + loaded.gateAWidth) / range;

    // Elsewhere, then back on the cursor's place: the views as they were
    // when the scan ended.
    const QImage band = TouchCell(loaded.volume, {peak.row, peak.column});
    KeepShot(band, "cursorray-cscan-half-band");
    ASSERT_TRUE(EchoInGate(band, ascan, gateFrom, gateTo)) << "no echo on the band";
    const QImage again = TouchAt(cursor);
    KeepShot(again, "cursorray-cscan-scans-end-touched");
    ASSERT_EQ(CursorOnScreen(again), cursor);
    EXPECT_EQ(again.copy(ascan), finished.copy(ascan)) << "the A-scan at the end of the scan";
    EXPECT_EQ(again.copy(bscan), finished.copy(bscan)) << "the B-scan at the end of the scan";
    EXPECT_EQ(again.copy(ScanRecording::Readouts), finished.copy(ScanRecording::Readouts))
        << "the read-outs at the end of the scan";

    // The part never reached: the cell of the band's column at 85 % of the
    // length, white when the scan ended.
    const Cell white{loaded.volume.rows * 85 / 100, peak.column};
    const QPoint whiteAt = ScanRecording::CellOnPage(loaded.volume, white.row, white.column);
    ASSERT_EQ(finished.pixel(whiteAt) & 0xFFFFFF, 0xFFFFFFu) << "the cell was scanned";
    TouchCell(loaded.volume, {peak.row, peak.column});
    const QImage none = TouchCell(loaded.volume, white);
    KeepShot(none, "cursorray-cscan-not-scanned");
    ASSERT_GT(EchoPixels(band, bscan), 100) << "no echoes in the B-scan on the band";
    EXPECT_TRUE(ShowsNoAScan(none, ascan)) << "an A-scan where nothing is stored";
    EXPECT_EQ(EchoPixels(none, bscan), 0) << "a B-scan where nothing is stored";
}

} // namespace
