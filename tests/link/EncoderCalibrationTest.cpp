// Whether a calibration's move gives an increment: both positions came,
// the end is current, and the two differ.

#include "link/EncoderCalibration.h"
#include "link/EncoderListEntry.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using lnk::CalibrationMove;
using lnk::CalibrationVerdict;

constexpr std::int32_t Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();

CalibrationMove Move(bool start, bool end, std::int32_t count, std::uint32_t ageMs = 40, bool up = true)
{
    CalibrationMove m;
    m.startCame = start;
    m.endCame = end;
    m.endCount = count;
    m.endAgeMs = ageMs;
    m.sourceUp = up;
    return m;
}

TEST(EncoderCalibration, VerdictTable)
{
    struct Case
    {
        const char* what;
        CalibrationMove move;
        int unit;
        CalibrationVerdict verdict;
        float increment;   // with Store
    };
    const Case cases[] = {
        {"both came, 300 mm over 600 counts", Move(true, true, 600), 0, CalibrationVerdict::Store, 0.5f},
        {"both came, moved backwards", Move(true, true, -1200), 0, CalibrationVerdict::Store, -0.25f},
        {"both came, 12 in over 2400 counts", Move(true, true, 2400), 1, CalibrationVerdict::Store, 0.127f},
        {"an end just within the fresh limit", Move(true, true, 600, lnk::CalibrationFreshMs), 0,
         CalibrationVerdict::Store, 0.5f},
        // The count left from before STEP1 or from a move that never
        // started is no position.
        {"start missing", Move(false, true, 600), 0, CalibrationVerdict::NoStart, 0.0f},
        {"both missing", Move(false, false, 0), 0, CalibrationVerdict::NoStart, 0.0f},
        {"end missing: nothing after the start", Move(true, false, 0), 0, CalibrationVerdict::NoEnd, 0.0f},
        {"end missing, a count kept", Move(true, false, 600), 0, CalibrationVerdict::NoEnd, 0.0f},
        {"end stale: the source went quiet", Move(true, true, 258, lnk::CalibrationFreshMs + 1), 0,
         CalibrationVerdict::NoEnd, 0.0f},
        {"end from a link lost since", Move(true, true, 258, 40, false), 0, CalibrationVerdict::NoEnd, 0.0f},
        {"same position twice: zero distance", Move(true, true, 0), 0, CalibrationVerdict::NoMovement, 0.0f},
        {"zero distance over a lost link", Move(true, true, 0, 40, false), 0, CalibrationVerdict::NoEnd, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const lnk::CalibrationResult r = lnk::JudgeCalibration(c.move, c.unit);
        EXPECT_EQ(r.verdict, c.verdict);
        if (c.verdict == CalibrationVerdict::Store) {
            EXPECT_FLOAT_EQ(r.increment, c.increment);
        }
    }
}

// Every count a move can end on gives an increment the list file takes
// back: one it refused would make the whole list unreadable at the next
// start.
TEST(EncoderCalibration, EveryStoredIncrementLoadsAgain)
{
    for (const int unit : {0, 1}) {
        for (const std::int32_t count : {1, -1, 2, Max, Min, Min + 1}) {
            SCOPED_TRACE(testing::Message() << "unit " << unit << " count " << count);
            const lnk::CalibrationResult r = lnk::JudgeCalibration(Move(true, true, count), unit);
            ASSERT_EQ(r.verdict, CalibrationVerdict::Store);
            EXPECT_NE(r.increment, 0.0f);
            EXPECT_EQ(r.increment < 0.0f, count < 0);
            EXPECT_TRUE(lnk::IsValidIncrement(r.increment)) << r.increment;
        }
    }
}

} // namespace
