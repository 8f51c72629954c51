#pragma once

#include "platform/MessageWindow.h"

#include <QWidget>

#include <array>

class CCTLT_MatrixViewer;
class CSmallButton;

// The eleven touch buttons that drive an element viewer: RESET, zoom in and
// out, a cross that shifts and a cross that turns the view. Held, a button
// repeats every 100 ms; a button whose limit the view has reached is
// disabled. Without a viewer every button is disabled.
class CCTL_3DControlPanel : public QWidget, public platform::MessageWindow
{
public:
    static constexpr int IdReset = 9473;
    static constexpr int IdZoomIn = 9474;
    static constexpr int IdZoomOut = 9475;
    static constexpr int IdPanLeft = 9476;
    static constexpr int IdPanRight = 9477;
    static constexpr int IdPanUp = 9478;
    static constexpr int IdPanDown = 9479;
    static constexpr int IdTurnLeft = 9480;
    static constexpr int IdTurnRight = 9481;
    static constexpr int IdTurnUp = 9482;
    static constexpr int IdTurnDown = 9483;
    static constexpr int RepeatMs = 100;

    explicit CCTL_3DControlPanel(QWidget* parent = nullptr, int id = 1085);
    ~CCTL_3DControlPanel() override;

    // The viewer the buttons drive; set before the panel is first sized.
    void SetViewer(CCTLT_MatrixViewer* viewer);
    CCTLT_MatrixViewer* Viewer() const { return m_viewer; }

    // Enables each zoom and shift button unless the viewer's limit for it
    // is reached.
    void UpdateButtons();
    // The mouse wheel: up zooms in, down zooms out, each only while its
    // button is enabled.
    void OnWheel(int delta);

    CSmallButton* Button(int id) const;
    bool ButtonsCreated() const { return m_created; }
    int GetDlgCtrlID() const { return m_id; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void createButtons();
    void layoutButtons();
    void run(int id);

    int m_id;
    CCTLT_MatrixViewer* m_viewer = nullptr;
    std::array<CSmallButton*, 11> m_buttons{};
    bool m_created = false;
};
