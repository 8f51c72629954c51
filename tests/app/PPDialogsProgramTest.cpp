// The post-processing page's dialogs in the whole program when the page's
// surroundings go while a dialog is open: the page opened from the C-scan
// page shows a stored file and needs no instrument, so the link to the
// simulated instrument lost under its dialog leaves the page and the dialog
// to the operator. On an 800 x 600 virtual screen, in a network of its own
// (the instrument's fixed ports).

#include "PostProcProgram.h"
#include "ScanRecording.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace std::chrono_literals;
using testsupport::waitFor;

extern "C" bool kelmora_test_own_network()
{
    return true;
}

namespace {

using programtest::KeepShot;
using programtest::PageGeometry;
using programtest::ScanRecording;
using programtest::TouchMenu;

// The program's windows a row works with: the main window, the
// post-processing page and the dialogs open over it, outermost first.
struct Road
{
    xtest::Connection* x = nullptr;
    unsigned long main = 0, page = 0;
    QRect pageRect;
    std::vector<unsigned long> dialogs;

    unsigned long Top() const { return dialogs.empty() ? page : dialogs.back(); }
    QRect TopRect() const { return xtest::windowRect(x, Top()); }
};

using Act = std::function<void(Road&)>;

// What the hand does to open a dialog; the dialog is the window that then
// takes the keyboard. A dialog that ends as the next opens (the save-type
// choice) gives its place to it.
struct Opening
{
    const char* what;
    Act act;
    bool replacesTop = false;
};

// What the hand does to end the top dialog; a save writes a file of this
// name filter under the home folder.
struct Closing
{
    const char* what;
    Act act;
    const char* saved = nullptr;
};

struct Row
{
    const char* name;
    std::vector<Opening> open;
    std::vector<Closing> close;   // innermost first
    bool defectsChanged = false;  // RECALCULATE: EXIT asks before the defects go
};

// The touch menu's bar item, then the item of its menu.
Act Menu(int bar, int item, int separators = 0)
{
    return [=](Road& r) {
        TouchMenu menu(r.x, r.pageRect);
        const QRect items = menu.OpenBarItem(bar);
        ASSERT_FALSE(items.isEmpty()) << "no menu under bar item " << bar;
        menu.TouchItem(items, item, separators);
    };
}

Act Key(const char* key)
{
    return [=](Road& r) { xtest::fakeKey(r.x, key); };
}

// A touch in the top dialog's client area.
Act Touch(QPoint inClient)
{
    return [=](Road& r) { programtest::TouchClient(r.x, r.Top(), inClient); };
}

// The top dialog's touch button at that place of its client area, once it
// is drawn enabled.
Act TouchEnabled(QPoint inClient)
{
    return [=](Road& r) {
        const QPoint at = r.TopRect().topLeft() + QPoint(6, 25) + inClient;
        ASSERT_TRUE(waitFor([&] { return programtest::ButtonDrawnEnabled(xtest::grabScreen(r.x), at); }, 20s))
            << "the button at " << inClient.x() << "," << inClient.y() << " stays disabled";
        xtest::clickScreen(r.x, at.x(), at.y());
    };
}

// The top view of the page touched in its middle: the cursor placed there.
void TouchTopView(Road& r)
{
    const PageGeometry g(r.pageRect);
    xtest::clickScreen(r.x, g.top.center().x(), g.top.center().y());
}

// Measurements -> Polygon, then a triangle over most of the top view touched
// corner by corner, the last corner twice (a double touch ends it).
void DrawRegion(Road& r)
{
    ASSERT_NO_FATAL_FAILURE(Menu(4, 3)(r));
    const QRect top = PageGeometry(r.pageRect).top;
    const QPoint corners[] = {top.topLeft() + QPoint(top.width() / 10, top.height() / 10),
                              top.topRight() + QPoint(-top.width() / 10, top.height() / 10),
                              QPoint(top.center().x(), top.bottom() - top.height() / 10)};
    // The touches go to the page in order, a moment apart (no double touch
    // before the last corner).
    for (const QPoint& p : corners) {
        xtest::passTime(r.x, 1000);
        xtest::clickScreen(r.x, p.x(), p.y());
    }
    xtest::clickScreen(r.x, corners[2].x(), corners[2].y());
}

// In the defect list: RECALCULATE, then the table's first row touched once
// the search has framed a defect.
void SelectFirstDefect(Road& r)
{
    const QRect client = r.TopRect().adjusted(6, 25, -6, -6);
    xtest::clickScreen(r.x, client.left() + 45, client.top() + 305);
    const QPoint move = client.topLeft() + QPoint(149, 260);
    const QPoint row = client.topLeft() + QPoint(105, 32);
    ASSERT_TRUE(waitFor([&] {
        if (programtest::ButtonDrawnEnabled(xtest::grabScreen(r.x), move))
            return true;
        xtest::clickScreen(r.x, row.x(), row.y());
        return false;
    }, 30s)) << "no defect to select";
}

Act InDefectList(QPoint button)
{
    return [=](Road& r) {
        ASSERT_NO_FATAL_FAILURE(SelectFirstDefect(r));
        ASSERT_NO_FATAL_FAILURE(TouchEnabled(button)(r));
    };
}

// The prefix typed on the name dialog's own keys, and its SAVE.
void TypePrefix(Road& r)
{
    const programtest::NameDialogTouch keys(r.TopRect());
    keys.Type(r.x, QStringLiteral("qa"));
    const bool typed = waitFor([&] {
        const QImage shot = xtest::grabScreen(r.x);
        int dark = 0;
        for (int y = keys.Edit().top(); y <= keys.Edit().bottom(); ++y)
            for (int x = keys.Edit().left(); x <= keys.Edit().right(); ++x)
                dark += shot.valid(x, y) && qGray(shot.pixel(x, y)) < 100;
        return dark > 20;
    }, 10s);
    ASSERT_TRUE(typed) << "nothing typed";
    xtest::clickScreen(r.x, keys.Save().x(), keys.Save().y());
}

// The rows: how each dialog is opened from the page, and how the operator
// ends it afterwards (F12 in a save dialog takes the proposed name).
const Opening PaletteEditor{"COLORING, custom", [](Road& r) {
                                ASSERT_TRUE(programtest::ChooseCustomColouring(r.x, r.pageRect)) << "no COLORING list";
                            }};
const Opening GainDisplay{"View, Gain", Menu(1, 2)};
const Opening ThreeDFull{"3D VIEW, FULL", Menu(5, 0)};
const Opening Probe{"View, Probe", Menu(1, 1)};
const Opening Defects{"View, Defects", Menu(1, 3)};
const Opening SaveType{"File, Save", Menu(0, 1)};
const Opening SaveDialog{"C-scan (F1)", Key("F1"), true};
const Closing Esc{"Esc", Key("Escape")};
const Closing DefectsClose{"CLOSE", Touch(QPoint(45, 545))};
const Closing SaveScan{"F12", Key("F12"), "PP-SXY*.sxy"};

// File, DOCUMENT (below Open, Save and Print, one separator), Report.
void DocumentReport(Road& r)
{
    TouchMenu menu(r.x, r.pageRect);
    const QRect file = menu.OpenBarItem(0);
    ASSERT_FALSE(file.isEmpty()) << "no File menu";
    const QRect document = menu.TouchItem(file, 3, 1);
    ASSERT_FALSE(document.isEmpty()) << "no DOCUMENT menu";
    menu.TouchItem(document, 1);
}

const std::vector<Row>& Rows()
{
    static const std::vector<Row> rows{
        {"palette editor", {PaletteEditor}, {Esc}},
        {"palette editor's save dialog",
         {PaletteEditor, {"SAVE", Touch(QPoint(360, 350))}},
         {{"F12", Key("F12"), "*.qclr"}, Esc}},
        {"gain correction", {GainDisplay}, {Esc}},
        {"gain correction's table", {GainDisplay, {"TABLE", Touch(QPoint(394, 364))}}, {Esc, Esc}},
        {"gain change", {{"Edit, Gain Change", Menu(2, 4)}}, {Esc}},
        {"region histogram", {{"Measurements, Polygon, a region", DrawRegion}}, {Esc}},
        {"ROI editor",
         {{"the top view touched, Edit, ROI", [](Road& r) {
               TouchTopView(r);
               ASSERT_NO_FATAL_FAILURE(Menu(2, 5)(r));
           }}},
         {Esc}},
        {"3D view", {ThreeDFull}, {Esc}},
        {"3D view's save dialog", {ThreeDFull, {"SAVE (F12)", Key("F12")}}, {{"F12", Key("F12"), "IMG*.jpg"}, Esc}},
        {"probe view", {Probe}, {Esc}},
        {"probe view's export", {Probe, {"EXPORT", Touch(QPoint(394, 415))}}, {{"F12", Key("F12"), "DBS*.dbs"}, Esc}},
        {"defect list", {Defects}, {DefectsClose}},
        {"defect list's MOVE",
         {Defects, {"RECALCULATE, the first row, MOVE", InDefectList(QPoint(149, 260))}},
         {{"CANCEL", Touch(QPoint(40, 270))}, DefectsClose},
         true},
        {"defect list's 3D view",
         {Defects, {"RECALCULATE, the first row, 3D VIEW", InDefectList(QPoint(149, 297))}},
         {Esc, DefectsClose},
         true},
        {"open dialog", {{"File, Open", Menu(0, 0)}}, {Esc}},
        {"report's save dialog", {{"File, DOCUMENT, Report", DocumentReport}}, {{"F12", Key("F12"), "DOC*.docx"}}},
        {"save dialog", {SaveType, SaveDialog}, {SaveScan}},
        {"save dialog's prefix keyboard",
         {SaveType, SaveDialog, {"ENTER PREFIX", Touch(QPoint(440 + 75 - 6, 150 + 20 - 25))}},
         {{"qa, SAVE", TypePrefix}, SaveScan}},
    };
    return rows;
}

// Files of that name filter anywhere under the folder.
QSet<QString> FilesUnder(const QString& folder, const char* filter)
{
    QSet<QString> files;
    QDirIterator it(folder, {QString::fromLatin1(filter)}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.insert(it.next());
    return files;
}

enum class Loss { Killed, Hung };

class PPDialogsProgram : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_scan = programtest::RecordedDefectScan(); }

