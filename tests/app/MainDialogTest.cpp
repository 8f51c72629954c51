// The main dialog: the navigation table, the menu pages with their buttons,
// keys and dialogs, the encoder flow, the resize timer and the placement.

#include "MainDlgTestSupport.h"

#include "app/CBrevantDlg.h"
#include "app/CDLG_LangSel.h"
#include "app/CDLG_LargeMenu.h"
#include "app/CDLG_MeasUnitSel.h"
#include "app/CDLG_YesNoSelect.h"
#include "app/CLangBox.h"
#include "app/PageFactory.h"
#include "app/PageNavigation.h"
#include "app/Printers.h"
#include "common/Globals.h"
#include "link/CClnSocket.h"
#include "platform/Messages.h"
#include "platform/RegKey.h"
#include "setup/CInstrumentSetup.h"
#include "ui/CDLG_OptionSelect.h"
#include "ui/CDialogNC.h"
#include "ui/CSmallButton.h"

#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QScreen>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <chrono>
#include <typeinfo>

using namespace std::chrono_literals;
using maindlgtest::FakePage;

namespace {

using Pair = std::pair<int, int>;

// What the fake factory and the fake modal runner saw.
struct Record
{
    std::vector<QString> dialogs;            // class of every dialog run, in order
    int nextResult = IDOK;                   // what the runner returns
    std::function<void(QDialog*)> onRun;     // acts inside the "modal run"
    // These four start at values that the encoder flow does not leave behind. A -1 means that no
    // encoder settings dialog was made, and the two handles start at 1 so that a 0 read later was
    // really recorded during the run.
    BOOL encPortFlag = -1;
    int encSetupType = -1;
    HWND keyTargetAtEncRun = 1;
    HWND dataWndAtEncRun = 1;
    CInstrumentSetup* fileSetup = nullptr;   // what the online file page opened
    bool failFilePage = false;
};

QString className(const QDialog* d)
{
    if (dynamic_cast<const CDLG_OptionSelect*>(d)) return QStringLiteral("OptionSelect");
    if (dynamic_cast<const CDLG_YesNoSelect*>(d)) return QStringLiteral("YesNoSelect");
    if (dynamic_cast<const CDLG_MeasUnitSel*>(d)) return QStringLiteral("MeasUnitSel");
    if (dynamic_cast<const CDLG_LangSel*>(d)) return QStringLiteral("LangSel");
    return d->objectName();
}

// The pages made here carry their kind and argument in their text, for example "file 0" or "bscan
// 1", and describe() returns that text for the comparisons. The lambdas hold the record by
// reference, so it must outlive the factory.
app::PageFactory fakeFactory(Record& r)
{
    app::PageFactory f;
    f.connectPage = [](int mode) { return new FakePage(QStringLiteral("connect %1").arg(mode)); };
    f.fileSelectionPage = [&r](int mode) -> CChildDialog* {
        if (r.failFilePage)
            return nullptr;
        // Only mode 0, the online page, gets a setup. Mode 1, reached from the main menu, has none
        // to hand on.
        return new FakePage(QStringLiteral("file %1").arg(mode), mode == 0 ? r.fileSetup : nullptr);
    };
    f.bscanPage = [](CInstrumentSetup* s, BOOL open) { return new FakePage(QStringLiteral("bscan %1").arg(open), s); };
    f.cscanPage = [](CInstrumentSetup* s) { return new FakePage(QStringLiteral("cscan"), s); };
    // Taking the setup clears the page's pointer, so the setup is held by one page at a time and
    // the sender no longer refers to it when it is destroyed. The cast relies on this factory
    // making the file, B-scan and C-scan pages as FakePage.
    auto take = [](CChildDialog* page) {
        auto* fake = static_cast<FakePage*>(page);
        CInstrumentSetup* s = fake->setup;
        fake->setup = nullptr;
        return s;
    };
    f.takeFileSetup = take;
    f.takeBScanSetup = take;
    f.takeCScanSetup = take;
    auto named = [](QWidget* parent, const char* name) {
        auto* d = new QDialog(parent);
        d->setObjectName(QString::fromLatin1(name));
        return d;
    };
    f.encSettingsDialog = [&r, named](QWidget* parent, BOOL portFlag, CInstrumentSetup* setup) -> QDialog* {
        r.encPortFlag = portFlag;
        r.encSetupType = setup ? setup->GetType() : -1;
        return named(parent, "EncSettings");
    };
    f.encIncrementDialog = [named](QWidget* parent) -> QDialog* { return named(parent, "EncIncrement"); };
    f.printerSelDialog = [named](QWidget* parent) -> QDialog* { return named(parent, "PrinterSel"); };
    // No event loop runs here: the dialog counts as finished when this returns. The name is
    // recorded first, then the window globals as they stand before onRun can change them.
    // nextResult is read last, so onRun can still decide the result of the very dialog it is
    // given.
    f.runModal = [&r](QWidget*, QDialog* d) {
        r.dialogs.push_back(className(d));
        if (d->objectName() == QLatin1String("EncSettings")) {
            r.keyTargetAtEncRun = g_windows.keyTargetWnd;
            r.dataWndAtEncRun = g_windows.dataWnd;
        }
        if (r.onRun)
            r.onRun(d);
        return r.nextResult;
    };
    return f;
}

// Gives the page as text, so that a failed comparison prints what was really open. Real menus show
// their menu number and fake pages the text they were made with.
QString describe(const CChildDialog* page)
{
    if (!page)
        return QStringLiteral("none");
    if (auto* menu = dynamic_cast<const CDLG_LargeMenu*>(page))
        return QStringLiteral("menu %1").arg(menu->MenuId());
    if (auto* fake = dynamic_cast<const FakePage*>(page))
        return fake->what;
    return QStringLiteral("?");
}

// Pages of the dialog that are still alive.
int livePages(const CBrevantDlg& dlg)
{
    int n = 0;
    // A destroyed page can stay a child object until its deferred delete runs, so counting
    // children alone would count it too. The window check leaves out pages whose handle is already
    // gone.
    for (CChildDialog* page : dlg.findChildren<CChildDialog*>(Qt::FindDirectChildrenOnly))
        n += platform::IsWindow(page->GetSafeHwnd()) ? 1 : 0;
    return n;
}

// Sends the message that a page uses to ask for the next one. The send is synchronous, so the new
// page can be checked on return; the encoder flow of pair (5, 3) is the exception and needs an
// event loop.
void navigate(CBrevantDlg& dlg, Pair p)
{
    platform::SendMessage(dlg.GetSafeHwnd(), WM_NAVIGATE, WPARAM(p.first), LPARAM(p.second));
}

// The target is read anew at each call, so a series of keys follows the page changes. With keys 2
// and 3 from the main menu, the first opens menu 3 and the second goes to menu 3, which opens menu
// 6.
void key(int k)
{
    platform::SendMessage(g_windows.keyTargetWnd, WM_KEYPAD_KEY, WPARAM(k), 0);
}

class MainDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::RegistryStore::current().resetToMemory();
        // These are the second language's texts for the three buttons of menu 4, which the
        // language test reads after choosing row 1.
        ASSERT_TRUE(maindlgtest::LoadLanguages({{13, QStringLiteral("ZURUECK")},
                                                {14, QStringLiteral("SPRACHE")},
                                                {15, QStringLiteral("EINHEITEN")}}));
        // The real services are copied before they are replaced, so that TearDown can put them
        // back. The replacements keep the tests independent of the printers installed on the
        // machine.
        m_printers = app::Printers();
        // The list is read from the fixture at each call, so a test can change the printers
        // between two dialogs.
        app::Printers().localPrinters = [this] { return printers; };
        app::Printers().defaultPrinter = [] { return QString(); };
        app::Printers().setDefaultPrinter = [](const QString&) { return true; };
        m_factory = std::make_unique<app::ScopedPageFactory>(fakeFactory(record));
    }
    void TearDown() override
    {
        // The fake factory goes first, while the record its lambdas refer to still exists.
        m_factory.reset();
        app::Printers() = m_printers;
        // Runs the deletes still pending, so that no page object of this test lives on into the
        // next one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        g_langDb.Clear();
        g_program.instrumentModel = -1;
        g_link.encoderPortOption = 0;
        g_windows.keyTargetWnd = 0;
        g_windows.dataWnd = 0;
        g_windows.mainWnd = 0;
        platform::RegistryStore::current().resetToMemory();
    }

    Record record;
    QStringList printers;

