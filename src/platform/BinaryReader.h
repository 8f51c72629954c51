#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

class QIODevice;

namespace platform {

// Little-endian reader over an open QIODevice or over memory.
//
// The error flag is sticky: the first short read, failed seek or refused
// count sets it, and from then on every read returns 0 (or empty) and the
// position no longer moves. A reader checks ok() once after a group of reads
// instead of after each value.
//
// Every count taken from a file goes through readCount()/checkCount(), which
// bound it by a model limit and by the bytes left, so a damaged file can never
// make the caller allocate without bound.
class BinaryReader
{
public:
    enum class Error {
        None,
        ShortRead,   // the data ended before the value
        BadCount,    // a count was negative, above its limit or beyond the data
        SeekFailed,  // a seek outside 0..size() or on a sequential device
        Invalid,     // the caller declared the data invalid (setError)
    };

    // Reads from an open device, starting at its current position. The
    // device must outlive the reader.
    explicit BinaryReader(QIODevice* device);
    // Reads from a copy of the data (implicitly shared, so cheap).
    explicit BinaryReader(const QByteArray& data);
    // Reads from memory that is NOT copied: the caller keeps it alive.
    BinaryReader(const void* data, qint64 size);

    bool ok() const { return m_error == Error::None; }
    Error error() const { return m_error; }
    // Marks the data as invalid (a reader's own consistency check); sticky.
    void setError(Error e = Error::Invalid);

    qint64 pos() const;
    qint64 size() const;
    qint64 bytesLeft() const;
    bool atEnd() const { return bytesLeft() <= 0; }
    // Absolute seek; 0 <= pos <= size(), otherwise the error flag is set.
    bool seek(qint64 pos);
    // Skips n bytes forward; fails like a short read when fewer are left.
    bool skip(qint64 n);

    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    uint64_t u64();
    int8_t i8() { return static_cast<int8_t>(u8()); }
    int16_t i16() { return static_cast<int16_t>(u16()); }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    int64_t i64() { return static_cast<int64_t>(u64()); }
    float f32();
    double f64();

    // n raw bytes into dst; on a short read dst is zero-filled and false.
    bool readRaw(void* dst, qint64 n);
    // n raw bytes; empty on error (n is checked against bytesLeft() first).
    QByteArray bytes(qint64 n);
    // n UTF-16LE code units, as they are (NULs kept).
    std::u16string utf16(qint64 units);
    // n UTF-16LE code units as a QString, cut at the first NUL when asked.
    QString utf16String(qint64 units, bool cutAtNul = true);

    // Validates a count read from the data: 0 <= count <= maxAllowed and
    // count * elementSize <= bytesLeft(). On failure sets BadCount and
    // returns false.
    bool checkCount(qint64 count, qint64 elementSize, qint64 maxAllowed);

    // Reads a count stored as T (uint16_t, int16_t, uint32_t, int32_t ...)
    // and validates it with checkCount(). Returns the count, or -1 with the
    // error flag set. Example: n = r.readCount<uint32_t>(MaxPoints, 12);
    template <typename T>
    qint64 readCount(qint64 maxAllowed, qint64 elementSize = 1)
    {
        static_assert(std::is_integral_v<T> && sizeof(T) <= 8);
        qint64 n = 0;
        if constexpr (sizeof(T) == 1) n = static_cast<T>(u8());
        else if constexpr (sizeof(T) == 2) n = static_cast<T>(u16());
        else if constexpr (sizeof(T) == 4) n = static_cast<T>(u32());
        else {
            const uint64_t v = u64();
            if constexpr (std::is_signed_v<T>) n = static_cast<int64_t>(v);
            else n = v > uint64_t(std::numeric_limits<qint64>::max()) ? -1 : qint64(v);
        }
        if (!ok())
            return -1;
        return checkCount(n, elementSize, maxAllowed) ? n : -1;
    }

private:
    bool fetch(void* dst, qint64 n);

    QIODevice* m_device = nullptr;
    QByteArray m_owned;
    const char* m_data = nullptr;
    qint64 m_size = 0;
    qint64 m_pos = 0;
    Error m_error = Error::None;
};

} // namespace platform
