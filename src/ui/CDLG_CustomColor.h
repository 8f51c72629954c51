#pragma once

#include "common/LeavableRead.h"
#include "palette/PaletteEditorModel.h"
#include "ui/CDialogNC.h"

#include <QHash>
#include <QImage>

#include <array>

class CInstrumentSetup;
class CSmallButton;
class QLabel;
class QSlider;

// The palette editor: one parameter set of a setup's palette (number of
// colours, origin, interval, the set's limits, a custom colour table) with
// a live colour bar, DEFAULT, OPEN, SAVE, CANCEL and APPLY. The rules live in
// palette::PaletteEditorModel; the dialog shows it and feeds it.
//
//     CDLG_CustomColor dlg(setup, dacSet, kind, 0, 0.0f, 0.0f);
//     dlg.PresetCustomTable(...);              // the page's custom choice
//     if (DoModalOverGray(this, &dlg) == 1) { dlg.GetKind(); dlg.UsesCustomTable(); }
//     pulrec->AttachWindow(GetSafeHwnd());     // the editor took that role
class CDLG_CustomColor : public CDialogNC
{
public:
    static constexpr int Width = 580;
    static constexpr int Height = 405;
    static constexpr QPoint PreviewOrigin{5, 5};

    // Language texts of the failed save (the writer's reason in %2).
    static constexpr int TextSaveFailed = 9520;

    // dacSet: 1 edits the DAC set, 0 the linear one. kind: the caller's
    // palette kind. With showDistanceScale the bar gets a distance scale
    // from distanceStart over distanceSpan (the setup's length unit).
    CDLG_CustomColor(CInstrumentSetup* setup, int dacSet, int kind, int showDistanceScale, float distanceStart,
                     float distanceSpan, QWidget* parent = nullptr);
    ~CDLG_CustomColor() override;

    // Before the run: the caller's custom table for the edited set.
    void PresetCustomTable(int inUse, int numColors, const std::array<COLORREF, 256>& colors);

    BOOL OnInitDialog() override;
    void OnCancel() override;
    void OnOK() override { OnApply(); }

    void OnOpen();
    void OnSave();
    void OnDefault();
    void OnApply();
    LRESULT OnKeypadKey(WPARAM key, LPARAM);

    // After the run: what the caller applies to its colouring choice.
    int GetKind() const { return m_model.Work().kind; }
    int UsesCustomTable() const { return m_model.Work().useCustom; }

    const palette::PaletteEditorModel& Model() const { return m_model; }
    // Open's file is being read.
    bool Reading() const { return m_read.Running(); }
    // How Open reads its file, on a thread of its own (a test holds the
    // read up with its own).
    std::function<FileBytes(const QString& path, const std::atomic<bool>& left)> readFile =
        [](const QString& path, const std::atomic<bool>& left) { return palette::ReadPaletteFileBytes(path, &left); };
    CSmallButton* Button(int id) const { return m_buttons.value(id); }
    QSlider* Slider() const { return m_slider; }
    QLabel* NumberLabel() const { return m_number; }
    // The preview as last drawn (bitmap coordinates).
    const QImage& Preview() const { return m_preview; }

    // The distance scale over the bar.
    struct DistanceScale
    {
        bool show = false;
        float start = 0.0f;
        float span = 0.0f;
        bool inches = false;
    };
    // The 560 x 190 preview of a working copy with that colour table.
    static QImage DrawPreview(const palette::PaletteWorkingCopy& work, const std::array<COLORREF, 256>& table,
                              const DistanceScale& distance);

protected:
    void OnPaintClient(QPainter& painter) override;
    void OnDestroy() override;

private:
    // The file to open and the path to save to; empty when the operator
    // cancelled.
    QString ChooseOpenFile();
    QString ChooseSaveFile(const QString& proposedName);
    void layoutControls();
    void limitStep(int id);
    void stepperChanged();
    void numberChanged();
    void updateEnables();
    void redraw();
    void updateTitle();
    void onSliderAction(int action);
    void finish(int result);
    // Open's file, read: into the working copy, or refused.
    void showOpened(const QString& path, const FileBytes& read);

    palette::PaletteEditorModel m_model;
    CInstrumentSetup* m_editedSetup;
    DistanceScale m_distance;
    QImage m_preview;
    QHash<int, CSmallButton*> m_buttons;
    QSlider* m_slider = nullptr;
    QLabel* m_number = nullptr;
    QList<QLabel*> m_labels;
    bool m_finished = false;
    // Open's read, which the operator can leave with Esc.
    LeavableRead m_read;
};
