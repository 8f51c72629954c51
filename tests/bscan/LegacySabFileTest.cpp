/*
 * Builds older setup files byte by byte and checks what the converter makes of them, either by
 * calling it directly or by loading the file as a B-scan. OldFile holds the field values and lays
 * them out in file order; the fixture supplies an in-memory registry, a temporary folder and a
 * ready file with three shots. The unit in the registry has to be written before a setup is built
 * and has to agree with the unit in the file, or the conversion is refused. The tests cover
 * parameter order, file revisions, refusals, view state, curve tables and units.
 */
#include "bscan/LegacySabFile.h"

#include "bscan/BScanFile.h"
#include "bscan/KrtShotBuffers.h"
#include "palette/CGainCorrManager.h"
#include "platform/BinaryWriter.h"
#include "platform/RegKey.h"
#include "platform/RegistryStore.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CProbeStraight.h"
#include "setup/CPulrec.h"
#include "setup/CRaysManager.h"
#include "setup/CShotsManager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace bscan;

namespace {

// An older setup file as the earlier program wrote it.
struct OldFile
{
    std::int32_t revision = 0;
    std::int32_t unit = 0;
    // Indexed by record number, the order in which the records lie in the file.
    std::array<float, LegacySabFile::RecordCount> values{};
    std::int16_t paletteType = 2;
    std::int16_t tableKind = 0;
    QByteArray table;
    std::vector<std::vector<std::int16_t>> shots;
    std::int32_t zoom = 1;
    std::int32_t scrollX = 0;
    std::int32_t scrollY = 0;
    std::int32_t markerShown = 0;
    std::int32_t selectedShot = -1;
    std::int32_t flipped = 0;
    bool withGains = false;
    std::array<float, 64> gains{};
    std::int32_t dacNormalized = 0;
    std::int32_t flank = 0;

    // The records a fresh KRT setup would store, so that the converted
    // setup computes real rays.
    void takeValuesOf(const CInstrumentSetup& s)
    {
        // A parameter's place in the old file is its record number, not its id, so each value goes
        // through the mapping. Records without a mapping keep their 0.
        for (const auto& m : LegacySabFile::Mappings())
            values[std::size_t(m.record)] = s.FindParam(m.id)->GetValue();
    }

    // lengthError falsifies the length stored in the header and nothing else; the bytes themselves
    // stay the same.
    QByteArray bytes(std::int64_t lengthError = 0) const
    {
        // Serves just to construct a converter, whose default records tell which kind each one is.
        // No value is taken from this setup.
        CInstrumentSetup unused(CInstrumentSetup::TypeEmpty, 0, 0, false);
        LegacySabFile kinds(unused);
        kinds.SetDefaults();
        platform::BinaryWriter w;
        // Holds the place of the file length, which is known once everything else is written.
        w.u32(0);
        w.raw("SAB", 3);
        w.i32(revision);
        w.i32(unit);
        for (int i = 0; i < LegacySabFile::RecordCount; ++i) {
            // Records of kind 0 carry a 16-bit word after their float, so the records differ in
            // size and a wrong kind would shift everything behind them.
            w.f32(values[std::size_t(i)]);
            if (kinds.Records()[std::size_t(i)].kind == 0)
                w.u16(1);
        }
        w.i16(paletteType);
        w.i32(0x55);
        w.i16(tableKind);
        // The table has no length of its own in the file; its size must fit tableKind: nothing for
        // 0, 800 bytes for 1 and 1600 for 2.
        w.raw(table);
        w.i16(std::int16_t(shots.size()));
        for (const auto& shot : shots) {
            w.i32(std::int32_t(shot.size()));
            for (std::int16_t s : shot)
                w.i16(s);
        }
        for (std::int32_t v : {zoom, scrollX, scrollY, markerShown, 7, 8, selectedShot, flipped})
            w.i32(v);
        // Revision 1 differs from revision 0 by these 12 bytes, which lie between the view fields
        // and the gain flag.
        if (revision >= 1)
            w.zeros(12);
        w.i32(withGains ? 1 : 0);
        if (withGains) {
            for (float g : gains)
                w.f32(g);
        }
        w.i32(dacNormalized);
        w.i32(flank);
        // The stored length counts the whole file, its own four bytes included.
        const std::int64_t size = w.size();
        w.seek(0);
        w.u32(std::uint32_t(size + lengthError));
        return w.data();
    }
};

class LegacySabFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::RegistryStore::current().resetToMemory();
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        // The suppressor belongs to the class, not to one converter, and a test's lambda refers to
        // that test's locals. It must be gone before they could be called after their end.
        LegacySabFile::SetSendSuppressor(nullptr);
        platform::RegistryStore::current().resetToMemory();
    }
    static void setInch(bool inch)
    {
        platform::RegKey key;
        // A failed ASSERT leaves just this helper, not the test that called it.
        ASSERT_TRUE(key.create(CInstrumentSetup::ProductKey()));
        key.setDWord(u"MeasUnit", inch ? 1 : 0);
    }
    QString write(const QByteArray& data, const char* name = "old.sab") const
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        // Closed and flushed when it goes out of scope, so the caller can load the path at once.
        // Opening for writing empties an existing file, which lets a loop reuse the same name.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return path;
    }
    // Three shots with a real setup's records.
    static OldFile threeShots()
    {
        CInstrumentSetup fresh(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeLiveKrt, 0, false);
        OldFile old;
        old.takeValuesOf(fresh);
        old.shots = {{1, 2, 3, 4}, {5, 6}, {7, 8, 9}};
        return old;
    }

    QTemporaryDir dir;
};

} // namespace

