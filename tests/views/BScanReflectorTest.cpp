// A point reflector through the whole road: the live setup's own shot table
// (its records are what the instrument receives), a frame from the
// simulated instrument's delay-and-sum model, and the control's picture.
//
// Depth: the probe delay is kept as the focal law gives it; against the
// exact simulator a point shows a little deep (about 0.35 to 0.6 mm with 16
// elements, up to 1.8 mm with 32), never shallow and never sideways. The
// checks allow that much depth, and no lateral offset beyond a pixel.

#include "views/CCTL_BScanDelayKRT.h"

#include "bscan/LiveShotTable.h"
#include "bscan/LiveBScanRules.h"
#include "common/Globals.h"
#include "common/IncomingData.h"
#include "platform/RegistryStore.h"
#include "setup/CFocalLawStraight.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CPulrecParam.h"
#include "setup/CRaysManager.h"
#include "setup/CShotsManager.h"

#include "ImageModel.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <utility>
#include <memory>

namespace {

// The probe delay's offset with 16 elements.
constexpr double MaxDeepMm = 0.6;

struct Blob
{
    int column = -1;
    int row = -1;
};

// The strongest pixel of the composed picture (lowest colour index) below
// the interface echo, which the simulator returns from the part's surface.
Blob strongest(const bscan::KrtImageBuilder& b)
{
    Blob best;
    int lowest = 253;
    const bscan::KrtGeometry& g = b.Geometry();
    const int belowSurface = static_cast<int>(std::ceil(2.0 * (b.Height() - 1) / g.worldHeight));
    for (int r = belowSurface; r < g.dataRows; ++r)
        for (int c = 0; c < b.Width(); ++c) {
            const int v = b.Image()[static_cast<std::size_t>(r) * g.rowStride + c];
            if (v < lowest) {
                lowest = v;
                best = {c, g.surfaceRow + r};
            }
        }
    return best;
}

void mouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, QPoint p)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

} // namespace

class BScanReflector : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::RegistryStore::current().resetToMemory();
        g_link.channelCount = 64;
        setup = std::make_unique<CInstrumentSetup>(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeLiveKrt, 0, false);
        // 16-element apertures focused at the reflector's depth, 10 mm of part.
        for (auto [id, value] : {std::pair{CFocalLawStraight::IdEmitAperture, 16.0f},
                                 std::pair{CFocalLawStraight::IdRcvAperture, 16.0f},
                                 std::pair{CFocalLawStraight::IdEmitFocalDepth, depth},
                                 std::pair{CFocalLawStraight::IdRcvFocalDepth, depth}}) {
            CPulrecParam* p = setup->FindParam(id);
            ASSERT_NE(p, nullptr) << id;
            p->LoadValue(value);
        }
        shots = bscan::LiveShotCount(bscan::ShotTableShapeOf(*setup));
        ASSERT_GT(shots, 2);
        setup->SetShotCount(shots);
        setup->GetRays()->SetRayCount(shots);
        ASSERT_TRUE(bscan::FillLiveShots(*setup, shots, 12.0f, true));
        setup->GetShots()->UpdateOffsets();   // as the page does before it sends the lengths
        ASSERT_GT(setup->GetShots()->GetTotal(), 0);

        // A reflector 6 mm deep (in the 10 mm part) on the middle shot's ray.
        shot = shots / 2;
        const RayRecord* ray = setup->GetRays()->GetRay(shot);
        ASSERT_TRUE(ray && !ray->invalid && ray->points.size() >= 3);
        bool found = false;
        for (std::size_t i = 1; i + 1 < ray->points.size() && !found; ++i) {
            const RayPoint& a = ray->points[i];
            const RayPoint& b = ray->points[i + 1];
            if ((a.z + depth) * (b.z + depth) <= 0.0f && a.z != b.z) {
                const float f = (-depth - a.z) / (b.z - a.z);
                x = a.x + f * (b.x - a.x);
                found = true;
            }
        }
        ASSERT_TRUE(found);

        std::vector<std::array<std::uint8_t, 335>> records(static_cast<std::size_t>(shots));
        std::vector<int> lengths(static_cast<std::size_t>(shots));
        const std::uint8_t* bytes = setup->SessionShotRecords();
        ASSERT_NE(bytes, nullptr);
        for (int i = 0; i < shots; ++i) {
            std::copy(bytes + 335 * i, bytes + 335 * (i + 1), records[static_cast<std::size_t>(i)].begin());
            lengths[static_cast<std::size_t>(i)] = setup->GetShots()->GetShotLength(i);
        }
        sim::PartModel part;
        part.thickness = 10.0;
        part.backWall = 0.0;   // the picture here is about the point
        sim::ImageModel model(sim::ProbeGeometry{}, part, {{x, depth, 0.8}}, 5.0, 0.0, 1);
        model.SetShots(records, lengths);
        model.RenderFrame(0.0, 0.0, false, frame.samples);
        frame.sampleCount = static_cast<std::int32_t>(frame.samples.size());
        ASSERT_EQ(frame.sampleCount, setup->GetShots()->GetTotal());

        host = std::make_unique<QWidget>();
        host->resize(793, 363);
        control = new CCTL_BScanDelayKRT(host.get());
        control->setGeometry(0, 0, 793, 363);
        host->show();
        control->InitShots(setup.get(), static_cast<std::int16_t>(shots), 1, TRUE);
        control->SetPalette(0, 255, 1, 1);
    }
    void TearDown() override
    {
        host.reset();
        setup.reset();
        platform::RegistryStore::current().resetToMemory();
    }

    // The blob against the transformer's pixel of (x, -depth): a pixel
    // sideways, deep by at most MaxDeepMm, never shallow.
    void expectAtReflector(const Blob& b)
    {
        const CViewTransformer& t = control->Transformer();
        const int column = t.PhysToPixelX(x);
        const int row = t.PhysToPixelY(-depth);
        const double mmPerRow = control->Builder().Geometry().worldHeight / (control->ImageHeight() - 1);
        EXPECT_NEAR(b.column, column, 1);
        EXPECT_GE(b.row, row - 1);
        EXPECT_LE(b.row, row + 1 + static_cast<int>(std::ceil(MaxDeepMm / mmPerRow)));
    }

    std::unique_ptr<CInstrumentSetup> setup;
    std::unique_ptr<QWidget> host;
    CCTL_BScanDelayKRT* control = nullptr;
    INCOMING_DATA frame;
    int shots = 0;
    int shot = 0;
    float depth = 6.0f;
    float x = 0.0f;
};

