// The rules that couple the pulser/receiver's parameters when the operator
// steps them: DAC mode and display cycles, parking of Reject and of the
// reference-curve offsets, spacing of the frequency limits, capture of DAC
// points.

#include "setup/CPulrec.h"

#include "setup/CBaseFocalLaw.h"
#include "setup/CInstrumentSetup.h"
#include "setup/PulrecHooks.h"
#include "setup/ParamTexts.h"

#include <cmath>
#include <utility>

namespace {

// A DBMM above this counts as attenuation switched on. The limit lies slightly above zero, so a
// small float remainder left by stepping down still counts as off.
constexpr float AttenuationOn = 0.0009f;
constexpr int IdMeasValue = 1042;
// The MeasValue entries delta s and delta t, which leaving DAC mode 1 resets.
constexpr int MeasValueDeltaPath = 18;
constexpr int MeasValueDeltaDepth = 19;

} // namespace

// Runs before the step and may replace it: with veto set, the plain step is suppressed, and a
// setValue beside it puts the parameter where it should go instead. It sets veto but does not
// clear it, so the caller has to pass it in as false.
void CPulrec::BeforeIncrease(int index, bool& veto)
{
    const CPulrecParam* p = GetParam(index);
    if (!p || !p->IsEnabled() || !p->CanIncrease()) {
        veto = true;
        return;
    }
    // Number parameters give 0 here; the cases that compare current rely on DACMode and Display
    // being lists.
    const int current = p->IsList() ? GetIntValue(index) : 0;
    switch (index) {
    case DacCurve:
        if (GetIntValue(DACMode) != DacModeCurve || isRfDisplay())
            veto = true;
        break;
    case DACMode:
        // Two points are the least that make a curve. With fewer, Off jumps straight to Recording
        // and passes over the modes that need a curve; Recording wraps to Off further down.
        if (current == DacModeOff && GetIntValue(DACPoints) < 2) {
            veto = true;
            setValue(DACMode, DacModeRecording);
        } else if (current == DacModeCurve && !isRfDisplay()) {
            // The offsets are saved before the mode changes, for dacCurveEntered to restore. On an
            // RF display this is left out, because rfDisplayEntered has parked them already.
            SaveCurveOffsets();
        } else if (current == DacModeRecording) {
            veto = true;
            setValue(DACMode, DacModeOff);
        }
        break;
    case DACPoints: {
        const setup::IPulrecMeasure* m = measure();
        // AddDacPoint does the capture itself, so it must stay last in this chain: it runs when no
        // attenuation is set and gate A is on. If it fails, the step is vetoed and the count does
        // not rise without a point.
        if (value(DBMM) > AttenuationOn || !m || !m->IsGateAOn() || !AddDacPoint())
            veto = true;
        else
            releaseIfHeld();
        break;
    }
    case Display:
        // The next step up is RF, where rfDisplayEntered sets Reject to 0. The operator's value
        // has to be kept now for rfDisplayLeft to put back.
        if (current == DisplayNegativeHalfWave) {
            m_savedReject = GetRejectValue();
        } else if (current == DisplayRf && !IsFftAvailable()) {
            veto = true;
            setValue(Display, DisplayFullWave);
        } else if (current == DisplaySpectrum) {
            veto = true;
            setValue(Display, DisplayFullWave);
        }
        break;
    case FrequencyMin:
        // Keeps the lower limit 0.1 below the upper one. With a maximum of 5.0, a step of 0.5 and
        // a minimum of 4.6, the sum 5.1 passes the maximum, so the minimum becomes 4.9 and the
        // step is vetoed. The 0.0001 catches sums that rounding leaves just short of the maximum.
        if (value(FrequencyMin) + p->GetStep() + 0.0001f >= value(FrequencyMax)) {
            SetFrequencyMin(value(FrequencyMax) - 0.1f);
            veto = true;
        }
        break;
    default:
        break;
    }
}

