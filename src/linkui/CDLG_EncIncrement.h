#pragma once

#include "ui/CDialogNC.h"

#include <array>

class CSmallButton;
class QRadioButton;

// Chooses the encoder step (the X step of the C-scan grid) among four
// sizes; SAVE stores the choice as "EncIncrement" and sets g_scan.scanStep.
class CDLG_EncIncrement : public CDialogNC
{
public:
    static constexpr int IDD = 193;
    static constexpr int IDC_FIRST_CHOICE = 1125;
    static constexpr int ChoiceCount = 4;
    static constexpr int IDC_SAVE = 1023;

    explicit CDLG_EncIncrement(QWidget* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnSave();
    void OnCancel() override;
    LRESULT OnPanelKey(WPARAM key, LPARAM);

    // The label of a choice in a unit (0 mm, 1 in): "<= 0.5 mm".
    static QString ChoiceLabel(int index, int unit);
    // The step of a stored index in a unit; other indices give 1 mm or
    // 0.04 in.
    static float StepFor(int index, int unit);

    int Unit() const { return m_unit; }
    int StoredIndex() const { return m_index; }
    // The first selected choice, or -1.
    int SelectedChoice() const;
    QRadioButton* Choice(int i) const { return m_choices[size_t(i)]; }

protected:
    void OnDestroy() override;

private:
    void select(int index);

    std::array<QRadioButton*, 6> m_choices{};
    CSmallButton* m_save;
    CSmallButton* m_cancel;
    int m_unit = 0;
    int m_index = 1;
};
