/*
 * Exercises the probe of an instrument setup: where its elements lie, how an extender reduces the
 * number driven, and how its values pass through the registry, probe files and setup sections. A
 * test usually prepares the registry or the channel count, builds a CInstrumentSetup and works on
 * the probe it owns. Element positions follow x[i] = width - offset - i * pitch, and many expected
 * numbers come from that formula. Loads that fail are checked for their result code and also for
 * leaving the probe's earlier values in place.
 */
#include "SetupTestSupport.h"

#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"
#include "platform/RegKey.h"
#include "setup/CProbeStraight.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>
#include <optional>

using namespace setuptest;

namespace {

// Fixture for the probe tests; its helpers write registry values that a setup picks up while it is
// constructed, so call them before building the setup.
class Probe : public SetupTest
{
protected:
    static CProbeStraight& probeOf(const CInstrumentSetup& s) { return *s.GetProbe(); }

    // Chooses the unit for setups built afterwards. An ASSERT in a helper returns from the helper
    // alone, so a failure here is recorded but the calling test runs on.
    static void setInch(bool inch)
    {
        platform::RegKey key;
        ASSERT_TRUE(key.create(CInstrumentSetup::ProductKey()));
        key.setDWord(u"MeasUnit", inch ? 1 : 0);
    }

    // Stores an extender type and a physical element count as they might be found at start-up,
    // including pairs the setters would not produce.
    static void writeProbeKey(DWORD extender, DWORD physical)
    {
        platform::RegKey key;
        ASSERT_TRUE(key.create(CProbeStraight::RegistryKey()));
        key.setDWord(u"UsingExtenderType", extender);
        key.setDWord(u"ActualNumOfElmnts", physical);
    }
};

} // namespace

TEST_F(Probe, ElementPositionsAndTheLastElementStaysOnThePart)
{
    CInstrumentSetup s(5, 0, 0, false);
    CProbeStraight& p = probeOf(s);
    ASSERT_EQ(p.GetElementCount(), 64);
    EXPECT_FLOAT_EQ(p.GetWidth(), 62.46f);
    // 62.46 - 4.85 = 57.61 for the first element, and 63 steps of 0.8 take off another 50.4, which
    // leaves 7.21 for the last. An index outside 0 to 63 answers 0.
    EXPECT_NEAR(p.GetElementX(0), 57.61, 1e-4);
    EXPECT_NEAR(p.GetElementX(63), 7.21, 1e-4);
    EXPECT_NEAR(p.GetElementZ(63), 20.0, 1e-6);
    EXPECT_EQ(p.GetElementX(64), 0.0f);
    EXPECT_EQ(p.GetElementX(-1), 0.0f);

    // Pitch 0.9 fits (x[63] = 0.91); 1.0 would put the last element at
    // -5.39, so the step is taken back.
    p.SetPitch(0.9f, true);
    EXPECT_NEAR(p.GetElementX(63), 0.91, 1e-4);
    p.GetParam(CProbeStraight::ProbePitch)->SetStepIndex(1);   // step 0.1
    p.IncreaseParam(CProbeStraight::ProbePitch);
    EXPECT_FLOAT_EQ(p.GetEffectivePitch(), 0.9f);
    EXPECT_NEAR(p.GetElementX(63), 0.91, 1e-4);

    // Narrowing the probe below its elements is taken back as well; widening
    // moves the elements at once.
    p.GetParam(CProbeStraight::ProbeWidth)->SetStepIndex(4);   // step 10
    // A width of 52.46 would put the last element at 52.46 - 4.85 - 56.7 = -9.09, so the step is
    // refused.
    p.DecreaseParam(CProbeStraight::ProbeWidth);
    EXPECT_FLOAT_EQ(p.GetWidth(), 62.46f);
    p.IncreaseParam(CProbeStraight::ProbeWidth);
    EXPECT_NEAR(p.GetElementX(0), 67.61, 1e-4);
}

TEST_F(Probe, TwoRowProbeSharesPositionsBetweenRows)
{
    CInstrumentSetup s(60, 0, 0, false);
    CProbeStraight& p = probeOf(s);
    ASSERT_TRUE(p.IsTwoRow());
    EXPECT_EQ(p.GetProbeType(), CBaseProbe::TwoRowLinear);
    ASSERT_EQ(p.GetElementCount(), 32);
    ASSERT_EQ(p.GetParamCount(), 8);
    // The 32 elements are two rows of 16 with a pitch of 1, so element i and element i + 16 share
    // one x, and x runs from 21 down to 6 in either row.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(p.GetElementX(i), p.GetElementX(i + 16)) << i;
    EXPECT_NEAR(p.GetElementX(0), 26.0 - 5.0, 1e-5);
    EXPECT_NEAR(p.GetElementX(15), 26.0 - 5.0 - 15.0, 1e-5);
    EXPECT_FLOAT_EQ(p.GetVPathAngle(), 20.0f);
}

