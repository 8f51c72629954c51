// The A-scan under the C-scan cursor in the whole program, on the README's
// first scan (the simulator's 40 mm plate, gate A at 14 mm, 10 mm wide,
// around its 20 mm hole): the cursor touched onto the hole's band, along
// it and off it. On the post-processing page the page's A-scan, the
// B-scan's selected ray (shown after MARK, BScan) and the report written by
// Print To Word (read by python-docx) are those of the ray drawn on the
// cursor's cell, in millimetres and in inches; on the C-scan page after the
// scan has finished the A-scan shows the echo in gate A on the band and
// none off it, and the same place gives the same A-scan however the cursor
// got there. The measurement dialog opened by a double touch on the
// post-processing page's A-scan reads the hole in its row, at its flank and
// at its peak, follows its gate A and reads no echo off the band; after
// CLOSE the page's A-scan is its own again. The suite runs in a network of
// its own.

#include "DocxFacts.h"
#include "PostProcProgram.h"
#include "RulerReadout.h"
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

    // ---- the measurement dialog over the page's A-scan

    // The dialog's client area (580 x 371 inside its caption and frame),
    // its read-out row of six cells, gate A's start control, FLANK and CLOSE.
    struct MeasureDialog
    {
        unsigned long window = 0;
        QPoint client;
        QRect ReadOut() const { return QRect(client + QPoint(5, 165), QSize(560, 59)); }
        QRect StartControl() const { return QRect(client + QPoint(205, 1), QSize(360, 53)); }
        QPoint Flank() const { return client + QPoint(12, 237); }
        QPoint Close() const { return client + QPoint(40, 315); }
    };

    // What the dialog's row reads: s(A), T(A), t(A), H(A).
    struct Row
    {
        QString path, time, depth, height;
        bool Echo() const { return IsNumber(path); }
        static bool IsNumber(const QString& t) { return !t.isEmpty() && t.front().isDigit(); }
    };

    Row ReadRow(const MeasureDialog& d)
    {
        const QImage shot = SettledScreen(screen.x(), d.ReadOut());
        using programtest::ReadReadOutValue;
        return {ReadReadOutValue(shot, d.ReadOut(), 0), ReadReadOutValue(shot, d.ReadOut(), 1),
                ReadReadOutValue(shot, d.ReadOut(), 2), ReadReadOutValue(shot, d.ReadOut(), 3, QStringLiteral("%"))};
    }

    // A double touch on the page's A-scan: the dialog once it has the
    // keyboard and its row is drawn.
    MeasureDialog OpenMeasureDialog()
    {
        MeasureDialog d;
        const QPoint at = g->ascan.center() - g->window.topLeft();
        for (int i = 0; i < 2; ++i)
            xtest::click(screen.x(), page, at.x(), at.y());
        EXPECT_TRUE(waitFor([&] {
            d.window = xtest::focusWindow(screen.x());
            return d.window != 0 && d.window != page && d.window != window &&
                   xtest::windowRect(screen.x(), d.window).width() >= 580;
        }, 20s)) << "no measurement dialog; " << qPrintable(program->errors());
        d.client = xtest::windowRect(screen.x(), d.window).topLeft() + QPoint(6, 25);
        // The row's captions on their navy band.
        EXPECT_TRUE(waitFor([&] {
            const QImage shot = xtest::grabScreen(screen.x());
            return (programtest::At(shot, d.ReadOut().topLeft() + QPoint(3, 3)) & 0xFFFFFF) == 0x000080;
        }, 10s)) << "no read-out row";
        return d;
    }

    // A touch on the dialog, once the row has changed since `before`.
    Row TouchAndRead(const MeasureDialog& d, QPoint at, const Row& before)
    {
        xtest::clickScreen(screen.x(), at.x(), at.y());
        Row now;
        waitFor([&] {
            now = ReadRow(d);
            return now.path != before.path || now.time != before.time;
        }, 10s);
        return now;
    }

    // A panel key in the dialog, once gate A's start shows its next value.
    void StepStart(const MeasureDialog& d, const char* key)
    {
        const QString before = programtest::ReadParamValue(xtest::grabScreen(screen.x()), d.StartControl(), true);
        xtest::fakeKey(screen.x(), key);
        EXPECT_TRUE(waitFor([&] {
            return programtest::ReadParamValue(xtest::grabScreen(screen.x()), d.StartControl(), true) != before;
        }, 10s)) << "gate A's start stays at " << qPrintable(before);
    }

    void CloseMeasureDialog(const MeasureDialog& d)
    {
        xtest::clickScreen(screen.x(), d.Close().x(), d.Close().y());
        ASSERT_TRUE(waitFor([&] {
            return xtest::windowRect(screen.x(), d.window).isEmpty() && xtest::focusWindow(screen.x()) == page;
        }, 20s)) << "the dialog stays; " << qPrintable(program->errors());
    }

    static double Number(const QString& text)
    {
        bool ok = false;
        const double v = QString(text).remove(u'%').toDouble(&ok);
        return ok ? v : std::nan("");
    }

    // On the hole's band the row reads the hole at its flank and at its
    // peak, follows gate A's start stepped off the echo and back, and off
    // the band reads no echo; after CLOSE the page's A-scan is its own.
    void MeasureOnTheDialog(bool inch)
    {
        ASSERT_NO_FATAL_FAILURE(OpenPage());
        const QImage onBand = TouchCell(CellOf(loaded, peak, Place::BandPeak));
        const QImage pageAScan = onBand.copy(g->ascan);
        MeasureDialog d = OpenMeasureDialog();
        ASSERT_NE(d.window, 0u);
        Row flank;
        waitFor([&] { return (flank = ReadRow(d)).Echo(); }, 10s);
        KeepShot(xtest::grabScreen(screen.x()), inch ? "measure-dialog-inch" : "measure-dialog-mm");
        std::fprintf(stderr, "on the band: s %s, T %s, t %s, H %s\n", qPrintable(flank.path), qPrintable(flank.time),
                     qPrintable(flank.depth), qPrintable(flank.height));
        // The 20 mm hole at its flank (the scan's choice).
        EXPECT_NEAR(Number(flank.path), inch ? 0.776 : 19.7, inch ? 0.0015 : 0.05);
        EXPECT_NEAR(Number(flank.time), 6.70, 0.005);
        EXPECT_NEAR(Number(flank.depth), Number(flank.path), inch ? 0.0015 : 0.05);
        EXPECT_GT(Number(flank.height), double(loaded.gateAThreshold));

        // FLANK off: the echo's peak; on again: its flank.
        const Row top = TouchAndRead(d, d.Flank(), flank);
        std::fprintf(stderr, "at the peak: s %s, T %s\n", qPrintable(top.path), qPrintable(top.time));
        EXPECT_NEAR(Number(top.path), inch ? 0.797 : 20.3, inch ? 0.0015 : 0.05);
        EXPECT_NEAR(Number(top.time), 6.88, 0.005);
        const Row again = TouchAndRead(d, d.Flank(), top);
        EXPECT_EQ(again.path, flank.path);
        EXPECT_EQ(again.time, flank.time);

        // Gate A's start stepped up until the echo is out of the gate: no
        // echo's readings; stepped back: the hole again.
        int steps = 0;
        Row moved = again;
        for (; steps < 60 && moved.Echo(); ++steps) {
            ASSERT_NO_FATAL_FAILURE(StepStart(d, "Up"));
            moved = ReadRow(d);
        }
        ASSERT_FALSE(moved.Echo()) << "the row keeps " << qPrintable(moved.path) << " after " << steps << " steps";
        EXPECT_FALSE(Row::IsNumber(moved.time)) << qPrintable(moved.time);
        EXPECT_FALSE(Row::IsNumber(moved.depth)) << qPrintable(moved.depth);
        for (int i = 0; i < steps; ++i)
            ASSERT_NO_FATAL_FAILURE(StepStart(d, "Down"));
        Row back;
        waitFor([&] { return (back = ReadRow(d)).path == flank.path; }, 10s);
        EXPECT_EQ(back.path, flank.path);
        EXPECT_EQ(back.time, flank.time);

        // CLOSE: the page shows its own A-scan with its own gate again.
        ASSERT_NO_FATAL_FAILURE(CloseMeasureDialog(d));
        EXPECT_TRUE(waitFor([&] { return SettledScreen(screen.x(), g->ascan).copy(g->ascan) == pageAScan; }, 10s))
            << "the page's A-scan is not what it showed before";

        // Off the band: the dialog reads no echo.
        TouchCell(CellOf(loaded, peak, Place::OffBand));
        d = OpenMeasureDialog();
        ASSERT_NE(d.window, 0u);
        const Row off = ReadRow(d);
        std::fprintf(stderr, "off the band: s %s, T %s, t %s, H %s\n", qPrintable(off.path), qPrintable(off.time),
                     qPrintable(off.depth), qPrintable(off.height));
        EXPECT_FALSE(off.Echo()) << qPrintable(off.path);
        EXPECT_FALSE(Row::IsNumber(off.time)) << qPrintable(off.time);
        EXPECT_FALSE(Row::IsNumber(off.depth)) << qPrintable(off.depth);
        ASSERT_NO_FATAL_FAILURE(CloseMeasureDialog(d));
        ASSERT_NO_FATAL_FAILURE(EndProgram());
    }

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

