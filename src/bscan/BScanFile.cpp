/*
 * Writes a B-scan setup with its shot samples and view state to one binary file and reads it back.
 * Serialize lays the blocks out in a fixed order, and readSections, readShots and readContent
 * consume them in that same order, so a change to one side needs the matching change on the other.
 * Loading makes two passes: the first fills a scratch setup and a Content record, the second reads
 * the sections into the real setup and then moves Content over. CheckHead screens the first bytes
 * before the rest is read. WriteViewState and ReadViewState handle a separate small view block
 * without samples.
 */
#include "bscan/BScanFile.h"

#include "bscan/KrtShotBuffers.h"
#include "bscan/LegacySabFile.h"
#include "common/VersionHeader.h"
#include "palette/CGainCorrManager.h"
#include "platform/AtomicFile.h"
#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"
#include "platform/RegularFile.h"
#include "platform/Shortage.h"
#include "report/CScanInfo.h"
#include "setup/CBaseFocalLaw2D.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CParamCollectionList.h"
#include "setup/CProbeStraight.h"
#include "setup/CPulrec.h"
#include "setup/CRaysManager.h"
#include "setup/CScanParamsKrt.h"
#include "setup/CShotsManager.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace bscan {

// The header repeats the number as a literal to compute LargestFile; this stops the build when the
// two limits drift apart.
static_assert(BScanFile::MaxShotsInFile == CShotsManager::MaxShots);

