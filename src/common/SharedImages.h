#pragma once

// The images shared by the controls, loaded once at start-up.

#include <QIcon>
#include <QImage>

// Frame pieces of the touch dialogs, by bitmap id - 131: 137 top-left, 138
// top-right, 132 bottom-left, 133 bottom-right corner (6 x 6), 136 top and
// 131 bottom edge (1 x 6), 134 left and 135 right edge (6 x 1 and 6 x 2;
// their top row is stretched).
extern QImage g_dialogFrameBitmaps[8];
constexpr int FirstFrameBitmapId = 131;

// The step icons of the parameter controls, from icons 150, 149, 151 ...
// 160 in this order, 32 x 32.
extern QIcon g_ctlBitmaps[12];

void LoadSharedImages();
// Releases the images and the language's three font families.
void FreeSharedImages();

namespace app {
// The frame piece with that bitmap id (131 to 138); a null image when the
// shared images are not loaded or the id is out of range.
const QImage& DialogFrameBitmap(int id);
}
