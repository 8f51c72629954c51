#pragma once

#include "postproc/RoiEditLogic.h"
#include "ui/CDialogNC.h"

#include <array>
#include <cstdint>

class CAScanPainter;
class CParamControl;
class CSmallButton;

// The gate region editor: gate A (start, width, threshold) of a stored scan
// set on the A-scan of one shot. The opener sets the members below and
// runs it over the dimming window; IDOK means APPLY wrote the gate into the
// setup (and updated its gates), IDCANCEL that nothing changed.
//
//     CDLG_ROIEdit dlg(page);
//     dlg.m_setup = setup;
//     dlg.samples = frame + offset; dlg.sampleCount = count;
//     dlg.zeroIncidence = 1; dlg.defaultStart = ...;
//     if (DoModalOverGray(page, &dlg) == IDOK) ... re-evaluate
class CDLG_ROIEdit : public CDialogNC
{
public:
    static constexpr int IdPreview = 1022;
    static constexpr int IdStart = 1016;
    static constexpr int IdWidth = 1017;
    static constexpr int IdThreshold = 1018;
    static constexpr int IdCancel = 1076;
    static constexpr int IdDefault = 1144;
    static constexpr int IdApply = 1046;
    static constexpr int Width = 465;
    static constexpr int Height = 240;

    // The parent is the owner (the page); the dialog centres on the main
    // window all the same.
    explicit CDLG_ROIEdit(QWidget* parent);
    ~CDLG_ROIEdit() override;

    const std::int16_t* samples = nullptr;
    std::int16_t sampleCount = 400;
    std::int32_t zeroIncidence = 0;
    float defaultStart = 0.0f;
    float defaultWidth = -1.0f;
    std::int16_t defaultThreshold = 0;

    BOOL OnInitDialog() override;
    void OnCancel() override;
    // Enter: APPLY, while allowed.
    void OnOK() override { onApply(); }
    LRESULT OnKeypadKey(WPARAM key, LPARAM);

    postproc::RoiEditLogic& Logic() { return m_logic; }
    CParamControl* Control(int slot) const { return m_controls[static_cast<std::size_t>(slot)]; }
    CSmallButton* Button(int id) const;
    CAScanPainter* Preview() const { return m_preview; }

private:
    void onApply();
    void onDefault();
    void select(int slot);
    void drawGate();
    void showState();
    void finish(int result);

    postproc::RoiEditLogic m_logic;
    CAScanPainter* m_preview;
    std::array<CParamControl*, 3> m_controls{};
    CSmallButton* m_cancel;
    CSmallButton* m_default;
    CSmallButton* m_apply;
    bool m_finished = false;
};
