#pragma once

#include "ui/CDialogNC.h"

class CSmallButton;
class QLabel;
class QRadioButton;

// A yes/no question whose answer is stored as a REG_DWORD (1 yes, 0 no)
// under the product key. The caller sets question, currentValue and
// valueName, runs it modally and reads result.
class CDLG_YesNoSelect : public CDialogNC
{
public:
    static constexpr int IDD = 199;
    static constexpr int IDC_SAVE = 1023;
    static constexpr int IDC_QUESTION = 1359;
    static constexpr int IDC_YES = 1360;
    static constexpr int IDC_NO = 1361;

    // Empty labels become language texts 1 (yes) and 2 (no).
    explicit CDLG_YesNoSelect(const QString& yesLabel = QString(), const QString& noLabel = QString(),
                              QWidget* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnSave();
    LRESULT OnPanelKey(WPARAM key, LPARAM);

    QString question;
    BOOL currentValue = 0;
    QString valueName;
    BOOL result = 0;

    QRadioButton* YesRadio() const { return m_yes; }
    QRadioButton* NoRadio() const { return m_no; }
    CSmallButton* SaveButton() const { return m_save; }

protected:
    void OnPaintClient(QPainter& painter) override;

private:
    void check(bool yes);

    QLabel* m_question;
    CSmallButton* m_save;
    CSmallButton* m_cancel;
    QRadioButton* m_yes;
    QRadioButton* m_no;
    QString m_yesLabel;
    QString m_noLabel;
};
