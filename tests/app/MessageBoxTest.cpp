#include "AppTestSupport.h"

#include "app/MessageBoxHook.h"
#include "app/PanelKeyHook.h"
#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "common/ShowMessage.h"
#include "ui/CChildDialog.h"
#include "ui/CDialogNC.h"
#include "ui/DlgItem.h"

#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

namespace {

class MessageBoxes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        apptest::LoadButtonLanguage();
        InstallMessageBoxHook();
        InstallPanelKeyHook();
    }
    void TearDown() override
    {
        RemovePanelKeyHook();
        RemoveMessageBoxHook();
        g_langDb.Clear();
        g_windows.keyTargetWnd = 0;
        g_keyHook.keyUpPending = 0;
        g_keyHook.swallowKeys = 0;
        g_keyHook.swallowEnterEsc = 1;
    }
};

// The texts of a box's buttons by their standard role.
std::map<QMessageBox::StandardButton, QString> buttonTexts(QWidget* modal)
{
    std::map<QMessageBox::StandardButton, QString> texts;
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box)
        return texts;
    for (QAbstractButton* b : box->buttons())
        texts[box->standardButton(b)] = b->text();
    return texts;
}

} // namespace

TEST_F(MessageBoxes, StandardButtonsGetTheLanguageTexts)
{
    using SB = QMessageBox;
    struct Case
    {
        UINT type;
        std::map<QMessageBox::StandardButton, QString> language;   // expected language texts
        QMessageBox::StandardButton systemText;                    // keeps Qt's own text
    };
    const Case cases[] = {
        {MB_OK, {{SB::Ok, "Gut"}}, SB::NoButton},
        {MB_OKCANCEL, {{SB::Cancel, "Abbrechen"}}, SB::Ok},
        {MB_YESNO, {{SB::Yes, "Ja"}, {SB::No, "Nein"}}, SB::NoButton},
        {MB_YESNOCANCEL, {{SB::Yes, "Ja"}, {SB::No, "Nein"}, {SB::Cancel, "Abbrechen"}}, SB::NoButton},
    };
    for (const Case& c : cases) {
        std::map<QMessageBox::StandardButton, QString> seen;
        apptest::WhenModal([&](QWidget* modal) {
            seen = buttonTexts(modal);
            static_cast<QDialog*>(modal)->reject();
        });
        app::MessageBox(nullptr, QStringLiteral("text"), QStringLiteral("TARVEN Kelmora"), c.type);
        for (const auto& [button, text] : c.language)
            EXPECT_EQ(seen[button], text) << "type " << c.type;
        if (c.systemText != SB::NoButton) {
            EXPECT_FALSE(seen[c.systemText].isEmpty());
            EXPECT_NE(seen[c.systemText], QStringLiteral("Gut"));
        }
    }
}

namespace {

// A dialog of the program whose initialisation names its Cancel button.
class BackDialog : public CDialogNC
{
public:
    BackDialog()
    {
        m_cancel = new QPushButton(Client());
        ui::SetDlgCtrlID(m_cancel, IDCANCEL);
        m_other = new QPushButton(Client());
        ui::SetDlgCtrlID(m_other, 1010);
    }
    BOOL OnInitDialog() override
    {
        m_cancel->setText(QStringLiteral("Back"));
        m_other->setText(QStringLiteral("Apply"));
        return TRUE;
    }
    QPushButton* m_cancel;
    QPushButton* m_other;
};

class ButtonPage : public CChildDialog
{
public:
    ButtonPage()
        : CChildDialog(196, nullptr, FALSE)
    {
        no = new QPushButton(QStringLiteral("no"), this);
        ui::SetDlgCtrlID(no, IDNO);
    }
    void Layout() override {}
    QPushButton* no;
};

} // namespace

