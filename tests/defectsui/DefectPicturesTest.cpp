// The map's report pictures: the strips of the whole scan and the picture
// of one defect, read pixel by pixel.

#include "cscan/ScanEvaluation.h"
#include "cscan/ScanVolume.h"
#include "defects/DefectRecord.h"
#include "platform/MessageWindow.h"
#include "views/CCTL_DefectsView.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr QRgb ImageGrey = qRgb(40, 40, 40);
constexpr QRgb ImageMark = qRgb(0, 0, 160);
constexpr QRgb Magenta = qRgb(255, 0, 255);   // the unselected pen
constexpr QRgb Green = qRgb(0, 255, 0);       // the selected pen

DefectRecord box(int number, int ls, int le, int ws, int we)
{
    DefectRecord r;
    r.number = number;
    r.lengthStart = std::int16_t(ls);
    r.lengthEnd = std::int16_t(le);
    r.widthStart = std::int16_t(ws);
    r.widthEnd = std::int16_t(we);
    r.depthStart = 10;
    r.depthEnd = 20;
    return r;
}

// 400 x 100 x 50 cells of 1 mm, shown 2 pixels per millimetre in X: images
// of 800 x 150 pixels, image columns 100..109 marked. The map's views are
// 300 pixels wide (12 .. 312), the top view 150 rows (19 .. 169).
struct Pictures
{
    QWidget parent;
    CCTL_DefectsView* map = nullptr;
    ScanVolume volume;
    cscan::ScanImages images;
    DefectList list;

    explicit Pictures(bool flipped)
    {
        volume.rows = 400;
        volume.columns = 100;
        volume.depthCells = 50;
        volume.stepX = volume.stepY = volume.stepDepth = 1.0f;
        volume.extentX = 400.0f;
        volume.extentY = 100.0f;
        volume.extentDepth = 50.0f;
        images.stride = 800;
        images.height = 150;
        images.stripHeight = 100;
        images.amplitude.assign(800 * 150, 10);
        for (int y = 0; y < 150; ++y)
            for (int x = 100; x < 110; ++x)
                images.amplitude[std::size_t(y) * 800 + x] = 200;
        images.distance = images.amplitude;
        images.depthStrip.assign(800 * 100, 10);
        // Defect 1 over the marked columns (50 .. 55 mm), defect 2 in the
        // second strip (260 .. 270 mm).
        list.Append(std::make_unique<DefectRecord>(box(1, 50, 55, 10, 30)));
        list.Append(std::make_unique<DefectRecord>(box(2, 260, 270, 10, 30)));
        parent.resize(400, 400);
        map = new CCTL_DefectsView(&parent);
        map->images = &images;
        map->volume = &volume;
        map->imageWidth = 800;
        map->flipped = flipped ? 1 : 0;
        QVector<QRgb> table(256, qRgb(255, 255, 0));
        table[10] = ImageGrey;
        table[200] = ImageMark;
        map->amplitudeTable = map->distanceTable = map->stripTable = table;
        map->setGeometry(0, 0, 333, 340);
        parent.show();
        QCoreApplication::processEvents();
        map->SetDefects(list.head(), list.count());
        map->ShowLabels(0);
    }
};

QRgb at(const QImage& img, int x, int y)
{
    return img.pixel(x, y) | 0xFF000000u;
}

} // namespace

