/*
 * Rebuilds frames through a loop of NextSpan, a read by the caller and Commit. The header fills
 * first and its length then bounds the payload. On FrameComplete the code, length and payload must
 * be taken before NextSpan is called again, because that call resets a finished frame.
 */
#include "link/FrameReassembler.h"

#include <algorithm>

namespace lnk {

namespace {
// First payload allocation; larger frames double from here as bytes arrive.
constexpr std::size_t InitialPayloadRoom = 64 * 1024;
}

FrameReassembler::FrameReassembler(std::uint32_t maxPayload)
    : m_maxPayload(maxPayload)
{
}

FrameReassembler::Span FrameReassembler::NextSpan()
{
    if (m_complete)
        Reset();
    if (m_headerGot < FrameHeader::Size)
        return {m_headerBytes + m_headerGot, FrameHeader::Size - m_headerGot};

    const std::size_t length = m_header.length;
    // Grows only when the present room is full: a 200,000-byte payload starting from an empty
    // buffer gets 65,536, then 131,072, then 200,000 bytes.
    if (m_payloadGot == m_payload.size() && m_payload.size() < length) {
        const std::size_t room = std::max<std::size_t>(m_payload.size() * 2, InitialPayloadRoom);
        m_payload.resize(std::min(room, length));
    }
    return {m_payload.data() + m_payloadGot, m_payload.size() - m_payloadGot};
}

FrameReassembler::Result FrameReassembler::Commit(std::size_t n)
{
    if (n == 0)
        return Result::NeedMore;
    if (m_headerGot < FrameHeader::Size) {
        m_headerGot += std::min(n, FrameHeader::Size - m_headerGot);
        if (m_headerGot < FrameHeader::Size)
            return Result::NeedMore;
        m_header = FrameHeader::Read(m_headerBytes);
        // Checked before any payload room is made. The refused header stays held, so Reset must
        // come before further use.
        if (m_header.length > m_maxPayload)
            return Result::ProtocolError;
        m_payloadGot = 0;
        // A reused buffer may be larger than this frame; trimming it keeps spans inside the frame
        // and the taken payload at its exact length.
        if (m_payload.size() > m_header.length)
            m_payload.resize(m_header.length);
    } else {
        m_payloadGot = std::min(m_payloadGot + n, m_payload.size());
    }
    // With length 0 this is false right after the header, so an empty frame completes without a
    // payload read.
    if (m_payloadGot < m_header.length)
        return Result::NeedMore;
    m_complete = true;
    return Result::FrameComplete;
}

std::vector<std::uint8_t> FrameReassembler::TakePayload()
{
    std::vector<std::uint8_t> out;
    out.swap(m_payload);
    m_payloadGot = 0;
    return out;
}

void FrameReassembler::GiveBack(std::vector<std::uint8_t>&& buffer)
{
    // Keep the larger buffer only while no frame is being filled.
    if (m_headerGot == 0 || m_complete) {
        if (buffer.capacity() > m_payload.capacity())
            m_payload.swap(buffer);
    }
}

void FrameReassembler::Reset()
{
    m_headerGot = 0;
    m_header = FrameHeader{};
    m_payloadGot = 0;
    m_complete = false;
    // The buffer keeps its capacity for the next frame of the same size.
}

} // namespace lnk
