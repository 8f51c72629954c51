#pragma once

#include "ui/CDialogNC.h"

class CSmallButton;
class QLabel;
class QRadioButton;

// The unit dialog: millimetres or inches. Saving another unit stores
// "MeasUnit", deletes every setup and page setting below the product key
// (they are kept in the unit they were saved in) and re-reads the encoder
// increment; the dialog then closes after a 10 ms timer, as it does after
// Cancel.
class CDLG_MeasUnitSel : public CDialogNC
{
public:
    static constexpr int IDD = 197;
    static constexpr int IDC_SAVE = 1023;
    static constexpr int IDC_TITLE = 1013;
    static constexpr int IDC_METRIC = 1050;
    static constexpr int IDC_IMPERIAL = 1051;
    static constexpr UINT_PTR CloseTimerId = 1;

    explicit CDLG_MeasUnitSel(QWidget* parent = nullptr);

    BOOL OnInitDialog() override;
    // The stored unit: 0 when the key or "MeasUnit" is missing (then 0 is
    // written), 0 without writing for a value above 1.
    int LoadUnit();
    void OnSave();
    void OnCancelButton();
    void OnCancel() override;
    LRESULT OnPanelKey(WPARAM key, LPARAM);

    // 0 while Metric is checked, else 1.
    int CheckedUnit() const;
    int Unit() const { return m_unit; }
    QRadioButton* Radio(int unit) const { return unit == 0 ? m_metric : m_imperial; }
    CSmallButton* SaveButton() const { return m_save; }
    CSmallButton* CancelButton() const { return m_cancel; }

protected:
    void OnTimer(UINT_PTR id) override;
    void OnPaintClient(QPainter& painter) override;

private:
    void check(int unit);
    void closeSoon(int result);

    QLabel* m_title;
    QRadioButton* m_metric;
    QRadioButton* m_imperial;
    CSmallButton* m_save;
    CSmallButton* m_cancel;
    int m_unit = 0;
    UINT_PTR m_timer = 0;
    int m_closeResult = IDCANCEL;
};
