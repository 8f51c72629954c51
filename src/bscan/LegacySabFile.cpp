/*
 * Converts an older setup file into a version-1 B-scan file held in memory. Load checks the length
 * word and the tag while reading, then hands the bytes to Convert, which reads the records, the
 * frame and the view in file order. The record values are loaded into a temporary setup, whose
 * rays and shot table are then worked out shot by shot, and the result is written out section by
 * section. MappingTable steers both the loading and the writing. While the temporary setup exists,
 * a guard object holds the installed send suppressor on.
 */
#include "bscan/LegacySabFile.h"

#include "common/FileBytes.h"
#include "common/Units.h"
#include "common/VersionHeader.h"
#include "palette/CGainCorrManager.h"
#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"
#include "platform/RegularFile.h"
#include "platform/Shortage.h"
#include "setup/CBaseFocalLaw2D.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CProbeStraight.h"
#include "setup/CPulrec.h"
#include "setup/CRaysManager.h"
#include "setup/CShotsManager.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace bscan {

namespace {

// The largest length a uint16 can hold, which is how the shot table hands out its lengths.
constexpr int MaxShotSamples = 65535;
constexpr int GainRecord = 4;
constexpr int GainValues = 64;
constexpr qint64 DacCurveBytes = 800;    // 400 int16
constexpr qint64 GainCurveBytes = 1600;  // 400 float

// Each row ties a parameter id to an index into m_records. The row order within a section is also
// the order in which Convert writes that section's values, so moving a row changes the layout of
// the converted file.
constexpr LegacySabFile::Mapping MappingTable[] = {
    {LegacySabFile::Probe, 1016, 73}, {LegacySabFile::Probe, 1017, 74}, {LegacySabFile::Probe, 1043, 66},
    {LegacySabFile::Probe, 1051, 69}, {LegacySabFile::Probe, 1054, 70}, {LegacySabFile::Probe, 1058, 63},
    {LegacySabFile::Probe, 1059, 67},
    {LegacySabFile::Pulrec, 1077, 72}, {LegacySabFile::Pulrec, 1012, 37}, {LegacySabFile::Pulrec, 1013, 36},
    {LegacySabFile::Pulrec, 1014, 35}, {LegacySabFile::Pulrec, 1015, 46}, {LegacySabFile::Pulrec, 1018, 12},
    {LegacySabFile::Pulrec, 1019, 14}, {LegacySabFile::Pulrec, 1031, 6}, {LegacySabFile::Pulrec, 1032, 57},
    {LegacySabFile::Pulrec, 1033, 9}, {LegacySabFile::Pulrec, 1034, 38}, {LegacySabFile::Pulrec, 1037, 4},
    {LegacySabFile::Pulrec, 1047, 3}, {LegacySabFile::Pulrec, 1061, 2}, {LegacySabFile::Pulrec, 1062, 11},
    {LegacySabFile::Pulrec, 1074, 71},
    {LegacySabFile::Measure, 1005, 18}, {LegacySabFile::Measure, 1001, 31}, {LegacySabFile::Measure, 1002, 40},
    {LegacySabFile::Measure, 1003, 30}, {LegacySabFile::Measure, 1004, 39}, {LegacySabFile::Measure, 1000, 19},
    {LegacySabFile::Measure, 1006, 21}, {LegacySabFile::Measure, 1007, 20}, {LegacySabFile::Measure, 1008, 23},
    {LegacySabFile::Measure, 1009, 24}, {LegacySabFile::Measure, 1010, 22}, {LegacySabFile::Measure, 1011, 25},
    {LegacySabFile::Measure, 1041, 33}, {LegacySabFile::Measure, 1042, 32}, {LegacySabFile::Measure, 1076, 29},
    {LegacySabFile::FocalLaw, 1028, 0}, {LegacySabFile::FocalLaw, 1020, 1}, {LegacySabFile::FocalLaw, 1023, 52},
    {LegacySabFile::FocalLaw, 1024, 13}, {LegacySabFile::FocalLaw, 1027, 58}, {LegacySabFile::FocalLaw, 1049, 17},
    {LegacySabFile::FocalLaw, 1060, 5}, {LegacySabFile::FocalLaw, 1063, 54}, {LegacySabFile::FocalLaw, 1066, 56},
    {LegacySabFile::FocalLaw, 1067, 55}, {LegacySabFile::FocalLaw, 1070, 59}, {LegacySabFile::FocalLaw, 1071, 53},
    {LegacySabFile::FocalLaw, 1078, 41}, {LegacySabFile::FocalLaw, 1080, 43}, {LegacySabFile::FocalLaw, 1081, 10},
};

// Indexes of the records that carry no step word. Such a record takes 4 bytes and the others 6, so
// the 18 here and the 8 below give 26 * 4 + 49 * 6 = 398 bytes for the 75 records. A wrong entry
// would shift all that follows it in the file.
constexpr int WholeRecords[] = {5, 6, 14, 19, 24, 29, 30, 31, 32, 33, 36, 37, 39, 40, 43, 50, 51, 72};
constexpr int BareRecords[] = {7, 8, 34, 42, 44, 45, 62, 64};

std::mutex& suppressorLock()
{
    static std::mutex m;
    return m;
}

// Returns a reference to shared state, so callers hold suppressorLock while they read or replace
// it.
LegacySabFile::SendSuppressor& suppressor()
{
    static LegacySabFile::SendSuppressor s;
    return s;
}

// Sets the suppress flag for its lifetime and puts the previous value back
// on every way out.
class QuietLink
{
public:
    // Keeps its own copy of the function, so the destructor undoes the change through the same one
    // even if SetSendSuppressor has installed another meanwhile. The function is called here with
    // the lock held and must not call SetSendSuppressor itself, as the mutex is not recursive.
    QuietLink()
    {
        std::lock_guard lock(suppressorLock());
        m_suppressor = suppressor();
        if (m_suppressor)
            m_previous = m_suppressor(true);
    }
    ~QuietLink()
    {
        if (m_suppressor)
            m_suppressor(m_previous);
    }
    QuietLink(const QuietLink&) = delete;
    QuietLink& operator=(const QuietLink&) = delete;

private:
    LegacySabFile::SendSuppressor m_suppressor;
    bool m_previous = false;
};

// The older file after its records: one frame and the view.
struct OldContent
{
    std::int16_t paletteType = 0;
    QByteArray curveTable;   // 800 or 1600 bytes, or none
    std::vector<std::vector<std::int16_t>> shots;
    std::int32_t zoom = 1;
    std::int32_t scrollX = 0;
    std::int32_t scrollY = 0;
    std::int32_t markerShown = 0;
    std::int32_t selectedShot = -1;
    std::int32_t flipped = 0;
    std::array<float, GainValues> gainCorrection{};
    std::int32_t dacNormalized = 0;
    std::int32_t flank = 0;
};

// Reads the fields strictly in file order; values that are read and dropped still have to be
// consumed to keep the later ones aligned. A bad count ends the reading at once, while a file that
// ends early elsewhere shows in the final ok().
bool readContent(platform::BinaryReader& r, std::int32_t revision, OldContent& c)
{
    c.paletteType = r.i16();
    r.i32();
    const std::int16_t tableKind = r.i16();
    // Another kind leaves curveTable empty, and Convert then gives the rays zero curves if the DAC
    // mode asks for one.
    if (tableKind == 1 || tableKind == 2)
        c.curveTable = r.bytes(tableKind == 1 ? DacCurveBytes : GainCurveBytes);
    // A shot takes at least the 4 bytes of its own length, and a sample takes 2; a negative result
    // means the count was not accepted.
    const qint64 n = r.readCount<std::int16_t>(CShotsManager::MaxShots, 4);
    if (n < 0)
        return false;
    c.shots.resize(std::size_t(n));
    for (auto& shot : c.shots) {
        const qint64 length = r.readCount<std::int32_t>(MaxShotSamples, 2);
        if (length < 0)
            return false;
        shot.resize(std::size_t(length));
        for (std::int16_t& s : shot)
            s = r.i16();
    }
    c.zoom = r.i32();
    c.scrollX = r.i32();
    c.scrollY = r.i32();
    c.markerShown = r.i32();
    r.i32();
    r.i32();
    c.selectedShot = r.i32();
    c.flipped = r.i32();
    // These 12 bytes are there from revision 1 on; skipping them in an older file would misread
    // the gain flag and what follows it.
    if (revision >= 1)
        r.skip(12);
    // The gain values follow only when this flag is set; otherwise the corrections keep their
    // initial zeros.
    if (r.i32() != 0) {
        for (float& g : c.gainCorrection)
            g = r.f32();
    }
    c.dacNormalized = r.i32();
    c.flank = r.i32();
    return r.ok();
}

CParamCollection* sectionOf(CInstrumentSetup& s, LegacySabFile::Section section)
{
    switch (section) {
    case LegacySabFile::Probe: return s.GetProbe();
    case LegacySabFile::Pulrec: return s.GetPulrec();
    case LegacySabFile::Measure: return s.GetMeasure();
    case LegacySabFile::FocalLaw: return s.GetFocalLaw();
    }
    return nullptr;
}

float paramValue(const CInstrumentSetup& s, int id)
{
    const CPulrecParam* p = s.FindParam(id);
    return p ? p->GetValue() : 0.0f;
}

// Negates in unsigned arithmetic, because -INT32_MIN would overflow a signed int; that one value
// comes back unchanged.
std::int32_t negated(std::int32_t v)
{
    return std::int32_t(0u - std::uint32_t(v));
}

} // namespace

