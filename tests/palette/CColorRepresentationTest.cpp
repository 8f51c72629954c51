/*
 * Checks that a palette survives its two storage forms, the binary block and the registry key, and
 * that out-of-range or damaged input cannot spoil the object it is loaded into. Blocks come from
 * WriteToStream or from legacyBlock, which builds the layouts by hand so that reading is tested
 * apart from the writer. They pass through a BinaryReader into a fresh palette, and same()
 * compares the result with the expected one. The registry tests share one process-wide store,
 * which their fixture resets around each test.
 */
#include "palette/CColorRepresentation.h"

#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"
#include "platform/RegKey.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using platform::BinaryReader;
using platform::BinaryWriter;
using platform::RegKey;
using platform::RegistryStore;
using platform::RegType;
using platform::RegValue;

// A palette whose every field differs from the defaults.
CColorRepresentation sample()
{
    CColorRepresentation p;
    // The numbers lie inside the limits that CopyClamped and the loaders apply, so a clamped load
    // must return them unchanged. Matching linear and DAC fields differ (64 and 32, 3 and 5, 7 and
    // 9), which exposes a swap between the two halves.
    p.NumOfColors = 64;
    p.OriginColor = 3;
    p.Interval = 7;
    p.MinDB = 0.25f;
    p.MaxDB = 1.1f;
    p.NumOfColorsDAC = 32;
    p.OriginColorDAC = 5;
    p.IntervalDAC = 9;
    p.MinDBDAC = -12.5f;
    p.MaxDBDAC = 30.0f;
    p.MinDistanceDeltaX = 1.5f;
    p.MaxDistanceDeltaX = 8.25f;
    p.ColorPaletteNum = 3;
    p.UseCustomColorsDAC = 1;
    p.UseCustomColors = 1;
    p.NumOfCustomColorsDAC = 17;
    p.NumOfCustomColors = 19;
    for (int i = 0; i < 256; ++i) {
        // The two tables run in opposite directions: entry 2 is 0x00020406 here and 0x00FFFFFD in
        // the other. A swapped table or a shifted index therefore shows up in a comparison.
        p.CustomColorsDAC[i] = 0x00010203u * static_cast<COLORREF>(i);
        p.CustomColors[i] = 0x00FFFFFFu - static_cast<COLORREF>(i);
    }
    return p;
}

// Floats are compared exactly, because copies and block round trips must keep their bits; a NaN
// would make even a palette and its own copy unequal. A field added to the class has to be added
// here too, or the tests that rely on this comparison will not notice its loss.
bool same(const CColorRepresentation& a, const CColorRepresentation& b)
{
    return a.NumOfColors == b.NumOfColors && a.OriginColor == b.OriginColor && a.Interval == b.Interval
        && a.MinDB == b.MinDB && a.MaxDB == b.MaxDB && a.NumOfColorsDAC == b.NumOfColorsDAC
        && a.OriginColorDAC == b.OriginColorDAC && a.IntervalDAC == b.IntervalDAC && a.MinDBDAC == b.MinDBDAC
        && a.MaxDBDAC == b.MaxDBDAC && a.MinDistanceDeltaX == b.MinDistanceDeltaX
        && a.MaxDistanceDeltaX == b.MaxDistanceDeltaX && a.ColorPaletteNum == b.ColorPaletteNum
        && a.UseCustomColorsDAC == b.UseCustomColorsDAC && a.UseCustomColors == b.UseCustomColors
        && a.NumOfCustomColorsDAC == b.NumOfCustomColorsDAC && a.NumOfCustomColors == b.NumOfCustomColors
        && a.CustomColorsDAC == b.CustomColorsDAC && a.CustomColors == b.CustomColors;
}

// The copy through memcpy lets the offset be unaligned, as the block's fields are after its 2-byte
// version. The caller must keep offset + 4 within the array, since nothing is checked here.
int32_t i32At(const QByteArray& d, int offset)
{
    int32_t v;
    std::memcpy(&v, d.constData() + offset, 4);
    return v;
}

float f32At(const QByteArray& d, int offset)
{
    float v;
    std::memcpy(&v, d.constData() + offset, 4);
    return v;
}

