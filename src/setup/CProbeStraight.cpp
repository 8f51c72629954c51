/*
 * Holds the geometry of a probe with one or two rows of elements as numeric parameters and derives
 * the position of each driven element from them. Init creates the parameters that the getters read
 * by index. Setters and hooks recompute the positions, and the hooks take back a step that would
 * push the last element below x = 0. An extender turns the physical element count into a smaller
 * driven count with a wider pitch. The state goes to the registry, to a scan-file section and to a
 * probe file whose lengths are in millimetres whatever unit is in use.
 */
#include "setup/CProbeStraight.h"

#include "common/FileHelpers.h"
#include "common/Globals.h"
#include "common/Units.h"
#include "common/VersionHeader.h"
#include "platform/AtomicFile.h"
#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"
#include "platform/RegKey.h"
#include "platform/RegularFile.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CParamDef.h"
#include "setup/ParamTexts.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Language texts of the units.
constexpr int TextMillimetre = 17;
constexpr int TextMetrePerSecond = 18;
constexpr int TextMicrosecond = 20;
constexpr int TextInch = 22;
constexpr int TextInchPerMs = 24;
constexpr int TextDegree = 93;
constexpr int TextNoExtender = 78;

// One row of the parameter table, from which Init fills a CParamDef. Label and unit are numbers of
// language texts, and unit 0 means none, as for the element count.
struct ParamSpec
{
    int index;
    int id;
    int label;
    const char* name;
    int unit;
    int decimals;
    float min;
    float max;
    std::vector<float> steps;
    float def;
    int defStep;
};

// The probe's parameters in the order they are created; one-row / two-row
// and millimetre / inch variants resolved.
std::vector<ParamSpec> paramSpecs(bool twoRow, bool inch)
{
    using P = CProbeStraight;
    std::vector<ParamSpec> specs;
    // Each unit has rounded limits and steps of its own instead of converted ones: the pitch runs
    // from 0.1 to 2.0 mm, or from 0.004 to 0.08 inch, which is 0.1016 to 2.032 mm. In both tables
    // the two-row element count starts at 16 and steps by 2, so stepping keeps the rows equally
    // long.
    if (!inch) {
        specs = {
            {P::ProbeWidth, P::IdProbeWidth, 217, "ProbeWidth", TextMillimetre, 2, 0.0f, 250.0f,
             {0.01f, 0.1f, 1.0f, 5.0f, 10.0f}, twoRow ? 26.0f : 62.46f, 1},
            {P::DelayLineHeight, P::IdDelayLineHeight, 216, "DelayLineHeight", TextMillimetre, 2, 0.0f, 60.0f,
             {0.1f, 0.5f, 1.0f, 5.0f}, 20.0f, 2},
            {P::ProtectorDelay, P::IdProtectorDelay, 211, "ProtectorDelay", TextMicrosecond, 3, 0.01f, 5.5f,
             {0.01f, 0.1f, 1.0f}, twoRow ? 0.1f : 0.3f, 1},
            {P::NumOfElem, P::IdNumOfElem, 210, "NumOfElem", 0, 1, twoRow ? 16.0f : 8.0f, 64.0f,
             {twoRow ? 2.0f : 1.0f}, twoRow ? 32.0f : 64.0f, 0},
            {P::ProbeOffset, P::IdProbeOffset, 213, "ProbeOffset", TextMillimetre, 3, 0.01f, 15.0f,
             {0.01f, 0.1f, 1.0f}, twoRow ? 5.0f : 4.85f, 1},
            {P::ProbePitch, P::IdProbePitch, 214, "ProbePitch", TextMillimetre, 3, 0.1f, 2.0f,
             {0.01f, 0.1f, 1.0f}, twoRow ? 1.0f : 0.8f, 1},
            {P::DelayLineVel, P::IdDelayLineVel, 218, "DelayLineVel", TextMetrePerSecond, 1, 500.0f, 20000.0f,
             {1.0f, 10.0f, 50.0f}, twoRow ? 2337.0f : 2772.0f, 1},
        };
    } else {
        specs = {
            {P::ProbeWidth, P::IdProbeWidth, 217, "ProbeWidth", TextInch, 3, 0.0f, 10.0f,
             {0.001f, 0.01f, 0.05f, 0.1f, 0.5f}, twoRow ? 1.02f : 2.46f, 1},
            {P::DelayLineHeight, P::IdDelayLineHeight, 216, "DelayLineHeight", TextInch, 2, 0.0f, 2.36f,
             {0.01f, 0.05f, 0.1f, 0.2f}, 0.787f, 1},
            {P::ProtectorDelay, P::IdProtectorDelay, 211, "ProtectorDelay", TextMicrosecond, 3, 0.01f, 5.5f,
             {0.01f, 0.1f, 1.0f}, twoRow ? 0.1f : 0.3f, 1},
            {P::NumOfElem, P::IdNumOfElem, 210, "NumOfElem", 0, 1, twoRow ? 16.0f : 8.0f, 64.0f,
             {twoRow ? 2.0f : 1.0f}, twoRow ? 32.0f : 64.0f, 0},
            {P::ProbeOffset, P::IdProbeOffset, 213, "ProbeOffset", TextInch, 4, 0.001f, 0.6f,
             {0.001f, 0.002f, 0.01f, 0.02f, 0.1f}, 0.19f, 1},
            {P::ProbePitch, P::IdProbePitch, 214, "ProbePitch", TextInch, 4, 0.004f, 0.08f,
             {0.001f, 0.002f, 0.01f}, twoRow ? 0.039f : 0.031f, 1},
            {P::DelayLineVel, P::IdDelayLineVel, 218, "DelayLineVel", TextInchPerMs, 2, 20.0f, 787.4f,
             {0.01f, 0.1f, 1.0f, 2.0f}, 109.13f, 1},
        };
    }
    // Only a two-row probe gets this parameter. Code that touches VPathAngle therefore asks
    // m_twoRow first, since a one-row probe has no such record.
    if (twoRow) {
        specs.push_back({P::VPathAngle, P::IdVPathAngle, 655, "VPathAngle", TextDegree, 1, 0.0f, 50.0f,
                         {0.1f, 0.2f, 0.5f, 1.0f, 2.0f, 5.0f}, 20.0f, 3});
    }
    return specs;
}