TEST_F(Probe, ExtenderDrivesEverySecondOrFourthElement)
{
    g_link.channelCount = 32;
    CInstrumentSetup s(5, 0, 0, false);
    CProbeStraight& p = probeOf(s);
    p.SetPhysicalCount(64);
    // VTL drives one element in four: 64 / 4 = 16 elements, and the effective pitch grows to 4 *
    // 0.8 = 3.2. VTH drives one in two, giving 32. Element x falls as the index rises, hence the
    // negative difference below.
    p.SetExtenderType(CBaseProbe::ExtenderVTL);
    EXPECT_EQ(p.GetElementCount(), 16);
    EXPECT_FLOAT_EQ(p.GetEffectivePitch(), 4 * 0.8f);
    EXPECT_NEAR(p.GetElementX(1) - p.GetElementX(0), -3.2, 1e-5);
    p.SetExtenderType(CBaseProbe::ExtenderVTH);
    EXPECT_EQ(p.GetElementCount(), 32);
    p.SetExtenderType(CBaseProbe::NoExtender);
    EXPECT_EQ(p.GetElementCount(), 32);   // limited to the channels

    EXPECT_EQ(GetExtenderName(1), "VTH");
    EXPECT_EQ(GetExtenderName(2), "VTL");
    EXPECT_EQ(GetExtenderName(3), "");
}

TEST_F(Probe, StoredExtenderTypes)
{
    // The expected count shows what becomes of the stored physical count. A refused VTL still
    // leaves 48 elements, all driven, while an unknown type discards the stored 40 as well and the
    // default 64 remains.
    const struct { DWORD extender; DWORD physical; int expectExtender; int expectCount; } cases[] = {
        {2, 48, 0, 48},   // VTL needs 32 or 64 elements
        {2, 64, 2, 16},
        {1, 64, 1, 32},
        {7, 40, 0, 64},   // unknown type ignored
    };
    for (const auto& c : cases) {
        // The store is emptied for each case so that values from the previous one cannot leak in,
        // and the key is written before the setup is built because the constructor reads it.
        platform::RegistryStore::current().resetToMemory();
        writeProbeKey(c.extender, c.physical);
        CInstrumentSetup s(5, 0, 0, false);
        EXPECT_EQ(probeOf(s).GetExtenderType(), c.expectExtender) << c.extender << "/" << c.physical;
        EXPECT_EQ(probeOf(s).GetElementCount(), c.expectCount) << c.extender << "/" << c.physical;
    }
}

TEST_F(Probe, RegistryRoundTripKeepsNameAndExtenderButStoredScansNotTheName)
{
    {
        CInstrumentSetup s(5, 0, 0, false);
        probeOf(s).SetName(QStringLiteral("5L64-A2"));
        probeOf(s).SetOffset(3.5f, true);
        probeOf(s).SetPhysicalCount(64);
        probeOf(s).SetExtenderType(CBaseProbe::ExtenderVTH);
        s.SaveToRegistry(QString(), true);
    }
    CInstrumentSetup again(6, 0, 0, false);   // the probe key is shared by all types
    EXPECT_EQ(probeOf(again).GetName(), "5L64-A2");
    EXPECT_FLOAT_EQ(probeOf(again).GetOffset(), 3.5f);
    EXPECT_EQ(probeOf(again).GetExtenderType(), CBaseProbe::ExtenderVTH);
    EXPECT_EQ(probeOf(again).GetElementCount(), 32);

    // A stored scan comes up with an empty name, and saving it must not replace the name of the
    // live probe. That is why a different name is set and saved here before a fresh live setup is
    // read.
    CInstrumentSetup stored(6, 5, 1, false);
    EXPECT_EQ(probeOf(stored).GetName(), "");
    probeOf(stored).SetName(QStringLiteral("other"));
    stored.SaveToRegistry(QString(), false);
    CInstrumentSetup live(6, 0, 0, false);
    EXPECT_EQ(probeOf(live).GetName(), "5L64-A2");
}

