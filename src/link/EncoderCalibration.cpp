/*
 * Works out an encoder's increment per count from one measured move. CalibrationRun is a state
 * machine: Step1 begins the move, Count looks for the start position, Step2 asks for the end, and
 * the next Count supplies it. SourceChanged and Tick end a wait that gets no count. Each outcome
 * passes through decide, which has JudgeCalibration turn the facts into a verdict and sets the
 * next phase. The class has no timer, so the caller must keep calling Tick.
 */
#include "link/EncoderCalibration.h"

namespace lnk {

namespace {

constexpr int TextNoMovement = 400;
constexpr int TextNoStart = 9144;
constexpr int TextNoEnd = 9145;
constexpr int TextWaitingForEnd = 9146;
constexpr int TextInstrumentDown = 9147;
constexpr int TextBoxDown = 9148;
constexpr int TextInstrumentNotConnected = 9149;
constexpr int TextBoxNotConnected = 9150;

} // namespace

CalibrationResult JudgeCalibration(const CalibrationMove& move, int unit)
{
    // The checks follow the course of a move, so the earliest thing missing names the refusal.
    if (!move.sourceUp)
        return {CalibrationVerdict::SourceDown};
    if (!move.startCame)
        return {CalibrationVerdict::NoStart};
    if (!move.endCame)
        return {CalibrationVerdict::NoEnd};
    // Also keeps the division below from dividing by zero.
    if (move.endCount == 0)
        return {CalibrationVerdict::NoMovement};
    const double distance = unit == 1 ? 304.8 : 300.0;
    // An end count of 1200 gives 300 / 1200 = 0.25, or 0.254 with unit 1. A negative count gives a
    // negative increment.
    return {CalibrationVerdict::Store, float(distance / double(move.endCount))};
}

int CalibrationRefusalText(CalibrationVerdict verdict, CalibrationSource source)
{
    switch (verdict) {
    case CalibrationVerdict::Store: return 0;
    case CalibrationVerdict::SourceDown:
        return source == CalibrationSource::Instrument ? TextInstrumentDown : TextBoxDown;
    case CalibrationVerdict::NoStart: return TextNoStart;
    case CalibrationVerdict::NoEnd: return TextNoEnd;
    case CalibrationVerdict::NoMovement: return TextNoMovement;
    }
    return TextNoEnd;
}

CalibrationRun::CalibrationRun(int unit, CalibrationSource source, bool sourceUp)
    : m_unit(unit)
    , m_source(source)
    , m_sourceUp(sourceUp)
{
}

int CalibrationRun::StatusText() const
{
    if (m_phase == Phase::WaitingForEnd)
        return TextWaitingForEnd;
    if (!m_sourceUp && m_phase == Phase::Ready)
        return m_source == CalibrationSource::Instrument ? TextInstrumentNotConnected : TextBoxNotConnected;
    return 0;
}

bool CalibrationRun::Step1()
{
    if (!Step1Offered())
        return false;
    m_phase = Phase::Moving;
    m_startCame = false;
    m_lastCount = 0;
    return true;
}

std::optional<CalibrationResult> CalibrationRun::Step2(std::uint32_t nowMs)
{
    if (m_phase != Phase::Moving)
        return std::nullopt;
    // With the source down as well as no start, JudgeCalibration reports the source.
    if (!m_sourceUp || !m_startCame)
        return decide({m_sourceUp, m_startCame, false, 0});
    // The count heard last may be from before the probe reached the end, or
    // the last one before the source stopped: the end is the next one.
    m_phase = Phase::WaitingForEnd;
    // Tick subtracts this from its own nowMs, so both must come from the same clock.
    m_step2At = nowMs;
    return std::nullopt;
}

std::optional<CalibrationResult> CalibrationRun::Count(std::int32_t count)
{
    if (m_phase == Phase::WaitingForEnd)
        return decide({m_sourceUp, true, true, count});
    if (m_phase != Phase::Moving)
        return std::nullopt;
    // The first 0 is the start position; counts before it are left over
    // from before STEP1.
    if (!m_startCame) {
        // For the counts 57, 0, 640, then Step2, then 1200: 57 is ignored, 0 marks the start, 640
        // does not end the move and 1200 is the end count.
        if (count != 0)
            return std::nullopt;
        m_startCame = true;
    }
    m_lastCount = count;
    return std::nullopt;
}

std::optional<CalibrationResult> CalibrationRun::SourceChanged(bool up)
{
    m_sourceUp = up;
    // A source lost during the move is only noted; Step2 refuses if it is still down by then.
    if (up || m_phase != Phase::WaitingForEnd)
        return std::nullopt;
    CalibrationResult result = decide({false, true, false, 0});
    result.ownBox = false;
    return result;
}

std::optional<CalibrationResult> CalibrationRun::Tick(std::uint32_t nowMs)
{
    // The unsigned difference stays right when the millisecond count wraps. The source is still up
    // here, since losing it would have ended the wait, so the verdict is NoEnd.
    if (m_phase != Phase::WaitingForEnd || nowMs - m_step2At < CalibrationEndWaitMs)
        return std::nullopt;
    return decide({m_sourceUp, true, false, 0});
}

void CalibrationRun::Restart()
{
    // A stored result stays stored; any other phase goes back to Ready without a verdict.
    if (m_phase != Phase::Stored)
        m_phase = Phase::Ready;
    m_startCame = false;
    m_lastCount = 0;
}

CalibrationResult CalibrationRun::decide(const CalibrationMove& move)
{
    const CalibrationResult result = JudgeCalibration(move, m_unit);
    // A refusal starts again at STEP1; the entry keeps its increment.
    m_phase = result.verdict == CalibrationVerdict::Store ? Phase::Stored : Phase::Ready;
    m_startCame = false;
    m_lastCount = 0;
    return result;
}

} // namespace lnk
