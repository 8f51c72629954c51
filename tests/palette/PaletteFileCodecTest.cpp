/*
 * Builds palette files byte by byte in memory and feeds them to the ".qclr", ".qcp" and ".qctp"
 * readers, then compares the result code, the working copy and the palette with what each layout
 * should give. Helpers write the current and older layouts with adjustable fields, so a test can
 * damage one value and leave the rest valid. The central rule is that a refused file changes
 * neither the working copy nor the palette, which sameWork and samePalette check against a copy
 * taken before the read and a default palette. The fixture's temporary folder serves the tests
 * that go through real files, for saving, for choosing a reader by file name and for the
 * older-format entry points.
 */
#include "palette/PaletteFileCodec.h"

#include "common/VersionHeader.h"
#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <limits>

namespace {

using namespace palette;
using platform::BinaryReader;
using platform::BinaryWriter;

// The members stand in the order in which they are stored, and the tests fill them by position:
// {0.05f, 1.2f, 16, 4, 5} means limits 0.05..1.2, 16 colours, origin 4 and interval 5.
struct Set {
    float lower;
    float upper;
    uint8_t n;
    uint8_t origin;
    uint8_t interval;
};

// Writes 12 bytes: the marker, two floats and three single bytes. Readers require the marker to be
// 2, and another value can be passed to build a file that must be refused.
void putSet(BinaryWriter& w, const Set& s, uint8_t marker = 2)
{
    w.u8(marker);
    w.f32(s.lower);
    w.f32(s.upper);
    w.u8(s.n);
    w.u8(s.origin);
    w.u8(s.interval);
}

// ".qclr": current layout (XVER) or the older one ("qclr").
QByteArray qclr(bool current, uint8_t sets, uint8_t kind, const Set& lin, const Set& dac, float minD = 1.0f,
                float maxD = 4.0f, uint8_t dacMarker = 2, int version = 1)
{
    // The current layout has a 12-byte header: "XVER", a six-byte block name and a two-byte
    // version. With both sets it comes to 12 + 2 + 2 * 12 + 8 = 46 bytes; the older one is 4 + 2 +
    // 24 = 30. With one set, dac and the distance range are not written at all.
    BinaryWriter w;
    if (current)
        WriteVersionHeaderW(u"QCLR2", w, version);
    else
        w.raw("qclr", 4);
    w.u8(sets);
    w.u8(kind);
    putSet(w, lin);
    if (sets == 2) {
        putSet(w, dac, dacMarker);
        if (current) {
            w.f32(minD);
            w.f32(maxD);
        }
    }
    return w.data();
}

// ".qcp": versioned (XVER) or the older one ("QCP").
QByteArray qcp(bool versioned, int32_t type, float lower, float upper, float n, int32_t origin, int32_t interval,
               float minD = 0.5f, float maxD = 6.0f, int version = 1)
{
    // The kind ends at byte 28 in the versioned layout and at byte 19 in the older one, whose
    // magic is just three bytes. A file may legally stop there, and the truncation test depends on
    // these two offsets. The distance range exists in the versioned layout alone.
    BinaryWriter w;
    if (versioned)
        WriteVersionHeaderW(u"QCP", w, version);
    else
        w.raw("QCP", 3);
    w.i32(type);
    w.f32(lower);
    w.f32(upper);
    w.i32(4);   // kind, not used
    // The number of colours is stored as a float in this format, so fractions, NaN and huge values
    // can reach the reader.
    w.f32(n);
    w.u16(0);
    w.i32(origin);
    w.i32(interval);
    if (versioned) {
        w.f32(minD);
        w.f32(maxD);
    }
    return w.data();
}

// Red rises and green falls with the index, so entry 200 must read back as RGB(200, 55, 7);
// swapped colour parts or shifted entries would not match.
QByteArray qctp(uint16_t version, uint8_t n)
{
    BinaryWriter w;
    w.raw("qctp", 4);
    w.u16(version);
    w.u8(n);
    for (COLORREF c = 0; c < 256; ++c)
        w.u32(RGB(BYTE(c), BYTE(255 - c), 7));
    return w.data();
}

// Compares floats exactly. That is intended: an untouched working copy is bit for bit the one
// copied before the read, and even a small change counts as a change.
bool sameWork(const PaletteWorkingCopy& a, const PaletteWorkingCopy& b)
{
    return a.dacSet == b.dacSet && a.numColors == b.numColors && a.origin == b.origin && a.interval == b.interval
        && a.minDB == b.minDB && a.maxDB == b.maxDB && a.minDBDAC == b.minDBDAC && a.maxDBDAC == b.maxDBDAC
        && a.minDistance == b.minDistance && a.maxDistance == b.maxDistance && a.kind == b.kind
        && a.useCustom == b.useCustom && a.numCustomColors == b.numCustomColors && a.customColors == b.customColors;
}

// The flags that switch custom colours on are not compared here; the colour table test checks them
// itself.
bool samePalette(const CColorRepresentation& a, const CColorRepresentation& b)
{
    return a.NumOfColors == b.NumOfColors && a.OriginColor == b.OriginColor && a.Interval == b.Interval
        && a.MinDB == b.MinDB && a.MaxDB == b.MaxDB && a.NumOfColorsDAC == b.NumOfColorsDAC
        && a.OriginColorDAC == b.OriginColorDAC && a.IntervalDAC == b.IntervalDAC && a.MinDBDAC == b.MinDBDAC
        && a.MaxDBDAC == b.MaxDBDAC && a.MinDistanceDeltaX == b.MinDistanceDeltaX
        && a.MaxDistanceDeltaX == b.MaxDistanceDeltaX && a.ColorPaletteNum == b.ColorPaletteNum
        && a.NumOfCustomColorsDAC == b.NumOfCustomColorsDAC && a.NumOfCustomColors == b.NumOfCustomColors;
}

enum class Kind { Qclr, Qcp, Qctp };

// Calls the reader for the given kind directly, without a file name deciding. ReadQcp gets no
// palette, so a ".qcp" file can change the working copy alone.
int readBytes(Kind kind, const QByteArray& d, PaletteWorkingCopy& work, CColorRepresentation& palette)
{
    BinaryReader r(d);
    switch (kind) {
    case Kind::Qclr: return ReadQclr(r, work, palette);
    case Kind::Qcp: return ReadQcp(r, work);
    default: return ReadQctp(r, work, palette);
    }
}

class PaletteFileCodec : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString write(const QString& name, const QByteArray& d)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(d);
        return path;
    }

    // A file that cannot be opened gives an empty array, so the caller's size check stops the test
    // before any offset is read.
    static QByteArray contents(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
};

