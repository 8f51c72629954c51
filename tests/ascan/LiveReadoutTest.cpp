// Both read-out dialogs over a page that shows a live A-scan from the
// simulated instrument on loopback.

#include "ReadoutTestSupport.h"
#include "SimProcess.h"

#include "ascan/CAScanPainter.h"
#include "ascan/CCTL_MeasDisp.h"
#include "ascan/CDLG_MeasDisplay.h"
#include "ascan/CDLG_MutableMeasDisplay.h"
#include "common/Globals.h"
#include "common/IncomingData.h"
#include "link/CClnSocket.h"
#include "link/CInstrumentSession.h"
#include "link/InstrumentConnection.h"
#include "link/InstrumentEntry.h"
#include "support/TestSupport.h"
#include "ui/CDLG_GrayDlg.h"

#include <QCheckBox>
#include <QTimer>

using linktest::SimProcess;
using namespace readouttest;
using testsupport::waitFor;
using M = CBaseMeasure;

namespace {

// Sends a command with no payload: the argument is 0 and the data pointer null, so it suits only
// commands that need neither.
void Send(SentCommand code)
{
    CClnSocket::SendCommand(code, 0, nullptr);
}

// The page: its own A-scan control fed with the instrument's frames, gate A
// evaluated on each, and the values written into whichever read-out a
// dialog shows.
class LivePage : public QWidget, public platform::MessageWindow
{
public:
    // Wires the page in both directions: the setup and its pulser/receiver point at the control,
    // and the control points back at the setup. The three handlers capture this, so they belong to
    // the page's lifetime.
    explicit LivePage(CInstrumentSetup* setup) : m_setup(setup), ascan(new CAScanPainter(this))
    {
        resize(800, 600);
        ascan->Create(QRect(10, 10, 400, 210), this, 1);
        setup->ascanControl = ascan;
        ascan->ownerSetup = setup;
        dynamic_cast<CPulrec*>(setup->GetPulrec())->AttachAScanPainter(ascan);
        // The message carries a pointer to the frame in WPARAM. The samples are copied into last,
        // so evaluate() can run again later without needing a new frame.
        OnMessage(WM_FRAME_DIRECT, [this](WPARAM w, LPARAM) {
            const auto* f = reinterpret_cast<const INCOMING_DATA*>(w);
            // A frame with fewer than 400 samples is neither shown nor counted, because the copy
            // and the control both take exactly 400.
            if (f->sampleCount >= 400 && live) {
                std::copy(f->samples.begin(), f->samples.begin() + 400, last.begin());
                ascan->SetAScan(last.data(), 400);
                evaluate();
                ++frames;
            }
            // One request is sent per handled frame, even for a frame that was too short, so the
            // chain does not stall. Clearing live ends the chain.
            if (live)
                Send(CMD_NEXT_FRAME);
            return LRESULT(0);
        });
        // Handled inside the sender's call, so the read-out already holds new values when a
        // dialog's notification returns.
        OnMessage(WM_MEAS_DISPLAY_CHANGED, [this](WPARAM, LPARAM) {
            ++changed;
            evaluate();
            return LRESULT(0);
        });
        OnMessage(WM_MEAS_DISPLAY_CLOSED, [this](WPARAM, LPARAM) {
            ++closed;
            return LRESULT(0);
        });
    }

    // Measures gate A on the trace in last, formats the five values into texts and draws them into
    // the attached read-out. Both a new frame and a changed setting come through here.
    void evaluate()
    {
        auto* m = dynamic_cast<CBaseMeasure*>(m_setup->GetMeasure());
        m->EvaluateGates(static_cast<const std::int16_t*>(last.data()), 400);
        // This order fixes the indices of texts: 0 is the time, 1 the sound path, 2 the depth, 3 H
        // and 4 V. The table swaps the first two when it shows them.
        const int kinds[5] = {M::MeasTA, M::MeasSA, M::MeasDepthA, M::MeasHA, M::MeasVA};
        for (int i = 0; i < 5; ++i) {
            float v = 0;
            m->FormatMeasValue(v, texts[size_t(i)], kinds[i], 0);
        }
        // The flag 0 selects the plain V(A) caption, and -1000 lies below the -998 limit, so the
        // sixth cell stays blank.
        if (readOut)
            readOut->DrawValues(texts, 0, -1000.0);
    }

