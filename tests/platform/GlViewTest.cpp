// The OpenGL view base and the outline letters on a real X server with
// Mesa's software renderer.

#include "platform/GlGlyphs.h"
#include "platform/GlView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QFont>

#include <GL/gl.h>
#include <GL/glu.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace platform;

namespace {

int g_freed = 0;

// Darkest grey in the 5 x 5 pixels around p: a line on a pixel boundary may
// land on either side.
int darkestNear(const QImage& img, QPoint p)
{
    int g = 255;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            g = std::min(g, qGray(img.pixel(p.x() + dx, p.y() + dy)));
    return g;
}

double signedArea(const std::vector<float>& tri)
{
    double a = 0.0;
    for (std::size_t t = 0; t + 5 < tri.size(); t += 6)
        a += 0.5 * ((tri[t + 2] - tri[t]) * (tri[t + 5] - tri[t + 1]) - (tri[t + 4] - tri[t]) * (tri[t + 3] - tri[t + 1]));
    return a;
}

// Ten digits in a black box, drawn from display lists.
class DigitsView : public GlView
{
public:
    std::vector<GlyphMetrics> metrics;
    int built = 0;
    std::vector<QString> failures;

    ~DigitsView() override { ReleaseScene(); }

protected:
    void InitScene() override
    {
        metrics = BuildGlyphLists(QFont(QStringLiteral("DejaVu Sans")), QStringLiteral("./0123456789"), 1000, 0.1f);
        glNewList(1, GL_COMPILE);
        glColor3f(0.0f, 0.0f, 0.0f);
        glBegin(GL_LINE_LOOP);
        glVertex3f(-0.9f, -0.9f, 0.0f);
        glVertex3f(0.9f, -0.9f, 0.0f);
        glVertex3f(0.9f, 0.9f, 0.0f);
        glVertex3f(-0.9f, 0.9f, 0.0f);
        glEnd();
        glEndList();
        ++built;
    }
    void FreeScene() override
    {
        glDeleteLists(1, 1);
        glDeleteLists(1000, 12);
        ++g_freed;
    }
    void PaintScene() override
    {
        glViewport(0, 0, width(), height());
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glCallList(1);
        // The digits 0..9 across the middle, one em = 0.18 of the view.
        glTranslatef(-0.85f, -0.1f, 0.0f);
        glScalef(0.15f, 0.3f, 0.15f);
        glColor3f(0.0f, 0.0f, 0.0f);
        for (GLuint g = 1002; g <= 1011; ++g)
            glCallList(g);
    }
    void ReportFailure(GlFailure, const QString& message) override { failures.push_back(message); }
};

} // namespace

TEST(GlGlyphs, OutlinesAreFilledAndNormalisedToTheEm)
{
    const QFont font(QStringLiteral("DejaVu Sans"));
    const GlyphOutline zero = BuildGlyphOutline(font, u'0');
    const GlyphOutline dot = BuildGlyphOutline(font, u'.');
    ASSERT_FALSE(zero.triangles.empty());
    EXPECT_EQ(zero.contours.size(), 2u);   // the ring: outside and hole
    // Counter-clockwise triangles, and less area than the black box (hole).
    const double area = signedArea(zero.triangles);
    EXPECT_GT(area, 0.05);
    EXPECT_LT(area, 0.8 * zero.metrics.blackBoxX * zero.metrics.blackBoxY);
    // An em of 1: a digit is a bit over half an em wide and about 0.7 high.
    EXPECT_GT(zero.metrics.cellIncX, 0.4f);
    EXPECT_LT(zero.metrics.cellIncX, 0.8f);
    EXPECT_GT(zero.metrics.blackBoxY, 0.6f);
    EXPECT_LT(zero.metrics.blackBoxY, 0.85f);
    EXPECT_NEAR(zero.metrics.originY, zero.metrics.blackBoxY, 0.05f);   // sits on the baseline
    EXPECT_LT(dot.metrics.blackBoxY, 0.25f);
    EXPECT_GT(dot.metrics.cellIncX, dot.metrics.blackBoxX);
}

TEST(GlView, ShowsTheDigitsAndABoxAndFreesItsLists)
{
    auto* view = new DigitsView;
    view->resize(400, 200);
    view->show();
    QElapsedTimer t;
    t.start();
    while (view->built == 0 && t.elapsed() < 10000)
        QApplication::processEvents();
    ASSERT_TRUE(view->HasContext()) << "no OpenGL context on this display";
    EXPECT_TRUE(view->failures.empty()) << view->failures.front().toStdString();
    ASSERT_EQ(view->metrics.size(), 12u);

    const QImage shot = view->Snapshot();
    ASSERT_EQ(shot.size(), QSize(400, 200));
    EXPECT_EQ(shot.format(), QImage::Format_ARGB32);
    // The green frame on all four edges.
    for (QPoint p : {QPoint(0, 0), QPoint(399, 0), QPoint(0, 199), QPoint(399, 199), QPoint(200, 0), QPoint(0, 100)})
        EXPECT_EQ(shot.pixel(p), qRgba(0, 255, 0, 255)) << p.x() << "," << p.y();
    // The box: its edges at 5 % of the view from each side are black.
    EXPECT_EQ(darkestNear(shot, {200, 10}), 0);
    EXPECT_EQ(darkestNear(shot, {200, 189}), 0);
    EXPECT_EQ(darkestNear(shot, {20, 100}), 0);
    EXPECT_EQ(darkestNear(shot, {379, 100}), 0);
    // Inside, white except for the digits: dark pixels along the text row,
    // in each tenth of its width, and none well above or below it.
    const int baseline = 110;   // y = -0.1 in the view
    for (int d = 0; d < 10; ++d) {
        int dark = 0;
        const int x0 = 30 + int(d * 0.15f * view->metrics[2].cellIncX * 200), x1 = x0 + 20;
        for (int y = baseline - 60; y < baseline; ++y)
            for (int x = x0; x < x1; ++x)
                dark += qGray(shot.pixel(x, y)) < 128;
        EXPECT_GT(dark, 10) << "digit " << d;
    }
    int strayDark = 0;
    for (int x = 30; x < 370; ++x)
        strayDark += qGray(shot.pixel(x, 25)) < 128;
    EXPECT_EQ(strayDark, 0);

    // The lists go with the view.
    const int built = view->built;
    g_freed = 0;
    delete view;
    EXPECT_EQ(g_freed, built);
}

// With no OpenGL on the display no view may be made (the window system
// would fail composing its window) and the operator's message is ready. The
// display has OpenGL, so a second copy of this suite runs with Qt's X11
// OpenGL support switched off.
TEST(GlView, AMissingContextIsFoundBeforeAViewIsMade)
{
    QString failure;
    if (qEnvironmentVariableIsSet("KELMORA_GL_CHILD")) {
        EXPECT_FALSE(GlView::Available(&failure));
        EXPECT_TRUE(failure.startsWith(QStringLiteral("InitError: "))) << failure.toStdString();
        return;
    }
    EXPECT_TRUE(GlView::Available(&failure));
    EXPECT_TRUE(failure.isEmpty());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KELMORA_GL_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=GlView.AMissingContextIsFoundBeforeAViewIsMade")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray out = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}
