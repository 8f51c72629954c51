/*
 * Checks the region histogram from its layout arithmetic through the painted picture to the dialog
 * and its printed report. One sample of statistics and pictures feeds both the painter and the
 * dialog. The dialog test does its work from a timer that fires inside exec(): it moves the mouse,
 * presses print twice and closes the dialog with a key, which is what lets exec() return. The
 * report output is replaced on the dialog class, not on one dialog, so it has to be put back at
 * the end. Bar rectangles are in window coordinates, 30 pixels below those of the picture.
 */
#include "common/CLDBReader.h"
#include "platform/Messages.h"
#include "report/CPrinter.h"
#include "report/ReportSurface.h"
#include "views/CDLG_Polygon.h"
#include "views/RegionHistogramLayout.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QTimer>

#include <gtest/gtest.h>

using namespace views;

namespace {

// Bars not named hold 0. The copy does not check the length, so the list may have at most 40
// values.
std::array<float, 40> percentsOf(std::initializer_list<float> p)
{
    std::array<float, 40> a{};
    std::copy(p.begin(), p.end(), a.begin());
    return a;
}

// Statistics of 200 cells: bar 0 holds 60, bar 1 none, bar 2 holds 140.
RegionHistogramData sample(const QString& unit = QStringLiteral("dB"))
{
    RegionHistogramData d;
    cscan::RegionStatistics& s = d.stats;
    s.cellCount = 200;
    s.bars[0] = 60;
    s.bars[2] = 140;
    // Twenty bars need 21 bounds, here from 42.0 down to -40.0; bar i lies between labels i and i
    // + 1.
    for (int i = 0; i <= 20; ++i)
        s.labels << QString::asprintf("%2.1f", 42.0 - 4.1 * i);
    s.axisLetter = QStringLiteral("A");
    s.axisUnit = unit;
    s.inch = unit == QLatin1String("in");
    s.mean = 12.345;
    s.sigma = 1.5;
    s.areaText = QString::fromUtf8("S = 3.99 cm²");
    d.thumbnail = QImage(50, 200, QImage::Format_RGB32);
    d.thumbnail.fill(Qt::red);
    d.reportPicture = QImage(300, 150, QImage::Format_RGB32);
    d.reportPicture.fill(Qt::green);
    d.filePath = QStringLiteral("/data/part 7.sab");
    return d;
}

} // namespace

TEST(RegionHistogramLayout, ScaleBarsAndThumbnail)
{
    // The top of the scale is the highest bar rounded up to a full ten: 30 stays 30, 30.1 becomes
    // 40. Without any cells it is 10, so that the divisions by it still work.
    EXPECT_EQ(ScaleTop(percentsOf({30.0f, 20.0f}), 20), 30);
    EXPECT_EQ(ScaleTop(percentsOf({30.1f}), 20), 40);
    EXPECT_EQ(ScaleTop(percentsOf({}), 20), 10);
    // Zero per cent lies at y = 229 and the full scale is 215 pixels: 10 x 215 / 30 = 71.7 is cut
    // to 71, and 229 - 71 = 158.
    EXPECT_EQ(ScaleY(10, 30), 158);
    EXPECT_EQ(ScaleY(0, 30), 229);

    // The longer side becomes 150: a factor of 0.75 makes 50 into 37.5, cut to 37. The box starts
    // at x = 15, so the centred picture begins at 15 + (150 - 37) / 2 = 71.
    const ThumbPlacement tall = PlaceThumbnail(50, 200);
    EXPECT_EQ(tall.width, 37);
    EXPECT_EQ(tall.height, 150);
    EXPECT_EQ(tall.left, 71);
    EXPECT_EQ(tall.top, 25);
    const ThumbPlacement wide = PlaceThumbnail(300, 100);
    EXPECT_EQ(wide.width, 150);
    EXPECT_EQ(wide.height, 50);
    EXPECT_EQ(wide.left, 15);

    // With 20 bars each starts 16 pixels after the last but is 17 wide, so neighbours share one
    // column.
    const QRect b0 = BarRect(0, 20, 50.0f, 100), b1 = BarRect(1, 20, 50.0f, 100);
    EXPECT_EQ(b0.left(), 200);
    EXPECT_EQ(b0.left() + b0.width(), 217);
    EXPECT_EQ(b1.left(), 216);
    EXPECT_EQ(b1.left() + b1.width(), 233);
    EXPECT_EQ(b0.top() + b0.height(), 230);
    EXPECT_EQ(b0.top(), 229 - 107);   // trunc(50 x 215 / 100)
    EXPECT_TRUE(BarRect(3, 20, 0.0f, 100).isEmpty());
}