// A length in the file (millimetres) to the program's unit and back.
float fromFileMm(float v, bool inch) { return units::FromMm(v, inch); }
float toFileMm(float v, bool inch) { return units::ToMm(v, inch); }

// What a probe file can hold: the parameters' ranges in millimetre mode
// joined with their inch-mode ranges in millimetres (a file saved in inch
// mode holds a pitch of up to 2.032 mm), with room for the float rounding
// of the conversion.
struct FileRange
{
    float lowest;
    float highest;
    bool holds(float v) const
    {
        // The slack grows with the range: about 0.00002 mm for the pitch and 0.0025 mm for the
        // width. A NaN or infinite value is refused before the comparison.
        const float slack = highest * 1e-5f;
        return std::isfinite(v) && v >= lowest - slack && v <= highest + slack;
    }
};
constexpr FileRange FileProtectorDelay{0.01f, 5.5f};
// The upper limit is the inch maximum, 10 * 25.4 = 254 mm, as it exceeds the 250 mm of millimetre
// mode. The delay line height goes the other way: 2.36 inch is only 59.944 mm, so 60 stands.
constexpr FileRange FileWidth{0.0f, 254.0f};
constexpr FileRange FileOffset{0.01f, 15.24f};
constexpr FileRange FilePitch{0.1f, 2.032f};
constexpr FileRange FileDelayLineHeight{0.0f, 60.0f};
constexpr FileRange FileDelayLineVelocity{500.0f, 20000.0f};
constexpr FileRange FileVPathAngle{0.0f, 50.0f};

} // namespace

