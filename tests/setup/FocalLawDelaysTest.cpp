/*
 * Tests the firing delays that steer and focus an array probe, by comparing them with
 * independently computed travel times. A setup and probe are shaped first, then the setters of the
 * law are called; with 1 as their last argument they recompute at once, with 0 they just store the
 * value and the test calls ComputeEmitLaw or Apply. Results are read as delays per element, where
 * -1 means switched off, as ray points, and as the probe delay. The surface lies at z = 0, with
 * the delay line above it and the material at negative z.
 */
#include "FocalLawTestSupport.h"

#include "platform/RegKey.h"
#include "setup/CRaysManager.h"

#include <algorithm>
#include <cmath>

using focaltest::FocalLawTest;
using focaltest::ProbeGeometry;
using L = CFocalLawStraight;

namespace {

constexpr double Pi = 3.1415925;

double dist(double ax, double az, double bx, double bz)
{
    return std::hypot(ax - bx, az - bz);
}

// Least time from the element (ex, ez) through any point of the surface
// z = 0 to (fx, fz), in microseconds; velocities in m/s. The time is convex
// in the surface point, so a ternary search finds its minimum.
double fermatTime(double ex, double ez, double fx, double fz, double vdl, double vp)
{
    // Millimetres divided by m/s give milliseconds, hence the factor 1000 on return: 5.89 mm at
    // 5890 m/s is 0.001 ms, or 1 microsecond.
    auto t = [&](double x) { return (ez > 0 ? dist(ex, ez, x, 0) / vdl : 0.0) + dist(x, 0, fx, fz) / vp; };
    // The element lies on the surface itself, so there is no entry point to search for and the
    // direct distance is the path.
    if (ez <= 0)
        return t(ex) * 1000.0;
    // The best entry point lies between element and target. The margin of 1 keeps the interval
    // open when both have the same x.
    double a = std::min(ex, fx) - 1.0;
    double b = std::max(ex, fx) + 1.0;
    // Each pass keeps two thirds of the interval, so 300 passes shrink it to the resolution of a
    // double.
    for (int i = 0; i < 300; ++i) {
        const double m1 = a + (b - a) / 3.0;
        const double m2 = b - (b - a) / 3.0;
        if (t(m1) < t(m2))
            b = m2;
        else
            a = m1;
    }
    return t((a + b) / 2.0) * 1000.0;
}

} // namespace

class FocalLawDelays : public FocalLawTest
{
protected:
    // A 16-element aperture from element 1, thickness mode off (the focal
    // depth is a distance along the beam).
    CFocalLawStraight& beamLaw(const ProbeGeometry& g, int type = CInstrumentSetup::TypeGeneral)
    {
        CFocalLawStraight& law = make(type);
        // The probe comes before the aperture, because the row length limits the aperture that a
        // notifying setter accepts.
        shapeProbe(g);
        law.SetUseThickness(0, 1);
        law.SetEmitAperture(static_cast<float>(std::min(g.elements, 16)), 1);
        return law;
    }
    // Expected delays for a target: the longest least time less each
    // element's least time.
    std::vector<double> fermatDelays(int start, int aperture, double fx, double fz, double vdl, double vp) const
    {
        std::vector<double> t;
        for (int i = 0; i < aperture; ++i) {
            // start counts elements from 1, the probe's accessors count from 0.
            const int e = start - 1 + i;
            t.push_back(fermatTime(probe()->GetElementX(e), probe()->GetElementZ(e), fx, fz, vdl, vp));
        }
        const double tmax = *std::max_element(t.begin(), t.end());
        // The element with the longest way fires first, with delay 0, and the others wait for the
        // difference, so that all pulses meet at the target together.
        for (double& v : t)
            v = tmax - v;
        return t;
    }
    float maxDelay(const CFocalLawStraight& law) const
    {
        // Elements that are switched off hold -1 and so cannot win unless the whole law is off.
        return *std::max_element(law.GetEmitDelays().begin(), law.GetEmitDelays().end());
    }
};

