/*
 * Supplies the touch controls with their measurements, fonts, colours, check box drawing and
 * parent window handles. Fonts requested in points are converted to pixels and built by one
 * function, with the family read from the shared style settings at call time. The two fitting
 * functions share one search and differ only in the test they hand it: ink width for one line,
 * wrapped size for a box. Page colour and header font likewise come from shared globals, with
 * built-in fallbacks while those are unset.
 */
#include "ui/TouchStyle.h"

#include "common/Globals.h"
#include "platform/MessageWindow.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleOption>
#include <QWidget>

#include <algorithm>

#include <cmath>

namespace ui {

QRect MapDialogRect(const QRect& du)
{
    auto mulDiv = [](int v, int num, int den) { return static_cast<int>(std::lround(double(v) * num / den)); };
    // Both edges are converted and the size is their difference, so controls that touch in dialog
    // units still touch in pixels. With x 1 and width 1 the edges are 1.5, rounded to 2, and 3,
    // giving width 1, where converting the width alone would give 2.
    const int left = mulDiv(du.x(), 6, 4), top = mulDiv(du.y(), 13, 8);
    const int right = mulDiv(du.x() + du.width(), 6, 4), bottom = mulDiv(du.y() + du.height(), 13, 8);
    return QRect(left, top, right - left, bottom - top);
}

QString UiFontFamily()
{
    // Before a language is read there is no family; the metric-compatible
    // sans-serif stands in.
    return g_style.fontFamilyUi.isEmpty() ? QStringLiteral("Liberation Sans") : g_style.fontFamilyUi;
}

QColor PageColor()
{
    // An unset brush still reports a colour, black, so the brush style is what tells whether a
    // page colour exists.
    return g_style.pageBrush.style() == Qt::NoBrush ? QColor(0xE4, 0xF0, 0xFF) : g_style.pageBrush.color();
}

QFont UiFontPixels(double pixels, int style)
{
    QFont font(UiFontFamily());
    // Qt rejects a pixel size of zero or less, so tiny sizes are raised to 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
    font.setBold((style & FontStyleBold) != 0);
    font.setItalic((style & FontStyleItalic) != 0);
    font.setUnderline((style & FontStyleUnderline) != 0);
    font.setStrikeOut((style & FontStyleStrikeout) != 0);
    font.setStyleStrategy(QFont::PreferAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

QFont UiFontPoints(double points, int style)
{
    return UiFontPixels(PointsToPixels(points), style);
}

namespace {
constexpr double Gamma = 2.2;

double toLinear(int c) { return std::pow(c / 255.0, Gamma); }
int fromLinear(double v) { return static_cast<int>(std::lround(std::pow(v, 1.0 / Gamma) * 255.0)); }
} // namespace

QLinearGradient GammaGradient(QPointF from, QPointF to, QColor c0, QColor c1)
{
    QLinearGradient g(from, to);
    g.setSpread(QGradient::RepeatSpread);
    // Qt interpolates stops in sRGB; enough intermediate stops computed in
    // linear light give the gamma-corrected ramp.
    constexpr int Steps = 16;
    const double r0 = toLinear(c0.red()), g0 = toLinear(c0.green()), b0 = toLinear(c0.blue());
    const double r1 = toLinear(c1.red()), g1 = toLinear(c1.green()), b1 = toLinear(c1.blue());
    // Both ends are included, making 17 stops. Halfway from black to white the linear value 0.5
    // becomes 186, not the 128 of a plain sRGB blend.
    for (int i = 0; i <= Steps; ++i) {
        const double t = static_cast<double>(i) / Steps;
        g.setColorAt(t, QColor(fromLinear(r0 + (r1 - r0) * t), fromLinear(g0 + (g1 - g0) * t),
                               fromLinear(b0 + (b1 - b0) * t)));
    }
    return g;
}

double TextInkWidth(const QFont& font, const QString& text)
{
    if (text.isEmpty())
        return 0.0;
    const QFontMetricsF fm(font);
    const QRectF ink = fm.boundingRect(text);
    // Ink left of the origin adds to the width: an advance of 50 with ink from -2 to 53 gives 55.
    return std::max(fm.horizontalAdvance(text), ink.right()) - std::min(0.0, ink.left());
}

namespace {

// The first of the fitting faces (FitFont) for which `fits` holds; the
// smallest when none does.
template<typename Fits>
QFont firstFitting(const QFont& font, Fits fits)
{
    if (fits(font))
        return font;
    QFont f = font;
    // Condensed first: the letters keep their height.
    for (int stretch = 95; stretch >= MinFitStretch; stretch -= 5) {
        f.setStretch(stretch);
        if (fits(f))
            return f;
    }
    // Then smaller, one pixel at a time.
    const int pixels = font.pixelSize() > 0 ? font.pixelSize()
                                            : static_cast<int>(std::lround(PointsToPixels(font.pointSizeF())));
    // The share is rounded up: 16 pixels may shrink to 12 (11.2), while 10 pixels stop at 8, the
    // fixed minimum. At 8 pixels or less the loop below does not run, and the result is the
    // original size at the tightest stretch.
    const int smallest = std::max(MinFitPixels, static_cast<int>(std::ceil(pixels * MinFitShare)));
    for (int px = pixels - 1; px >= smallest; --px) {
        f.setPixelSize(px);
        if (fits(f))
            return f;
    }
    return f;
}

} // namespace

QFont FitFont(const QFont& font, const QString& text, double width)
{
    return firstFitting(font, [&](const QFont& f) { return TextInkWidth(f, text) <= width; });
}

QFont FitFontInBox(const QFont& font, const QString& text, const QSizeF& box)
{
    return firstFitting(font, [&](const QFont& f) {
        const QFontMetricsF fm(f);
        // Every word must fit a line (a longer one would run over the box),
        // and the wrapped lines the box's height.
        for (const QString& line : text.split(u'\n'))
            for (const QString& word : line.split(u' ', Qt::SkipEmptyParts))
                if (TextInkWidth(f, word) > box.width())
                    return false;
        // The returned rectangle may be larger than the box passed in, which is how a text with
        // too many lines is detected.
        const QRectF r = fm.boundingRect(QRectF(QPointF(0, 0), box), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
        return r.width() <= box.width() && r.height() <= box.height();
    });
}

QFont HeaderFont()
{
    return g_fonts.fontHeader ? *g_fonts.fontHeader : UiFontPoints(9.0, FontStyleBold);
}

void SetNavyText(QWidget* control)
{
    if (!control)
        return;
    // A style sheet left on the control would override the palette set below.
    control->setStyleSheet(QString());
    control->setAutoFillBackground(false);
    QPalette p = control->palette();
    // The disabled group is left alone, so a disabled control keeps its own text colour.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
        for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::ButtonText})
            p.setColor(g, r, NavyColor());
    control->setPalette(p);
}

namespace {

class ProgramStyle : public QProxyStyle
{
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        // The base style draws first, so the outline lies over its edge and the tick stays.
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (element != PE_IndicatorCheckBox || !option || !painter)
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setBrush(Qt::NoBrush);
        painter->setPen((option->state & State_Enabled) ? option->palette.color(QPalette::WindowText)
                                                         : QColor(0x80, 0x80, 0x80));
        // A one-pixel outline covers one pixel more than the rectangle's width and height, so both
        // are reduced by 1 to stay inside the box.
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }
};

} // namespace

QStyle* NewProgramStyle()
{
    return new ProgramStyle;
}

HWND HwndOf(const QWidget* widget)
{
    if (auto* wnd = dynamic_cast<const platform::MessageWindow*>(widget))
        return wnd->GetSafeHwnd();
    return 0;
}

HWND ParentHwnd(const QWidget* control)
{
    // The walk starts at the parent, so a control that is itself a message window does not get its
    // own handle. An ancestor whose handle is 0 is passed over.
    for (const QWidget* w = control ? control->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (HWND h = HwndOf(w))
            return h;
    }
    return 0;
}

} // namespace ui