TEST_F(CursorRayPPMm, TheMeasurementDialogReadsItsAScanAndFollowsItsGate)
{
    ASSERT_NO_FATAL_FAILURE(MeasureOnTheDialog(false));
}

TEST_F(CursorRayPPInch, TheMeasurementDialogReadsItsAScanAndFollowsItsGate)
{
    ASSERT_NO_FATAL_FAILURE(MeasureOnTheDialog(true));
}

} // namespace

namespace {

// ---- the C-scan page after the scan has finished, on its 800 x 600 screen

QPoint CursorOnScreen(const QImage& shot);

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
    // A touch back on the cursor's place (after one elsewhere): the
    // A-scan, the B-scan and the read-outs as they were when the scan
    // ended (`finished`).
    void ExpectViewsAsAtScanEnd(const QImage& finished, QPoint cursor, const char* shotName)
    {
        const QImage again = TouchAt(cursor);
        KeepShot(again, shotName);
        ASSERT_EQ(CursorOnScreen(again), cursor);
        for (const auto& [area, what] : {std::pair{ScanRecording::AScan, "the A-scan"},
                                         std::pair{ScanRecording::BScan, "the B-scan"},
                                         std::pair{ScanRecording::Readouts, "the read-outs"}})
            EXPECT_EQ(again.copy(area), finished.copy(area)) << what << " at the end of the scan";
    }
    // The cursor on the last cell the probe recorded on its line (Y = 0),
    // the end of the length, and the width read-out `y` that line's.
    void ExpectCursorOnTheLinesEnd(const ScanVolume& v, QPoint cursor, double y)
    {
        ASSERT_TRUE(v.Recorded(v.rows - 1, 0));
        const QPoint last = ScanRecording::CellOnPage(v, v.rows - 1, 0);
        const QRect top = ScanRecording::TopView();
        EXPECT_NEAR(cursor.x(), last.x(), double(top.width()) / v.rows + 1);
        EXPECT_NEAR(cursor.y(), last.y(), double(top.height()) / v.columns + 1);
        EXPECT_GE(y, 0.0);
        EXPECT_LE(y, 2 * v.stepY) << "the width read-out is not the line's";
    }
    // The cells of the scan as the page holds them, from the file SAVE
    // writes (the page stays as it was): its strongest cell and gate A as
    // shares of the A-scan's range.
    void SaveAndLoad(LoadedScan& loaded, LoadedScan::Peak& peak, double& gateFrom, double& gateTo)
    {
        QString path;
        ASSERT_NO_FATAL_FAILURE(rec.SaveCScan(&path));
        ASSERT_TRUE(loaded.Load(path));
        peak = loaded.Strongest();
        ASSERT_LT(peak.index, 253) << "no hole in the scan";
        const float range = loaded.setup->FindParam(CPulrec::IdRange)->GetValue();
        gateFrom = loaded.gateAStart / range;
        gateTo = (loaded.gateAStart + loaded.gateAWidth) / range;
    }

