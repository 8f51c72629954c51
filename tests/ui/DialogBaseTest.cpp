/*
 * Exercises the dialog base class: where a dialog is placed, whether it may be moved, how its
 * frame is drawn, how it runs modally, and which messages and key flags it passes on. The fixture
 * loads the shared images and installs the panel key hook before a test, and undoes both
 * afterwards. Dialogs, hosts and recorders find each other through the window handles in
 * g_windows, so a test sets the handle it needs before it shows anything. A modal run blocks its
 * caller, so checks on an open dialog are queued first and run from a timer inside the dialog's
 * own loop.
 */
#include "app/PanelKeyHook.h"
#include "common/Globals.h"
#include "common/SharedImages.h"
#include "platform/Messages.h"
#include "ui/CChildDialog.h"
#include "ui/CDLG_GrayDlg.h"
#include "ui/CDialogNC.h"
#include "ui/CGlueWnd.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QFileDialog>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Registers itself as the main window for as long as it lives. With two alive, the one built last
// holds the handle, and the end of either sets it to 0.
class HostWindow : public QWidget, public platform::MessageWindow
{
public:
    explicit HostWindow(QSize client)
    {
        move(0, 0);
        resize(client);
        g_windows.mainWnd = GetSafeHwnd();
    }
    ~HostWindow() override { g_windows.mainWnd = 0; }
};

// Layout does nothing, which leaves the page plain: the dimming test reads its colour at (400,
// 300) and compares it with the pixel at (10, 10).
class Page : public CChildDialog
{
public:
    Page()
        : CChildDialog(196, nullptr, FALSE)
    {
    }
    void Layout() override {}
};

// A touch dialog of the usual kind: centred and locked at initialisation,
// Enter ends it with a result chosen by the test, other keys are noted.
class TouchDialog : public CDialogNC
{
public:
    explicit TouchDialog(QWidget* parent, int enterResult = IDOK)
        : CDialogNC(parent)
        , m_enterResult(enterResult)
    {
        SetWindowText(QStringLiteral("Gain"));
        // The key is noted before it is tested for Enter, so the key that ends the dialog is also
        // the last entry in keys.
        OnMessage(WM_KEYPAD_KEY, [this](WPARAM key, LPARAM) -> LRESULT {
            keys.push_back(static_cast<int>(key));
            if (key == KEYPAD_ENTER)
                EndDialog(m_enterResult);
            return 0;
        });
    }
    BOOL OnInitDialog() override
    {
        CenterOnParent(400, 200, PositionLocked);
        return TRUE;
    }

    std::vector<int> keys;

private:
    int m_enterResult;
};

// Counts the arrivals of one message. A test puts its handle where the code under test looks for a
// receiver, such as g_windows.ppHostWnd.
class MessageRecorder : public platform::MessageWindow
{
public:
    explicit MessageRecorder(UINT message)
    {
        OnMessage(message, [this](WPARAM, LPARAM) -> LRESULT {
            ++count;
            return 0;
        });
    }
    int count = 0;
};

// Runs check once the active modal dialog is up, from inside its loop.
void whenModal(std::function<void(QWidget*)> check)
{
    // On the heap, as this function returns before the dialog opens. It must be called before the
    // modal run starts, and whatever check captures by reference has to outlive that run.
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, check] {
        QWidget* modal = QApplication::activeModalWidget();
        // Being visible is not enough: the key target is set on activation, so keys sent earlier
        // could miss the dialog.
        if (modal && modal->isVisible() && modal->isActiveWindow()) {
            // Stopped before check runs, since check may let events through and a second tick
            // would start it again. The timer owns the lambda now running, hence deleteLater() and
            // not delete.
            poll->stop();
            poll->deleteLater();
            check(modal);
        }
    });
    poll->start();
}

// The centre rule of CenterOnParent for a parent rectangle in screen
// coordinates (right and bottom exclusive).
QPoint centredOn(const QRect& parent, int width, int height)
{
    // Left plus exclusive right, halved. For a parent of 800 x 600 at (0, 0) and a dialog of 400 x
    // 200: cx = 400 and x = 400 - 200 = 200; cy = 300 and y = 300 - 199 / 2 = 300 - 99 = 201. The
    // height less one puts an even height one pixel lower than plain halving would; an odd height
    // is not affected.
    const int cx = (parent.left() + parent.left() + parent.width()) / 2;
    const int cy = (parent.top() + parent.top() + parent.height()) / 2;
    return QPoint(cx - width / 2, cy - (height - 1) / 2);
}

