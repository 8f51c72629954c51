/*
 * Turns palette files into changes to the editor's working copy and the setup's palette, and
 * writes the current ".qclr" layout back. A path or a byte buffer becomes a BinaryReader, the
 * name's ending picks the reader, and for ".qclr" and ".qcp" the version header, or its absence,
 * picks the layout. Fields go into local variables first and are checked, including that nothing
 * follows the last one, before anything is copied out; that order is what keeps a refused file
 * from changing either object. Failures come back as result codes, and the first one found ends
 * the read.
 */
#include "palette/PaletteFileCodec.h"

#include "common/VersionHeader.h"
#include "platform/AtomicFile.h"
#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"
#include "platform/Folders.h"
#include "platform/RegularFile.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace palette {

namespace {

// Written into the header by WriteQclrFile and also handed to ReadVersionHeader as the version
// this reader knows, so layout and number have to change together.
constexpr int QclrVersion = 1;
constexpr char16_t QclrBlockName[] = u"QCLR2";
constexpr int QcpVersion = 1;
// Stands before each set in the file. A different byte there means the position is not at a set,
// so the file is refused before its numbers are used.
constexpr uint8_t SetMarker = 2;

// One parameter set as ".qclr" stores it.
struct QclrSet
{
    float lower = 0.0f;
    float upper = 0.0f;
    uint8_t numColors = 0;
    uint8_t origin = 0;
    uint8_t interval = 0;
};

// Holds a parsed ".qclr" until all checks have passed; applyQclr is the one place that copies it
// into the working copy and the palette.
struct QclrContent
{
    // With 2 a DAC set follows the linear one. With another value dac and the distances keep their
    // zeros, so they must not be used.
    uint8_t sets = 0;
    uint8_t kind = 0;
    QclrSet linear;
    QclrSet dac;
    float minDistance = 0.0f;
    float maxDistance = 0.0f;
};

// A file too short to hold the magic is not of the expected layout either.
bool magicIs(platform::BinaryReader& file, const char* magic, int length)
{
    // Room for the longest magic, four characters; a longer one needs a larger array. The
    // comparison takes exactly length bytes, so no terminating zero is expected in the file.
    char bytes[4] = {};
    file.readRaw(bytes, length);
    return file.ok() && std::memcmp(bytes, magic, size_t(length)) == 0;
}

int readQclrSet(platform::BinaryReader& file, QclrSet& set)
{
    const uint8_t marker = file.u8();
    // Checked before the marker is judged, so that a file cut off here is reported as damaged and
    // not as a file of another kind.
    if (!file.ok())
        return PaletteFileReadError;
    if (marker != SetMarker)
        return PaletteFileWrongFile;
    set.lower = file.f32();
    set.upper = file.f32();
    set.numColors = file.u8();
    set.origin = file.u8();
    set.interval = file.u8();
    if (!file.ok())
        return PaletteFileReadError;
    // Infinities and NaN are refused on the raw values, before isUsableSet and applyQclr bring the
    // limits into range.
    if (!std::isfinite(set.lower) || !std::isfinite(set.upper))
        return PaletteFileWrongFile;
    return PaletteFileOk;
}

// Reads the fields in the order WriteQclrFile writes them. Two bytes, two sets of 12 bytes and two
// floats make 34 bytes behind the header; a file with one set has 14.
int parseQclrFields(platform::BinaryReader& file, bool withDistance, QclrContent& c)
{
    c.sets = file.u8();
    c.kind = file.u8();
    if (!file.ok())
        return PaletteFileReadError;
    if (const int r = readQclrSet(file, c.linear); r != PaletteFileOk)
        return r;
    // The distance range is read inside this branch, so a file with a single set has none even in
    // the current layout.
    if (c.sets == 2) {
        if (const int r = readQclrSet(file, c.dac); r != PaletteFileOk)
            return r;
        if (withDistance) {
            c.minDistance = file.f32();
            c.maxDistance = file.f32();
            if (!file.ok())
                return PaletteFileReadError;
            if (!std::isfinite(c.minDistance) || !std::isfinite(c.maxDistance))
                return PaletteFileWrongFile;
        }
    }
    return PaletteFileOk;
}

// The editor keeps 2..255 colours, an interval of at least 1 and the lower
// limit below the upper one; a set outside that was not written by it.
bool isUsableSet(const QclrSet& set, float lowest, float highest)
{
    // The limits are compared after limiting, as applyQclr will store them. With a highest value
    // of 40, a set of 45 to 60 would become 45 to 40 and is refused, although its raw limits are
    // in order.
    return set.numColors >= 2 && set.interval >= 1
        && atLeast(set.lower, lowest) < atMost(set.upper, highest);
}

// The part both ".qclr" layouts share: number of sets, kind, the linear set
// and (with two sets) the DAC set, then the distance range when asked for.
// The file must end there, and a set outside the editor's limits makes it
// a file of another kind (the editor says so).
int parseQclrBody(platform::BinaryReader& file, bool withDistance, QclrContent& c)
{
    if (const int r = parseQclrFields(file, withDistance, c); r != PaletteFileOk)
        return r;
    // The DAC set is tested only when the file holds one: the default set has 0 colours and would
    // fail, refusing every file with a single set.
    if (!file.atEnd()
        || !isUsableSet(c.linear, CColorRepresentation::LowestMinDB, CColorRepresentation::HighestMaxDB)
        || (c.sets == 2
            && !isUsableSet(c.dac, CColorRepresentation::LowestMinDBDAC, CColorRepresentation::HighestMaxDBDAC)))
        return PaletteFileWrongFile;
    return PaletteFileOk;
}

// Expects content that parseQclrBody has accepted, and cannot fail. Both sets of the palette are
// written, whichever one is being edited.
void applyQclr(const QclrContent& c, bool withDistance, PaletteWorkingCopy& work, CColorRepresentation& palette)
{
    // An unknown kind is passed over and the palette keeps its own; the rest of the file is still
    // taken.
    if (c.kind < CColorRepresentation::PaletteKindCount)
        palette.ColorPaletteNum = c.kind;
    palette.MinDB = atLeast(c.linear.lower, CColorRepresentation::LowestMinDB);
    palette.MaxDB = atMost(c.linear.upper, CColorRepresentation::HighestMaxDB);
    palette.NumOfColors = c.linear.numColors;
    palette.OriginColor = limitOrigin(c.linear.origin);
    palette.Interval = limitOrigin(c.linear.interval);
    if (c.sets == 2) {
        palette.MinDBDAC = atLeast(c.dac.lower, CColorRepresentation::LowestMinDBDAC);
        palette.MaxDBDAC = atMost(c.dac.upper, CColorRepresentation::HighestMaxDBDAC);
        palette.NumOfColorsDAC = c.dac.numColors;
        palette.OriginColorDAC = limitOrigin(c.dac.origin);
        palette.IntervalDAC = limitOrigin(c.dac.interval);
        if (withDistance) {
            work.minDistance = c.minDistance;
            work.maxDistance = c.maxDistance;
        }
    }
    // Must come after the palette was filled: the working copy then gets the limited values of the
    // edited set, and the kind that is really in force.
    work.refreshFrom(palette);
    if (withDistance) {
        // Taken from work, which holds the file's range or, for a file with one set, the range it
        // had before. The limiting applies to the palette; work keeps the unlimited figures.
        palette.MinDistanceDeltaX = atLeast(work.minDistance, CColorRepresentation::LowestMinDistance);
        palette.MaxDistanceDeltaX = atMost(work.maxDistance, CColorRepresentation::HighestMaxDistance);
    }
}

// The older ".qclr" layout, from its magic on.
int readQclrLegacy(platform::BinaryReader& file, PaletteWorkingCopy& work, CColorRepresentation& palette,
                   bool resetDistance)
{
    if (!magicIs(file, "qclr", 4))
        return PaletteFileWrongFile;
    QclrContent c;
    if (const int r = parseQclrBody(file, false, c); r != PaletteFileOk)
        return r;
    // Done after parsing has succeeded, so a refused file leaves the distance range alone. The
    // palette's own range is not touched on this path, since applyQclr is called without
    // distances.
    if (resetDistance) {
        work.minDistance = 0.0f;
        work.maxDistance = 5.0f;
    }
    applyQclr(c, false, work, palette);
    return PaletteFileOk;
}

// ".qcp": type, limits, kind, number of colours, two bytes, origin,
// interval and (versioned layout) the distance range.
int readQcpBody(platform::BinaryReader& file, PaletteWorkingCopy& work, bool withDistance, bool resetDistance)
{
    const int32_t type = file.i32();
    if (!file.ok())
        return PaletteFileReadError;
    // Tested before the limits are read, so a file for the other set is named as such even if it
    // is cut short further on. Types other than 0 and 1 pass for either set.
    if (work.dacSet == 0 && type == 1)
        return PaletteFileDacForLinear;
    if (work.dacSet != 0 && type == 0)
        return PaletteFileLinearForDac;

    // Changes are collected in a copy and assigned to work at the successful exits, so a failure
    // further down leaves work as it was.
    PaletteWorkingCopy read = work;
    const float lower = file.f32();
    const float upper = file.f32();
    file.i32();   // the kind is chosen on the pages, not taken from the file
    if (!file.ok())
        return PaletteFileReadError;
    if (!std::isfinite(lower) || !std::isfinite(upper) || !(lower < upper))
        return PaletteFileWrongFile;
    if (read.dacSet != 0) {
        read.minDBDAC = lower;
        read.maxDBDAC = upper;
    } else {
        read.minDB = lower;
        read.maxDB = upper;
    }
    if (resetDistance) {
        read.minDistance = 0.0f;
        read.maxDistance = 5.0f;
    }

    // Files that end after the kind give 255 colours and keep the rest.
    float numColors = 255.0f;
    // A legal end in both layouts, so it has to be tested before the next read, which would
    // otherwise report a damaged file. Origin, interval and, unless reset, the distances stay
    // those of work.
    if (file.atEnd()) {
        read.numColors = 255;
        work = read;
        return PaletteFileOk;
    }
    numColors = file.f32();
    file.skip(2);
    const int32_t origin = file.i32();
    const int32_t interval = file.i32();
    float minDistance = read.minDistance;
    float maxDistance = read.maxDistance;
    if (withDistance) {
        minDistance = file.f32();
        maxDistance = file.f32();
    }
    // One test covers all reads since the number of colours; none of the values is used before it.
    if (!file.ok())
        return PaletteFileReadError;
    if (!file.atEnd() || !std::isfinite(numColors) || !std::isfinite(minDistance) || !std::isfinite(maxDistance))
        return PaletteFileWrongFile;

    // Only what the editor's controls allow (the builder indexes its 256
    // entries with these); a fraction of a colour is rounded and the editor
    // raises it to 2 itself.
    const double colours = std::round(double(numColors));
    // The sum is formed in 64 bits because an origin of 2147483647 plus an interval of 1 would
    // overflow 32. Rounding comes before the range test: 0.5 becomes 1 and passes, 0.4 becomes 0
    // and is refused, 255.4 becomes 255.
    if (colours < 1.0 || colours > 255.0 || origin < 1 || interval < 1
        || int64_t(origin) + interval > CColorRepresentation::MaxOrigin)
        return PaletteFileWrongFile;
    read.numColors = static_cast<int>(colours);
    read.origin = static_cast<int>(origin);
    read.interval = static_cast<int>(interval);
    read.minDistance = minDistance;
    read.maxDistance = maxDistance;
    work = read;
    return PaletteFileOk;
}

int readQcpLegacy(platform::BinaryReader& file, PaletteWorkingCopy& work, bool resetDistance)
{
    if (!magicIs(file, "QCP", 3))
        return PaletteFileWrongFile;
    return readQcpBody(file, work, false, resetDistance);
}

// Opens the file, runs the given reader on it and passes on its result. A file refused on opening
// never reaches the reader. The QFile is declared first so that it outlives the BinaryReader using
// it.
template <typename Read>
int withFile(const QString& path, Read read)
{
    QFile f(path);
    if (const FileLoadCode refused = FileOpenRefusal(platform::OpenRegularFile(f, LargestPaletteFile)))
        return refused;
    platform::BinaryReader file(&f);
    VersionRefusalScope refusals;   // the editor tells a refused version
    return read(file);
}

} // namespace

