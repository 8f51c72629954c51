/*
 * Holds the editable parameters of a straight-probe focal law and keeps them consistent with the
 * probe, with each other and with the computed law. Init defines and registers the parameters;
 * values then arrive from a file, the registry or the defaults, and Apply must follow to rebuild
 * what is derived from them. Later edits come either through the setters, where a nonzero notify
 * mirrors emission and reception and ends in ComputeEmitLaw, or through the step hooks, which veto
 * a step beforehand and repair dependent values afterwards. Sibling components are reached through
 * the setup, and each lookup copes with a missing one.
 */
#include "setup/CFocalLawStraight.h"

#include "common/RoundHalfAway.h"
#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CParamDef.h"
#include "setup/CProbeStraight.h"
#include "setup/FocalLawHooks.h"
#include "setup/ParamTexts.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double Pi = 3.1415925;
// These two ids are not in the class's own Id list. Step reactions look them up through the
// setup's parameter directory.
constexpr int IdMeasValue = 1042;
constexpr int IdRange = 1062;

// Number of legs between the surfaces for a skip value.
int legsOf(float skip)
{
    // One skip is down and up again, so it counts two legs: 0.5 gives 1, 1 gives 2, 1.5 gives 3.
    // An odd count ends at the back wall, an even one at the surface.
    return RoundHalfAway(2.0 * static_cast<double>(skip));
}

// Ties a parameter's position in the collection to its id and name for the table in Init.
struct Spec
{
    int index;
    int id;
    const char* name;
};

} // namespace

CFocalLawStraight::CFocalLawStraight(CInstrumentSetup* setup)
    : CBaseFocalLaw2D(setup)
{
}

CFocalLawStraight::~CFocalLawStraight() = default;

// ---------------------------------------------------------------- helpers

setup::IFocalLawPulrec* CFocalLawStraight::pulrec() const
{
    // Null without a setup, without a pulser/receiver, or when that component does not implement
    // the interface, so callers must test the result.
    return GetSetup() ? dynamic_cast<setup::IFocalLawPulrec*>(GetSetup()->GetPulrec()) : nullptr;
}

setup::IFocalLawMeasure* CFocalLawStraight::measure() const
{
    // Null under the same conditions as pulrec(), here for the measure component.
    return GetSetup() ? dynamic_cast<setup::IFocalLawMeasure*>(GetSetup()->GetMeasure()) : nullptr;
}

int CFocalLawStraight::setupType() const
{
    return GetSetup() ? GetSetup()->GetType() : 0;
}

float CFocalLawStraight::unitFactor() const
{
    return GetSetup() ? GetSetup()->GetUnitFactor() : 1.0f;
}

// Gives the upper bound that the setters, the step hooks and Apply use to keep apertures on the
// probe. In the two-row setup one row is half the elements, so 64 elements give 32. Without a
// probe it falls back to MaxElements, and the result can be 0 for a probe without elements.
int CFocalLawStraight::RowLimit() const
{
    const CProbeStraight* probe = GetSetup() ? GetSetup()->GetProbe() : nullptr;
    int m = probe ? probe->GetElementCount() : MaxElements;
    if (setupType() == CInstrumentSetup::TypeKrtLinear)
        m /= 2;
    return std::clamp(m, 0, MaxElements);
}

// The same stored number means a depth or a beam distance depending on the thickness mode, so the
// label has to change whenever the mode may have changed. Init and SetUseThickness both call it.
void CFocalLawStraight::setDepthLabels()
{
    const int text = GetUseThickness() ? TextDepth : TextDistance;
    for (int index : {EmitFocalDepth, RcvFocalDepth}) {
        if (CPulrecParam* p = GetParam(index)) {
            p->SetLabelTextId(text);
            p->NotifyChange(setup::NotifyRefresh);
        }
    }
}

// ---------------------------------------------------------------- creation

