/*
 * Shows the parameters of a setup's straight probe in a modal dialog, next to a view of its
 * elements that the button panel and the mouse wheel act on. ShowProbe3D stores the setup before
 * it runs the dialog, because OnInitDialog binds the parameter slots and builds the viewer's model
 * from it. From then on the dialog's window handle is attached to the setup's CPulrec, until
 * OnDestroy or the destructor detaches it. The viewer is created only where OpenGL is available,
 * so its pointer may be null throughout.
 */
#include "probeview/CDLG_ProbeShow3D.h"

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "platform/GlView.h"
#include "platform/Messages.h"
#include "probeview/CDLG_ProbeShow2D.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CProbeStraight.h"
#include "setup/CPulrec.h"
#include "setup/PulrecOf.h"
#include "ui/CDLG_GrayDlg.h"
#include "ui/CParamControl.h"
#include "ui/CSmallButton.h"
#include "ui/ParamControlLogic.h"
#include "ui/TouchImages.h"
#include "views/CCTL_3DControlPanel.h"
#include "views/CCTL_MatrixViewer.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QWheelEvent>

#include <vector>

namespace {

constexpr int TextClose = 97;
constexpr int TextTitle = 222;
constexpr int TextExport = 237;
constexpr int TextNoOpenGl = 9591;

// Indexed by slot, like slotRect and slotParamIds, so moving an entry gives that ID to a control
// in another place. The IDs do not ascend: slot 5 has 1036 and slot 6 has 1026.
constexpr std::array<int, CDLG_ProbeShow3D::SlotCount> ControlIds = {
    1016, 1017, 1018, 1019, 1020, 1036, 1026, 1021, 1028, 1027, 1022, 1024, 1025, 1029, 1030, 1031};

// Column 1 spans x 513 - 649 and column 2 x 650 - 785; rows of 40 pixels
// from y 5. Slots 0-5 fill column 1 and slots 8-13 column 2; 6, 7, 14 and
// 15 stay hidden.
QRect slotRect(int slot)
{
    // Both corners given to QRect are inclusive, hence the - 1 and the + 39. Slot 9 is the second
    // row of the right column: x 650 to 784 and y 45 to 84, a field of 135 by 40 pixels.
    const int column = slot < 8 ? 0 : 1;
    const int row = slot % 8;
    const int left = column == 0 ? 513 : 650;
    const int right = column == 0 ? 649 : 785;
    return QRect(QPoint(left, 5 + 40 * row), QPoint(right - 1, 5 + 40 * row + 39));
}

bool slotHidden(int slot)
{
    return slot == 6 || slot == 7 || slot == 14 || slot == 15;
}

std::vector<short> slotParamIds()
{
    // The position in this list is the slot number, so the -1 entries must stay: they keep
    // IdNumOfElem at entry 8, the top of the right column.
    return {CProbeStraight::IdProtectorDelay, CProbeStraight::IdProbeWidth, CProbeStraight::IdDelayLineHeight,
            CProbeStraight::IdDelayLineVel,   -1, -1, -1, -1,
            CProbeStraight::IdNumOfElem,      CProbeStraight::IdProbeOffset, CProbeStraight::IdProbePitch,
            CProbeStraight::IdVPathAngle,     -1, -1, -1, -1};
}

} // namespace

CDLG_ProbeShow3D::CDLG_ProbeShow3D(QWidget* parent)
    : CDialogNC(parent)
    , m_legend(new QLabel(Client()))
    , m_close(new CSmallButton(Client(), IdClose))
    , m_export(new CSmallButton(Client(), IdExport))
    , m_panel(new CCTL_3DControlPanel(Client(), IdPanel))
{
    for (int i = 0; i < SlotCount; ++i)
        m_params[std::size_t(i)] = new CParamControl(Client(), ControlIds[std::size_t(i)]);
    m_legend->setObjectName(QStringLiteral("legend%1").arg(IdLegend));
    QString failure;
    // One of m_viewer and m_noViewer is created here and the other stays null; OnInitDialog gives
    // the one that exists the same rectangle.
    if (platform::GlView::Available(&failure)) {
        m_viewer = new CCTL_MatrixViewer(Client(), IdViewer);
    } else {
        // No OpenGL on this display: a blank viewer and the reason.
        m_noViewer = new QLabel(Client());
        m_noViewer->setAlignment(Qt::AlignCenter);
        m_noViewer->setWordWrap(true);
        m_noViewer->setStyleSheet(QStringLiteral("background: white; color: rgb(0,0,128);"));
        m_noViewer->setText(failure + QStringLiteral("\n") + LangText(TextNoOpenGl));
    }
    OnCommand(IdClose, [this](WORD) { OnOK(); });
    OnCommand(IdExport, [this](WORD) { OnExport(); });
    OnMessage(WM_KEYPAD_KEY, [this](WPARAM k, LPARAM l) { return OnKeypadKey(k, l); });
    OnMessage(WM_VIEW3D_DRAGGING, [this](WPARAM, LPARAM) {
        m_panel->UpdateButtons();
        return LRESULT(0);
    });
}

CDLG_ProbeShow3D::~CDLG_ProbeShow3D()
{
    // OnDestroy detaches the window and then clears m_setup, so a setup is still found here only
    // if OnDestroy has not run.
    if (CPulrec* pulrec = PulrecOf(m_setup))
        pulrec->AttachWindow(0);
}

CSmallButton* CDLG_ProbeShow3D::Button(int id) const
{
    return id == IdClose ? m_close : id == IdExport ? m_export : nullptr;
}

CProbeStraight* CDLG_ProbeShow3D::probe() const
{
    return m_setup ? m_setup->GetProbe() : nullptr;
}

