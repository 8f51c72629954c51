#pragma once

#include "ui/CDialogNC.h"
#include "views/View3DModel.h"

#include <QHash>
#include <QString>

#include <functional>

class CCTL_3DViewer;
class CPrinter;
class CSmallButton;
class QCheckBox;
class QGroupBox;
class QLabel;
class QRadioButton;

// The 3D view of a stored scan's row range: zoom, shift and turn buttons
// (held, they repeat), grid and label switches (kept in the settings),
// colouring by amplitude or depth, RESET, SAVE as a JPEG picture, PRINT and
// CLOSE (F8, Esc, Enter; F12 saves).
//
//     CDLG_3DView dlg(page);
//     dlg.Record() = record;          // the opener's 3D view record
//     dlg.m_setup = setup;            // for the picture folder
//     DoModalOverGray(page, &dlg);
//
// On a display without OpenGL the dialog says so and shows no picture.
class CDLG_3DView : public CDialogNC
{
public:
    static constexpr int Width = 800;
    static constexpr int Height = 600;

    // Controls.
    static constexpr int IdZoomGroup = 1242;
    static constexpr int IdZoomIn = 1243;
    static constexpr int IdZoomOut = 1244;
    static constexpr int IdShiftGroup = 1252;
    static constexpr int IdShiftLeft = 1250;
    static constexpr int IdShiftRight = 1253;
    static constexpr int IdShiftUp = 1254;
    static constexpr int IdShiftDown = 1251;
    static constexpr int IdTurnGroup = 1245;
    static constexpr int IdTurnLeft = 1246;
    static constexpr int IdTurnRight = 1248;
    static constexpr int IdTurnUp = 1249;
    static constexpr int IdTurnDown = 1247;
    static constexpr int IdMappingGroup = 1257;
    static constexpr int IdAmplitude = 1183;
    static constexpr int IdDistance = 1184;
    static constexpr int IdShowGrid = 1256;
    static constexpr int IdShowLabels = 1241;
    static constexpr int IdSave = 1023;
    static constexpr int IdPrint = 1035;
    static constexpr int IdClose = 1021;
    static constexpr int IdReset = 1000;
    static constexpr int IdViewer = 1065;
    static constexpr UINT_PTR StartTimerId = 1;

    explicit CDLG_3DView(QWidget* parent);
    ~CDLG_3DView() override;

    // Filled by the opener before the run; the viewer works on it.
    views::View3DRecord& Record();

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    // Commands.
    void OnZoom(bool in);
    void OnShift(int id);
    void OnTurn(int id);
    void OnShowGrid();
    void OnShowLabels();
    void OnMapping(int mapping);
    void OnReset();
    void OnSave();
    void OnPrint();
    void OnClose();
    LRESULT OnKeypadKey(WPARAM key, LPARAM);
    void UpdateButtons();

    // The viewer (null on a display without OpenGL) and the controls.
    CCTL_3DViewer* Viewer() const { return m_viewer; }
    // The view is set up a moment after the dialog opens (its start timer).
    bool Started() const { return m_startTimer == 0; }
    CSmallButton* Button(int id) const { return m_buttons.value(id); }
    QCheckBox* Check(int id) const;
    QRadioButton* Radio(int id) const;
    const QString& PictureFolder() const { return m_pictureFolder; }
    // How many times the scene was built (tests).
    int SceneBuilds() const { return m_sceneBuilds; }

    // Where PRINT's document goes instead of the printer or the document
    // writer (tests): the document is built and handed over; null = normal.
    using ReportOutput = std::function<void(QWidget* owner, CPrinter& doc)>;
    static void SetReportOutput(ReportOutput output);

    // Builds PRINT's document around the picture.
    static void BuildReport(CPrinter& doc, const QImage& picture);
    // Encodes the picture as JPEG and writes it through the one atomic save;
    // false with *error set when it is not on disk (an old file stays).
    static bool SavePicture(const QImage& picture, const QString& path, QString* error);

protected:
    void OnTimer(UINT_PTR id) override;
    void OnDestroy() override;
    void wheelEvent(QWheelEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void OnActivate(bool active) override;

private:
    void createControls();
    void layoutCross(int groupId, int left, int right, int up, int down, QRect group);
    void storeSwitches();
    void loadSwitches();
    void drawFull();
    void rebuild();
    QString chooseSaveFile();

    views::View3DRecord m_pending;
    CCTL_3DViewer* m_viewer = nullptr;
    QLabel* m_noViewer = nullptr;
    QHash<int, CSmallButton*> m_buttons;
    QHash<int, QGroupBox*> m_groups;
    QRadioButton* m_amplitude = nullptr;
    QRadioButton* m_distance = nullptr;
    QCheckBox* m_grid = nullptr;
    QCheckBox* m_labels = nullptr;
    QString m_pictureFolder;
    UINT_PTR m_startTimer = 0;
    int m_sceneBuilds = 0;
    bool m_finished = false;
};

namespace views {

// What the post-processing page hands the 3D view: its setup, volume,
// the C-scan view's palette (256 entries) and flipped state, the
// DISTANCE choice, the effective colour threshold of its B-scan and the
// zero-incidence flag. Runs the dialog over the dimmed owner for the X
// range from..to (scan units) and returns its result.
int Open3DView(QWidget* owner, CInstrumentSetup* setup, ScanVolume* volume, const QRgb* palette, bool distance,
               std::int16_t threshold, bool flipped, bool zeroIncidence, float from, float to);

} // namespace views