private:
    std::unique_ptr<app::ScopedPageFactory> m_factory;
    app::PrinterServices m_printers;
};

} // namespace

// Checks the table itself, without a dialog. The loops cover kinds -1 to 12 and choices -1 to 6,
// which is 14 x 8 = 112 pairs. The 22 rows must match in each field and the other 90 must not be
// found, so a pair added to the table needs a row here as well.
TEST(NavigationTable, EveryPairGivesItsStepAndOthersNothing)
{
    using app::NextPage;
    using app::PageSlot;
    struct Row
    {
        Pair pair;
        PageSlot destroyed;
        NextPage next;
        int argument;
        bool takesSetup;
        // True for one pair only, (7, 1), which goes back from the online file page to the connect
        // page.
        bool releasesUnicast;
    };
    const Row rows[] = {
        {{1, 1}, PageSlot::Menu, NextPage::Connect, 1, false, false},
        {{1, 2}, PageSlot::Menu, NextPage::Menu, 3, false, false},
        {{1, 3}, PageSlot::Menu, NextPage::FileSelection, 1, false, false},
        {{1, 4}, PageSlot::Menu, NextPage::EndProgram, 0, false, false},
        {{2, 1}, PageSlot::Menu, NextPage::Menu, 4, false, false},
        {{2, 2}, PageSlot::Menu, NextPage::Menu, 5, false, false},
        {{2, 3}, PageSlot::Menu, NextPage::Menu, 6, false, false},
        {{2, 4}, PageSlot::Menu, NextPage::Menu, 2, false, false},
        {{3, 1}, PageSlot::Menu, NextPage::Menu, 3, false, false},
        {{4, 1}, PageSlot::Menu, NextPage::Menu, 3, false, false},
        {{5, 1}, PageSlot::Connect, NextPage::FileSelection, 0, false, false},
        {{5, 2}, PageSlot::Connect, NextPage::Menu, 2, false, false},
        {{5, 3}, PageSlot::Connect, NextPage::EncoderFlow, 0, false, false},
        {{5, 4}, PageSlot::Connect, NextPage::Menu, 6, false, false},
        {{6, 1}, PageSlot::Menu, NextPage::Menu, 3, false, false},
        {{6, 2}, PageSlot::Menu, NextPage::Connect, 2, false, false},
        {{7, 1}, PageSlot::File, NextPage::Connect, 1, false, true},
        {{7, 2}, PageSlot::File, NextPage::BScan, 1, true, false},
        {{8, 1}, PageSlot::BScan, NextPage::FileSelection, 0, false, false},
        {{8, 2}, PageSlot::BScan, NextPage::CScan, 0, true, false},
        {{9, 1}, PageSlot::CScan, NextPage::BScan, 0, true, false},
        {{10, 1}, PageSlot::File, NextPage::Menu, 2, false, false},
    };
    std::map<Pair, const Row*> table;
    for (const Row& r : rows)
        table[r.pair] = &r;
    for (int kind = -1; kind <= 12; ++kind) {
        for (int choice = -1; choice <= 6; ++choice) {
            const app::NavigationStep s = app::LookUpNavigation(kind, choice);
            const auto it = table.find({kind, choice});
            SCOPED_TRACE(testing::Message() << "(" << kind << ", " << choice << ")");
            if (it == table.end()) {
                EXPECT_FALSE(s.found);
                continue;
            }
            const Row& r = *it->second;
            EXPECT_TRUE(s.found);
            EXPECT_EQ(s.destroyed, r.destroyed);
            EXPECT_EQ(s.next, r.next);
            EXPECT_EQ(s.argument, r.argument);
            EXPECT_EQ(s.takesSetup, r.takesSetup);
            EXPECT_EQ(s.releasesUnicastSocket, r.releasesUnicast);
        }
    }
}