    programtest::VirtualScreen screen{QSize(800, 600)};
    ScanRecording rec{screen};
};

TEST_F(CursorRayCScanPage, AfterTheScanTheAScanIsThatOfTheRayUnderTheCursor)
{
    ASSERT_NO_FATAL_FAILURE(rec.RecordReadmeScan());
    LoadedScan loaded;
    LoadedScan::Peak peak;
    double gateFrom = 0.0, gateTo = 0.0;
    ASSERT_NO_FATAL_FAILURE(SaveAndLoad(loaded, peak, gateFrom, gateTo));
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

// The share of an area of the screen the C-scan views draw in their "not
// scanned" white.
double WhiteShare(const QImage& shot, const QRect& area)
{
    const QRgb white = programtest::ViewColour(ScanVolume::NotScanned);
    long long n = 0, whites = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x, ++n)
            whites += (shot.pixel(x, y) & 0xFFFFFF) == white;
    return n > 0 ? double(whites) / double(n) : 0.0;
}

// The A-scan's "No A-scan data": a box drawn in green around the text, 180
// pixels wide with its margins: two rows of the box's green, as long as
// its frame and starting at the same column, some rows apart.
bool ShowsNoAScan(const QImage& shot, const QRect& ascan)
{
    std::vector<std::pair<int, int>> edges;   // (row, first column)
    for (int y = ascan.top(); y <= ascan.bottom(); ++y) {
        int run = 0;
        for (int x = ascan.left(); x <= ascan.right() + 1; ++x) {
            if (x <= ascan.right() && (shot.pixel(x, y) & 0xFFFFFF) == 0x00FF00) {
                ++run;
                continue;
            }
            if (run >= 180 && run <= 196)
                edges.emplace_back(y, x - run);
            run = 0;
        }
    }
    for (const auto& a : edges)
        for (const auto& b : edges)
            if (b.first - a.first >= 10 && std::abs(b.second - a.second) <= 1)
                return true;
    return false;
}

