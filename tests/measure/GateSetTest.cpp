// The gate and measurement parameter set: its parameters, value rules,
// persistence and straight-probe geometry.

#include "MeasureTestSupport.h"

#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"
#include "platform/Messages.h"
#include "setup/CParamCollectionList.h"

#include <cmath>
#include <cstring>

using namespace measuretest;
using M = CBaseMeasure;

namespace {

// One expected parameter. Kind 0 is a numeric value and kind 1 a choice from a list. Decimals and
// step are compared for numeric rows only, so the zeros in the list rows have no meaning.
struct Row
{
    int index;
    int id;
    const char* name;
    int kind;
    float min, max, def;
    int decimals;
    float defaultStep;
    bool enabled;
};

} // namespace

TEST_F(MeasureTest, ParametersFollowTheTableInMillimetresAndInches)
{
    // These rows cover 13 of the 20 parameters in a freshly made millimetre setup. MeasValue is
    // the only one disabled, because both gate switches start at 0 and there is nothing to
    // measure.
    const Row mm[] = {
        {M::IndexAStart, 1005, "aStart", 0, 0, 7500, 30, 1, 2, true},
        {M::IndexAlarmLogicA, 1001, "AlarmLogicA", 1, 0, 1, 0, 0, 0, true},
        {M::IndexASwitch, 1000, "aSwitch", 1, 0, 1, 0, 0, 0, true},
        {M::IndexAThreshold, 1006, "aThreshold", 0, 1, 95, 20, 0, 10, true},
        {M::IndexAWidth, 1007, "aWidth", 0, 0, 7500, 40, 1, 2, true},
        {M::IndexBStart, 1008, "bStart", 0, 0, 7500, 50, 1, 2, true},
        {M::IndexBWidth, 1011, "bWidth", 0, 0, 7500, 20, 1, 2, true},
        {M::IndexMeasMode, 1041, "MeasMode", 1, 0, 3, 0, 0, 0, true},
        {M::IndexMeasValue, 1042, "MeasValue", 1, 0, 23, 0, 0, 0, false},
        {M::IndexSetupGate, 1076, "SetupGate", 1, 0, 1, 0, 0, 0, true},
        {M::IndexIEThreshold, 1263, "IEThreshold", 0, 1, 95, 20, 0, 10, true},
        {M::IndexIEWidth, 1264, "IEWidth", 0, 1, 7500, 40, 1, 2, true},
        {M::IndexRelativeGateBThreshold, 1271, "RelativeGateBThreshold", 0, -24, 24, 0, 2, 1, true},
    };
    for (const Row& r : mm) {
        SCOPED_TRACE(r.name);
        const CPulrecParam* p = param(r.index);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->GetId(), r.id);
        EXPECT_EQ(p->GetName(), QString::fromLatin1(r.name));
        EXPECT_EQ(p->GetKind(), r.kind);
        EXPECT_FLOAT_EQ(p->GetMin(), r.min);
        EXPECT_FLOAT_EQ(p->GetMax(), r.max);
        EXPECT_FLOAT_EQ(p->GetDefaultValue(), r.def);
        EXPECT_EQ(p->IsEnabled(), r.enabled);
        EXPECT_FALSE(p->IsSentToInstrument());
        if (r.kind == 0) {
            EXPECT_EQ(p->GetDecimals(), r.decimals);
            EXPECT_FLOAT_EQ(p->GetStep(), r.defaultStep);
        } else {
            // Lists wrap around at their ends. The stepping of MeasValue relies on this when it
            // goes from the last entry to 0 and back.
            EXPECT_TRUE(p->IsWrap());
        }
        // Controls find every parameter through the setup's directory.
        EXPECT_EQ(setupObject->FindParam(r.id), p);
    }
    EXPECT_EQ(param(M::IndexMeasValue)->GetItems().at(0), QStringLiteral("Off"));
    EXPECT_EQ(param(M::IndexMeasValue)->GetItems().at(11), QStringLiteral("Tt(B)"));
    EXPECT_EQ(param(M::IndexMeasValue)->GetItems().at(22), QString(QChar(0x0394)) + QStringLiteral("VC(A)"));

    // An inch setup takes the inch column.
    {
        // The unit has to be in the registry before the setup is made again, since the parameter
        // limits are chosen when the set is built.
        platform::RegKey unit;
        ASSERT_TRUE(unit.create(u"Software\\TARVEN\\Kelmora"));
        unit.setDWord(u"MeasUnit", 1);
    }
    makeSetup();
    // The inch column holds rounded conversions: 7500 / 25.4 = 295.28 becomes 295.3, and the
    // default of 30 becomes 1.181.
    EXPECT_FLOAT_EQ(param(M::IndexAStart)->GetMax(), 295.3f);
    EXPECT_FLOAT_EQ(param(M::IndexAStart)->GetDefaultValue(), 1.181f);
    EXPECT_EQ(param(M::IndexAStart)->GetDecimals(), 3);
    EXPECT_FLOAT_EQ(param(M::IndexAStart)->GetStep(), 0.02f);
    EXPECT_FLOAT_EQ(param(M::IndexIEWidth)->GetMin(), 0.04f);
    EXPECT_FLOAT_EQ(param(M::IndexBWidth)->GetDefaultValue(), 0.787f);
}

