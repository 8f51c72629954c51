#pragma once

#include "ui/CDialogNC.h"

class CLangBox;
class CSmallButton;

// The language dialog: the languages of the language file in a list and an
// OK button. Choosing a row switches the language at once and stores it as
// "LangName"; OK, Enter and Esc only close the dialog (always IDOK).
class CDLG_LangSel : public CDialogNC
{
public:
    static constexpr int IDD = 195;
    static constexpr int IDC_LANGLIST = 1015;

    explicit CDLG_LangSel(QWidget* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnSelChange();
    void OnOK() override;
    // Esc from the keyboard closes like the panel's Esc.
    void OnCancel() override;
    LRESULT OnPanelKey(WPARAM key, LPARAM);

    CLangBox* LangBox() const { return m_list; }
    CSmallButton* OkButton() const { return m_ok; }

private:
    void setTexts();

    CLangBox* m_list;
    CSmallButton* m_ok;
};
