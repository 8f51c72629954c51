#include "bscan/LiveShotTable.h"

#include "measure/CBaseMeasure.h"
#include "palette/CGainCorrManager.h"
#include "setup/CBaseFocalLaw2D.h"
#include "setup/CFocalLawStraight.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CProbeStraight.h"
#include "setup/CPulrec.h"
#include "setup/CRaysManager.h"
#include "setup/CScanParamsKrt.h"
#include "setup/CShotsManager.h"

#include <algorithm>

namespace bscan {

namespace {

float paramOf(const CInstrumentSetup& setup, int id, float fallback = 0.0f)
{
    const CPulrecParam* p = setup.FindParam(id);
    return p ? p->GetValue() : fallback;
}

CFocalLawStraight* lawOf(const CInstrumentSetup& setup)
{
    return dynamic_cast<CFocalLawStraight*>(setup.GetFocalLaw());
}

int cycleStartOf(const CInstrumentSetup& setup)
{
    const CScanParamsKrt* cycle = setup.GetScanParams();
    return cycle ? cycle->GetCycleStart() : 1;
}

void setElements(CFocalLawStraight& law, const ShotElements& e)
{
    switch (e.kind) {
    case ShotElements::Kind::HalfStep:
        law.SetEmitStart(float(e.emitStart), 1);
        law.SetRcvStart(float(e.rcvStart), 1);
        break;
    case ShotElements::Kind::LinearStep:
        law.SetAperturePosition(e.step, 1);
        break;
    case ShotElements::Kind::EmitOnly:
        law.SetEmitStart(float(e.emitStart), 1);
        break;
    }
}

} // namespace

ShotTableShape ShotTableShapeOf(CInstrumentSetup& setup)
{
    ShotTableShape s;
    s.setupType = setup.GetType();
    s.numOfElem = int(paramOf(setup, CProbeStraight::IdNumOfElem));
    s.emitAperture = int(paramOf(setup, CFocalLawStraight::IdEmitAperture, 1.0f));
    CFocalLawStraight* law = lawOf(setup);
    s.pitchCatch = law && law->GetPulserMode() != 0;
    s.halfStep = law && law->GetHalfStep() != 0;
    if (s.pitchCatch && !s.halfStep && law) {
        law->SaveApertureStarts();
        s.linearSteps = law->GetAperturePositionCount();
    }
    if (const CScanParamsKrt* cycle = setup.GetScanParams()) {
        s.cycleStart = cycle->GetCycleStart();
        s.cycleEnd = cycle->GetCycleEnd();
    }
    return s;
}

float LiveShotGainOf(const CInstrumentSetup& setup, int shot, float savedGain)
{
    const CFocalLawStraight* law = lawOf(setup);
    const bool halfStep = law && law->GetHalfStep() != 0;
    const CGainCorrManager* corrections = setup.GetGainCorrection();
    const int index = GainCorrectionIndex(shot, halfStep);
    const float correction = corrections && index <= 32767 ? corrections->ValueAt(std::int16_t(index)) : 0.0f;
    return LiveShotGain(savedGain, correction);
}

bool FillLiveShots(CInstrumentSetup& setup, int count, float savedGain, bool computeRays)
{
    CFocalLawStraight* law = lawOf(setup);
    auto* pulrec = dynamic_cast<CPulrec*>(setup.GetPulrec());
    CShotsManager* shots = setup.GetShots();
    if (!law || !pulrec || !shots)
        return false;
    CRaysManager* rays = setup.GetRays();
    CPulrecParam* gain = pulrec->FindParam(CPulrec::IdGain);
    const bool halfStep = law->GetHalfStep() != 0;
    if (halfStep)
        law->SetPulserMode(1.0f, 1);
    const bool pitchCatch = law->GetPulserMode() != 0;
    const int cycleStart = cycleStartOf(setup);
    const float inchDivisor = setup.IsInch() ? 25.4f : 1.0f;
    const int dacMode = pulrec->GetIntValue(CPulrec::DACMode);

    const bool roi = setup.roiActive != 0;
    float roiDelay = 0.0f;
    float roiRange = 0.0f;
    if (roi) {
        const float velocity = law->GetUSVelocity();
        const float aStart = paramOf(setup, CBaseMeasure::IdAStart);
        roiDelay = law->GetProbeDelay() + (velocity > 0.0f ? aStart * 2000.0f / velocity : 0.0f);
        roiRange = paramOf(setup, CBaseMeasure::IdAWidth);
    }

    for (int i = 0; i < count; ++i) {
        setup.SelectShot(i);
        if (gain)
            gain->LoadValue(LiveShotGainOf(setup, i, savedGain));
        pulrec->EncodeShotSettings();
        setElements(*law, LiveShotElements(i, cycleStart, halfStep, pitchCatch));

        RayRecord* ray = rays ? rays->GetRay(i) : nullptr;
        if (ray && computeRays) {
            ray->invalid = law->IsValid() ? 0 : 1;
            law->ComputeCentralRay(i == 0 ? 1 : 0);
        }
        const bool valid = ray && !ray->invalid;
        if (roi) {
            pulrec->SetDisplayDelay(roiDelay, 1);
            if (valid)
                pulrec->SetRange(roiRange, 1);
        } else {
            if (valid)
                pulrec->SetRange(rays->GetRayLength(i) / inchDivisor, 1);
            pulrec->SetDisplayDelay(law->GetProbeDelay(), 1);
        }
        if (ray && computeRays) {
            ray->ascan.clear();
            ray->gainCurve.clear();
            if (dacMode == 1) {
                const auto& curve = pulrec->GetDacCurve();
                ray->ascan.assign(curve.begin(), curve.end());
            } else if (dacMode == 2) {
                const float* factors = pulrec->GetTcgFactors();
                ray->gainCurve.assign(factors, factors + CPulrec::CurvePoints);
            }
        }
    }
    if (roi) {
        if (auto* measure = dynamic_cast<CBaseMeasure*>(setup.GetMeasure()))
            measure->UpdateGates(3);
    }
    return true;
}

void ApplyLiveShotGains(CInstrumentSetup& setup, float savedGain)
{
    CShotsManager* shots = setup.GetShots();
    if (!shots)
        return;
    for (int i = 0; i < shots->GetShotCount(); ++i)
        shots->SetShotGain(i, LiveShotGainOf(setup, i, savedGain));
}

} // namespace bscan
