/*
 * Checks the decision functions behind the live B-scan page by feeding them plain values and
 * comparing the results, with no setup object or window involved. Most tests walk a table of cases
 * and report a mismatch with the case's name or input, so one bad row does not hide the rows after
 * it. The shot tests cover how many shots a table has, which elements each one uses and what gain
 * it gets; the others cover frame pacing, SCAN conditions, leg filter, keys, zoom and dropped
 * frames. The registry test is the one that prepares shared state, and it resets the store before
 * and after itself.
 */
#include "bscan/LiveBScanRules.h"

#include "platform/Messages.h"
#include "platform/RegKey.h"

#include <gtest/gtest.h>

using namespace bscan;

namespace {

TEST(LiveBScanRules, ShotCountByProbeAndLaw)
{
    struct Case
    {
        const char* name;
        ShotTableShape shape;
        int shots;
    };
    // A linear scan gives cycleEnd - cycleStart + 1 - aperture + 1 shots: 32 - 8 + 1 = 25. A
    // two-row probe counts one row, so 64 elements also give 32 - 8 + 1 = 25. Half steps add a
    // shot between neighbours, 2 x 25 - 1 = 49, and take precedence over linearSteps; otherwise
    // pitch-catch gives linearSteps + 1 = 13. An aperture that does not fit would go negative (32
    // - 40 + 1 = -7) and must come out as 0.
    const Case cases[] = {
        {"two-row probe", {.setupType = 60, .numOfElem = 64, .emitAperture = 8}, 25},
        {"linear scan 1..32", {.emitAperture = 8, .cycleStart = 1, .cycleEnd = 32}, 25},
        {"half step 1..32", {.emitAperture = 8, .halfStep = true, .cycleStart = 1, .cycleEnd = 32}, 49},
        {"pitch-catch steps", {.emitAperture = 8, .pitchCatch = true, .linearSteps = 12, .cycleStart = 1, .cycleEnd = 32}, 13},
        {"pitch-catch half step counts positions",
         {.emitAperture = 8, .pitchCatch = true, .halfStep = true, .linearSteps = 12, .cycleStart = 1, .cycleEnd = 32}, 49},
        {"starter: 64 elements, aperture 16", {.emitAperture = 16, .cycleStart = 1, .cycleEnd = 64}, 49},
        {"aperture wider than the cycle", {.emitAperture = 40, .cycleStart = 1, .cycleEnd = 32}, 0},
        {"two-row aperture wider than a row", {.setupType = 60, .numOfElem = 16, .emitAperture = 16}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LiveShotCount(c.shape), c.shots) << c.name;
}

TEST(LiveBScanRules, HalfStepShotsAlternateReceiveElement)
{
    // Shot indices count from 0. With first element 1, shot 3 emits from 1 + 3/2 = 2 and receives
    // from 1 + (3 + 1)/2 = 3 in whole-number division; shot 4 gives 3 for both. The receive side
    // moves ahead on odd shots and the emit side catches up on even ones.
    const ShotElements third = LiveShotElements(3, 1, true, false);
    EXPECT_EQ(third.kind, ShotElements::Kind::HalfStep);
    EXPECT_EQ(third.emitStart, 2);
    EXPECT_EQ(third.rcvStart, 3);
    const ShotElements fourth = LiveShotElements(4, 1, true, false);
    EXPECT_EQ(fourth.emitStart, 3);
    EXPECT_EQ(fourth.rcvStart, 3);
    // Half-step shots share their gain correction in pairs.
    EXPECT_EQ(GainCorrectionIndex(3, true), 1);
    EXPECT_EQ(GainCorrectionIndex(3, false), 3);

    // Without half steps the position is the first element plus the shot index, 3 + 5 = 8. The
    // last flag moves that same number from emitStart to step.
    const ShotElements linear = LiveShotElements(5, 3, false, false);
    EXPECT_EQ(linear.kind, ShotElements::Kind::EmitOnly);
    EXPECT_EQ(linear.emitStart, 8);
    const ShotElements step = LiveShotElements(5, 3, false, true);
    EXPECT_EQ(step.kind, ShotElements::Kind::LinearStep);
    EXPECT_EQ(step.step, 8);
}

TEST(LiveBScanRules, ShotGainClampsToInstrumentRange)
{
    // The correction is added to the gain before clamping to 0..100: 95 + 8 = 103 becomes 100, and
    // 95 - 100 = -5 becomes 0.
    EXPECT_FLOAT_EQ(LiveShotGain(95.0f, 8.0f), 100.0f);
    EXPECT_FLOAT_EQ(LiveShotGain(95.0f, -100.0f), 0.0f);
    EXPECT_FLOAT_EQ(LiveShotGain(40.0f, 2.5f), 42.5f);
}

TEST(LiveBScanRules, FramePacing)
{
    struct Case
    {
        const char* name;
        double elapsedMs, busyMs;
        bool firstDone;
        FrameRequest expected;
    };
    // The period is 15 ms. A frame that comes too early waits for the rest of the period plus the
    // busy time: (15 - 10) + 2 = 7, and (15 - 5) + 20 = 30. Reaching the period exactly is enough
    // to go now, and 15 - 12.5 = 2.5 becomes a 3 ms timer.
    const Case cases[] = {
        {"10 ms apart, 2 ms busy", 10, 2, true, {false, 7}},
        {"5 ms apart, 20 ms busy", 5, 20, true, {false, 30}},
        {"first frame goes at once", 1, 0.5, false, {true, 0}},
        {"slow enough", 16, 0.5, true, {true, 0}},
        {"exactly the period", 15, 0, true, {true, 0}},
        {"half a millisecond rounds away", 12.5, 0, true, {false, 3}},
    };
    for (const Case& c : cases) {
        // The table is in milliseconds, but PaceFrameRequest takes seconds and answers in
        // milliseconds.
        const FrameRequest r = PaceFrameRequest(c.elapsedMs / 1000.0, c.busyMs / 1000.0, c.firstDone);
        EXPECT_EQ(r.now, c.expected.now) << c.name;
        EXPECT_EQ(r.timerMs, c.expected.timerMs) << c.name;
    }
}

TEST(LiveBScanRules, OnlyWholeFramesReachThePicture)
{
    // The sizes must match exactly: one short or empty is refused, and the last flag refuses even
    // a full frame.
    EXPECT_TRUE(FrameFitsTable(49 * 512, 49 * 512, false));
    EXPECT_FALSE(FrameFitsTable(49 * 512 - 1, 49 * 512, false));
    EXPECT_FALSE(FrameFitsTable(0, 49 * 512, false));
    EXPECT_FALSE(FrameFitsTable(49 * 512, 49 * 512, true));
}

TEST(LiveBScanRules, ScanNeedsNormalIncidenceAndGateInsideThePart)
{
    // The gate ends at 5 + 30 = 35, inside the thickness of 40, so this base case passes every
    // condition.
    const ScanConditions ok{.gateAOn = true, .gateAStart = 5, .gateAWidth = 30, .thickness = 40};
    EXPECT_TRUE(ScanEnabled(ok));

    // Each change is applied to a fresh copy of the passing case, so a refusal can be put down to
    // that change alone.
    auto with = [&](auto change) {
        ScanConditions c = ok;
        change(c);
        return ScanEnabled(c);
    };
    EXPECT_FALSE(with([](ScanConditions& c) { c.emitIncidence = 45; }));
    EXPECT_FALSE(with([](ScanConditions& c) { c.gateAOn = false; }));
    // 5 + 36 = 41 lies past the thickness of 40, while a width of 35 below ends exactly on it and
    // is still allowed.
    EXPECT_FALSE(with([](ScanConditions& c) { c.gateAWidth = 36; }));
    EXPECT_FALSE(with([](ScanConditions& c) { c.gateAWidth = 0; }));
    EXPECT_TRUE(with([](ScanConditions& c) { c.gateAWidth = 35; }));
    // Pitch-catch adds the receive incidence.
    EXPECT_TRUE(with([](ScanConditions& c) { c.pitchCatch = true; c.emitIncidence = 10; c.rcvIncidence = -10; }));
    // Without pitch-catch the receive incidence is ignored, so the emit angle of 10 is no longer
    // cancelled.
    EXPECT_FALSE(with([](ScanConditions& c) { c.pitchCatch = false; c.emitIncidence = 10; c.rcvIncidence = -10; }));
    // A region of interest allows SCAN whatever the incidence and gate A.
    EXPECT_TRUE(with([](ScanConditions& c) { c.regionOfInterest = true; c.emitIncidence = 45; c.gateAOn = false; }));
}

TEST(LiveBScanRules, LegFilterItems)
{
    const QString all = QStringLiteral("ALL");
    struct Case
    {
        double skip;
        bool useThickness;
        QStringList items;
    };
    // The entries run in half skips up to the rounded count of legs, 2 x skip: a skip of 2.0 gives
    // four. A single leg leaves nothing to choose between, so 0.5 lists just the ALL entry, as
    // does any skip without thickness.
    const Case cases[] = {
        {2.0, true, {all, "0.5", "1.0", "1.5", "2.0"}},
        {3.0, true, {all, "0.5", "1.0", "1.5", "2.0", "2.5", "3.0"}},
        {1.0, true, {all, "0.5", "1.0"}},
        {0.5, true, {all}},
        {2.0, false, {all}},
        {1.25, true, {all, "0.5", "1.0", "1.5"}},   // 2.5 rounds away to 3
    };
    for (const Case& c : cases)
        EXPECT_EQ(LegFilterItems(c.skip, c.useThickness, all), c.items) << c.skip;
}

TEST(LiveBScanRules, KeyTable)
{
    struct Case
    {
        int key;
        bool instrument, shift, fullPage, locked;
        PageKeyAction action;
        int slot;
    };
    // Slots count from 0, so key 5 gives slot 4; actions without a parameter slot carry -1. Locked
    // keys win over the other conditions.
    const Case cases[] = {
        {KEYPAD_F1, false, false, false, false, PageKeyAction::ParamSlot, 0},
        {5, true, false, false, false, PageKeyAction::ParamSlot, 4},
        {6, false, false, false, false, PageKeyAction::Freeze, -1},
        {8, true, false, false, false, PageKeyAction::Scan, -1},
        {8, false, false, false, false, PageKeyAction::None, -1},   // F8 only on an instrument
        {KEYPAD_ENTER, false, true, false, false, PageKeyAction::Scan, -1},
        {KEYPAD_ENTER, false, false, false, false, PageKeyAction::None, -1},
        {KEYPAD_ENTER, true, true, false, false, PageKeyAction::None, -1},   // Shift+Enter only on a PC
        {11, false, false, false, false, PageKeyAction::Open, -1},
        {12, false, false, false, false, PageKeyAction::Save, -1},
        {KEYPAD_LEFT, false, false, false, false, PageKeyAction::Decrease, -1},
        {KEYPAD_DOWN, false, false, false, false, PageKeyAction::Decrease, -1},
        {KEYPAD_UP, false, false, false, false, PageKeyAction::Increase, -1},
        {KEYPAD_RIGHT, false, false, false, false, PageKeyAction::Increase, -1},
        {KEYPAD_ESC, false, false, false, false, PageKeyAction::Back, -1},
        {KEYPAD_ESC, false, false, true, false, PageKeyAction::LeaveFullPage, -1},
        {7, false, false, false, false, PageKeyAction::None, -1},
        {KEYPAD_TAB, false, false, false, false, PageKeyAction::None, -1},
        {KEYPAD_ESC, false, false, false, true, PageKeyAction::None, -1},   // keys locked
        {KEYPAD_F1, false, false, false, true, PageKeyAction::None, -1},
    };
    for (const Case& c : cases) {
        const PageKey k = PageKeyFor(c.key, c.instrument, c.shift, c.fullPage, c.locked);
        EXPECT_EQ(k.action, c.action) << "key " << c.key;
        EXPECT_EQ(k.slot, c.slot) << "key " << c.key;
    }
}

TEST(LiveBScanRules, OnlyAFactorOfOneShowsOnX1)
{
    EXPECT_TRUE(ZoomIsX1(1.0f));
    // 1.04 and 0.96 would both round to 1.0, so the check must not work on a rounded factor.
    for (float f : {1.04f, 0.96f, 2.0f, 3.0f, 4.0f})
        EXPECT_FALSE(ZoomIsX1(f)) << f;
}

TEST(LiveBScanRules, DroppedFrameCount)
{
    // A count of 0 is still reported as one dropped frame.
    EXPECT_EQ(DroppedFrames(0), 1u);
    EXPECT_EQ(DroppedFrames(1), 1u);
    EXPECT_EQ(DroppedFrames(7), 7u);
}

TEST(LiveBScanRules, PageChecksRegistryRoundTrip)
{
    // Starting from an empty store lets the first load show that a missing value stays unset,
    // which is distinct from a stored false.
    platform::RegistryStore::current().resetToMemory();
    const QString key = QStringLiteral("Software\\TARVEN\\Kelmora\\Setup1");

    const BScanPageChecks missing = LoadPageChecks(key);
    EXPECT_FALSE(missing.dacNormalised.has_value());
    EXPECT_FALSE(missing.flank.has_value());

    ASSERT_TRUE(SavePageChecks(key, true, false));
    BScanPageChecks read = LoadPageChecks(key);
    EXPECT_EQ(read.dacNormalised, std::optional<bool>(true));
    EXPECT_EQ(read.flank, std::optional<bool>(false));

    // Both values are flipped, so a save that failed to overwrite, or that mixed up the two
    // settings, would show here.
    ASSERT_TRUE(SavePageChecks(key, false, true));
    read = LoadPageChecks(key);
    EXPECT_EQ(read.dacNormalised, std::optional<bool>(false));
    EXPECT_EQ(read.flank, std::optional<bool>(true));

    // One value missing leaves the other's setting.
    {
        // The key object lives in its own scope and is gone before the settings are loaded again.
        platform::RegKey k;
        ASSERT_TRUE(k.open(key, platform::RegKey::Access::Write));
        ASSERT_TRUE(k.deleteValue(u"Flank"));
    }
    read = LoadPageChecks(key);
    EXPECT_EQ(read.dacNormalised, std::optional<bool>(false));
    EXPECT_FALSE(read.flank.has_value());
    platform::RegistryStore::current().resetToMemory();
}

} // namespace
