#include "bscan/ProbeSchematic.h"

#include <gtest/gtest.h>

namespace {

// Elements counted from the right end of the probe, as a one-row probe
// places them: X(i) = W - (offset + pitch x i).
std::vector<float> elements(float width, float offset, float pitch, int n)
{
    std::vector<float> x;
    for (int i = 0; i < n; ++i)
        x.push_back(width - (offset + pitch * static_cast<float>(i)));
    return x;
}

} // namespace

TEST(ProbeSchematic, ScaleAndOffsetsFollowWidthAndDelayLine)
{
    const struct { float w; float f; float l; int offX; int offY; bool fill; } cases[] = {
        {30, 20, 85, 164, 60, true},
        {30, 0, 45, 84, 149, false},
        {0, 0, 22, 253, 149, false},   // no width: still a picture, no division by zero
    };
    for (const auto& c : cases) {
        ProbeSchematicInput in;
        in.width = c.w;
        in.delayLineHeight = c.f;
        const ProbeSchematic s = BuildProbeSchematic(in);
        EXPECT_FLOAT_EQ(s.shownLength, c.l) << c.w << "/" << c.f;
        EXPECT_EQ(s.transformer.offX, c.offX) << c.w << "/" << c.f;
        EXPECT_EQ(s.transformer.offY, c.offY) << c.w << "/" << c.f;
        EXPECT_EQ(s.fillDelayLine, c.fill);
        EXPECT_GE(s.shownHeight, 1.5f * c.f + 10.0f);
        EXPECT_EQ(s.face, c.offY);
        EXPECT_EQ(s.bodyTop, s.face - 5);
        EXPECT_EQ(s.delayLeft, s.bodyLeft - 10);
        EXPECT_EQ(s.delayRight, s.bodyRight + 10);
        EXPECT_EQ(s.tickTop, s.face - 8);
        EXPECT_EQ(s.labelTop, s.face - 23);
        // The picture holds the whole drawing.
        EXPECT_GE(s.delayLeft, 0);
        EXPECT_LT(s.delayRight, ProbeSchematic::PictureWidth);
        EXPECT_LT(s.delayBottom, ProbeSchematic::PictureHeight);
        EXPECT_GE(s.labelTop, 0);
    }
    ProbeSchematicInput flat;
    flat.width = 30;
    EXPECT_EQ(BuildProbeSchematic(flat).delayBottom, BuildProbeSchematic(flat).face);
}

TEST(ProbeSchematic, TicksAndLabelsWithAndWithoutExtender)
{
    // 64 elements: one tick each, "1" on the first and "64" on the last.
    ProbeSchematicInput plain;
    plain.width = 62.46f;
    plain.delayLineHeight = 20;
    plain.elementX = elements(62.46f, 4.85f, 0.8f, 64);
    const ProbeSchematic a = BuildProbeSchematic(plain);
    ASSERT_EQ(a.ticks.size(), 64u);
    ASSERT_EQ(a.labels.size(), 2u);
    EXPECT_EQ(a.labels[0].text, "1");
    EXPECT_EQ(a.labels[0].x, a.ticks.front());
    EXPECT_EQ(a.labels[1].text, "64");
    EXPECT_EQ(a.labels[1].x, a.ticks.back());
    EXPECT_GT(a.ticks.front(), a.ticks.back());   // element 1 at the right

    // Extender of four: 16 positions, 64 ticks, "64" at the 64th tick.
    ProbeSchematicInput ext = plain;
    ext.elementX = elements(62.46f, 4.85f, 3.2f, 16);
    ext.extenderType = 2;
    ext.physicalCount = 64;
    const ProbeSchematic b = BuildProbeSchematic(ext);
    ASSERT_EQ(b.ticks.size(), 64u);
    ASSERT_EQ(b.labels.size(), 2u);
    EXPECT_EQ(b.labels[1].text, "64");
    EXPECT_EQ(b.labels[1].x, b.ticks[63]);
    EXPECT_EQ(b.ticks, a.ticks);   // the same physical elements

    // Extender of two: 32 positions of two.
    ext.elementX = elements(62.46f, 4.85f, 1.6f, 32);
    ext.extenderType = 1;
    const ProbeSchematic c = BuildProbeSchematic(ext);
    EXPECT_EQ(c.ticks, a.ticks);
    EXPECT_EQ(c.labels[1].x, a.ticks.back());
}

TEST(ProbeSchematic, SmallProbesReadNoElementBeforeTheFirst)
{
    for (int extender : {0, 2}) {
        ProbeSchematicInput in;
        in.width = 10;
        in.extenderType = extender;
        in.physicalCount = 4;
        const ProbeSchematic none = BuildProbeSchematic(in);
        EXPECT_TRUE(none.ticks.empty());
        EXPECT_TRUE(none.labels.empty());

        in.elementX = {5.0f};
        const ProbeSchematic one = BuildProbeSchematic(in);
        ASSERT_EQ(one.labels.size(), 1u) << extender;
        EXPECT_EQ(one.labels[0].text, "1");
        EXPECT_EQ(one.labels[0].x, one.transformer.PhysToPixelX(5.0f));
        for (int t : one.ticks)
            EXPECT_EQ(t, one.labels[0].x);
    }
}
