/*
 * Holds the gate parameters of a setup and keeps them consistent with one another and with the
 * Pulrec and focal law sets. AddGateParams defines the records; Load, the registry and the step
 * hooks change them, and afterChange or Apply then adjusts limits, enabled states and the measured
 * value before calling UpdateGates. Values of the other sets are looked up at each use, with a
 * fallback when they are missing. The availability table decides which measured values can be
 * chosen for the present gates and modes. The relative gate curves are scaled copies of a DAC
 * curve that are passed on to the display.
 */
#include "measure/CBaseMeasure.h"

#include "common/RoundHalfAway.h"
#include "measure/GateDisplay.h"
#include "measure/SetupParamIds.h"
#include "measure/SoftwareGain.h"
#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"
#include "platform/RegKey.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CPulrec.h"
#include "setup/CParamDef.h"
#include "setup/CRaysManager.h"
#include "setup/CShotsManager.h"
#include "setup/ParamTexts.h"

#include <algorithm>
#include <cmath>

using namespace ascan;

namespace {

// Language texts.
constexpr int TextOn = 77;
constexpr int TextOff = 78;
constexpr int UnitMm = 17;
constexpr int UnitInch = 22;
constexpr int UnitDb = 21;
constexpr int UnitPercent = 71;

// The step tables are static because CParamDef receives only a pointer to them. A default step is
// an index into its table, so inserting an entry also moves the default.
const float kMmSteps[] = {0.1f, 0.2f, 0.5f, 1.0f, 2.0f, 5.0f, 10.0f, 20.0f, 50.0f, 100.0f};
const float kInchSteps[] = {0.001f, 0.002f, 0.005f, 0.01f, 0.02f, 0.05f, 0.1f, 0.2f, 0.5f, 1.0f, 2.0f, 5.0f};
constexpr int kLengthDefaultStep = 4;   // 2 mm / 0.02 in
const float kThresholdSteps[] = {1.0f, 2.0f, 5.0f, 10.0f, 20.0f, 50.0f};
constexpr int kThresholdDefaultStep = 3;   // 10 %
const float kRelativeSteps[] = {0.5f, 1.0f, 2.0f, 6.0f};
constexpr int kRelativeDefaultStep = 1;    // 1 dB

// The RF displays allow negative thresholds down to this.
constexpr float kRfThresholdMin = -95.0f;

constexpr const char16_t* kMeasureKey = u"Software\\TARVEN\\Measure";
constexpr const char16_t* kRelativeGateState = u"RelativeGateState";

QStringList texts(std::initializer_list<int> ids)
{
    QStringList out;
    for (int id : ids)
        out << setup::ParamText(id);
    return out;
}

} // namespace

CBaseMeasure::CBaseMeasure(CInstrumentSetup* setup)
    : CParamCollection(setup)
    , m_saturationText(QStringLiteral("> 200%"))
{
}

CBaseMeasure::~CBaseMeasure() = default;

// ------------------------------------------------------------ the setup

CParamCollection* CBaseMeasure::PulrecSet() const
{
    CParamCollection* p = GetSetup() ? GetSetup()->GetPulrec() : nullptr;
    // Null also when this object is itself the setup's Pulrec set, so lookups and notifications go
    // only to another object and cannot come back here.
    return p == this ? nullptr : p;
}

CParamCollection* CBaseMeasure::FocalLawSet() const
{
    CParamCollection* p = GetSetup() ? GetSetup()->GetFocalLaw() : nullptr;
    return p == this ? nullptr : p;
}

CPulrec* CBaseMeasure::Pulrec() const
{
    // Null when there is no setup, when the set is this object, or when the set is of another
    // type; callers have to test for it.
    return dynamic_cast<CPulrec*>(PulrecSet());
}

IGateDisplay* CBaseMeasure::Display() const
{
    return GetSetup() ? GateDisplayOf(GetSetup()) : nullptr;
}

// The fallback covers a missing setup, a missing set and an unknown id alike, so a caller cannot
// tell a fallback from a real value.
float CBaseMeasure::PulrecValue(int id, float fallback) const
{
    const CParamCollection* set = PulrecSet();
    const CPulrecParam* p = set ? set->FindParam(id) : nullptr;
    return p ? p->GetValue() : fallback;
}

