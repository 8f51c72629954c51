#pragma once

#include "measure/GateTypes.h"
#include "setup/CParamCollection.h"
#include "setup/DacPoint.h"
#include "setup/FocalLawHooks.h"
#include "setup/PulrecHooks.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

class CPulrec;

namespace ascan {
class IGateDisplay;
}

// The gate and measurement parameter set of a straight-probe setup
// (component 2): gates A and B and the interface-echo gate, the measured
// value the read-outs show and its measuring point, the alarms, and the
// thresholds of gates that follow the DAC curve. Beside the parameters it
// keeps the gate windows as trace fractions, the results of the last gate
// evaluation and the text forms of measured values.
//
// Nothing here is sent to the instrument: the program evaluates the gates
// on the A-scans it receives (EvaluateGates, ExtractEchoes) and formats the
// results (FormatMeasValue). Everything runs on the thread that owns the
// setup; the working buffers belong to the object.
class CBaseMeasure : public CParamCollection, public setup::IFocalLawMeasure, public setup::IPulrecMeasure
{
public:
    enum Index {
        IndexAStart = 0,
        IndexAlarmLogicA = 1,
        IndexAlarmLogicB = 2,
        IndexAlarmSwitchA = 3,
        IndexAlarmSwitchB = 4,
        IndexASwitch = 5,
        IndexAThreshold = 6,
        IndexAWidth = 7,
        IndexBStart = 8,
        IndexBSwitch = 9,
        IndexBThreshold = 10,
        IndexBWidth = 11,
        IndexMeasMode = 12,
        IndexMeasValue = 13,
        IndexSetupGate = 14,
        IndexIESwitch = 15,
        IndexIEThreshold = 16,
        IndexIEWidth = 17,
        IndexRelativeGateAThreshold = 18,
        IndexRelativeGateBThreshold = 19,
        ParamTotal = 20
    };
    enum Id {
        IdASwitch = 1000,
        IdAlarmLogicA = 1001,
        IdAlarmLogicB = 1002,
        IdAlarmSwitchA = 1003,
        IdAlarmSwitchB = 1004,
        IdAStart = 1005,
        IdAThreshold = 1006,
        IdAWidth = 1007,
        IdBStart = 1008,
        IdBSwitch = 1009,
        IdBThreshold = 1010,
        IdBWidth = 1011,
        IdMeasMode = 1041,
        IdMeasValue = 1042,
        IdSetupGate = 1076,
        IdIESwitch = 1262,
        IdIEThreshold = 1263,
        IdIEWidth = 1264,
        IdRelativeGateAThreshold = 1270,
        IdRelativeGateBThreshold = 1271
    };
    // MeasValue entries (and FormatMeasValue kinds; kind 24 has no entry).
    enum MeasValueEntry {
        MeasOff = 0,
        MeasTA = 1, MeasSA, MeasTtA, MeasStA, MeasDepthA, MeasSurfaceA, MeasVA, MeasHA,
        MeasTB = 9, MeasSB, MeasTtB, MeasStB, MeasDepthB, MeasSurfaceB, MeasVB, MeasHB,
        MeasDeltaT = 17, MeasDeltaS, MeasDeltaDepth, MeasDeltaSurface, MeasDeltaV,
        MeasVCA = 22, MeasVCB = 23,
        MeasReducedDistance = 24
    };
    // MeasMode entries: where each gate's times and distances and where its
    // amplitudes are measured.
    enum MeasModeEntry {
        MeasModeFlank = 0,            // times at the crossing, amplitudes at the maximum
        MeasModePeak = 1,             // everything at the maximum
        MeasModeFlankFirstPeak = 2,   // times at the crossing, amplitudes at the first peak
        MeasModeFirstPeak = 3         // everything at the first peak
    };
    static constexpr int MeasValueEntries = 24;
    static constexpr int MaxMeasKind = 24;
    // The echo list of one shot never holds more records than its callers
    // size their arrays for.
    static constexpr int MaxEchoItems = 199;
    static constexpr std::uint16_t SectionVersion = 4;

    explicit CBaseMeasure(CInstrumentSetup* setup);
    ~CBaseMeasure() override;

