#pragma once

#include "platform/WinTypes.h"
#include "setup/AlignedShotRecord.h"
#include "setup/CParamCollection.h"
#include "setup/DacPoint.h"
#include "setup/FocalLawHooks.h"
#include "setup/SetupComponents.h"
#include "setup/ShotSetupRecord.h"

#include <array>
#include <cstdint>
#include <memory>

class CBaseFocalLaw;

namespace setup {
class IPulrecMeasure;
class IPulrecPainter;
}

// The pulser/receiver of a setup (component 0): gain, range, display delay
// and display mode, the settings the instrument takes, the DAC and its
// curves, the spectrum limits and three reference-curve offsets. It builds
// the timing and the shot record of the current shot, and every set of the
// setup tells the owning page through it that a parameter changed.
//
// Only the live setup (CInstrumentSetup::IsLive) sends to the instrument.
class CPulrec : public CParamCollection,
                public setup::IPulrecServices,
                public setup::IParamSender,
                public setup::IFocalLawPulrec
{
public:
    enum Index {
        AttDisp = 0, DacCurve, DACMode, DACPoints, DBMM, DisplayDelay, Display, Filter, FrequencyMax,
        FrequencyMin, FiringLevel, Gain, PRF, PulseWidth, Range, Reject, LowFFT, HighFFT, Curve1, Curve2,
        Curve3, ParamTotal
    };
    enum Id {
        IdAttDisp = 1077, IdDacCurve = 1012, IdDACMode = 1013, IdDACPoints = 1014, IdDBMM = 1015,
        IdDisplayDelay = 1018, IdDisplay = 1019, IdFilter = 1031, IdFrequencyMax = 1032,
        IdFrequencyMin = 1033, IdFiringLevel = 1034, IdGain = 1037, IdPRF = 1047, IdPulseWidth = 1061,
        IdRange = 1062, IdReject = 1074, IdLowFFT = 1257, IdHighFFT = 1258, IdCurve1 = 1266,
        IdCurve2 = 1267, IdCurve3 = 1268
    };
    // Values of Display: three rectified displays, RF and the spectrum.
    enum DisplayMode {
        DisplayFullWave = 0, DisplayPositiveHalfWave = 1, DisplayNegativeHalfWave = 2, DisplayRf = 3,
        DisplaySpectrum = 4
    };
    // Values of DACMode: off, DAC curve with reference curves, TCG, DAC
    // recording (points taken from gate A).
    enum DacMode { DacModeOff = 0, DacModeCurve = 1, DacModeTcg = 2, DacModeRecording = 3 };
    static constexpr int MaxDacPoints = 40;
    static constexpr int CurvePoints = 400;

    // FFT marker record: {i32, f32, i32}.
    struct FftMarker
    {
        std::int32_t first = 0;    // -1 unset
        float second = 0.0f;       // -1.0 unset
        std::int32_t third = 0;
    };

    explicit CPulrec(CInstrumentSetup* setup);
    ~CPulrec() override;

    // Parameter set.
    std::uint16_t GetVersion() const override { return 7; }
    void Store(int withSteps, platform::BinaryWriter& file) override;
    bool Load(platform::BinaryReader& file, int version) override;
    void Init() override;
    void SaveToRegistry(platform::RegKey& key) override;
    void LoadFromRegistry(platform::RegKey& key) override;
    void ResetToDefaults() override;
    void Apply() override;
    void CopyFrom(const CParamCollection& other) override;
    void AfterDecrease(int index, float oldValue) override;
    void AfterIncrease(int index, float oldValue) override;
    void BeforeDecrease(int index, bool& veto) override;
    void BeforeIncrease(int index, bool& veto) override;
    void NotifyParam(int id) override;

    // Owner page and A-scan control.
    void AttachWindow(HWND hWnd);
    HWND GetOwnerWindow() const { return m_ownerWindow; }
    void AttachAScanPainter(setup::IPulrecPainter* painter);
    setup::IPulrecPainter* GetPainter() const { return m_painter; }

    // Setters of the scan pages and the older file readers.
    void SetDisplayDelay(float v, int apply);
    void SetRange(float v, int apply);
    void SetDisplayMode(short mode, int apply);
    void SetFrequencyMin(float v);
    void SetFrequencyMax(float v);
    CPulrecParam* GetDacPointsParam();
    CPulrecParam* GetRangeParam();

    // IParamSender: the values flagged for the instrument.
    void SendParamToInstrument(short id, float value) override;

    // DAC curve, reference curves, hold and spectrum limits.
    bool AddDacPoint();
    void ComputeAttenuationPoints();
    void ComputeDacCurve(int n);
    void ComputeDacCurve(int n, DacPoint* points, std::int16_t* curve);
    std::int16_t GetDacMaxAmplitude() const;
    void SetDacPointCount(short n);
    void SaveCurveOffsets();
    void RestoreCurveOffsets();
    void ClearCurveOffsets();
    void UpdatePainterCurves();
    void RefreshCurveGains();
    void ReleaseHold() override;
    void ApplyHeldGain();
    void UpdateFftLimits();
    bool IsFftAvailable() const;
    int GetRejectValue() const;

    // Timing, shot record and A-scan scaling.
    void ComputeTiming() override;
    void BuildShotRecord() override;
    void EncodeShotSettings();
    // Applies gain dB to src[start..end) into dst (may be src) with the
    // reject threshold and saturation rules of the display mode; low and
    // high 0 take the mode's defaults.
    static void ScaleAScanSamples(std::int16_t* dst, const std::int16_t* src, float gainDb, short mode,
                                  int end, int start, short threshold, short low, short high);
    void ScaleAScan(std::int16_t* dst, const std::int16_t* src, int end, int start) const;

    // IPulrecServices.
    const float* GetTcgFactors() const override { return m_tcgFactors.data(); }
    void FreeFftData() override;

    // IFocalLawPulrec.
    void ComputeDacCurveFromPoints() override { ComputeDacCurve(GetIntValue(DACPoints)); }
    int GetHoldState() const override { return m_holdState; }
    void NotifyPulrecParam(int id) override { NotifyParam(id); }
    float GetRange() const override { return value(Range); }
    int GetAttDisp() const override { return GetIntValue(AttDisp); }
    void SetDisplayDelay(float v, bool apply) override { SetDisplayDelay(v, apply ? 1 : 0); }

    // Members other parts read or set.
    const std::array<DacPoint, MaxDacPoints>& GetDacPoints() const { return m_dacPoints; }
    std::array<DacPoint, MaxDacPoints>& DacPoints() { return m_dacPoints; }
    const std::array<std::int16_t, CurvePoints>& GetDacCurve() const { return m_dacCurve; }
    std::array<std::int16_t, CurvePoints>& HeldSource() { return m_heldSource; }
    std::array<std::int16_t, CurvePoints>& LastAScan() { return m_lastAScan; }
    short GetLastAScanCount() const { return m_lastAScanCount; }
    void SetLastAScanCount(short n) { m_lastAScanCount = n; }
    const std::array<std::int32_t, 3>& GetSavedCurveOffsets() const { return m_savedCurveOffsets; }
    int GetSavedReject() const { return m_savedReject; }
    // Only for restoring a state (the program itself never holds).
    void SetHoldState(int state, float gain) { m_holdState = state; m_holdGain = gain; }
    float GetLastNyquist() const { return m_lastNyquist; }
    const std::array<FftMarker, 3>& GetFftMarkers() const { return m_fftMarkers; }
    std::array<FftMarker, 3>& FftMarkers() { return m_fftMarkers; }
    std::int32_t fftMeasure = 0;   // -1 none

    // Timing of the current shot.
    std::uint16_t GetSamplesPerShot() const { return m_samplesPerShot; }
    float GetRangeTime() const { return m_rangeTime; }
    std::int16_t GetDelayCount() const { return m_delayCount; }
    std::int16_t GetTicksPerPairMinus1() const { return m_ticksPerPairMinus1; }
    std::int16_t GetLeftoverTicks() const { return m_leftoverTicks; }
    std::int16_t GetPairCount() const { return m_pairCount; }
    const ShotSetupRecord& GetStagedRecord() const { return m_stagedRecord; }

    // Words of the post-processing and B-scan pages.
    std::int32_t postGainOn = 0;
    float postGainDb = 0.0f;
    std::int16_t extraGainValue = 0;
    std::int32_t extraGainOn = 0;
    std::int32_t fixedSamplesOn = 0;
    std::uint16_t fixedSampleCount = 0;
    float fixedSampleAux = 0.0f;
    // Spectrum work record of the B-scan views: two words, three heap
    // buffers, one word. Owned; FreeFftData frees it.
    struct FftWork
    {
        std::int32_t a = 0;
        std::int32_t b = 0;
        void* buffers[3] = {nullptr, nullptr, nullptr};
        std::int32_t c = 0;
    };
    FftWork* fftWork = nullptr;

    // Shot alignment on the interface echo: set by the B-scan file reader
    // when a file carries an aligned-shot record; the window is in samples
    // (0 ... MaxAlignmentWindow).
    static constexpr std::int16_t MaxAlignmentWindow = 1200;
    std::int32_t shotAlignment = 0;
    std::int16_t alignmentWindow = 0;
    std::unique_ptr<AlignedShotRecord> alignedShots;
    void FreeAlignedShots() { alignedShots.reset(); }

private:
    // Enable, SetValue, disable.
    void force(int index, float v);
    bool isRfDisplay() const;
    bool sends() const;
    void send(std::uint32_t code, const QByteArray& payload) const;
    CBaseFocalLaw* focalLaw() const;
    float velocityFactor() const;   // k = USVelocity / 2000; 0 without a focal law
    float probeDelay() const;
    setup::IPulrecMeasure* measure() const;
    void updateGates();
    void updateDistanceFormat();
    void notifyAll();
    void releaseIfHeld();
    void painterReadouts();
    void setPainterGainsFromSaved();
    void painterGainsZero();
    void storeRecordInTable(bool upload);
    void resetFftMarkers();

    // The step hooks' reactions after a step, one per parameter that has
    // one (PulrecStepHooks.cpp); v and o are the new and old value of a list
    // parameter, rounded (0 for a numeric one).
    struct Step
    {
        float oldValue;
        int v;
        int o;
        bool up;
    };
    using StepReaction = void (CPulrec::*)(const Step&);
    void afterStep(int index, float oldValue, bool up);
    void attDispStepped(const Step& s);
    void dacModeStepped(const Step& s);
    void dacPointsStepped(const Step& s);
    void dbmmStepped(const Step& s);
    void displayDelayStepped(const Step& s);
    void displayStepped(const Step& s);
    void filterStepped(const Step& s);
    void gainStepped(const Step& s);
    void rangeStepped(const Step& s);
    void lowFftStepped(const Step& s);
    void highFftStepped(const Step& s);
    // FrequencyMax, FrequencyMin, FiringLevel, PRF, PulseWidth, Reject.
    void instrumentSettingStepped(const Step& s);
    // DACMode stepped to each mode.
    void dacOffEntered(bool up);
    void dacCurveEntered(bool up);
    void dacTcgEntered(bool up);
    void dacRecordingEntered(bool up);
    // Display stepped into RF (from oldMode) or back to a rectified display.
    void rfDisplayEntered(int oldMode);
    void rfDisplayLeft();

    HWND m_ownerWindow = 0;
    std::array<DacPoint, MaxDacPoints> m_dacPoints{};
    std::array<std::int16_t, CurvePoints> m_dacCurve{};
    std::array<std::int16_t, CurvePoints> m_heldSource{};
    std::array<std::int16_t, CurvePoints> m_lastAScan{};
    std::array<float, CurvePoints> m_tcgFactors{};
    std::int32_t m_savedReject = 0;
    std::array<std::int32_t, 3> m_savedCurveOffsets{};
    std::int16_t m_lastAScanCount = CurvePoints;
    std::int32_t m_holdState = 0;
    float m_holdGain = 0.0f;
    setup::IPulrecPainter* m_painter = nullptr;
    std::uint16_t m_samplesPerShot = 0;
    float m_rangeTime = 0.0f;
    std::int16_t m_delayCount = 0;
    std::int16_t m_ticksPerPairMinus1 = 0;
    std::int16_t m_leftoverTicks = 0;
    std::int16_t m_pairCount = 0;
    ShotSetupRecord m_stagedRecord{};
    float m_lastNyquist = 0.0f;
    std::array<FftMarker, 3> m_fftMarkers{};
    // Set while a setter sends a value itself, so that the record does not
    // send it a second time.
    bool m_ownSend = false;
};