float CBaseMeasure::FocalLawValue(int id, float fallback) const
{
    const CParamCollection* set = FocalLawSet();
    const CPulrecParam* p = set ? set->FindParam(id) : nullptr;
    return p ? p->GetValue() : fallback;
}

bool CBaseMeasure::IsInchSetup() const
{
    return GetSetup() && GetSetup()->IsInch();
}

// Collected afresh on each call, so a change in the other sets is seen at once. The fallbacks
// depend on the unit: 5890 gives a path of 2.945 per microsecond, and 231.9 in an inch setup gives
// about 0.116.
CBaseMeasure::TimeBase CBaseMeasure::GetTimeBase() const
{
    const bool inch = IsInchSetup();
    TimeBase t;
    t.displayDelay = PulrecValue(IdDisplayDelay, 0.15f);
    t.range = PulrecValue(IdRange, inch ? 3.937f : 100.0f);
    t.display = RoundHalfAway(PulrecValue(IdDisplay, 0.0f));
    t.rf = t.display == 3 || t.display == 4;
    t.probeDelay = FocalLawValue(IdProbeDelay, 0.0f);
    t.velocity = FocalLawValue(IdUSVelocity, inch ? 231.9f : 5890.0f);
    t.pathPerMicrosecond = t.velocity / 2000.0;
    return t;
}

// ------------------------------------------------------------ creation

void CBaseMeasure::createParam(int index, int id, int label, int kind, float min, float max, float defaultValue,
                               int unit, int decimals, const float* steps, int stepCount, int defaultStep,
                               const QStringList& items, const char* name, bool enabled)
{
    CParamDef def;
    def.index = static_cast<short>(index);
    def.id = static_cast<short>(id);
    def.kind = kind;
    def.labelTextId = label;
    def.unitTextId = unit;
    def.min = min;
    def.max = max;
    def.steps = steps;
    def.stepCount = stepCount;
    def.decimals = decimals;
    def.labels = items;
    def.labelCount = static_cast<int>(items.size());
    def.wrap = kind == 1 ? 1 : 0;   // every list wraps at both ends
    def.enabled = enabled ? 1 : 0;
    def.defaultValue = defaultValue;
    def.defaultStep = static_cast<short>(defaultStep);
    def.name = QString::fromLatin1(name);
    CPulrecParam* p = GetParam(index);
    // An index without a record is passed over silently, which is why SetParamCount has to come
    // before the first createParam.
    if (!p)
        return;
    p->Init(def);
    // Registered only after Init, so the setup is handed a record that already has its id and
    // definition.
    if (GetSetup())
        GetSetup()->RegisterParam(this, *p);
}