    // ---- parameter set
    std::uint16_t GetVersion() const override { return SectionVersion; }
    // i32 step flag; per parameter an f32 value (and with the flag a u16
    // step index for numeric ones); i32 RelativeGateState.
    void Store(int withSteps, platform::BinaryWriter& file) override;
    // Versions 0 to 4; false (nothing changed) for a short section or a
    // newer version.
    bool Load(platform::BinaryReader& file, int version) override;
    // The 19 gate parameters (record 13 stays empty); RelativeGateState 0.
    void Init() override;
    void SaveToRegistry(platform::RegKey& key) override;
    void LoadFromRegistry(platform::RegKey& key) override;
    void ResetToDefaults() override;
    void Apply() override;
    // Only from another gate set: the records, the results, the windows
    // and the distance format.
    void CopyFrom(const CParamCollection& other) override;
    void AfterDecrease(int index, float oldValue) override;
    void AfterIncrease(int index, float oldValue) override;
    void BeforeDecrease(int index, bool& veto) override;
    void BeforeIncrease(int index, bool& veto) override;
    // Forwarded to the pulser/receiver, which tells the page.
    void NotifyParam(int id) override;

    // ---- geometry (setup length unit; the flag is passed through)
    virtual float GetSurfaceDistance(float soundPath, int flag) = 0;
    virtual float GetDepth(float soundPath, int flag) = 0;
    virtual float GetReducedDistance(float soundPath, int flag) = 0;
    // 1 when the focal-law geometry allows depth and surface distance.
    virtual int IsGeometryConsistent() = 0;
    bool IsGeometryInvalid() const { return m_geometryInvalid != 0; }

    // ---- gate evaluation
    // Echo list of one shot of the current shot's sample count from the
    // gate A window (UpdateGateAFractions first): a start item (kind 2) at
    // each threshold crossing and a peak item (kind 1) when the echo falls
    // below the threshold again. first / last <= 0 mean the window's own
    // limits; mode 1 applies the post-processing gain change even to files
    // with extra gain. Writes at most `capacity` items; returns the count.
    virtual int ExtractEchoes(const std::int16_t* samples, EchoItem* items, int capacity, int first, int last,
                              int mode);
    // Gate parameters to trace fractions (mask 1 gate A, 2 gate B), handed to
    // the A-scan control; a held A-scan is evaluated again.
    void UpdateGates(int mask) override;
    // A gate dragged on the A-scan (gate 0 or 1, fractions, percent) back to
    // its parameters; a width below -0.1 keeps the width.
    void DraggedGateToParams(int gate, float start, float width, std::int16_t threshold);
    // Gate A window on regardless of aSwitch, for the echo list.
    void UpdateGateAFractions();
    // Evaluates gates A and B on count samples (more than 400 are ignored)
    // and keeps them as the pulser/receiver's held A-scan. In submode 3 an
    // active software gain scales the caller's samples; the const form
    // scales a copy instead.
    void EvaluateGates(std::int16_t* samples, int count);
    void EvaluateGates(const std::int16_t* samples, int count) override;
    // First sample at the interface-echo threshold, or 0.
    std::uint16_t FindIECrossing(const std::int16_t* samples, int count);

    // ---- measured values
    // Kind 0 ... 24 (the MeasValue entries and 24, the reduced distance):
    // value and text of a measured value for the read-outs; returns 0 for
    // another kind and leaves value and text. A value that cannot be computed is -1 with language text 111; a
    // saturated amplitude is 1000 with the saturation text. checkFlag 0
    // checks the geometry first. curve replaces the DAC curve for VC(A).
    int FormatMeasValue(float& value, QString& text, int kind, int checkFlag,
                        const std::int16_t* curve = nullptr);
    double GetSaturationLimit() const { return m_saturationLimit; }
    const QString& GetSaturationText() const { return m_saturationText; }

    // ---- other operations
    void SetDistanceFormat(const QString& format) override { m_distanceFormat = format; }
    const QString& GetDistanceFormat() const { return m_distanceFormat; }
    void SetBThreshold(std::int16_t value);
    CPulrecParam* GetAThresholdParam() { return GetParam(IndexAThreshold); }
    CPulrecParam* GetBThresholdParam() { return GetParam(IndexBThreshold); }
    CPulrecParam* GetBStartParam() { return GetParam(IndexBStart); }
    CPulrecParam* GetBWidthParam() { return GetParam(IndexBWidth); }
    // Replaces the relative-gate work curve with a copy of 400 points.
    void SetRelativeCurve(const std::int16_t* points);
    // The work curve (400 points) or null.
    const std::int16_t* GetRelativeCurve() const { return m_relativeCurve.empty() ? nullptr : m_relativeCurve.data(); }
    // Rebuilds the work curve for gate 0 (A) or 1 (B) and hands it to the
    // A-scan control.
    void UpdateRelativeGateCurves(int gate);

