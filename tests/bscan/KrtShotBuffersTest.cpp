/*
 * Checks how a frame of samples is cut into one buffer per shot, following a table of offsets and
 * lengths. The first test goes through a shot manager and an incoming record. The second hands the
 * offsets and lengths in directly, so that it can try tables that do not fit the frame or the
 * buffers. In both, a 0 in a buffer marks a place that got no sample, since the numbered ones
 * start at 1.
 */
#include "bscan/KrtShotBuffers.h"

#include "common/IncomingData.h"
#include "setup/CShotsManager.h"

#include <gtest/gtest.h>

#include <vector>

using namespace bscan;
using Result = KrtShotBuffers::SplitResult;

namespace {

// Samples numbered 1, 2, 3 ... so that each copied one tells where it came from.
std::vector<std::int16_t> numbered(int n)
{
    std::vector<std::int16_t> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i + 1);
    return v;
}

std::vector<std::int16_t> contents(const KrtShotBuffers& b, int shot)
{
    const auto s = b.Samples(shot);
    return {s.begin(), s.end()};
}

} // namespace

TEST(KrtShotBuffers, SplitsAFrameByTheShotTable)
{
    CShotsManager table;
    table.SetShotCount(3);
    table.SetShotLength(0, 2);
    table.SetShotLength(1, 3);
    table.SetShotLength(2, 1);
    // The offsets follow from the lengths 2, 3 and 1, so this comes after them: the shots start at
    // samples 0, 2 and 5, which is why shot 1 below holds 3, 4, 5.
    table.UpdateOffsets();
    KrtShotBuffers b;
    b.Allocate(table);
    ASSERT_EQ(b.Count(), 3);

    INCOMING_DATA frame;
    frame.samples = numbered(6);
    frame.sampleCount = 6;
    EXPECT_EQ(b.Split(&frame, table), Result::Complete);
    EXPECT_EQ(contents(b, 0), (std::vector<std::int16_t>{1, 2}));
    EXPECT_EQ(contents(b, 1), (std::vector<std::int16_t>{3, 4, 5}));
    EXPECT_EQ(contents(b, 2), (std::vector<std::int16_t>{6}));

    // The null frame is silence on every shot.
    EXPECT_EQ(b.Split(nullptr, table), Result::Complete);
    for (int i = 0; i < 3; ++i)
        for (auto s : b.Samples(i))
            EXPECT_EQ(s, 0);

    // A record claiming more samples than it holds is refused untouched.
    EXPECT_EQ(b.Split(&frame, table), Result::Complete);
    frame.sampleCount = 7;
    EXPECT_EQ(b.Split(&frame, table), Result::Refused);
    frame.sampleCount = -1;
    EXPECT_EQ(b.Split(&frame, table), Result::Refused);
    EXPECT_EQ(contents(b, 1), (std::vector<std::int16_t>{3, 4, 5}));
}

TEST(KrtShotBuffers, ShortFramesForeignOffsetsAndMismatchedCountsNeverReadPast)
{
    struct Case
    {
        const char* what;
        std::vector<int> buffers;          // buffer lengths
        std::vector<std::int32_t> offsets; // the shot table
        std::vector<std::uint16_t> lengths;
        int frameSize;
        // In the first row shot 1 wants three samples from offset 2, but a frame of 4 has just two
        // left, 3 and 4, so its last place is 0.
        std::vector<std::vector<std::int16_t>> want;
        // A table shorter than its buffer still gets every sample it asks for, so that row is
        // Complete although the rest of the buffer is zeroed.
        Result result = Result::Clipped;
    } cases[] = {
        {"frame ends inside shot 1", {2, 3}, {0, 2}, {2, 3}, 4, {{1, 2}, {3, 4, 0}}},
        {"shot beyond the frame", {2, 2}, {0, 9}, {2, 2}, 4, {{1, 2}, {0, 0}}},
        {"negative offset", {2, 2}, {-1, 0}, {2, 2}, 4, {{0, 0}, {1, 2}}},
        {"table longer than the buffer", {2, 2}, {0, 2}, {2, 5}, 8, {{1, 2}, {3, 4}}},
        {"table shorter than the buffer", {2, 3}, {0, 2}, {2, 1}, 8, {{1, 2}, {3, 0, 0}}, Result::Complete},
        {"more buffers than shots", {2, 2}, {0}, {2}, 8, {{1, 2}, {0, 0}}},
        {"more shots than buffers", {2}, {0, 2}, {2, 2}, 4, {{1, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KrtShotBuffers b;
        b.Allocate(c.buffers);
        // Stale samples of an earlier frame must not survive.
        for (int i = 0; i < b.Count(); ++i)
            for (auto& s : b.Samples(i))
                s = 99;
        const auto frame = numbered(c.frameSize);
        EXPECT_EQ(b.Split(frame, c.offsets, c.lengths), c.result);
        // Goes by the buffers, not by the table, so a surplus shot in the table has nothing to
        // compare.
        for (int i = 0; i < b.Count(); ++i)
            EXPECT_EQ(contents(b, i), c.want[static_cast<std::size_t>(i)]) << "shot " << i;
    }
}
