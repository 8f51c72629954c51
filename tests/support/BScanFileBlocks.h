#pragma once

// Optional blocks of a B-scan file that this program reads but never
// writes, for tests that need a file carrying one.

#include "platform/BinaryWriter.h"

#include <cstdint>

namespace testsupport {

// The extra-gain block: present flag, the absolute position of its end,
// four ignored values, the gain and its step index.
inline void WriteExtraGainBlock(platform::BinaryWriter& w, float gain = 6.0f)
{
    w.i32(1);
    const qint64 endAt = w.pos();
    w.u64(0);
    w.zeros(10);
    w.f32(gain);
    w.u16(1);
    const qint64 end = w.pos();
    w.seek(endAt);
    w.u64(std::uint64_t(end));
    w.seek(end);
}

} // namespace testsupport
