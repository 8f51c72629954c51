/*
 * Runs the modal dialog around the 3D viewer: buttons, wheel and check boxes change the viewer's
 * camera, colour mapping and switches, and the view can be saved as a picture or printed.
 * Open3DView fills the record before the modal loop starts; OnInitDialog then puts its rows in
 * order, sets the default camera and asks for the scene. A camera change goes through the same
 * steps each time: change the field, UpdateCamera, Draw. Without OpenGL m_viewer stays null, the
 * record lives in m_pending and the viewer's handlers return early. The grid and label switches
 * are read from the registry at the start and stored on closing.
 */
#include "views/CDLG_3DView.h"

#include "common/CLDBReader.h"
#include "common/FileHelpers.h"
#include "common/Globals.h"
#include "common/ShowMessage.h"
#include "cscan/ScanVolume.h"
#include "platform/AtomicFile.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "platform/RegKey.h"
#include "report/CPrinter.h"
#include "setup/CInstrumentSetup.h"
#include "ui/CDLG_GrayDlg.h"
#include "ui/CFileDialogEx.h"
#include "ui/CSmallButton.h"
#include "ui/ReportTarget.h"
#include "ui/TouchImages.h"
#include "ui/TouchStyle.h"
#include "views/CCTL_3DViewer.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QImageWriter>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>
#include <QWheelEvent>