// The A-scan's trace: its bright green over most of the A-scan's width.
bool ShowsTrace(const QImage& shot, const QRect& ascan)
{
    int columns = 0;
    for (int x = ascan.left(); x <= ascan.right(); ++x) {
        for (int y = ascan.top(); y <= ascan.bottom(); ++y) {
            const QRgb p = shot.pixel(x, y);
            if (qGreen(p) > 230 && qRed(p) < 80 && qBlue(p) < 80) {
                ++columns;
                break;
            }
        }
    }
    return columns > ascan.width() / 2;
}

// The README's scan finished when the probe has covered about half its
// length: the rest of the top view and of the depth strip is white, not
// scanned. It stays so when the finished scan's pictures are built again
// (FIT TO SCREEN off and on), the file SAVE writes stores no frame for it,
// and OPEN of the file shows it white on the post-processing page, where
// the cursor on it shows no A-scan (and on the scanned part the ray's).
TEST_F(CursorRayCScanPage, WhatTheProbeNeverReachedStaysNotScannedInTheViewsTheFileAndThePostProcessingPage)
{
    // About half of the raster's 221 frames, then START again.
    ASSERT_NO_FATAL_FAILURE(rec.RecordReadmeScan(110));
    const QRect top = ScanRecording::TopView(), strip = ScanRecording::DepthStrip();
    const QImage finished = SettledScreen(screen.x(), ScanRecording::CScanView);
    KeepShot(finished, "notscanned-finished");
    const double white = WhiteShare(finished, top);
    std::fprintf(stderr, "white after Finished: top view %.3f, strip %.3f\n", white, WhiteShare(finished, strip));
    ASSERT_GT(white, 0.2) << "the probe reached nearly the whole length";
    ASSERT_LT(white, 0.8) << "the probe hardly started";
    // The probe went along X from the left: the right end not reached.
    const QRect topRight(top.right() - top.width() / 10, top.top(), top.width() / 10, top.height());
    const QRect topLeft(top.left(), top.top(), top.width() / 10, top.height());
    EXPECT_GT(WhiteShare(finished, topRight), 0.9);
    EXPECT_LT(WhiteShare(finished, topLeft), 0.1);

    // FIT TO SCREEN off, then on: the pictures built twice from the stored
    // frames, the view fitted again.
    for (const char* step : {"off", "on"}) {
        const QImage shown = SettledScreen(screen.x(), ScanRecording::CScanView);
        rec.Click(ScanRecording::FitToScreenBox);
        ASSERT_TRUE(waitFor([&] {
            return rec.Grab().copy(ScanRecording::CScanView) != shown.copy(ScanRecording::CScanView);
        }, 20s)) << "FIT TO SCREEN " << step << " changes nothing";
    }
    const QImage rebuilt = SettledScreen(screen.x(), ScanRecording::CScanView);
    KeepShot(rebuilt, "notscanned-rebuilt");
    EXPECT_NEAR(WhiteShare(rebuilt, top), white, 0.02) << "the top view after the rebuild";
    EXPECT_NEAR(WhiteShare(rebuilt, strip), WhiteShare(finished, strip), 0.02) << "the depth strip after the rebuild";

    // The file keeps the frames as recorded: none where the probe never was.
    QString path;
    ASSERT_NO_FATAL_FAILURE(rec.SaveCScan(&path));
    LoadedScan loaded;
    ASSERT_TRUE(loaded.Load(path));
    const ScanVolume& v = loaded.volume;
    const int shots = loaded.setup->GetShots()->GetShotCount();
    const int lines = v.columns / shots;
    int reached = 0;
    for (int r = 0; r < v.rows; ++r) {
        bool stored = false;
        for (int i = 0; i < lines; ++i)
            stored = stored || v.frames[std::size_t(r) + std::size_t(i) * std::size_t(v.rows)].present;
        reached += stored;
    }
    long long notRecorded = 0;
    for (int r = 0; r < v.rows; ++r)
        for (int c = 0; c < v.columns; ++c)
            notRecorded += !v.Recorded(r, c);
    const double notScanned = double(notRecorded) / (double(v.rows) * v.columns);
    std::fprintf(stderr, "file: %d of %d rows reached, %.3f of the cells not recorded\n", reached, int(v.rows),
                 notScanned);
    EXPECT_LT(reached, v.rows) << "the file stores a frame for every row";
    EXPECT_NEAR(notScanned, white, 0.05) << "the file and the view disagree on what was scanned";

    // OPEN on the post-processing page: the same part white.
    unsigned long viewer = 0;
    ASSERT_NO_FATAL_FAILURE(rec.OpenStoredScan(path.section(QLatin1Char('/'), -1), &viewer));
    const PageGeometry g(xtest::windowRect(screen.x(), viewer));
    const QRgb scannedGrey = programtest::ViewColour(ScanVolume::NoEcho);
    ASSERT_TRUE(waitFor([&] { return programtest::FindColour(rec.Grab(), g.top, scannedGrey).count > 0; }, 30s))
        << "the post-processing page draws no scanned cell";
    QImage page = SettledScreen(screen.x(), g.window);
    KeepShot(page, "notscanned-pp");
    EXPECT_NEAR(WhiteShare(page, g.top), notScanned, 0.05) << "the post-processing page's top view";
    EXPECT_NEAR(WhiteShare(page, g.strip), WhiteShare(finished, strip), 0.05) << "its depth strip";

    // The cursor on a scanned cell shows its ray; on a cell never recorded
    // no A-scan.
    auto touch = [&](int row, int column) {
        const double width = std::max(g.top.width(), int(v.rows));
        const QPoint at(int(g.top.left() + (row + 0.5) * width / v.rows),
                        int(g.top.top() + g.top.height() - (column + 0.5) * g.top.height() / v.columns));
        const QImage before = SettledScreen(screen.x(), g.top);
        xtest::clickScreen(screen.x(), at.x(), at.y());
        waitFor([&] { return rec.Grab().copy(g.top) != before.copy(g.top); }, 10s);
        return SettledScreen(screen.x(), g.ascan.united(g.bscan).united(g.top));
    };
    const int column = v.columns / 2;
    int scannedRow = -1, unreachedRow = -1;
    for (int r = 0; r < v.rows; ++r) {
        if (scannedRow < 0 && v.Recorded(r, column) && r > v.rows / 10)
            scannedRow = r;
        if (!v.Recorded(r, column))
            unreachedRow = r;
    }
    ASSERT_GE(scannedRow, 0);
    ASSERT_GE(unreachedRow, 0);
    page = touch(scannedRow, column);
    KeepShot(page, "notscanned-pp-scanned");
    EXPECT_TRUE(ShowsTrace(page, g.ascan)) << "no A-scan on a scanned cell";
    EXPECT_FALSE(ShowsNoAScan(page, g.ascan)) << "no A-scan on a scanned cell";
    page = touch(unreachedRow, column);
    KeepShot(page, "notscanned-pp-unreached");
    EXPECT_TRUE(ShowsNoAScan(page, g.ascan)) << "an A-scan where nothing was recorded";
    EXPECT_TRUE(programtest::NoSanitizerReport(rec.Prog().errors())) << qPrintable(rec.Prog().errors().right(4000));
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
bool SaysNoAScanData(const QImage& shot, const QRect& ascan)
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
    EXPECT_FALSE(SaysNoAScanData(finished, ascan)) << "no A-scan at the cursor";

    LoadedScan loaded;
    LoadedScan::Peak peak;
    double gateFrom = 0.0, gateTo = 0.0;
    ASSERT_NO_FATAL_FAILURE(SaveAndLoad(loaded, peak, gateFrom, gateTo));

    // Elsewhere, then back on the cursor's place: the views as they were
    // when the scan ended.
    const QImage band = TouchCell(loaded.volume, {peak.row, peak.column});
    KeepShot(band, "cursorray-cscan-half-band");
    ASSERT_TRUE(EchoInGate(band, ascan, gateFrom, gateTo)) << "no echo on the band";
    ASSERT_NO_FATAL_FAILURE(ExpectViewsAsAtScanEnd(finished, cursor, "cursorray-cscan-scans-end-touched"));

    // The part never reached: the cell of the band's column at 85 % of the
    // length, white when the scan ended.
    const Cell white{loaded.volume.rows * 85 / 100, peak.column};
    const QPoint whiteAt = ScanRecording::CellOnPage(loaded.volume, white.row, white.column);
    ASSERT_EQ(finished.pixel(whiteAt) & 0xFFFFFF, 0xFFFFFFu) << "the cell was scanned";
    TouchCell(loaded.volume, {peak.row, peak.column});
    const QImage none = TouchCell(loaded.volume, white);
    KeepShot(none, "cursorray-cscan-not-scanned");
    ASSERT_GT(EchoPixels(band, bscan), 100) << "no echoes in the B-scan on the band";
    EXPECT_TRUE(SaysNoAScanData(none, ascan)) << "an A-scan where nothing is stored";
    EXPECT_EQ(EchoPixels(none, bscan), 0) << "a B-scan where nothing is stored";
}

