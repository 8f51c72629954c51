/*
 * Tests CCtlT_Base through a small subclass with a settable clock, a render counter and a palette
 * whose green part can be changed. The tests cover the pixel buffer's size and stride, the
 * throttled redraw, the bitmap copy with its border, the display through the palette, and the
 * stored settings with the codes returned for records that are refused.
 */
#include "platform/Messages.h"
#include "ui/CCtlT_Base.h"

#include "support/TestSupport.h"

#include <QBuffer>
#include <QWindow>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// A control with a clock the test sets and a picture it counts.
class TestControl : public CCtlT_Base
{
public:
    TestControl()
    {
        resize(54, 34);   // client 50 x 30
    }
    void Render(DibBuffer* buffer) override
    {
        ++renders;
        // Red is drawn in paint mode 1 alone, so a test in mode 2 sees the buffer's fill bytes
        // through the palette instead.
        if (paintMode == 1)
            buffer->memDc.fill(QColor(255, 0, 0));
    }
    void SetPalette(QRgb* colors, int count) override
    {
        // The red part carries the index, so the red of a shown pixel tells which palette entry it
        // came from.
        for (int i = 0; i < count; ++i)
            colors[i] = qRgb(i, paletteGreen, 0);
    }

    long long now = 0;
    int renders = 0;
    int paletteGreen = 0;

protected:
    long long ReadCounter() const override { return now; }
};

constexpr long long Ms = 1000;   // counter ticks per millisecond

QByteArray store(CCtlT_Base& control)
{
    QBuffer device;
    device.open(QIODevice::WriteOnly);
    CArchive ar(&device, CArchive::store);
    EXPECT_EQ(control.Serialize(ar), 0);
    return device.data();
}

// Returns Serialize's code unchecked, since callers also load records that must fail. The bytes
// are taken by value because QBuffer needs an array it can point to.
int load(CCtlT_Base& control, QByteArray bytes)
{
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    CArchive ar(&device, CArchive::load);
    return control.Serialize(ar);
}

} // namespace

