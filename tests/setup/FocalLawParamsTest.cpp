#include "FocalLawTestSupport.h"

#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"

#include <QBuffer>

using focaltest::FocalLawTest;
using L = CFocalLawStraight;

TEST_F(FocalLawTest, ParametersAreCreatedWithTheirLimitsAndRegistered)
{
    CFocalLawStraight& law = make();
    // The table below covers ten of the 15 parameters; PulserMode is checked separately because it
    // is a list with steps, not a numeric range.
    ASSERT_EQ(law.GetParamCount(), 15);
    const struct { int index; int id; const char* name; float min; float max; float def; } cases[] = {
        {L::EmitStart, 1028, "EmitStart", 1, 64, 1},
        {L::EmitAperture, 1020, "EmitAperture", 1, 64, 1},
        {L::EmitFocalDepth, 1023, "EmitFocalDepth", 0, 1200, 10},
        {L::EmitIncidence, 1024, "EmitIncidence", -89, 89, 0},
        {L::EmitSkip, 1027, "EmitSkip", 0.5f, 3, 1},
        {L::ProbeDelay, 1049, "ProbeDelay", 0, 70, 0},
        {L::RcvSkip, 1070, "RcvSkip", 0.5f, 3, 1},
        {L::RcvStart, 1071, "RcvStart", 1, 64, 1},
        {L::Thickness, 1078, "Thickness", 2.8f, 1200, 10},
        {L::USVelocity, 1081, "USVelocity", 300, 20000, 5890},
    };
    for (const auto& c : cases) {
        const CPulrecParam* p = law.GetParam(c.index);
        EXPECT_EQ(p->GetId(), c.id) << c.name;
        EXPECT_EQ(p->GetName(), QString::fromLatin1(c.name));
        EXPECT_FLOAT_EQ(p->GetMin(), c.min) << c.name;
        EXPECT_FLOAT_EQ(p->GetMax(), c.max) << c.name;
        EXPECT_FLOAT_EQ(p->GetDefaultValue(), c.def) << c.name;
        // Comparing pointers shows that the setup finds the law's own parameter object by id, not
        // a second one with the same values.
        EXPECT_EQ(m_setup->FindParam(c.id), p) << c.name;
    }
    EXPECT_TRUE(law.GetParam(L::ProbeDelay)->IsReadOnly());
    EXPECT_EQ(law.GetParam(L::PulserMode)->GetStepCount(), 2);
    EXPECT_EQ(law.GetUseThickness(), 1);
    EXPECT_EQ(law.GetParam(L::EmitFocalDepth)->GetLabelTextId(), L::TextDepth);
    EXPECT_EQ(law.GetHalfStep(), 0);

    // The two-row setup has pulse-echo with the other row only.
    CFocalLawStraight& twoRow = make(CInstrumentSetup::TypeKrtLinear);
    EXPECT_EQ(twoRow.GetParam(L::PulserMode)->GetStepCount(), 1);
    EXPECT_FALSE(twoRow.GetParam(L::PulserMode)->IsWrap());
}

