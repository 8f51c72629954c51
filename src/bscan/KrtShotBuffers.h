#pragma once

#include <cstdint>
#include <span>
#include <vector>

class CShotsManager;
struct INCOMING_DATA;

namespace bscan {

// The per-shot sample buffers of a KRT picture. Each buffer keeps the length
// it was made with; a frame is split into them from the shot table's offsets
// and lengths without ever reading past the frame or writing past a buffer.
class KrtShotBuffers
{
public:
    // How a frame went into the buffers.
    enum class SplitResult {
        Complete,  // every shot's samples lay inside the frame
        Clipped,   // some lay outside it (or beyond a buffer); those are zero
        Refused    // a record whose count does not match its samples: unchanged
    };

    // n buffers, buffer i as long as lengths(i) (0 for a negative length).
    void Allocate(const std::vector<int>& lengths);
    // One buffer per shot of the table, sized from its lengths.
    void Allocate(const CShotsManager& table);

    int Count() const { return static_cast<int>(m_buffers.size()); }
    std::span<const std::int16_t> Samples(int shot) const;
    std::span<std::int16_t> Samples(int shot);

    // Every buffer zeroed over its length (the null frame).
    void Clear();

    // Shot i takes min(buffer length, lengths[i]) samples starting at
    // offsets[i] of the frame; shots beyond either table, and samples beyond
    // the frame, become 0.
    SplitResult Split(std::span<const std::int16_t> frame, std::span<const std::int32_t> offsets,
                      std::span<const std::uint16_t> lengths);
    SplitResult Split(std::span<const std::int16_t> frame, const CShotsManager& table);
    // A null frame clears every buffer. A record whose sample count is
    // negative or larger than the samples it holds is refused.
    SplitResult Split(const INCOMING_DATA* frame, const CShotsManager& table);

private:
    std::vector<std::vector<std::int16_t>> m_buffers;
};

} // namespace bscan
