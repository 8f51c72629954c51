#include "common/Globals.h"
#include "ui/CChildDialog.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QScreen>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class TestPage : public CChildDialog
{
public:
    TestPage(bool keepOwnSize, QSize templateSize)
        : CChildDialog(196, nullptr, keepOwnSize)
    {
        resize(templateSize);
    }
    void Layout() override { ++layouts; }
    void InitControls() override { calls.push_back("InitControls"); }
    void SetTexts() override { calls.push_back("SetTexts"); }

    int layouts = 0;
    std::vector<std::string> calls;
};

// Stands in for the main dialog: a top-level window with a handle.
class HostWindow : public QWidget, public platform::MessageWindow
{
public:
    explicit HostWindow(QSize client)
    {
        resize(client);
        g_windows.mainWnd = GetSafeHwnd();
    }
    ~HostWindow() override { g_windows.mainWnd = 0; }
};

class PageBase : public ::testing::Test
{
protected:
    void TearDown() override
    {
        g_program.instrumentModel = -1;
        g_windows.keyTargetWnd = 0;
        g_keyHook.keyHookOff = 0;
        g_keyHook.swallowKeys = 0;
    }
};

struct PlacementCase
{
    const char* what;
    QSize parent;
    bool keepOwnSize;
    QSize own;
    QSize minimum;
    QRect expected;
};

} // namespace