TEST_F(FocalLawDelays, DelaysAreTheLeastTimeOfFlightToTheFocalPoint)
{
    for (const float delayLine : {0.0f, 20.0f}) {
        CFocalLawStraight& law = beamLaw({16, 0.6f, delayLine, 2337, 0.3f});
        const double vdl = 2337;
        const double vp = law.GetUSVelocity();
        for (const float angle : {-40.0f, -20.0f, 0.0f, 15.0f, 35.0f}) {
            for (const float depth : {10.0f, 30.0f, 60.0f}) {
                law.SetEmitIncidence(angle, 1);
                law.SetEmitFocalDepth(depth, 1);
                SCOPED_TRACE(testing::Message() << "delay line " << delayLine << " angle " << angle << " depth " << depth);
                ASSERT_EQ(law.IsValid(), 1);
                // The points are the start at the probe, the entry into the material and the
                // focus. There are three even without a delay line.
                ASSERT_EQ(law.GetPointCount(1), 3);
                const RayPoint* c = law.GetCentralRayPoints(1);
                // The focal point lies depth away from the entry point along
                // the refracted beam; the central ray obeys Snell's law.
                EXPECT_NEAR(dist(c[1].x, c[1].z, c[2].x, c[2].z), depth, 1e-4);
                // The angle is measured from the vertical, and a positive one leads towards
                // smaller x, which is why the focus is subtracted from the entry point.
                EXPECT_NEAR(std::atan2(c[1].x - c[2].x, c[1].z - c[2].z), angle * Pi / 180, 1e-5);
                if (delayLine > 0) {
                    const double sinDl = (c[0].x - c[1].x) / dist(c[0].x, c[0].z, c[1].x, c[1].z);
                    EXPECT_NEAR(sinDl / vdl, std::sin(angle * Pi / 180) / vp, 1e-8);
                }
                // The target is taken from the law's own central ray, checked just above, so this
                // compares delays for the same focus.
                const std::vector<double> want = fermatDelays(1, 16, c[2].x, c[2].z, vdl, vp);
                for (int e = 0; e < 16; ++e)
                    EXPECT_NEAR(law.GetEmitDelay(e), want[static_cast<std::size_t>(e)], 0.001) << "element " << e + 1;
                for (int e = 16; e < 64; ++e)
                    EXPECT_EQ(law.GetEmitDelay(e), -1.0f);
                EXPECT_EQ(law.GetRcvDelays(), law.GetEmitDelays());
            }
        }
    }
}

TEST_F(FocalLawDelays, SymmetricLawAndPulseEchoProbeDelay)
{
    CFocalLawStraight& law = beamLaw({16, 0.6f, 0, 2337, 0.3f});
    law.SetEmitFocalDepth(30, 1);
    const auto& d = law.GetEmitDelays();
    // Without steering, elements at equal distance from the centre have equal paths. The outer
    // ones have the longest and get 0, the middle pair waits longest.
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(d[i], d[15 - i], 1e-6) << i;
    EXPECT_EQ(d[0], 0.0f);
    EXPECT_EQ(maxDelay(law), d[7]);
    EXPECT_GT(d[7], d[6]);
    // No delay line: twice half the spread over the protector delay.
    EXPECT_NEAR(law.GetProbeDelay(), 0.3 + d[7], 1e-5);
}

TEST_F(FocalLawDelays, ProbeDelayWithDelayLineOneAndTwoRows)
{
    const struct { int type; int elements; float vpath; } cases[] = {
        {CInstrumentSetup::TypeGeneral, 64, 0}, {CInstrumentSetup::TypeKrtLinear, 64, 10},
    };
    for (const auto& c : cases) {
        CFocalLawStraight& law = beamLaw({c.elements, 0.6f, 20, 2337, 0.3f}, c.type);
        probe()->SetVPathAngle(c.vpath);
        law.SetEmitIncidence(10, 1);
        const RayPoint* r = law.GetCentralRayPoints(1);
        // One way is the central ray's time through the delay line plus half the largest delay.
        const double oneWay = dist(r[0].x, r[0].z, r[1].x, r[1].z) * 1000 / 2337 + maxDelay(law) * 0.5;
        // The way counts twice, there and back, and the roof angle stretches it: 10 degrees divide
        // by 0.985, 0 degrees leave it unchanged.
        const double want = 0.3 + 2 * oneWay / std::cos(c.vpath * Pi / 180);
        EXPECT_NEAR(law.GetProbeDelay(), want, 1e-4) << c.type;
        pulrec()->GetParam(focaltest::LawPulrec::AttDisp)->SetValue(1);
        // With the parameter above at 1, computing the law also writes the probe delay into
        // parameter 1018.
        law.ComputeEmitLaw();
        EXPECT_FLOAT_EQ(m_setup->FindParam(1018)->GetValue(), law.GetProbeDelay());
    }
    // Two rows: reception on the other row, half the element count on.
    ASSERT_TRUE(probe()->IsTwoRow());
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(law()->GetRcvDelay(32 + i), law()->GetEmitDelay(i)) << i;
        EXPECT_EQ(law()->GetRcvDelay(i), law()->GetEmitDelay(32 + i)) << i;
    }
    // Guards the loop above, which would also pass if all delays were -1. Elements 1 to 16 fire
    // and 33 to 48 receive.
    EXPECT_GE(law()->GetRcvDelay(32), 0.0f);
    EXPECT_EQ(law()->GetRcvDelay(0), -1.0f);
}

