// The harness page against the simulated instrument: the picture on screen
// shows the trace where the frame's samples put it and the gates where their
// parameters put them.

#include "AScanHarnessPage.h"
#include "SimProcess.h"

#include "app/Globals.h"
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

// One shot: elements 1 to 16 with no delays, 30 dB, 400 samples.
struct OneShotSetup : lnk::SessionSetup
{
    OneShotSetup()
        : records(335, 0)
        , lengths(1, ShotSamples)
    {
        std::uint8_t* r = records.data();
        for (int e = 1; e <= 16; ++e) {
            const int b = (64 - e) / 16, k = (64 - 16 * b) - e;
            r[81 * b + 16 + 2 * k + 1] = 1;
            r[81 * b + 49 + 2 * k + 1] = 1;
        }
        r[327] = 175;
        r[328] = 78;
        r[330] = 200;
        r[332] = 200;
        r[334] = 4;
    }
    bool SessionEnabled() const override { return true; }
    int SessionShotCount() const override { return 1; }
    const std::uint8_t* SessionShotRecords() const override { return records.data(); }
    const std::uint16_t* SessionShotLengths() const override { return lengths.data(); }

    std::vector<std::uint8_t> records;
    std::vector<std::uint16_t> lengths;
};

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
        g_dataWnd = page->GetSafeHwnd();
    }
    void TearDown() override
    {
        link.reset();
        delete g_commandSocket;
        delete g_dataSocket;
        g_commandSocket = g_dataSocket = nullptr;
        DestroyThreadSession();
        g_dataWnd = 0;
        g_acqMode = 0;
        g_queuedMode = 0;
        g_instrumentMode = 0;
        page.reset();
        testsupport::pump(10ms);
    }

    CInstrumentSession* session = nullptr;
    std::unique_ptr<ascantest::AScanHarnessPage> page;
    std::unique_ptr<linktest::SimProcess> sim;
    std::unique_ptr<lnk::InstrumentConnection> link;
    OneShotSetup table;
};

} // namespace

TEST_F(AScanLiveTest, TraceAndGatesStandWhereFrameAndParametersPutThem)
{
    sim = std::make_unique<linktest::SimProcess>();
    ASSERT_TRUE(sim->Start());
    lnk::LinkPorts ports;
    ports.tcp = sim->tcpPort();
    ports.unicastLocal = 0;
    ports.discovery.fill(1);
    ports.discovery[0] = sim->udpPort();
    link = std::make_unique<lnk::InstrumentConnection>([this] { return page->GetSafeHwnd(); }, ports);
    auto* entry = new InstrumentEntry;
    entry->address = QStringLiteral("127.0.0.1");
    entry->model = 0;
    link->ConnectToInstrument(entry);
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