// The converted sections hold the mapped parameters in the order of their
// index; each set reads a version-1 section in the order of its array. The
// two must be the same order.
TEST_F(LegacySabFileTest, ConvertedSectionsFollowEachSetsOwnOrder)
{
    CInstrumentSetup s(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeLiveKrt, 0, false);
    const struct { LegacySabFile::Section section; CParamCollection* set; int count; } sets[] = {
        {LegacySabFile::Probe, s.GetProbe(), 7},
        {LegacySabFile::Pulrec, s.GetPulrec(), 16},
        {LegacySabFile::Measure, s.GetMeasure(), 15},
        {LegacySabFile::FocalLaw, s.GetFocalLaw(), 15},
    };
    for (const auto& c : sets) {
        SCOPED_TRACE(int(c.section));
        ASSERT_NE(c.set, nullptr);
        // Counts the positions within one section: mappings of other sections are skipped and do
        // not advance it.
        int k = 0;
        for (const auto& m : LegacySabFile::Mappings()) {
            if (m.section != c.section)
                continue;
            ASSERT_LT(k, c.set->GetParamCount());
            EXPECT_EQ(c.set->GetParam(k)->GetId(), m.id) << "position " << k;
            EXPECT_EQ(c.set->GetParam(k)->GetIndex(), k);
            ++k;
        }
        // Catches a section with too few mappings, which the loop alone would let pass.
        EXPECT_EQ(k, c.count);
    }
    EXPECT_EQ(s.GetProbe()->GetParamCount(), 7);
}

TEST_F(LegacySabFileTest, MinimalFileAndItsRevisionOneTwinConvertAlike)
{
    CInstrumentSetup target(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeLiveKrt, 0, false);
    OldFile old;
    const QByteArray r0 = old.bytes();
    old.revision = 1;
    const QByteArray r1 = old.bytes();
    // 15 is the length, magic, revision and unit (4 + 3 + 4 + 4), and 398 the records. The 54 are
    // 10 bytes for palette type, the next field, table kind and shot count, 32 for the eight view
    // fields and 12 for gain flag, DAC flag and flank.
    EXPECT_EQ(r0.size(), 15 + 398 + 54);
    EXPECT_EQ(r1.size(), 15 + 398 + 54 + 12);

    QByteArray a;
    QByteArray b;
    LegacySabFile converter(target);
    ASSERT_EQ(converter.Convert(r0, a), LegacySabFile::Converted);
    ASSERT_EQ(converter.Convert(r1, b), LegacySabFile::Converted);
    EXPECT_EQ(a, b);
    // The size is given because the text contains zero bytes, which would otherwise end it early.
    EXPECT_EQ(a.left(16), QByteArray("XVERDELKRT\x01\x00\x00\x00\x00\x00", 16));
    // Five section versions 1, then the probe's section.
    EXPECT_EQ(a.mid(16, 14), QByteArray("\x01\x00\x01\x00\x01\x00\x01\x00\x01\x00\x00\x00\x00\x00", 14));
}