TEST_F(PageBase, PlacementFillsCentresAndNeverGoesNegative)
{
    const PlacementCase cases[] = {
        {"fills the client area", {1000, 700}, false, {10, 10}, {800, 600}, {0, 0, 1000, 700}},
        {"own size centred", {1000, 700}, true, {400, 300}, {300, 200}, {300, 200, 400, 300}},
        {"own size, odd sizes", {1001, 701}, true, {401, 301}, {0, 0}, {300, 200, 401, 301}},
        {"own size grown to the minimum", {1000, 700}, true, {400, 300}, {800, 600}, {100, 50, 800, 600}},
        {"host below the minimum: top-left corner", {700, 500}, false, {0, 0}, {800, 600}, {0, 0, 800, 600}},
        {"host narrower only", {700, 900}, false, {0, 0}, {800, 600}, {0, 0, 800, 900}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CChildDialog::ComputePageRect(c.parent, c.keepOwnSize, c.own, c.minimum), c.expected) << c.what;
}

TEST_F(PageBase, APageOfItsOwnLiesOnTheScreen)
{
    const QRect xga(0, 0, 1024, 768);
    // Where it was asked for when the screen holds it there.
    EXPECT_EQ(CChildDialog::PlaceOnScreen(QRect(0, 0, 1280, 1024), {10, 10}, {1024, 768}, {}),
              QRect(10, 10, 1024, 768));
    // A 1024 x 768 screen: in its corner.
    EXPECT_EQ(CChildDialog::PlaceOnScreen(xga, {10, 10}, {1024, 768}, {}), xga);
    // With a window frame the client becomes smaller, the frame on the screen.
    EXPECT_EQ(CChildDialog::PlaceOnScreen(xga, {10, 10}, {1024, 768}, QMargins(4, 25, 4, 4)),
              QRect(4, 25, 1016, 739));
    // A smaller screen with a panel at its top.
    EXPECT_EQ(CChildDialog::PlaceOnScreen(QRect(0, 30, 800, 570), {10, 10}, {1024, 768}, {}),
              QRect(0, 30, 800, 570));
}

TEST_F(PageBase, APageShownOnANarrowerScreenStaysOnItWhenLaidOutAgain)
{
    // A page of its own asking for (10, 10), 1024 x 768, no less, on the
    // test's screen, narrower than that and high enough.
    TestPage page(false, QSize(300, 200));
    page.m_ownMinimum = 1;
    page.m_ownMinWidth = 1024;
    page.m_ownMinHeight = 768;
    const QRect available = page.screen()->availableGeometry();
    ASSERT_TRUE(available.width() < 1024 && available.height() >= 800)
        << available.width() << " x " << available.height();
    page.ShowOnScreen(QPoint(10, 10), QSize(1024, 768));
    EXPECT_TRUE(page.isVisible());
    auto onScreen = [&] {
        // Across, the whole screen, frame included; down, as asked.
        EXPECT_EQ(page.frameGeometry().left(), available.left());
        EXPECT_EQ(page.frameGeometry().width(), available.width());
        EXPECT_EQ(page.geometry().y(), 10);
        EXPECT_EQ(page.height(), 768);
    };
    onScreen();
    EXPECT_EQ(page.minimumSize(), page.size());
    // Its least size went with it: laid out again it is not grown off the
    // screen.
    page.RecalcLayout();
    onScreen();
}

TEST_F(PageBase, CreateMakesItAChildOfTheMainDialogInitialisedAndPlaced)
{
    HostWindow host(QSize(1024, 768));
    host.show();
    TestPage page(false, QSize(10, 10));
    page.SetTitle(QStringLiteral("Connect"));
    ASSERT_TRUE(page.Create());

    EXPECT_EQ(page.parentWidget(), &host);
    EXPECT_TRUE(page.isVisible());
    EXPECT_EQ(page.geometry(), QRect(0, 0, 1024, 768));
    EXPECT_EQ(host.windowTitle(), QStringLiteral("TARVEN Kelmora - Connect"));
    EXPECT_EQ(page.calls, (std::vector<std::string>{"InitControls", "SetTexts"}));
    EXPECT_EQ(page.layouts, 0);   // the pages lay themselves out after this

    page.SetTitle(QString());
    EXPECT_EQ(host.windowTitle(), QStringLiteral("TARVEN Kelmora"));
}

// A page of its own window over the main dialog (the post-processing page)
// leaves the caption of the page below as it was, while it is up, after its
// own title changes and after it ends, whatever ended it.
TEST_F(PageBase, PageOfItsOwnWindowLeavesTheCaptionBelowWhole)
{
    HostWindow host(QSize(1024, 768));
    host.show();
    TestPage below(false, QSize(10, 10));
    below.SetTitle(QStringLiteral("CScan"));
    ASSERT_TRUE(below.Create(&host));
    ASSERT_EQ(host.windowTitle(), QStringLiteral("TARVEN Kelmora - CScan"));
    {
        TestPage above(false, QSize(10, 10));
        above.setParent(&host, Qt::Window);
        above.OnInitDialog();
        EXPECT_EQ(host.windowTitle(), QStringLiteral("TARVEN Kelmora - CScan"));
        above.SetTitle(QStringLiteral("scan.sxy"));
        EXPECT_EQ(above.Title(), QStringLiteral("scan.sxy"));
        EXPECT_EQ(host.windowTitle(), QStringLiteral("TARVEN Kelmora - CScan"));
    }
    EXPECT_EQ(host.windowTitle(), QStringLiteral("TARVEN Kelmora - CScan"));
}

TEST_F(PageBase, OwnMinimumReplacesTheDefaultOne)
{
    HostWindow host(QSize(700, 500));
    TestPage page(false, QSize(10, 10));
    page.m_ownMinimum = 1;
    page.m_ownMinWidth = 640;
    page.m_ownMinHeight = 480;
    ASSERT_TRUE(page.Create(&host));
    EXPECT_EQ(page.geometry(), QRect(0, 0, 700, 500));
}

TEST_F(PageBase, KeepOwnSizePageHasANavyFrame)
{
    HostWindow host(QSize(1000, 700));
    TestPage page(true, QSize(300, 200));
    page.m_ownMinimum = 1;
    ASSERT_TRUE(page.Create(&host));
    ASSERT_EQ(page.geometry(), QRect(350, 250, 300, 200));

    const QImage image = page.grab().toImage();
    const QRgb navy = qRgb(0, 0, 0x80);
    EXPECT_EQ(image.pixel(0, 0) & 0xFFFFFF, navy & 0xFFFFFF);
    EXPECT_EQ(image.pixel(299, 199) & 0xFFFFFF, navy & 0xFFFFFF);
    EXPECT_EQ(image.pixel(150, 0) & 0xFFFFFF, navy & 0xFFFFFF);
    EXPECT_EQ(image.pixel(150, 100) & 0xFFFFFF, qRgb(0xE4, 0xF0, 0xFF) & 0xFFFFFF);
}

TEST_F(PageBase, RecalcLayoutFitsAndLaysOutThePageOnAPcAndOnAnInstrument)
{
    // An instrument's pages are laid out for its screen as a PC's are: a
    // page left at its first size would pile its controls in a corner.
    for (int model : {-1, 4100}) {
        SCOPED_TRACE(model);
        g_program.instrumentModel = model;
        HostWindow host(QSize(800, 600));
        TestPage page(false, QSize(10, 10));
        ASSERT_TRUE(page.Create(&host));

        host.resize(1024, 768);
        page.RecalcLayout();
        EXPECT_EQ(page.geometry(), QRect(0, 0, 1024, 768));
        EXPECT_EQ(page.layouts, 1);
        EXPECT_FALSE(page.IsBusy());
    }
}

TEST_F(PageBase, TopLevelPageTakesTheKeysWhenActivatedAndGivesThemBack)
{
    TestPage page(false, QSize(800, 600));
    page.m_keyHookOff = 1;
    page.m_swallowKeys = 1;
    page.show();
    page.activateWindow();
    ASSERT_TRUE(testsupport::waitFor([&] { return g_windows.keyTargetWnd == page.GetSafeHwnd(); }));
    EXPECT_EQ(g_keyHook.keyHookOff, 1);
    EXPECT_EQ(g_keyHook.swallowKeys, 1);

    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(testsupport::waitFor([&] { return g_windows.keyTargetWnd == 0; }));

    // Deactivation leaves another window's key target alone.
    page.activateWindow();
    ASSERT_TRUE(testsupport::waitFor([&] { return g_windows.keyTargetWnd == page.GetSafeHwnd(); }));
    g_windows.keyTargetWnd = 12345;
    other.activateWindow();
    ASSERT_TRUE(testsupport::waitFor([&] { return QApplication::activeWindow() == &other; }));
    EXPECT_EQ(g_windows.keyTargetWnd, 12345u);
}

TEST_F(PageBase, HostedPageIsNeverActivated)
{
    HostWindow host(QSize(800, 600));
    TestPage page(false, QSize(10, 10));
    ASSERT_TRUE(page.Create(&host));
    host.show();
    host.activateWindow();
    ASSERT_TRUE(testsupport::waitFor([&] { return QApplication::activeWindow() == &host; }));
    EXPECT_EQ(g_windows.keyTargetWnd, 0u);
}