TEST(DefectMapPictures, StripsCoverTheScanWithEveryFrameInTheUnselectedPen)
{
    for (bool flipped : {false, true}) {
        SCOPED_TRACE(flipped);
        Pictures f(flipped);
        f.map->SelectDefect(1, 0);
        const int scroll = f.map->ScrollX();
        const auto views = f.map->Geometry().topView;
        const QImage screen = f.map->Screen().copy();

        // 2 px/mm, minor ticks 20 px apart: 30 in two views, two strips of 200 mm.
        f.map->PrepareStrips();
        ASSERT_EQ(f.map->StripCount(), 2);
        ASSERT_EQ(f.map->StripWidth(), 400);
        std::vector<QImage> strips;
        int offset = 0;
        while (offset < f.map->GetTotalWidth() && int(strips.size()) < f.map->StripCount())
            strips.push_back(f.map->RenderStrip(&offset));
        ASSERT_EQ(strips.size(), 2u);
        EXPECT_EQ(offset, 800);

        for (const QImage& s : strips) {
            // 400 image columns with their margins; the whole image height
            // above the side view.
            EXPECT_EQ(s.width(), 12 + 400 + 21);
            EXPECT_EQ(s.height(), 297 + 150 - 169 + 50);
        }
        // The strip's images, mirrored as its frames are: x -> left + right - x.
        auto column = [flipped](int c) { return flipped ? 12 + 400 - c : 12 + c; };
        EXPECT_EQ(at(strips[0], column(100), 100), ImageMark);
        EXPECT_EQ(at(strips[0], column(109), 30), ImageMark);
        EXPECT_EQ(at(strips[0], column(99), 100), ImageGrey);
        EXPECT_EQ(at(strips[0], column(110), 100), ImageGrey);
        EXPECT_EQ(at(strips[1], column(0), 100), ImageGrey);
        // The frames' start lines one pixel inside the box, in the
        // unselected pen even for the selected defect 1: image column 101
        // of strip 0 and 121 (pixel 521 of the scan) of strip 1, between the
        // box's rows (10 .. 30 mm at 1.5 rows a millimetre).
        // Frames mirror as the map mirrors them: x -> left + right - x.
        auto frame = [flipped](int c) { return flipped ? 12 + 412 - (12 + c) : 12 + c; };
        for (int y : {130, 150})
            EXPECT_EQ(at(strips[0], frame(101), y), Magenta) << y;
        EXPECT_EQ(at(strips[1], frame(121), 140), Magenta);
        EXPECT_EQ(at(strips[0], frame(121), 140), ImageGrey);

        // The map is left as it was.
        EXPECT_EQ(f.map->ScrollX(), scroll);
        EXPECT_EQ(f.map->GetSelectedDefect(), 1);
        EXPECT_EQ(f.map->Geometry().topView.right, views.right);
        EXPECT_EQ(f.map->Geometry().topView.bottom, views.bottom);
        EXPECT_EQ(f.map->Screen(), screen);
    }
}

TEST(DefectMapPictures, ShorterThanOneStripGivesOneStripToTheImageEnd)
{
    Pictures f(false);
    // A view as wide as the image: one strip holds the whole scan.
    f.map->setGeometry(0, 0, 833, 340);
    QCoreApplication::processEvents();
    f.map->SetDefects(f.list.head(), f.list.count());
    f.map->PrepareStrips();
    ASSERT_EQ(f.map->StripCount(), 1);
    int offset = 0;
    const QImage strip = f.map->RenderStrip(&offset);
    EXPECT_GE(offset, 800);
    EXPECT_EQ(strip.width(), 12 + 800 + 21);
    EXPECT_EQ(at(strip, 12 + 521, 140), Magenta);
    EXPECT_EQ(at(strip, 12 + 799, 100), ImageGrey);
}

TEST(DefectMapPictures, DefectPictureIsBroughtToTheDefectUnmirrored)
{
    for (bool flipped : {false, true}) {
        SCOPED_TRACE(flipped);
        Pictures f(flipped);
        const int scroll = f.map->ScrollX();
        const QImage picture = f.map->RenderDefectPicture(*f.list.head()->next);
        EXPECT_EQ(picture.size(), f.map->size());
        // 25 mm before the defect's start (260 mm): image pixel 470 at the
        // view's left edge, whatever the screen shows and however it is flipped.
        // The start line one pixel inside at 12 + 50 + 1, in the selected pen.
        EXPECT_EQ(at(picture, 63, 140), Green);
        EXPECT_EQ(at(picture, 60, 140), ImageGrey);
        EXPECT_EQ(f.map->ScrollX(), scroll);
    }
}