PaletteWorkingCopy PaletteWorkingCopy::fromPalette(const CColorRepresentation& palette, int dacSet, int kind)
{
    PaletteWorkingCopy w;
    w.dacSet = dacSet != 0 ? 1 : 0;
    w.refreshFrom(palette);
    // Has to follow refreshFrom, which sets the kind from the palette and would overwrite the
    // caller's. In the same way dacSet is set before it, because it selects the set to copy.
    w.kind = kind;
    w.minDistance = palette.MinDistanceDeltaX;
    w.maxDistance = palette.MaxDistanceDeltaX;
    return w;
}

// Leaves the distance range and the custom table alone; applyQclr relies on this when it sets the
// distances first.
void PaletteWorkingCopy::refreshFrom(const CColorRepresentation& palette)
{
    if (dacSet != 0) {
        numColors = palette.NumOfColorsDAC;
        origin = palette.OriginColorDAC;
        interval = palette.IntervalDAC;
    } else {
        numColors = palette.NumOfColors;
        origin = palette.OriginColor;
        interval = palette.Interval;
    }
    minDB = palette.MinDB;
    maxDB = palette.MaxDB;
    minDBDAC = palette.MinDBDAC;
    maxDBDAC = palette.MaxDBDAC;
    kind = palette.ColorPaletteNum;
}

