// The keyboard when windows come and go, on an X server of the test's own
// with no window manager (an instrument's screen): keys are real ones,
// through XTEST, and go where the server sends them.

#include "platform/KeyboardHandover.h"
#include "platform/PanelKeys.h"

#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>

// Named before Xlib's macro of the same name.
constexpr QEvent::Type QtKeyPress = QEvent::KeyPress;

// Last: Xlib's macros clash with everything above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace std::chrono_literals;
using testsupport::waitFor;

class KeyboardRouting : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::EnsureKeyboardRouting();
        m_x = XOpenDisplay(qgetenv("DISPLAY").constData());
        ASSERT_NE(m_x, nullptr);
        m_owner.resize(400, 300);
        m_owner.setWindowTitle(QStringLiteral("owner"));
        m_owner.show();
        m_owner.activateWindow();
        ASSERT_TRUE(waitFor([&] { return HasXFocus(&m_owner) && m_owner.isActiveWindow(); }));
    }
    void TearDown() override
    {
        if (m_x)
            XCloseDisplay(m_x);
    }

    // The window the X server gives the keys to.
    bool HasXFocus(QWidget* w)
    {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(m_x, &focus, &revert);
        return w->windowHandle() && focus == w->winId();
    }
    // Keys pressed and released; when XSync returns the server has handed
    // them to whatever had the focus, and the program has read none yet.
    void Type(const char* text)
    {
        for (const char* p = text; *p; ++p) {
            const char symbol[2] = {*p, 0};
            const KeyCode code = XKeysymToKeycode(m_x, XStringToKeysym(symbol));
            XTestFakeKeyEvent(m_x, code, True, CurrentTime);
            XTestFakeKeyEvent(m_x, code, False, CurrentTime);
        }
        XSync(m_x, False);
    }

    // Keys by name (F1, a...), each pressed and released, all at once.
    void TypeKeys(std::initializer_list<const char*> keys)
    {
        for (const char* key : keys) {
            const KeyCode code = XKeysymToKeycode(m_x, XStringToKeysym(key));
            XTestFakeKeyEvent(m_x, code, True, CurrentTime);
            XTestFakeKeyEvent(m_x, code, False, CurrentTime);
        }
        XSync(m_x, False);
    }

    // A modal dialog of the owner with an edit box that has the focus.
    struct Dialog
    {
        std::unique_ptr<QDialog> dialog;
        QLineEdit* edit = nullptr;
    };
    Dialog MakeDialog()
    {
        Dialog d;
        d.dialog = std::make_unique<QDialog>(&m_owner);
        d.dialog->setModal(true);
        d.edit = new QLineEdit(d.dialog.get());
        (new QVBoxLayout(d.dialog.get()))->addWidget(d.edit);
        d.edit->setFocus();
        return d;
    }

    Display* m_x = nullptr;
    QWidget m_owner;
};

} // namespace

TEST_F(KeyboardRouting, ADialogOrBoxThatClosesGivesTheKeyboardBackToItsOwner)
{
    Dialog d = MakeDialog();
    d.dialog->show();
    ASSERT_TRUE(waitFor([&] { return HasXFocus(d.dialog.get()); }));
    d.dialog->accept();
    EXPECT_TRUE(waitFor([&] { return HasXFocus(&m_owner) && m_owner.isActiveWindow(); }))
        << "the keys would reach no window";

    QMessageBox box(QMessageBox::Information, QStringLiteral("box"), QStringLiteral("text"), QMessageBox::Ok,
                    &m_owner);
    box.setModal(true);
    box.show();
    ASSERT_TRUE(waitFor([&] { return HasXFocus(&box); }));
    box.button(QMessageBox::Ok)->click();
    EXPECT_TRUE(waitFor([&] { return HasXFocus(&m_owner) && m_owner.isActiveWindow(); }));

    // A window of its own (no owner) gives it back to the window that had
    // it when it came.
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(waitFor([&] { return HasXFocus(&other); }));
    other.close();
    EXPECT_TRUE(waitFor([&] { return HasXFocus(&m_owner) && m_owner.isActiveWindow(); }));
}