namespace {

constexpr int IdMeasMode = 1041;
constexpr int IdPulserMode = 1060;

// The same two names are spelled out again in CheckHead, which only has a Kind and no setup; both
// places must change together.
const char* blockName(const CInstrumentSetup& setup)
{
    return setup.GetType() == CInstrumentSetup::TypeKrtLinear ? "LINKRT" : "DELKRT";
}

// A missing set or parameter gives 0, the same as a stored 0. Where that difference matters, as in
// flankFlag, the caller looks the parameter up itself.
int roundedValue(const CParamCollection* set, int id)
{
    const CPulrecParam* p = set ? set->FindParam(id) : nullptr;
    return p ? static_cast<int>(std::lround(p->GetValue())) : 0;
}

// The file has no flag for the DAC table. Writer and reader both derive its presence from the DAC
// mode in the pulrec section, so this test decides whether the following bytes are a table or the
// palette type.
bool hasDacTable(const CInstrumentSetup& setup)
{
    const CParamCollection* pulrec = setup.GetPulrec();
    const CPulrecParam* mode = pulrec ? pulrec->FindParam(CPulrec::IdDACMode) : nullptr;
    const int m = mode ? static_cast<int>(std::lround(mode->GetValue())) : 0;
    return m == 1 || m == 2;
}

// 1 when the gates measure on the flank (MeasMode 0).
std::int32_t flankFlag(const CInstrumentSetup& setup)
{
    const CParamCollection* measure = setup.GetMeasure();
    return measure && measure->FindParam(IdMeasMode) && roundedValue(measure, IdMeasMode) == 0 ? 1 : 0;
}

// Counterpart of flankFlag: any non-zero flag sets mode 0, and zero sets mode 1. A setup without
// the parameter is left alone.
void setMeasMode(CInstrumentSetup& setup, std::int32_t flank)
{
    if (CParamCollection* measure = setup.GetMeasure()) {
        if (CPulrecParam* p = measure->FindParam(IdMeasMode))
            p->SetValue(flank != 0 ? 0.0f : 1.0f);
    }
}

// The sections in file order; the KRT cycle only where the file has one.
CParamCollectionList sectionList(const CInstrumentSetup& setup, bool withKrtCycle)
{
    // The order of the Add calls is the file format: Write and Read both go through this list, so
    // moving a line makes existing files unreadable.
    CParamCollectionList list;
    list.Add(setup.GetProbe());
    list.Add(setup.GetPulrec());
    list.Add(setup.GetMeasure());
    list.Add(setup.GetFocalLaw());
    // The linear type never stores a cycle section, whatever the caller asks for.
    if (withKrtCycle && setup.GetType() != CInstrumentSetup::TypeKrtLinear)
        list.Add(setup.GetScanParams());
    list.Add(setup.GetRays());
    return list;
}

// No count goes in front of the points, because readDacTable expects exactly MaxDacPoints records.
// The reserved bytes are written as they were read.
void writeDacTable(platform::BinaryWriter& w, const CPulrec& pulrec)
{
    for (const DacPoint& p : pulrec.GetDacPoints()) {
        w.f32(p.time);
        w.f32(p.gain);
        w.i16(p.amplitude);
        w.raw(p.reserved, sizeof p.reserved);
    }
}

// Running out of data is not reported here; it shows up in the ok() checks of readShots, which
// runs straight after.
std::array<DacPoint, CPulrec::MaxDacPoints> readDacTable(platform::BinaryReader& r)
{
    std::array<DacPoint, CPulrec::MaxDacPoints> table{};
    for (DacPoint& p : table) {
        p.time = r.f32();
        p.gain = r.f32();
        p.amplitude = r.i16();
        r.readRaw(p.reserved, sizeof p.reserved);
    }
    return table;
}

// An optional block's end: an absolute position between here and the end
// of the data; anything else means the file is damaged.
bool seekBlockEnd(platform::BinaryReader& r)
{
    // The position is compared unsigned, so a huge value cannot turn negative before the test.
    // With the reader at 500 in 900 bytes, 499 and 901 are refused, while 500 (an empty block) and
    // 900 pass.
    const std::uint64_t end = r.u64();
    if (!r.ok())
        return false;
    if (end < std::uint64_t(r.pos()) || end > std::uint64_t(r.size())) {
        r.setError(platform::BinaryReader::Error::BadCount);
        return false;
    }
    return r.seek(qint64(end));
}

// Everything the file holds besides the parameter sections and the gain
// correction, read and checked before anything is changed.
struct Content
{
    int version = 0;
    // Where the first section starts; loadBytes seeks back here for its second pass.
    qint64 sectionsAt = 0;
    // Empty when the file has no table; the points already in the setup then stay.
    std::optional<std::array<DacPoint, CPulrec::MaxDacPoints>> dacTable;
    std::int16_t paletteType = 0;
    std::vector<std::vector<std::int16_t>> shots;
    float zoom = 1.0f;
    std::int32_t scrollX = 0;
    std::int32_t scrollY = 0;
    std::int32_t markerShown = 0;
    // As stored in the file; checkedSelection tests it against the shot count only when it is
    // applied.
    std::int16_t selectedShot = -1;
    std::int32_t flipped = 0;
    std::int32_t dacNormalized = 0;
    std::int32_t flank = 0;
    // Whether this is set decides between the codes Loaded and LoadedAligned.
    std::optional<AlignedShotRecord> aligned;
    bool extraGain = false;
    std::optional<std::int32_t> viewValue;   // version 9 on
    std::vector<std::int32_t> points;   // three words a point
    std::int32_t pointValue = 0;
};

// Runs once on the scratch setup and once on the real one, and must consume the same bytes both
// times. Files up to version 3 have no cycle section.
bool readSections(platform::BinaryReader& r, CInstrumentSetup& setup, int version)
{
    CParamCollectionList list = sectionList(setup, version > 3);
    if (list.Read(r) != 1 || !r.ok())
        return false;
    // The table is in the file even when this setup keeps none, so it is read into a throwaway
    // object to bring the reader to the next block.
    CGainCorrManager unused;
    CGainCorrManager* table = setup.GetGainCorrection() ? setup.GetGainCorrection() : &unused;
    table->ReadFromFile(r);
    return r.ok();
}

// Each count is checked before the resize that depends on it, so a damaged count cannot cause a
// huge allocation.
bool readShots(platform::BinaryReader& r, Content& c)
{
    c.paletteType = r.i16();
    // A shot takes at least 4 bytes, its own length word, which bounds the count by the bytes
    // left.
    const qint64 n = r.readCount<std::int16_t>(CShotsManager::MaxShots, 4);
    if (n < 0)
        return false;
    c.shots.resize(std::size_t(n));
    for (auto& shot : c.shots) {
        const qint64 length = r.readCount<std::int32_t>(BScanFile::MaxShotSamples, 2);
        if (length < 0)
            return false;
        shot.resize(std::size_t(length));
        for (std::int16_t& s : shot)
            s = r.i16();
    }
    return r.ok();
}

// Layout: a presence word, the end position, a 16-bit value that is dropped, a counted list that
// is skipped, then the record itself. A presence word of 0 ends the block at once.
bool readAlignment(platform::BinaryReader& r, Content& c)
{
    if (r.i32() == 0)
        return r.ok();
    const std::uint64_t end = r.u64();
    r.i16();
    const std::int32_t k0 = r.i32();
    if (k0 > 0 && (!r.checkCount(k0, 2, r.bytesLeft()) || !r.skip(qint64(k0) * 2)))
        return false;
    AlignedShotRecord record;
    const qint64 m = r.readCount<std::int16_t>(CShotsManager::MaxShots, 4);
    if (m < 0)
        return false;
    // Only the type limits this count here; the next check does the real bounding. The three
    // arrays hold 2m + s values of 2 bytes, and the 4 bytes taken off are the window delay in
    // front of them. For m = 3 and s = 100 that is 106 values, or 212 bytes.
    const qint64 s = r.readCount<std::int32_t>(std::numeric_limits<std::int32_t>::max(), 2);
    if (s < 0 || !r.checkCount(2 * m + s, 2, r.bytesLeft() - 4))
        return false;
    record.count = std::int16_t(m);
    record.total = std::int32_t(s);
    record.windowDelay = r.f32();
    record.startIndices.resize(std::size_t(m));
    record.samples.resize(std::size_t(s));
    record.lengths.resize(std::size_t(m));
    // The order of the arrays in the file: start indices, samples, lengths.
    for (auto* values : {&record.startIndices, &record.samples, &record.lengths}) {
        for (std::int16_t& v : *values)
            v = r.i16();
    }
    // The indices are read even in this case, to keep the reader in step, and only then replaced
    // by zeros.
    if (k0 <= 0)
        std::fill(record.startIndices.begin(), record.startIndices.end(), std::int16_t(0));
    // The end position may lie beyond the fields read here; the seek passes over the remainder. An
    // end before the reader's position means the block is shorter than its own fields.
    if (!r.ok() || end < std::uint64_t(r.pos()) || end > std::uint64_t(r.size()) || !r.seek(qint64(end))) {
        r.setError(platform::BinaryReader::Error::BadCount);
        return false;
    }
    c.aligned = std::move(record);
    return true;
}

bool readExtraGain(platform::BinaryReader& r, Content& c)
{
    if (r.i32() == 0)
        return r.ok();
    // The 16 bytes of fields are read before the end position is tested, so a block too short to
    // hold them is refused as well.
    const std::uint64_t end = r.u64();
    r.i16();
    r.i16();
    r.i16();
    r.i32();
    r.f32();   // the value is shown by no one: the block only raises the notice
    r.u16();
    if (!r.ok() || end < std::uint64_t(r.pos()) || end > std::uint64_t(r.size()) || !r.seek(qint64(end))) {
        r.setError(platform::BinaryReader::Error::BadCount);
        return false;
    }
    c.extraGain = true;
    return true;
}

// Everything after the gain correction (load steps 9 and 11 to 21).
bool readContent(platform::BinaryReader& r, const CInstrumentSetup& parsed, Content& c)
{
    const int v = c.version;
    // The mode comes from the scratch setup, whose sections have just been read from this file,
    // not from the setup now in use.
    if (v >= 5 && hasDacTable(parsed))
        c.dacTable = readDacTable(r);
    if (!readShots(r, c))
        return false;
    c.zoom = r.f32();
    c.scrollX = r.i32();
    c.scrollY = r.i32();
    c.markerShown = r.i32();
    c.selectedShot = r.i16();
    c.flipped = r.i32();
    c.dacNormalized = r.i32();
    c.flank = r.i32();
    r.f32();   // the gain of the saving page
    // Non-zero when a scan-information record and its snapshots follow; it also decides whether
    // the version 8 word further down is present.
    const std::int32_t h = r.i32();
    if (!r.ok())
        return false;
    if (h != 0) {
        // The records of a file are read over, never kept.
        CScanInfo scratch;
        if (!scratch.Read(r, false))
            return false;
        const qint64 m = r.readCount<std::int16_t>(BScanViewState::MaxSnapshots);
        if (m < 0)
            return false;
        for (qint64 i = 0; i < m; ++i) {
            if (!scratch.Read(r, true))
                return false;
        }
    }
    // Versions 2 and 3 each brought one optional block, a presence word and an end position. The
    // content is skipped, and a file older than the block has not even the presence word.
    for (int reserved = 2; reserved <= 3; ++reserved) {
        if (v >= reserved && r.i32() != 0 && !seekBlockEnd(r))
            return false;
    }
    if (v >= 6 && !readAlignment(r, c))
        return false;
    if (v >= 7 && !readExtraGain(r, c))
        return false;
    // This word exists only together with a scan-information record; its value is dropped, but
    // leaving it unread would shift everything after it.
    if (v >= 8 && h != 0)
        r.i32();
    if (v >= 9)
        c.viewValue = r.i32();
    if (v >= 10) {
        // A point is three 32-bit words, hence at least 12 bytes for each one counted.
        const qint64 p = r.readCount<std::int32_t>(BScanFile::MaxPoints, 12);
        if (p < 0)
            return false;
        c.points.resize(std::size_t(p) * 3);
        for (std::int32_t& w : c.points)
            w = r.i32();
        c.pointValue = r.i32();
    }
    return r.ok();
}

// NaN needs its own case because std::clamp would hand it back unchanged. Infinities are limited
// like other values.
float checkedZoom(float zoom)
{
    return std::isnan(zoom) ? BScanViewState::MinZoom
                            : std::clamp(zoom, BScanViewState::MinZoom, BScanViewState::MaxZoom);
}

// Gives -1 for no selection when the marker is hidden or the index is outside the shots: with 10
// shots, 9 is kept and 10 becomes -1.
std::int16_t checkedSelection(std::int32_t markerShown, std::int16_t selected, int shotCount)
{
    return markerShown != 0 && selected >= 0 && selected < shotCount ? selected : std::int16_t(-1);
}

std::int16_t checkedThreshold(std::int16_t index)
{
    return std::clamp<std::int16_t>(index, 0, BScanViewState::NoThreshold);
}

// Runs after all sections are read, and in an order of its own: pulrec goes before the probe,
// unlike in the file. The casts give the braced list a single element type.
void applySections(CInstrumentSetup& setup)
{
    for (CParamCollection* set : {setup.GetPulrec(), static_cast<CParamCollection*>(setup.GetProbe()),
                                  setup.GetMeasure(), setup.GetFocalLaw(),
                                  static_cast<CParamCollection*>(setup.GetScanParams()),
                                  static_cast<CParamCollection*>(setup.GetRays())}) {
        if (set)
            set->Apply();
    }
}

} // namespace

