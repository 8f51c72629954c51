/*
 * Checks that a KRT B-scan survives saving and loading, and that foreign, newer, oversized or
 * damaged data is refused with a fitting code and without changing the target. A View owns the
 * setup, the shot buffers and the view state, and a BScanFile made from it works directly on them.
 * Many tests fill one View, turn it into bytes and load those into another. Older versions and
 * optional blocks with content are put together by hand with BinaryWriter. The unit comes from the
 * registry store, which is reset to memory around each test.
 */
#include "bscan/BScanFile.h"
#include "bscan/KrtShotBuffers.h"

#include "common/VersionHeader.h"
#include "palette/CGainCorrManager.h"
#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"
#include "platform/RegKey.h"
#include "platform/RegistryStore.h"
#include "report/CScanInfo.h"
#include "setup/CFocalLawStraight.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CParamCollectionList.h"
#include "setup/CProbeStraight.h"
#include "setup/CPulrec.h"
#include "setup/CRaysManager.h"
#include "setup/CScanParamsKrt.h"
#include "setup/CShotsManager.h"
#include "support/BScanFileBlocks.h"
#include "support/NonRegularFiles.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace bscan;

namespace {

constexpr int IdMeasMode = 1041;

// A missing parameter gives -9999, a value none of these tests sets, so it shows up as a mismatch
// instead of a null access.
float paramValue(const CInstrumentSetup& s, int id)
{
    const CPulrecParam* p = s.FindParam(id);
    return p ? p->GetValue() : -9999.0f;
}

void setParam(CInstrumentSetup& s, int id, float v)
{
    ASSERT_NE(s.FindParam(id), nullptr) << id;
    s.FindParam(id)->LoadValue(v);
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// One image control's worth of state over a KRT setup.
struct View
{
    explicit View(int type = CInstrumentSetup::TypeKrt, int storedScan = 0)
        : setup(std::make_unique<CInstrumentSetup>(type, CInstrumentSetup::SubmodeLiveKrt, storedScan, false))
    {
    }
    // A load through this temporary is seen in the View's own members, so the View must outlive
    // the BScanFile.
    BScanFile file() { return BScanFile(*setup, shots, view); }

    std::unique_ptr<CInstrumentSetup> setup;
    KrtShotBuffers shots;
    BScanViewState view;
};

class BScanFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The unit set by setInch lives in this shared store; resetting it before and after keeps
        // one test's inch setting out of the next.
        platform::RegistryStore::current().resetToMemory();
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { platform::RegistryStore::current().resetToMemory(); }

    static void setInch(bool inch)
    {
        platform::RegKey key;
        ASSERT_TRUE(key.create(CInstrumentSetup::ProductKey()));
        key.setDWord(u"MeasUnit", inch ? 1 : 0);
    }

    // Three shots of 4, 2 and 0 samples, a marked shot and view values that
    // differ from a new control's.
    static void fill(View& v)
    {
        CInstrumentSetup& s = *v.setup;
        // The order matters: the lengths go into the shot table first, then the offsets, and
        // Allocate sizes the buffers from that table. Copying the four samples before that would
        // write past an empty buffer. Shot 2 is given no length and so covers the case of an empty
        // shot.
        s.SetShotCount(3);
        s.GetShots()->SetShotLength(0, 4);
        s.GetShots()->SetShotLength(1, 2);
        s.GetShots()->UpdateOffsets();
        v.shots.Allocate(*s.GetShots());
        const std::int16_t samples[] = {100, -200, 300, 511};
        std::copy(std::begin(samples), std::end(samples), v.shots.Samples(0).begin());
        v.shots.Samples(1)[0] = 7;
        v.shots.Samples(1)[1] = -7;
        setParam(s, CPulrec::IdGain, 33.5f);
        setParam(s, CPulrec::IdRange, 80.0f);
        setParam(s, IdMeasMode, 0.0f);   // flank
        s.flipped = 1;
        const std::int32_t points[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        s.SetPointTable(points, 3);
        s.pointTableValue = 77;
        v.view.paletteType = 3;
        v.view.zoom = 2.5f;
        v.view.scrollX = 12;
        v.view.scrollY = -40;
        // A load drops the selection when no marker is shown or the index lies beyond the shots,
        // so both values have to fit for shot 1 to come back.
        v.view.markerShown = 1;
        v.view.selectedShot = 1;
        v.view.dacNormalized = 1;
        v.view.viewValue = 0x1234;
    }

    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    QByteArray saved(View& v, float gain = 12.0f, const CScanInfo* info = nullptr)
    {
        // Each call writes over the same saved.sab and leaves it in place, so a test can also read
        // it from disk. EXPECT is used because ASSERT needs a function that returns void.
        const QString p = path("saved.sab");
        QString error;
        EXPECT_TRUE(v.file().Save(p, gain, info, &error)) << error.toStdString();
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }

    static void expectSameView(const View& a, const View& b)
    {
        // The counts must match before b is indexed with a's shot numbers. The four-iterator form
        // of std::equal also compares the lengths, so a shorter buffer is a difference and not a
        // read past its end.
        ASSERT_EQ(a.shots.Count(), b.shots.Count());
        for (int i = 0; i < a.shots.Count(); ++i) {
            const auto x = a.shots.Samples(i);
            const auto y = b.shots.Samples(i);
            EXPECT_TRUE(std::equal(x.begin(), x.end(), y.begin(), y.end())) << "shot " << i;
        }
        EXPECT_EQ(a.view.paletteType, b.view.paletteType);
        EXPECT_FLOAT_EQ(a.view.zoom, b.view.zoom);
        EXPECT_EQ(a.view.scrollX, b.view.scrollX);
        EXPECT_EQ(a.view.scrollY, b.view.scrollY);
        EXPECT_EQ(a.view.markerShown, b.view.markerShown);
        EXPECT_EQ(a.view.selectedShot, b.view.selectedShot);
        EXPECT_EQ(a.view.dacNormalized, b.view.dacNormalized);
        EXPECT_EQ(a.view.viewValue, b.view.viewValue);
        EXPECT_EQ(a.setup->flipped, b.setup->flipped);
    }

    QTemporaryDir dir;
};

// The parameter sections of a setup as the file carries them (blocks inside
// store absolute positions, so they are written in place).
void writeSections(platform::BinaryWriter& w, const CInstrumentSetup& s, bool withKrtCycle)
{
    // The sections are written in the order they are added, so this order has to match the
    // reader's. The KRT cycle comes before the rays and is left out for versions up to 3, which do
    // not have it.
    CParamCollectionList list;
    list.Add(s.GetProbe());
    list.Add(s.GetPulrec());
    list.Add(s.GetMeasure());
    list.Add(s.GetFocalLaw());
    if (withKrtCycle)
        list.Add(s.GetScanParams());
    list.Add(s.GetRays());
    list.Write(w);
}

qint64 sectionsSize(const CInstrumentSetup& s)
{
    // Written from position 0 rather than behind the header, so the absolute positions inside
    // differ from those in a real file; the size does not, and that is all the caller needs to
    // find the next block.
    platform::BinaryWriter w;
    writeSections(w, s, true);
    return w.size();
}

// A file of an older version, laid out as that version was, with the shots
// and view of v (H = 0).
QByteArray olderFile(View& v, int version, std::int32_t markerShown = 1)
{
    // Follows the old field order by hand, with the version tests adding what later versions
    // brought. It must not be adapted when the current writer changes, or the reader's handling of
    // old files would no longer be tested.
    CInstrumentSetup& s = *v.setup;
    platform::BinaryWriter w;
    WriteVersionHeader(version, w, "DELKRT");
    w.i32(s.IsInch() ? 1 : 0);
    writeSections(w, s, version > 3);
    s.GetGainCorrection()->WriteToFile(w);
    // The table is written as zeros, which lets a test tell a loaded table (time 0) from one the
    // setup kept.
    if (version >= 5) {
        for (int i = 0; i < CPulrec::MaxDacPoints; ++i)
            w.zeros(12);
    }
    w.i16(v.view.paletteType);
    w.i16(std::int16_t(v.shots.Count()));
    for (int i = 0; i < v.shots.Count(); ++i) {
        w.i32(std::int32_t(v.shots.Samples(i).size()));
        for (std::int16_t x : v.shots.Samples(i))
            w.i16(x);
    }
    w.f32(v.view.zoom);
    w.i32(v.view.scrollX);
    w.i32(v.view.scrollY);
    w.i32(markerShown);
    w.i16(v.view.selectedShot);
    w.i32(s.flipped);
    w.i32(v.view.dacNormalized);
    w.i32(0);
    w.f32(0.0f);
    w.i32(0);
    // One empty block, a flag of 0, for each of 2, 3, 6 and 7 that the version knows. Version 3
    // gets two, version 6 three, and version 7 or later four.
    for (int block = 2; block <= std::min(version, 7); ++block) {
        if (block != 4 && block != 5)
            w.i32(0);
    }
    if (version >= 9)
        w.i32(v.view.viewValue);
    if (version >= 10) {
        w.i32(0);
        w.i32(0);
    }
    return w.data();
}

} // namespace

TEST_F(BScanFileTest, HeaderUnitAndGainCorrectionBytes)
{
    View v;
    fill(v);
    v.setup->GetGainCorrection()->SetCount(2);
    v.setup->GetGainCorrection()->SetValue(0, 1.5f);
    v.setup->GetGainCorrection()->SetValue(1, -2.0f);
    const QByteArray file = saved(v);
    // The header is XVER, the six-letter kind, the version 10 as two bytes with the low one first,
    // and the unit as four bytes, 0 for millimetres: 4 + 6 + 2 + 4 = 16.
    EXPECT_EQ(file.left(16), QByteArray("XVERDELKRT\x0A\x00\x00\x00\x00\x00", 16));
    // The gain-correction block follows the parameter sections.
    const qint64 at = 16 + sectionsSize(*v.setup);
    EXPECT_EQ(file.mid(at, 28), bytes({0x58, 0x56, 0x45, 0x52, 0x47, 0x61, 0x69, 0x6E, 0x43, 0x00, 0x01, 0x00, 0x01, 0x00,
                                       0x02, 0x00, 0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0xC0, 0x01, 0x00, 0x00, 0x00}));

    View linear(CInstrumentSetup::TypeKrtLinear);
    EXPECT_EQ(saved(linear).left(12), QByteArray("XVERLINKRT\x0A\x00", 12));
}

TEST_F(BScanFileTest, RoundTripKeepsSamplesViewAndParameters)
{
    View a;
    fill(a);
    const QString p = path("a.sab");
    ASSERT_TRUE(a.file().Save(p, 12.0f, nullptr, nullptr));

    View b;
    // Left-over state in the target: loading must clear the static image flag and drop the old
    // snapshots.
    b.view.staticImage = 1;
    b.view.snapshots.resize(2);
    BScanFile::Notices notices;
    ASSERT_EQ(b.file().Load(p, &notices), BScanFile::Loaded);
    expectSameView(a, b);
    EXPECT_EQ(b.view.flank, 1);
    EXPECT_EQ(b.view.staticImage, 0);
    EXPECT_TRUE(b.view.snapshots.empty());
    EXPECT_TRUE(notices.releaseSharedBuffer);
    EXPECT_FALSE(notices.extraGainLoaded);
    EXPECT_EQ(b.setup->GetPointCount(), 3);
    EXPECT_EQ(b.setup->GetPoints()[2][0], 7);
    EXPECT_EQ(b.setup->pointTableValue, 77);
    // Every parameter of every set comes back.
    for (const auto& entry : a.setup->GetDirectory().Entries()) {
        SCOPED_TRACE(entry.id);
        EXPECT_FLOAT_EQ(paramValue(*b.setup, entry.id), paramValue(*a.setup, entry.id));
    }
    EXPECT_FLOAT_EQ(paramValue(*b.setup, CPulrec::IdGain), 33.5f);
    EXPECT_FLOAT_EQ(paramValue(*b.setup, IdMeasMode), 0.0f);
}

TEST_F(BScanFileTest, ViewBlockIs22Or28BytesWithATwoByteDacFlag)
{
    for (int storedScan : {0, 1}) {
        SCOPED_TRACE(storedScan);
        View v(CInstrumentSetup::TypeKrt, storedScan);
        fill(v);
        // The block keeps two bytes of this flag, so the upper half is set here to show that it is
        // not written: 0x00010001 goes out as 01 00.
        v.view.dacNormalized = 0x00010001;
        v.view.thresholdEnd = 200;
        v.view.thresholdIndex = 180;
        v.view.legFilter = 2;
        platform::BinaryWriter w;
        ASSERT_TRUE(WriteViewState(w, *v.setup, v.shots.Count(), v.view));
        // A two-byte count, a two-byte DAC flag, a four-byte marker, a two-byte selection and
        // three four-byte values make 22 bytes; a stored scan adds threshold end, threshold index
        // and leg filter as two bytes each, which makes 28.
        QByteArray expected = bytes({0x03, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,
                                     0x00, 0x01, 0x00, 0x00, 0x00, storedScan, 0x00, 0x00, 0x00});
        if (storedScan)
            expected += bytes({200, 0x00, 180, 0x00, 0x02, 0x00});
        EXPECT_EQ(w.data(), expected);

        // Read back: the high half of the DAC flag stays, the buffers take the
        // shot table's lengths filled with 0xFD bytes.
        View r(CInstrumentSetup::TypeKrt, storedScan);
        fill(r);
        // The low half starts at 0 so that the 1 read from the block shows, giving 0x00020001;
        // flipped starts at 0 for the same reason.
        r.view.dacNormalized = 0x00020000;
        r.setup->flipped = 0;
        platform::BinaryReader in(w.data());
        ASSERT_TRUE(ReadViewState(in, *r.setup, r.shots, r.view));
        EXPECT_TRUE(in.atEnd());
        EXPECT_EQ(r.view.dacNormalized, 0x00020001);
        ASSERT_EQ(r.shots.Count(), 3);
        EXPECT_EQ(r.shots.Samples(0).size(), 4u);
        EXPECT_EQ(r.shots.Samples(2).size(), 0u);
        EXPECT_EQ(std::uint16_t(r.shots.Samples(1)[1]), 0xFDFD);
        EXPECT_EQ(r.view.selectedShot, 1);
        EXPECT_EQ(r.setup->flipped, 1);
        EXPECT_FLOAT_EQ(paramValue(*r.setup, IdMeasMode), 0.0f);
        EXPECT_EQ(r.view.thresholdEnd, storedScan ? 200 : 253);
        EXPECT_EQ(r.view.thresholdIndex, storedScan ? 180 : 253);
        EXPECT_EQ(r.view.legFilter, storedScan ? 2 : 0);
    }
}

TEST_F(BScanFileTest, ViewBlockValuesAreCheckedAndACutBlockChangesNothing)
{
    View v(CInstrumentSetup::TypeKrt, 1);
    fill(v);
    struct Case { std::int16_t count; std::int32_t marker; std::int16_t selected; std::int16_t thr; std::int16_t leg;
                  bool ok; std::int16_t wantSelected; std::int16_t wantThr; std::int16_t wantLeg; };
    // A selection outside 0 .. count - 1 becomes -1. Thresholds are held in 0 .. 253 and the leg
    // filter in 0 .. 6, so 300 gives 253, 9 gives 6 and -4 gives 0.
    const Case cases[] = {
        {3, 0, 1, 100, 3, true, -1, 100, 3},     // no marker: no selection
        {3, 1, 3, 300, 9, true, -1, 253, 6},     // beyond the shots, threshold and leg filter limited
        {2, 1, -5, -4, -1, true, -1, 0, 0},
        {300, 1, 299, 7, 1, true, 299, 7, 1},    // more shots than bytes: none travel with the block
        {-1, 1, 0, 0, 0, false, 0, 0, 0},        // negative shot count: damaged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count * 100 + c.selected);
        platform::BinaryWriter w;
        w.i16(c.count);
        w.u16(0);
        w.i32(c.marker);
        w.i16(c.selected);
        w.i32(0);
        w.i32(0);
        w.i32(1);
        w.i16(c.thr);
        w.i16(c.thr);
        w.i16(c.leg);
        BScanViewState view = v.view;
        KrtShotBuffers shots;
        platform::BinaryReader r(w.data());
        ASSERT_EQ(ReadViewState(r, *v.setup, shots, view), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(view.selectedShot, c.wantSelected);
        EXPECT_EQ(view.thresholdIndex, c.wantThr);
        EXPECT_EQ(view.thresholdEnd, c.wantThr);
        EXPECT_EQ(view.legFilter, c.wantLeg);
    }

    platform::BinaryWriter w;
    ASSERT_TRUE(WriteViewState(w, *v.setup, 3, v.view));
    // The block is 28 bytes long here, so the cuts 0 .. 27 lack at least one byte. The reader has
    // to take in the whole block before it changes the target; the selection 2 and the threshold
    // end 11 would show an early write.
    for (int cut = 0; cut < w.data().size(); ++cut) {
        SCOPED_TRACE(cut);
        View target(CInstrumentSetup::TypeKrt, 1);
        target.view.selectedShot = 2;
        target.view.thresholdEnd = 11;
        platform::BinaryReader r(w.data().left(cut));
        EXPECT_FALSE(ReadViewState(r, *target.setup, target.shots, target.view));
        EXPECT_EQ(target.shots.Count(), 0);
        EXPECT_EQ(target.view.selectedShot, 2);
        EXPECT_EQ(target.view.thresholdEnd, 11);
        EXPECT_EQ(target.setup->flipped, 0);
    }
}

TEST_F(BScanFileTest, LoadCodes)
{
    View source;
    fill(source);
    const QByteArray good = saved(source);
    View linear(CInstrumentSetup::TypeKrtLinear);
    const QByteArray linkrt = saved(linear);
    // The unit follows the 12 bytes of magic, kind and version, so replacing bytes 12 .. 15
    // changes the unit and nothing else.
    auto withUnit = [&](std::int32_t unit) {
        QByteArray b = good;
        platform::BinaryWriter w;
        w.i32(unit);
        b.replace(12, 4, w.data());
        return b;
    };
    QByteArray version11 = good;
    // Byte 10 is the low byte of the version, after 4 bytes of magic and 6 of kind; 11 is one
    // above the version the writer produces.
    version11[10] = 11;
    QByteArray linkrt11 = linkrt;
    linkrt11[10] = 11;

    struct Case { const char* name; int type; bool inch; QByteArray data; int code; };
    const Case cases[] = {
        {"type 60, DELKRT", CInstrumentSetup::TypeKrtLinear, false, good, BScanFile::WrongFile},
        {"type 6, LINKRT", CInstrumentSetup::TypeKrt, false, linkrt, BScanFile::WrongFile},
        {"mm setup, inch file", CInstrumentSetup::TypeKrt, false, withUnit(1), BScanFile::FileInInches},
        {"inch setup, mm file", CInstrumentSetup::TypeKrt, true, withUnit(0), BScanFile::FileInMillimetres},
        {"unit 7", CInstrumentSetup::TypeKrt, false, withUnit(7), BScanFile::Loaded},
        {"version 11", CInstrumentSetup::TypeKrt, false, version11, BScanFile::NewerVersion},
        // Another kind is told as such, whichever version wrote it.
        {"type 6, LINKRT version 11", CInstrumentSetup::TypeKrt, false, linkrt11, BScanFile::WrongFile},
        {"a C-scan file", CInstrumentSetup::TypeKrt, false, QByteArray("XVERDLCAXY\x02\x00", 12) + good.mid(12),
         BScanFile::WrongFile},
        {"no header", CInstrumentSetup::TypeKrt, false, QByteArray("XVE"), BScanFile::WrongFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setInch(c.inch);
        View v(c.type);
        v.view.zoom = 3.0f;
        EXPECT_EQ(v.file().LoadBytes(c.data), c.code);
        // A refused file must leave the view alone, so the zoom of 3 set before the load is still
        // there.
        if (c.code != BScanFile::Loaded) {
            EXPECT_FLOAT_EQ(v.view.zoom, 3.0f);
        }
    }
    setInch(false);
    View v;
    EXPECT_EQ(v.file().Load(path("missing.sab")), BScanFile::Unreadable);
}

// A file is judged by its first bytes and its size before the rest is read:
// each case is a sparse file of gigabytes (holes read as zeros) behind the
// head given, and none of it is read or taken into memory.
TEST_F(BScanFileTest, AFileIsRefusedByItsFirstBytesAndSizeBeforeTheRestIsRead)
{
    constexpr qint64 GiB = qint64(1) << 30;
    auto head = [](const char* block, std::int16_t version, std::int32_t unit) {
        platform::BinaryWriter w;
        WriteVersionHeader(version, w, block);
        w.i32(unit);
        return w.data();
    };
    // The first 15 bytes of the older form, which has no XVER magic: the file's own length in 32
    // bits, a three-letter tag, a revision and the unit. The length has to equal the real size, or
    // the file is taken for a wrong one.
    auto older = [](qint64 length, const char* tag, std::int32_t unit) {
        platform::BinaryWriter w;
        w.u32(std::uint32_t(length));
        w.raw(tag, 3);
        w.i32(2);   // revision
        w.i32(unit);
        return w.data();
    };
    const qint64 big = 8 * GiB;
    // The largest size the 32-bit length field can state, so an older file cannot be made as big
    // as the others.
    const qint64 olderBig = qint64(UINT32_MAX);
    // The memory the program can have in these cases: far below the files.
    const qint64 memory = GiB;
    struct Case { const char* name; QByteArray head; qint64 size; bool inch; int code; };
    const Case cases[] = {
        {"8 GiB of holes", {}, big, false, BScanFile::WrongFile},
        {"a C-scan header", head("DLCAXY", 2, 0), big, false, BScanFile::WrongFile},
        {"the linear page's header", head("LINKRT", 10, 0), big, false, BScanFile::WrongFile},
        {"a newer version", head("DELKRT", 11, 0), big, false, BScanFile::NewerVersion},
        {"a negative version", head("DELKRT", -1, 0), big, false, BScanFile::NewerVersion},
        {"inch file, mm program", head("DELKRT", 10, 1), big, false, BScanFile::FileInInches},
        {"mm file, inch program", head("DELKRT", 10, 0), big, true, BScanFile::FileInMillimetres},
        {"of its kind, beyond memory", head("DELKRT", 10, 0), big, false, BScanFile::TooLargeForMemory},
        {"beyond any B-scan file", head("DELKRT", 10, 0), BScanFile::LargestFile + 1, false, BScanFile::TooLarge},
        {"older, length not its size", older(olderBig - 1, "SAB", 0), olderBig, false, BScanFile::WrongFile},
        {"older, another tag", older(olderBig, "SAD", 0), olderBig, false, BScanFile::WrongFile},
        {"older, inch file", older(olderBig, "SAB", 1), olderBig, false, BScanFile::FileInInches},
        {"older, of its kind, beyond memory", older(olderBig, "SAB", 0), olderBig, false,
         BScanFile::TooLargeForMemory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString p = path("BIG8.sab");
        ASSERT_TRUE(testsupport::MakeSparseFile(p, c.size));
        {
            QFile f(p);
            // ReadWrite and not WriteOnly, because in Qt WriteOnly alone truncates the file and
            // would take the gigabytes of holes away.
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_EQ(f.write(c.head), c.head.size());
        }
        const FileBytes read = BScanFile::ReadFile(p, BScanFile::Kind{false, c.inch}, nullptr, memory);
        EXPECT_EQ(read.code, c.code);
        EXPECT_TRUE(read.data.isEmpty());
        ASSERT_TRUE(QFile::remove(p));
    }

    // A file of its kind within the memory is read whole and loads.
    View source;
    fill(source);
    const QByteArray good = saved(source);
    // Three times the file's size is just enough memory: with that the file is read, and with one
    // byte less the result is TooLargeForMemory, as the check further down shows.
    const FileBytes read = BScanFile::ReadFile(path("saved.sab"), BScanFile::Kind{}, nullptr, 3 * good.size());
    ASSERT_EQ(read.code, BScanFile::Loaded);
    EXPECT_EQ(read.data, good);
    View v;
    EXPECT_EQ(v.file().LoadRead(path("saved.sab"), read.data), BScanFile::Loaded);
    expectSameView(source, v);
    EXPECT_EQ(BScanFile::ReadFile(path("saved.sab"), BScanFile::Kind{}, nullptr, 3 * good.size() - 1).code,
              BScanFile::TooLargeForMemory);

    // A read left behind stops and gives nothing.
    const std::atomic<bool> left{true};
    // The flag is already set when the read starts, so it must stop without data; the test leaves
    // open which code comes back, as long as it is not Loaded.
    const FileBytes leftRead = BScanFile::ReadFile(path("saved.sab"), BScanFile::Kind{}, &left);
    EXPECT_NE(leftRead.code, BScanFile::Loaded);
    EXPECT_TRUE(leftRead.data.isEmpty());
}

TEST_F(BScanFileTest, AFileCutAnywhereGivesOneAndChangesNothing)
{
    View source(CInstrumentSetup::TypeKrt, 1);
    fill(source);
    source.view.snapshots.resize(1);
    CScanInfo info;
    info.m_textList1 = QStringList{QStringLiteral("part 7")};
    const QByteArray file = saved(source, 1.0f, &info);

    // One target serves all cuts, so a change made by a failed load would stay and be caught by
    // the checks.
    View target;
    target.view.zoom = 3.0f;
    target.view.selectedShot = 0;
    setParam(*target.setup, CPulrec::IdGain, 20.0f);
    // Every cut inside the header and the tail, a stride through the middle.
    for (qint64 cut = 0; cut < file.size(); cut += (cut < 64 || cut > file.size() - 200) ? 1 : 97) {
        SCOPED_TRACE(cut);
        // Fewer than 4 bytes cannot hold the magic XVER, so the file is not recognised at all;
        // from 4 on it counts as damaged, even when the cut falls inside the kind or the version.
        ASSERT_EQ(target.file().LoadBytes(file.left(cut)), cut < 4 ? BScanFile::WrongFile : BScanFile::ReadFailed);
        ASSERT_EQ(target.shots.Count(), 0);
        ASSERT_FLOAT_EQ(target.view.zoom, 3.0f);
        ASSERT_EQ(target.view.selectedShot, 0);
        ASSERT_FLOAT_EQ(paramValue(*target.setup, CPulrec::IdGain), 20.0f);
    }
    EXPECT_EQ(target.file().LoadBytes(file), BScanFile::Loaded);
}

TEST_F(BScanFileTest, PostProcessingFileLoadsWithoutItsRecords)
{
    View a(CInstrumentSetup::TypeKrt, 1);
    fill(a);
    a.view.snapshots.resize(2);
    a.view.snapshots[1].m_textList2 = QStringList{QStringLiteral("x")};
    CScanInfo info;
    info.m_gain = 4.0f;
    const QByteArray withRecords = saved(a, 3.0f, &info);
    // H = 0 without a record, and for a setup that is not a post-processing one.
    View live;
    fill(live);
    // The live setup is given the same info but writes no records, so its file is the smaller one.
    EXPECT_LT(saved(live, 3.0f, &info).size(), withRecords.size());

    View b;
    // Three old snapshots show that loading empties the list: neither these nor the records in the
    // file may remain.
    b.view.snapshots.resize(3);
    ASSERT_EQ(b.file().LoadBytes(withRecords), BScanFile::Loaded);
    expectSameView(a, b);
    EXPECT_TRUE(b.view.snapshots.empty());
}

TEST_F(BScanFileTest, OlderVersionsFollowTheirLayout)
{
    View source;
    fill(source);
    setParam(*source.setup, CPulrec::IdDACMode, 1.0f);

    {   // version 3: no KRT cycle section; the cycle covers the probe
        View v;
        // The cycle starts as 5 .. 20, unlike the expected 1 .. element count. The check below
        // that the probe has more than 20 elements makes sure the end really moved.
        setParam(*v.setup, CScanParamsKrt::IdKrtCycleStart, 5.0f);
        setParam(*v.setup, CScanParamsKrt::IdKrtCycleEnd, 20.0f);
        v.view.viewValue = source.view.viewValue;   // not in this version
        ASSERT_EQ(v.file().LoadBytes(olderFile(source, 3)), BScanFile::Loaded);
        EXPECT_EQ(v.setup->GetScanParams()->GetCycleStart(), 1);
        EXPECT_EQ(v.setup->GetScanParams()->GetCycleEnd(), v.setup->GetProbe()->GetElementCount());
        EXPECT_GT(v.setup->GetProbe()->GetElementCount(), 20);
        expectSameView(source, v);
    }
    {   // version 4: DACMode 1 but no DAC point table; the setup keeps its own
        View v;
        auto* pulrec = dynamic_cast<CPulrec*>(v.setup->GetPulrec());
        // 4.5 marks the setup's own table: version 4 has to leave it, and the zeros that version 5
        // carries have to replace it.
        pulrec->DacPoints()[0].time = 4.5f;
        ASSERT_EQ(v.file().LoadBytes(olderFile(source, 4)), BScanFile::Loaded);
        EXPECT_FLOAT_EQ(pulrec->GetDacPoints()[0].time, 4.5f);
        // version 5 carries one
        ASSERT_EQ(v.file().LoadBytes(olderFile(source, 5)), BScanFile::Loaded);
        EXPECT_FLOAT_EQ(pulrec->GetDacPoints()[0].time, 0.0f);
    }
    {   // version 9: the point table is emptied; marker 0 clears the selection
        View v;
        const std::int32_t points[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        v.setup->SetPointTable(points, 3);
        v.setup->pointTableValue = 5;
        // Differs from the 0x1234 in the file, so version 9 has to read the field to pass; the
        // same 9 is set again before version 8, which has to leave it.
        v.view.viewValue = 9;
        ASSERT_EQ(v.file().LoadBytes(olderFile(source, 9, 0)), BScanFile::Loaded);
        EXPECT_EQ(v.setup->GetPointCount(), 0);
        EXPECT_EQ(v.setup->pointTableValue, 0);
        EXPECT_EQ(v.view.viewValue, source.view.viewValue);
        EXPECT_EQ(v.view.selectedShot, -1);
        // version 8 has no view value: it stays
        v.view.viewValue = 9;
        ASSERT_EQ(v.file().LoadBytes(olderFile(source, 8)), BScanFile::Loaded);
        EXPECT_EQ(v.view.viewValue, 9);
    }
    {   // version 10 with a point count of 0
        View v;
        const std::int32_t points[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        v.setup->SetPointTable(points, 3);
        ASSERT_EQ(v.file().LoadBytes(olderFile(source, 10)), BScanFile::Loaded);
        EXPECT_EQ(v.setup->GetPointCount(), 0);
    }
}

TEST_F(BScanFileTest, WriterTakesTheShotTablesCount)
{
    View v;
    fill(v);
    // Buffer 0 longer than the table says, buffer 1 shorter.
    v.shots.Allocate(std::vector<int>{6, 1, 0});
    // The shot table still says 4, 2 and 0 samples, and the writer goes by it: this value at index
    // 4 is cut off, and shot 1, with one sample in its buffer, is filled up with a 0.
    v.shots.Samples(0)[4] = 99;
    v.shots.Samples(1)[0] = 5;
    View b;
    ASSERT_EQ(b.file().LoadBytes(saved(v)), BScanFile::Loaded);
    ASSERT_EQ(b.shots.Count(), 3);
    EXPECT_EQ(b.shots.Samples(0).size(), 4u);
    ASSERT_EQ(b.shots.Samples(1).size(), 2u);
    EXPECT_EQ(b.shots.Samples(1)[0], 5);
    EXPECT_EQ(b.shots.Samples(1)[1], 0);
}

TEST_F(BScanFileTest, OptionalBlocksWithContent)
{
    View source;
    fill(source);
    const QByteArray file = saved(source);
    // The tail after the gain field and H: blocks 20 to 23, view value, P,
    // three points and the point-list value.
    const qint64 tail = 4 * 4 + 4 + 4 + 36 + 4;
    // The tail is 16 + 4 + 4 + 36 + 4 = 64 bytes; the four empty blocks are its first 16, so they
    // begin 64 bytes before the end.
    const qint64 blocksAt = file.size() - tail;

    // Swaps the four empty blocks for what the callback writes and puts the last 48 bytes behind
    // it, so the callback has to write all four. Starting the writer with the file's own head
    // makes w.pos() the absolute position, which the end fields hold.
    auto withBlocks = [&](const std::function<void(platform::BinaryWriter&, qint64 at)>& blocks) {
        platform::BinaryWriter w;
        w.raw(file.left(blocksAt));
        blocks(w, blocksAt);
        w.raw(file.right(tail - 16));
        return w.data();
    };
    // A reserved block with content that is skipped, the shot-alignment
    // block (two shots) and the extra-gain block.
    const QByteArray full = withBlocks([](platform::BinaryWriter& w, qint64) {
        w.i32(1);
        // The end position is known once the content is written, so a 0 holds its place and is
        // then overwritten. The second seek returns to the end; without it the next block would
        // overwrite this one's content.
        const qint64 endAt = w.pos();
        w.u64(0);
        w.raw(QByteArray("opaque"));
        const qint64 end = w.pos();
        w.seek(endAt);
        w.u64(std::uint64_t(end));
        w.seek(end);
        w.i32(0);
        w.i32(1);
        const qint64 alignEndAt = w.pos();
        w.u64(0);
        w.i16(0);
        w.i32(2);
        w.i16(9);
        w.i16(9);
        w.i16(2);
        w.i32(3);
        w.f32(1.25f);
        // Two shots with three samples in all: the start indices 4 and 6, the samples 10, 11 and
        // 12, and the lengths 2 and 1, which add up to the total of 3.
        for (int v : {4, 6, 10, 11, 12, 2, 1})
            w.i16(std::int16_t(v));
        // Extra bytes inside the block: the reader has to go on at the stored end position, or it
        // would take these for the extra-gain block.
        w.raw(QByteArray("pad"));
        const qint64 alignEnd = w.pos();
        w.seek(alignEndAt);
        w.u64(std::uint64_t(alignEnd));
        w.seek(alignEnd);
        testsupport::WriteExtraGainBlock(w);
    });
    View v;
    auto* pulrec = dynamic_cast<CPulrec*>(v.setup->GetPulrec());
    pulrec->alignmentWindow = 1500;
    // An aligned load leaves this flag set and does not ask for the shared buffer's release,
    // whereas a plain load clears the flag and does ask.
    v.view.staticImage = 1;
    BScanFile::Notices notices;
    const QString p = path("aligned.sab");
    {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(full);
    }
    ASSERT_EQ(v.file().Load(p, &notices), BScanFile::LoadedAligned);
    EXPECT_EQ(pulrec->shotAlignment, 1);
    EXPECT_EQ(pulrec->alignmentWindow, 1200);
    ASSERT_NE(pulrec->alignedShots, nullptr);
    EXPECT_EQ(pulrec->alignedShots->count, 2);
    EXPECT_EQ(pulrec->alignedShots->total, 3);
    EXPECT_FLOAT_EQ(pulrec->alignedShots->windowDelay, 1.25f);
    EXPECT_EQ(pulrec->alignedShots->startIndices, (std::vector<std::int16_t>{4, 6}));
    EXPECT_EQ(pulrec->alignedShots->samples, (std::vector<std::int16_t>{10, 11, 12}));
    EXPECT_EQ(pulrec->alignedShots->lengths, (std::vector<std::int16_t>{2, 1}));
    EXPECT_FALSE(notices.releaseSharedBuffer);
    EXPECT_TRUE(notices.extraGainLoaded);
    EXPECT_EQ(notices.extraGainFileName, QStringLiteral("aligned.sab"));
    EXPECT_EQ(pulrec->extraGainOn, 0);   // read, never kept
    EXPECT_EQ(v.view.staticImage, 1);
    expectSameView(source, v);

    // A file without the block frees the record and clears the flag.
    ASSERT_EQ(v.file().LoadBytes(file, &notices), BScanFile::Loaded);
    EXPECT_EQ(pulrec->shotAlignment, 0);
    EXPECT_EQ(pulrec->alignedShots, nullptr);
    EXPECT_TRUE(notices.releaseSharedBuffer);

    // An end position outside the file is damage.
    const QByteArray beyond = withBlocks([](platform::BinaryWriter& w, qint64) {
        w.i32(1);
        // 2^30 lies far beyond the file's end. The load has to fail without making a record, so
        // alignedShots stays null.
        w.u64(1u << 30);
        w.i32(0);
        w.i32(0);
        w.i32(0);
    });
    EXPECT_EQ(v.file().LoadBytes(beyond), BScanFile::ReadFailed);
    EXPECT_EQ(pulrec->alignedShots, nullptr);
}

TEST_F(BScanFileTest, PitchCatchFileDescribesTheSelectedShot)
{
    View v;
    fill(v);
    setParam(*v.setup, CFocalLawStraight::IdPulserMode, 1.0f);
    setParam(*v.setup, CFocalLawStraight::IdEmitStart, 5.0f);
    setParam(*v.setup, CFocalLawStraight::IdRcvStart, 7.0f);
    // Shot 2 is the third. The starts 5 and 7 come back as 3 and 5, still 2 apart, because the
    // file describes the selected shot and not the values set above.
    v.view.selectedShot = 2;
    View b;
    ASSERT_EQ(b.file().LoadBytes(v.file().Serialize(0.0f, nullptr)), BScanFile::Loaded);
    EXPECT_FLOAT_EQ(paramValue(*b.setup, CFocalLawStraight::IdEmitStart), 3.0f);
    EXPECT_FLOAT_EQ(paramValue(*b.setup, CFocalLawStraight::IdRcvStart), 5.0f);
}

TEST_F(BScanFileTest, AFailedSaveSaysWhyAndKeepsTheOldFile)
{
    View v;
    fill(v);
    QString error;
    EXPECT_FALSE(v.file().Save(path("missing/folder.sab"), 0.0f, nullptr, &error));
    EXPECT_FALSE(error.isEmpty());
    // A directory standing where the file should go stays as it was.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("taken.sab")));
    error.clear();
    EXPECT_FALSE(v.file().Save(path("taken.sab"), 0.0f, nullptr, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo(path("taken.sab")).isDir());

    // A full disk (a file-size limit) fails the save and keeps the bytes
    // that were there.
    const QString previous = path("previous.sab");
    {
        QFile f(previous);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("previous bytes");
    }
    error.clear();
    {
        // 16 bytes hold the 14 already there but not a B-scan file, whose header alone takes 16.
        // The limit ends with the block, before the file is read back.
        testsupport::ScopedFileSizeLimit full(16);
        EXPECT_FALSE(v.file().Save(previous, 0.0f, nullptr, &error));
    }
    EXPECT_FALSE(error.isEmpty());
    QFile f(previous);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // A save that opened the target itself for writing would have emptied it; the old content has
    // to survive until the new one is complete.
    EXPECT_EQ(f.readAll(), QByteArray("previous bytes"));
}
