#pragma once

// The pictures of the touch controls, drawn by the program itself:
//  - bitmaps 258-263 and 271-276: the 15 x 15 scroll arrows (normal,
//    pressed, disabled for up, down, left and right);
//  - icons 169 (open folder), 170 (disk), 213 (cancel mark), 214 (back to
//    the defaults), 216 and 217 (small up and down arrows), 218 (tick),
//    212 (arrow back), 222 (printer), 278 (table), 282 (clear mark),
//    241-253 (the element viewer's zoom, shift and turn buttons), 335
//    (export), 171 (flip sides), 261, 262 and 277 (START idle, armed and
//    finished) and 554 (saved).

#include <QIcon>
#include <QImage>

namespace ui {

// A 15 x 15 scroll-arrow bitmap by resource id; a null image for other ids.
QImage TouchBitmap(int id);

// An icon by resource id; a null icon for ids not drawn here.
QIcon TouchIcon(int id);

} // namespace ui