TEST_F(PaletteFileCodec, WritesTheCurrentQclrLayoutFromWorkingCopyAndPalette)
{
    CColorRepresentation palette;
    palette.NumOfColors = 40;
    palette.OriginColor = 2;
    palette.Interval = 3;
    palette.NumOfColorsDAC = 99;   // replaced by the working copy: the DAC set is edited
    // Set 1 is edited, so count, origin and interval of the DAC set are taken from the working
    // copy and those of the linear set from the palette. The limits of both sets come from the
    // working copy, which is why 0.2 is read back below as the linear lower limit.
    PaletteWorkingCopy work = PaletteWorkingCopy::fromPalette(palette, 1, 5);
    // 300 is 256 + 44, so the byte stored is 44, or 0x2c, and the file reopens with 44 colours.
    work.numColors = 300;   // only the low byte is stored
    work.origin = 11;
    work.interval = 12;
    work.minDB = 0.2f;
    work.maxDB = 1.0f;
    work.minDBDAC = -20.0f;
    work.maxDBDAC = 30.0f;
    work.minDistance = 1.5f;
    work.maxDistance = 7.0f;

    const QString path = m_dir.filePath("CP000001.qclr");
    QString error;
    ASSERT_TRUE(WriteQclrFile(path, work, palette, &error)) << error.toStdString();
    const QByteArray d = contents(path);
    // The offsets follow from the layout: header 0..11, set count, kind and linear marker at
    // 12..14, linear limits at 15..22, then count, origin, interval and DAC marker at 23..26, DAC
    // limits at 27..34, the DAC bytes at 35..37 and the distance range at 38..45.
    ASSERT_EQ(d.size(), 46);
    EXPECT_EQ(d.left(12), QByteArray("XVERQCLR2\0\x01\x00", 12));
    EXPECT_EQ(d.mid(12, 3), QByteArray("\x02\x05\x02", 3));
    EXPECT_EQ(d.mid(23, 4), QByteArray("\x28\x02\x03\x02", 4));   // linear set from the palette, DAC marker
    EXPECT_EQ(d.mid(35, 3), QByteArray("\x2c\x0b\x0c", 3));       // DAC set from the working copy
    float f[2];
    // The floats start at offset 38, which is not a multiple of four, so they are copied out
    // instead of being read through a float pointer.
    std::memcpy(f, d.constData() + 38, 8);
    EXPECT_EQ(f[0], 1.5f);
    EXPECT_EQ(f[1], 7.0f);
    EXPECT_TRUE(QDir(m_dir.path()).entryList(QDir::Files) == QStringList{"CP000001.qclr"});   // no leftovers

    // Opened again into another setup while the linear set is edited.
    CColorRepresentation other;
    // Both sets of the file go into the palette, but the working copy takes the one being edited
    // here, the linear set. It therefore shows 40 colours although the DAC set was edited when the
    // file was written.
    PaletteWorkingCopy otherWork = PaletteWorkingCopy::fromPalette(other, 0, 0);
    ASSERT_EQ(ReadPaletteFile(path, otherWork, other), PaletteFileOk);
    EXPECT_EQ(other.ColorPaletteNum, 5);
    EXPECT_EQ(other.NumOfColors, 40);
    EXPECT_EQ(other.OriginColor, 2);
    EXPECT_FLOAT_EQ(other.MinDB, 0.2f);
    EXPECT_EQ(other.NumOfColorsDAC, 44);
    EXPECT_EQ(other.OriginColorDAC, 11);
    EXPECT_FLOAT_EQ(other.MaxDBDAC, 30.0f);
    EXPECT_FLOAT_EQ(other.MinDistanceDeltaX, 1.5f);
    EXPECT_FLOAT_EQ(other.MaxDistanceDeltaX, 7.0f);
    EXPECT_EQ(otherWork.numColors, 40);
    EXPECT_EQ(otherWork.kind, 5);
    EXPECT_FLOAT_EQ(otherWork.maxDistance, 7.0f);
}

