#pragma once

#include "platform/WinTypes.h"

#include <QString>
#include <QStringList>

#include <vector>

struct CParamDef;

namespace platform {
class BinaryReader;
class RegKey;
}

namespace setup {

// Where a record flagged "send to instrument" delivers its value. The
// pulser/receiver implements it and decides whether its setup is the live
// one; a record without a sender never sends.
class IParamSender
{
public:
    virtual ~IParamSender() = default;
    virtual void SendParamToInstrument(short id, float value) = 0;
};

// Flag bits of a record.
constexpr int ParamEnabled = 0x1;
constexpr int ParamCanIncrease = 0x2;
constexpr int ParamCanDecrease = 0x4;
constexpr int ParamReadOnly = 0x8;   // bound controls show but do not change it

// NotifyChange bits.
constexpr int NotifyChanged = 0x1;   // WM_PARAM_CHANGED (and the instrument)
constexpr int NotifyRefresh = 0x2;   // WM_PARAM_REFRESH
constexpr int NotifyFlags = 0x4;     // WM_PARAM_FLAGS_CHANGED

// Units of ReadFromFile.
constexpr int UnitMillimetre = 0;
constexpr int UnitInch = 1;
constexpr int UnitNotLength = -1;

} // namespace setup

// One adjustable parameter: a number with limits and a table of step sizes,
// or a list of items. Records live by value in their set's array; the set,
// the controls and the pages address them by index and id.
//
// Value changes notify the bound control synchronously (WM_PARAM_CHANGED,
// WM_PARAM_REFRESH, WM_PARAM_FLAGS_CHANGED with wParam = id, lParam = 0).
class CPulrecParam
{
public:
    CPulrecParam() = default;
    CPulrecParam(const CPulrecParam&) = default;
    CPulrecParam& operator=(const CPulrecParam&) = default;
    virtual ~CPulrecParam() = default;

    // Fills the record from a definition; tag is kept and copied, nothing more.
    void Init(const CParamDef& def, int tag = 0);

    float GetValue() const;
    void SetValue(float x);
    void LoadValue(float x);
    void StepUp();
    void StepDown();
    void NextStepSize();
    void SetMinLimit(float x, bool clampToAbs);
    void SetMaxLimit(float x, bool clampToAbs);
    void SetEnabled(bool on);
    void SetReadOnly(bool on);
    void ResetToDefault();
    void AttachWindow(HWND hWnd);
    void NotifyChange(int flags);

    QString GetLabel() const;
    QString FormatNumber() const;
    QString FormatValue() const;
    QString GetStepText() const;
    QString GetNameValueText() const;
    QString GetNameValueTextFor(float x, bool spaced, bool useX) const;
    float GetStep() const;
    float GetFirstStep() const;

    // Copies every field, the bound window included; the sender stays.
    void CopyFrom(const CPulrecParam& other);

    void SaveToRegistry(platform::RegKey& key) const;
    void LoadFromRegistry(platform::RegKey& key);
    // Reads the value (and the i16 step index with withStep) and loads it.
    // programUnit / fileUnit: setup::UnitMillimetre, UnitInch, or fileUnit
    // UnitNotLength for a value that is not a length. Returns false (and
    // changes nothing) on a short read.
    bool ReadFromFile(platform::BinaryReader& file, bool withStep, int programUnit, int fileUnit);

    // Accessors.
    short GetIndex() const { return m_index; }
    short GetId() const { return m_id; }
    int GetKind() const { return m_kind; }
    bool IsNumeric() const { return m_kind == 0; }
    bool IsList() const { return m_kind == 1; }
    int GetFlags() const { return m_flags; }
    bool IsEnabled() const { return (m_flags & setup::ParamEnabled) != 0; }
    bool IsReadOnly() const { return (m_flags & setup::ParamReadOnly) != 0; }
    bool CanIncrease() const { return (m_flags & setup::ParamCanIncrease) != 0; }
    bool CanDecrease() const { return (m_flags & setup::ParamCanDecrease) != 0; }
    // Numeric with a table of at least two step sizes (step button, "Stp").
    bool HasStepChoice() const { return IsNumeric() && m_stepCount >= 2; }
    int GetLabelTextId() const { return m_labelTextId; }
    void SetCustomLabel(const QString& label) { m_customLabel = label; }
    void SetLabelTextId(int textId) { m_labelTextId = textId; }
    float GetMin() const { return m_min; }
    float GetMax() const { return m_max; }
    float GetAbsMin() const { return m_absMin; }
    float GetAbsMax() const { return m_absMax; }
    // Numeric: entries of the step table; list: number of items.
    int GetStepCount() const { return m_stepCount; }
    const std::vector<float>& GetSteps() const { return m_steps; }
    short GetStepIndex() const { return m_stepIndex; }
    // Stores a step index, limited to the table (0 without a table); no
    // notification.
    void SetStepIndex(int index);
    const QStringList& GetItems() const { return m_labels; }
    bool IsWrap() const { return m_wrap != 0; }
    bool IsDualRange() const { return m_dualRange != 0; }
    float GetThreshold() const { return m_threshold; }
    short GetThresholdStep() const { return m_thresholdStep; }
    float GetPreviousValue() const { return m_previousValue; }
    float GetDefaultValue() const { return m_defaultValue; }
    int GetDecimals() const { return m_decimals; }
    int GetDecimalsBelow() const { return m_decimalsBelow; }
    const QString& GetUnitSuffix() const { return m_unitSuffix; }
    const QString& GetName() const { return m_name; }
    HWND GetBoundWindow() const { return m_boundWindow; }
    bool IsSentToInstrument() const { return m_sendToInstrument != 0; }
    int GetTag() const { return m_tag; }
    void SetSender(setup::IParamSender* sender) { m_sender = sender; }
    setup::IParamSender* GetSender() const { return m_sender; }

private:
    bool isActive() const { return m_kind == 0 || m_kind == 1; }
    bool canChange() const { return isActive() && IsEnabled(); }
    float span() const { return m_max - m_min; }
    int itemIndex() const;                 // rounded list value
    int decimalsFor(float v) const;        // decimals of the format that shows v
    // Limits a loaded value to the record's own domain.
    float sanitizeLoaded(float x) const;
    // Bits 1 and 2 after a value change to x (x within or at the limits).
    void updateEdgeBits(float x);
    // Dual range: entering the coarse range moves the step index on and
    // re-rounds the value to the coarse format. Returns NotifyRefresh when
    // the step index moved.
    int enterCoarseRange(float oldValue);
    void sendValue();

    short m_index = -1;
    short m_id = -1;
    int m_kind = -1;
    int m_labelTextId = -1;
    QString m_customLabel;
    float m_min = 0.0f;
    float m_max = 0.0f;
    float m_absMin = 0.0f;
    float m_absMax = 0.0f;
    std::vector<float> m_steps;
    int m_stepCount = 0;
    QStringList m_labels;
    int m_wrap = 0;
    int m_dualRange = 0;
    int m_flags = 0;
    float m_threshold = 0.0f;
    short m_thresholdStep = 0;
    float m_value = 0.0f;
    float m_previousValue = 0.0f;
    short m_stepIndex = 0;
    HWND m_boundWindow = 0;
    QString m_name;
    QString m_unitSuffix;
    int m_sendToInstrument = 0;
    float m_defaultValue = 0.0f;
    int m_decimals = 0;
    int m_decimalsBelow = 0;
    int m_tag = 0;
    setup::IParamSender* m_sender = nullptr;
};
