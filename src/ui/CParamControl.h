#pragma once

#include "platform/MessageWindow.h"
#include "ui/ParamControlLogic.h"

#include <QImage>
#include <QWidget>

class CPulrecParam;
class CParamCollection;
class CSmallButton;

// The touch tile that shows one parameter record: a small top line with the
// step size and the label, a large value line, and (layouts 1 and 2) the
// decrease, step-size and increase buttons. A double tap opens the number
// pad. Window class "VOVERControl".
//
// Messages: the bound record sends WM_PARAM_CHANGED / WM_PARAM_REFRESH /
// WM_PARAM_FLAGS_CHANGED; the control sends WM_PARAM_CONTROL_TOUCHED
// (slot, set), WM_PARAM_CHANGED (record index, this; direct mode only) and
// WM_REPEAT_STOPPED (record index, 0) to its parent window and posts
// WM_PARAM_EDIT_DEFERRED to itself.
class CParamControl : public QWidget, public platform::MessageWindow
{
public:
    static constexpr const char* ClassName = "VOVERControl";

    // createdDisabled: the page's template made the control disabled; it is
    // enabled and draws a one-pixel top line instead.
    explicit CParamControl(QWidget* parent = nullptr, int id = 0, bool createdDisabled = false);
    ~CParamControl() override;

    // Creates the buttons for layouts 1 and 2 and lays the control out.
    void CreateLayout(int layout);
    void SetParam(CPulrecParam* param);
    void SetSlot(int n);
    void SetHighlight(bool on);
    // Shows text in place of the value until the next redraw.
    void ShowText(const QString& text);
    // Shows text in place of the value from now on, through every redraw;
    // a null text shows the value again.
    void KeepText(const QString& text);
    const QString& KeptText() const { return m_keptText; }

    CPulrecParam* GetParam() const { return m_param; }
    CParamCollection* GetSet() const { return m_set; }
    void SetSet(CParamCollection* set) { m_set = set; }
    bool IsDirect() const { return m_direct != 0; }
    void SetDirect(bool direct) { m_direct = direct ? 1 : 0; }
    int GetSlot() const { return m_slot; }
    bool IsHighlighted() const { return m_highlighted != 0; }
    short GetLayout() const { return m_layout; }
    bool HasTopBorder() const { return m_topBorder != 0; }
    int GetButtonsLeft() const { return m_buttonsLeft; }
    // The buttons (null for the display-only layout or before the layout).
    CSmallButton* IncreaseButton() const { return m_increaseButton; }
    CSmallButton* DecreaseButton() const { return m_decreaseButton; }
    CSmallButton* StepButton() const { return m_stepButton; }
    const setup::ParamControlGeometry& Geometry() const { return m_geometry; }

    // The tile as it is drawn (buttons excluded).
    QImage Render() const;

protected:
    // Runs the number pad modally over the dimmed page; true with the typed
    // value on APPLY.
    virtual bool RunNumberPad(double& value, const QString& title, int decimals);

    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void OnDestroy() override;

private:
    void createButtons();
    void placeButtons();
    void updateButtons();
    void updateStepIcon();
    void rebuildBackground();
    HWND parentHwnd() const;
    void sendTouched();
    void onButton(int id);
    LRESULT OnParamChanged(WPARAM, LPARAM);
    LRESULT OnParamRefresh(WPARAM, LPARAM);
    LRESULT OnParamFlagsChanged(WPARAM, LPARAM);
    LRESULT OnRepeatStopped(WPARAM, LPARAM);
    LRESULT OnEditDeferred(WPARAM, LPARAM);

    CSmallButton* m_decreaseButton = nullptr;
    CSmallButton* m_increaseButton = nullptr;
    CSmallButton* m_stepButton = nullptr;
    CParamCollection* m_set = nullptr;
    int m_highlighted = 0;
    CPulrecParam* m_param = nullptr;
    QImage m_background;
    int m_topBorder = 0;
    int m_direct = 0;
    int m_buttonsLeft = 0;
    int m_width = 0;
    int m_height = 0;
    int m_lineHeight = 0;
    int m_slot = -1;
    short m_layout = setup::LayoutNone;
    bool m_laidOutByPage = false;
    setup::ParamControlGeometry m_geometry;
    QString m_overrideText;
    bool m_showOverride = false;
    QString m_keptText;
};
