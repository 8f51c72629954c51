#pragma once

#include "ui/CDialogNC.h"

class CCTL_InstrumentViewer;
class CInstrumentSetup;
class CSmallButton;

// The read-only listing of a setup in a modal touch dialog with an OK
// button. The caller may set the viewer's shot-selected flag and stored-scan
// values (Viewer()) before running it with DoModalOverGray.
class CDLG_Instrument : public CDialogNC
{
public:
    static constexpr int IDD = 272;
    static constexpr int IDC_VIEWER = 1058;

    CDLG_Instrument(QWidget* parent, CInstrumentSetup* setup);

    BOOL OnInitDialog() override;
    LRESULT OnPanelKey(WPARAM key, LPARAM);

    CCTL_InstrumentViewer* Viewer() const { return m_viewer; }
    CSmallButton* OkButton() const { return m_ok; }

private:
    CCTL_InstrumentViewer* m_viewer;
    CSmallButton* m_ok;
};
