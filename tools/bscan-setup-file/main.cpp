// Writes the starter B-scan file: a KRT setup (setup type 6) on the
// standard 64-element probe, 40 mm plate, aperture 16, focus at 20 mm depth,
// beam at 0 degrees, with its shot table and one empty frame. Opened on the
// file page in online mode it starts the live B-scan.
//
//     bscan-setup-file [--force] [--dac] PATH
//
// An existing file is left alone unless --force is given. With --dac the
// setup carries a DAC curve (DAC mode on, two points falling from 400 at
// 2 us to 100 at 30 us) that every ray of its shot table takes, as a setup
// prepared on an instrument with its DAC recorded does: the program's live
// B-scan page offers no DAC recording of its own.

#include "app/Composition.h"
#include "bscan/BScanFile.h"
#include "bscan/BScanViewState.h"
#include "bscan/KrtShotBuffers.h"
#include "bscan/LiveShotTable.h"
#include "setup/CFocalLawStraight.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CProbeStraight.h"
#include "setup/CPulrec.h"
#include "setup/CScanParamsKrt.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

namespace {

constexpr float StarterGain = 40.0f;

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
    if (args.size() != 1 || args.first().startsWith(u'-'))
        return fail(QStringLiteral("usage: bscan-setup-file [--force] [--dac] PATH"));
    const QString path = args.first();
    if (QFileInfo::exists(path) && !force)
        return fail(QStringLiteral("%1 exists; --force replaces it").arg(path));

    app::InstallComposition();
    CInstrumentSetup setup(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeLiveKrt, 0, false);
    const bool complete = setParam(setup, CProbeStraight::IdNumOfElem, 64)
        && setParam(setup, CScanParamsKrt::IdKrtCycleStart, 1) && setParam(setup, CScanParamsKrt::IdKrtCycleEnd, 64)
        && setParam(setup, CFocalLawStraight::IdThickness, 40.0f)
        && setParam(setup, CFocalLawStraight::IdUseThickness, 1.0f)
        && setParam(setup, CFocalLawStraight::IdEmitAperture, 16.0f)
        && setParam(setup, CFocalLawStraight::IdEmitFocalDepth, 20.0f)
        && setParam(setup, CFocalLawStraight::IdEmitIncidence, 0.0f)
        && setParam(setup, CFocalLawStraight::IdEmitStart, 1.0f) && setParam(setup, CPulrec::IdGain, StarterGain);
    if (!complete || !setup.GetProbe() || !setup.GetFocalLaw() || !setup.GetPulrec())
        return fail(QStringLiteral("the KRT setup lacks a parameter"));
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
    std::printf("%s: %d shots\n", qPrintable(path), shots);
    return 0;
}