BScanFile::BScanFile(CInstrumentSetup& setup, KrtShotBuffers& shots, BScanViewState& view)
    : m_setup(setup), m_shots(shots), m_view(view)
{
}

// Always writes the current version's layout, which readContent must be able to follow field by
// field. It is not free of side effects: the focal law of the setup may be moved to another
// aperture, and stays there.
QByteArray BScanFile::Serialize(float gain, const CScanInfo* scanInfo)
{
    // Shots count from 0 in the view but aperture positions from 1: a selected shot 4 gives
    // position 5, and no selection (-1) gives position 1.
    if (auto* law = dynamic_cast<CBaseFocalLaw2D*>(m_setup.GetFocalLaw());
        law && roundedValue(law, IdPulserMode) != 0) {
        // The steps keep the distance of the saved pair, so saving the
        // present pair first only fixes where shot 1 lies.
        const int shot = m_view.selectedShot >= 0 ? m_view.selectedShot + 1 : 1;
        law->SaveApertureStarts();
        law->SetAperturePosition(shot, 0);
    }

    platform::BinaryWriter w;
    WriteVersionHeader(Version, w, blockName(m_setup));
    w.i32(m_setup.IsInch() ? 1 : 0);
    sectionList(m_setup, true).Write(w);
    // A setup without a table still writes a default one, because readSections reads this block
    // unconditionally.
    if (const CGainCorrManager* table = m_setup.GetGainCorrection())
        table->WriteToFile(w);
    else
        CGainCorrManager().WriteToFile(w);
    if (const auto* pulrec = dynamic_cast<const CPulrec*>(m_setup.GetPulrec()); pulrec && hasDacTable(m_setup))
        writeDacTable(w, *pulrec);

    // Each shot carries the shot table's count of samples, whatever its
    // buffer holds: a shorter buffer is padded with zeros.
    const CShotsManager* table = m_setup.GetShots();
    // The count is stored in 16 bits, so it is capped at 32767 before the cast.
    const int n = std::min(m_shots.Count(), int(CShotsManager::MaxShots));
    w.i16(m_view.paletteType);
    w.i16(std::int16_t(n));
    for (int i = 0; i < n; ++i) {
        const int length = table ? table->GetShotLength(i) : 0;
        const auto samples = m_shots.Samples(i);
        // With a table length of 500 and a buffer of 480, 480 samples and 40 zero bytes are
        // written; a longer buffer is cut to the table's length. Without a shot table every length
        // is 0.
        const int have = std::min<int>(length, int(samples.size()));
        w.i32(length);
        for (int s = 0; s < have; ++s)
            w.i16(samples[std::size_t(s)]);
        w.zeros(qint64(length - have) * 2);
    }

    const std::int32_t h = scanInfo && m_setup.IsStoredScan() ? 1 : 0;
    w.f32(m_view.zoom);
    w.i32(m_view.scrollX);
    w.i32(m_view.scrollY);
    w.i32(m_view.markerShown);
    w.i16(m_view.selectedShot);
    w.i32(m_setup.flipped);
    w.i32(m_view.dacNormalized);
    w.i32(flankFlag(m_setup));
    w.f32(gain);
    w.i32(h);
    if (h != 0) {
        scanInfo->Write(w, false);
        const int m = std::min<int>(int(m_view.snapshots.size()), BScanViewState::MaxSnapshots);
        w.i16(std::int16_t(m));
        for (int i = 0; i < m; ++i)
            m_view.snapshots[std::size_t(i)].Write(w, true);
    }
    // Presence words of the two reserved blocks, the alignment block and the extra-gain block. All
    // are 0, so aligned shots are not carried into a saved file.
    for (int block = 0; block < 4; ++block)
        w.i32(0);
    // The version 8 word, written under the same condition under which readContent expects it.
    if (h != 0)
        w.i32(0);
    w.i32(m_view.viewValue);
    const int p = m_setup.GetPointCount();
    w.i32(p);
    for (int i = 0; i < p; ++i) {
        for (std::int32_t word : m_setup.GetPoints()[i])
            w.i32(word);
    }
    w.i32(m_setup.pointTableValue);
    return w.data();
}