TEST_F(Probe, ProbeFileLayoutAndRoundTripAcrossUnits)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("probe.prb"));
    setInch(true);
    {
        CInstrumentSetup s(5, 0, 0, false);
        CProbeStraight& p = probeOf(s);
        ASSERT_NEAR(p.GetWidth(), 2.46, 1e-6);
        p.SetName(QStringLiteral("AB"));
        ASSERT_TRUE(p.SaveToFile(path));
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // 12 bytes of tag and version, 2 of name length, 6 for three UTF-16 units and seven 4-byte
    // floats make 48.
    ASSERT_EQ(bytes.size(), 12 + 2 + 6 + 7 * 4);
    EXPECT_EQ(bytes.left(12), QByteArray("XVERPRBSTR\x04\x00", 12));
    // The length 3 counts the closing NUL. The literal is split because A and B are hex digits and
    // would otherwise be swallowed by the \x00 before them; the explicit sizes are needed because
    // the data contains zero bytes.
    EXPECT_EQ(bytes.mid(12, 8), QByteArray("\x03\x00" "A\x00" "B\x00\x00\x00", 8));
    // The values start at 12 + 2 + 6 = 20. They are in millimetres whatever unit the setup uses,
    // for example 2.46 in * 25.4 = 62.484, which lets a file saved in inches load into a metric
    // setup.
    platform::BinaryReader r(bytes.mid(20));
    EXPECT_FLOAT_EQ(r.f32(), 0.3f);       // protector delay
    EXPECT_FLOAT_EQ(r.f32(), 64.0f);      // elements
    EXPECT_NEAR(r.f32(), 62.484, 1e-3);   // width 2.46 in
    EXPECT_NEAR(r.f32(), 4.826, 1e-3);    // offset 0.19 in
    EXPECT_NEAR(r.f32(), 0.7874, 1e-4);   // pitch 0.031 in
    EXPECT_NEAR(r.f32(), 19.99, 1e-2);    // height 0.787 in
    EXPECT_NEAR(r.f32(), 2771.9, 0.1);    // 109.13 in/ms

    setInch(false);
    CInstrumentSetup mm(5, 0, 0, false);
    CProbeStraight& p = probeOf(mm);
    p.SetWidth(10, true);
    ASSERT_EQ(p.LoadFromFile(path), CBaseProbe::FileOk);
    EXPECT_EQ(p.GetName(), "AB");
    EXPECT_NEAR(p.GetWidth(), 62.484, 1e-3);
    EXPECT_NEAR(p.GetOffset(), 4.826, 1e-3);
    EXPECT_NEAR(p.GetEffectivePitch(), 0.7874, 1e-4);
    EXPECT_NEAR(p.GetElementX(0), 62.484 - 4.826, 1e-3);
    EXPECT_NEAR(p.GetElementZ(0), 19.99, 1e-2);
}

TEST_F(Probe, ProbeFileKeepsTheExtenderInUse)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vth.prb"));
    g_link.channelCount = 32;
    CInstrumentSetup s(5, 0, 0, false);
    CProbeStraight& p = probeOf(s);
    p.SetPhysicalCount(64);
    p.SetExtenderType(CBaseProbe::ExtenderVTH);
    ASSERT_TRUE(p.SaveToFile(path));   // the file holds the 64 physical elements

    p.SetExtenderType(CBaseProbe::NoExtender);
    ASSERT_EQ(p.GetElementCount(), 32);
    p.SetExtenderType(CBaseProbe::ExtenderVTH);
    // The physical count is moved off the file's 64 so that the load has something to restore. The
    // extender in use stays VTH, and the driven count is worked out again as 64 / 2 = 32.
    p.SetPhysicalCount(48);
    ASSERT_EQ(p.LoadFromFile(path), CBaseProbe::FileOk);
    EXPECT_EQ(p.GetPhysicalCount(), 64);
    EXPECT_EQ(p.GetExtenderType(), CBaseProbe::ExtenderVTH);
    EXPECT_EQ(p.GetElementCount(), 32);
    // At an effective pitch of 1.6 the last driven element lies at 57.61 - 31 * 1.6 = 8.01. If the
    // pitch were doubled a second time, to 3.2, it would fall at -41.59, off the part.
    EXPECT_GE(p.GetElementX(31), 0.0f);
}

