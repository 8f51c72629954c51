// Whether a calibration's move gives an increment, and the calibration's
// run from STEP1 to the count after STEP2: what is stored, what the
// operator is told, and when STEP1 is offered.

#include "link/EncoderCalibration.h"
#include "link/EncoderListEntry.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

namespace {

using lnk::CalibrationMove;
using lnk::CalibrationRun;
using lnk::CalibrationSource;
using lnk::CalibrationVerdict;

constexpr std::int32_t Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();

// The language texts the operator reads.
constexpr int NoMovement = 400;
constexpr int NoStart = 9144;
constexpr int NoEnd = 9145;
constexpr int Waiting = 9146;
constexpr int InstrumentDown = 9147;
constexpr int BoxDown = 9148;
constexpr int InstrumentNotConnected = 9149;
constexpr int BoxNotConnected = 9150;

CalibrationMove Move(bool start, bool end, std::int32_t count, bool up = true)
{
    CalibrationMove m;
    m.sourceUp = up;
    m.startCame = start;
    m.endCame = end;
    m.endCount = count;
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
        // The count left from before STEP1 or from a move that never
        // started is no position.
        {"start missing", Move(false, true, 600), 0, CalibrationVerdict::NoStart, 0.0f},
        {"both missing", Move(false, false, 0), 0, CalibrationVerdict::NoStart, 0.0f},
        {"end missing: nothing after STEP2", Move(true, false, 600), 0, CalibrationVerdict::NoEnd, 0.0f},
        {"same position twice: zero distance", Move(true, true, 0), 0, CalibrationVerdict::NoMovement, 0.0f},
        // A source that is gone is said before anything the operator could
        // do again at STEP1.
        {"end from a source lost since", Move(true, true, 258, false), 0, CalibrationVerdict::SourceDown, 0.0f},
        {"no start over a lost source", Move(false, false, 0, false), 0, CalibrationVerdict::SourceDown, 0.0f},
        {"zero distance over a lost source", Move(true, true, 0, false), 0, CalibrationVerdict::SourceDown, 0.0f},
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

// What happens to a run, at a time in milliseconds.
struct Event
{
    enum Kind { Step1, Step2, Count, Down, Up, Tick, Restart } kind;
    std::uint32_t at = 0;
    std::int32_t count = 0;
};

Event step1(std::uint32_t at) { return {Event::Step1, at}; }
Event step2(std::uint32_t at) { return {Event::Step2, at}; }
Event count(std::uint32_t at, std::int32_t c) { return {Event::Count, at, c}; }
Event down(std::uint32_t at) { return {Event::Down, at}; }
Event up(std::uint32_t at) { return {Event::Up, at}; }
Event tick(std::uint32_t at) { return {Event::Tick, at}; }

// The counts of a move from the start's 0 to `end`, one every 100 ms from
// `from` on.
std::vector<Event> move(std::uint32_t from, std::int32_t end, int steps = 6)
{
    std::vector<Event> events;
    for (int i = 0; i <= steps; ++i)
        events.push_back(count(from + 100u * std::uint32_t(i), end / steps * i));
    return events;
}

std::vector<Event> join(std::initializer_list<std::vector<Event>> parts)
{
    std::vector<Event> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Plays the events to a run as the dialog would, the clock ticking every
// 100 ms between them; the texts of the refusals the calibration tells in
// boxes of its own, in order, and the increment stored, if any.
struct Played
{
    std::vector<int> told;
    std::optional<float> stored;
};

Played play(CalibrationRun& run, CalibrationSource source, const std::vector<Event>& events)
{
    Played p;
    auto take = [&](const std::optional<lnk::CalibrationResult>& r) {
        if (!r)
            return;
        if (r->verdict == CalibrationVerdict::Store)
            p.stored = r->increment;
        else if (r->ownBox)
            p.told.push_back(lnk::CalibrationRefusalText(r->verdict, source));
    };
    std::uint32_t clock = 0;
    for (const Event& e : events) {
        for (; clock + 100 <= e.at; clock += 100)
            take(run.Tick(clock + 100));
        switch (e.kind) {
        case Event::Step1: run.Step1(); break;
        case Event::Step2: take(run.Step2(e.at)); break;
        case Event::Count: take(run.Count(e.count)); break;
        case Event::Down: take(run.SourceChanged(false)); break;
        case Event::Up: take(run.SourceChanged(true)); break;
        case Event::Tick: take(run.Tick(e.at)); break;
        case Event::Restart: run.Restart(); break;
        }
        clock = e.at;
    }
    return p;
}

TEST(EncoderCalibration, RoadsFromStep1ToTheCountAfterStep2)
{
    struct Road
    {
        const char* what;
        CalibrationSource source;
        std::vector<Event> events;
        std::vector<int> told;          // the refusals, in order
        std::optional<float> stored;    // 300 mm over the end count
        bool step1Offered;              // at the end
        int status;                     // the dialog's state line at the end
    };
    const CalibrationSource port = CalibrationSource::Instrument, box = CalibrationSource::Box;
    const Road roads[] = {
        {"a fresh count after STEP2 is the end, not the one heard before",
         port, join({{step1(0)}, move(100, 580), {step2(1000), count(1040, 600)}}), {}, 0.5f, false, 0},
        {"the last count before a hang of 1 s: refused once the wait runs out",
         port, join({{step1(0)}, move(100, 600), {step2(1700), tick(2699)}}), {}, std::nullopt, false, Waiting},
        {"... and told after the wait, STEP1 offered while the link is still believed",
         port, join({{step1(0)}, move(100, 600), {step2(1700), tick(2700)}}), {NoEnd}, std::nullopt, true, 0},
        {"none after STEP2, then the link gives up: STEP1 no longer offered",
         port, join({{step1(0)}, move(100, 600), {step2(700), tick(1700), down(5700)}}), {NoEnd}, std::nullopt,
         false, InstrumentNotConnected},
        {"a count after the wait ran out is no end", box,
         join({{step1(0)}, move(100, 600), {step2(700), tick(1700), count(1750, 600)}}), {NoEnd}, std::nullopt, true, 0},
        {"the source down at STEP1: not offered, nothing told", port, {down(0), step1(100), step2(200)}, {},
         std::nullopt, false, InstrumentNotConnected},
        {"the box down at STEP1", box, {down(0), step1(100), step2(200)}, {}, std::nullopt, false, BoxNotConnected},
        {"the source down at STEP2: not connected, not a missing start", port, {step1(0), down(50), step2(300)},
         {InstrumentDown}, std::nullopt, false, InstrumentNotConnected},
        {"the box down at STEP2 after the move", box, join({{step1(0)}, move(100, 600), {down(750), step2(800)}}),
         {BoxDown}, std::nullopt, false, BoxNotConnected},
        {"the source going during the wait refuses at once, told by the lost link's box alone", port,
         join({{step1(0)}, move(100, 600), {step2(800), down(900)}}), {}, std::nullopt, false,
         InstrumentNotConnected},
        {"the box going during the wait: its own prompt tells it", box,
         join({{step1(0)}, move(100, 600), {step2(800), down(850), tick(2000)}}), {}, std::nullopt, false,
         BoxNotConnected},
        {"the link back before a second try in the same dialog", port,
         join({{step1(0), down(50), step2(300), step1(400), up(2000), step1(2100)}, move(2200, -1200),
               {step2(3000), count(3060, -1200)}}),
         {InstrumentDown}, -0.25f, false, 0},
        {"the box found again before a second try", box,
         join({{down(0), step1(100), up(500), step1(600)}, move(700, 600), {step2(1400), count(1500, 600)}}), {},
         0.5f, false, 0},
        {"no zero after STEP1: the start did not come", port, {step1(0), count(100, 40), count(200, 600), step2(300)},
         {NoStart}, std::nullopt, true, 0},
        {"the end where the start was", box, join({{step1(0)}, move(100, 0), {step2(800), count(900, 0)}}),
         {NoMovement}, std::nullopt, true, 0},
    };
    for (const Road& r : roads) {
        SCOPED_TRACE(r.what);
        CalibrationRun run(0, r.source, true);
        const Played p = play(run, r.source, r.events);
        EXPECT_EQ(p.told, r.told);
        EXPECT_EQ(p.stored.has_value(), r.stored.has_value());
        if (p.stored && r.stored) {
            EXPECT_FLOAT_EQ(*p.stored, *r.stored);
        }
        EXPECT_EQ(run.phase() == CalibrationRun::Phase::Stored, r.stored.has_value());
        EXPECT_EQ(run.Step1Offered(), r.step1Offered);
        EXPECT_EQ(run.StatusText(), r.status);
    }
}

// While STEP2 waits for its count, no step is offered (a second STEP2 or a
// STEP1 would start from a count the wait has not judged yet) and the
// dialog says that it waits.
TEST(EncoderCalibration, TheWaitAfterStep2OffersNoStep)
{
    CalibrationRun run(1, CalibrationSource::Instrument, true);
    EXPECT_TRUE(run.Step1Offered());
    EXPECT_FALSE(run.Step2Offered());
    ASSERT_TRUE(run.Step1());
    EXPECT_TRUE(run.WaitingForZero());
    EXPECT_TRUE(run.Step2Offered() && run.RestartOffered());
    EXPECT_FALSE(run.Count(0));
    EXPECT_FALSE(run.Count(1200));
    EXPECT_EQ(run.LastCount(), 1200);
    EXPECT_FALSE(run.Step2(5000));
    EXPECT_EQ(run.phase(), CalibrationRun::Phase::WaitingForEnd);
    EXPECT_FALSE(run.Step1Offered() || run.Step2Offered() || run.RestartOffered());
    EXPECT_EQ(run.StatusText(), Waiting);
    EXPECT_FALSE(run.Step1());
    EXPECT_FALSE(run.Step2(5100));
    // Just within the wait: the count is the end (12 in over 2400 counts).
    EXPECT_FALSE(run.Tick(5000 + lnk::CalibrationEndWaitMs - 1));
    const auto r = run.Count(2400);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->verdict, CalibrationVerdict::Store);
    EXPECT_FLOAT_EQ(r->increment, 0.127f);
    // Nothing after it changes what was stored.
    EXPECT_FALSE(run.Count(9));
    EXPECT_FALSE(run.Tick(9000));
    EXPECT_FALSE(run.SourceChanged(false));
    EXPECT_EQ(run.phase(), CalibrationRun::Phase::Stored);
}

} // namespace
