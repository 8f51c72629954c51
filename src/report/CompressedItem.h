#pragma once

#include "platform/Shortage.h"

#include <QDateTime>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace platform {
class BinaryReader;
class BinaryWriter;
}

// A compressed item inside one of our files: i32 S, a 46-byte ZIP
// central-directory file header, the ASCII item name and raw DEFLATE data
// (level 5, 15-bit window) ending exactly S bytes after the size field.

namespace report {

// What a source answers after filling (part of) the buffer.
enum class SourceAnswer {
    More,  // the stream goes on; the buffer was filled completely
    Last,  // the bytes given (possibly none) end the stream
    Error, // the stream cannot be produced; the item write fails
};

// Pull source of the uncompressed stream: copies up to `requested` next bytes
// into `buffer` and stores how many it gave in `given`. It gives fewer than
// asked only together with Last.
using CompressedSource = std::function<SourceAnswer(char* buffer, std::size_t requested, std::size_t& given)>;

// Push sink of the decompressed stream: takes all `count` bytes, or answers
// false when it has no room for them (the item read then fails).
using CompressedSink = std::function<bool(const char* data, std::size_t count)>;

// Target of the decompressed stream that is inflated straight into memory
// of its own, with no copy in between: it offers room, the reader fills it
// from its start and says how much it wrote.
class CompressedTarget
{
public:
    virtual ~CompressedTarget() = default;
    // Where the next bytes go; asked again only once the room given last is
    // full. Empty when the stream must end here: a further byte fails the
    // item read.
    virtual std::span<char> Room() = 0;
    // `count` more bytes lie in the room, behind those already told; false
    // fails the item read.
    virtual bool Filled(std::size_t count) = 0;
};

constexpr std::size_t CompressedItemHeaderSize = 46;
constexpr std::uint32_t CompressedItemSignature = 0x02014B50;
constexpr int CompressionLevel = 5;
// The writer compresses a stream in blocks of this size on several threads.
constexpr std::size_t CompressedItemBlockSize = 1024 * 1024;

// Starts a block's compression on a thread of its own, or throws
// std::system_error when no thread can be made. The writer's own starts a
// std::async task; tests give one that runs out of threads or memory.
using CompressorThreadStart = platform::ThreadStart<void>;

// MS-DOS time and date as the item header stores them (local time; the
// seconds field is always written as 0). Years outside 1980..2107 are clamped
// so the fields stay valid.
std::uint16_t dosTime(const QTime& time);
std::uint16_t dosDate(const QDate& date);

} // namespace report

// The fields of a ZIP central-directory file header, with the values written.
struct CompressedItemHeader {
    std::uint32_t signature = report::CompressedItemSignature;
    std::uint16_t versionMadeBy = 0x0B14;
    std::uint16_t versionNeeded = 20;
    std::uint16_t flags = 0;
    std::uint16_t method = 8;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    std::uint32_t crc = 0; // not a checksum: the DOS time in the high half
    std::uint32_t compressedSize = 0x7FFFFFFF;
    std::uint32_t uncompressedSize = 0;
    std::uint16_t nameLength = 0;
    std::uint16_t extraLength = 0;
    std::uint16_t commentLength = 0;
    std::uint16_t diskNumber = 0;
    std::uint16_t internalAttributes = 0xFFFF;
    std::uint32_t externalAttributes = 0;
    std::uint32_t localHeaderOffset = 0;
};

// Writes an item at the file's current position (an i32 placeholder patched
// with S afterwards) and leaves the file positioned behind it. `now` stamps
// the header (local time). On failure (the source answered Error, the file
// could not be written, or S would not fit in an i32) nothing is cleaned up
// here: the caller saves through a temporary file and discards it, so the
// target is never left half-written.
// A block whose thread cannot be made is compressed on the calling thread,
// with the same bytes as a result. Memory that runs out (std::bad_alloc, on
// the calling thread or a block's) goes on up once every block's thread has
// ended, the writer marked failed.
bool WriteCompressedItem(platform::BinaryWriter& file, std::string_view name, const report::CompressedSource& source,
                         const QDateTime& now = QDateTime::currentDateTime());
bool WriteCompressedItem(platform::BinaryWriter& file, std::string_view name, const report::CompressedSource& source,
                         const QDateTime& now, const report::CompressorThreadStart& startThread);

// Reads an item from the file's current position, handing the decompressed
// bytes to `sink`; on success the file is left behind the item. A size or a
// header length that does not fit, a wrong signature, an encrypted item, a
// method other than deflate, damaged deflate data, a stream that ends before
// or after the item's last byte, a short file and a sink error all fail; the
// reader never reads past the item.
bool ReadCompressedItem(platform::BinaryReader& file, const report::CompressedSink& sink);
// The same, inflating into the target's own room.
bool ReadCompressedItem(platform::BinaryReader& file, report::CompressedTarget& target);

// The compressor keeps no process-wide or per-thread state, so the kit's
// attach and detach calls have nothing to do; they are kept so that the
// callers read as the start and end of the compressor's use.
inline void ZipProcessAttach() {}
inline void ZipProcessDetach() {}
inline void ZipThreadAttach() {}
inline void ZipThreadDetach() {}
inline void UnzipProcessAttach() {}
inline void UnzipProcessDetach() {}
inline void UnzipThreadAttach() {}
inline void UnzipThreadDetach() {}
