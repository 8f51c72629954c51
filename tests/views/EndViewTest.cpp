/*
 * Checks how the end view projects a finished scan onto its depth and column axes, and when its
 * picture is redrawn. SetUp() builds a 50-row scan, sets its cells to no echo and has the end view
 * draw them. The pixel tests then write cells straight into the shared volume and call
 * BuildImage() before reading the result. The others check the view's placement and its share of
 * the report picture.
 */
#include "cscan/CScanViewGeometry.h"
#include "cscan/ScanRecorder.h"
#include "palette/BuildColorTable.h"
#include "platform/RegistryStore.h"
#include "setup/CInstrumentSetup.h"
#include "views/CCTLT_CScan.h"
#include "views/CCTL_EndView.h"
#include "views/FinishedScanView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// The post-processing layout: a finished scan of 50 rows x 8 columns x 30
// depth cells, all scanned without echo, with the end view at the left.
class EndViewInControl : public testing::Test, protected viewtest::FinishedScanView
{
protected:
    void SetUp() override
    {
        // A failed ASSERT inside Build() only leaves Build(), so this wrapper ends SetUp() as well
        // before the view is used half built.
        ASSERT_NO_FATAL_FAILURE(Build(50, true));
        std::fill(volume.cells.begin(), volume.cells.end(), ScanVolume::NoEcho);
        view->SetScanState(3);
        end = view->EndView();
        ASSERT_NE(end, nullptr);
        end->BuildImage();
    }

    // Forces the alpha byte to opaque so that the pixel compares equal to qRgb() values.
    QRgb shown(int x, int y) const { return end->OverlayLayer().pixel(x, y) | 0xFF000000u; }

    CCTL_EndView* end = nullptr;
};

} // namespace

TEST_F(EndViewInControl, SitsLeftOfTheTopViewWithItsHeight)
{
    EXPECT_EQ(view->Layout().L, 163);
    EXPECT_EQ(end->geometry(), QRect(0, 0, 148, 189));
    EXPECT_EQ(end->ImageRect(), QRect(13, 19, 133, 160));
    EXPECT_EQ(end->Image().height, view->ImageHeight());
}

TEST_F(EndViewInControl, NoEchoIsShownGreyAndAStrongCellInItsPaletteColour)
{
    const QRect r = end->ImageRect();
    EXPECT_EQ(shown(r.center().x(), r.center().y()), cscan::NoDataGrey);

    // One row out of 50 is enough to colour the pixel, and the cell's value is the palette index.
    volume.Cells(10, 0)[0] = 0;   // column 0, depth start: bottom right corner
    end->BuildImage();
    EXPECT_EQ(shown(r.right(), r.bottom()), view->Palette()[0] | 0xFF000000u);
    EXPECT_EQ(shown(r.left(), r.bottom()), cscan::NoDataGrey);

    // A column no row ever recorded stays white.
    for (int row = 0; row < volume.rows; ++row)
        std::fill(volume.Cells(row, 7), volume.Cells(row, 7) + volume.depthCells, ScanVolume::NotScanned);
    end->BuildImage();
    EXPECT_EQ(shown(r.center().x(), r.top() + 1), qRgb(255, 255, 255));
    EXPECT_EQ(shown(r.center().x(), r.bottom()), cscan::NoDataGrey);
}

TEST_F(EndViewInControl, SuspendedUntilResetImage)
{
    volume.Cells(3, 7)[29] = 120;   // top left corner
    end->BuildImage();
    const QRect r = end->ImageRect();
    const QRgb before = shown(r.left(), r.top());
    view->SuspendDrawing();
    view->SetPalette(palette::KindGrey, 255, 1, 1);
    EXPECT_EQ(shown(r.left(), r.top()), before);
    end->ResetImage();
    EXPECT_NE(shown(r.left(), r.top()), before);
    EXPECT_EQ(shown(r.left(), r.top()), view->Palette()[120] | 0xFF000000u);
}

TEST_F(EndViewInControl, ReportPictureHoldsTheEndView)
{
    // The end view sits at (0, 0) of the control, so its ImageRect() holds unshifted in the whole
    // picture.
    const QImage whole = view->GetBitmap(0);
    ASSERT_EQ(whole.size(), QSize(578, 375));
    const QRect r = end->ImageRect();
    EXPECT_EQ(whole.pixel(r.center()) | 0xFF000000u, cscan::NoDataGrey);
}
