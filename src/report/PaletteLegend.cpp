/*
 * Paints a palette legend into an image at fixed pixel positions and puts it on a new page of a
 * report. RenderPaletteLegend draws the frame, then the colour bar, then the ticks in one loop,
 * which asks LegendTickX for each position and the two label functions for the text at every
 * fourth tick. DrawPaletteLegend hands the finished image to the document.
 */
#include "report/PaletteLegend.h"

#include "report/CPrinter.h"

#include "common/CLDBReader.h"
#include "common/Globals.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace report {

namespace {

// The bitmap's layout in pixels.
constexpr QRect FrameOuter(QPoint(23, 50), QPoint(533, 140));
constexpr int FramePen = 2;
// The frame's left side covers columns 23 and 24, so the bar starts at 25; 253 colours of 2 pixels
// fill columns 25 to 530.
constexpr int BarLeft = 25;
constexpr int BarTop = 52;
constexpr int BarHeight = 86;
constexpr int BarStep = 2;
// This is also the frame's lowest row, so the lower ticks grow out of the outline without a gap.
constexpr int LowerTickTop = 140;
constexpr int UpperTickBottom = 50;   // the upper ticks end just above it
constexpr int LabelOffsetX = -6;
constexpr int LowerLabelY = 146;
constexpr int UpperLabelY = 30;
constexpr int CaptionX = 257;
constexpr int LowerCaptionY = 160;
constexpr int UpperCaptionY = 5;
constexpr QRgb TextColour = qRgb(0, 0, 255);
constexpr int LabelPoints = 8;
constexpr int CaptionPoints = 12;
constexpr int Dpi = 96;
constexpr int TextDb = 21;
constexpr int TextMm = 17;
constexpr int TextInch = 22;

int TickLength(int k)
{
    // Labelled ticks (k = 0, 4, 8) are 8 pixels long, the other even ones 6 and the odd ones 4.
    return k % 4 == 0 ? 8 : k % 2 == 0 ? 6 : 4;
}

// A font as the legend's 96-DPI bitmap takes it: the em height in whole
// pixels, rounded from the point size.
QFont LegendFont(int points, bool bold)
{
    QFont f(g_style.fontFamilyUi);
    // 8 points give 8 * 96 / 72 = 10.67, so 11 pixels; 12 points give 16.
    f.setPixelSize(int(std::lround(points * double(Dpi) / 72.0)));
    f.setBold(bold);
    f.setStyleStrategy(QFont::NoAntialias);
    return f;
}

// Text with its cell's top-left corner at (x, y).
void TextOut(QPainter& p, int x, int y, const QString& text)
{
    p.drawText(QPoint(x, y + QFontMetrics(p.font()).ascent()), text);
}

} // namespace

int LegendTickX(int k)
{
    // Steps alternate between 10 and 11 pixels: k = 0, 1, 2, 3 give 27, 37, 48, 58, and k = 48
    // gives 531.
    return 27 + 21 * (k / 2) + 10 * (k % 2);
}

QString LegendValueLabel(bool dBScale, float leftValue, float rightValue, int k)
{
    float shown;
    if (dBScale) {
        // k / 4 is an integer division, giving 12 steps over the 48 intervals. From 0 to -48 dB, k
        // = 24 reads 0 - 6 * 48 / 12 = -24.
        shown = leftValue - float(k / 4) * (leftValue - rightValue) / 12.0f;
    } else {
        // The fraction is interpolated first and turned into a level afterwards: from 1 to 0, k =
        // 24 gives v = 0.5, which reads 34.0.
        const float v = leftValue - (float(k) / 48.0f) * (leftValue - rightValue);
        // log10 of 0 or less is no level: such values read 0.0, never "nan".
        shown = v > 0 ? std::clamp(20.0f * std::log10(v) + 40.0f, 0.0f, 42.0f) : 0.0f;
    }
    // Adding 0.0 turns an exact negative zero into plain zero, which would otherwise print as
    // -0.0.
    return QString::asprintf("%2.1f", double(shown) + 0.0);
}

