/*
 * Supports tests that run the built program on a virtual X screen and judge it by its pictures. A
 * recorded scan is kept on disk and copied into the program's data folder, and the same scan is
 * loaded inside the test to learn where its strongest echo lies. Layout code shared with the
 * application turns that cell into screen positions, and the helpers click, send keys and look for
 * the echo's colour there. The fixture expects s_scan to be set before SetUp, and Start() to have
 * run before positions are used, since the window's real place is known only then. Waits stand
 * between input and the next check because the program runs as a process of its own.
 */
#include "PostProcProgram.h"

#include "support/TestSupport.h"

#include "app/CDLG_LargeMenu.h"
#include "common/CLDBReader.h"
#include "common/LanguageFileWriter.h"
#include "cscan/CScanViewGeometry.h"
#include "cscan/ScanRecorder.h"
#include "cscan/ScanSetupInput.h"
#include "cscan/SetupShotEvaluator.h"
#include "palette/BuildColorTable.h"
#include "palette/CColorRepresentation.h"
#include "postproc/CDLGT_CScanPP.h"
#include "postproc/PPRules.h"
#include "scanfile/ScanFile.h"
#include "setup/CPulrec.h"
#include "setup/CShotsManager.h"
#include "ui/CMyMenuBar.h"
#include "ui/TouchStyle.h"

#include <QDateTime>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QPainter>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace std::chrono_literals;
using testsupport::waitFor;

