/*
 * Renders the palette legend in memory and checks it pixel by pixel: the colour bar in its frame,
 * the ticks, and the blue labels and captions. Frame and ticks are found by black, text by blue
 * and the bar by the test palette. Text is checked through the box its ink covers and through
 * separate calls that return the label strings. The last test draws the legend into a document,
 * exports that to a call recorder and compares the recorded calls with a fixed list.
 */
#include "report/CPrinter.h"
#include "report/PaletteLegend.h"
#include "report/WordCallRecorder.h"

#include "common/Globals.h"

#include "../support/TestSupport.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using report::LegendTickX;

constexpr QRgb White = 0xFFFFFFFF;
constexpr QRgb Black = 0xFF000000;
constexpr QRgb Blue = 0xFF0000FF;

// Palette entries as 0x00RRGGBB words, each index its own colour.
std::array<std::uint32_t, 256> Palette()
{
    std::array<std::uint32_t, 256> p{};
    // Red rises as green falls: entry 0 is 0x00FF03 and entry 1 is 0x01FE0A. The two add up to
    // 255, so no entry can be taken for the white, black or blue the tests look for.
    for (std::uint32_t i = 0; i < 256; ++i)
        p[i] = (i << 16) | ((255 - i) << 8) | ((i * 7 + 3) & 0xFF);
    return p;
}

QImage Legend(bool dB, float left, float right, bool distance, bool mm = true, float dLeft = 0, float dRight = 100)
{
    const auto p = Palette();
    return report::RenderPaletteLegend(mm, p, dB, left, right, distance, dLeft, dRight);
}

// The blue ink inside r, as a bounding box (empty for none).
QRect BlueInk(const QImage& img, const QRect& r)
{
    // Only pixels of exactly the label colour count. The box starts empty, and uniting it with the
    // first pixel gives that pixel alone.
    QRect box;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (img.pixel(x, y) == Blue)
                box |= QRect(x, y, 1, 1);
    return box;
}

QStringList Labels(bool dB, float left, float right)
{
    QStringList out;
    for (int k = 0; k <= 48; k += 4)
        out << report::LegendValueLabel(dB, left, right, k);
    return out;
}

class PaletteLegend : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(testsupport::LoadEnglish()); }
};

TEST_F(PaletteLegend, BarFrameAndTicksStandWhereTheLayoutPutsThem)
{
    const QImage img = Legend(true, 42, -40, false);
    ASSERT_EQ(img.size(), QSize(560, 190));
    const auto palette = Palette();
    // Entry i fills columns 25 + 2i and 26 + 2i, so entry 252 ends at 530, before the white line
    // at 531 and the frame at 532. The palette words carry no alpha, so it is added before
    // comparing.
    for (int i = 0; i < 253; ++i) {
        SCOPED_TRACE(i);
        const QRgb c = 0xFF000000u | palette[size_t(i)];
        for (int x : {25 + 2 * i, 26 + 2 * i})
            for (int y : {52, 95, 137})
                ASSERT_EQ(img.pixel(x, y), c) << x << "," << y;
    }
    // The 2-pixel frame from (23, 50) to (533, 140), a white line inside it
    // at the right and the bottom, white outside.
    for (int y = 50; y <= 140; ++y) {
        for (int x : {23, 24, 532, 533})
            ASSERT_EQ(img.pixel(x, y), Black) << x << "," << y;
        ASSERT_EQ(img.pixel(22, y), White) << y;
        ASSERT_EQ(img.pixel(534, y), White) << y;
    }
    for (int x = 23; x <= 533; ++x) {
        for (int y : {50, 51, 139})
            ASSERT_EQ(img.pixel(x, y), Black) << x << "," << y;
        ASSERT_EQ(img.pixel(x, 49), White) << x;
    }
    EXPECT_EQ(img.pixel(531, 95), White);
    EXPECT_EQ(img.pixel(300, 138), White);

    // 49 ticks hanging from y 140: 8, 6 or 4 pixels long, 1 pixel wide.
    EXPECT_EQ(LegendTickX(0), 27);
    // The positions fit a step of 10.5 pixels from 27, cut to whole pixels: 37.5 gives 37, two
    // steps give 48 and 48 steps give 531.
    EXPECT_EQ(LegendTickX(1), 37);
    EXPECT_EQ(LegendTickX(2), 48);
    EXPECT_EQ(LegendTickX(48), 531);
    for (int k = 0; k < 49; ++k) {
        SCOPED_TRACE(k);
        const int x = LegendTickX(k);
        const int length = k % 4 == 0 ? 8 : k % 2 == 0 ? 6 : 4;
        // Starts at 141 because row 140 belongs to the frame; a length of 8 ends at row 147.
        for (int y = 141; y < 140 + length; ++y) {
            EXPECT_EQ(img.pixel(x, y), Black) << y;
            EXPECT_EQ(img.pixel(x - 1, y), White) << y;
            EXPECT_EQ(img.pixel(x + 1, y), White) << y;
        }
        EXPECT_NE(img.pixel(x, 140 + length), Black);
    }
    // Without the distance scale nothing is drawn above the frame.
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 560; ++x)
            ASSERT_EQ(img.pixel(x, y), White) << x << "," << y;
}

