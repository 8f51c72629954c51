/*
 * Keeps defect records in a doubly linked list that owns them, and checks a loaded list against
 * its volume's grid. Append takes a record over, Unlink gives it back, and Clear and the
 * destructor delete what is still linked. The checks run over the whole list before Renumber
 * touches it.
 */
#include "defects/DefectRecord.h"

#include "cscan/ScanVolume.h"

#include <cmath>
#include <utility>

DefectList::~DefectList()
{
    Clear();
}

DefectList::DefectList(const DefectList& other)
{
    // The copied record still holds the source's links; Append overwrites both, so the copies link
    // only to each other.
    for (const DefectRecord& r : other)
        Append(std::make_unique<DefectRecord>(r));
}

DefectList& DefectList::operator=(const DefectList& other)
{
    if (this != &other) {
        // The copy is made before the old records go: if an allocation throws, this list keeps its
        // contents.
        DefectList copy(other);
        *this = std::move(copy);
    }
    return *this;
}

DefectList::DefectList(DefectList&& other) noexcept
    : m_head(std::exchange(other.m_head, nullptr)),
      m_tail(std::exchange(other.m_tail, nullptr)),
      m_count(std::exchange(other.m_count, 0))
{
}

DefectList& DefectList::operator=(DefectList&& other) noexcept
{
    if (this != &other) {
        // The old records are deleted first, since the next lines overwrite the only pointers to
        // them.
        Clear();
        m_head = std::exchange(other.m_head, nullptr);
        m_tail = std::exchange(other.m_tail, nullptr);
        m_count = std::exchange(other.m_count, 0);
    }
    return *this;
}

DefectRecord* DefectList::Append(std::unique_ptr<DefectRecord> record)
{
    if (!record)
        return nullptr;
    DefectRecord* r = record.release();
    r->next = nullptr;
    r->prev = m_tail;
    if (m_tail)
        m_tail->next = r;
    else
        m_head = r;
    m_tail = r;
    ++m_count;
    return r;
}

std::unique_ptr<DefectRecord> DefectList::Unlink(DefectRecord* r)
{
    if (!r)
        return nullptr;
    if (r->prev)
        r->prev->next = r->next;
    else
        m_head = r->next;
    if (r->next)
        r->next->prev = r->prev;
    else
        m_tail = r->prev;
    // A record handed back must not point into the list, whose records may be deleted before it.
    r->prev = r->next = nullptr;
    --m_count;
    return std::unique_ptr<DefectRecord>(r);
}

void DefectList::Clear()
{
    DefectRecord* r = m_head;
    while (r) {
        // The link is read before the delete, as it lies in the record.
        DefectRecord* next = r->next;
        delete r;
        r = next;
    }
    m_head = m_tail = nullptr;
    m_count = 0;
}

void DefectList::Renumber()
{
    std::int32_t n = 0;
    for (DefectRecord& r : *this)
        r.number = ++n;
}

namespace {

bool axisInside(int start, int end, int cells)
{
    // The end is exclusive: with 100 cells, 90..100 passes and 90..101 fails. An empty box (start
    // equal to end) passes.
    return start >= 0 && start <= end && end <= cells;
}

// What the detection, the box editor and the list dialog leave in a record;
// the writer stores it as it is, with the new-run mark 0.
bool writtenByUs(const DefectRecord& r, int rows, int columns, int depthCells)
{
    return axisInside(r.lengthStart, r.lengthEnd, rows) && axisInside(r.widthStart, r.widthEnd, columns)
        && axisInside(r.depthStart, r.depthEnd, depthCells) && std::isfinite(r.area) && r.area >= 0.0f
        && std::isfinite(r.maxAmplitude) && std::isfinite(r.meanAmplitude) && r.voxelCount >= 0
        && (r.edited == 0 || r.edited == 1) && r.isNew == 0 && r.status >= 0 && r.status <= 2;
}

} // namespace

bool CheckLoadedDefects(DefectList& list, int rows, int columns, int depthCells)
{
    for (const DefectRecord& r : list)
        if (!writtenByUs(r, rows, columns, depthCells))
            return false;
    // The numbers index the defect map's label tables: they must be 1..n.
    list.Renumber();
    return true;
}

bool CheckLoadedDefects(DefectList& list, const ScanVolume& volume)
{
    return CheckLoadedDefects(list, volume.rows, volume.columns, volume.depthCells);
}
