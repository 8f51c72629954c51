#pragma once

#include "ui/CDialogNC.h"

class CCTL_MeasDisp;
class CInstrumentSetup;
class CSmallButton;
class QCheckBox;

// The floating read-out of gate A's measured values beside the live C-scan:
// the value table, the FLANK check box that chooses the measuring point and
// CLOSE. Modeless; the owner page creates it, refreshes its table
// (ReadOut()) on WM_MEAS_DISPLAY_CHANGED and destroys it when it gets
// WM_MEAS_DISPLAY_CLOSED.
class CDLG_MeasDisplay : public CDialogNC
{
public:
    static constexpr int IDD = 227;
    static constexpr int IDC_FLANK = 1165;
    static constexpr int IDC_CLOSE = 1021;
    static constexpr int IDC_READOUT = 1023;

    CDLG_MeasDisplay(QWidget* parent, HWND owner, CInstrumentSetup* setup);

    BOOL OnInitDialog() override;
    void OnFlank();
    void OnClose();
    LRESULT OnPanelKey(WPARAM key, LPARAM);
    // Esc or Enter on the dialog itself close it through the owner too.
    void OnOK() override { OnClose(); }
    void OnCancel() override { OnClose(); }

    CCTL_MeasDisp* ReadOut() const { return m_readOut; }
    QCheckBox* Flank() const { return m_flank; }
    CSmallButton* CloseButton() const { return m_close; }
    HWND Owner() const { return m_owner; }

    // FLANK is checked exactly when MeasMode is 0; a MeasMode other than 0
    // or 1 becomes 1. Returns the check.
    static bool FlankFromMeasMode(CInstrumentSetup* setup);
    // MeasMode 0 for a checked FLANK, else 1.
    static void MeasModeFromFlank(CInstrumentSetup* setup, bool checked);
    // The look of FLANK and CLOSE shared by both read-out dialogs.
    static void StyleFlank(QCheckBox* flank);
    static void StyleClose(CSmallButton* close);

private:
    HWND m_owner;
    CCTL_MeasDisp* m_readOut;
    QCheckBox* m_flank;
    CSmallButton* m_close;
};
