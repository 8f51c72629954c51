/*
 * Turns font characters into filled outlines and into OpenGL display lists that draw them as solid
 * letters. BuildGlyphOutline() takes the outline from a QPainterPath, scales it to em units with y
 * up, and has the GLU tessellator cut it into triangles through callbacks that collect into a
 * TessState. BuildGlyphLists() does this for each character, then records the faces, the side
 * walls and the move to the next letter in one list.
 */
#include "platform/GlGlyphs.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QPolygonF>

#include <GL/gl.h>
#include <GL/glu.h>

#include <array>
#include <cmath>
#include <deque>

namespace platform {

namespace {

// Outlines are taken at this pixel size and scaled down to an em of 1.0, so
// that flattened curves stay smooth at any size the letters are drawn.
constexpr int EmPixels = 1024;

// What the callbacks share during one tessellate() call; GLU passes it to them as the polygon
// data.
struct TessState
{
    // Vertices made where edges cross. GLU keeps pointers to them, and a deque does not move its
    // elements when it grows at the end, as a vector would.
    std::deque<std::array<GLdouble, 3>> combined;
    std::vector<float>* out = nullptr;
    bool failed = false;
};

void GLAPIENTRY onBegin(GLenum, void*) {}
void GLAPIENTRY onEnd(void*) {}
// Registering an edge-flag callback makes the tessellator hand out plain
// triangles only.
void GLAPIENTRY onEdgeFlag(GLboolean, void*) {}

void GLAPIENTRY onVertex(void* vertex, void* data)
{
    auto* s = static_cast<TessState*>(data);
    const auto* v = static_cast<const GLdouble*>(vertex);
    s->out->push_back(static_cast<float>(v[0]));
    s->out->push_back(static_cast<float>(v[1]));
}

void GLAPIENTRY onCombine(GLdouble coords[3], void*[4], GLfloat[4], void** outData, void* data)
{
    auto* s = static_cast<TessState*>(data);
    s->combined.push_back({coords[0], coords[1], coords[2]});
    *outData = s->combined.back().data();
}

void GLAPIENTRY onError(GLenum, void* data)
{
    static_cast<TessState*>(data)->failed = true;
}

std::vector<float> tessellate(const std::vector<std::vector<float>>& contours, bool nonZero)
{
    std::vector<float> triangles;
    GLUtesselator* tess = gluNewTess();
    if (!tess)
        return triangles;
    TessState state;
    state.out = &triangles;
    gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(&onBegin));
    gluTessCallback(tess, GLU_TESS_END_DATA, reinterpret_cast<_GLUfuncptr>(&onEnd));
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<_GLUfuncptr>(&onEdgeFlag));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(&onVertex));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(&onCombine));
    gluTessCallback(tess, GLU_TESS_ERROR_DATA, reinterpret_cast<_GLUfuncptr>(&onError));
    // The winding rule follows the path's own fill rule, so the same areas are filled, and holes
    // left open, as when Qt paints it.
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, nonZero ? GLU_TESS_WINDING_NONZERO : GLU_TESS_WINDING_ODD);
    gluTessNormal(tess, 0.0, 0.0, 1.0);

    std::deque<std::array<GLdouble, 3>> points;
    gluTessBeginPolygon(tess, &state);
    for (const std::vector<float>& contour : contours) {
        gluTessBeginContour(tess);
        for (std::size_t i = 0; i + 1 < contour.size(); i += 2) {
            points.push_back({contour[i], contour[i + 1], 0.0});
            // The same pointer serves as position and as vertex data, which is what onVertex()
            // receives. It must stay valid until gluTessEndPolygon(), hence the deque.
            gluTessVertex(tess, points.back().data(), points.back().data());
        }
        gluTessEndContour(tess);
    }
    gluTessEndPolygon(tess);
    gluDeleteTess(tess);
    // Three points of two floats make a triangle, so a count not divisible by 6 is incomplete. An
    // error gives an empty result rather than part of a letter.
    if (state.failed || triangles.size() % 6 != 0)
        triangles.clear();
    return triangles;
}

} // namespace

