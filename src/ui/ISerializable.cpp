/*
 * Writes or reads u32 values and counted strings through one archive class, and puts a name and
 * version in front of an object's data. The mode given at construction decides which of the two
 * helpers exists, and calls of the other direction do nothing.
 */
#include "ui/ISerializable.h"

CArchive::CArchive(QIODevice* device, Mode mode)
    : m_mode(mode)
{
    if (mode == store)
        m_writer.emplace(device);
    else
        m_reader.emplace(device);
}

bool CArchive::ok() const
{
    return m_writer ? m_writer->ok() : m_reader->ok();
}

void CArchive::WriteU32(std::uint32_t value)
{
    if (m_writer)
        m_writer->u32(value);
}

std::uint32_t CArchive::ReadU32()
{
    return m_reader ? m_reader->u32() : 0;
}

void CArchive::WriteString(const QString& text)
{
    if (!m_writer)
        return;
    // Checked before the count goes out, so a string that is too long leaves no part of itself in
    // the stream.
    if (text.size() > MaxStringUnits) {
        m_writer->setError();
        return;
    }
    m_writer->u32(static_cast<std::uint32_t>(text.size()));
    m_writer->utf16(text);
}

QString CArchive::ReadString()
{
    if (!m_reader)
        return {};
    const qint64 units = m_reader->readCount<std::uint32_t>(MaxStringUnits, 2);
    if (units < 0)
        return {};
    return m_reader->utf16String(units, false);
}

int SerializeSchema(CArchive& ar, const QString& className, std::uint32_t& version, QString* storedName)
{
    if (ar.IsStoring()) {
        ar.WriteString(className);
        ar.WriteU32(version);
        return ar.ok() ? 0 : 2;
    }
    const QString name = ar.ReadString();
    const std::uint32_t stored = ar.ReadU32();
    if (!ar.ok())
        return 1;
    // Kept because version is overwritten below, even when 3 or 4 is returned. With 2 wanted, a
    // stored 1 returns 0 and leaves version at 1 for the caller to read the older form; a stored 3
    // returns 4.
    const std::uint32_t wanted = version;
    if (storedName)
        *storedName = name;
    version = stored;
    if (name != className)
        return 3;
    if (stored > wanted)
        return 4;
    return 0;
}