void CFocalLawStraight::Init()
{
    const bool inch = GetSetup() && GetSetup()->IsInch();
    const bool twoRow = setupType() == CInstrumentSetup::TypeKrtLinear;

    // Step tables for the definitions below. The count passed after a table's name is its length,
    // so adding or removing an entry means changing that count too.
    static const float one[] = {1.0f};
    static const float half[] = {0.5f};
    static const float depthMm[] = {0.1f, 0.5f, 1.0f, 5.0f, 10.0f};
    static const float depthIn[] = {0.01f, 0.02f, 0.1f, 0.2f, 1.0f};
    static const float angle[] = {0.01f, 0.1f, 0.5f, 1.0f, 2.0f, 5.0f};
    static const float thickMm[] = {0.1f, 0.5f, 1.0f, 2.0f, 5.0f, 10.0f, 20.0f, 50.0f};
    static const float thickIn[] = {0.005f, 0.01f, 0.02f, 0.05f, 0.1f, 0.2f, 0.5f, 1.0f, 2.0f};
    static const float velMm[] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000};
    static const float velIn[] = {0.1f, 0.2f, 0.5f, 1, 2, 5, 10, 20, 50};

    using setup::SetListDef;
    using setup::SetNumericDef;

    // Builds the definition for one index, with limits and defaults in the setup's unit. Emission
    // and reception share a case, so their ranges cannot drift apart.
    auto defOf = [&](int index) {
        CParamDef d;
        d.enabled = 1;
        switch (index) {
        case EmitStart:
        case RcvStart:
            SetNumericDef(d, 152, 1, 64, 1, 0, 1, one, 1, 0);
            break;
        case EmitAperture:
        case RcvAperture:
            SetNumericDef(d, 197, 1, 64, 1, 0, 1, one, 1, 0);
            break;
        case EmitFocalDepth:
        case RcvFocalDepth:
            if (inch)
                SetNumericDef(d, TextDepth, 0, 48, 0.5f, 22, 3, depthIn, 5, 2);
            else
                SetNumericDef(d, TextDepth, 0, 1200, 10, 17, 2, depthMm, 5, 2);
            break;
        case EmitIncidence:
        case RcvIncidence:
            SetNumericDef(d, 199, -89, 89, 0, 93, 2, angle, 6, 3);
            break;
        case EmitSkip:
        case RcvSkip:
            // Skips move in halves from 0.5 to 3, that is 1 to 6 legs. The setters clamp to the
            // same range, so both places must change together.
            SetNumericDef(d, index == EmitSkip ? 203 : 204, 0.5f, 3, 1, 0, 1, half, 1, 0);
            break;
        case ProbeDelay:
            SetNumericDef(d, 43, 0, 70, 0, 20, 2, nullptr, 0, 0);
            break;
        case PulserMode:
            if (twoRow)
                SetListDef(d, 33, {setup::ParamText(69)}, 0, false);
            else
                SetListDef(d, 33, {setup::ParamText(68), setup::ParamText(69)}, 0, true);
            break;
        case Thickness:
            if (inch)
                SetNumericDef(d, 113, 0.1f, 48, 0.5f, 22, 3, thickIn, 9, 4);
            else
                SetNumericDef(d, 113, 2.8f, 1200, 10, 17, 2, thickMm, 8, 4);
            break;
        case UseThickness:
            SetListDef(d, 200, {setup::ParamText(78), setup::ParamText(77)}, 1, true);
            break;
        // The inch limits and default are the metric ones divided by 25.4: 300 gives 11.8, 5890
        // gives 231.9 and 20000 gives 787.4.
        case USVelocity:
            if (inch)
                SetNumericDef(d, 36, 11.8f, 787.4f, 231.9f, 24, 1, velIn, 9, 4);
            else
                SetNumericDef(d, 36, 300, 20000, 5890, 18, 0, velMm, 10, 3);
            break;
        default:
            break;
        }
        return d;
    };

    // Must contain every index below ParamTotal once, because an index left out would never be
    // initialised. The order here is the order of registration, not of the indices.
    static const Spec specs[] = {
        {EmitStart, IdEmitStart, "EmitStart"}, {RcvStart, IdRcvStart, "RcvStart"},
        {EmitAperture, IdEmitAperture, "EmitAperture"}, {RcvAperture, IdRcvAperture, "RcvAperture"},
        {EmitIncidence, IdEmitIncidence, "EmitIncidence"}, {RcvIncidence, IdRcvIncidence, "RcvIncidence"},
        {EmitFocalDepth, IdEmitFocalDepth, "EmitFocalDepth"}, {RcvFocalDepth, IdRcvFocalDepth, "RcvFocalDepth"},
        {EmitSkip, IdEmitSkip, "EmitSkip"}, {RcvSkip, IdRcvSkip, "RcvSkip"},
        {ProbeDelay, IdProbeDelay, "ProbeDelay"}, {PulserMode, IdPulserMode, "PulserMode"},
        {Thickness, IdThickness, "Thickness"}, {UseThickness, IdUseThickness, "UseThickness"},
        {USVelocity, IdUSVelocity, "USVelocity"},
    };

    // The parameters must exist before the loop, which uses GetParam's result without a null test.
    SetParamCount(ParamTotal);
    for (const Spec& s : specs) {
        CParamDef d = defOf(s.index);
        d.index = static_cast<short>(s.index);
        d.id = static_cast<short>(s.id);
        d.name = QString::fromLatin1(s.name);
        CPulrecParam* p = GetParam(s.index);
        p->Init(d);
        if (s.index == ProbeDelay)
            p->SetReadOnly(true);   // written by the law computation only
        // Registration lets other components find the parameter by id through the setup. It comes
        // after Init so that the record already carries its id.
        if (GetSetup())
            GetSetup()->RegisterParam(this, *p);
    }
    // Runs last because the label depends on UseThickness, which has its initial value only after
    // the loop.
    setDepthLabels();
}

