#pragma once

#include "defectsui/DefectBoxEdit.h"
#include "ui/CDialogNC.h"

#include <array>

class CCTL_DefectsView;
class CParamControl;
class CSmallButton;
struct DefectRecord;
struct ScanVolume;

// The box of one defect in six parameters: start and end in length, width
// and depth, in the setup's unit. Every change shows on the defect map as a
// dotted box; APPLY writes the box into the record and marks it edited,
// CANCEL (or Esc) leaves the record alone. The list dialog recomputes the
// defect afterwards either way.
//
//     CDLG_DefectsMove dlg(this);
//     dlg.m_setup = setup; dlg.volume = volume; dlg.map = map; dlg.record = r;
//     if (dlg.DoModal() != 0) ... recompute r from its box
//
// Keys: F1..F6 select a parameter (again: its next step size), the arrows
// step it, F8/Enter APPLY, Esc CANCEL.
class CDLG_DefectsMove : public CDialogNC
{
public:
    static constexpr int ControlIds[defectsui::BoxParamCount] = {1016, 1017, 1018, 1019, 1020, 1036};
    static constexpr int CancelId = 1076;
    static constexpr int ApplyId = 1046;
    static constexpr int Width = 265;
    static constexpr int Height = 325;

    explicit CDLG_DefectsMove(QWidget* parent = nullptr);
    ~CDLG_DefectsMove() override;

    // Inputs, set before the run.
    ScanVolume* volume = nullptr;
    CCTL_DefectsView* map = nullptr;
    DefectRecord* record = nullptr;

    BOOL OnInitDialog() override;
    void OnApply();
    void OnCancel() override;
    void OnOK() override { OnApply(); }

    void ApplyBoxLimits();
    void ShowPreviewBox(bool scrollToStart, bool scrollToEnd);

    const defectsui::BoxIndices& Box() const { return m_box; }
    const CPulrecParam& Param(int i) const { return m_params[std::size_t(i)]; }
    CParamControl* Control(int i) const { return m_controls[std::size_t(i)]; }
    int Selected() const { return m_selected; }

protected:
    void OnDestroy() override;

private:
    LRESULT OnParamChanged(WPARAM index, LPARAM);
    LRESULT OnParamControlTouched(WPARAM index, LPARAM);
    LRESULT OnKeypadKey(WPARAM key, LPARAM);
    void Select(int index);
    void PressControlButton(int buttonId);

    defectsui::BoxParams m_params;
    std::array<CParamControl*, defectsui::BoxParamCount> m_controls{};
    CSmallButton* m_cancel = nullptr;
    CSmallButton* m_apply = nullptr;
    defectsui::BoxIndices m_box;
    int m_selected = 0;
    bool m_guard = false;
    bool m_finished = false;
};
