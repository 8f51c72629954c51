// The keyboard when windows come and go, on an X server of the test's own
// with no window manager (an instrument's screen): keys are real ones,
// through XTEST, and go where the server sends them.

#include "platform/KeyboardHandover.h"
#include "platform/PanelKeys.h"
#include "platform/TypeAheadFilter.h"

#include "app/XWindows.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>

namespace {

using namespace std::chrono_literals;
using testsupport::waitFor;

class KeyboardRouting : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::EnsureKeyboardRouting();
        m_x = xtest::open(qEnvironmentVariable("DISPLAY"));
        ASSERT_NE(m_x, nullptr);
        m_owner.resize(400, 300);
        m_owner.setWindowTitle(QStringLiteral("owner"));
        m_owner.show();
        m_owner.activateWindow();
        ASSERT_TRUE(waitFor([&] { return HasXFocus(&m_owner) && m_owner.isActiveWindow(); }));
    }
    void TearDown() override
    {
        xtest::close(m_x);
    }

    // The window the X server gives the keys to.
    bool HasXFocus(QWidget* w) { return w->windowHandle() && xtest::focusWindow(m_x) == w->winId(); }
    // Keys by name (F1, a...), each pressed and released, all at once: once
    // this returns the server has handed them to whatever had the focus,
    // and the program has read none yet.
    void TypeKeys(std::initializer_list<const char*> keys)
    {
        for (const char* key : keys)
            xtest::fakeKey(m_x, key);
        xtest::sync(m_x);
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

    // Runs `then` once on the first event of `type` at `target` (a key
    // press: of `key`, eaten).
    static void OnEvent(QObject* target, QEvent::Type type, std::function<void()> then, int key = 0)
    {
        struct Once : QObject
        {
            QEvent::Type type;
            int key;
            std::function<void()> then;
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() != type || !then)
                    return false;
                if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() != key)
                    return false;
                const std::function<void()> run = std::move(then);
                then = nullptr;
                run();
                return type == QEvent::KeyPress;
            }
        };
        auto* once = new Once;
        once->setParent(target);
        once->type = type;
        once->key = key;
        once->then = std::move(then);
        target->installEventFilter(once);
    }
    static void OnKey(QObject* target, Qt::Key key, std::function<void()> then)
    {
        OnEvent(target, QEvent::KeyPress, std::move(then), key);
    }

    // An edit box of the owner with the focus, as a page's own keys.
    QLineEdit* OwnerEdit()
    {
        auto* edit = new QLineEdit(&m_owner);
        edit->show();
        edit->setFocus();
        return edit;
    }

    // Should keys go astray, the dialogs still end after a while: the
    // test fails instead of waiting forever in their loops.
    void EndAfterAWhile(std::initializer_list<QDialog*> dialogs)
    {
        for (QDialog* d : dialogs)
            QTimer::singleShot(60s, d, [d] { d->reject(); });
    }

    xtest::Connection* m_x = nullptr;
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
    // The owner's F1 runs a dialog as a page runs one (exec()); the keys
    // after F1 reach the owner's window, blocked under the dialog by the
    // time the program reads them. Enter ends the dialog; the key after it
    // is the owner's again.
    QLineEdit* own = OwnerEdit();
    Dialog d = MakeDialog();
    bool done = false;
    OnKey(own, Qt::Key_F1, [&] {
        d.dialog->exec();
        done = true;
    });
    OnKey(d.edit, Qt::Key_Return, [&] { d.dialog->accept(); });
    EndAfterAWhile({d.dialog.get()});
    TypeKeys({"F1", "a", "b", "Return", "c"});
    EXPECT_TRUE(waitFor([&] { return done && own->text() == QLatin1String("c"); }, 20s)) << qPrintable(own->text());
    EXPECT_EQ(d.edit->text(), QLatin1String("ab"));
}

TEST_F(KeyboardRouting, KeysTypedWhileADialogClosesReachTheNextOneInOrder)
{
    // The owner runs two dialogs one after the other. Typed for the next
    // one once the first has the keyboard, while the first closes and the
    // next comes; the last key once the next one has the keyboard.
    QLineEdit* own = OwnerEdit();
    Dialog first = MakeDialog();
    Dialog next = MakeDialog();
    bool done = false;
    OnKey(own, Qt::Key_F1, [&] {
        first.dialog->exec();
        next.dialog->exec();
        done = true;
    });
    OnEvent(first.dialog.get(), QEvent::WindowActivate, [&] {
        TypeKeys({"a", "b"});
        first.dialog->accept();
    });
    OnEvent(next.dialog.get(), QEvent::WindowActivate, [&] { TypeKeys({"c", "Return"}); });
    OnKey(next.edit, Qt::Key_Return, [&] { next.dialog->accept(); });
    EndAfterAWhile({first.dialog.get(), next.dialog.get()});
    TypeKeys({"F1"});
    EXPECT_TRUE(waitFor([&] { return done; }, 20s));
    EXPECT_EQ(first.edit->text(), QString());
    EXPECT_EQ(next.edit->text(), QLatin1String("abc"));
    EXPECT_EQ(own->text(), QString());
}