// Counterpart of BeforeIncrease with the same veto contract; the cycles wrap the other way round.
void CPulrec::BeforeDecrease(int index, bool& veto)
{
    const CPulrecParam* p = GetParam(index);
    if (!p || !p->IsEnabled() || !p->CanDecrease()) {
        veto = true;
        return;
    }
    const int current = p->IsList() ? GetIntValue(index) : 0;
    switch (index) {
    case DacCurve:
        // In curve mode the selection stops at 1, since 0 stands for no curve.
        if (GetIntValue(DACMode) != DacModeCurve || isRfDisplay() || GetIntValue(DacCurve) == 1)
            veto = true;
        break;
    case DACMode:
        if (current == DacModeOff) {
            veto = true;
            setValue(DACMode, DacModeRecording);
        } else if (current == DacModeCurve && !isRfDisplay()) {
            // Same parking as on the way up, so the offsets survive whichever way curve mode is
            // left.
            SaveCurveOffsets();
        } else if (current == DacModeRecording && GetIntValue(DACPoints) < 2) {
            veto = true;
            setValue(DACMode, DacModeOff);
        }
        break;
    case DACPoints:
        // While attenuation is set the points are calculated from it, so none can be taken away
        // singly.
        if (value(DBMM) > AttenuationOn)
            veto = true;
        else
            releaseIfHeld();
        break;
    case Display:
        if (current == DisplayFullWave) {
            veto = true;
            setValue(Display, IsFftAvailable() ? DisplaySpectrum : DisplayRf);
            // Saved before afterStep runs: if the wrap lands on RF, displayStepped sets Reject to
            // 0 there.
            m_savedReject = GetRejectValue();
        }
        break;
    case FrequencyMax:
        // Mirror of the rule for the lower limit: with a minimum of 4.0, a maximum of 4.3 and a
        // step of 0.5, the maximum goes to 4.1 instead of 3.8.
        if (value(FrequencyMin) >= value(FrequencyMax) - p->GetStep() - 0.0001f) {
            SetFrequencyMax(value(FrequencyMin) + 0.1f);
            veto = true;
        }
        break;
    default:
        break;
    }
}

void CPulrec::AfterIncrease(int index, float oldValue)
{
    afterStep(index, oldValue, true);
}

void CPulrec::AfterDecrease(int index, float oldValue)
{
    afterStep(index, oldValue, false);
}

// Looks the parameter up in the table and runs its reaction. The new value is read back from the
// parameter, not worked out from oldValue, because a Before hook may have replaced the step by a
// jump.
void CPulrec::afterStep(int index, float oldValue, bool up)
{
    static constexpr std::pair<int, StepReaction> Reactions[] = {
        {AttDisp, &CPulrec::attDispStepped},
        {DACMode, &CPulrec::dacModeStepped},
        {DACPoints, &CPulrec::dacPointsStepped},
        {DBMM, &CPulrec::dbmmStepped},
        {DisplayDelay, &CPulrec::displayDelayStepped},
        {Display, &CPulrec::displayStepped},
        {Filter, &CPulrec::filterStepped},
        {FrequencyMax, &CPulrec::instrumentSettingStepped},
        {FrequencyMin, &CPulrec::instrumentSettingStepped},
        {FiringLevel, &CPulrec::instrumentSettingStepped},
        {PRF, &CPulrec::instrumentSettingStepped},
        {PulseWidth, &CPulrec::instrumentSettingStepped},
        {Reject, &CPulrec::instrumentSettingStepped},
        {Gain, &CPulrec::gainStepped},
        {Range, &CPulrec::rangeStepped},
        {LowFFT, &CPulrec::lowFftStepped},
        {HighFFT, &CPulrec::highFftStepped},
    };
    const CPulrecParam* p = GetParam(index);
    if (!p)
        return;
    const bool list = p->IsList();
    // v and o hold the new and old entry of a list parameter. For a number parameter both are 0,
    // so its reaction must use value() or oldValue.
    const Step step{oldValue, list ? GetIntValue(index) : 0, list ? static_cast<int>(std::lround(oldValue)) : 0, up};
    for (const auto& [paramIndex, reaction] : Reactions) {
        if (paramIndex == index)
            (this->*reaction)(step);
    }
    // Every step ends here, vetoed ones and those without a reaction too.
    updateGates();
    // Comes last because reactions can change the number of points, as dbmmStepped does.
    ComputeDacCurve(GetIntValue(DACPoints));
}

void CPulrec::attDispStepped(const Step& s)
{
    if (s.v == 1)
        SetDisplayDelay(probeDelay(), 1);
}

void CPulrec::dacModeStepped(const Step& s)
{
    releaseIfHeld();
    // Tests the mode reached, not the one left. Other MeasValue entries than the two delta ones
    // stay selected.
    if (s.v != DacModeCurve) {
        CPulrecParam* meas = GetSetup() ? GetSetup()->FindParam(IdMeasValue) : nullptr;
        const long entry = meas ? std::lround(meas->GetValue()) : 0;
        if (meas && (entry == MeasValueDeltaPath || entry == MeasValueDeltaDepth)) {
            meas->SetValue(0);
            NotifyParam(IdMeasValue);
        }
    }
    switch (s.v) {
    case DacModeOff:
        dacOffEntered(s.up);
        break;
    case DacModeCurve:
        dacCurveEntered(s.up);
        break;
    case DacModeTcg:
        dacTcgEntered(s.up);
        break;
    case DacModeRecording:
        dacRecordingEntered(s.up);
        break;
    default:
        break;
    }
}

