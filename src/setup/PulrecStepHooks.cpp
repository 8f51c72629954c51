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

namespace {

constexpr float AttenuationOn = 0.0009f;
constexpr int IdMeasValue = 1042;

} // namespace

void CPulrec::BeforeIncrease(int index, bool& veto)
{
    const CPulrecParam* p = GetParam(index);
    if (!p || !p->IsEnabled() || !p->CanIncrease()) {
        veto = true;
        return;
    }
    const int current = p->IsList() ? GetIntValue(index) : 0;
    switch (index) {
    case DacCurve:
        if (GetIntValue(DACMode) != 1 || isRfDisplay())
            veto = true;
        break;
    case DACMode:
        if (current == 0 && GetIntValue(DACPoints) < 2) {
            veto = true;
            setValue(DACMode, 3);
        } else if (current == 1 && !isRfDisplay()) {
            SaveCurveOffsets();
        } else if (current == 3) {
            veto = true;
            setValue(DACMode, 0);
        }
        break;
    case DACPoints: {
        const setup::IPulrecMeasure* m = measure();
        if (value(DBMM) > AttenuationOn || !m || !m->IsGateAOn() || !AddDacPoint())
            veto = true;
        else
            releaseIfHeld();
        break;
    }
    case Display:
        if (current == 2) {
            m_savedReject = GetRejectValue();
        } else if (current == 3 && !IsFftAvailable()) {
            veto = true;
            setValue(Display, 0);
        } else if (current == 4) {
            veto = true;
            setValue(Display, 0);
        }
        break;
    case FrequencyMin:
        if (value(FrequencyMin) + p->GetStep() + 0.0001f >= value(FrequencyMax)) {
            SetFrequencyMin(value(FrequencyMax) - 0.1f);
            veto = true;
        }
        break;
    default:
        break;
    }
}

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
        if (GetIntValue(DACMode) != 1 || isRfDisplay() || GetIntValue(DacCurve) == 1)
            veto = true;
        break;
    case DACMode:
        if (current == 0) {
            veto = true;
            setValue(DACMode, 3);
        } else if (current == 1 && !isRfDisplay()) {
            SaveCurveOffsets();
        } else if (current == 3 && GetIntValue(DACPoints) < 2) {
            veto = true;
            setValue(DACMode, 0);
        }
        break;
    case DACPoints:
        if (value(DBMM) > AttenuationOn)
            veto = true;
        else
            releaseIfHeld();
        break;
    case Display:
        if (current == 0) {
            veto = true;
            setValue(Display, IsFftAvailable() ? 4 : 3);
            m_savedReject = GetRejectValue();
        }
        break;
    case FrequencyMax:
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