// Enables each parameter first, which undoes the disabling done when the thickness mode is off.
// Values are written directly to the parameters, so the cached sines and cosines and the law are
// stale until Apply runs.
void CFocalLawStraight::ResetToDefaults()
{
    for (int i = 0; i < GetParamCount(); ++i) {
        CPulrecParam* p = GetParam(i);
        p->SetEnabled(true);
        p->ResetToDefault();
    }
}

void CFocalLawStraight::SaveToRegistry(platform::RegKey& key)
{
    SaveParamsToRegistry(key);
}

// Only the parameter values are read here. Apply has to follow to refresh the incidence caches,
// fit the apertures to the probe and compute the law.
void CFocalLawStraight::LoadFromRegistry(platform::RegKey& key)
{
    LoadParamsFromRegistry(key);
}

// ---------------------------------------------------------------- section

void CFocalLawStraight::Store(int withSteps, platform::BinaryWriter& file)
{
    // The order and width of these words must match Load. Both trailing words are written each
    // time, as version 3 expects.
    StoreCommonBody(withSteps, file);
    file.i32(GetSetup() ? GetSetup()->shotTableMode : 0);
    file.i32(m_halfStep);
}

bool CFocalLawStraight::Load(platform::BinaryReader& r, int version)
{
    // The words after the common body are read first, so that a damaged
    // section changes nothing.
    const qint64 start = r.pos();
    // First pass: step over the common body just to reach the words behind it, without storing
    // anything.
    if (!SkipCommonBody(r))
        return false;
    const std::int32_t tableMode = version >= 2 ? r.i32() : 0;
    const std::int32_t halfStep = version >= 3 ? r.i32() : 0;
    const qint64 end = r.pos();
    // Second pass: go back and load the common body, then place the reader behind the trailing
    // words, where the next section starts. The evaluation order of this condition matters,
    // because the seek to start must come before the load.
    if (!r.ok() || !r.seek(start) || !LoadCommonBody(r) || !r.seek(end))
        return false;
    // The table mode belongs to the setup, not to this law, so it is dropped when no setup is
    // attached.
    if (GetSetup())
        GetSetup()->shotTableMode = tableMode;
    m_halfStep = halfStep;
    return true;
}

// ---------------------------------------------------------------- apply, copy

void CFocalLawStraight::Apply()
{
    // Storing the incidence again with its own value refills the cached sine and cosine, which a
    // load or reset does not touch.
    SetEmitIncidence(GetEmitIncidence(), 0);
    SetRcvIncidence(GetRcvIncidence(), 0);
    // Stored values may come from a probe with more elements: keep both
    // apertures on this one.
    const int m = std::max(RowLimit(), 1);
    // The aperture is cut first, since the start limit depends on it. With 32 elements, start 10
    // and aperture 40 become aperture 32, then start 1. Writing with setValue avoids a law
    // computation for each correction.
    for (auto [s, a] : {std::pair{EmitStart, EmitAperture}, std::pair{RcvStart, RcvAperture}}) {
        if (GetIntValue(a) > m)
            setValue(a, static_cast<float>(m));
        if (GetIntValue(s) + GetIntValue(a) > m + 1)
            setValue(s, static_cast<float>(m - GetIntValue(a) + 1));
    }
    // Passing the mode it already has refreshes enable states and labels and computes the law
    // once, after the corrections above. No depth is converted to a beam distance, because that
    // needs a change from on to off.
    SetUseThickness(static_cast<float>(GetUseThickness()), 1);
    if (setup::IFocalLawPulrec* p = pulrec())
        p->NotifyPulrecParam(IdPulserMode);
}

