// Writes the starter B-scan file: a KRT setup (setup type 6) on the
// standard 64-element probe (named "PA64-0.8", which the live page's title
// shows), 40 mm plate, aperture 16, focus at 20 mm depth,
// beam at 0 degrees, with its shot table and one empty frame. Opened on the
// file page in online mode it starts the live B-scan.
//
//     bscan-setup-file [--force] [--dac] [--units mm|inch]
//                      [--sector FROM TO STEP] PATH
//
// An existing file is left alone unless --force is given. The file is
// written in the unit the program uses (the "MeasUnit" of its settings), so
// that the file page opens it, unless --units names one; the plate, probe,
// focus and gain are the same in either unit: an inch file holds the
// millimetre starter's lengths converted (a pitch of 0.8 mm is 0.031496 in,
// where the inch probe's own default of 0.031 in would be 0.787 mm; the
// reception's focal depth of 10 mm is 0.3937 in, not the inch default of
// 0.5 in).
// Nothing else of the settings goes
// into the file, and the settings are not changed. With --dac the
// setup carries a DAC curve (DAC mode on, two points falling from 400 at
// 2 us to 100 at 30 us) that every ray of its shot table takes, as a setup
// prepared on an instrument with its DAC recorded does: the program's live
// B-scan page offers no DAC recording of its own.
//
// With --sector the shots lean from FROM to TO degrees in steps of STEP,
// one shot per angle, all from the same 16 elements in the middle of the
// probe: the fan of a sector setup prepared on an instrument. The file keeps
// each shot's ray (the picture draws the fan along them) and the focal law
// at the first shot's angle; the program fires its own table from that law
// when the file is opened live, a shot per aperture position of the cycle,
// which the file sizes to one per angle.

#include "app/Composition.h"
#include "common/MeasUnit.h"
#include "common/Units.h"
#include "bscan/BScanFile.h"
#include "bscan/BScanViewState.h"
#include "bscan/KrtShotBuffers.h"
#include "bscan/LiveShotTable.h"
#include "setup/CFocalLawStraight.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CProbeStraight.h"
#include "setup/CPulrec.h"
#include "setup/CRaysManager.h"
#include "setup/RayRecord.h"
#include "setup/CScanParamsKrt.h"
#include "platform/RegKey.h"
#include "platform/RegistryStore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr float StarterGain = 40.0f;
// The probe's name, as a probe file names it: 64 elements at 0.8 mm.
const char* const ProbeName = "PA64-0.8";
constexpr float PlateMm = 40.0f;
constexpr float FocusDepthMm = 20.0f;
constexpr int Aperture = 16;
constexpr int ProbeElements = 64;
// The sector's aperture: the middle of the probe.
constexpr int SectorStart = (ProbeElements - Aperture) / 2 + 1;

bool setParam(CInstrumentSetup& setup, int id, float value)
{
    CPulrecParam* p = setup.FindParam(id);
    if (!p)
        return false;
    p->LoadValue(value);
    return true;
}

bool setUnit(int unit)
{
    platform::RegKey key;
    return key.create(app::ProductKeyPath()) && key.setDWord(u"MeasUnit", DWORD(unit));
}

// The lengths of the millimetre setup that the starter takes as they are
// (the probe, the plate's sound velocity, the reception's focal depth):
// velocities in m/s = mm/ms, which an inch setup holds in inches (in/ms).
// The inch setup's own defaults are round inch values near them, not the
// same probe.
constexpr int ProbeAndPlate[] = {CProbeStraight::IdProbeWidth,   CProbeStraight::IdDelayLineHeight,
                                 CProbeStraight::IdProbeOffset,  CProbeStraight::IdProbePitch,
                                 CProbeStraight::IdDelayLineVel, CFocalLawStraight::IdUSVelocity,
                                 CFocalLawStraight::IdRcvFocalDepth};

// Their values in a millimetre setup, in the order above.
std::vector<float> millimetreProbeAndPlate()
{
    std::vector<float> values;
    if (!setUnit(0))
        return values;
    const CInstrumentSetup mm(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeLiveKrt, 0, false);
    for (const int id : ProbeAndPlate) {
        const CPulrecParam* p = mm.FindParam(id);
        if (!p)
            return {};
        values.push_back(p->GetValue());
    }
    return values;
}

