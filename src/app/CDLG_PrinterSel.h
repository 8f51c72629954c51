#pragma once

#include "ui/CDialogNC.h"

class CSmallButton;
class QComboBox;
class QLabel;

// The printer dialog: the local printers in a drop-down list, the current
// default chosen. OK (and the panel's F8, F12 and Enter) makes the chosen
// printer the user's default, which every later printout uses; cancel and
// Esc close without a change.
class CDLG_PrinterSel : public CDialogNC
{
public:
    static constexpr int IDD = 198;
    static constexpr int IDC_LABEL = 1067;
    static constexpr int IDC_PRINTERS = 1041;
    static constexpr int IDC_OK = 1023;

    explicit CDLG_PrinterSel(QWidget* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnOKButton();
    void OnCancel() override;
    LRESULT OnPanelKey(WPARAM key, LPARAM);

    QComboBox* PrinterList() const { return m_printers; }
    QLabel* Label() const { return m_label; }
    CSmallButton* OkButton() const { return m_ok; }
    CSmallButton* CancelButton() const { return m_cancel; }

protected:
    void OnPaintClient(QPainter& painter) override;

private:
    void fill();

    QLabel* m_label;
    QComboBox* m_printers;
    CSmallButton* m_ok;
    CSmallButton* m_cancel;
};
