/*
 * Holds the start, end and increment of a cycle and ties start and end together through the focal
 * law's aperture span. Init fills the three records and registers them with the setup. After a
 * step, the After hooks run coupleAfterChange, which either takes the new value back or moves the
 * partner's limit; Apply does the same for both ends at once. The span is read from the focal law
 * at each check, so limits set earlier do not follow a change of the law until one of these runs.
 */
#include "setup/CScanParamsKrt.h"

#include "common/Globals.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CParamDef.h"
#include "setup/CProbeStraight.h"

#include <algorithm>
#include <cmath>

namespace {

// Focal-law parameter ids the cycle depends on.
constexpr int IdEmitStart = 1028;
constexpr int IdEmitAperture = 1020;
constexpr int IdPulserMode = 1060;
constexpr int IdRcvAperture = 1063;
constexpr int IdRcvStart = 1071;

// Rounds instead of cutting, so a float that holds 15.9999 counts as 16. The fallback stands in
// when the set or the parameter is missing.
int roundedValue(const CParamCollection* set, int id, int fallback)
{
    const CPulrecParam* p = set ? set->FindParam(id) : nullptr;
    return p ? static_cast<int>(std::lround(p->GetValue())) : fallback;
}

} // namespace

CScanParamsKrt::CScanParamsKrt(CInstrumentSetup* setup)
    : CBaseScanParams(setup)
{
}

void CScanParamsKrt::Init()
{
    // At least 1, so that no maximum falls below the common minimum of 1.
    const float channels = static_cast<float>(std::max<short>(g_link.channelCount, 1));
    static const float step[] = {1.0f};
    SetParamCount(3);
    // The increment may reach half the channels, rounded down but not below 1: 16 channels give 8,
    // a single channel gives 1.
    const struct { int index; int id; int label; float max; float def; const char* name; } table[] = {
        {KrtCycleStart, IdKrtCycleStart, 973, channels, 1.0f, "KrtCycleStart"},
        {KrtCycleEnd, IdKrtCycleEnd, 974, channels, channels, "KrtCycleEnd"},
        {KrtCycleInc, IdKrtCycleInc, 0, std::max(1.0f, std::floor(channels / 2)), 1.0f, "KrtCycleInc"},
    };
    for (const auto& t : table) {
        CParamDef def;
        def.index = static_cast<short>(t.index);
        def.id = static_cast<short>(t.id);
        def.kind = 0;
        def.labelTextId = t.label;
        def.unitTextId = 0;
        def.min = 1.0f;
        def.max = t.max;
        def.steps = step;
        def.stepCount = 1;
        def.decimals = 1;
        def.enabled = 1;
        def.defaultValue = t.def;
        def.defaultStep = 0;
        def.name = QString::fromLatin1(t.name);
        CPulrecParam* p = GetParam(t.index);
        p->Init(def);
        if (GetSetup())
            GetSetup()->RegisterParam(this, *p);
    }
}

void CScanParamsKrt::Store(int withSteps, platform::BinaryWriter& file)
{
    StoreCommonBody(withSteps, file);
}

bool CScanParamsKrt::Load(platform::BinaryReader& file, int version)
{
    (void)version;
    return LoadCommonBody(file);
}

void CScanParamsKrt::SaveToRegistry(platform::RegKey& key)
{
    SaveParamsToRegistry(key);
}

void CScanParamsKrt::LoadFromRegistry(platform::RegKey& key)
{
    LoadParamsFromRegistry(key);
}

void CScanParamsKrt::ResetToDefaults()
{
    ResetParamsToDefaults();
}

int CScanParamsKrt::elementCount() const
{
    const CProbeStraight* probe = GetSetup() ? GetSetup()->GetProbe() : nullptr;
    return probe ? probe->GetElementCount() : g_link.channelCount;
}