TEST_F(Probe, OlderProbeFileWithoutHeader)
{
    platform::BinaryWriter w;
    const QString name = QStringLiteral("OLD1");
    // This layout has no tag or version. The name fills a fixed field of 20 UTF-16 units padded
    // with zeros, and the element count is a 16-bit integer where the newer file has a float.
    for (int i = 0; i < 20; ++i)
        w.u16(i < name.size() ? name.at(i).unicode() : 0);
    w.f32(0.5f);      // protector delay
    w.u16(32);        // elements
    w.zeros(8);
    w.f32(40.0f);     // width
    w.f32(2.0f);      // offset
    w.f32(1.0f);      // pitch
    w.f32(10.0f);     // delay-line height
    w.f32(2400.0f);   // velocity
    // Eight bytes for each of the 32 elements close the record. They are part of its required
    // length even though they are zero here.
    w.zeros(32 * 8);

    CInstrumentSetup s(5, 0, 0, false);
    CProbeStraight& p = probeOf(s);
    platform::BinaryReader r(w.data());
    ASSERT_EQ(p.LoadFromStream(r), CBaseProbe::FileOk);
    EXPECT_EQ(p.GetName(), "OLD1");
    EXPECT_EQ(p.GetElementCount(), 32);
    EXPECT_FLOAT_EQ(p.GetProtectorDelay(), 0.5f);
    EXPECT_FLOAT_EQ(p.GetDelayLineVelocity(), 2400.0f);
    EXPECT_NEAR(p.GetElementX(31), 40.0 - 2.0 - 31.0, 1e-4);

    // Cut inside the per-element bytes: damaged, nothing taken.
    CInstrumentSetup t(5, 0, 0, false);
    // Dropping 8 bytes removes the last element's entry while the name and all the geometry are
    // still present, so the load has to check the full length before it takes anything.
    platform::BinaryReader cut(w.data().left(w.data().size() - 8));
    EXPECT_EQ(probeOf(t).LoadFromStream(cut), CBaseProbe::FileReadError);
    EXPECT_EQ(probeOf(t).GetElementCount(), 64);
}

TEST_F(Probe, DamagedOrForeignProbeFilesChangeNothing)
{
    platform::BinaryWriter good;
    {
        CInstrumentSetup s(5, 0, 0, false);
        // The name X and the width of 30 differ from a new probe's empty name and 62.46, so a load
        // that fails halfway would show in the checks below.
        probeOf(s).SetName(QStringLiteral("X"));
        probeOf(s).SetWidth(30, true);
        probeOf(s).SaveToStream(good);
    }
    QByteArray newer = good.data();
    // Byte 10 is the low byte of the version, right after the ten letters of the tag.
    newer[10] = 5;
    QByteArray foreign = good.data();
    // The replacement is also six bytes long, so the block name differs but nothing after it
    // moves.
    foreign.replace(4, 6, QByteArray("GainC\0", 6));
    const struct { const char* what; QByteArray data; int result; } cases[] = {
        {"short", good.data().left(good.data().size() - 2), CBaseProbe::FileReadError},
        {"newer version", newer, CBaseProbe::FileNewer},
        {"other block", foreign, CBaseProbe::FileWrong},
        {"three bytes", QByteArray("XVE"), CBaseProbe::FileReadError},
    };
    for (const auto& c : cases) {
        CInstrumentSetup s(5, 0, 0, false);
        platform::BinaryReader r(c.data);
        EXPECT_EQ(probeOf(s).LoadFromStream(r), c.result) << c.what;
        EXPECT_FLOAT_EQ(probeOf(s).GetWidth(), 62.46f) << c.what;
        EXPECT_EQ(probeOf(s).GetName(), "") << c.what;
    }
    CInstrumentSetup s(5, 0, 0, false);
    // A file that cannot be opened answers FileWrong, unlike a truncated one, which answers
    // FileReadError.
    EXPECT_EQ(probeOf(s).LoadFromFile(QStringLiteral("/nonexistent/probe.prb")), CBaseProbe::FileWrong);
}