TEST_F(FocalLawTest, StartsAndAperturesStayOnTheRow)
{
    // The last element, start + aperture - 1, must stay on the row. With 16 elements, a start of
    // 60 is cut to 64 - 16 + 1 = 49; the two-row type gives 17 = 32 - 16 + 1, half of the 64
    // elements per row. When the aperture is what changes, the start stays and the aperture gives
    // way: from 50, a request for 20 becomes 64 - 50 + 1 = 15.
    const struct { int type; int setter; float start; float aperture; float value; int wantStart; int wantAperture; } cases[] = {
        {CInstrumentSetup::TypeGeneral, L::EmitStart, 1, 16, 60, 49, 16},
        {CInstrumentSetup::TypeKrtLinear, L::EmitStart, 1, 16, 60, 17, 16},
        {CInstrumentSetup::TypeGeneral, L::EmitAperture, 50, 1, 20, 50, 15},
        {CInstrumentSetup::TypeGeneral, L::RcvStart, 1, 16, 64, 49, 16},
    };
    for (const auto& c : cases) {
        CFocalLawStraight& law = make(c.type);
        probe()->SetElementCount(64, true);
        law.SetEmitAperture(c.aperture, 1);
        law.SetEmitStart(c.start, 1);
        if (c.setter == L::EmitStart)
            law.SetEmitStart(c.value, 1);
        else if (c.setter == L::RcvStart)
            law.SetRcvStart(c.value, 1);
        else
            law.SetEmitAperture(c.value, 1);
        // In the RcvStart case this also shows the coupling in the other direction: setting
        // reception in pulse-echo moves emission to 49 as well.
        EXPECT_EQ(law.GetEmitStart(), c.wantStart) << c.type << " " << c.setter;
        EXPECT_EQ(law.GetEmitAperture(), c.wantAperture) << c.type << " " << c.setter;
        // Pulse-echo: reception follows.
        EXPECT_EQ(law.GetRcvStart(), c.wantStart);
        EXPECT_EQ(law.GetRcvAperture(), c.wantAperture);
    }
}

TEST_F(FocalLawTest, PulseEchoMirrorsAndPitchCatchKeepsReceptionApart)
{
    CFocalLawStraight& law = make();
    law.SetEmitFocalDepth(25, 1);
    law.SetEmitIncidence(12, 1);
    law.SetEmitSkip(2, 1);
    EXPECT_FLOAT_EQ(law.GetRcvFocalDepth(), 10.0f);   // thickness 10 limits the depth
    EXPECT_FLOAT_EQ(law.GetRcvIncidence(), 12.0f);
    EXPECT_FLOAT_EQ(law.GetRcvSkip(), 2.0f);
    // The cached sine has to follow the mirrored angle too, not just the parameter value.
    EXPECT_NEAR(law.GetRcvSin(), std::sin(12 * 3.1415925 / 180), 1e-9);

    // From mode 1 on, emission changes no longer reach reception, which keeps what it had at the
    // switch: 12 degrees and start 1.
    law.SetPulserMode(1, 1);
    law.SetEmitIncidence(-20, 1);
    law.SetEmitStart(5, 1);
    EXPECT_FLOAT_EQ(law.GetRcvIncidence(), 12.0f);
    EXPECT_EQ(law.GetRcvStart(), 1);

    // Back to pulse-echo copies the emission side.
    law.SetPulserMode(0, 1);
    EXPECT_FLOAT_EQ(law.GetRcvIncidence(), -20.0f);
    EXPECT_EQ(law.GetRcvStart(), 5);
}

TEST_F(FocalLawTest, SteppingTheApertureKeepsItsCentre)
{
    // An aperture grows by one element at alternating ends, so its centre moves by half an element
    // at most. Elements 10..12 become 9..12, and 10..13 become 10..14. In the last case 60..63
    // would become 60..64, but the start drops to 59 and the result is 59..63.
    const struct { int start; int aperture; int wantStart; } cases[] = {
        {10, 3, 9},    // 3 -> 4: start one element down
        {10, 4, 10},   // 4 -> 5: stays
        {60, 4, 59},   // 4 -> 5 would reach the row's end
    };
    for (const auto& c : cases) {
        CFocalLawStraight& law = make();
        probe()->SetElementCount(64, true);
        law.SetEmitAperture(static_cast<float>(c.aperture), 1);
        law.SetEmitStart(static_cast<float>(c.start), 1);
        law.IncreaseParam(L::EmitAperture);
        EXPECT_EQ(law.GetEmitAperture(), c.aperture + 1);
        EXPECT_EQ(law.GetEmitStart(), c.wantStart) << c.start << "/" << c.aperture;
        EXPECT_EQ(law.GetRcvStart(), c.wantStart);
        // Checks the mask of the latest gate update only; earlier setter calls may have added
        // entries of their own.
        EXPECT_EQ(measure()->gates.back(), 3);
    }
    // A step that would move the last element past the row is refused.
    CFocalLawStraight& law = make();
    probe()->SetElementCount(64, true);
    law.SetEmitAperture(16, 1);
    // 49 + 16 - 1 = 64, so the aperture already ends on the last element and neither step has
    // room. The steps must leave both values alone rather than shift or shrink the aperture.
    law.SetEmitStart(49, 1);
    law.IncreaseParam(L::EmitStart);
    law.IncreaseParam(L::EmitAperture);
    EXPECT_EQ(law.GetEmitStart(), 49);
    EXPECT_EQ(law.GetEmitAperture(), 16);
}

