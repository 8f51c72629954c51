#pragma once

#include "common/InstrumentProtocol.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lnk {

// Puts frames (8-byte header, then the payload) back together from a byte
// stream that arrives in pieces of any size. The caller reads straight into
// NextSpan() and reports what arrived with Commit(); a header announcing more
// than the largest frame the protocol carries is a protocol error, and the
// payload buffer grows only as bytes arrive, so a bad length never becomes a
// large allocation.
class FrameReassembler
{
public:
    enum class Result { NeedMore, FrameComplete, ProtocolError };

    struct Span
    {
        std::uint8_t* data;
        std::size_t size;
    };

    explicit FrameReassembler(std::uint32_t maxPayload = MaxFramePayload);

    // Where the next bytes belong: the rest of the header, or the part of the
    // payload that fits the buffer now (never beyond the frame's end).
    Span NextSpan();
    // n bytes were written into the last span.
    Result Commit(std::size_t n);

    // After FrameComplete: the frame's code and length, and its payload
    // (empty for a zero-length frame). TakePayload moves the buffer out so the
    // caller may hand it on and give it back for reuse.
    std::uint32_t Code() const { return m_header.code; }
    std::uint32_t Length() const { return m_header.length; }
    std::vector<std::uint8_t> TakePayload();
    void GiveBack(std::vector<std::uint8_t>&& buffer);
    // Ready for the next frame (after FrameComplete or to drop a partial one).
    void Reset();

    // Some bytes of a frame are in but the frame is not complete.
    bool InFrame() const { return m_headerGot > 0 && !m_complete; }
    std::uint32_t MaxPayload() const { return m_maxPayload; }

private:
    std::uint32_t m_maxPayload;
    std::uint8_t m_headerBytes[FrameHeader::Size] = {};
    std::size_t m_headerGot = 0;
    FrameHeader m_header;
    std::vector<std::uint8_t> m_payload;   // size = bytes the buffer holds room for
    std::size_t m_payloadGot = 0;
    bool m_complete = false;
};

} // namespace lnk
