#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <span>

class CInstrumentSetup;

namespace bscan {

// Converter of older B-scan setup files (no versioned header: the file's
// length, "SAB", 75 parameter records, one frame and the view): the records
// go into a temporary KRT setup, which computes the rays and the shot table,
// and the result becomes a version-1 B-scan file in memory that the B-scan
// file reader then reads like any other.
class LegacySabFile
{
public:
    static constexpr int RecordCount = 75;

    // Codes as the B-scan file reader gives them.
    enum Code : std::int16_t { Converted = 0, Damaged = 1, WrongFile = 2, FileInMillimetres = 4, FileInInches = 5 };

    // One record: kind 0 stores the value and a step index, kinds 1 and -1
    // the value alone, rounded to a whole number when read.
    struct Record
    {
        float value = 0.0f;
        std::uint16_t step = 0;
        std::int32_t kind = 0;
    };

    // The parameter a record sets. Within a section the parameters follow
    // their index in the set, which is the order of the converted section.
    enum Section { Probe, Pulrec, Measure, FocalLaw };
    struct Mapping
    {
        Section section;
        int id;
        int record;
    };
    static std::span<const Mapping> Mappings();

    // Holds the instrument link quiet while the temporary setup works: sets
    // the link's suppress-send flag to the value given and returns the
    // previous one. Installed by the program; none means no link to quiet.
    using SendSuppressor = std::function<bool(bool suppress)>;
    static void SetSendSuppressor(SendSuppressor suppressor);

    // target: the setup the converted file is meant for; only its unit is
    // used.
    explicit LegacySabFile(const CInstrumentSetup& target);

    // Sets the kind of every record.
    void SetDefaults();
    // Reads the older file at path and converts it.
    std::int16_t Load(const QString& path, QByteArray& converted);
    // The same over the file's bytes. Returns a Code; converted is filled
    // only for Converted.
    std::int16_t Convert(const QByteArray& oldFile, QByteArray& converted);

    const std::array<Record, RecordCount>& Records() const { return m_records; }

private:
    const CInstrumentSetup& m_target;
    std::array<Record, RecordCount> m_records{};
};

} // namespace bscan
