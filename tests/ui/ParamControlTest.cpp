/*
 * Runs real parameter controls on a page that records the messages it receives. Each test starts
 * with three controls bound through a page table to records of one set, then clicks, double-clicks
 * or changes a record directly. Results are read in three places: the record's value, the set's
 * log of hooks and notifications, and the page's message log. In set mode a button works through
 * the set and its hooks; in direct mode the control steps the record itself and reports the change
 * to the page.
 */
#include "setup/ParamTestSupport.h"

#include "setup/ParamDirectory.h"
#include "support/TestSupport.h"
#include "ui/CParamControl.h"
#include "ui/CParamPageTable.h"
#include "ui/CDLG_NumPad.h"
#include "ui/CSmallButton.h"
#include "ui/TouchTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

using namespace paramtest;
using namespace setup;
using touchtest::RecordingPage;

namespace {

const float kSteps[] = {0.05f, 0.5f, 5.0f};
const float kOne[] = {1.0f};

// The number pad while it runs modally, else null.
CDLG_NumPad* openPad()
{
    // The control creates the pad itself, so a test has no pointer to it and must search the
    // top-level windows.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* pad = dynamic_cast<CDLG_NumPad*>(w); pad && pad->isVisible())
            return pad;
    }
    return nullptr;
}

// A page with a row of three controls bound through a page table to a set
// of four records: 1001 numeric (steps 0.05/0.5/5), 1002 a list, 1015
// (DBMM, never typed), 1004 numeric with one step.
class ParamRow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        set.SetParamCount(4);
        // The step index starts at 1, so a click moves this value by 0.5, not by the first step of
        // 0.05. The fourth record, 1004, gets no control at first; tests bring it in by binding
        // other ids.
        set.GetParam(0)->Init(numericDef(0, 1001, 0.0f, 20.0f, kSteps, 3, 10.0f, 1, 2));
        set.GetParam(1)->Init(listDef(1, 1002, {"Off", "On"}, 0.0f));
        set.GetParam(2)->Init(numericDef(2, 1015, 0.0f, 2.0f, kSteps, 3, 1.0f, 0, 3));
        set.GetParam(3)->Init(numericDef(3, 1004, 0.0f, 10.0f, kOne, 1, 9.0f));
        for (int i = 0; i < set.GetParamCount(); ++i)
            directory.Register(&set, *set.GetParam(i));

        page.resize(800, 100);
        for (int i = 0; i < 3; ++i) {
            // The page, as Qt parent, deletes the controls. It is declared after the set and the
            // directory and is therefore destroyed before them, so the records outlive the
            // controls bound to them.
            controls[i] = new CParamControl(&page, 3000 + i);
            controls[i]->setGeometry(10 + 260 * i, 10, 250, 51);
            controls[i]->CreateLayout(LayoutButtonsRight);
            controls[i]->SetSlot(i);
        }
        page.show();
        bindRow({1001, 1002, 1015});
        // Binding and showing may already have left entries. Tests look at the front of the log
        // and at exact message counts, so both logs must start empty.
        page.clear();
        set.log.clear();
    }

    void bindRow(std::vector<short> ids)
    {
        // The directory has to be in place before SelectPage, which looks up the ids and attaches
        // the records to the controls. An id of -1 stands for an empty slot.
        table.SetDirectory(&directory);
        table.AllocControls(3);
        table.SetPages(1, 3, {std::move(ids)});
        for (int i = 0; i < 3; ++i)
            table.BindControl(controls[i], i);
        table.SelectPage(0);
    }

    std::vector<touchtest::Msg> sent(UINT message) const
    {
        std::vector<touchtest::Msg> out;
        for (const touchtest::Msg& m : page.log())
            if (m.message == message)
                out.push_back(m);
        return out;
    }

    LoggingSet set;
    ParamDirectory directory;
    RecordingPage page;
    CParamControl* controls[3] = {};
    CParamPageTable table;
};

TEST_F(ParamRow, ButtonsStepThroughTheSetAndTellThePage)
{
    CParamControl* c = controls[0];
    ASSERT_NE(c->IncreaseButton(), nullptr);
    touchtest::click(c->IncreaseButton());
    EXPECT_FLOAT_EQ(set.GetParam(0)->GetValue(), 10.5f);
    // The hook still sees the old value 10 and the notification carries the new 10.5, which fixes
    // the order: hook, change, notify.
    EXPECT_EQ(set.log.front(), "BeforeIncrease 0 value=10");
    EXPECT_EQ(set.log.back(), "NotifyParam 1001 value=10.5");

    const auto touched = sent(WM_PARAM_CONTROL_TOUCHED);
    ASSERT_EQ(touched.size(), 1u);
    EXPECT_EQ(touched[0].w, 0u);
    EXPECT_EQ(touched[0].l, reinterpret_cast<LPARAM>(&set));
    // A repeat button's tap ends its repeat: the page hears which record.
    const auto stopped = sent(WM_REPEAT_STOPPED);
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].w, 0u);
    EXPECT_TRUE(sent(WM_PARAM_CHANGED).empty());   // set mode: the set tells

    touchtest::click(c->StepButton());
    // The step button moved from index 1 (0.5) to 2 (5), so the next decrease takes 10.5 to 5.5.
    EXPECT_EQ(set.GetParam(0)->GetStepIndex(), 2);
    EXPECT_EQ(set.GetParam(0)->GetStepText(), "5");
    touchtest::click(c->DecreaseButton());
    EXPECT_FLOAT_EQ(set.GetParam(0)->GetValue(), 5.5f);
}