TEST_F(PaletteFileCodec, FailedSaveIsReportedAndKeepsTheOldFile)
{
    const CColorRepresentation palette;
    const PaletteWorkingCopy work = PaletteWorkingCopy::fromPalette(palette, 0, 0);
    QString error;
    // The parent folder does not exist, so the save must return false and fill in the error text.
    // The second call leaves the error argument out, which is allowed.
    EXPECT_FALSE(WriteQclrFile(m_dir.filePath("missing/CP000001.qclr"), work, palette, &error));
    EXPECT_FALSE(error.isEmpty());

    // A folder in the way of the file: nothing replaces it.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("taken.qclr"));
    EXPECT_FALSE(WriteQclrFile(m_dir.filePath("taken.qclr"), work, palette));
    EXPECT_TRUE(QFileInfo(m_dir.filePath("taken.qclr")).isDir());
}

TEST_F(PaletteFileCodec, QclrLayouts)
{
    const Set lin{0.05f, 1.2f, 16, 4, 5};
    const Set dac{-30.0f, 40.0f, 24, 6, 7};

    // Older layout: both sets, no distance range; the working range resets.
    {
        CColorRepresentation palette;
        PaletteWorkingCopy work = PaletteWorkingCopy::fromPalette(palette, 1, 0);
        // Both ranges are set to values other than the defaults, so the test can tell a reset from
        // a range that was left alone: the working copy goes back to 0..5, while the palette keeps
        // its 9.
        work.minDistance = 2.0f;
        palette.MaxDistanceDeltaX = 9.0f;
        ASSERT_EQ(readBytes(Kind::Qclr, qclr(false, 2, 3, lin, dac), work, palette), PaletteFileOk);
        EXPECT_EQ(palette.NumOfColors, 16);
        EXPECT_EQ(palette.IntervalDAC, 7);
        EXPECT_EQ(work.numColors, 24);   // the DAC set is edited
        EXPECT_EQ(work.kind, 3);
        EXPECT_EQ(work.minDistance, 0.0f);
        EXPECT_EQ(work.maxDistance, 5.0f);
        EXPECT_EQ(palette.MaxDistanceDeltaX, 9.0f);   // not touched by the older layout
    }
    // One set only: the DAC set stays, the distance range comes from the working copy.
    {
        CColorRepresentation palette;
        palette.NumOfColorsDAC = 77;
        PaletteWorkingCopy work = PaletteWorkingCopy::fromPalette(palette, 0, 0);
        // A file with one set carries no distance range, so the palette receives the working
        // copy's 2..12, with the upper end limited to 10.
        work.minDistance = 2.0f;
        work.maxDistance = 12.0f;
        ASSERT_EQ(readBytes(Kind::Qclr, qclr(true, 1, 2, lin, dac), work, palette), PaletteFileOk);
        EXPECT_EQ(palette.NumOfColors, 16);
        EXPECT_EQ(palette.NumOfColorsDAC, 77);
        EXPECT_EQ(palette.MinDistanceDeltaX, 2.0f);
        EXPECT_EQ(palette.MaxDistanceDeltaX, 10.0f);
    }
    // Values beyond the palette's limits are limited; a kind of 6 or more is not taken.
    {
        CColorRepresentation palette;
        palette.ColorPaletteNum = 1;
        PaletteWorkingCopy work = PaletteWorkingCopy::fromPalette(palette, 0, 1);
        // Finite limits outside the range are pulled in: 0.0 becomes 0.01, 3.0 becomes 1.3, and
        // -90..50 becomes -40..42. Origin 254 and interval 255 are each limited to 253 on their
        // own; their sum is not limited in this format.
        ASSERT_EQ(readBytes(Kind::Qclr, qclr(true, 2, 9, {0.0f, 3.0f, 255, 254, 255}, {-90.0f, 50.0f, 2, 1, 1}), work,
                            palette),
                  PaletteFileOk);
        EXPECT_EQ(palette.ColorPaletteNum, 1);
        EXPECT_FLOAT_EQ(palette.MinDB, 0.01f);
        EXPECT_FLOAT_EQ(palette.MaxDB, 1.3f);
        EXPECT_EQ(palette.OriginColor, 253);
        EXPECT_EQ(palette.Interval, 253);
        EXPECT_FLOAT_EQ(palette.MinDBDAC, -40.0f);
        EXPECT_FLOAT_EQ(palette.MaxDBDAC, 42.0f);
    }
}

