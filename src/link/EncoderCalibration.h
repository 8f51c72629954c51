#pragma once

#include <cstdint>
#include <optional>

namespace lnk {

// What the calibration saw of one move, from STEP1 to the count after STEP2.
// The start position is the counter's 0 after STEP1 (the box is reset at
// STEP1; the instrument's counter reads 0 where the dialog reset it); the
// end position is the first count that came after STEP2 was pressed.
struct CalibrationMove
{
    bool sourceUp = true;          // the instrument's link, or the box, is there
    bool startCame = false;        // the counter read 0 after STEP1
    bool endCame = false;          // a count came after STEP2 was pressed
    std::int32_t endCount = 0;     // that count
};

// How long STEP2 waits for the count that gives the end position. Counts
// come every 100 ms from the box and with every frame from the instrument
// (30 a second, as the dialog asks for): a source that sends at all gives
// one well within this, ten box polls, while the operator holds the probe
// still at the end. One that gives none has stopped sending, whatever the
// link still believes (its own silence watch needs 5 s to give up), and the
// count heard before it stopped may be from before the probe reached the
// end.
inline constexpr std::uint32_t CalibrationEndWaitMs = 1000;

enum class CalibrationVerdict
{
    Store,        // a sane increment from both positions
    SourceDown,   // the instrument's link, or the box, is not there
    NoStart,      // the start position never came
    NoEnd,        // no count came after STEP2
    NoMovement,   // both came and they are the same position
};

struct CalibrationResult
{
    CalibrationVerdict verdict = CalibrationVerdict::NoStart;
    float increment = 0.0f;   // with Store: millimetres per count, sign kept
    // The calibration says the refusal in a box of its own. Not so for a
    // source that went during the wait: the source's own box (the lost
    // link's, the encoder box's RETRY or CANCEL) says that already, and one
    // event gets one box.
    bool ownBox = true;
};

// The increment a move gives: the 300 mm move (12 in, 304.8 mm, with unit 1)
// over the end count, or why there is none. A source that is down is said
// first: nothing else can come right while it is, and the operator must
// not be sent to press STEP1 again for a start that cannot come.
CalibrationResult JudgeCalibration(const CalibrationMove& move, int unit);

// Where the counts come from: it names what is not connected.
enum class CalibrationSource { Instrument, Box };

// The language text that tells a refusal (0 for Store).
int CalibrationRefusalText(CalibrationVerdict verdict, CalibrationSource source);

// One calibration dialog's run: STEP1, the move, STEP2 and the wait for
// the count after it, fed with what happens (presses, counts, the source
// going and coming, the time) and telling what to store, what to say and
// which steps to offer. Times are milliseconds of one steady clock.
class CalibrationRun
{
public:
    enum class Phase
    {
        Ready,           // STEP1 is next (offered while the source is up)
        Moving,          // after STEP1: the start, then the move
        WaitingForEnd,   // STEP2 pressed: the next count is the end
        Stored,          // an increment was given
    };

    CalibrationRun(int unit, CalibrationSource source, bool sourceUp);

    Phase phase() const { return m_phase; }
    bool SourceUp() const { return m_sourceUp; }
    bool Step1Offered() const { return m_phase == Phase::Ready && m_sourceUp; }
    bool Step2Offered() const { return m_phase == Phase::Moving; }
    bool RestartOffered() const { return m_phase == Phase::Moving; }
    // After STEP1, until the counter's 0 has come.
    bool WaitingForZero() const { return m_phase == Phase::Moving && !m_startCame; }
    // The last count of the move since its start (0 before it).
    std::int32_t LastCount() const { return m_lastCount; }
    // The text the dialog shows as its state (0 for none): the wait after
    // STEP2, or a source that is not connected while STEP1 is next.
    int StatusText() const;

    // False when STEP1 is not offered.
    bool Step1();
    // A verdict when STEP2 is decided at once (the source is down, the
    // start never came); none while it waits for the end, or when STEP2 is
    // not offered.
    std::optional<CalibrationResult> Step2(std::uint32_t nowMs);
    // A count of the calibrated axis as it came; the verdict when it was
    // the end.
    std::optional<CalibrationResult> Count(std::int32_t count);
    // The source went or came; going during the wait refuses at once,
    // without a box of the calibration's own.
    std::optional<CalibrationResult> SourceChanged(bool up);
    // The time passes; the wait ends refused once no count came within
    // CalibrationEndWaitMs of STEP2.
    std::optional<CalibrationResult> Tick(std::uint32_t nowMs);
    // Back to STEP1 without a verdict (RESTART).
    void Restart();

private:
    CalibrationResult decide(const CalibrationMove& move);

    int m_unit;
    CalibrationSource m_source;
    bool m_sourceUp;
    Phase m_phase = Phase::Ready;
    bool m_startCame = false;
    std::int32_t m_lastCount = 0;
    std::uint32_t m_step2At = 0;
};

} // namespace lnk