void CPulrec::dacOffEntered(bool up)
{
    // Curve mode raised the minimum to 1, so it is lowered first to bring 0 into range.
    GetParam(DacCurve)->SetMinLimit(0, false);
    force(DacCurve, 0);
    if (m_painter) {
        if (up)
            painterGainsZero();
        else
            m_painter->ShowDacCurves(0);
    }
    setEnabled(DACPoints, false);
}

void CPulrec::dacCurveEntered(bool up)
{
    CPulrecParam* curve = GetParam(DacCurve);
    curve->SetMinLimit(1, false);
    if (!isRfDisplay()) {
        setPainterGainsFromSaved();
        setEnabled(DacCurve, true);
        // Brings back what SaveCurveOffsets parked when curve mode or the rectified display was
        // left.
        RestoreCurveOffsets();
    } else {
        painterGainsZero();
        if (!up)
            curve->SetMinLimit(0, false);
        force(DacCurve, 1);
    }
    setEnabled(DACPoints, false);
}

void CPulrec::dacTcgEntered(bool up)
{
    GetParam(DacCurve)->SetMinLimit(0, false);
    force(DacCurve, 0);
    if (m_painter) {
        m_painter->ShowDacCurves(0);
        if (up)
            m_painter->SetTcgActive(1);
    }
    setEnabled(DACPoints, false);
    // TCG is not combined with the spectrum, so the display falls back to full wave.
    if (GetIntValue(Display) == DisplaySpectrum)
        SetDisplayMode(DisplayFullWave, 1);
}

void CPulrec::dacRecordingEntered(bool up)
{
    GetParam(DacCurve)->SetMinLimit(0, false);
    if (GetIntValue(DACPoints) >= 2) {
        force(DacCurve, 1);
        if (m_painter) {
            if (up) {
                painterGainsZero();
            } else {
                m_painter->SetCurveFlag(1, 0, false);
                m_painter->SetCurveFlag(2, 0, false);
                m_painter->SetCurveFlag(3, 0, true);
            }
        }
    }
    if (value(DBMM) < AttenuationOn) {
        const setup::IPulrecMeasure* m = measure();
        setEnabled(DACPoints, true);
        // Without gate A no point can be captured, so the maximum is pinned to the present count:
        // with 5 points recorded the operator can go down from 5 but not up.
        if (CPulrecParam* pts = GetParam(DACPoints))
            pts->SetMaxLimit(m && m->IsGateAOn() ? MaxDacPoints : value(DACPoints), false);
    } else {
        setEnabled(DACPoints, false);
    }
}

void CPulrec::dacPointsStepped(const Step& s)
{
    const int nv = GetIntValue(DACPoints);
    const int no = static_cast<int>(std::lround(s.oldValue));
    // A vetoed step arrives here with an unchanged count and must not reset the reference curves.
    if (nv == no)
        return;
    ComputeDacCurve(nv);
    // Going from 1 to 2 points creates the DAC curve, so it is selected and the reference curves
    // start at 0. Going back from 2 to 1 takes it away again, together with the saved offsets.
    if (s.up && nv == 2) {
        force(DacCurve, 1);
        setValue(Curve1, 0);
        setValue(Curve2, 0);
        setValue(Curve3, 0);
        if (m_painter)
            m_painter->ShowDacCurves(0);
    } else if (!s.up && nv == 1) {
        setValue(Curve1, 0);
        setValue(Curve2, 0);
        setValue(Curve3, 0);
        ClearCurveOffsets();
        force(DacCurve, 0);
        if (m_painter)
            m_painter->ShowDacCurves(0);
    }
}

