/*
 * Runs the life of an OpenGL widget's scene and reports context failures once per kind.
 * initializeGL() checks the context, calls InitScene() and raises m_sceneReady; paintGL() draws
 * only while that flag is up, and ReleaseScene() frees the scene and lowers it when the context is
 * about to go. Available() tests beforehand whether such a context can be had, and Snapshot()
 * renders the view into a framed picture.
 */
#include "platform/GlView.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <GL/gl.h>

namespace platform {

QString GlFailureMessage(GlFailure kind, const QString& code)
{
    switch (kind) {
    case GlFailure::PixelFormat: return QStringLiteral("PixelFormat not found");
    case GlFailure::Init: return QStringLiteral("InitError: ") + code;
    case GlFailure::MakeCurrent: return QStringLiteral("MakeCurrentError: ") + code;
    }
    return QString();
}

GlView::GlView(QWidget* parent) : QOpenGLWidget(parent)
{
    // The format has to be set before the widget first gets its context, so it is done here.
    setFormat(RequiredFormat());
}

GlView::~GlView()
{
    // The lists go with the context; the derived part is gone already, so
    // only this base's callback could run here.
    if (QOpenGLContext* c = context())
        disconnect(c, nullptr, this, nullptr);
}

QSurfaceFormat GlView::RequiredFormat()
{
    QSurfaceFormat f;
    f.setRenderableType(QSurfaceFormat::OpenGL);
    f.setProfile(QSurfaceFormat::CompatibilityProfile);
    f.setVersion(2, 1);
    f.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    f.setRedBufferSize(8);
    f.setGreenBufferSize(8);
    f.setBlueBufferSize(8);
    f.setAlphaBufferSize(8);
    f.setDepthBufferSize(16);
    f.setSamples(0);
    return f;
}

bool GlView::Available(QString* failure)
{
    // The answer and its message are kept for the whole process, so the probe below runs at most
    // once.
    static int known = -1;   // -1 not asked yet, 0 no, 1 yes
    static QString message;
    if (known < 0) {
        // Window systems that draw into memory host no OpenGL widget even
        // when a context could be made.
        const QString platform = QGuiApplication::platformName();
        if (platform == u"offscreen" || platform == u"minimal" || platform == u"vnc" || platform == u"linuxfb") {
            message = GlFailureMessage(GlFailure::Init,
                                       QStringLiteral("1 (the window system \"%1\" shows no OpenGL)").arg(platform));
            known = 0;
        }
    }
    if (known < 0) {
        QOffscreenSurface surface;
        surface.setFormat(RequiredFormat());
        surface.create();
        QOpenGLContext probe;
        probe.setFormat(RequiredFormat());
        if (!probe.create())
            message = GlFailureMessage(GlFailure::Init, QStringLiteral("1 (no OpenGL drawing context on this display)"));
        else if (!surface.isValid() || !probe.makeCurrent(&surface))
            message = GlFailureMessage(GlFailure::MakeCurrent,
                                       QStringLiteral("1 (the drawing context could not be made current)"));
        else
            probe.doneCurrent();
        // The message doubles as the result: each failing branch above fills it, and it stays
        // empty on success.
        known = message.isEmpty() ? 1 : 0;
    }
    if (failure)
        *failure = message;
    return known == 1;
}

bool GlView::HasContext() const
{
    const QOpenGLContext* c = context();
    return c && c->isValid();
}

bool GlView::MakeCurrent()
{
    if (!HasContext())
        return false;
    makeCurrent();
    // makeCurrent() returns nothing, so success is read from which context is current afterwards.
    if (QOpenGLContext::currentContext() != context()) {
        report(GlFailure::MakeCurrent, QStringLiteral("1 (the drawing context could not be made current)"));
        return false;
    }
    return true;
}

void GlView::DoneCurrent()
{
    if (HasContext())
        doneCurrent();
}

void GlView::report(GlFailure kind, const QString& code)
{
    // The enum value is the index, so a new GlFailure kind needs a larger m_reported.
    bool& once = m_reported[static_cast<int>(kind)];
    if (once)
        return;
    once = true;
    ReportFailure(kind, GlFailureMessage(kind, code));
}

void GlView::ReportFailure(GlFailure, const QString& message)
{
    qWarning("%s", qPrintable(message));
}

void GlView::checkContext()
{
    // A hidden or zero-sized widget may simply not have its context yet; only a visible one with
    // an area and no context counts as failed.
    if (width() > 0 && height() > 0 && isVisible() && !HasContext())
        report(GlFailure::Init, QStringLiteral("1 (no OpenGL drawing context on this display)"));
}

void GlView::resizeEvent(QResizeEvent* e)
{
    QOpenGLWidget::resizeEvent(e);
    checkContext();
}

void GlView::showEvent(QShowEvent* e)
{
    QOpenGLWidget::showEvent(e);
    checkContext();
}

void GlView::initializeGL()
{
    QOpenGLContext* c = context();
    if (!c || !c->isValid()) {
        report(GlFailure::Init, QStringLiteral("1 (no OpenGL drawing context on this display)"));
        return;
    }
    if (QOpenGLContext::currentContext() != c) {
        report(GlFailure::MakeCurrent, QStringLiteral("1 (the drawing context could not be made current)"));
        return;
    }
    // A context for the same widget may come again (re-parenting): free the
    // lists of the old one while it is still current.
    connect(c, &QOpenGLContext::aboutToBeDestroyed, this, &GlView::ReleaseScene, Qt::UniqueConnection);
    const QSurfaceFormat f = c->format();
    const bool fixedFunction = f.profile() != QSurfaceFormat::CoreProfile && !c->isOpenGLES();
    // This only reports: InitScene() still runs with the context obtained.
    if (!fixedFunction || f.depthBufferSize() < 16)
        report(GlFailure::PixelFormat, QString());
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClearDepth(1.0);
    InitScene();
    // Raised only after InitScene() returns, and not on the early returns above, so paintGL() and
    // ReleaseScene() never work on a scene that was not built.
    m_sceneReady = true;
}

void GlView::ReleaseScene()
{
    // A second call finds the flag down and does nothing, so a derived destructor and the
    // context's signal may both come here.
    if (!m_sceneReady || !HasContext())
        return;
    makeCurrent();
    FreeScene();
    m_sceneReady = false;
    doneCurrent();
}

void GlView::resizeGL(int, int) {}

void GlView::paintGL()
{
    if (!m_sceneReady)
        return;
    PaintScene();
}

void GlView::FrameInGreen(QImage& picture)
{
    if (picture.isNull())
        return;
    const QRgb green = qRgba(0, 255, 0, 255);
    const int w = picture.width(), h = picture.height();
    for (int x = 0; x < w; ++x) {
        // The corners are written twice, and in a picture 1 pixel high both rows are y = 0.
        picture.setPixel(x, 0, green);
        picture.setPixel(x, h - 1, green);
    }
    for (int y = 0; y < h; ++y) {
        picture.setPixel(0, y, green);
        picture.setPixel(w - 1, y, green);
    }
}

QImage GlView::Snapshot()
{
    if (!HasContext())
        return QImage();
    // grabFramebuffer() paints the whole scene into the frame buffer and
    // reads it back after the pipeline has finished, rows top-down.
    m_snapshotting = true;
    // ARGB32 lets setPixel() store the frame colour as it is. The flag is up just for this paint,
    // so PaintScene() can tell it from one for the screen.
    QImage picture = grabFramebuffer().convertToFormat(QImage::Format_ARGB32);
    m_snapshotting = false;
    FrameInGreen(picture);
    return picture;
}

} // namespace platform