TEST(MenuLayout, ButtonsAndStatusLineOnTheScreen)
{
    struct Case
    {
        int count;
        QSize screen;
        std::vector<int> tops;
        int height;
        int x;
    };
    // The buttons are 400 wide and centred: (800 - 400) / 2 = 200, and (1025 - 400) / 2 = 312
    // after rounding down. The tops belong to an 800 x 600 area that is itself centred, so a
    // height of 769 moves them down by 169 / 2 = 84, for example from 70 to 154. Six buttons are
    // 80 high instead of 90 and sit closer together.
    const Case cases[] = {
        {4, {800, 600}, {70, 185, 300, 415}, 90, 200},
        {3, {800, 600}, {140, 255, 370}, 90, 200},
        {2, {800, 600}, {170, 300}, 90, 200},
        {1, {800, 600}, {255}, 90, 200},
        {6, {800, 600}, {30, 120, 210, 300, 390, 480}, 80, 200},
        {4, {1025, 769}, {154, 269, 384, 499}, 90, 312},
    };
    for (const Case& c : cases) {
        const auto layout = CDLG_LargeMenu::ComputeLayout(c.count, c.screen);
        ASSERT_EQ(layout.count, c.count);
        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ(layout.buttons[std::size_t(i)], QRect(c.x, c.tops[std::size_t(i)], 400, c.height))
                << c.count << " buttons, button " << i;
        // 10 pixels under the last button, its width, 15 high.
        EXPECT_EQ(layout.status, QRect(c.x, c.tops.back() + c.height + 10, 400, 15)) << c.count;
    }
}

