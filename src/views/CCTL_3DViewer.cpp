/*
 * Shows a range of scan rows as a solid block of coloured voxels in OpenGL. The record is compiled
 * into display lists for letters, outline, voxels and grid, and each paint only replays them under
 * the current camera, so a changed record shows in the block only after BuildScene. Dragging
 * changes the camera and redraws the outline alone; releasing the button brings back the full
 * scene. The dimension labels are the exception: they are worked out from the record at every
 * paint, because they turn with the view.
 */
#include "views/CCTL_3DViewer.h"

#include "common/ShowMessage.h"
#include "cscan/ScanVolume.h"
#include "defects/DefectRecord.h"
#include "platform/Messages.h"
#include "views/VolumeMesh.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

#include <cmath>

#include <GL/gl.h>
#include <GL/glu.h>

namespace {

const char* const ProgramCaption = "TARVEN Kelmora";

} // namespace

CCTL_3DViewer::CCTL_3DViewer(QWidget* parent, int id) : platform::GlView(parent), m_id(id)
{
    // The state the dialog binds: the default view, grid off, labels on.
    views::SetDefaultView(camera, false);
    gridShown = 0;
    dimensionsShown = 1;
    setMouseTracking(false);
    setCursorShape();
}

CCTL_3DViewer::~CCTL_3DViewer()
{
    // Done here because, once the base destructor runs, a virtual call no longer reaches this
    // class's FreeScene.
    ReleaseScene();
}

// Finds the nearest ancestor that is also a MessageWindow, passing over plain widgets in between;
// 0 when there is none.
HWND CCTL_3DViewer::parentHwnd() const
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* mw = dynamic_cast<platform::MessageWindow*>(w))
            return mw->GetSafeHwnd();
    return 0;
}