namespace programtest {

namespace {

// The scan `record` makes, kept under `name` as RecordedScan says.
QString KeptRecording(const QString& name, const std::function<void(ScanRecording&, QString*)>& record)
{
    // An empty return value means failure throughout: no folder, no lock, a failed recording or a
    // failed copy.
    const QString folder = qEnvironmentVariable("KELMORA_BINARY_DIR") + QStringLiteral("/tests/app/") + name;
    if (!QDir().mkpath(folder))
        return {};
    // Test processes that run side by side share the folder. The lock holds the later ones back
    // until the first has finished, and they then find its stamp. It is a file of its own because
    // the scan and the stamp are removed and written anew.
    const int lock = ::open(QFile::encodeName(folder + QStringLiteral("/lock")).constData(), O_CREAT | O_RDWR, 0644);
    if (lock < 0)
        return {};
    ::flock(lock, LOCK_EX);
    // The built program and the tool that writes its starter file.
    QString stamp;
    // Time in milliseconds and size of both files, joined into one text. A rebuild of either
    // changes the text, and the kept scan no longer counts.
    for (const QFileInfo& built : {QFileInfo(BuiltProgram()), QFileInfo(StarterFileTool())})
        stamp += QString::number(built.lastModified().toMSecsSinceEpoch()) + QLatin1Char(' ')
                 + QString::number(built.size()) + QLatin1Char(' ');
    const QString kept = folder + QStringLiteral("/SXY00001.sxy");
    QFile stampFile(folder + QStringLiteral("/stamp"));
    QString result;
    // Both are needed: a stamp that matches the present build and the scan itself.
    if (stampFile.open(QIODevice::ReadOnly) && QString::fromLatin1(stampFile.readAll()) == stamp
        && QFileInfo(kept).isFile()) {
        result = kept;
    } else {
        // The stamp may still be open from the read above, and open() on an open QFile fails.
        stampFile.close();
        // The stamp goes before the scan. If the process dies during the recording, no stamp is
        // left to vouch for a scan that is missing or half copied.
        QFile::remove(stampFile.fileName());
        // QFile::copy() refuses to overwrite, so an old scan would make the copy below fail.
        QFile::remove(kept);
        QString path;
        {
            // Destroyed in reverse order at the end of this block, the recording first and then
            // its screen, both before the file is copied.
            VirtualScreen recordingScreen(QSize(800, 600));
            ScanRecording recording(recordingScreen);
            record(recording, &path);
        }
        // A failed ASSERT inside `record` only leaves that function, hence the check here. The
        // stamp is written after the copy has succeeded, so a stamp stands for a whole scan.
        if (!::testing::Test::HasFatalFailure() && QFile::copy(path, kept) && stampFile.open(QIODevice::WriteOnly)) {
            stampFile.write(stamp.toLatin1());
            stampFile.close();
            result = kept;
        }
    }
    ::flock(lock, LOCK_UN);
    ::close(lock);
    return result;
}

} // namespace

// Records the reflectors once for each `name`. Only the name and the built files decide whether a
// kept scan is reused, so another set of reflectors or starter options needs a name of its own.
QString RecordedScan(const QString& name, const std::vector<ScanReflector>& reflectors,
                     const QStringList& starterOptions)
{
    return KeptRecording(name, [&](ScanRecording& recording, QString* path) {
        recording.SetStarterFileOptions(starterOptions);
        recording.RecordAndSave(reflectors, path);
    });
}

// Inch and metric recordings live in separate folders, and one never stands in for the other.
QString RecordedReadmeScan(bool inch)
{
    return KeptRecording(inch ? QStringLiteral("recorded-readme-inch") : QStringLiteral("recorded-readme"),
                         [&](ScanRecording& recording, QString* path) {
                             if (inch)
                                 recording.UseInches();
                             // On a failure this returns from the lambda, nothing is saved, and
                             // KeptRecording sees the fatal failure and keeps nothing.
                             ASSERT_NO_FATAL_FAILURE(recording.RecordReadmeScan());
                             recording.SaveCScan(path);
                         });
}

// The two entries agree in their first two values and lie 45 apart in the third, 30 and 75.
const std::vector<ScanReflector> DefectScanReflectors{{43.61, 33.0, 30.0}, {43.61, 33.0, 75.0}};

QString RecordedDefectScan()
{
    return RecordedScan(QStringLiteral("recorded-defects"), DefectScanReflectors);
}

// Loads a scan inside the test process and evaluates it with the application's own classes, so
// that tests know what to look for on the screen. On false the members may be partly filled and
// should not be used.
bool LoadedScan::Load(const QString& path, float postGainDb, bool dacNormalised)
{
    const int type = postproc::SetupTypeForPath(path);
    if (type == 0)
        return false;
    setup = std::make_unique<CInstrumentSetup>(type, CInstrumentSetup::SubmodeStoredScan, 1, false);
    std::int16_t error = 0;
    auto reader = cscan::LoadFromFile(path, *setup, {}, error);
    if (!reader)
        return false;
    // Moved out of the reader, which is dropped at the end; the volume is not copied.
    volume = std::move(reader->content.volume);
    defects = std::move(reader->content.state.defects);
    gateAStart = reader->content.state.gateAStart;
    gateAWidth = reader->content.state.gateAWidth;
    gateAThreshold = reader->content.state.gateAThreshold;
    // 0 leaves the gain that came with the file as it is; it does not switch it off. Any other
    // value must be in the setup before the evaluator and the settings are made from it below.
    if (postGainDb != 0.0f) {
        auto* pulrec = dynamic_cast<CPulrec*>(setup->GetPulrec());
        if (!pulrec)
            return false;
        pulrec->postGainOn = 1;
        pulrec->postGainDb = postGainDb;
    }
    // Declared before the recorder, which holds a pointer to it, and so destroyed after it.
    cscan::SetupShotEvaluator evaluator(*setup);
    cscan::ScanRecorder rec(volume);
    rec.SetEvaluator(&evaluator);
    rec.Settings() = cscan::EvaluationSettingsFromSetup(*setup, dacNormalised);
    // The || stops at the first failure, so no volume is allocated for a layout that was refused.
    if (!rec.SetShotLayout(cscan::ShotLayout::FromShots(*setup->GetShots()), nullptr) || !rec.AllocateVolume(nullptr))
        return false;
    rec.RebuildImages();
    return true;
}

LoadedScan::Peak LoadedScan::Strongest() const
{
    return Strongest(0, volume.rows, 0, volume.columns);
}

// A lower cell value is a stronger echo. The ranges exclude their ends and are clipped to the
// volume: rows -2 to 3 visit 0, 1 and 2. Of equal cells the first in row, column and depth order
// wins, as the comparison is strict. An empty range gives back a default Peak.
LoadedScan::Peak LoadedScan::Strongest(int r0, int r1, int c0, int c1) const
{
    Peak p;
    for (int r = std::max(0, r0); r < std::min<int>(volume.rows, r1); ++r)
        for (int c = std::max(0, c0); c < std::min<int>(volume.columns, c1); ++c)
            for (int d = 0; d < volume.depthCells; ++d)
                if (volume.Cell(r, c, d) < p.index)
                    p = {r, c, d, volume.Cell(r, c, d)};
    return p;
}

// Built from a default CColorRepresentation, so the colours fit a view that uses the default
// palette settings.
std::array<QRgb, 256> ViewPaletteTable()
{
    const CColorRepresentation palette;
    std::array<COLORREF, 256> table{};
    BuildColorTable(palette.ColorPaletteNum, palette.NumOfColors, palette.OriginColor, palette.Interval, table);
    return cscan::ViewPalette(table);
}

// The index must lie in 0 to 255, since the array access is unchecked. The mask drops the alpha
// byte, as At() does, so that the two can be compared.
QRgb ViewColour(int index)
{
    return ViewPaletteTable()[static_cast<std::size_t>(index)] & 0xFFFFFF;
}

// The point must lie inside the picture; FindColour and DistinctColours clip their areas for that
// reason.
QRgb At(const QImage& shot, QPoint p)
{
    return shot.pixel(p) & 0xFFFFFF;
}

// Counts the pixels of exactly this colour and averages their positions: hits at x 10, 11 and 12
// give a centre of 11. With no hit the centre keeps its default value, so callers look at the
// count first.
Spot FindColour(const QImage& shot, const QRect& area, QRgb colour)
{
    Spot s;
    double x = 0, y = 0;
    const QRect r = area & shot.rect();
    for (int j = r.top(); j <= r.bottom(); ++j)
        for (int i = r.left(); i <= r.right(); ++i)
            if (At(shot, QPoint(i, j)) == colour) {
                ++s.count;
                x += i;
                y += j;
            }
    if (s.count > 0)
        s.centre = QPointF(x / s.count, y / s.count);
    return s;
}

// Samples every second pixel in both directions, a quarter of the area. The result is a lower
// bound, and a line one pixel wide can be missed.
int DistinctColours(const QImage& shot, const QRect& area)
{
    QSet<QRgb> seen;
    const QRect r = area & shot.rect();
    for (int j = r.top(); j <= r.bottom(); j += 2)
        for (int i = r.left(); i <= r.right(); i += 2)
            seen.insert(At(shot, QPoint(i, j)));
    return int(seen.size());
}

namespace {

// Text ink: dark grey to black, any anti-aliasing of black on the box.
bool IsInk(QRgb p)
{
    // Dark and nearly grey at once: (100, 90, 80) has a maximum of 100 and a spread of 20 and
    // counts; (100, 20, 20) has a spread of 80 and does not.
    const int hi = std::max({qRed(p), qGreen(p), qBlue(p)});
    const int lo = std::min({qRed(p), qGreen(p), qBlue(p)});
    return hi < 110 && hi - lo < 40;
}

} // namespace

// Draws the text's first 32 characters itself and compares the ink with the box's first line. The
// result is the number of differing pixels divided by the ink drawn, at the best alignment: with
// 200 ink pixels, 30 differing ones give 0.15. It never exceeds 1.0, which is also the answer when
// either picture has no ink.
double TextMismatch(const QImage& shot, const QRect& box, const QString& text)
{
    QFont font(QStringLiteral("Sans Serif"));
    font.setPointSizeF(9.0);
    const QString first = text.left(32);
    // Only a device to measure on. A font in points depends on the resolution, and 3780 dots per
    // metre are 96 per inch, so 9 points become 12 pixels.
    QImage drawn(1, 1, QImage::Format_RGB32);
    drawn.setDotsPerMeterX(3780);
    drawn.setDotsPerMeterY(3780);
    int width = 0, height = 0, ascent = 0;
    {
        QPainter p(&drawn);
        p.setFont(font);
        const QFontMetrics m = p.fontMetrics();
        width = m.horizontalAdvance(first) + 4;
        height = m.height() + 4;
        ascent = m.ascent();
    }
    // A new image does not inherit the resolution, which must be set again or the text would not
    // fit the size just measured.
    drawn = QImage(width, height, QImage::Format_RGB32);
    drawn.setDotsPerMeterX(3780);
    drawn.setDotsPerMeterY(3780);
    drawn.fill(Qt::white);
    {
        QPainter p(&drawn);
        p.setFont(font);
        p.setPen(Qt::black);
        // drawText() with a point takes the baseline, hence the ascent below the margin of 2.
        p.drawText(QPoint(2, 2 + ascent), first);
    }
    // Where each picture's ink starts: its first row, and the first column
    // of the line's rows.
    auto start = [](const QImage& image, const QRect& area, int lineHeight) -> QPoint {
        const QRect r = area & image.rect();
        int top = -1;
        for (int y = r.top(); y <= r.bottom() && top < 0; ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (IsInk(image.pixel(x, y))) {
                    top = y;
                    break;
                }
        if (top < 0)
            return {-1, -1};
        // Starts one past the right edge and moves left as ink is found; each row is searched only
        // up to the best column so far.
        int left = r.right() + 1;
        for (int y = top; y < std::min(top + lineHeight, r.bottom() + 1); ++y)
            for (int x = r.left(); x < left; ++x)
                if (IsInk(image.pixel(x, y)))
                    left = x;
        return {left, top};
    };
    // The box's text above its button row.
    const QRect textArea = box.adjusted(0, 0, 0, -50);
    const QPoint own = start(drawn, drawn.rect(), height);
    const QPoint onBox = start(shot, textArea, height);
    if (own.x() < 0 || onBox.x() < 0)
        return 1.0;
    int ink = 0;
    for (int y = own.y(); y < height; ++y)
        for (int x = own.x(); x < width; ++x)
            ink += IsInk(drawn.pixel(x, y));
    double best = 1.0;
    // Lays one ink start on the other and tries the 25 shifts of up to two pixels each way,
    // because a single stray pixel can move the start that was found.
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            int differ = 0;
            for (int y = own.y(); y < height; ++y)
                for (int x = own.x(); x < width; ++x) {
                    const QPoint s = onBox + QPoint(x - own.x() + dx, y - own.y() + dy);
                    const bool there = shot.valid(s) && IsInk(shot.pixel(s));
                    // Missing ink and extra ink both count; a position outside the picture counts
                    // as having none.
                    differ += there != IsInk(drawn.pixel(x, y));
                }
            best = std::min(best, double(differ) / std::max(ink, 1));
        }
    return best;
}

QString LanguageText(int id)
{
    // Initialised at the first call and never again. If the folder cannot be read or loaded, that
    // outcome sticks too, and later calls return an empty string.
    static const bool loaded = [] {
        QStringList errors;
        app::LanguageSource en;
        return app::readLanguageFolder(qEnvironmentVariable("KELMORA_SOURCE_DIR") + QStringLiteral("/resources/lang/en"),
                                       en, errors)
               && g_langDb.LoadLanguageData(app::buildLanguageFile({en}, &errors)) != 0;
    }();
    return loaded ? LangText(id) : QString();
}

// The room for a group box's title depends on its font, so a real box in bold 8 points is
// measured. The rectangles are relative to the window's corner, and callers move them to the
// screen.
postproc::PageLayout PageLayoutOf(QSize window)
{
    QGroupBox box(QStringLiteral("MAPPING"));
    box.setFont(ui::UiFontPoints(8.0, ui::FontStyleBold));
    return postproc::ComputeLayout(QRect(QPoint(0, 0), window), postproc::GroupBoxTitleRoom(box));
}

// Turns the page layout into screen positions in two steps. The C-scan rectangle is moved by the
// window's corner first, and its inner parts then by that moved rectangle: a window at (0, 20) and
// a C-scan at (10, 40) put an inner left edge of 30 at x = 40.
PageGeometry::PageGeometry(const QRect& w) : window(w)
{
    const postproc::PageLayout p = PageLayoutOf(w.size());
    ascan = p.ascan.translated(w.topLeft());
    bscan = p.bscan.translated(w.topLeft());
    cscan = p.cscan.translated(w.topLeft());
    const cscan::CScanLayout l = cscan::LayoutCScanView(p.cscan.width(), p.cscan.height(), true);
    top = QRect(l.L, l.T, l.W(), l.H()).translated(cscan.topLeft());
    strip = QRect(l.L, l.ST, l.W(), l.SH()).translated(cscan.topLeft());
    endView = l.endView.translated(cscan.topLeft());
}

namespace {

// Without alpha, like the masked pixels it is compared with.
constexpr QRgb MenuBarColour = 0xE4F0FF;
constexpr QRgb ButtonFrame = 0x37395C;

} // namespace

// `k` counts from 0; OpenDefects passes 1 for the View menu. An empty rectangle means that the bar
// or its pop-up did not show in time.
QRect TouchMenu::OpenBarItem(int k)
{
    // The bar drawn (not dimmed under a dialog that is closing, nor with
    // the last menu's picture still under it while the page redraws): its
    // boxes along the top of the page, the page's colour below them.
    std::vector<std::pair<int, int>> boxes;
    QImage shot;
    const int y = m_page.top() + 6;
    int x = 0;
    int bottom = y;
    const bool drawn = waitFor([&] {
        shot = xtest::grabScreen(m_x);
        boxes.clear();
        int start = -1;
        bool bar = false;
        for (int px = m_page.left(); px < m_page.left() + 520 && !shot.isNull(); ++px) {
            // Any other colour on this row belongs to a box. A run from 10 up to 50 becomes a pair
            // with its middle at 30, and a run still open at the end of the scanned width is
            // dropped.
            const bool box = (shot.pixel(px, y) & 0xFFFFFF) != MenuBarColour;
            bar = bar || !box;
            if (box && start < 0)
                start = px;
            if (!box && start >= 0) {
                boxes.emplace_back(start, px);
                start = -1;
            }
        }
        // At least one pixel of the bar's own colour is required; otherwise a dimmed picture would
        // pass for one wide box.
        if (!bar || k >= int(boxes.size()))
            return false;
        x = (boxes[std::size_t(k)].first + boxes[std::size_t(k)].second) / 2;
        bottom = y;
        // Walks down until the bar's colour returns below the box. Not finding it within the top
        // 60 pixels means that something still covers the page, and the wait goes on.
        while (bottom < m_page.top() + 60 && (shot.pixel(x - 2, bottom) & 0xFFFFFF) != MenuBarColour)
            ++bottom;
        return bottom < m_page.top() + 60;
    }, 20s);
    if (!drawn)
        return {};
    xtest::clickScreen(m_x, x, y + 4);
    return popupAt(QPoint(x, m_page.top() + 32));
}

// `before` counts the items above the wanted one, and `separators` the dividing lines, 10 pixels
// each. With items 20 high, 3 before and 1 separator, the item starts 70 below the menu's top and
// is touched at 80. The result is empty unless a sub-menu opened.
QRect TouchMenu::TouchItem(const QRect& menu, int before, int separators)
{
    const int itemHeight = PopupItemLayout::ItemSize(QStringLiteral("X"), false).height();
    const int top = menu.top() + before * itemHeight + 10 * separators;
    xtest::clickScreen(m_x, menu.left() + menu.width() / 2, top + itemHeight / 2);
    // An item with a sub-menu opens it beside the menu; any other closes
    // the menus and acts, and the screen is the page's again.
    const QPoint beside(menu.right() + 8, top + itemHeight / 2);
    QRect sub;
    waitFor([&] {
        sub = popupRect(beside);
        return !sub.isEmpty() || popupRect(menu.center()) != menu;
    }, 20s);
    return sub;
}

// Takes the window at a point for a pop-up if it is not the page and is narrower than 400 pixels;
// otherwise the answer is empty.
QRect TouchMenu::popupRect(QPoint p) const
{
    const unsigned long w = xtest::windowAt(m_x, p.x(), p.y());
    const QRect r = w ? xtest::windowRect(m_x, w) : QRect();
    return !r.isEmpty() && r != m_page && r.width() < 400 ? r : QRect();
}

QRect TouchMenu::popupAt(QPoint p)
{
    QRect r;
    waitFor([&] { return !(r = popupRect(p)).isEmpty(); }, 20s);
    return r;
}

// Adds 6 and 25 for the dialog's frame and caption, the same offsets by which OpenDefects finds
// the client area. With the dialog at (100, 100), the client point (10, 10) is touched at (116,
// 135).
void TouchClient(xtest::Connection* x, unsigned long dialog, QPoint inClient)
{
    const QPoint at = xtest::windowRect(x, dialog).topLeft() + QPoint(6, 25) + inClient;
    xtest::clickScreen(x, at.x(), at.y());
}

bool ChooseCustomColouring(xtest::Connection* x, const QRect& page)
{
    // COLORING's box: its rectangle holds the dropped list too; closed it
    // is one row high.
    const QRect dropped = PageLayoutOf(page.size()).coloringCombo.translated(page.topLeft());
    const QRect combo(dropped.topLeft(), QSize(dropped.width(), 20));
    // The page's window there, before the list drops over it.
    const unsigned long under = xtest::windowAt(x, combo.center().x(), combo.bottom() + 10);
    xtest::clickScreen(x, combo.center().x(), combo.center().y());
    QRect list;
    const bool shown = waitFor([&] {
        const unsigned long w = xtest::windowAt(x, combo.center().x(), combo.bottom() + 10);
        list = w != 0 && w != under ? xtest::windowRect(x, w) : QRect();
        return !list.isEmpty();
    }, 20s);
    if (!shown)
        return false;
    // Seven entries, custom the last.
    xtest::clickScreen(x, list.center().x(), list.top() + int(6.5 * list.height() / 7));
    return true;
}

// One path for all tests of the fixture. SetUp fails while it is empty, so it has to be assigned
// beforehand.
QString PostProcProgramTest::s_scan;

PostProcProgramTest::PostProcProgramTest(QSize screenSize, testsupport::WindowManager manager)
    : screen(screenSize, manager)
{
    // A first guess with the window filling the screen; Start() replaces it once the window's real
    // rectangle is known.
    PlaceButtons(QRect(QPoint(0, 0), screenSize));
}

// Places the touch points from the window's size: with a window of 800 by 600 at the origin, c is
// 330, BACK lies at x = 295, OPEN at 435, SETTINGS at 710, all at y = 570.
void PostProcProgramTest::PlaceButtons(const QRect& main)
{
    mainRect = main;
    const int c = (main.width() - 140) / 2;
    BackButton = main.topLeft() + QPoint(c - 35, main.height() - 30);
    OpenButton = main.topLeft() + QPoint(c + 105, main.height() - 30);
    SettingsButton = main.topLeft() + QPoint(main.width() - 90, main.height() - 30);
}

void PostProcProgramTest::SetUp()
{
    ASSERT_FALSE(s_scan.isEmpty()) << "no scan recorded";
    ASSERT_TRUE(screen.ok());
    data = testsupport::homeDir() + QStringLiteral("/TARVEN Kelmora");
    // Cleared here as well as in TearDown, which a killed run never reached.
    QDir(data).removeRecursively();
    QDir(testsupport::homeDir() + QStringLiteral("/.config/TARVEN")).removeRecursively();
    scans = data + QStringLiteral("/TARVEN 4100-4200 PA KRTScan/KRT Scan Top View");
    ASSERT_TRUE(QDir().mkpath(scans));
    // The program works on a copy, so the kept recording stays as it was for the next test.
    ASSERT_TRUE(QFile::copy(s_scan, scans + QStringLiteral("/SXY00001.sxy")));
    ASSERT_TRUE(loaded.Load(s_scan));
    peak = loaded.Strongest();
    // Low values are strong echoes; a peak of 253 or more would leave the tests no echo colour to
    // search for.
    ASSERT_LT(peak.index, 253) << "the recorded scan holds no echo";
}

void PostProcProgramTest::TearDown()
{
    QDir(data).removeRecursively();
}

void PostProcProgramTest::Start()
{
    program = std::make_unique<Program>(screen, BuiltProgram());
    ASSERT_TRUE(waitFor([&] { return (window = xtest::findWindow(screen.x(), "TARVEN Kelmora")) != 0; }, 30s))
        << qPrintable(program->errors());
    // Fake keys go to the window that has the focus, so they would miss the program before this.
    ASSERT_TRUE(waitFor([&] { return xtest::focusWindow(screen.x()) == window; }, 15s));
    // Maximised: as wide as the screen down to its bottom, whatever a
    // window manager's caption takes at the top.
    const QSize size = xtest::grabScreen(screen.x()).size();
    QRect main;
    ASSERT_TRUE(waitFor([&] {
        main = xtest::windowRect(screen.x(), window);
        return main.width() >= size.width() - 8 && main.bottom() >= size.height() - 8;
    }, 15s)) << "not maximised";
    PlaceButtons(main);
}

// Opens the file `row` steps below the list's current entry by keyboard and returns the page's
// window, or 0. Pass false for `fromMenu` when the file page is already up. The checks are EXPECT,
// since ASSERT needs a function that returns void.
unsigned long PostProcProgramTest::OpenFromFilePage(const char* name, int row, bool fromMenu)
{
    if (fromMenu) {
        EXPECT_TRUE(waitFor([&] { return ShowsMainMenu(); }, 20s)) << "not on the menu";
        xtest::fakeKey(screen.x(), "F3");
        EXPECT_TRUE(waitFor([&] { return FilePageTakesKeys(); }, 20s)) << "no file page";
        xtest::fakeKey(screen.x(), "Tab");
    }
    // The keys go to the file page, in order.
    for (int i = 0; i < row; ++i)
        xtest::fakeKey(screen.x(), "Down");
    xtest::fakeKey(screen.x(), "Return");
    const QByteArray title = QByteArrayLiteral("TARVEN Kelmora - ") + name;
    unsigned long page = 0;
    // The page comes once its scan has loaded: a large one under ASan on a
    // busy machine takes a while.
    waitFor([&] { return (page = xtest::findWindow(screen.x(), title.constData())) != 0; }, 60s);
    if (!page)
        KeepShot(xtest::grabScreen(screen.x()), "pp-no-page");
    return page;
}

// Looks for the frame colour on the left edge of all four buttons, at the places that the
// application's own layout gives for mainRect, and for the focus on the main window.
bool PostProcProgramTest::ShowsMainMenu() const
{
    const QImage shot = xtest::grabScreen(screen.x());
    if (shot.isNull())
        return false;
    const auto layout = CDLG_LargeMenu::ComputeLayout(4, mainRect.size());
    for (int i = 0; i < 4; ++i) {
        const QRect b = layout.buttons[std::size_t(i)].translated(mainRect.topLeft());
        if (At(shot, QPoint(b.left(), b.center().y())) != ButtonFrame)
            return false;
    }
    return xtest::focusWindow(screen.x()) == window;
}

bool PostProcProgramTest::ShowsFilePage() const
{
    const QImage shot = xtest::grabScreen(screen.x());
    if (shot.isNull())
        return false;
    for (int x = BackButton.x() - 40; x < BackButton.x(); ++x)
        if (At(shot, QPoint(x, BackButton.y())) == ButtonFrame)
            return true;
    return false;
}

// Being drawn is not enough: a key also needs the focus on the main window and a page that is
// enabled again.
bool PostProcProgramTest::FilePageTakesKeys() const
{
    return ShowsFilePage() && xtest::focusWindow(screen.x()) == window && DrawnEnabled(BackButton);
}

bool PostProcProgramTest::DrawnEnabled(QPoint button) const
{
    return ButtonDrawnEnabled(xtest::grabScreen(screen.x()), button);
}

void PostProcProgramTest::TouchOpen(int row)
{
    ASSERT_TRUE(waitFor([&] { return ShowsFilePage() && DrawnEnabled(BackButton); }, 20s))
        << "the file page takes no touches";
    // Along the first row, which a post-processing page moved down (by its
    // caption) leaves in sight.
    const int top = mainRect.top();
    const int list = FileListLeft(xtest::grabScreen(screen.x()), top + ListRowY(0));
    ASSERT_GT(list, 0) << "no file list";
    xtest::clickScreen(screen.x(), list + 60, top + ListRowY(row));
    // OPEN becomes enabled once a row is selected, so this wait shows that the touch on the list
    // has arrived.
    ASSERT_TRUE(waitFor([&] { return DrawnEnabled(OpenButton); }, 20s)) << "OPEN stays disabled";
    xtest::clickScreen(screen.x(), OpenButton.x(), OpenButton.y());
}

// Each key waits for the page it is meant for; an F4 sent too early would reach the file page
// instead of the menu.
bool PostProcProgramTest::EndsFromFilePage()
{
    if (!waitFor([&] { return FilePageTakesKeys(); }, 20s))
        return false;
    xtest::fakeKey(screen.x(), "Escape");
    if (!waitFor([&] { return ShowsMainMenu(); }, 20s))
        return false;
    xtest::fakeKey(screen.x(), "F4");
    return program->endsCleanly();
}

// The page's window exists before its picture does, so the strongest echo's colour in the top view
// is the sign that the scan is drawn.
bool PostProcProgramTest::WaitForDrawnPage(const PageGeometry& g)
{
    const QRgb colour = ViewColour(peak.index);
    return waitFor([&] { return FindColour(xtest::grabScreen(screen.x()), g.top, colour).count > 0; }, 20s);
}

// Rows run from left to right and columns from bottom to top; the 0.5 aims at the middle of a
// cell. In a view of 400 by 200 at the origin with 100 rows and 50 columns, row 10 and column 5
// give x = 42 and y = 178. With more rows than pixels, each row takes one pixel.
QPointF PostProcProgramTest::PeakInTopView(const PageGeometry& g) const
{
    const double width = std::max(g.top.width(), int(loaded.volume.rows));
    return {g.top.left() + (peak.row + 0.5) * width / loaded.volume.rows,
            g.top.top() + g.top.height() - (peak.column + 0.5) * g.top.height() / loaded.volume.columns};
}

// The same scale as in PeakInTopView; the two must change together.
QPointF PostProcProgramTest::CellSize(const PageGeometry& g) const
{
    return {double(std::max(g.top.width(), int(loaded.volume.rows))) / loaded.volume.rows,
            double(g.top.height()) / loaded.volume.columns};
}

// Touches the View menu's fourth entry and waits for the defect list. Without a View menu the
// returned DefectsDialog is empty.
DefectsDialog PostProcProgramTest::OpenDefects(const PageGeometry& g, unsigned long page, const char* shotName)
{
    TouchMenu menu(screen.x(), g.window);
    const QRect view = menu.OpenBarItem(1);
    EXPECT_FALSE(view.isEmpty()) << "no View menu";
    if (view.isEmpty())
        return {};
    menu.TouchItem(view, 3);
    DefectsDialog d;
    EXPECT_TRUE(waitFor([&] {
        // The dialog is recognised by the focus: a window that is neither the page nor the main
        // window and is wider than 900 pixels.
        d.window = xtest::focusWindow(screen.x());
        d.rect = d.window ? xtest::windowRect(screen.x(), d.window) : QRect();
        return d.window != 0 && d.window != page && d.window != window && d.rect.width() > 900;
    }, 20s)) << "no defect list; " << qPrintable(program->errors());
    d.client = d.rect.adjusted(6, 25, -6, -6);
    d.table = QRect(d.client.left() + 5, d.client.top(), d.client.width() - 10, 189);
    // Leaves 5 pixels at the right and at the bottom: a client area of 1000 by 700 gives a map of
    // 785 by 505 that starts at (210, 190).
    d.map = QRect(d.client.left() + 210, d.client.top() + 190, d.client.width() - 215, d.client.height() - 195);
    const QRgb colour = ViewColour(peak.index);
    EXPECT_TRUE(waitFor([&] { return FindColour(xtest::grabScreen(screen.x()), d.map, colour).count > 0; }, 20s))
        << "the map shows no echo";
    KeepShot(SettledScreen(screen.x(), d.rect), shotName);
    return d;
}

// The focus back on the page is the sign that the dialog is gone and that the next keys will reach
// the page.
void PostProcProgramTest::CloseDefects(const DefectsDialog& d, unsigned long page)
{
    xtest::clickScreen(screen.x(), d.Close().x(), d.Close().y());
    ASSERT_TRUE(waitFor([&] { return xtest::focusWindow(screen.x()) == page; }, 20s)) << qPrintable(program->errors());
}

} // namespace programtest
