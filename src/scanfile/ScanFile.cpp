#include "scanfile/ScanFile.h"

#include "bscan/BScanFile.h"
#include "common/VersionHeader.h"
#include "defects/DefectRecordFile.h"
#include "palette/CGainCorrManager.h"
#include "platform/Ansi.h"
#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"
#include "platform/LargeBlock.h"
#include "platform/MessageWindow.h"
#include "platform/Messages.h"
#include "platform/RegularFile.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CParamCollection.h"
#include "setup/CParamCollectionList.h"
#include "setup/CProbeStraight.h"
#include "setup/CPulrec.h"
#include "setup/CRaysManager.h"
#include "setup/CScanParamsKrt.h"
#include "setup/CShotsManager.h"

#include <QThread>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <thread>

// Frames go between the frame store and the compressor as they lie in
// memory; the file's samples are little-endian.
static_assert(std::endian::native == std::endian::little);

namespace cscan {

// The frames at their worst compression stay well within the room to spare.
const qint64 LargestScanFile =
    MaxCellBytes + MaxFrameStoreBytes + bscan::BScanFile::LargestFile + (qint64(1) << 30);

namespace {

constexpr char ItemName[] = "ASCANS";
// Progress steps are posted in about this many messages per load.
constexpr std::size_t ProgressMessages = 256;

// The setup's sections in file order; the KRT cycle only when asked and the
// setup has one.
CParamCollectionList sectionsOf(const CInstrumentSetup& setup, bool withKrtCycle)
{
    CParamCollectionList list;
    list.Add(setup.GetProbe());
    list.Add(setup.GetPulrec());
    list.Add(setup.GetMeasure());
    list.Add(setup.GetFocalLaw());
    if (withKrtCycle)
        list.Add(setup.GetScanParams());
    list.Add(setup.GetRays());
    return list;
}

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

std::int16_t loadErrorOf(platform::Shortage shortage)
{
    return shortage == platform::Shortage::Memory ? ScanFileNoMemory : ScanFileNoThread;
}

bool finitePositive(float v)
{
    return std::isfinite(v) && v > 0.0f;
}

void post(HWND window, UINT message, WPARAM w, LPARAM l)
{
    if (window)
        platform::PostMessage(window, message, w, l);
}

} // namespace

QByteArray ScanFileBlockName(int setupType)
{
    return setupType == CInstrumentSetup::TypeKrtLinear ? QByteArrayLiteral("DLCLXY") : QByteArrayLiteral("DLCAXY");
}

// ---------------------------------------------------------------- streaming

ZipFramesCallback::ZipFramesCallback(const std::vector<AScanSlot>& slotStore, std::int32_t frameSamples)
    : m_slots(slotStore), m_frameBytes(static_cast<std::size_t>(std::max(frameSamples, 0)) * sizeof(std::int16_t))
{
}

report::SourceAnswer ZipFramesCallback::operator()(char* buffer, std::size_t requested, std::size_t& given)
{
    given = 0;
    while (given < requested && m_cursor < m_slots.size()) {
        const AScanSlot& slot = m_slots[m_cursor];
        if (!slot.present || m_frameBytes == 0) {
            ++m_cursor;
            continue;
        }
        const std::size_t n = std::min(requested - given, m_frameBytes - m_partial);
        if (slot.samples)
            std::memcpy(buffer + given, reinterpret_cast<const char*>(slot.samples.get()) + m_partial, n);
        else
            std::memset(buffer + given, 0, n);
        given += n;
        m_partial += n;
        if (m_partial == m_frameBytes) {
            m_partial = 0;
            ++m_cursor;
        }
    }
    // Absent slots at the end give nothing: pass them before answering, so
    // the end of the stream is told with the last bytes.
    while (m_cursor < m_slots.size() && (!m_slots[m_cursor].present || m_frameBytes == 0))
        ++m_cursor;
    return m_cursor == m_slots.size() ? report::SourceAnswer::Last : report::SourceAnswer::More;
}

UnzipFramesCallback::UnzipFramesCallback(std::vector<AScanSlot>& slotStore, std::int32_t frameSamples, HWND progress,
                                         FrameBlockAllocator allocate)
    : m_slots(slotStore),
      m_allocate(std::move(allocate)),
      m_frameBytes(static_cast<std::size_t>(std::max(frameSamples, 0)) * sizeof(std::int16_t)),
      m_progress(progress),
      m_stepBatch(std::max<std::size_t>(1, slotStore.size() / ProgressMessages))
{
}

void UnzipFramesCallback::step()
{
    if (++m_pendingSteps >= m_stepBatch)
        FlushProgress();
}

void UnzipFramesCallback::FlushProgress()
{
    if (m_pendingSteps != 0)
        post(m_progress, WM_PROGRESS_STEP, WPARAM(m_pendingSteps), 0);
    m_pendingSteps = 0;
}

// All the present slots' frames go into one block, in slot order, and the
// stream is inflated straight into it: a few large pages to touch instead
// of many thousand small ones, and no copy beside the inflation itself.
std::span<char> UnzipFramesCallback::Room()
{
    if (!m_roomGiven) {
        m_roomGiven = true;
        const auto present = static_cast<std::size_t>(
            std::count_if(m_slots.begin(), m_slots.end(), [](const AScanSlot& s) { return s.present != 0; }));
        if (m_frameBytes == 0 || present == 0 || present > std::numeric_limits<std::size_t>::max() / m_frameBytes)
            return {};
        m_block = m_allocate(present * m_frameBytes);
        if (!m_block) {
            m_outOfMemory = true;
            return {};
        }
        m_blockSize = present * m_frameBytes;
    }
    return {m_block.get() + m_written, m_blockSize - m_written};
}

bool UnzipFramesCallback::Filled(std::size_t count)
{
    if (count > m_blockSize - m_written)
        return false;
    m_written += count;
    while (count != 0) {
        if (m_partial == 0) {
            while (m_cursor < m_slots.size() && !m_slots[m_cursor].present) {
                ++m_cursor;
                step();
            }
            if (m_cursor == m_slots.size())
                return false;   // more data than the present slots hold
            auto* samples = reinterpret_cast<std::int16_t*>(m_block.get() + m_blockUsed);
            m_blockUsed += m_frameBytes;
            m_slots[m_cursor].samples = FrameSamples(samples, FrameSamplesDeleter(m_block));
        }
        const std::size_t n = std::min(count, m_frameBytes - m_partial);
        count -= n;
        m_partial += n;
        if (m_partial == m_frameBytes) {
            m_partial = 0;
            ++m_cursor;
            step();
        }
    }
    return true;
}

bool UnzipFramesCallback::Complete() const
{
    if (m_partial != 0)
        return false;
    for (std::size_t i = m_cursor; i < m_slots.size(); ++i)
        if (m_slots[i].present)
            return false;
    return true;
}

// ---------------------------------------------------------------- writing

bool WriteScanFile(platform::BinaryWriter& out, const CInstrumentSetup& setup, const ScanVolume& volume,
                   const ScanViewState& state, QString* error, const QDateTime& now,
                   const report::CompressorThreadStart& startThread)
{
    const CShotsManager* table = setup.GetShots();
    const CGainCorrManager* gain = setup.GetGainCorrection();
    if (!table || !gain || !setup.GetProbe() || !setup.GetPulrec() || !setup.GetMeasure() || !setup.GetFocalLaw()
        || !setup.GetRays())
        return fail(error, QStringLiteral("The setup cannot be stored with a C-scan."));
    const int shots = table->GetShotCount();
    if (shots < 1 || table->GetTotal() < 1 || volume.rows < 1 || volume.columns < shots || volume.depthCells < 1)
        return fail(error, QStringLiteral("The scan has no frames to store."));
    const long long lines = volume.columns / shots;
    if (static_cast<long long>(volume.frames.size()) != static_cast<long long>(volume.rows) * lines)
        return fail(error, QStringLiteral("The frame store does not match the scan."));

    const QByteArray date = platform::toAnsi(state.scanDate);
    const qsizetype nameUnits = state.encoderName.size() + 1;
    if (date.size() + 1 > std::numeric_limits<std::uint16_t>::max()
        || nameUnits > std::numeric_limits<std::uint16_t>::max())
        return fail(error, QStringLiteral("The scan date or encoder name is too long."));

    // 1. Header.
    WriteVersionHeader(ScanFileVersion, out, ScanFileBlockName(setup.GetType()));
    out.i32(setup.IsInch() ? 1 : 0);
    out.u16(static_cast<std::uint16_t>(date.size() + 1));
    out.raw(date);
    out.u8(0);

    // 2. Setup.
    if (!sectionsOf(setup, setup.GetScanParams() != nullptr).Write(out))
        return fail(error, QString());
    gain->WriteToFile(out);
    table->Store(out);

    // 3. Scan description.
    out.i16(state.noEncoderName);
    if (state.noEncoderName == 0) {
        out.u16(static_cast<std::uint16_t>(nameUnits));
        out.utf16(state.encoderName);
        out.u16(0);
    }
    out.i16(static_cast<std::int16_t>(shots));
    out.i32(state.flipped);
    out.f32(state.gateAStart);
    out.f32(state.gateAWidth);
    out.i16(state.gateAThreshold);
    for (float v : {volume.extentX, volume.extentY, volume.extentDepth, volume.stepX, volume.stepY, volume.stepDepth,
                    volume.viewStartX, volume.viewStartY, volume.originDepth})
        out.f32(v);
    out.i16(volume.rows);
    out.i16(volume.columns);
    out.i16(volume.depthCells);
    // The flags go out in one write: the file below is unbuffered.
    platform::BinaryWriter flags;
    for (const AScanSlot& slot : volume.frames) {
        flags.i32(slot.present);
        flags.i32(slot.copied);
    }
    out.raw(flags.data());
    if (!out.ok())
        return fail(error, QString());

    // 4. Frames.
    ZipFramesCallback frames(volume.frames, table->GetTotal());
    if (!WriteCompressedItem(out, ItemName, std::ref(frames), now, startThread))
        return fail(error, QString());

    // 5. Extras.
    const std::int32_t extras = setup.IsStoredScan() ? 1 : 0;
    out.i32(extras);
    if (extras) {
        out.f32(state.recordedGain);
        out.i32(state.cursorX);
        out.i32(state.cursorY);
        out.i32(state.cursorPlaced);
        for (const ScanMarker& m : state.markers) {
            out.i32(m.enabled);
            out.f32(m.value);
        }
        out.f32(state.depthWindowStart);
        out.f32(state.depthWindowEnd);
        out.i16(state.slice.mode);
        out.f32(state.slice.depth);
        out.f32(state.slice.y);
        out.f32(state.slice.x);
        out.i32(state.proportional);
        out.i32(state.defects.count());
        for (const DefectRecord& r : state.defects)
            WriteDefectRecord(r, out);
    }
    return out.ok() ? true : fail(error, QString());
}

// ---------------------------------------------------------------- reading

namespace {

// True when the B-scan view block, which ends the file, starts at `at`.
bool viewBlockAt(platform::BinaryReader& in, qint64 at)
{
    const qint64 size = in.size() - at;
    if (at < 0 || (size != bscan::ViewStateShortSize && size != bscan::ViewStateLongSize))
        return false;
    const qint64 back = in.pos();
    in.seek(at + bscan::ViewStateFlagOffset);
    const std::int32_t flag = in.i32();
    in.seek(back);
    return in.ok() && (size == bscan::ViewStateShortSize) == (flag == 0);
}

// True when the view block stands whole at the reader's position and ends
// the file.
bool viewBlockWhole(platform::BinaryReader& in)
{
    const qint64 at = in.pos();
    if (!viewBlockAt(in, at))
        return false;
    const std::int16_t shots = in.i16();
    in.seek(at);
    return in.ok() && shots >= 0;
}

// Where the view block starts when the defect list before it cannot be
// trusted: the block ends the file and the records between are whole 46-byte
// records, which at most one of the block's two sizes allows. -1 when
// neither fits.
qint64 viewBlockFromTheEnd(platform::BinaryReader& in, qint64 recordsAt)
{
    for (int size : {bscan::ViewStateShortSize, bscan::ViewStateLongSize}) {
        const qint64 at = in.size() - size;
        if (at >= recordsAt && (at - recordsAt) % DefectRecordFileSize == 0 && viewBlockAt(in, at))
            return at;
    }
    return -1;
}

// The defect list. A list with a record no writer produces, or whose count
// disagrees with the records found before the view block, is left out and
// the load goes on behind it. False only when the list cannot be told
// apart from the view block.
bool readDefects(platform::BinaryReader& in, const ScanVolume& volume, DefectList& defects, bool& leftOut)
{
    const qint64 countAt = in.pos();
    const std::int32_t count = in.i32();
    if (!in.ok())
        return false;
    const qint64 recordsAt = in.pos();
    const qint64 fromTheEnd = viewBlockFromTheEnd(in, recordsAt);
    const auto leaveOut = [&](qint64 at) {
        defects.Clear();
        leftOut = true;
        return in.seek(at);
    };
    const qint64 recordsEnd = recordsAt + qint64(count) * DefectRecordFileSize;
    if (count < 0 || recordsEnd > in.size())
        return fromTheEnd >= 0 && leaveOut(fromTheEnd);
    if (fromTheEnd >= 0 && fromTheEnd != recordsEnd && !viewBlockAt(in, recordsEnd))
        return leaveOut(fromTheEnd);
    in.seek(countAt);
    switch (ReadDefectList(defects, in, volume.rows, volume.columns, volume.depthCells)) {
    case DefectListRead::Read: return in.ok();
    case DefectListRead::Damaged: return leaveOut(recordsEnd);
    case DefectListRead::Cut: break;
    }
    return false;
}

std::int16_t readScanFile(platform::BinaryReader& in, CInstrumentSetup& setup, const ScanViewState& current,
                          ScanFileContent& content, HWND progress, const FrameBlockAllocator& allocate)
{
    ScanViewState& state = content.state;
    ScanVolume& volume = content.volume;

    // 1. Header.
    int found = 0;
    int version = ScanFileVersion;
    const QByteArray kind = ScanFileBlockName(setup.GetType());
    const QString block = ReadVersionHeader(in, found, version, kind);
    if (!in.ok())
        return ScanFileDamaged;
    if (!found || block != QString::fromLatin1(kind))
        return ScanFileOtherKind;
    if (version < 0)
        return ScanFileNewerVersion;
    const std::int32_t inch = in.i32();
    if (!in.ok())
        return ScanFileDamaged;
    if (!setup.IsInch() && inch == 1)
        return ScanFileInches;
    if (setup.IsInch() && inch == 0)
        return ScanFileMillimetres;
    const qint64 dateLength = in.readCount<std::uint16_t>(std::numeric_limits<std::uint16_t>::max());
    const QByteArray date = in.bytes(dateLength);
    if (!in.ok())
        return ScanFileDamaged;
    const qsizetype dateEnd = date.indexOf('\0');   // the text ends at its zero byte
    state.scanDate = platform::fromAnsi(QByteArrayView(date).first(dateEnd < 0 ? date.size() : dateEnd));

    // 2. Setup.
    CScanParamsKrt* krt = setup.GetScanParams();
    CShotsManager* table = setup.GetShots();
    CGainCorrManager* gain = setup.GetGainCorrection();
    if (!table || !gain || !setup.GetProbe() || !setup.GetPulrec() || !setup.GetMeasure() || !setup.GetFocalLaw()
        || !setup.GetRays())
        return ScanFileDamaged;
    CParamCollectionList sections = sectionsOf(setup, krt && version > 1);
    if (sections.Read(in) != 1 || !in.ok())
        return ScanFileDamaged;
    if (!gain->ReadFromFile(in))
        return ScanFileDamaged;
    if (!table->Load(in))
        return ScanFileDamaged;
    if (krt && version <= 1) {
        krt->GetParam(CScanParamsKrt::KrtCycleStart)->LoadValue(1.0f);
        const CPulrecParam* elements = setup.GetProbe()->GetParam(CProbeStraight::NumOfElem);
        krt->GetParam(CScanParamsKrt::KrtCycleEnd)->LoadValue(elements ? elements->GetValue() : 1.0f);
    }
    // The table is the layout of the stored frames: frozen, so that neither
    // applying the parameters below nor later selecting a shot (both
    // recompute the current shot's timing) changes a shot's length.
    table->SetFrozen(true);
    for (CParamCollection* set : {setup.GetPulrec(), static_cast<CParamCollection*>(setup.GetProbe()),
                                  setup.GetMeasure(), setup.GetFocalLaw(), static_cast<CParamCollection*>(krt),
                                  setup.GetComponent(CInstrumentSetup::SlotRays)})
        if (set)
            set->Apply();

    // 3. Scan description.
    state.noEncoderName = in.i16();
    if (state.noEncoderName == 0) {
        const qint64 units = in.readCount<std::uint16_t>(std::numeric_limits<std::uint16_t>::max(), 2);
        state.encoderName = in.utf16String(units);
    }
    state.shots = in.i16();
    state.flipped = in.i32();
    state.gateAStart = in.f32();
    state.gateAWidth = in.f32();
    state.gateAThreshold = in.i16();
    float* fields[] = {&volume.extentX, &volume.extentY, &volume.extentDepth, &volume.stepX, &volume.stepY,
                       &volume.stepDepth, &volume.viewStartX, &volume.viewStartY, &volume.originDepth};
    for (float* f : fields)
        *f = in.f32();
    volume.rows = in.i16();
    volume.columns = in.i16();
    volume.depthCells = in.i16();
    if (!in.ok())
        return ScanFileDamaged;
    const int shots = table->GetShotCount();
    for (float v : {volume.extentX, volume.extentY, volume.extentDepth, volume.stepX, volume.stepY, volume.stepDepth})
        if (!finitePositive(v))
            return ScanFileDamaged;
    if (!std::isfinite(volume.viewStartX) || !std::isfinite(volume.viewStartY) || !std::isfinite(volume.originDepth))
        return ScanFileDamaged;
    if (volume.rows < 1 || volume.columns < 1 || volume.depthCells < 1 || shots < 1 || shots > volume.columns
        || state.shots != shots || table->GetTotal() < 1
        || !CheckVolumeSize(volume, shots, table->GetTotal(), nullptr))
        return ScanFileDamaged;

    const qint64 lines = volume.columns / shots;
    const qint64 slotCount = static_cast<qint64>(volume.rows) * lines;
    if (!in.checkCount(slotCount, 8, slotCount))
        return ScanFileDamaged;
    post(progress, WM_LOAD_PROGRESS, WPARAM(slotCount), 2);
    try {
        volume.frames = std::vector<AScanSlot>(static_cast<std::size_t>(slotCount));
    } catch (const std::bad_alloc&) {
        return ScanFileNoMemory;   // the file holds every slot's flags: the count is the scan's own
    }
    for (AScanSlot& slot : volume.frames) {
        slot.present = in.i32();
        slot.copied = in.i32();
    }
    if (!in.ok())
        return ScanFileDamaged;

    // 4. Frames.
    UnzipFramesCallback frames(volume.frames, table->GetTotal(), progress, allocate);
    if (!ReadCompressedItem(in, frames) || !frames.Complete())
        return frames.OutOfMemory() ? ScanFileNoMemory : ScanFileDamaged;
    frames.FlushProgress();

    // 5. Extras.
    const std::int32_t extras = in.i32();
    if (!in.ok())
        return ScanFileDamaged;
    content.extras = extras != 0;
    if (content.extras) {
        state.recordedGain = in.f32();
        state.cursorX = in.i32();
        state.cursorY = in.i32();
        state.cursorPlaced = in.i32();
        for (ScanMarker& m : state.markers) {
            m.enabled = in.i32();
            m.value = in.f32();
        }
        state.depthWindowStart = in.f32();
        state.depthWindowEnd = in.f32();
        state.slice.mode = in.i16();
        state.slice.depth = in.f32();
        state.slice.y = in.f32();
        state.slice.x = in.f32();
        state.proportional = in.i32();
        if (!in.ok())
            return ScanFileDamaged;
        if (!readDefects(in, volume, state.defects, content.defectsLeftOut))
            return ScanFileDamaged;
    } else {
        for (int i = 0; i < ScanViewState::MarkerCount; ++i) {
            state.markers[i].value = current.markers[i].value;
            state.markers[i].enabled = 0;
        }
        const CPulrecParam* gainParam = setup.FindParam(CPulrec::IdGain);
        state.recordedGain = gainParam ? gainParam->GetValue() : 0.0f;
        state.depthWindowStart = volume.originDepth;
        state.depthWindowEnd = volume.originDepth + volume.extentDepth;
        state.cursorX = state.cursorY = -1;
        state.cursorPlaced = 0;
        state.slice.mode = 2;
        volume.viewStartX = 0.0f;
    }
    state.colorThreshold = ScanViewState::NoThreshold;
    post(progress, WM_LOAD_PROGRESS, WPARAM(-1), 0);
    return ScanFileLoaded;
}

} // namespace

std::int16_t ReadScanFile(platform::BinaryReader& in, CInstrumentSetup& setup, const ScanViewState& current,
                          ScanFileContent& content, HWND progress, const FrameBlockAllocator& allocate)
{
    // A refused version is the page's to tell, with the file's name.
    VersionRefusalScope refusals;
    const std::int16_t result = readScanFile(in, setup, current, content, progress, allocate);
    return result != ScanFileLoaded && refusals.Refused() ? std::int16_t(ScanFileNewerVersion) : result;
}

// ---------------------------------------------------------------- files

std::unique_ptr<ScanFileWriter> SaveToFile(const QString& path, const CInstrumentSetup& setup,
                                           const ScanVolume& volume, const ScanViewState& state, QString* error,
                                           const QDateTime& now, const report::CompressorThreadStart& startThread)
{
    std::unique_ptr<ScanFileWriter> writer;
    bool written = false;
    QString reason;
    const platform::Shortage shortage = platform::RunShortOf([&] {
        writer = std::make_unique<ScanFileWriter>(path);
        if (!writer->file.open()) {
            reason = writer->file.errorString();
            return;
        }
        writer->out = platform::BinaryWriter(&writer->file);
        written = WriteScanFile(writer->out, setup, volume, state, &reason, now, startThread);
        if (!written && reason.isEmpty())
            reason = writer->file.errorString();
    });
    if (shortage != platform::Shortage::None)
        reason = platform::ShortageText(shortage);
    if (!written) {
        fail(error, reason);
        if (writer)
            writer->file.discard();
        return nullptr;
    }
    return writer;
}

bool CommitScanFile(ScanFileWriter& writer, const CInstrumentSetup& setup, int bscanShots,
                    const bscan::BScanViewState& bscanView, QString* error)
{
    if (!bscan::WriteViewState(writer.out, setup, bscanShots, bscanView) || !writer.file.commit()) {
        fail(error, writer.file.errorString());
        writer.file.discard();
        return false;
    }
    return true;
}

std::unique_ptr<ScanFileReader> LoadFromFile(const QString& path, CInstrumentSetup& setup,
                                             const ScanViewState& current, std::int16_t& error, HWND progress,
                                             const FrameBlockAllocator& allocate)
{
    std::unique_ptr<ScanFileReader> reader;
    std::int16_t result = ScanFileUnreadable;
    const platform::Shortage shortage = platform::RunShortOf([&] {
        reader = std::make_unique<ScanFileReader>(path);
        result = FileOpenRefusal(platform::OpenRegularFile(reader->file, LargestScanFile));
        if (result == ScanFileLoaded) {
            reader->in = platform::BinaryReader(&reader->file);
            result = ReadScanFile(reader->in, setup, current, reader->content, progress, allocate);
        }
    });
    if (shortage != platform::Shortage::None)
        result = loadErrorOf(shortage);
    // The view block ends the file: one cut short is found now, before the
    // page gives up what it shows for this scan.
    if (result == ScanFileLoaded && !viewBlockWhole(reader->in))
        result = ScanFileDamaged;
    if (result != ScanFileLoaded) {
        error = result;
        return nullptr;
    }
    return reader;
}

std::int16_t ReadScanFileEnd(ScanFileReader& reader, CInstrumentSetup& setup, bscan::KrtShotBuffers& bscanShots,
                             bscan::BScanViewState& bscanView)
{
    // The file ends with the block.
    const bool read = bscan::ReadViewState(reader.in, setup, bscanShots, bscanView);
    const bool whole = read && reader.in.ok() && reader.in.atEnd();
    reader.file.close();
    return whole ? ScanFileLoaded : ScanFileDamaged;
}

// ---------------------------------------------------------------- loads on a worker

struct ScanFileLoading::Job
{
    // The worker's own copies of what it reads with.
    QString path;
    std::unique_ptr<CInstrumentSetup> setup;
    ScanViewState current;
    HWND progress = 0;
    FrameBlockAllocator allocate;
    QThread* caller = nullptr;