TEST_F(FocalLawTest, AlmostZeroIncidenceSnapsToZero)
{
    CFocalLawStraight& law = make();
    law.SetEmitIncidence(0.5f, 1);
    EXPECT_EQ(m_setup->zeroIncidence, 0);
    // The snap is tested through SetParamValue. 0.5 degrees above leaves the setup's flag at 0,
    // while 0.004 must end as exactly 0 on both sides, with a sine of 0 and the flag raised.
    law.SetParamValue(L::EmitIncidence, 0.004f);
    EXPECT_FLOAT_EQ(law.GetEmitIncidence(), 0.0f);
    EXPECT_FLOAT_EQ(law.GetRcvIncidence(), 0.0f);
    EXPECT_DOUBLE_EQ(law.GetEmitSin(), 0.0);
    EXPECT_EQ(m_setup->zeroIncidence, 1);
}

TEST_F(FocalLawTest, ThicknessModeFoldsAndUnfoldsTheFocalDepth)
{
    // Off: a depth below the surface becomes the distance along the beam.
    const struct { float skip; float depth; float want; } off[] = {{1, 5, 35}, {1.5f, 5, 45}, {0.5f, 5, 5}};
    // The incidence is still 0, so the distance is a plain sum of legs in a 20 mm plate. Skip 0.5
    // is one leg: 5. Skip 1 goes down and back up to depth 5: 20 + 15 = 35. Skip 1.5 adds a third
    // leg: 20 + 20 + 5 = 45.
    for (const auto& c : off) {
        CFocalLawStraight& law = make();
        law.SetThickness(20, 1);
        law.SetEmitSkip(c.skip, 1);
        law.SetEmitFocalDepth(c.depth, 1);
        law.SetUseThickness(0, 1);
        EXPECT_FLOAT_EQ(law.GetEmitFocalDepth(), c.want) << c.skip;
        EXPECT_FLOAT_EQ(law.GetRcvFocalDepth(), c.want) << c.skip;
        EXPECT_FALSE(law.GetParam(L::Thickness)->IsEnabled());
        EXPECT_EQ(law.GetParam(L::EmitFocalDepth)->GetLabelTextId(), L::TextDistance);
        // Disabled while off.
        law.SetEmitSkip(3, 1);
        EXPECT_FLOAT_EQ(law.GetEmitSkip(), c.skip);
    }
    // On: a depth beyond the plate lands on the back wall (odd legs) or the
    // surface (even legs).
    const struct { float skip; float want; } on[] = {{0.5f, 20}, {1, 0}, {1.5f, 20}};
    for (const auto& c : on) {
        CFocalLawStraight& law = make();
        // Thickness and skip must be set while the mode is on, since the skip is disabled once it
        // is off. The 30 mm must be set while it is off, since the thickness would otherwise limit
        // it to 20.
        law.SetThickness(20, 1);
        law.SetEmitSkip(c.skip, 1);
        law.SetUseThickness(0, 1);
        law.SetEmitFocalDepth(30, 1);
        law.SetUseThickness(1, 1);
        // The 30 mm are not folded back along the legs: at skip 1 that would give a depth of 10,
        // but the expected value is the surface, 0.
        EXPECT_FLOAT_EQ(law.GetEmitFocalDepth(), c.want) << c.skip;
        EXPECT_TRUE(law.GetParam(L::EmitSkip)->IsEnabled());
        EXPECT_EQ(law.GetParam(L::RcvFocalDepth)->GetLabelTextId(), L::TextDepth);
    }
}

