/*
 * Edits a gate's start, width and threshold as three parameters and writes them back to the setup
 * on request. Init builds the parameters, loads the setup's values and has to run before the rest.
 * After that a step, DEFAULT or a changed control ends in ParamChanged, which copies the parameter
 * values into members, decides whether Apply is allowed and calls the callbacks. Apply and
 * GateFractions work from those copies, so a value that has not passed through ParamChanged does
 * not reach them.
 */
#include "postproc/RoiEditLogic.h"

#include "common/RoundHalfAway.h"
#include "measure/CBaseMeasure.h"
#include "platform/Messages.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CParamDef.h"
#include "setup/CPulrec.h"

#include <iterator>

namespace postproc {

namespace {

constexpr int TextStart = 44;
constexpr int TextWidth = 46;
constexpr int TextThreshold = 47;
constexpr int TextMm = 17;
constexpr int TextInch = 22;
constexpr int TextPercent = 71;
constexpr int DisplayRf = 3;

const float StepsMm[] = {0.1f, 0.2f, 0.5f, 1.0f, 2.0f, 5.0f, 10.0f, 20.0f, 50.0f, 100.0f};
const float StepsInch[] = {0.001f, 0.002f, 0.005f, 0.01f, 0.02f, 0.05f, 0.1f, 0.2f, 0.5f, 1.0f, 2.0f, 5.0f};
const float StepsThreshold[] = {1.0f, 2.0f, 5.0f, 10.0f, 20.0f, 50.0f};

const CPulrecParam* gateParam(const CInstrumentSetup& setup, int id)
{
    const CParamCollection* measure = setup.GetMeasure();
    return measure ? measure->FindParam(id) : nullptr;
}

float valueOf(const CPulrecParam* p, float fallback = 0.0f)
{
    return p ? p->GetValue() : fallback;
}

} // namespace

void RoiEditLogic::build(bool inch, bool rf, float rfThresholdMinimum)
{
    const int unit = inch ? TextInch : TextMm;
    // The inch limits and defaults are the millimetre ones converted and rounded: 7500 mm is about
    // 295.3 inch, 30 mm is 1.181 and 40 mm is 1.575. Change both sides together.
    const float maximum = inch ? 295.3f : 7500.0f;
    const int decimals = inch ? 3 : 1;
    const float* steps = inch ? StepsInch : StepsMm;
    const int stepCount = inch ? int(std::size(StepsInch)) : int(std::size(StepsMm));

    auto length = [&](int index, int id, int label, float def, const char* name) {
        CParamDef d;
        d.index = static_cast<short>(index);
        d.id = static_cast<short>(id);
        d.name = QString::fromLatin1(name);
        setup::SetNumericDef(d, label, 0.0f, maximum, def, unit, decimals, steps, stepCount, 4);
        m_params[static_cast<std::size_t>(index)].Init(d);
    };
    length(SlotStart, IdStart, TextStart, inch ? 1.181f : 30.0f, "RoiStart");
    length(SlotWidth, IdWidth, TextWidth, inch ? 1.575f : 40.0f, "RoiWidth");

    CParamDef t;
    t.index = SlotThreshold;
    t.id = IdThreshold;
    t.name = QStringLiteral("RoiThreshold");
    setup::SetNumericDef(t, TextThreshold, rf ? rfThresholdMinimum : 1.0f, 95.0f, 20.0f, TextPercent, 0,
                         StepsThreshold, int(std::size(StepsThreshold)), 3);
    m_params[SlotThreshold].Init(t);
}

void RoiEditLogic::Init(const CInstrumentSetup& setup, bool zeroIncidence, const Defaults& defaults)
{
    // Holds ParamChanged off while the three values are loaded one by one; otherwise it would
    // judge a half-loaded gate and call the callbacks for it.
    m_initialising = true;
    m_zeroIncidence = zeroIncidence;
    m_defaults = defaults;
    const CParamCollection* pulrec = setup.GetPulrec();
    const CPulrecParam* display = pulrec ? pulrec->FindParam(CPulrec::IdDisplay) : nullptr;
    // Without a display parameter the setup counts as not RF, and the threshold minimum stays at
    // 1.
    const bool rf = display && RoundToInt(display->GetValue()) == DisplayRf;
    const CPulrecParam* ownThreshold = gateParam(setup, CBaseMeasure::IdAThreshold);
    build(setup.IsInch(), rf, ownThreshold ? ownThreshold->GetMin() : 1.0f);

    m_selected = SlotStart;
    m_start = valueOf(gateParam(setup, CBaseMeasure::IdAStart));
    m_width = valueOf(gateParam(setup, CBaseMeasure::IdAWidth));
    m_threshold = RoundToInt(valueOf(ownThreshold));
    m_range = valueOf(pulrec ? pulrec->FindParam(CPulrec::IdRange) : nullptr);
    m_params[SlotStart].SetValue(m_start);
    m_params[SlotWidth].SetValue(m_width);
    m_params[SlotThreshold].SetValue(static_cast<float>(m_threshold));
    // Starts as allowed, so the change step at the end calls onStateChanged only if the loaded
    // gate turns out not to be applicable.
    m_applyEnabled = true;
    if (!m_zeroIncidence) {
        // Read-only and enabled: bound controls keep the step buttons off.
        m_params[SlotWidth].SetReadOnly(true);
        m_params[SlotWidth].NotifyChange(setup::NotifyFlags);
    }
    m_initialising = false;
    ParamChanged(SlotStart);
}

void RoiEditLogic::ParamChanged(int slot)
{
    // A control bound to a parameter may report back while the value is being set here; the flags
    // drop that call, and the setter runs the step itself afterwards.
    if (m_initialising || m_inside)
        return;
    m_start = m_params[SlotStart].GetValue();
    m_width = m_params[SlotWidth].GetValue();
    m_threshold = RoundToInt(m_params[SlotThreshold].GetValue());
    const bool wasEnabled = m_applyEnabled;
    if (m_zeroIncidence) {
        // The gate has to end within the range and have a width: with range 100, start 60 and
        // width 40 pass, while width 41 or 0 does not. The tolerance absorbs float rounding in the
        // sum.
        m_applyEnabled = m_start + m_width <= m_range + RangeTolerance && m_width != 0.0f;
    } else if (slot == SlotStart) {
        if (m_start > m_range) {
            m_applyEnabled = false;
        } else {
            // Set before the nested change step below, which then sees no difference; this outer
            // call reports the new state once.
            m_applyEnabled = true;
            // With range 100 and start 30 the width becomes 70. This re-enters ParamChanged with
            // SlotWidth, which takes neither branch here, so the recursion stops after one level.
            // onGateChanged runs for both calls.
            setParam(SlotWidth, m_range - m_start);
        }
    }
    if (wasEnabled != m_applyEnabled && onStateChanged)
        onStateChanged();
    if (onGateChanged)
        onGateChanged();
}

void RoiEditLogic::setParam(int slot, float value)
{
    m_inside = true;
    m_params[static_cast<std::size_t>(slot)].SetValue(value);
    m_inside = false;
    ParamChanged(slot);
}

void RoiEditLogic::Default()
{
    // The start goes first because, when the width follows it, its change step overwrites the
    // width; a stored width set earlier would be lost.
    setParam(SlotStart, m_defaults.start);
    setParam(SlotThreshold, static_cast<float>(m_defaults.threshold));
    if (m_defaults.width > -1.0f)
        setParam(SlotWidth, m_defaults.width);
}

bool RoiEditLogic::Apply(CInstrumentSetup& setup)
{
    if (!m_applyEnabled)
        return false;
    // A setup whose measure is missing or of another type is refused before anything is written.
    auto* measure = dynamic_cast<CBaseMeasure*>(setup.GetMeasure());
    if (!measure)
        return false;
    if (CPulrecParam* p = measure->FindParam(CBaseMeasure::IdAStart))
        p->SetValue(m_start);
    if (CPulrecParam* p = measure->FindParam(CBaseMeasure::IdAWidth))
        p->SetValue(m_width);
    if (CPulrecParam* p = measure->FindParam(CBaseMeasure::IdAThreshold))
        p->SetValue(static_cast<float>(m_threshold));
    measure->UpdateGates(1);
    return true;
}

bool RoiEditLogic::Select(int slot)
{
    if (slot < SlotStart || slot > SlotThreshold || slot == m_selected)
        return false;
    m_selected = slot;
    if (onStateChanged)
        onStateChanged();
    return true;
}

void RoiEditLogic::step(bool up)
{
    CPulrecParam& p = m_params[static_cast<std::size_t>(m_selected)];
    // A read-only width is not stepped, as its control's buttons are off.
    if (p.IsReadOnly())
        return;
    // As in setParam, the flag keeps the step's own notification out, so the change step runs
    // exactly once, after the new value is in place.
    m_inside = true;
    if (up)
        p.StepUp();
    else
        p.StepDown();
    m_inside = false;
    ParamChanged(m_selected);
}

RoiEditLogic::KeyResult RoiEditLogic::Key(int key, CInstrumentSetup& setup)
{
    switch (key) {
    case KEYPAD_F1:
    case KEYPAD_F1 + 1:
    case KEYPAD_F1 + 2: {
        // The key offset doubles as the slot number, so the slots must stay 0, 1 and 2 in key
        // order.
        const int slot = key - KEYPAD_F1;
        if (slot == m_selected) {
            m_params[static_cast<std::size_t>(slot)].NextStepSize();
            return KeyResult::None;
        }
        Select(slot);
        return KeyResult::Selected;
    }
    case KEYPAD_F1 + 7:
    case KEYPAD_ENTER:
        return Apply(setup) ? KeyResult::Applied : KeyResult::None;
    case KEYPAD_LEFT:
    case KEYPAD_DOWN:
        step(false);
        return KeyResult::None;
    case KEYPAD_UP:
    case KEYPAD_RIGHT:
        step(true);
        return KeyResult::None;
    case KEYPAD_ESC:
        return KeyResult::Cancelled;
    default:
        return KeyResult::None;
    }
}

RoiEditLogic::Gate RoiEditLogic::GateFractions() const
{
    Gate g;
    g.threshold = m_threshold;
    // A start of 30 in a range of 120 gives 0.25. With no positive range both fractions stay 0,
    // which avoids a division by zero.
    if (m_range > 0.0f) {
        g.start = m_start / m_range;
        g.width = m_width / m_range;
    }
    return g;
}

} // namespace postproc