TEST_F(ParamRow, ButtonsFollowTheLimitsTheEnabledStateAndReadOnly)
{
    CParamControl* c = controls[0];
    set.SetParamValue(0, 20.0f);
    EXPECT_FALSE(c->IncreaseButton()->isEnabled());
    EXPECT_TRUE(c->DecreaseButton()->isEnabled());
    touchtest::click(c->DecreaseButton());
    EXPECT_TRUE(c->IncreaseButton()->isEnabled());

    // The record is changed without touching the control; its buttons can follow only if the
    // record notifies the window bound to it.
    set.GetParam(0)->SetReadOnly(true);
    EXPECT_FALSE(c->DecreaseButton()->isEnabled());
    EXPECT_FALSE(c->StepButton()->isEnabled());
    set.GetParam(0)->SetReadOnly(false);
    EXPECT_TRUE(c->StepButton()->isEnabled());

    set.GetParam(0)->SetEnabled(false);
    EXPECT_FALSE(c->IncreaseButton()->isEnabled());
    EXPECT_FALSE(c->DecreaseButton()->isEnabled());
    set.GetParam(0)->SetEnabled(true);
    c->setEnabled(false);
    c->setEnabled(true);
    EXPECT_TRUE(c->IncreaseButton()->isEnabled());
    c->setEnabled(false);
    // The record reports a change while the whole control is disabled. Qt keeps a child disabled
    // after its parent is enabled again if the child was disabled explicitly, so a refresh that
    // confused the control's state with the record's would leave the button dead here.
    set.GetParam(0)->NotifyChange(NotifyFlags);
    c->setEnabled(true);
    EXPECT_TRUE(c->IncreaseButton()->isEnabled());

    // The list has no step choice; the single-step record neither.
    EXPECT_FALSE(controls[1]->StepButton()->isEnabled());
}

TEST_F(ParamRow, DirectModeStepsTheRecordAndForwardsItsChanges)
{
    CParamControl* c = controls[0];
    c->SetDirect(true);
    touchtest::click(c->IncreaseButton());
    EXPECT_FLOAT_EQ(set.GetParam(0)->GetValue(), 10.5f);
    EXPECT_TRUE(set.log.empty());   // no hooks
    const auto changed = sent(WM_PARAM_CHANGED);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].w, 0u);
    EXPECT_EQ(changed[0].l, reinterpret_cast<LPARAM>(c));
}

TEST_F(ParamRow, TapsTellThePageAndDoubleTapOpensTheNumberPad)
{
    CParamControl* c = controls[0];
    const QPoint inText = c->Geometry().valueLine.center();
    touchtest::press(c, inText);
    touchtest::release(c, inText);
    ASSERT_EQ(sent(WM_PARAM_CONTROL_TOUCHED).size(), 1u);

    // The pad: "1" "2" "." "3" "7", APPLY. 12.37 snaps to 12.35.
    bool padSeen = false;
    QTimer poll;
    poll.setInterval(5);
    // The pad is modal, so the test cannot count on reaching its next statement while the pad is
    // open. The timer, started before the double click, presses the keys, and it stops first so
    // that a later tick does not type them again.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        CDLG_NumPad* pad = openPad();
        if (!pad)
            return;
        poll.stop();
        padSeen = true;
        // Two decimals come from the first step, 0.05, although 0.5 is the current one. Snapping
        // uses 0.05 as well: 12.37 becomes 12.35, where 0.5 would give 12.
        EXPECT_EQ(pad->Decimals(), 2);
        for (int id : {CDLG_NumPad::IDC_KEY_1, CDLG_NumPad::IDC_KEY_1 + 1, int(CDLG_NumPad::IDC_POINT),
                       CDLG_NumPad::IDC_KEY_1 + 2, CDLG_NumPad::IDC_KEY_4 + 3})
            touchtest::click(pad->GetDlgItem(id));
        touchtest::click(pad->GetDlgItem(CDLG_NumPad::IDC_APPLY));
    });
    poll.start();
    touchtest::mouse(c, QEvent::MouseButtonDblClick, inText);
    ASSERT_TRUE(testsupport::waitFor([&] { return set.GetParam(0)->GetValue() != 10.0f; }));
    EXPECT_TRUE(padSeen);
    EXPECT_FLOAT_EQ(set.GetParam(0)->GetValue(), 12.35f);
    EXPECT_EQ(set.log.front(), "BeforeIncrease 0 value=10");
    EXPECT_EQ(sent(WM_PARAM_CONTROL_TOUCHED).size(), 3u);   // tap, double tap, entry
}