// A block of an older (or later) version, laid out by hand: version 1 has
// neither end position nor flag, version 2 adds the flag and the DAC table,
// version 3 the end position and the linear table, version 4 the distances.
QByteArray legacyBlock(int version, const CColorRepresentation& p, int extraBytes = 0)
{
    BinaryWriter w;
    w.i16(static_cast<int16_t>(version));
    // Stays -1 for versions 1 and 2, which tells the last step that there is no end position to
    // fill in.
    qint64 endField = -1;
    if (version >= 3) {
        // The end is not known yet, so eight zero bytes hold its place until everything else is
        // written.
        endField = w.pos();
        w.i64(0);
    }
    // The value 1 says that the parameters follow; version 1 has no such flag and goes straight on
    // to them.
    if (version >= 2)
        w.i32(1);
    w.i32(p.NumOfColors);
    w.i32(p.OriginColor);
    w.i32(p.Interval);
    w.f32(p.MinDB);
    w.f32(p.MaxDB);
    w.i32(p.NumOfColorsDAC);
    w.i32(p.OriginColorDAC);
    w.i32(p.IntervalDAC);
    w.f32(p.MinDBDAC);
    w.f32(p.MaxDBDAC);
    w.i32(p.ColorPaletteNum);
    if (version >= 2) {
        w.i32(p.UseCustomColorsDAC);
        w.i32(p.NumOfCustomColorsDAC);
        for (COLORREF c : p.CustomColorsDAC)
            w.u32(c);
    }
    if (version >= 3) {
        w.i32(p.UseCustomColors);
        w.i32(p.NumOfCustomColors);
        for (COLORREF c : p.CustomColors)
            w.u32(c);
    }
    // The distances come last although the struct holds them beside the other ranges: a version 4
    // block without extra bytes is 2 + 8 + 4 + 44 + 1032 + 1032 + 8 = 2130 bytes long.
    if (version >= 4) {
        w.f32(p.MinDistanceDeltaX);
        w.f32(p.MaxDistanceDeltaX);
    }
    // The padding goes in before the end is measured, so the stored end covers it and a reader can
    // step over it.
    w.zeros(extraBytes);
    // The end is counted from this writer's own start. It is right only while the block stands at
    // the beginning of the data handed to the reader; putting bytes in front would make it too
    // small.
    if (endField >= 0) {
        const qint64 end = w.pos();
        w.seek(endField);
        w.i64(end);
        w.seek(end);
    }
    return w.data();
}

// Pins the values that a new palette starts with. Other tests lean on them when they expect a
// field missing from a block to come out as 255, 5.0 or an empty table.
TEST(CColorRepresentation, DefaultsAndCopies)
{
    const CColorRepresentation d;
    EXPECT_EQ(d.NumOfColors, 255);
    EXPECT_EQ(d.OriginColor, 1);
    EXPECT_FLOAT_EQ(d.MinDB, 0.01f);
    EXPECT_FLOAT_EQ(d.MaxDB, 1.3f);
    EXPECT_FLOAT_EQ(d.MinDBDAC, -40.0f);
    EXPECT_FLOAT_EQ(d.MaxDBDAC, 42.0f);
    EXPECT_FLOAT_EQ(d.MaxDistanceDeltaX, 5.0f);
    EXPECT_EQ(d.NumOfCustomColors, 255);
    EXPECT_EQ(d.CustomColors[255], 0u);

    CColorRepresentation c;
    // A null source must be accepted and leave the target as it was, here at the defaults.
    c.Copy(nullptr);
    EXPECT_TRUE(same(c, d));
    const CColorRepresentation s = sample();
    c.Copy(&s);
    EXPECT_TRUE(same(c, s));
}