// What a position read-out of the C-scan page reads after its prefix
// (NaN when it reads no number).
double ReadoutValue(const QImage& shot, const QRect& readout, const char* prefix)
{
    bool ok = false;
    const double v = programtest::ReadPositionReadout(shot, readout, QString::fromLatin1(prefix)).toDouble(&ok);
    return ok ? v : std::nan("");
}

// START again once the probe has gone on past the scan's length (the
// raster's line runs to 400 mm, the page scans 100 mm): the cursor stands
// on the last cell recorded, at the end of the length, and the A-scan, the
// B-scan and the read-outs show that cell (its place within the scan, not
// the probe's last), as a touch there shows them.
TEST_F(CursorRayCScanPage, FromAScanFinishedPastItsLengthEveryViewShowsTheLastRecordedCell)
{
    // The page's length for a new user.
    constexpr double LengthMm = 100.0;
    ASSERT_NO_FATAL_FAILURE(rec.OpenReadmeScanPage(800));
    // Scanning until the probe's live place reads well past the length.
    ASSERT_NO_FATAL_FAILURE(rec.RecordPassUntil([&](const QImage& shot) {
        return ReadoutValue(shot, ScanRecording::ReadoutX, "L = ") >= LengthMm + 10.0;
    }));
    const QImage finished = SettledScreen(screen.x());
    KeepShot(finished, "cursorray-cscan-past-length");
    const QRect ascan = ScanRecording::AScan, bscan = ScanRecording::BScan;
    const QPoint cursor = CursorOnScreen(finished);
    EXPECT_NE(cursor, QPoint(-1, -1)) << "no cursor when the scan ended";
    EXPECT_FALSE(SaysNoAScanData(finished, ascan)) << "no A-scan at the cursor";
    EXPECT_GT(EchoPixels(finished, bscan), 100) << "no echoes in the B-scan at the cursor";
    const double x = ReadoutValue(finished, ScanRecording::ReadoutX, "M = ");
    const double y = ReadoutValue(finished, ScanRecording::ReadoutY, "M = ");
    std::fprintf(stderr, "read-outs when the scan ended: %g, %g\n", x, y);

    LoadedScan loaded;
    LoadedScan::Peak peak;
    double gateFrom = 0.0, gateTo = 0.0;
    ASSERT_NO_FATAL_FAILURE(SaveAndLoad(loaded, peak, gateFrom, gateTo));
    const ScanVolume& v = loaded.volume;
    ASSERT_FLOAT_EQ(v.extentX, float(LengthMm));
    // The last row the probe recorded on its line: the end of the length,
    // read out within it.
    ASSERT_NO_FATAL_FAILURE(ExpectCursorOnTheLinesEnd(v, cursor, y));
    EXPECT_LE(x, v.extentX) << "the length read-out lies past the scan";
    EXPECT_GE(x, v.extentX - 2 * v.stepX) << "the length read-out is not the scan's end";

    // Elsewhere, then back on the cursor's place: the views as they were
    // when the scan ended.
    ASSERT_NE(cursor, QPoint(-1, -1));
    TouchCell(v, {peak.row, peak.column});
    ASSERT_NO_FATAL_FAILURE(ExpectViewsAsAtScanEnd(finished, cursor, "cursorray-cscan-past-length-touched"));
    EXPECT_TRUE(programtest::NoSanitizerReport(rec.Prog().errors())) << qPrintable(rec.Prog().errors().right(4000));
}