TEST_F(ParamRow, NoNumberPadForBlockedListOrDisplayOnlyControls)
{
    bool padSeen = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (CDLG_NumPad* pad = openPad()) {
            padSeen = true;
            // Closing an unexpected pad keeps a failing test from hanging in the modal loop. The
            // timer goes on running to watch all three double clicks.
            pad->EndDialog(IDCANCEL);
        }
    });
    poll.start();
    for (CParamControl* c : {controls[2], controls[1]}) {   // DBMM, the list
        touchtest::mouse(c, QEvent::MouseButtonDblClick, c->Geometry().valueLine.center());
        testsupport::pump(std::chrono::milliseconds(50));
    }
    // Record 1001 accepts typing in the button layout, so here the layout alone must prevent the
    // pad.
    controls[0]->CreateLayout(LayoutDisplayOnly);
    touchtest::mouse(controls[0], QEvent::MouseButtonDblClick, QPoint(5, 5));
    testsupport::pump(std::chrono::milliseconds(50));
    EXPECT_FALSE(padSeen);
    EXPECT_FLOAT_EQ(set.GetParam(2)->GetValue(), 1.0f);
}

TEST_F(ParamRow, EmptySlotTakesTheHighlightToTheFirstControl)
{
    controls[2]->SetHighlight(true);
    bindRow({1001, 1002, -1});
    EXPECT_EQ(controls[2]->GetParam(), nullptr);
    EXPECT_TRUE(controls[2]->IsDirect());
    EXPECT_FALSE(controls[2]->IsHighlighted());
    EXPECT_TRUE(controls[0]->IsHighlighted());
    EXPECT_FALSE(controls[2]->IncreaseButton()->isEnabled());
    EXPECT_FALSE(controls[2]->DecreaseButton()->isEnabled());
    touchtest::click(controls[2]->IncreaseButton());
    EXPECT_TRUE(page.log().empty());

    // An id the setup does not know is an empty slot too.
    table.SetPages(1, 3, {{4711, 1002, 1004}});
    table.SelectPage(0);
    EXPECT_EQ(controls[0]->GetParam(), nullptr);
    // The slot that was empty gets its record, its set and set mode back, and the record points to
    // its new window.
    EXPECT_EQ(controls[2]->GetParam(), set.GetParam(3));
    EXPECT_EQ(controls[2]->GetSet(), &set);
    EXPECT_FALSE(controls[2]->IsDirect());
    EXPECT_EQ(set.GetParam(3)->GetBoundWindow(), controls[2]->GetSafeHwnd());
}

TEST_F(ParamRow, SelectingAnotherPageUnbindsTheRecords)
{
    table.SetPages(2, 3, {{1001, 1002, 1015}, {1004, -1, -1}});
    table.SelectPage(0);
    table.SelectPage(1);
    // A record that left the page must drop its window, or its changes would still reach a control
    // that now shows something else.
    EXPECT_EQ(set.GetParam(1)->GetBoundWindow(), 0u);
    EXPECT_EQ(controls[0]->GetParam(), set.GetParam(3));
    EXPECT_EQ(controls[1]->GetParam(), nullptr);
    table.SelectPage(7);   // no such page: nothing changes
    EXPECT_EQ(table.GetCurrentPage(), 1);
}

TEST_F(ParamRow, DrawsTheTextAreaAndTheHighlight)
{
    CParamControl* c = controls[0];
    QImage img = c->Render();
    const QRect text = c->Geometry().textArea;
    EXPECT_EQ(touchtest::rgb(img, 0, 0), 0xE4F0FFu);               // panel colour
    EXPECT_EQ(touchtest::rgb(img, text.left(), text.bottom()), 0x00FF00u);   // green line
    EXPECT_EQ(touchtest::rgb(img, text.left() + 1, text.top()), 0x000000u);
    c->SetHighlight(true);
    img = c->Render();
    // The highlight is a gradient from bright yellow down to about 180, hence the tolerances. The
    // lower sample stays one row above the bottom, where the green line runs.
    const QRgb high = touchtest::rgb(img, text.left() + 1, text.top());
    EXPECT_NEAR(qRed(high), 255, 3);
    EXPECT_NEAR(qGreen(high), 255, 3);
    EXPECT_EQ(qBlue(high), 0);
    const QRgb low = touchtest::rgb(img, text.left() + 1, text.bottom() - 1);
    EXPECT_NEAR(qRed(low), 180, 6);
    EXPECT_EQ(qBlue(low), 0);

    // Some yellow text is drawn in the value line when not highlighted.
    c->SetHighlight(false);
    img = c->Render();
    bool yellow = false;
    const QRect v = c->Geometry().valueLine;
    for (int y = v.top(); y <= v.bottom() && !yellow; ++y)
        for (int x = v.left(); x <= v.right() && !yellow; ++x)
            yellow = touchtest::rgb(img, x, y) == 0xFFFF00u;
    EXPECT_TRUE(yellow);
}

} // namespace