// The whole file is built in memory before anything is written. On success error is left as it
// was.
bool BScanFile::Save(const QString& path, float gain, const CScanInfo* scanInfo, QString* error)
{
    QString reason;
    const bool ok = platform::WriteFileAtomically(path, Serialize(gain, scanInfo), &reason);
    if (!ok && error)
        *error = reason;
    return ok;
}

// The result holds plain values, so ReadFile can use it on another thread without touching the
// setup.
BScanFile::Kind BScanFile::KindOf(const CInstrumentSetup& setup)
{
    return Kind{setup.GetType() == CInstrumentSetup::TypeKrtLinear, setup.IsInch()};
}

// The versioned fields take 4 + 6 + 2 + 4 = 16 bytes, exactly HeadBytes, and the older ones 15.
// Each failed read returns Loaded so that the full reader gives the verdict, except that an older
// head too short for its length and tag is WrongFile.
std::int16_t BScanFile::CheckHead(QByteArrayView head, qint64 size, Kind kind)
{
    platform::BinaryReader r(head.data(), head.size());
    if (head.startsWith("XVER")) {
        // The header's fields one by one, as far as the head holds them:
        // the block, the version, the unit (LoadBytes's order).
        r.skip(4);
        char name[6] = {};
        if (!r.readRaw(name, 6))
            return Loaded;
        // The stored name has no terminator when it fills all 6 bytes, so its length is bounded by
        // strnlen.
        const QByteArrayView block(name, qsizetype(strnlen(name, 6)));
        if (block != QByteArrayView(kind.linear ? "LINKRT" : "DELKRT"))
            return WrongFile;
        const std::int16_t version = r.i16();
        if (!r.ok())
            return Loaded;
        if (version < 0 || version > Version)
            return NewerVersion;
        const std::int32_t unit = r.i32();
        if (!r.ok())
            return Loaded;
        // Only the units 0 and 1 can conflict; other values pass, here and in loadBytes.
        if (!kind.inch && unit == 1)
            return FileInInches;
        if (kind.inch && unit == 0)
            return FileInMillimetres;
        return Loaded;
    }
    // An older file: its first word is its length; the tag and the unit
    // follow (LegacySabFile::Convert's order).
    const std::uint32_t length = r.u32();
    const QByteArray tag = r.bytes(3);
    if (!r.ok() || qint64(length) != size || tag != "SAB")
        return WrongFile;
    r.i32();   // revision
    const std::int32_t unit = r.i32();
    if (!r.ok())
        return Loaded;
    if (unit == 1 && !kind.inch)
        return FileInInches;
    if (unit == 0 && kind.inch)
        return FileInMillimetres;
    return Loaded;
}