    static QString s_scan;
    static constexpr const char* ScanName = "SXY00001.sxy";

    programtest::VirtualScreen screen{QSize(800, 600)};
    ScanRecording scan{screen};
    Road road;

    // A window other than the road's with the keyboard (0: none came).
    unsigned long NewFocus(std::chrono::milliseconds limit = 30s)
    {
        unsigned long w = 0;
        waitFor([&] {
            w = xtest::focusWindow(screen.x());
            return w != 0 && !Known(w);
        }, limit);
        return w != 0 && !Known(w) ? w : 0;
    }
    bool Known(unsigned long w) const
    {
        return w == road.main || w == road.page
               || std::find(road.dialogs.begin(), road.dialogs.end(), w) != road.dialogs.end();
    }

    // The row's dialogs opened, one over the other.
    void OpenDialogs(const Row& row)
    {
        for (const Opening& o : row.open) {
            SCOPED_TRACE(o.what);
            ASSERT_NO_FATAL_FAILURE(o.act(road));
            const unsigned long dialog = NewFocus();
            if (!dialog)
                KeepShot(xtest::grabScreen(screen.x()), "ppdialogs-not-opened");
            ASSERT_NE(dialog, 0u) << "no dialog; " << qPrintable(scan.Prog().errors().right(2000));
            if (o.replacesTop)
                road.dialogs.pop_back();
            road.dialogs.push_back(dialog);
            // Drawn before the next touch.
            programtest::SettledScreen(screen.x(), road.TopRect());
        }
    }

