/*
 * Turns button presses and wheel steps into calls on the attached viewer. One table ties each
 * command id to its button, its face and its layout slot. The buttons are made on the first
 * resize; from then on a press reaches run(), which calls the viewer, and the viewer's limit mask
 * then decides which zoom and shift buttons stay enabled.
 */
#include "views/CCTL_3DControlPanel.h"

#include "common/Globals.h"
#include "common/CLDBReader.h"
#include "ui/CSmallButton.h"
#include "ui/TouchImages.h"
#include "views/CCTLT_MatrixViewer.h"
#include "views/MatrixViewerModel.h"

#include <QPainter>
#include <QResizeEvent>

namespace {

constexpr int TextReset = 368;

// The position in Faces is also the index into m_buttons and into the rectangles of
// ControlPanelLayout, so the three orders must change together.
struct ButtonFace
{
    int id;
    int icon;        // 0: the text
    int width, height;
};

// In layout order.
constexpr std::array<ButtonFace, 11> Faces = {{
    {CCTL_3DControlPanel::IdReset, 0, 0, 0},
    {CCTL_3DControlPanel::IdZoomIn, 241, 16, 16},
    {CCTL_3DControlPanel::IdZoomOut, 242, 16, 16},
    {CCTL_3DControlPanel::IdPanLeft, 244, 15, 13},
    {CCTL_3DControlPanel::IdPanRight, 245, 15, 13},
    {CCTL_3DControlPanel::IdPanUp, 247, 13, 15},
    {CCTL_3DControlPanel::IdPanDown, 243, 13, 15},
    {CCTL_3DControlPanel::IdTurnLeft, 250, 14, 15},
    {CCTL_3DControlPanel::IdTurnRight, 251, 14, 15},
    {CCTL_3DControlPanel::IdTurnUp, 252, 15, 14},
    {CCTL_3DControlPanel::IdTurnDown, 253, 15, 14},
}};

} // namespace

CCTL_3DControlPanel::CCTL_3DControlPanel(QWidget* parent, int id) : QWidget(parent), m_id(id)
{
    setObjectName(QStringLiteral("panel%1").arg(id));
    for (const ButtonFace& f : Faces)
        OnCommand(UINT(f.id), [this, id = f.id](WORD) { run(id); });
}

CCTL_3DControlPanel::~CCTL_3DControlPanel() = default;

void CCTL_3DControlPanel::SetViewer(CCTLT_MatrixViewer* viewer)
{
    m_viewer = viewer;
    if (m_created)
        UpdateButtons();
}

CSmallButton* CCTL_3DControlPanel::Button(int id) const
{
    for (std::size_t i = 0; i < Faces.size(); ++i)
        if (Faces[i].id == id)
            return m_buttons[i];
    return nullptr;
}

void CCTL_3DControlPanel::createButtons()
{
    for (std::size_t i = 0; i < Faces.size(); ++i) {
        const ButtonFace& f = Faces[i];
        auto* b = new CSmallButton(this, f.id);
        b->setGeometry(0, 0, 50, 50);
        b->SetRepeatInterval(RepeatMs);
        if (f.icon)
            b->SetImage(ui::TouchIcon(f.icon), f.width, f.height);
        else
            b->SetWindowText(LangText(TextReset));
        // Needed because Qt does not show a child by itself when it is added to a parent that is
        // already visible.
        b->show();
        m_buttons[i] = b;
    }
    // Set before the call below, which returns at once while the flag is false.
    m_created = true;
    UpdateButtons();
}

void CCTL_3DControlPanel::layoutButtons()
{
    const std::array<views::PanelRect, 11> r = views::ControlPanelLayout(width(), height());
    // right and bottom are exclusive: left 10 and right 60 give a width of 50.
    for (std::size_t i = 0; i < r.size(); ++i)
        m_buttons[i]->setGeometry(r[i].left, r[i].top, r[i].right - r[i].left, r[i].bottom - r[i].top);
}

void CCTL_3DControlPanel::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    if (!m_created)
        createButtons();
    layoutButtons();
}

void CCTL_3DControlPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), g_style.panelBrush);
}

void CCTL_3DControlPanel::UpdateButtons()
{
    if (!m_created)
        return;
    if (!m_viewer) {
        for (CSmallButton* b : m_buttons)
            b->setEnabled(false);
        return;
    }
    // Bit n belongs to entry n of PanelLimitButtons and a set bit disables it: mask 5 disables
    // entries 0 and 2 and enables the others.
    const std::uint16_t mask = m_viewer->GetLimitMask();
    for (std::size_t bit = 0; bit < views::PanelLimitButtons.size(); ++bit)
        if (CSmallButton* b = Button(views::PanelLimitButtons[bit]))
            b->setEnabled((mask & (1u << bit)) == 0);
}

void CCTL_3DControlPanel::OnWheel(int delta)
{
    if (!m_viewer || delta == 0)
        return;
    // Only the sign of delta counts, so 240 zooms one step just as 120 does. The button's enabled
    // state serves as the limit check.
    CSmallButton* b = Button(delta > 0 ? IdZoomIn : IdZoomOut);
    if (!b || !b->isEnabled())
        return;
    if (delta > 0)
        m_viewer->ZoomIn();
    else
        m_viewer->ZoomOut();
    UpdateButtons();
}

void CCTL_3DControlPanel::run(int id)
{
    if (!m_viewer)
        return;
    CCTLT_MatrixViewer& v = *m_viewer;
    // The buttons speak in screen directions, the viewer in its own axes: left and right shift
    // along Y, up and down along X.
    switch (id) {
    case IdReset: v.ResetView(); break;
    case IdZoomIn: v.ZoomIn(); break;
    case IdZoomOut: v.ZoomOut(); break;
    case IdPanLeft: v.PanYMinus(); break;
    case IdPanRight: v.PanYPlus(); break;
    case IdPanUp: v.PanXPlus(); break;
    case IdPanDown: v.PanXMinus(); break;
    // Turning reaches no limit: the buttons stay as they are.
    case IdTurnLeft: v.IncAzimuth(); return;
    case IdTurnRight: v.DecAzimuth(); return;
    case IdTurnUp: v.IncElevation(); return;
    case IdTurnDown: v.DecElevation(); return;
    default: return;
    }
    UpdateButtons();
}