// The head check captures kind by value, so nothing in the rule refers back to the page's setup.
FileBytes BScanFile::ReadFile(const QString& path, Kind kind, const std::atomic<bool>* left, qint64 memory)
{
    FileBytesRule rule;
    rule.largest = LargestFile;
    rule.headBytes = HeadBytes;
    rule.head = [kind](QByteArrayView head, qint64 size) { return CheckHead(head, size, kind); };
    // The bytes, the shots read from them, and the buffers they go into.
    rule.memoryPerByte = 3;
    rule.memory = memory;
    return ReadFileBytes(path, rule, left);
}

std::int16_t BScanFile::Load(const QString& path, Notices* notices)
{
    const FileBytes read = ReadFile(path, KindOf(m_setup));
    if (read.code != Loaded)
        return read.code;
    return LoadRead(path, read.data, notices);
}

std::int16_t BScanFile::LoadRead(const QString& path, const QByteArray& bytes, Notices* notices)
{
    // QByteArray shares its data, so this copy is cheap; it lets the converted bytes take the
    // place of the original.
    QByteArray data = bytes;
    std::int16_t code = Loaded;
    const platform::Shortage shortage = platform::RunShortOf([&] {
        if (!data.startsWith("XVER")) {
            // An older setup file: converted in memory, never through a file.
            QByteArray converted;
            code = LegacySabFile(m_setup).Convert(data, converted);
            if (code != Loaded)
                return;
            data = converted;
        }
        code = LoadBytes(data, notices);
    });
    // A shortage takes precedence over code, which may still hold the initial Loaded when the work
    // was broken off.
    if (shortage != platform::Shortage::None)
        return NoMemory;
    // The name is filled in here because LoadBytes never sees a path.
    if (notices && notices->extraGainLoaded)
        notices->extraGainFileName = QFileInfo(path).fileName();
    return code;
}

