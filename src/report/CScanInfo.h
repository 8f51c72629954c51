#pragma once

#include <QImage>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace platform {
class BinaryReader;
class BinaryWriter;
}

// One cursor line of a B-scan view.
struct LineRecord {
    std::int32_t active = 0;
    float value = 0.0f;
};

// The view state of a B-scan image at one moment, with three text lists and,
// optionally, the B-scan and A-scan pictures. Stored in B-scan files.
class CScanInfo
{
public:
    static constexpr std::uint16_t Version = 3;

    // Writes the stored form (version 3) at the file's current position;
    // the pictures go out as PNG only when withPictures is set. A missing
    // picture (or one that cannot be encoded) is stored as a byte count of
    // 0. Returns false when the file could not be written.
    bool Write(platform::BinaryWriter& file, bool withPictures) const;

    // Reads a stored form of version 1, 2 or 3 (a newer one as 3). The
    // caller says whether pictures follow: the data does not. A damaged
    // record (a count or length beyond the data, a file that ends early)
    // fails and leaves this record unchanged. Picture bytes that are not an
    // image give a null picture; the record itself still reads.
    bool Read(platform::BinaryReader& file, bool withPictures);

    // Fields in their stored order.
    float m_zoom = 0.0f;
    std::int32_t m_marker = 0;
    std::int16_t m_selectedShot = 0;
    std::int32_t m_gateAOn = 0;
    float m_gateAStart = 0.0f;
    float m_gateAWidth = 0.0f;
    std::int16_t m_gateAThreshold = 0;
    float m_gain = 0.0f;
    std::int32_t m_scrollX = 0;
    std::int32_t m_scrollY = 0;
    std::int32_t m_dacNormalized = 0;
    std::int32_t m_flank = 0;
    std::int32_t m_gapFilling = 0;
    std::int32_t m_flipped = 0;
    std::int32_t m_flippedVertically = 0;
    std::int32_t m_version2Value = 0;
    std::int16_t m_thresholdEnd = 0;
    std::int16_t m_thresholdIndex = 0;
    std::int32_t m_reservedValue = 0;
    std::int16_t m_legFilter = 0;
    QStringList m_textList1;
    QStringList m_textList2;
    QStringList m_textList3;
    // The cursor lines, two records a pair (an odd last record is not stored).
    std::vector<LineRecord> m_lineRecords;
    QImage m_bscanPicture;
    QImage m_ascanPicture;
    std::int32_t m_version3Value = 0;
};