// With mode 0 the emission aperture alone counts. Otherwise the span runs from the lower start to
// the higher last element, a gap between the apertures included: emission 1 to 16 with reception 9
// to 24 gives 24, and emission 1 to 8 with reception 25 to 32 gives 32. Without a focal law the
// fallbacks give 1.
int CScanParamsKrt::GetApertureSpan() const
{
    const CParamCollection* law = GetSetup() ? GetSetup()->GetFocalLaw() : nullptr;
    const int emitAperture = roundedValue(law, IdEmitAperture, 1);
    if (roundedValue(law, IdPulserMode, 0) == 0)
        return emitAperture;
    const int emitStart = roundedValue(law, IdEmitStart, 1);
    const int rcvStart = roundedValue(law, IdRcvStart, 1);
    const int rcvAperture = roundedValue(law, IdRcvAperture, 1);
    const int first = std::min(emitStart, rcvStart);
    const int last = rcvStart + rcvAperture < emitStart + emitAperture ? emitStart + emitAperture - 1
                                                                       : rcvStart + rcvAperture - 1;
    return last - first + 1;
}

void CScanParamsKrt::coupleAfterChange(int index, float oldValue)
{
    CPulrecParam* start = GetParam(KrtCycleStart);
    CPulrecParam* end = GetParam(KrtCycleEnd);
    if (!start || !end)
        return;
    const int span = GetApertureSpan();
    // With span 16, an end of 40 limits the start to 24; an end of 16 would leave 0 for the start,
    // so the end goes back to its old value.
    if (index == KrtCycleEnd) {
        const int e = GetCycleEnd() - span;
        if (e < 1)
            end->SetValue(oldValue);
        else
            start->SetMaxLimit(static_cast<float>(e), false);
    } else if (index == KrtCycleStart) {
        // With 64 elements and span 16, a start of 48 raises the end's minimum to 64, while a
        // start of 49 would need 65 and is taken back. The increment matches neither branch and is
        // left alone.
        const int e = GetCycleStart() + span;
        if (e > elementCount())
            start->SetValue(oldValue);
        else
            end->SetMinLimit(static_cast<float>(e), false);
    }
}

void CScanParamsKrt::AfterDecrease(int index, float oldValue)
{
    coupleAfterChange(index, oldValue);
}

void CScanParamsKrt::AfterIncrease(int index, float oldValue)
{
    coupleAfterChange(index, oldValue);
}

// Only ever raises the veto; one that the caller has already set stays set.
void CScanParamsKrt::BeforeDecrease(int index, bool& veto)
{
    const CPulrecParam* p = GetParam(index);
    if (!p || !p->IsEnabled() || !p->CanDecrease())
        veto = true;
}

void CScanParamsKrt::BeforeIncrease(int index, bool& veto)
{
    const CPulrecParam* p = GetParam(index);
    if (!p || !p->IsEnabled() || !p->CanIncrease())
        veto = true;
}

void CScanParamsKrt::NotifyParam(int id)
{
    CParamCollection* pulrec = GetSetup() ? GetSetup()->GetPulrec() : nullptr;
    // The comparison with this prevents endless recursion should the setup hand back this very
    // set.
    if (pulrec && pulrec != this)
        pulrec->NotifyParam(id);
}

void CScanParamsKrt::Apply()
{
    CPulrecParam* start = GetParam(KrtCycleStart);
    CPulrecParam* end = GetParam(KrtCycleEnd);
    if (!start || !end)
        return;
    const int span = GetApertureSpan();
    // There is no old value to return to here, so an end that leaves no room for the start falls
    // back to its default: end 10 with span 16 gives -6.
    if (GetCycleEnd() - span < 1)
        end->ResetToDefault();
    else
        start->SetMaxLimit(static_cast<float>(GetCycleEnd() - span), false);
    if (GetCycleStart() + span > elementCount())
        start->ResetToDefault();
    else
        end->SetMinLimit(static_cast<float>(GetCycleStart() + span), false);
}

// Sets the value without running coupleAfterChange itself; Apply brings the end's minimum in line
// with the new start.
void CScanParamsKrt::SetCycleStart(int n)
{
    if (CPulrecParam* p = GetParam(KrtCycleStart))
        p->SetValue(static_cast<float>(n));
}

void CScanParamsKrt::SetCycleEnd(int n)
{
    if (CPulrecParam* p = GetParam(KrtCycleEnd))
        p->SetValue(static_cast<float>(n));
}

void CScanParamsKrt::SetCycleInc(int n)
{
    if (CPulrecParam* p = GetParam(KrtCycleInc))
        p->SetValue(static_cast<float>(n));
}