std::int16_t BScanFile::LoadBytes(const QByteArray& data, Notices* notices)
{
    // A refused version is the page's to tell, with the file's name.
    VersionRefusalScope refusals;
    // The scope above must exist before this call. A refused header or section version surfaces as
    // plain ReadFailed, and the scope is what tells it apart from damage.
    const std::int16_t code = loadBytes(data, notices);
    return code == ReadFailed && refusals.Refused() ? std::int16_t(NewerVersion) : code;
}

std::int16_t BScanFile::loadBytes(const QByteArray& data, Notices* notices)
{
    platform::BinaryReader r(data);
    int found = 0;
    int version = Version;
    const QString name = ReadVersionHeader(r, found, version, blockName(m_setup));
    if (!r.ok())
        return ReadFailed;
    if (found == 0 || name != QLatin1String(blockName(m_setup)))
        return WrongFile;
    if (version < 0)
        return NewerVersion;
    const std::int32_t unit = r.i32();
    if (!r.ok())
        return ReadFailed;
    if (!m_setup.IsInch() && unit == 1)
        return FileInInches;
    if (m_setup.IsInch() && unit == 0)
        return FileInMillimetres;

    // First pass: the sections go into a scratch setup of the same kind, so
    // that a damaged file leaves the setup as it was.
    Content c;
    c.version = version;
    c.sectionsAt = r.pos();
    {
        // The scratch setup needs the same type, since the type decides which sections are read.
        // It goes out of scope before the second pass, which releases its memory.
        CInstrumentSetup scratch(m_setup.GetType(), m_setup.GetSubmode(), 0, false);
        scratch.keepPaletteOnLoad = m_setup.keepPaletteOnLoad;
        if (!readSections(r, scratch, version) || !readContent(r, scratch, c))
            return ReadFailed;
    }

    // Second pass over the same bytes, into the setup itself.
    if (!r.seek(c.sectionsAt) || !readSections(r, m_setup, version))
        return ReadFailed;
    // These files have no cycle section, so the cycle is set to span the whole probe: 64 elements
    // give 1 to 64. This has to follow readSections, which brings in the element count.
    if (version <= 3 && m_setup.GetType() != CInstrumentSetup::TypeKrtLinear) {
        if (CScanParamsKrt* cycle = m_setup.GetScanParams()) {
            cycle->SetCycleStart(1);
            cycle->SetCycleEnd(m_setup.GetProbe() ? m_setup.GetProbe()->GetElementCount() : 1);
        }
    }
    auto* pulrec = dynamic_cast<CPulrec*>(m_setup.GetPulrec());
    if (pulrec && c.dacTable)
        pulrec->DacPoints() = *c.dacTable;
    applySections(m_setup);

    const int n = int(c.shots.size());
    std::vector<int> lengths;
    lengths.reserve(c.shots.size());
    for (const auto& shot : c.shots)
        lengths.push_back(int(shot.size()));
    // Each buffer is allocated to its shot's exact length first, which is what lets the copies
    // below run without a bounds check.
    m_shots.Allocate(lengths);
    for (int i = 0; i < n; ++i)
        std::copy(c.shots[std::size_t(i)].begin(), c.shots[std::size_t(i)].end(), m_shots.Samples(i).begin());

    m_view.paletteType = std::clamp<std::int16_t>(c.paletteType, 0, BScanViewState::MaxPaletteType);
    m_view.zoom = checkedZoom(c.zoom);
    m_view.scrollX = c.scrollX;
    m_view.scrollY = c.scrollY;
    m_view.markerShown = c.markerShown;
    m_view.selectedShot = checkedSelection(c.markerShown, c.selectedShot, n);
    m_setup.flipped = c.flipped;
    m_view.dacNormalized = c.dacNormalized;
    m_view.flank = c.flank;
    setMeasMode(m_setup, c.flank);
    // The file's snapshots were only read over, so the list ends up empty instead of showing
    // pictures from the setup loaded before.
    m_view.snapshots.clear();

    Notices notes;
    if (pulrec) {
        // The previous file's record is released before a new one is attached, also when the new
        // file has none.
        pulrec->FreeAlignedShots();
        pulrec->shotAlignment = c.aligned ? 1 : 0;
        pulrec->alignmentWindow = std::clamp<std::int16_t>(pulrec->alignmentWindow, 0, CPulrec::MaxAlignmentWindow);
        // Moving the record out leaves the optional itself engaged, so the later tests of
        // c.aligned still give the right answer.
        if (c.aligned)
            pulrec->alignedShots = std::make_unique<AlignedShotRecord>(std::move(*c.aligned));
    }
    notes.releaseSharedBuffer = !c.aligned;
    notes.extraGainLoaded = c.extraGain;
    if (c.viewValue)
        m_view.viewValue = *c.viewValue;
    // The words are stored flat, three to a point: 12 words make 4 points.
    m_setup.SetPointTable(c.points.empty() ? nullptr : c.points.data(), int(c.points.size() / 3));
    m_setup.pointTableValue = c.pointValue;
    // Reached only on success; a failed load leaves the caller's notices as they were.
    if (notices)
        *notices = notes;
    // An aligned load returns before staticImage is cleared, so that flag keeps its former value.
    if (c.aligned)
        return LoadedAligned;
    m_view.staticImage = 0;
    return Loaded;
}