void CFocalLawStraight::CopyFrom(const CParamCollection& other)
{
    CBaseFocalLaw2D::CopyFrom(other);
}

// Tests the rays of the last computation, not the parameters. Each aperture in use needs at least
// three rays, and reception counts only in pitch-catch.
int CFocalLawStraight::IsValid() const
{
    if (m_emitRays.count <= 2)
        return 0;
    if (IsPitchCatch() && m_rcvRays.count <= 2)
        return 0;
    return 1;
}

// ---------------------------------------------------------------- setters

void CFocalLawStraight::setStart(int startIndex, int apertureIndex, float v, int notify)
{
    // The last element is start + aperture - 1 and may not pass the row limit. With 64 elements
    // and aperture 16 a start of 60 becomes 49. Silent calls skip this, so their callers must pass
    // values that already fit.
    if (notify) {
        const int m = RowLimit();
        const int a = GetIntValue(apertureIndex);
        if (v + static_cast<float>(a) > static_cast<float>(m + 1))
            v = static_cast<float>(m - a + 1);
    }
    setValue(startIndex, v);
    if (!notify)
        return;
    // The mirror call uses notify 0, which returns right after storing. With notify 1 the two
    // setters would call each other without end.
    if (IsPulseEcho()) {
        if (startIndex == EmitStart)
            SetRcvStart(value(EmitStart), 0);
        else
            SetEmitStart(value(RcvStart), 0);
    }
    ComputeEmitLaw();
}

void CFocalLawStraight::setAperture(int startIndex, int apertureIndex, float v, int notify)
{
    // Here the start stays and the aperture gives way: with 64 elements and start 50, an aperture
    // of 20 becomes 15.
    if (notify) {
        const int m = RowLimit();
        const int s = GetIntValue(startIndex);
        if (static_cast<float>(s) + v > static_cast<float>(m + 1))
            v = static_cast<float>(m - s + 1);
    }
    setValue(apertureIndex, v);
    if (!notify)
        return;
    // The start is copied along with the aperture, so that both sides cover the same elements even
    // if they differed before.
    if (IsPulseEcho()) {
        if (apertureIndex == EmitAperture) {
            SetRcvAperture(value(EmitAperture), 0);
            SetRcvStart(value(EmitStart), 0);
        } else {
            SetEmitAperture(value(RcvAperture), 0);
            SetEmitStart(value(RcvStart), 0);
        }
    }
    ComputeEmitLaw();
}

void CFocalLawStraight::SetEmitStart(float v, int notify) { setStart(EmitStart, EmitAperture, v, notify); }
void CFocalLawStraight::SetRcvStart(float v, int notify) { setStart(RcvStart, RcvAperture, v, notify); }
void CFocalLawStraight::SetEmitAperture(float v, int notify) { setAperture(EmitStart, EmitAperture, v, notify); }
void CFocalLawStraight::SetRcvAperture(float v, int notify) { setAperture(RcvStart, RcvAperture, v, notify); }

// In thickness mode a depth lies between the surface and the back wall, so with thickness 10 a
// value of 12 becomes 10. With the mode off the value is a beam distance that may exceed the
// thickness, and it passes unchanged.
float CFocalLawStraight::limitedFocalDepth(float v) const
{
    if (GetUseThickness()) {
        if (v < 0.0f)
            v = 0.0f;
        if (v >= GetThickness())
            v = GetThickness();
    }
    return v;
}

void CFocalLawStraight::SetEmitFocalDepth(float v, int notify)
{
    setValue(EmitFocalDepth, limitedFocalDepth(v));
    if (!notify)
        return;
    // The stored depth is mirrored, not the argument, so that reception receives the value after
    // limiting.
    if (IsPulseEcho())
        SetRcvFocalDepth(GetEmitFocalDepth(), 0);
    ComputeEmitLaw();
}

void CFocalLawStraight::SetRcvFocalDepth(float v, int notify)
{
    setValue(RcvFocalDepth, limitedFocalDepth(v));
    if (!notify)
        return;
    if (IsPulseEcho())
        SetEmitFocalDepth(GetRcvFocalDepth(), 0);
    ComputeEmitLaw();
}

