/*
 * Keeps one adjustable setting consistent: either a number with a table of step sizes (kind 0) or
 * an index into a list of labels (kind 1). Init fills it from a definition; after that, setters,
 * steps, limit changes and loads each work out a permitted value and the flags that say whether a
 * further step up or down is possible. They then report through NotifyChange, which messages the
 * bound window and passes a changed value to the sender if the parameter is marked for the
 * instrument. Registry and file input go through LoadValue, which clamps to the absolute limits
 * instead of the current ones.
 */
#include "setup/CPulrecParam.h"

#include "common/RoundHalfAway.h"
#include "common/Units.h"
#include "platform/BinaryReader.h"
#include "platform/MessageWindow.h"
#include "platform/Messages.h"
#include "platform/RegKey.h"
#include "setup/CParamDef.h"
#include "setup/FixedFormat.h"
#include "setup/ParamTexts.h"

#include <algorithm>
#include <cmath>

using namespace setup;

namespace {

} // namespace

// ---------------------------------------------------------------- creation

void CPulrecParam::Init(const CParamDef& def, int tag)
{
    m_sendToInstrument = def.sendToInstrument;
    m_index = def.index;
    m_id = def.id;
    m_kind = def.kind;
    m_labelTextId = def.labelTextId;
    // Starts the flags afresh; the two step bits are added further down, once the value and its
    // limits are known.
    m_flags = def.enabled ? ParamEnabled : 0;
    m_wrap = def.wrap;
    m_name = def.name;
    m_steps.clear();
    m_stepCount = 0;
    m_labels.clear();
    m_tag = tag;

    if (m_kind == 0) {
        m_decimals = std::clamp(def.decimals, 0, MaxFixedDecimals);
        m_min = m_absMin = def.min;
        m_max = m_absMax = def.max;
        if (def.steps && def.stepCount > 0) {
            m_steps.assign(def.steps, def.steps + def.stepCount);
            m_stepCount = def.stepCount;
        }
        // Must follow the filling of the step table: SetStepIndex clamps to m_stepCount, which is
        // still 0 before that.
        SetStepIndex(def.defaultStep);
        m_unitSuffix.clear();
        if (def.unitTextId >= 1) {
            const QString unit = ParamText(def.unitTextId);
            // A percent sign joins the number directly, as in "5%", while other units get a space,
            // as in "5 mm".
            if (unit == QLatin1String("%"))
                m_unitSuffix = unit;
            else if (!unit.isEmpty())
                m_unitSuffix = QLatin1Char(' ') + unit;
        }
        m_dualRange = def.dualRange;
        m_value = def.defaultValue;
        if (m_dualRange) {
            m_decimalsBelow = std::clamp(def.decimalsBelow, 0, MaxFixedDecimals);
            m_threshold = def.threshold;
            m_thresholdStep = def.thresholdStep;
            // A default at or above the threshold may not start on a fine step: with
            // m_thresholdStep 1, a default step of 0 becomes 2.
            if (m_value >= m_threshold && m_stepIndex <= m_thresholdStep)
                SetStepIndex(m_thresholdStep + 1);
        } else {
            m_decimalsBelow = 0;
        }
        m_previousValue = m_value;
        if (m_value < m_max || m_wrap)
            m_flags |= ParamCanIncrease;
        if (m_value > m_min || m_wrap)
            m_flags |= ParamCanDecrease;
    } else if (m_kind == 1) {
        // The count cannot exceed the labels supplied. The limits are item indexes, so three
        // labels give 0 to 2 and an empty list gives 0 to 0.
        m_stepCount = std::clamp(def.labelCount, 0, static_cast<int>(def.labels.size()));
        m_labels = def.labels.mid(0, m_stepCount);
        m_stepIndex = 0;
        m_dualRange = 0;
        m_unitSuffix.clear();
        m_min = m_absMin = 0.0f;
        m_max = m_absMax = static_cast<float>(std::max(m_stepCount - 1, 0));
        const int n = std::clamp(RoundToInt(def.defaultValue), 0, std::max(m_stepCount - 1, 0));
        m_value = m_previousValue = static_cast<float>(n);
        if (n < m_stepCount - 1 || m_wrap)
            m_flags |= ParamCanIncrease;
        if (n > 0 || m_wrap)
            m_flags |= ParamCanDecrease;
    }

    // Taken after a list default has been rounded and clamped, so ResetToDefault returns to a
    // valid index.
    m_defaultValue = m_value;
    if (m_sendToInstrument)
        sendValue();
    if (platform::IsWindow(m_boundWindow))
        platform::SendMessage(m_boundWindow, WM_PARAM_CHANGED, static_cast<WPARAM>(m_id), 0);
}