std::span<const LegacySabFile::Mapping> LegacySabFile::Mappings()
{
    return MappingTable;
}

void LegacySabFile::SetSendSuppressor(SendSuppressor s)
{
    std::lock_guard lock(suppressorLock());
    suppressor() = std::move(s);
}

LegacySabFile::LegacySabFile(const CInstrumentSetup& target)
    : m_target(target)
{
}

void LegacySabFile::SetDefaults()
{
    // Kind 0 goes to all records first, so an index in neither list is read with a step word.
    for (Record& r : m_records)
        r.kind = 0;
    for (int i : WholeRecords)
        m_records[std::size_t(i)].kind = 1;
    for (int i : BareRecords)
        m_records[std::size_t(i)].kind = -1;
}

std::int16_t LegacySabFile::Load(const QString& path, QByteArray& converted)
{
    // Its first word holds its length: no file of this kind is larger, and
    // one whose first word is not its size, or without the tag after it, is
    // no file of this kind; neither is read further.
    FileBytesRule rule;
    rule.largest = qint64(UINT32_MAX);
    // Four bytes of length and three of tag. The tag is looked at only after the length was read,
    // so sliced(4) never starts beyond a shorter head.
    rule.headBytes = 7;
    rule.head = [](QByteArrayView head, qint64 size) -> std::int16_t {
        platform::BinaryReader r(head.data(), head.size());
        const std::uint32_t length = r.u32();
        return r.ok() && qint64(length) == size && head.sliced(4).startsWith("SAB") ? LoadAccepted : LoadOtherKind;
    };
    const FileBytes read = ReadFileBytes(path, rule);
    // Translates the reader's outcomes into this class's codes: an empty file counts as damaged,
    // an unreadable or oversized one as the wrong file. Other codes pass through unchanged.
    switch (read.code) {
    case LoadAccepted: break;
    case LoadEmpty: return Damaged;
    case LoadUnreadable:
    case LoadTooLarge: return WrongFile;
    default: return read.code;
    }
    std::int16_t code = WrongFile;
    // The result travels through a captured variable, which counts only when the run reports no
    // shortage.
    if (platform::RunShortOf([&] { code = Convert(read.data, converted); }) != platform::Shortage::None)
        return LoadNoMemory;
    return code;
}