TEST_F(PaletteFileCodec, QcpLayouts)
{
    // Refused rows leave out the expected values, since the loop then compares the whole working
    // copy with its earlier state and moves on. The colour count is rounded to the nearest whole
    // number, with halves going up: 64.4 gives 64, 12.5 gives 13 and 0.6 gives 1.
    const struct {
        const char* what;
        QByteArray data;
        int dacSet;
        int result;
        int numColors = 0, origin = 0, interval = 0;
        float lower = 0.0f, upper = 0.0f, minD = 0.0f, maxD = 0.0f;
    } cases[] = {
        {"versioned, linear", qcp(true, 0, 0.1f, 0.9f, 64.4f, 3, 4), 0, PaletteFileOk, 64, 3, 4, 0.1f, 0.9f, 0.5f, 6.0f},
        {"older, DAC", qcp(false, 1, -10.0f, 20.0f, 12.5f, 2, 2), 1, PaletteFileOk, 13, 2, 2, -10.0f, 20.0f, 0.0f, 5.0f},
        {"unknown type is the edited set", qcp(true, 5, -5.0f, 5.0f, 9.0f, 1, 1), 1, PaletteFileOk, 9, 1, 1, -5.0f, 5.0f,
         0.5f, 6.0f},
        {"0.6 colours give 1", qcp(true, 0, 0.1f, 0.9f, 0.6f, 1, 1), 0, PaletteFileOk, 1, 1, 1, 0.1f, 0.9f, 0.5f, 6.0f},
        {"the most the steppers allow", qcp(true, 0, 0.1f, 0.9f, 255.0f, 252, 1), 0, PaletteFileOk, 255, 252, 1, 0.1f,
         0.9f, 0.5f, 6.0f},
        {"ends after the kind", qcp(true, 0, 0.1f, 0.9f, 8.0f, 9, 9).left(28), 0, PaletteFileOk, 255, 50, 60, 0.1f,
         0.9f, 3.0f, 4.0f},
        {"DAC palette while the linear set is edited", qcp(true, 1, -10.0f, 20.0f, 8.0f, 1, 1), 0,
         PaletteFileDacForLinear},
        {"linear palette while the DAC set is edited", qcp(false, 0, 0.1f, 0.9f, 8.0f, 1, 1), 1,
         PaletteFileLinearForDac},
        {"colours not a number", qcp(true, 0, 0.1f, 0.9f, std::numeric_limits<float>::quiet_NaN(), 1, 1), 0,
         PaletteFileWrongFile},
        {"newer version", qcp(true, 0, 0.1f, 0.9f, 8.0f, 1, 1, 0.5f, 6.0f, 2), 0, PaletteFileNewerVersion},
    };
    for (const auto& c : cases) {
        CColorRepresentation palette;
        PaletteWorkingCopy work = PaletteWorkingCopy::fromPalette(palette, c.dacSet, 0);
        // These values differ from the defaults and from those in the files. The row that ends
        // after the kind relies on them: its limits are taken from the file, but the colour count,
        // 50, 60 and the range 3..4 must remain.
        work.origin = 50;
        work.interval = 60;
        work.minDistance = 3.0f;
        work.maxDistance = 4.0f;
        const PaletteWorkingCopy before = work;
        EXPECT_EQ(readBytes(Kind::Qcp, c.data, work, palette), c.result) << c.what;
        // The palette must equal a default one after successful reads too, since this format
        // passes through the working copy alone.
        EXPECT_TRUE(samePalette(palette, CColorRepresentation())) << c.what;
        if (c.result != PaletteFileOk) {
            EXPECT_TRUE(sameWork(work, before)) << c.what;
            continue;
        }
        EXPECT_EQ(work.numColors, c.numColors) << c.what;
        EXPECT_EQ(work.origin, c.origin) << c.what;
        EXPECT_EQ(work.interval, c.interval) << c.what;
        EXPECT_EQ(c.dacSet ? work.minDBDAC : work.minDB, c.lower) << c.what;
        EXPECT_EQ(c.dacSet ? work.maxDBDAC : work.maxDB, c.upper) << c.what;
        EXPECT_EQ(work.minDistance, c.minD) << c.what;
        EXPECT_EQ(work.maxDistance, c.maxD) << c.what;
    }
}

