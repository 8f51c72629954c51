// The owner watcher: a message box shown while a modal dialog is open must
// be owned by that dialog on top (or by a window over it), or a window
// manager may stack it under the dialog.

#include "ui/WatchWindowOwners.h"

#include <QDialog>
#include <QMessageBox>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>


namespace {

QStringList g_lines;

void noteWarning(QtMsgType, const QMessageLogContext& context, const QString& text)
{
    if (context.category && QLatin1String(context.category) == QLatin1String("kelmora.ui.windows"))
        g_lines << text;
}

// The watcher's lines while it watches the main window.
class Watcher : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_lines.clear();
        m_previous = qInstallMessageHandler(noteWarning);
        main.resize(400, 300);
        main.show();
    }
    void TearDown() override { qInstallMessageHandler(m_previous); }

    QWidget main;
    ui::WatchWindowOwners watch{&main};

private:
    QtMessageHandler m_previous = nullptr;
};

// A modal box shown with that owner; gone again at once.
void ShowBox(QWidget* owner)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("TARVEN Kelmora"), QStringLiteral("Lost."), QMessageBox::Ok,
                    owner);
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    box.hide();
}

} // namespace

TEST_F(Watcher, ABoxUnderTheDialogOnTopIsTold)
{
    QDialog dialog(&main);
    dialog.setWindowTitle(QStringLiteral("Save"));
    auto* field = new QWidget(&dialog);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    // A window the dialog owns (the save dialog's keyboard), not modal.
    QWidget keyboard(&dialog, Qt::Tool);
    keyboard.show();

    struct Case
    {
        const char* name;
        QWidget* owner;
        bool told;
    };
    const Case cases[] = {
        {"the main window under the dialog", &main, true},
        {"the dialog on top", &dialog, false},
        {"a control of the dialog on top", field, false},
        {"a window the dialog on top owns", &keyboard, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_lines.clear();
        ShowBox(c.owner);
        if (c.told) {
            ASSERT_EQ(g_lines.size(), 1) << g_lines.join(u'\n').toStdString();
            EXPECT_TRUE(g_lines[0].startsWith(QStringLiteral("a box not over the dialog on top: QMessageBox")))
                << g_lines[0].toStdString();
            EXPECT_TRUE(g_lines[0].contains(QStringLiteral("\"Save\""))) << g_lines[0].toStdString();
        } else {
            EXPECT_TRUE(g_lines.isEmpty()) << g_lines.join(u'\n').toStdString();
        }
    }

    // A box over a box over the dialog: the first box is on top.
    QMessageBox outer(QMessageBox::Warning, QStringLiteral("TARVEN Kelmora"), QStringLiteral("Failed."),
                      QMessageBox::Ok, &dialog);
    outer.setWindowModality(Qt::ApplicationModal);
    outer.show();
    g_lines.clear();
    ShowBox(&outer);
    EXPECT_TRUE(g_lines.isEmpty()) << g_lines.join(u'\n').toStdString();
    ShowBox(&dialog);
    EXPECT_EQ(g_lines.size(), 1) << "a box owned by the dialog under the box on top";
    outer.hide();

    // The dialog gone from the screen: the main window's box is where it
    // belongs.
    dialog.hide();
    g_lines.clear();
    ShowBox(&main);
    EXPECT_TRUE(g_lines.isEmpty()) << g_lines.join(u'\n').toStdString();
}

TEST_F(Watcher, AWindowWithoutAnOwnerIsToldOnceEvenUnderADialog)
{
    QDialog dialog(&main);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    ShowBox(nullptr);
    ASSERT_EQ(g_lines.size(), 1) << g_lines.join(u'\n').toStdString();
    EXPECT_TRUE(g_lines[0].startsWith(QStringLiteral("a window without an owner: QMessageBox")))
        << g_lines[0].toStdString();
}