    // The box of the loss, once it has the keyboard over whatever was on
    // top, owned by that window (a window manager keeps it over its owner),
    // answered with Enter: it goes, and what was on top has the keyboard
    // again.
    void AnswerLossBox(std::chrono::milliseconds limit)
    {
        const unsigned long box = NewFocus(limit);
        if (!box)
            KeepShot(xtest::grabScreen(screen.x()), "ppdialogs-no-box");
        ASSERT_NE(box, 0u) << "the loss went unseen; " << qPrintable(scan.Prog().errors().right(2000));
        const unsigned long under = road.page ? road.Top() : road.main;
        EXPECT_EQ(xtest::transientFor(screen.x(), box), under)
            << "the box is owned by " << qPrintable(xtest::windowTitle(screen.x(), xtest::transientFor(screen.x(), box)))
            << ", not by " << qPrintable(xtest::windowTitle(screen.x(), under));
        scan.Key("Return");
        const bool answered = waitFor([&] {
            return xtest::windowRect(screen.x(), box).isEmpty() && xtest::focusWindow(screen.x()) == under;
        }, 20s);
        if (!answered)
            KeepShot(xtest::grabScreen(screen.x()), "ppdialogs-box-answered");
        ASSERT_TRUE(answered) << "the box stays, or what was under it has not the keyboard; "
                              << qPrintable(scan.Prog().errors().right(3000));
    }

