#pragma once

#include "setup/CPulrecParam.h"
#include "ui/CDialogNC.h"

class CParamControl;
class CSmallButton;

// A new receiver gain for a stored C-scan, within 6 dB of the gain it was
// recorded with. On IDOK the setup's Gain parameter holds the chosen gain,
// changed by at least a tenth of a decibel; any other result leaves it
// untouched. The step width chosen is kept for the next time.
//
//     CDLG_GainChange dlg(page);
//     dlg.m_setup = setup;
//     dlg.recordedGain = gainOfTheScan;
//     if (DoModalOverGray(this, &dlg) == IDOK) ... rebuild with the new gain
class CDLG_GainChange : public CDialogNC
{
public:
    static constexpr int IdControl = 1016;
    static constexpr int IdApply = 1046;
    static constexpr int IdCancel = 1076;
    static constexpr int Width = 240;
    static constexpr int Height = 125;

    // The parent is the owner (the page that opens it); the dialog centres
    // on the main window all the same.
    explicit CDLG_GainChange(QWidget* parent);
    ~CDLG_GainChange() override;

    // The gain stored with the displayed C-scan, set before the run (dB).
    float recordedGain = 0.0f;

    BOOL OnInitDialog() override;
    void OnApply();
    void OnCancel() override;
    void OnOK() override { OnApply(); }
    LRESULT OnKeypadKey(WPARAM key, LPARAM);
    LRESULT OnParamControlTouched(WPARAM index, LPARAM);

    const CPulrecParam& LocalGain() const { return m_gain; }
    CParamControl* Control() const { return m_control; }
    CSmallButton* Button(int id) const;

private:
    CPulrecParam* pulserGain() const;
    void pressControlButton(int buttonId);

    CPulrecParam m_gain;
    CParamControl* m_control;
    CSmallButton* m_cancel;
    CSmallButton* m_apply;
    bool m_finished = false;
};