TEST_F(MeasureTest, MeasValueStepsToTheNextAvailableEntry)
{
    M* m = measure();
    // Each helper makes one step through the set, which applies the availability rules, and
    // returns the entry reached. Setting the parameter directly, as done further down, skips those
    // rules and only picks a starting point.
    auto stepUp = [&] { m->IncreaseParam(M::IndexMeasValue); return m->GetIntValue(M::IndexMeasValue); };
    auto stepDown = [&] { m->DecreaseParam(M::IndexMeasValue); return m->GetIntValue(M::IndexMeasValue); };

    // Both gates off: MeasValue is disabled and does not move.
    EXPECT_FALSE(param(M::IndexMeasValue)->IsEnabled());
    EXPECT_EQ(stepUp(), 0);

    // Only gate B on, pulse-echo: T(B) first, Tt(B)/St(B) skipped.
    m->SetParamValue(M::IndexBSwitch, 1);
    EXPECT_TRUE(param(M::IndexMeasValue)->IsEnabled());
    // Starting from 0, the step passes over the entries that need gate A, since only gate B is on.
    EXPECT_EQ(stepUp(), M::MeasTB);
    EXPECT_EQ(stepUp(), M::MeasSB);
    EXPECT_EQ(stepUp(), M::MeasDepthB);
    // Pitch-catch: t(B)/a(B) skipped instead.
    setLaw(CFocalLawStraight::IdPulserMode, 1);
    // The value is put back to S(B) so that the next steps cross the same part of the list as
    // before, this time in pitch-catch.
    param(M::IndexMeasValue)->SetValue(M::MeasSB);
    EXPECT_EQ(stepUp(), M::MeasTtB);
    EXPECT_EQ(stepUp(), M::MeasStB);
    EXPECT_EQ(stepUp(), M::MeasVB);
    EXPECT_EQ(stepUp(), M::MeasHB);
    EXPECT_EQ(stepUp(), 0);   // the rest needs gate A or DAC

    // Both gates on without DAC: up from V wraps to 0; with DAC, down from
    // 0 reaches VC(B).
    setLaw(CFocalLawStraight::IdPulserMode, 0);
    m->SetParamValue(M::IndexASwitch, 1);
    param(M::IndexMeasValue)->SetValue(M::MeasDeltaV);
    EXPECT_EQ(stepUp(), 0);
    setPulrec(CPulrec::IdDACMode, 1);
    // Stepping down from 0 wraps to the end of the list and stops at the last entry that is
    // available with both gates and DAC on.
    EXPECT_EQ(stepDown(), M::MeasVCB);
    EXPECT_EQ(stepDown(), M::MeasVCA);
}