// Keeps the cached sine and cosine in step with the stored angle. An incidence written any other
// way leaves them stale until this runs again.
void CFocalLawStraight::setIncidence(int index, float v)
{
    setValue(index, v);
    // Reads the angle back instead of using v, since storing may have limited it. The cache then
    // belongs to the angle that is really kept.
    const double rad = static_cast<double>(value(index)) * Pi / 180.0;
    if (index == EmitIncidence) {
        m_emitCos = std::cos(rad);
        m_emitSin = std::sin(rad);
    } else {
        m_rcvCos = std::cos(rad);
        m_rcvSin = std::sin(rad);
    }
}

void CFocalLawStraight::SetEmitIncidence(float v, int notify)
{
    setIncidence(EmitIncidence, v);
    if (!notify)
        return;
    if (IsPulseEcho())
        SetRcvIncidence(GetEmitIncidence(), 0);
    ComputeEmitLaw();
}

void CFocalLawStraight::SetRcvIncidence(float v, int notify)
{
    setIncidence(RcvIncidence, v);
    if (!notify)
        return;
    if (IsPulseEcho())
        SetEmitIncidence(GetRcvIncidence(), 0);
    ComputeEmitLaw();
}

void CFocalLawStraight::SetEmitSkip(float v, int notify)
{
    // The clamp applies to silent calls too, so the leg count derived from the skip stays between
    // 1 and 6.
    setValue(EmitSkip, std::clamp(v, 0.5f, 3.0f));
    if (!notify)
        return;
    if (IsPulseEcho())
        SetRcvSkip(GetEmitSkip(), 0);
    ComputeEmitLaw();
}

void CFocalLawStraight::SetRcvSkip(float v, int notify)
{
    setValue(RcvSkip, std::clamp(v, 0.5f, 3.0f));
    if (!notify)
        return;
    if (IsPulseEcho())
        SetEmitSkip(GetRcvSkip(), 0);
    ComputeEmitLaw();
}

void CFocalLawStraight::SetProbeDelay(float v, int notify)
{
    setValue(ProbeDelay, v);
    if (!notify)
        return;
    // Gates and the DAC curve are refreshed here, but the law is not computed: the delay is a
    // result of the law, and computing it from here would run in a circle.
    if (setup::IFocalLawMeasure* m = measure())
        m->UpdateGates(3);
    if (setup::IFocalLawPulrec* p = pulrec()) {
        p->ComputeDacCurveFromPoints();
        // A held display would show data taken with the old delay, so the hold is released, except
        // in a stored scan.
        if (p->GetHoldState() != 0 && !(GetSetup() && GetSetup()->IsStoredScan()))
            p->ReleaseHold();
    }
}

void CFocalLawStraight::SetPulserMode(float v, int notify)
{
    // Rounded because the mode is a list position held as a float; 0 is pulse-echo and any other
    // value counts as pitch-catch.
    setValue(PulserMode, static_cast<float>(RoundHalfAway(v)));
    if (!notify)
        return;
    // On entering pulse-echo emission wins, and the separate reception settings are overwritten.
    // The aperture goes before the start, and the law is computed only once all five values agree.
    if (IsPulseEcho()) {
        SetRcvAperture(value(EmitAperture), 0);
        SetRcvStart(value(EmitStart), 0);
        SetRcvIncidence(GetEmitIncidence(), 0);
        SetRcvFocalDepth(GetEmitFocalDepth(), 0);
        SetRcvSkip(GetEmitSkip(), 0);
    }
    ComputeEmitLaw();
}

void CFocalLawStraight::SetThickness(float v, int notify)
{
    setValue(Thickness, v);
    if (!notify)
        return;
    // The stored thickness is used for the comparison, as it may differ from v after limiting.
    const float t = GetThickness();
    if (GetEmitFocalDepth() > t)
        SetEmitFocalDepth(t, 1);
    if (GetRcvFocalDepth() > t)
        SetRcvFocalDepth(t, 1);
    // The law depends on the thickness only in thickness mode.
    if (GetUseThickness())
        ComputeEmitLaw();
}

void CFocalLawStraight::SetUSVelocity(float v, int notify)
{
    setValue(USVelocity, v);
    if (notify)
        ComputeEmitLaw();
}