QString paletteFolder()
{
    return platform::Folders::join(platform::Folders::dataFolder(), u"Color Palettes");
}

bool WriteQclrFile(const QString& path, const PaletteWorkingCopy& work, const CColorRepresentation& palette,
                   QString* error)
{
    const bool dac = work.dacSet != 0;
    const int linearN = dac ? palette.NumOfColors : work.numColors;
    const int linearO = dac ? palette.OriginColor : work.origin;
    const int linearV = dac ? palette.Interval : work.interval;
    const int dacN = dac ? work.numColors : palette.NumOfColorsDAC;
    const int dacO = dac ? work.origin : palette.OriginColorDAC;
    const int dacV = dac ? work.interval : palette.IntervalDAC;

    platform::BinaryWriter w;
    WriteVersionHeaderW(QclrBlockName, w, QclrVersion);
    w.u8(2);   // both sets follow
    w.u8(static_cast<uint8_t>(work.kind));
    w.u8(SetMarker);
    w.f32(work.minDB);
    w.f32(work.maxDB);
    // Values above 255 lose their upper bits: 300 would be stored as 44.
    w.u8(static_cast<uint8_t>(linearN));   // one byte each: the low byte
    w.u8(static_cast<uint8_t>(linearO));
    w.u8(static_cast<uint8_t>(linearV));
    w.u8(SetMarker);
    w.f32(work.minDBDAC);
    w.f32(work.maxDBDAC);
    w.u8(static_cast<uint8_t>(dacN));
    w.u8(static_cast<uint8_t>(dacO));
    w.u8(static_cast<uint8_t>(dacV));
    w.f32(work.minDistance);
    w.f32(work.maxDistance);
    return platform::WriteFileAtomically(path, w.data(), error);
}

