#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct ScanVolume;

// One defect: a group of connected cells of the scan volume, or a box drawn
// by hand. The box is half-open on each axis (start .. end-1, in cells) and
// always lies inside the volume: 0 <= start <= end <= the axis's cell count.
// Length is the volume's row axis (X), width its column axis (Y).
struct DefectRecord
{
    std::int32_t number = 0;          // 1..n in list order
    std::int16_t widthExtent = 0;     // widthEnd - widthStart
    std::int16_t lengthExtent = 0;    // lengthEnd - lengthStart
    float area = 0.0f;                // in the square of the setup's unit
    float maxAmplitude = 0.0f;
    float meanAmplitude = 0.0f;
    std::int16_t depthStart = 0;
    std::int16_t depthEnd = 0;
    std::int16_t widthStart = 0;
    std::int16_t widthEnd = 0;
    std::int16_t lengthStart = 0;
    std::int16_t lengthEnd = 0;
    std::int32_t voxelCount = 0;
    std::int32_t edited = 0;          // 1: box drawn or changed by hand
    std::int32_t isNew = 0;           // 1 only during the detection run that found it
    std::int16_t status = 0;          // operator status 0, 1 or 2

    DefectRecord* prev = nullptr;
    DefectRecord* next = nullptr;
};

// The defect list: doubly linked, owning its records. Copies are deep.
class DefectList
{
public:
    DefectList() = default;
    ~DefectList();
    DefectList(const DefectList& other);
    DefectList& operator=(const DefectList& other);
    DefectList(DefectList&& other) noexcept;
    DefectList& operator=(DefectList&& other) noexcept;

    DefectRecord* head() const { return m_head; }
    DefectRecord* tail() const { return m_tail; }
    int count() const { return m_count; }
    bool empty() const { return m_count == 0; }

    // Links the record at the tail as it is (its number is kept); null is
    // ignored. Returns the linked record.
    DefectRecord* Append(std::unique_ptr<DefectRecord> record);
    // Unlinks a record of this list and hands it back; null for null.
    std::unique_ptr<DefectRecord> Unlink(DefectRecord* record);
    void Clear();
    // Numbers 1..count in list order.
    void Renumber();

    class Iterator
    {
    public:
        explicit Iterator(DefectRecord* r) : m_r(r) {}
        DefectRecord& operator*() const { return *m_r; }
        DefectRecord* operator->() const { return m_r; }
        Iterator& operator++() { m_r = m_r->next; return *this; }
        bool operator==(const Iterator& o) const { return m_r == o.m_r; }
    private:
        DefectRecord* m_r;
    };
    Iterator begin() const { return Iterator(m_head); }
    Iterator end() const { return Iterator(nullptr); }

private:
    DefectRecord* m_head = nullptr;
    DefectRecord* m_tail = nullptr;
    int m_count = 0;
};

// Checks a defect list read from a scan file against the volume it belongs
// to. Refuses (false, list unchanged) a list with a record no writer of
// scan files produces: a box that reaches outside the grid or has a start
// after its end, an area that is negative or not a number, an amplitude that
// is not a number, a negative voxel count, an edited flag other than 0 or 1,
// a set new-run mark or a status outside 0..2. Otherwise numbers the records
// 1..n in file order and keeps everything else as stored.
bool CheckLoadedDefects(DefectList& list, int rows, int columns, int depthCells);
bool CheckLoadedDefects(DefectList& list, const ScanVolume& volume);