TEST_F(PaletteFileCodec, QctpColourTable)
{
    // The count goes to the custom count of the edited set, so with DAC edited the palette holds
    // 33 there and still 255 for the linear set.
    for (int dacSet : {0, 1}) {
        CColorRepresentation palette;
        PaletteWorkingCopy work = PaletteWorkingCopy::fromPalette(palette, dacSet, 0);
        ASSERT_EQ(readBytes(Kind::Qctp, qctp(1, 33), work, palette), PaletteFileOk);
        EXPECT_EQ(work.useCustom, 1);
        EXPECT_EQ(work.numCustomColors, 33);
        EXPECT_EQ(work.customColors[200], RGB(200, 55, 7));
        EXPECT_EQ(palette.NumOfCustomColorsDAC, dacSet ? 33 : 255);
        EXPECT_EQ(palette.NumOfCustomColors, dacSet ? 255 : 33);
        EXPECT_EQ(palette.UseCustomColors + palette.UseCustomColorsDAC, 0);   // only APPLY takes it over
    }
    CColorRepresentation palette;
    PaletteWorkingCopy work = PaletteWorkingCopy::fromPalette(palette, 0, 0);
    // A colour table of version 2 is reported as a wrong file, unlike the ".qclr" and ".qcp"
    // headers, where a higher version gives the newer-version result.
    EXPECT_EQ(readBytes(Kind::Qctp, qctp(2, 33), work, palette), PaletteFileWrongFile);
    EXPECT_EQ(work.useCustom, 0);
}