// The README's one line once more, the probe run on past the length (to
// 120 mm), stepped 10 mm across, off the scan's one line, and back over the
// scan: START again once the live read-out shows it back within the length
// (90 mm or less; it runs on to the start before it steps back).
// The cursor stands on the last cell a frame was stored in, at the end of
// the length (100 mm), not on the cell the probe passes on its way back,
// and the views show that cell as a touch there shows them.
TEST_F(CursorRayCScanPage, FromAScanFinishedWithTheProbeBackOverItOffItsLineEveryViewShowsTheLastRecordedCell)
{
    constexpr double LengthMm = 100.0;
    // 240 counts of 0.5 mm along, 20 across.
    ASSERT_NO_FATAL_FAILURE(rec.OpenReadmeScanPage(240, 20, 20));
    double firstLine = std::nan("");
    ASSERT_NO_FATAL_FAILURE(rec.RecordPassUntil([&](const QImage& shot) {
        const double x = ReadoutValue(shot, ScanRecording::ReadoutX, "L = ");
        const double y = ReadoutValue(shot, ScanRecording::ReadoutY, "X = ");
        if (std::isnan(firstLine) && x < 50.0)
            firstLine = y;
        return !std::isnan(firstLine) && y >= firstLine + 9.0 && x <= 90.0;
    }));
    const QImage finished = SettledScreen(screen.x());
    KeepShot(finished, "cursorray-cscan-back-off-line");
    const QPoint cursor = CursorOnScreen(finished);
    EXPECT_NE(cursor, QPoint(-1, -1)) << "no cursor when the scan ended";
    EXPECT_FALSE(SaysNoAScanData(finished, ScanRecording::AScan)) << "no A-scan at the cursor";
    const double x = ReadoutValue(finished, ScanRecording::ReadoutX, "M = ");
    const double y = ReadoutValue(finished, ScanRecording::ReadoutY, "M = ");
    std::fprintf(stderr, "read-outs when the scan ended: %g, %g\n", x, y);
    EXPECT_EQ(x, LengthMm) << "the cursor is not on the last cell recorded";

    LoadedScan loaded;
    LoadedScan::Peak peak;
    double gateFrom = 0.0, gateTo = 0.0;
    ASSERT_NO_FATAL_FAILURE(SaveAndLoad(loaded, peak, gateFrom, gateTo));
    const ScanVolume& v = loaded.volume;
    ASSERT_FLOAT_EQ(v.extentX, float(LengthMm));
    ASSERT_NO_FATAL_FAILURE(ExpectCursorOnTheLinesEnd(v, cursor, y));

    ASSERT_NE(cursor, QPoint(-1, -1));
    TouchCell(v, {peak.row, peak.column});
    ASSERT_NO_FATAL_FAILURE(ExpectViewsAsAtScanEnd(finished, cursor, "cursorray-cscan-back-off-line-touched"));
    EXPECT_TRUE(programtest::NoSanitizerReport(rec.Prog().errors())) << qPrintable(rec.Prog().errors().right(4000));
}