QString GetExtenderName(int extenderType)
{
    switch (extenderType) {
    case CBaseProbe::NoExtender: return setup::ParamText(TextNoExtender);
    case CBaseProbe::ExtenderVTH: return QStringLiteral("VTH");
    case CBaseProbe::ExtenderVTL: return QStringLiteral("VTL");
    default: return QString();
    }
}

const char16_t* CProbeStraight::RegistryKey()
{
    return u"Software\\TARVEN\\Kelmora\\Straight\\Probe";
}

CProbeStraight::CProbeStraight(CInstrumentSetup* setup)
    : CBaseProbe(setup)
{
    // Setup type 60 makes a two-row probe; any other type, or no setup at all, makes a one-row
    // probe. The choice has to stand before Init, which picks the parameters by it.
    m_twoRow = setup && setup->GetType() == 60 ? 1 : 0;
    m_probeType = m_twoRow ? TwoRowLinear : OneRowLinear;
}

bool CProbeStraight::isInch() const
{
    return GetSetup() && GetSetup()->IsInch();
}

float CProbeStraight::unitFactor() const
{
    return GetSetup() ? GetSetup()->GetUnitFactor() : 1.0f;
}

void CProbeStraight::Init()
{
    SetParamCount(ownParamCount());
    // Limits, steps and defaults are those of the unit in force at this moment.
    for (const ParamSpec& s : paramSpecs(m_twoRow != 0, isInch())) {
        CParamDef def;
        def.index = static_cast<short>(s.index);
        def.id = static_cast<short>(s.id);
        def.kind = 0;
        def.labelTextId = s.label;
        def.unitTextId = s.unit;
        def.min = s.min;
        def.max = s.max;
        def.steps = s.steps.data();
        def.stepCount = static_cast<int>(s.steps.size());
        def.decimals = s.decimals;
        def.enabled = 1;
        def.defaultValue = s.def;
        def.defaultStep = static_cast<short>(s.defStep);
        def.name = QString::fromLatin1(s.name);
        CPulrecParam* p = GetParam(s.index);
        p->Init(def);
        if (GetSetup())
            GetSetup()->RegisterParam(this, *p);
    }
    // Until a stored value says otherwise the probe is what its parameters
    // describe.
    m_physicalCount = static_cast<std::int16_t>(GetElementCount());
    SetElementCount(GetElementCount(), true);
}

// ---------------------------------------------------------------- geometry

int CProbeStraight::GetElementCount() const
{
    // The count is kept as a float like every parameter; rounding instead of cutting keeps a
    // stored 63.9999 at 64.
    return static_cast<int>(std::lround(value(NumOfElem)));
}

float CProbeStraight::GetOffset() const { return value(ProbeOffset); }
float CProbeStraight::GetProtectorDelay() const { return value(ProtectorDelay); }
float CProbeStraight::GetDelayLineVelocity() const { return value(DelayLineVel); }
float CProbeStraight::GetVPathAngle() const { return m_twoRow ? value(VPathAngle) : 0.0f; }
float CProbeStraight::GetWidth() const { return value(ProbeWidth); }
float CProbeStraight::GetDelayLineHeight() const { return value(DelayLineHeight); }

// The distance between driven elements. VTH drives half as many elements as the probe has and VTL
// a quarter, so the pitch grows by 2 or 4: 0.8 becomes 1.6 or 3.2. ProbePitch itself keeps the
// probe's own pitch.
float CProbeStraight::GetEffectivePitch() const
{
    const float pitch = value(ProbePitch);
    switch (m_extender) {
    case ExtenderVTH: return pitch * 2.0f;
    case ExtenderVTL: return pitch * 4.0f;
    default: return pitch;
    }
}

float CProbeStraight::GetElementX(int i) const
{
    // The count and the arrays are checked separately, because a setter called without recompute
    // can leave the arrays at an older length.
    return i >= 0 && i < GetElementCount() && i < static_cast<int>(m_elementX.size())
        ? m_elementX[static_cast<std::size_t>(i)] : 0.0f;
}

float CProbeStraight::GetElementZ(int i) const
{
    return i >= 0 && i < GetElementCount() && i < static_cast<int>(m_elementZ.size())
        ? m_elementZ[static_cast<std::size_t>(i)] : 0.0f;
}