// Switching a gate has two effects followed here: a measured value that needs the gate is reset,
// and the limit for the DAC points changes, because points are recorded from gate A.
TEST_F(MeasureTest, SwitchingGatesKeepsMeasValueConsistent)
{
    M* m = measure();
    CPulrecParam* mv = param(M::IndexMeasValue);
    CPulrecParam* dacPoints = pulrec()->FindParam(CPulrec::IdDACPoints);
    setPulrec(CPulrec::IdDACMode, 3);   // DAC recording
    setPulrec(CPulrec::IdDACPoints, 6);

    m->SetParamValue(M::IndexASwitch, 1);
    EXPECT_TRUE(mv->IsEnabled());
    EXPECT_TRUE(dacPoints->IsEnabled());
    EXPECT_FLOAT_EQ(dacPoints->GetMax(), 40.0f);

    mv->SetValue(M::MeasVA);
    page.changed.clear();
    m->SetParamValue(M::IndexASwitch, 0);
    // V(A) cannot be measured without gate A, so the value falls back to 0. With no gate left on,
    // the parameter is disabled as well, and the page is told of the change first.
    EXPECT_EQ(m->GetIntValue(M::IndexMeasValue), 0);
    EXPECT_FALSE(mv->IsEnabled());
    ASSERT_GE(page.changed.size(), 1u);
    EXPECT_EQ(page.changed.front(), M::IdMeasValue);
    // While recording, the points recorded so far become the limit.
    EXPECT_TRUE(dacPoints->IsEnabled());
    EXPECT_FLOAT_EQ(dacPoints->GetMax(), 6.0f);

    m->SetParamValue(M::IndexASwitch, 1);
    EXPECT_TRUE(mv->IsEnabled());
    // Switching the gate on again only enables the parameter. The earlier V(A) is not remembered.
    EXPECT_EQ(m->GetIntValue(M::IndexMeasValue), 0);

    // Gate B off keeps an entry of gate A.
    m->SetParamValue(M::IndexBSwitch, 1);
    mv->SetValue(M::MeasTA);
    m->SetParamValue(M::IndexBSwitch, 0);
    EXPECT_EQ(m->GetIntValue(M::IndexMeasValue), M::MeasTA);
    EXPECT_TRUE(mv->IsEnabled());

    // Without DAC recording the DAC points cannot be set.
    setPulrec(CPulrec::IdDACMode, 1);
    m->SetParamValue(M::IndexASwitch, 0);
    EXPECT_FALSE(dacPoints->IsEnabled());
}

TEST_F(MeasureTest, RfThresholdsJumpTheBandAroundZero)
{
    M* m = measure();
    CPulrecParam* a = param(M::IndexAThreshold);
    a->SetStepIndex(0);   // 1 % steps

    // Rectified: not below 1, and a negative value left from RF is raised.
    a->SetValue(2);
    // The first step goes from 2 to 1 and the second stays at 1, the rectified minimum.
    m->DecreaseParam(M::IndexAThreshold);
    m->DecreaseParam(M::IndexAThreshold);
    EXPECT_EQ(m->GetIntValue(M::IndexAThreshold), 1);

    setRf();
    EXPECT_FLOAT_EQ(a->GetMin(), -95.0f);
    a->SetValue(5);
    // A step of 1 % from 5 would land on 4. Values between -5 and 5 are not usable as an RF
    // threshold, so the step goes straight to -5, and the step up returns the same way.
    m->DecreaseParam(M::IndexAThreshold);
    EXPECT_EQ(m->GetIntValue(M::IndexAThreshold), -5);
    m->IncreaseParam(M::IndexAThreshold);
    EXPECT_EQ(m->GetIntValue(M::IndexAThreshold), 5);
    a->SetValue(-20);
    EXPECT_EQ(m->GetIntValue(M::IndexAThreshold), -20);

    setPulrec(CPulrec::IdDisplay, 0);
    // The display was changed on its parameter alone, so the gates learn of it only through this
    // call. The old -20 is then limited to the minimum of 1; it is not turned into 20, as happens
    // when the pulser steps its display.
    m->Apply();
    EXPECT_EQ(m->GetIntValue(M::IndexAThreshold), 1);
    EXPECT_FALSE(a->CanDecrease());
    // The interface-echo threshold never goes negative.
    setRf();
    EXPECT_FLOAT_EQ(param(M::IndexIEThreshold)->GetMin(), 1.0f);
}

