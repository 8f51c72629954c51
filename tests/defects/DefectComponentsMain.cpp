// Prints the defects that detection collects before merging, one line each:
// lengthStart lengthEnd widthStart widthEnd depthStart depthEnd voxelCount
// meanAmplitude maxAmplitude (DAC scale, palette defaults).
// Usage: defect_components <raw cells> <rows> <columns> <depth> <threshold>
// The raw file holds rows x columns x depth bytes, depth innermost.
#include "cscan/ScanVolume.h"
#include "defects/DefectEvaluator.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s cells rows columns depth threshold\n", argv[0]);
        return 2;
    }
    ScanVolume v;
    v.rows = static_cast<std::int16_t>(std::atoi(argv[2]));
    v.columns = static_cast<std::int16_t>(std::atoi(argv[3]));
    v.depthCells = static_cast<std::int16_t>(std::atoi(argv[4]));
    std::ifstream in(argv[1], std::ios::binary);
    v.cells.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (v.cells.size() != static_cast<std::size_t>(v.rows) * v.columns * v.depthCells) {
        std::fprintf(stderr, "cell file does not match the sizes\n");
        return 2;
    }
    DefectEvaluator e;
    e.SetVolume(&v);
    e.SetThreshold(std::atoi(argv[5]));
    e.CollectDefects();
    for (const DefectRecord& r : e.list())
        std::printf("%d %d %d %d %d %d %d %.9g %.9g\n", r.lengthStart, r.lengthEnd, r.widthStart, r.widthEnd, r.depthStart,
                    r.depthEnd, r.voxelCount, static_cast<double>(r.meanAmplitude), static_cast<double>(r.maxAmplitude));
    return 0;
}
