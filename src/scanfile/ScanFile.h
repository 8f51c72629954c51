#pragma once

// The C-scan file ("sxy" for setup type 6, "lxy" for type 60): header, the
// setup's sections, the scan description with one pair of flags per frame
// slot, the stored frames as one compressed item "ASCANS", the view's extras
// and, appended by the B-scan control, its view block.
//
// Nothing here touches a widget: the C-scan view control calls these and
// swaps what a load returns into itself.

#include "common/FileRefusal.h"
#include "cscan/ScanVolume.h"
#include "platform/AtomicFile.h"
#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"
#include "platform/LargeBlock.h"
#include "platform/Shortage.h"
#include "platform/WinTypes.h"
#include "report/CompressedItem.h"
#include "scanfile/ScanViewState.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <vector>

class CInstrumentSetup;

namespace bscan {
class KrtShotBuffers;
struct BScanViewState;
}

namespace cscan {

constexpr int ScanFileVersion = 2;

// Load results (0 loaded), numbered as every file reader's (FileLoadCode),
// so that the pages tell them from one table.
enum ScanFileError : std::int16_t {
    ScanFileLoaded = LoadAccepted,
    ScanFileDamaged = LoadDamaged,             // damaged or cut short
    ScanFileOtherKind = LoadOtherKind,         // not a C-scan file of the setup's type
    ScanFileMillimetres = LoadInMillimetres,   // the program works in inches
    ScanFileInches = LoadInInches,             // the program works in millimetres
    ScanFileNoMemory = LoadNoMemory,           // memory for the scan could not be had
    ScanFileNoThread = LoadNoThread,           // the load's thread could not be made
    ScanFileNewerVersion = LoadNewerVersion,   // its header or a section is of a newer version
    ScanFileUnreadable = LoadUnreadable,       // the file cannot be opened
    ScanFileEmpty = LoadEmpty,                 // the file holds no bytes
    ScanFileTooLarge = LoadTooLarge,           // larger than any C-scan file can be
};

// The largest C-scan file: the most cells and frames a scan may hold, as
// its worst compression leaves them, with a B-scan file's sections and
// view at their largest and room to spare for the rest. A larger file is
// refused by its size before a byte of it is read.
extern const qint64 LargestScanFile;

// "DLCLXY" for setup type 60, else "DLCAXY".
QByteArray ScanFileBlockName(int setupType);

// Pulls the frames of the present store, in slot-index order, for the
// compressor: absent store give nothing, a frame is split wherever the
// compressor's buffer ends. A present slot without samples gives zeros.
class ZipFramesCallback
{
public:
    ZipFramesCallback(const std::vector<AScanSlot>& slotStore, std::int32_t frameSamples);
    report::SourceAnswer operator()(char* buffer, std::size_t requested, std::size_t& given);

private:
    const std::vector<AScanSlot>& m_slots;
    std::size_t m_frameBytes;
    std::size_t m_cursor = 0;    // slot
    std::size_t m_partial = 0;   // bytes of the current frame already given
};

// Fills the present store, in slot-index order, with the decompressed
// frames, inflated straight into one block taken when the first room is
// asked for, shared by the slots and freed with the last of them. Every
// slot passed (absent) or completed counts one progress step; the steps are
// posted to `progress` as WM_PROGRESS_STEP, several at a time.
using FrameBlockAllocator = std::function<std::shared_ptr<char>(std::size_t bytes)>;

class UnzipFramesCallback final : public report::CompressedTarget
{
public:
    UnzipFramesCallback(std::vector<AScanSlot>& slotStore, std::int32_t frameSamples, HWND progress,
                        FrameBlockAllocator allocate = platform::allocateLargeBlock);
    // The rest of the block: no room beyond the last present slot, nor when
    // the block's memory cannot be had.
    std::span<char> Room() override;
    // Hands every frame begun to its slot.
    bool Filled(std::size_t count) override;
    // Every present slot received its whole frame.
    bool Complete() const;
    // The block's memory could not be had.
    bool OutOfMemory() const { return m_outOfMemory; }
    // Posts the steps not yet posted.
    void FlushProgress();

private:
    void step();

