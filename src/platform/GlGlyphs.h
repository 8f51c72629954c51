#pragma once

#include <QFont>
#include <QString>

#include <vector>

namespace platform {

// The size of one outline glyph in units of the font's em (an em is 1.0):
// its black box, the top-left corner of the black box relative to the
// glyph origin (y grows upwards), and how far the origin moves after it.
struct GlyphMetrics
{
    float blackBoxX = 0.0f;
    float blackBoxY = 0.0f;
    float originX = 0.0f;
    float originY = 0.0f;
    float cellIncX = 0.0f;
    float cellIncY = 0.0f;
};

// One character's outline, filled: the front face as triangles (x, y
// pairs, three points each, counter-clockwise) and the closed outline
// contours, all in em units with y up and the glyph origin at (0, 0).
struct GlyphOutline
{
    std::vector<float> triangles;
    std::vector<std::vector<float>> contours;
    GlyphMetrics metrics;
};

// The outline of ch in the font's family and style, tessellated (needs no
// drawing context).
GlyphOutline BuildGlyphOutline(const QFont& font, QChar ch);

// Solid 3D letters: for each of the characters, display list firstList + i
// draws its front face at z = 0, its back face at z = -extrusion and the
// side walls between them, with normals, and then moves the origin on by
// the glyph's cell increment. Needs the drawing context current. Returns
// the metrics, one per character.
std::vector<GlyphMetrics> BuildGlyphLists(const QFont& font, const QString& characters, unsigned firstList,
                                          float extrusion);

} // namespace platform
