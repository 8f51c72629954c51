#include "views/CCTL_CouplingDisp.h"
#include "views/CCTL_Ruler.h"

#include "bscan/RulerScale.h"
#include "common/Globals.h"
#include "support/DrawnText.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

void moveOver(QWidget* w, QPoint p)
{
    QMouseEvent e(QEvent::MouseMove, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

bool isRed(QRgb c)
{
    return (c & 0xFFFFFF) == 0xFF0000;
}

// Columns of the buffer holding red pixels in rows 0 .. 19.
std::pair<int, int> redSpan(const QImage& img, int from, int to)
{
    int first = -1, last = -1;
    for (int x = std::max(0, from); x < std::min(img.width(), to); ++x)
        for (int y = 0; y < img.height(); ++y)
            if (isRed(img.pixel(x, y))) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return {first, last};
}

// A picture of 4 pixels per millimetre that starts at 0.
const bscan::ScaleAxis quarterMm{0.0, 0.0, 0.25};

} // namespace

TEST(Ruler, MarkerStaysRightOfTheCornerAndItsTextFlipsAtTheEnd)
{
    QWidget parent;
    CCTL_Ruler hor(&parent);
    hor.resize(420, 20);
    hor.SetRange(quarterMm, 1);
    ASSERT_TRUE(hor.Scale().valid);
    EXPECT_NEAR(hor.Scale().step, 20.0, 1e-9);

    hor.marker = 5;
    hor.Redraw();
    EXPECT_EQ(hor.marker, 20);
    EXPECT_TRUE(isRed(hor.Buffer().pixel(20, 0)));
    EXPECT_FALSE(isRed(hor.Buffer().pixel(19, 0)));
    // The value text follows the marker on its right...
    auto [first, last] = redSpan(hor.Buffer(), 21, 420);
    EXPECT_GE(first, 22);
    // ...and lies left of it near the right end.
    hor.marker = 410;
    hor.Redraw();
    std::tie(first, last) = redSpan(hor.Buffer(), 411, 420);
    EXPECT_EQ(first, -1);
    std::tie(first, last) = redSpan(hor.Buffer(), 300, 409);
    EXPECT_GT(first, 300);
    EXPECT_LE(last, 408);
}

// The live page's top ruler in inches: labels 0, -1, -2, -3 a hundred
// pixels apart. Whatever the ruler's length, a label is drawn whole or not
// at all; the last one was drawn "-:" where the ruler ended in its "3".
TEST(Ruler, EveryLabelIsWholeOrLeftOutUpToTheRulersEnd)
{
    const bscan::ScaleAxis inches{0.0, 0.0, -0.01};
    QFont font(g_style.fontFamilyUi);
    font.setPixelSize(11);
    font.setBold(true);
    const auto ink = testsupport::InkOf(CCTL_Ruler::LabelColour, 90);
    QWidget parent;
    CCTL_Ruler hor(&parent);
    int whole = 0, leftOut = 0;
    for (int width = 316; width <= 336; ++width) {
        SCOPED_TRACE(width);
        hor.resize(width, 20);
        hor.SetRange(inches, 1);
        ASSERT_TRUE(hor.Scale().valid);
        hor.Redraw();
        const QImage& img = hor.Buffer();
        for (const bscan::RulerTick& tick :
             bscan::ComputeRulerTicks(hor.Scale(), inches, 0, width - bscan::RulerScale::Corner)) {
            if (!tick.major)
                continue;
            const int x = bscan::RulerScale::Corner + tick.at;
            const QString label = bscan::RulerLabelText(tick.value, hor.Scale().labelDecimals).trimmed();
            SCOPED_TRACE(label.toStdString());
            // The label's ink around its tick, the tick's own column aside.
            QRect area(x - 25, 0, 50, CCTL_Ruler::MinorTickFrom);
            area &= QRect(bscan::RulerScale::Corner, 0, width - bscan::RulerScale::Corner, 20);
            QRect found;
            for (const QRect part : {QRect(area.left(), 0, x - area.left(), area.height()),
                                     QRect(x + 1, 0, area.right() - x, area.height())})
                found |= testsupport::InkBounds(img, part, ink);
            if (found.isEmpty()) {
                ++leftOut;
                continue;
            }
            ++whole;
            EXPECT_LT(found.right(), width - 1);
            // As wide as the label drawn in the ruler's font, not cut short.
            QImage drawn(60, 20, QImage::Format_RGB32);
            drawn.fill(CCTL_Ruler::Background);
            {
                QPainter p(&drawn);
                p.setFont(font);
                p.setPen(QColor::fromRgb(CCTL_Ruler::LabelColour));
                p.drawText(5, CCTL_Ruler::TextBaseline, label);
            }
            EXPECT_NEAR(found.width(), testsupport::InkBounds(drawn, drawn.rect(), ink).width(), 1);
        }
    }
    EXPECT_GT(whole, 0);
    EXPECT_GT(leftOut, 0);   // -3 at the end, where it would not fit
}

TEST(Ruler, PointerOverOneRulerPutsTheOtherMarkerAtItsOrigin)
{
    QWidget parent;
    CCTL_Ruler hor(&parent);
    CCTL_Ruler ver(&parent);
    hor.setGeometry(0, 0, 420, 20);
    ver.setGeometry(0, 20, 20, 300);
    hor.SetSibling(&ver);
    ver.SetSibling(&hor);
    hor.SetRange(quarterMm, 1);
    ver.SetRange(quarterMm, 0);
    hor.marker = 200;
    moveOver(&ver, QPoint(10, 120));
    EXPECT_EQ(ver.marker, 120);
    // Set to 0, drawn (and kept) at the corner.
    EXPECT_EQ(hor.marker, 20);
    moveOver(&hor, QPoint(150, 10));
    EXPECT_EQ(hor.marker, 150);
    EXPECT_EQ(ver.marker, 0);
    // A new range hides the markers.
    hor.SetRange({0.0, 0.0, 0.125}, 1);
    EXPECT_EQ(hor.marker, -1);
}

TEST(Ruler, NoScaleDrawsBackgroundAndBaselineOnly)
{
    QWidget parent;
    CCTL_Ruler hor(&parent);
    hor.resize(20, 20);   // only the corner: L = 0
    hor.SetRange(quarterMm, 1);
    EXPECT_FALSE(hor.Scale().valid);
    CCTL_Ruler ver(&parent);
    ver.resize(20, 300);
    ver.SetRange({}, 0);
    EXPECT_FALSE(ver.Scale().valid);
    // Baseline along the right edge, nothing else drawn.
    EXPECT_EQ(ver.Buffer().pixel(19, 150), CCTL_Ruler::LineColour);
    EXPECT_EQ(ver.Buffer().pixel(5, 150), CCTL_Ruler::Background);
}

TEST(CouplingStrip, PaintsNothingBeforeItsSizeAndCentresItsTextAfter)
{
    QWidget parent;
    CCTL_CouplingDisp strip(&parent);
    strip.Paint();
    EXPECT_TRUE(strip.Buffer().isNull());

    strip.resize(218, 18);
    QResizeEvent e(QSize(218, 18), QSize());
    QCoreApplication::sendEvent(&strip, &e);
    strip.Paint();
    ASSERT_EQ(strip.Buffer().size(), QSize(218, 18));
    EXPECT_EQ(strip.Buffer().pixel(0, 0) & 0xFFFFFF, 0u);          // frame
    EXPECT_EQ(strip.Buffer().pixel(217, 17) & 0xFFFFFF, 0u);
    EXPECT_EQ(strip.Buffer().pixel(1, 1) & 0xFFFFFF, 0xFF0000u);   // box
    const QRect text = strip.TextRect();
    EXPECT_NEAR(text.center().x(), 109, 1);
    EXPECT_NEAR(text.center().y(), 9, 1);
}
