#pragma once

#include "defects/DefectEvaluator.h"
#include "defectsui/DefectReports.h"
#include "ui/CDialogNC.h"

#include <QRgb>

#include <cstdint>
#include <functional>

class CCTL_DefectsView;
class CPrinter;
class CSmallButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QTableWidget;
struct ScanVolume;

namespace report {
class XlsxSheet;
}

// The defects of a stored scan: a table of 13 columns above the defect
// map. Finds defects when the scan brings none, lets the operator select,
// draw, delete, classify and recalculate them, and hands the list back on
// CLOSE (Esc and the close requests alike); a cancel hands nothing back.
class CDLG_DefectsView : public CDialogNC
{
public:
    enum : int {
        TableId = 1015, MapId = 1083, AddManualId = 1078, DeleteAllId = 1073, RecalculateId = 1074,
        PrintAllId = 1072, ExportId = 1131, CloseId = 1021, SetStatusId = 1079, MoveId = 1076, View3DId = 1075,
        PrintSelId = 1077, DeleteId = 1080, SelectedPenId = 1069, UnselectedPenId = 1070, ShowLabelsId = 1071,
        AmplitudeId = 1183, DistanceId = 1184
    };

    explicit CDLG_DefectsView(QWidget* parent = nullptr);
    ~CDLG_DefectsView() override;

    // Opening fields.
    ScanVolume* volume = nullptr;
    std::int16_t threshold = 253;
    bool dacMode = false;
    bool distanceMapping = false;
    DefectList* callerList = nullptr;
    // Handed on to the 3D view unchanged: the C-scan view's colour table
    // (256 entries) and whether the setup's incidence is zero.
    const QRgb* palette = nullptr;
    bool zeroIncidence = false;

    // The map, whose picture inputs the opener sets.
    CCTL_DefectsView* Map() const { return m_map; }
    QTableWidget* Table() const { return m_table; }
    DefectList& List() { return m_evaluator.list(); }
    // The list the dialog found by itself when it opened on an empty list
    // of a small scan, as it found it; null when it found none.
    const DefectList* FoundAtOpening() const { return m_foundAtOpening ? &m_found : nullptr; }

    void CopyDefectsIn(const DefectList& list);
    void CopyDefectsOut();
    void FillList();
    void LoadViewSettings();
    void SaveViewSettings();

    BOOL OnInitDialog() override;
    void OnCancel() override;

    // Commands.
    void OnAddManual();
    void OnDelete();
    void OnDeleteAll();
    void OnSetStatus();
    void OnMove();
    void On3DView();
    void OnRecalculate();
    void OnClose();
    void OnHeaderClicked(int column);

    // Reports: the selected defect, and the whole map with the tables.
    void PrintSelected();
    void PrintAll();
    // The spreadsheet export: asks for the file and writes it.
    void OnExportToExcel();
    bool ExportToExcel(const QString& path);
    void WriteDefectSheet(report::XlsxSheet& sheet) const;

    // Where a report goes (printer, document or nowhere) and how it is put
    // out; the program asks the operator and prints, tests replace either.
    // 0 none, 1 printer, 2 document (its file already chosen).
    using ReportTargetChooser = std::function<int(QWidget* owner)>;
    using ReportOutput = std::function<bool(CPrinter& doc, bool toWord)>;
    static void SetReportTargetChooser(ReportTargetChooser chooser);
    static void SetReportOutput(ReportOutput output);

private:
    // The keyboard and the front-panel keys back to the list after a dialog.
    void TakeKeyboardBack();
    void LayoutControls();
    bool Inch() const;
    void EnableSelectionControls(bool on);
    void SelectRowOf(int number);
    void OnRowSelectionChanged();
    LRESULT OnMapNotify(WPARAM code, LPARAM value);
    DefectRecord* SelectedRecord() const;
    bool Ask(int text);
    void OutputReport(CPrinter& doc, bool toWord);
    defectsui::DefectReportSource ReportSource() const;

    DefectEvaluator m_evaluator;
    CCTL_DefectsView* m_map = nullptr;
    QTableWidget* m_table = nullptr;
    CSmallButton* m_buttons[13] = {};
    QComboBox* m_selectedPen = nullptr;
    QComboBox* m_unselectedPen = nullptr;
    QCheckBox* m_showLabels = nullptr;
    QRadioButton* m_amplitude = nullptr;
    QRadioButton* m_distance = nullptr;
    QGroupBox* m_groups[3] = {};
    QLabel* m_penLabels[2] = {};
    int m_sortColumn = 0;
    bool m_ascending = false;
    bool m_filling = false;
    bool m_closed = false;
    DefectList m_found;
    bool m_foundAtOpening = false;
    QString m_lastExportError;
};
