/*
 * Checks how rays are stored, loaded and measured, and how the limits of the KRT cycle follow each
 * other. The ray tests write a section with Store, read it back with Load into a manager that
 * already holds other rays, and so show what is replaced and what survives a refused section. The
 * KRT tests change Start, End or the law's apertures and then read the limits, which must keep one
 * aperture span between Start and End. Each test builds its own manager or setup.
 */
#include "SetupTestSupport.h"

#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"
#include "platform/RegKey.h"
#include "setup/CProbeStraight.h"
#include "setup/CRaysManager.h"
#include "setup/CScanParamsKrt.h"

#include <gtest/gtest.h>

using namespace setuptest;

namespace {

// A ray with each optional block present. Both curves have CurvePoints = 400 entries, and there is
// one segment length for each point.
RayRecord fullRay()
{
    RayRecord ray;
    ray.points = {RayPoint{1, 20, 0}, RayPoint{2, 0, 0}, RayPoint{3, -15, 0}};
    ray.length = 35.5f;
    ray.segmentLengths = {0, 20.1f, 15.2f};
    ray.ascan.assign(RayRecord::CurvePoints, 7);
    ray.gainCurve.assign(RayRecord::CurvePoints, 1.5f);
    ray.values = {1, 2, 3, 4, 5};
    return ray;
}

using RayStore = SetupTest;
using KrtCycle = SetupTest;

} // namespace

TEST_F(RayStore, SectionOfOneFullRayIs2494Bytes)
{
    CRaysManager rays(nullptr);
    *rays.GetRay(0) = fullRay();
    platform::BinaryWriter w;
    rays.Store(0, w);
    // Ray count 2, point count 4, points 3 x 12 = 36, length 4, three presence flags 12, segment
    // lengths 12, A-scan 400 x 2 = 800, gain curve 400 x 4 = 1600, values 20 and a last 4: 2494.
    ASSERT_EQ(w.data().size(), 2494);

    CRaysManager back(nullptr);
    // Three rays with the last one selected: Load must both shrink the count to 1 and move the
    // selection back to 0, as ray 2 no longer exists.
    back.SetRayCount(3);
    back.SetCurrentRay(2);
    platform::BinaryReader r(w.data());
    ASSERT_TRUE(back.Load(r, 1));
    EXPECT_TRUE(r.atEnd());
    ASSERT_EQ(back.GetRayCount(), 1);
    EXPECT_EQ(back.GetCurrentRay(), 0);
    const RayRecord* ray = back.GetRay(0);
    ASSERT_EQ(ray->PointCount(), 3);
    EXPECT_EQ(ray->points[2].z, -15.0f);
    EXPECT_EQ(ray->segmentLengths[1], 20.1f);
    EXPECT_EQ(back.GetRayAScan(0)[399], 7);
    EXPECT_EQ(ray->gainCurve[0], 1.5f);
    EXPECT_EQ(ray->values[4], 5.0f);
    EXPECT_EQ(ray->invalid, 0);
    // An index past the last ray gives null or a length of 0.
    EXPECT_EQ(back.GetRay(1), nullptr);
    EXPECT_EQ(back.GetRayLength(1), 0.0f);
    EXPECT_EQ(back.GetRayAScan(1), nullptr);
}

TEST_F(RayStore, RaysWithoutPointsOrOptionalBlocks)
{
    CRaysManager rays(nullptr);
    rays.SetRayCount(2);
    rays.GetRay(1)->points = {RayPoint{0, 0, 0}};
    rays.GetRay(1)->invalid = 1;
    platform::BinaryWriter w;
    rays.Store(0, w);
    // Ray 0 has no points and takes only its 4-byte count. Ray 1 takes 56 bytes, its three flags
    // being 0, which makes 62 in all.
    EXPECT_EQ(w.data().size(), 2 + 4 + (4 + 12 + 4 + 4 + 4 + 4 + 20 + 4));

    CRaysManager back(nullptr);
    platform::BinaryReader r(w.data());
    ASSERT_TRUE(back.Load(r, 1));
    EXPECT_EQ(back.GetRay(0)->invalid, 1);   // no points: invalid
    EXPECT_EQ(back.GetRay(1)->invalid, 1);
    EXPECT_FALSE(back.GetRay(1)->HasAScan());
    EXPECT_TRUE(back.GetRay(1)->segmentLengths.empty());

    // A negative point count is a ray without points as well.
    platform::BinaryWriter neg;
    neg.i16(1);
    neg.i32(-5);
    platform::BinaryReader rn(neg.data());
    ASSERT_TRUE(back.Load(rn, 1));
    EXPECT_EQ(back.GetRay(0)->invalid, 1);
}

