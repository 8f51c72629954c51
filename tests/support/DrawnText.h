#pragma once

// Reading a text back from a grabbed picture by comparing it with the same
// text drawn here in a known font: what the tests of drawn texts use to
// tell a whole text from one cut short or run over its box.

#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <qnamespace.h>

#include <functional>

namespace testsupport {

// Whether a pixel is text ink.
using InkTest = std::function<bool(QRgb)>;

// Ink of one text colour on a lighter or darker face: pixels at most
// `tolerance` away from it in every channel.
InkTest InkOf(QRgb colour, int tolerance = 60);

// The smallest rectangle holding the ink inside area (empty when none).
QRect InkBounds(const QImage& image, const QRect& area, const InkTest& ink);

// How far the ink inside `area` of a picture differs from `text` drawn in
// `font` into a box of area's size with `flags`: the larger of the share of
// the drawn text's ink that the picture lacks and the share of the
// picture's ink that the drawn text lacks, after the two inks' top-left
// corners are put together, a pixel either way counting as a match. 0 for
// the same text; a text cut short, or another one, is far from it. With a
// boxWidth the text is laid out (wrapped) in a box that wide at area's left
// and drawn unclipped, as a text that may run past its box is.
double DrawnTextMismatch(const QImage& shot, const QRect& area, const QString& text, const QFont& font,
                         const InkTest& ink, int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         int boxWidth = 0);

} // namespace testsupport

class CSmallButton;
namespace testing {
class AssertionResult;
}

namespace testsupport {

// A touch button's grabbed face shows its whole text: the navy ink keeps off
// the frame and ring, and reads as the text drawn in the face the button's
// width allows its font (ui::FitFont).
::testing::AssertionResult ShowsWholeText(CSmallButton* button);

} // namespace testsupport
