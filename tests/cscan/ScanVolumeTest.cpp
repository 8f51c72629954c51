#include "cscan/ScanVolume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace {

cscan::ScanGeometryInput baseInput()
{
    cscan::ScanGeometryInput in;
    in.scanLength = 100.0f;
    in.scanWidth = 64.0f;
    in.scanStep = 0.3f;
    in.effectivePitch = 1.0f;
    in.gateStart = 5.0f;
    in.gateWidth = 12.2f;
    return in;
}

TEST(ScanGeometry, SizesStepsAndOrigins)
{
    ScanVolume v;
    v.viewStartX = 7.0f;
    QString error;
    ASSERT_TRUE(cscan::ComputeScanGeometry(baseInput(), v, &error)) << error.toStdString();
    EXPECT_EQ(v.rows, 334);   // ceil(100 / 0.3)
    EXPECT_FLOAT_EQ(v.stepX, 0.3f);
    EXPECT_EQ(v.columns, 64);
    EXPECT_FLOAT_EQ(v.stepY, 1.0f);
    EXPECT_EQ(v.depthCells, 30);   // 12.2 mm is never fewer than 30 cells
    EXPECT_FLOAT_EQ(v.originDepth, 5.0f);
    EXPECT_FLOAT_EQ(v.extentDepth, 12.2f);
    EXPECT_FLOAT_EQ(v.stepDepth, 12.2f / 30.0f);
    EXPECT_FLOAT_EQ(v.viewStartX, 0.0f);
    EXPECT_FLOAT_EQ(v.extentX, 100.0f);
}

TEST(ScanGeometry, RowsAreWholeStepsOfTheLengthInEitherUnit)
{
    // Lengths and steps as the page holds them, in floats: a length that is
    // a whole number of steps gives that number, in millimetres and in
    // inches alike; a part step at the end is a row of its own.
    struct Case {
        float length, step, unit;
        int rows;
    };
    const Case cases[] = {
        {100.0f, 1.0f, 1.0f, 100},   {4.0f, 0.04f, 25.4f, 100},  {4.0f, 0.02f, 25.4f, 200},
        {2.0f, 0.08f, 25.4f, 25},    {10.0f, 0.16f, 25.4f, 63},  // 62.5 steps
        {100.0f, 0.5f, 1.0f, 200},   {2.7f, 0.02f, 25.4f, 135},  {100.0f, 0.3f, 1.0f, 334},
        {4.01f, 0.04f, 25.4f, 101},  {655.3f, 0.02f, 25.4f, 32765},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " at " << c.step << (c.unit > 1.0f ? " in" : " mm"));
        auto in = baseInput();
        in.scanLength = c.length;
        in.scanStep = c.step;
        in.unitFactor = c.unit;
        in.scanWidth = 2.0f;
        in.effectivePitch = 0.0315f;
        in.gateWidth = 0.4f;
        ScanVolume v;
        QString error;
        ASSERT_TRUE(cscan::ComputeScanGeometry(in, v, &error)) << error.toStdString();
        EXPECT_EQ(v.rows, c.rows);
    }
}

TEST(ScanGeometry, DepthWindowAndColumnsTable)
{
    struct Case {
        float incidence, thickness, gateWidth, unit, pitch;
        bool twoRows;
        float width;
        int depthCells, columns;
        float origin;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 45.3f, 1.0f, 1.0f, false, 64.0f, 46, 64, 5.0f},
        {0.0f, 0.0f, 2.0f, 25.4f, 1.0f, false, 64.0f, 51, 64, 5.0f},   // inch setup: 50.8 cells
        {0.0f, 0.0f, 1.575f, 25.4f, 1.0f, false, 64.0f, 41, 64, 5.0f},     // 40.005 mm
        {0.0f, 0.0f, 1.6535434f, 25.4f, 1.0f, false, 64.0f, 42, 64, 5.0f}, // 42 mm in a float
        {30.0f, 40.0f, 12.2f, 1.0f, 1.0f, false, 64.0f, 40, 64, 0.0f}, // angled: thickness from 0
        {0.0005f, 40.0f, 12.2f, 1.0f, 1.0f, false, 64.0f, 30, 64, 5.0f},
        {0.0f, 0.0f, 12.2f, 1.0f, 0.6f, true, 10.0f, 30, 33, 5.0f},     // 10 / 0.3
        {0.0f, 0.0f, 12.2f, 1.0f, 0.6f, false, 10.0f, 30, 17, 5.0f},    // 16.67 -> 17
    };
    for (const Case& c : cases) {
        auto in = baseInput();
        in.incidence = c.incidence;
        in.thickness = c.thickness;
        in.gateWidth = c.gateWidth;
        in.unitFactor = c.unit;
        in.effectivePitch = c.pitch;
        in.twoRows = c.twoRows;
        in.scanWidth = c.width;
        ScanVolume v;
        ASSERT_TRUE(cscan::ComputeScanGeometry(in, v, nullptr));
        EXPECT_EQ(v.depthCells, c.depthCells) << c.gateWidth << " " << c.unit;
        EXPECT_EQ(v.columns, c.columns);
        EXPECT_FLOAT_EQ(v.originDepth, c.origin);
        EXPECT_FLOAT_EQ(v.stepY * v.columns, c.width);
    }
}

