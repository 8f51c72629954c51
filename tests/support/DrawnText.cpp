/*
 * Judges from a picture whether a text was drawn whole. InkBounds finds the text-coloured pixels,
 * maskOf turns them into a bitmap with its origin at the top-left of the ink, and
 * DrawnTextMismatch compares the picture's mask with that of a fresh drawing of the same text.
 * ShowsWholeText grabs a button and checks the ink's position and width before that comparison, so
 * a failure names its cause.
 */
#include "support/DrawnText.h"

#include "ui/CSmallButton.h"
#include "ui/TouchStyle.h"

#include <QFontMetricsF>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace testsupport {

namespace {

// The ink of an area as a mask with its top-left ink pixel at (0, 0).
struct Mask
{
    int w = 0, h = 0;
    std::vector<bool> on;
    bool at(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h && on[std::size_t(y * w + x)]; }
    // Accepts ink one pixel off in any direction, since antialiasing and rounding can shift an
    // edge. at() answers false outside the mask, so probing past its borders needs no check here.
    bool near(int x, int y) const
    {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (at(x + dx, y + dy))
                    return true;
        return false;
    }
    int count() const { return int(std::count(on.begin(), on.end(), true)); }
};

Mask maskOf(const QImage& image, const QRect& area, const InkTest& ink)
{
    Mask m;
    const QRect b = InkBounds(image, area, ink);
    if (b.isEmpty())
        return m;
    m.w = b.width();
    m.h = b.height();
    m.on.assign(std::size_t(m.w * m.h), false);
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x)
            m.on[std::size_t(y * m.w + x)] = ink(image.pixel(b.left() + x, b.top() + y));
    return m;
}

// The share of a's ink with no ink of b at or next to it.
double missing(const Mask& a, const Mask& b)
{
    const int n = a.count();
    // Without ink there is nothing to divide by, and an empty mask counts as a full mismatch
    // instead of a match.
    if (n == 0)
        return 1.0;
    int lacking = 0;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x)
            if (a.at(x, y) && !b.near(x, y))
                ++lacking;
    return double(lacking) / n;
}

} // namespace

InkTest InkOf(QRgb colour, int tolerance)
{
    // Captured by value, because the returned test outlives this call's arguments.
    return [colour, tolerance](QRgb p) {
        return std::abs(qRed(p) - qRed(colour)) <= tolerance && std::abs(qGreen(p) - qGreen(colour)) <= tolerance
               && std::abs(qBlue(p) - qBlue(colour)) <= tolerance;
    };
}

QRect InkBounds(const QImage& image, const QRect& area, const InkTest& ink)
{
    const QRect r = area & image.rect();
    // The limits start inside out, just past the opposite edges, so the first ink pixel sets all
    // four; with none found, right stays below left.
    int left = r.right() + 1, right = r.left() - 1, top = r.bottom() + 1, bottom = r.top() - 1;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (ink(image.pixel(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return right < left ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

double DrawnTextMismatch(const QImage& shot, const QRect& area, const QString& text, const QFont& font,
                         const InkTest& ink, int flags, int boxWidth)
{
    QImage drawn(area.size(), QImage::Format_RGB32);
    drawn.fill(Qt::white);
    {
        // The painter has its own scope because it must have finished before the image is read.
        QPainter p(&drawn);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(font);
        p.setPen(Qt::black);
        if (boxWidth > 0)
            p.drawText(QRect(0, 0, boxWidth, drawn.height()), flags | Qt::TextDontClip, text);
        else
            p.drawText(drawn.rect(), flags, text);
    }
    // Tolerance 110 keeps strokes up to that grey and drops paler antialiased edges.
    const Mask own = maskOf(drawn, drawn.rect(), InkOf(qRgb(0, 0, 0), 110));
    const Mask seen = maskOf(shot, area, ink);
    // Both directions are needed: a cut text's ink is found in the whole one, so it is the first
    // share that exposes it, while surplus ink in the picture shows in the second.
    return std::max(missing(own, seen), missing(seen, own));
}

} // namespace testsupport

namespace testsupport {

::testing::AssertionResult ShowsWholeText(CSmallButton* button)
{
    if (!button)
        return ::testing::AssertionFailure() << "no button";
    const QString text = button->text();
    const int w = button->width(), h = button->height();
    const QImage img = button->grab().toImage();
    QRect face(2, 2, w - 4, h - 4);
    if (!button->image.isNull() && button->imageHeight > 0) {
        // The text row under the icon, as the button lays them out.
        const double t = QFontMetricsF(ui::UiFontPoints(button->fontSize, button->fontStyle)).height();
        // Icon and text are centred as one stack: with h 80, t 20 and an icon 32 high, the gap
        // above is 14 and the text row starts at 46.
        const int top = int(std::lround((h - t - button->imageHeight) * 0.5)) + button->imageHeight;
        face.setTop(top);
        face.setBottom(h - 3);
    }
    const InkTest navy = InkOf(qRgb(0, 0, 0x80));
    const QRect ink = InkBounds(img, face, navy);
    if (ink.isEmpty())
        return ::testing::AssertionFailure() << qPrintable(text) << ": no text ink";
    // The face spans x 2 to w - 3, so ink in either outermost column fails; what remains is the w
    // - 6 columns the font is fitted to below.
    if (ink.left() < 3 || ink.right() > w - 4)
        return ::testing::AssertionFailure() << qPrintable(text) << ": ink from x " << ink.left() << " to " << ink.right()
                                             << " on a face " << w << " wide (cut at its edge)";
    const QFont fitted = ui::FitFont(ui::UiFontPoints(button->fontSize, button->fontStyle), text, w - 6);
    // A text cut at a character leaves its last letters out: its ink is
    // narrower than the whole text's in the face it is drawn in.
    const double whole = QFontMetricsF(fitted).tightBoundingRect(text).width();
    if (ink.width() < whole - 3)
        return ::testing::AssertionFailure() << qPrintable(text) << ": ink " << ink.width() << " px wide where the whole text is "
                                             << whole << " (cut)";
    const double mismatch = DrawnTextMismatch(img, face, text, fitted, navy);
    if (mismatch > 0.15)
        return ::testing::AssertionFailure() << qPrintable(text) << ": reads " << mismatch << " off the whole text";
    return ::testing::AssertionSuccess();
}

} // namespace testsupport
