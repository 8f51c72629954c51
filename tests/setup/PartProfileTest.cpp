#include "setup/CPartProfile.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double Pi = 3.1415925;
constexpr int SurfaceId = 1;
constexpr int BackWallId = 2;

RayPoint pt(float x, float z)
{
    RayPoint p;
    p.x = x;
    p.z = z;
    return p;
}

// A plate 20 mm thick: the entry surface z = 0 and the back wall z = -20.
CPartProfile plate()
{
    CPartProfile profile;
    profile.AddSegment(pt(-1000, 0), pt(1000, 0), false, SurfaceId);
    profile.AddSegment(pt(-1000, -20), pt(1000, -20), false, BackWallId);
    return profile;
}

void expectSameDirection(double actual, double expected)
{
    EXPECT_NEAR(std::cos(actual), std::cos(expected), 1e-6);
    EXPECT_NEAR(std::sin(actual), std::sin(expected), 1e-6);
}

} // namespace

TEST(PartProfile, RayFromTheSurfaceHitsTheBackWallAndReflects)
{
    CPartProfile profile = plate();
    const double a = 0.3;
    double direction = 3 * Pi / 2 - a;   // down, towards smaller x
    RayPoint hit;
    EXPECT_EQ(profile.TraceRay(1, pt(50, 0), direction, hit), BackWallId);
    EXPECT_NEAR(hit.z, -20.0, 1e-4);
    EXPECT_NEAR(hit.x, 50.0 - 20.0 * std::tan(a), 1e-3);
    expectSameDirection(direction, Pi / 2 + a);
    EXPECT_EQ(profile.GetLastHitSegment(), 1);
    EXPECT_EQ(profile.GetLastBounce(), 1);

    // The next leg goes back up to the surface.
    EXPECT_EQ(profile.TraceRay(2, hit, direction, hit), SurfaceId);
    EXPECT_NEAR(hit.z, 0.0, 1e-4);
    EXPECT_NEAR(hit.x, 50.0 - 40.0 * std::tan(a), 1e-3);
}

TEST(PartProfile, BoundaryJustReflectedFromIsIgnoredWithinFiftyMicrons)
{
    // A reflection point that landed 0.01 mm beyond the back wall: on the
    // next bounce the wall right behind it is not hit again...
    {
        CPartProfile profile = plate();
        double down = 3 * Pi / 2 - 0.2;
        RayPoint hit;
        ASSERT_EQ(profile.TraceRay(1, pt(0, 0), down, hit), BackWallId);
        double up = Pi / 2 + 0.2;
        EXPECT_EQ(profile.TraceRay(2, pt(hit.x, -20.01f), up, hit), SurfaceId);
    }
    // ... but out of sequence the same start meets the wall at once.
    {
        CPartProfile profile = plate();
        double down = 3 * Pi / 2 - 0.2;
        RayPoint hit;
        ASSERT_EQ(profile.TraceRay(1, pt(0, 0), down, hit), BackWallId);
        double up = Pi / 2 + 0.2;
        EXPECT_EQ(profile.TraceRay(5, pt(hit.x, -20.01f), up, hit), BackWallId);
    }
}

TEST(PartProfile, MissesAnswerMinusOneWithHitAtOrigin)
{
    CPartProfile profile = plate();
    double direction = 0.0;   // parallel to both lines
    RayPoint hit = pt(7, 7);
    EXPECT_EQ(profile.TraceRay(1, pt(0, -5), direction, hit), -1);
    EXPECT_EQ(hit.x, 0.0f);
    EXPECT_EQ(hit.z, 0.0f);
    EXPECT_EQ(profile.GetLastHitSegment(), -1);
    EXPECT_EQ(direction, 0.0);

    // Upwards from inside the part the back wall lies behind the ray.
    CPartProfile above;
    above.AddSegment(pt(-10, -20), pt(10, -20), true, BackWallId);
    direction = Pi / 2;
    EXPECT_EQ(above.TraceRay(1, pt(0, -5), direction, hit), -1);
}

TEST(PartProfile, StraightDownMeetsALineAtItsOwnX)
{
    CPartProfile profile = plate();
    double direction = 3 * Pi / 2;
    RayPoint hit;
    EXPECT_EQ(profile.TraceRay(1, pt(12.5f, 0), direction, hit), BackWallId);
    EXPECT_NEAR(hit.x, 12.5, 0.001);
    EXPECT_NEAR(hit.z, -20.0, 0.001);
    expectSameDirection(direction, Pi / 2);
}

