#pragma once

// A small page that shows the live A-scan of the first shot of each frame
// the instrument sends, with gates A and B, asking for frames one by one
// (direct mode) until it has shown the number it was told to.

#include "ascan/CAScanPainter.h"
#include "platform/MessageWindow.h"

#include <QWidget>

#include <vector>

struct INCOMING_DATA;

namespace ascantest {

class AScanHarnessPage : public QWidget, public platform::MessageWindow
{
public:
    explicit AScanHarnessPage(QWidget* parent = nullptr);

    // Samples of the first shot in each frame (0: the whole frame).
    void SetShotLength(int n) { m_shotLength = n; }
    // Shows frames until `count` have been shown (0: keeps going).
    void Run(int count);
    int FramesShown() const { return m_shown; }
    int ConnectResult() const { return m_connectResult; }
    int InstrumentEvents() const { return m_events; }
    // The samples of the picture on screen now.
    const std::vector<std::int16_t>& ShownSamples() const { return m_lastSamples; }
    CAScanPainter* Painter() const { return m_painter; }

    // Gate positions of the page.
    static constexpr float GateAStart = 0.2f;
    static constexpr float GateAWidth = 0.3f;
    static constexpr std::int16_t GateAThreshold = 40;
    static constexpr float GateBStart = 0.6f;
    static constexpr float GateBWidth = 0.25f;
    static constexpr std::int16_t GateBThreshold = 70;

private:
    void onFrame(const INCOMING_DATA* frame);

    CAScanPainter* m_painter = nullptr;
    std::vector<std::int16_t> m_lastSamples;
    int m_wanted = 0;
    int m_shown = 0;
    int m_connectResult = -1;
    int m_events = 0;
    int m_shotLength = 0;
};

} // namespace ascantest
