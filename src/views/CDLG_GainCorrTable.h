#pragma once

#include "ui/CDialogNC.h"

class CSmallButton;
class QTableWidget;

// The gain-correction table of a setup as a list: one row per element with
// the value of its group. The caller sets m_setup before the run.
class CDLG_GainCorrTable : public CDialogNC
{
public:
    static constexpr int IdList = 1354;
    static constexpr int IdClose = 1021;
    static constexpr int Width = 400;
    static constexpr int Height = 600;
    static constexpr int ColumnWidth = 178;

    // The parent is the owner (the display dialog); the dialog centres on
    // the main window all the same.
    explicit CDLG_GainCorrTable(QWidget* parent);

    BOOL OnInitDialog() override;
    void OnClose();
    LRESULT OnKeypadKey(WPARAM key, LPARAM);

    // Fills the list from the setup's table.
    void FillList();

    QTableWidget* List() const { return m_list; }
    CSmallButton* CloseButton() const { return m_close; }

private:
    void LayoutControls();
    void moveSelection(int delta);

    QTableWidget* m_list;
    CSmallButton* m_close;
    bool m_closing = false;
};