int fail(const QString& message)
{
    std::fprintf(stderr, "bscan-setup-file: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool force = args.removeAll(QStringLiteral("--force")) > 0;
    const bool dac = args.removeAll(QStringLiteral("--dac")) > 0;
    const QString usage =
        QStringLiteral("usage: bscan-setup-file [--force] [--dac] [--units mm|inch] [--sector FROM TO STEP] PATH");
    // The program's unit, or the one asked for.
    int unit = ReadMeasUnit();
    if (const qsizetype at = args.indexOf(QStringLiteral("--units")); at >= 0) {
        const QString name = at + 1 < args.size() ? args.at(at + 1) : QString();
        if (name != u"mm" && name != u"inch")
            return fail(usage);
        unit = name == u"inch" ? 1 : 0;
        args.remove(at, 2);
    }
    // The sector's angles, in degrees.
    std::vector<float> sector;
    if (const qsizetype at = args.indexOf(QStringLiteral("--sector")); at >= 0) {
        bool ok[3] = {false, false, false};
        const float from = at + 1 < args.size() ? args.at(at + 1).toFloat(&ok[0]) : 0.0f;
        const float to = at + 2 < args.size() ? args.at(at + 2).toFloat(&ok[1]) : 0.0f;
        const float step = at + 3 < args.size() ? args.at(at + 3).toFloat(&ok[2]) : 0.0f;
        if (!ok[0] || !ok[1] || !ok[2] || step <= 0.0f || to <= from || std::fabs(from) > 80.0f || std::fabs(to) > 80.0f)
            return fail(usage + QStringLiteral(" (the sector: -80 <= FROM < TO <= 80, STEP > 0)"));
        const int n = static_cast<int>(std::floor((to - from) / step + 1e-4f)) + 1;
        // One shot per aperture position of the cycle.
        if (n < 2 || n > ProbeElements - Aperture + 1)
            return fail(QStringLiteral("a sector of 2 to %1 angles").arg(ProbeElements - Aperture + 1));
        for (int i = 0; i < n; ++i)
            sector.push_back(from + step * float(i));
        args.remove(at, 4);
    }
    if (args.size() != 1 || args.first().startsWith(u'-'))
        return fail(usage);
    const QString path = args.first();
    if (QFileInfo::exists(path) && !force)
        return fail(QStringLiteral("%1 exists; --force replaces it").arg(path));

    // The setup takes its unit from the settings: a store of this run alone
    // holds only the unit, so that the file is the same whatever else the
    // user has set, and the user's settings stay as they are.
    platform::RegistryStore::current().resetToMemory();
    app::InstallComposition();
    const bool inch = unit == 1;
    const std::vector<float> probeAndPlate = millimetreProbeAndPlate();
    if (probeAndPlate.size() != std::size(ProbeAndPlate))
        return fail(QStringLiteral("the millimetre probe could not be read"));
    // A setup keeps its values in the settings, in its unit: the inch setup
    // must not take the millimetre one's.
    platform::RegistryStore::current().resetToMemory();
    if (!setUnit(unit))
        return fail(QStringLiteral("the unit could not be set"));

    CInstrumentSetup setup(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeLiveKrt, 0, false);
    bool sameProbe = true;
    for (std::size_t i = 0; i < probeAndPlate.size(); ++i)
        sameProbe = sameProbe && setParam(setup, ProbeAndPlate[i], units::FromMm(probeAndPlate[i], inch));
    // A sector's cycle holds one aperture position per angle.
    const int cycleEnd = sector.empty() ? ProbeElements : Aperture + int(sector.size()) - 1;
    const bool complete = sameProbe && setParam(setup, CProbeStraight::IdNumOfElem, float(ProbeElements))
        && setParam(setup, CScanParamsKrt::IdKrtCycleStart, 1)
        && setParam(setup, CScanParamsKrt::IdKrtCycleEnd, float(cycleEnd))
        && setParam(setup, CFocalLawStraight::IdThickness, units::FromMm(PlateMm, inch))
        && setParam(setup, CFocalLawStraight::IdUseThickness, 1.0f)
        && setParam(setup, CFocalLawStraight::IdEmitAperture, float(Aperture))
        && setParam(setup, CFocalLawStraight::IdEmitFocalDepth, units::FromMm(FocusDepthMm, inch))
        && setParam(setup, CFocalLawStraight::IdEmitIncidence, sector.empty() ? 0.0f : sector.front())
        && setParam(setup, CFocalLawStraight::IdEmitStart, 1.0f) && setParam(setup, CPulrec::IdGain, StarterGain);
    if (!complete || !setup.GetProbe() || !setup.GetFocalLaw() || !setup.GetPulrec())
        return fail(QStringLiteral("the KRT setup lacks a parameter"));
    if (setup.IsInch() != (unit == 1))
        return fail(QStringLiteral("the setup did not take the unit"));
    if (dac) {
        auto* pulrec = dynamic_cast<CPulrec*>(setup.GetPulrec());
        if (!pulrec)
            return fail(QStringLiteral("the KRT setup has no pulser/receiver"));
        pulrec->DacPoints()[0] = DacPoint{2.0f, StarterGain, 400, {0, 0}};
        pulrec->DacPoints()[1] = DacPoint{30.0f, StarterGain, 100, {0, 0}};
        if (!setParam(setup, CPulrec::IdDACMode, float(CPulrec::DacModeCurve))
            || !setParam(setup, CPulrec::IdDACPoints, 2.0f) || !setParam(setup, CPulrec::IdDacCurve, 1.0f))
            return fail(QStringLiteral("the KRT setup lacks a DAC parameter"));
    }
    setup.GetProbe()->SetName(QString::fromLatin1(ProbeName));
    setup.GetProbe()->Apply();
    setup.GetFocalLaw()->Apply();
    setup.GetPulrec()->Apply();
    if (dac) {
        const auto* pulrec = dynamic_cast<const CPulrec*>(setup.GetPulrec());
        if (pulrec->GetIntValue(CPulrec::DACMode) != CPulrec::DacModeCurve
            || pulrec->GetIntValue(CPulrec::DACPoints) != 2 || pulrec->GetDacCurve()[0] <= 0)
            return fail(QStringLiteral("the DAC curve did not take"));
    }

    const int shots = bscan::LiveShotCount(bscan::ShotTableShapeOf(setup));
    setup.SetShotCount(shots);
    if (shots < 1 || !bscan::FillLiveShots(setup, shots, StarterGain, true))
        return fail(QStringLiteral("no shot table for this setup"));
    if (!sector.empty()) {
        if (shots != int(sector.size()))
            return fail(QStringLiteral("the sector's cycle gives %1 shots, not %2").arg(shots).arg(sector.size()));
        // Each shot's ray from the middle aperture at its own angle; the law
        // is left at the first shot's.
        auto* law = dynamic_cast<CFocalLawStraight*>(setup.GetFocalLaw());
        if (!law)
            return fail(QStringLiteral("the KRT setup has no focal law"));
        for (int i = 0; i < shots; ++i) {
            setup.SelectShot(i);
            law->SetEmitStart(float(SectorStart), 1);
            law->SetEmitIncidence(sector[std::size_t(i)], 1);
            RayRecord* ray = setup.GetRays() ? setup.GetRays()->GetRay(i) : nullptr;
            if (!ray || !law->IsValid())
                return fail(QStringLiteral("no ray at %1 degrees").arg(sector[std::size_t(i)]));
            ray->invalid = 0;
            law->ComputeCentralRay(i == 0 ? 1 : 0);
        }
        law->SetEmitIncidence(sector.front(), 1);
        law->SetEmitStart(1.0f, 1);
    }
    setup.SelectShot(0);

    bscan::KrtShotBuffers frame;
    frame.Allocate(*setup.GetShots());
    bscan::BScanViewState view;
    bscan::BScanFile file(setup, frame, view);
    QString error;
    if (!file.Save(path, StarterGain, nullptr, &error))
        return fail(QStringLiteral("%1: %2").arg(path, error));
    std::printf("%s: %d shots, %s%s\n", qPrintable(path), shots, unit == 1 ? "inch" : "mm",
                sector.empty() ? "" : qPrintable(QStringLiteral(", sector %1 to %2 degrees").arg(sector.front()).arg(sector.back())));
    return 0;
}
