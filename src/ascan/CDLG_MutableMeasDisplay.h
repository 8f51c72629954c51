#pragma once

#include "setup/CPulrecParam.h"
#include "ui/CDialogNC.h"

#include <array>
#include <cstdint>

class CAScanPainter;
class CCTL_MeasDisp;
class CInstrumentSetup;
class CParamControl;
class CSmallButton;
class QCheckBox;

// Re-gating of one stored A-scan: a small A-scan control of its own, gate
// A's start, width and threshold on three parameter controls, the read-out
// table and FLANK. The gate values tried here are the measurement's while
// the dialog is open; closing it puts back the values, the A-scan control
// and the page the setup had before. Modal over the dimming window; the
// owner (the post-processing page) fills the A-scan before running it and
// refreshes the read-out (ReadOut()) on WM_MEAS_DISPLAY_CHANGED.
class CDLG_MutableMeasDisplay : public CDialogNC
{
public:
    static constexpr int IDD = 264;
    static constexpr int IDC_ASCAN = 1022;
    static constexpr int IDC_START = 1016;
    static constexpr int IDC_WIDTH = 1017;
    static constexpr int IDC_THRESHOLD = 1018;
    static constexpr int IDC_READOUT = 1023;
    static constexpr int IDC_FLANK = 1165;
    static constexpr int IDC_CLOSE = 1021;
    // Local parameter indices.
    enum Local { LocalStart = 0, LocalWidth = 1, LocalThreshold = 2, LocalCount = 3 };

    CDLG_MutableMeasDisplay(QWidget* parent, HWND owner, CInstrumentSetup* setup);
    ~CDLG_MutableMeasDisplay() override;

    // The A-scan to show (not owned; it must outlive the dialog).
    void SetAScanData(const std::int16_t* samples, int count = 400);

    BOOL OnInitDialog() override;
    LRESULT OnParamChanged(WPARAM index, LPARAM);
    LRESULT OnParamControlTouched(WPARAM index, LPARAM);
    LRESULT OnPanelKey(WPARAM key, LPARAM);
    void OnFlank();
    void OnClose();

    CAScanPainter* AScan() const { return m_ascan; }
    CParamControl* Control(int i) const { return m_controls[static_cast<std::size_t>(i)]; }
    CPulrecParam& LocalParam(int i) { return m_params[static_cast<std::size_t>(i)]; }
    CCTL_MeasDisp* ReadOut() const { return m_readOut; }
    QCheckBox* Flank() const { return m_flank; }
    CSmallButton* CloseButton() const { return m_close; }
    int SelectedControl() const { return m_selected; }
    bool IsInitialised() const { return m_initialised; }

protected:
    void OnDestroy() override;

private:
    void buildParams();
    void select(int index, bool touched);
    // Presses a button of the selected control.
    void pressButton(int buttonId);
    void showAScan();

    HWND m_owner;
    const std::int16_t* m_samples = nullptr;
    int m_sampleCount = 400;
    CAScanPainter* m_ascan;
    std::array<CParamControl*, LocalCount> m_controls{};
    CCTL_MeasDisp* m_readOut;
    QCheckBox* m_flank;
    CSmallButton* m_close;
    std::array<CPulrecParam, LocalCount> m_params;
    int m_selected = 0;
    // What closing puts back.
    float m_savedStart = 0.0f;
    float m_savedWidth = 0.0f;
    int m_savedThreshold = 0;
    CAScanPainter* m_savedControl = nullptr;
    HWND m_savedPulrecWindow = 0;
    bool m_attached = false;
    bool m_initialised = false;
    bool m_inChange = false;
};