    // The row's dialogs ended by the operator, innermost first: each goes,
    // the one under it has the keyboard again; a save writes its file.
    void CloseDialogs(const Row& row)
    {
        ASSERT_EQ(row.close.size(), road.dialogs.size());
        for (const Closing& c : row.close) {
            SCOPED_TRACE(c.what);
            const QSet<QString> before = c.saved ? FilesUnder(testsupport::homeDir(), c.saved) : QSet<QString>();
            const unsigned long dialog = road.Top();
            ASSERT_NO_FATAL_FAILURE(c.act(road));
            if (c.saved) {
                const bool written = waitFor([&] { return FilesUnder(testsupport::homeDir(), c.saved) != before; }, 30s);
                if (!written)
                    KeepShot(xtest::grabScreen(screen.x()), "ppdialogs-not-saved");
                ASSERT_TRUE(written) << "no " << c.saved << " written; " << qPrintable(scan.Prog().errors().right(2000));
            }
            road.dialogs.pop_back();
            const bool ended = waitFor([&] {
                return xtest::windowRect(screen.x(), dialog).isEmpty() && xtest::focusWindow(screen.x()) == road.Top();
            }, 20s);
            if (!ended)
                KeepShot(xtest::grabScreen(screen.x()), "ppdialogs-not-closed");
            ASSERT_TRUE(ended) << "the dialog stays, or the one under it has not the keyboard; "
                               << qPrintable(scan.Prog().errors().right(2000));
        }
    }
    // One row's road with the instrument lost as `loss` says.
    void Ride(const Row& row, Loss loss)
    {
    road = Road{};
    road.x = screen.x();
    ASSERT_NO_FATAL_FAILURE(scan.Start({}));
    ASSERT_TRUE(QDir().mkpath(scan.ScanFolder()));
    ASSERT_TRUE(QFile::copy(s_scan, scan.ScanFolder() + QLatin1Char('/') + ScanName));
    ASSERT_NO_FATAL_FAILURE(scan.OpenCScanPage());
    road.main = xtest::windowAt(screen.x(), 5, 5);
    ASSERT_NO_FATAL_FAILURE(scan.OpenStoredScan(QString::fromLatin1(ScanName), &road.page));
    road.pageRect = xtest::windowRect(screen.x(), road.page);
    ASSERT_NO_FATAL_FAILURE(OpenDialogs(row));
    KeepShot(xtest::grabScreen(screen.x()), "ppdialogs-open");

    if (loss == Loss::Killed) {
        // The connections close: the box comes over the dialog.
        scan.Sim().kill();
        ASSERT_NO_FATAL_FAILURE(AnswerLossBox(60s));
        EXPECT_FALSE(xtest::windowRect(screen.x(), road.page).isEmpty()) << "the page went";
        for (unsigned long d : road.dialogs)
            EXPECT_FALSE(xtest::windowRect(screen.x(), d).isEmpty()) << "a dialog went";
    } else {
        // Silent: the page of a stored file asks the instrument for
        // nothing, so nothing is found missing until the C-scan page
        // asks for frames again.
        scan.Sim().stop();
    }
    ASSERT_TRUE(programtest::NoSanitizerReport(scan.Prog().errors())) << qPrintable(scan.Prog().errors().right(4000));

    ASSERT_NO_FATAL_FAILURE(CloseDialogs(row));
    // File -> Exit: below Open, Save, Print and Print To Word, and two
    // separators (Export is not shown).
    TouchMenu menu(screen.x(), road.pageRect);
    const QRect file = menu.OpenBarItem(0);
    ASSERT_FALSE(file.isEmpty()) << "no File menu";
    menu.TouchItem(file, 4, 2);
    if (row.defectsChanged) {
        // The defects found are not saved: Yes, leave them.
        const unsigned long page = road.page, main = road.main;
        ASSERT_NE(programtest::WaitForFocus(screen.x(), [&](unsigned long w, const QString& title) {
            return w != page && w != main && title == QLatin1String("TARVEN Kelmora");
        }), 0u) << "nothing asked; " << qPrintable(scan.Prog().errors().right(2000));
        scan.Key("Return");
    }
    ASSERT_TRUE(waitFor([&] { return xtest::windowRect(screen.x(), road.page).isEmpty(); }, 20s))
        << "Exit did not close the page";
    road.page = 0;
    if (loss == Loss::Hung) {
        ASSERT_NO_FATAL_FAILURE(AnswerLossBox(60s));
    }
    const bool connect = waitFor([&] {
        return scan.ConnectPageShown() && xtest::focusWindow(screen.x()) == road.main;
    }, 30s);
    if (!connect)
        KeepShot(xtest::grabScreen(screen.x()), "ppdialogs-no-connect");
    ASSERT_TRUE(connect) << "no connect page with the keyboard; " << qPrintable(scan.Prog().errors().right(3000));
    EXPECT_EQ(scan.DialogOnTop(), 0u) << "a window left over";
    scan.Key("Escape");
    ASSERT_TRUE(waitFor([&] { return scan.MainMenuShown() && xtest::focusWindow(screen.x()) == road.main; }, 20s))
        << "no main menu";
    scan.Key("F4");
    EXPECT_TRUE(scan.Prog().endsCleanly()) << qPrintable(scan.Prog().errors().right(4000));
    }
};

QString PPDialogsProgram::s_scan;

// The live B-scan page from the starter file, gate A on, SCAN; on the C-scan
// page OPEN of a stored scan; on its post-processing page the row's dialogs.
// The instrument goes: killed, its box comes over the dialog, owned by it,
// and Enter answers it; hung (silent with its connections open), nothing is awaited
// from it while the page of the stored file is up, so it is told once the
// C-scan page asks for frames again. Either way the page stays with its
// dialogs, which the operator ends as ever (a save writes its file); EXIT
// of the page, and since the C-scan page holds no recording of its own the
// connect page follows with the keyboard; Esc, F4: the program ends cleanly,
// with no sanitizer report on the way.
TEST_F(PPDialogsProgram, LostInstrumentUnderAPostProcessingDialogLeavesThePageAndTheDialogToTheOperator)
{
    ASSERT_FALSE(s_scan.isEmpty()) << "no scan recorded";
    for (const Row& row : Rows())
        for (Loss loss : {Loss::Killed, Loss::Hung}) {
            SCOPED_TRACE(std::string(row.name) + (loss == Loss::Killed ? ", killed" : ", hung"));
            Ride(row, loss);
            // A silent instrument wakes before the next row's starts.
            scan.Sim().resume();
        }
}

} // namespace