TEST_F(PaletteLegend, LowerScaleLabelsTheValuesInBlue)
{
    // DAC palette: 13 labels from 42 to -40 dB in steps of 82 / 12.
    EXPECT_EQ(Labels(true, 42, -40), (QStringList{"42.0", "35.2", "28.3", "21.5", "14.7", "7.8", "1.0", "-5.8",
                                                   "-12.7", "-19.5", "-26.3", "-33.2", "-40.0"}));
    // Linear palette in fractions of screen height, shown in dB over 1 %.
    const QStringList linear = Labels(false, 1.3f, 0.01f);
    EXPECT_EQ(linear.first(), "42.0");
    // Halfway between 1.3 and 0.01 lies 0.655, which is 65.5 times 1 %, and 20 * log10(65.5) is
    // 36.3.
    EXPECT_EQ(linear[6], "36.3");   // tick 24
    EXPECT_EQ(linear.last(), "0.0");
    // Levels of 0 or less read 0.0, never "nan" or "-inf".
    for (const QString& l : Labels(false, 0.5f, -0.5f))
        EXPECT_TRUE(l == "0.0" || l.toFloat() > 0) << l.toStdString();
    EXPECT_EQ(report::LegendValueLabel(false, 0.5f, -0.5f, 48), "0.0");
    EXPECT_EQ(Labels(false, 0, 0), QStringList(13, "0.0"));

    const QImage img = Legend(false, 1.3f, 0.01f, false);
    for (int k = 0; k <= 48; k += 4) {
        SCOPED_TRACE(k);
        const int left = LegendTickX(k) - 6;
        // Labels are four tick steps or 42 pixels apart, so a box 40 wide that starts 4 pixels
        // early holds one label and still shows ink that begins too far left.
        const QRect ink = BlueInk(img, QRect(left - 4, 146, 40, 16));
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_GE(ink.left(), left);
        EXPECT_LE(ink.left(), left + 2);
        EXPECT_GE(ink.top(), 146);
    }
    // The caption, text 21, at (257, 160) in the bold font.
    const QRect caption = BlueInk(img, QRect(240, 158, 60, 32));
    ASSERT_FALSE(caption.isEmpty());
    EXPECT_GE(caption.left(), 257);
    EXPECT_LE(caption.left(), 259);
    EXPECT_GE(caption.top(), 160);
}