// ------------------------------------------------------------------ values

float CPulrecParam::GetValue() const
{
    if (m_kind == 0)
        return m_value;
    if (m_kind == 1)
        return static_cast<float>(itemIndex());
    return 0.0f;
}

// A list index is held in the float m_value, so it is rounded rather than truncated when used as
// an integer.
int CPulrecParam::itemIndex() const
{
    return RoundToInt(m_value);
}

// Pulls the index into the step table, so the steps can read m_steps without a range check of
// their own: 7 with four steps gives 3. Without a table the index is 0, which is why callers still
// test m_stepCount before indexing.
void CPulrecParam::SetStepIndex(int index)
{
    m_stepIndex = static_cast<short>(IsNumeric() && m_stepCount > 0
                                         ? std::clamp(index, 0, m_stepCount - 1)
                                         : 0);
}

// Takes the coming value as an argument because callers run it before storing to m_value. On 0 to
// 100 without wrap, 100 clears the increase bit and sets the decrease bit; with wrap both bits
// stay set.
void CPulrecParam::updateEdgeBits(float x)
{
    if (x <= m_min && !m_wrap)
        m_flags &= ~ParamCanDecrease;
    else
        m_flags |= ParamCanDecrease;
    if (x >= m_max && !m_wrap)
        m_flags &= ~ParamCanIncrease;
    else
        m_flags |= ParamCanIncrease;
}

// Reacts only to an upward crossing of the threshold, so m_value must already hold the new value.
// With threshold 10, m_thresholdStep 1 and one coarse decimal, going from 9.97 to 10.02 moves step
// index 0 to 2 and stores 10.0. The result is the extra notification bits, which the caller merges
// into its own single NotifyChange.
int CPulrecParam::enterCoarseRange(float oldValue)
{
    if (!m_dualRange || !(oldValue < m_threshold) || !(m_value >= m_threshold))
        return 0;
    int notify = 0;
    if (m_stepIndex <= m_thresholdStep) {
        SetStepIndex(m_thresholdStep + 1);
        notify = NotifyRefresh;
    }
    // Carry exactly the decimals the coarse format shows.
    if (const auto parsed = ParseFixed(FormatFixed(m_value, m_decimals)))
        m_value = *parsed;
    return notify;
}

// Uses the absolute limits, so a stored value outside a currently narrowed m_min to m_max range is
// kept. NaN in a numeric parameter becomes the default.
float CPulrecParam::sanitizeLoaded(float x) const
{
    if (m_kind == 1) {
        const int n = std::clamp(RoundToInt(x), 0, std::max(m_stepCount - 1, 0));
        return static_cast<float>(n);
    }
    if (std::isnan(x))
        x = m_defaultValue;
    // std::clamp requires its lower bound not to exceed the upper one, so the pair is ordered
    // first.
    const float lo = std::min(m_absMin, m_absMax);
    const float hi = std::max(m_absMin, m_absMax);
    return std::clamp(x, lo, hi);
}

