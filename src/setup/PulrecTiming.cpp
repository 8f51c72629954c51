// Timing of the current shot, its shot record and the A-scan sample scaler
// of the pulser/receiver.

#include "setup/CPulrec.h"

#include "common/RoundHalfAway.h"
#include "setup/CBaseFocalLaw.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CShotsManager.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Saturates instead of wrapping: 40000 becomes 32767, where a bare cast would give -25536.
std::int16_t toSample(long v)
{
    return static_cast<std::int16_t>(std::clamp<long>(v, std::numeric_limits<std::int16_t>::min(),
                                                      std::numeric_limits<std::int16_t>::max()));
}

} // namespace

void CPulrec::ComputeTiming()
{
    const CBaseFocalLaw* law = focalLaw();
    const float v = law ? law->GetUSVelocity() : 0.0f;
    // Without a velocity there is no time base: the last timing stays.
    if (!(v > 0.0f))
        return;
    m_rangeTime = value(Range) * 2000.0f / v;
    // Hundredths of the delay unit, held to 16 bits: anything above 327.67 stays at 32767.
    m_delayCount = static_cast<std::int16_t>(std::clamp<long>(RoundHalfAway(value(DisplayDelay) * 100.0), 0, 0x7FFF));
    const long n = std::clamp<long>(RoundHalfAway(static_cast<double>(m_rangeTime) * 100.0), 0, 0x7FFFFFFF);

    long pairs = 0;
    long perPair = 0;
    long leftover = 0;
    if (fixedSamplesOn) {
        m_samplesPerShot = fixedSampleCount;
        // An odd count is rounded up, 401 samples to 201 pairs, and at least one pair remains so
        // that the divisions below cannot divide by zero.
        pairs = std::max<long>((fixedSampleCount + 1) / 2, 1);
        perPair = n / pairs - 1;
        leftover = n % pairs;
    } else if (n >= 400) {
        m_samplesPerShot = 400;
        pairs = 200;
        perPair = n / 200 - 1;
        leftover = n % 200;
    } else {
        // Short ranges get fewer samples instead of finer ones, at two ticks per pair: n = 301
        // gives 150 pairs, 300 samples and 1 tick left over.
        pairs = std::max<long>(n / 2, 1);
        perPair = 1;
        leftover = n % 2;
        m_samplesPerShot = static_cast<std::uint16_t>(2 * pairs);
    }
    m_pairCount = static_cast<std::int16_t>(std::clamp<long>(pairs, 0, 0x7FFF));
    m_ticksPerPairMinus1 = static_cast<std::int16_t>(std::clamp<long>(perPair, -0x8000, 0x7FFF));
    m_leftoverTicks = static_cast<std::int16_t>(std::clamp<long>(leftover, 0, 0x7FFF));

    // Must follow the assignments above, since it reads the timing members.
    EncodeShotSettings();

    CShotsManager* shots = GetSetup() ? GetSetup()->GetShots() : nullptr;
    if (!shots || shots->IsFrozen())
        return;
    const int current = shots->GetCurrentShot();
    if (current < 0 || current >= shots->GetShotCount())
        return;
    shots->SetShotLength(current, m_samplesPerShot);
    // With several shots just the length is stored here; offsets and sending are left to the
    // caller's side.
    if (shots->GetShotCount() == 1) {
        shots->UpdateOffsets();
        if (sends())
            CShotsManager::SendShotLengths();
    }
}

void CPulrec::BuildShotRecord()
{
    const CBaseFocalLaw* law = focalLaw();
    // The width is rounded to a whole number, then to steps of 5, less 4: 100 gives 16. Widths too
    // small for a positive code end at 0.
    const auto pulse = static_cast<std::uint8_t>(
        std::clamp<long>(RoundHalfAway(static_cast<double>(RoundHalfAway(value(PulseWidth))) / 5.0) - 4, 0, 255));
    for (int b = 0; b < 4; ++b)
        std::fill_n(m_stagedRecord.bytes.begin() + b * ShotSetupRecord::BlockSize, 16, std::uint8_t{0});
    for (int e = 1; e <= ShotSetupRecord::ElementCount; ++e) {
        // Elements count from 1 in the record but from 0 in the delay lists. Without a focal law
        // each delay is passed as -1.
        const float rcv = law ? law->GetRcvDelays()[static_cast<std::size_t>(e - 1)] : -1.0f;
        const float emitDelay = law ? law->GetEmitDelays()[static_cast<std::size_t>(e - 1)] : -1.0f;
        m_stagedRecord.SetReceiveCode(e, ShotSetupRecord::DelayCode(rcv));
        m_stagedRecord.SetEmitCode(e, ShotSetupRecord::DelayCode(emitDelay));
    }
    m_stagedRecord.SetPulseWidthCode(pulse);
    storeRecordInTable(true);
}

