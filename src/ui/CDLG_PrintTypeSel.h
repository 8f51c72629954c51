#pragma once

#include "ui/CDialogNC.h"

class CSmallButton;

// Asks where a report goes: the printer (choice 1) or a word-processor
// document (choice 2). The caller reads the choice after the run returned
// IDOK; cancel leaves it 0.
class CDLG_PrintTypeSel : public CDialogNC
{
public:
    static constexpr int IdPrinter = 1010;
    static constexpr int IdWord = 1011;
    static constexpr int IdCancel = 1076;

    explicit CDLG_PrintTypeSel(QWidget* parent = nullptr);

    BOOL OnInitDialog() override;
    LRESULT OnPanelKey(WPARAM key, LPARAM);

    int choice = 0;

private:
    void choose(int which);

    CSmallButton* m_printer;
    CSmallButton* m_word;
    CSmallButton* m_cancel;
};