TEST_F(MeasureTest, CouplingLimitsTheGateBWidth)
{
    setupObject->coupling = 1;
    M* m = measure();
    m->SetParamValue(M::IndexBStart, 8);   // UseThickness off: Range - bStart
    EXPECT_FLOAT_EQ(param(M::IndexBWidth)->GetMax(), 92.0f);
    setLaw(CFocalLawStraight::IdUseThickness, 1);  // Thickness 10: 10 - 8 + 2
    // Changing the law does not refresh the width limit here, so the unchanged start is set once
    // more to have it worked out again.
    m->SetParamValue(M::IndexBStart, 8);
    EXPECT_FLOAT_EQ(param(M::IndexBWidth)->GetMax(), 4.0f);
    // The limit also cuts the current value: the default width of 20 does not fit and becomes 4.
    EXPECT_FLOAT_EQ(param(M::IndexBWidth)->GetValue(), 4.0f);
    // A start beyond the end leaves no width rather than a negative one.
    m->SetParamValue(M::IndexBStart, 50);
    // The formula gives 10 - 50 + 2 = -38, which is held at 0.
    EXPECT_FLOAT_EQ(param(M::IndexBWidth)->GetValue(), 0.0f);
}

// ------------------------------------------------------------ persistence

namespace {

// The stored bytes also serve as a fingerprint of the whole set. Tests compare two of them to show
// that a refused load or copy changed no stored value.
QByteArray storeOf(M* m, int withSteps = 0)
{
    platform::BinaryWriter w;
    m->Store(withSteps, w);
    return w.data();
}

// A section of the given version holding `count` values v0, v0 + 1, ...
QByteArray section(int count, float v0, bool withState, std::int32_t state = 1)
{
    platform::BinaryWriter w;
    // The leading 0 is the word that Store writes first when no step indices follow. The version
    // is not part of the bytes; the caller passes it to Load.
    w.i32(0);
    for (int i = 0; i < count; ++i)
        w.f32(v0 + float(i));
    // Only version 4 sections end with the relative gate state, so the older ones are built
    // without it.
    if (withState)
        w.i32(state);
    return w.data();
}

} // namespace

TEST_F(MeasureTest, StoresTheSectionInIndexOrder)
{
    M* m = measure();
    param(M::IndexAStart)->SetValue(12.5f);
    param(M::IndexRelativeGateBThreshold)->SetValue(-3.5f);
    m->SetRelativeGateState(1);

    const QByteArray bytes = storeOf(m);
    // The size is 4 bytes for the step word, 20 x 4 for the values and 4 for the relative gate
    // state.
    ASSERT_EQ(bytes.size(), 88);
    platform::BinaryReader r(bytes);
    EXPECT_EQ(r.i32(), 0);
    EXPECT_FLOAT_EQ(r.f32(), 12.5f);   // index 0: aStart
    // Skips the values of index 1 to 18, so that the next read is the last parameter.
    r.skip(4 * 18);
    EXPECT_FLOAT_EQ(r.f32(), -3.5f);   // index 19
    EXPECT_EQ(r.i32(), 1);

    // With steps, every numeric parameter carries its step index.
    EXPECT_EQ(storeOf(m, 1).size(), 88 + 2 * 10);

    // Round trip through a fresh setup.
    makeSetup();
    platform::BinaryReader back(bytes);
    // The set is fetched again through measure(), because m belongs to the setup that was just
    // replaced.
    ASSERT_TRUE(measure()->Load(back, 4));
    EXPECT_FLOAT_EQ(param(M::IndexAStart)->GetValue(), 12.5f);
    EXPECT_FLOAT_EQ(param(M::IndexRelativeGateBThreshold)->GetValue(), -3.5f);
    EXPECT_EQ(measure()->GetRelativeGateState(), 1);
}

