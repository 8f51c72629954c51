#pragma once

#include "setup/CPulrecParam.h"
#include "ui/CDialogNC.h"

#include <array>

class CCTLT_CScan;
class CInstrumentSetup;
class CParamControl;
class CSmallButton;
class QCheckBox;

// Sets the C-scan view's scale: the Y width in the view height, the X
// length across it, and whether the length follows the width so that the
// view keeps its proportions. The caller sets the members below, runs the
// dialog and reads them (and the two parameters) back on IDOK.
class CDLG_ScanViewProp : public CDialogNC
{
public:
    static constexpr int IdWidth = 1016;
    static constexpr int IdLength = 1017;
    static constexpr int IdProportional = 1364;
    static constexpr int IdCancel = 1076;
    static constexpr int IdApply = 1046;

    explicit CDLG_ScanViewProp(QWidget* parent = nullptr);
    ~CDLG_ScanViewProp() override;

    BOOL OnInitDialog() override;
    LRESULT OnPanelKey(WPARAM key, LPARAM);

    // VIEW SETTINGS of a C-scan page: the dialog starts from the view's
    // scale as it is now (the Y width in its height, the length across
    // it, its width / height in pixels) and the page's proportional flag.
    void StartFrom(const CCTLT_CScan& view, CInstrumentSetup* setup, BOOL pageProportional, float lengthMax,
                   float widthMax);
    // After APPLY: the page keeps the proportional tick as its flag, the
    // view shows the chosen probe lines and length (a value the operator
    // left as shown leaves the view's as it is).
    void ApplyTo(CCTLT_CScan& view, BOOL& pageProportional);

    BOOL proportional = 0;
    float viewedWidth = 1.0f;
    float viewedLength = 1.0f;
    float aspect = 1.0f;
    float lengthMaximum = 1.0f;
    float widthMaximum = 1.0f;

    CPulrecParam& ViewedWidth() { return m_params[0]; }
    CPulrecParam& ViewedLength() { return m_params[1]; }
    QCheckBox* ProportionalBox() const { return m_proportionalBox; }
    CParamControl* Control(int slot) const { return m_controls[static_cast<std::size_t>(slot & 1)]; }
    int Selected() const { return m_selected; }

private:
    void buildParams();
    void select(int slot);
    void followWidth();
    void onProportional();
    void apply();

    std::array<CPulrecParam, 2> m_params;
    std::array<CParamControl*, 2> m_controls{};
    QCheckBox* m_proportionalBox;
    CSmallButton* m_cancel;
    CSmallButton* m_apply;
    int m_selected = 0;
    bool m_initialising = false;
    float m_lastWidth = 0.0f;
    // The page's probe line width, which its view counts lines in.
    float m_pageLineWidth = 0.0f;
    bool m_inch = false;   // the page's unit, for what the dialog tells after it ended
    // The width and length the dialog showed when it opened; while it has
    // not opened every value is new.
    float m_shownWidth = -1.0f;
    float m_shownLength = -1.0f;
};