// Probe files as no writer makes them: every field after a changed name
// length is shifted, and values outside what the parameters hold. Each is
// refused whole; the probe keeps its name and geometry.
TEST_F(Probe, ShiftedOrOutOfRangeProbeFilesAreRefused)
{
    struct Fields
    {
        quint16 nameLength = 3;   // "AB" and its NUL
        // These values keep 64 elements on the part, with the last at 7.21, so a case is refused
        // for the one thing it alters.
        float delay = 0.3f, count = 64, width = 62.46f, offset = 4.85f, pitch = 0.8f, height = 20, velocity = 2772;
        std::optional<float> angle;
    };
    auto file = [](const Fields& f) {
        platform::BinaryWriter w;
        w.raw(QByteArray("XVERPRBSTR\x04\x00", 12));
        w.u16(f.nameLength);
        w.raw(QByteArray("A\x00" "B\x00\x00\x00", 6));
        for (float v : {f.delay, f.count, f.width, f.offset, f.pitch, f.height, f.velocity})
            w.f32(v);
        // The angle is an optional eighth float: 28 bytes follow the name without it and 32 with
        // it.
        if (f.angle)
            w.f32(*f.angle);
        return w.data();
    };
    auto with = [](auto change) {
        Fields f;
        change(f);
        return f;
    };
    // Length alone does not catch all of these. With name length 1 exactly 32 bytes remain, which
    // fits eight floats, but the leftover name bytes become the delay and 0.3 lands in the element
    // count, which must be a whole number from 1 to 64. Not-a-number needs its own care, since it
    // compares false against both ends of a range.
    const struct { const char* what; QByteArray data; } cases[] = {
        {"name length one less", file(with([](Fields& f) { f.nameLength = 2; }))},
        {"name length two less (the rest read as an angle)", file(with([](Fields& f) { f.nameLength = 1; }))},
        {"name length flipped to 0", file(with([](Fields& f) { f.nameLength = 0; }))},
        {"name length one more", file(with([](Fields& f) { f.nameLength = 4; }))},
        {"name length flipped high", file(with([](Fields& f) { f.nameLength = 0x8003; }))},
        {"one byte more", file(Fields()) + '\0'},
        {"eight bytes more", file(Fields()) + QByteArray(8, '\0')},
        {"0 elements", file(with([](Fields& f) { f.count = 0; }))},
        {"8.5 elements", file(with([](Fields& f) { f.count = 8.5f; }))},
        {"65 elements", file(with([](Fields& f) { f.count = 65; }))},
        {"elements not a number", file(with([](Fields& f) { f.count = std::numeric_limits<float>::quiet_NaN(); }))},
        {"negative width", file(with([](Fields& f) { f.width = -1; }))},
        {"huge width", file(with([](Fields& f) { f.width = 1.7e38f; }))},
        {"offset 0", file(with([](Fields& f) { f.offset = 0; }))},
        {"pitch 0", file(with([](Fields& f) { f.pitch = 0; }))},
        {"pitch 3 mm", file(with([](Fields& f) { f.pitch = 3; }))},
        {"delay line 61 mm", file(with([](Fields& f) { f.height = 61; }))},
        {"velocity 0", file(with([](Fields& f) { f.velocity = 0; }))},
        {"protector delay 100 us", file(with([](Fields& f) { f.delay = 100; }))},
        {"angle 90 degrees", file(with([](Fields& f) { f.angle = 90.0f; }))},
    };
    for (int type : {5, 60}) {   // one-row and two-row probes
        for (const auto& c : cases) {
            CInstrumentSetup s(type, 0, 0, false);
            CProbeStraight& p = probeOf(s);
            // Width and count are noted before the load because the defaults differ between the
            // two probe types; afterwards they must match exactly.
            const float width = p.GetWidth();
            const int count = p.GetElementCount();
            platform::BinaryReader r(c.data);
            EXPECT_EQ(p.LoadFromStream(r), CBaseProbe::FileReadError) << c.what << " type " << type;
            EXPECT_EQ(p.GetName(), "") << c.what;
            EXPECT_EQ(p.GetWidth(), width) << c.what;
            EXPECT_EQ(p.GetElementCount(), count) << c.what;
        }
    }

    // The edges the parameters hold, in either unit's range, are taken; a
    // one-row probe reads past a two-row probe's angle.
    const Fields edges = with([](Fields& f) {
        f.count = 32;
        f.pitch = 2.032f;   // 0.08 in
        f.offset = 15.24f;  // 0.6 in
        // Fields are checked one by one, not as a geometry: with width 0 and offset 15.24 the
        // formula puts the first element at -15.24, yet the file is accepted.
        f.width = 0;
        f.height = 60;
        f.velocity = 500;
        f.angle = 50.0f;
    });
    for (int type : {5, 60}) {
        CInstrumentSetup s(type, 0, 0, false);
        platform::BinaryReader r(file(edges));
        EXPECT_EQ(probeOf(s).LoadFromStream(r), CBaseProbe::FileOk) << type;
        EXPECT_EQ(probeOf(s).GetName(), "AB");
    }
}

