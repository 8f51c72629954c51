// The frame reassembler and the receive router with bytes from the network:
// any stream, cut anywhere, must give whole frames or a protocol error, and
// routing whatever comes out must never read outside a payload.

#include "common/Globals.h"
#include "common/IncomingData.h"
#include "link/CInstrumentSession.h"
#include "link/FrameReassembler.h"
#include "link/InstrumentConnection.h"
#include "platform/MessageWindow.h"
#include "platform/Messages.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A data window that reads every byte it is given.
class Reader : public platform::MessageWindow
{
public:
    Reader()
    {
        auto frame = [this](WPARAM w, LPARAM) {
            const auto* f = reinterpret_cast<const INCOMING_DATA*>(w);
            for (std::int32_t i = 0; i < f->sampleCount; ++i)
                sum += static_cast<std::uint32_t>(f->samples[static_cast<std::size_t>(i)]);
            for (std::int32_t v : f->axisCounts)
                sum += static_cast<std::uint32_t>(v);
            g_frameProcessedEvent.Set();
            return LRESULT(0);
        };
        OnMessage(WM_FRAME_DIRECT, frame);
        OnMessage(WM_FRAME_QUEUED, frame);
        auto bytes = [this](WPARAM w, LPARAM l) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(w);
            for (LPARAM i = 0; i < l; ++i)
                sum += p[i];
            return LRESULT(0);
        };
        OnMessage(WM_INSTRUMENT_BLOCK, bytes);
        OnMessage(WM_ENCODER_ID, bytes);
    }
    std::uint32_t sum = 0;
};

struct World
{
    World()
    {
        static int argc = 1;
        static char name[] = "fuzz_link_frames";
        static char* argv[] = {name, nullptr};
        setenv("XDG_DATA_HOME", (dir.path() + QStringLiteral("/data")).toLocal8Bit().constData(), 1);
        app = new QCoreApplication(argc, argv);
        CreateThreadSession();
        reader = new Reader;
        g_windows.dataWnd = reader->GetSafeHwnd();
    }
    QTemporaryDir dir;
    QCoreApplication* app = nullptr;
    Reader* reader = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static World world;
    if (size < 2)
        return 0;
    // First byte: the link state; second: how the stream is cut.
    g_link.queuedMode = data[0] & 1;
    g_link.ignoreDataFrames = (data[0] >> 1) & 1;
    g_link.acqMode = (data[0] & 4) ? 6 : 0;
    g_link.instrumentMode = 0;
    std::uint32_t cut = data[1] | 1u;
    data += 2;
    size -= 2;

    lnk::FrameReassembler r(1 << 20);
    std::size_t at = 0;
    while (at < size) {
        cut = cut * 1103515245u + 12345u;
        std::size_t piece = std::min<std::size_t>(1 + (cut >> 16) % 300, size - at);
        while (piece > 0) {
            const auto span = r.NextSpan();
            const std::size_t n = std::min(piece, span.size);
            std::memcpy(span.data, data + at, n);
            at += n;
            piece -= n;
            const auto result = r.Commit(n);
            if (result == lnk::FrameReassembler::Result::ProtocolError)
                return 0;
            if (result == lnk::FrameReassembler::Result::FrameComplete) {
                // Exactly sized, so a read past the end is caught.
                std::vector<std::uint8_t> payload = r.TakePayload();
                std::vector<std::uint8_t> exact(payload.begin(), payload.end());
                lnk::RouteInstrumentFrame(r.Code(), exact.empty() ? nullptr : exact.data(),
                                          static_cast<DWORD>(exact.size()));
            }
        }
    }
    QCoreApplication::processEvents();
    return 0;
}