TEST_F(PaletteFileCodec, DamagedAndForeignFilesChangeNothing)
{
    const Set lin{0.05f, 1.2f, 16, 4, 5};
    const Set dac{-30.0f, 40.0f, 24, 6, 7};
    // minPrefix is the length of the magic: 4 bytes for "XVER", "qclr" and "qctp", 3 for the older
    // "QCP". A shorter piece cannot be recognised and is a wrong file; from that length on it is a
    // read error, because the kind is known and the data ends early.
    const struct {
        const char* what;
        Kind kind;
        QByteArray data;
        int dacSet;
        int minPrefix;   // shorter prefixes are not even the magic
    } files[] = {
        {"qclr", Kind::Qclr, qclr(true, 2, 3, lin, dac), 0, 4},
        {"older qclr", Kind::Qclr, qclr(false, 2, 3, lin, dac), 1, 4},
        {"qcp", Kind::Qcp, qcp(true, 0, 0.1f, 0.9f, 8.0f, 1, 1), 0, 4},
        {"older qcp", Kind::Qcp, qcp(false, 1, -1.0f, 9.0f, 8.0f, 1, 1), 1, 3},
        {"qctp", Kind::Qctp, qctp(1, 12), 0, 4},
    };
    for (const auto& f : files) {
        // Tries each length from 0 to one byte short of the full file. A reader that assigned
        // fields while still reading would fail here, because a cut late in the data would leave
        // the earlier fields changed; values may be stored only after the whole file has been
        // read.
        for (int len = 0; len < f.data.size(); ++len) {
            if (f.kind == Kind::Qcp && len == (f.data.startsWith("XVER") ? 28 : 19))
                continue;   // ends right after the kind: a complete older file
            CColorRepresentation palette;
            PaletteWorkingCopy work = PaletteWorkingCopy::fromPalette(palette, f.dacSet, 0);
            const PaletteWorkingCopy before = work;
            const int r = readBytes(f.kind, f.data.left(len), work, palette);
            EXPECT_EQ(r, len < f.minPrefix ? PaletteFileWrongFile : PaletteFileReadError) << f.what << " cut at " << len;
            EXPECT_TRUE(sameWork(work, before)) << f.what << " cut at " << len;
            EXPECT_TRUE(samePalette(palette, CColorRepresentation())) << f.what << " cut at " << len;
        }
    }

    // The replaced offsets belong to the current ".qclr" layout: 6 lies inside the block name, 9
    // is the NUL that ends it and 14 is the linear marker. The twelve-byte header literal needs
    // its explicit length because it ends in a zero byte. Its version is 99, yet the foreign block
    // name decides first, so the answer is wrong file and not newer version. An infinite limit is
    // refused, whereas a finite one out of range is merely limited.
    const struct {
        const char* what;
        Kind kind;
        QByteArray data;
        int result;
    } foreign[] = {
        {"qclr wrong magic", Kind::Qclr, QByteArray("QCLR") + qclr(false, 2, 3, lin, dac).mid(4), PaletteFileWrongFile},
        {"qclr wrong linear marker", Kind::Qclr, qclr(true, 2, 3, lin, dac).replace(14, 1, "\x03"), PaletteFileWrongFile},
        {"qclr wrong DAC marker", Kind::Qclr, qclr(true, 2, 3, lin, dac, 1.0f, 4.0f, 1), PaletteFileWrongFile},
        {"qclr block name damaged", Kind::Qclr, qclr(true, 2, 3, lin, dac).replace(6, 1, "X"), PaletteFileWrongFile},
        {"qclr block name without its NUL", Kind::Qclr, qclr(true, 2, 3, lin, dac).replace(9, 1, "2"),
         PaletteFileWrongFile},
        {"qclr of another block", Kind::Qclr, QByteArray("XVERPRBSTR") + qclr(true, 2, 3, lin, dac).mid(10),
         PaletteFileWrongFile},
        {"qclr newer version", Kind::Qclr, qclr(true, 2, 3, lin, dac, 1.0f, 4.0f, 2, 2), PaletteFileNewerVersion},
        // Another kind is told as such, whichever version wrote it.
        {"qclr of another block, newer", Kind::Qclr,
         QByteArray("XVERDELKRT\x63\x00", 12) + qclr(true, 2, 3, lin, dac).mid(12), PaletteFileWrongFile},
        {"qclr limit not a number", Kind::Qclr, qclr(true, 2, 3, {std::numeric_limits<float>::infinity(), 1.0f, 2, 1, 1}, dac),
         PaletteFileWrongFile},
        {"qcp wrong magic", Kind::Qcp, QByteArray("QCL") + qcp(false, 0, 0.1f, 0.9f, 8.0f, 1, 1).mid(3), PaletteFileWrongFile},
        {"qctp wrong magic", Kind::Qctp, QByteArray("QCTP") + qctp(1, 12).mid(4), PaletteFileWrongFile},
    };
    for (const auto& f : foreign) {
        CColorRepresentation palette;
        PaletteWorkingCopy work = PaletteWorkingCopy::fromPalette(palette, 0, 0);
        const PaletteWorkingCopy before = work;
        EXPECT_EQ(readBytes(f.kind, f.data, work, palette), f.result) << f.what;
        EXPECT_TRUE(sameWork(work, before)) << f.what;
        EXPECT_TRUE(samePalette(palette, CColorRepresentation())) << f.what;
    }
}

