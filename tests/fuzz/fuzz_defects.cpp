// A volume, a threshold, an amplitude scale and a stored defect list, all
// from the input, through the list check and every defect operation.
// Layout: rows, columns, depth (one byte each, up to 24), threshold (i16),
// flags (bit 0 DAC, bit 1 recalculate), four f32 palette ranges, the cells
// (short input leaves the rest "no echo"), then a stored defect list (i32
// count and 46-byte records) and bytes that pick the records to work on.
#include "cscan/ScanVolume.h"
#include "defects/DefectEvaluator.h"
#include "defects/DefectRecordFile.h"
#include "platform/BinaryReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

bool inside(int start, int end, int cells)
{
    return start >= 0 && start <= end && end <= cells;
}

// What every operation leaves: numbers 1..n in list order, links both ways,
// boxes inside the volume, no mark of a finished run.
void checkList(const DefectList& list, const ScanVolume& v, bool numbered)
{
    int n = 0;
    const DefectRecord* prev = nullptr;
    for (const DefectRecord& r : list) {
        ++n;
        require(r.prev == prev);
        if (numbered)
            require(r.number == n);
        require(inside(r.lengthStart, r.lengthEnd, v.rows) && inside(r.widthStart, r.widthEnd, v.columns)
                && inside(r.depthStart, r.depthEnd, v.depthCells));
        prev = &r;
    }
    require(n == list.count() && list.tail() == prev);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 22)
        return 0;
    ScanVolume v;
    v.rows = data[0] % 25;
    v.columns = data[1] % 25;
    v.depthCells = data[2] % 25;
    std::int16_t threshold;
    std::memcpy(&threshold, data + 3, 2);
    const std::uint8_t flags = data[5];
    float ranges[4];
    std::memcpy(ranges, data + 6, 16);
    v.stepX = 0.5f;
    v.stepY = 2.0f;
    v.stepDepth = 1.0f;
    std::size_t pos = 22;
    const std::size_t cells = static_cast<std::size_t>(v.rows) * v.columns * v.depthCells;
    v.cells.assign(cells, ScanVolume::NoEcho);
    const std::size_t given = std::min(cells, size - pos);
    if (given > 0)   // an empty volume's data() may be null
        std::memcpy(v.cells.data(), data + pos, given);
    pos += given;

    DefectEvaluator e;
    e.SetVolume(&v);
    e.SetThreshold(threshold);
    require(e.threshold() >= 0 && e.threshold() <= 253);
    e.SetAmplitudeScale(defects::AmplitudeScale(flags & 1, ranges[0], ranges[1], ranges[2], ranges[3]));

    platform::BinaryReader file(data + pos, static_cast<qint64>(size - pos));
    DefectList loaded;
    if (ReadDefectList(loaded, file, v.rows, v.columns, v.depthCells) == DefectListRead::Read) {
        checkList(loaded, v, true);
        for (const DefectRecord& r : loaded)
            require(r.isNew == 0 && r.status >= 0 && r.status <= 2);
        e.list() = loaded;
    }
    const std::size_t used = static_cast<std::size_t>(std::max<qint64>(file.pos(), 0));
    pos = std::min(size, pos + used);

    e.DetectDefects(flags & 2);
    checkList(e.list(), v, true);
    for (const DefectRecord& r : e.list())
        require(r.isNew == 0);

    // Work on records picked by the remaining bytes.
    for (; pos < size; ++pos) {
        const int count = e.list().count();
        const std::uint8_t b = data[pos];
        DefectRecord* pick = e.list().head();
        for (int k = 0; pick && count > 0 && k < (b >> 2) % count; ++k)
            pick = pick->next;
        switch (b & 3) {
        case 0:
            if (pick)
                require(e.DeleteDefect(pick));
            break;
        case 1:
            if (pick) {
                e.RecomputeDefect(*pick);
                (void)e.FindDefectWithSameBox(pick);
            }
            break;
        case 2: {
            auto r = std::make_unique<DefectRecord>();
            r->lengthEnd = static_cast<std::int16_t>(b % 40);   // may reach past the grid
            r->widthStart = static_cast<std::int16_t>(b % 7);
            r->widthEnd = static_cast<std::int16_t>(b % 5);
            r->depthEnd = static_cast<std::int16_t>(b);
            DefectRecord* added = e.AppendDefect(std::move(r));
            e.RecomputeDefect(*added);
            break;
        }
        default: {
            std::vector<std::pair<int, int>> pairs{{1, b % 5}, {b % 3, 2}};
            e.MergeDefects(pairs[0].first, pairs[0].second, pairs);
            e.list().Renumber();
            break;
        }
        }
        checkList(e.list(), v, true);
    }
    return 0;
}
