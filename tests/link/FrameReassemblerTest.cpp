/*
 * Checks that a byte stream cut at arbitrary places comes back as the frames it was built from,
 * and that the length limit holds. Frame() builds the wire form, and FeedInPieces() plays the
 * socket: ask for a span, fill part of it, commit that many bytes, and take the payload when a
 * frame is complete.
 */
#include "link/FrameReassembler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

using lnk::FrameReassembler;

namespace {

struct Got
{
    std::uint32_t code;
    std::vector<std::uint8_t> payload;
};

// The payload starts at seed and rises by 7 modulo 256: seed 1 gives 1, 8, 15. Neighbouring bytes
// differ, so a lost or shifted byte shows in the comparison.
std::vector<std::uint8_t> Frame(std::uint32_t code, std::size_t length, std::uint8_t seed)
{
    std::vector<std::uint8_t> f(8 + length);
    FrameHeader{code, static_cast<std::uint32_t>(length)}.Write(f.data());
    for (std::size_t i = 0; i < length; ++i)
        f[8 + i] = static_cast<std::uint8_t>(seed + i * 7);
    return f;
}

// Feeds the stream in pieces of the given sizes (cycled), the way the socket
// does: never more than the current span asks for.
std::vector<Got> FeedInPieces(FrameReassembler& r, const std::vector<std::uint8_t>& stream,
                              const std::vector<std::size_t>& pieces, bool* error = nullptr)
{
    std::vector<Got> out;
    std::size_t at = 0, k = 0;
    while (at < stream.size()) {
        std::size_t piece = std::min(pieces[k++ % pieces.size()], stream.size() - at);
        while (piece > 0) {
            const auto span = r.NextSpan();
            // A piece larger than the span is spread over several rounds, each with a fresh span.
            const std::size_t n = std::min(piece, span.size);
            std::memcpy(span.data, stream.data() + at, n);
            at += n;
            piece -= n;
            const auto res = r.Commit(n);
            if (res == FrameReassembler::Result::ProtocolError) {
                if (error)
                    *error = true;
                return out;
            }
            if (res == FrameReassembler::Result::FrameComplete) {
                // Braces evaluate left to right, so the code is read before the payload is moved
                // out. Length() is checked afterwards and must still hold the finished frame's
                // length.
                out.push_back({r.Code(), r.TakePayload()});
                EXPECT_EQ(out.back().payload.size(), r.Length());
            }
        }
    }
    return out;
}

} // namespace

TEST(FrameReassembler, FramesComeBackExactlyWhateverTheReadSizes)
{
    std::vector<std::uint8_t> stream;
    // Empty frames stand between filled ones, and 200000 bytes exceed the 64 KiB span limit
    // checked in the last test.
    const std::vector<std::pair<std::uint32_t, std::size_t>> frames = {
        {0x2002, 1}, {0x1005, 0}, {0x1003, 200000}, {0x1008, 0}, {0x200A, 22}, {0x1000, 3}};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto f = Frame(frames[i].first, frames[i].second, static_cast<std::uint8_t>(i));
        stream.insert(stream.end(), f.begin(), f.end());
    }
    // One byte at a time (the header split everywhere), odd sizes, one burst.
    for (const std::vector<std::size_t>& pieces :
         {std::vector<std::size_t>{1}, std::vector<std::size_t>{3, 5, 4093, 7}, std::vector<std::size_t>{stream.size()}}) {
        FrameReassembler r;
        const auto got = FeedInPieces(r, stream, pieces);
        ASSERT_EQ(got.size(), frames.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(got[i].code, frames[i].first);
            const auto expected = Frame(frames[i].first, frames[i].second, static_cast<std::uint8_t>(i));
            // The four-iterator form also compares the lengths, so a short payload fails too.
            EXPECT_TRUE(std::equal(got[i].payload.begin(), got[i].payload.end(), expected.begin() + 8,
                                   expected.end()))
                << "frame " << i;
        }
        EXPECT_FALSE(r.InFrame());
    }
}

TEST(FrameReassembler, ALengthBeyondTheLargestFrameIsAProtocolErrorAndNeverAnAllocation)
{
    std::vector<std::uint8_t> header(8);
    // One byte over the limit of 1000. Only the header is fed, so the error has to come from the
    // length field alone.
    FrameHeader{0x1003, 1001}.Write(header.data());
    bool error = false;
    FrameReassembler small(1000);
    FeedInPieces(small, header, {8}, &error);
    EXPECT_TRUE(error);

    error = false;
    FrameReassembler exact(1000);
    // Exactly at the limit: 8 header bytes plus 1000 payload bytes arrive as one piece of 1008.
    EXPECT_EQ(FeedInPieces(exact, Frame(0x1003, 1000, 1), {1008}, &error).size(), 1u);
    EXPECT_FALSE(error);

    // A legal but huge length: the buffer grows only with what arrives.
    FrameReassembler big;
    FrameHeader{0x1003, lnk::MaxFramePayload}.Write(header.data());
    FeedInPieces(big, header, {8});
    EXPECT_TRUE(big.InFrame());
    EXPECT_LE(big.NextSpan().size, 64u * 1024u);
}