void CProbeStraight::ComputeElementPositions()
{
    const int count = std::max(0, GetElementCount());
    const float factor = unitFactor();
    const float offset = GetOffset() * factor;
    const float pitch = GetEffectivePitch() * factor;
    const float width = GetWidth() * factor;
    const float height = GetDelayLineHeight() * factor;
    m_elementX.assign(static_cast<std::size_t>(count), 0.0f);
    m_elementZ.assign(static_cast<std::size_t>(count), height);
    if (!m_twoRow) {
        for (int i = 0; i < count; ++i)
            m_elementX[static_cast<std::size_t>(i)] = width - (offset + pitch * static_cast<float>(i));
        return;
    }
    // Element i and element i + half sit side by side in the two rows. An
    // odd count (only from stored values) gives the last element the next
    // position along the first row, so that every element has one.
    const int half = count / 2;
    // With 32 elements, width 26, offset 5 and pitch 1, elements 0 and 16 share x = 21 and
    // elements 15 and 31 share x = 6.
    for (int i = 0; i < half; ++i) {
        const float x = width - (offset + pitch * static_cast<float>(i));
        m_elementX[static_cast<std::size_t>(i)] = x;
        m_elementX[static_cast<std::size_t>(i + half)] = x;
    }
    if (count % 2)
        m_elementX[static_cast<std::size_t>(count - 1)] = width - (offset + pitch * static_cast<float>(half));
}

// Looking at the last element is enough because no other has a smaller x. It reads the computed
// positions, so ComputeElementPositions has to run after a change and before this call.
bool CProbeStraight::lastElementNegative() const
{
    const int count = GetElementCount();
    return count > 0 && GetElementX(count - 1) < 0.0f;
}

// Passing false for recompute leaves the old positions in place, which suits several changes in a
// row as long as ComputeElementPositions follows the last one.
void CProbeStraight::SetElementCount(int n, bool recompute)
{
    setValue(NumOfElem, static_cast<float>(n));
    if (recompute)
        ComputeElementPositions();
}

void CProbeStraight::SetOffset(float v, bool recompute)
{
    setValue(ProbeOffset, v);
    if (recompute)
        ComputeElementPositions();
}

void CProbeStraight::SetPitch(float v, bool recompute)
{
    setValue(ProbePitch, v);
    if (recompute)
        ComputeElementPositions();
}

void CProbeStraight::SetWidth(float v, bool recompute)
{
    setValue(ProbeWidth, v);
    if (recompute)
        ComputeElementPositions();
}

void CProbeStraight::SetDelayLineHeight(float v, bool recompute)
{
    setValue(DelayLineHeight, v);
    if (recompute)
        ComputeElementPositions();
}

void CProbeStraight::SetProtectorDelay(float v) { setValue(ProtectorDelay, v); }
void CProbeStraight::SetDelayLineVelocity(float v) { setValue(DelayLineVel, v); }

void CProbeStraight::SetVPathAngle(float v)
{
    if (m_twoRow)
        setValue(VPathAngle, v);
}

void CProbeStraight::setDrivenCountLimited(int n)
{
    // The link's channel count caps the driven elements; m_physicalCount is left alone and still
    // tells what the probe has.
    SetElementCount(std::clamp(n, 0, static_cast<int>(g_link.channelCount)), true);
}

void CProbeStraight::SetExtenderType(int type)
{
    // The extender is stored before the count is set, because the recomputation there already uses
    // the extender's pitch. The driven count comes from the physical count and not from the
    // current one, so switching back and forth loses no elements: 64 gives 32 with VTH, 16 with
    // VTL and 64 again without.
    m_extender = type;
    const int divisor = type == ExtenderVTH ? 2 : (type == ExtenderVTL ? 4 : 1);
    setDrivenCountLimited(m_physicalCount / divisor);
}