BOOL CDLG_ProbeShow3D::OnInitDialog()
{
    CDialogNC::OnInitDialog();
    CenterOnMainWindow(Width, Height, MoveAllowed);

    if (m_setup) {
        // The table gets its directory, its room for the controls and its single page before the
        // loop below binds anything to it; the page is selected once all slots are bound. Without
        // a setup the controls are still placed, but stay unbound.
        m_paramTable.SetDirectory(&m_setup->GetDirectory());
        m_paramTable.AllocControls(SlotCount);
        m_paramTable.SetPages(1, SlotCount, {slotParamIds()});
    }
    for (int i = 0; i < SlotCount; ++i) {
        CParamControl* c = m_params[std::size_t(i)];
        c->setGeometry(slotRect(i));
        c->CreateLayout(setup::LayoutDisplayOnly);
        if (m_setup)
            m_paramTable.BindControl(c, i);
        c->setVisible(!slotHidden(i));
    }
    if (m_setup)
        m_paramTable.SelectPage(0);

    m_close->setGeometry(QRect(QPoint(5, 395), QPoint(74, 434)));
    m_close->SetWindowText(LangText(TextClose));
    m_close->SetImage(ui::TouchIcon(212), 14, 14);

    // Sizing the panel creates its buttons; the viewer is sized once, before
    // its model is built.
    if (m_viewer)
        m_viewer->setGeometry(ViewerRect);
    else
        m_noViewer->setGeometry(ViewerRect);
    // The viewer, or null without OpenGL, is handed over before the sizing that creates the
    // panel's buttons.
    m_panel->SetViewer(m_viewer);
    m_panel->setGeometry(PanelRect);

    const QRect client = Client()->rect();
    // Centres a 70 by 40 pixel button with 5 pixels free below it. In a client area of 800 by 430,
    // c is 400 and the button covers x 365 to 434 and y 385 to 424.
    const int c = client.width() / 2;
    const int h = client.height();
    m_export->setGeometry(QRect(QPoint(c - 35, h - 45), QPoint(c + 34, h - 6)));
    m_export->SetWindowText(LangText(TextExport));
    m_export->SetImage(ui::TouchIcon(335), 16, 16);

    if (CPulrec* pulrec = PulrecOf(m_setup))
        pulrec->AttachWindow(GetSafeHwnd());

    m_legend->setGeometry(QRect(QPoint(524, 260), QPoint(773, 429)));
    m_legend->setAlignment(Qt::AlignCenter);
    m_legend->setPixmap(QPixmap::fromImage(ProbeLegendPicture()));

    QString title = LangText(TextTitle);
    const CProbeStraight* p = probe();
    if (p && !p->GetName().isEmpty())
        title += QStringLiteral(" : ") + p->GetName();
    SetWindowText(title);

    if (m_viewer) {
        // BuildModel takes no arguments, so the setup and the view type have to be in place before
        // the call.
        m_viewer->setup = m_setup;
        m_viewer->viewType = CCTL_MatrixViewer::TwoRowBlock;
        m_viewer->BuildModel();
    }
    m_panel->UpdateButtons();
    m_exportFolder = g_folders.dataFolder;
    return TRUE;
}

void CDLG_ProbeShow3D::OnDestroy()
{
    CDialogNC::OnDestroy();
    // The order matters: the CPulrec is reached through m_setup, so it is detached before the
    // pointer is cleared. The viewer's own pointer to the setup is cleared too, and from here on
    // probe() returns null and OnExport does nothing.
    if (CPulrec* pulrec = PulrecOf(m_setup))
        pulrec->AttachWindow(0);
    if (m_viewer)
        m_viewer->setup = nullptr;
    m_setup = nullptr;
}

void CDLG_ProbeShow3D::OnExport()
{
    if (const CProbeStraight* p = probe())
        ExportProbe(this, *p, m_exportFolder, QStringLiteral("DBD"), QStringLiteral("dbd"));
}

LRESULT CDLG_ProbeShow3D::OnKeypadKey(WPARAM key, LPARAM)
{
    switch (static_cast<int>(key)) {
    case 8:
    case KEYPAD_ESC:
    // Escape and Enter both end the dialog through OnOK, as the CLOSE button does. Other keys are
    // ignored.
    case KEYPAD_ENTER: OnOK(); break;
    default: break;
    }
    return 0;
}

void CDLG_ProbeShow3D::redrawViewer()
{
    if (m_viewer)
        m_viewer->Redraw();
}

void CDLG_ProbeShow3D::showEvent(QShowEvent* e)
{
    CDialogNC::showEvent(e);
    // The front-panel keys reach the dialog also where no window manager
    // gives it the focus (the touch menu that opened it has gone).
    activateWindow();
    redrawViewer();
}

void CDLG_ProbeShow3D::OnActivate(bool active)
{
    CDialogNC::OnActivate(active);
    if (active)
        redrawViewer();
}

void CDLG_ProbeShow3D::wheelEvent(QWheelEvent* e)
{
    // Qt gives the angle in eighths of a degree, 120 for one notch of a common mouse wheel.
    // Accepting the event keeps it from going on to the parent widget.
    m_panel->OnWheel(e->angleDelta().y());
    e->accept();
}

void CDLG_ProbeShow3D::mouseMoveEvent(QMouseEvent* e)
{
    // A drag that left the viewer ends at the first move over the dialog.
    if (m_viewer)
        m_viewer->EndDrag();
    CDialogNC::mouseMoveEvent(e);
}

void ShowProbe3D(QWidget* owner, CInstrumentSetup* setup)
{
    CDLG_ProbeShow3D dlg(DialogOwner(owner));
    // Must precede the modal run, since OnInitDialog reads it. The dialog keeps the bare pointer,
    // so the setup has to live until the run returns.
    dlg.m_setup = setup;
    DoModalOverGray(owner, &dlg);
}
