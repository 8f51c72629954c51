#pragma once

#include "ui/CDialogNC.h"

class CSmallButton;

// Asks which picture SAVE writes: the C-scan (choice 1) or the B-scan
// (choice 2). The caller reads the choice after the run returned IDOK.
class CDLG_ScanSaveType : public CDialogNC
{
public:
    static constexpr int IdCScan = 1083;
    static constexpr int IdBScan = 1082;
    static constexpr int IdCancel = 1076;

    explicit CDLG_ScanSaveType(QWidget* parent = nullptr);

    BOOL OnInitDialog() override;
    LRESULT OnPanelKey(WPARAM key, LPARAM);

    std::int32_t choice = 0;

private:
    void choose(int which);

    CSmallButton* m_cscan;
    CSmallButton* m_bscan;
    CSmallButton* m_cancel;
};