QString LegendDistanceLabel(bool millimetres, float distanceLeft, float distanceRight, int k)
{
    const float d = distanceLeft + (float(k) / 48.0f) * (distanceRight - distanceLeft);
    return QString::asprintf(millimetres ? "%1.1f" : "%1.2f", double(d) + 0.0);
}

QImage RenderPaletteLegend(bool millimetres, std::span<const std::uint32_t> colours, bool dBScale, float leftValue,
                           float rightValue, bool distanceScale, float distanceLeft, float distanceRight)
{
    QImage image(LegendWidth, LegendHeight, QImage::Format_RGB32);
    const int dotsPerMetre = int(std::lround(Dpi / 0.0254));
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    image.fill(Qt::white);

    QPainter p(&image);
    // Frame: a 2-pixel black outline.
    const QRect f = FrameOuter;
    p.fillRect(f.left(), f.top(), f.width(), FramePen, Qt::black);
    // bottom() and right() of a QRect lie inside it, hence the + 1: 140 - 2 + 1 = 139, so rows 139
    // and 140 are painted.
    p.fillRect(f.left(), f.bottom() - FramePen + 1, f.width(), FramePen, Qt::black);
    p.fillRect(f.left(), f.top(), FramePen, f.height(), Qt::black);
    p.fillRect(f.right() - FramePen + 1, f.top(), FramePen, f.height(), Qt::black);

    // The colour bar, red, green and blue from bytes 2, 1 and 0 of an entry.
    const size_t n = std::min<size_t>(colours.size(), size_t(LegendColours));
    for (size_t i = 0; i < n; ++i)
        p.fillRect(BarLeft + BarStep * int(i), BarTop, BarStep, BarHeight, QColor::fromRgb(colours[i] & 0xFFFFFFu));

    const QFont labelFont = LegendFont(LabelPoints, false);
    p.setPen(QColor::fromRgb(TextColour));
    p.setFont(labelFont);
    for (int k = 0; k < LegendTickCount; ++k) {
        const int x = LegendTickX(k);
        p.fillRect(x, LowerTickTop, 1, TickLength(k), Qt::black);
        if (k % 4 == 0)
            TextOut(p, x + LabelOffsetX, LowerLabelY, LegendValueLabel(dBScale, leftValue, rightValue, k));
        if (distanceScale) {
            // fillRect grows downwards, so a tick starts its own length above row 50 and ends on
            // row 49.
            p.fillRect(x, UpperTickBottom - TickLength(k), 1, TickLength(k), Qt::black);
            if (k % 4 == 0)
                TextOut(p, x + LabelOffsetX, UpperLabelY,
                        LegendDistanceLabel(millimetres, distanceLeft, distanceRight, k));
        }
    }

    p.setFont(LegendFont(CaptionPoints, true));
    TextOut(p, CaptionX, LowerCaptionY, LangText(TextDb));
    if (distanceScale)
        TextOut(p, CaptionX, UpperCaptionY, LangText(millimetres ? TextMm : TextInch));
    p.end();
    return image;
}

} // namespace report

void DrawPaletteLegend(bool millimetres, CPrinter& document, std::span<const std::uint32_t> colours, bool dBScale,
                       float leftValue, float rightValue, bool distanceScale, float distanceLeft,
                       float distanceRight)
{
    constexpr float WidthMm = 150.0f;
    const QImage legend = report::RenderPaletteLegend(millimetres, colours, dBScale, leftValue, rightValue,
                                                      distanceScale, distanceLeft, distanceRight);
    document.NewPage();
    document.SetAlignment(2);
    document.SetFontSize(2.0f);
    // The height follows the image's own proportions, about 50.9 mm, so the legend is not
    // stretched.
    document.AddPicture(WidthMm, WidthMm * float(report::LegendHeight) / float(report::LegendWidth), legend);
}