void CProbeStraight::applyStoredExtender(int type)
{
    // Used for values from the registry or a scan file. VTL is accepted only for 32 or 64 physical
    // elements and otherwise falls back to no extender; an unknown type changes nothing, so the
    // caller must have set a sensible state before.
    if (type == NoExtender || type == ExtenderVTH) {
        SetExtenderType(type);
    } else if (type == ExtenderVTL) {
        if (m_physicalCount == 32 || m_physicalCount == 64) {
            m_extender = ExtenderVTL;
            setDrivenCountLimited(m_physicalCount / 4);
        } else {
            SetExtenderType(NoExtender);
        }
    }
}

// ---------------------------------------------------------------- hooks

void CProbeStraight::afterChange(int index, float oldValue)
{
    switch (index) {
    case NumOfElem:
        // Writes the count back as a whole number and recomputes, then returns to the old count if
        // the last element no longer fits.
        SetElementCount(GetElementCount(), true);
        if (lastElementNegative())
            SetElementCount(static_cast<int>(std::lround(oldValue)), true);
        break;
    case ProbeOffset:
        ComputeElementPositions();
        if (lastElementNegative())
            SetOffset(oldValue, true);
        break;
    case ProbePitch:
        // With the one-row defaults a step from 0.8 to 0.9 leaves the last element at 62.46 - 4.85
        // - 63 * 0.9 = 0.91 and stands. The next step to 1.0 would put it at -5.39, so the pitch
        // goes back to 0.9.
        ComputeElementPositions();
        if (lastElementNegative())
            SetPitch(oldValue, true);
        break;
    case ProbeWidth:
        ComputeElementPositions();
        if (lastElementNegative())
            SetWidth(oldValue, true);
        break;
    case DelayLineHeight:
        // The height only moves the elements in z, so there is nothing to take back.
        ComputeElementPositions();
        break;
    default:
        break;
    }
}

void CProbeStraight::AfterIncrease(int index, float oldValue)
{
    afterChange(index, oldValue);
}

void CProbeStraight::AfterDecrease(int index, float oldValue)
{
    afterChange(index, oldValue);
}

void CProbeStraight::BeforeIncrease(int index, bool& veto)
{
    // The veto is only ever raised here and never cleared, so one that is already set survives.
    const CPulrecParam* p = GetParam(index);
    if (!p || !p->IsEnabled() || !p->CanIncrease())
        veto = true;
}

void CProbeStraight::BeforeDecrease(int index, bool& veto)
{
    const CPulrecParam* p = GetParam(index);
    if (!p || !p->IsEnabled() || !p->CanDecrease())
        veto = true;
}

void CProbeStraight::NotifyParam(int id)
{
    // Passes the notice on to the setup's pulrec collection; the comparison with this keeps the
    // call from recursing without end.
    CParamCollection* pulrec = GetSetup() ? GetSetup()->GetPulrec() : nullptr;
    if (pulrec && pulrec != this)
        pulrec->NotifyParam(id);
}

void CProbeStraight::Apply()
{
    SetElementCount(GetElementCount(), true);
}

void CProbeStraight::ResetToDefaults()
{
    // The defaults change only the parameters, so the positions have to be derived again
    // afterwards.
    ResetParamsToDefaults();
    Apply();
}

bool CProbeStraight::IsDifferenceIgnorable(int index, float own, float other) const
{
    (void)own;
    (void)other;
    // Without a delay line its velocity has no effect, so two such probes may differ in it and
    // still be equal. The height asked is this probe's own.
    return index == DelayLineVel && GetDelayLineHeight() <= 0.001f;
}

bool CProbeStraight::IsEqual(const CParamCollection& other) const
{
    const auto* probe = dynamic_cast<const CProbeStraight*>(&other);
    if (!probe || probe->GetParamCount() != GetParamCount())
        return false;
    for (int i = 0; i < GetParamCount(); ++i) {
        const float own = value(i);
        const float theirs = probe->value(i);
        // The tolerance is a thousandth of the parameter's maximum: 0.25 for a width of up to 250
        // mm, but only 0.064 for the element count, so a difference of one element still counts.
        const float tolerance = std::fabs(GetParam(i)->GetMax()) / 1000.0f;
        if (std::fabs(own - theirs) > tolerance && !IsDifferenceIgnorable(i, own, theirs))
            return false;
    }
    return m_extender == probe->m_extender;
}