void CPulrec::afterStep(int index, float oldValue, bool up)
{
    const CPulrecParam* p = GetParam(index);
    if (!p)
        return;
    const bool list = p->IsList();
    const float vf = p->GetValue();
    const int v = list ? static_cast<int>(std::lround(vf)) : 0;
    const int o = list ? static_cast<int>(std::lround(oldValue)) : 0;
    setup::IPulrecMeasure* m = measure();

    switch (index) {
    case AttDisp:
        if (v == 1)
            SetDisplayDelay(probeDelay(), 1);
        break;
    case DACMode: {
        releaseIfHeld();
        if (v != 1) {
            CPulrecParam* meas = GetSetup() ? GetSetup()->FindParam(IdMeasValue) : nullptr;
            if (meas && (std::lround(meas->GetValue()) == 18 || std::lround(meas->GetValue()) == 19)) {
                meas->SetValue(0);
                NotifyParam(IdMeasValue);
            }
        }
        CPulrecParam* curve = GetParam(DacCurve);
        switch (v) {
        case 0:
            curve->SetMinLimit(0, false);
            force(DacCurve, 0);
            if (m_painter) {
                if (up)
                    painterGainsZero();
                else
                    m_painter->ShowDacCurves(0);
            }
            setEnabled(DACPoints, false);
            break;
        case 1:
            curve->SetMinLimit(1, false);
            if (!isRfDisplay()) {
                setPainterGainsFromSaved();
                setEnabled(DacCurve, true);
                RestoreCurveOffsets();
            } else {
                painterGainsZero();
                if (!up)
                    curve->SetMinLimit(0, false);
                force(DacCurve, 1);
            }
            setEnabled(DACPoints, false);
            break;
        case 2:
            curve->SetMinLimit(0, false);
            force(DacCurve, 0);
            if (m_painter) {
                m_painter->ShowDacCurves(0);
                if (up)
                    m_painter->SetTcgActive(1);
            }
            setEnabled(DACPoints, false);
            if (GetIntValue(Display) == 4)
                SetDisplayMode(0, 1);
            break;
        case 3:
            curve->SetMinLimit(0, false);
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
                setEnabled(DACPoints, true);
                if (CPulrecParam* pts = GetParam(DACPoints))
                    pts->SetMaxLimit(m && m->IsGateAOn() ? MaxDacPoints : value(DACPoints), false);
            } else {
                setEnabled(DACPoints, false);
            }
            break;
        default:
            break;
        }
        break;
    }
    case DACPoints: {
        const int nv = GetIntValue(DACPoints);
        const int no = static_cast<int>(std::lround(oldValue));
        if (nv == no)
            break;
        ComputeDacCurve(nv);
        if (up && nv == 2) {
            force(DacCurve, 1);
            setValue(Curve1, 0);
            setValue(Curve2, 0);
            setValue(Curve3, 0);
            if (m_painter)
                m_painter->ShowDacCurves(0);
        } else if (!up && nv == 1) {
            setValue(Curve1, 0);
            setValue(Curve2, 0);
            setValue(Curve3, 0);
            ClearCurveOffsets();
            force(DacCurve, 0);
            if (m_painter)
                m_painter->ShowDacCurves(0);
        }
        break;
    }
    case DBMM:
        if (value(DBMM) > AttenuationOn) {
            if (GetIntValue(DACPoints) == MaxDacPoints) {
                ComputeDacCurve(MaxDacPoints);
            } else {
                CPulrecParam* pts = GetParam(DACPoints);
                setEnabled(DACPoints, true);
                pts->SetMaxLimit(MaxDacPoints, false);
                SetDacPointCount(MaxDacPoints);
                setEnabled(DACPoints, false);
                painterGainsZero();
                force(DacCurve, 1);
                ComputeDacCurve(MaxDacPoints);
            }
        } else if (!(GetParam(DACPoints)->IsEnabled())) {
            setEnabled(DACPoints, true);
            SetDacPointCount(0);
            GetParam(DACPoints)->SetMaxLimit(m && m->IsGateAOn() ? MaxDacPoints : 0, false);
            if (m_painter)
                m_painter->ShowDacCurves(0);
            force(DacCurve, 0);
        }
        releaseIfHeld();
        break;
    case DisplayDelay:
        setValue(AttDisp, 0);
        if (!(GetSetup() && GetSetup()->IsStoredScan()))
            releaseIfHeld();
        break;
    case Display:
        if (v == 3 && o != 3) {
            if (m)
                m->SetRfThresholds(true);
            updateGates();
            if (GetIntValue(DACMode) == 1) {
                if (o != 4)
                    SaveCurveOffsets();
                force(DacCurve, 1);
                painterGainsZero();
            }
            setValue(Reject, 0);
            setEnabled(Reject, false);
        } else if (v <= 2 && (o == 3 || o == 4)) {
            if (m)
                m->SetRfThresholds(false);
            updateGates();
            if (GetIntValue(DACMode) == 1) {
                setEnabled(DacCurve, true);
                RestoreCurveOffsets();
                setPainterGainsFromSaved();
            }
            setEnabled(Reject, true);
            setValue(Reject, static_cast<float>(m_savedReject));
        }
        releaseIfHeld();
        if (m_painter)
            m_painter->SetDisplayMode(v == 4 ? 3 : v);
        break;
    case Filter:
        releaseIfHeld();
        setEnabled(FrequencyMin, GetIntValue(Filter) == 1);
        setEnabled(FrequencyMax, GetIntValue(Filter) == 1);
        break;
    case FrequencyMax:
    case FrequencyMin:
    case FiringLevel:
    case PRF:
    case PulseWidth:
    case Reject:
        releaseIfHeld();
        break;
    case Gain:
        ApplyHeldGain();
        break;
    case Range:
        releaseIfHeld();
        if (!(GetSetup() && GetSetup()->IsInch()))
            updateDistanceFormat();
        if (GetSetup() && GetSetup()->coupling && m)
            m->SetGateBRange(value(Range));
        UpdateFftLimits();
        if (GetIntValue(Display) == 4 && !IsFftAvailable())
            SetDisplayMode(3, 1);
        break;
    case LowFFT:
        if (CPulrecParam* hi = GetParam(HighFFT))
            hi->SetMinLimit(value(LowFFT) + 0.1f, false);
        break;
    case HighFFT:
        if (CPulrecParam* lo = GetParam(LowFFT))
            lo->SetMaxLimit(value(HighFFT) - 0.1f, false);
        break;
    default:
        break;
    }
    updateGates();
    ComputeDacCurve(GetIntValue(DACPoints));
}