TEST_F(MainDialog, StartsOnTheMainMenuWithItsButtonsTextsAndVersion)
{
    CBrevantDlg dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(g_windows.mainWnd, dlg.GetSafeHwnd());
    CDLG_LargeMenu* menu = dlg.MenuPage();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(dlg.ActivePage(), menu);
    EXPECT_EQ(menu->MenuId(), 2);
    EXPECT_EQ(g_windows.keyTargetWnd, menu->GetSafeHwnd());
    EXPECT_EQ(g_windows.dataWnd, menu->GetSafeHwnd());
    EXPECT_FALSE(dlg.AllowMove());
    ASSERT_NE(g_fonts.fontBold, nullptr);
    EXPECT_TRUE(g_fonts.fontBold->bold());

    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    // The layout is computed from the primary screen, as the size differs from machine to machine.
    const auto layout = CDLG_LargeMenu::ComputeLayout(4, screen);
    const QString texts[] = {"SCAN", "SETTINGS", "POST-PROCESSING", "EXIT"};
    for (int i = 0; i < 4; ++i) {
        // The dialog is not shown in this test, so isVisible() would be false for each button.
        // isVisibleTo(menu) asks only whether the button would appear together with its menu.
        EXPECT_TRUE(menu->Button(i)->isVisibleTo(menu));
        EXPECT_EQ(menu->Button(i)->geometry(), layout.buttons[std::size_t(i)]);
        EXPECT_EQ(menu->Button(i)->text(), texts[i]);
    }
    // The menu object has six buttons whatever its number; the ones this menu does not use are
    // hidden.
    EXPECT_FALSE(menu->Button(4)->isVisibleTo(menu));
    EXPECT_FALSE(menu->Button(5)->isVisibleTo(menu));
    EXPECT_TRUE(menu->StatusLine()->isVisibleTo(menu));
    EXPECT_EQ(menu->StatusLine()->geometry(), layout.status);
    EXPECT_TRUE(menu->StatusLine()->text().startsWith(QStringLiteral("Version : ")));
}

