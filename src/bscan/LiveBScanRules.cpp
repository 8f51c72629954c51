/*
 * Holds the decisions of the live B-scan page as free functions: shot counts and elements, frame
 * pacing, when a scan may start, the leg filter and the keys. Apart from the two that load and
 * save the page's check boxes in the registry, they work from their arguments alone and keep no
 * state. LiveShotCount and LiveShotElements must agree on how the modes rank, since one gives the
 * number of shots and the other the elements of each.
 */
#include "bscan/LiveBScanRules.h"

#include "common/RoundHalfAway.h"
#include "platform/Messages.h"
#include "platform/RegKey.h"

#include <algorithm>
#include <cmath>

namespace bscan {

namespace {

constexpr int TextAllLegs = 674;

} // namespace

int LiveShotCount(const ShotTableShape& s)
{
    int n = 0;
    if (s.setupType == 60)
        n = s.numOfElem / 2 - s.emitAperture + 1;
    else if (s.pitchCatch && !s.halfStep)
        n = s.linearSteps + 1;
    else {
        // Counts the positions of the aperture within the cycle: elements 1 to 64 with an aperture
        // of 16 give 64 - 1 + 2 - 16 = 49. Half steps add one shot between neighbours, making 97.
        n = s.cycleEnd - s.cycleStart + 2 - s.emitAperture;
        if (s.halfStep && n > 0)
            n = 2 * n - 1;
    }
    return std::max(n, 0);
}

int GainCorrectionIndex(int shot, bool halfStep)
{
    return halfStep ? shot / 2 : shot;
}

float LiveShotGain(float savedGain, float correction)
{
    return std::clamp(savedGain + correction, 0.0f, 100.0f);
}

ShotElements LiveShotElements(int shot, int cycleStart, bool halfStep, bool pitchCatch)
{
    ShotElements e;
    // Half step outranks pitch-catch, as in LiveShotCount. With cycleStart 1, shots 0, 1 and 2
    // emit and receive at 1/1, 1/2 and 2/2: the receiver moves first, then the emitter catches up.
    if (halfStep) {
        e.kind = ShotElements::Kind::HalfStep;
        e.emitStart = cycleStart + shot / 2;
        e.rcvStart = e.emitStart + (shot % 2);
    } else if (pitchCatch) {
        e.kind = ShotElements::Kind::LinearStep;
        e.step = cycleStart + shot;
    } else {
        e.kind = ShotElements::Kind::EmitOnly;
        e.emitStart = cycleStart + shot;
    }
    return e;
}

bool FrameFitsTable(std::int64_t frameSamples, std::int64_t tableSamples, bool alignmentReleased)
{
    return !alignmentReleased && frameSamples == tableSamples;
}

FrameRequest PaceFrameRequest(double elapsedSeconds, double busySeconds, bool firstFrameDone)
{
    const double spare = elapsedSeconds - busySeconds;
    // If the period were 0.05 s, a spare time of 0.02 s would give a wait of 30 ms. The negated
    // test sends a NaN the same way as a full period.
    if (!firstFrameDone || !(spare < FramePeriodSeconds))
        return {};
    return {false, RoundToInt(FramePeriodSeconds * 1000.0 - spare * 1000.0)};
}

bool ScanEnabled(const ScanConditions& c)
{
    if (c.regionOfInterest)
        return true;
    // In pitch-catch the two angles are summed, so +20 and -20 cancel and pass as straight.
    const double incidence = c.pitchCatch ? c.emitIncidence + c.rcvIncidence : c.emitIncidence;
    return std::fabs(incidence) < 0.001 && c.gateAOn && c.gateAStart + c.gateAWidth <= c.thickness
        && c.gateAWidth >= 0.00001;
}

QStringList LegFilterItems(double emitSkip, bool useThickness, const QString& allLegs)
{
    QStringList items{allLegs};
    // Counts half skips: an emitSkip of 1.5 gives 3 and offers 0.5, 1.0 and 1.5 after the first
    // item. From 6 on the list is complete.
    const int d = RoundToInt(2.0 * emitSkip);
    if (d == 1 || !useThickness)
        return items;
    items << QStringLiteral("0.5") << QStringLiteral("1.0");
    static const char* const further[] = {"1.5", "2.0", "2.5", "3.0"};
    for (int i = 0; i < 4; ++i)
        if (d > i + 2)
            items << QString::fromLatin1(further[i]);
    return items;
}

PageKey PageKeyFor(int key, bool onInstrument, bool shiftHeld, bool fullPage, bool keysLocked)
{
    if (keysLocked)
        return {};
    // Relies on the five function keys having consecutive codes; the slot is the distance from the
    // first.
    if (key >= KEYPAD_F1 && key < KEYPAD_F1 + 5)
        return {PageKeyAction::ParamSlot, key - KEYPAD_F1};
    switch (key) {
    case 6:
        return {PageKeyAction::Freeze};
    case 8:
        return onInstrument ? PageKey{PageKeyAction::Scan} : PageKey{};
    case 11:
        return {PageKeyAction::Open};
    case 12:
        return {PageKeyAction::Save};
    case KEYPAD_LEFT:
    case KEYPAD_DOWN:
        return {PageKeyAction::Decrease};
    case KEYPAD_UP:
    case KEYPAD_RIGHT:
        return {PageKeyAction::Increase};
    case KEYPAD_ESC:
        return {fullPage ? PageKeyAction::LeaveFullPage : PageKeyAction::Back};
    case KEYPAD_ENTER:
        return !onInstrument && shiftHeld ? PageKey{PageKeyAction::Scan} : PageKey{};
    default:
        return {};
    }
}

bool ZoomIsX1(float factor)
{
    // A box zoom of 1.04 is not X1's picture, though BOX reads "X1.0".
    return std::fabs(factor - 1.0f) < 1e-3f;
}

std::uint64_t DroppedFrames(std::uint64_t reported)
{
    // A report of zero still counts as one lost frame.
    return reported == 0 ? 1 : reported;
}

BScanPageChecks LoadPageChecks(const QString& keyPath)
{
    BScanPageChecks checks;
    platform::RegKey key;
    // Without the key the defaults of BScanPageChecks stand; the two values are read
    // independently, so a missing one keeps its own default.
    if (!key.open(keyPath))
        return checks;
    DWORD value = 0;
    if (key.queryDWord(u"DacCheckB", value) == platform::RegStatus::Ok)
        checks.dacNormalised = value != 0;
    if (key.queryDWord(u"Flank", value) == platform::RegStatus::Ok)
        checks.flank = value != 0;
    return checks;
}

bool SavePageChecks(const QString& keyPath, bool dacNormalised, bool flank)
{
    platform::RegKey key;
    if (!key.create(keyPath))
        return false;
    // Flank is not written once the first value has failed.
    const bool wrote = key.setDWord(u"DacCheckB", dacNormalised ? 1 : 0) && key.setDWord(u"Flank", flank ? 1 : 0);
    // close() stands first so that it runs even after a failed write, and its own failure counts
    // too.
    return key.close() && wrote;
}

} // namespace bscan