namespace {

constexpr int TextZoom = 188;
constexpr int TextShift = 363;
constexpr int TextTurn = 364;
constexpr int TextMapping = 365;
constexpr int TextAmplitude = 280;
constexpr int TextDistance = 321;
constexpr int TextShowGrid = 366;
constexpr int TextShowLabels = 367;
constexpr int TextSave = 4;
constexpr int TextPrint = 100;
constexpr int TextClose = 97;
constexpr int TextReset = 368;
constexpr int TextCaption = 340;
constexpr int TextFileTitle = 124;
constexpr int TextSaveFailed = 950;
constexpr int TextSaveFailedDetail = 9590;
constexpr int TextNoOpenGl = 9591;

const char* const ProgramCaption = "TARVEN Kelmora";
const char16_t* const ParamsKey = u"Software\\TARVEN\\Kelmora\\3DViewParams\\";
constexpr int RepeatMs = 100;
// Zoom runs from 0 to 1, so the whole range takes 40 steps; the pan range from -1 to 1 takes 40
// steps of PanStep as well.
constexpr float ZoomStep = 0.025f;
constexpr float PanStep = 0.05f;
constexpr int TurnStep = 5;

enum class Glyph { Print, Close, Reset };

// The pictures of the dialog's buttons, drawn here.
QIcon glyphIcon(Glyph g, int w, int h)
{
    // The pixmap has twice the asked size and the painter is scaled by 2, so the shapes below use
    // w by h coordinates and still get the finer resolution.
    QPixmap pm(w * 2, h * 2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(2.0, 2.0);
    const QColor navy(0x00, 0x00, 0x80);
    p.setPen(QPen(navy, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(navy);
    switch (g) {
    case Glyph::Print:
        p.setBrush(QColor(0xD2, 0xDD, 0xEB));
        p.drawRect(QRectF(1, h * 0.4, w - 2, h * 0.4));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(w * 0.25, 1, w * 0.5, h * 0.4));
        p.drawRect(QRectF(w * 0.25, h * 0.65, w * 0.5, h * 0.33));
        break;
    case Glyph::Close:
        p.setPen(QPen(QColor(0xB0, 0x10, 0x10), 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(2, 2), QPointF(w - 2, h - 2));
        p.drawLine(QPointF(w - 2, 2), QPointF(2, h - 2));
        break;
    // Leaves the function with a ready-made icon; the empty pixmap is dropped. The painter was
    // declared after the pixmap, so it is destroyed before it.
    case Glyph::Reset: return ui::TouchIcon(214);
    }
    p.end();
    return QIcon(pm);
}

CDLG_3DView::ReportOutput& outputSlot()
{
    // One slot for the whole program, made on first use. While it is empty, OnPrint asks for a
    // target instead.
    static CDLG_3DView::ReportOutput output;
    return output;
}

// The folder part of a path with its separator: "" for no path.
QString folderOf(const QString& path)
{
    const QString local = platform::Folders::toLocal(path);
    // "/data/a.jpg" gives "/data/"; a name without a slash gives an empty string.
    const int cut = local.lastIndexOf(u'/');
    return cut < 0 ? QString() : local.left(cut + 1);
}

} // namespace

CDLG_3DView::CDLG_3DView(QWidget* parent) : CDialogNC(parent)
{
    // The viewer is made here, in the constructor, so that Record() already returns the viewer's
    // own record when Open3DView fills it before the modal loop.
    createControls();
    OnMessage(WM_KEYPAD_KEY, [this](WPARAM k, LPARAM l) { return OnKeypadKey(k, l); });
    // The button steps draw with TRUE; when the repeat ends one full frame follows, and the dialog
    // takes the focus back from the button.
    OnMessage(WM_REPEAT_STOPPED, [this](WPARAM, LPARAM) {
        drawFull();
        setFocus();
        return LRESULT(0);
    });
    OnMessage(WM_VIEW3D_DRAGGING, [this](WPARAM, LPARAM) {
        UpdateButtons();
        return LRESULT(0);
    });
    OnMessage(WM_VIEW3D_RESET, [this](WPARAM, LPARAM) {
        OnReset();
        return LRESULT(0);
    });
    OnCommand(IdZoomIn, [this](WORD) { OnZoom(true); });
    OnCommand(IdZoomOut, [this](WORD) { OnZoom(false); });
    // The id is captured by value, so each button keeps its own after the loop has ended.
    for (int id : {IdShiftLeft, IdShiftRight, IdShiftUp, IdShiftDown})
        OnCommand(UINT(id), [this, id](WORD) { OnShift(id); });
    for (int id : {IdTurnLeft, IdTurnRight, IdTurnUp, IdTurnDown})
        OnCommand(UINT(id), [this, id](WORD) { OnTurn(id); });
    OnCommand(IdSave, [this](WORD) { OnSave(); });
    OnCommand(IdPrint, [this](WORD) { OnPrint(); });
    OnCommand(IdClose, [this](WORD) { OnClose(); });
    OnCommand(IdReset, [this](WORD) { OnReset(); });
}

CDLG_3DView::~CDLG_3DView() = default;

views::View3DRecord& CDLG_3DView::Record()
{
    // Callers may hold the reference: the choice between the two records is settled once the
    // controls exist.
    return m_viewer ? m_viewer->record : m_pending;
}

QCheckBox* CDLG_3DView::Check(int id) const
{
    // Null for an id that is neither of the two, so callers with other ids must check.
    return id == IdShowGrid ? m_grid : id == IdShowLabels ? m_labels : nullptr;
}

QRadioButton* CDLG_3DView::Radio(int id) const
{
    return id == IdAmplitude ? m_amplitude : id == IdDistance ? m_distance : nullptr;
}

void CDLG_3DView::createControls()
{
    QWidget* client = Client();
    const QFont bold = g_fonts.fontBold ? *g_fonts.fontBold : QFont();
    auto group = [&](int id, QRect r) {
        auto* g = new QGroupBox(client);
        g->setGeometry(r);
        g->setFont(bold);
        // No theme: the navy text colour applies.
        g->setStyleSheet(QStringLiteral("QGroupBox { color: rgb(0,0,128); border: 1px solid rgb(160,170,200);"
                                        " margin-top: 8px; } QGroupBox::title { subcontrol-origin: margin; left: 6px; }"));
        // The frames are siblings of the buttons, not their parents; at the bottom of the stack
        // they neither cover them nor take their clicks.
        g->lower();
        m_groups.insert(id, g);
    };
    // A QRect made from two points includes the second one: this group is 71 pixels wide and 101
    // high.
    group(IdZoomGroup, QRect(QPoint(5, 5), QPoint(75, 105)));
    group(IdShiftGroup, QRect(QPoint(80, 5), QPoint(200, 105)));
    group(IdTurnGroup, QRect(QPoint(205, 5), QPoint(325, 105)));
    group(IdMappingGroup, QRect(QPoint(330, 5), QPoint(430, 65)));

    auto button = [&](int id, QRect r, QIcon icon, int w, int h, bool repeats) {
        auto* b = new CSmallButton(client, id);
        b->setGeometry(r);
        b->SetImage(icon, w, h);
        if (repeats)
            b->repeatInterval = RepeatMs;
        m_buttons.insert(id, b);
        return b;
    };
    button(IdZoomIn, QRect(QPoint(10, 22), QPoint(70, 60)), ui::TouchIcon(241), 16, 16, true);
    button(IdZoomOut, QRect(QPoint(10, 63), QPoint(70, 101)), ui::TouchIcon(242), 16, 16, true);
    // The empty rectangles of the shift and turn buttons are filled in by layoutCross below.
    button(IdShiftLeft, QRect(), ui::TouchIcon(244), 15, 13, true);
    button(IdShiftRight, QRect(), ui::TouchIcon(245), 15, 13, true);
    button(IdShiftUp, QRect(), ui::TouchIcon(247), 13, 15, true);
    button(IdShiftDown, QRect(), ui::TouchIcon(243), 13, 15, true);
    button(IdTurnLeft, QRect(), ui::TouchIcon(250), 14, 15, true);
    button(IdTurnRight, QRect(), ui::TouchIcon(251), 14, 15, true);
    button(IdTurnUp, QRect(), ui::TouchIcon(252), 15, 14, true);
    button(IdTurnDown, QRect(), ui::TouchIcon(253), 15, 14, true);
    // layoutCross looks the buttons up in m_buttons, so it must run after they have been inserted.
    layoutCross(IdShiftGroup, IdShiftLeft, IdShiftRight, IdShiftUp, IdShiftDown, QRect(QPoint(80, 5), QPoint(200, 105)));
    layoutCross(IdTurnGroup, IdTurnLeft, IdTurnRight, IdTurnUp, IdTurnDown, QRect(QPoint(205, 5), QPoint(325, 105)));
    button(IdSave, QRect(QPoint(565, 5), QPoint(635, 45)), ui::TouchIcon(170), 14, 15, false);
    button(IdPrint, QRect(QPoint(640, 5), QPoint(710, 45)), glyphIcon(Glyph::Print, 16, 14), 16, 14, false);
    button(IdClose, QRect(QPoint(715, 5), QPoint(785, 45)), glyphIcon(Glyph::Close, 14, 14), 14, 14, false);
    button(IdReset, QRect(QPoint(565, 50), QPoint(710, 90)), glyphIcon(Glyph::Reset, 14, 14), 14, 14, false);

    m_amplitude = new QRadioButton(client);
    m_amplitude->setGeometry(QRect(QPoint(335, 25), QPoint(425, 40)));
    m_distance = new QRadioButton(client);
    m_distance->setGeometry(QRect(QPoint(335, 45), QPoint(425, 60)));
    m_grid = new QCheckBox(client);
    m_grid->setGeometry(QRect(QPoint(335, 70), QPoint(470, 85)));
    m_labels = new QCheckBox(client);
    m_labels->setGeometry(QRect(QPoint(335, 90), QPoint(470, 105)));
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{m_amplitude, m_distance, m_grid, m_labels}) {
        b->setFont(bold);
        ui::SetNavyText(b);
        // A click on these boxes leaves the focus where it is, so the keys keep going there.
        b->setFocusPolicy(Qt::NoFocus);
    }
    // clicked comes from the operator's click and not from setChecked, so OnInitDialog,
    // loadSwitches and OnMapping can set the boxes without starting these handlers.
    connect(m_amplitude, &QRadioButton::clicked, this, [this] { OnMapping(0); });
    connect(m_distance, &QRadioButton::clicked, this, [this] { OnMapping(1); });
    connect(m_grid, &QCheckBox::clicked, this, [this] { OnShowGrid(); });
    connect(m_labels, &QCheckBox::clicked, this, [this] { OnShowLabels(); });

    const QRect viewerRect(QPoint(5, 110), QPoint(785, 565));
    QString failure;
    // The viewer may be created only when OpenGL is available. This test decides for the life of
    // the dialog whether m_viewer is set, which is why the handlers check it.
    if (platform::GlView::Available(&failure)) {
        m_viewer = new CCTL_3DViewer(client, IdViewer);
        m_viewer->setGeometry(viewerRect);
    } else {
        // No OpenGL on this display: a blank viewer and the reason.
        m_noViewer = new QLabel(client);
        m_noViewer->setGeometry(viewerRect);
        m_noViewer->setAlignment(Qt::AlignCenter);
        m_noViewer->setWordWrap(true);
        m_noViewer->setStyleSheet(QStringLiteral("background: white; color: rgb(0,0,128);"));
        m_noViewer->setText(failure + QStringLiteral("\n") + LangText(TextNoOpenGl));
    }
}

// Places four buttons as a cross in the group g. For the shift group, top 5 and bottom 105,
// innerTop is 21 and innerHeight 81, so the middle row starts at 49, the upper button at 49 - 24 =
// 25 and the lower one at 25 + 48 = 73. With a height of 24 the three rows just touch. Across, the
// buttons start at 84, 123 and 163. The buttons must already be in m_buttons.
void CDLG_3DView::layoutCross(int, int left, int right, int up, int down, QRect g)
{
    constexpr int W = 34, H = 24;
    const int innerTop = g.top() + 16, innerHeight = g.bottom() - 3 - innerTop;
    const int rowTop = innerTop + (innerHeight - H) / 2;
    const int topTop = rowTop - int(0.3 * innerHeight);
    const int bottomTop = topTop + int(0.6 * innerHeight);
    const int centreLeft = (g.left() + g.right() + 1) / 2 - W / 2;
    m_buttons.value(left)->setGeometry(g.left() + 4, rowTop, W, H);
    m_buttons.value(right)->setGeometry(g.right() - 3 - W, rowTop, W, H);
    m_buttons.value(up)->setGeometry(centreLeft, topTop, W, H);
    m_buttons.value(down)->setGeometry(centreLeft, bottomTop, W, H);
}

BOOL CDLG_3DView::OnInitDialog()
{
    CDialogNC::OnInitDialog();
    CenterOnMainWindow(Width, Height, PositionLocked);
    // The first save proposes the folder of the setup file; without a setup the folder is empty.
    m_pictureFolder = m_setup ? folderOf(m_setup->GetFilePath(true)) : QString();

    m_groups.value(IdZoomGroup)->setTitle(LangText(TextZoom));
    m_groups.value(IdShiftGroup)->setTitle(LangText(TextShift));
    m_groups.value(IdTurnGroup)->setTitle(LangText(TextTurn));
    m_groups.value(IdMappingGroup)->setTitle(LangText(TextMapping));
    m_amplitude->setText(LangText(TextAmplitude));
    m_distance->setText(LangText(TextDistance));
    m_grid->setText(LangText(TextShowGrid));
    m_labels->setText(LangText(TextShowLabels));
    m_buttons.value(IdSave)->SetWindowText(LangText(TextSave));
    m_buttons.value(IdPrint)->SetWindowText(LangText(TextPrint));
    m_buttons.value(IdClose)->SetWindowText(LangText(TextClose));
    m_buttons.value(IdReset)->SetWindowText(LangText(TextReset));
    for (CSmallButton* b : m_buttons) {
        b->RebuildImages();
        b->update();
    }

    // The rows are put in order before rebuild, because the scene is built from this record.
    // Without a volume the row count is 0.
    views::View3DRecord& r = Record();
    const int rows = r.volume ? r.volume->rows : 0;
    views::NormalizeRowRange(r.rowStart, r.rowEnd, rows);
    (r.mapping == 1 ? m_distance : m_amplitude)->setChecked(true);
    if (m_viewer) {
        // The camera is set before the viewer is shown, so that the first frame already has the
        // default view for this orientation.
        m_viewer->camera = views::ViewerCamera();
        views::SetDefaultView(m_viewer->camera, r.flipped != 0);
        // The context comes with the first layout: build once it is there.
        m_viewer->show();
        rebuild();
    }
    // Keys are directed to this window; the code sets this again after each dialog opened from
    // here.
    g_windows.keyTargetWnd = GetSafeHwnd();
    loadSwitches();
    SetWindowText(LangText(TextCaption));
    // Fires once, after 50 ms, when the dialog is up: OnTimer stops it and resets the view.
    m_startTimer = platform::SetTimer(GetSafeHwnd(), StartTimerId, 50);
    UpdateButtons();
    return TRUE;
}

void CDLG_3DView::rebuild()
{
    if (!m_viewer)
        return;
    // Counts requests, not finished builds: it also goes up when the viewer still waits for its
    // context.
    ++m_sceneBuilds;
    if (m_viewer->HasContext())
        m_viewer->BuildScene();
    // Without a context yet the viewer builds from the record when it gets one.
}

void CDLG_3DView::drawFull()
{
    // FALSE asks for the full frame; the button steps pass TRUE instead.
    if (m_viewer)
        m_viewer->Draw(FALSE);
}

void CDLG_3DView::loadSwitches()
{
    // Both switches are on unless the registry says otherwise: a missing key or value leaves TRUE,
    // a stored 0 turns the switch off and any other number turns it on.
    BOOL grid = TRUE, labels = TRUE;
    platform::RegKey key;
    if (key.open(QStringView(ParamsKey), platform::RegKey::Access::Read)) {
        DWORD v = 0;
        if (key.queryDWord(u"ShowGrid", v) == platform::RegStatus::Ok)
            grid = v != 0;
        if (key.queryDWord(u"ShowLabel", v) == platform::RegStatus::Ok)
            labels = v != 0;
    }
    m_grid->setChecked(grid);
    m_labels->setChecked(labels);
    // setChecked does not run OnShowGrid or OnShowLabels, so the viewer's own switches are set
    // here.
    if (m_viewer) {
        m_viewer->gridShown = grid;
        drawFull();
        m_viewer->dimensionsShown = labels;
        drawFull();
    }
}

void CDLG_3DView::storeSwitches()
{
    // Failures are not worth a message: the switches start on next time.
    platform::RegKey key;
    // create also makes the key when it is not there yet, as on the first run.
    if (!key.create(QStringView(ParamsKey)))
        return;
    key.setDWord(u"ShowGrid", m_grid->isChecked() ? 1 : 0);
    key.setDWord(u"ShowLabel", m_labels->isChecked() ? 1 : 0);
    key.close();
}

void CDLG_3DView::OnTimer(UINT_PTR id)
{
    if (id != StartTimerId)
        return;
    // The timer would go on firing, so it is stopped first. The cleared m_startTimer tells
    // OnDestroy that nothing is left to stop.
    platform::KillTimer(GetSafeHwnd(), StartTimerId);
    m_startTimer = 0;
    if (m_viewer)
        m_viewer->ResetView();
    UpdateButtons();
}

void CDLG_3DView::UpdateButtons()
{
    // Bit n of the flags belongs to entry n of LimitButtons, and a set bit disables that button:
    // 0x0005 disables entries 0 and 2. Without a viewer all bits are set.
    const std::uint16_t f = m_viewer ? m_viewer->GetLimitFlags() : 0xFFFF;
    for (std::size_t bit = 0; bit < views::LimitButtons.size(); ++bit)
        if (CSmallButton* b = m_buttons.value(views::LimitButtons[bit]))
            b->setEnabled((f & (1u << bit)) == 0);
    // Close is not in this list, so the dialog can still be left when there is no viewer.
    if (!m_viewer)
        for (int id : {IdTurnLeft, IdTurnRight, IdTurnUp, IdTurnDown, IdReset, IdSave, IdPrint})
            m_buttons.value(id)->setEnabled(false);
}

void CDLG_3DView::OnZoom(bool in)
{
    if (!m_viewer)
        return;
    views::ViewerCamera& c = m_viewer->camera;
    // Zooming in lowers the value: 0.5 becomes 0.475, and 0.01 stops at 0. UpdateButtons then
    // shows whether a limit has been reached.
    c.zoom = in ? std::max(c.zoom - ZoomStep, 0.0f) : std::min(c.zoom + ZoomStep, 1.0f);
    m_viewer->UpdateCamera();
    m_viewer->Draw(TRUE);
    UpdateButtons();
}

void CDLG_3DView::OnShift(int id)
{
    if (!m_viewer)
        return;
    views::ViewerCamera& c = m_viewer->camera;
    switch (id) {
    // Each shift stops at -1 or 1: from 0.98 a step to the right gives 1, not 1.03.
    case IdShiftLeft: c.panSide = std::max(c.panSide - PanStep, -1.0f); break;
    case IdShiftRight: c.panSide = std::min(c.panSide + PanStep, 1.0f); break;
    case IdShiftUp: c.panUp = std::min(c.panUp + PanStep, 1.0f); break;
    case IdShiftDown: c.panUp = std::max(c.panUp - PanStep, -1.0f); break;
    // An unknown id leaves before the camera is updated or a frame drawn.
    default: return;
    }
    m_viewer->UpdateCamera();
    m_viewer->Draw(TRUE);
    UpdateButtons();
}

void CDLG_3DView::OnTurn(int id)
{
    if (!m_viewer)
        return;
    views::ViewerCamera& c = m_viewer->camera;
    switch (id) {
    // The angles pass through WrapAngle instead of being clamped at an end stop, and the button
    // states are not refreshed as they are after a zoom or shift.
    case IdTurnLeft: c.azimuth = views::WrapAngle(c.azimuth + TurnStep); break;
    case IdTurnRight: c.azimuth = views::WrapAngle(c.azimuth - TurnStep); break;
    case IdTurnUp: c.elevation = views::WrapAngle(c.elevation + TurnStep); break;
    case IdTurnDown: c.elevation = views::WrapAngle(c.elevation - TurnStep); break;
    default: return;
    }
    m_viewer->UpdateCamera();
    m_viewer->Draw(TRUE);
}

void CDLG_3DView::wheelEvent(QWheelEvent* e)
{
    // Accepted even when nothing changes, so that the event does not travel on to a parent widget.
    e->accept();
    if (!m_viewer)
        return;
    const int delta = e->angleDelta().y();
    // A purely sideways wheel movement has no y part and must not count as zooming out.
    if (delta == 0)
        return;
    // Only the sign matters: each event is one ZoomStep, whether delta is 120 or 360.
    const bool in = delta > 0;
    CSmallButton* button = m_buttons.value(in ? IdZoomIn : IdZoomOut);
    // The button's state doubles as the limit check, so the wheel stops where the button does.
    if (!button->isEnabled())
        return;
    views::ViewerCamera& c = m_viewer->camera;
    c.zoom = in ? std::max(c.zoom - ZoomStep, 0.0f) : std::min(c.zoom + ZoomStep, 1.0f);
    m_viewer->UpdateCamera();
    // A wheel step is no button repeat that later reports its end, so the full frame is drawn
    // right away.
    m_viewer->Draw(FALSE);
    UpdateButtons();
    // This step reached the limit and disabled the button; the dialog takes the focus so that it
    // does not stay with a disabled control.
    if (!button->isEnabled())
        setFocus();
}

void CDLG_3DView::mouseMoveEvent(QMouseEvent* e)
{
    // A drag that left the viewer ends here.
    if (m_viewer && (m_viewer->leftDrag || m_viewer->rightDrag)) {
        m_viewer->leftDrag = 0;
        m_viewer->rightDrag = 0;
        m_viewer->Draw(FALSE);
    }
    CDialogNC::mouseMoveEvent(e);
}

void CDLG_3DView::showEvent(QShowEvent* e)
{
    CDialogNC::showEvent(e);
    drawFull();
}

void CDLG_3DView::OnActivate(bool active)
{
    CDialogNC::OnActivate(active);
    if (active)
        drawFull();
}

void CDLG_3DView::OnShowGrid()
{
    if (!m_viewer)
        return;
    m_viewer->gridShown = m_grid->isChecked();
    drawFull();
}

void CDLG_3DView::OnShowLabels()
{
    if (!m_viewer)
        return;
    m_viewer->dimensionsShown = m_labels->isChecked();
    drawFull();
}

// Sets the radio button even when the mapping stays the same, so the display agrees with the
// record when this is called from code. A repeated click on the chosen mapping builds nothing.
void CDLG_3DView::OnMapping(int mapping)
{
    views::View3DRecord& r = Record();
    (mapping == 1 ? m_distance : m_amplitude)->setChecked(true);
    if (r.mapping == mapping)
        return;
    r.mapping = mapping;
    // Unlike the grid and label switches, a new mapping needs the whole scene built again. Qt
    // stacks override cursors, so each one set must be restored once.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    rebuild();
    QApplication::restoreOverrideCursor();
}

void CDLG_3DView::OnReset()
{
    if (m_viewer)
        m_viewer->ResetView();
    // Runs without a viewer too, where it keeps the buttons disabled.
    UpdateButtons();
}

QString CDLG_3DView::chooseSaveFile()
{
    // Just the file name goes into the name field; the folder is passed separately as the initial
    // directory.
    const QString proposed =
        QFileInfo(MakeUniqueFileName(m_pictureFolder, u"IMG", u"jpg", 1)).fileName();
    CFileDialogEx dlg(FALSE, QStringLiteral("jpg"), proposed, 0, QStringLiteral(" (*.jpg)|*.jpg||"), this);
    dlg.GetOFN().lpstrInitialDir = m_pictureFolder;
    dlg.GetOFN().lpstrTitle = QString::fromLatin1(ProgramCaption) + u' ' + LangText(TextFileTitle);
    dlg.SetStandardPrefix(QStringLiteral("JPG"));
    // Both flags are up just while the file dialog runs, so that typing a name is not taken for
    // keypad input. They are cleared before the result is looked at, so a cancelled dialog
    // restores them as well.
    g_keyHook.keyHookOff = 1;
    m_keyHookOff = 1;
    const int result = dlg.DoModal();
    g_keyHook.keyHookOff = 0;
    m_keyHookOff = 0;
    g_windows.keyTargetWnd = GetSafeHwnd();
    return result == IDOK ? dlg.GetPathName() : QString();
}

// Encodes the picture in memory first and writes the file afterwards, so a failed encoding never
// touches a file already at that path. The result is false on failure, with the reason in error if
// the caller passed one.
bool CDLG_3DView::SavePicture(const QImage& picture, const QString& path, QString* error)
{
    if (picture.isNull()) {
        if (error)
            *error = QStringLiteral("there is no picture");
        return false;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(75);
    // JPEG has no transparency; the conversion drops an alpha channel before encoding.
    if (!writer.write(picture.convertToFormat(QImage::Format_RGB32))) {
        if (error)
            *error = writer.errorString();
        return false;
    }
    return platform::WriteFileAtomically(path, bytes, error);
}

void CDLG_3DView::OnSave()
{
    if (!m_viewer)
        return;
    const QString path = chooseSaveFile();
    // An empty path means the operator cancelled: the remembered folder stays as it was.
    if (path.isEmpty())
        return;
    // Kept for the next proposal, even if writing the picture fails below.
    m_pictureFolder = folderOf(path);
    // Brings the view up to date before the snapshot is taken from it.
    drawFull();
    QString error;
    if (!SavePicture(m_viewer->Snapshot(), path, &error)) {
        // The operator must know that this picture is not on disk.
        ShowMessage(this, LangText(TextSaveFailed) + u'\n'
                              + LangText(TextSaveFailedDetail).arg(QDir::toNativeSeparators(path), error),
                    QString::fromLatin1(ProgramCaption), MB_OK | MB_ICONERROR);
    }
    g_windows.keyTargetWnd = GetSafeHwnd();
}

void CDLG_3DView::SetReportOutput(ReportOutput output)
{
    // Replaces the earlier handler for every dialog of this kind; an empty function brings back
    // the choice of printer or document.
    outputSlot() = std::move(output);
}

void CDLG_3DView::BuildReport(CPrinter& doc, const QImage& picture)
{
    // 297 by 210 millimetres is an A4 page in landscape.
    doc.SetPageLayout(297.0f, 210.0f, 25.0f, 25.0f, 20.0f, 20.0f, true);
    doc.SetPageNumbering(0);
    doc.SetTitleMode(true);
    doc.ClearTitle();
    doc.SetAlignment(2);
    doc.SetFontSize(22.0f);
    doc.SetFontStyle(1);
    doc.AddText(QString::fromLatin1(ProgramCaption));
    doc.NewParagraph();
    doc.NewParagraph();
    doc.SetFontSize(12.0f);
    doc.SetTitleMode(false);
    doc.SetAlignment(2);
    doc.SetFontStyle(0);
    doc.SetFontSize(8.0f);
    // The picture gets a fixed width of 250 and a height that keeps its proportions: 800 by 480
    // pixels become 250 by 150. The width test keeps the division from a zero, and without a
    // picture the report holds just its heading.
    if (!picture.isNull() && picture.width() > 0)
        doc.AddPicture(250.0f, 250.0f * float(picture.height()) / float(picture.width()), picture);
    doc.NewParagraph();
}

void CDLG_3DView::OnPrint()
{
    if (!m_viewer)
        return;
    // An installed handler gets the finished report in place of the target choice and the
    // printing.
    if (const ReportOutput& output = outputSlot()) {
        CPrinter doc;
        BuildReport(doc, m_viewer->Snapshot());
        output(this, doc);
        g_windows.keyTargetWnd = GetSafeHwnd();
        return;
    }
    // Printer or document first; a cancelled choice prints nothing.
    const ui::ReportTarget target = ui::ChooseReportTarget(this);
    // Set before the test below, so a cancelled choice also gives the keys back to this dialog.
    g_windows.keyTargetWnd = GetSafeHwnd();
    if (target == ui::ReportTarget::None)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CPrinter doc;
    BuildReport(doc, m_viewer->Snapshot());
    const bool printed = doc.Print(target == ui::ReportTarget::Word);
    // Restored before a possible error message, so the operator does not answer it under a wait
    // cursor.
    QApplication::restoreOverrideCursor();
    if (!printed)
        ShowMessage(this, ReportPrintErrorText(doc), QString::fromLatin1(ProgramCaption),
                    MB_OK | MB_ICONERROR);
}

void CDLG_3DView::OnClose()
{
    // The Close button, OK, Cancel and the keypad all end up here; the flag makes a second call do
    // nothing, so the switches are stored and the dialog ended once.
    if (m_finished)
        return;
    m_finished = true;
    // Read from the check boxes, so it comes before the dialog ends.
    storeSwitches();
    EndDialog(IDOK);
}

void CDLG_3DView::OnOK()
{
    OnClose();
}

void CDLG_3DView::OnCancel()
{
    // There is nothing to discard: cancelling stores the switches and ends with IDOK just as
    // closing does.
    OnClose();
}

LRESULT CDLG_3DView::OnKeypadKey(WPARAM key, LPARAM)
{
    switch (key) {
    case 8:
    case KEYPAD_ESC:
    case KEYPAD_ENTER: OnClose(); break;
    case 12: OnSave(); break;
    default: break;
    }
    // Keys without an action here get the same answer as handled ones.
    return 0;
}

void CDLG_3DView::OnDestroy()
{
    // Still set when the dialog is closed before the 50 ms have passed.
    if (m_startTimer)
        platform::KillTimer(GetSafeHwnd(), StartTimerId);
    CDialogNC::OnDestroy();
}

namespace views {

// Shows the dialog and returns its modal result. The setup, volume, palette and record are used
// while it runs, so the caller must keep them alive until this returns. A null volume is allowed
// and gives 0 rows and a step of 0.
int Open3DView(QWidget* owner, CInstrumentSetup* setup, ScanVolume* volume, const QRgb* palette, bool distance,
               std::int16_t threshold, bool flipped, bool zeroIncidence, float from, float to)
{
    CDLG_3DView dlg(DialogOwner(owner));
    View3DRecord& r = dlg.Record();
    r.setup = setup;
    r.volume = volume;
    r.mapping = distance ? 1 : 0;
    r.palette = palette;
    r.zeroIncidence = zeroIncidence ? 1 : 0;
    r.threshold = threshold;
    r.flipped = flipped ? 1 : 0;
    const int rows = volume ? volume->rows : 0;
    const float step = volume ? volume->stepX : 0.0f;
    // The positions become row numbers through the volume's step; OnInitDialog normalizes the pair
    // before the scene is built.
    r.rowStart = std::int16_t(RowOfPosition(from, step, rows));
    r.rowEnd = std::int16_t(RowOfPosition(to, step, rows));
    r.highlight = 0;
    r.highlightRecord = nullptr;
    // Must be set before the modal loop, since OnInitDialog takes the picture folder from it.
    dlg.m_setup = setup;
    return DoModalOverGray(owner, &dlg);
}

} // namespace views