    CInstrumentSetup* m_setup;
    CAScanPainter* ascan;
    // Not owned. A test sets it once a dialog exists and must clear it before that dialog goes
    // away, since evaluate() draws through it.
    CCTL_MeasDisp* readOut = nullptr;
    std::array<std::int16_t, 400> last{};
    std::array<QString, 5> texts;
    bool live = true;
    int frames = 0;
    int changed = 0;
    int closed = 0;
};

} // namespace

class LiveReadoutTest : public ReadoutTest
{
protected:
    void SetUp() override
    {
        ReadoutTest::SetUp();
        // Gate output goes to whichever control the setup names at the time of the call. The
        // previous resolver is kept for TearDown.
        m_resolver = ascan::SetGateDisplayResolver(
            [](const CInstrumentSetup* s) -> ascan::IGateDisplay* { return s ? s->ascanControl : nullptr; });
        // Gate A over the whole trace at a low threshold.
        gate(0, 0.0f, 100.0f, 5.0f);
        page = std::make_unique<LivePage>(setupObject.get());
        page->show();

        session = CreateThreadSession();
        // Frames are delivered to this window, so it has to be set before the first frame is
        // requested.
        g_windows.dataWnd = page->GetSafeHwnd();
        // No delay line and a thin part: the back wall echo lies in the
        // shot's window (2 to 12 us).
        sim = std::make_unique<SimProcess>(QStringList{QStringLiteral("--delay-line"), QStringLiteral("0"),
                                                       QStringLiteral("--thickness"), QStringLiteral("20")});
        ASSERT_TRUE(sim->Start());
        link = linktest::ConnectToSim(*sim, [this] { return notices.GetSafeHwnd(); });
        // Waits for both signs of a finished connection: the data socket is up and the connect
        // result has reached notices.
        ASSERT_TRUE(waitFor([&] { return g_link.dataSocket && g_link.dataSocket->IsConnected() && notices.connected; },
                            std::chrono::milliseconds(10000)));
        // The shot table has to be in the session before the shots are counted and their setups
        // and lengths are sent. Acquisition is switched on after that.
        session->AddSetup(&table);
        session->CountShots();
        session->SendShotSetups();
        session->SendShotLengths();
        SetAcquisitionMode(2);
        // This first request starts the chain; the page's frame handler asks for each later frame.
        // A second counted frame therefore proves that the chain runs by itself.
        Send(CMD_NEXT_FRAME);
        ASSERT_TRUE(waitFor([&] { return page->frames >= 2; }, std::chrono::milliseconds(10000)));
    }
    // gtest calls this even when an assertion in SetUp failed, so page and session may still be
    // null here.
    void TearDown() override
    {
        // Stops the page from using frames or requesting more while the link is being dropped.
        if (page)
            page->live = false;
        linktest::DropLink(link);
        if (session)
            session->RemoveSetup(&table);
        DestroyThreadSession();
        g_windows.dataWnd = 0;
        // Lets messages still queued for the page arrive while its window exists.
        testsupport::pump(std::chrono::milliseconds(10));
        // The control is a child of the page and dies with it, so the setup and the
        // pulser/receiver must let go of it before page.reset().
        setupObject->ascanControl = nullptr;
        pulrec()->AttachAScanPainter(nullptr);
        page.reset();
        ascan::SetGateDisplayResolver(m_resolver);
        ReadoutTest::TearDown();
    }

    // Catches the connect result the main dialog would get.
    struct Notices : platform::MessageWindow
    {
        Notices()
        {
            OnMessage(WM_CONNECT_RESULT, [this](WPARAM w, LPARAM) {
                // Any result other than 1 counts as not connected and also clears an earlier
                // success.
                connected = w == 1;
                return LRESULT(0);
            });
        }
        bool connected = false;
    } notices;

    std::unique_ptr<LivePage> page;
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<lnk::InstrumentConnection> link;
    CInstrumentSession* session = nullptr;
    linktest::ShotTableSetup table{1, 400};

private:
    ascan::GateDisplayResolver m_resolver;
};