// Starts from fresh records, so one object can convert several files in turn. The output is
// assigned at the very end, so a failed conversion leaves the caller's array as it was.
std::int16_t LegacySabFile::Convert(const QByteArray& oldFile, QByteArray& converted)
{
    m_records = {};
    SetDefaults();
    platform::BinaryReader r(oldFile);
    const std::uint32_t length = r.u32();
    if (!r.ok() || qint64(length) != oldFile.size())
        return WrongFile;
    if (r.bytes(3) != QByteArray("SAB"))
        return WrongFile;
    const std::int32_t revision = r.i32();
    const std::int32_t unit = r.i32();
    if (!r.ok())
        return WrongFile;
    // The record values are used as they stand, with no conversion between units, so a file in the
    // other unit is turned away with a code that names the file's own unit.
    if (unit == 1 && !m_target.IsInch())
        return FileInInches;
    if (unit == 0 && m_target.IsInch())
        return FileInMillimetres;

    // Declared before the temporary setup and therefore destroyed after it, which covers that
    // setup's destructor too.
    QuietLink quiet;
    for (Record& rec : m_records) {
        rec.value = r.f32();
        if (rec.kind == 0)
            rec.step = r.u16();
        else
            rec.value = std::round(rec.value);   // half away from zero
    }
    OldContent old;
    if (!readContent(r, revision, old))
        return Damaged;

    // The temporary setup computes what the older file did not store: the
    // rays and the shot table. It belongs to no session and never sends.
    CInstrumentSetup temp(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeLiveKrt, 0, false);
    // A section is filled completely and applied before the next one is loaded. A parameter its
    // set lacks is skipped here and written as 0 later.
    for (Section section : {Probe, Pulrec, Measure, FocalLaw}) {
        CParamCollection* set = sectionOf(temp, section);
        if (!set)
            return WrongFile;
        for (const Mapping& m : MappingTable) {
            if (m.section != section)
                continue;
            if (CPulrecParam* p = set->FindParam(m.id))
                p->LoadValue(m_records[std::size_t(m.record)].value);
        }
        set->Apply();
    }
    auto* law = dynamic_cast<CBaseFocalLaw2D*>(temp.GetFocalLaw());
    auto* pulrec = dynamic_cast<CPulrec*>(temp.GetPulrec());
    CRaysManager* rays = temp.GetRays();
    CShotsManager* table = temp.GetShots();
    if (!law || !pulrec || !rays || !table)
        return WrongFile;
    const bool pitchCatch = law->GetPulserMode() != 0;
    // Has to happen before the loop below, which moves the aperture for each shot.
    if (pitchCatch)
        law->SaveApertureStarts();

    const int n = int(old.shots.size());
    temp.SetShotCount(n);
    const int dacMode = pulrec->GetIntValue(CPulrec::DACMode);
    // The order matters: the aperture is placed for the shot first, and the validity, the central
    // ray and the range are taken from that position. Shot 0 starts at element 1, shot 5 at
    // element 6.
    for (int i = 0; i < n; ++i) {
        temp.SelectShot(i);
        if (pitchCatch)
            law->SetAperturePosition(i + 1, 1);
        else
            law->SetEmitStart(float(i + 1), 1);
        RayRecord* ray = rays->GetRay(i);
        if (!ray)
            continue;
        ray->invalid = law->IsValid() ? 0 : 1;
        law->ComputeCentralRay(i == 0 ? 1 : 0);
        // The ray's length comes in the setup's unit, as the range is.
        pulrec->SetRange(rays->GetRayLength(i), 1);
        pulrec->SetDisplayDelay(law->GetProbeDelay(), 1);
        // A table the file did not hold goes to every ray as zeros.
        if (dacMode == 1) {
            // The size test ties the curve to the mode: an 800-byte table is copied in mode 1, but
            // in mode 2 the same table leaves the gain curve at zeros. The copies rely on
            // CurvePoints being at least 400.
            ray->ascan.assign(RayRecord::CurvePoints, 0);
            if (old.curveTable.size() == DacCurveBytes)
                std::memcpy(ray->ascan.data(), old.curveTable.constData(), DacCurveBytes);
        } else if (dacMode == 2) {
            ray->gainCurve.assign(RayRecord::CurvePoints, 0.0f);
            if (old.curveTable.size() == GainCurveBytes)
                std::memcpy(ray->gainCurve.data(), old.curveTable.constData(), GainCurveBytes);
        }
        table->SetShotLength(i, int(old.shots[std::size_t(i)].size()));
    }
    // Runs once, after the loop has set the shot lengths.
    table->UpdateOffsets();
    if (CGainCorrManager* gains = temp.GetGainCorrection()) {
        for (int i = 0; i < std::min<int>(gains->count(), GainValues); ++i)
            gains->SetValue(std::int16_t(i), old.gainCorrection[std::size_t(i)]);
    }

    // The format has no field names, so the order and width of these writes are what the B-scan
    // file reader depends on.
    platform::BinaryWriter w;
    WriteVersionHeader(1, w, "DELKRT");
    w.i32(m_target.IsInch() ? 1 : 0);
    for (int i = 0; i < 5; ++i)
        w.u16(1);
    for (Section section : {Probe, Pulrec, Measure, FocalLaw}) {
        w.i32(0);
        // Values come from the temporary setup and not from the old records, so changes made by
        // Apply and by the shot loop are included. A missing parameter is written as 0 and keeps
        // its place.
        for (const Mapping& m : MappingTable) {
            if (m.section == section)
                w.f32(paramValue(temp, m.id));
        }
    }
    rays->Store(0, w);
    if (const CGainCorrManager* gains = temp.GetGainCorrection())
        gains->WriteToFile(w);
    w.i16(old.paletteType);
    w.i16(std::int16_t(n));
    for (int i = 0; i < n; ++i) {
        const auto& shot = old.shots[std::size_t(i)];
        w.i32(table->GetShotLength(i));
        for (std::int16_t s : shot)
            w.i16(s);
    }
    w.f32(float(old.zoom));
    w.i32(old.scrollX);
    // The vertical scroll changes sign between the two formats: 40 is written as -40.
    w.i32(negated(old.scrollY));
    w.i32(old.markerShown);
    // Keeps the low 16 bits, so -1 becomes 0xFFFF and reads back as -1 from an int16.
    w.i16(std::int16_t(std::uint32_t(old.selectedShot) & 0xFFFFu));
    w.i32(old.flipped);
    w.i32(old.dacNormalized);
    w.i32(old.flank);
    // Taken from the old record itself, so it is the file's own value even if the setup altered
    // the parameter this record was loaded into.
    w.f32(m_records[GainRecord].value);
    w.i32(0);
    if (!w.ok())
        return WrongFile;
    converted = w.data();
    return Converted;
}

} // namespace bscan
