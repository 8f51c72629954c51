// How a page ends: which of its open dialogs end and when, and when the
// page object goes.

#include "platform/MessageWindow.h"
#include "ui/PageEnd.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Stands for a page: a window of the message kernel's, inside a window that
// stands for the main dialog.
class Page : public QWidget, public platform::MessageWindow
{
public:
    explicit Page(QWidget* parent)
        : QWidget(parent)
    {
    }
};

// A dialog that notes its result in `log` when its run ends.
int RunNoting(QDialog& d, std::vector<std::string>& log, const char* name)
{
    const int r = d.exec();
    log.push_back(std::string(name) + (r == QDialog::Accepted ? " ok" : " cancel"));
    return r;
}

} // namespace

// Dialogs nested three deep under a page (and a box of the main window);
// the end is asked from inside the innermost loop, as a lost link is.
TEST(PageEnd, DialogsEndInnermostFirstAndASaveWithWhatItOpenedCompletesBeforeTheRest)
{
    struct Case
    {
        const char* name;
        int saveAt;   // 0: none; 1..3: the dialog at that depth is a save
        std::vector<std::string> log;
    };
    const std::vector<Case> cases = {
        {"no save", 0, {"then", "keyboard cancel", "save cancel", "editor cancel"}},
        {"a save over the editor, its keyboard over it", 2,
         {"keyboard ok", "save ok", "written", "then", "editor cancel"}},
        {"the editor is a save", 1, {"keyboard ok", "save ok", "editor ok", "written", "then"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget main;
        QWidget otherPage(&main, Qt::Window);   // a page of its own window
        Page page(&main);
        main.show();
        std::vector<std::string> log;
        // Another page's open dialog, not this page's to end.
        QDialog other(&otherPage);
        other.setWindowModality(Qt::ApplicationModal);
        other.show();
        bool otherLeftOpen = false;
        QTimer::singleShot(0, &main, [&] {
            QDialog editor(&page);
            if (c.saveAt == 1)
                ui::MarkOperatorSave(&editor);
            QTimer::singleShot(0, &editor, [&] {
                QDialog save(&editor);
                if (c.saveAt == 2)
                    ui::MarkOperatorSave(&save);
                QTimer::singleShot(0, &save, [&] {
                    QDialog keyboard(&save);
                    QTimer::singleShot(0, &keyboard, [&] {
                        ui::EndOpenDialogs(&page, &main, [&] { log.push_back("then"); });
                        otherLeftOpen = other.isVisible();
                        // The operator answers what stays open.
                        if (keyboard.isVisible())
                            keyboard.accept();
                    });
                    RunNoting(keyboard, log, "keyboard");
                    if (save.isVisible())
                        save.accept();
                });
                if (RunNoting(save, log, "save") == QDialog::Accepted && c.saveAt == 2)
                    log.push_back("written");
                if (c.saveAt == 1 && editor.isVisible())
                    editor.accept();
            });
            if (RunNoting(editor, log, "editor") == QDialog::Accepted && c.saveAt == 1)
                log.push_back("written");
            // Done once the end has run (bounded).
            auto* poll = new QTimer(&main);
            int turns = 0;
            QObject::connect(poll, &QTimer::timeout, &main, [&] {
                if (std::find(log.begin(), log.end(), "then") != log.end() || ++turns > 500)
                    QApplication::exit(0);
            });
            poll->start(10);
        });
        QApplication::exec();
        EXPECT_TRUE(otherLeftOpen) << "another page's dialog was ended";
        EXPECT_EQ(log, c.log);
    }
}

// The page object goes from the loop it lives in, once every loop opened
// above it has ended, whatever ran when its end was decided.
TEST(PageEnd, APageGoesOnlyOnceTheLoopsAboveItHaveEnded)
{
    QWidget main;
    auto* page = new Page(&main);
    QPointer<Page> alive(page);
    const int home = 1;
    bool aliveAfterDialog = false;
    int deletedAt = -1;
    QObject::connect(page, &QObject::destroyed, &main, [&] { deletedAt = platform::LoopLevel(); });
    QTimer::singleShot(0, &main, [&] {
        QDialog pad(page);
        QTimer::singleShot(0, &pad, [&] {
            const HWND h = page->GetSafeHwnd();
            page->DestroyWindow();
            ui::DeleteWhenFree(page, h, home);
            pad.reject();
        });
        pad.exec();
        aliveAfterDialog = !alive.isNull();
        auto* poll = new QTimer(&main);
        int turns = 0;
        QObject::connect(poll, &QTimer::timeout, &main, [&] {
            if (alive.isNull() || ++turns > 500)
                QApplication::exit(0);
        });
        poll->start(10);
    });
    QApplication::exec();
    EXPECT_TRUE(aliveAfterDialog) << "the page went inside a loop above it";
    EXPECT_TRUE(alive.isNull());
    EXPECT_EQ(deletedAt, home);
}

// BACK asks three viewers to end: one ends, one is kept by its operator,
// which gives BACK up; the third, still asking its operator, is not asked
// again by the next BACK, whose answer its end then completes.
TEST(PageEnd, AKeptPageGivesTheRequestUpAndTheNextRequestAsksItAgain)
{
    using Outcome = ui::EndRequest::Outcome;
    ui::EndRequest back;
    EXPECT_FALSE(back.Pending());
    EXPECT_EQ(back.Ask({1, 2, 3}), (std::vector<DWORD>{1, 2, 3}));
    EXPECT_TRUE(back.Pending());
    EXPECT_EQ(back.Ended(1, false), Outcome::Waiting);
    EXPECT_EQ(back.Kept(2), Outcome::GivenUp);
    EXPECT_FALSE(back.Pending()) << "nothing of BACK may happen later";
    EXPECT_FALSE(back.Asked(2));
    EXPECT_TRUE(back.Asked(3));

    // The second BACK asks the kept one again, not the one still asking.
    EXPECT_EQ(back.Ask({2, 3}), std::vector<DWORD>{2});
    EXPECT_EQ(back.Ended(3, false), Outcome::Waiting);
    EXPECT_EQ(back.Ended(2, true), Outcome::Completed);
    EXPECT_FALSE(back.Pending());

    // Without a request under way an end or a kept page answers nothing:
    // a page the operator closed by itself, a page a refusal came late for.
    EXPECT_EQ(back.Ended(4, true), Outcome::Waiting);
    EXPECT_EQ(back.Ask({5, 6}).size(), 2u);
    EXPECT_EQ(back.Kept(5), Outcome::GivenUp);
    EXPECT_EQ(back.Kept(6), Outcome::Waiting);
    EXPECT_EQ(back.Kept(7), Outcome::Waiting) << "never asked";
    EXPECT_EQ(back.Ended(6, true), Outcome::Waiting);

    // Nothing running: the asker goes on at once, nothing waits.
    EXPECT_TRUE(back.Ask({}).empty());
    EXPECT_FALSE(back.Pending());
}