TEST_F(KeyboardRouting, ADialogWithoutOwnerGivesTheKeyboardBackToThePageUnderTheModalMainDialog)
{
    // The program's own shape: a modal main dialog, a page window of it,
    // and a dialog the page opens with no owner.
    QDialog main;
    main.resize(500, 400);
    main.setModal(true);
    main.show();
    ASSERT_TRUE(waitFor([&] { return HasXFocus(&main); }));
    QWidget page(&main, Qt::Window);
    page.resize(400, 300);
    page.show();
    page.activateWindow();
    ASSERT_TRUE(waitFor([&] { return HasXFocus(&page) && page.isActiveWindow(); }));
    Dialog d = MakeDialog();
    d.dialog->setParent(nullptr, Qt::Dialog);
    d.dialog->show();
    ASSERT_TRUE(waitFor([&] { return HasXFocus(d.dialog.get()) && d.dialog->isActiveWindow(); }));
    d.dialog->accept();
    EXPECT_TRUE(waitFor([&] { return HasXFocus(&page) && page.isActiveWindow(); }));
    // And it stays there: nothing hands it on to the main dialog.
    testsupport::pump(300ms);
    EXPECT_TRUE(HasXFocus(&page)) << "the keyboard went on to the main dialog";
    EXPECT_TRUE(page.isActiveWindow());
}

TEST_F(KeyboardRouting, KeysTypedWhileADialogOpensReachIt)
{
    // The keys reach the owner's window; before the program reads them the
    // dialog is up and the owner blocked under it.
    Type("ab");
    Dialog d = MakeDialog();
    d.dialog->show();
    EXPECT_TRUE(waitFor([&] { return d.edit->text() == QLatin1String("ab"); })) << qPrintable(d.edit->text());
}

TEST_F(KeyboardRouting, KeysTypedWhileADialogClosesReachTheNextOneInOrder)
{
    Dialog first = MakeDialog();
    first.dialog->show();
    ASSERT_TRUE(waitFor([&] { return HasXFocus(first.dialog.get()) && first.dialog->isActiveWindow(); }));
    // Typed for the next dialog while the first one closes and the next one
    // comes; the last key once the next one has the keyboard.
    Type("ab");
    first.dialog->accept();
    Dialog next = MakeDialog();
    next.dialog->show();
    ASSERT_TRUE(waitFor([&] { return HasXFocus(next.dialog.get()); }));
    Type("c");
    EXPECT_TRUE(waitFor([&] { return next.edit->text() == QLatin1String("abc"); })) << qPrintable(next.edit->text());
    testsupport::pump(100ms);
    EXPECT_EQ(first.edit->text(), QString());
    EXPECT_EQ(next.edit->text(), QLatin1String("abc"));
}

TEST_F(KeyboardRouting, KeysReadTogetherReachTheWindowThatHasTheKeyboardWhenEachIsTaken)
{
    // Each dialog's F1 ends it and the next one comes (as SAVE's type
    // dialog gives way to the file dialog); the owner's F1 opens the first.
    // The keys are all typed before the program reads any of them, so it
    // reads them together: each must go where the one before it left the
    // keyboard, not to the window it was typed to.
    Dialog first = MakeDialog();
    Dialog next = MakeDialog();
    auto onF1 = [](QObject* target, auto then) {
        struct F1 : QObject
        {
            std::function<void()> then;
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QtKeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_F1) {
                    then();
                    return true;
                }
                return false;
            }
        };
        auto* f = new F1;
        f->setParent(target);
        f->then = then;
        target->installEventFilter(f);
    };
    onF1(&m_owner, [&] { first.dialog->show(); });
    onF1(first.edit, [&] {
        first.dialog->accept();
        next.dialog->show();
    });
    TypeKeys({"F1", "a", "F1", "b"});
    EXPECT_TRUE(waitFor([&] { return next.edit->text() == QLatin1String("b") && HasXFocus(next.dialog.get()); }))
        << qPrintable(next.edit->text());
    EXPECT_EQ(first.edit->text(), QLatin1String("a"));
    testsupport::pump(100ms);
    EXPECT_EQ(next.edit->text(), QLatin1String("b"));
}