// Each wild parameter lies outside its range and has to come back at the nearest limit, for
// example 999 as 253 and -80 as -40. The palette number is the exception: 7 is not replaced by a
// limit but dropped.
TEST(CColorRepresentation, CopyClampedLimitsTheParametersOnly)
{
    CColorRepresentation wild = sample();
    wild.NumOfColors = 300;
    wild.OriginColor = -4;
    wild.Interval = 999;
    wild.MinDB = 0.0f;
    wild.MaxDB = 2.0f;
    wild.NumOfColorsDAC = -1;
    wild.MinDBDAC = -80.0f;
    wild.MaxDBDAC = 60.0f;
    wild.MinDistanceDeltaX = -1.0f;
    wild.MaxDistanceDeltaX = 12.0f;
    wild.ColorPaletteNum = 7;
    wild.NumOfCustomColors = -5;   // not limited

    CColorRepresentation c;
    // Starting from 2 makes it visible that the target's own number survives, rather than the
    // source's 7 or some limit.
    c.ColorPaletteNum = 2;
    c.CopyClamped(&wild);
    EXPECT_EQ(c.NumOfColors, 255);
    EXPECT_EQ(c.OriginColor, 0);
    EXPECT_EQ(c.Interval, 253);
    EXPECT_FLOAT_EQ(c.MinDB, 0.01f);
    EXPECT_FLOAT_EQ(c.MaxDB, 1.3f);
    EXPECT_EQ(c.NumOfColorsDAC, 0);
    EXPECT_FLOAT_EQ(c.MinDBDAC, -40.0f);
    EXPECT_FLOAT_EQ(c.MaxDBDAC, 42.0f);
    EXPECT_FLOAT_EQ(c.MinDistanceDeltaX, 0.0f);
    EXPECT_FLOAT_EQ(c.MaxDistanceDeltaX, 10.0f);
    EXPECT_EQ(c.ColorPaletteNum, 2);
    // The custom colour count passes through even when negative, so code that uses it as a loop
    // bound or index cannot rely on CopyClamped for its range.
    EXPECT_EQ(c.NumOfCustomColors, -5);
    EXPECT_EQ(c.CustomColors, wild.CustomColors);
    EXPECT_EQ(c.UseCustomColorsDAC, 1);

    // Limits are one-sided: a lower bound above the upper one stays.
    CColorRepresentation crossed;
    crossed.MinDB = 1.2f;
    crossed.MaxDB = 0.5f;
    // 1.2 is above the 0.01 floor and 0.5 is below the 1.3 ceiling, so both pass although the
    // range is now reversed.
    c.CopyClamped(&crossed);
    EXPECT_FLOAT_EQ(c.MinDB, 1.2f);
    EXPECT_FLOAT_EQ(c.MaxDB, 0.5f);
}

// Fixes the byte offsets of the version 4 block, so a change that writer and reader make together
// still fails here. Submodes 4 and 5 must both give the full block.
TEST(CColorRepresentation, BlockLayoutAndRoundTrip)
{
    const CColorRepresentation p = sample();
    for (int submode : {4, 5}) {
        BinaryWriter w;
        w.zeros(7);   // the block sits inside a file: its end is absolute
        p.WriteToStream(w, submode);
        ASSERT_TRUE(w.ok());
        const QByteArray d = w.data();
        ASSERT_EQ(d.size(), 7 + CColorRepresentation::BlockSizePresent);
        // Offsets below count from the block's first byte, while the stored end counts from the
        // start of the file: with 7 leading bytes and a 2130-byte block it is 2137.
        const QByteArray b = d.mid(7);
        EXPECT_EQ(b[0], 4);
        EXPECT_EQ(b[1], 0);
        int64_t end;
        std::memcpy(&end, b.constData() + 2, 8);
        EXPECT_EQ(end, d.size());
        EXPECT_EQ(i32At(b, 10), 1);
        EXPECT_EQ(i32At(b, 14), 64);
        EXPECT_EQ(i32At(b, 22), 7);
        EXPECT_FLOAT_EQ(f32At(b, 30), 1.1f);
        EXPECT_FLOAT_EQ(f32At(b, 46), -12.5f);
        EXPECT_EQ(i32At(b, 54), 3);
        EXPECT_EQ(i32At(b, 62), 17);
        // Each entry takes four bytes, so entry 2 of the table that starts at 66 is at 74. The
        // cast undoes the signed reading of i32At.
        EXPECT_EQ(static_cast<COLORREF>(i32At(b, 66 + 4 * 2)), p.CustomColorsDAC[2]);
        EXPECT_EQ(i32At(b, 1090), 1);
        EXPECT_EQ(i32At(b, 1094), 19);
        EXPECT_EQ(static_cast<COLORREF>(i32At(b, 1098 + 4 * 255)), p.CustomColors[255]);
        EXPECT_FLOAT_EQ(f32At(b, 2122), 1.5f);
        EXPECT_FLOAT_EQ(f32At(b, 2126), 8.25f);

        BinaryReader r(d);
        // The reader has to stand on the block's first byte, and its position must count the same
        // 7 bytes as the writer's for the absolute end to match.
        r.skip(7);
        CColorRepresentation back;
        EXPECT_EQ(back.ReadFromStream(r), 1);
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(r.pos(), d.size());
        EXPECT_TRUE(same(back, p));
    }
}