// The fixed fields add up to 2 + 2 + 4 + 2 + 4 + 4 = 18 bytes before postProcessing, which gives
// ViewStateFlagOffset; the word itself makes 22, and the three optional values 28.
bool WriteViewState(platform::BinaryWriter& file, const CInstrumentSetup& setup, int shotCount,
                    const BScanViewState& view)
{
    const std::int32_t postProcessing = setup.IsStoredScan() ? 1 : 0;
    file.i16(std::int16_t(std::clamp(shotCount, 0, int(CShotsManager::MaxShots))));
    // Only the low 16 bits fit the field; ReadViewState joins them with the upper half already in
    // the view.
    file.u16(std::uint16_t(std::uint32_t(view.dacNormalized) & 0xFFFFu));
    file.i32(view.markerShown);
    file.i16(view.selectedShot);
    file.i32(setup.flipped);
    file.i32(flankFlag(setup));
    file.i32(postProcessing);
    if (postProcessing != 0) {
        file.i16(view.thresholdEnd);
        file.i16(view.thresholdIndex);
        file.i16(view.legFilter);
    }
    return file.ok();
}

// Everything is read into locals first, so a short block returns false before the buffers, setup
// or view are touched.
bool ReadViewState(platform::BinaryReader& file, CInstrumentSetup& setup, KrtShotBuffers& shots,
                   BScanViewState& view)
{
    // No samples follow, so the shot count is bounded by the model alone.
    const std::int16_t n = file.i16();
    const std::uint16_t dacLow = file.u16();
    const std::int32_t markerShown = file.i32();
    const std::int16_t selected = file.i16();
    const std::int32_t flipped = file.i32();
    const std::int32_t flank = file.i32();
    const std::int32_t postProcessing = file.i32();
    // These defaults apply to the short block, which leaves the view with no threshold and leg
    // filter 0.
    std::int16_t thresholdEnd = BScanViewState::NoThreshold;
    std::int16_t thresholdIndex = BScanViewState::NoThreshold;
    std::int16_t legFilter = 0;
    if (postProcessing != 0) {
        thresholdEnd = file.i16();
        thresholdIndex = file.i16();
        legFilter = file.i16();
    }
    if (n < 0 || !file.ok())
        return false;

    // No samples travel with the block: every buffer gets the shot table's
    // length, filled with the bytes 0xFD.
    std::vector<int> lengths;
    lengths.reserve(std::size_t(n));
    // Without a shot table every buffer gets length 0.
    for (int i = 0; i < int(n); ++i)
        lengths.push_back(setup.GetShots() ? setup.GetShots()->GetShotLength(i) : 0);
    shots.Allocate(lengths);
    for (int i = 0; i < int(n); ++i) {
        auto samples = shots.Samples(i);
        std::fill(samples.begin(), samples.end(), std::int16_t(0xFDFD));
    }
    // Replaces the low half only: 0x00010000 in the view and 1 in the file give 0x00010001.
    view.dacNormalized = std::int32_t((std::uint32_t(view.dacNormalized) & 0xFFFF0000u) | dacLow);
    view.markerShown = markerShown;
    view.selectedShot = checkedSelection(markerShown, selected, int(n));
    setup.flipped = flipped;
    setMeasMode(setup, flank);
    view.thresholdEnd = checkedThreshold(thresholdEnd);
    view.thresholdIndex = checkedThreshold(thresholdIndex);
    view.legFilter = std::clamp<std::int16_t>(legFilter, 0, BScanViewState::MaxLegFilter);
    return true;
}

} // namespace bscan