TEST_F(RayStore, DamagedSectionsLeaveTheRaysAlone)
{
    CRaysManager rays(nullptr);
    *rays.GetRay(0) = fullRay();
    platform::BinaryWriter w;
    rays.Store(0, w);
    const QByteArray good = w.data();
    QByteArray badFlag = good;
    // Offset 46: ray count 2, point count 4, three points 36 and the length 4 come before the
    // flag.
    badFlag[2 + 4 + 36 + 4] = 2;   // segment flag neither 0 nor 1
    auto header = [](std::int16_t rayCount, std::int32_t pointCount) {
        platform::BinaryWriter h;
        h.i16(rayCount);
        h.i32(pointCount);
        // With 64 spare bytes the counts themselves must cause the refusal; even so, 100 points
        // would need 1200 bytes.
        h.zeros(64);
        return h.data();
    };
    const struct { const char* what; QByteArray data; } cases[] = {
        {"short", good.left(good.size() - 1)},
        {"presence flag 2", badFlag},
        {"negative ray count", header(-1, 0)},
        {"huge point count", header(1, 0x7FFFFFFF)},
        {"point count beyond the data", header(1, 100)},
    };
    for (const auto& c : cases) {
        CRaysManager back(nullptr);
        // A count of 4 that none of the sections contains shows that a refused Load has not
        // touched the rays.
        back.SetRayCount(4);
        platform::BinaryReader r(c.data);
        EXPECT_FALSE(back.Load(r, 1)) << c.what;
        EXPECT_EQ(back.GetRayCount(), 4) << c.what;
    }
}

TEST_F(RayStore, LengthInTheSetupsUnit)
{
    {
        platform::RegKey key;
        ASSERT_TRUE(key.create(CInstrumentSetup::ProductKey()));
        // The unit is set before the setup is built. The ray keeps its length in mm and only the
        // getter converts it: 50.8 / 25.4 = 2 inches.
        key.setDWord(u"MeasUnit", 1);
    }
    CInstrumentSetup s(60, 4, 0, false);
    s.GetRays()->GetRay(0)->length = 50.8f;
    EXPECT_FLOAT_EQ(s.GetRays()->GetRayLength(0), 2.0f);
}