TEST_F(LiveReadoutTest, FloatingReadOutFollowsTheLiveValues)
{
    param(M::IndexMeasMode)->LoadValue(1.0f);
    CDLG_MeasDisplay dialog(page.get(), page->GetSafeHwnd(), setupObject.get());
    dialog.Create();
    EXPECT_FALSE(dialog.Flank()->isChecked());
    page->readOut = dialog.ReadOut();
    // Counting from here makes the test wait for frames that arrived with the dialog open: with a
    // start of 2 it needs at least 7.
    const int start = page->frames;
    // The table shows what the page measured on its latest frame.
    const auto shows = [&] {
        const auto& cells = dialog.ReadOut()->ShownCells();
        return cells[0].value == page->texts[1] && cells[1].value == page->texts[0]
            && cells[3].value == page->texts[3] && !cells[3].value.isEmpty();
    };
    ASSERT_TRUE(waitFor([&] { return page->frames >= start + 5 && shows(); }, std::chrono::milliseconds(10000)));
    EXPECT_NE(page->texts[0], LangText(111)) << "no echo in gate A";

    // FLANK measures at the crossing; the page evaluates again at once.
    dialog.Flank()->click();
    // The click reaches the page as a direct call, so the mode, the count and the redrawn cells
    // can be checked without waiting.
    EXPECT_EQ(measure()->GetIntValue(M::IndexMeasMode), 0);
    EXPECT_GE(page->changed, 1);
    EXPECT_TRUE(shows());

    platform::SendMessage(dialog.GetSafeHwnd(), WM_KEYPAD_KEY, KEYPAD_ESC);
    ASSERT_TRUE(waitFor([&] { return page->closed == 1; }));
    // Detached before the window is destroyed, so no later frame draws into it.
    page->readOut = nullptr;
    dialog.DestroyWindow();
}

TEST_F(LiveReadoutTest, RegatingDialogFollowsItsOwnGateOnAStoredAScan)
{
    // The latest frame becomes the stored A-scan.
    page->live = false;
    testsupport::pump(std::chrono::milliseconds(50));
    const std::array<std::int16_t, 400> stored = page->last;
    param(M::IndexAThreshold)->LoadValue(5.0f);

    CDLG_MutableMeasDisplay dialog(page.get(), page->GetSafeHwnd(), setupObject.get());
    dialog.SetAScanData(stored.data());
    page->readOut = dialog.ReadOut();
    std::vector<QString> heights, times;
    int thresholdWhileOpen = 0;
    int step = 0;
    // Raise the threshold on the dialog's third control, then close.
    QTimer script;
    script.setInterval(20);
    // The modal run blocks this function, so the timer drives the dialog from inside its event
    // loop. At 20 ms a tick, 2000 ticks give about 40 seconds before the run is cancelled, which
    // then fails the IDOK check.
    int ticks = 0;
    QObject::connect(&script, &QTimer::timeout, [&] {
        // A script that cannot finish must not hold the modal run forever.
        if (++ticks > 2000)
            dialog.EndDialog(IDCANCEL);
        if (!dialog.isVisible())
            return;
        const auto& cells = dialog.ReadOut()->ShownCells();
        if (step == 0) {
            heights.push_back(cells[3].value);
            times.push_back(cells[1].value);
            platform::SendMessage(dialog.GetSafeHwnd(), WM_KEYPAD_KEY, 3);
            for (int i = 0; i < 6; ++i)
                platform::SendMessage(dialog.GetSafeHwnd(), WM_KEYPAD_KEY, KEYPAD_UP);
            // The keys are sent, not posted, so the page has already evaluated and redrawn after
            // the sixth one.
            heights.push_back(cells[3].value);
            times.push_back(cells[1].value);
            thresholdWhileOpen = measure()->GetIntValue(M::IndexAThreshold);
            ++step;
        } else if (step == 1) {
            // Advanced before the key is sent, so a tick that fires while the dialog closes does
            // not send Esc again.
            ++step;
            platform::SendMessage(dialog.GetSafeHwnd(), WM_KEYPAD_KEY, KEYPAD_ESC);
        }
    });
    script.start();
    EXPECT_EQ(DoModalOverGray(page.get(), &dialog), IDOK);
    script.stop();

    ASSERT_EQ(heights.size(), 2u);
    // The stored A-scan's echo shows at first; a higher threshold moves the
    // crossing time (or loses the echo).
    EXPECT_NE(heights[0], LangText(111));
    EXPECT_FALSE(heights[0].isEmpty());
    EXPECT_NE(times[1], times[0]);
    // Six steps up from 5 give 65, which is 10 for each key press.
    EXPECT_EQ(thresholdWhileOpen, 65);
    EXPECT_EQ(dialog.AScan()->GetSampleCount(), 400);
    // Closed: the page's gate and control are back.
    EXPECT_EQ(measure()->GetIntValue(M::IndexAThreshold), 5);
    EXPECT_EQ(setupObject->ascanControl, page->ascan);
    page->readOut = nullptr;
}
