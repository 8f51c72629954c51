#pragma once

// The setup of the starter B-scan file a new user gets: a KRT probe of 64
// elements on a 40 mm plate, aperture 16, focus at 20 mm, 0 degrees, gain
// 40 dB, with its live shot table filled. Header only, so that benchmarks
// use it without the test library.

#include "bscan/LiveShotTable.h"
#include "setup/CFocalLawStraight.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CProbeStraight.h"
#include "setup/CPulrec.h"
#include "setup/CScanParamsKrt.h"
#include "setup/CShotsManager.h"

#include <memory>

inline std::unique_ptr<CInstrumentSetup> StarterKrtSetup()
{
    auto setup = std::make_unique<CInstrumentSetup>(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeLiveKrt, 0, false);
    auto set = [&](int id, float v) {
        if (CPulrecParam* p = setup->FindParam(id))
            p->LoadValue(v);
    };
    set(CProbeStraight::IdNumOfElem, 64);
    set(CScanParamsKrt::IdKrtCycleStart, 1);
    set(CScanParamsKrt::IdKrtCycleEnd, 64);
    set(CFocalLawStraight::IdThickness, 40);
    set(CFocalLawStraight::IdUseThickness, 1);
    set(CFocalLawStraight::IdEmitAperture, 16);
    set(CFocalLawStraight::IdEmitFocalDepth, 20);
    set(CFocalLawStraight::IdEmitIncidence, 0);
    set(CPulrec::IdGain, 40);
    setup->GetProbe()->Apply();
    setup->GetFocalLaw()->Apply();
    setup->GetPulrec()->Apply();
    const int n = bscan::LiveShotCount(bscan::ShotTableShapeOf(*setup));
    setup->SetShotCount(n);
    bscan::FillLiveShots(*setup, n, 40.0f, true);
    setup->GetShots()->UpdateOffsets();
    return setup;
}
