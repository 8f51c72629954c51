/*
 * Tests a single parameter record: stepping, limits, step tables, text output, loading, and what
 * it tells its window and its sender. Most tests initialise the record from a definition, bind it
 * to a window that logs messages, clear that log and then check both the new value and the exact
 * message sequence. User-style changes through StepUp, StepDown and SetValue respect the enabled
 * state and the current limits, whereas LoadValue reaches disabled records and is held to the
 * record's own range. Init comes first, because a record without it stays inactive.
 */
#include "ParamTestSupport.h"

#include "common/CLDBReader.h"
#include "common/LanguageFileWriter.h"
#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"

#include <gtest/gtest.h>

using namespace paramtest;
using namespace setup;

namespace {

// The comparisons are exact, so order and number count: the change message comes first, followed
// by flags or refresh where they apply.
const std::vector<UINT> Changed = {WM_PARAM_CHANGED};
const std::vector<UINT> ChangedFlags = {WM_PARAM_CHANGED, WM_PARAM_FLAGS_CHANGED};
const std::vector<UINT> ChangedRefresh = {WM_PARAM_CHANGED, WM_PARAM_REFRESH};

class ParamRecord : public ::testing::Test
{
protected:
    // A record bound to the recording window, its log cleared.
    CPulrecParam& bound(const CParamDef& def)
    {
        rec.Init(def);
        // Attaching sends the complete state as three messages, which is why the log is cleared
        // afterwards and not before.
        rec.AttachWindow(win.GetSafeHwnd());
        win.log.clear();
        return rec;
    }
    CPulrecParam rec;
    RecordingWindow win;
};

TEST_F(ParamRecord, WrapsOverTheSpan)
{
    static const float step[] = {20.0f};
    CParamDef def = numericDef(0, 1000, 0.0f, 360.0f, step, 1, 350.0f);
    def.wrap = 1;
    bound(def);

    // 350 + 20 = 370, less the span of 360, gives 10. Stepping down again gives -10, plus 360,
    // which is 350.
    rec.StepUp();
    EXPECT_FLOAT_EQ(rec.GetValue(), 10.0f);
    rec.StepDown();
    EXPECT_FLOAT_EQ(rec.GetValue(), 350.0f);
    // 340 + 20 lands exactly on the maximum. Both ends stand for the same position, so the result
    // is reported as the minimum.
    rec.LoadValue(340.0f);
    rec.StepUp();
    EXPECT_FLOAT_EQ(rec.GetValue(), 0.0f);   // never 360
    EXPECT_TRUE(rec.CanIncrease());
    EXPECT_TRUE(rec.CanDecrease());

    // A span that does not start at 0 wraps the same way.
    CParamDef angle = numericDef(0, 1001, -180.0f, 180.0f, step, 1, 170.0f);
    angle.wrap = 1;
    bound(angle);
    // 170 + 20 = 190, less 360, is -170; the step back gives -190, plus 360, which is 170. The
    // wrap therefore has to use the distance between the limits, not the maximum itself.
    rec.StepUp();
    EXPECT_FLOAT_EQ(rec.GetValue(), -170.0f);
    rec.StepDown();
    EXPECT_FLOAT_EQ(rec.GetValue(), 170.0f);
}

TEST_F(ParamRecord, StepsOntoTheLimitsAndReportsTheFlags)
{
    static const float step[] = {2.0f};
    bound(numericDef(0, 1000, 0.0f, 10.0f, step, 1, 8.0f));

    // 8 + 2 reaches the limit exactly. CanIncrease turns off at that moment, hence the flags
    // message after the change.
    rec.StepUp();
    EXPECT_FLOAT_EQ(rec.GetValue(), 10.0f);
    EXPECT_FALSE(rec.CanIncrease());
    EXPECT_EQ(win.messages(), ChangedFlags);
    // The first message parameter carries the record's id, so one window can serve several
    // records.
    EXPECT_EQ(win.log[0].w, 1000u);

    win.log.clear();
    rec.StepUp();   // nothing visible, but the control still hears of it
    EXPECT_FLOAT_EQ(rec.GetValue(), 10.0f);
    EXPECT_EQ(win.messages(), ChangedFlags);

    win.log.clear();
    // Leaving the limit turns CanIncrease on again and sends the flags. The second step, from 8 to
    // 6, alters no flag and sends the change alone.
    rec.StepDown();
    EXPECT_TRUE(rec.CanIncrease());
    EXPECT_FLOAT_EQ(rec.GetPreviousValue(), 10.0f);
    EXPECT_EQ(win.messages(), ChangedFlags);
    win.log.clear();
    rec.StepDown();
    EXPECT_EQ(win.messages(), Changed);

    rec.SetValue(-5.0f);
    EXPECT_FLOAT_EQ(rec.GetValue(), 0.0f);
    EXPECT_FALSE(rec.CanDecrease());
    rec.SetValue(55.0f);
    EXPECT_FLOAT_EQ(rec.GetValue(), 10.0f);
    EXPECT_FALSE(rec.CanIncrease());
    EXPECT_TRUE(rec.CanDecrease());
}

TEST_F(ParamRecord, ListStopsAtItsEndsUnlessItWraps)
{
    const QStringList items = {"Off", "Low", "High"};
    bound(listDef(0, 1000, items, 2.0f));
    EXPECT_FALSE(rec.CanIncrease());
    // Unlike a numeric record, a list at its end stays silent when it is stepped further.
    rec.StepUp();
    EXPECT_FLOAT_EQ(rec.GetValue(), 2.0f);
    EXPECT_TRUE(win.log.empty());

    // Both steps send flags: going from 2 to 1 turns CanIncrease on, going from 1 to 0 turns
    // CanDecrease off.
    rec.StepDown();
    rec.StepDown();
    EXPECT_EQ(rec.FormatValue(), "Off");
    EXPECT_FALSE(rec.CanDecrease());
    EXPECT_EQ(win.messages(), (std::vector<UINT>{WM_PARAM_CHANGED, WM_PARAM_FLAGS_CHANGED,
                                                 WM_PARAM_CHANGED, WM_PARAM_FLAGS_CHANGED}));

    bound(listDef(0, 1000, items, 2.0f, true));
    rec.StepUp();
    EXPECT_FLOAT_EQ(rec.GetValue(), 0.0f);
    rec.StepDown();
    EXPECT_FLOAT_EQ(rec.GetValue(), 2.0f);

    // 1.6 is rounded to item 2. FormatValue gives the item's text, FormatNumber its index.
    rec.SetValue(1.6f);   // whole items only
    EXPECT_EQ(rec.FormatValue(), "High");
    EXPECT_EQ(rec.FormatNumber(), "2");
}

TEST_F(ParamRecord, DualRangeMovesIntoTheCoarseSteps)
{
    static const float steps[] = {1.0f, 10.0f, 50.0f, 100.0f};
    CParamDef def = numericDef(0, 1000, 0.0f, 1000.0f, steps, 4, 95.0f, 1, 0);
    def.dualRange = 1;
    def.threshold = 100.0f;
    // Index 2 is the last fine step, so the coarse ones begin at index 3, here the step of 100.
    def.thresholdStep = 2;
    def.decimalsBelow = 1;
    bound(def);

    // 95 + 10 = 105 crosses the threshold of 100. The old step still decides the value, and only
    // then does the index move from 1 to 3, which the control learns through the refresh.
    rec.StepUp();
    EXPECT_FLOAT_EQ(rec.GetValue(), 105.0f);
    EXPECT_EQ(rec.GetStepIndex(), 3);
    EXPECT_EQ(win.messages(), ChangedRefresh);

    // 105 - 100 = 5 is back below the threshold, yet the index is left alone.
    rec.StepDown();
    EXPECT_FLOAT_EQ(rec.GetValue(), 5.0f);
    EXPECT_EQ(rec.GetStepIndex(), 3);   // stepping down keeps the coarse step

    // Cycling the step size above the threshold skips the fine steps.
    rec.LoadValue(200.0f);
    // After index 3 the cycle would start again at 0. At 200 the fine steps 0 to 2 are passed
    // over, so it ends on 3 again; at 20 the same call does reach 0.
    rec.NextStepSize();
    EXPECT_EQ(rec.GetStepIndex(), 3);
    rec.LoadValue(20.0f);
    rec.NextStepSize();
    EXPECT_EQ(rec.GetStepIndex(), 0);
}

TEST_F(ParamRecord, DualRangeRoundsToTheCoarseFormatWhenItCrosses)
{
    // The Range case: 99.5 with the 0.5 step becomes 100, shown without
    // decimals, with the 1 mm step; below 100 it keeps one decimal.
    static const float steps[] = {0.1f, 0.2f, 0.5f, 1.0f, 10.0f};
    CParamDef def = numericDef(0, 1000, 1.0f, 5000.0f, steps, 5, 99.5f, 2, 0);
    def.dualRange = 1;
    def.threshold = 100.0f;
    def.thresholdStep = 2;
    def.decimalsBelow = 1;
    bound(def);
    EXPECT_EQ(rec.FormatNumber(), "99.5");
    EXPECT_EQ(rec.GetStepText(), "0.5");
    // 99.5 + 0.5 is exactly 100, so reaching the threshold already counts as being in the coarse
    // range.
    rec.StepUp();
    EXPECT_EQ(rec.FormatNumber(), "100");
    EXPECT_EQ(rec.GetStepIndex(), 3);
    EXPECT_EQ(rec.GetStepText(), "1");

    // Typing 150.5 from below rounds it to the coarse format, half away.
    rec.LoadValue(99.0f);
    // The stored value itself is rounded, not just its text, so what is shown and what is used
    // agree.
    rec.SetValue(150.5f);
    EXPECT_FLOAT_EQ(rec.GetValue(), 151.0f);
}

TEST_F(ParamRecord, FormatsWithTheRecordsDecimals)
{
    static const float steps[] = {0.01f, 0.1f};
    struct Case { float value; int decimals; const char* text; };
    const Case cases[] = {{2.50f, 2, "2.5"}, {3.00f, 2, "3"}, {-0.00004f, 3, "0"}, {-0.3f, 0, "0"},
                          {12.345f, 1, "12.3"}, {45.0f, 0, "45"}};
    for (const Case& c : cases) {
        // Init is repeated on the same record and has to replace value and decimals completely.
        // The last case leaves 45 with no decimals, which the label checks below rely on.
        rec.Init(numericDef(0, 1000, -100.0f, 100.0f, steps, 2, c.value, 1, c.decimals));
        EXPECT_EQ(rec.FormatNumber(), QString::fromLatin1(c.text)) << c.value;
    }
    rec.SetCustomLabel("Gain");
    EXPECT_EQ(rec.GetNameValueText(), "Gain=45");
    // Formats a value passed in, 12.5 rounded to 13, without touching the record's own 45. With
    // both flags set the text has spaces around the equals sign.
    EXPECT_EQ(rec.GetNameValueTextFor(12.5f, true, true), "Gain = 13");
    EXPECT_FLOAT_EQ(rec.GetValue(), 45.0f);
}

TEST_F(ParamRecord, DisabledAndInactiveRecordsDoNotChange)
{
    static const float step[] = {1.0f};
    CParamDef def = numericDef(0, 1000, 0.0f, 10.0f, step, 1, 5.0f);
    // A disabled record ignores both steps and SetValue, and sends nothing about it.
    def.enabled = 0;
    bound(def);
    rec.StepUp();
    rec.StepDown();
    rec.SetValue(7.0f);
    EXPECT_FLOAT_EQ(rec.GetValue(), 5.0f);
    EXPECT_TRUE(win.log.empty());

    rec.LoadValue(7.0f);   // loads reach disabled records
    EXPECT_FLOAT_EQ(rec.GetValue(), 7.0f);
    rec.ResetToDefault();  // and so does the reset, which enables
    EXPECT_TRUE(rec.IsEnabled());
    EXPECT_FLOAT_EQ(rec.GetValue(), 5.0f);

    // Without Init there is no range to work in: setting, stepping and attaching are all accepted
    // but leave kind -1 and value 0.
    CPulrecParam fresh;
    fresh.SetValue(3.0f);
    fresh.StepUp();
    fresh.AttachWindow(win.GetSafeHwnd());
    EXPECT_EQ(fresh.GetKind(), -1);
    EXPECT_FLOAT_EQ(fresh.GetValue(), 0.0f);
}

TEST_F(ParamRecord, RecordWithoutStepTableStepsNowhere)
{
    // The definition asks for step index 3 of a table that is null and empty. The index must read
    // 0 and the step 0, with no access to the table.
    CParamDef def = numericDef(0, 1000, 0.0f, 70.0f, nullptr, 0, 12.0f, 3);
    bound(def);
    rec.StepUp();
    rec.StepDown();
    rec.NextStepSize();
    EXPECT_FLOAT_EQ(rec.GetValue(), 12.0f);
    EXPECT_EQ(rec.GetStepIndex(), 0);
    EXPECT_FLOAT_EQ(rec.GetStep(), 0.0f);
    EXPECT_EQ(rec.GetStepText(), "");
    EXPECT_TRUE(win.log.empty());
    rec.SetValue(20.0f);   // it can still be set
    EXPECT_FLOAT_EQ(rec.GetValue(), 20.0f);
}

TEST_F(ParamRecord, StepIndexIsKeptInsideTheTable)
{
    static const float steps[] = {0.1f, 1.0f};
    // Index 9 is past a table of two entries and becomes 1, the last one.
    rec.Init(numericDef(0, 1000, 0.0f, 10.0f, steps, 2, 5.0f, 9));
    EXPECT_EQ(rec.GetStepIndex(), 1);
    rec.SetStepIndex(-4);
    EXPECT_EQ(rec.GetStepIndex(), 0);
    rec.NextStepSize();
    rec.NextStepSize();
    EXPECT_EQ(rec.GetStepIndex(), 0);   // wraps round to the first
}

TEST_F(ParamRecord, LoadedValuesAreClampedToTheRecordsDomain)
{
    static const float step[] = {1.0f};
    bound(numericDef(0, 1000, 0.0f, 100.0f, step, 1, 50.0f));
    // 60 is above the current value, so nothing moves yet. It only narrows the limit that the load
    // below goes past.
    rec.SetMaxLimit(60.0f, false);
    // A load is not clamped to the current limits (the set's Apply sets
    // them again) but never leaves the record's own range.
    rec.LoadValue(80.0f);
    EXPECT_FLOAT_EQ(rec.GetValue(), 80.0f);
    // 80 is above the limit of 60, so there is no way up, although the record's own range goes to
    // 100.
    EXPECT_FALSE(rec.CanIncrease());
    rec.LoadValue(1e9f);
    EXPECT_FLOAT_EQ(rec.GetValue(), 100.0f);
    // NaN has no nearest limit, so the default 50 takes its place.
    rec.LoadValue(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(rec.GetValue(), 50.0f);

    bound(listDef(0, 1001, {"a", "b", "c"}, 0.0f));
    rec.LoadValue(7.0f);
    EXPECT_FLOAT_EQ(rec.GetValue(), 2.0f);
    EXPECT_EQ(rec.FormatValue(), "c");
    rec.LoadValue(-3.0f);
    EXPECT_EQ(rec.FormatValue(), "a");
}

TEST_F(ParamRecord, LimitsPullTheValueAndSetTheFlags)
{
    static const float step[] = {1.0f};
    bound(numericDef(0, 1000, 0.0f, 100.0f, step, 1, 50.0f));
    // The value 50 no longer fits and is pulled down to 40. It then sits on the maximum, so the
    // flags change as well.
    rec.SetMaxLimit(40.0f, false);
    EXPECT_FLOAT_EQ(rec.GetValue(), 40.0f);
    EXPECT_FALSE(rec.CanIncrease());
    EXPECT_EQ(win.messages(), ChangedFlags);

    win.log.clear();
    // The value stays at 40, so the wider limit is reported through the flags alone.
    rec.SetMaxLimit(200.0f, true);   // clamped to the absolute maximum
    EXPECT_FLOAT_EQ(rec.GetMax(), 100.0f);
    EXPECT_TRUE(rec.CanIncrease());
    EXPECT_EQ(win.messages(), std::vector<UINT>{WM_PARAM_FLAGS_CHANGED});

    // Raising the minimum above the value pushes it up from 40 to 45, where it rests on the lower
    // limit.
    rec.SetMinLimit(45.0f, false);
    EXPECT_FLOAT_EQ(rec.GetValue(), 45.0f);
    EXPECT_FALSE(rec.CanDecrease());
    rec.SetMinLimit(-10.0f, false);   // without clamping it may leave the range
    EXPECT_FLOAT_EQ(rec.GetMin(), -10.0f);
    EXPECT_TRUE(rec.CanDecrease());
}

TEST_F(ParamRecord, AttachAndFlagsNotifyTheBoundControl)
{
    static const float step[] = {1.0f};
    rec.Init(numericDef(3, 1042, 0.0f, 10.0f, step, 1, 5.0f));
    // Binding sends value, step and flags at once, so a new control can draw itself without
    // waiting for a change.
    rec.AttachWindow(win.GetSafeHwnd());
    EXPECT_EQ(win.messages(), (std::vector<UINT>{WM_PARAM_CHANGED, WM_PARAM_REFRESH, WM_PARAM_FLAGS_CHANGED}));
    for (const auto& m : win.log) {
        EXPECT_EQ(m.w, 1042u);
        EXPECT_EQ(m.l, 0);
    }
    win.log.clear();
    // Two setters, two messages: flag changes are reported one by one, not collected.
    rec.SetReadOnly(true);
    rec.SetEnabled(false);
    EXPECT_TRUE(rec.IsReadOnly());
    EXPECT_EQ(win.messages(), (std::vector<UINT>{WM_PARAM_FLAGS_CHANGED, WM_PARAM_FLAGS_CHANGED}));

    // Unbound, and with its window gone, nothing is sent.
    rec.AttachWindow(0);
    rec.SetEnabled(true);
    rec.AttachWindow(win.GetSafeHwnd());
    // The record still holds the handle here. Sending has to cope with a window that no longer
    // exists, and the log is cleared after the destruction so that just the step is judged.
    win.DestroyWindow();
    win.log.clear();
    rec.StepUp();
    EXPECT_TRUE(win.log.empty());
}

TEST_F(ParamRecord, FlaggedValuesGoToTheSender)
{
    static const float step[] = {1.0f};
    RecordingSender sender;
    CParamDef def = numericDef(0, 1004, 0.0f, 10.0f, step, 1, 5.0f);
    def.sendToInstrument = 1;
    // Set before Init because Init already sends the default value; in the other order the first
    // entry would be missing.
    rec.SetSender(&sender);
    rec.Init(def);
    rec.StepUp();
    rec.NextStepSize();            // a refresh only: nothing to send
    rec.SetEnabled(false);
    // Binding a window sends the current value once more, even while the record is disabled.
    rec.AttachWindow(win.GetSafeHwnd());
    ASSERT_EQ(sender.sent.size(), 3u);
    EXPECT_FLOAT_EQ(sender.sent[0].value, 5.0f);   // Init
    EXPECT_FLOAT_EQ(sender.sent[1].value, 6.0f);   // StepUp
    EXPECT_FLOAT_EQ(sender.sent[2].value, 6.0f);   // AttachWindow
    EXPECT_EQ(sender.sent[0].id, 1004);

    // A copy keeps its own sender; one without a sender sends nothing.
    CPulrecParam other;
    other.CopyFrom(rec);
    EXPECT_EQ(other.GetSender(), nullptr);
    EXPECT_EQ(other.GetBoundWindow(), win.GetSafeHwnd());
    // The copy was taken from a disabled record. Without enabling it, StepUp would do nothing and
    // the unchanged count would say nothing about the sender.
    other.SetEnabled(true);
    other.StepUp();
    EXPECT_EQ(sender.sent.size(), 3u);
}

TEST_F(ParamRecord, ReadsFromFileInTheProgramsUnit)
{
    static const float steps[] = {0.01f, 0.1f};
    // The data holds two values, the first with a step index and the second without, and nothing
    // after them.
    platform::BinaryWriter w;
    w.f32(25.4f);
    w.i16(7);     // out of the table
    w.f32(2.0f);  // second value, inches into millimetres

    platform::BinaryReader r(w.data());
    CParamDef def = numericDef(0, 1000, 0.0f, 100.0f, steps, 2, 5.0f);
    def.enabled = 0;
    rec.Init(def);
    // The units are those of the program and of the file, in that order: 25.4 mm becomes 1 inch.
    // Index 7 is brought back to 1, and the read enables the record.
    ASSERT_TRUE(rec.ReadFromFile(r, true, UnitInch, UnitMillimetre));
    EXPECT_FLOAT_EQ(rec.GetValue(), 1.0f);
    EXPECT_EQ(rec.GetStepIndex(), 1);
    EXPECT_TRUE(rec.IsEnabled());
    // No step index is expected this time, and 2 inches become 50.8 mm.
    ASSERT_TRUE(rec.ReadFromFile(r, false, UnitMillimetre, UnitInch));
    EXPECT_FLOAT_EQ(rec.GetValue(), 50.8f);

    // A short read changes nothing.
    EXPECT_FALSE(rec.ReadFromFile(r, false, UnitMillimetre, UnitNotLength));
    EXPECT_FLOAT_EQ(rec.GetValue(), 50.8f);
}

TEST_F(ParamRecord, LabelAndUnitComeFromTheLanguage)
{
    app::LanguageSource en;
    en.key = QStringLiteral("English");
    en.texts = {{17, "mm"}, {30, "%"}, {44, "A Start"}, {45, "Gain"}};
    QStringList errors;
    // Records look up their label and unit by text id in this global database, so it must be
    // loaded before the text is formatted.
    ASSERT_TRUE(g_langDb.LoadLanguageData(app::buildLanguageFile({en}, &errors))) << qPrintable(errors.join('\n'));

    static const float steps[] = {0.5f, 1.0f};
    CParamDef def = numericDef(0, 1005, 0.0f, 100.0f, steps, 2, 45.0f, 0, 0);
    def.labelTextId = 45;
    def.unitTextId = 30;
    rec.Init(def);
    // The percent sign follows the number directly, while mm further down is set off by a space.
    EXPECT_EQ(rec.FormatValue(), "45%");
    EXPECT_EQ(rec.GetNameValueText(), "Gain=45%");
    def.labelTextId = 44;
    def.unitTextId = 17;
    def.decimals = 1;
    def.defaultValue = 12.5f;
    rec.Init(def);
    EXPECT_EQ(rec.FormatValue(), "12.5 mm");
    EXPECT_EQ(rec.GetNameValueTextFor(30.0f, true, true), "A Start = 30 mm");
    def.unitTextId = 0;   // below 1: no unit
    rec.Init(def);
    EXPECT_EQ(rec.FormatValue(), "12.5");
    // The database is shared by the whole program; left filled, it would give these texts to tests
    // that run later.
    g_langDb.Clear();
}

} // namespace