bool hasDimmingWindow(const QWidget& owner)
{
    // Searches the whole tree below owner, not just its direct children.
    const auto children = owner.findChildren<QWidget*>();
    return std::any_of(children.begin(), children.end(),
                       [](QWidget* w) { return dynamic_cast<CDLG_GrayDlg*>(w) != nullptr; });
}

void sendMouse(QWidget* w, QEvent::Type type, QPoint local, Qt::MouseButtons buttons)
{
    // `buttons` is the state after the event: the left button for a press, none for a release. The
    // event is delivered at once, without the window system.
    const QPoint global = w->mapToGlobal(local);
    QMouseEvent e(type, QPointF(local), QPointF(global), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Sets alpha to 255, so that two pixels compare by colour alone.
QRgb opaque(QRgb c) { return c | 0xFF000000u; }

bool near(QRgb a, QRgb b, int tolerance)
{
    // Compares channel by channel and leaves alpha out.
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

class DialogBase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LoadSharedImages();
        InstallPanelKeyHook();
    }
    void TearDown() override
    {
        RemovePanelKeyHook();
        FreeSharedImages();
        // These may still hold handles of windows that ended with the test body. The flags in
        // g_keyHook are not reset here, so a test that changes them puts them back itself.
        g_windows.keyTargetWnd = 0;
        g_windows.ppHostWnd = 0;
    }
};

} // namespace

TEST_F(DialogBase, CenterOnParentUsesTheParentsWindowRectangle)
{
    HostWindow host(QSize(800, 600));
    // Without a frame the window rectangle equals the client rectangle, which lets the expected
    // position be written as plain numbers.
    host.setWindowFlag(Qt::FramelessWindowHint);
    host.move(0, 0);
    host.show();
    QWidget child(&host);
    child.setGeometry(100, 50, 401, 300);
    child.show();

    ASSERT_EQ(host.frameGeometry(), QRect(0, 0, 800, 600));
    TouchDialog onWindow(&host);
    onWindow.CenterOnParent(400, 200, CDialogNC::MoveAllowed);
    EXPECT_EQ(onWindow.geometry(), QRect(200, 201, 400, 200));   // 400 - 200, 300 - 199 / 2

    // A framed parent: its window rectangle includes the frame.
    HostWindow framed(QSize(800, 600));
    framed.show();
    TouchDialog onFramed(&framed);
    onFramed.CenterOnParent(400, 200, CDialogNC::MoveAllowed);
    EXPECT_EQ(onFramed.geometry(), QRect(centredOn(framed.frameGeometry(), 400, 200), QSize(400, 200)));

    // The child's rectangle in screen coordinates. At (100, 50) with 401 x 300, a dialog of 101 x
    // 51 goes to x = 601 / 2 - 101 / 2 = 300 - 50 = 250 and y = 400 / 2 - 50 / 2 = 200 - 25 = 175.
    const QRect childRect(child.mapToGlobal(QPoint(0, 0)), child.size());
    TouchDialog onChild(&child);
    onChild.CenterOnParent(101, 51, CDialogNC::MoveAllowed);
    EXPECT_EQ(onChild.geometry(), QRect(centredOn(childRect, 101, 51), QSize(101, 51)));
    // Integer halves: (l + r) / 2 - 101 / 2, (t + b) / 2 - 50 / 2.
    EXPECT_EQ(onChild.x(), (childRect.left() * 2 + 401) / 2 - 50);
    EXPECT_EQ(onChild.y(), (childRect.top() * 2 + 300) / 2 - 25);
}

