#pragma once

// Shared look and plumbing of the touch controls: fonts at the fixed 96 DPI,
// the page colours, and the handle of the window a control reports to.

#include "platform/WinTypes.h"

#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QPointF>
#include <QRect>
#include <QSizeF>
#include <QString>

class QStyle;
class QWidget;

namespace ui {

// Page background (g_style.pageBrush) and the navy of static texts and frames.
QColor PageColor();
inline QColor NavyColor() { return QColor(0x00, 0x00, 0x80); }
// Navy text on the page behind it for a static text, a check box or a
// radio button. Set through the palette: a style sheet would take the
// style's own drawing of the boxes' squares and the buttons' circles away,
// and an unticked one would show nothing.
void SetNavyText(QWidget* control);

// The program's style (the application's, owned by the caller): the
// platform's own, with a check box's square outlined in the box's text
// colour (a mid grey while disabled). The platform draws the square's edge
// in a shade of the ground behind it, which on the page colour left an
// unticked box all but invisible.
QStyle* NewProgramStyle();

// The least size of a touch target on the instrument's screen: that of the
// push buttons of the pages and dialogs (BACK, OPEN, SAVE, CANCEL, APPLY),
// whose height the language list's rows have too. Room for a fingertip.
constexpr int TouchTargetWidth = 70;
constexpr int TouchTargetHeight = 40;

// GDI+ font style bits.
constexpr int FontStyleRegular = 0;
constexpr int FontStyleBold = 1;
constexpr int FontStyleItalic = 2;
constexpr int FontStyleUnderline = 4;
constexpr int FontStyleStrikeout = 8;

// Points to pixels at the fixed 96 DPI.
constexpr double PointsToPixels(double points) { return points * 96.0 / 72.0; }

// Dialog units of a template to pixels, with the fixed base units of the
// 8-point dialog font (6 x 13 pixels): x * 6 / 4 and y * 13 / 8, rounded.
QRect MapDialogRect(const QRect& dialogUnits);

// The language's first font family (what every owner-drawn text uses).
QString UiFontFamily();

// A font of the UI family sized in pixels (fractions rounded) with a GDI+
// style, anti-aliased and grid-fitted.
QFont UiFontPixels(double pixels, int style);
// The same sized in points at 96 DPI.
QFont UiFontPoints(double points, int style);

// A font in which a one-line text fits `width` pixels of ink: the font
// itself when the text fits, else the same face condensed (down to
// MinFitStretch per cent) and then, still condensed, smaller (down to
// MinFitShare of its size, not below MinFitPixels), the largest that fits.
// Where a control's width is fixed and a text of the language file is
// wider than that in our font, this keeps the text whole. A text that fits
// in no such face gets the smallest one (the caller cuts it).
constexpr int MinFitStretch = 70;
constexpr double MinFitShare = 0.7;
constexpr int MinFitPixels = 8;
QFont FitFont(const QFont& font, const QString& text, double width);
// The same for a text wrapped at its blanks and line breaks into a box.
QFont FitFontInBox(const QFont& font, const QString& text, const QSizeF& box);

// The width of a one-line text's ink in a font: its advance, or more where
// the last glyph reaches beyond it.
double TextInkWidth(const QFont& font, const QString& text);

// The 9-point bold header font of the menu bar and its pop-ups.
QFont HeaderFont();

// A linear gradient between two points that repeats beyond them and blends
// in linear light (gamma 2.2), as the touch controls' faces are drawn.
QLinearGradient GammaGradient(QPointF from, QPointF to, QColor c0, QColor c1);

// Handle of the nearest ancestor widget that is a message window (the
// control's parent in the message sense); 0 when there is none.
HWND ParentHwnd(const QWidget* control);

// Handle of a widget that is a message window, else 0.
HWND HwndOf(const QWidget* widget);

} // namespace ui