void CBaseMeasure::AddGateParams()
{
    SetParamCount(ParamTotal);
    // The unit is read once, and the steps, limits, defaults and decimals are all taken from it,
    // so they belong together. The two length limits are the same distance: 7500 mm is about 295.3
    // in.
    const bool inch = IsInchSetup();
    const float* lengthSteps = inch ? kInchSteps : kMmSteps;
    const int lengthStepCount = inch ? int(std::size(kInchSteps)) : int(std::size(kMmSteps));
    const float lengthMax = inch ? 295.3f : 7500.0f;
    const int lengthUnit = inch ? UnitInch : UnitMm;
    const int lengthDecimals = inch ? 3 : 1;
    const QStringList offOn = texts({TextOff, TextOn});
    const QStringList none;

    auto length = [&](int index, int id, int label, float min, float def, const char* name) {
        createParam(index, id, label, 0, min, lengthMax, def, lengthUnit, lengthDecimals, lengthSteps, lengthStepCount,
                    kLengthDefaultStep, none, name);
    };
    auto threshold = [&](int index, int id, int label, float min, const char* name) {
        createParam(index, id, label, 0, min, 95.0f, 20.0f, UnitPercent, 0, kThresholdSteps,
                    int(std::size(kThresholdSteps)), kThresholdDefaultStep, none, name);
    };
    auto list = [&](int index, int id, int label, const QStringList& items, const char* name) {
        // A list passes 0 for both limits and has no steps; its extent comes from the number of
        // labels that createParam stores in labelCount.
        createParam(index, id, label, 1, 0.0f, 0.0f, 0.0f, 0, 0, nullptr, 0, 0, items, name);
    };
    auto relative = [&](int index, int id, const char* name) {
        createParam(index, id, 1019, 0, -24.0f, 24.0f, 0.0f, UnitDb, 2, kRelativeSteps, int(std::size(kRelativeSteps)),
                    kRelativeDefaultStep, none, name);
    };

    list(IndexASwitch, IdASwitch, 45, offOn, "aSwitch");
    list(IndexBSwitch, IdBSwitch, 50, offOn, "bSwitch");
    // The gate thresholds go down to -95 % in the RF displays (Apply); the
    // record keeps that as its absolute limit so that a stored negative
    // threshold loads as it is, and starts at the rectified minimum of 1.
    threshold(IndexAThreshold, IdAThreshold, 47, kRfThresholdMin, "aThreshold");
    threshold(IndexBThreshold, IdBThreshold, 48, kRfThresholdMin, "bThreshold");
    for (int index : {int(IndexAThreshold), int(IndexBThreshold)}) {
        if (CPulrecParam* p = GetParam(index))
            p->SetMinLimit(1.0f, false);
    }
    length(IndexAWidth, IdAWidth, 46, 0.0f, inch ? 1.575f : 40.0f, "aWidth");
    length(IndexBWidth, IdBWidth, 51, 0.0f, inch ? 0.787f : 20.0f, "bWidth");
    length(IndexAStart, IdAStart, 44, 0.0f, inch ? 1.181f : 30.0f, "aStart");
    length(IndexBStart, IdBStart, 49, 0.0f, inch ? 1.969f : 50.0f, "bStart");
    // The position of a text in each list is the value that is kept and saved, so reordering the
    // texts would change what stored setups mean.
    list(IndexMeasMode, IdMeasMode, 59, texts({92, 91, 108, 109}), "MeasMode");
    list(IndexAlarmLogicA, IdAlarmLogicA, 57, texts({73, 74}), "AlarmLogicA");
    list(IndexAlarmLogicB, IdAlarmLogicB, 57, texts({73, 74}), "AlarmLogicB");
    list(IndexAlarmSwitchA, IdAlarmSwitchA, 56, offOn, "AlarmSwitchA");
    list(IndexAlarmSwitchB, IdAlarmSwitchB, 56, offOn, "AlarmSwitchB");
    list(IndexSetupGate, IdSetupGate, 55, texts({89, 90}), "SetupGate");
    list(IndexIESwitch, IdIESwitch, 983, offOn, "IESwitch");
    // Unlike the A and B thresholds this one starts at 1 for good: Apply and SetRfThresholds never
    // lower it to the negative range.
    createParam(IndexIEThreshold, IdIEThreshold, 985, 0, 1.0f, 95.0f, 20.0f, UnitPercent, 0, kThresholdSteps,
                int(std::size(kThresholdSteps)), kThresholdDefaultStep, none, "IEThreshold");
    length(IndexIEWidth, IdIEWidth, 984, inch ? 0.04f : 1.0f, inch ? 1.575f : 40.0f, "IEWidth");
    relative(IndexRelativeGateAThreshold, IdRelativeGateAThreshold, "RelativeGateAThreshold");
    relative(IndexRelativeGateBThreshold, IdRelativeGateBThreshold, "RelativeGateBThreshold");
}

void CBaseMeasure::Init()
{
    AddGateParams();
    m_relativeGateState = 0;
}

