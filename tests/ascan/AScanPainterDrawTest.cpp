// Buffer-level pictures of the A-scan control: what lands in its 8-bit
// buffers (palette indices), and the report picture.

#include "AScanPainterTestSupport.h"

#include "ascan/AScanRaster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace ascanpaintertest;

namespace {

// A small raster with its own bytes.
struct SmallRaster
{
    SmallRaster(int w, int h)
        : bytes(static_cast<std::size_t>(h) * ((w + 3) / 4 * 4), 0)
    {
        r.bits = bytes.data();
        r.width = w;
        r.height = h;
        r.stride = (w + 3) / 4 * 4;
        r.clip = ascan::ClipRect{0, 0, w, h - 1};
    }
    int at(int x, int y) const { return bytes[static_cast<std::size_t>(y) * r.stride + x]; }
    int count() const
    {
        int n = 0;
        for (auto b : bytes)
            n += b != 0;
        return n;
    }
    std::vector<std::uint8_t> bytes;
    ascan::Raster r;
};

} // namespace

TEST(AScanRaster, LinesAreCutToTheClipRectangle)
{
    struct Case
    {
        const char* what;
        int x1, y1, x2, y2;
        std::vector<std::pair<int, int>> lit;
        int total;
    };
    // 20 x 10 picture, clip (0, 0, 20, 9): row 9 is never drawn.
    const Case cases[] = {
        {"inside, inclusive ends", 2, 2, 6, 4, {{2, 2}, {4, 3}, {6, 4}}, 5},
        {"vertical from inside stops at the last row", 3, 5, 3, 30, {{3, 5}, {3, 8}}, 4},
        {"second end inside: drawn from it", 30, 1, 10, 1, {{10, 1}, {19, 1}}, 10},
        {"horizontal through: the clip's width", -10, 4, 40, 4, {{0, 4}, {19, 4}}, 20},
        {"vertical through: rows 0 to 8", 7, -5, 7, 50, {{7, 0}, {7, 8}}, 9},
        {"enters left, leaves below", -10, 0, 30, 20, {{0, 5}, {3, 7}, {6, 8}}, 7},
        {"both ends left of the picture", -10, 0, -1, 8, {}, 0},
        {"steep line, longer axis is y", 5, 0, 7, 8, {{5, 0}, {6, 4}, {7, 8}}, 9},
        {"far-off ends", -2000000000, 4, 2000000000, 4, {{0, 4}, {19, 4}}, 20},
        {"far-off steep end from inside", 3, 3, 4, 2000000000, {{3, 3}, {3, 8}}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmallRaster s(20, 10);
        ascan::DrawLine(s.r, c.x1, c.y1, c.x2, c.y2, 7);
        for (auto [x, y] : c.lit)
            EXPECT_EQ(s.at(x, y), 7) << x << "," << y;
        EXPECT_EQ(s.count(), c.total);
        for (int x = 0; x < 20; ++x)
            EXPECT_EQ(s.at(x, 9), 0);
    }
}

TEST(AScanRaster, DiscOnlyAroundACentreInside)
{
    SmallRaster s(20, 10);
    ascan::DrawCircle(s.r, 5, 5, 3);
    EXPECT_EQ(s.at(5, 5), 3);
    EXPECT_EQ(s.at(7, 5), 3);
    EXPECT_EQ(s.at(5, 7), 3);
    EXPECT_EQ(s.at(8, 5), 0);
    SmallRaster outside(20, 10);
    ascan::DrawCircle(outside.r, -1, 5, 3);
    EXPECT_EQ(outside.count(), 0);
}

TEST_F(PainterTest, GraticuleOf400By210)
{
    make();
    const std::uint8_t* bg = painter->BackgroundBits();
    ASSERT_NE(bg, nullptr);
    ASSERT_EQ(painter->ClientWidth(), 400);
    ASSERT_EQ(painter->ClientHeight(), 210);
    const int G = CAScanPainter::ColourGraticule;
    // Frame: rows 0 and 199 (base line), columns 0 and 399; nothing below
    // the base line at the frame's columns.
    for (int x : {0, 123, 399}) {
        EXPECT_EQ(at(bg, x, 0), G);
        EXPECT_EQ(at(bg, x, 199), G);
    }
    EXPECT_EQ(at(bg, 0, 100), G);
    EXPECT_EQ(at(bg, 399, 150), G);
    EXPECT_EQ(at(bg, 0, 200), 0);
    // Crosses at x = 40, 80, ... 359 and y = 20, 40, ... 179 (399 and 199 / 10).
    EXPECT_EQ(at(bg, 40, 20), G);
    EXPECT_EQ(at(bg, 42, 20), G);
    EXPECT_EQ(at(bg, 43, 20), 0);
    EXPECT_EQ(at(bg, 40, 18), G);
    EXPECT_EQ(at(bg, 40, 17), 0);
    EXPECT_EQ(at(bg, 359, 179), G);
    EXPECT_EQ(at(bg, 200, 100), G);   // i = j = 5: 199.5 and 99.5 round up
    EXPECT_EQ(at(bg, 199, 99), 0);
    // Edge ticks: odd i long at the top (5 rows) and short at the sides.
    EXPECT_EQ(at(bg, 40, 4), G);
    EXPECT_EQ(at(bg, 40, 5), 0);
    EXPECT_EQ(at(bg, 80, 2), G);
    EXPECT_EQ(at(bg, 80, 3), 0);
    EXPECT_EQ(at(bg, 2, 20), G);
    EXPECT_EQ(at(bg, 3, 20), 0);
    EXPECT_EQ(at(bg, 4, 40), G);
    EXPECT_EQ(at(bg, 397, 20), G);
    EXPECT_EQ(at(bg, 396, 20), 0);
    EXPECT_EQ(at(bg, 395, 40), G);
    // Scale: i = 20 (x 80) rows 197..205, i = 10 (x 40) rows 198..203,
    // i = 2 (x 8) rows 199..202.
    EXPECT_EQ(at(bg, 80, 205), G);
    EXPECT_EQ(at(bg, 80, 206), 0);
    EXPECT_EQ(at(bg, 40, 203), G);
    EXPECT_EQ(at(bg, 40, 204), 0);
    EXPECT_EQ(at(bg, 8, 202), G);
    EXPECT_EQ(at(bg, 8, 203), 0);
    EXPECT_EQ(at(bg, 9, 201), 0);
    // Clip rectangle of the drawing: the last row stays out.
    EXPECT_EQ(painter->ClipRectangle().bottom, 209);
}

TEST_F(PainterTest, RectifiedTraceScaleAndCursor)
{
    make();
    // 511 is full height: a flat trace on the top row, over the frame.
    std::vector<std::int16_t> s(400, 511);
    painter->cursorIndex = 400;   // equal to the count: no cursor
    painter->SetAScan(s.data(), 400);
    render();
    const std::uint8_t* d = painter->DisplayBits();
    for (int x : {0, 1, 200, 399})
        EXPECT_EQ(at(d, x, 0), CAScanPainter::ColourTrace) << x;
    EXPECT_EQ(at(d, 200, 199), CAScanPainter::ColourGraticule);

    // Larger samples are cut at the top; the line towards them still rises.
    s.assign(400, 0);
    s[200] = 1023;
    painter->cursorIndex = 100;
    painter->SetAScan(s.data(), 400);
    render();
    EXPECT_EQ(at(d, 199, 199), CAScanPainter::ColourTrace);
    EXPECT_EQ(at(d, 199, 0), CAScanPainter::ColourTrace);
    EXPECT_EQ(at(d, 201, 0), CAScanPainter::ColourTrace);
    EXPECT_EQ(at(d, 100, 1), CAScanPainter::ColourCursor);   // x = 100 x 399 / 400
    EXPECT_EQ(at(d, 100, 150), CAScanPainter::ColourCursor);
    EXPECT_EQ(at(d, 100, 208), CAScanPainter::ColourCursor);
    EXPECT_EQ(at(d, 100, 209), 0);

    // A single sample draws no trace.
    painter->cursorIndex = -1;
    painter->SetAScan(s.data(), 1);
    render();
    EXPECT_EQ(0, std::memcmp(d, painter->WorkBits(), static_cast<std::size_t>(210) * painter->Stride()));
}

TEST_F(PainterTest, RfTraceAroundTheZeroLine)
{
    make();
    painter->SetDisplayMode(3);
    // Zero line c = (210 - 10) / 2 - 1 = 99; +256 reaches row 0, -256 row 198.
    std::vector<std::int16_t> s = {0, 256, 0, -256, 0};
    painter->SetAScan(s.data(), 5);
    render();
    const std::uint8_t* d = painter->DisplayBits();
    EXPECT_EQ(at(d, 0, 99), CAScanPainter::ColourTrace);
    EXPECT_EQ(at(d, 100, 0), CAScanPainter::ColourTrace);   // point 1 at x = 399 / 4
    EXPECT_EQ(at(d, 299, 198), CAScanPainter::ColourTrace);
}

TEST_F(PainterTest, GateBarsAndTheirHitArea)
{
    make();
    painter->SetGate(0, 1, 0.25f, 0.5f, 50);
    const auto& a = painter->GetGateRecord(CAScanPainter::SlotGateA);
    // x1 = round(99.75), x2 = round(299.25), y = 199 - round(99.5).
    EXPECT_EQ(a.x1, 100);
    EXPECT_EQ(a.x2, 299);
    EXPECT_EQ(a.y, 99);
    const std::uint8_t* w = painter->WorkBits();
    for (int x : {100, 200, 299})
        EXPECT_EQ(at(w, x, 99), CAScanPainter::ColourGateA);
    EXPECT_EQ(at(w, 99, 99), 0);
    EXPECT_EQ(at(w, 98, 97), CAScanPainter::ColourGateA);   // end strokes
    EXPECT_EQ(at(w, 98, 101), CAScanPainter::ColourGateA);
    EXPECT_EQ(at(w, 301, 97), CAScanPainter::ColourGateA);
    EXPECT_EQ(at(w, 301, 101), CAScanPainter::ColourGateA);

    // Gate B in its colour; gate A is drawn over it where they cross.
    painter->SetGate(1, 1, 0.0f, 0.5f, 50);
    EXPECT_EQ(at(w, 50, 99), CAScanPainter::ColourGateB);
    EXPECT_EQ(at(w, 150, 99), CAScanPainter::ColourGateA);

    // Above the top: not drawn, but the hit area follows.
    painter->SetGate(0, 1, 0.25f, 0.5f, 120);
    EXPECT_EQ(painter->GetGateRecord(CAScanPainter::SlotGateA).y, 199 - 239);
    EXPECT_EQ(at(w, 250, 99), 0);
    // Right of the trace: neither drawn nor stored.
    painter->SetGate(0, 1, 1.5f, 0.1f, 50);
    EXPECT_EQ(painter->GetGateRecord(CAScanPainter::SlotGateA).y, 199 - 239);
    EXPECT_EQ(painter->GetGateRecord(CAScanPainter::SlotGateA).x1, 100);

    // Gates show with the trace only: not in the no-data picture.
    painter->SetGate(0, 1, 0.25f, 0.5f, 50);
    render();
    const QImage& shown = painter->Buffer().memDc;
    EXPECT_EQ(shown.pixel(250, 99), qRgb(0, 0, 0));
}

TEST_F(PainterTest, RelativeGateStartingBeyondColumn400StopsLaterOverlays)
{
    make(800, 300);
    painter->SetCurveFlag(7, 1, true);
    std::vector<std::int16_t> curve(400, 255);
    painter->SetRelativeGateCurve(0, curve.data());
    painter->SetRelativeGateCurve(1, curve.data());
    painter->SetIEGate(1, 0.0f, 0.2f, 50);
    painter->SetGate(0, 1, 0.1f, 0.2f, 50);
    // d = 289; the curve at 255 lies at 289 - round(255 x 289 / 511) = 145.
    const std::uint8_t* w = painter->WorkBits();
    EXPECT_EQ(at(w, 120, 145), CAScanPainter::ColourGateA);
    EXPECT_EQ(painter->GetGateRecord(CAScanPainter::SlotGateA).x1, -1);
    const int ieRow = painter->GetGateRecord(CAScanPainter::SlotIE).y;
    EXPECT_EQ(at(w, 100, ieRow), CAScanPainter::ColourIEGate);
    // Gate B from column 479: gate A and the IE gate are left out.
    painter->SetGate(1, 1, 0.6f, 0.2f, 50);
    EXPECT_EQ(at(w, 120, 145), 0);
    EXPECT_EQ(at(w, 100, ieRow), 0);
}

TEST_F(PainterTest, DacAndReferenceCurves)
{
    make();
    std::vector<std::int16_t> dac(400, 255);
    painter->SetDacCurve(dac.data());
    painter->ShowDacCurves(1);
    painter->SetCurveFlag(1, 1, false);
    painter->SetCurveFlag(3, 1, false);
    painter->SetCurveGain(1, 6, true);
    painter->SetCurveGain(3, -6, true);
    // Reference k = round(DAC x 10^(g / 20)).
    EXPECT_EQ(painter->GetReferenceCurve(1)[10], 509);
    EXPECT_EQ(painter->GetReferenceCurve(3)[10], 128);
    const std::uint8_t* w = painter->WorkBits();
    // DAC at round(199 - 255 x 199 / 511) = 100; curve 1 at 199 - 198 = 1;
    // curve 3 at 199 - round(128 x 199 / 511) = 149.
    EXPECT_EQ(at(w, 210, 100), CAScanPainter::ColourDac);
    EXPECT_EQ(at(w, 210, 1), CAScanPainter::ColourRef1);
    EXPECT_EQ(at(w, 200, 149), CAScanPainter::ColourRef3);
    // A gain of 0 hides its curve and clears its flag.
    painter->SetCurveGain(3, 0, true);
    EXPECT_EQ(painter->GetCurveFlag(3), 0);
    EXPECT_EQ(at(w, 200, 149), 0);
    // Without the master switch no curve is drawn.
    painter->ShowDacCurves(0);
    EXPECT_EQ(at(w, 210, 100), 0);
    EXPECT_EQ(at(w, 210, 1), 0);
    // Setting a gain always turns TCG off.
    painter->SetTcgActive(1);
    painter->SetCurveGain(2, 3, false);
    EXPECT_EQ(painter->GetTcgFlag(), 0);
}

TEST_F(PainterTest, ReportPictureIsRecolouredAndOneRowTaller)
{
    make();
    std::vector<std::int16_t> dac(400, 255);
    painter->SetDacCurve(dac.data());
    painter->ShowDacCurves(1);
    painter->SetCurveFlag(1, 1, false);
    painter->SetCurveGain(1, 6, true);
    painter->SetGate(0, 1, 0.25f, 0.5f, 50);
    std::vector<std::int16_t> s(400, 0);
    painter->SetAScan(s.data(), 400);

    const QImage pic = painter->RenderToBitmap();
    ASSERT_EQ(pic.width(), 400);
    ASSERT_EQ(pic.height(), 211);
    EXPECT_EQ(pic.format(), QImage::Format_RGB888);
    for (int x : {0, 200, 399})
        EXPECT_EQ(pic.pixel(x, 0), qRgb(255, 255, 255));
    // Everything one row lower than in the control.
    EXPECT_EQ(pic.pixel(40, 21), qRgb(0, 0, 0));          // graticule
    EXPECT_EQ(pic.pixel(50, 50), qRgb(255, 255, 255));     // background
    EXPECT_EQ(pic.pixel(200, 200), qRgb(0, 0, 0));         // trace on the base line
    EXPECT_EQ(pic.pixel(120, 100), qRgb(0, 0, 0));         // gate A
    EXPECT_EQ(pic.pixel(60, 101), qRgb(255, 0, 0));        // DAC
    EXPECT_EQ(pic.pixel(60, 2), qRgb(64, 64, 255));        // reference curve 1
    // The letter of gate A sits on a grey box around the bar's middle.
    bool grey = false;
    for (int y = 90; y < 110; ++y)
        for (int x = 185; x < 215; ++x)
            grey = grey || pic.pixel(x, y) == qRgb(192, 192, 192);
    EXPECT_TRUE(grey);
    // The control's own buffers are untouched.
    EXPECT_EQ(at(painter->WorkBits(), 120, 99), CAScanPainter::ColourGateA);
}

TEST_F(PainterTest, NoSamplesShowsGraticuleAndTheNoDataBox)
{
    make();
    painter->SetGate(0, 1, 0.0f, 1.0f, 50);
    render();
    const QImage& shown = painter->Buffer().memDc;
    EXPECT_EQ(shown.pixel(40, 20), qRgb(0, 192, 0));
    // The green frame of the box lies on the middle column above and below
    // the centre, black inside.
    int green = 0;
    for (int y = 60; y < 150; ++y)
        green += shown.pixel(150, y) == qRgb(0, 255, 0);
    EXPECT_GE(green, 2);
    EXPECT_EQ(shown.pixel(10, 99), qRgb(0, 0, 0));   // gate A not shown
}

TEST_F(PainterTest, NotificationsReachTheListener)
{
    make();
    Listener listener;
    painter->listenerWnd = listener.GetSafeHwnd();
    painter->SetGate(0, 1, 0.1f, 0.2f, 40);
    painter->SetMeasurePoint(1, 0.5f, 0.5f);
    painter->SetTcgActive(0);
    render();
    EXPECT_EQ(listener.codes, (std::vector<int>{1, 2, 8, 4}));
    EXPECT_EQ(listener.sender, reinterpret_cast<LPARAM>(painter.get()));
    // Gate indices above 1 change nothing and tell nobody.
    listener.codes.clear();
    painter->SetGate(2, 1, 0.1f, 0.2f, 40);
    painter->SetMeasurePoint(5, 0.1f, 0.1f);
    EXPECT_TRUE(listener.codes.empty());
}

TEST_F(PainterTest, OverlongAScanIsCutAtTheBuffer)
{
    make();
    std::vector<std::int16_t> s(6000, 100);
    painter->SetAScan(s.data(), 6000);
    EXPECT_EQ(painter->GetSampleCount(), CAScanPainter::MaxSamples);
    render();
    EXPECT_EQ(at(painter->DisplayBits(), 200, 199 - 39), CAScanPainter::ColourTrace);
}

namespace {

// A sine at bin `bin` of the 4096-point transform, 4097 samples.
std::vector<std::int16_t> sineAtBin(int bin)
{
    std::vector<std::int16_t> s(CAScanPainter::MaxSamples);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::int16_t>(std::lround(200.0 * std::sin(2.0 * 3.14159265358979 * bin * static_cast<double>(i) / 4096.0)));
    return s;
}

} // namespace

TEST_F(PainterTest, SpectrumShowsThePeakOrTheNoDataBoxWithoutABand)
{
    make();
    painter->SetDisplayMode(4);
    const std::vector<std::int16_t> s = sineAtBin(200);
    painter->SetAScan(s.data(), static_cast<int>(s.size()));
    // No band yet: the no-data box instead of a division by zero.
    render();
    const std::size_t size = static_cast<std::size_t>(painter->ClientHeight()) * painter->Stride();
    EXPECT_EQ(0, std::memcmp(painter->DisplayBits(), painter->BackgroundBits(), size));

    // 1 to 10 over a rate of 25: bin 200 lies at 200 x 25 / 1024 = 4.88,
    // x = round(399 / 9 x (4.88 - 1)) = 172; the peak reaches row 8.
    painter->SetSpectrumBand(1.0f, 10.0f, 25.0f);
    render();
    const std::uint8_t* d = painter->DisplayBits();
    EXPECT_EQ(at(d, 172, 8), CAScanPainter::ColourTrace);
    for (int x : {60, 300})
        for (int y = 0; y < 8; ++y)
            EXPECT_NE(at(d, x, y), CAScanPainter::ColourTrace);
    // An inverted band is refused as well.
    painter->SetSpectrumBand(10.0f, 1.0f, 25.0f);
    render();
    EXPECT_EQ(0, std::memcmp(painter->DisplayBits(), painter->BackgroundBits(), size));
}

TEST_F(PainterTest, WildGateAndPointValuesDrawNothingOutside)
{
    make();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<std::int16_t> curve(400, 32767);
    painter->SetRelativeGateCurve(0, curve.data());
    for (int relative : {0, 1}) {
        painter->SetCurveFlag(7, relative, true);
        for (int mode : {0, 3}) {
            painter->SetDisplayMode(mode);
            painter->SetGate(0, 1, -1.0e30f, inf, 32767);
            painter->SetGate(1, 1, nan, nan, -32768);
            painter->SetIEGate(1, 1.0e30f, -1.0e30f, 100);
            painter->SetMeasurePoint(0, 1.0e30f, 1.9f);
            std::vector<std::int16_t> s(400, -32768);
            painter->SetAScan(s.data(), 400);
            render();
            EXPECT_NE(painter->RenderToBitmap().height(), 0);
        }
    }
}
