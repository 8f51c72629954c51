// The direct 8-bit picture blit and the layer copy around holes give the
// same pixels as drawing the picture through a painter onto a copy of the
// background.
#include "views/ViewDrawing.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

// Seven and thirteen are odd, so red and green repeat only after 256 columns or rows. In the small
// images used here no two pixels are alike, and a copy that is off by one row or column fails the
// comparison.
QImage background(QSize size)
{
    QImage bg(size, QImage::Format_RGB32);
    for (int y = 0; y < bg.height(); ++y)
        for (int x = 0; x < bg.width(); ++x)
            bg.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, 90));
    return bg;
}

struct BlitCase
{
    const char* name;
    int stride, height, srcX, srcY;
    QRect dest;
    bool mirrored;
};

TEST(LayerBlit, MatchesThePainterForScrollsMirrorsSmallPicturesAndClipping)
{
    // The two 12 x 8 pictures cannot fill their 30 x 20 destination, so part of it must keep the
    // background. The last destination reaches to 60 x 55 on a layer of 48 x 36 and has to be
    // clipped.
    const std::array<BlitCase, 6> cases{{
        {"whole", 30, 20, 0, 0, QRect(5, 4, 30, 20), false},
        {"scrolled", 50, 40, 7, 9, QRect(5, 4, 30, 20), false},
        {"mirrored", 50, 40, 7, 9, QRect(5, 4, 30, 20), true},
        {"smaller than the view", 12, 8, 0, 0, QRect(5, 4, 30, 20), false},
        {"smaller and mirrored", 12, 8, 2, 1, QRect(5, 4, 30, 20), true},
        {"past the layer", 60, 60, 0, 0, QRect(20, 15, 40, 40), true},
    }};
    std::array<QRgb, 256> colours{};
    for (int i = 0; i < 256; ++i)
        colours[static_cast<std::size_t>(i)] = qRgb(i, 255 - i, (i * 3) % 256);
    const QVector<QRgb> table(colours.begin(), colours.end());
    const QImage bg = background(QSize(48, 36));
    for (const BlitCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(c.stride) * c.height);
        // The factor 37 alone would repeat the bytes every 256; the i / 11 term shifts them.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>((i * 37 + i / 11) % 256);

        QImage expected = bg.copy();
        {
            QPainter p(&expected);
            views::BlitBottomUp(p, bytes.data(), c.stride, c.height, table, c.srcX, c.srcY, c.dest, c.mirrored);
        }
        // A layer of the right size holding stale pixels: only what is
        // outside the picture's rectangle comes from the background.
        QImage layer(bg.size(), QImage::Format_RGB32);
        // Magenta occurs neither in the background, whose blue is 90, nor in the table, whose
        // entry 255 is (255, 0, 253). A pixel that neither the copy nor the blit writes therefore
        // shows up.
        layer.fill(Qt::magenta);
        ASSERT_TRUE(views::BlitsDirectly(layer, colours));
        // The hole has to come from the same arguments as the blit: the copy may leave these
        // pixels stale, and the blit must then cover them all.
        const QRect hole =
            views::BlitBottomUpRect(bytes.data(), c.stride, c.height, c.srcX, c.srcY, c.dest, c.mirrored);
        views::CopyLayer(layer, bg, std::span<const QRect>(&hole, 1));
        views::BlitBottomUp(layer, bytes.data(), c.stride, c.height, colours, c.srcX, c.srcY, c.dest, c.mirrored);
        EXPECT_EQ(layer, expected);
    }
}

TEST(LayerBlit, ATableWithTransparentColoursOrAnotherLayerFormatGoesThePaintersWay)
{
    std::array<QRgb, 256> colours{};
    colours.fill(qRgb(10, 20, 30));
    colours[5] = qRgba(255, 0, 0, 0);
    QImage layer(8, 8, QImage::Format_RGB32);
    EXPECT_FALSE(views::BlitsDirectly(layer, colours));
    colours[5] = qRgb(255, 0, 0);
    EXPECT_TRUE(views::BlitsDirectly(layer, colours));
    EXPECT_FALSE(views::BlitsDirectly(QImage(8, 8, QImage::Format_RGB16), colours));
    // The first ten entries are opaque by now, so only the length rules this table out: a byte can
    // index up to 255.
    EXPECT_FALSE(views::BlitsDirectly(layer, std::span<const QRgb>(colours.data(), 10)));

    // A transparent colour leaves the layer's pixel, as the painter does.
    const std::vector<std::uint8_t> bytes{5, 5, 0, 0};
    colours[5] = qRgba(255, 0, 0, 0);
    layer.fill(Qt::white);
    // The first stored row is the bottom one: 5, 5 lands on y = 1 and stays white, 0, 0 lands on y
    // = 0 in colour 0.
    views::BlitBottomUp(layer, bytes.data(), 2, 2, colours, 0, 0, QRect(0, 0, 2, 2), false);
    EXPECT_EQ(layer.pixel(0, 1), qRgb(255, 255, 255));
    EXPECT_EQ(layer.pixel(0, 0), qRgb(10, 20, 30));
}

TEST(LayerBlit, ACopyIntoALayerOfAnotherSizeOrSharedMemoryIsAFreshCopy)
{
    const QImage bg = background(QSize(10, 6));
    QImage small(4, 4, QImage::Format_RGB32);
    small.fill(Qt::black);
    const QRect hole(0, 0, 3, 3);
    // The sizes differ, so the hole is ignored and the layer takes the size and all pixels of the
    // background.
    views::CopyLayer(small, bg, std::span<const QRect>(&hole, 1));
    EXPECT_EQ(small, bg);

    QImage layer(bg.size(), QImage::Format_RGB32);
    layer.fill(Qt::black);
    // QImage shares its pixels on assignment, so writing the copy into the layer's memory in place
    // would change this image too. It must stay black, while the background has (0, 0, 90) at the
    // origin.
    const QImage sharer = layer;
    views::CopyLayer(layer, bg);
    EXPECT_EQ(layer, bg);
    EXPECT_EQ(sharer.pixel(0, 0), qRgb(0, 0, 0));
}

} // namespace