TEST_F(BScanReflector, ShowsWhereItIsFlippedZoomedAndMarked)
{
    ASSERT_EQ(control->VisibleWidth(), 773);
    ASSERT_EQ(control->VisibleHeight(), 343);
    control->SetData(&frame, FALSE);
    const Blob plain = strongest(control->Builder());
    expectAtReflector(plain);
    const int zero = control->Builder().Geometry().columnOfZero;

    // Mirrored about the column of x = 0.
    setup->flipped = 1;
    control->SetZoom(1.0f, TRUE);
    control->SetData(&frame, FALSE);
    const Blob flipped = strongest(control->Builder());
    expectAtReflector(flipped);
    EXPECT_NEAR(flipped.column - control->Builder().Geometry().columnOfZero, -(plain.column - zero), 1);
    setup->flipped = 0;
    control->SetZoom(1.0f, TRUE);
    control->SetData(&frame, FALSE);

    // A zoom box around it: twice the size, the reflector stays in view.
    const QPoint at(plain.column + 20, plain.row + 20);
    control->SetMouseMode(CCTLT_BScan::ModeZoomBox);
    mouse(control, QEvent::MouseButtonPress, Qt::LeftButton, at - QPoint(193, 85));
    mouse(control, QEvent::MouseButtonRelease, Qt::LeftButton, at + QPoint(193, 86));
    EXPECT_NEAR(control->ZoomFactor(), 2.0f, 0.05f);
    control->SetData(&frame, FALSE);
    const Blob zoomed = strongest(control->Builder());
    expectAtReflector(zoomed);
    EXPECT_GE(zoomed.column - control->ScrollX(), 0);
    EXPECT_LT(zoomed.column - control->ScrollX(), control->VisibleWidth());
    EXPECT_GE(zoomed.row - control->ScrollY(), 0);
    EXPECT_LT(zoomed.row - control->ScrollY(), control->VisibleHeight());

    // Marker on it: its shot is locked and its ray drawn in magenta.
    const QPoint over(zoomed.column - control->ScrollX() + 20, zoomed.row - control->ScrollY() + 20);
    control->SetMouseMode(CCTLT_BScan::ModeMarker);
    mouse(control, QEvent::MouseMove, Qt::NoButton, over);
    mouse(control, QEvent::MouseButtonPress, Qt::LeftButton, over);
    mouse(control, QEvent::MouseButtonRelease, Qt::LeftButton, over);
    EXPECT_TRUE(control->MarkerShown());
    EXPECT_NEAR(control->SelectedShot(), shot, 1);
    const QImage picture = control->GetBitmap();
    EXPECT_EQ(picture.pixel(over - QPoint(20, 20)) & 0xFFFFFF, 0xFF00FFu);
}