void CBaseMeasure::BuildMeasValueAvailability()
{
    m_measValueCount = MeasValueEntries;
    // Entries start without any needs, and only those set below can become unavailable.
    m_availability.assign(MeasValueEntries, MeasValueAvailability{});
    // Entries 1-8 gate A, 9-16 the same for gate B.
    for (int gate = 0; gate < 2; ++gate) {
        const int base = gate == 0 ? 1 : 9;
        for (int k = 0; k < 8; ++k) {
            MeasValueAvailability& a = m_availability[std::size_t(base + k)];
            (gate == 0 ? a.needsA : a.needsB) = 1;
            // k counts from the gate's base, so k 2 and 3 are entries 3 and 4 for gate A and 11
            // and 12 for gate B.
            if (k == 2 || k == 3)   // Tt, St
                a.pitchCatchOnly = 1;
            if (k == 4 || k == 5)   // t, a
                a.pulseEchoOnly = 1;
        }
    }
    // A difference is taken between the two gates, so these entries need both switched on.
    for (int e = MeasDeltaT; e <= MeasDeltaV; ++e) {
        MeasValueAvailability& a = m_availability[std::size_t(e)];
        a.needsA = a.needsB = 1;
        if (e == MeasDeltaDepth || e == MeasDeltaSurface)
            a.pulseEchoOnly = 1;
    }
    m_availability[MeasVCA].needsA = 1;
    m_availability[MeasVCA].dac = 1;
    m_availability[MeasVCB].needsB = 1;
    m_availability[MeasVCB].dac = 1;
}

MeasValueAvailability CBaseMeasure::GetMeasValueAvailability(int entry) const
{
    if (entry < 0 || entry >= static_cast<int>(m_availability.size()))
        return {};
    return m_availability[std::size_t(entry)];
}

bool CBaseMeasure::gateOn(int index) const
{
    return GetIntValue(index) != 0;
}

bool CBaseMeasure::IsMeasValueAvailable(int entry) const
{
    if (entry < 0 || entry >= static_cast<int>(m_availability.size()))
        return false;
    const MeasValueAvailability& a = m_availability[std::size_t(entry)];
    // Modes are stored as floats and rounded before they are compared. Without a focal law set the
    // mode counts as 0, which admits the pulse-echo entries and shuts out the pitch-catch ones.
    const int pulserMode = RoundHalfAway(FocalLawValue(IdPulserMode, 0.0f));
    if (a.needsA && !gateOn(IndexASwitch))
        return false;
    if (a.needsB && !gateOn(IndexBSwitch))
        return false;
    if (a.pulseEchoOnly && pulserMode != 0)
        return false;
    if (a.pitchCatchOnly && pulserMode == 0)
        return false;
    // Only DAC mode 1 counts. Without a Pulrec set the fallback of 0 makes these entries
    // unavailable.
    if (a.dac && RoundHalfAway(PulrecValue(IdDacMode, 0.0f)) != 1)
        return false;
    return true;
}

// ------------------------------------------------------------ persistence

void CBaseMeasure::Store(int withSteps, platform::BinaryWriter& file)
{
    file.i32(withSteps);
    for (int i = 0; i < ParamTotal; ++i) {
        const CPulrecParam* p = GetParam(i);
        // A missing record is written as 0 so that the values after it keep their positions.
        // Nothing in the stream names a parameter; Load depends on the order alone.
        file.f32(p ? p->GetValue() : 0.0f);
        // A step index follows only numeric parameters. Load makes the same test, so turning a
        // list into a number, or the reverse, would shift everything read after it.
        if (withSteps && p && p->IsNumeric())
            file.u16(static_cast<std::uint16_t>(p->GetStepIndex()));
    }
    file.i32(m_relativeGateState);
}