TEST_F(MessageBoxes, ProgramDialogsAndPagesAreRelabelledAfterTheirInitialisation)
{
    BackDialog dialog;
    QString cancelText, otherText;
    apptest::WhenModal([&](QWidget*) {
        cancelText = dialog.m_cancel->text();
        otherText = dialog.m_other->text();
        dialog.EndDialog(IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(cancelText, QStringLiteral("Abbrechen"));
    EXPECT_EQ(otherText, QStringLiteral("Apply"));

    QWidget host;
    host.resize(800, 600);
    host.show();
    ButtonPage page;
    ASSERT_TRUE(page.Create(&host));
    EXPECT_EQ(page.no->text(), QStringLiteral("Nein"));
    // A page is initialised once: later showings keep what it set itself.
    page.no->setText(QStringLiteral("later"));
    page.hide();
    page.show();
    EXPECT_EQ(page.no->text(), QStringLiteral("later"));
}

TEST_F(MessageBoxes, SingleCancelButtonGetsTheOkText)
{
    QDialog dialog;
    auto* only = new QPushButton(QStringLiteral("x"), &dialog);
    ui::SetDlgCtrlID(only, IDCANCEL);
    MessageBoxHookProc(&dialog);
    EXPECT_EQ(only->text(), QStringLiteral("Gut"));

    auto* second = new QPushButton(QStringLiteral("y"), &dialog);
    ui::SetDlgCtrlID(second, 1020);
    MessageBoxHookProc(&dialog);
    EXPECT_EQ(only->text(), QStringLiteral("Abbrechen"));
    EXPECT_EQ(second->text(), QStringLiteral("y"));
}

TEST_F(MessageBoxes, ShowMessageHandsThePanelKeysToTheBoxAndBack)
{
    apptest::KeyTarget page;
    page.resize(400, 300);
    page.show();
    ASSERT_TRUE(testsupport::waitFor([&] { return page.isActiveWindow(); }));
    g_windows.keyTargetWnd = page.GetSafeHwnd();
    g_keyHook.swallowKeys = 1;
    g_keyHook.swallowEnterEsc = 1;
    g_keyHook.keyUpPending = 1;

    BOOL openDuring = 0, swallowKeysDuring = 1, swallowEnterEscDuring = 1, pendingDuring = 1;
    QWidget* owner = nullptr;
    Qt::WindowFlags flags;
    apptest::WhenModal([&](QWidget* box) {
        openDuring = g_keyHook.messageBoxOpen;
        swallowKeysDuring = g_keyHook.swallowKeys;
        swallowEnterEscDuring = g_keyHook.swallowEnterEsc;
        pendingDuring = g_keyHook.keyUpPending;
        owner = box->parentWidget();
        flags = box->windowFlags();
        // Enter goes down on the box, which closes with it.
        QTest::keyPress(box->windowHandle(), Qt::Key_Return);
    });
    const int result = ShowMessage(nullptr, QStringLiteral("Saved."), QStringLiteral("TARVEN Kelmora"), MB_OK);

    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(openDuring, 1);
    EXPECT_EQ(swallowKeysDuring, 0);
    EXPECT_EQ(swallowEnterEscDuring, 0);
    EXPECT_EQ(pendingDuring, 0);
    EXPECT_EQ(owner, &page);   // the key target's window owns the box
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(g_keyHook.messageBoxOpen, 0);
    EXPECT_EQ(g_keyHook.swallowKeys, 1);
    EXPECT_EQ(g_keyHook.swallowEnterEsc, 1);

    // The release of that Enter lands on the page and is swallowed unsent.
    page.activateWindow();
    ASSERT_TRUE(testsupport::waitFor([&] { return page.isActiveWindow(); }));
    QTest::keyRelease(page.windowHandle(), Qt::Key_Return);
    EXPECT_TRUE(page.keys.empty());
    QTest::keyClick(page.windowHandle(), Qt::Key_Return);
    EXPECT_EQ(page.keys, std::vector<int>{18});
}

// A box with no owner given stands over the modal dialog on top (a file
// dialog leaves no key target while it runs), else over the key target's
// window; an owner given is kept unless it is under the dialog on top (a
// box that comes from a timer or the link while another dialog or box is
// up): then the box stands over that one.
TEST_F(MessageBoxes, ABoxStandsOverTheDialogOnTop)
{
    apptest::KeyTarget page;
    page.resize(400, 300);
    page.show();
    ASSERT_TRUE(testsupport::waitFor([&] { return page.isActiveWindow(); }));

    enum Owner { None, Page, Dialog, DialogsControl };
    struct Case
    {
        const char* name;
        bool dialogOpen;
        bool pageIsKeyTarget;
        Owner given;
        Owner expected;
    };
    const Case cases[] = {
        {"a dialog on top, no key target", true, false, None, Dialog},
        {"a dialog on top, the page the key target", true, true, None, Dialog},
        {"no dialog, the page the key target", false, true, None, Page},
        {"a dialog on top, the page under it given", true, false, Page, Dialog},
        {"a dialog on top, a control of it given", true, true, DialogsControl, Dialog},
        {"no dialog, the page given", false, false, Page, Page},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_windows.keyTargetWnd = c.pageIsKeyTarget ? page.GetSafeHwnd() : 0;
        QDialog dialog(&page);
        auto* control = new QWidget(&dialog);
        QWidget* const given = c.given == Page ? static_cast<QWidget*>(&page)
                               : c.given == DialogsControl ? control
                                                           : nullptr;
        QWidget* owner = nullptr;
        auto ask = [&] {
            apptest::WhenModal([&](QWidget* box) {
                owner = box->parentWidget();
                static_cast<QDialog*>(box)->reject();
            });
            ShowMessage(given, QStringLiteral("Lost."), QStringLiteral("TARVEN Kelmora"), MB_OK | MB_ICONERROR);
        };
        if (c.dialogOpen) {
            QTimer::singleShot(0, &dialog, [&] {
                ask();
                dialog.reject();
            });
            dialog.exec();
        } else {
            ask();
        }
        EXPECT_EQ(owner, c.expected == Dialog ? static_cast<QWidget*>(&dialog) : &page);
    }
}

TEST_F(MessageBoxes, AKeyReadTheMomentTheBoxHasGoneWorksThePage)
{
    apptest::KeyTarget page;
    page.resize(400, 300);
    page.show();
    ASSERT_TRUE(testsupport::waitFor([&] { return page.isActiveWindow(); }));
    g_windows.keyTargetWnd = page.GetSafeHwnd();

    // Enter closes the box; F12, typed next, is read before the box's own
    // run has come to its end (one batch of events): it is the page's.
    int openAfterEnter = -1;
    apptest::WhenModal([&](QWidget* box) {
        QTest::keyClick(box->windowHandle(), Qt::Key_Return);
        openAfterEnter = g_keyHook.messageBoxOpen;
        QTest::keyClick(page.windowHandle(), Qt::Key_F12);
    });
    EXPECT_EQ(ShowMessage(nullptr, QStringLiteral("Exported."), QStringLiteral("TARVEN Kelmora"), MB_OK), IDOK);
    EXPECT_EQ(openAfterEnter, 0);
    EXPECT_EQ(page.keys, std::vector<int>{12});
    EXPECT_EQ(g_keyHook.messageBoxOpen, 0);
}

TEST_F(MessageBoxes, BoxOverABoxKeepsThePanelKeysWithTheBoxesUntilTheLastCloses)
{
    apptest::KeyTarget page;
    page.resize(400, 300);
    page.show();
    ASSERT_TRUE(testsupport::waitFor([&] { return page.isActiveWindow(); }));
    g_windows.keyTargetWnd = page.GetSafeHwnd();

    // A second box opens over the first (the page's time-out's over a
    // failure's: the page owns it, but it comes over the box on top); Enter
    // closes it. The first is still open: the next Enter is the
    // box's, and the page hears nothing of either.
    int openWhileOuter = -1;
    QWidget* innerOwner = nullptr;
    QWidget* outerBox = nullptr;
    apptest::WhenModal([&](QWidget* outerModal) {
        outerBox = outerModal;
        QTimer closeInner;
        closeInner.setInterval(5);
        QObject::connect(&closeInner, &QTimer::timeout, [&] {
            auto* inner = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (inner && inner->text() == QLatin1String("Inner") && inner->isActiveWindow()) {
                closeInner.stop();
                innerOwner = inner->parentWidget();
                QTest::keyPress(inner->windowHandle(), Qt::Key_Return);
            }
        });
        closeInner.start();
        ShowMessage(&page, QStringLiteral("Inner"), QStringLiteral("TARVEN Kelmora"), MB_OK);
        openWhileOuter = g_keyHook.messageBoxOpen;
        auto* outer = QApplication::activeModalWidget();
        ASSERT_NE(outer, nullptr);
        // The release of the Enter that closed the inner box, then Enter on
        // the outer one.
        QTest::keyRelease(outer->windowHandle(), Qt::Key_Return);
        QTest::keyClick(outer->windowHandle(), Qt::Key_Return);
    });
    EXPECT_EQ(ShowMessage(nullptr, QStringLiteral("Outer"), QStringLiteral("TARVEN Kelmora"), MB_OK), IDOK);
    EXPECT_EQ(openWhileOuter, 1);
    EXPECT_EQ(innerOwner, outerBox) << "the second box is not over the first";
    EXPECT_EQ(g_keyHook.messageBoxOpen, 0);
    EXPECT_TRUE(page.keys.empty()) << page.keys.size() << " keys reached the page under the boxes";
}

TEST_F(MessageBoxes, ShowMessageReturnsTheButtonChosen)
{
    for (auto [button, expected] : {std::pair{QMessageBox::Yes, IDYES}, std::pair{QMessageBox::No, IDNO}}) {
        apptest::WhenModal([button = button](QWidget* modal) {
            auto* box = static_cast<QMessageBox*>(modal);
            box->button(button)->click();
        });
        EXPECT_EQ(ShowMessage(nullptr, QStringLiteral("Delete?"), QStringLiteral("TARVEN Kelmora"),
                              MB_YESNO | MB_ICONQUESTION),
                  expected);
    }
}