// The README's scan over two probe lines (F2, the width up by one line:
// 78.4 mm of 98 columns of 0.8 mm), the probe's passes 20 mm apart: at 0 mm,
// back at 20 mm and out again at 40 mm. The pass at 20 mm goes to the
// columns that begin there (25 to 73); the pass at 40 mm (column 50) would
// reach past the width and stores nothing.
TEST_F(CursorRayCScanPage, ARasterStoresEachPassInTheColumnsThatBeginAtIt)
{
    // 240 counts of 0.5 mm along, 40 counts (20 mm) between passes, up to 80.
    ASSERT_NO_FATAL_FAILURE(rec.OpenReadmeScanPage(240, 80, 40));
    const QRect widthControl(5, 200, 200, 40);
    for (const char* key : {"F2", "Up"}) {
        const QImage before = rec.Grab().copy(widthControl);
        xtest::fakeKey(screen.x(), key);
        ASSERT_TRUE(waitFor([&] { return rec.Grab().copy(widthControl) != before; }, 10s)) << key;
    }
    // Scanning until the live read-outs show the probe on its third pass
    // (the width read-out 40 mm above the first pass's) beyond 30 mm.
    double firstLine = std::nan("");
    ASSERT_NO_FATAL_FAILURE(rec.RecordPassUntil([&](const QImage& shot) {
        const double x = ReadoutValue(shot, ScanRecording::ReadoutX, "L = ");
        const double y = ReadoutValue(shot, ScanRecording::ReadoutY, "X = ");
        if (std::isnan(firstLine) && x < 50.0)
            firstLine = y;
        return !std::isnan(firstLine) && y >= firstLine + 39.0 && x >= 30.0;
    }));
    KeepShot(SettledScreen(screen.x()), "cursorray-cscan-raster");

    QString path;
    ASSERT_NO_FATAL_FAILURE(rec.SaveCScan(&path));
    LoadedScan loaded;
    ASSERT_TRUE(loaded.Load(path));
    const ScanVolume& v = loaded.volume;
    ASSERT_EQ(loaded.setup->GetShots()->GetShotCount(), 49);
    ASSERT_EQ(v.columns, 98);
    ASSERT_FLOAT_EQ(v.extentY, 78.4f);
    const int row = v.rows / 5;   // 20 mm along, passed by all three
    int lastRecorded = -1;
    for (int c = 0; c < v.columns; ++c) {
        if (v.Recorded(row, c))
            lastRecorded = c;
        else
            EXPECT_GT(c, 73) << "a hole between the passes at 0 mm and 20 mm";
    }
    EXPECT_EQ(lastRecorded, 73) << "the pass at 20 mm begins at column " << lastRecorded - 48;
    EXPECT_TRUE(programtest::NoSanitizerReport(rec.Prog().errors())) << qPrintable(rec.Prog().errors().right(4000));
}

} // namespace