void CProbeStraight::CopyFrom(const CParamCollection& other)
{
    const auto* probe = dynamic_cast<const CProbeStraight*>(&other);
    if (!probe || probe == this)
        return;
    CParamCollection::CopyFrom(other);
    m_name = probe->m_name;
    m_probeType = probe->m_probeType;
    m_physicalCount = probe->m_physicalCount;
    m_extender = probe->m_extender;
    // The positions are derived again instead of copied, because they depend on the unit factor of
    // this probe's own setup.
    ComputeElementPositions();
}

// ---------------------------------------------------------------- registry

void CProbeStraight::SaveToRegistry(platform::RegKey& unused)
{
    (void)unused;
    // The key handed in is not used; the probe has a fixed key of its own, which LoadFromRegistry
    // opens as well.
    platform::RegKey key;
    if (!key.create(RegistryKey()))
        return;
    // The probe of a stored scan leaves the selected probe's name in the registry as it is.
    if (!(GetSetup() && GetSetup()->IsStoredScan()))
        key.setString(u"StrSelectedProbeName", m_name);
    key.setDWord(u"UsingExtenderType", static_cast<DWORD>(m_extender));
    key.setDWord(u"ActualNumOfElmnts", static_cast<DWORD>(m_physicalCount));
    SaveParamsToRegistry(key);
}

void CProbeStraight::LoadFromRegistry(platform::RegKey& unused)
{
    (void)unused;
    // The extender is taken off first, so that a missing key or a missing extender value leaves
    // the probe driven directly.
    m_extender = NoExtender;
    setDrivenCountLimited(m_physicalCount);
    platform::RegKey key;
    if (!key.open(RegistryKey()))
        return;
    if (!(GetSetup() && GetSetup()->IsStoredScan())) {
        QString name;
        if (key.queryString(u"StrSelectedProbeName", name) == platform::RegStatus::Ok)
            m_name = name;
    }
    LoadParamsFromRegistry(key);
    DWORD physical = 0;
    // Read after the parameters because the fallback is the element count just loaded, and before
    // the extender because that divides the physical count.
    if (key.queryDWord(u"ActualNumOfElmnts", physical) == platform::RegStatus::Ok
        && physical >= 1 && physical <= MaxElements)
        m_physicalCount = static_cast<std::int16_t>(physical);
    else
        m_physicalCount = static_cast<std::int16_t>(GetElementCount());
    DWORD extender = 0;
    if (key.queryDWord(u"UsingExtenderType", extender) == platform::RegStatus::Ok)
        applyStoredExtender(static_cast<std::int32_t>(extender));
    // Needed when no usable extender value was found, since then nothing after the loaded
    // parameters has recomputed the positions.
    ComputeElementPositions();
}

// ---------------------------------------------------------------- scan-file section

void CProbeStraight::Store(int withSteps, platform::BinaryWriter& w)
{
    // The order is fixed by Load: the name belongs to sections from version 2 on, the physical
    // count and extender to those from version 3 on.
    StoreCommonBody(withSteps, w);
    WriteCString(m_name, w);
    w.i16(m_physicalCount);
    w.i32(m_extender);
}