TEST(ScanGeometry, RefusesSizesBeyondTheirFieldsAndKeepsTheVolume)
{
    struct Case {
        const char* what;
        float length, step, width, pitch, gateWidth;
    };
    const Case cases[] = {
        {"20000 mm at 0.5 mm is 40000 rows", 20000.0f, 0.5f, 64.0f, 1.0f, 12.2f},
        {"zero step", 100.0f, 0.0f, 64.0f, 1.0f, 12.2f},
        {"negative width", 100.0f, 0.3f, -4.0f, 1.0f, 12.2f},
        {"width below half a pitch", 100.0f, 0.3f, 0.2f, 1.0f, 12.2f},
        {"no depth window", 100.0f, 0.3f, 64.0f, 1.0f, 0.0f},
        {"depth beyond the 16-bit count", 100.0f, 0.3f, 64.0f, 1.0f, 1.0e6f},
        {"cells beyond the bound", 16000.0f, 0.5f, 30000.0f, 1.0f, 12.2f},
        {"not a number", 100.0f, 0.3f, 64.0f, std::nanf(""), 12.2f},
    };
    for (const Case& c : cases) {
        auto in = baseInput();
        in.scanLength = c.length;
        in.scanStep = c.step;
        in.scanWidth = c.width;
        in.effectivePitch = c.pitch;
        in.gateWidth = c.gateWidth;
        ScanVolume v;
        v.rows = 12;
        QString error;
        EXPECT_FALSE(cscan::ComputeScanGeometry(in, v, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
        EXPECT_EQ(v.rows, 12) << c.what;
    }
}

TEST(ScanGeometry, FrameStoreBoundIsCheckedForTheWorstCase)
{
    ScanVolume v;
    v.rows = 1000;
    v.columns = 2048;
    v.depthCells = 30;
    QString error;
    EXPECT_TRUE(cscan::CheckVolumeSize(v, 64, 64 * 256, &error)) << error.toStdString();
    EXPECT_FALSE(cscan::CheckVolumeSize(v, 64, 64 * 4096, &error));
    EXPECT_FALSE(cscan::CheckVolumeSize(v, 0, 100, &error));
    EXPECT_FALSE(cscan::CheckVolumeSize(v, 4096, 100, &error));   // more shots than columns
}

// A place of the scan goes to the cell that begins at or before it; a place
// on a grid line to the cell that begins there, though the step is a float
// (0.8 is 0.800000012: 20 / 0.800000012 is 24.99999...). Places as the page
// gets them: whole decimals, and encoder counts of 0.5 mm in inches.
TEST(ScanGeometry, APlaceOnAGridLineIsInTheCellThatBeginsThere)
{
    const float stepY78 = 78.4f / 98.0f;                 // two lines of 49 columns of 0.8 mm
    const float inchPitch = 0.8f / 25.4f;
    const float inchStepY = inchPitch * 49.0f * 2.0f / 98.0f;
    const float count = 0.5f / 25.4f;                    // one encoder count in inches
    struct Case
    {
        const char* what;
        float position, step;
        double cell;
    };
    const Case cases[] = {
        {"0 mm", 0.0f, 0.8f, 0},
        {"20 mm at 0.8", 20.0f, 0.8f, 25},
        {"40 mm at 0.8", 40.0f, 0.8f, 50},
        {"40 mm across 78.4 mm", 40.0f, stepY78, 50},
        {"60 mm across 78.4 mm", 60.0f, stepY78, 75},
        {"10 mm across 78.4 mm", 10.0f, stepY78, 12},
        {"a hair before 20 mm", 19.99f, 0.8f, 24},
        {"a hair after 20 mm", 20.01f, 0.8f, 25},
        {"3 mm at 0.3", 3.0f, 0.3f, 10},
        {"0.5 mm at 0.1", 0.5f, 0.1f, 5},
        {"6.3 mm at 0.7", 6.3f, 0.7f, 9},
        {"the last line of 100 mm at 1", 100.0f, 1.0f, 100},
        {"0.52 in at 0.04 in", 0.52f, 0.04f, 13},
        {"1.04 in at 0.02 in", 1.04f, 0.02f, 52},
        {"0.51 in at 0.04 in", 0.51f, 0.04f, 12},
        {"40 counts across in inches", count * 40.0f, inchStepY, 25},
        {"80 counts across in inches", count * 80.0f, inchStepY, 50},
        {"20 counts across in inches", count * 20.0f, inchStepY, 12},
        {"before the start", -0.2f, 1.0f, -1},
        {"on a line before the start", -20.0f, 0.8f, -25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cscan::GridCell(c.position, c.step), c.cell);
    }
    // No cell for a step that is none or a place that is no number.
    for (const auto& [position, step] : {std::pair{1.0f, 0.0f}, std::pair{1.0f, -0.8f},
                                         std::pair{std::nanf(""), 0.8f}, std::pair{INFINITY, 0.8f}})
        EXPECT_TRUE(std::isnan(cscan::GridCell(position, step))) << position << " at " << step;

    // The volume finds rows, columns and depth cells the same way.
    ScanVolume v;
    v.stepX = 0.04f;
    v.stepY = stepY78;
    v.stepDepth = 0.3f;
    v.originDepth = 14.0f;
    EXPECT_EQ(v.RowAt(0.52f), 13);
    EXPECT_EQ(v.ColumnAt(40.0f), 50);
    EXPECT_EQ(v.DepthCellAt(17.0f), 10);
}

} // namespace
