/*
 * Shared fixture for the A-scan control tests: it creates the control, renders on request and
 * reads single pixels back. The message recorder keeps notify codes apart from other window
 * messages, so a test can compare each list, order included.
 */
#pragma once

// A 400 x 210 A-scan control made from code, with access to its buffers.

#include "ascan/CAScanPainter.h"
#include "platform/MessageWindow.h"
#include "platform/Messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace ascanpaintertest {

// The listener window, or the parent page, recording what it receives.
class Listener : public platform::MessageWindow
{
public:
    LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override
    {
        if (message == WM_ASCAN_NOTIFY) {
            codes.push_back(static_cast<int>(w));
            sender = l;
        } else {
            messages.push_back(message);
        }
        return 0;
    }
    std::vector<int> codes;
    std::vector<UINT> messages;
    LPARAM sender = 0;
};

class PainterTest : public ::testing::Test
{
protected:
    void make(int w = 400, int h = 210, QWidget* parent = nullptr)
    {
        painter = std::make_unique<CAScanPainter>();
        painter->Create(QRect(0, 0, w, h), parent, 1000);
        if (w != 200 && (w != 400 || h != 210))
            painter->resize(w, h);
    }
    void render() { painter->Render(&painter->Buffer()); }
    int at(const std::uint8_t* bits, int x, int y) const
    {
        // One byte per pixel, with rows Stride() bytes apart, which need not equal the width.
        return bits[static_cast<std::size_t>(y) * painter->Stride() + x];
    }
    // The control is destroyed before the fixture's own destructor runs.
    void TearDown() override { painter.reset(); }

    std::unique_ptr<CAScanPainter> painter;
};

} // namespace ascanpaintertest