    std::vector<AScanSlot>& m_slots;
    FrameBlockAllocator m_allocate;
    std::shared_ptr<char> m_block;   // the frames of the present slots, one after another
    std::size_t m_blockSize = 0;
    std::size_t m_blockUsed = 0;     // bytes of the block handed to slots
    std::size_t m_written = 0;       // bytes of the block filled
    bool m_roomGiven = false;
    bool m_outOfMemory = false;
    std::size_t m_frameBytes;
    std::size_t m_cursor = 0;
    std::size_t m_partial = 0;
    HWND m_progress;
    std::size_t m_stepBatch;
    std::size_t m_pendingSteps = 0;
};

// Sections 1 to 5 at the writer's position. The frames are those of
// `volume.frames` (rows x lines store of the shot table's total samples);
// the extras are written when the setup is a stored scan's (the
// post-processing page's). `now` stamps the compressed item. False, with a
// reason in `error`, when the scan cannot be written or a write failed.
// Memory that runs out goes on up as std::bad_alloc.
bool WriteScanFile(platform::BinaryWriter& out, const CInstrumentSetup& setup, const ScanVolume& volume,
                   const ScanViewState& state, QString* error,
                   const QDateTime& now = QDateTime::currentDateTime(),
                   const report::CompressorThreadStart& startThread = platform::StartThread<void>);

// What a load gives the view: a new volume (geometry and frame store, no
// cells) and view state, handed over only when the whole load succeeded.
struct ScanFileContent
{
    ScanVolume volume;
    ScanViewState state;
    bool extras = false;   // the file carried the view's extras
    // The file's defect list was damaged and left out: the scan came
    // without it (the file itself is as it was).
    bool defectsLeftOut = false;
};

// Reads sections 1 to 5 from the reader's position into the setup (its
// parameters, gain correction and shot table) and `content`; on success the
// reader stands at the B-scan view block. `current` gives the marker values
// a file without extras keeps. Progress goes to `progress` (0: none):
// WM_LOAD_PROGRESS (slot count, 2) before the frames, WM_PROGRESS_STEP per
// slot, WM_LOAD_PROGRESS (-1, 0) after a successful load only. Returns a
// ScanFileError; a version refused anywhere in the file (its header, a
// section, the gain correction) gives ScanFileNewerVersion and is not
// shown by the header reader: the page tells it with the file's name. A damaged defect list does not end the load: the scan
// loads without it and content.defectsLeftOut says so. A failure may leave the file's parameters in the setup;
// `content` is then of no use. The frames' block is taken from `allocate`;
// memory that runs out anywhere else goes on up as std::bad_alloc.
std::int16_t ReadScanFile(platform::BinaryReader& in, CInstrumentSetup& setup, const ScanViewState& current,
                          ScanFileContent& content, HWND progress = 0,
                          const FrameBlockAllocator& allocate = platform::allocateLargeBlock);

// A C-scan file being saved, open behind its extras: the B-scan control's
// WriteViewState appends its block and commits. Dropped uncommitted, the
// file is discarded and an existing one at the path stays as it was.
struct ScanFileWriter
{
    explicit ScanFileWriter(const QString& path) : file(path) {}
    platform::AtomicFile file;
    platform::BinaryWriter out{nullptr};
};

// Writes sections 1 to 5 of a new file at `path` and returns it open, or
// none with the reason in `error` (nothing at the path has changed then):
// memory or a thread that could not be had too ends the save with its
// reason. `startThread` starts the compression's threads.
std::unique_ptr<ScanFileWriter> SaveToFile(const QString& path, const CInstrumentSetup& setup,
                                           const ScanVolume& volume, const ScanViewState& state, QString* error,
                                           const QDateTime& now = QDateTime::currentDateTime(),
                                           const report::CompressorThreadStart& startThread =
                                               platform::StartThread<void>);

// Appends the B-scan control's view block (its shot count and view state)
// and commits: only then does the file stand at its path. False, with the
// reason, when a write or the commit failed; the previous file stays.
bool CommitScanFile(ScanFileWriter& writer, const CInstrumentSetup& setup, int bscanShots,
                    const bscan::BScanViewState& bscanView, QString* error);

// A C-scan file read up to the B-scan view block, with what it held.
struct ScanFileReader
{
    explicit ScanFileReader(const QString& path) : file(path) {}
    QFile file;
    platform::BinaryReader in{static_cast<QIODevice*>(nullptr)};
    ScanFileContent content;
};

// Opens and reads the file at `path` (ReadScanFile); the returned reader
// stands at the B-scan view block, which is whole and ends the file. None on
// failure, with `error` set to the ScanFileError (ScanFileNoMemory when
// memory ran out, ScanFileDamaged when the view block is cut short). May run on a worker
// thread: the setup must then be the loading page's own and untouched by
// others until the load has ended.
std::unique_ptr<ScanFileReader> LoadFromFile(const QString& path, CInstrumentSetup& setup,
                                             const ScanViewState& current, std::int16_t& error, HWND progress = 0,
                                             const FrameBlockAllocator& allocate = platform::allocateLargeBlock);

// Reads the B-scan view block that ends the file into the given buffers and
// view state (the setup takes its flip and flank flags) and closes the file.
// A block cut short, or bytes after it, give ScanFileDamaged.
std::int16_t ReadScanFileEnd(ScanFileReader& reader, CInstrumentSetup& setup, bscan::KrtShotBuffers& bscanShots,
                             bscan::BScanViewState& bscanView);

// The result of a load on a worker thread, with the setup it read into.
struct ScanFileLoad
{
    std::int16_t error = ScanFileLoaded;
    std::unique_ptr<ScanFileReader> reader;
    std::unique_ptr<CInstrumentSetup> setup;
};

// Where a load takes its thread and its frames' memory; a test gives its
// own to run out of them or to hold the load up.
struct ScanFileLoadResources
{
    platform::ThreadLaunch launch = platform::LaunchThread;
    FrameBlockAllocator frameBlock = platform::allocateLargeBlock;
};

// A load running on a worker thread of its own (LoadFromFileAsync). The
// worker owns everything it touches, so nobody ever waits for it: a load
// left behind (Abandon, or the handle dropped) before it has ended runs on
// by itself and frees what it read where it ends. A load that cannot end
// (a file system that stopped answering) then costs a blocked thread, not
// the page or the program.
class ScanFileLoading
{
public:
    ScanFileLoading() = default;
    ~ScanFileLoading() { Abandon(); }
    ScanFileLoading(ScanFileLoading&& other) noexcept = default;
    ScanFileLoading& operator=(ScanFileLoading&& other) noexcept;
    ScanFileLoading(const ScanFileLoading&) = delete;
    ScanFileLoading& operator=(const ScanFileLoading&) = delete;

    // A load was started and neither taken nor left behind.
    bool Valid() const { return m_job != nullptr; }
    // The load has ended: Take() gives its result without waiting.
    bool Ended() const;
    // The result of an ended load (its open file now the caller's thread's);
    // the handle is empty afterwards.
    ScanFileLoad Take();
    // Leaves the load behind; the handle is empty afterwards.
    void Abandon();

    // What the caller and the worker share (LoadFromFileAsync's own).
    struct Job;
    explicit ScanFileLoading(std::shared_ptr<Job> job) : m_job(std::move(job)) {}

private:
    std::shared_ptr<Job> m_job;
};

// Runs LoadFromFile on a worker thread of its own, into `setup`, which the
// result hands back (also when the load failed) as a load's: it writes no
// setting at its end until its taker makes it its own
// (SetWritesSettingsAtEnd). Its progress messages are posted to `progress`. A thread that cannot be made gives a load that has
// ended with ScanFileNoThread (the setup untouched).
ScanFileLoading LoadFromFileAsync(const QString& path, std::unique_ptr<CInstrumentSetup> setup,
                                  const ScanViewState& current, HWND progress,
                                  const ScanFileLoadResources& resources = {});

} // namespace cscan