bool CBaseMeasure::Load(platform::BinaryReader& file, int version)
{
    if (version < 0 || version > SectionVersion)
        return false;
    // Version 1 sections hold 15 values, versions 2 and 3 hold 18. The count is also kept within
    // the records that exist.
    const int n = std::min(version == 1 ? 15 : (version == 2 || version == 3) ? 18 : ParamTotal, GetParamCount());
    const bool withSteps = file.i32() != 0;
    struct Entry { float value; int step; };
    // All values are read before any is applied, so a short or damaged section returns false and
    // leaves the parameters as they were.
    std::vector<Entry> read;
    read.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        const CPulrecParam* p = GetParam(i);
        Entry e{file.f32(), p->GetStepIndex()};
        if (withSteps && p->IsNumeric())
            e.step = file.u16();
        read.push_back(e);
    }
    // The state was added to the section with version 4; for older ones it is off and nothing more
    // is read.
    const std::int32_t state = version >= 4 ? file.i32() : 0;
    if (!file.ok())
        return false;

    for (int i = 0; i < n; ++i) {
        CPulrecParam* p = GetParam(i);
        if (p->GetKind() < 0)
            continue;
        p->SetEnabled(true);
        p->SetStepIndex(read[std::size_t(i)].step);
        p->LoadValue(read[std::size_t(i)].value);
    }
    // A version 1 section has no values for the parameters from IndexIESwitch on, so they take
    // their defaults and not what was set before the load.
    if (version == 1) {
        for (int i = IndexIESwitch; i < GetParamCount(); ++i)
            GetParam(i)->ResetToDefault();
    }
    // Reduced to 0 or 1 because the curve code tests for exactly 1.
    m_relativeGateState = state != 0 ? 1 : 0;

    // Points and curve are taken from the Pulrec set as it stands now, so that set has to be
    // loaded before this one.
    if (RoundHalfAway(PulrecValue(IdDacMode, 0.0f)) == 1) {
        if (const CPulrec* pulrec = Pulrec()) {
            const auto& points = pulrec->GetDacPoints();
            m_savedDacPoints[0].assign(points.begin(), points.end());
            m_savedDacPoints[1].assign(points.begin(), points.end());
            SetRelativeCurve(pulrec->GetDacCurve().data());
        }
    }
    return true;
}

void CBaseMeasure::SaveToRegistry(platform::RegKey& key)
{
    SaveParamsToRegistry(key);
    // The parameters go under the caller's key, but the relative gate state has a fixed key of its
    // own. If that key cannot be created, the state is left unsaved without a report.
    platform::RegKey measure;
    if (measure.create(kMeasureKey))
        measure.setDWord(kRelativeGateState, m_relativeGateState ? 1 : 0);
}

void CBaseMeasure::LoadFromRegistry(platform::RegKey& key)
{
    LoadParamsFromRegistry(key);
    // Off unless the registry says exactly 1: a missing key, a failed query or another number all
    // leave it off.
    m_relativeGateState = 0;
    platform::RegKey measure;
    DWORD state = 0;
    if (measure.open(kMeasureKey) && measure.queryDWord(kRelativeGateState, state) == platform::RegStatus::Ok
        && state == 1)
        m_relativeGateState = 1;
}

void CBaseMeasure::ResetToDefaults()
{
    ResetParamsToDefaults();
}

void CBaseMeasure::CopyFrom(const CParamCollection& other)
{
    const auto* o = dynamic_cast<const CBaseMeasure*>(&other);
    // A source of another type is ignored as a whole; not even its common parameters are copied.
    if (!o || o == this)
        return;
    CParamCollection::CopyFrom(other);
    m_geometryInvalid = o->m_geometryInvalid;
    m_measValueCount = o->m_measValueCount;
    m_availability = o->m_availability;
    m_resultA = o->m_resultA;
    m_resultB = o->m_resultB;
    m_windowA = o->m_windowA;
    m_windowB = o->m_windowB;
    m_windowOutside = o->m_windowOutside;
    m_distanceFormat = o->m_distanceFormat;
}

// ------------------------------------------------------------ value rules

void CBaseMeasure::NotifyParam(int id)
{
    if (CParamCollection* pulrec = PulrecSet())
        pulrec->NotifyParam(id);
}

void CBaseMeasure::stepHook(int index, bool& veto, bool increase)
{
    CPulrecParam* p = GetParam(index);
    // A disabled parameter or one at its limit refuses the step, and this applies to MeasValue
    // too, before the search below starts.
    if (!p || !p->IsEnabled() || !(increase ? p->CanIncrease() : p->CanDecrease())) {
        veto = true;
        return;
    }
    if (index != IndexMeasValue)
        return;
    // MeasValue moves to the next entry whose needs are met.
    const int count = std::max(m_measValueCount, 1);
    const int current = RoundHalfAway(p->GetValue());
    for (int k = 1; k < count; ++k) {
        // The remainder of a negative number is negative in C++, so count is added and the
        // remainder taken again: with 20 entries, one step down from 0 gives -1, then 19. k stays
        // below count, so the search visits every other entry once and keeps the present one if
        // none is available.
        const int entry = (((current + (increase ? k : -k)) % count) + count) % count;
        if (IsMeasValueAvailable(entry)) {
            p->SetValue(static_cast<float>(entry));
            break;
        }
    }
    // The move has already been made here, so the ordinary step is refused; otherwise the value
    // would go one further, perhaps to an unavailable entry.
    veto = true;
}

