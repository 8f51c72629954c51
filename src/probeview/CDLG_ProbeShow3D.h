#pragma once

#include "ui/CDialogNC.h"
#include "ui/CParamPageTable.h"

#include <QString>

#include <array>

class CCTL_3DControlPanel;
class CCTL_MatrixViewer;
class CInstrumentSetup;
class CParamControl;
class CProbeStraight;
class CSmallButton;
class QLabel;

// The probe of a two-row setup: its parameters read-only, the legend
// picture, the element viewer with its button panel and EXPORT, which
// writes the probe to a ".dbd" file.
//
//     CDLG_ProbeShow3D dlg(page);
//     dlg.m_setup = setup;
//     DoModalOverGray(owner, &dlg);
//
// On a display without OpenGL the dialog says so in place of the viewer and
// the panel's buttons stay disabled.
class CDLG_ProbeShow3D : public CDialogNC
{
public:
    static constexpr int Width = 800;
    static constexpr int Height = 470;
    static constexpr int SlotCount = 16;
    static constexpr int IdClose = 1009;
    static constexpr int IdExport = 1366;
    static constexpr int IdLegend = 312;
    static constexpr int IdViewer = 1065;
    static constexpr int IdPanel = 1085;
    static constexpr QRect ViewerRect{5, 5, 507, 241};
    static constexpr QRect PanelRect{85, 246, 345, 88};

    explicit CDLG_ProbeShow3D(QWidget* parent);
    ~CDLG_ProbeShow3D() override;

    BOOL OnInitDialog() override;
    // Asks for a file name and writes the probe export there.
    void OnExport();

    const QString& ExportFolder() const { return m_exportFolder; }
    CParamControl* ParamControl(int slot) const { return m_params[std::size_t(slot)]; }
    CSmallButton* Button(int id) const;
    QLabel* Legend() const { return m_legend; }
    // Null on a display without OpenGL.
    CCTL_MatrixViewer* Viewer() const { return m_viewer; }
    CCTL_3DControlPanel* Panel() const { return m_panel; }

protected:
    void OnDestroy() override;
    void OnActivate(bool active) override;
    void showEvent(QShowEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    LRESULT OnKeypadKey(WPARAM key, LPARAM);
    CProbeStraight* probe() const;
    void redrawViewer();

    std::array<CParamControl*, SlotCount> m_params{};
    CParamPageTable m_paramTable;
    QLabel* m_legend;
    CSmallButton* m_close;
    CSmallButton* m_export;
    CCTL_MatrixViewer* m_viewer = nullptr;
    QLabel* m_noViewer = nullptr;
    CCTL_3DControlPanel* m_panel;
    QString m_exportFolder;
};

// View -> Probe of the post-processing page for a two-row setup: runs the
// dialog modally over the owner.
void ShowProbe3D(QWidget* owner, CInstrumentSetup* setup);
