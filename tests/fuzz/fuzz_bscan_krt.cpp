// Builds a KRT picture from arbitrary rays, shot table, picture size and
// frame (rays come from scan files, frames from the instrument): geometry,
// ray tables and composition must stay inside their buffers and end.

#include "bscan/KrtImageBuilder.h"
#include "bscan/KrtShotBuffers.h"
#include "setup/RayRecord.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct Input
{
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    template <typename T> T take()
    {
        T v{};
        if (at + sizeof(T) <= size) {
            std::memcpy(&v, data + at, sizeof(T));
            at += sizeof(T);
        } else {
            at = size;
        }
        return v;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in{data, size};
    bscan::KrtViewSettings view;
    // Pictures and shot counts small enough that scattered rays, whose gap
    // filling costs path length x ray distance, still run quickly.
    view.W = in.take<std::uint16_t>() % 400;
    view.H = in.take<std::uint16_t>() % 300;
    view.depth = in.take<float>();
    const std::uint8_t flags = in.take<std::uint8_t>();
    view.fliped = flags & 1;
    view.mirrored = flags & 2;
    view.regionOfInterest = flags & 4;
    view.roiDepth = in.take<float>();
    const int shots = in.take<std::uint8_t>() % 17;

    std::vector<RayRecord> rays(static_cast<std::size_t>(shots));
    std::vector<int> lengths(static_cast<std::size_t>(shots));
    std::vector<std::int32_t> offsets(static_cast<std::size_t>(shots));
    std::vector<std::uint16_t> tableLengths(static_cast<std::size_t>(shots));
    for (int i = 0; i < shots; ++i) {
        RayRecord& r = rays[static_cast<std::size_t>(i)];
        const int points = in.take<std::uint8_t>() % 6;
        for (int p = 0; p < points; ++p)
            r.points.push_back({in.take<float>(), in.take<float>(), 0.0f});
        r.invalid = (in.take<std::uint8_t>() & 7) == 0;
        if (in.take<std::uint8_t>() & 1)
            r.ascan.assign(RayRecord::CurvePoints, in.take<std::int16_t>());
        lengths[static_cast<std::size_t>(i)] = in.take<std::int16_t>() % 1000;
        offsets[static_cast<std::size_t>(i)] = in.take<std::int32_t>();
        tableLengths[static_cast<std::size_t>(i)] = in.take<std::uint16_t>();
    }
    const bscan::RayLookup lookup = [&rays](int i) -> const RayRecord* {
        return i >= 0 && i < static_cast<int>(rays.size()) ? &rays[static_cast<std::size_t>(i)] : nullptr;
    };

    bscan::KrtImageBuilder builder;
    if (!builder.ComputeGeometry(lookup, shots, lengths, view))
        return 0;
    builder.InitShots(lengths);
    std::vector<std::int16_t> frame;
    while (in.at < in.size && frame.size() < 20000)
        frame.push_back(in.take<std::int16_t>());
    builder.Shots().Split(frame, offsets, tableLengths);

    bscan::KrtRenderSettings s;
    s.rf = flags & 8;
    s.dacNormalized = flags & 16;
    s.paintFill = flags & 32;
    s.legFilter = (flags >> 6) & 3;
    s.scrollX = static_cast<int>(view.W / 4);
    s.visibleWidth = view.W / 2;
    s.scrollY = static_cast<int>(view.H / 3);
    s.visibleHeight = view.H / 2;
    builder.Render(lookup, s);
    // Rays that become invalid or vanish after the tables were built.
    rays.resize(rays.size() / 2);
    builder.Render(lookup, {});
    return 0;
}