// Goes through the same 22 pairs as the table test, this time with a real main dialog. Each row
// starts a new dialog, replays the path to the sending page and then sends the pair under test.
TEST_F(MainDialog, EachPairDestroysTheSenderAndCreatesTheNextPage)
{
    struct Row
    {
        std::vector<Pair> path;   // from the main menu to the sender
        Pair pair;
        const char* next;
    };
    // The paths are chains of pairs, each sent by the page that the one before opened. toCScan,
    // for example, goes from the main menu to the connect page, the online file page, the B-scan
    // page and the C-scan page.
    const std::vector<Pair> toMenu3{{1, 2}}, toMenu6{{1, 2}, {2, 3}}, toConnect{{1, 1}};
    const std::vector<Pair> toFile0{{1, 1}, {5, 1}}, toBScan{{1, 1}, {5, 1}, {7, 2}};
    const std::vector<Pair> toCScan{{1, 1}, {5, 1}, {7, 2}, {8, 2}};
    const Row rows[] = {
        {{}, {1, 1}, "connect 1"},         {{}, {1, 2}, "menu 3"},
        {{}, {1, 3}, "file 1"},            {{}, {1, 4}, "none"},
        {toMenu3, {2, 1}, "menu 4"},       {toMenu3, {2, 2}, "menu 5"},
        {toMenu3, {2, 3}, "menu 6"},       {toMenu3, {2, 4}, "menu 2"},
        {{{1, 2}, {2, 1}}, {3, 1}, "menu 3"},
        {{{1, 2}, {2, 2}}, {4, 1}, "menu 3"},
        {toConnect, {5, 1}, "file 0"},     {toConnect, {5, 2}, "menu 2"},
        {toConnect, {5, 3}, "menu 6"},     {toConnect, {5, 4}, "menu 6"},
        {toMenu6, {6, 1}, "menu 3"},       {toMenu6, {6, 2}, "connect 2"},
        {toFile0, {7, 1}, "connect 1"},    {toFile0, {7, 2}, "bscan 1"},
        {toBScan, {8, 1}, "file 0"},       {toBScan, {8, 2}, "cscan"},
        {toCScan, {9, 1}, "bscan 0"},      {{{1, 3}}, {10, 1}, "menu 2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "(" << row.pair.first << ", " << row.pair.second << ")");
        // Made anew for each row and deleted at its end, because the fake pages only pass the
        // pointer along. It must be in the record before the path runs, since the file page reads
        // it when it is made.
        auto* setup = new CInstrumentSetup(CInstrumentSetup::TypeEmpty, 0, 0, false);
        record.fileSetup = setup;
        CBrevantDlg dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
        for (Pair p : row.path)
            navigate(dlg, p);
        CChildDialog* sender = dlg.ActivePage();
        ASSERT_NE(sender, nullptr);
        // The handle and the object are watched separately, because they end at different times:
        // the window is gone when the navigation returns, the object only when its deferred delete
        // runs.
        const HWND senderHandle = sender->GetSafeHwnd();
        QPointer<CChildDialog> senderObject(sender);

        navigate(dlg, row.pair);
        if (row.pair == Pair{5, 3}) {
            // The encoder flow runs once the navigation has returned.
            EXPECT_EQ(dlg.ActivePage(), nullptr);
            EXPECT_TRUE(testsupport::waitFor([&] { return dlg.ActivePage() != nullptr; }));
        }
        EXPECT_EQ(describe(dlg.ActivePage()), QString::fromLatin1(row.next));
        EXPECT_FALSE(platform::IsWindow(senderHandle));
        // No event loop runs in this test, so the deferred deletes are carried out by hand before
        // the object is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(senderObject.isNull());
        // Exactly one page is alive after a step, or none after (1, 4), which ends the program.
        EXPECT_EQ(livePages(dlg), dlg.ActivePage() ? 1 : 0);
        if (row.pair == Pair{1, 4}) {
            EXPECT_EQ(dlg.result(), IDOK);
        }
        // The setup the online file page opened travels from page to page.
        if (auto* fake = dynamic_cast<FakePage*>(dlg.ActivePage());
            fake && (fake->what.startsWith("bscan") || fake->what == "cscan")) {
            EXPECT_EQ(fake->setup, setup);
        }
        delete setup;
    }
}

TEST_F(MainDialog, APairNotInTheTableChangesNothing)
{
    CBrevantDlg dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    navigate(dlg, {1, 2});
    CChildDialog* menu3 = dlg.ActivePage();
    // Choice 5 lies beyond the four of menu 3, kinds 0 and 11 lie on either side of the valid
    // range, and (4, 2) is a known kind with an unknown choice. The page must be the same object
    // with a living window, not a new menu 3.
    for (Pair p : {Pair{2, 5}, Pair{0, 1}, Pair{11, 1}, Pair{4, 2}, Pair{-1, -1}}) {
        navigate(dlg, p);
        EXPECT_EQ(dlg.ActivePage(), menu3);
        EXPECT_TRUE(platform::IsWindow(menu3->GetSafeHwnd()));
    }
}

TEST_F(MainDialog, APageThatCannotBeMadeLeavesTheOperatorOnTheMainMenu)
{
    record.failFilePage = true;
    CBrevantDlg dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    navigate(dlg, {1, 3});
    EXPECT_EQ(describe(dlg.ActivePage()), QStringLiteral("menu 2"));
    // The first menu and the fallback are both menu 2, so the text alone could not show a leftover
    // page; the count does.
    EXPECT_EQ(livePages(dlg), 1);
}

// Model -1 stands for a PC and 4100 for an instrument. The difference matters for Esc on the main
// menu, which ends the program only on a PC.
TEST_F(MainDialog, PanelKeysOnTheMenus)
{
    struct Case
    {
        const char* what;
        int model;
        std::vector<Pair> path;
        std::vector<int> keys;
        const char* expected;
        bool ended;
    };
    const Case cases[] = {
        {"Esc on the main menu of a PC ends the program", -1, {}, {KEYPAD_ESC}, "none", true},
        {"Esc on the main menu of an instrument does nothing", 4100, {}, {KEYPAD_ESC}, "menu 2", false},
        {"key 4 on the main menu ends the program", 4100, {}, {4}, "none", true},
        {"key 4 on a three-button menu is ignored", -1, {{1, 2}, {2, 1}}, {4}, "menu 4", false},
        {"F2, F3 go down to menu 6", -1, {}, {2, 3}, "menu 6", false},
        {"Esc goes back on menu 6", 4100, {{1, 2}, {2, 3}}, {KEYPAD_ESC}, "menu 3", false},
        {"Esc then F1 on menu 3", -1, {{1, 2}}, {KEYPAD_ESC, 1}, "connect 1", false},
        {"keys 5 to 16 and Enter do nothing", -1, {{1, 2}}, {5, 12, 13, 16, KEYPAD_ENTER, KEYPAD_TAB}, "menu 3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the dialog is made, so that the menu finds the right model from its start.
        g_program.instrumentModel = c.model;
        CBrevantDlg dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
        for (Pair p : c.path)
            navigate(dlg, p);
        for (int k : c.keys)
            key(k);
        EXPECT_EQ(describe(dlg.ActivePage()), QString::fromLatin1(c.expected));
        // A new QDialog has result 0, so IDOK shows up only once the program has been ended.
        EXPECT_EQ(dlg.result() == IDOK, c.ended);
    }
}

TEST_F(MainDialog, GoingOnClearsTheKeyTargetAndOnlyTheScanButtonTheDataWindow)
{
    CBrevantDlg dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    const HWND main = dlg.MenuPage()->GetSafeHwnd();
    // SETTINGS leaves the data window; the new menu takes both again.
    key(2);
    EXPECT_EQ(describe(dlg.ActivePage()), QStringLiteral("menu 3"));
    EXPECT_NE(g_windows.dataWnd, main);
    navigate(dlg, {2, 4});
    // Set by hand, so that the 0 expected below can only come from the key and not from an earlier
    // step.
    g_windows.dataWnd = dlg.MenuPage()->GetSafeHwnd();
    key(1);
    EXPECT_EQ(describe(dlg.ActivePage()), QStringLiteral("connect 1"));
    EXPECT_EQ(g_windows.dataWnd, 0u);
    // The fake connect page takes neither window for itself, so what the menu cleared on leaving
    // is still 0 here.
    EXPECT_EQ(g_windows.keyTargetWnd, 0u);
}

TEST_F(MainDialog, PrinterButtonNeedsALocalPrinter)
{
    for (bool withPrinter : {false, true}) {
        // Set before the dialog is made, because the button's state is settled when menu 5 opens.
        printers = withPrinter ? QStringList{QStringLiteral("Office")} : QStringList{};
        CBrevantDlg dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
        navigate(dlg, {1, 2});
        navigate(dlg, {2, 2});
        CDLG_LargeMenu* menu = dlg.MenuPage();
        ASSERT_EQ(menu->MenuId(), 5);
        EXPECT_EQ(menu->Button(0)->isEnabled(), withPrinter);
        record.dialogs.clear();
        // The key must respect the disabled button: without a printer it runs no dialog, and the
        // key target stays on the menu in both passes.
        key(1);
        EXPECT_EQ(record.dialogs, withPrinter ? std::vector<QString>{"PrinterSel"} : std::vector<QString>{});
        EXPECT_EQ(g_windows.keyTargetWnd, menu->GetSafeHwnd());
    }
}

TEST_F(MainDialog, PalettePrintingIsAskedStoredAndKept)
{
    g_reports.printColorPalette = 1;
    CBrevantDlg dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    navigate(dlg, {1, 2});
    navigate(dlg, {2, 2});
    QString question;
    BOOL shownValue = -1;
    // The fake runner does not start the dialog, so the hook initialises it and presses the keys
    // itself. The question and the radio button are read after OnInitDialog, which fills them, and
    // before the keys change the choice.
    record.onRun = [&](QDialog* d) {
        auto* yesNo = static_cast<CDLG_YesNoSelect*>(d);
        yesNo->OnInitDialog();
        question = yesNo->question;
        shownValue = yesNo->YesRadio()->isChecked();
        yesNo->OnPanelKey(2, 0);              // no
        yesNo->OnPanelKey(KEYPAD_ENTER, 0);   // save
    };
    key(2);
    EXPECT_EQ(record.dialogs, std::vector<QString>{"YesNoSelect"});
    EXPECT_EQ(question, QStringLiteral("Print the colour palette with the pictures?"));
    EXPECT_EQ(shownValue, 1);
    EXPECT_EQ(g_reports.printColorPalette, 0);
    platform::RegKey k;
    // The 9 is neither yes nor no, so the 0 read below must come from the registry.
    DWORD stored = 9;
    ASSERT_TRUE(k.open(u"Software\\TARVEN\\Kelmora"));
    EXPECT_EQ(k.queryDWord(u"PrintColorPalette", stored), platform::RegStatus::Ok);
    EXPECT_EQ(stored, 0u);
}

TEST_F(MainDialog, ChoosingALanguageRetextsTheMenuAtOnce)
{
    CBrevantDlg dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    navigate(dlg, {1, 2});
    navigate(dlg, {2, 1});
    CDLG_LargeMenu* menu = dlg.MenuPage();
    ASSERT_EQ(menu->MenuId(), 4);
    EXPECT_EQ(menu->Button(0)->text(), QStringLiteral("LANGUAGE"));
    // Both start at the value opposite to the expected one, so the checks fail if the hook never
    // runs.
    bool disabledWhileOpen = false;
    HWND targetWhileOpen = 1;
    record.onRun = [&](QDialog* d) {
        disabledWhileOpen = !menu->isEnabled();
        targetWhileOpen = g_windows.keyTargetWnd;
        if (auto* lang = dynamic_cast<CDLG_LangSel*>(d)) {
            // Create fills the list, and choosing row 1 switches the language at once, without OK.
            // The menu must therefore show the new texts as soon as the runner returns.
            lang->Create();
            lang->LangBox()->setCurrentRow(1);
        }
    };
    key(1);
    EXPECT_EQ(record.dialogs, std::vector<QString>{"LangSel"});
    EXPECT_TRUE(disabledWhileOpen);
    EXPECT_EQ(targetWhileOpen, 0u);
    EXPECT_EQ(menu->Button(0)->text(), QStringLiteral("SPRACHE"));
    EXPECT_EQ(menu->Button(1)->text(), QStringLiteral("EINHEITEN"));
    EXPECT_EQ(menu->Button(2)->text(), QStringLiteral("ZURUECK"));
    EXPECT_TRUE(menu->isEnabled());
    // The keys work on the menu again.
    EXPECT_EQ(g_windows.keyTargetWnd, menu->GetSafeHwnd());
    // The hook is still set, but its cast fails for the unit dialog, so this run only records the
    // name.
    key(2);
    EXPECT_EQ(record.dialogs.back(), QStringLiteral("MeasUnitSel"));
}

TEST_F(MainDialog, EncoderIncrementRunsFromMenu6)
{
    CBrevantDlg dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    navigate(dlg, {1, 2});
    navigate(dlg, {2, 3});
    // The button runs a dialog and stays on the page. It does not send the pair (6, 2), which
    // would open the connect page.
    key(2);
    EXPECT_EQ(record.dialogs, std::vector<QString>{"EncIncrement"});
    EXPECT_EQ(describe(dlg.ActivePage()), QStringLiteral("menu 6"));
}

namespace {

// Two connected sockets to a local listener, as g_link.commandSocket and
// g_link.dataSocket.
class LocalLink
{
public:
    // Port 0 lets the system pick a free port, so tests running side by side do not collide. The
    // constructor waits for both connections, but it does not report a timeout; the test asks
    // connected() for that.
    LocalLink()
    {
        server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        for (CClnSocket** s : {&g_link.commandSocket, &g_link.dataSocket}) {
            *s = new CClnSocket;
            (*s)->Connect(QStringLiteral("127.0.0.1"), nullptr, nullptr, nullptr, server.serverPort());
        }
        testsupport::waitFor([] { return g_link.commandSocket->IsConnected() && g_link.dataSocket->IsConnected(); });
    }
    // The encoder flow only disconnects the sockets, so they are deleted here. The globals are
    // cleared so that no later test finds a dangling pointer.
    ~LocalLink()
    {
        delete g_link.commandSocket;
        delete g_link.dataSocket;
        g_link.commandSocket = nullptr;
        g_link.dataSocket = nullptr;
    }
    // True while either socket is connected, so a false result after the flow proves that both
    // were closed.
    bool connected() const { return g_link.commandSocket->IsConnected() || g_link.dataSocket->IsConnected(); }

    QTcpServer server;
};

} // namespace

// The flow starts from the connect page. Without an encoder port the settings dialog runs directly
// with port flag 0. With one, the option dialog comes first: option 0 gives flag 1, option 1 gives
// flag 0, and Cancel skips the settings. Each way must close the link and end on menu 6.
TEST_F(MainDialog, EncoderFlowChoosesTheSourceAndAlwaysDisconnects)
{
    struct Case
    {
        const char* what;
        BOOL portOption;
        int result;        // of the option dialog
        int option;        // chosen there
        std::vector<QString> dialogs;
        BOOL portFlag;
    };
    const Case cases[] = {
        {"no encoder port: no choice, port flag clear", 0, IDOK, 0, {"EncSettings"}, 0},
        {"encoder port, first option", 1, IDOK, 0, {"OptionSelect", "EncSettings"}, 1},
        {"encoder port, second option", 1, IDOK, 1, {"OptionSelect", "EncSettings"}, 0},
        {"encoder port, cancelled", 1, IDCANCEL, 0, {"OptionSelect"}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Besides the recorded values this drops the hook of the previous case, which refers to
        // locals that no longer exist.
        record = Record();
        g_link.encoderPortOption = c.portOption;
        // Declared before the dialog, so the sockets outlive it.
        LocalLink link;
        ASSERT_TRUE(link.connected());
        CBrevantDlg dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
        navigate(dlg, {1, 1});
        QString title, valueTexts;
        record.onRun = [&](QDialog* d) {
            if (auto* select = dynamic_cast<CDLG_OptionSelect*>(d)) {
                select->OnInitDialog();
                title = select->TitleLabel()->text();
                valueTexts = select->Radio(0)->text() + "|" + select->Radio(1)->text();
                select->OnOption(c.option);
                // The runner returns nextResult after this hook, so the value applies to the
                // option dialog itself. The settings dialog sets it back to IDOK.
                record.nextResult = c.result;
            } else {
                record.nextResult = IDOK;
            }
        };
        navigate(dlg, {5, 3});
        // The flow runs only after navigate() has returned, and there is no active page until it
        // has finished.
        ASSERT_TRUE(testsupport::waitFor([&] { return dlg.ActivePage() != nullptr; }));
        EXPECT_EQ(record.dialogs, c.dialogs);
        EXPECT_EQ(record.encPortFlag, c.portFlag);
        // A flag of -1 means that the settings dialog was never made, so there is nothing recorded
        // to compare.
        if (c.portFlag != -1) {
            EXPECT_EQ(record.encSetupType, CInstrumentSetup::TypeGeneral49);
            EXPECT_EQ(record.keyTargetAtEncRun, 0u);
            EXPECT_EQ(record.dataWndAtEncRun, 0u);
        }
        if (c.portOption) {
            EXPECT_EQ(title, QStringLiteral("Encoder input"));
            EXPECT_EQ(valueTexts, QStringLiteral("Instrument encoder port|Encoder box"));
        }
        EXPECT_FALSE(link.connected());
        EXPECT_EQ(describe(dlg.ActivePage()), QStringLiteral("menu 6"));
    }
}

TEST_F(MainDialog, SizeChangesRelayoutAtOnceAndTellThePage500msAfterTheLast)
{
    CBrevantDlg dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    navigate(dlg, {1, 1});
    auto* page = dynamic_cast<FakePage*>(dlg.ActivePage());
    ASSERT_NE(page, nullptr);
    const int layoutsBefore = page->layouts;
    QElapsedTimer sinceLast;
    // The changes come about 200 ms apart, at 0, 200 and 400 ms. A timer that was not restarted
    // would fire near 500 ms, only 100 ms after the last change; a restarted one fires near 900
    // ms. The limit of 480 below leaves some room for timer accuracy.
    for (int i = 0; i < 3; ++i) {
        dlg.OnSize();
        sinceLast.start();
        testsupport::pump(200ms);
    }
    EXPECT_EQ(page->layouts, layoutsBefore + 3);
    EXPECT_NE(dlg.ResizeTimer(), 0u);
    EXPECT_TRUE(testsupport::waitFor([&] { return page->resizeDone > 0; }, 3s));
    // Counted from the last change: the earlier ones were restarted.
    EXPECT_GE(sinceLast.elapsed(), 480);
    // Longer than the 500 ms period, so a timer that kept running would raise the count to 2.
    testsupport::pump(700ms);
    EXPECT_EQ(page->resizeDone, 1);
    EXPECT_EQ(dlg.ResizeTimer(), 0u);

    // Navigation drops a pending timer.
    dlg.OnSize();
    // The timer was meant for the page that is now being left, so the next page must not receive
    // its message.
    navigate(dlg, {5, 2});
    EXPECT_EQ(dlg.ResizeTimer(), 0u);
}

TEST_F(MainDialog, KeepsItsPlacementAndCannotBeClosed)
{
    CBrevantDlg dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.show();
    ASSERT_TRUE(testsupport::waitFor([&] { return dlg.isVisible() && (dlg.windowState() & Qt::WindowMaximized); }));
    dlg.setWindowState(Qt::WindowNoState);
    // The dialog takes its maximised state back through events, so the test waits for it instead
    // of checking at once.
    EXPECT_TRUE(testsupport::waitFor([&] { return bool(dlg.windowState() & Qt::WindowMaximized); }));
    EXPECT_FALSE(dlg.close());
    EXPECT_TRUE(dlg.isVisible());
    // Neither does Esc reaching the dialog itself.
    dlg.reject();
    EXPECT_TRUE(dlg.isVisible());
    dlg.hide();
}

TEST_F(MainDialog, ChoiceFourEndsTheModalRunWithOk)
{
    CBrevantDlg dlg;
    // The key goes to the main menu while DoModal runs. Once the run is over, the main window
    // handle is cleared and no page is left.
    maindlgtest::WhenModal([](QWidget*) { key(4); });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(g_windows.mainWnd, 0u);
    EXPECT_EQ(dlg.ActivePage(), nullptr);
}

// The page ends while a dialog of one of its controls runs its loop (a
// number pad opened from a parameter control, the link lost meanwhile):
// the dialog ends as Cancel, and the page, whose child the dialog on the
// control's stack is, goes only once that loop has returned, from the main
// dialog's own loop.
TEST_F(MainDialog, APageEndedUnderItsControlsDialogEndsTheDialogAndGoesFromTheMainLoop)
{
    CBrevantDlg dlg;
    QPointer<CChildDialog> page;
    int padResult = -1;
    bool pageAfterPad = false;
    int deletedAtLevel = -1;
    // Each step below is started by a timer, so that it runs inside the loop it is meant for: this
    // one in the main dialog's loop, and the one that ends the page in the number pad's loop.
    QTimer::singleShot(0, &dlg, [&] {
        navigate(dlg, {1, 3});   // the post-processing file page
        page = dlg.ActivePage();
        ASSERT_NE(page, nullptr);
        // Notes the loop level at which the page is deleted: 1 is the main dialog's own loop, 2
        // would be the number pad's. The main dialog is accepted from a new timer, so that the
        // page's destructor has finished by then.
        QObject::connect(page, &QObject::destroyed, &dlg, [&] {
            deletedAtLevel = platform::LoopLevel();
            QTimer::singleShot(0, &dlg, [&] { dlg.accept(); });
        });
        auto* control = new QWidget(page);
        QTimer::singleShot(0, control, [&] {
            // The dialog holds the front-panel keys as a file dialog does:
            // its page's end, not a timer of the page, gives them back.
            CDialogNC pad(page);
            SetKeysLocked(true);
            g_keyHook.hookPassThrough = 1;
            // Fires inside the pad's loop and ends the page under it. DoModal below then returns
            // Cancel although nobody touched the pad.
            QTimer::singleShot(0, &pad, [&] { navigate(dlg, {10, 1}); });
            padResult = pad.DoModal();
            // Read directly after the pad's loop. The pad is a stack object and a child of the
            // page, so a page deleted earlier would have deleted it as well.
            pageAfterPad = !page.isNull();
        });
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(padResult, IDCANCEL) << "the control's dialog was left open";
    EXPECT_TRUE(pageAfterPad) << "the page went inside its control's dialog";
    EXPECT_EQ(deletedAtLevel, 1);
    EXPECT_TRUE(page.isNull());
    EXPECT_EQ(g_keyHook.keysLocked, 0) << "the ended page's key lock stayed";
    EXPECT_EQ(g_keyHook.hookPassThrough, 0);
}
