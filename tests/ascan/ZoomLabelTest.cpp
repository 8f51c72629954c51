// The zoom read-out of an enlarged A-scan: its heights, its frame, captions
// and value cells, and the redraw of its second line and values.

#include "ascan/CZoomLabel.h"

#include "common/CLDBReader.h"
#include "common/LanguageFileWriter.h"
#include "ui/TouchStyle.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QWidget>

#include <cmath>

namespace {

// Fills the global text database from which the caption "Gain" is taken, so it has to run before
// Create draws the captions.
void loadTexts()
{
    app::LanguageSource l;
    l.key = QStringLiteral("Test");
    l.fontNames[0] = QStringLiteral("DejaVu Sans");
    l.texts = {{32, QStringLiteral("Gain")}, {110, QStringLiteral("Zoom")}};
    ASSERT_TRUE(g_langDb.LoadLanguageData(app::buildLanguageFile({l})));
}

// The limits leave room for the blended edge pixels of smoothed text. Green needs red below 60 and
// light blue needs red above 60, so no pixel counts as both.
bool isGreen(QRgb c) { return qGreen(c) > 150 && qRed(c) < 60 && qBlue(c) < 60; }
bool isLightBlue(QRgb c) { return qBlue(c) > 150 && qRed(c) > 60 && qGreen(c) > 60 && qRed(c) < qBlue(c); }
bool isBlack(QRgb c) { return (c & 0xFFFFFF) == 0; }

// Counts the pixels of r that pass pred. QRect's right() and bottom() are the last column and row
// inside, hence <=; r must lie within img, since pixel() has no valid result for a point outside.
int countPixels(const QImage& img, const QRect& r, bool (*pred)(QRgb))
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += pred(img.pixel(x, y)) ? 1 : 0;
    return n;
}

class ZoomLabelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        loadTexts();
        parent.resize(800, 600);
    }

    // parent is declared first and so destroyed last: the label leaves its parent before the
    // parent deletes the children it still has. In the other order the parent would try to delete
    // a label that is not on the heap.
    QWidget parent;
    CZoomLabel label;
};

} // namespace

TEST_F(ZoomLabelTest, HeightFollowsGatesAndFourValues)
{
    struct Case { int mask; int four; int height; };
    // The value rows start at y 98. Two rows of 40 and the two-pixel frame give 98 + 80 + 2 = 180;
    // without a gate 98 + 2 = 100 remains, whatever fourValues says. Four rows of 37 end at 246,
    // within a height of 250.
    const Case cases[] = {{0, 1, 100}, {0, 0, 100}, {1, 1, 250}, {2, 1, 250}, {3, 1, 250}, {1, 0, 180}, {3, 0, 180}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mask " << c.mask << " four " << c.four);
        label.gateMask = c.mask;
        label.fourValues = c.four;
        // The height 50 asked for is replaced, while position and width are kept. The same label
        // is created again for the next case, so Destroy must leave it reusable.
        ASSERT_TRUE(label.Create(QRect(650, 0, 150, 50), &parent, 17193));
        EXPECT_TRUE(label.Exists());
        EXPECT_TRUE(label.isVisibleTo(&parent));
        EXPECT_EQ(label.parentWidget(), &parent);
        EXPECT_EQ(label.GetDlgCtrlID(), 17193);
        EXPECT_EQ(label.geometry(), QRect(650, 0, 150, c.height));
        EXPECT_EQ(label.StaticImage().size(), QSize(150, c.height));
        EXPECT_EQ(label.WorkingImage().size(), QSize(150, c.height));
        EXPECT_EQ(label.StaticImage().format(), QImage::Format_ARGB32);
        label.Destroy();
        EXPECT_FALSE(label.Exists());
        EXPECT_FALSE(label.isVisibleTo(&parent));
    }
}

TEST_F(ZoomLabelTest, FrameCaptionAndTrianglesStandWhereTheLayoutPutsThem)
{
    label.gateMask = 0;
    ASSERT_TRUE(label.Create(QRect(0, 0, 150, 50), &parent, 1));
    const QImage& img = label.StaticImage();
    const int h = 100;
    // Two-pixel green frame around a black inside.
    for (int i : {0, 1}) {
        EXPECT_EQ(img.pixel(75, i), qRgb(0, 255, 0));
        EXPECT_EQ(img.pixel(75, h - 1 - i), qRgb(0, 255, 0));
        EXPECT_EQ(img.pixel(i, 50), qRgb(0, 255, 0));
        EXPECT_EQ(img.pixel(149 - i, 50), qRgb(0, 255, 0));
    }
    for (QPoint p : {QPoint(2, 2), QPoint(147, 2), QPoint(2, h - 3), QPoint(147, h - 3)})
        EXPECT_TRUE(isBlack(img.pixel(p))) << p.x() << "," << p.y();

    // "Gain" centred at the top; the up and down triangles right of it.
    const QFontMetricsF fm(ui::UiFontPoints(10, ui::FontStyleBold));
    const double cw = fm.horizontalAdvance(QStringLiteral("Gain"));
    const double ch = fm.height();
    EXPECT_GT(countPixels(img, QRect(75 - int(cw / 2), 2, int(cw), int(ch)), isGreen), 10);
    // The caption ends at 75 + cw / 2 and the triangles are centred 8 pixels further. With cw = 40
    // and ch = 16 that is x = 103 and y = 5, and the probes hit rows 9, 11 and 14.
    const int x = int(std::lround((cw + 150) * 0.5 + 8));
    const int y = int(std::lround((ch - 10) * 0.5 + 2));
    EXPECT_TRUE(isGreen(img.pixel(x, y + 4)));    // up triangle
    EXPECT_TRUE(isBlack(img.pixel(x, y + 6)));    // gap
    EXPECT_TRUE(isGreen(img.pixel(x, y + 9)));    // down triangle
    EXPECT_TRUE(isBlack(img.pixel(x + 7, y + 4)));

    // The text line below the caption stays black until a text is set.
    const QRect textArea = label.TextRect().toAlignedRect().intersected(QRect(2, 2, 146, 96));
    // The area is clipped to the inside of the frame, whose green would otherwise be counted as
    // text.
    EXPECT_EQ(countPixels(label.WorkingImage(), textArea, isGreen), 0);
    label.text = QStringLiteral("42.0 dB");
    label.DrawValues();
    EXPECT_GT(countPixels(label.WorkingImage(), textArea, isGreen), 20);
    // DrawValues draws on the working image; the static one stays free of values.
    EXPECT_EQ(countPixels(label.StaticImage(), textArea, isGreen), 0);
}