// Clamps to the current limits and, unlike the steps and LoadValue, leaves m_previousValue as it
// was.
void CPulrecParam::SetValue(float x)
{
    if (!canChange() || std::isnan(x))
        return;
    if (m_kind == 1) {
        const int n = std::clamp(RoundToInt(x), 0, std::max(m_stepCount - 1, 0));
        updateEdgeBits(static_cast<float>(n));
        m_value = static_cast<float>(n);
        NotifyChange(NotifyChanged | NotifyFlags);
        return;
    }
    const float old = m_value;
    if (x <= m_min)
        x = m_min;
    if (x >= m_max)
        x = m_max;
    updateEdgeBits(x);
    m_value = x;
    // The argument is evaluated before the call, so the window and the sender get the value
    // already rounded to the coarse decimals.
    NotifyChange(NotifyChanged | NotifyFlags | enterCoarseRange(old));
}

// Tests isActive() where SetValue tests canChange(), and records the replaced value in
// m_previousValue.
void CPulrecParam::LoadValue(float x)
{
    if (!isActive())
        return;
    m_previousValue = m_value;
    x = sanitizeLoaded(x);
    updateEdgeBits(x);
    m_value = x;
    int notify = NotifyChanged | NotifyFlags;
    if (m_kind == 0)
        notify |= enterCoarseRange(m_previousValue);
    NotifyChange(notify);
}

// A list moves to the next item and a number grows by the selected step. Steps that cannot happen
// return before anything is changed or reported.
void CPulrecParam::StepUp()
{
    if (!canChange())
        return;
    if (m_kind == 1) {
        int n = itemIndex() + 1;
        // With three labels, stepping up from index 2 goes to 0 if the parameter wraps; otherwise
        // it stays at 2 without a message.
        if (n > RoundToInt(m_max)) {
            if (!m_wrap)
                return;
            n = RoundToInt(m_min);
        }
        int notify = NotifyChanged;
        if (!CanDecrease()) {
            m_flags |= ParamCanDecrease;
            notify |= NotifyFlags;
        }
        if (!m_wrap && n == RoundToInt(m_max)) {
            m_flags &= ~ParamCanIncrease;
            notify |= NotifyFlags;
        }
        m_previousValue = m_value;
        m_value = static_cast<float>(n);
        NotifyChange(notify);
        return;
    }
    // A record without a step table has nowhere to step.
    if (m_stepCount < 1)
        return;
    m_previousValue = m_value;
    int notify = NotifyChanged;
    if (!CanDecrease()) {
        m_flags |= ParamCanDecrease;
        notify |= NotifyFlags;
    }
    float v = m_value + m_steps[static_cast<std::size_t>(m_stepIndex)];
    if (v >= m_max) {
        // A zero span would make std::fmod return NaN, so that case is clamped like a parameter
        // without wrap, where 95 + 10 on 0 to 100 gives 100.
        if (m_wrap && span() > 0.0f) {
            // Wrap over the span, so 340 + 20 on 0..360 gives 0, never 360.
            v = m_min + std::fmod(v - m_min, span());
        } else {
            v = m_max;
            m_flags &= ~ParamCanIncrease;
            notify |= NotifyFlags;
        }
    }
    m_value = v;
    // Needs both m_previousValue and the new m_value in place, since it compares them against the
    // threshold.
    notify |= enterCoarseRange(m_previousValue);
    NotifyChange(notify);
}

// Mirrors StepUp, except that a wrapping number landing exactly on the minimum stays there and
// goes round only on the next step.
void CPulrecParam::StepDown()
{
    if (!canChange())
        return;
    if (m_kind == 1) {
        int n = itemIndex() - 1;
        if (n < RoundToInt(m_min)) {
            if (!m_wrap)
                return;
            n = RoundToInt(m_max);
        }
        int notify = NotifyChanged;
        if (!CanIncrease()) {
            m_flags |= ParamCanIncrease;
            notify |= NotifyFlags;
        }
        if (!m_wrap && n == RoundToInt(m_min)) {
            m_flags &= ~ParamCanDecrease;
            notify |= NotifyFlags;
        }
        m_previousValue = m_value;
        m_value = static_cast<float>(n);
        NotifyChange(notify);
        return;
    }
    if (m_stepCount < 1)
        return;
    int notify = NotifyChanged;
    if (!CanIncrease()) {
        m_flags |= ParamCanIncrease;
        notify |= NotifyFlags;
    }
    float v = m_value - m_steps[static_cast<std::size_t>(m_stepIndex)];
    if (v <= m_min) {
        if (!m_wrap || !(span() > 0.0f)) {
            v = m_min;
            m_flags &= ~ParamCanDecrease;
            notify |= NotifyFlags;
        } else if (v < m_min) {
            // 10 - 20 on 0..360 gives 350; exactly min stays.
            float r = std::fmod(v - m_min, span());
            // std::fmod keeps the sign of the dividend, so a remainder of -10 needs one span added
            // to fall inside the range.
            if (r < 0.0f)
                r += span();
            v = m_min + r;
        }
    }
    // No threshold handling downwards: the step index stays coarse.
    m_previousValue = m_value;
    m_value = v;
    NotifyChange(notify);
}

