/*
 * Cuts one frame of samples into a separate buffer per shot. Allocate fixes the number and lengths
 * of the buffers; the Split overloads then narrow their input step by step down to the span
 * version, which does the copying. After a split that is not refused, whatever the frame could not
 * supply is zero, so no samples of an earlier frame remain.
 */
#include "bscan/KrtShotBuffers.h"

#include "common/IncomingData.h"
#include "setup/CShotsManager.h"

#include <algorithm>

namespace bscan {

void KrtShotBuffers::Allocate(const std::vector<int>& lengths)
{
    // Replaces the storage, so spans handed out by Samples before this call must not be used
    // afterwards.
    m_buffers.assign(lengths.size(), {});
    for (std::size_t i = 0; i < lengths.size(); ++i)
        m_buffers[i].assign(static_cast<std::size_t>(std::max(0, lengths[i])), 0);
}

void KrtShotBuffers::Allocate(const CShotsManager& table)
{
    std::vector<int> lengths(static_cast<std::size_t>(std::max(0, table.GetShotCount())));
    for (std::size_t i = 0; i < lengths.size(); ++i)
        lengths[i] = table.GetShotLength(static_cast<int>(i));
    Allocate(lengths);
}

std::span<const std::int16_t> KrtShotBuffers::Samples(int shot) const
{
    if (shot < 0 || shot >= Count())
        return {};
    return m_buffers[static_cast<std::size_t>(shot)];
}

std::span<std::int16_t> KrtShotBuffers::Samples(int shot)
{
    if (shot < 0 || shot >= Count())
        return {};
    return m_buffers[static_cast<std::size_t>(shot)];
}

void KrtShotBuffers::Clear()
{
    for (auto& b : m_buffers)
        std::fill(b.begin(), b.end(), std::int16_t{0});
}

KrtShotBuffers::SplitResult KrtShotBuffers::Split(std::span<const std::int16_t> frame,
                                                  std::span<const std::int32_t> offsets,
                                                  std::span<const std::uint16_t> lengths)
{
    // A table of another shot count than the buffers is a mismatch too.
    bool clipped = offsets.size() != m_buffers.size() || lengths.size() != m_buffers.size();
    const std::size_t frameSize = frame.size();
    for (std::size_t i = 0; i < m_buffers.size(); ++i) {
        auto& buffer = m_buffers[i];
        if (i >= offsets.size() || i >= lengths.size()) {
            std::fill(buffer.begin(), buffer.end(), std::int16_t{0});
            continue;
        }
        // The buffer's own length is the upper limit: a table length of 600 for a buffer of 500
        // takes 500 samples and reports Clipped.
        const std::size_t wanted = std::min<std::size_t>(buffer.size(), lengths[i]);
        if (wanted < lengths[i])
            clipped = true;
        std::size_t copied = 0;
        const std::int64_t offset = offsets[i];
        // With a frame of 1000, an offset of 900 and 200 wanted, 100 samples are copied and the
        // other 100 become zero. A negative offset copies nothing.
        if (offset >= 0 && static_cast<std::uint64_t>(offset) < frameSize)
            copied = std::min<std::size_t>(wanted, frameSize - static_cast<std::size_t>(offset));
        if (copied < wanted)
            clipped = true;
        // When nothing is copied the offset may lie outside the frame, and even forming that
        // iterator would be undefined, so 0 stands in.
        std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>(copied ? offset : 0), copied, buffer.begin());
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(copied), buffer.end(), std::int16_t{0});
    }
    return clipped ? SplitResult::Clipped : SplitResult::Complete;
}

KrtShotBuffers::SplitResult KrtShotBuffers::Split(std::span<const std::int16_t> frame, const CShotsManager& table)
{
    const auto n = static_cast<std::size_t>(std::max(0, table.GetShotCount()));
    const std::int32_t* offsets = table.Offsets();
    const std::uint16_t* lengths = table.Lengths();
    // Empty tables make the span version zero all the buffers.
    if (!offsets || !lengths)
        return Split(frame, {}, {});
    return Split(frame, {offsets, n}, {lengths, n});
}

KrtShotBuffers::SplitResult KrtShotBuffers::Split(const INCOMING_DATA* frame, const CShotsManager& table)
{
    if (!frame) {
        Clear();
        return SplitResult::Complete;
    }
    // Tested before any buffer is touched, so a refused record leaves the previous frame in place.
    if (frame->sampleCount < 0 || static_cast<std::size_t>(frame->sampleCount) > frame->samples.size())
        return SplitResult::Refused;
    return Split(std::span<const std::int16_t>(frame->samples.data(), static_cast<std::size_t>(frame->sampleCount)),
                 table);
}

} // namespace bscan
