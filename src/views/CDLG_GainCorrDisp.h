#pragma once

#include "ui/CDialogNC.h"

class CCTL_GainCorrViewer;
class CSmallButton;

// The gain-correction table of a setup as a chart, with the table view
// (TABLE) and the report (PRINT). Changes nothing of the setup.
//
//     CDLG_GainCorrDisp dlg(this, setup);
//     DoModalOverGray(this, &dlg);
class CDLG_GainCorrDisp : public CDialogNC
{
public:
    static constexpr int IdChart = 1012;
    static constexpr int IdBack = 1013;
    static constexpr int IdPrint = 1035;
    static constexpr int IdTable = 1036;
    static constexpr int Width = 800;
    static constexpr int Height = 420;

    // The parent is the owner (the page or dialog that opens it); the
    // dialog centres on the main window all the same.
    CDLG_GainCorrDisp(QWidget* parent, CInstrumentSetup* setup);

    BOOL OnInitDialog() override;
    void OnBack();
    void OnTable();
    // The report: printed, or written into a document the operator names.
    void OnPrint();
    LRESULT OnKeypadKey(WPARAM key, LPARAM);

    // The caption without the extender part; what the report's title shows.
    QString title;
    // The report's table layout: 1 per element (the only kind of table the
    // program keeps), 2 to 7 per angle or position, others none.
    int displayMode = 1;

    CCTL_GainCorrViewer* Chart() const { return m_chart; }
    CSmallButton* Button(int id) const;

private:
    void LayoutControls();

    CCTL_GainCorrViewer* m_chart;
    CSmallButton* m_back;
    CSmallButton* m_table;
    CSmallButton* m_print;
    bool m_closing = false;
};
