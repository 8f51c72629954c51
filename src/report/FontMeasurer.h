#pragma once

// Text measuring with the real fonts of the language, for reports laid out
// to be printed or written as PDF.

#include "report/ReportSurface.h"

#include <QFont>
#include <QImage>

#include <utility>
#include <vector>

// The font of a report font: family index 0 the language's UI family, 1 and
// 2 its two report families (an empty one falls back to the UI family), the
// size in points, bold, italic and underline from the style bits. Hinting is
// off, so that widths scale with the resolution and a layout measured at one
// resolution fits when drawn at another.
QFont ReportQFont(const ReportFont& font);

// Measures through MeasureTextExtent at a fixed resolution (1200 DPI by
// default, fine enough that rounding to device pixels does not show), so a
// report is laid out the same for every printer and for PDF.
class FontMeasurer : public TextMeasurer
{
public:
    explicit FontMeasurer(int dpi = 1200);
    TextExtent Measure(const ReportFont& font, const QString& text) const override;
    // Shapes the run once and takes each word's width from that, where the
    // text allows (see the source); other words are measured alone.
    void MeasureWords(const ReportFont& font, const QString& text, const std::vector<WordSpan>& words,
                      std::vector<TextExtent>& out) const override;

private:
    const QFont& FontFor(const ReportFont& font) const;

    QImage m_device;
    float m_mmPerPixel;
    // The fonts met so far, made for the measuring resolution once.
    mutable std::vector<std::pair<ReportFont, QFont>> m_fonts;
};
