#include "report/FontMeasurer.h"

#include "common/FileHelpers.h"
#include "common/Globals.h"

QFont ReportQFont(const ReportFont& font)
{
    QString family;
    if (font.family == 1)
        family = g_style.fontFamilyReportA;
    else if (font.family == 2)
        family = g_style.fontFamilyReportB;
    if (family.isEmpty())
        family = g_style.fontFamilyUi;
    QFont f;
    if (!family.isEmpty())
        f.setFamily(family);
    f.setPointSizeF(font.size > 0 ? font.size : 1.0);
    f.setBold((font.style & 1) != 0);
    f.setItalic((font.style & 2) != 0);
    f.setUnderline((font.style & 4) != 0);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    return f;
}

FontMeasurer::FontMeasurer(int dpi)
    : m_device(1, 1, QImage::Format_RGB32)
    , m_mmPerPixel(25.4f / float(dpi))
{
    const int dotsPerMeter = int(dpi / 0.0254 + 0.5);
    m_device.setDotsPerMeterX(dotsPerMeter);
    m_device.setDotsPerMeterY(dotsPerMeter);
}

const QFont& FontMeasurer::FontFor(const ReportFont& font) const
{
    for (const auto& [key, made] : m_fonts)
        if (key.family == font.family && key.style == font.style && key.size == font.size)
            return made;
    // Made for the device, so that measuring does not re-resolve it per word.
    m_fonts.emplace_back(font, QFont(ReportQFont(font), &m_device));
    return m_fonts.back().second;
}

TextExtent FontMeasurer::Measure(const ReportFont& font, const QString& text) const
{
    float right = 0;
    float bottom = 0;
    float baseline = 0;
    MeasureTextExtent(FontFor(font), &right, &bottom, &baseline, text, &m_device);
    return {right * m_mmPerPixel, bottom * m_mmPerPixel, baseline * m_mmPerPixel};
}
