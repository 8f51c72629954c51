#include "report/FontMeasurer.h"

#include "common/FileHelpers.h"
#include "common/Globals.h"

#include <QTextLayout>
#include <QTextOption>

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

namespace {

// Text whose words shape alone as they shape within the run: no controls or
// tabs (the run's layout would give them tab stops and breaks), no soft
// hyphens, and no right-to-left or complex scripts.
bool ShapesWordByWord(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u == 0xAD || u >= 0x0590)
            return false;
    }
    return true;
}

} // namespace

void FontMeasurer::MeasureWords(const ReportFont& font, const QString& text, const std::vector<WordSpan>& words,
                                std::vector<TextExtent>& out) const
{
    if (words.size() < 2 || !ShapesWordByWord(text)) {
        TextMeasurer::MeasureWords(font, text, words, out);
        return;
    }
    // Every word has the font's height and baseline.
    const TextExtent blank = Measure(font, QString());
    out.assign(words.size(), TextExtent{-1, blank.height, blank.baseline});

    // The run shaped once and broken at every break opportunity (a line
    // width of nothing): a line that holds exactly one word, up to the
    // blanks after it, is as wide as that word measured alone (kerning is
    // off). A blank after the last word keeps the last line from widening
    // for a glyph that overhangs the end of the text.
    QTextLayout layout(text + u' ', FontFor(font), &m_device);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    size_t w = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(0);
        const qsizetype start = line.textStart();
        qsizetype end = start + line.textLength();
        while (end > start && (end > text.size() || text[end - 1] == u' '))
            --end;
        while (w < words.size() && words[w].start + words[w].length <= start)
            ++w;
        if (w < words.size() && words[w].start == start && words[w].length == end - start)
            out[w].width = float(line.naturalTextWidth()) * m_mmPerPixel;
    }
    layout.endLayout();
    // Words the breaks did not part from their neighbours (a hyphen inside,
    // a mark that may not open a line) are measured alone.
    for (size_t i = 0; i < words.size(); ++i)
        if (out[i].width < 0)
            out[i] = Measure(font, text.mid(words[i].start, words[i].length));
}
