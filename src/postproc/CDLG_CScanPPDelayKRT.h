#pragma once

#include "postproc/CDLGT_CScanPP.h"
#include "scanfile/ScanFile.h"

#include <memory>

class CCTL_BScanDelayKRT;
class CCTL_CScanDelayKRT;

namespace cscan {
class SetupShotEvaluator;
}

// The post-processing page of a KRT scan ("sxy", setup type 6, or "lxy",
// type 60 by the path's extension): its own setup, the KRT B-scan control
// and the KRT C-scan view control.
class CDLG_CScanPPDelayKRT final : public CDLGT_CScanPP
{
public:
    explicit CDLG_CScanPPDelayKRT(const QString& path);
    ~CDLG_CScanPPDelayKRT() override;

    BOOL OnInitDialog() override;
    void RefreshAfterLoad() override;
    void LoadScanFile(const QString& path) override;

    // Edit, ROI: gate A set on the A-scan of the shot under the C-scan
    // cursor, then the scan evaluated again (with a perpendicular beam also
    // in the gate's depth range only).
    void OnRoi();
    // View, Instrument: the setup's listing with the selected shot's
    // apertures made current.
    void OnInstrument();
    void AddReportSection(bool shotSelected, CPrinter& document) override;

    CCTL_BScanDelayKRT* BScanKrt() const { return m_bscan; }
    CCTL_CScanDelayKRT* CScanKrt() const { return m_cscan; }

    // Where the page's loads take their thread and memory (tests hold a
    // load up with their own).
    cscan::ScanFileLoadResources loadResources;

protected:
    bool AdoptLoad() override;
    void AbandonLoad() override;
    void OnTimer(UINT_PTR id) override;
    void OnDestroy() override;

private:
    void finishStart(bool loaded);
    void bindSetup();

    CCTL_BScanDelayKRT* m_bscan = nullptr;
    CCTL_CScanDelayKRT* m_cscan = nullptr;
    std::unique_ptr<cscan::SetupShotEvaluator> m_evaluator;
    // The load on its worker, into a setup of its own, so that the page's
    // setup and views are untouched until the whole file has been read; the
    // page never waits for it.
    cscan::ScanFileLoading m_load;
    cscan::ScanFileLoad m_result;
};