TEST_F(PaletteLegend, DistanceScaleStandsAboveTheBar)
{
    // Tick 4 is a twelfth of the way along: 100 / 12 reads 8.3, and 0.5 + 4 / 12 reads 0.83 with
    // the two decimals used for inches.
    struct Case
    {
        bool mm;
        float from, to;
        QStringList some;   // labels of ticks 0, 4 and 48
        QString caption;
    };
    const Case cases[] = {
        {true, 0, 100, {"0.0", "8.3", "100.0"}, "mm"},
        {false, 0.5f, 4.5f, {"0.50", "0.83", "4.50"}, "in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        EXPECT_EQ(report::LegendDistanceLabel(c.mm, c.from, c.to, 0), c.some[0]);
        EXPECT_EQ(report::LegendDistanceLabel(c.mm, c.from, c.to, 4), c.some[1]);
        EXPECT_EQ(report::LegendDistanceLabel(c.mm, c.from, c.to, 48), c.some[2]);

        const QImage img = Legend(true, 42, -40, true, c.mm, c.from, c.to);
        // The result of saving is not checked, so a temporary folder that cannot be written to
        // does not fail the test.
        img.save(QDir::temp().filePath(QStringLiteral("kelmora-palette-legend-%1.png").arg(c.caption)));
        for (int k = 0; k < 49; ++k) {
            const int x = LegendTickX(k);
            const int length = k % 4 == 0 ? 8 : k % 2 == 0 ? 6 : 4;
            // These ticks grow upwards from row 49, just above the frame; a length of 8 starts at
            // row 42, which is why the last loop stops before that row.
            for (int y = 50 - length; y < 50; ++y)
                ASSERT_EQ(img.pixel(x, y), Black) << k << " " << y;
            ASSERT_NE(img.pixel(x, 49 - length), Black) << k;
            if (k % 4 == 0) {
                const QRect ink = BlueInk(img, QRect(x - 10, 30, 44, 12));
                ASSERT_FALSE(ink.isEmpty()) << k;
                EXPECT_GE(ink.left(), x - 6) << k;
                EXPECT_LE(ink.left(), x - 4) << k;
            }
        }
        const QRect caption = BlueInk(img, QRect(240, 0, 60, 26));
        ASSERT_FALSE(caption.isEmpty());
        EXPECT_GE(caption.left(), 257);
        EXPECT_LE(caption.left(), 259);
        // Nothing but the scale: white above y 42 outside labels and caption.
        for (int y = 0; y < 42; ++y)
            for (int x = 0; x < 560; ++x) {
                const QRgb px = img.pixel(x, y);
                ASSERT_TRUE(px == White || px == Blue) << x << "," << y;
            }
    }
}

TEST_F(PaletteLegend, EndsTheReportOnAPageOfItsOwnAndLeavesTheSettings)
{
    g_reports.wordAvailable = 1;
    CPrinter doc;
    doc.AddText(QStringLiteral("Report body"));
    const auto palette = Palette();
    DrawPaletteLegend(true, doc, palette, true, 42, -40, false, 0, 0);
    doc.AddText(QStringLiteral("after"));
    WordCallRecorder word;
    ASSERT_TRUE(doc.ExportToWord(word));
    const QStringList& calls = word.calls;
    const qsizetype br = calls.indexOf("InsertPageBreak");
    // indexOf gives -1 when the call is missing; stopping here prints the recorded calls and keeps
    // a wrong tail from being compared.
    ASSERT_GE(br, 0) << calls.join('\n').toStdString();
    // The tail runs to the end of the recording, so an extra call fails as well. The expected
    // picture size keeps the proportions: 150 * 190 / 560 is 50.89286.
    const QStringList tail = calls.mid(br);
    EXPECT_EQ(tail, (QStringList{"InsertPageBreak", "NewParagraph", "InsertPicture 150 50.89286 560x190",
                                 "SetAlignment 2", "SetFont 2 Liberation Sans 0", "TypeText after",
                                 "SetHeaderFooter", "Finish"}))
        << calls.join('\n').toStdString();
}

} // namespace
