#pragma once

#include <QString>

namespace pptest {

// A stored KRT scan written by the program's own C-scan file writer: 10 mm
// by 8 mm in steps of 1 mm (10 rows, 8 columns), 4 shots of 100 samples
// over rays straight down, gate A over 0..100 mm at 50 %, and one reflector
// (an echo of 400 in shot 2 at sample 33, 33 mm deep) recorded at X 2.5,
// Y 4: row 2, column 6; the other rows of that probe line hold frames
// without echo. Type 6 (sxy) or 60 (lxy), written as the acquisition page
// writes it (no view extras: no cursor, the view's defaults).
struct TestScan
{
    static constexpr int Rows = 10;
    static constexpr int Columns = 8;
    static constexpr int ReflectorRow = 2;
    static constexpr int ReflectorColumn = 6;
    static constexpr int ReflectorDepth = 33;
    static constexpr int ReflectorIndex = 99;   // 400 of 511 on the linear scale
};

// rows: the scan's length in millimetres (rows); allFrames: every probe
// position holds a frame (the reflector's echo in every frame's shot 2).
bool WriteTestScan(const QString& path, int setupType, QString* error, int rows = TestScan::Rows,
                   bool allFrames = false);

} // namespace pptest