// Files no editor writes: values outside the editor's limits and bytes
// beyond the layout (a flipped count or a second file appended).
TEST_F(PaletteFileCodec, ValuesOutsideTheEditorsLimitsAreRefusedAndChangeNothing)
{
    // Both sets are valid as they stand, so each ".qclr" row fails for the single value or byte it
    // changes.
    const Set lin{0.05f, 1.2f, 16, 4, 5};
    const Set dac{-30.0f, 40.0f, 24, 6, 7};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The order of the limits is checked after limiting: 2.0 and 3.0 both become 1.3, and equal
    // limits are refused. Setting the set count to 1 leaves the DAC set and distance range, 20
    // bytes, behind the expected end. For ".qcp", 0.4 colours round to 0, 256 is one too many, and
    // origin 200 with interval 54 gives 254, above the 253 allowed. A count of 1.7e38 does not fit
    // an int, so it has to be refused by its float value.
    const struct {
        const char* what;
        Kind kind;
        QByteArray data;
    } cases[] = {
        {"qclr lower above upper", Kind::Qclr, qclr(true, 2, 3, {1.0f, 0.5f, 16, 4, 5}, dac)},
        {"qclr lower above upper after limiting", Kind::Qclr, qclr(true, 2, 3, {2.0f, 3.0f, 16, 4, 5}, dac)},
        {"qclr DAC lower above upper", Kind::Qclr, qclr(true, 2, 3, lin, {10.0f, -10.0f, 24, 6, 7})},
        {"qclr equal limits", Kind::Qclr, qclr(true, 2, 3, {0.5f, 0.5f, 16, 4, 5}, dac)},
        {"qclr 0 colours", Kind::Qclr, qclr(true, 2, 3, {0.05f, 1.2f, 0, 4, 5}, dac)},
        {"qclr 1 colour", Kind::Qclr, qclr(true, 2, 3, lin, {-30.0f, 40.0f, 1, 6, 7})},
        {"qclr interval 0", Kind::Qclr, qclr(true, 2, 3, {0.05f, 1.2f, 16, 4, 0}, dac)},
        {"qclr DAC interval 0", Kind::Qclr, qclr(true, 2, 3, lin, {-30.0f, 40.0f, 24, 6, 0})},
        {"qclr one byte more", Kind::Qclr, qclr(true, 2, 3, lin, dac) + '\0'},
        {"qclr one set with the DAC set behind it", Kind::Qclr, qclr(true, 2, 3, lin, dac).replace(12, 1, "\x01")},
        {"older qclr 0 colours", Kind::Qclr, qclr(false, 2, 3, {0.05f, 1.2f, 0, 4, 5}, dac)},
        {"older qclr one byte more", Kind::Qclr, qclr(false, 2, 3, lin, dac) + '\0'},
        {"qcp lower above upper", Kind::Qcp, qcp(true, 0, 0.9f, 0.1f, 8.0f, 1, 1)},
        {"qcp lower not a number", Kind::Qcp, qcp(true, 0, nan, 0.9f, 8.0f, 1, 1)},
        {"qcp 0 colours", Kind::Qcp, qcp(true, 0, 0.1f, 0.9f, 0.4f, 1, 1)},
        {"qcp negative colours", Kind::Qcp, qcp(true, 0, 0.1f, 0.9f, -7.0f, 1, 1)},
        {"qcp 256 colours", Kind::Qcp, qcp(true, 0, 0.1f, 0.9f, 256.0f, 1, 1)},
        {"qcp huge colours", Kind::Qcp, qcp(true, 0, 0.1f, 0.9f, 1.7e38f, 1, 1)},
        {"qcp interval 0", Kind::Qcp, qcp(true, 0, 0.1f, 0.9f, 8.0f, 1, 0)},
        {"qcp origin 0", Kind::Qcp, qcp(false, 0, 0.1f, 0.9f, 8.0f, 0, 1)},
        {"qcp origin and interval above 253", Kind::Qcp, qcp(true, 0, 0.1f, 0.9f, 8.0f, 200, 54)},
        {"qcp one byte more", Kind::Qcp, qcp(true, 0, 0.1f, 0.9f, 8.0f, 1, 1) + '\0'},
        {"older qcp with a distance range", Kind::Qcp, qcp(false, 0, 0.1f, 0.9f, 8.0f, 1, 1) + QByteArray(8, '\0')},
        {"qctp 0 colours", Kind::Qctp, qctp(1, 0)},
        {"qctp one byte more", Kind::Qctp, qctp(1, 12) + '\0'},
    };
    for (const auto& c : cases) {
        // Each file is tried with either set being edited, as the outcome must not depend on which
        // one it is. The ".qcp" rows hold a linear palette, so with the DAC set edited they are
        // turned away by their type.
        for (int dacSet : {0, 1}) {
            CColorRepresentation palette;
            PaletteWorkingCopy work = PaletteWorkingCopy::fromPalette(palette, dacSet, 0);
            const PaletteWorkingCopy before = work;
            const int r = readBytes(c.kind, c.data, work, palette);
            if (c.kind == Kind::Qcp && r == (dacSet ? PaletteFileLinearForDac : PaletteFileDacForLinear))
                continue;   // refused by its type before any value
            EXPECT_EQ(r, PaletteFileWrongFile) << c.what << " dacSet " << dacSet;
            EXPECT_TRUE(sameWork(work, before)) << c.what;
            EXPECT_TRUE(samePalette(palette, CColorRepresentation())) << c.what;
        }
    }
}