TEST_F(KeyboardRouting, KeysReadTogetherReachTheWindowThatHasTheKeyboardWhenEachIsTaken)
{
    // As SAVE on a page: the owner's F1 runs a type dialog whose F1 ends
    // it, then a file dialog that Enter ends; the owner has the keys
    // again. The keys are all typed before the program reads any of them,
    // so it reads them together: each must go where the one before it left
    // the keyboard, not to the window it was typed to.
    QLineEdit* own = OwnerEdit();
    Dialog type = MakeDialog();
    Dialog file = MakeDialog();
    bool done = false;
    OnKey(own, Qt::Key_F1, [&] {
        if (type.dialog->exec() == QDialog::Accepted)
            file.dialog->exec();
        done = true;
    });
    OnKey(type.edit, Qt::Key_F1, [&] { type.dialog->accept(); });
    OnKey(file.edit, Qt::Key_Return, [&] { file.dialog->accept(); });
    EndAfterAWhile({type.dialog.get(), file.dialog.get()});
    TypeKeys({"F1", "a", "F1", "b", "Return", "c"});
    EXPECT_TRUE(waitFor([&] { return done && own->text() == QLatin1String("c") && HasXFocus(&m_owner); }, 20s))
        << qPrintable(own->text());
    EXPECT_EQ(type.edit->text(), QLatin1String("a"));
    EXPECT_EQ(file.edit->text(), QLatin1String("b"));
}

TEST_F(KeyboardRouting, KeysTypedWhileAWindowIsMadeWaitForItAndAnswerItsQuestionFirst)
{
    // As OPEN of a stored scan: the owner's F1 starts a window that shows
    // only once its file is read, and asks a question (a modal box run by
    // exec()) before it shows. The keys typed at once after F1 are the new
    // window's: Return answers the question, "ab" goes to the window, none
    // to the owner, which still takes keys meanwhile.
    QLineEdit* own = OwnerEdit();
    QWidget made;
    made.resize(300, 200);
    auto* edit = new QLineEdit(&made);
    Dialog question = MakeDialog();
    std::unique_ptr<platform::KeysWaitForWindow> hold;
    bool answered = false;
    OnKey(own, Qt::Key_F1, [&] {
        hold = std::make_unique<platform::KeysWaitForWindow>();
        // The file is read meanwhile; the page's own handler has returned.
        QTimer::singleShot(300ms, &made, [&] {
            answered = question.dialog->exec() == QDialog::Accepted;
            made.show();
            made.activateWindow();
            edit->setFocus();
            hold->GoTo(made.windowHandle());
        });
    });
    OnKey(question.edit, Qt::Key_Return, [&] { question.dialog->accept(); });
    EndAfterAWhile({question.dialog.get()});
    TypeKeys({"F1", "Return", "a", "b"});
    EXPECT_TRUE(waitFor([&] { return edit->text() == QLatin1String("ab"); }, 20s)) << qPrintable(edit->text());
    EXPECT_TRUE(answered);
    EXPECT_EQ(question.edit->text(), QString());
    EXPECT_EQ(own->text(), QString());
    // Without a hold, the keys are the owner's again once it has the keyboard.
    hold.reset();
    made.hide();
    ASSERT_TRUE(waitFor([&] { return HasXFocus(&m_owner) && m_owner.isActiveWindow(); }));
    own->setFocus();
    TypeKeys({"c"});
    EXPECT_TRUE(waitFor([&] { return own->text() == QLatin1String("c"); }, 20s)) << qPrintable(own->text());
}

TEST_F(KeyboardRouting, EscWhileAWindowIsMadeLeavesItAndTheKeysTypedForItReachNoOtherWindow)
{
    // As OPEN of a stored scan whose read does not end: Esc before the
    // window shows gives the making up (the hold's leave), and no window
    // takes that Esc; the keys typed for the window that never came are
    // not handed to the owner afterwards. The owner's keys are its own
    // again after that.
    QLineEdit* own = OwnerEdit();
    std::unique_ptr<platform::KeysWaitForWindow> hold;
    int left = 0;
    int ownEsc = 0;
    OnKey(own, Qt::Key_F1, [&] {
        hold = std::make_unique<platform::KeysWaitForWindow>([&] {
            // More Esc, typed while the making is given up (an operator
            // pressing on while the page takes a moment to come back).
            if (++left == 1)
                TypeKeys({"Escape", "Escape"});
            if (hold)
                hold->GoTo(nullptr);
        });
    });
    OnKey(own, Qt::Key_Escape, [&] { ++ownEsc; });
    TypeKeys({"F1"});
    ASSERT_TRUE(waitFor([&] { return hold != nullptr; }, 20s));
    // Esc gives the making up; the Esc typed before it has ended reach no
    // window.
    TypeKeys({"a", "b", "Escape"});
    ASSERT_TRUE(waitFor([&] { return left > 0; }, 20s));
    TypeKeys({"c"});
    EXPECT_TRUE(waitFor([&] { return !own->text().isEmpty(); }, 20s));
    EXPECT_EQ(own->text(), QLatin1String("c"));
    EXPECT_EQ(ownEsc, 0);
    // No hold now: Esc is the owner's.
    TypeKeys({"Escape"});
    EXPECT_TRUE(waitFor([&] { return ownEsc == 1; }, 20s));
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
            if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Return && !seen) {
                seen = true;
                shift = platform::ShiftHeldWithKey();
            }
            return false;
        }
    } watch;
    m_owner.installEventFilter(&watch);
    xtest::fakeChord(m_x, "Shift_L", "Return");
    xtest::sync(m_x);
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
    xtest::sendKey(m_x, page.winId(), "x");
    xtest::sync(m_x);
    EXPECT_TRUE(waitFor([&] { return d.edit->text() == QLatin1String("x"); })) << qPrintable(d.edit->text());
}
