#pragma once

#include <QImage>
#include <QOpenGLWidget>
#include <QString>

namespace platform {

// What went wrong while a view got its drawing context.
enum class GlFailure
{
    PixelFormat,   // no context with a 16-bit depth buffer and fixed-function drawing
    Init,          // no context could be created
    MakeCurrent,   // the context could not be made current
};

// The message the operator sees for a failure: "PixelFormat not found",
// "InitError: " + code, "MakeCurrentError: " + code.
QString GlFailureMessage(GlFailure kind, const QString& code);

// Base of the OpenGL views: a compatibility-profile context (fixed-function
// drawing, display lists), double buffered, 16-bit depth.
//
// A derived view builds its display lists in InitScene() and frees them in
// FreeScene(); both run with the context current, InitScene() whenever a
// new context appears (the widget may get a new one when it is re-parented)
// and FreeScene() when that context is about to go. PaintScene() draws the
// whole picture. Failures to get a context go once per kind to
// ReportFailure(); a view without a context draws nothing.
class GlView : public QOpenGLWidget
{
public:
    explicit GlView(QWidget* parent = nullptr);
    ~GlView() override;

    // The format every view asks for.
    static QSurfaceFormat RequiredFormat();
    // Whether this display gives a context of that format at all (asked once
    // per process). A view must not be created without one: the window
    // system cannot compose a window holding it. When false, *failure gets
    // the operator's message (GlFailure::Init).
    static bool Available(QString* failure = nullptr);

    // True while a valid context exists.
    bool HasContext() const;
    // Makes the context current for work outside the paint callbacks; false
    // (and the failure reported) when that is not possible.
    bool MakeCurrent();
    void DoneCurrent();

    // The picture of the view after a full paint, 32-bit ARGB, top row first,
    // with a 1-pixel frame of opaque green (0xFF00FF00) on all four edges.
    // Null without a context.
    QImage Snapshot();

    // Puts the 1-pixel opaque green frame on the picture's edges.
    static void FrameInGreen(QImage& picture);

protected:
    virtual void InitScene() {}
    virtual void FreeScene() {}
    virtual void PaintScene() = 0;
    virtual void ReportFailure(GlFailure kind, const QString& message);
    // Frees the scene of the current context now: a derived view calls it
    // from its destructor, while FreeScene() is still its own.
    void ReleaseScene();
    // True while Snapshot() paints.
    bool IsSnapshotting() const { return m_snapshotting; }

    void initializeGL() final;
    void paintGL() final;
    void resizeGL(int w, int h) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void checkContext();
    void report(GlFailure kind, const QString& code);

    bool m_reported[3] = {false, false, false};
    bool m_sceneReady = false;
    bool m_snapshotting = false;
};

} // namespace platform