GlyphOutline BuildGlyphOutline(const QFont& font, QChar ch)
{
    QFont f(font);
    f.setPixelSize(EmPixels);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    const double scale = 1.0 / EmPixels;

    QPainterPath path;
    path.addText(0.0, 0.0, f, QString(ch));
    GlyphOutline g;
    const QFontMetricsF fm(f);
    g.metrics.cellIncX = float(fm.horizontalAdvance(ch) * scale);
    g.metrics.cellIncY = 0.0f;
    const QRectF box = path.boundingRect();
    if (!box.isEmpty()) {
        g.metrics.blackBoxX = float(box.width() * scale);
        g.metrics.blackBoxY = float(box.height() * scale);
        g.metrics.originX = float(box.left() * scale);
        // Qt's y grows downwards from the baseline: a box top at -768 pixels becomes 768 / 1024 =
        // 0.75 em above the origin.
        g.metrics.originY = float(-box.top() * scale);
    }
    for (const QPolygonF& polygon : path.toSubpathPolygons()) {
        std::vector<float> contour;
        // A closed polygon repeats its first point at the end: a square arrives as 5 points and
        // keeps 4. Fewer than 3 enclose no area and are skipped.
        const int n = polygon.size() > 1 && polygon.first() == polygon.last() ? polygon.size() - 1 : polygon.size();
        if (n < 3)
            continue;
        contour.reserve(std::size_t(n) * 2);
        for (int i = 0; i < n; ++i) {
            contour.push_back(float(polygon[i].x() * scale));
            contour.push_back(float(-polygon[i].y() * scale));
        }
        g.contours.push_back(std::move(contour));
    }
    g.triangles = tessellate(g.contours, path.fillRule() == Qt::WindingFill);
    return g;
}

std::vector<GlyphMetrics> BuildGlyphLists(const QFont& font, const QString& characters, unsigned firstList,
                                          float extrusion)
{
    std::vector<GlyphMetrics> metrics;
    metrics.reserve(std::size_t(characters.size()));
    for (int c = 0; c < characters.size(); ++c) {
        const GlyphOutline g = BuildGlyphOutline(font, characters[c]);
        metrics.push_back(g.metrics);
        glNewList(GLuint(firstList + unsigned(c)), GL_COMPILE);
        glBegin(GL_TRIANGLES);
        glNormal3f(0.0f, 0.0f, 1.0f);
        for (std::size_t i = 0; i + 1 < g.triangles.size(); i += 2)
            glVertex3f(g.triangles[i], g.triangles[i + 1], 0.0f);
        // The back face, wound the other way round.
        glNormal3f(0.0f, 0.0f, -1.0f);
        for (std::size_t t = 0; t + 5 < g.triangles.size(); t += 6) {
            glVertex3f(g.triangles[t], g.triangles[t + 1], -extrusion);
            glVertex3f(g.triangles[t + 4], g.triangles[t + 5], -extrusion);
            glVertex3f(g.triangles[t + 2], g.triangles[t + 3], -extrusion);
        }
        glEnd();
        glBegin(GL_QUADS);
        for (const std::vector<float>& contour : g.contours) {
            const std::size_t n = contour.size() / 2;
            for (std::size_t i = 0; i < n; ++i) {
                const float x0 = contour[2 * i], y0 = contour[2 * i + 1];
                // The modulo closes the outline: with 4 points, the last edge runs from point 3
                // back to point 0.
                const float x1 = contour[2 * ((i + 1) % n)], y1 = contour[2 * ((i + 1) % n) + 1];
                const float dx = x1 - x0, dy = y1 - y0;
                const float len = std::sqrt(dx * dx + dy * dy);
                // Points that coincide give no direction, and the normal below divides by the
                // length.
                if (len <= 0.0f)
                    continue;
                // The edge direction turned a quarter turn clockwise, at unit length: an edge
                // along (1, 0) gets the normal (0, -1).
                glNormal3f(dy / len, -dx / len, 0.0f);
                glVertex3f(x0, y0, 0.0f);
                glVertex3f(x0, y0, -extrusion);
                glVertex3f(x1, y1, -extrusion);
                glVertex3f(x1, y1, 0.0f);
            }
        }
        glEnd();
        // Recorded in the list, so calling the lists one after another sets the letters side by
        // side; the matrix stays moved afterwards.
        glTranslatef(g.metrics.cellIncX, g.metrics.cellIncY, 0.0f);
        glEndList();
    }
    return metrics;
}

} // namespace platform
