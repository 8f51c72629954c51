#pragma once

#include "bscan/BScanViewState.h"
#include "common/FileBytes.h"
#include "common/FileRefusal.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>

class CInstrumentSetup;
class CScanInfo;

namespace platform {
class BinaryReader;
class BinaryWriter;
}

namespace bscan {

class KrtShotBuffers;

// The B-scan file ("sab" for setup type 6, "sad" for type 60): the setup's
// parameter sections and gain correction, one frame of samples split into
// shots, and the view state of the image control.
//
// Reading checks every count, length and end position against the bytes
// left and the model's limits before anything is allocated, and reads the
// whole file before it changes anything: the setup, the buffers and the view
// state change only when the load succeeds (code 0 or 12).
class BScanFile
{
public:
    static constexpr int Version = 10;
    // Load results, numbered as every file reader's (FileLoadCode). A
    // refused version is not shown by the header reader: the page tells it
    // with the file's name.
    enum Code : std::int16_t {
        Loaded = LoadAccepted,
        ReadFailed = LoadDamaged,              // damaged or cut short
        WrongFile = LoadOtherKind,             // not a B-scan file of the setup's type
        FileInMillimetres = LoadInMillimetres, // the program works in inches
        FileInInches = LoadInInches,           // the program works in millimetres
        LoadedAligned = LoadAligned,           // loaded; the file carried aligned shots
        NewerVersion = LoadNewerVersion,       // its header or a section is of a newer version
        Unreadable = LoadUnreadable,           // the file cannot be opened or read
        Empty = LoadEmpty,                     // the file holds no bytes
        TooLarge = LoadTooLarge,               // larger than any B-scan file can be
        TooLargeForMemory = LoadTooLargeForMemory, // larger than the memory the program can have
        NoMemory = LoadNoMemory,               // memory for its content could not be had
    };
    static constexpr int MaxShotSamples = 65535;
    static constexpr int MaxPoints = 1 << 20;
    // The largest B-scan file (or older one, whose length field holds at
    // most 4 GiB): every shot of the most a setup holds at its longest,
    // once as shot and once aligned, the whole point table, and room to
    // spare for the sections and the view. A larger file is refused by its
    // size before a byte of it is read.
    static constexpr int MaxShotsInFile = 32767;   // CShotsManager::MaxShots
    static constexpr qint64 LargestFile = 2 * qint64(MaxShotsInFile) * (4 + 2 * qint64(MaxShotSamples))
        + qint64(MaxPoints) * 3 * 4 + (qint64(1) << 28);

    // What a successful load asks of the page beside its code.
    struct Notices
    {
        // The file has no aligned shots: the page frees its shared buffer.
        bool releaseSharedBuffer = false;
        // The file carried an extra-gain block; the name of the file the
        // operator opened, for the notice the page shows.
        bool extraGainLoaded = false;
        QString extraGainFileName;
    };

    BScanFile(CInstrumentSetup& setup, KrtShotBuffers& shots, BScanViewState& view);

    // The file's bytes. With a scan-information record and a post-processing
    // setup the record (without pictures) and the snapshots (with) go in.
    // In pitch-catch the focal law is first set to the selected shot's
    // aperture, so that its section describes that shot.
    QByteArray Serialize(float gain, const CScanInfo* scanInfo);
    // Writes the file beside the target and renames it over the target; on
    // failure the old file stays and error receives the reason.
    bool Save(const QString& path, float gain, const CScanInfo* scanInfo, QString* error);

    // What the first bytes of a file are checked against: the page's setup
    // type and unit.
    struct Kind
    {
        bool linear = false;   // setup type 60 ("sad")
        bool inch = false;
    };
    static Kind KindOf(const CInstrumentSetup& setup);
    // The first bytes the check reads: the versioned header and the unit,
    // or the older file's length, tag, revision and unit.
    static constexpr int HeadBytes = 16;
    // Checks a file's first bytes and its size before the rest is read:
    // a versioned header of the kind's block, its version and its unit, or
    // an older file whose first word (its declared length) is its size,
    // its tag and its unit. Loaded when the rest is worth reading; else
    // WrongFile, NewerVersion, FileInInches or FileInMillimetres. A head
    // too short to tell more is left to the reader of the whole file.
    static std::int16_t CheckHead(QByteArrayView head, qint64 size, Kind kind);
    // Reads a file's bytes once its size and first bytes (CheckHead) allow
    // it, and the memory the program can have holds what is made of them
    // (memory below zero: the system's). Touches nothing but the file: it
    // may run on a thread of its own. Codes as Load; Loaded with the bytes.
    static FileBytes ReadFile(const QString& path, Kind kind, const std::atomic<bool>* left = nullptr,
                              qint64 memory = -1);

    // Opens a B-scan file; an older setup file (no versioned header) is
    // converted in memory first. Returns a Code.
    std::int16_t Load(const QString& path, Notices* notices = nullptr);
    // The same over the bytes ReadFile gave for the file at `path`.
    std::int16_t LoadRead(const QString& path, const QByteArray& data, Notices* notices = nullptr);
    // The same over a file's bytes (no conversion).
    std::int16_t LoadBytes(const QByteArray& data, Notices* notices = nullptr);

private:
    std::int16_t loadBytes(const QByteArray& data, Notices* notices);

    CInstrumentSetup& m_setup;
    KrtShotBuffers& m_shots;
    BScanViewState& m_view;
};

// The B-scan view block at the end of a C-scan file: 22 bytes, 28 when the
// setup is a post-processing setup. Neither opens nor closes the file.
// The i32 at ViewStateFlagOffset is 0 in the short block, else not 0.
constexpr int ViewStateShortSize = 22;
constexpr int ViewStateLongSize = 28;
constexpr int ViewStateFlagOffset = 18;
bool WriteViewState(platform::BinaryWriter& file, const CInstrumentSetup& setup, int shotCount,
                    const BScanViewState& view);
// Reads the block; the buffers are sized from the setup's shot table and
// filled with the bytes 0xFD. False (nothing changed) when the block is cut
// short or its shot count is out of range.
bool ReadViewState(platform::BinaryReader& file, CInstrumentSetup& setup, KrtShotBuffers& shots,
                   BScanViewState& view);

} // namespace bscan