int ReadQclr(platform::BinaryReader& file, PaletteWorkingCopy& work, CColorRepresentation& palette)
{
    int found = 0;
    int version = QclrVersion;
    const QString block = ReadVersionHeader(file, found, version, "QCLR2");
    if (!file.ok())
        return PaletteFileReadError;
    // The older layout has no version header. Its reader expects the magic at the current
    // position, so this relies on the header search leaving the position at the start when it
    // finds nothing.
    if (!found)
        return readQclrLegacy(file, work, palette, true);
    // Another file of ours, or a palette whose header is damaged.
    if (block != QStringView(QclrBlockName))
        return PaletteFileWrongFile;
    if (version < 0)
        return PaletteFileNewerVersion;
    QclrContent c;
    if (const int r = parseQclrBody(file, true, c); r != PaletteFileOk)
        return r;
    applyQclr(c, true, work, palette);
    return PaletteFileOk;
}

int ReadQcp(platform::BinaryReader& file, PaletteWorkingCopy& work)
{
    int found = 0;
    int version = QcpVersion;
    ReadVersionHeader(file, found, version, {});   // its block name is not examined
    if (!file.ok())
        return PaletteFileReadError;
    if (!found)
        return readQcpLegacy(file, work, true);
    if (version < 0)
        return PaletteFileNewerVersion;
    // The versioned layout carries its own distance range, so nothing is reset; the older one
    // above has none and gets 0 to 5.
    return readQcpBody(file, work, true, false);
}