void CPulrec::dbmmStepped(const Step&)
{
    if (value(DBMM) > AttenuationOn) {
        // The points follow from the attenuation.
        if (GetIntValue(DACPoints) == MaxDacPoints) {
            ComputeDacCurve(MaxDacPoints);
        } else {
            CPulrecParam* pts = GetParam(DACPoints);
            // The parameter is opened just for the change of count and locked again afterwards;
            // the locked state is what the branch for attenuation off tests.
            setEnabled(DACPoints, true);
            pts->SetMaxLimit(MaxDacPoints, false);
            SetDacPointCount(MaxDacPoints);
            setEnabled(DACPoints, false);
            painterGainsZero();
            force(DacCurve, 1);
            ComputeDacCurve(MaxDacPoints);
        }
    } else if (!(GetParam(DACPoints)->IsEnabled())) {
        // Back to recorded points, none yet.
        const setup::IPulrecMeasure* m = measure();
        // Reached when DACPoints was locked. If it is still open, recorded points are kept.
        setEnabled(DACPoints, true);
        SetDacPointCount(0);
        GetParam(DACPoints)->SetMaxLimit(m && m->IsGateAOn() ? MaxDacPoints : 0, false);
        if (m_painter)
            m_painter->ShowDacCurves(0);
        force(DacCurve, 0);
    }
    releaseIfHeld();
}

void CPulrec::displayDelayStepped(const Step&)
{
    // A delay stepped by hand no longer follows the probe delay that attDispStepped set.
    setValue(AttDisp, 0);
    if (!(GetSetup() && GetSetup()->IsStoredScan()))
        releaseIfHeld();
}

// Changes among the rectified modes, and from RF to the spectrum, touch neither thresholds nor
// Reject. Arriving at RF from the spectrum does count as entering RF.
void CPulrec::displayStepped(const Step& s)
{
    if (s.v == DisplayRf && s.o != DisplayRf)
        rfDisplayEntered(s.o);
    else if (s.v <= DisplayNegativeHalfWave && (s.o == DisplayRf || s.o == DisplaySpectrum))
        rfDisplayLeft();
    releaseIfHeld();
    // The spectrum is drawn as RF.
    if (m_painter)
        m_painter->SetDisplayMode(s.v == DisplaySpectrum ? DisplayRf : s.v);
}

void CPulrec::rfDisplayEntered(int oldMode)
{
    if (setup::IPulrecMeasure* m = measure())
        m->SetRfThresholds(true);
    updateGates();
    if (GetIntValue(DACMode) == DacModeCurve) {
        // Coming down from the spectrum the offsets are parked already.
        if (oldMode != DisplaySpectrum)
            SaveCurveOffsets();
        force(DacCurve, 1);
        painterGainsZero();
    }
    // Reject is written before it is locked here, and unlocked before it is written in
    // rfDisplayLeft, so both writes happen while it is enabled.
    setValue(Reject, 0);
    setEnabled(Reject, false);
}

void CPulrec::rfDisplayLeft()
{
    if (setup::IPulrecMeasure* m = measure())
        m->SetRfThresholds(false);
    updateGates();
    if (GetIntValue(DACMode) == DacModeCurve) {
        setEnabled(DacCurve, true);
        RestoreCurveOffsets();
        setPainterGainsFromSaved();
    }
    setEnabled(Reject, true);
    setValue(Reject, static_cast<float>(m_savedReject));
}

void CPulrec::filterStepped(const Step&)
{
    releaseIfHeld();
    setEnabled(FrequencyMin, GetIntValue(Filter) == 1);
    setEnabled(FrequencyMax, GetIntValue(Filter) == 1);
}

void CPulrec::instrumentSettingStepped(const Step&)
{
    releaseIfHeld();
}

// Unlike instrumentSettingStepped, this does not release a held trace but applies the new gain to
// it.
void CPulrec::gainStepped(const Step&)
{
    ApplyHeldGain();
}

void CPulrec::rangeStepped(const Step&)
{
    releaseIfHeld();
    if (!(GetSetup() && GetSetup()->IsInch()))
        updateDistanceFormat();
    setup::IPulrecMeasure* m = measure();
    if (GetSetup() && GetSetup()->coupling && m)
        m->SetGateBRange(value(Range));
    // The test below follows the range change because a new range may leave the FFT unavailable; a
    // spectrum on screen then gives way to RF.
    UpdateFftLimits();
    if (GetIntValue(Display) == DisplaySpectrum && !IsFftAvailable())
        SetDisplayMode(DisplayRf, 1);
}

void CPulrec::lowFftStepped(const Step&)
{
    // Together with highFftStepped this keeps the two limits 0.1 apart: LowFFT at 2.0 gives
    // HighFFT a minimum of 2.1, and HighFFT at 5.0 gives LowFFT a maximum of 4.9.
    if (CPulrecParam* hi = GetParam(HighFFT))
        hi->SetMinLimit(value(LowFFT) + 0.1f, false);
}

void CPulrec::highFftStepped(const Step&)
{
    if (CPulrecParam* lo = GetParam(LowFFT))
        lo->SetMaxLimit(value(HighFFT) - 0.1f, false);
}