TEST_F(KeyboardRouting, ShiftHeldWithAKeyCountsThoughItIsUpWhenTheKeyIsHandled)
{
    // Shift+Enter typed quickly: by the time the program handles Enter,
    // Shift is up on the keyboard; the key came with it all the same.
    struct Watch : QObject
    {
        bool seen = false;
        bool shift = false;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QtKeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Return && !seen) {
                seen = true;
                shift = platform::ShiftHeldWithKey();
            }
            return false;
        }
    } watch;
    m_owner.installEventFilter(&watch);
    const KeyCode shiftKey = XKeysymToKeycode(m_x, XStringToKeysym("Shift_L"));
    const KeyCode enter = XKeysymToKeycode(m_x, XStringToKeysym("Return"));
    XTestFakeKeyEvent(m_x, shiftKey, True, CurrentTime);
    XTestFakeKeyEvent(m_x, enter, True, CurrentTime);
    XTestFakeKeyEvent(m_x, enter, False, CurrentTime);
    XTestFakeKeyEvent(m_x, shiftKey, False, CurrentTime);
    XSync(m_x, False);
    ASSERT_TRUE(waitFor([&] { return watch.seen; }));
    m_owner.removeEventFilter(&watch);
    EXPECT_TRUE(watch.shift);
}

TEST_F(KeyboardRouting, TheWindowThatGetsTheKeyboardBackIsTheLastShownAndKeepsItsOwnFocus)
{
    // A window of its own with a list first in its tab order, and nothing
    // focused in it: the keys are the window's, not the list's.
    QWidget page;
    page.resize(300, 200);
    auto* list = new QLineEdit(&page);
    list->setFocusPolicy(Qt::StrongFocus);
    // A box shown at once, before the page has taken the keyboard.
    page.show();
    QMessageBox box(QMessageBox::Information, QStringLiteral("box"), QStringLiteral("text"), QMessageBox::Ok, &page);
    box.setModal(true);
    box.show();
    ASSERT_TRUE(waitFor([&] { return HasXFocus(&box); }));
    box.button(QMessageBox::Ok)->click();
    EXPECT_TRUE(waitFor([&] { return HasXFocus(&page) && page.isActiveWindow(); }))
        << "the keyboard went to the window before the page";
    EXPECT_FALSE(list->hasFocus()) << "the page's first field took its keys";
    // A key sent by hand to a window under a dialog that has the keyboard
    // already reaches the dialog.
    Dialog d = MakeDialog();
    d.dialog->setParent(&page, Qt::Dialog);
    d.dialog->show();
    ASSERT_TRUE(waitFor([&] { return HasXFocus(d.dialog.get()) && d.dialog->isActiveWindow(); }));
    XEvent e{};
    for (int type : {KeyPress, KeyRelease}) {
        e.xkey.type = type;
        e.xkey.display = m_x;
        e.xkey.window = page.winId();
        e.xkey.root = DefaultRootWindow(m_x);
        e.xkey.time = CurrentTime;
        e.xkey.same_screen = True;
        e.xkey.keycode = XKeysymToKeycode(m_x, XStringToKeysym("x"));
        XSendEvent(m_x, page.winId(), True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
    }
    XSync(m_x, False);
    EXPECT_TRUE(waitFor([&] { return d.edit->text() == QLatin1String("x"); })) << qPrintable(d.edit->text());
}
