/*
 * Feeds frames arriving as window messages to an A-scan painter. Run sends the first request;
 * after that onFrame keeps the chain going, each displayed frame triggering the next request.
 */
#include "AScanHarnessPage.h"

#include "common/IncomingData.h"
#include "link/CClnSocket.h"
#include "platform/Messages.h"

#include <algorithm>

namespace ascantest {

AScanHarnessPage::AScanHarnessPage(QWidget* parent)
    : QWidget(parent)
{
    resize(420, 230);
    m_painter = new CAScanPainter();
    m_painter->Create(QRect(0, 0, 400, 210), this, 1000);
    m_painter->SetGate(0, 1, GateAStart, GateAWidth, GateAThreshold);
    m_painter->SetGate(1, 1, GateBStart, GateBWidth, GateBThreshold);

    OnMessage(WM_CONNECT_RESULT, [this](WPARAM w, LPARAM) {
        m_connectResult = static_cast<int>(w);
        return LRESULT(0);
    });
    OnMessage(WM_INSTRUMENT_EVENT, [this](WPARAM, LPARAM) {
        ++m_events;
        return LRESULT(0);
    });
    OnMessage(WM_FRAME_DIRECT, [this](WPARAM w, LPARAM) {
        onFrame(reinterpret_cast<const INCOMING_DATA*>(w));
        return LRESULT(0);
    });
}

void AScanHarnessPage::Run(int count)
{
    m_wanted = count;
    m_shown = 0;
    CClnSocket::SendCommand(CMD_NEXT_FRAME, 0, nullptr);
}

void AScanHarnessPage::onFrame(const INCOMING_DATA* frame)
{
    // A null frame is not counted and requests no successor, so the chain pauses here.
    if (!frame)
        return;
    // The announced count is capped by the samples really held, keeping the copy below in bounds.
    const int available = std::min<int>(frame->sampleCount, static_cast<int>(frame->samples.size()));
    // With a shot length of 400, a 1000-sample frame gives 400; a negative count gives 0.
    const int n = std::clamp(m_shotLength > 0 ? std::min(m_shotLength, available) : available, 0, CAScanPainter::MaxSamples);
    m_lastSamples.assign(frame->samples.begin(), frame->samples.begin() + n);
    m_painter->SetAScan(m_lastSamples.data(), n);
    ++m_shown;
    // With 3 wanted, frames 1 and 2 request another, frame 3 does not.
    if (m_wanted == 0 || m_shown < m_wanted)
        CClnSocket::SendCommand(CMD_NEXT_FRAME, 0, nullptr);
}

} // namespace ascantest