// Switches the focal values between depth below the surface and distance along the folded beam.
// The previous mode is read before storing, because the conversion may run only on a real change
// from on to off; repeating it would convert a distance as if it were a depth.
void CFocalLawStraight::SetUseThickness(float v, int notify)
{
    const bool wasOn = GetUseThickness() != 0;
    setValue(UseThickness, static_cast<float>(RoundHalfAway(v)));
    if (!notify)
        return;
    const bool on = GetUseThickness() != 0;
    const float t = GetThickness();
    const std::pair<int, int> depths[] = {{EmitFocalDepth, EmitSkip}, {RcvFocalDepth, RcvSkip}};
    if (on) {
        for (int index : {Thickness, EmitSkip, RcvSkip})
            setEnabled(index, true);
        // A value beyond the thickness cannot be a depth, so it moves to the surface where the
        // last leg ends: the back wall for an odd leg count, 0 for an even one. Smaller values
        // stay as they are.
        for (auto [depth, skip] : depths) {
            if (value(depth) > t)
                setValue(depth, legsOf(value(skip)) % 2 ? t : 0.0f);
        }
    } else {
        for (int index : {Thickness, EmitSkip, RcvSkip})
            setEnabled(index, false);
        if (wasOn) {
            // A depth below the surface becomes the distance along the
            // folded beam.
            for (auto [depth, skip] : depths) {
                const int k = legsOf(value(skip));
                const float d = value(depth);
                const float kt = static_cast<float>(k) * t;
                // On an odd last leg the beam runs down, on an even one it comes back up. With t =
                // 10 and d = 4, one leg gives 10 - 6 = 4, two legs give 20 - 4 = 16 and three give
                // 30 - 6 = 24.
                setValue(depth, k % 2 ? kt - (t - d) : kt - d);
            }
        }
    }
    setDepthLabels();
    ComputeEmitLaw();
}

// ---------------------------------------------------------------- step hooks

void CFocalLawStraight::BeforeIncrease(int index, bool& veto)
{
    // The hook only ever sets veto to true, so a refusal made earlier by another check survives.
    const CPulrecParam* p = GetParam(index);
    if (!p || !p->IsEnabled() || !p->CanIncrease()) {
        veto = true;
        return;
    }
    const int m = RowLimit();
    // Refuses when the aperture already ends on the last element. With 64 elements and aperture
    // 16, start 48 may still step to 49, but 49 may not go further.
    if ((index == EmitStart || index == EmitAperture) && GetEmitStart() > m - GetEmitAperture())
        veto = true;
    if ((index == RcvStart || index == RcvAperture) && GetRcvStart() > m - GetRcvAperture())
        veto = true;
}

// Needs no check against the probe, since a smaller start or aperture cannot push the last element
// past the end.
void CFocalLawStraight::BeforeDecrease(int index, bool& veto)
{
    const CPulrecParam* p = GetParam(index);
    if (!p || !p->IsEnabled() || !p->CanDecrease())
        veto = true;
}

void CFocalLawStraight::AfterIncrease(int index, float oldValue)
{
    stepReaction(index, oldValue, true);
}

void CFocalLawStraight::AfterDecrease(int index, float oldValue)
{
    stepReaction(index, oldValue, false);
}

// Keeps the aperture centred while its size steps, by moving the start on each even size. Growing
// from 15 to 16 at start 10 moves the start to 9, and growing on to 17 leaves it there, so
// elements 10 to 24 become 9 to 25. A start is also moved back when the grown aperture reaches
// past the limit.
void CFocalLawStraight::recenterAperture(int startIndex, int apertureIndex, bool increase)
{
    const int a = GetIntValue(apertureIndex);
    const int s = GetIntValue(startIndex);
    const bool move = (a % 2 == 0 && a > 1) || s + a > RowLimit();
    if (!move)
        return;
    const float start = static_cast<float>(increase ? s - 1 : s + 1);
    if (startIndex == EmitStart)
        SetEmitStart(start, 0);
    else
        SetRcvStart(start, 0);
}