TEST(PartProfile, BoundedSegmentsRejectHitsBeyondTheirEnds)
{
    CPartProfile profile;
    profile.AddSegment(pt(0, -20), pt(10, -20), true, 7);
    double direction = 3 * Pi / 2;
    RayPoint hit;
    EXPECT_EQ(profile.TraceRay(1, pt(5, 0), direction, hit), 7);
    direction = 3 * Pi / 2;
    EXPECT_EQ(profile.TraceRay(1, pt(15, 0), direction, hit), -1);

    // A surface line has no ends.
    CPartProfile lines;
    lines.AddSurfaceLine(0, -20, 10, -20);
    direction = 3 * Pi / 2;
    EXPECT_EQ(lines.TraceRay(1, pt(15, 0), direction, hit), 0);
    EXPECT_NEAR(hit.x, 15.0, 0.001);

    // Excluded boundaries take no part.
    profile.GetSegment(0)->excluded = 1;
    direction = 3 * Pi / 2;
    EXPECT_EQ(profile.TraceRay(1, pt(5, 0), direction, hit), -1);
}

TEST(PartProfile, VerticalWallMirrorsTheDirection)
{
    CPartProfile profile;
    profile.AddSegment(pt(100, 0), pt(100, -50), true, 3);
    double direction = -0.5;   // right and down
    RayPoint hit;
    EXPECT_EQ(profile.TraceRay(1, pt(50, 0), direction, hit), 3);
    EXPECT_NEAR(hit.x, 100.0, 1e-3);
    EXPECT_NEAR(hit.z, -50.0 * std::tan(0.5), 1e-3);
    expectSameDirection(direction, Pi + 0.5);   // left and down
}

TEST(PartProfile, CapacityDoublesAndCopyKeepsTheSegments)
{
    CPartProfile profile;
    ASSERT_EQ(profile.GetCapacity(), 20);
    for (int i = 0; i < 21; ++i)
        profile.AddSegment(pt(float(i), 0), pt(float(i), -1), true, 100 + i);
    EXPECT_EQ(profile.GetCapacity(), 40);
    ASSERT_EQ(profile.GetCount(), 21);
    for (int i = 0; i < 21; ++i)
        EXPECT_EQ(profile.GetSegment(i)->id, 100 + i);
    EXPECT_EQ(profile.GetSegment(21), nullptr);

    CPartProfile copy;
    copy.Copy(profile);
    EXPECT_EQ(copy.GetCount(), 21);
    EXPECT_EQ(copy.GetCapacity(), 40);
    EXPECT_EQ(copy.GetSegment(20)->id, 120);

    // A cleared profile takes segments again.
    copy.Clear();
    EXPECT_EQ(copy.GetCount(), 0);
    copy.AddSurfaceLine(0, 0, 1, 0);
    EXPECT_EQ(copy.GetCount(), 1);
}

TEST(PartProfile, NearestSegment)
{
    CPartProfile profile;
    profile.AddSegment(pt(50, 0), pt(100, 0), false, 11);
    profile.AddSegment(pt(50, -20), pt(100, -20), false, 12);
    RayPoint nearest;
    float distance = 0;

    EXPECT_EQ(profile.NearestSegment(pt(60, -5), 0, nearest, distance, false, 0, -1), 11);
    EXPECT_NEAR(distance, 5.0, 1e-5);
    EXPECT_NEAR(nearest.x, 60.0, 1e-4);
    EXPECT_NEAR(nearest.z, 0.0, 1e-4);

    // The foot of the perpendicular may lie before the first point.
    EXPECT_EQ(profile.NearestSegment(pt(10, -3), 0, nearest, distance, false, 0, -1), 11);
    EXPECT_NEAR(nearest.x, 10.0, 1e-4);
    EXPECT_NEAR(nearest.z, 0.0, 1e-4);

    // The id filter looks at the last digit.
    EXPECT_EQ(profile.NearestSegment(pt(60, -5), 0, nearest, distance, false, 0, 2), 12);
    EXPECT_NEAR(distance, 15.0, 1e-4);
    EXPECT_EQ(profile.NearestSegment(pt(60, -5), 0, nearest, distance, false, 0, 3), -1);
    EXPECT_EQ(nearest.x, 60.0f);

    // Horizontal mode: level boundaries have no crossing at the point's
    // depth (no division by their zero slope); a wall does.
    EXPECT_EQ(profile.NearestSegment(pt(60, -5), 0, nearest, distance, true, 10, -1), -1);
    profile.AddSegment(pt(40, 0), pt(40, -20), true, 13);
    EXPECT_EQ(profile.NearestSegment(pt(60, -5), 0, nearest, distance, true, 10, -1), 13);
    EXPECT_NEAR(distance, 20.0, 1e-4);
    EXPECT_NEAR(nearest.x, 40.0, 1e-4);
    EXPECT_NEAR(nearest.z, -5.0, 1e-4);
}
