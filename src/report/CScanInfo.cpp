/*
 * Stores a view-state record as a flat run of binary fields and restores it. Write and Read mirror
 * each other field for field, so a field added, dropped or resized in one needs the same change in
 * the other. Text lists, line records and pictures carry a count or byte length ahead of their
 * data. Values are not checked one by one; the stream's ok() is asked at a few points and decides
 * the result.
 */
#include "report/CScanInfo.h"

#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"

#include <QBuffer>

#include <algorithm>
#include <limits>

namespace {

// Bounds that only the bytes left make tight; the stored counts are wider.
constexpr qint64 NoModelLimit = std::numeric_limits<qint64>::max();

void writeTextList(platform::BinaryWriter& file, const QStringList& list)
{
    file.u32(static_cast<std::uint32_t>(list.size()));
    for (const QString& text : list) {
        // The stored length counts the closing zero: "ab" goes out as 3, then a, b and 0, and an
        // empty string as 1 and 0.
        file.u32(static_cast<std::uint32_t>(text.size() + 1));
        file.utf16(text);
        file.u16(0);
    }
}

bool readTextList(platform::BinaryReader& file, QStringList& list)
{
    list.clear();
    // Every string takes at least its 4-byte length.
    const qint64 count = file.readCount<std::uint32_t>(NoModelLimit, 4);
    // A refused count is negative, so the loop is skipped and ok() reports the failure.
    for (qint64 i = 0; i < count && file.ok(); ++i) {
        const qint64 units = file.readCount<std::uint32_t>(NoModelLimit, 2);
        if (units < 0)
            break;
        list.append(file.utf16String(units, true));
    }
    return file.ok();
}

void writePicture(platform::BinaryWriter& file, const QImage& picture)
{
    QByteArray png;
    if (!picture.isNull()) {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // A failed save may leave part of a PNG behind; clearing it makes the stored length 0,
        // which reads back as a null picture.
        if (!picture.save(&buffer, "PNG"))
            png.clear();
    }
    file.u32(static_cast<std::uint32_t>(png.size()));
    file.raw(png);
}

QImage readPicture(platform::BinaryReader& file)
{
    const qint64 length = file.readCount<std::uint32_t>(NoModelLimit, 1);
    if (length <= 0)
        return {};
    // The bytes are taken before decoding, so a picture that does not decode still leaves the
    // position at the next field.
    const QByteArray png = file.bytes(length);
    QImage picture;
    if (!file.ok() || !picture.loadFromData(png, "PNG"))
        return {};
    return picture;
}

} // namespace

bool CScanInfo::Write(platform::BinaryWriter& file, bool withPictures) const
{
    file.u16(Version);
    file.f32(m_zoom);
    file.i32(m_marker);
    file.i16(m_selectedShot);
    file.i32(m_gateAOn);
    file.f32(m_gateAStart);
    file.f32(m_gateAWidth);
    file.i16(m_gateAThreshold);
    file.f32(m_gain);
    file.i32(m_scrollX);
    file.i32(m_scrollY);
    file.i32(m_dacNormalized);
    file.i32(m_flank);
    file.i32(m_gapFilling);
    file.i32(m_flipped);
    file.i32(m_flippedVertically);
    file.i32(m_version2Value);
    file.i16(m_thresholdEnd);
    file.i16(m_thresholdIndex);
    file.i32(m_reservedValue);
    file.i16(m_legFilter);

    writeTextList(file, m_textList1);
    writeTextList(file, m_textList2);
    writeTextList(file, m_textList3);

    // Five records give two pairs, so four records are written. Pairs beyond 65535 are dropped,
    // since the count is a u16.
    const std::size_t pairs = std::min<std::size_t>(m_lineRecords.size() / 2, std::numeric_limits<std::uint16_t>::max());
    file.u16(static_cast<std::uint16_t>(pairs));
    for (std::size_t i = 0; i < 2 * pairs; ++i) {
        file.i32(m_lineRecords[i].active);
        file.f32(m_lineRecords[i].value);
    }

    if (withPictures) {
        writePicture(file, m_bscanPicture);
        writePicture(file, m_ascanPicture);
    }
    file.i32(m_version3Value);
    return file.ok();
}

bool CScanInfo::Read(platform::BinaryReader& file, bool withPictures)
{
    // Read into a scratch record so a damaged one never half-replaces this.
    CScanInfo in;
    // A stored value of 0x8000 or more turns negative and is treated like version 1: both
    // versioned fields become 0.
    const std::int16_t version = file.i16(); // compared as a signed value
    in.m_zoom = file.f32();
    in.m_marker = file.i32();
    in.m_selectedShot = file.i16();
    in.m_gateAOn = file.i32();
    in.m_gateAStart = file.f32();
    in.m_gateAWidth = file.f32();
    in.m_gateAThreshold = file.i16();
    in.m_gain = file.f32();
    in.m_scrollX = file.i32();
    in.m_scrollY = file.i32();
    in.m_dacNormalized = file.i32();
    in.m_flank = file.i32();
    in.m_gapFilling = file.i32();
    in.m_flipped = file.i32();
    in.m_flippedVertically = file.i32();
    // Version 1 has no bytes here; reading them anyway would shift every later field by four
    // bytes.
    in.m_version2Value = version >= 2 ? file.i32() : 0;
    in.m_thresholdEnd = file.i16();
    in.m_thresholdIndex = file.i16();
    in.m_reservedValue = file.i32();
    in.m_legFilter = file.i16();
    if (!file.ok())
        return false;

    if (!readTextList(file, in.m_textList1) || !readTextList(file, in.m_textList2)
        || !readTextList(file, in.m_textList3))
        return false;

    // A pair takes 16 bytes, two records of a 4-byte integer and a 4-byte float; 3 pairs give 6
    // records.
    const qint64 pairs = file.readCount<std::uint16_t>(NoModelLimit, 16);
    if (pairs < 0)
        return false;
    in.m_lineRecords.resize(std::size_t(2 * pairs));
    for (LineRecord& line : in.m_lineRecords) {
        line.active = file.i32();
        line.value = file.f32();
    }

    // The flag must match the one used for writing. If pictures are present but not asked for, the
    // first one's length would be read as m_version3Value.
    if (withPictures) {
        in.m_bscanPicture = readPicture(file);
        in.m_ascanPicture = readPicture(file);
    }
    in.m_version3Value = version >= 3 ? file.i32() : 0;
    // This check also covers the line records and pictures, whose reads are not checked above.
    if (!file.ok())
        return false;
    *this = std::move(in);
    return true;
}