TEST_F(FocalLawTest, AperturePositionsAndMeanIncidence)
{
    CFocalLawStraight& law = make();
    probe()->SetElementCount(64, true);
    law.SetPulserMode(1, 1);
    law.SetEmitAperture(16, 1);
    law.SetRcvAperture(16, 1);
    // Reception starts one element after emission. Moving to a position must keep that offset, so
    // position 10 gives starts 10 and 11.
    law.SetRcvStart(2, 1);
    law.SaveApertureStarts();
    EXPECT_EQ(law.GetAperturePositionCount(), 47);
    law.SetAperturePosition(10, 1);
    EXPECT_EQ(law.GetEmitStart(), 10);
    EXPECT_EQ(law.GetRcvStart(), 11);
    law.RestoreApertureStarts();
    EXPECT_EQ(law.GetRcvStart(), 2);
    law.SetRcvStart(1, 1);
    law.SaveApertureStarts();
    // With equal starts the count is that of a single aperture: 64 - 16 + 1 = 49.
    EXPECT_EQ(law.GetAperturePositionCount(), 49);

    law.SetEmitIncidence(10, 1);
    law.SetRcvIncidence(20, 1);
    law.SaveIncidences();
    // The saved angles 10 and 20 lie 5 degrees either side of their mean. A mean of 85 puts
    // emission at 80, and reception is expected to stop at 80 instead of reaching 90.
    law.SetMeanIncidence(85, 1);
    EXPECT_FLOAT_EQ(law.GetEmitIncidence(), 80.0f);
    EXPECT_FLOAT_EQ(law.GetRcvIncidence(), 80.0f);
    // The current angles are now equal, yet a mean of 0 gives -5 and 5. The spread therefore comes
    // from the saved pair, and SaveIncidences has to run before the first mean is set.
    law.SetMeanIncidence(0, 1);
    EXPECT_FLOAT_EQ(law.GetEmitIncidence(), -5.0f);
    EXPECT_FLOAT_EQ(law.GetRcvIncidence(), 5.0f);
    law.RestoreIncidences();
    EXPECT_FLOAT_EQ(law.GetEmitIncidence(), 10.0f);
}

TEST_F(FocalLawTest, VelocityStepMovesTheRangeLimits)
{
    CFocalLawStraight& law = make();
    law.SetParamValue(L::USVelocity, 5920);
    const CPulrecParam* range = m_setup->FindParam(1062);
    EXPECT_FLOAT_EQ(range->GetMin(), 0.74f);
    EXPECT_FLOAT_EQ(range->GetMax(), 20000.0f);
    law.SetParamValue(L::USVelocity, 2000);
    EXPECT_FLOAT_EQ(range->GetMin(), 0.5f);
    EXPECT_FLOAT_EQ(range->GetMax(), 7000.0f);
}

TEST_F(FocalLawTest, PulserModeStepReleasesTheHoldAndSwitchesTheMeasuredValueOff)
{
    CFocalLawStraight& law = make();
    pulrec()->holdState = 2;
    law.IncreaseParam(L::PulserMode);
    EXPECT_EQ(law.GetPulserMode(), 1);
    EXPECT_EQ(pulrec()->releases, 1);
    EXPECT_EQ(m_setup->FindParam(1042)->GetValue(), 0.0f);
    EXPECT_NE(std::find(pulrec()->notified.begin(), pulrec()->notified.end(), 1042), pulrec()->notified.end());

    // Probe-delay changes re-place the gates but keep a held A-scan of a
    // stored scan; thickness steps keep the hold while the mode is off.
    pulrec()->holdState = 2;
    law.SetUseThickness(0, 1);
    law.SetParamValue(L::Thickness, 30);
    // A hold state still at 2 shows that neither turning the mode off nor the thickness step
    // released it.
    EXPECT_EQ(pulrec()->holdState, 2);
    law.SetParamValue(L::EmitFocalDepth, 30);
    EXPECT_EQ(pulrec()->holdState, 0);
}