TEST_F(Probe, SectionVersions)
{
    // Builds the body of a probe section: the common values with 24 elements, then the name N if
    // wanted, then the physical count in 2 bytes and the extender type in 4.
    auto section = [](int extender, int physical, bool withName) {
        CInstrumentSetup s(5, 0, 0, false);
        probeOf(s).SetElementCount(24, true);
        platform::BinaryWriter w;
        probeOf(s).StoreCommonBody(0, w);
        if (withName)
            w.raw(QByteArray("\x02\x00N\x00\x00\x00", 6));
        w.i16(static_cast<std::int16_t>(physical));
        w.i32(extender);
        return w.data();
    };
    // Before version 4 the stored physical count is not used: version 3 with VTH gives 2 * 24 = 48
    // despite the 99. In version 4 a refused VTL drives all 48 elements, while the unknown type 9
    // keeps the 24 from the common body.
    const struct { int version; int extender; int physical; int expectExtender; int expectPhysical; int expectCount; } cases[] = {
        {1, 1, 48, 0, 24, 24},
        {2, 1, 48, 0, 24, 24},
        {3, 0, 48, 0, 24, 24},
        {3, 1, 99, 1, 48, 24},   // physical count doubled, driven count kept
        {4, 1, 48, 1, 48, 24},
        {4, 2, 48, 0, 48, 48},   // VTL needs 32 or 64
        {4, 2, 64, 2, 64, 16},
        {4, 9, 48, 0, 48, 24},
    };
    for (const auto& c : cases) {
        QByteArray data = section(c.extender, c.physical, c.version >= 2);
        // Versions 1 and 2 end before the physical count and extender type, 2 + 4 = 6 bytes.
        if (c.version < 3)
            data.chop(6);
        CInstrumentSetup s(5, 0, 0, false);
        platform::BinaryReader r(data);
        ASSERT_TRUE(probeOf(s).Load(r, c.version)) << c.version;
        // The section must be used up exactly, or whatever is read next from the same stream would
        // start at the wrong byte.
        EXPECT_TRUE(r.atEnd()) << c.version;
        EXPECT_EQ(probeOf(s).GetExtenderType(), c.expectExtender) << c.version << " " << c.extender;
        EXPECT_EQ(probeOf(s).GetPhysicalCount(), c.expectPhysical) << c.version << " " << c.extender;
        EXPECT_EQ(probeOf(s).GetElementCount(), c.expectCount) << c.version << " " << c.extender;
        if (c.version >= 2) {
            EXPECT_EQ(probeOf(s).GetName(), "N");
        }
    }

    // A section cut inside its name leaves the probe as it was.
    CInstrumentSetup s(5, 0, 0, false);
    const QByteArray data = section(0, 24, true);
    // Eight bytes are the 6 of the trailer and the name's closing NUL. The common body with its 24
    // elements is complete, yet the probe must still show 64.
    platform::BinaryReader r(data.left(data.size() - 8));
    EXPECT_FALSE(probeOf(s).Load(r, 4));
    EXPECT_EQ(probeOf(s).GetElementCount(), 64);
}

TEST_F(Probe, EqualityIgnoresTheVelocityOfAMissingDelayLine)
{
    CInstrumentSetup a(5, 0, 0, false);
    CInstrumentSetup b(5, 0, 0, false);
    EXPECT_TRUE(probeOf(a).IsEqual(probeOf(b)));
    probeOf(b).SetDelayLineVelocity(2500);
    EXPECT_FALSE(probeOf(a).IsEqual(probeOf(b)));
    // With height 0 on both sides there is no delay line, so the differing velocities no longer
    // count.
    probeOf(a).SetDelayLineHeight(0, true);
    probeOf(b).SetDelayLineHeight(0, true);
    EXPECT_TRUE(probeOf(a).IsEqual(probeOf(b)));
    probeOf(b).SetPhysicalCount(64);
    probeOf(b).SetExtenderType(CBaseProbe::ExtenderVTH);
    // The driven count is set back to 64 after the extender halved it, so the extender type is
    // still a difference between the two probes.
    probeOf(b).SetElementCount(64, true);
    EXPECT_FALSE(probeOf(a).IsEqual(probeOf(b)));

    probeOf(a).CopyFrom(probeOf(b));
    EXPECT_TRUE(probeOf(a).IsEqual(probeOf(b)));
    // Positions are compared as well, since a copy of the parameters alone could leave the old
    // spacing in place.
    EXPECT_EQ(probeOf(a).GetElementX(1), probeOf(b).GetElementX(1));
}