TEST_F(ZoomLabelTest, ValueRowsOfBothGatesAndTheirCells)
{
    label.gateMask = 3;
    label.fourValues = 1;
    ASSERT_TRUE(label.Create(QRect(0, 0, 150, 50), &parent, 1));
    const QImage& img = label.StaticImage();
    const double ch = QFontMetricsF(ui::UiFontPoints(10, ui::FontStyleBold)).height();
    const int rows[4] = {98, 135, 172, 209};
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        // Indices 0 .. 3 are gate A's rows and 4 .. 7 gate B's. A cell is what the caption leaves
        // of its 37-pixel row, and two columns of 73 fill the 146 pixels between the frame's
        // sides.
        EXPECT_EQ(label.CellRect(r), QRectF(2, rows[r] + ch, 73, 37 - ch));
        EXPECT_EQ(label.CellRect(4 + r), QRectF(75, rows[r] + ch, 73, 37 - ch));
        // Gate A captions green in the left half, gate B light blue in the right.
        const QRect left(2, rows[r], 73, int(ch)), right(75, rows[r], 73, int(ch));
        EXPECT_GT(countPixels(img, left, isGreen), 5);
        EXPECT_EQ(countPixels(img, left, isLightBlue), 0);
        EXPECT_GT(countPixels(img, right, isLightBlue), 5);
        EXPECT_EQ(countPixels(img, right, isGreen), 0);
    }

    // A value text appears in its cell, in its gate's colour.
    const QRect cellB0 = label.CellRect(4).toAlignedRect();
    EXPECT_EQ(countPixels(label.WorkingImage(), cellB0, isLightBlue), 0);
    label.values[4] = QStringLiteral("12.5");
    label.DrawValues();
    EXPECT_GT(countPixels(label.WorkingImage(), cellB0, isLightBlue), 5);
}

TEST_F(ZoomLabelTest, AbsentRowsHaveNoCellAndDrawNothing)
{
    label.gateMask = 2;   // gate B alone takes the full width
    label.fourValues = 0;
    // A value left from before must be cleared by Create, or it would still be there for a later
    // redraw.
    label.values[0] = QStringLiteral("stale");
    ASSERT_TRUE(label.Create(QRect(0, 0, 150, 50), &parent, 1));
    EXPECT_TRUE(label.values[0].isEmpty());
    const double ch = QFontMetricsF(ui::UiFontPoints(10, ui::FontStyleBold)).height();
    // With two rows per gate a row is 40 pixels high, so the second starts at 98 + 40 = 138; gate
    // B alone gets the full 146 pixels.
    EXPECT_EQ(label.CellRect(4), QRectF(2, 98 + ch, 146, 40 - ch));
    EXPECT_EQ(label.CellRect(5), QRectF(2, 138 + ch, 146, 40 - ch));
    for (int i : {0, 1, 2, 3, 6, 7})
        EXPECT_TRUE(label.CellRect(i).isEmpty()) << i;

    const QImage before = label.WorkingImage();
    label.values[0] = QStringLiteral("9.9");   // gate A is off
    label.values[6] = QStringLiteral("9.9");   // no t row without four values
    label.DrawValues();
    EXPECT_EQ(label.WorkingImage(), before);
}

TEST_F(ZoomLabelTest, SetTextRedrawsOnlyTheSecondLine)
{
    label.gateMask = 1;
    label.title = QStringLiteral("SA");
    ASSERT_TRUE(label.Create(QRect(0, 0, 150, 50), &parent, 1));
    const QImage before = label.StaticImage().copy();
    label.SetText(QStringLiteral("Depth 123.4 mm"));
    EXPECT_EQ(label.title, QStringLiteral("Depth 123.4 mm"));
    const QImage after = label.StaticImage();
    // The title line starts at y 50 and is one font height tall; with a height of 16 it covers
    // rows 50 .. 65, and a change in another row counts as elsewhere.
    const double th = QFontMetricsF(ui::UiFontPoints(10, ui::FontStyleBold)).height();
    int changedInLine = 0, changedElsewhere = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y))
                ++(y >= 50 && y < 50 + th ? changedInLine : changedElsewhere);
    EXPECT_GT(changedInLine, 20);
    EXPECT_EQ(changedElsewhere, 0);
    EXPECT_EQ(label.WorkingImage(), after);   // drawn at once

    // A title set while the read-out does not exist is only kept.
    label.Destroy();
    label.SetText(QStringLiteral("x"));
    EXPECT_EQ(label.title, QStringLiteral("x"));
    EXPECT_TRUE(label.StaticImage().isNull());
}
