#pragma once

#include <QByteArray>
#include <QStringView>

#include <cstdint>

class QIODevice;

namespace platform {

// Little-endian writer over an open QIODevice or over its own memory buffer.
//
// The error flag is sticky: after the first failed write or seek nothing
// more is written and ok() stays false, so a writer checks ok() once at the
// end (before committing a QSaveFile, for example).
class BinaryWriter
{
public:
    // Writes to an open device at its current position; the device must
    // outlive the writer.
    explicit BinaryWriter(QIODevice* device);
    // Writes into an internal buffer; data() returns it.
    BinaryWriter();

    bool ok() const { return m_ok; }
    // Marks the output as failed (e.g. a value refused by the caller).
    void setError() { m_ok = false; }

    qint64 pos() const;
    qint64 size() const;
    // Absolute seek, 0 <= pos <= size(); later writes overwrite or extend.
    bool seek(qint64 pos);

    // The memory buffer (empty for a device writer).
    const QByteArray& data() const { return m_buffer; }

    void u8(uint8_t v);
    void u16(uint16_t v);
    void u32(uint32_t v);
    void u64(uint64_t v);
    void i8(int8_t v) { u8(static_cast<uint8_t>(v)); }
    void i16(int16_t v) { u16(static_cast<uint16_t>(v)); }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void i64(int64_t v) { u64(static_cast<uint64_t>(v)); }
    void f32(float v);
    void f64(double v);
    // n zero bytes.
    void zeros(qint64 n);

    bool raw(const void* src, qint64 n);
    bool raw(const QByteArray& bytes) { return raw(bytes.constData(), bytes.size()); }
    // UTF-16LE code units as they are (no count, no terminator). Takes a
    // QString, a std::u16string or a u"" literal.
    void utf16(QStringView s);

private:
    QIODevice* m_device = nullptr;
    QByteArray m_buffer;
    qint64 m_pos = 0;
    bool m_ok = true;
};

} // namespace platform