void CCTL_3DViewer::setCursorShape()
{
    setCursor(leftDrag || rightDrag ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
}

void CCTL_3DViewer::ReportFailure(platform::GlFailure, const QString& message)
{
    // Not from inside the drawing callbacks: the box runs its own loop.
    QPointer<CCTL_3DViewer> self(this);
    // With this as the timer's context, Qt drops the call if the viewer is destroyed first; the
    // message is captured by value because the caller's string may be gone by then.
    QTimer::singleShot(0, this, [self, message] {
        if (self)
            ShowMessage(self, message, QString::fromLatin1(ProgramCaption), MB_OK | MB_ICONERROR);
    });
}

void CCTL_3DViewer::resizeEvent(QResizeEvent* e)
{
    m_clientWidth = e->size().width();
    m_clientHeight = e->size().height();
    // The default view fits block and labels into the picture of this size.
    if (m_listsBuilt) {
        frameBox();
        views::UpdateCamera(camera);
    }
    platform::GlView::resizeEvent(e);
}

// Fits the camera to the block and the ink of its labels. It reads m_glyphs, m_rowStart,
// m_rowCount and m_box, so buildLists must set all four before calling it. Without a volume there
// are no labels and the block alone counts.
void CCTL_3DViewer::frameBox()
{
    std::vector<views::LabelInk> inks;
    if (record.volume)
        inks = views::MeasureLabels(*record.volume, m_rowStart, m_rowStart + m_rowCount,
                                    views::ReadLabelInputs(record.setup), m_glyphs);
    views::FrameBox(camera, m_box, inks, width(), height(), record.flipped != 0);
}

void CCTL_3DViewer::InitScene()
{
    // A new context: the lists of the record, when it is there already.
    m_listsBuilt = false;
    if (record.volume)
        buildLists();
}

void CCTL_3DViewer::FreeScene()
{
    deleteLists();
}

void CCTL_3DViewer::deleteLists()
{
    // The flag makes a second call harmless and keeps GL untouched before the first build. When it
    // is set, the context that owns the lists must be current.
    if (!m_listsBuilt)
        return;
    glDeleteLists(1, 4);
    glDeleteLists(ListFirstGlyph, 256);
    m_listsBuilt = false;
}

void CCTL_3DViewer::BuildScene()
{
    // Without a context nothing is built now; InitScene builds from the same record once there is
    // one.
    if (!MakeCurrent())
        return;
    deleteLists();
    buildLists();
    Draw(FALSE);
}

void CCTL_3DViewer::buildLists()
{
    // Letters.
    const std::vector<platform::GlyphMetrics> glyphs =
        platform::BuildGlyphLists(views::LabelFont(), QStringLiteral("./0123456789"), ListFirstGlyph, 0.1f);
    // The index follows the string above: 0 is the point, 1 the slash, 2 to 11 the digits, so '7'
    // is 9. DrawText3D uses the same index for the list number and the metrics.
    for (std::size_t i = 0; i < m_glyphs.size() && i < glyphs.size(); ++i)
        m_glyphs[i] = glyphs[i];

    const ScanVolume* vol = record.volume;
    const views::LabelInputs in = views::ReadLabelInputs(record.setup);
    int r0 = record.rowStart, r1 = record.rowEnd;
    if (vol) {
        // The two row limits may come in either order and may exceed the volume: 120 and 30 in a
        // volume of 100 rows become r0 = 30 and r1 = 100. A negative row count is taken as 0,
        // since clamp needs a low bound not above the high one.
        r0 = std::clamp(int(std::min(record.rowStart, record.rowEnd)), 0, int(std::max<std::int16_t>(vol->rows, 0)));
        r1 = std::clamp(int(std::max(record.rowStart, record.rowEnd)), 0, int(std::max<std::int16_t>(vol->rows, 0)));
    }
    const ScanVolume empty;
    const views::SceneBox box = views::ComputeSceneBox(vol ? *vol : empty, r0, r1, record.zeroIncidence != 0,
                                                       in.thickness);
    m_rowCount = std::int16_t(box.rowCount);
    m_rowStart = std::int16_t(r0);
    m_box = box;
    frameBox();

    // Colour tables: the second only while highlighting.
    const bool highlighting = record.highlight != 0 && record.highlightRecord;
    // Table 0 colours the faces outside the highlight box, table 1 those inside. While
    // highlighting, table 0 gets alpha 0.15 so that the marked defect shows through; otherwise
    // both are equal. A record without a palette gives black.
    for (int i = 0; i < 253; ++i) {
        const QRgb c = record.palette ? record.palette[i] : qRgb(0, 0, 0);
        const std::array<float, 4> rgba = {float(qRed(c)) / 255.0f, float(qGreen(c)) / 255.0f,
                                           float(qBlue(c)) / 255.0f, 1.0f};
        m_colours[0][std::size_t(i)] = rgba;
        m_colours[1][std::size_t(i)] = rgba;
        if (highlighting)
            m_colours[0][std::size_t(i)][3] = 0.15f;
    }
    views::UpdateCamera(camera);

    // The block's outline.
    glNewList(ListOutline, GL_COMPILE);
    glLineWidth(1.0f);
    glEnable(GL_DEPTH_TEST);
    glColor4f(0.0f, 0.0f, 0.0f, 1.0f);
    // Two rectangles, at the block's z limits, joined below by four edges.
    for (float z : {0.0f, box.D}) {
        glBegin(GL_LINE_LOOP);
        glVertex3f(0.0f, 0.0f, z);
        glVertex3f(box.L, 0.0f, z);
        glVertex3f(box.L, box.W, z);
        glVertex3f(0.0f, box.W, z);
        glEnd();
    }
    glBegin(GL_LINES);
    for (auto [x, y] : {std::pair{0.0f, 0.0f}, {box.L, 0.0f}, {box.L, box.W}, {0.0f, box.W}}) {
        glVertex3f(x, y, 0.0f);
        glVertex3f(x, y, box.D);
    }
    glEnd();
    glEndList();

    // Voxels and grid.
    views::HighlightBox hb;
    if (highlighting) {
        const DefectRecord& d = *record.highlightRecord;
        hb.lengthStart = d.lengthStart;
        hb.lengthEnd = d.lengthEnd;
        hb.widthStart = d.widthStart;
        hb.widthEnd = d.widthEnd;
        hb.depthStart = d.depthStart;
        hb.depthEnd = d.depthEnd;
    }
    views::VolumeMeshInput mi;
    mi.volume = vol;
    mi.rowStart = r0;
    mi.rowEnd = r1;
    mi.mapping = record.mapping;
    mi.threshold = record.threshold;
    mi.highlight = highlighting ? &hb : nullptr;
    const views::VolumeMesh mesh = views::BuildVolumeMesh(mi);
    // The mesh builder may settle on another threshold than the one asked for; the record keeps
    // the one used, and the next build starts from it.
    record.threshold = std::int16_t(mesh.threshold);
    m_faceCount = mesh.faces.size();
    m_edgeCount = mesh.edges.size();

    // Sizes are scaled by 0.01 into scene units: a step of 0.5 becomes 0.005. DrawText3D scales
    // the label positions the same way.
    const float a = vol ? vol->stepX * 0.01f : 0.0f;
    const float b = vol ? vol->stepY * 0.01f : 0.0f;
    const float c = vol ? vol->stepDepth * 0.01f : 0.0f;
    // With zero incidence the gate window lies at its true depth below the
    // top of the part.
    const float e = record.zeroIncidence ? (in.thickness - in.gateStart - in.gateWidth) * 0.01f : 0.0f;

    glNewList(ListVoxels, GL_COMPILE);
    glEnable(GL_DEPTH_TEST);
    // Back faces are skipped, which relies on FaceCorners listing the corners counter-clockwise as
    // seen from outside.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    if (highlighting) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
    glBegin(GL_QUADS);
    for (const views::MeshFace& f : mesh.faces) {
        const std::array<float, 4>& col = m_colours[f.inBox ? 1 : 0][f.colour];
        glColor4f(col[0], col[1], col[2], col[3]);
        const std::int8_t(&n)[3] = views::FaceNormal(f.side);
        glNormal3f(n[0], n[1], n[2]);
        const std::int8_t(&corners)[4][3] = views::FaceCorners(f.side);
        for (const auto& k : corners)
            glVertex3f(float(f.x + k[0]) * a, float(f.y + k[1]) * b, float(f.z + k[2]) * c + e);
    }
    glEnd();
    // State set in a list outlives the list's replay, so culling is switched off again here.
    glDisable(GL_CULL_FACE);
    glEndList();

    glNewList(ListGrid, GL_COMPILE);
    glEnable(GL_DEPTH_TEST);
    glLineWidth(1.0f);
    if (highlighting) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    glBegin(GL_LINES);
    for (const views::MeshEdge& g : mesh.edges) {
        glColor4f(0.3f, 0.3f, 0.3f, highlighting && !g.inBox ? 0.15f : 1.0f);
        const float x0 = float(g.x) * a, y0 = float(g.y) * b, z0 = float(g.z) * c + e;
        glVertex3f(x0, y0, z0);
        // Each edge runs one cell step along its own axis; the other two coordinates stay.
        glVertex3f(x0 + (g.axis == 0 ? a : 0.0f), y0 + (g.axis == 1 ? b : 0.0f), z0 + (g.axis == 2 ? c : 0.0f));
    }
    glEnd();
    glDisable(GL_BLEND);
    glEndList();

    // Set last: PaintScene replays the lists only when this flag is set.
    m_listsBuilt = true;
}

void CCTL_3DViewer::Draw(BOOL quick)
{
    if (!HasContext())
        return;
    // PaintScene takes this flag and clears it, so a repaint that did not come from Draw(TRUE)
    // shows the full scene.
    m_quick = quick != 0;
    if (!m_quick)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    repaint();
    if (!m_quick)
        QApplication::restoreOverrideCursor();
}

void CCTL_3DViewer::UpdateCamera()
{
    views::UpdateCamera(camera);
}

void CCTL_3DViewer::ResetView()
{
    // This sets the view's parameters only; UpdateCamera must follow before drawing, as it does
    // after each change to the camera here.
    views::SetDefaultView(camera, record.flipped != 0);
    UpdateCamera();
    Draw(FALSE);
}

std::uint16_t CCTL_3DViewer::GetLimitFlags() const
{
    return views::GetLimitFlags(camera);
}

void CCTL_3DViewer::PaintScene()
{
    // A snapshot always shows the whole scene.
    const bool quick = m_quick && !IsSnapshotting();
    m_lastQuick = quick;
    m_quick = false;
    // Saves the GL state so that the depth, blend and line settings left by the lists end with
    // this paint.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_DITHER);
    glDisable(GL_LIGHTING);
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (m_listsBuilt) {
        // At least 1 each, so the aspect ratio below never divides by zero.
        const int w = std::max(width(), 1), h = std::max(height(), 1);
        glViewport(0, 0, w, h);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(45.0, double(w) / double(h), camera.nearClip, camera.farClip);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        gluLookAt(camera.eye[0], camera.eye[1], camera.eye[2], camera.centre[0], camera.centre[1], camera.centre[2],
                  camera.up[0], camera.up[1], camera.up[2]);
        // Written after the look-at but applied to the vertices before it, so the pan shifts the
        // scene in its own coordinates.
        glTranslatef(camera.pan[0], camera.pan[1], camera.pan[2]);
        if (quick) {
            glCallList(ListOutline);
        } else {
            // Lines come before voxels: faces with alpha 0.15 blend over what is already drawn but
            // still write depth, so lines behind them would fail the depth test if drawn later.
            if (gridShown)
                glCallList(ListGrid);
            glCallList(ListOutline);
            glCallList(ListVoxels);
        }
        if (dimensionsShown)
            DrawDimensions();
    }
    glPopAttrib();
}

void CCTL_3DViewer::DrawDimensions()
{
    if (!record.volume)
        return;
    // Uses the rows of the last build, so the labels match the block on screen. The volume is read
    // at every such paint and must stay valid between builds.
    const views::LabelInputs in = views::ReadLabelInputs(record.setup);
    for (const views::DimensionLabel& l :
         views::MakeDimensionLabels(*record.volume, m_rowStart, m_rowStart + m_rowCount, in))
        DrawText3D(l.x, l.y, l.z, l.text, l.alignment);
}

void CCTL_3DViewer::DrawText3D(float x, float y, float z, const QString& text, int alignment)
{
    const bool inch = record.setup && views::ReadLabelInputs(record.setup).inch;
    const float s = views::LabelScale(inch);
    std::array<float, 12> inc{}, box{};
    for (std::size_t i = 0; i < 12; ++i) {
        inc[i] = m_glyphs[i].cellIncX;
        box[i] = m_glyphs[i].blackBoxX;
    }
    const float width = views::TextWidth(text, inc.data(), box.data());
    // Alignment 1 ends the text at the point, 2 centres it and any other value starts it there: a
    // width of 4 shifts by 4, 2 or 0.
    const float shift = alignment == 1 ? width : alignment == 2 ? width / 2.0f : 0.0f;
    // The letters stand in the plane facing the eye, upright with the view.
    const views::Facing v = views::FacingOf(camera);
    const std::array<float, 3>& side = v.side;
    const std::array<float, 3>& up = v.up;
    const std::array<float, 3>& f = v.forward;
    // In OpenGL's column order: the text's x runs along side, its y along up, and its z points
    // back to the eye.
    const GLfloat facing[16] = {side[0], side[1], side[2], 0.0f, up[0], up[1], up[2], 0.0f,
                                -f[0],   -f[1],   -f[2],   0.0f, 0.0f,  0.0f,  0.0f,  1.0f};
    glPushMatrix();
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glColor4f(0.0f, 0.0f, 0.0f, 1.0f);
    // The vertices meet these steps in reverse: shift for alignment, scale, turn to the eye, then
    // move to the label's place. The shift is therefore in unscaled glyph units.
    glTranslatef(x * 0.01f, y * 0.01f, z * 0.01f);
    glMultMatrixf(facing);
    glScalef(s, s, s);
    glTranslatef(-shift, 0.0f, 0.0f);
    for (QChar ch : text) {
        const int g = views::GlyphIndex(ch);
        if (g >= 0) {
            glCallList(ListFirstGlyph + unsigned(g));
            // These moves add up along the text until glPopMatrix; a cell width of 0.6 adds 0.03.
            // A character without a glyph leaves only a small gap, taken from the point's width.
            glTranslatef(0.05f * m_glyphs[std::size_t(g)].cellIncX, 0.0f, 0.0f);
        } else {
            glTranslatef(0.05f * m_glyphs[0].blackBoxX, 0.0f, 0.0f);
        }
    }
    glPopMatrix();
}

void CCTL_3DViewer::mousePressEvent(QMouseEvent* e)
{
    const QPoint p = e->globalPosition().toPoint();
    if (e->button() == Qt::LeftButton) {
        // The press point and the camera values at that moment are kept, and each later move is
        // worked out from them rather than from the previous move.
        leftDrag = 1;
        m_leftStart = p;
        m_startPanUp = camera.panUp;
        m_startPanSide = camera.panSide;
    } else if (e->button() == Qt::RightButton) {
        rightDrag = 1;
        m_rightStart = p;
        m_startAzimuth = camera.azimuth;
        m_startElevation = camera.elevation;
    } else {
        return;
    }
    setCursorShape();
    e->accept();
}

void CCTL_3DViewer::mouseMoveEvent(QMouseEvent* e)
{
    if (!leftDrag && !rightDrag)
        return;
    platform::SendMessage(parentHwnd(), WM_VIEW3D_DRAGGING, 0, 0);
    const QPoint p = e->globalPosition().toPoint();
    // With both buttons down the shift wins; the turn goes on from its own start point once the
    // left button is released.
    if (leftDrag)
        views::DragPan(camera, m_startPanUp, m_startPanSide, m_leftStart.x(), m_leftStart.y(), p.x(), p.y(),
                       m_clientWidth, m_clientHeight);
    else
        views::DragTurn(camera, m_startAzimuth, m_startElevation, m_rightStart.x(), m_rightStart.y(), p.x(), p.y());
    UpdateCamera();
    Draw(TRUE);
}

void CCTL_3DViewer::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && leftDrag)
        leftDrag = 0;
    else if (e->button() == Qt::RightButton && rightDrag)
        rightDrag = 0;
    else
        return;
    // Replaces the outline left by the last quick draw with the full scene.
    Draw(FALSE);
    setCursorShape();
}
