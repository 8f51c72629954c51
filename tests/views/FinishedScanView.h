#pragma once

#include "cscan/ScanRecorder.h"
#include "cscan/ScanVolume.h"
#include "platform/RegistryStore.h"
#include "setup/CInstrumentSetup.h"
#include "views/CCTLT_CScan.h"

#include <gtest/gtest.h>

#include <memory>

namespace viewtest {

// A stored KRT scan of `rows` rows (1 mm) by 8 columns (1 mm, two lines of
// four 2-sample shots) and 30 depth cells, all without echo, attached to a
// C-scan view of 578 x 375 whose images are allocated; with the end view
// when asked. The caller sets the scan state.
struct FinishedScanView
{
    std::unique_ptr<CInstrumentSetup> setup;
    ScanVolume volume;
    std::unique_ptr<CCTL_CScanDelayKRT> view;

    void Build(int rows, bool withEndView)
    {
        platform::RegistryStore::current().resetToMemory();
        setup = std::make_unique<CInstrumentSetup>(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeStoredScan, 0,
                                                   false);
        volume.rows = static_cast<decltype(volume.rows)>(rows);
        volume.columns = 8;
        volume.depthCells = 30;
        volume.stepX = 1.0f;
        volume.extentX = static_cast<float>(rows);
        volume.stepY = 1.0f;
        volume.extentY = 8.0f;
        volume.stepDepth = 1.0f;
        volume.extentDepth = 30.0f;
        view = std::make_unique<CCTL_CScanDelayKRT>();
        view->resize(578, 375);
        view->show();
        if (withEndView)
            view->CreateEndView();
        view->AttachScan(setup.get(), &volume);
        cscan::ShotLayout l;
        l.shots = 4;
        for (int i = 0; i < 4; ++i) {
            l.offsets.push_back(i * 2);
            l.lengths.push_back(2);
        }
        l.total = 8;
        ASSERT_TRUE(view->Recorder()->SetShotLayout(l, nullptr));
        ASSERT_TRUE(view->Recorder()->StartScan(nullptr));
        view->AllocateImages();
    }
};

} // namespace viewtest
