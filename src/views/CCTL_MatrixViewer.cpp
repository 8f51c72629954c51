/*
 * Shows the elements of a two-row probe on their delay line as an OpenGL scene that can be turned,
 * panned and zoomed. BuildModel copies the probe's data from the setup into m_input and frames the
 * camera; the drawing lists are compiled there when a context exists, otherwise in InitScene.
 * PaintScene applies m_camera, draws the labels and calls the compiled block. The step methods and
 * mouse drags change m_camera and repaint without rebuilding the lists, while a changed setup
 * shows after the next BuildModel.
 */
#include "views/CCTL_MatrixViewer.h"

#include "common/Globals.h"
#include "common/ShowMessage.h"
#include "common/Units.h"
#include "platform/MessageWindow.h"
#include "platform/Messages.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CProbeStraight.h"
#include "ui/TouchStyle.h"

#include <QMouseEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>

#include <GL/gl.h>
#include <GL/glu.h>

namespace {

const char* const ProgramCaption = "TARVEN Kelmora";

QFont glyphFont()
{
    QFont f(g_style.fontFamilyUi.isEmpty() ? QStringLiteral("DejaVu Sans") : g_style.fontFamilyUi);
    f.setPointSize(12);
    f.setWeight(QFont::Normal);
    return f;
}

// Only emits vertices, however many are given, so it also serves the line loops and line pairs; it
// must be called between glBegin and glEnd.
void quad(std::initializer_list<std::array<float, 3>> corners)
{
    for (const auto& c : corners)
        glVertex3f(c[0], c[1], c[2]);
}

} // namespace

CCTL_MatrixViewer::CCTL_MatrixViewer(QWidget* parent, int id) : platform::GlView(parent), m_id(id)
{
    m_camera.Reset();
    m_camera.Update();
    setObjectName(QStringLiteral("viewer%1").arg(id));
    setCursorShape();
}

CCTL_MatrixViewer::~CCTL_MatrixViewer()
{
    // Released here because by the time the base destructor runs, this class's part, with
    // m_modelBuilt, is already gone.
    ReleaseScene();
}