void CBaseMeasure::BeforeIncrease(int index, bool& veto)
{
    stepHook(index, veto, true);
}

void CBaseMeasure::BeforeDecrease(int index, bool& veto)
{
    stepHook(index, veto, false);
}

void CBaseMeasure::AfterIncrease(int index, float)
{
    afterChange(index, true);
}

void CBaseMeasure::AfterDecrease(int index, float)
{
    afterChange(index, false);
}

void CBaseMeasure::afterChange(int index, bool increase)
{
    CPulrecParam* measValue = GetParam(IndexMeasValue);
    const bool aOn = gateOn(IndexASwitch);
    const bool bOn = gateOn(IndexBSwitch);
    // A measured value that depended on the gate just switched off falls back to entry 0. An entry
    // that needs only the other gate is kept.
    auto dropEntryNeeding = [&](bool gateA) {
        if (!measValue || measValue->GetKind() < 0)
            return;
        const MeasValueAvailability a = GetMeasValueAvailability(RoundHalfAway(measValue->GetValue()));
        if (gateA ? a.needsA : a.needsB) {
            measValue->SetValue(0.0f);
            NotifyParam(IdMeasValue);
        }
    };

    switch (index) {
    case IndexASwitch: {
        CParamCollection* pulrec = PulrecSet();
        CPulrecParam* dacPoints = pulrec ? pulrec->FindParam(IdDacPoints) : nullptr;
        // The number of DAC points may be changed only while points are being recorded: DAC mode 3
        // with the other value practically 0.
        const bool recording = PulrecValue(IdDbmm, 0.0f) < 0.0009f && RoundHalfAway(PulrecValue(IdDacMode, 0.0f)) == 3;
        if (aOn) {
            if (dacPoints) {
                if (recording) {
                    dacPoints->SetEnabled(true);
                    dacPoints->SetMaxLimit(40.0f, false);
                } else {
                    dacPoints->SetEnabled(false);
                }
            }
            if (measValue)
                measValue->SetEnabled(true);
        } else {
            dropEntryNeeding(true);
            // The measured value stays usable as long as one gate is on, so it is disabled only
            // when the other gate is off as well.
            if (!bOn && measValue)
                measValue->SetEnabled(false);
            if (dacPoints) {
                if (recording) {
                    dacPoints->SetEnabled(true);
                    // With gate A off no point can be added: the limit becomes the present count,
                    // so 7 recorded points can be reduced but not raised to 8. Switching the gate
                    // on restores the limit of 40.
                    dacPoints->SetMaxLimit(static_cast<float>(RoundHalfAway(dacPoints->GetValue())), false);
                } else {
                    dacPoints->SetEnabled(false);
                }
            }
        }
        break;
    }
    case IndexBSwitch:
        if (bOn) {
            if (measValue)
                measValue->SetEnabled(true);
        } else {
            dropEntryNeeding(false);
            if (!aOn && measValue)
                measValue->SetEnabled(false);
        }
        break;
    case IndexAThreshold:
    case IndexBThreshold:
        if (GetTimeBase().rf) {
            // Stepping crosses the band around zero in one step.
            CPulrecParam* p = GetParam(index);
            const int v = RoundHalfAway(p->GetValue());
            // The value has already been stepped here. Going down from 5 by 1 gives 4, which
            // becomes -5; going up from -5 gives -4, which becomes 5.
            if (v >= -4 && v <= 4)
                p->SetValue(increase ? 5.0f : -5.0f);
        }
        break;
    case IndexBStart:
    case IndexBWidth:
        if (GetSetup() && GetSetup()->coupling) {
            CPulrecParam* width = GetParam(IndexBWidth);
            const float start = GetParam(IndexBStart)->GetValue();
            float max;
            if (RoundHalfAway(FocalLawValue(IdUseThickness, 1.0f)) != 0) {
                const float t = FocalLawValue(IdThickness, IsInchSetup() ? 0.5f : 10.0f);
                // Gate B may end up to 20 % beyond the thickness: thickness 10 and start 8 allow a
                // width of 10 - 8 + 2 = 4. Without the thickness rule the end of the range is the
                // limit, so range 100 and start 30 allow 70.
                max = t - start + 0.2f * t;
            } else {
                max = static_cast<float>(GetTimeBase().range) - start;
            }
            // A gate B that starts beyond the end leaves no width, never a
            // negative one.
            width->SetMaxLimit(std::max(max, width->GetAbsMin()), true);
        }
        break;
    case IndexMeasMode:
    case IndexMeasValue:
        if (const CPulrec* pulrec = Pulrec()) {
            // A held signal brings no new data, so the new choice shows only if the held one is
            // evaluated again. This is left out while a software gain is active.
            if (pulrec->GetHoldState() == 1 && !ActiveSoftwareGain(GetSetup()))
                reEvaluateHeld();
        }
        break;
    default:
        break;
    }
    // Runs for every index, also for those without a case above, since any of these parameters may
    // affect the gates.
    UpdateGates(3);
}

