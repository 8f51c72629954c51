#pragma once

#include <cstdint>

namespace lnk {

// What the calibration dialog saw of one move, from STEP1 to STEP2.
// The start position is the counter's 0 after STEP1 (the box is reset at
// STEP1; the instrument's counter reads 0 where the dialog reset it); the
// end position is the last count that came after it.
struct CalibrationMove
{
    bool startCame = false;        // the counter read 0 after STEP1
    bool endCame = false;          // a count came after that 0
    std::int32_t endCount = 0;     // the last count that came
    std::uint32_t endAgeMs = 0;    // how long before STEP2 it came
    bool sourceUp = true;          // the instrument's link, or the box, is there at STEP2
};

// Counts come every 100 ms from the box and with every frame from the
// instrument: a last count this old means the source stopped sending, and
// the probe may have moved on since. The link itself gives up only after
// 5 s of silence.
inline constexpr std::uint32_t CalibrationFreshMs = 2000;

enum class CalibrationVerdict
{
    Store,        // a sane increment from both positions
    NoStart,      // the start position never came
    NoEnd,        // no current end position: none came, it is stale, or its source is gone
    NoMovement,   // both came and they are the same position
};

struct CalibrationResult
{
    CalibrationVerdict verdict = CalibrationVerdict::NoStart;
    float increment = 0.0f;   // with Store: millimetres per count, sign kept
};

// The increment a move gives: the 300 mm move (12 in, 304.8 mm, with unit 1)
// over the end count, or why there is none.
CalibrationResult JudgeCalibration(const CalibrationMove& move, int unit);

} // namespace lnk