bool CProbeStraight::Load(platform::BinaryReader& r, int version)
{
    // The fields after the common body are read first, so that a damaged
    // section changes nothing.
    const qint64 start = r.pos();
    if (!SkipCommonBody(r))
        return false;
    QString name = m_name;
    std::int16_t physical = 0;
    std::int32_t extender = 0;
    if (version >= 2)
        name = ReadCString(r);
    if (version >= 3) {
        physical = r.i16();
        extender = r.i32();
    }
    const qint64 end = r.pos();
    // Goes back to load the common body for real, then jumps past the trailing fields so that the
    // reader stands behind the section for whatever follows.
    if (!r.ok() || !r.seek(start) || !LoadCommonBody(r) || !r.seek(end))
        return false;

    m_name = name;
    const int count = GetElementCount();
    // These sections know no extender, so the loaded count is both the physical and the driven
    // one.
    if (version < 3) {
        m_physicalCount = static_cast<std::int16_t>(count);
        m_extender = NoExtender;
        setDrivenCountLimited(count);
        return true;
    }
    // A physical count outside 1 to MaxElements is replaced by the loaded element count.
    m_physicalCount = physical >= 1 && physical <= MaxElements ? physical : static_cast<std::int16_t>(count);
    // In version 3 the loaded driven count leads and the physical count is worked out from it: 32
    // driven elements with VTH make 64 physical ones, capped at MaxElements. Later versions go the
    // other way and divide the stored physical count.
    if (version == 3) {
        if (extender == NoExtender) {
            m_physicalCount = static_cast<std::int16_t>(count);
            m_extender = NoExtender;
        } else if (extender == ExtenderVTH) {
            m_physicalCount = static_cast<std::int16_t>(std::min(2 * count, static_cast<int>(MaxElements)));
            m_extender = ExtenderVTH;
        } else {
            m_extender = NoExtender;   // unknown: drive the probe directly
        }
        setDrivenCountLimited(count);
        return true;
    }
    if (extender == NoExtender || extender == ExtenderVTH || extender == ExtenderVTL)
        applyStoredExtender(extender);
    else {
        m_extender = NoExtender;
        setDrivenCountLimited(count);
    }
    return true;
}

// ---------------------------------------------------------------- probe file

void CProbeStraight::SaveToStream(platform::BinaryWriter& w) const
{
    const bool inch = isInch();
    WriteVersionHeader(FileVersion, w, "PRBSTR");
    WriteCString(m_name, w);
    w.f32(GetProtectorDelay());
    // With an extender in use the parameter holds only the driven count, so the physical count is
    // written instead. The file thus describes the probe itself, as does the pitch below, which is
    // written without the extender's factor.
    w.f32(m_extender != NoExtender ? static_cast<float>(m_physicalCount) : value(NumOfElem));
    w.f32(toFileMm(GetWidth(), inch));
    w.f32(toFileMm(GetOffset(), inch));
    w.f32(toFileMm(value(ProbePitch), inch));
    w.f32(toFileMm(GetDelayLineHeight(), inch));
    // The velocity converts like a length because the time unit stays the same: 109.13 inch/ms is
    // about 2772 mm/ms, which equals 2772 m/s.
    w.f32(toFileMm(GetDelayLineVelocity(), inch));
    if (m_twoRow)
        w.f32(GetVPathAngle());
}

bool CProbeStraight::SaveToFile(const QString& path, QString* error) const
{
    platform::BinaryWriter w;
    // The content is built in memory first, so a failed write there returns before the target file
    // is touched.
    SaveToStream(w);
    if (!w.ok()) {
        if (error)
            *error = QStringLiteral("The probe name is too long to be stored.");
        return false;
    }
    return platform::WriteFileAtomically(path, w.data(), error);
}

int CProbeStraight::LoadFromFile(const QString& path)
{
    // A version header of two strings of at most 32767 characters, then
    // the probe's few values and at most MaxElements elements: a larger
    // file is no probe file, an empty one is cut short.
    constexpr qint64 LargestProbeFile = qint64(1) << 20;
    QFile file(path);
    const platform::RegularFileOpen open = platform::OpenRegularFile(file, LargestProbeFile);
    if (open == platform::RegularFileOpen::Empty)
        return FileReadError;
    if (open != platform::RegularFileOpen::Opened)
        return FileWrong;
    platform::BinaryReader r(&file);
    return LoadFromStream(r);
}

