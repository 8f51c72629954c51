/*
 * Turns a setup's focal law, scan cycle and saved gain into per-shot settings by selecting one
 * shot after another and writing through the setup's law and pulser/receiver objects. Which
 * elements and gain a shot gets is decided by the window-free rules; the code here gathers their
 * inputs and applies their answers. A plain table takes one record per shot, an aligned one adds
 * sub-shots that cover the alignment window piece by piece. Writes land on the shot selected last,
 * so the order of selecting, gain, elements, range and delay matters. The remaining functions
 * prepare skips, rays and parameters around a fill, or refresh gains alone.
 */
#include "bscan/LiveShotTable.h"

#include "common/RoundHalfAway.h"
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
#include "platform/RegKey.h"

#include <algorithm>
#include <cmath>

namespace bscan {

namespace {

// A setup without the parameter yields the fallback, so a missing element count reads as 0 and a
// missing emit aperture as 1.
float paramOf(const CInstrumentSetup& setup, int id, float fallback = 0.0f)
{
    const CPulrecParam* p = setup.FindParam(id);
    return p ? p->GetValue() : fallback;
}

// Null both when there is no focal law and when the law is of another type, so callers need a
// single test for the two cases.
CFocalLawStraight* lawOf(const CInstrumentSetup& setup)
{
    return dynamic_cast<CFocalLawStraight*>(setup.GetFocalLaw());
}

int cycleStartOf(const CInstrumentSetup& setup)
{
    const CScanParamsKrt* cycle = setup.GetScanParams();
    return cycle ? cycle->GetCycleStart() : 1;
}

// Writes to the shot that is selected at the moment. EmitOnly leaves the receive start alone, and
// LinearStep leaves the placing to the law's own step.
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
    // Steps are counted only for pitch-catch without half steps; otherwise linearSteps stays 0.
    // The saving of the aperture starts is why the setup is not const here.
    if (s.pitchCatch && !s.halfStep && law) {
        law->SaveApertureStarts();
        s.linearSteps = law->GetAperturePositionCount();
    }
    // Without scan parameters the cycle keeps its defaults and runs from 1 to 1.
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
    // The cast to 16 bits would wrap above 32767, so such an index, like a setup without a
    // correction table, gets a correction of 0 and the shot goes out with the clamped saved gain.
    const float correction = corrections && index <= 32767 ? corrections->ValueAt(std::int16_t(index)) : 0.0f;
    return LiveShotGain(savedGain, correction);
}

bool FillLiveShots(CInstrumentSetup& setup, int count, float savedGain, bool computeRays)
{
    CFocalLawStraight* law = lawOf(setup);
    auto* pulrec = dynamic_cast<CPulrec*>(setup.GetPulrec());
    CShotsManager* shots = setup.GetShots();
    // These three are checked before anything is written. The ray store and the gain parameter are
    // optional: the loop skips what depends on them.
    if (!law || !pulrec || !shots)
        return false;
    CRaysManager* rays = setup.GetRays();
    CPulrecParam* gain = pulrec->FindParam(CPulrec::IdGain);
    const bool halfStep = law->GetHalfStep() != 0;
    // Half steps force pulser mode 1. The mode is read back only afterwards, so that
    // LiveShotElements is given the mode the shots are filled with.
    if (halfStep)
        law->SetPulserMode(1.0f, 1);
    const bool pitchCatch = law->GetPulserMode() != 0;
    const int cycleStart = cycleStartOf(setup);
    const int dacMode = pulrec->GetIntValue(CPulrec::DACMode);

    const bool roi = setup.roiActive != 0;
    float roiDelay = 0.0f;
    float roiRange = 0.0f;
    if (roi) {
        const float velocity = law->GetUSVelocity();
        const float aStart = paramOf(setup, CBaseMeasure::IdAStart);
        // The delay to the gate's start comes on top of the probe delay: a start of 10 at velocity
        // 5000 adds 10 * 2000 / 5000 = 4. A velocity of 0 adds nothing instead of dividing by it.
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
        // Without computeRays the held invalid flag and curves stay as they are, and that flag
        // decides below whether the shot's range is set.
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
            // An invalid or missing ray offers no length to use, so the range is not written. The
            // test also covers a null ray store, since valid needs a ray from it.
            if (valid)
                pulrec->SetRange(rays->GetRayLength(i), 1);
            pulrec->SetDisplayDelay(law->GetProbeDelay(), 1);
        }
        // Both curves are emptied first so that none survives a change of DAC mode: mode 1 then
        // fills only ascan, mode 2 only gainCurve, other modes neither.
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

bool FillAlignedShots(CInstrumentSetup& setup, int imageShots, const AlignedShotNumbers& numbers, float savedGain,
                      bool computeRays)
{
    CFocalLawStraight* law = lawOf(setup);
    auto* pulrec = dynamic_cast<CPulrec*>(setup.GetPulrec());
    CShotsManager* shots = setup.GetShots();
    if (!law || !pulrec || !shots || !numbers.ok)
        return false;
    const int m = imageShots;
    const int k = numbers.k;
    // Image shots and sub-shots share one table: 4 image shots with k = 3 need 4 * 3 = 12 records,
    // 8 of them sub-shots.
    if (shots->GetShotCount() < m * k)
        return false;
    CRaysManager* rays = setup.GetRays();
    CPulrecParam* gain = pulrec->FindParam(CPulrec::IdGain);
    auto* measure = dynamic_cast<CBaseMeasure*>(setup.GetMeasure());

    const float r = law->GetThickness();
    pulrec->SetRange(r, 1);
    if (!pulrec->alignedShots)
        pulrec->alignedShots = std::make_unique<AlignedShotRecord>();
    // The record is reused from fill to fill, so its old contents go, but windowDelay stays
    // because each image shot starts counting its delay from it.
    AlignedShotRecord& record = *pulrec->alignedShots;
    record.count = 0;
    record.total = 0;
    record.startIndices.clear();
    record.samples.clear();
    record.lengths.clear();
    pulrec->alignmentWindow = std::int16_t(numbers.window);

    const bool halfStep = law->GetHalfStep() != 0;
    if (halfStep)
        law->SetPulserMode(1.0f, 1);
    const bool pitchCatch = law->GetPulserMode() != 0;
    const int cycleStart = cycleStartOf(setup);
    const int dacMode = pulrec->GetIntValue(CPulrec::DACMode);
    const bool dacOn = dacMode != CPulrec::DacModeOff;
    const float v = numbers.v;
    // At least 1, as the piece lengths below are divided by it.
    const float s = float(std::max(numbers.s, 1));

    // Gates, DAC curve, DAC held off and timing of the current shot.
    auto finishShot = [&](float delay) {
        // Callers set the range first, then this brings gates, curve and timing into line with it.
        // The hold is released only with DAC on and a scan that is not a stored one.
        pulrec->SetDisplayDelay(delay, 1);
        if (measure)
            measure->UpdateGates(3);
        pulrec->ComputeDacCurve(pulrec->GetIntValue(CPulrec::DACPoints));
        if (dacOn && !setup.IsStoredScan())
            pulrec->ReleaseHold();
        pulrec->ComputeTiming();
    };
    auto setGain = [&](float g) {
        if (gain)
            gain->LoadValue(g);
        pulrec->EncodeShotSettings();
    };

    for (int i = 0; i < m; ++i) {
        setup.SelectShot(i);
        const float g = LiveShotGainOf(setup, i, savedGain);
        setGain(g);
        setElements(*law, LiveShotElements(i, cycleStart, halfStep, pitchCatch));

        float delay = record.windowDelay;
        // Runs k - 1 times; with k = 1 there are no sub-shots and the image shot starts at the
        // window delay itself.
        for (int j = 0; j + 1 < k; ++j) {
            const int p = numbers.pieces[std::size_t(j)];
            pulrec->fixedSamplesOn = 1;
            pulrec->fixedSampleCount = std::uint16_t(p);
            // Read while the image shot is still selected, because the sub-shot has to use the
            // same elements.
            const int emitStart = law->GetEmitStart();
            const int rcvStart = law->GetRcvStart();
            setup.SelectShot(AlignedSubShotIndex(m, k, i, j));
            setGain(g);
            law->SetEmitStart(float(emitStart), 1);
            law->SetRcvStart(float(rcvStart), 1);
            // s is a float, so the share is not cut to a whole number: p = 200 of s = 800 at r =
            // 20 gives 5. With v = 2.5 the next piece then starts 2 later.
            const float piece = p / s * r;
            pulrec->SetRange(piece, 1);
            finishShot(delay);
            delay += v > 0.0f ? piece / v : 0.0f;
            // Back to the image shot, or the next pass would read the element starts of the
            // sub-shot.
            setup.SelectShot(i);
        }
        // The fixed sample count belongs to the sub-shots; it is switched off before the image
        // shot's own settings are written.
        pulrec->fixedSampleCount = 0;
        pulrec->fixedSamplesOn = 0;

        setup.SelectShot(i);
        setGain(g);
        law->SetEmitStart(float(law->GetEmitStart()), 1);
        law->SetRcvStart(float(law->GetRcvStart()), 1);
        // The full thickness serves as range until a valid ray supplies its length further down.
        pulrec->SetRange(r, 1);
        finishShot(delay);

        bool valid = false;
        if (computeRays) {
            law->ComputeCentralRay(i == 0 ? 1 : 0);
            valid = law->IsValid() != 0;
            if (rays) {
                // Sub-shots take over the validity worked out for their image shot.
                for (int j = 0; j + 1 < k; ++j)
                    if (RayRecord* sub = rays->GetRay(AlignedSubShotIndex(m, k, i, j)))
                        sub->invalid = valid ? 0 : 1;
                if (RayRecord* ray = rays->GetRay(i))
                    ray->invalid = valid ? 0 : 1;
            }
        } else if (rays) {
            const RayRecord* ray = rays->GetRay(i);
            valid = ray && !ray->invalid;
        }
        if (valid && rays) {
            // The ray length replaces the thickness, so gates, DAC curve and timing are worked out
            // a second time.
            pulrec->SetRange(rays->GetRayLength(i), 1);
            finishShot(delay);
        }
        RayRecord* ray = rays ? rays->GetRay(i) : nullptr;
        if (ray && computeRays) {
            ray->ascan.clear();
            ray->gainCurve.clear();
            if (dacMode == CPulrec::DacModeCurve) {
                const auto& curve = pulrec->GetDacCurve();
                ray->ascan.assign(curve.begin(), curve.end());
            } else if (dacMode == CPulrec::DacModeTcg) {
                const float* factors = pulrec->GetTcgFactors();
                ray->gainCurve.assign(factors, factors + CPulrec::CurvePoints);
            }
        }
    }
    return true;
}

void ApplyLiveShotGains(CInstrumentSetup& setup, float savedGain, int imageShots, int k)
{
    CShotsManager* shots = setup.GetShots();
    if (!shots)
        return;
    if (k > 1 && imageShots > 0) {
        for (int shot : AlignedGainOrder(imageShots, k)) {
            // Finds the image shot a sub-shot belongs to. With 4 image shots and k = 3, shots 4
            // and 5 belong to image shot 0, and shot 11 to (11 - 4) / 2 = 3.
            const int image = shot < imageShots ? shot : (shot - imageShots) / (k - 1);
            shots->SetShotGain(shot, LiveShotGainOf(setup, image, savedGain));
        }
        return;
    }
    for (int i = 0; i < shots->GetShotCount(); ++i)
        shots->SetShotGain(i, LiveShotGainOf(setup, i, savedGain));
}

bool SetStartSkips(CInstrumentSetup& setup, bool madeFromSettings)
{
    CFocalLawStraight* law = lawOf(setup);
    if (!madeFromSettings || !law)
        return false;
    float incidence = law->GetEmitIncidence();
    // The receive incidence counts only when the pulser mode is not 0.
    if (law->GetPulserMode() != 0)
        incidence += law->GetRcvIncidence();
    if (std::fabs(incidence) >= 0.001f)
        return false;
    bool changed = false;
    // 0.5 is exact in a float, so the comparison is reliable and a skip already at 0.5 is not
    // reported as changed.
    for (const int id : {CFocalLawStraight::IdEmitSkip, CFocalLawStraight::IdRcvSkip})
        if (CPulrecParam* p = setup.FindParam(id); p && p->GetValue() != 0.5f) {
            p->LoadValue(0.5f);
            changed = true;
        }
    return changed;
}

bool KeepsItsRays(const CInstrumentSetup& setup, int imageShots, bool madeFromSettings)
{
    const CRaysManager* rays = setup.GetRays();
    // Surplus rays are accepted; fewer rays than shots, or no shots at all, means computing them.
    return !madeFromSettings && rays && imageShots > 0 && rays->GetRayCount() >= imageShots;
}

bool LoadPageParams(CInstrumentSetup& setup, const QString& keyPath, float savedGain)
{
    platform::RegKey key;
    if (keyPath.isEmpty() || !key.open(keyPath + QStringLiteral("\\BScan")))
        return false;
    if (CPulrecParam* gain = setup.FindParam(CPulrec::IdGain)) {
        gain->LoadFromRegistry(key);
        // Reading the parameter from the registry may replace its value, so the saved gain is put
        // back afterwards.
        gain->LoadValue(savedGain);
    }
    if (!setup.roiActive) {
        for (const int id : {CBaseMeasure::IdASwitch, CBaseMeasure::IdAStart, CBaseMeasure::IdAWidth})
            if (CPulrecParam* p = setup.FindParam(id))
                p->LoadFromRegistry(key);
    }
    if (CPulrecParam* threshold = setup.FindParam(CBaseMeasure::IdAThreshold)) {
        threshold->LoadFromRegistry(key);
        // A stored threshold of 49.6 becomes 50.
        threshold->LoadValue(float(RoundHalfAway(threshold->GetValue())));
    }
    return true;
}

} // namespace bscan