void CBaseMeasure::Apply()
{
    CPulrecParam* measValue = GetParam(IndexMeasValue);
    // Brings a loaded or copied state into line with the rule that afterChange keeps while
    // stepping: with both gates off the measured value is entry 0 and disabled.
    if (measValue && measValue->GetKind() >= 0 && !gateOn(IndexASwitch) && !gateOn(IndexBSwitch)) {
        if (RoundHalfAway(measValue->GetValue()) != 0)
            measValue->LoadValue(0.0f);
        measValue->SetEnabled(false);
    }
    const bool rf = GetTimeBase().rf;
    for (int index : {int(IndexAThreshold), int(IndexBThreshold)}) {
        CPulrecParam* p = GetParam(index);
        if (!p || p->GetKind() < 0)
            continue;
        p->SetMinLimit(rf ? kRfThresholdMin : 1.0f, false);
        p->NotifyChange(setup::NotifyFlags);
    }
    UpdateGates(3);
    for (int id : {int(IdAlarmSwitchA), int(IdAlarmSwitchB), int(IdMeasValue), int(IdSetupGate),
                   int(IdRelativeGateAThreshold), int(IdRelativeGateBThreshold)})
        NotifyParam(id);
    if (m_relativeGateState == 1) {
        if (const CPulrec* pulrec = Pulrec()) {
            // The curve has to be set first, because UpdateRelativeGateCurves returns at once
            // while it is empty.
            SetRelativeCurve(pulrec->GetDacCurve().data());
            UpdateRelativeGateCurves(0);
            UpdateRelativeGateCurves(1);
        }
    }
}

void CBaseMeasure::SetRfThresholds(bool rf)
{
    CPulrecParam* a = GetParam(IndexAThreshold);
    CPulrecParam* b = GetParam(IndexBThreshold);
    if (!a || !b)
        return;
    if (rf) {
        a->SetMinLimit(kRfThresholdMin, false);
        b->SetMinLimit(kRfThresholdMin, false);
    } else {
        // A negative threshold keeps its size and loses its sign, -40 becoming 40. This comes
        // before the minimum is raised, so the new limit does not meet a negative value.
        if (a->GetValue() < 0.0f)
            a->SetValue(-a->GetValue());
        if (b->GetValue() < 0.0f)
            SetBThreshold(static_cast<std::int16_t>(RoundHalfAway(-b->GetValue())));
        a->SetMinLimit(5.0f, false);
        b->SetMinLimit(5.0f, false);
    }
    UpdateGates(3);
}

void CBaseMeasure::SetGateBRange(float range)
{
    CPulrecParam* start = GetParam(IndexBStart);
    CPulrecParam* width = GetParam(IndexBWidth);
    // NaN or infinity would otherwise end up in the limits of both parameters.
    if (!start || !width || !std::isfinite(range))
        return;
    start->SetMaxLimit(range, true);
    // The limit of the start is set first, so the width is worked out from the start that remains.
    // Range 100 and start 50 leave 50; the lower bound keeps the limit from falling below the
    // width's own minimum.
    width->SetMaxLimit(std::max(range - start->GetValue(), width->GetAbsMin()), true);
}