// Renews gain and timing in the staged record; the delay and pulse width codes that
// BuildShotRecord put there stay.
void CPulrec::EncodeShotSettings()
{
    m_stagedRecord.bytes[324] = 0;
    m_stagedRecord.bytes[325] = 0;
    m_stagedRecord.SetGain(value(Gain));
    m_stagedRecord.SetTiming(m_delayCount, m_leftoverTicks, m_pairCount, m_ticksPerPairMinus1);
    storeRecordInTable(true);
}

// Copies the whole staged record over the current shot's. With no table, a frozen one or a current
// shot out of range, nothing is stored or sent.
void CPulrec::storeRecordInTable(bool upload)
{
    CShotsManager* shots = GetSetup() ? GetSetup()->GetShots() : nullptr;
    if (!shots || shots->IsFrozen())
        return;
    const int current = shots->GetCurrentShot();
    ShotSetupRecord* record = current >= 0 && current < shots->GetShotCount() ? shots->GetRecord(current) : nullptr;
    if (!record)
        return;
    *record = m_stagedRecord;
    const int submode = GetSetup()->GetSubmode();
    // Uploads at once just for a table of one shot; with more, the change waits in the table.
    if (upload && shots->GetShotCount() == 1 && submode != CInstrumentSetup::SubmodeLiveKrt
        && submode != CInstrumentSetup::SubmodeStoredScan && sends())
        CShotsManager::SendShotSetups();
}

// Scales samples start to end - 1 by the gain, 20 dB being a factor of 10. Each sample is read
// before its slot is written, so dst may be the same buffer as src.
void CPulrec::ScaleAScanSamples(std::int16_t* dst, const std::int16_t* src, float gainDb, short mode, int end,
                                int start, short threshold, short low, short high)
{
    if (!dst || !src || start < 0 || end <= start)
        return;
    const double f = std::pow(10.0, static_cast<double>(gainDb) / 20.0);
    const int t = threshold > 1022 ? 1023 : std::max<int>(threshold, 0);
    const bool rf = mode == 3 || mode == 4;
    int lo = low;
    int hi = high;
    // One zero limit is enough to replace both by the defaults of the mode.
    if (lo == 0 || hi == 0) {
        hi = rf ? 512 : 1023;
        lo = rf ? 256 : 512;
    }
    for (int i = start; i < end; ++i) {
        const int s = src[i];
        if (!rf) {
            // Samples below the threshold are copied without gain; a threshold of 0 turns this
            // off.
            if (t > 0 && s < t) {
                dst[i] = static_cast<std::int16_t>(s);
                continue;
            }
            long v = RoundHalfAway(s * f);
            // A clipped sample has lost its true height, so lowering the gain must not shrink it
            // below lo: 1022 at -12 dB would be 257 but becomes 512.
            if (s >= hi - 1) {
                if (v < lo)
                    v = lo;
            } else if (v > hi - 1) {
                v = hi;
            } else if (v < 0) {
                v = 0;
            }
            dst[i] = toSample(v);
        } else {
            if (t > 0 && std::abs(s) < t) {
                dst[i] = static_cast<std::int16_t>(s);
                continue;
            }
            long v = RoundHalfAway(s * f);
            // Unclipped samples are held to 1 - hi up to hi. Clipped ones keep a least magnitude
            // on their own side of zero: with the defaults, 512 at -12 dB gives 256 instead of
            // 129, and -511 gives -255.
            if (1 - hi < s && s < hi) {
                v = std::clamp<long>(v, 1 - hi, hi);
            } else if (0 < v && v < lo) {
                v = lo;
            } else if (1 - lo < v && v < 0) {
                v = 1 - lo;
            }
            dst[i] = toSample(v);
        }
    }
}

void CPulrec::ScaleAScan(std::int16_t* dst, const std::int16_t* src, int end, int start) const
{
    // The zeros mean no threshold and the default limits of the current display mode.
    ScaleAScanSamples(dst, src, postGainDb, static_cast<short>(GetIntValue(Display)), end, start, 0, 0, 0);
}