// Cycles through the step table, leaving out the fine steps while the value is at or above the
// threshold. With four steps and m_thresholdStep 1, index 3 would go to 0 but is raised to 2. The
// value does not change, so only a refresh is reported and nothing is sent.
void CPulrecParam::NextStepSize()
{
    if (!HasStepChoice())
        return;
    int next = m_stepIndex + 1;
    if (next >= m_stepCount)
        next = 0;
    if (m_dualRange && m_value >= m_threshold && next <= m_thresholdStep)
        next = m_thresholdStep + 1;
    SetStepIndex(next);
    NotifyChange(NotifyRefresh);
}

// Moves the lower limit and takes the value along if it would fall below: a new minimum of 20
// turns a value of 10 into 20, which is reported as a value change. Otherwise only the decrease
// bit may need turning back on. With clampToAbs the limit cannot pass the absolute minimum.
void CPulrecParam::SetMinLimit(float x, bool clampToAbs)
{
    if (!isActive() || std::isnan(x))
        return;
    if (clampToAbs && x <= m_absMin)
        x = m_absMin;
    m_min = x;
    const bool atOrBelow = m_kind == 1 ? itemIndex() <= RoundToInt(x) : m_value <= x;
    if (atOrBelow) {
        m_flags &= ~ParamCanDecrease;
        m_previousValue = m_value;
        m_value = m_kind == 1 ? static_cast<float>(RoundToInt(x)) : x;
        NotifyChange(NotifyChanged | NotifyFlags);
    } else if (!CanDecrease()) {
        m_flags |= ParamCanDecrease;
        NotifyChange(NotifyFlags);
    }
}

// Counterpart of SetMinLimit: a new maximum of 50 pulls a value of 80 down to 50 and reports it,
// while a maximum above the value just restores the increase bit.
void CPulrecParam::SetMaxLimit(float x, bool clampToAbs)
{
    if (!isActive() || std::isnan(x))
        return;
    if (clampToAbs && x >= m_absMax)
        x = m_absMax;
    m_max = x;
    const bool atOrAbove = m_kind == 1 ? itemIndex() >= RoundToInt(x) : m_value >= x;
    if (atOrAbove) {
        m_flags &= ~ParamCanIncrease;
        m_previousValue = m_value;
        m_value = m_kind == 1 ? static_cast<float>(RoundToInt(x)) : x;
        NotifyChange(NotifyChanged | NotifyFlags);
    } else if (!CanIncrease()) {
        m_flags |= ParamCanIncrease;
        NotifyChange(NotifyFlags);
    }
}

void CPulrecParam::SetEnabled(bool on)
{
    if (!isActive())
        return;
    if (on)
        m_flags |= ParamEnabled;
    else
        m_flags &= ~ParamEnabled;
    // Reports the flags alone, so switching a parameter on or off does not send its value.
    NotifyChange(NotifyFlags);
}

void CPulrecParam::SetReadOnly(bool on)
{
    if (!isActive())
        return;
    if (on)
        m_flags |= ParamReadOnly;
    else
        m_flags &= ~ParamReadOnly;
    NotifyChange(NotifyFlags);
}

