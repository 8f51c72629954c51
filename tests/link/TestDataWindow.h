#pragma once

// A plain message window standing in for the page that receives frames and
// replies (the data window) or for the main dialog's shown page.

#include "common/Globals.h"
#include "common/IncomingData.h"
#include "platform/MessageWindow.h"
#include "platform/Messages.h"

#include <QByteArray>

#include <functional>
#include <vector>

namespace linktest {

class TestDataWindow : public platform::MessageWindow
{
public:
    struct Message
    {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        QByteArray bytes;   // copy of a payload passed by pointer
    };

    TestDataWindow()
    {
        for (UINT m : {WM_INSTRUMENT_EVENT, WM_LINK_REFUSED, WM_INSTRUMENT_NOTICE, WM_FRAME_DROPPED,
                       WM_PROBE_CALIB_SAVE_FAILED, WM_CONNECT_RESULT}) {
            OnMessage(m, [this, m](WPARAM w, LPARAM l) {
                messages.push_back({m, w, l, {}});
                if (onMessage)
                    onMessage(messages.back());
                return LRESULT(0);
            });
        }
        for (UINT m : {WM_INSTRUMENT_BLOCK, WM_ENCODER_ID}) {
            OnMessage(m, [this, m](WPARAM w, LPARAM l) {
                messages.push_back({m, w, l, QByteArray(reinterpret_cast<const char*>(w), static_cast<qsizetype>(l))});
                if (onMessage)
                    onMessage(messages.back());
                return LRESULT(0);
            });
        }
        OnMessage(WM_FRAME_DIRECT, [this](WPARAM w, LPARAM) {
            const auto* f = reinterpret_cast<const INCOMING_DATA*>(w);
            directFrames.push_back(*f);
            directPointers.push_back(f->samples.data());
            if (onDirect)
                onDirect(*f);
            return LRESULT(0);
        });
        OnMessage(WM_FRAME_QUEUED, [this](WPARAM w, LPARAM) {
            auto* f = reinterpret_cast<INCOMING_DATA*>(w);
            queuedFrames.push_back(*f);
            if (onQueued)
                onQueued(*f);
            else
                g_frameProcessedEvent.Set();
            return LRESULT(0);
        });
    }

    int Count(UINT message) const
    {
        int n = 0;
        for (const auto& m : messages)
            n += m.message == message ? 1 : 0;
        return n;
    }

    // The last message of that kind (wParam ~0 when there is none).
    WPARAM LastWParam(UINT message) const
    {
        for (auto it = messages.rbegin(); it != messages.rend(); ++it)
            if (it->message == message)
                return it->wParam;
        return ~WPARAM(0);
    }

    std::vector<Message> messages;
    std::vector<INCOMING_DATA> directFrames;
    std::vector<const std::int16_t*> directPointers;
    std::vector<INCOMING_DATA> queuedFrames;
    std::function<void(const Message&)> onMessage;
    std::function<void(const INCOMING_DATA&)> onDirect;
    // When set, the handler does not set the frame-processed event itself.
    std::function<void(INCOMING_DATA&)> onQueued;
};

} // namespace linktest