int ReadQctp(platform::BinaryReader& file, PaletteWorkingCopy& work, CColorRepresentation& palette)
{
    if (!magicIs(file, "qctp", 4))
        return PaletteFileWrongFile;
    const uint16_t version = file.u16();
    if (!file.ok())
        return PaletteFileReadError;
    if (version != 1)
        return PaletteFileWrongFile;
    const uint8_t numColors = file.u8();
    std::array<COLORREF, 256> colours{};
    // All 256 entries are stored whatever the count says, which makes the file 1031 bytes: 4 of
    // magic, 2 of version, 1 of count and 1024 of colours.
    for (COLORREF& c : colours)
        c = file.u32();
    if (!file.ok())
        return PaletteFileReadError;
    if (!file.atEnd() || numColors < 2)
        return PaletteFileWrongFile;

    // The count goes to the palette at once but the colours only to the working copy, so a caller
    // that drops the working copy must restore the palette's count as well.
    work.numCustomColors = numColors;
    (work.dacSet != 0 ? palette.NumOfCustomColorsDAC : palette.NumOfCustomColors) = numColors;
    work.customColors = colours;
    work.useCustom = 1;
    return PaletteFileOk;
}

int ReadQclrFile(const QString& path, PaletteWorkingCopy& work, CColorRepresentation& palette)
{
    return withFile(path, [&](platform::BinaryReader& file) { return ReadQclr(file, work, palette); });
}

int ReadQclrLegacy(const QString& path, PaletteWorkingCopy& work, CColorRepresentation& palette)
{
    // Passes false, so the working copy keeps its distance range, unlike the fallback in ReadQclr,
    // which resets it.
    return withFile(path, [&](platform::BinaryReader& file) { return readQclrLegacy(file, work, palette, false); });
}

int ReadQcpFile(const QString& path, PaletteWorkingCopy& work)
{
    return withFile(path, [&](platform::BinaryReader& file) { return ReadQcp(file, work); });
}

int ReadQcpLegacy(const QString& path, PaletteWorkingCopy& work)
{
    return withFile(path, [&](platform::BinaryReader& file) { return readQcpLegacy(file, work, false); });
}

int ReadQctpFile(const QString& path, PaletteWorkingCopy& work, CColorRepresentation& palette)
{
    return withFile(path, [&](platform::BinaryReader& file) { return ReadQctp(file, work, palette); });
}

FileBytes ReadPaletteFileBytes(const QString& path, const std::atomic<bool>* left)
{
    FileBytesRule rule;
    // The same limit as in withFile, so both ways of opening refuse the same sizes.
    rule.largest = LargestPaletteFile;
    return ReadFileBytes(path, rule, left);
}

int ReadPaletteBytes(const QString& path, const QByteArray& data, PaletteWorkingCopy& work,
                     CColorRepresentation& palette)
{
    platform::BinaryReader file(data);
    VersionRefusalScope refusals;   // the editor tells a refused version
    // These endings must stay the same as in ReadPaletteFile, or one file would be read
    // differently by path and by bytes.
    if (path.endsWith(u"qctp"))
        return ReadQctp(file, work, palette);
    if (path.endsWith(u"qcp"))
        return ReadQcp(file, work);
    return ReadQclr(file, work, palette);
}

int ReadPaletteFile(const QString& path, PaletteWorkingCopy& work, CColorRepresentation& palette)
{
    if (path.endsWith(u"qctp"))
        return ReadQctpFile(path, work, palette);
    if (path.endsWith(u"qcp"))
        return ReadQcpFile(path, work);
    return ReadQclrFile(path, work, palette);
}

} // namespace palette
