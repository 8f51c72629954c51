// Writes the starter B-scan file: a KRT setup (setup type 6) on the
// standard 64-element probe, 40 mm plate, aperture 16, focus at 20 mm depth,
// beam at 0 degrees, with its shot table and one empty frame. Opened on the
// file page in online mode it starts the live B-scan.
//
//     bscan-setup-file [--force] [--dac] [--units mm|inch] PATH
//
// An existing file is left alone unless --force is given. The file is
// written in the unit the program uses (the "MeasUnit" of its settings), so
// that the file page opens it, unless --units names one; the plate, focus
// and gain are the same in either unit. Nothing else of the settings goes
// into the file, and the settings are not changed. With --dac the
// setup carries a DAC curve (DAC mode on, two points falling from 400 at
// 2 us to 100 at 30 us) that every ray of its shot table takes, as a setup
// prepared on an instrument with its DAC recorded does: the program's live
// B-scan page offers no DAC recording of its own.

#include "app/Composition.h"
#include "common/MeasUnit.h"
#include "bscan/BScanFile.h"
#include "bscan/BScanViewState.h"
#include "bscan/KrtShotBuffers.h"
#include "bscan/LiveShotTable.h"
#include "setup/CFocalLawStraight.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CProbeStraight.h"
#include "setup/CPulrec.h"
#include "setup/CScanParamsKrt.h"
#include "platform/RegKey.h"
#include "platform/RegistryStore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

namespace {

constexpr float StarterGain = 40.0f;
constexpr float PlateMm = 40.0f;
constexpr float FocusDepthMm = 20.0f;
constexpr float MmPerInch = 25.4f;

bool setParam(CInstrumentSetup& setup, int id, float value)
{
    CPulrecParam* p = setup.FindParam(id);
    if (!p)
        return false;
    p->LoadValue(value);
    return true;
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
    const QString usage = QStringLiteral("usage: bscan-setup-file [--force] [--dac] [--units mm|inch] PATH");
    // The program's unit, or the one asked for.
    int unit = ReadMeasUnit();
    if (const qsizetype at = args.indexOf(QStringLiteral("--units")); at >= 0) {
        const QString name = at + 1 < args.size() ? args.at(at + 1) : QString();
        if (name != u"mm" && name != u"inch")
            return fail(usage);
        unit = name == u"inch" ? 1 : 0;
        args.remove(at, 2);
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
    {
        platform::RegKey key;
        if (!key.create(app::ProductKeyPath()) || !key.setDWord(u"MeasUnit", DWORD(unit)))
            return fail(QStringLiteral("the unit could not be set"));
    }
    const float perUnit = unit == 1 ? MmPerInch : 1.0f;

    app::InstallComposition();
    CInstrumentSetup setup(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeLiveKrt, 0, false);
    const bool complete = setParam(setup, CProbeStraight::IdNumOfElem, 64)
        && setParam(setup, CScanParamsKrt::IdKrtCycleStart, 1) && setParam(setup, CScanParamsKrt::IdKrtCycleEnd, 64)
        && setParam(setup, CFocalLawStraight::IdThickness, PlateMm / perUnit)
        && setParam(setup, CFocalLawStraight::IdUseThickness, 1.0f)
        && setParam(setup, CFocalLawStraight::IdEmitAperture, 16.0f)
        && setParam(setup, CFocalLawStraight::IdEmitFocalDepth, FocusDepthMm / perUnit)
        && setParam(setup, CFocalLawStraight::IdEmitIncidence, 0.0f)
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
    setup.SelectShot(0);

    bscan::KrtShotBuffers frame;
    frame.Allocate(*setup.GetShots());
    bscan::BScanViewState view;
    bscan::BScanFile file(setup, frame, view);
    QString error;
    if (!file.Save(path, StarterGain, nullptr, &error))
        return fail(QStringLiteral("%1: %2").arg(path, error));
    std::printf("%s: %d shots, %s\n", qPrintable(path), shots, unit == 1 ? "inch" : "mm");
    return 0;
}