TEST_F(MeasureTest, OlderSectionsLoadWhatTheyHold)
{
    M* m = measure();
    param(M::IndexRelativeGateAThreshold)->SetValue(6);
    param(M::IndexIEWidth)->SetValue(99);
    m->SetRelativeGateState(1);

    // Version 1: 15 values, the rest back to defaults, no relative gates.
    platform::BinaryReader v1(section(15, 1.0f, false));
    ASSERT_TRUE(m->Load(v1, 1));
    EXPECT_TRUE(v1.atEnd());
    EXPECT_FLOAT_EQ(param(M::IndexAStart)->GetValue(), 1.0f);
    // The section counts up from 1, so index 14 receives 15. SetupGate is a list of two entries,
    // and the load limits the value to 1.
    EXPECT_FLOAT_EQ(param(M::IndexSetupGate)->GetValue(), 1.0f);   // 15, limited to the list
    // The 99 set above must not survive: a version 1 section does not hold this parameter, so it
    // returns to its default.
    EXPECT_FLOAT_EQ(param(M::IndexIEWidth)->GetValue(), 40.0f);
    EXPECT_FLOAT_EQ(param(M::IndexRelativeGateAThreshold)->GetValue(), 0.0f);
    EXPECT_EQ(m->GetRelativeGateState(), 0);

    // Version 3: 18 values, the relative thresholds stay.
    param(M::IndexRelativeGateAThreshold)->SetValue(6);
    platform::BinaryReader v3(section(18, 2.0f, false));
    ASSERT_TRUE(m->Load(v3, 3));
    EXPECT_TRUE(v3.atEnd());
    // Index 17 is the last value of a version 3 section: 2 + 17 = 19.
    EXPECT_FLOAT_EQ(param(M::IndexIEWidth)->GetValue(), 19.0f);
    EXPECT_FLOAT_EQ(param(M::IndexRelativeGateAThreshold)->GetValue(), 6.0f);

    // A short or newer section changes nothing.
    const QByteArray before = storeOf(m);
    // One value and the state are absent from this version 4 section. The 19 values that can be
    // read must not be applied either, so the load has to read everything before it changes a
    // parameter.
    platform::BinaryReader shortOne(section(19, 3.0f, false));
    EXPECT_FALSE(m->Load(shortOne, 4));
    // The content is a complete version 4 section; only the version number 5 makes the load refuse
    // it.
    platform::BinaryReader newer(section(20, 3.0f, true));
    EXPECT_FALSE(m->Load(newer, 5));
    EXPECT_EQ(storeOf(m), before);
}

// With DAC on, loading the gate section also copies the pulser's DAC points into two saved sets
// and takes over its curve. The section itself holds neither, so the pulser must have its curve
// before the load.
TEST_F(MeasureTest, LoadWithDacTakesTheCurvesOfThePulser)
{
    setPulrec(CPulrec::IdDACMode, 1);
    setDacCurve(300);
    platform::BinaryReader r(storeOf(measure()));
    ASSERT_TRUE(measure()->Load(r, 4));
    for (int copy = 0; copy < 2; ++copy) {
        const std::vector<DacPoint>& saved = measure()->GetSavedDacPoints(copy);
        ASSERT_EQ(saved.size(), std::size_t(CPulrec::MaxDacPoints));
        EXPECT_EQ(std::memcmp(saved.data(), pulrec()->GetDacPoints().data(), sizeof(DacPoint) * saved.size()), 0);
    }
    // The pointer is checked first because the next line reads through it, at the last of the 400
    // curve entries.
    ASSERT_NE(measure()->GetRelativeCurve(), nullptr);
    EXPECT_EQ(measure()->GetRelativeCurve()[399], 300);
}

TEST_F(MeasureTest, RelativeGateStateIsSharedThroughTheRegistry)
{
    // The key is noted before the setup is made again, as it is needed later to load from the same
    // place.
    const QString key = setupObject->GetMainKey();
    measure()->SetRelativeGateState(1);
    param(M::IndexAWidth)->SetValue(33.3f);
    setupObject->SaveToRegistry(QString(), false);

    DWORD state = 0;
    platform::RegKey measureKey;
    ASSERT_TRUE(measureKey.open(u"Software\\TARVEN\\Measure"));
    ASSERT_EQ(measureKey.queryDWord(u"RelativeGateState", state), platform::RegStatus::Ok);
    EXPECT_EQ(state, 1u);

    makeSetup();
    EXPECT_EQ(measure()->GetRelativeGateState(), 1);
    EXPECT_FLOAT_EQ(param(M::IndexAWidth)->GetValue(), 33.3f);

    // Any value but 1 reads as off.
    {
        platform::RegKey w;
        ASSERT_TRUE(w.create(u"Software\\TARVEN\\Measure"));
        w.setDWord(u"RelativeGateState", 2);
    }
    platform::RegKey k;
    ASSERT_TRUE(k.open(key));
    // The key passed in is the setup's own, yet the state is taken from the shared Measure key,
    // where 2 has just been written.
    measure()->LoadFromRegistry(k);
    EXPECT_EQ(measure()->GetRelativeGateState(), 0);
}