TEST_F(KrtCycle, StartAndEndKeepTheApertureSpanBetweenThem)
{
    CInstrumentSetup s(6, 4, 0, false);
    CScanParamsKrt& krt = *s.GetScanParams();
    ASSERT_EQ(krt.GetApertureSpan(), 16);
    EXPECT_EQ(krt.GetCycleStart(), 1);
    EXPECT_EQ(krt.GetCycleEnd(), 64);
    EXPECT_EQ(krt.GetParam(CScanParamsKrt::KrtCycleInc)->GetMax(), 32.0f);

    // After loading: End 64 limits Start to 48, Start 1 keeps End at 17 or more.
    EXPECT_EQ(krt.GetParam(CScanParamsKrt::KrtCycleStart)->GetMax(), 48.0f);
    EXPECT_EQ(krt.GetParam(CScanParamsKrt::KrtCycleEnd)->GetMin(), 17.0f);

    // 60 is above the maximum of 64 - 16 = 48 and is clamped. End's minimum then rises to 48 + 16
    // = 64.
    krt.SetParamValue(CScanParamsKrt::KrtCycleStart, 60);
    EXPECT_EQ(krt.GetCycleStart(), 48);
    EXPECT_EQ(krt.GetParam(CScanParamsKrt::KrtCycleEnd)->GetMin(), 64.0f);

    // End cannot come closer to Start than the span.
    krt.SetCycleStart(1);
    // Takes the value Start had before, 48, and lowers End's minimum again to 1 + 16 = 17.
    krt.AfterDecrease(CScanParamsKrt::KrtCycleStart, 48);
    EXPECT_EQ(krt.GetParam(CScanParamsKrt::KrtCycleEnd)->GetMin(), 17.0f);
    // Start's maximum follows End: 30 - 16 = 14. Below, 5 is raised to End's minimum of 17, which
    // leaves Start only 17 - 16 = 1.
    krt.SetParamValue(CScanParamsKrt::KrtCycleEnd, 30);
    EXPECT_EQ(krt.GetParam(CScanParamsKrt::KrtCycleStart)->GetMax(), 14.0f);
    krt.SetParamValue(CScanParamsKrt::KrtCycleEnd, 5);
    EXPECT_EQ(krt.GetCycleEnd(), 17);
    EXPECT_EQ(krt.GetParam(CScanParamsKrt::KrtCycleStart)->GetMax(), 1.0f);

    // A wider span than the probe allows sends Start back where it was.
    s.GetFocalLaw()->GetParam(FakeFocalLaw::EmitAperture)->SetValue(60);
    // Start's maximum is still 1 and would clamp the 10 first. With the limit lifted, the span
    // rule itself has to act: 10 + 60 goes beyond element 64.
    krt.GetParam(CScanParamsKrt::KrtCycleStart)->SetMaxLimit(64, false);
    krt.SetParamValue(CScanParamsKrt::KrtCycleStart, 10);
    EXPECT_EQ(krt.GetCycleStart(), 1);
}

TEST_F(KrtCycle, SpanInPitchCatchAndTheApplyRules)
{
    CInstrumentSetup s(6, 4, 0, false);
    CParamCollection& law = *s.GetFocalLaw();
    // With separate apertures the span runs from the lowest to the highest element used by either:
    // 5 to 12 emit and 20 to 23 receive, so 23 - 5 + 1 = 19.
    law.GetParam(FakeFocalLaw::PulserMode)->SetValue(1);
    law.GetParam(FakeFocalLaw::EmitStart)->SetValue(5);
    law.GetParam(FakeFocalLaw::EmitAperture)->SetValue(8);
    law.GetParam(FakeFocalLaw::RcvStart)->SetValue(20);
    law.GetParam(FakeFocalLaw::RcvAperture)->SetValue(4);
    EXPECT_EQ(s.GetScanParams()->GetApertureSpan(), 19);   // elements 5 ... 23
    law.GetParam(FakeFocalLaw::RcvStart)->SetValue(1);
    EXPECT_EQ(s.GetScanParams()->GetApertureSpan(), 12);   // elements 1 ... 12

    // Values that no longer fit go back to their defaults.
    CScanParamsKrt& krt = *s.GetScanParams();
    // LoadValue puts in a pair that cannot stand: Start 60 lies above End 10, and 60 plus the span
    // of 12 passes element 64. Apply then resets both.
    krt.GetParam(CScanParamsKrt::KrtCycleEnd)->LoadValue(10);
    krt.GetParam(CScanParamsKrt::KrtCycleStart)->LoadValue(60);
    krt.Apply();
    EXPECT_EQ(krt.GetCycleEnd(), 64);
    EXPECT_EQ(krt.GetCycleStart(), 1);
}

TEST_F(KrtCycle, ChangesReachThePulserReceiver)
{
    CInstrumentSetup s(6, 4, 0, false);
    s.GetScanParams()->IncreaseParam(CScanParamsKrt::KrtCycleInc);
    s.GetProbe()->DecreaseParam(CProbeStraight::ProbeOffset);
    // Comparing the whole vector checks the order too, and that building the setup left no
    // notification of its own behind.
    EXPECT_EQ(pulrecOf(s)->notified, (std::vector<int>{CScanParamsKrt::IdKrtCycleInc, CProbeStraight::IdProbeOffset}));
}