// Submode 0 writes just the version (2 bytes), the end position (8) and a flag of 0 (4). Reading
// that is a success, not an error, and leaves the palette untouched.
TEST(CColorRepresentation, AbsentBlockIsFourteenBytesAndLoadsNothing)
{
    BinaryWriter w;
    sample().WriteToStream(w, 0);
    ASSERT_EQ(w.data().size(), CColorRepresentation::BlockSizeAbsent);
    EXPECT_EQ(i32At(w.data(), 10), 0);

    BinaryReader r(w.data());
    CColorRepresentation p;
    EXPECT_EQ(p.ReadFromStream(r), 1);
    EXPECT_EQ(r.pos(), 14);
    EXPECT_TRUE(same(p, CColorRepresentation()));
}

// Shows what a reader must do with the fields an older version does not have. Some keep the
// object's value and others are reset, and the choice depends on the version.
TEST(CColorRepresentation, OlderBlockVersions)
{
    CColorRepresentation stored = sample();
    stored.MaxDistanceDeltaX = 12.0f;   // version 4 keeps it as stored

    // Version 1: only the eleven parameters from NumOfColors to ColorPaletteNum.
    {
        CColorRepresentation p;
        // Set away from the default of 0 to show that a version 1 block leaves the distance range
        // alone. The same start value in the version 2 case below is reset to 0 instead.
        p.MinDistanceDeltaX = 2.0f;
        BinaryReader r(legacyBlock(1, stored));
        ASSERT_EQ(p.ReadFromStream(r), 1);
        EXPECT_TRUE(r.atEnd());
        CColorRepresentation expected = stored;
        expected.MinDistanceDeltaX = 2.0f;
        expected.MaxDistanceDeltaX = 5.0f;
        // These were never in the block, so they are expected at the defaults that p was built
        // with, not at the sample's values.
        expected.UseCustomColorsDAC = expected.UseCustomColors = 0;
        expected.NumOfCustomColorsDAC = expected.NumOfCustomColors = 255;
        expected.CustomColorsDAC = expected.CustomColors = {};
        EXPECT_TRUE(same(p, expected));
    }
    // Version 2: the DAC table is read but neither table is in use.
    {
        CColorRepresentation p;
        p.MinDistanceDeltaX = 2.0f;
        BinaryReader r(legacyBlock(2, stored));
        ASSERT_EQ(p.ReadFromStream(r), 1);
        EXPECT_TRUE(r.atEnd());
        EXPECT_EQ(p.CustomColorsDAC, stored.CustomColorsDAC);
        EXPECT_EQ(p.NumOfCustomColorsDAC, 17);
        // The block stores 1 here, yet the loaded switch is 0: the colours and their count of 17
        // are taken over without being activated.
        EXPECT_EQ(p.UseCustomColorsDAC, 0);
        EXPECT_EQ(p.UseCustomColors, 0);
        EXPECT_EQ(p.CustomColors, CColorRepresentation().CustomColors);
        EXPECT_FLOAT_EQ(p.MinDistanceDeltaX, 0.0f);
        EXPECT_FLOAT_EQ(p.MaxDistanceDeltaX, 5.0f);
    }
    // Version 3: both tables, distance range back to 0..5.
    {
        CColorRepresentation p;
        BinaryReader r(legacyBlock(3, stored));
        ASSERT_EQ(p.ReadFromStream(r), 1);
        EXPECT_TRUE(r.atEnd());
        CColorRepresentation expected = stored;
        expected.MinDistanceDeltaX = 0.0f;
        expected.MaxDistanceDeltaX = 5.0f;
        EXPECT_TRUE(same(p, expected));
    }
    // Version 4 keeps the distance range unlimited; CopyClamped limits it.
    {
        CColorRepresentation p;
        BinaryReader r(legacyBlock(4, stored));
        ASSERT_EQ(p.ReadFromStream(r), 1);
        EXPECT_FLOAT_EQ(p.MaxDistanceDeltaX, 12.0f);
        CColorRepresentation clamped;
        clamped.CopyClamped(&p);
        EXPECT_FLOAT_EQ(clamped.MaxDistanceDeltaX, 10.0f);
    }
}