TEST_F(MeasureTest, CopyFromTakesOnlyAnotherGateSet)
{
    std::vector<std::int16_t> s(101, 0);
    s[50] = 400;
    gate(0, 10, 80, 20);
    measure()->EvaluateGates(s.data(), 101);

    CMeasureStraight copy(nullptr);
    copy.Init();
    // The copy takes the evaluated results along with the parameters, so the maximum at 50 / 100
    // is there without an evaluation of its own.
    copy.CopyFrom(*measure());
    EXPECT_FLOAT_EQ(copy.GetParam(M::IndexAStart)->GetValue(), 10.0f);
    EXPECT_FLOAT_EQ(copy.GetGateResult(0).maximumPosition, 0.5f);
    EXPECT_EQ(copy.GetDistanceFormat(), QStringLiteral("%3.1f mm"));

    CFocalLawStraight other(nullptr);
    other.Init();
    const QByteArray before = storeOf(measure());
    // The argument is a focal law, a different kind of parameter collection. Its values have no
    // counterpart among the gates, so the call leaves the set as it was.
    measure()->CopyFrom(other);
    EXPECT_EQ(storeOf(measure()), before);
}

// ------------------------------------------------------------ geometry

TEST_F(MeasureTest, DepthFoldsAtTheWallsWhenTheThicknessIsUsed)
{
    M* m = measure();
    struct Case { float angle; int useThickness; float path; float depth; float surface; };
    // With the thickness of 10 in use, the vertical distance is folded between the walls: n counts
    // the full passes, an even n measures the rest from the top and an odd n from the bottom. At
    // 60 degrees a path of 30 is 15 deep, so n = 1 and 10 - 5 = 5. The surface distance, 30 x sin
    // 60 = 25.98, is not folded.
    const Case cases[] = {
        {0, 1, 25, 5, 0},     // n = 2: 25 - 20
        {0, 1, 15, 5, 0},     // n = 1: 10 - (15 - 10)
        {0, 1, 20, 0, 0},     // back at the surface
        {0, 1, 7, 7, 0},
        {0, 0, 25, 25, 0},    // no folding
        {60, 0, 10, 5, 8.660254f},
        {60, 1, 30, 5, 25.98076f},  // leg 20: n = 1, d = 15 -> 10 - 5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.angle << " " << c.useThickness << " " << c.path);
        setLaw(CFocalLawStraight::IdEmitIncidence, c.angle);
        setLaw(CFocalLawStraight::IdUseThickness, c.useThickness);
        EXPECT_NEAR(m->GetDepth(c.path, 0), c.depth, 1e-4);
        EXPECT_NEAR(m->GetSurfaceDistance(c.path, 0), c.surface, 1e-4);
        EXPECT_FALSE(m->IsGeometryInvalid());
    }
    EXPECT_EQ(m->GetReducedDistance(12, 0), 0.0f);
    // Pitch-catch uses the mean angle.
    setLaw(CFocalLawStraight::IdPulserMode, 1);
    setLaw(CFocalLawStraight::IdEmitIncidence, 40);
    setLaw(CFocalLawStraight::IdRcvIncidence, 20);
    // The mean of the emit and receive angles is (40 + 20) / 2 = 30.
    EXPECT_DOUBLE_EQ(measure()->GetBeamAngle(), 30.0);
}

