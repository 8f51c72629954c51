/*
 * Turns integers, floats and UTF-16 text into little-endian bytes, sent either to a QIODevice or
 * to a memory buffer that grows as needed. The typed writers convert their value and hand the
 * bytes to raw(), which picks the target and records a failed write in m_ok.
 */
#include "platform/BinaryWriter.h"

#include <QIODevice>
#include <QtEndian>

#include <cstring>

namespace platform {

BinaryWriter::BinaryWriter(QIODevice* device)
    : m_device(device)
{
    if (!m_device || !m_device->isWritable())
        m_ok = false;
}

BinaryWriter::BinaryWriter() = default;

qint64 BinaryWriter::pos() const
{
    return m_device ? m_device->pos() : m_pos;
}

qint64 BinaryWriter::size() const
{
    return m_device ? m_device->size() : m_buffer.size();
}

bool BinaryWriter::seek(qint64 pos)
{
    if (!m_ok)
        return false;
    // Seeking to exactly size() is allowed and makes the next write append; anything past it
    // fails, so the memory buffer never gets a gap of unwritten bytes.
    if (pos < 0 || pos > size()) {
        m_ok = false;
        return false;
    }
    if (m_device) {
        if (m_device->isSequential() || !m_device->seek(pos))
            m_ok = false;
        return m_ok;
    }
    m_pos = pos;
    return true;
}

bool BinaryWriter::raw(const void* src, qint64 n)
{
    if (!m_ok || n < 0) {
        m_ok = false;
        return false;
    }
    if (n == 0)
        return true;
    if (m_device) {
        if (m_device->write(static_cast<const char*>(src), n) != n)
            m_ok = false;
        return m_ok;
    }
    // With 10 bytes buffered and m_pos at 8, writing 4 gives end = 12: two bytes are overwritten
    // and the buffer grows by two.
    const qint64 end = m_pos + n;
    if (end > m_buffer.size())
        m_buffer.resize(end);
    std::memcpy(m_buffer.data() + m_pos, src, size_t(n));
    m_pos = end;
    return true;
}

void BinaryWriter::u8(uint8_t v)
{
    raw(&v, 1);
}

void BinaryWriter::u16(uint16_t v)
{
    uchar b[2];
    qToLittleEndian<quint16>(v, b);
    raw(b, 2);
}

void BinaryWriter::u32(uint32_t v)
{
    uchar b[4];
    qToLittleEndian<quint32>(v, b);
    raw(b, 4);
}

void BinaryWriter::u64(uint64_t v)
{
    uchar b[8];
    qToLittleEndian<quint64>(v, b);
    raw(b, 8);
}

void BinaryWriter::f32(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    u32(bits);
}

void BinaryWriter::f64(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    u64(bits);
}

void BinaryWriter::zeros(qint64 n)
{
    static const char block[256] = {};
    // zeros(600) writes 256, 256 and 88 bytes; a failed chunk clears m_ok and ends the loop.
    while (n > 0 && m_ok) {
        const qint64 chunk = qMin<qint64>(n, sizeof block);
        raw(block, chunk);
        n -= chunk;
    }
}

void BinaryWriter::utf16(QStringView s)
{
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        raw(s.utf16(), qint64(s.size()) * 2);
    } else {
        for (QChar c : s)
            u16(c.unicode());
    }
}

} // namespace platform