// Reading a block applies the same limits as CopyClamped to these parameters: 1000 becomes 255, -3
// becomes 0 and 400 becomes 253. The distance range is not among them, as the version 4 case above
// shows.
TEST(CColorRepresentation, BlockValuesAreLimitedAndAnUnknownKindIsIgnored)
{
    CColorRepresentation stored = sample();
    stored.NumOfColors = 1000;
    stored.OriginColor = -3;
    stored.IntervalDAC = 400;
    stored.MinDB = -1.0f;
    stored.MaxDBDAC = 99.0f;
    stored.ColorPaletteNum = 7;
    CColorRepresentation p;
    // The object's own 4 must remain, because a stored 7 is no usable palette number.
    p.ColorPaletteNum = 4;
    BinaryReader r(legacyBlock(4, stored));
    ASSERT_EQ(p.ReadFromStream(r), 1);
    EXPECT_EQ(p.NumOfColors, 255);
    EXPECT_EQ(p.OriginColor, 0);
    EXPECT_EQ(p.IntervalDAC, 253);
    EXPECT_FLOAT_EQ(p.MinDB, 0.01f);
    EXPECT_FLOAT_EQ(p.MaxDBDAC, 42.0f);
    EXPECT_EQ(p.ColorPaletteNum, 4);
}

// A reader that meets a higher version takes the fields it knows and then jumps to the stored end.
// Without the jump it would stop at 2130, 40 bytes short of the marker at 2170, and whatever
// follows the block would be read from the wrong place.
TEST(CColorRepresentation, LaterBlockVersionIsSkippedToItsEnd)
{
    BinaryWriter w;
    w.raw(legacyBlock(6, sample(), 40));
    w.u32(0xC0FFEEu);   // what follows the block in the file
    CColorRepresentation p;
    BinaryReader r(w.data());
    ASSERT_EQ(p.ReadFromStream(r), 1);
    EXPECT_EQ(p.NumOfColors, 64);
    EXPECT_FLOAT_EQ(p.MaxDistanceDeltaX, 8.25f);
    EXPECT_EQ(r.u32(), 0xC0FFEEu);
    EXPECT_TRUE(r.ok());
}

// Loading is all or nothing: a failure at the very last byte must still leave every field at its
// old value. A loader that assigned fields to the object while reading would fail the longer
// cases.
TEST(CColorRepresentation, DamagedBlocksChangeNothing)
{
    BinaryWriter w;
    sample().WriteToStream(w, 5);
    const QByteArray good = w.data();

    QByteArray backwards = good;
    // Position 20 lies inside the block and has already been passed once the fields are read, so
    // following it would move the reader back into the parameters.
    const int64_t early = 20;
    std::memcpy(backwards.data() + 2, &early, 8);

    // The cuts fall in the version, one byte before the end of the flag, inside the DAC table and
    // in the final distance value.
    const QByteArray cases[] = {good.left(1), good.left(13), good.left(500), good.left(good.size() - 1), backwards};
    for (const QByteArray& d : cases) {
        CColorRepresentation p;
        BinaryReader r(d);
        EXPECT_EQ(p.ReadFromStream(r), 0) << d.size();
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(same(p, CColorRepresentation())) << d.size();
    }

    // An end beyond the file is not followed: reading stops where it ended.
    QByteArray beyond = good + QByteArray(4, '\0');
    // The stored end is 1048576 while the data stops at 2134. The block's fields are complete, so
    // the load counts as good and the reader stays at 2130, before the four added bytes.
    const int64_t far = 1 << 20;
    std::memcpy(beyond.data() + 2, &far, 8);
    CColorRepresentation p;
    BinaryReader r(beyond);
    EXPECT_EQ(p.ReadFromStream(r), 1);
    EXPECT_EQ(r.pos(), good.size());
}