TEST_F(FocalLawDelays, EqualVelocitiesEnterOnTheStraightLine)
{
    CFocalLawStraight& law = beamLaw({16, 0.6f, 20, 5890, 0.3f});
    // With the same velocity on both sides there is no refraction, so the entry point must lie on
    // the line from element to focus.
    law.SetEmitIncidence(25, 1);
    law.SetEmitFocalDepth(30, 1);
    const RayPoint f = law.GetCentralRayPoints(1)[2];
    for (const RayPoint* ray : {law.GetFirstElementRayPoints(1), law.GetLastElementRayPoints(1)}) {
        // The cross product is twice the area of the triangle made by the three points; zero means
        // they are in line.
        const double cross = (ray[1].x - ray[0].x) * (f.z - ray[0].z) - (ray[1].z - ray[0].z) * (f.x - ray[0].x);
        EXPECT_NEAR(cross, 0.0, 1e-3);
        EXPECT_FLOAT_EQ(ray[1].z, 0.0f);
    }
}

TEST_F(FocalLawDelays, CriticalAngleSwitchesEveryElementOff)
{
    CFocalLawStraight& law = beamLaw({16, 0.6f, 20, 5000, 0.3f});
    law.SetUSVelocity(3000, 1);
    // 5000 x sin 5 / 3000 is about 0.15, so the beam can enter. The limit is a sine of 0.6, near
    // 37 degrees.
    law.SetEmitIncidence(5, 1);
    ASSERT_EQ(law.IsValid(), 1);
    // Taken after the valid law, so that any further record must come from the failing one.
    const int sent = pulrec()->records;
    measure()->gates.clear();
    law.SetEmitIncidence(40, 1);   // 5000 x sin 40 / 3000 > 1
    EXPECT_EQ(law.IsValid(), 0);
    EXPECT_EQ(law.GetPointCount(1), 0);
    EXPECT_EQ(law.GetCentralRayPoints(1), nullptr);
    EXPECT_FLOAT_EQ(law.GetProbeDelay(), 0.3f);   // no time in a delay line that sends nothing on
    for (int e = 0; e < 64; ++e) {
        EXPECT_EQ(law.GetEmitDelay(e), -1.0f);
        EXPECT_EQ(law.GetRcvDelay(e), -1.0f);
    }
    // The instrument still gets a shot, with nothing firing.
    EXPECT_GT(pulrec()->records, sent);
    EXPECT_EQ(pulrec()->lastSentEmit[0], -1.0f);
    EXPECT_EQ(measure()->gates, std::vector<int>{3});
}

TEST_F(FocalLawDelays, PitchCatchWithAFailingReceptionKeepsTheEmission)
{
    CFocalLawStraight& law = beamLaw({32, 0.6f, 20, 5000, 0.3f});
    law.SetUSVelocity(3000, 1);
    // Separates reception from emission. Emission keeps elements 1 to 16, reception gets eight
    // elements from number 20, that is indices 19 to 26.
    law.SetPulserMode(1, 1);
    law.SetRcvAperture(8, 1);
    law.SetRcvStart(20, 1);
    ASSERT_EQ(law.IsValid(), 1);
    EXPECT_GE(law.GetRcvDelay(19), 0.0f);
    EXPECT_EQ(law.GetRcvDelay(0), -1.0f);
    // 5000 x sin 60 / 3000 is about 1.44, so no reception path exists. One failing side makes the
    // law invalid, but the delays and points of the emission stay.
    law.SetRcvIncidence(60, 1);
    EXPECT_EQ(law.IsValid(), 0);
    EXPECT_EQ(law.GetPointCount(0), 0);
    EXPECT_EQ(law.GetPointCount(1), 3);
    for (int e = 0; e < 64; ++e)
        EXPECT_EQ(law.GetRcvDelay(e), -1.0f) << e;
    EXPECT_GE(law.GetEmitDelay(0), 0.0f);
    EXPECT_GE(law.GetEmitDelay(15), 0.0f);
}