TEST(RegionHistogramLayout, TextsAndLabelPushApart)
{
    const QStringList labels{QStringLiteral("42.0"), QStringLiteral("37.9")};
    // Bar 0 needs labels 0 and 1. Bar 1 would need a third label, so its text must be empty
    // instead of reading past the list.
    EXPECT_EQ(ReadoutText(labels, QStringLiteral("dB"), 0, 12.34f), QStringLiteral("42.0 dB ... 37.9 dB, 12.3 %"));
    EXPECT_TRUE(ReadoutText(labels, QStringLiteral("dB"), 1, 5.0f).isEmpty());
    EXPECT_EQ(MeanText(QStringLiteral("D"), QStringLiteral("in"), 0.123), QStringLiteral("D = 0.12 in"));
    EXPECT_EQ(MeanText(QStringLiteral("A"), QStringLiteral("dB"), 12.345), QStringLiteral("A = 12.3 dB"));
    EXPECT_EQ(SpreadText(QStringLiteral("in"), 0.01234), QStringLiteral(" = 0.0123"));
    EXPECT_EQ(SpreadText(QStringLiteral("mm"), 1.234), QStringLiteral(" = 1.23"));
    EXPECT_EQ(RangeFormat(true), QStringLiteral("%4.2f"));
    EXPECT_EQ(RangeFormat(false), QStringLiteral("%3.1f"));

    QRect a(100, 0, 40, 10), b(110, 0, 40, 10);
    PushApart(a, b, true);   // once: 80..120 and 130..170
    EXPECT_EQ(a.left(), 80);
    EXPECT_EQ(b.left(), 130);
    QRect c(100, 0, 40, 10), d(100, 0, 10, 10);
    // Each rectangle moves by half of its own width: after the first move 80..120 and 105..115
    // still overlap, after the second 60..100 and 110..120 no longer do.
    PushApart(c, d, true);   // still overlapping after the first move: moved twice
    EXPECT_EQ(c.left(), 60);
    EXPECT_EQ(d.left(), 110);
    QRect e(100, 0, 40, 10), f(100, 0, 40, 10);
    PushApart(e, f, false);   // along y, by half the heights
    EXPECT_EQ(e.top(), -5);
    EXPECT_EQ(f.top(), 5);
}

TEST(RegionHistogramPicture, LayersBarsAndHatching)
{
    const RegionHistogramData d = sample();
    QImage screen, print;
    std::array<QRect, 40> rects{};
    std::array<float, 40> percents{};
    PaintRegionHistogram(screen, d, false, &rects, &percents);
    PaintRegionHistogram(print, d, true);
    ASSERT_EQ(screen.size(), QSize(550, 270));
    // This corner lies clear of bars, texts and thumbnail and so shows the plain ground: tinted on
    // the screen, white for print.
    EXPECT_EQ(screen.pixel(545, 265), qRgb(228, 240, 255));
    EXPECT_EQ(print.pixel(545, 265), qRgb(255, 255, 255));
    EXPECT_FLOAT_EQ(percents[0], 30.0f);
    EXPECT_FLOAT_EQ(percents[2], 70.0f);
    EXPECT_FALSE(rects[0].isEmpty());
    EXPECT_TRUE(rects[1].isEmpty());   // no cells: no rectangle
    EXPECT_FALSE(rects[2].isEmpty());
    EXPECT_EQ(rects[0].left(), 200);
    EXPECT_EQ(rects[0].top(), 30 + 229 - int(30.0f * 215.0f / 70.0f));   // window coordinates

    // Bar 0 "/" in black, bar 2 (the next with cells) "\" in RGB(1,0,0).
    auto inkOf = [&](const QRect& windowRect, QRgb ink, int& slash, int& backslash) {
        // Back from window to picture coordinates, and two pixels inwards so that the bar's frame
        // is not taken for hatching.
        const QRect r = windowRect.translated(0, -30).adjusted(2, 2, -2, -2);
        slash = backslash = 0;
        for (int y = r.top(); y < r.bottom(); ++y)
            for (int x = r.left() + 1; x < r.right(); ++x) {
                if ((screen.pixel(x, y) & 0xFFFFFF) != (ink & 0xFFFFFF))
                    continue;
                // An ink pixel with another up and to the right belongs to "/", one with another
                // down and to the right to "\". Each bar must show one kind and none of the other.
                slash += (screen.pixel(x + 1, y - 1) & 0xFFFFFF) == (ink & 0xFFFFFF);
                backslash += (screen.pixel(x + 1, y + 1) & 0xFFFFFF) == (ink & 0xFFFFFF);
            }
    };
    int s0, b0, s2, b2;
    inkOf(rects[0], qRgb(0, 0, 0), s0, b0);
    inkOf(rects[2], qRgb(1, 0, 0), s2, b2);
    EXPECT_GT(s0, 0);
    EXPECT_EQ(b0, 0);
    EXPECT_GT(b2, 0);
    EXPECT_EQ(s2, 0);

    // The tall thumbnail: 37 x 150 at (71, 25), framed one pixel outside.
    EXPECT_EQ(screen.pixel(71, 25), qRgb(255, 0, 0));
    // The last pixel of the thumbnail, 71 + 37 - 1 and 25 + 150 - 1; the frame follows at x = 108.
    EXPECT_EQ(screen.pixel(107, 174), qRgb(255, 0, 0));
    EXPECT_EQ(screen.pixel(70, 100), qRgb(0, 0, 0));
    EXPECT_EQ(screen.pixel(108, 100), qRgb(0, 0, 0));
}