TEST_F(DialogBase, CentredDialogStaysInsideItsParentAndTheScreenWhereItFits)
{
    // Passed in as an argument, so the results do not depend on the display the test runs on.
    const QRect screen(0, 0, 800, 600);
    struct Case
    {
        const char* what;
        QRect parent;
        QSize size;
        QRect expected;
    };
    // The centre rule comes first, then the shift. A height of 600 on 600 gives y = 300 - 599 / 2
    // = 1, pulled back to 0. The parent off the bottom right gives (550, 426), moved to (800 -
    // 300, 600 - 250) = (500, 350). The dialog larger than its parent stays at the centred (200,
    // 151), as it fits the screen.
    const Case cases[] = {
        {"as high as the screen-sized main window (the gain-correction table, the 3D view)", screen, QSize(400, 600),
         QRect(200, 0, 400, 600)},
        {"as large as its parent, of an even height", QRect(0, 0, 580, 404), QSize(580, 404), QRect(0, 0, 580, 404)},
        {"smaller: the centre rule unchanged", screen, QSize(400, 200), QRect(200, 201, 400, 200)},
        {"a parent partly off the screen's bottom right", QRect(500, 400, 400, 300), QSize(300, 250),
         QRect(500, 350, 300, 250)},
        {"a parent partly off the top left", QRect(-100, -50, 300, 200), QSize(250, 180), QRect(0, 0, 250, 180)},
        {"larger than its parent, centred on it", QRect(300, 250, 200, 100), QSize(400, 300), QRect(200, 151, 400, 300)},
        {"larger than the screen: at its top-left corner", screen, QSize(1024, 768), QRect(0, 0, 1024, 768)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect r = CDialogNC::CentredRect(c.parent, c.size, screen);
        EXPECT_EQ(r, c.expected);
    }
}

TEST_F(DialogBase, LockedPositionRefusesMovesAndDrags)
{
    HostWindow host(QSize(800, 600));
    host.show();
    for (BOOL lock : {CDialogNC::PositionLocked, CDialogNC::MoveAllowed}) {
        TouchDialog dialog(&host);
        dialog.CenterOnParent(400, 200, lock);
        dialog.show();
        const QPoint start = dialog.pos();
        EXPECT_EQ(dialog.MoveWindow(10, 10, 400, 200), lock ? FALSE : TRUE);
        // In the unlocked round MoveWindow has put the dialog at (10, 10); centring again brings
        // it back to start, from where the drag is measured.
        dialog.CenterOnParent(400, 200, lock);

        // Drag the caption 30 to the right and 20 down.
        sendMouse(&dialog, QEvent::MouseButtonPress, QPoint(100, 10), Qt::LeftButton);
        // Built by hand because a move event names no button of its own, while the left one is
        // still held. From the press at (100, 10) to (130, 30) is the 30 and 20 expected below.
        QMouseEvent move(QEvent::MouseMove, QPointF(130, 30), QPointF(dialog.mapToGlobal(QPoint(130, 30))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &move);
        sendMouse(&dialog, QEvent::MouseButtonRelease, QPoint(130, 30), Qt::NoButton);

        EXPECT_EQ(dialog.pos(), lock ? start : start + QPoint(30, 20)) << "lock " << lock;
    }
}

TEST_F(DialogBase, ClientAreaLiesInsideCaptionAndFrame)
{
    TouchDialog dialog(nullptr);
    dialog.resize(300, 200);
    // The frame takes 6 pixels at the left, right and bottom, and 25 at the top with the caption:
    // 300 - 12 = 288 wide, 200 - 25 - 6 = 169 high.
    EXPECT_EQ(dialog.Client()->geometry(), QRect(6, 25, 288, 169));
    dialog.SetCaptionStyle(false);
    EXPECT_EQ(dialog.Client()->geometry(), QRect(0, 0, 300, 200));
}

TEST_F(DialogBase, FrameBitmapPlacesThePiecesAndTheCaption)
{
    const int w = 120, h = 70;
    const QImage active = CDialogNC::BuildFrameBitmap(QSize(w, h), true, QStringLiteral("Gain"));
    const QImage inactive = CDialogNC::BuildFrameBitmap(QSize(w, h), false, QStringLiteral("Gain"));
    const QImage plain = CDialogNC::BuildFrameBitmap(QSize(w, h), true, QString());
    auto piece = [](int id, int x, int y) { return opaque(app::DialogFrameBitmap(id).pixel(x, y)); };

    struct Spot { int x, y, id, px, py; };
    // x and y are a point of the finished frame, px and py the pixel of piece `id` expected there.
    // The right edge is 6 wide and starts at 120 - 6 = 114, so x = w - 2 = 118 shows its column 4.
    const Spot spots[] = {
        {0, 0, 137, 0, 0},          {w - 1, 0, 138, 5, 0},      {0, h - 1, 132, 0, 5},
        {w - 1, h - 1, 133, 5, 5},  {60, 2, 136, 0, 2},         {60, h - 2, 131, 0, 4},
        {1, 40, 134, 1, 0},         {w - 2, 40, 135, 4, 0},
    };
    for (const Spot& s : spots)
        EXPECT_EQ(opaque(active.pixel(s.x, s.y)), piece(s.id, s.px, s.py)) << s.x << "," << s.y;

    // The caption band runs from the light blue-grey down to the page colour.
    EXPECT_TRUE(near(active.pixel(w - 8, 6), 0xFFB4C6DE, 6));
    // Row 24 is the last of the caption band, as the client area starts at 25. Column w - 8 lies
    // inside the right edge and clear of the text.
    EXPECT_TRUE(near(active.pixel(w - 8, 24), 0xFFE4F0FF, 6));
    EXPECT_TRUE(near(inactive.pixel(w - 8, 6), 0xFF9EADC1, 6));
    // The client area is left out.
    EXPECT_EQ(qAlpha(active.pixel(60, 40)), 0);

    // The caption text: navy when active, olive when not, nothing without text.
    auto count = [](const QImage& img, QRgb colour) {
        // Counts pixels close to the text colour in the left part of the caption band. The wide
        // tolerance takes in blended letter edges, yet the band's own colours stay outside it, so
        // the frame without text counts 0.
        int n = 0;
        for (int y = 6; y < 25; ++y)
            for (int x = 10; x < 60; ++x)
                n += near(img.pixel(x, y), colour, 40) ? 1 : 0;
        return n;
    };
    EXPECT_GT(count(active, 0xFF000080), 5);
    EXPECT_GT(count(inactive, 0xFFA0A000), 5);
    EXPECT_EQ(count(plain, 0xFF000080), 0);
}

TEST_F(DialogBase, ShowingAndHidingTellsThePostProcessingHost)
{
    // The same message reports both showing and hiding, so the count goes to 1 on Create and to 2
    // on DestroyWindow.
    MessageRecorder host(WM_PP_OPEN_DONE);
    g_windows.ppHostWnd = host.GetSafeHwnd();
    TouchDialog dialog(nullptr);
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(host.count, 1);
    dialog.DestroyWindow();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(host.count, 2);
}

TEST_F(DialogBase, DoModalOverGrayCentresDimsRoutesKeysAndPassesTheResult)
{
    HostWindow host(QSize(800, 600));
    Page page;
    ASSERT_TRUE(page.Create(&host));
    host.show();
    ASSERT_TRUE(testsupport::waitFor([&] { return host.isActiveWindow(); }));
    // The undimmed colour, taken before any dialog opens; the dimmed and the restored page are
    // both measured against it.
    const QRgb pageColour = page.grab().toImage().pixel(400, 300);

    // 42 is no standard dialog result, which shows that the value given to EndDialog comes through
    // unchanged.
    for (int wanted : {IDOK, IDCANCEL, 42}) {
        TouchDialog dialog(&page, wanted);
        bool checked = false;
        whenModal([&](QWidget* modal) {
            ASSERT_EQ(modal, &dialog);
            const QRect pageRect(page.mapToGlobal(QPoint(0, 0)), page.size());
            EXPECT_EQ(dialog.frameGeometry(), QRect(centredOn(pageRect, 400, 200), QSize(400, 200)));
            EXPECT_FALSE(dialog.AllowMove());
            EXPECT_TRUE(hasDimmingWindow(page));
            // The page under the dialog is dimmed: black at 90 of 255 over it.
            const QRgb dimmed = page.grab().toImage().pixel(10, 10);
            // The share of the page colour left under a black layer: at an opacity of 90, a
            // channel of 200 becomes 200 * 165 / 255 = 129. The tolerance of 2 allows for
            // rounding.
            const auto dim = [](int c) { return c * (255 - CDLG_GrayDlg::Opacity) / 255; };
            EXPECT_TRUE(near(dimmed, qRgb(dim(qRed(pageColour)), dim(qGreen(pageColour)), dim(qBlue(pageColour))), 2))
                << std::hex << dimmed;
            // Front-panel keys go to the dialog while it is active.
            EXPECT_EQ(g_windows.keyTargetWnd, dialog.GetSafeHwnd());
            // Sent to the window handle, not to the widget, so the keys enter as window system
            // input does. They reach the dialog as 5, 16 and 18; Return has to come last, as it
            // ends the dialog.
            QTest::keyClick(dialog.windowHandle(), Qt::Key_F5);
            QTest::keyClick(dialog.windowHandle(), Qt::Key_Down);
            QTest::keyClick(dialog.windowHandle(), Qt::Key_Return);
            checked = true;
        });
        EXPECT_EQ(DoModalOverGray(&page, &dialog), wanted);
        // Without this a check that never ran, or returned early at its ASSERT, could go
        // unnoticed.
        EXPECT_TRUE(checked);
        EXPECT_EQ(dialog.keys, (std::vector<int>{5, 16, 18}));
        EXPECT_FALSE(hasDimmingWindow(page));
        EXPECT_EQ(page.grab().toImage().pixel(10, 10), pageColour);
    }
}

TEST_F(DialogBase, FileDialogCanBeMovedButNotResized)
{
    QPoint start;
    QSize size;
    {
        QFileDialog dialog(nullptr, QStringLiteral("Open"), testsupport::homeDir());
        // A native dialog would be drawn outside Qt, and the widget's size and position would say
        // nothing about it.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        CGlueWnd::Instance().Attach(&dialog);
        dialog.show();
        size = dialog.size();
        start = dialog.pos();
        dialog.resize(size + QSize(120, 80));
        EXPECT_EQ(dialog.size(), size);
        dialog.move(start + QPoint(30, 20));
        EXPECT_EQ(dialog.pos(), start + QPoint(30, 20));
        EXPECT_EQ(CGlueWnd::Instance().Attached(), &dialog);
    }
    // It lets go when the dialog is destroyed.
    EXPECT_EQ(CGlueWnd::Instance().Attached(), nullptr);
}

TEST_F(DialogBase, DialogEndedDuringItsInitialisationDoesNotRun)
{
    class Refusing : public CDialogNC
    {
    public:
        BOOL OnInitDialog() override
        {
            // Ends the dialog before its loop has begun. DoModal must return this result by
            // itself, as nothing here would close the dialog later.
            EndDialog(IDNO);
            return FALSE;
        }
    } dialog;
    MessageRecorder host(WM_PP_OPEN_DONE);
    g_windows.ppHostWnd = host.GetSafeHwnd();
    EXPECT_EQ(dialog.DoModal(), IDNO);
    EXPECT_EQ(host.count, 0);   // never shown
}

TEST_F(DialogBase, ActivationHandsTheKeyFlagsOverAndDeactivationGivesTheKeyTargetBack)
{
    TouchDialog dialog(nullptr);
    dialog.m_keyHookOff = 1;
    dialog.m_swallowKeys = 1;
    // Sent by hand, so the test depends neither on a window manager nor on the dialog being shown.
    QEvent activate(QEvent::WindowActivate);
    QEvent deactivate(QEvent::WindowDeactivate);

    QApplication::sendEvent(&dialog, &activate);
    EXPECT_EQ(g_windows.keyTargetWnd, dialog.GetSafeHwnd());
    EXPECT_EQ(g_keyHook.keyHookOff, 1);
    EXPECT_EQ(g_keyHook.swallowKeys, 1);
    QApplication::sendEvent(&dialog, &deactivate);
    EXPECT_EQ(g_windows.keyTargetWnd, 0u);

    // A key target another window took meanwhile stays.
    QApplication::sendEvent(&dialog, &activate);
    // Stands for another window's handle. Deactivation may clear the key target just while it is
    // still the dialog's own.
    g_windows.keyTargetWnd = 12345;
    QApplication::sendEvent(&dialog, &deactivate);
    EXPECT_EQ(g_windows.keyTargetWnd, 12345u);
    // Shared by the whole process and not reset by TearDown; left at 1 they would carry over into
    // the next test.
    g_keyHook.keyHookOff = 0;
    g_keyHook.swallowKeys = 0;
}