TEST_F(FocalLawDelays, ThicknessModeFocusesOnTheMirroredPoint)
{
    CFocalLawStraight& law = make();
    shapeProbe({16, 0.6f, 0, 2337, 0.3f});
    law.SetEmitAperture(16, 1);
    law.SetThickness(20, 1);
    law.SetEmitSkip(1, 1);   // two legs
    // The focus is 5 deep on the way back up from the bottom at 20. Unfolded, the beam goes down 2
    // x 20 - 5 = 35.
    law.SetEmitFocalDepth(5, 1);
    law.SetEmitIncidence(20, 1);
    const double cosE = std::cos(20 * Pi / 180);
    const double sinE = std::sin(20 * Pi / 180);
    ASSERT_EQ(law.GetPointCount(1), 4);
    EXPECT_NEAR(law.GetCentralPathLength(), 35 / cosE, 1e-4);
    const RayPoint* c = law.GetCentralRayPoints(1);
    EXPECT_FLOAT_EQ(c[2].z, -20.0f);
    EXPECT_FLOAT_EQ(c[3].z, -5.0f);
    EXPECT_NEAR(c[3].x, c[1].x - 35 / cosE * sinE, 1e-4);
    // Entry i is the length of the segment that ends at point i: about 21.3 down to the bottom and
    // 16.0 up to the focus, together 37.2.
    EXPECT_NEAR(law.GetCentralSegmentLengths()[2] + law.GetCentralSegmentLengths()[3], 35 / cosE, 1e-3);
    for (const RayPoint* ray : {law.GetFirstElementRayPoints(1), law.GetLastElementRayPoints(1)}) {
        EXPECT_FLOAT_EQ(ray[2].z, -20.0f);
        EXPECT_FLOAT_EQ(ray[3].x, c[3].x);
    }
    // Reflection at a flat bottom does not change path lengths, so the target can be mirrored to z
    // = -35 and reached in a straight line.
    const std::vector<double> want = fermatDelays(1, 16, c[3].x, -35.0, 2337, law.GetUSVelocity());
    for (int e = 0; e < 16; ++e)
        EXPECT_NEAR(law.GetEmitDelay(e), want[static_cast<std::size_t>(e)], 0.001) << e;
}

TEST_F(FocalLawDelays, CentralRayOfTheShotGoesToTheRayStore)
{
    CFocalLawStraight& law = make(CInstrumentSetup::TypeKrt);
    shapeProbe({16, 0.6f, 20, 2337, 0.3f});
    m_setup->GetRays()->SetRayCount(3);
    // Ray 1 of three is current; ray 0 is checked afterwards to make sure that it stayed empty.
    m_setup->GetRays()->SetCurrentRay(1);
    law.SetEmitAperture(16, 1);
    law.SetEmitIncidence(30, 1);

    law.SetUseThickness(0, 1);
    law.ComputeCentralRay(1);
    const RayRecord* ray = m_setup->GetRays()->GetRay(1);
    ASSERT_EQ(ray->PointCount(), 3);
    EXPECT_GT(ray->points[0].z, 0.0f);
    EXPECT_FLOAT_EQ(ray->points[1].z, 0.0f);
    // With thickness mode off there is no bottom to end the beam, so its last segment takes the
    // length of the range. The delay line segment is not part of the total.
    EXPECT_NEAR(ray->segmentLengths[2], 100.0f, 1e-3);   // the pulser's Range
    EXPECT_NEAR(ray->length, 100.0f, 1e-3);
    EXPECT_EQ(m_setup->GetRays()->GetRay(0)->PointCount(), 0);

    law.SetUseThickness(1, 1);
    law.SetThickness(20, 1);
    // One skip is two legs, so 1.5 gives three. With the start and the entry point that makes five
    // points, alternating between bottom and surface.
    law.SetEmitSkip(1.5f, 1);   // three legs
    law.ComputeCentralRay(1);
    ASSERT_EQ(ray->PointCount(), 5);
    EXPECT_NEAR(ray->points[2].z, -20.0f, 1e-3);
    EXPECT_NEAR(ray->points[3].z, 0.0f, 1e-3);
    EXPECT_NEAR(ray->points[4].z, -20.0f, 1e-3);
    const double leg = 20 / std::cos(30 * Pi / 180);
    // A leg is 20 / cos 30, about 23.09, so three make about 69.28. The same record pointer is
    // read again, as the ray is updated in place.
    EXPECT_NEAR(ray->length, 3 * leg, 1e-2);
    EXPECT_EQ(law.GetProfile().GetCount(), 2);
}