void CBaseMeasure::GetGateAEcho(float& position, float& amplitude) const
{
    // Returns what is stored in m_resultA and evaluates nothing itself, so the answer is as old as
    // that result.
    position = m_resultA.maximumPosition;
    amplitude = m_resultA.maximumAmplitude;
}

void CBaseMeasure::SetBThreshold(std::int16_t value)
{
    if (CPulrecParam* p = GetParam(IndexBThreshold))
        p->SetValue(value);
}

// ------------------------------------------------------------ relative gates

void CBaseMeasure::SetRelativeCurve(const std::int16_t* points)
{
    if (!points) {
        m_relativeCurve.clear();
        return;
    }
    // Copies exactly CurvePoints values, so the source must hold at least that many. Null empties
    // the curve, which stops UpdateRelativeGateCurves from doing anything.
    m_relativeCurve.assign(points, points + CurvePoints);
}

void CBaseMeasure::fillScaledCurve(std::int16_t* out, const std::int16_t* source, double dB) const
{
    // An amplitude ratio, hence 20 and not 10: 6 dB is a factor of about 1.995, so 100 becomes
    // 200, and -6 dB makes it 50.
    const double factor = std::pow(10.0, dB / 20.0);
    for (int i = 0; i < CurvePoints; ++i) {
        const double v = std::round(source[i] * factor);
        // Limited before the cast, as converting a double outside the 16-bit range is undefined:
        // 20000 at 6 dB would be about 39905 and is held at 32767.
        out[i] = static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
    }
}

void CBaseMeasure::UpdateRelativeGateCurves(int gate)
{
    const CPulrec* pulrec = Pulrec();
    if (!pulrec || m_relativeCurve.empty())
        return;
    const std::int16_t* source = pulrec->GetDacCurve().data();
    // In a stored scan with DAC mode 1 the curve of the current ray takes precedence, if it has
    // one. GetSetup() needs no test here, since Pulrec() is null without a setup.
    if (GetSetup()->IsStoredScan() && RoundHalfAway(PulrecValue(IdDacMode, 0.0f)) == 1) {
        if (const CRaysManager* rays = GetSetup()->GetRays()) {
            if (const std::int16_t* rayCurve = rays->GetRayAScan(rays->GetCurrentRay()))
                source = rayCurve;
        }
    }
    IGateDisplay* display = Display();
    if (display)
        display->SetCurveFlag(CurveFlagRelativeGates, m_relativeGateState, false);
    if (m_relativeGateState == 1 && source) {
        const float dB = GetParam(gate == 1 ? IndexRelativeGateBThreshold : IndexRelativeGateAThreshold)->GetValue();
        // Scaling starts from the source curve each time, not from the previous result, so
        // repeated updates do not add up. Both gates share this one buffer, which afterwards holds
        // the curve of the gate updated last.
        fillScaledCurve(m_relativeCurve.data(), source, dB);
    }
    if (display) {
        display->SetRelativeGateCurve(gate, m_relativeCurve.data());
        display->InvalidateDisplay();
    }
}

const std::int16_t* CBaseMeasure::relativeSource() const
{
    if (const CInstrumentSetup* s = GetSetup()) {
        const CRaysManager* rays = s->GetRays();
        const CShotsManager* shots = s->GetShots();
        // Without a shots manager shot 0 is used. The index is checked against the number of rays,
        // because the current shot serves as the ray index here.
        const int shot = shots ? shots->GetCurrentShot() : 0;
        if (rays && shot >= 0 && shot < rays->GetRayCount()) {
            if (const std::int16_t* curve = rays->GetRayAScan(shot))
                return curve;
        }
    }
    const CPulrec* pulrec = Pulrec();
    // The last resort is the DAC curve of the Pulrec set, and null without one. The pointer is
    // borrowed on both paths; nothing is copied.
    return pulrec ? pulrec->GetDacCurve().data() : nullptr;
}