TEST(RegionHistogramDialog, HoverReadoutAndPrintChoice)
{
    QWidget view;   // the C-scan view that keeps the dialog
    CDLG_Polygon dlg(&view);
    dlg.SetData(sample());
    bool asked = false;
    // The first press of print is to be refused and the second carried out; the timer's code
    // switches this in between.
    bool cancel = true;
    std::unique_ptr<RecordingSurface> printed;
    CDLG_Polygon::SetReportOutput([&](QWidget*, CPrinter& doc) {
        asked = true;
        if (cancel)
            return false;
        printed = std::make_unique<RecordingSurface>();
        FixedWidthMeasurer m;
        return doc.PrintTo(*printed, m);
    });
    bool stillOpen = false;
    // Queued before exec(), which blocks until the dialog closes, and run by its event loop.
    QTimer::singleShot(0, [&] {
        ASSERT_EQ(dlg.size(), QSize(550, 300));
        const QRect bar = dlg.BarRects()[0];
        QMouseEvent over(QEvent::MouseMove, QPointF(bar.center()), QPointF(dlg.mapToGlobal(bar.center())),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&dlg, &over);
        // Bar 0 holds 60 of the 200 cells, hence 30 per cent.
        EXPECT_EQ(dlg.ReadoutText(), ReadoutText(dlg.Data().stats.labels, QStringLiteral("dB"), 0, 30.0f));
        const QPoint empty(224, 200);   // over bar 1 (216 .. 232): no cells
        QMouseEvent off(QEvent::MouseMove, QPointF(empty), QPointF(dlg.mapToGlobal(empty)), Qt::NoButton,
                        Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&dlg, &off);
        EXPECT_TRUE(dlg.ReadoutText().isEmpty());

        dlg.Button(CDLG_Polygon::IdPrint)->click();   // cancelled: nothing printed, still open
        stillOpen = dlg.isVisible();
        cancel = false;
        dlg.Button(CDLG_Polygon::IdPrint)->click();
        platform::SendMessage(dlg.GetSafeHwnd(), WM_KEYPAD_KEY, 5, 0);   // other keys do nothing
        EXPECT_TRUE(dlg.isVisible());
        platform::SendMessage(dlg.GetSafeHwnd(), WM_KEYPAD_KEY, 17, 0);   // Esc closes as cancel
    });
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
    // The function set above refers to local variables of this test and must not outlive them.
    CDLG_Polygon::SetReportOutput(nullptr);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(stillOpen);
    // Both the texts and the images below are read through this pointer, which stays null if the
    // second press did not print.
    ASSERT_TRUE(printed);
    QStringList words;
    for (const auto& t : printed->texts)
        words << t.text;
    const QString all = words.join(QLatin1Char(' '));
    // Only the first word of each text is looked for, so a text recorded in several pieces still
    // counts.
    for (int id : {393, 356, 357, 358, 359})
        EXPECT_TRUE(all.contains(LangText(id).split(QLatin1Char(' ')).first())) << id;
    EXPECT_TRUE(all.contains(QStringLiteral("Kelmora")));
    EXPECT_TRUE(all.contains(QStringLiteral("7.sab")));
    ASSERT_EQ(printed->images.size(), 2u);
    EXPECT_EQ(printed->images[0].image.pixel(5, 5), qRgb(0, 255, 0));     // the C-scan picture
    EXPECT_EQ(printed->images[1].image.pixel(545, 265), qRgb(255, 255, 255));   // the print layer
    EXPECT_NEAR(printed->images[1].target.width(), 150.0, 0.01);
}