class CColorRepresentationRegistry : public ::testing::Test
{
protected:
    // The store is shared by the whole process, so it is reset on both sides of a test; otherwise
    // values saved by one test would be loaded by the next.
    void SetUp() override { RegistryStore::current().resetToMemory(); }
    void TearDown() override { RegistryStore::current().resetToMemory(); }

    static constexpr const char16_t* Key = u"Software\\TARVEN\\Kelmora\\Straight\\KRTScan";

    // A failed ASSERT here leaves only this helper, not the calling test, which would then go on
    // without the value.
    static void put(const char16_t* name, const RegValue& v)
    {
        RegKey key;
        ASSERT_TRUE(key.create(Key));
        ASSERT_TRUE(key.setValue(name, v));
    }
};

// The stored type is part of the format: both colour counts and the floats are strings, the latter
// with two decimals, and the remaining integers are DWORDs. A value of the other type is not
// accepted on loading.
TEST_F(CColorRepresentationRegistry, SavesThirteenTypedValuesAndLoadsThemBack)
{
    const CColorRepresentation p = sample();
    ASSERT_TRUE(p.SaveToRegistry(QString::fromUtf16(Key)));

    RegKey key;
    ASSERT_TRUE(key.open(Key));
    // The table below checks eleven of the thirteen; OriginColorDAC and IntervalDAC are covered by
    // the load at the end.
    EXPECT_EQ(key.valueNames().size(), 13);
    const struct {
        const char16_t* name;
        RegValue value;
    } stored[] = {
        {u"NumOfColors", RegValue::fromString("64")},
        {u"OriginColor", RegValue::fromDWord(3)},
        {u"Interval", RegValue::fromDWord(7)},
        {u"NumOfColorsDAC", RegValue::fromString("32")},
        {u"MinDB", RegValue::fromString("0.25")},
        {u"MaxDB", RegValue::fromString("1.10")},
        {u"MinDBDAC", RegValue::fromString("-12.50")},
        {u"MaxDBDAC", RegValue::fromString("30.00")},
        {u"ColorPaletteNum", RegValue::fromDWord(3)},
        {u"MinDistanceDeltaX", RegValue::fromString("1.50")},
        {u"MaxDistanceDeltaX", RegValue::fromString("8.25")},
    };
    for (const auto& s : stored) {
        RegValue v;
        ASSERT_EQ(key.queryValue(s.name, v), platform::RegStatus::Ok) << QString::fromUtf16(s.name).toStdString();
        EXPECT_TRUE(v == s.value) << QString::fromUtf16(s.name).toStdString() << " = " << v.string.toStdString();
    }

    // The comparison can be exact because the sample's floats have no more than two decimals; a
    // third would be lost in the stored text.
    CColorRepresentation back;
    ASSERT_TRUE(back.LoadFromRegistry(QString::fromUtf16(Key)));
    CColorRepresentation expected = p;   // the custom tables stay out of the registry
    expected.UseCustomColorsDAC = expected.UseCustomColors = 0;
    expected.NumOfCustomColorsDAC = expected.NumOfCustomColors = 255;
    expected.CustomColorsDAC = expected.CustomColors = {};
    EXPECT_TRUE(same(back, expected));
}

