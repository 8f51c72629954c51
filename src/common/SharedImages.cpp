/*
 * Turns the compiled-in XPM art into two global arrays, frame pieces and step icons.
 * LoadSharedImages fills them and FreeSharedImages empties them, so DialogFrameBitmap gives a null
 * image before the one and after the other.
 */
#include "common/SharedImages.h"

#include "common/Globals.h"

#include <QPixmap>

#include <iterator>

// Our own art (resources/images, drawn by draw_shell_art.py).
#include "images/bmp131.xpm"
#include "images/bmp132.xpm"
#include "images/bmp133.xpm"
#include "images/bmp134.xpm"
#include "images/bmp135.xpm"
#include "images/bmp136.xpm"
#include "images/bmp137.xpm"
#include "images/bmp138.xpm"
#include "images/ico149.xpm"
#include "images/ico150.xpm"
#include "images/ico151.xpm"
#include "images/ico152.xpm"
#include "images/ico153.xpm"
#include "images/ico154.xpm"
#include "images/ico155.xpm"
#include "images/ico156.xpm"
#include "images/ico157.xpm"
#include "images/ico158.xpm"
#include "images/ico159.xpm"
#include "images/ico160.xpm"

QImage g_dialogFrameBitmaps[8];
QIcon g_ctlBitmaps[12];

namespace {

// Bitmaps 131 to 138, in id order.
const char* const* const FrameArt[8] = {
    bmp131_xpm, bmp132_xpm, bmp133_xpm, bmp134_xpm, bmp135_xpm, bmp136_xpm, bmp137_xpm, bmp138_xpm,
};

// Icons 150, 149, 151 ... 160: the table's order.
const char* const* const IconArt[12] = {
    ico150_xpm, ico149_xpm, ico151_xpm, ico152_xpm, ico153_xpm, ico154_xpm,
    ico155_xpm, ico156_xpm, ico157_xpm, ico158_xpm, ico159_xpm, ico160_xpm,
};

} // namespace

void LoadSharedImages()
{
    // Converted once here to a format QPainter draws quickly, so that painting need not convert.
    for (int i = 0; i < 8; ++i)
        g_dialogFrameBitmaps[i] = QImage(FrameArt[i]).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // QPixmap needs the application object, so loading has to wait until that exists.
    for (int i = 0; i < 12; ++i)
        g_ctlBitmaps[i] = QIcon(QPixmap::fromImage(QImage(IconArt[i])));
}

void FreeSharedImages()
{
    for (QImage& image : g_dialogFrameBitmaps)
        image = QImage();
    // The icons hold pixmaps, which should be gone before the application object is.
    for (QIcon& icon : g_ctlBitmaps)
        icon = QIcon();
    g_style.fontFamilyUi.clear();
    g_style.fontFamilyReportA.clear();
    g_style.fontFamilyReportB.clear();
}

namespace app {

const QImage& DialogFrameBitmap(int id)
{
    // The function returns a reference, so the null image must outlive the call.
    static const QImage none;
    // Id 131 gives index 0 and 138 gives 7; 130 (-1) and 139 (8) fall outside.
    const int index = id - FirstFrameBitmapId;
    if (index < 0 || index >= static_cast<int>(std::size(g_dialogFrameBitmaps)))
        return none;
    return g_dialogFrameBitmaps[index];
}

} // namespace app