// Goes through SetValue, so the default is held to the current limits: a default of 50 under a
// maximum narrowed to 30 gives 30.
void CPulrecParam::ResetToDefault()
{
    if (!isActive())
        return;
    m_flags |= ParamEnabled;
    NotifyChange(NotifyFlags);
    SetValue(m_defaultValue);
}

// ------------------------------------------------------------ notification

void CPulrecParam::AttachWindow(HWND hWnd)
{
    if (m_kind < 0)
        return;
    // The handle is stored even if it is not a window, so passing 0 unbinds the parameter.
    m_boundWindow = hWnd;
    if (platform::IsWindow(hWnd)) {
        const WPARAM id = static_cast<WPARAM>(m_id);
        // All three messages go out so that a newly bound window can pick up value, step and flags
        // at once.
        platform::SendMessage(hWnd, WM_PARAM_CHANGED, id, 0);
        platform::SendMessage(hWnd, WM_PARAM_REFRESH, id, 0);
        platform::SendMessage(hWnd, WM_PARAM_FLAGS_CHANGED, id, 0);
    }
    if (m_sendToInstrument)
        sendValue();
}

// Flags are combined by the callers, so one change causes at most one message of each kind. The
// instrument comes last and only for NotifyChanged; the value is read at that moment, so a change
// a handler has made by then is what goes out.
void CPulrecParam::NotifyChange(int flags)
{
    // The handle is re-read before each message: a handler may unbind us.
    const WPARAM id = static_cast<WPARAM>(m_id);
    if ((flags & NotifyChanged) && platform::IsWindow(m_boundWindow))
        platform::SendMessage(m_boundWindow, WM_PARAM_CHANGED, id, 0);
    if ((flags & NotifyRefresh) && platform::IsWindow(m_boundWindow))
        platform::SendMessage(m_boundWindow, WM_PARAM_REFRESH, id, 0);
    if ((flags & NotifyFlags) && platform::IsWindow(m_boundWindow))
        platform::SendMessage(m_boundWindow, WM_PARAM_FLAGS_CHANGED, id, 0);
    if (m_sendToInstrument && (flags & NotifyChanged))
        sendValue();
}

void CPulrecParam::sendValue()
{
    if (m_sender && isActive())
        m_sender->SendParamToInstrument(m_id, GetValue());
}

// -------------------------------------------------------------------- text

QString CPulrecParam::GetLabel() const
{
    // A text id of -1 means there is no text to look up, so the custom label is used, or the name
    // if that is empty.
    if (m_labelTextId == -1)
        return m_customLabel.isEmpty() ? m_name : m_customLabel;
    return ParamText(m_labelTextId);
}

int CPulrecParam::decimalsFor(float v) const
{
    return (m_dualRange && v < m_threshold) ? m_decimalsBelow : m_decimals;
}

// Leaves out the unit and gives a list's index instead of its label, because SaveToRegistry stores
// this text and LoadFromRegistry has to parse it back into a number.
QString CPulrecParam::FormatNumber() const
{
    if (m_kind == 0)
        return FormatFixedTrimmed(m_value, decimalsFor(m_value));
    if (m_kind == 1)
        return QString::number(itemIndex());
    return QString();
}

QString CPulrecParam::FormatValue() const
{
    if (m_kind == 0)
        return TrimFixedZeros(FormatNumber() + m_unitSuffix);
    if (m_kind == 1) {
        const int n = itemIndex();
        if (n < 0 || n >= m_labels.size())
            return QString();
        return TrimFixedZeros(m_labels[n]);
    }
    return QString();
}

QString CPulrecParam::GetStepText() const
{
    if (!HasStepChoice())
        return QString();
    // The decimals follow the current value, not the size of the step, so a step is shown in the
    // same format as the value it changes.
    return FormatFixedTrimmed(m_steps[static_cast<std::size_t>(m_stepIndex)], decimalsFor(m_value));
}

QString CPulrecParam::GetNameValueText() const
{
    return GetLabel() + QLatin1Char('=') + FormatValue();
}