TEST_F(LegacySabFileTest, RefusedAndDamagedFiles)
{
    OldFile good;
    QByteArray lower = good.bytes();
    // The magic starts at byte 4, behind the length.
    lower.replace(4, 3, "sab");
    OldFile inch;
    inch.unit = 1;
    OldFile seven;
    seven.unit = 7;
    OldFile cut;
    cut.shots = {{1, 2, 3}};
    QByteArray cutBytes = cut.bytes();
    cutBytes.chop(4);   // the last field missing, the length mended
    {
        // Without the new length the file would be turned away as WrongFile, like the two length
        // cases, and the reading past its end would not be tried.
        platform::BinaryWriter w;
        w.u32(std::uint32_t(cutBytes.size()));
        cutBytes.replace(0, 4, w.data());
    }

    struct Case { const char* name; bool inchProgram; QByteArray data; int code; bool quieted; };
    const Case cases[] = {
        {"length one over", false, good.bytes(1), LegacySabFile::WrongFile, false},
        {"length one under", false, good.bytes(-1), LegacySabFile::WrongFile, false},
        {"lower-case magic", false, lower, LegacySabFile::WrongFile, false},
        {"mm program, inch file", false, inch.bytes(), LegacySabFile::FileInInches, false},
        {"inch program, mm file", true, good.bytes(), LegacySabFile::FileInMillimetres, false},
        {"unit 7", false, seven.bytes(), LegacySabFile::Converted, true},
        {"cut short", false, cutBytes, LegacySabFile::Damaged, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setInch(c.inchProgram);
        std::vector<bool> calls;
        bool flag = false;
        // Returns the previous state, which the converter hands back when it is done: the first
        // call gets false, so the second one passes false.
        LegacySabFile::SetSendSuppressor([&](bool suppress) {
            calls.push_back(suppress);
            return std::exchange(flag, suppress);
        });
        CInstrumentSetup target(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeLiveKrt, 0, false);
        QByteArray converted;
        EXPECT_EQ(LegacySabFile(target).Convert(c.data, converted), c.code);
        EXPECT_EQ(converted.isEmpty(), c.code != LegacySabFile::Converted);
        // Held quiet only while converting, and given back on every way out.
        const std::vector<bool> expected = c.quieted ? std::vector<bool>{true, false} : std::vector<bool>{};
        EXPECT_EQ(calls, expected);
        EXPECT_FALSE(flag);
    }
}

TEST_F(LegacySabFileTest, OpensAsABScanFileWithItsViewAndSamples)
{
    OldFile old = threeShots();
    old.values[14] = 2.6f;    // Display, a whole-number record
    // Halves round away from zero: -2.5 becomes -3, while 2.6 above becomes 3.
    old.values[50] = -2.5f;   // a whole-number record that sets nothing
    old.zoom = 2;
    old.scrollX = 11;
    old.scrollY = 40;
    old.markerShown = 1;
    // The low 16 bits hold the shot: 0x00010002 selects shot 2.
    old.selectedShot = 0x00010002;
    old.flipped = 1;
    old.flank = 1;
    old.withGains = true;
    old.gains[1] = -1.5f;
    const QString path = write(old.bytes());

    CInstrumentSetup setup(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeLiveKrt, 0, false);
    KrtShotBuffers shots;
    BScanViewState view;
    ASSERT_EQ(BScanFile(setup, shots, view).Load(path), BScanFile::Loaded);
    EXPECT_FLOAT_EQ(view.zoom, 2.0f);
    EXPECT_EQ(view.scrollX, 11);
    // The vertical scroll changes its sign in the conversion, the horizontal one does not.
    EXPECT_EQ(view.scrollY, -40);
    EXPECT_EQ(view.selectedShot, 2);
    EXPECT_EQ(view.paletteType, 2);
    EXPECT_EQ(view.flank, 1);
    EXPECT_EQ(setup.flipped, 1);
    EXPECT_FLOAT_EQ(setup.FindParam(CPulrec::IdDisplay)->GetValue(), 3.0f);
    EXPECT_FLOAT_EQ(setup.GetGainCorrection()->ValueAt(1), -1.5f);
    ASSERT_EQ(shots.Count(), 3);
    EXPECT_EQ(std::vector<std::int16_t>(shots.Samples(2).begin(), shots.Samples(2).end()),
              (std::vector<std::int16_t>{7, 8, 9}));
    EXPECT_EQ(setup.GetRays()->GetRayCount(), 3);
    // Points exist because the records came from a fresh setup; the rays are computed from them.
    EXPECT_GT(setup.GetRays()->GetRay(2)->PointCount(), 0);

    // Loading does not show the records, and record 50 reaches no parameter, so its rounding can
    // be seen only by converting directly.
    CInstrumentSetup again(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeLiveKrt, 0, false);
    LegacySabFile records(again);
    QByteArray converted;
    ASSERT_EQ(records.Convert(old.bytes(), converted), LegacySabFile::Converted);
    EXPECT_FLOAT_EQ(records.Records()[14].value, 3.0f);
    EXPECT_FLOAT_EQ(records.Records()[50].value, -3.0f);

    // Converted in memory: the folder holds nothing but the file opened, and
    // a setup of the two-row type refuses the converted "DELKRT" file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("old.sab")});
    CInstrumentSetup linear(CInstrumentSetup::TypeKrtLinear, CInstrumentSetup::SubmodeLiveKrt, 0, false);
    EXPECT_EQ(BScanFile(linear, shots, view).Load(path), BScanFile::WrongFile);
}

TEST_F(LegacySabFileTest, EveryRayCarriesTheCurveTableOfTheDacMode)
{
    for (int dacMode : {1, 2}) {
        for (bool withTable : {true, false}) {
            // Reads as mode and table: 21 is mode 2 with a table, 10 is mode 1 without.
            SCOPED_TRACE(dacMode * 10 + withTable);
            OldFile old = threeShots();
            // Record 36 is the DAC mode. It alone decides which kind of table the rays carry;
            // without one in the file they still get it, filled with zeros.
            old.values[36] = float(dacMode);
            std::vector<float> curve(RayRecord::CurvePoints);
            std::vector<std::int16_t> dac(RayRecord::CurvePoints);
            for (int i = 0; i < RayRecord::CurvePoints; ++i) {
                curve[std::size_t(i)] = 1.0f + float(i) / 100.0f;
                dac[std::size_t(i)] = std::int16_t(i * 2);
            }
            if (withTable) {
                old.tableKind = std::int16_t(dacMode);
                // 400 entries either way, of two bytes in mode 1 and four in mode 2.
                old.table = dacMode == 1 ? QByteArray(reinterpret_cast<const char*>(dac.data()), 800)
                                         : QByteArray(reinterpret_cast<const char*>(curve.data()), 1600);
            }
            CInstrumentSetup setup(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeLiveKrt, 0, false);
            KrtShotBuffers shots;
            BScanViewState view;
            ASSERT_EQ(BScanFile(setup, shots, view).Load(write(old.bytes())), BScanFile::Loaded);
            ASSERT_EQ(setup.GetRays()->GetRayCount(), 3);
            for (int i = 0; i < 3; ++i) {
                const RayRecord* ray = setup.GetRays()->GetRay(i);
                ASSERT_EQ(ray->HasGainCurve(), dacMode == 2);
                ASSERT_EQ(ray->HasAScan(), dacMode == 1);
                if (dacMode == 2) {
                    // The last entry shows that the table arrived in full: 1 + 399 / 100 = 4.99
                    // here, 399 * 2 = 798 in mode 1.
                    EXPECT_FLOAT_EQ(ray->gainCurve[399], withTable ? curve[399] : 0.0f);
                } else {
                    EXPECT_EQ(ray->ascan[399], withTable ? dac[399] : 0);
                }
            }
        }
    }
}

TEST_F(LegacySabFileTest, RangeOfTheLastRayInTheProgramsUnit)
{
    // The rays hold millimetres; the range is the last ray's length in the
    // program's unit, inches on an inch program (converted once).
    for (bool inch : {false, true}) {
        SCOPED_TRACE(inch);
        setInch(inch);
        OldFile old = threeShots();
        // Must match the program's unit, or the load would end in a refusal instead of Loaded.
        old.unit = inch ? 1 : 0;
        CInstrumentSetup setup(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeLiveKrt, 0, false);
        ASSERT_EQ(setup.IsInch(), inch);
        KrtShotBuffers shots;
        BScanViewState view;
        ASSERT_EQ(BScanFile(setup, shots, view).Load(write(old.bytes())), BScanFile::Loaded);
        const float length = setup.GetRays()->GetRayLength(2);
        ASSERT_GT(length, 10.0f);
        // For a length of 20 in, the ray must hold 508 mm to within 0.2, so a missing or doubled
        // conversion cannot pass.
        EXPECT_NEAR(setup.GetRays()->GetRay(2)->length, inch ? length * 25.4f : length, 0.01f * length);
        EXPECT_NEAR(setup.FindParam(CPulrec::IdRange)->GetValue(), length, 0.01f);
    }
}
