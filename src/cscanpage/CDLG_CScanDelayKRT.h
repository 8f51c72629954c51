/*
 * Declares a C-scan page that replaces its base's start-up, data, geometry, closing and viewer
 * steps with its own.
 */
#pragma once

#include "cscanpage/CDLGT_CScan.h"

// The KRT scan's page.
class CDLG_CScanDelayKRT : public CDLGT_CScan
{
public:
    explicit CDLG_CScanDelayKRT(CInstrumentSetup* setup);

    BOOL OnInitDialog() override;
    void ClosePage() override;
    int OnDataBlock(INCOMING_DATA* frame) override;
    void ComputeScanGeometry() override;
    void OpenInPostProcessing(const QString& path) override;

private:
    void SendInstrumentSetup();
};
