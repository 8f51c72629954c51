// Discovery input from the network: the bytes are cut into datagrams from
// a few senders and fed to the reassembly of CUDPSocket; every delivered
// frame is parsed as a discovery reply. Reassembly must stay within its
// bounds, and a parsed reply must have come from a payload that holds it.
#include "link/CUDPSocket.h"
#include "link/Discovery.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

DWORD g_clock = 0;
DWORD Clock()
{
    return g_clock;
}

void OnFrame(void*, const QString&, std::uint16_t, std::uint32_t, const BYTE* payload, DWORD length)
{
    if (length > CUDPSocket::MaxPayload)
        std::abort();
    lnk::DiscoveryReply reply;
    if (lnk::ParseDiscoveryReply(payload, length, reply)) {
        const int n = static_cast<std::int16_t>(payload[0] | (payload[1] << 8));
        if (n < 0 || static_cast<DWORD>(n) + 3 > length || reply.name.size() > lnk::MaxInstrumentNameChars)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CUDPSocket socket;
    socket.SetClock(&Clock);
    socket.SetCallback(nullptr, &OnFrame);
    g_clock = 0;
    static const QString senders[2] = {QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")};
    // Each datagram: one control byte (sender, port, clock step), a 16-bit
    // length, then that many bytes.
    std::size_t at = 0;
    while (at + 3 <= size) {
        const BYTE control = data[at];
        std::size_t len = static_cast<std::size_t>(data[at + 1] | (data[at + 2] << 8));
        at += 3;
        if (len > size - at)
            len = size - at;
        g_clock += (control >> 4) * 700u;
        socket.OnDatagram(senders[control & 1], static_cast<std::uint16_t>(11025 + ((control >> 1) & 3)), data + at,
                          static_cast<int>(len));
        at += len;
        if (socket.PendingCount() > CUDPSocket::MaxPending)
            std::abort();
    }
    return 0;
}