TEST(ViewControlBase, StrideRoundsRowsUpToFourBytes)
{
    // A row's bits are rounded up to a multiple of 32: 13 pixels of 8 bits are 104 bits, rounded
    // to 128, so 16 bytes; 33 pixels of 1 bit round to 64 bits, so 8 bytes.
    struct { int width, bpp, stride; } cases[] = {
        {1, 8, 4}, {13, 8, 16}, {16, 8, 16}, {10, 24, 32}, {3, 32, 12}, {33, 1, 8}, {0, 8, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CCtlT_Base::ComputeStride(c.width, c.bpp), c.stride) << c.width << " x " << c.bpp;
}

TEST(ViewControlBase, BufferFollowsTheClientSize)
{
    TestControl control;
    control.fillIndex = 7;
    control.show();
    EXPECT_EQ(control.ClientWidth(), 50);
    EXPECT_EQ(control.ClientHeight(), 30);
    const DibBuffer& b = control.Buffer();
    EXPECT_EQ(b.stride, 52);
    ASSERT_EQ(b.bits.size(), std::size_t(30 * 52));
    EXPECT_EQ(b.colors.size(), 256u);
    EXPECT_EQ(b.colors[200], qRgb(200, 0, 0));   // from SetPalette
    // The fill covers the padding as well: all 52 bytes of each row, not just the 50 that hold
    // pixels.
    EXPECT_EQ(std::count(b.bits.begin(), b.bits.end(), 7), 30 * 52);

    // The frame takes 4 pixels each way, so the client is 13 x 10 and a row of 13 bytes is padded
    // to 16.
    control.resize(17, 14);
    EXPECT_EQ(control.Buffer().stride, 16);
    EXPECT_EQ(control.Buffer().bits.size(), std::size_t(10 * 16));
}

TEST(ViewControlBase, ThrottledRedrawDropsRequestsWithinTheInterval)
{
    TestControl control;
    control.show();
    // The count starts once the window is exposed; otherwise its first paint could add a render
    // between the checks.
    ASSERT_TRUE(testsupport::waitFor([&] { return control.windowHandle() && control.windowHandle()->isExposed(); }));
    control.minRedrawInterval = 50;
    // Far enough from the clock's start at 0 that the first request lies outside the 50 ms
    // interval.
    control.now = 10000 * Ms;

    const int before = control.renders;
    control.ThrottledRedraw();
    EXPECT_EQ(control.renders, before + 1);
    control.now += 10 * Ms;
    control.ThrottledRedraw();
    EXPECT_EQ(control.renders, before + 1);      // 10 ms later: dropped
    control.now += 50 * Ms;
    platform::SendMessage(control.GetSafeHwnd(), WM_CTL_REDRAW);
    EXPECT_EQ(control.renders, before + 2);      // 60 ms after the last redraw

    // An interval of 0 turns the throttle off: two requests at the same clock time both render.
    control.minRedrawInterval = 0;
    control.ThrottledRedraw();
    control.ThrottledRedraw();
    EXPECT_EQ(control.renders, before + 4);
}

TEST(ViewControlBase, CopyToBitmapAddsTheBorder)
{
    TestControl control;
    control.show();
    QImage bitmap;
    ASSERT_TRUE(control.CopyToBitmap(bitmap));
    EXPECT_EQ(bitmap.size(), QSize(50 + 4, 30 + 4));
    // The client's first and last pixels, moved by the 2 pixel border: 49 + 2 = 51 and 29 + 2 =
    // 31. The points checked after them lie one pixel outside.
    EXPECT_EQ(bitmap.pixel(2, 2), qRgb(255, 0, 0));
    EXPECT_EQ(bitmap.pixel(51, 31), qRgb(255, 0, 0));
    EXPECT_NE(bitmap.pixel(1, 1), qRgb(255, 0, 0));
    EXPECT_NE(bitmap.pixel(52, 32), qRgb(255, 0, 0));
}

TEST(ViewControlBase, PaintModeTwoShowsThePixelBytesThroughThePalette)
{
    TestControl control;
    control.paintMode = 2;
    control.fillIndex = 9;
    control.show();
    EXPECT_EQ(control.grab().toImage().pixel(10, 10), qRgb(9, 0, 0));

    // The pixel bytes stay at 9; the message alone must make the control fetch its colours again.
    control.paletteGreen = 100;
    platform::SendMessage(control.GetSafeHwnd(), WM_CTL_PALETTE_CHANGED);
    EXPECT_EQ(control.grab().toImage().pixel(10, 10), qRgb(9, 100, 0));
}

TEST(ViewControlBase, SettingsRoundTripAndRefuseOtherClassesAndNewerVersions)
{
    TestControl a;
    a.backgroundColor = 0x00123456;
    a.reserved = 77;
    a.minRedrawInterval = 40;
    a.hasBorder = 1;
    a.clearBeforeRender = 1;
    a.paintMode = 2;
    a.windowClassName = QStringLiteral("BScanPainter");
    const QByteArray bytes = store(a);

    TestControl b;
    ASSERT_EQ(load(b, bytes), 0);
    EXPECT_EQ(b.backgroundColor, 0x00123456u);
    EXPECT_EQ(b.reserved, 77u);
    EXPECT_EQ(b.minRedrawInterval, 40u);
    EXPECT_EQ(b.hasBorder, 1);
    EXPECT_EQ(b.clearBeforeRender, 1);
    EXPECT_EQ(b.paintMode, 2);
    EXPECT_EQ(b.windowClassName, QStringLiteral("BScanPainter"));

    // Writes a header with no settings after it, which is enough for a refusal: 3 for another
    // class, 4 for a newer version.
    auto schema = [](const QString& name, std::uint32_t version) {
        QBuffer device;
        device.open(QIODevice::WriteOnly);
        CArchive ar(&device, CArchive::store);
        SerializeSchema(ar, name, version);
        return device.data();
    };
    TestControl c;
    EXPECT_EQ(load(c, schema(QStringLiteral("CAScanPainter"), 1)), 3);
    EXPECT_EQ(load(c, schema(QStringLiteral("CCtlT_Base"), 2)), 4);

    // A record cut short is a read error and changes nothing.
    EXPECT_EQ(load(c, bytes.left(bytes.size() - 3)), 1);
    // The cut record held 2 and another class name, so the defaults seen here show that nothing
    // read before the cut was applied.
    EXPECT_EQ(c.paintMode, 1);
    EXPECT_EQ(c.windowClassName, QStringLiteral("AScanPainter"));
}