TEST_F(MeasureTest, GeometryConsistency)
{
    M* m = measure();
    EXPECT_EQ(m->IsGeometryConsistent(), 1);   // pulse-echo
    setLaw(CFocalLawStraight::IdPulserMode, 1);
    EXPECT_EQ(m->IsGeometryConsistent(), 1);   // equal angles
    setLaw(CFocalLawStraight::IdEmitIncidence, 40);
    setLaw(CFocalLawStraight::IdRcvIncidence, 20);
    law()->SetRays({}, {});
    EXPECT_EQ(m->IsGeometryConsistent(), 0);   // no rays
    // The emitted ray passes height 0 at x = 10 and the received one at x = 4. The emit angle of
    // 40 is the larger one and belongs to the larger x, so the geometry fits.
    law()->SetRays({{0, 5}, {10, 0}, {20, -10}}, {{0, 5}, {4, 0}, {0, -10}});
    EXPECT_EQ(m->IsGeometryConsistent(), 1);   // larger emit angle enters at the larger x
    setLaw(CFocalLawStraight::IdEmitIncidence, 10);
    // The rays are unchanged but the emit angle of 10 is now the smaller one, while its ray still
    // enters at the larger x.
    EXPECT_EQ(m->IsGeometryConsistent(), 0);
    setLaw(CFocalLawStraight::IdRcvSkip, 2);
    // The angle goes back to the consistent 40, so that only the different skips can cause the
    // result.
    setLaw(CFocalLawStraight::IdEmitIncidence, 40);
    EXPECT_EQ(m->IsGeometryConsistent(), 0);   // different skips
}

// ------------------------------------------------------------ pulser/receiver

TEST_F(MeasureTest, PulserDisplayAndRangeReachTheGates)
{
    M* m = measure();
    CPulrec* p = pulrec();
    // Stepping the display into RF opens the negative thresholds ...
    setPulrec(CPulrec::IdDisplay, 2);
    // The step is made through the pulser, which passes the change on to the gates, so no separate
    // Apply is needed.
    p->IncreaseParam(CPulrec::Display);
    ASSERT_EQ(p->GetIntValue(CPulrec::Display), 3);
    EXPECT_FLOAT_EQ(param(M::IndexAThreshold)->GetMin(), -95.0f);
    param(M::IndexAThreshold)->SetValue(-20);
    param(M::IndexBThreshold)->SetValue(3);
    // ... and stepping out of it turns them positive, at least 5 %.
    p->DecreaseParam(CPulrec::Display);
    ASSERT_EQ(p->GetIntValue(CPulrec::Display), 2);
    // Leaving RF by a step keeps the height of the threshold and drops its sign: -20 becomes 20.
    // The 3 of gate B is raised to the minimum of 5.
    EXPECT_EQ(m->GetIntValue(M::IndexAThreshold), 20);
    EXPECT_EQ(m->GetIntValue(M::IndexBThreshold), 5);
    EXPECT_FLOAT_EQ(param(M::IndexAThreshold)->GetMin(), 5.0f);

    // With coupling monitoring gate B stays within the range.
    setupObject->coupling = 1;
    // Setting the range through the pulser updates the limits of gate B as well. The thickness is
    // not in use, so the range alone bounds the gate, and the default width of 20 is cut to 10.
    p->SetParamValue(CPulrec::Range, 60);
    EXPECT_FLOAT_EQ(param(M::IndexBStart)->GetMax(), 60.0f);
    EXPECT_FLOAT_EQ(param(M::IndexBWidth)->GetMax(), 10.0f);   // 60 - bStart 50
    EXPECT_FLOAT_EQ(param(M::IndexBWidth)->GetValue(), 10.0f);

    // A DAC point is taken from the maximum of gate A.
    gate(0, 10, 20, 20);
    std::vector<std::int16_t> s(101, 0);
    s[20] = 300;
    // The range is still 60, so the gate covers the fractions 10 / 60 to 30 / 60, roughly samples
    // 17 to 50, and the echo at 20 lies inside.
    m->EvaluateGates(s.data(), 101);
    float position = 0, amplitude = 0;
    m->GetGateAEcho(position, amplitude);
    // The position is a fraction of the trace, 20 / 100, and does not depend on the range.
    EXPECT_FLOAT_EQ(position, 0.2f);
    EXPECT_NEAR(amplitude, 300.0 / 511, 1e-6);
    EXPECT_TRUE(m->IsGateAOn());
}
