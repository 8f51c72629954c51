// The harness page against the simulated instrument: the picture on screen
// shows the trace where the frame's samples put it and the gates where their
// parameters put them.

#include "AScanHarnessPage.h"
#include "SimProcess.h"

#include "common/Globals.h"
#include "link/CClnSocket.h"
#include "link/CInstrumentSession.h"
#include "link/InstrumentConnection.h"
#include "link/InstrumentEntry.h"
#include "support/TestSupport.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using testsupport::waitFor;
using namespace std::chrono_literals;

namespace {

constexpr int ShotSamples = 400;

int roundHalfAway(double v)
{
    return static_cast<int>(std::round(v));
}

class AScanLiveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        session = CreateThreadSession();
        page = std::make_unique<ascantest::AScanHarnessPage>();
        page->SetShotLength(ShotSamples);
        page->show();
        g_windows.dataWnd = page->GetSafeHwnd();
    }
    void TearDown() override
    {
        linktest::DropLink(link);
        DestroyThreadSession();
        g_windows.dataWnd = 0;
        page.reset();
        testsupport::pump(10ms);
    }

    CInstrumentSession* session = nullptr;
    std::unique_ptr<ascantest::AScanHarnessPage> page;
    std::unique_ptr<linktest::SimProcess> sim;
    std::unique_ptr<lnk::InstrumentConnection> link;
    linktest::ShotTableSetup table{1, ShotSamples};
};

} // namespace

TEST_F(AScanLiveTest, TraceAndGatesStandWhereFrameAndParametersPutThem)
{
    sim = std::make_unique<linktest::SimProcess>();
    ASSERT_TRUE(sim->Start());
    link = linktest::ConnectToSim(*sim, [this] { return page->GetSafeHwnd(); });
    ASSERT_TRUE(waitFor([&] { return page->ConnectResult() >= 0; }));
    ASSERT_EQ(page->ConnectResult(), 1);
    ASSERT_TRUE(waitFor([&] { return page->InstrumentEvents() == 1; }));

    session->AddSetup(&table);
    session->CountShots();
    session->SendShotSetups();
    session->SendShotLengths();
    SetAcquisitionMode(2);
    page->Run(3);
    ASSERT_TRUE(waitFor([&] { return page->FramesShown() == 3; }, 10s));
    testsupport::pump(50ms);
    ASSERT_EQ(page->FramesShown(), 3);   // the page asked for no more

    const std::vector<std::int16_t>& s = page->ShownSamples();
    ASSERT_EQ(s.size(), static_cast<std::size_t>(ShotSamples));
    CAScanPainter* painter = page->Painter();
    const QImage shot = painter->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.width(), 400);
    ASSERT_EQ(shot.height(), 210);

    // Every sample point on screen is trace green: x = i x 399 / 399,
    // y = 199 - round(s / 1023 x 399); points above the top are cut.
    const QRgb green = qRgb(0, 255, 0);
    int checked = 0;
    for (int i = 0; i < ShotSamples; ++i) {
        const int y = 199 - roundHalfAway(s[static_cast<std::size_t>(i)] / 1023.0 * 399.0);
        if (y < 0 || y > 208)
            continue;
        ++checked;
        EXPECT_EQ(shot.pixel(i, y), green) << "sample " << i << " = " << s[static_cast<std::size_t>(i)];
    }
    EXPECT_GT(checked, ShotSamples / 2);

    // Gate bars: columns round(399 x start) .. round(399 x (start + width))
    // on row 199 - round(threshold / 100 x 199). Gate B is blue, gate A
    // green (the trace may cross either: most of the bar must show).
    struct Bar
    {
        float start, width;
        int threshold;
        QRgb colour;
    };
    const Bar bars[] = {
        {ascantest::AScanHarnessPage::GateAStart, ascantest::AScanHarnessPage::GateAWidth,
         ascantest::AScanHarnessPage::GateAThreshold, green},
        {ascantest::AScanHarnessPage::GateBStart, ascantest::AScanHarnessPage::GateBWidth,
         ascantest::AScanHarnessPage::GateBThreshold, qRgb(64, 64, 255)},
    };
    for (const Bar& b : bars) {
        const int x1 = roundHalfAway(399.0 * b.start);
        const int x2 = roundHalfAway(399.0 * (static_cast<double>(b.start) + b.width));
        const int y = 199 - roundHalfAway(b.threshold / 100.0 * 199.0);
        int on = 0, beside = 0;
        for (int x = x1; x <= x2; ++x) {
            on += shot.pixel(x, y) == b.colour;
            beside += shot.pixel(x, y - 3) == b.colour;
        }
        const int columns = x2 - x1 + 1;
        EXPECT_GE(on, columns * 8 / 10) << "gate at row " << y;
        EXPECT_LT(beside, columns / 2) << "gate at row " << y;
    }
}
