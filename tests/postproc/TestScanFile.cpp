/*
 * Builds an instrument setup in memory, feeds synthetic frames through the C-scan recorder into a
 * scan volume and writes setup, volume and view state to a file, so that tests can open a scan
 * whose echo lies at a known place. The setup has to be filled in first: the scan geometry, shot
 * layout, evaluation settings and evaluator are derived from it. A stage that fails ends the
 * function with false, and the caller's error pointer is handed down to the stages that can report
 * a reason.
 */
#include "TestScanFile.h"

#include "bscan/BScanViewState.h"
#include "cscan/ScanRecorder.h"
#include "cscan/ScanSetupInput.h"
#include "cscan/SetupShotEvaluator.h"
#include "measure/CBaseMeasure.h"
#include "scanfile/ScanFile.h"
#include "setup/CFocalLawStraight.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CProbeStraight.h"
#include "setup/CPulrec.h"
#include "setup/CRaysManager.h"
#include "setup/CScanParamsKrt.h"
#include "setup/CShotsManager.h"

#include <memory>
#include <vector>

namespace pptest {

namespace {
constexpr int Shots = 4;
constexpr int Samples = 100;
}

bool WriteTestScan(const QString& path, int setupType, QString* error, int rows, bool allFrames)
{
    auto setup = std::make_unique<CInstrumentSetup>(setupType, CInstrumentSetup::SubmodeStoredScan, 0, false);
    auto* pulrec = dynamic_cast<CPulrec*>(setup->GetPulrec());
    auto* law = setup->GetFocalLaw();
    auto* measure = dynamic_cast<CBaseMeasure*>(setup->GetMeasure());
    if (!pulrec || !law || !measure || !setup->GetRays() || !setup->GetProbe()) {
        if (error)
            *error = QStringLiteral("setup without its parts");
        return false;
    }
    pulrec->FindParam(CPulrec::IdDisplayDelay)->LoadValue(0.0f);
    pulrec->FindParam(CPulrec::IdDisplay)->LoadValue(0.0f);
    // Parameters the focal law does not offer are skipped, so this step does not depend on the
    // setup type asked for.
    for (int id : {CFocalLawStraight::IdProbeDelay, CFocalLawStraight::IdUseThickness,
                   CFocalLawStraight::IdEmitIncidence, CFocalLawStraight::IdPulserMode})
        if (CPulrecParam* p = law->FindParam(id))
            p->LoadValue(0.0f);
    if (CPulrecParam* p = law->FindParam(CFocalLawStraight::IdUSVelocity))
        p->LoadValue(5920.0f);
    setup->GetProbe()->FindParam(CProbeStraight::IdProbePitch)->LoadValue(1.0f);
    if (CScanParamsKrt* scan = setup->GetScanParams())
        scan->FindParam(CScanParamsKrt::IdKrtCycleStart)->LoadValue(1.0f);
    setup->SetShotCount(Shots);
    CShotsManager* shots = setup->GetShots();
    for (int i = 0; i < Shots; ++i)
        shots->SetShotLength(i, Samples);
    // Comes after the loop because a shot's offset depends on the lengths before it: with 100
    // samples each, shot 2 starts at sample 200.
    shots->UpdateOffsets();
    for (int i = 0; i < Shots; ++i) {
        RayRecord* r = setup->GetRays()->GetRay(i);
        r->points = {RayPoint{50.0f - i, 5.0f, 0.0f}, RayPoint{50.0f - i, 0.0f, 0.0f},
                     RayPoint{50.0f - i, -100.0f, 0.0f}};
        // The ray runs 100 mm from its second point to its third; the 5 mm above are not counted.
        // 100 samples over this length give 1 mm each, so sample 33 lies 33 mm deep.
        r->length = 100.0f;
    }
    measure->GetParam(CBaseMeasure::IndexAStart)->SetValue(0.0f);
    measure->GetParam(CBaseMeasure::IndexAWidth)->SetValue(100.0f);
    measure->GetParam(CBaseMeasure::IndexAThreshold)->SetValue(50.0f);
    measure->SetParamValue(CBaseMeasure::IndexASwitch, 1.0f);

    ScanVolume volume;
    if (!cscan::ComputeScanGeometry(cscan::GeometryInputFromSetup(*setup, float(rows), 8.0f, 1.0f), volume, error))
        return false;
    cscan::ScanRecorder rec(volume);
    if (!rec.SetShotLayout(cscan::ShotLayout::FromShots(*shots), error))
        return false;
    rec.Settings() = cscan::EvaluationSettingsFromSetup(*setup, false);
    if (!rec.StartScan(error))
        return false;
    cscan::SetupShotEvaluator evaluator(*setup);
    rec.SetEvaluator(&evaluator);
    rec.SetScanning(true);
    std::vector<std::int16_t> frame(Shots * Samples, 0);
    // The frame holds the shots one after another, so this is index 2 * 100 + 33 = 233.
    frame[2 * Samples + 33] = 400;
    if (allFrames) {
        // A frame covers 4 shots, so Y 0 and Y 4 together span the 8 columns, and the extra 0.5
        // puts the probe in the middle of a row.
        for (int r = 0; r < volume.rows; ++r)
            for (float y : {0.0f, 4.0f})
                rec.AddFrame(r + 0.5f, y, frame.data(), static_cast<long long>(frame.size()));
    } else {
        // Frames without an echo on every row of the probe line, the
        // reflector's on row 2 only (a frame also fills the rows the probe
        // passed since the previous one).
        const std::vector<std::int16_t> quiet(Shots * Samples, 0);
        for (int r = 0; r < volume.rows; ++r) {
            const std::vector<std::int16_t>& f = r == 2 ? frame : quiet;
            rec.AddFrame(r + 0.5f, 4.0f, f.data(), static_cast<long long>(f.size()));
        }
    }
    cscan::ScanViewState state;
    state.scanDate = QStringLiteral("7-Dec-2024 09:05");
    state.encoderName = QStringLiteral("Default");
    state.shots = Shots;
    state.gateAWidth = 100.0f;
    state.gateAThreshold = 50;
    state.depthWindowStart = volume.originDepth;
    state.depthWindowEnd = volume.originDepth + volume.extentDepth;
    // Writing takes two steps: a null writer means the first one failed, and the function reports
    // success only if the commit also succeeds.
    auto writer = cscan::SaveToFile(path, *setup, volume, state, error);
    if (!writer)
        return false;
    bscan::BScanViewState view;
    return cscan::CommitScanFile(*writer, *setup, Shots, view, error);
}

} // namespace pptest