TEST_F(PaletteFileCodec, FileNamesPickTheReader)
{
    const Set lin{0.05f, 1.2f, 16, 4, 5};
    const Set dac{-30.0f, 40.0f, 24, 6, 7};
    const QByteArray olderQcp = qcp(false, 0, 0.1f, 0.9f, 8.0f, 1, 1);
    // A name with no known ending is read as ".qclr", as "palette" shows. The same bytes succeed
    // as "a.qcp" and fail as "a.QCP", so the ending chooses the reader and not the content.
    const struct {
        const char* name;
        QByteArray data;
        int result;
    } cases[] = {
        {"a.qctp", qctp(1, 12), PaletteFileOk},
        {"a.qcp", olderQcp, PaletteFileOk},
        {"a.QCP", olderQcp, PaletteFileWrongFile},   // endings are compared case-sensitively: read as ".qclr"
        {"a.qclr", qclr(false, 2, 3, lin, dac), PaletteFileOk},
        {"palette", qclr(true, 2, 3, lin, dac), PaletteFileOk},
    };
    for (const auto& c : cases) {
        CColorRepresentation palette;
        PaletteWorkingCopy work = PaletteWorkingCopy::fromPalette(palette, 0, 0);
        EXPECT_EQ(ReadPaletteFile(write(c.name, c.data), work, palette), c.result) << c.name;
    }

    CColorRepresentation palette;
    PaletteWorkingCopy work;
    // A file that cannot be opened has its own result, distinct from one that opens but holds the
    // wrong data.
    EXPECT_EQ(ReadPaletteFile(m_dir.filePath("none.qclr"), work, palette), PaletteFileUnreadable);
    // The legacy ".qcp" entry point accepts the older layout alone, so a versioned file with its
    // "XVER" header is a wrong file there, although ReadQcp would take the same bytes.
    EXPECT_EQ(ReadQcpLegacy(write("v.qcp", qcp(true, 0, 0.1f, 0.9f, 8.0f, 1, 1)), work), PaletteFileWrongFile);
    EXPECT_EQ(ReadQclrLegacy(write("v.qclr", qclr(false, 2, 3, lin, dac)), work, palette), PaletteFileOk);
}

} // namespace
