#pragma once

// The steps the whole-program tests of the post-processing page share: a
// scan the program recorded from the simulated instrument through the main
// menu (kept for the suite's test processes), read back as the page reads
// it; the program up to its main menu; the scan opened from the file page
// on a 1280 x 1024 virtual screen that holds the whole 1024 x 768 page; the
// page's parts and its touch menu on the screen. The steps use ASSERT_*:
// call them inside ASSERT_NO_FATAL_FAILURE.

#include "ProgramUnderTest.h"
#include "ScanRecording.h"

#include "cscan/ScanVolume.h"
#include "defects/DefectRecord.h"
#include "postproc/PPRules.h"
#include "setup/CInstrumentSetup.h"

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace programtest {

// The scan of these reflectors recorded through the main menu, shared by
// the test processes of a suite: the first one records it (the others wait
// on the lock) and keeps it beside the built program under `name`, for as
// long as that program and the starter file's tool are the same build.
// Empty when recording failed.
// starterOptions: those of the starter file's tool (ScanRecording).
QString RecordedScan(const QString& name, const std::vector<ScanReflector>& reflectors,
                     const QStringList& starterOptions = {});

// The README's first scan (ScanRecording::RecordReadmeScan), saved, in
// millimetres or in inches; shared as RecordedScan shares its scans.
QString RecordedReadmeScan(bool inch);

// Two reflectors far apart along the scan, at the same place across it:
// the scan the defect list's tests start from, recorded once for all of
// them.
extern const std::vector<ScanReflector> DefectScanReflectors;
QString RecordedDefectScan();

// A saved scan read back as the post-processing page reads it, its cells
// evaluated again from the stored frames.
struct LoadedScan
{
    std::unique_ptr<CInstrumentSetup> setup;
    ScanVolume volume;
    DefectList defects;   // the list saved with the scan
    // Gate A stored with the scan (at its START).
    float gateAStart = 0.0f, gateAWidth = 0.0f;
    int gateAThreshold = 0;

    // With a digital gain change of postGainDb, as the page applies it,
    // and normalised to the scan's DAC curve when asked.
    bool Load(const QString& path, float postGainDb = 0.0f, bool dacNormalised = false);

    struct Peak
    {
        int row = -1, column = -1, depth = -1;
        int index = 256;
    };
    // The strongest cell (smallest index) of the whole volume, or of rows
    // [r0, r1) and columns [c0, c1) over all depths.
    Peak Strongest() const;
    Peak Strongest(int r0, int r1, int c0, int c1) const;
};

// The C-scan views' colours of the palette indices, and of one index, for
// the palette a new user has.
std::array<QRgb, 256> ViewPaletteTable();
QRgb ViewColour(int index);

QRgb At(const QImage& shot, QPoint p);

// Where the pixels of one colour lie inside a rectangle of the screen.
struct Spot
{
    int count = 0;
    QPointF centre;
};
Spot FindColour(const QImage& shot, const QRect& area, QRgb colour);
int DistinctColours(const QImage& shot, const QRect& area);

// How far the first line of a message box's text differs from `text` in the
// program's font (the default 9-point sans serif at 96 DPI): the share of
// the ink of its first 32 characters that the box does not show as drawn
// (0 the same, about 1 another text). `box` is the box's window.
double TextMismatch(const QImage& shot, const QRect& box, const QString& text);
// A text of the program's language file (English).
QString LanguageText(int id);

// The post-processing page's layout for a window of this size, its MAPPING
// box's title in the program's bold font.
postproc::PageLayout PageLayoutOf(QSize window);

// The page's parts on the screen, from its window's rectangle and the
// page's and the C-scan view's layouts (the end view on).
struct PageGeometry
{
    QRect window, ascan, bscan, cscan, top, strip, endView;

    PageGeometry() = default;
    explicit PageGeometry(const QRect& w);
};

// The page's touch menu: the top-level items are boxes along the bar at the
// window's top left; an item with a sub-menu opens it as a window of its
// own. Every sub-menu item is as high as the menu's rule makes it (the
// header font's line with its margins, at least a touch target), a
// separator 10 pixels.
class TouchMenu
{
public:
    TouchMenu(xtest::Connection* x, const QRect& page) : m_x(x), m_page(page) {}

    // Touches top-level item k (0 File .. 5 3D VIEW); the rectangle of the
    // sub-menu that opens (empty when none does).
    QRect OpenBarItem(int k);
    // Touches the item of an open sub-menu that has `before` items and
    // `separators` separators above it; the sub-menu it opens, if any, once
    // it shows, or an empty rectangle once the menus are gone (the item's
    // action taken).
    QRect TouchItem(const QRect& menu, int before, int separators = 0);

private:
    // The rectangle of the menu window at a point of the screen (empty
    // when there is none).
    QRect popupRect(QPoint p) const;
    QRect popupAt(QPoint p);

    xtest::Connection* m_x;
    QRect m_page;
};

// A touch at a point of a touch dialog's client area, inside its caption of
// 25 pixels and its frame of 6.
void TouchClient(xtest::Connection* x, unsigned long dialog, QPoint inClient);

// COLORING of the page in `page` touched, then its dropped list's last
// entry (custom), which opens the palette editor; false when the list did
// not drop.
bool ChooseCustomColouring(xtest::Connection* x, const QRect& page);

// The defect list of View -> Defects on the screen: it covers the page with
// its caption of 25 pixels and frame of 6 around the client area; the map
// lies at (210, 190) of the client area down to 5 pixels from its right and
// bottom edges, the table along the top, the buttons on the left.
struct DefectsDialog
{
    unsigned long window = 0;
    QRect rect, client, table, map;
    QPoint Button(QPoint inClient) const { return client.topLeft() + inClient; }
    QPoint AddManual() const { return Button({45, 215}); }
    QPoint Recalculate() const { return Button({45, 305}); }
    QPoint PrintAll() const { return Button({45, 350}); }
    QPoint Export() const { return Button({45, 395}); }
    QPoint Close() const { return Button({45, 545}); }
};

// A new user's data folder holding the recorded scan as
// ".../KRT Scan Top View/SXY00001.sxy"; the program as on a PC.
class PostProcProgramTest : public ::testing::Test
{
protected:
    // On a virtual screen of that size: one that holds the whole page
    // unless said otherwise; under a window manager when one is named.
    explicit PostProcProgramTest(QSize screenSize = QSize(1280, 1024),
                                 testsupport::WindowManager manager = testsupport::WindowManager::None);

    // The recorded scan the suite uses (RecordedScan), set by the suite's
    // SetUpTestSuite.
    static QString s_scan;

    void SetUp() override;
    void TearDown() override;

    // The program up to its main menu (its window maximised: the whole
    // screen, or under a window manager what the manager leaves of it).
    void Start();
    // POST-PROCESSING (F3), the list (Tab), the row'th file (Down) and
    // Enter; the page's window once it shows (0 when it does not). Without
    // fromMenu the file page is already there with its list's keyboard.
    unsigned long OpenFromFilePage(const char* name, int row, bool fromMenu = true);
    // The main menu: its four buttons' frames where the menu puts them, and
    // the keyboard.
    bool ShowsMainMenu() const;
    // The file page: its BACK button's frame at the bottom of the screen.
    bool ShowsFilePage() const;
    // ... and it takes keys: BACK drawn enabled, the main window with the
    // keyboard.
    bool FilePageTakesKeys() const;
    // A touch button of the file page drawn enabled: its text in navy.
    bool DrawnEnabled(QPoint button) const;
    // On the file page once it takes keys: the row'th file touched, and
    // OPEN once it is drawn enabled.
    void TouchOpen(int row);
    // From the file page (once it takes keys) Esc, and F4 once the main
    // menu has the keyboard: true when the program then ends cleanly.
    bool EndsFromFilePage();
    // The page drawn: the reflector's colour in its top view.
    bool WaitForDrawnPage(const PageGeometry& g);
    // Where the top view puts the peak cell: rows along X from the left,
    // columns from the bottom, one pixel per row at least.
    QPointF PeakInTopView(const PageGeometry& g) const;
    // A cell's size on the screen (X, Y).
    QPointF CellSize(const PageGeometry& g) const;
    // View -> Defects; the dialog once its map shows the peak's colour (a
    // screenshot kept under shotName).
    DefectsDialog OpenDefects(const PageGeometry& g, unsigned long page, const char* shotName);
    // CLOSE touched: the dialog goes, the page has the keyboard again.
    void CloseDefects(const DefectsDialog& d, unsigned long page);
    // The file page's buttons where a main window of that rectangle puts
    // them.
    void PlaceButtons(const QRect& main);

    // The file page's list rows (8-point font under its header, from the
    // top of the main window), its BACK and OPEN buttons on this screen
    // (centred at its bottom) and PP SETTINGS (at its right), placed once
    // the program's window is there.
    static int ListRowY(int row) { return 38 + row * 13 + 6; }
    QPoint BackButton, OpenButton, SettingsButton;
    // The main window's rectangle on the screen.
    QRect mainRect;

    VirtualScreen screen;
    std::unique_ptr<Program> program;
    unsigned long window = 0;
    QString data, scans;
    LoadedScan loaded;
    LoadedScan::Peak peak;
};

} // namespace programtest