TEST_F(CColorRepresentationRegistry, LoadLimitsEachValueAndKeepsFieldsOfUnusableOnes)
{
    // A row fills one of the two member pointers and leaves the other null, which selects the
    // comparison in the loop. Text counts are rounded, with 12.5 going up to 13. DWORD 0xFFFFFFFF
    // counts as -1 and is raised to 0. Text that is no number, a wrong type, "nan" and 1e60, which
    // no float can hold, leave the field as it was instead of moving it to a limit.
    const struct {
        const char16_t* name;
        RegValue value;
        int32_t CColorRepresentation::*intField;
        float CColorRepresentation::*floatField;
        double expected;
    } cases[] = {
        {u"NumOfColors", RegValue::fromString("300"), &CColorRepresentation::NumOfColors, nullptr, 255},
        {u"NumOfColors", RegValue::fromString("-3"), &CColorRepresentation::NumOfColors, nullptr, 0},
        {u"NumOfColors", RegValue::fromString("12.6"), &CColorRepresentation::NumOfColors, nullptr, 13},
        {u"NumOfColorsDAC", RegValue::fromString("12.5"), &CColorRepresentation::NumOfColorsDAC, nullptr, 13},
        {u"NumOfColors", RegValue::fromString("many"), &CColorRepresentation::NumOfColors, nullptr, 40},
        {u"NumOfColors", RegValue::fromDWord(9), &CColorRepresentation::NumOfColors, nullptr, 40},
        {u"OriginColor", RegValue::fromDWord(0xFFFFFFFFu), &CColorRepresentation::OriginColor, nullptr, 0},
        {u"IntervalDAC", RegValue::fromDWord(600), &CColorRepresentation::IntervalDAC, nullptr, 253},
        {u"ColorPaletteNum", RegValue::fromDWord(7), &CColorRepresentation::ColorPaletteNum, nullptr, 2},
        {u"ColorPaletteNum", RegValue::fromDWord(5), &CColorRepresentation::ColorPaletteNum, nullptr, 5},
        {u"MinDB", RegValue::fromString("0.00"), nullptr, &CColorRepresentation::MinDB, 0.01},
        {u"MaxDB", RegValue::fromString("2.50"), nullptr, &CColorRepresentation::MaxDB, 1.3},
        {u"MinDBDAC", RegValue::fromString("-55.00"), nullptr, &CColorRepresentation::MinDBDAC, -40.0},
        {u"MaxDBDAC", RegValue::fromString("nan"), nullptr, &CColorRepresentation::MaxDBDAC, 20.0},
        {u"MinDistanceDeltaX", RegValue::fromString("-1.00"), nullptr, &CColorRepresentation::MinDistanceDeltaX, 0.0},
        {u"MaxDistanceDeltaX", RegValue::fromString("12.00"), nullptr, &CColorRepresentation::MaxDistanceDeltaX, 10.0},
        {u"MaxDistanceDeltaX", RegValue::fromString("1e60"), nullptr, &CColorRepresentation::MaxDistanceDeltaX, 7.0},
    };
    for (const auto& c : cases) {
        // Without this reset the value of the previous row would still be stored and change a
        // second field.
        RegistryStore::current().resetToMemory();
        put(c.name, c.value);
        CColorRepresentation p;
        // Start values that are neither defaults nor limits, so a kept field can be told from one
        // that was reset or clamped.
        p.NumOfColors = 40;
        p.ColorPaletteNum = 2;
        p.MaxDBDAC = 20.0f;
        p.MaxDistanceDeltaX = 7.0f;
        const CColorRepresentation before = p;
        ASSERT_TRUE(p.LoadFromRegistry(QString::fromUtf16(Key)));
        const std::string what = QString::fromUtf16(c.name).toStdString() + " " + c.value.string.toStdString();
        if (c.intField) {
            EXPECT_EQ(p.*c.intField, static_cast<int32_t>(c.expected)) << what;
            // Putting the tested field back lets one comparison with the earlier state prove that
            // the twelve values missing from the key changed nothing.
            p.*c.intField = before.*c.intField;
        } else {
            EXPECT_FLOAT_EQ(p.*c.floatField, static_cast<float>(c.expected)) << what;
            p.*c.floatField = before.*c.floatField;
        }
        EXPECT_TRUE(same(p, before)) << what << ": another field changed";
    }
}

TEST_F(CColorRepresentationRegistry, MissingKeyLoadsNothing)
{
    // Starting from the sample rather than the defaults reveals a load that resets the object
    // before it finds the key missing.
    CColorRepresentation p = sample();
    EXPECT_FALSE(p.LoadFromRegistry(QStringLiteral("Software\\TARVEN\\Kelmora\\Nowhere")));
    EXPECT_TRUE(same(p, sample()));
}

} // namespace