int CProbeStraight::LoadFromStream(platform::BinaryReader& r)
{
    int found = 0;
    int version = FileVersion;
    const QString block = ReadVersionHeader(r, found, version, "PRBSTR");
    if (!r.ok())
        return FileReadError;
    // A header of another kind is told apart from a missing one: the first is refused here, the
    // second leads to the older layout below.
    if (found && block != QLatin1String("PRBSTR"))
        return FileWrong;
    if (version < 0)
        return FileNewer;

    // All values go into locals until the last check has passed, so a refused file leaves the
    // probe unchanged.
    const bool inch = isInch();
    QString name;
    float protectorDelay = 0.0f;
    float count = 0.0f;
    std::array<float, 5> lengths{};   // width, offset, pitch, height, velocity
    float vPathAngle = GetVPathAngle();
    if (found) {
        name = ReadCString(r);
        protectorDelay = r.f32();
        count = r.f32();
        for (float& v : lengths)
            v = r.f32();
        // Files of one-row probes end here (a two-row probe then keeps its
        // angle); those of two-row probes hold the angle as well, which a
        // one-row probe reads past.
        if (r.ok() && r.bytesLeft() == 4) {
            const float angle = r.f32();
            if (!FileVPathAngle.holds(angle))
                return FileReadError;
            if (m_twoRow)
                vPathAngle = angle;
        }
    } else {
        // The older file without header: a fixed 20-character name, the
        // element count as u16 and per element 8 bytes nobody reads.
        name = r.utf16String(20, true);
        protectorDelay = r.f32();
        count = static_cast<float>(r.u16());
        r.skip(8);
        lengths[0] = r.f32();
        lengths[1] = r.f32();
        lengths[2] = r.f32();
        lengths[3] = r.f32();
        lengths[4] = r.f32();
        // The element records are skipped by the file's own count, 64 elements being 512 bytes,
        // and the end-of-file check below then proves that count right.
        if (r.ok() && !r.skip(static_cast<qint64>(count) * 8))
            return FileReadError;
    }
    // A file is taken whole or not at all: it ends with its last field and
    // every value is one the parameters can hold (a name length that was
    // changed shifts every later field, which this catches).
    if (!r.ok() || !r.atEnd())
        return FileReadError;
    // The order must match that of lengths. The check runs on millimetre values, before any
    // conversion to the unit in use.
    const FileRange* ranges[5] = {&FileWidth, &FileOffset, &FilePitch, &FileDelayLineHeight, &FileDelayLineVelocity};
    for (size_t i = 0; i < lengths.size(); ++i) {
        if (!ranges[i]->holds(lengths[i]))
            return FileReadError;
    }
    // The count is stored as a float, so a fraction such as 12.5 has to be refused as well as a
    // value outside 1 to MaxElements.
    if (!FileProtectorDelay.holds(protectorDelay) || !std::isfinite(count) || count != std::round(count)
        || count < 1.0f || count > float(MaxElements) || !std::isfinite(vPathAngle))
        return FileReadError;

    auto load = [](CPulrecParam* p, float v) {
        if (!p)
            return;
        p->SetEnabled(true);
        p->LoadValue(v);
    };
    // Nothing below refuses the file any more, so the probe may change from here on.
    m_name = name;
    load(GetParam(ProtectorDelay), protectorDelay);
    load(GetParam(NumOfElem), count);
    load(GetParam(ProbeWidth), fromFileMm(lengths[0], inch));
    load(GetParam(ProbeOffset), fromFileMm(lengths[1], inch));
    load(GetParam(ProbePitch), fromFileMm(lengths[2], inch));
    load(GetParam(DelayLineHeight), fromFileMm(lengths[3], inch));
    load(GetParam(DelayLineVel), fromFileMm(lengths[4], inch));
    if (m_twoRow)
        load(GetParam(VPathAngle), vPathAngle);
    // The file holds the probe's own element count; the extender in use
    // stays and decides the driven count again.
    const long stored = std::lround(count);
    m_physicalCount = static_cast<std::int16_t>(stored >= 1 && stored <= MaxElements ? stored : GetElementCount());
    // Divides the count again: a file with 64 elements loaded while VTH is in use ends up with 32
    // driven elements.
    SetExtenderType(m_extender);
    Apply();
    return FileOk;
}
