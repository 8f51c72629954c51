/*
 * Finds the shot whose echo in gate A has the shortest sound path. The general SelectMaxEchoShot
 * holds only the comparison and asks a callback for each path. The setup version supplies that
 * callback: it makes a shot current, evaluates the gates on its buffered samples and reads the
 * path back. It leaves the setup on the last shot it evaluated, so the caller still has to select
 * the returned one.
 */
#include "bscan/KrtMaxEcho.h"

#include "bscan/KrtImageBuilder.h"
#include "bscan/KrtShotBuffers.h"
#include "measure/CBaseMeasure.h"
#include "setup/CBaseFocalLaw.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CPulrec.h"
#include "setup/CPulrecParam.h"
#include "setup/CRaysManager.h"
#include "setup/CScanParamsKrt.h"
#include "setup/CShotsManager.h"

#include <algorithm>
#include <cmath>

namespace bscan {

// The limit shrinks to each new best path, so one comparison serves both rules. With limit 50 and
// paths 42, -1, 30, 30, shot 0 is taken first, then shot 2; shot 3 is not below 30, and the result
// is 2.
int SelectMaxEchoShot(int shotCount, const RayLookup& rays, float limit,
                      const std::function<float(int shot)>& soundPathOf)
{
    int best = -1;
    if (!soundPathOf)
        return best;
    for (int i = 0; i < shotCount; ++i) {
        if (!IsRayUsable(rays ? rays(i) : nullptr))
            continue;
        const float s = soundPathOf(i);
        if (s >= 0.0f && s < limit) {
            limit = s;
            best = i;
        }
    }
    return best;
}

void ApplyShotStartElements(CInstrumentSetup& setup, int shot, bool apply)
{
    auto* law = dynamic_cast<CBaseFocalLaw*>(setup.GetFocalLaw());
    if (!law)
        return;
    const CScanParamsKrt* cycle = setup.GetScanParams();
    const int b = cycle ? cycle->GetCycleStart() : 1;
    const int notify = apply ? 1 : 0;
    // With b = 1, shot 4 starts emission and reception at 3, while shot 5 emits from 3 and
    // receives from 4.
    if (law->GetHalfStep()) {
        law->SetEmitStart(static_cast<float>(shot / 2 + b), notify);
        law->SetRcvStart(static_cast<float>(shot / 2 + b + (shot % 2)), notify);
    } else if (law->GetPulserMode()) {
        // Pitch-catch apertures are placed by the focal law's linear steps,
        // which keep their own starts; nothing to set here.
    } else {
        law->SetEmitStart(static_cast<float>(b + shot), notify);
        law->SetRcvStart(static_cast<float>(b + shot), notify);
    }
}

int SelectMaxEchoShot(CInstrumentSetup& setup, const KrtShotBuffers& shots, int shotCount)
{
    auto* measure = dynamic_cast<CBaseMeasure*>(setup.GetMeasure());
    if (!measure)
        return -1;
    CPulrecParam* aStart = measure->FindParam(CBaseMeasure::IdAStart);
    CPulrecParam* aWidth = measure->FindParam(CBaseMeasure::IdAWidth);
    if (!aStart || !aWidth)
        return -1;
    // The early returns lie above this point. Any exit added below must first reattach both
    // windows.
    const HWND startWindow = aStart->GetBoundWindow();
    const HWND widthWindow = aWidth->GetBoundWindow();
    aStart->AttachWindow(0);
    aWidth->AttachWindow(0);
    const float limit = aStart->GetValue() + aWidth->GetValue();
    aStart->SetValue(aStart->GetValue());
    aWidth->SetValue(aWidth->GetValue());

    auto* pulrec = dynamic_cast<CPulrec*>(setup.GetPulrec());
    const CRaysManager* rays = setup.GetRays();
    const CShotsManager* table = setup.GetShots();
    const auto* law = dynamic_cast<const CBaseFocalLaw*>(setup.GetFocalLaw());
    // Only the half-step table recomputes the law for each shot.
    const bool halfStep = law && law->GetHalfStep();
    const int best = SelectMaxEchoShot(shotCount, RayLookupOf(setup), limit, [&](int i) {
        setup.SelectShot(i);
        if (!setup.roiActive && pulrec && rays)
            pulrec->SetRange(rays->GetRayLength(i), 0);
        ApplyShotStartElements(setup, i, halfStep);
        measure->UpdateGateAFractions();
        const auto samples = shots.Samples(i);
        // Never reads past the buffer or past the shot's length in the table; without a table the
        // count is 0.
        const int count = std::min<int>(static_cast<int>(samples.size()), table ? table->GetShotLength(i) : 0);
        measure->EvaluateGates(static_cast<const std::int16_t*>(samples.data()), count);
        // Starts at -1, which the selection rejects, so a value that is not filled in cannot win.
        // Results that are not finite are mapped to the same -1.
        float value = -1.0f;
        QString text;
        measure->FormatMeasValue(value, text, CBaseMeasure::MeasSA, 0);
        return std::isfinite(value) ? value : -1.0f;
    });

    aStart->AttachWindow(startWindow);
    aWidth->AttachWindow(widthWindow);
    return best;
}

} // namespace bscan
