#pragma once

#include <cstdint>
#include <vector>

struct ScanVolume;

namespace views {

// The boxes of the 3D view: which faces of which cells of a row range of the
// scan volume are drawn, with which colour, and the grid lines on them.
//
// A cell is drawn when it holds data (index below 253) and, in the
// amplitude mapping, its index is at most the threshold. A face of a drawn
// cell is shown where the cell lies at the edge of the range on that side,
// or where the neighbour on that side has an index above the threshold. The
// grid outlines the faces towards empty cells (in the distance mapping,
// cells without data) and the range's edges, each line once.
//
// Positions are lattice units: x counts rows from the range's start, y
// columns, z depth cells from the bottom of the volume (depth cell k spans
// z = depthCells - k - 1 .. depthCells - k), so depth cell 0 lies on top.

enum FaceSide : std::uint8_t { FaceTop, FaceBottom, FaceMinusX, FacePlusX, FaceMinusY, FacePlusY };

struct MeshFace
{
    std::int16_t x, y, z;       // the cell's lower corner
    std::uint8_t side;          // FaceSide
    std::uint8_t colour;        // palette index 0..252
    std::uint8_t inBox;         // 1 inside the highlight box
};

struct MeshEdge
{
    std::int16_t x, y, z;       // start point; the line runs one unit along the axis
    std::uint8_t axis;          // 0 x, 1 y, 2 z
    std::uint8_t inBox;         // drawn for a cell inside the highlight box
};

struct HighlightBox
{
    int lengthStart = 0, lengthEnd = 0;   // rows, end exclusive
    int widthStart = 0, widthEnd = 0;     // columns
    int depthStart = 0, depthEnd = 0;     // depth cells
};

struct VolumeMeshInput
{
    const ScanVolume* volume = nullptr;
    int rowStart = 0;
    int rowEnd = 0;                       // exclusive
    int mapping = 0;                      // 0 amplitude, 1 distance
    int threshold = 252;                  // limited to 0..252 here
    const HighlightBox* highlight = nullptr;
    bool withGrid = true;
};

struct VolumeMesh
{
    std::vector<MeshFace> faces;
    std::vector<MeshEdge> edges;
    int rowStart = 0;                     // the range after limiting to the volume
    int rowEnd = 0;
    int threshold = 252;                  // the threshold as used
};

// The colour index of depth cell k in the distance mapping: the first cell
// 0, the last 252, nearest in between (one depth cell: 0).
int DistanceColour(int k, int depthCells);

// Builds the faces and grid lines. A range reaching outside the volume is
// limited to it; an empty range, or a volume without cells, gives nothing.
VolumeMesh BuildVolumeMesh(const VolumeMeshInput& in);

// The four corners of a face, counter-clockwise seen from outside, as
// offsets from the cell's lower corner, and its outward normal.
const std::int8_t (&FaceCorners(int side))[4][3];
const std::int8_t (&FaceNormal(int side))[3];

} // namespace views
