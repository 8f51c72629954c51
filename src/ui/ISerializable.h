#pragma once

#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"

#include <QString>

#include <cstdint>
#include <optional>

class QIODevice;

// A storing or loading archive over an open device, little-endian: u32
// values and strings (u32 count of UTF-16 code units, then the units).
// Errors are sticky; ok() tells whether every read or write so far worked.
class CArchive
{
public:
    enum Mode { store, load };

    CArchive(QIODevice* device, Mode mode);

    bool IsStoring() const { return m_mode == store; }
    bool IsLoading() const { return m_mode == load; }
    bool ok() const;

    void WriteU32(std::uint32_t value);
    std::uint32_t ReadU32();
    void WriteString(const QString& text);
    QString ReadString();

    // Longest string an archive accepts, in code units.
    static constexpr std::int64_t MaxStringUnits = 0x10000;

private:
    Mode m_mode;
    std::optional<platform::BinaryReader> m_reader;
    std::optional<platform::BinaryWriter> m_writer;
};

// Objects that store their settings in an archive. Serialize returns 0 on
// success, or an error code of the object.
class ISerializable
{
public:
    virtual ~ISerializable() = default;
    virtual int Serialize(CArchive& ar) = 0;
};

// The class name and version in front of an object's settings. Storing:
// writes both, returns 0. Loading: reads both into storedName and version,
// returns 3 when the stored name is not className, 4 when the stored version
// is greater than the given one, 1 when the archive failed, else 0.
int SerializeSchema(CArchive& ar, const QString& className, std::uint32_t& version, QString* storedName = nullptr);