void CCTL_MatrixViewer::setCursorShape()
{
    setCursor(m_leftDrag || m_rightDrag ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
}

void CCTL_MatrixViewer::ReportFailure(platform::GlFailure, const QString& message)
{
    // Not from inside the drawing callbacks: the box runs its own loop.
    QPointer<CCTL_MatrixViewer> self(this);
    // Passing this as the timer's context drops the call if the viewer is destroyed first. The
    // message is captured by copy, as the reference may not outlive this call.
    QTimer::singleShot(0, this, [self, message] {
        if (self)
            ShowMessage(self, message, QString::fromLatin1(ProgramCaption), MB_OK | MB_ICONERROR);
    });
}

void CCTL_MatrixViewer::resizeEvent(QResizeEvent* e)
{
    m_clientWidth = e->size().width();
    m_clientHeight = e->size().height();
    platform::GlView::resizeEvent(e);
}

// ---------------------------------------------------------------- model

void CCTL_MatrixViewer::readInput()
{
    // Starts from defaults, so that without a probe no old elements stay behind.
    m_input = views::TwoRowInput{};
    CProbeStraight* probe = setup ? setup->GetProbe() : nullptr;
    if (!probe)
        return;
    probe->ComputeElementPositions();
    m_input.inch = setup->IsInch();
    m_input.width = probe->GetWidth();
    m_input.delayLineHeight = probe->GetDelayLineHeight();
    m_input.pitch = probe->GetEffectivePitch();
    const int n = std::max(0, probe->GetElementCount());
    for (int i = 0; i < n; ++i) {
        m_input.elementX.push_back(probe->GetElementX(i));
        m_input.elementZ.push_back(probe->GetElementZ(i));
    }
}

void CCTL_MatrixViewer::BuildModel()
{
    m_modelWanted = viewType == TwoRowBlock;
    if (!m_modelWanted)
        return;
    // The block and camera come from the setup once; the lists need the
    // drawing context, which Qt gives the viewer when it is first shown.
    readInput();
    views::FrameTwoRowBlock(m_camera, m_input);
    if (!HasContext() || !MakeCurrent())
        return;
    // The list names are fixed, so the old lists go before the new ones take their names.
    deleteLists();
    buildLists();
    Redraw();
}

void CCTL_MatrixViewer::InitScene()
{
    // Lists belong to a context; a newly made one has none, whatever the flag said before.
    m_modelBuilt = false;
    if (m_modelWanted)
        buildLists();
}

void CCTL_MatrixViewer::FreeScene()
{
    deleteLists();
}

void CCTL_MatrixViewer::deleteLists()
{
    if (!m_modelBuilt)
        return;
    glDeleteLists(ListModel, 1);
    // Far fewer than 256 glyphs are compiled; GL ignores the unused names in the range.
    glDeleteLists(ListFirstGlyph, 256);
    m_modelBuilt = false;
}

void CCTL_MatrixViewer::buildLists()
{
    if (viewType == TwoRowBlock)
        BuildTwoRowBlock();
    m_modelBuilt = true;
}

void CCTL_MatrixViewer::BuildTwoRowBlock()
{
    // The string must run in unbroken character order from '.', since DrawLabel finds a glyph by
    // its distance from '.': '7' is 55 - 46 = 9. The glyph lists are built before glNewList below
    // because GL does not allow one list to be compiled inside another.
    const std::vector<platform::GlyphMetrics> glyphs =
        platform::BuildGlyphLists(glyphFont(), QStringLiteral("./0123456789"), ListFirstGlyph, 0.1f);
    for (std::size_t i = 0; i < m_glyphs.size() && i < glyphs.size(); ++i)
        m_glyphs[i] = glyphs[i];

    const views::TwoRowBlock b = views::BuildTwoRowBlock(m_input);
    const float W = b.Wm, L = b.Lm, H = b.Hm;

    // GL_COMPILE only records. The state set inside takes effect when PaintScene calls the list
    // and is undone there by glPopAttrib.
    glNewList(ListModel, GL_COMPILE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor3f(0.0f, 0.0f, 0.0f);
    glLineWidth(2.0f);

    // Edges of the block.
    glBegin(GL_LINE_LOOP);
    quad({{0, 0, 0}, {0, 0, H}, {W, 0, H}, {W, 0, 0}});
    glEnd();
    glBegin(GL_LINE_LOOP);
    quad({{0, L, 0}, {0, L, H}, {W, L, H}, {W, L, 0}});
    glEnd();
    glBegin(GL_LINES);
    quad({{0, 0, 0}, {0, L, 0}, {0, 0, H}, {0, L, H}, {W, 0, H}, {W, L, H}, {W, 0, 0}, {W, L, 0}});
    glEnd();

    // The elements, seen from both sides.
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glCullFace(GL_BACK);
    glNormal3f(0.0f, 0.0f, 1.0f);
    glBegin(GL_QUADS);
    glColor3f(0.0f, 0.866f, 0.0f);
    // Each square is given in both windings: with back faces culled, one of the two shows from
    // either side.
    for (const views::ElementSquare& s : b.squares) {
        quad({{s.x0, s.y0, s.z}, {s.x1, s.y0, s.z}, {s.x1, s.y1, s.z}, {s.x0, s.y1, s.z}});
        quad({{s.x0, s.y1, s.z}, {s.x1, s.y1, s.z}, {s.x1, s.y0, s.z}, {s.x0, s.y0, s.z}});
    }
    glEnd();

    // The translucent delay line.
    glEnable(GL_ALPHA_TEST);
    glEnable(GL_CULL_FACE);
    // The outer faces are wound clockwise as seen from outside, so only those turned to the eye
    // are drawn. The z = 0 face comes a second time at the end in the opposite winding, to show
    // from inside as well. The opaque elements precede these faces because blending mixes with
    // what is already drawn.
    glFrontFace(GL_CW);
    glCullFace(GL_BACK);
    glBegin(GL_QUADS);
    glColor4f(0.59f, 0.8f, 1.0f, 0.5f);
    quad({{W, 0, 0}, {W, 0, H}, {W, L, H}, {W, L, 0}});
    quad({{0, 0, H}, {0, L, H}, {W, L, H}, {W, 0, H}});
    quad({{0, L, 0}, {0, L, H}, {0, 0, H}, {0, 0, 0}});
    glColor4f(0.6f, 0.6f, 0.6f, 0.5f);
    quad({{W, 0, 0}, {W, L, 0}, {0, L, 0}, {0, 0, 0}});
    glEnd();
    glColor4f(0.59f, 0.8f, 1.0f, 0.5f);
    glBegin(GL_POLYGON);
    quad({{0, 0, H}, {W, 0, H}, {W, 0, 0}, {0, 0, 0}});
    glEnd();
    glBegin(GL_POLYGON);
    quad({{0, L, 0}, {W, L, 0}, {W, L, H}, {0, L, H}});
    glEnd();
    glBegin(GL_QUADS);
    glColor4f(0.6f, 0.6f, 0.6f, 0.5f);
    quad({{0, 0, 0}, {0, L, 0}, {W, L, 0}, {W, 0, 0}});
    glEnd();
    glEndList();
}

// ---------------------------------------------------------------- drawing

void CCTL_MatrixViewer::Redraw()
{
    if (HasContext())
        repaint();
}

void CCTL_MatrixViewer::UpdateCamera()
{
    m_camera.Update();
}

void CCTL_MatrixViewer::PaintScene()
{
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!m_modelBuilt)
        return;
    // A height of 0 would divide by zero in the aspect ratio below.
    const int w = std::max(width(), 1), h = std::max(height(), 1);
    // Matched by the glPopAttrib at the end; a return in between would leave the attribute stack
    // one deeper at each paint.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    // The picture stays opaque: the translucent faces blend into the
    // colours only, so the window shows them and not what lies behind it.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    glDisable(GL_LIGHTING);
    glDisable(GL_DITHER);
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const views::MatrixCamera& c = m_camera;
    gluPerspective(45.0, double(w) / double(h), c.nearClip, c.farClip);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(c.eye[0], c.eye[1], c.eye[2], c.target[0], c.target[1], c.target[2], c.up[0], c.up[1], c.up[2]);
    // GL applies the last transform first: the model is moved, then seen from the eye.
    glTranslatef(c.translation[0], c.translation[1], c.translation[2]);
    // The labels are opaque and go in before the list, whose translucent faces blend over what is
    // already there.
    DrawLabels();
    glCallList(ListModel);
    glPopAttrib();
}

void CCTL_MatrixViewer::DrawLabels()
{
    // Drawn anew at each paint and not compiled into a list, as their rotation follows the camera.
    for (const views::ElementLabel& l : views::TwoRowLabels(m_input))
        DrawLabel(l.text, l.x, l.y, l.z);
}

void CCTL_MatrixViewer::DrawLabel(const QString& text, float x, float y, float z)
{
    // Position already in the setup's unit; the digits face the eye.
    const float scale = units::FromMm(0.05f, m_input.inch);
    glPushMatrix();
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glColor3f(1.0f, 0.0f, 0.0f);
    glTranslatef(0.01f * x, 0.01f * y, 0.01f * z);
    glScalef(scale, scale, scale);
    // Stands the glyphs up from the x-y plane, then turns them by the azimuth and tilts them by
    // the elevation. At azimuth -90 and elevation 90 the last two rotations are zero.
    glRotatef(90.0f, 1.0f, 0.0f, 0.0f);
    glRotatef(float(m_camera.azimuth) + 90.0f, 0.0f, 1.0f, 0.0f);
    glRotatef(float(m_camera.elevation) - 90.0f, 1.0f, 0.0f, 0.0f);
    for (QChar ch : text) {
        // A character without an entry in m_glyphs is skipped and takes no space.
        const int g = ch.unicode() - u'.';
        if (g < 0 || g >= int(m_glyphs.size()))
            continue;
        glCallList(ListFirstGlyph + unsigned(g));
        glTranslatef(0.05f * m_glyphs[std::size_t(g)].cellIncX, 0.0f, 0.0f);
    }
    glPopAttrib();
    glPopMatrix();
}

// ---------------------------------------------------------------- camera

void CCTL_MatrixViewer::step(void (views::MatrixCamera::*op)())
{
    (m_camera.*op)();
    UpdateCamera();
    Redraw();
}

void CCTL_MatrixViewer::ZoomIn() { step(&views::MatrixCamera::ZoomIn); }
void CCTL_MatrixViewer::ZoomOut() { step(&views::MatrixCamera::ZoomOut); }
void CCTL_MatrixViewer::IncAzimuth() { step(&views::MatrixCamera::IncAzimuth); }
void CCTL_MatrixViewer::DecAzimuth() { step(&views::MatrixCamera::DecAzimuth); }
void CCTL_MatrixViewer::IncElevation() { step(&views::MatrixCamera::IncElevation); }
void CCTL_MatrixViewer::DecElevation() { step(&views::MatrixCamera::DecElevation); }
void CCTL_MatrixViewer::PanXPlus() { step(&views::MatrixCamera::PanXPlus); }
void CCTL_MatrixViewer::PanXMinus() { step(&views::MatrixCamera::PanXMinus); }
void CCTL_MatrixViewer::PanYMinus() { step(&views::MatrixCamera::PanYMinus); }
void CCTL_MatrixViewer::PanYPlus() { step(&views::MatrixCamera::PanYPlus); }
void CCTL_MatrixViewer::ResetView() { step(&views::MatrixCamera::Reset); }

std::uint16_t CCTL_MatrixViewer::GetLimitMask()
{
    return m_camera.GetLimitMask();
}

// ---------------------------------------------------------------- mouse

void CCTL_MatrixViewer::mousePressEvent(QMouseEvent* e)
{
    // Global coordinates, as in mouseMoveEvent. Each move is computed from the values stored here
    // and not from the previous move, so rounding errors do not add up.
    const QPoint p = e->globalPosition().toPoint();
    if (e->button() == Qt::LeftButton) {
        m_leftDrag = true;
        m_leftStart = p;
        m_startPanX = m_camera.panX;
        m_startPanY = m_camera.panY;
    } else if (e->button() == Qt::RightButton) {
        m_rightDrag = true;
        m_rightStart = p;
        m_startAzimuth = m_camera.azimuth;
        m_startElevation = m_camera.elevation;
    } else {
        return;
    }
    setCursorShape();
    e->accept();
}

void CCTL_MatrixViewer::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        m_leftDrag = false;
    else if (e->button() == Qt::RightButton)
        m_rightDrag = false;
    else
        return;
    Redraw();
    setCursorShape();
}

void CCTL_MatrixViewer::EndDrag()
{
    if (!m_leftDrag && !m_rightDrag)
        return;
    m_leftDrag = false;
    m_rightDrag = false;
    Redraw();
    setCursorShape();
}

void CCTL_MatrixViewer::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_leftDrag && !m_rightDrag)
        return;
    // The pointer left the viewer: the drag is over, even with the button
    // still held, and coming back does not resume it.
    if (!rect().contains(e->position().toPoint())) {
        // Qt keeps sending moves to the pressed widget outside its area, so this is reached with
        // the button still held; the release that follows finds the flags already cleared.
        EndDrag();
        return;
    }
    platform::SendMessage(ui::ParentHwnd(this), WM_VIEW3D_DRAGGING, 0, 0);
    const QPoint p = e->globalPosition().toPoint();
    // With both buttons down only the pan is applied.
    if (m_leftDrag)
        m_camera.DragPan(m_startPanX, m_startPanY, m_leftStart.x(), m_leftStart.y(), p.x(), p.y(), m_clientWidth,
                         m_clientHeight);
    else
        m_camera.DragTurn(m_startAzimuth, m_startElevation, m_rightStart.x(), m_rightStart.y(), p.x(), p.y());
    UpdateCamera();
    Redraw();
}
