/*
 * Decodes little-endian numbers, raw bytes and UTF-16 text from either a device or a block of
 * memory; a set m_device picks the source, and only the memory source uses m_pos. Typed reads, raw
 * reads and strings all draw their bytes through fetch(), which fills the destination with zeros
 * on failure. Reads sized by the caller compare that size with bytesLeft() before they allocate or
 * fetch. The first error stays in m_error and stops later reads, seeks and skips.
 */
#include "platform/BinaryReader.h"

#include <QIODevice>
#include <QtEndian>

#include <cstring>

namespace platform {

BinaryReader::BinaryReader(QIODevice* device)
    : m_device(device)
{
    // With a null device the memory branches apply with size 0, so nothing dereferences the
    // pointer.
    if (!m_device || !m_device->isReadable())
        m_error = Error::ShortRead;
}

BinaryReader::BinaryReader(const QByteArray& data)
    : m_owned(data)
    , m_data(m_owned.constData())
    , m_size(m_owned.size())
{
}

BinaryReader::BinaryReader(const void* data, qint64 size)
    : m_data(static_cast<const char*>(data))
    , m_size(data ? qMax<qint64>(size, 0) : 0)
{
}

void BinaryReader::setError(Error e)
{
    // The first error is kept, since later ones usually follow from it. Passing None records
    // Invalid, so a caller cannot clear the flag this way.
    if (m_error == Error::None)
        m_error = (e == Error::None) ? Error::Invalid : e;
}

qint64 BinaryReader::pos() const
{
    if (m_device)
        return m_device->pos();
    return m_pos;
}

qint64 BinaryReader::size() const
{
    if (m_device) {
        // A sequential device has no fixed end: this counts only what is available now, so bytes
        // still to arrive are treated as missing.
        if (m_device->isSequential())
            return m_device->pos() + m_device->bytesAvailable();
        return m_device->size();
    }
    return m_size;
}

qint64 BinaryReader::bytesLeft() const
{
    return qMax<qint64>(size() - pos(), 0);
}

bool BinaryReader::seek(qint64 pos)
{
    if (!ok())
        return false;
    if (pos < 0 || pos > size()) {
        setError(Error::SeekFailed);
        return false;
    }
    if (m_device) {
        if (m_device->isSequential() || !m_device->seek(pos)) {
            setError(Error::SeekFailed);
            return false;
        }
        return true;
    }
    m_pos = pos;
    return true;
}

bool BinaryReader::skip(qint64 n)
{
    if (!ok())
        return false;
    if (n < 0 || n > bytesLeft()) {
        setError(Error::ShortRead);
        return false;
    }
    if (m_device) {
        // A sequential device cannot seek, so its bytes are read and dropped instead.
        if (!m_device->isSequential())
            return seek(pos() + n);
        if (m_device->skip(n) != n) {
            setError(Error::ShortRead);
            return false;
        }
        return true;
    }
    m_pos += n;
    return true;
}

bool BinaryReader::fetch(void* dst, qint64 n)
{
    // The number readers pass uninitialised locals, so dst is filled even when nothing is read.
    // After an earlier error, setError() here changes nothing.
    if (!ok() || n < 0) {
        std::memset(dst, 0, size_t(qMax<qint64>(n, 0)));
        setError(Error::ShortRead);
        return false;
    }
    if (m_device) {
        const qint64 got = m_device->read(static_cast<char*>(dst), n);
        if (got != n) {
            std::memset(dst, 0, size_t(n));
            setError(Error::ShortRead);
            return false;
        }
        return true;
    }
    // Compared with what is left, because m_pos + n could overflow for a huge n.
    if (n > m_size - m_pos) {
        std::memset(dst, 0, size_t(n));
        setError(Error::ShortRead);
        return false;
    }
    if (n > 0)
        std::memcpy(dst, m_data + m_pos, size_t(n));
    m_pos += n;
    return true;
}

uint8_t BinaryReader::u8()
{
    uint8_t v;
    fetch(&v, 1);
    return v;
}

uint16_t BinaryReader::u16()
{
    uchar b[2];
    fetch(b, 2);
    return qFromLittleEndian<quint16>(b);
}

uint32_t BinaryReader::u32()
{
    uchar b[4];
    fetch(b, 4);
    return qFromLittleEndian<quint32>(b);
}

uint64_t BinaryReader::u64()
{
    uchar b[8];
    fetch(b, 8);
    return qFromLittleEndian<quint64>(b);
}

float BinaryReader::f32()
{
    // Copying the bits avoids an aliasing cast: bytes 00 00 80 3F give 0x3F800000, which is 1.0f.
    const uint32_t bits = u32();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

double BinaryReader::f64()
{
    const uint64_t bits = u64();
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

bool BinaryReader::readRaw(void* dst, qint64 n)
{
    if (n < 0) {
        setError(Error::BadCount);
        return false;
    }
    if (n > bytesLeft()) {
        // Checked first so a damaged count never reaches the device.
        std::memset(dst, 0, size_t(n));
        setError(Error::ShortRead);
        return false;
    }
    return fetch(dst, n);
}

QByteArray BinaryReader::bytes(qint64 n)
{
    if (!ok())
        return {};
    if (n < 0 || n > bytesLeft()) {
        setError(n < 0 ? Error::BadCount : Error::ShortRead);
        return {};
    }
    QByteArray out(n, Qt::Uninitialized);
    if (!fetch(out.data(), n))
        return {};
    return out;
}

std::u16string BinaryReader::utf16(qint64 units)
{
    if (!ok())
        return {};
    // Halving the bytes left avoids overflow in units * 2; with 7 bytes left, 3 units pass and 4
    // fail.
    if (units < 0 || units > bytesLeft() / 2) {
        setError(units < 0 ? Error::BadCount : Error::ShortRead);
        return {};
    }
    std::u16string s(size_t(units), u'\0');
    if (!fetch(s.data(), units * 2))
        return {};
    if constexpr (Q_BYTE_ORDER != Q_LITTLE_ENDIAN) {
        for (char16_t& c : s)
            c = qFromLittleEndian<char16_t>(c);
    }
    return s;
}

QString BinaryReader::utf16String(qint64 units, bool cutAtNul)
{
    // The whole field is consumed before the cut: 8 units with a NUL at index 3 give 3 characters
    // but advance 16 bytes.
    std::u16string s = utf16(units);
    if (cutAtNul) {
        const size_t nul = s.find(u'\0');
        if (nul != std::u16string::npos)
            s.resize(nul);
    }
    // Taken as stored: fromStdU16String would read a leading U+FEFF as a
    // byte order mark and drop it, or byte-swap the text after a U+FFFE.
    return QString(reinterpret_cast<const QChar*>(s.data()), qsizetype(s.size()));
}

bool BinaryReader::checkCount(qint64 count, qint64 elementSize, qint64 maxAllowed)
{
    if (!ok())
        return false;
    // Division keeps count * elementSize from overflowing: with 100 bytes left and 12-byte
    // elements, 8 passes and 9 is refused. An elementSize of 0 leaves maxAllowed as the only upper
    // bound.
    if (count < 0 || count > maxAllowed || elementSize < 0
        || (elementSize > 0 && count > bytesLeft() / elementSize)) {
        setError(Error::BadCount);
        return false;
    }
    return true;
}

} // namespace platform