TEST_F(FocalLawDelays, AperturesBeyondTheProbeUseOnlyItsElements)
{
    // Values stored without the row limit (files, notify-0 calls).
    CFocalLawStraight& law = beamLaw({20, 0.6f, 0, 2337, 0.3f});
    // The values are stored as they are: 16 elements from number 10 would end at 25, but the probe
    // has 20. Only indices 9 to 19 can fire, eleven elements.
    law.SetEmitAperture(16, 0);
    law.SetEmitStart(10, 0);
    law.ComputeEmitLaw();
    EXPECT_EQ(law.IsValid(), 1);
    for (int e = 9; e < 20; ++e)
        EXPECT_GE(law.GetEmitDelay(e), 0.0f) << e;
    for (int e = 20; e < 64; ++e)
        EXPECT_EQ(law.GetEmitDelay(e), -1.0f) << e;
    // The aperture is what the delays show: symmetric about element 15.
    EXPECT_NEAR(law.GetEmitDelay(9), law.GetEmitDelay(19), 1e-6);

    // The start itself is past the probe, so no element remains and the law is invalid with all
    // delays at -1.
    law.SetEmitStart(40, 0);   // no element there
    law.ComputeEmitLaw();
    EXPECT_EQ(law.IsValid(), 0);
    EXPECT_EQ(*std::max_element(law.GetEmitDelays().begin(), law.GetEmitDelays().end()), -1.0f);

    // Apply puts stored values back on the probe.
    probe()->SetElementCount(64, true);
    law.SetEmitAperture(64, 0);
    law.SetEmitStart(60, 0);
    // 64 elements from number 60 cannot fit. Apply keeps the aperture and moves the start back to
    // 1, so the last element fires too.
    law.Apply();
    EXPECT_EQ(law.GetEmitStart(), 1);
    EXPECT_EQ(law.GetEmitAperture(), 64);
    EXPECT_GE(law.GetEmitDelay(63), 0.0f);
}

TEST_F(FocalLawDelays, InchSetupComputesTheSameLawAsMillimetres)
{
    struct Result
    {
        std::array<float, 64> delays{};
        float probeDelay = 0;
        float path = 0;
        RayPoint focus;
    };
    auto run = [&](bool inch) {
        {
            // The unit has to be stored before make(), because the setup takes it over while it is
            // built. The block closes the key first.
            platform::RegKey key;
            EXPECT_TRUE(key.create(CInstrumentSetup::ProductKey()));
            key.setDWord(u"MeasUnit", inch ? 1 : 0);
        }
        CFocalLawStraight& law = make();
        EXPECT_EQ(m_setup->IsInch(), inch);
        // Lengths and velocities are divided by this, so both runs describe the same probe. Angles
        // and the protector delay, a time, are not.
        const float f = inch ? 25.4f : 1.0f;
        CProbeStraight* p = probe();
        p->SetElementCount(16, false);
        p->SetPitch(0.6f / f, false);
        p->SetWidth(40.0f / f, false);
        p->SetOffset(5.0f / f, false);
        p->SetDelayLineHeight(20.0f / f, false);
        p->SetDelayLineVelocity(2540.0f / f);
        p->SetProtectorDelay(0.3f);
        // The probe setters were told not to notify, so the positions are computed once here, when
        // pitch, width, offset and height are all in place.
        p->ComputeElementPositions();
        law.SetEmitAperture(16, 1);
        law.SetUSVelocity(5842.0f / f, 1);
        // One inch thick with two legs and the focus 0.4 inch deep, so the unfolded depth is 2 x
        // 25.4 - 10.16 = 40.64 mm.
        law.SetThickness(25.4f / f, 1);
        law.SetEmitSkip(1, 1);
        law.SetEmitFocalDepth(10.16f / f, 1);
        law.SetEmitIncidence(15, 1);
        EXPECT_EQ(law.IsValid(), 1);
        Result r;
        // Copied into the result because the next run calls make() again and sets up its own law.
        r.delays = law.GetEmitDelays();
        r.probeDelay = law.GetProbeDelay();
        r.path = law.GetCentralPathLength();
        r.focus = law.GetCentralRayPoints(1)[law.GetPointCount(1) - 1];
        return r;
    };
    const Result mm = run(false);
    const Result in = run(true);
    for (int e = 0; e < 16; ++e)
        EXPECT_NEAR(in.delays[e], mm.delays[e], 1e-4) << e;
    EXPECT_NEAR(in.probeDelay, mm.probeDelay, 1e-4);
    EXPECT_NEAR(in.path, mm.path, 1e-4);   // millimetres in both
    EXPECT_NEAR(in.focus.x, mm.focus.x, 1e-4);
    EXPECT_NEAR(in.focus.z, mm.focus.z, 1e-4);
    // Ties the result to a known depth; otherwise two runs with the same wrong scale would still
    // agree with each other.
    EXPECT_NEAR(mm.focus.z, -10.16f, 1e-4);
}