    int GetRelativeGateState() const { return m_relativeGateState; }
    void SetRelativeGateState(int state) { m_relativeGateState = state ? 1 : 0; }
    const GateResult& GetGateResult(int gate) const { return gate == 1 ? m_resultB : m_resultA; }
    const GateWindow& GetGateWindow(int gate) const { return gate == 1 ? m_windowB : m_windowA; }
    // Saved copies of the DAC point table made by Load (empty: none).
    const std::vector<DacPoint>& GetSavedDacPoints(int copy) const { return m_savedDacPoints[copy == 1 ? 1 : 0]; }

    // ---- what the pulser/receiver asks
    bool IsGateAOn() const override { return GetIntValue(IndexASwitch) != 0; }
    // The maximum of gate A in the last evaluation (-1 when there is none).
    void GetGateAEcho(float& position, float& amplitude) const override;
    // Entering an RF display: both gate thresholds go down to -95 %.
    // Leaving it: negative thresholds become positive, minimum 5 %. Then
    // the gates are placed again.
    void SetRfThresholds(bool rf) override;
    // Coupling monitoring: gate B stays within the range.
    void SetGateBRange(float range) override;

    int GetMeasValueCount() const { return m_measValueCount; }
    // The flags of an entry (all clear outside the table).
    MeasValueAvailability GetMeasValueAvailability(int entry) const;
    // The entry's needs are met by the gates, the pulser mode and DACMode.
    bool IsMeasValueAvailable(int entry) const;

protected:
    // Sizes the collection to 20 records and creates all but MeasValue.
    void AddGateParams();
    // The availability flags of the 24 MeasValue entries.
    void BuildMeasValueAvailability();
    void SetGeometryInvalid(bool invalid) { m_geometryInvalid = invalid ? 1 : 0; }

    // What the set reads from its setup (defaults while a part is missing).
    struct TimeBase
    {
        double displayDelay = 0.15;   // DD, microseconds
        double range = 100.0;         // R, length unit
        double probeDelay = 0.0;      // PD, microseconds
        double velocity = 5890.0;     // m/s (inch setups: in/ms)
        double pathPerMicrosecond = 2.945;  // P = velocity / 2000
        int display = 0;              // 0-2 rectified, 3 RF, 4 spectrum
        bool rf = false;              // display 3 or 4
    };
    TimeBase GetTimeBase() const;
    CParamCollection* PulrecSet() const;
    CParamCollection* FocalLawSet() const;
    CPulrec* Pulrec() const;
    ascan::IGateDisplay* Display() const;
    // A parameter of the pulser/receiver or focal law by id, or fallback.
    float PulrecValue(int id, float fallback) const;
    float FocalLawValue(int id, float fallback) const;
    bool IsInchSetup() const;

private:
    void createParam(int index, int id, int label, int kind, float min, float max, float defaultValue, int unit,
                     int decimals, const float* steps, int stepCount, int defaultStep, const QStringList& items,
                     const char* name, bool enabled = true);
    void afterChange(int index, bool increase);
    void stepHook(int index, bool& veto, bool increase);
    bool gateOn(int index) const;
    // Evaluates the pulser/receiver's held A-scan again and shows it.
    void reEvaluateHeld();
    // EvaluateGates; writable is the caller's buffer when it may be scaled.
    void evaluate(const std::int16_t* samples, std::int16_t* writable, int count);
    // Threshold level curves of the relative gates for the current shot.
    const std::int16_t* relativeSource() const;
    void fillScaledCurve(std::int16_t* out, const std::int16_t* source, double dB) const;
    // FormatMeasValue's work, one handler per measured value.
    class MeasValueFormatter;

    std::int32_t m_geometryInvalid = 0;
    std::vector<MeasValueAvailability> m_availability;
    std::int32_t m_measValueCount = MeasValueEntries;
    GateResult m_resultA;
    GateResult m_resultB;
    GateWindow m_windowA;
    GateWindow m_windowB;
    // The gate's window lies wholly before or after the trace (the stored
    // fractions are clamped, so they cannot tell).
    std::array<bool, 2> m_windowOutside{};
    QString m_distanceFormat;
    double m_saturationLimit = 2.0;
    QString m_saturationText;
    std::array<std::vector<DacPoint>, 2> m_savedDacPoints;
    std::vector<std::int16_t> m_relativeCurve;
    std::int32_t m_relativeGateState = 0;

    // Working buffers (per object: sets of two threads never share them).
    std::vector<std::int16_t> m_gainWork;
    std::array<std::int16_t, 400> m_curveA{};
    std::array<std::int16_t, 400> m_curveB{};
    std::vector<std::int16_t> m_echoWork;
    std::vector<std::int16_t> m_echoGain;
    std::array<std::int16_t, 400> m_heldCopy{};
};