    std::mutex mutex;
    bool ended = false;       // the result is there to be taken
    bool abandoned = false;   // nobody takes it any more
    ScanFileLoad result;
};

namespace {

void runLoad(ScanFileLoading::Job& job)
{
    ScanFileLoad load;
    load.reader = LoadFromFile(job.path, *job.setup, job.current, load.error, job.progress, job.allocate);
    load.setup = std::move(job.setup);
    const std::lock_guard lock(job.mutex);
    // Left behind: what was read goes here, on this thread (after the lock).
    if (job.abandoned)
        return;
    // The open file goes on to the caller's thread with the result.
    if (load.reader)
        load.reader->file.moveToThread(job.caller);
    job.result = std::move(load);
    job.ended = true;
}

} // namespace

ScanFileLoading& ScanFileLoading::operator=(ScanFileLoading&& other) noexcept
{
    if (this != &other) {
        Abandon();
        m_job = std::move(other.m_job);
    }
    return *this;
}

bool ScanFileLoading::Ended() const
{
    if (!m_job)
        return false;
    const std::lock_guard lock(m_job->mutex);
    return m_job->ended;
}

ScanFileLoad ScanFileLoading::Take()
{
    ScanFileLoad load;
    load.error = ScanFileUnreadable;
    if (!Ended())
        return load;
    {
        const std::lock_guard lock(m_job->mutex);
        load = std::move(m_job->result);
    }
    m_job.reset();
    return load;
}

void ScanFileLoading::Abandon()
{
    if (!m_job)
        return;
    // An ended load's result belongs to this thread: it goes here.
    ScanFileLoad left;
    {
        const std::lock_guard lock(m_job->mutex);
        m_job->abandoned = true;
        left = std::move(m_job->result);
    }
    m_job.reset();
}

ScanFileLoading LoadFromFileAsync(const QString& path, std::unique_ptr<CInstrumentSetup> setup,
                                  const ScanViewState& current, HWND progress,
                                  const ScanFileLoadResources& resources)
{
    // The setup is the load's until the caller takes it as its own: one left
    // behind ends on the worker, where it must touch nothing shared (the
    // settings may be the page's by then, or gone with the program).
    if (setup)
        setup->SetWritesSettingsAtEnd(false);
    std::shared_ptr<ScanFileLoading::Job> job;
    const platform::Shortage shortage = platform::RunShortOf([&] {
        job = std::make_shared<ScanFileLoading::Job>();
        job->path = path;
        job->setup = std::move(setup);
        job->current = current;
        job->progress = progress;
        job->allocate = resources.frameBlock;
        job->caller = QThread::currentThread();
        // Never joined: the worker holds the job as long as it runs.
        resources.launch([job] { runLoad(*job); }).detach();
    });
    if (shortage == platform::Shortage::None)
        return ScanFileLoading(std::move(job));
    // No thread for the load: it has ended before it began.
    if (!job)
        job = std::make_shared<ScanFileLoading::Job>();
    else if (job->setup)
        setup = std::move(job->setup);
    job->result.error = loadErrorOf(shortage);
    job->result.setup = std::move(setup);
    job->ended = true;
    return ScanFileLoading(std::move(job));
}

} // namespace cscan