namespace {

QByteArray storeOf(CFocalLawStraight& law, int withSteps)
{
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    platform::BinaryWriter w(&buf);
    law.Store(withSteps, w);
    return buf.data();
}

} // namespace

TEST_F(FocalLawTest, SectionVersionsAndDamagedSections)
{
    CFocalLawStraight& src = make();
    src.SetEmitAperture(8, 1);
    src.SetEmitIncidence(-15, 1);
    src.SetHalfStep(1);
    m_setup->shotTableMode = 1;
    // The bytes must be taken now, because the next make() destroys the setup that src belongs to.
    const QByteArray v3 = storeOf(src, 1);
    EXPECT_EQ(v3.size(), 4 + 15 * 4 + 13 * 2 + 8);

    // Older versions are imitated by cutting the tail. Without the last 4 bytes the half step is
    // gone, and without the last 8 the shot table mode is gone too; a missing field must load as
    // 0.
    const struct { int version; int cut; int wantMode; int wantHalf; } cases[] = {
        {3, 0, 1, 1}, {2, 4, 1, 0}, {1, 8, 0, 0},
    };
    for (const auto& c : cases) {
        CFocalLawStraight& dst = make();
        // The 7 is a marker that no case expects, so the 0 wanted for version 1 proves that
        // loading resets the mode instead of leaving it untouched.
        m_setup->shotTableMode = 7;
        platform::BinaryReader r(v3.left(v3.size() - c.cut));
        ASSERT_TRUE(dst.Load(r, c.version)) << c.version;
        EXPECT_EQ(dst.GetEmitAperture(), 8);
        EXPECT_FLOAT_EQ(dst.GetEmitIncidence(), -15.0f);
        EXPECT_EQ(m_setup->shotTableMode, c.wantMode) << c.version;
        EXPECT_EQ(dst.GetHalfStep(), c.wantHalf) << c.version;
    }

    // One byte short: nothing changes.
    CFocalLawStraight& dst = make();
    platform::BinaryReader r(v3.left(v3.size() - 1));
    EXPECT_FALSE(dst.Load(r, 3));
    // The aperture's bytes were present in the shortened data, so a default of 1 means a failed
    // load applies nothing, not even the values it could read.
    EXPECT_EQ(dst.GetEmitAperture(), 1);
    EXPECT_EQ(m_setup->shotTableMode, 0);
}

TEST_F(FocalLawTest, CopyTakesParametersDelaysAndRaysButNotTheHalfStep)
{
    CFocalLawStraight& src = make();
    src.SetEmitAperture(8, 1);
    src.SetHalfStep(1);
    ASSERT_EQ(src.IsValid(), 1);
    // Moving the setup out keeps src alive while make() puts a second setup in the fixture.
    auto other = std::move(m_setup);
    CFocalLawStraight& dst = make();
    dst.CopyFrom(src);
    EXPECT_EQ(dst.GetEmitAperture(), 8);
    EXPECT_EQ(dst.GetEmitDelays(), src.GetEmitDelays());
    // This must be an ASSERT, because index 3 is read below.
    ASSERT_EQ(dst.GetPointCount(1), 4);   // thickness mode, two legs
    // Different arrays with equal coordinates: the copy holds its own points and does not depend
    // on the source law's lifetime.
    EXPECT_NE(dst.GetCentralRayPoints(1), src.GetCentralRayPoints(1));
    EXPECT_FLOAT_EQ(dst.GetCentralRayPoints(1)[3].x, src.GetCentralRayPoints(1)[3].x);
    EXPECT_FLOAT_EQ(dst.GetCentralSegmentLengths()[3], src.GetCentralSegmentLengths()[3]);
    EXPECT_EQ(dst.GetHalfStep(), 0);

    // Another kind of set: nothing happens.
    dst.CopyFrom(*m_setup->GetMeasure());
    EXPECT_EQ(dst.GetEmitAperture(), 8);
}