QString CPulrecParam::GetNameValueTextFor(float x, bool spaced, bool useX) const
{
    QString value;
    if (useX) {
        // Formatting x on a copy lets decimals, unit and label follow x while the real value stays
        // untouched and nobody is notified.
        CPulrecParam probe(*this);
        probe.m_value = x;
        value = probe.FormatValue();
    } else {
        value = FormatValue();
    }
    return GetLabel() + (spaced ? QStringLiteral(" = ") : QStringLiteral("=")) + value;
}

float CPulrecParam::GetStep() const
{
    if (m_kind != 0 || m_stepCount < 1)
        return 0.0f;
    return m_steps[static_cast<std::size_t>(m_stepIndex)];
}

float CPulrecParam::GetFirstStep() const
{
    return HasStepChoice() ? m_steps[0] : 0.0f;
}

// Takes over the other parameter's state but keeps its own sender; otherwise later changes here
// would be sent through the other parameter's sender.
void CPulrecParam::CopyFrom(const CPulrecParam& other)
{
    if (this == &other)
        return;
    setup::IParamSender* const sender = m_sender;
    *this = other;
    m_sender = sender;
}

// ---------------------------------------------------------------- registry

namespace {
QString stepValueName(const QString& name) { return name + QStringLiteral("Stp"); }
} // namespace

void CPulrecParam::SaveToRegistry(platform::RegKey& key) const
{
    if (m_index < 0 || m_kind < 0 || m_name.isEmpty())
        return;
    // The value is stored as displayed, so digits beyond the shown decimals are not kept.
    key.setString(m_name, FormatNumber());
    if (HasStepChoice())
        key.setDWord(stepValueName(m_name), static_cast<DWORD>(static_cast<WORD>(m_stepIndex)));
}

void CPulrecParam::LoadFromRegistry(platform::RegKey& key)
{
    if (m_index < 0 || m_kind < 0 || m_name.isEmpty())
        return;
    QString text;
    std::optional<float> number;
    if (key.queryString(m_name, text) == platform::RegStatus::Ok)
        number = ParseFixed(text);
    if (!number) {
        // Missing, of another type or not a number: the default stands.
        ResetToDefault();
    } else {
        m_flags |= ParamEnabled;
        LoadValue(*number);
    }
    // The step is read after the value because LoadValue may move the index when it crosses the
    // threshold, and a stored step replaces that choice.
    if (HasStepChoice()) {
        DWORD step = 0;
        if (key.queryDWord(stepValueName(m_name), step) == platform::RegStatus::Ok)
            SetStepIndex(static_cast<short>(LOWORD(step)));
    }
    // NotifyChanged is left out because LoadValue or ResetToDefault has already dealt with the
    // value; the refresh covers a step index that may have changed since.
    const int notify = (number ? NotifyFlags : 0) | (HasStepChoice() ? NotifyRefresh : 0);
    if (notify)
        NotifyChange(notify);
}

// -------------------------------------------------------------------- file

bool CPulrecParam::ReadFromFile(platform::BinaryReader& file, bool withStep, int programUnit,
                                int fileUnit)
{
    // Both reads come before the check of m_kind, so the file position also moves past the data of
    // a parameter that is not set up. A failed read returns before the parameter is touched.
    float v = file.f32();
    const int step = (withStep && m_kind == 0) ? file.i16() : m_stepIndex;
    if (!file.ok())
        return false;
    if (m_kind < 0)
        return true;
    m_flags |= ParamEnabled;
    NotifyChange(NotifyFlags);
    if (m_kind == 0) {
        // Converts only when file and program use different length units, and before LoadValue, so
        // the limits apply to the converted number: 25.4 from a millimetre file becomes 1 in an
        // inch program.
        if (fileUnit == UnitMillimetre && programUnit == UnitInch)
            v = units::FromMm(v, true);
        else if (fileUnit == UnitInch && programUnit == UnitMillimetre)
            v = units::ToMm(v, true);
        // Set before the value, so that LoadValue can still raise a fine step if the loaded value
        // crosses the threshold.
        SetStepIndex(step);
    }
    LoadValue(v);
    return true;
}