// Runs after a step has changed the parameter directly, bypassing the setters. It repeats the
// coupling they would have done, mostly with notify 0, then releases a hold if the change affects
// the signal and refreshes gates and the DAC curve. The flag release is cleared for changes that
// must not end a hold.
void CFocalLawStraight::stepReaction(int index, float oldValue, bool increase)
{
    setup::IFocalLawPulrec* p = pulrec();
    bool release = true;
    const bool pe = IsPulseEcho() != 0;
    switch (index) {
    case EmitStart:
        if (pe)
            SetRcvStart(value(EmitStart), 0);
        break;
    case EmitAperture:
        // A refused step leaves the aperture where it is.
        if (value(EmitAperture) != oldValue)
            recenterAperture(EmitStart, EmitAperture, increase);
        if (pe) {
            SetRcvAperture(value(EmitAperture), 0);
            SetRcvStart(value(EmitStart), 0);
        }
        break;
    case RcvAperture:
        if (value(RcvAperture) != oldValue)
            recenterAperture(RcvStart, RcvAperture, increase);
        break;
    case EmitFocalDepth:
        if (pe)
            SetRcvFocalDepth(GetEmitFocalDepth(), 0);
        break;
    case EmitIncidence:
        // Repeated float steps can leave a tiny remainder instead of zero, for example 0.001.
        // Anything under 0.005 degrees is stored as exactly 0, and the setup is told through
        // zeroIncidence.
        if (std::fabs(GetEmitIncidence()) < 0.005f) {
            if (GetSetup())
                GetSetup()->zeroIncidence = 1;
            SetEmitIncidence(0.0f, 1);
        }
        if (pe)
            SetRcvIncidence(GetEmitIncidence(), 0);
        // The step wrote only the parameter, so storing both angles again brings their cached
        // sines and cosines up to date.
        SetEmitIncidence(GetEmitIncidence(), 0);
        SetRcvIncidence(GetRcvIncidence(), 0);
        break;
    case RcvIncidence:
        if (std::fabs(GetRcvIncidence()) < 0.005f) {
            if (GetSetup())
                GetSetup()->zeroIncidence = 1;
            SetRcvIncidence(0.0f, 1);
        }
        SetEmitIncidence(GetEmitIncidence(), 0);
        SetRcvIncidence(GetRcvIncidence(), 0);
        break;
    case EmitSkip:
        if (pe)
            SetRcvSkip(GetEmitSkip(), 0);
        break;
    case RcvSkip:
        if (pe)
            SetEmitSkip(GetRcvSkip(), 0);
        break;
    case PulserMode:
        // The hold is released at once, before reception is overwritten. Clearing release then
        // keeps the common code below from doing it a second time.
        if (p && p->GetHoldState() != 0)
            p->ReleaseHold();
        release = false;
        if (pe) {
            SetRcvStart(value(EmitStart), 0);
            SetRcvIncidence(GetEmitIncidence(), 0);
            SetRcvAperture(value(EmitAperture), 0);
            SetRcvFocalDepth(GetEmitFocalDepth(), 0);
            SetRcvSkip(GetEmitSkip(), 0);
        }
        // The measured value belongs to the previous mode, so it is zeroed before the
        // pulser/receiver is notified about it.
        if (GetSetup()) {
            if (CPulrecParam* meas = GetSetup()->FindParam(IdMeasValue))
                meas->SetValue(0.0f);
        }
        if (p)
            p->NotifyPulrecParam(IdMeasValue);
        break;
    case USVelocity:
        if (CPulrecParam* range = GetSetup() ? GetSetup()->FindParam(IdRange) : nullptr) {
            const bool inch = GetSetup()->IsInch();
            const float v = GetUSVelocity();
            // The allowed range follows the velocity within fixed outer bounds. At 5890 in metric
            // units the minimum is 5890 / 8000 = 0.74, and the maximum 20615 is cut to 20000.
            range->SetMinLimit(std::max(v / 8000.0f, inch ? 0.02f : 0.5f), false);
            range->SetMaxLimit(std::min(v * 3.5f, inch ? 787.4f : 20000.0f), false);
        }
        break;
    case ProbeDelay:
        release = false;
        break;
    case Thickness:
        // With the thickness mode off the thickness does not enter the law, so a hold may stay.
        release = GetUseThickness() != 0;
        break;
    default:
        if (index > USVelocity)
            release = false;
        break;
    }
    if (release && p && p->GetHoldState() != 0)
        p->ReleaseHold();
    if (setup::IFocalLawMeasure* m = measure())
        m->UpdateGates(3);
    if (p)
        p->ComputeDacCurveFromPoints();
}

// Forwards the change to the pulser/receiver, and does nothing when there is none.
void CFocalLawStraight::NotifyParam(int id)
{
    if (setup::IFocalLawPulrec* p = pulrec())
        p->NotifyPulrecParam(id);
}
