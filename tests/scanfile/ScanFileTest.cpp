/*
 * Checks how C-scan files are written and read: a small scan is built in memory and saved, then
 * compared byte by byte, loaded back, or damaged on purpose and matched against the expected
 * result code. The fixture's makeSetup, makeVolume, fill and viewState supply the inputs. From
 * these, write yields sections 1 to 5 in memory, while save also appends the B-scan view block,
 * commits to scan.sxy and returns the bytes, so tests that load from disk call save first.
 * Settings live in an in-memory registry shared by the setups of a test and reset around it. Later
 * tests replace the thread start or the frame allocator to make saves and loads fail, wait or be
 * left behind.
 */
#include "bscan/BScanFile.h"
#include "bscan/BScanViewState.h"
#include "bscan/KrtShotBuffers.h"
#include "bscan/LegacySabFile.h"
#include "common/CLDBReader.h"
#include "common/VersionHeader.h"
#include "cscan/ScanRecorder.h"
#include "palette/CColorRepresentation.h"
#include "palette/CGainCorrManager.h"
#include "palette/PaletteFileCodec.h"
#include "platform/Messages.h"
#include "platform/MessageWindow.h"
#include "platform/RegKey.h"
#include "platform/RegistryStore.h"
#include "platform/Shortage.h"
#include "scanfile/ScanFile.h"
#include "setup/CFocalLawStraight.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CParamCollectionList.h"
#include "setup/CProbeStraight.h"
#include "setup/CPulrec.h"
#include "setup/CRaysManager.h"
#include "setup/CScanParamsKrt.h"
#include "setup/CShotsManager.h"
#include "support/HeldFrameBlock.h"
#include "support/NonRegularFiles.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <new>
#include <numeric>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr int Shots = 4;
constexpr int SamplesPerShot = 3;
// One frame holds the samples of all shots of a probe line: 4 x 3 = 12 samples, 24 bytes. Byte
// counts such as Total * 2 below rest on two bytes per sample.
constexpr int Total = Shots * SamplesPerShot;
// Day 7 and hour 9 are single digits, so the text shows both rules of the date format: the day is
// not padded, the hour is. Passed to the writers as their time, it also fixes the packed time in
// the stored item's header.
const QDateTime Clock(QDate(2024, 12, 7), QTime(9, 5));
const QString Date = QStringLiteral("7-Dec-2024 09:05");

// Records the load messages posted to the view's parent.
class ProgressWindow : public platform::MessageWindow
{
public:
    // Kept in order of arrival, so a test can tell the first message from the last as well as add
    // up the steps.
    struct Message { UINT message; WPARAM w; LPARAM l; };
    LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override
    {
        messages.push_back({message, w, l});
        return 0;
    }
    bool Ended() const
    {
        // The end of a load is a progress message whose w is -1. WPARAM is unsigned, so the value
        // is narrowed to int first; a -1 widened to WPARAM comes back as -1 that way.
        return std::any_of(messages.begin(), messages.end(), [](const Message& m) {
            return m.message == WM_LOAD_PROGRESS && static_cast<int>(m.w) == -1;
        });
    }
    std::size_t Steps() const
    {
        // A step message carries in w how many slots it covers, so the amounts are added up rather
        // than the messages counted: steps of 2, 2 and 1 make 5.
        std::size_t n = 0;
        for (const Message& m : messages)
            if (m.message == WM_PROGRESS_STEP)
                n += m.w;
        return n;
    }
    std::vector<Message> messages;
};

// Every shot's strongest sample becomes one peak echo at its sample's depth.
class PeakEvaluator : public cscan::ShotEvaluator
{
public:
    cscan::ShotRay PrepareShot(int) override
    {
        // The ray is the same for each shot and has a single point, which is enough because the
        // echoes below bring their own depth.
        cscan::ShotRay ray;
        ray.pointCount = 1;
        return ray;
    }
    int ExtractEchoes(int, const std::int16_t* samples, int count, EchoItem* items, int capacity) override
    {
        // Without a sample there is no maximum to take, and without room there is nowhere to put
        // the echo, so both cases report no echo.
        if (count < 1 || capacity < 1)
            return 0;
        // max_element returns the first of equal samples, so a tie goes to the lower index. For
        // the samples 100, 101, 102 the index is 2, which gives an echo of amplitude 102 at depth
        // 20.
        const int best = static_cast<int>(std::max_element(samples, samples + count) - samples);
        items[0] = EchoItem{static_cast<float>(samples[best]), static_cast<std::int16_t>(best), EchoItem::Peak,
                            static_cast<float>(best * 10), 0.0f};
        return 1;
    }
};

// These readers take a byte offset and check nothing: the whole value must lie inside the array.
// The offset need not be aligned, which matters because texts of odd length shift the fields
// behind them.
std::int32_t i32At(const QByteArray& b, qsizetype at)
{
    return qFromLittleEndian<std::int32_t>(b.constData() + at);
}
std::int16_t i16At(const QByteArray& b, qsizetype at)
{
    return qFromLittleEndian<std::int16_t>(b.constData() + at);
}
float f32At(const QByteArray& b, qsizetype at)
{
    return qFromLittleEndian<float>(b.constData() + at);
}
void putI32(QByteArray& b, qsizetype at, std::int32_t v)
{
    // data() detaches a shared QByteArray, so patching a copy leaves the file bytes it was copied
    // from as they were.
    qToLittleEndian(v, b.data() + at);
}

// Where the parts of a written file lie, found from its item name.
struct Layout
{
    qsizetype item;          // the compressed size field
    qsizetype flags;         // the first slot flag
    qsizetype description;   // the 58-byte block behind the encoder name
    qsizetype extras;        // the extras flag
};

Layout layoutOf(const QByteArray& file, qsizetype slotCount)
{
    // Works from the item name outwards. In front of the name lie the 46-byte header and the
    // 4-byte size, in front of those 8 bytes per slot, then the 58-byte block. With 6 slots and
    // the name at offset 1000, the item is at 950, the flags at 902 and the description at 844.
    Layout l;
    const qsizetype name = file.indexOf("ASCANS");
    l.item = name - 4 - 46;
    l.flags = l.item - 8 * slotCount;
    l.description = l.flags - 58;
    // The size field counts everything behind itself: header, name and compressed data. The extras
    // flag follows directly, so this holds just for a file whose size field is intact.
    l.extras = l.item + 4 + i32At(file, l.item);
    return l;
}

class ScanFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The registry is moved to memory before any setup is made, so settings neither come from
        // the machine nor carry over from the test before.
        platform::RegistryStore::current().resetToMemory();
        ASSERT_TRUE(testsupport::LoadEnglish());
        ASSERT_TRUE(m_dir.isValid());
    }
    void TearDown() override
    {
        // A hook set by a test captures that test's locals by reference, so it must be gone before
        // another test could call it.
        SetVersionRefusalHook({});
        g_langDb.Clear();
        platform::RegistryStore::current().resetToMemory();
    }

    // A KRT setup of 4 shots of 3 samples; the post-processing page's setups
    // are stored scans and write the extras.
    static std::unique_ptr<CInstrumentSetup> makeSetup(int type = CInstrumentSetup::TypeKrt, bool storedScan = false,
                                                       bool inch = false)
    {
        // The unit is stored and the key closed before the setup is constructed. The value stays
        // in the registry afterwards, so each call writes it anew, 0 as well as 1, rather than
        // trusting what an earlier call left.
        platform::RegKey key;
        if (key.create(CInstrumentSetup::ProductKey()))
            key.setDWord(u"MeasUnit", inch ? 1 : 0);
        key.close();
        auto s = std::make_unique<CInstrumentSetup>(type, CInstrumentSetup::SubmodeStoredScan, storedScan ? 1 : 0,
                                                    false);
        // The count comes first, as it creates the shots whose lengths are then set. UpdateOffsets
        // comes last because it needs the final lengths.
        s->SetShotCount(Shots);
        for (int i = 0; i < Shots; ++i)
            s->GetShots()->SetShotLength(i, SamplesPerShot);
        s->GetShots()->UpdateOffsets();
        return s;
    }

    // rows x 9 columns: two probe lines of 4 shots and a partial one.
    static void makeVolume(ScanVolume& v, int rows = 3)
    {
        // Starting from a fresh volume drops frames and cells of an earlier use. The nonzero
        // origin and view start are there to be seen in the file, where a field left out or
        // swapped would otherwise read as zero.
        v = ScanVolume{};
        v.rows = static_cast<std::int16_t>(rows);
        v.columns = 9;
        v.depthCells = 30;
        v.extentX = static_cast<float>(rows) * 0.5f;
        v.stepX = 0.5f;
        v.extentY = 9.0f;
        v.stepY = 1.0f;
        v.extentDepth = 30.0f;
        v.stepDepth = 1.0f;
        v.originDepth = 2.5f;
        v.viewStartY = 1.5f;
        v.frames.resize(static_cast<std::size_t>(rows) * 2);
    }

    // Slot i holds samples i x 100 + j.
    static void fill(ScanVolume& v, const std::vector<int>& present)
    {
        // The indices in present must lie within the store, so makeVolume runs first. Slots not
        // named keep no samples and a present flag of 0.
        for (int i : present) {
            AScanSlot& s = v.frames[static_cast<std::size_t>(i)];
            s.samples = std::make_unique<std::int16_t[]>(Total);
            // Values differ between slots and between samples, so a frame that lands in the wrong
            // slot or is shifted by a sample shows up. In large stores the cast wraps: slot 328
            // starts at 32800, stored as -32736.
            for (int j = 0; j < Total; ++j)
                s.samples[j] = static_cast<std::int16_t>(i * 100 + j);
            s.present = 1;
            // Slots 0, 3, 6 and so on are marked copied, which lets a round trip show that this
            // flag is kept apart from present: slot 1 is present and not copied, slot 3 is both.
            s.copied = i % 3 == 0 ? 1 : 0;
        }
    }

    // The shot count has to match the setup's shot table, as the reader refuses a description that
    // differs from it. The gate values are all different, so that swapped fields are noticed.
    static cscan::ScanViewState viewState()
    {
        cscan::ScanViewState s;
        s.scanDate = Date;
        s.encoderName = QStringLiteral("Box 1");
        s.shots = Shots;
        s.flipped = 1;
        s.gateAStart = 4.5f;
        s.gateAWidth = 20.0f;
        s.gateAThreshold = 40;
        return s;
    }

    // Yields sections 1 to 5 in memory, with no view block behind them. ReadScanFile accepts these
    // bytes as they are, so tests of the sections alone need no file on disk.
    static QByteArray write(const CInstrumentSetup& setup, const ScanVolume& v, const cscan::ScanViewState& s)
    {
        platform::BinaryWriter out;
        QString error;
        EXPECT_TRUE(cscan::WriteScanFile(out, setup, v, s, &error, Clock)) << error.toStdString();
        return out.data();
    }

    // Saved as the pages save: sections 1 to 5, then the B-scan view block
    // and the commit. Returns the file's bytes.
    QByteArray save(const CInstrumentSetup& setup, const ScanVolume& v, const cscan::ScanViewState& s,
                    const bscan::BScanViewState& bview = {}, int bscanShots = Shots)
    {
        QString error;
        // The name is the same for every call in a test, so a second save replaces the first file,
        // and a test that loads scan.sxy gets what was saved last.
        auto out = cscan::SaveToFile(path("scan.sxy"), setup, v, s, &error, Clock);
        EXPECT_TRUE(out) << error.toStdString();
        // EXPECT_TRUE records the failure but goes on, so the null handle has to be caught here
        // before the commit uses it.
        if (!out)
            return {};
        EXPECT_TRUE(cscan::CommitScanFile(*out, setup, bscanShots, bview, &error)) << error.toStdString();
        QFile f(path("scan.sxy"));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }

    // Reads from memory and returns the result code. The setup is filled as well as the content,
    // so callers pass a fresh one for each read; current is the view state the page has at the
    // time of loading.
    static std::int16_t read(const QByteArray& bytes, CInstrumentSetup& setup, cscan::ScanFileContent& content,
                             const cscan::ScanViewState& current = {})
    {
        platform::BinaryReader in(bytes);
        return cscan::ReadScanFile(in, setup, current, content);
    }

    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    static void expectFramesEqual(const ScanVolume& a, const ScanVolume& b)
    {
        // A failed ASSERT leaves this helper and not the test that called it. The sizes are
        // compared first so that the loop can index both stores.
        ASSERT_EQ(a.frames.size(), b.frames.size());
        for (std::size_t i = 0; i < a.frames.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(a.frames[i].present, b.frames[i].present);
            EXPECT_EQ(a.frames[i].copied, b.frames[i].copied);
            // Both slots must agree on having samples before either is compared; a slot empty on
            // both sides is equal and has no bytes to look at.
            ASSERT_EQ(a.frames[i].samples != nullptr, b.frames[i].samples != nullptr);
            if (a.frames[i].samples) {
                EXPECT_EQ(0, std::memcmp(a.frames[i].samples.get(), b.frames[i].samples.get(), Total * 2));
            }
        }
    }

    // Made anew for each test and removed with its contents when the fixture goes, so files of one
    // test are not seen by the next.
    QTemporaryDir m_dir;
};

// ---------------------------------------------------------------- bytes

TEST_F(ScanFileTest, GoldenBytesOfATinyScan)
{
    // One row gives two slots, of which the second is filled. That is the smallest store that
    // shows both an absent and a present flag pair while leaving one 24-byte frame to compress.
    auto setup = makeSetup();
    ScanVolume v;
    makeVolume(v, 1);
    fill(v, {1});
    bscan::BScanViewState bview;
    bview.markerShown = 1;
    bview.selectedShot = 2;
    bview.dacNormalized = 0x00010001;
    cscan::ScanViewState state = viewState();
    state.scanDate = cscan::ScanDateText(Clock);
    const QByteArray file = save(*setup, v, state, bview);

    // The header is 12 bytes: the 4-byte mark, a 6-character name and a 2-byte version. The unit
    // flag follows at 12, the date length at 16 and the date at 18. The date has 16 characters and
    // a terminating zero, 17 bytes, so section 2 starts at 18 + 17 = 35.
    EXPECT_EQ(file.left(12), QByteArray("XVERDLCAXY\x02\x00", 12));
    EXPECT_EQ(i32At(file, 12), 0);
    EXPECT_EQ(i16At(file, 16), 17);
    EXPECT_EQ(file.mid(18, 17), Date.toLatin1() + QByteArray(1, '\0'));

    // Section 2 as the setup writes it (its palette block holds a file position).
    platform::BinaryWriter sections;
    // The first 35 bytes are put in front so that the writer stands at the same position as in the
    // file; the position stored in the palette block would differ otherwise.
    sections.raw(file.left(35));
    CParamCollectionList list;
    // The order of the collections is the order in the file. The casts give the braced list one
    // common element type, without which the loop would not compile.
    for (CParamCollection* c : {static_cast<CParamCollection*>(setup->GetProbe()), setup->GetPulrec(),
                                setup->GetMeasure(), setup->GetFocalLaw(),
                                static_cast<CParamCollection*>(setup->GetScanParams()),
                                setup->GetComponent(CInstrumentSetup::SlotRays)})
        list.Add(c);
    list.Write(sections);
    setup->GetGainCorrection()->WriteToFile(sections);
    setup->GetShots()->Store(sections);
    // Comparing the whole beginning of the file checks the order of list, gain correction and shot
    // table at once, and its length tells where the encoder name starts.
    EXPECT_EQ(file.left(sections.data().size()), sections.data());

    // Encoder name, then the 58-byte block and 8 bytes per slot.
    const Layout at = layoutOf(file, 2);
    const qsizetype name = sections.data().size();
    // The flag for a missing name is 0, then comes the length 6, which counts the five characters
    // of the name and its terminator. At two bytes each they take 12 bytes, so the next block
    // starts 2 + 2 + 12 = 16 bytes on.
    EXPECT_EQ(i16At(file, name), 0);
    EXPECT_EQ(i16At(file, name + 2), 6);
    // The literal is split before the 1 because a zero escape followed directly by that digit
    // would be read as one octal escape. The explicit length keeps the embedded zeros.
    EXPECT_EQ(file.mid(name + 4, 12), QByteArray("B\0o\0x\0 \0" "1\0\0\0", 12));
    EXPECT_EQ(at.description, name + 16);
    const qsizetype d = at.description;
    EXPECT_EQ(i16At(file, d), Shots);
    EXPECT_EQ(i32At(file, d + 2), 1);
    EXPECT_EQ(f32At(file, d + 6), 4.5f);
    EXPECT_EQ(f32At(file, d + 10), 20.0f);
    EXPECT_EQ(i16At(file, d + 14), 40);
    // In file order: the three extents, the three steps, the view starts in x and y, and the depth
    // origin. One row of 0.5 gives the first extent of 0.5. Nine floats from d + 16 end at d + 52,
    // where the three cell counts follow and fill the block to 58 bytes.
    const float floats[] = {0.5f, 9.0f, 30.0f, 0.5f, 1.0f, 1.0f, 0.0f, 1.5f, 2.5f};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(f32At(file, d + 16 + 4 * i), floats[i]) << i;
    EXPECT_EQ(i16At(file, d + 52), 1);
    EXPECT_EQ(i16At(file, d + 54), 9);
    EXPECT_EQ(i16At(file, d + 56), 30);
    // Each slot has two 32-bit flags, present and copied. Slot 0 is all zero; slot 1 is present,
    // and not copied because 1 is no multiple of 3.
    EXPECT_EQ(file.mid(at.flags, 16), QByteArray("\0\0\0\0\0\0\0\0\1\0\0\0\0\0\0\0", 16));

    // S = 46-byte header + "ASCANS" + raw deflate of the one present frame.
    const std::int32_t size = i32At(file, at.item);
    // The header has the form of a ZIP central directory entry. Its time field at offset 12 packs
    // the hour from bit 11 and the minute from bit 5: 09:05 gives 9 x 2048 + 5 x 32 = 18592.
    EXPECT_EQ(qFromLittleEndian<std::uint32_t>(file.constData() + at.item + 4), 0x02014B50u);
    EXPECT_EQ(qFromLittleEndian<std::uint16_t>(file.constData() + at.item + 4 + 12), 9 * 2048 + 5 * 32);
    const QByteArray deflated = file.mid(at.item + 4 + 52, size - 52);
    // The buffer has room for one sample more than a frame. Should the stream hold more than the
    // 24 bytes expected, total_out shows it instead of the output just stopping at a full buffer.
    std::vector<std::int16_t> inflated(Total + 1);
    z_stream zs{};
    // Negative window bits tell zlib to expect raw deflate data without its own header and
    // checksum; 15 is the largest window.
    ASSERT_EQ(inflateInit2(&zs, -15), Z_OK);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.constData()));
    zs.avail_in = static_cast<uInt>(deflated.size());
    zs.next_out = reinterpret_cast<Bytef*>(inflated.data());
    zs.avail_out = static_cast<uInt>(inflated.size() * 2);
    EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(zs.total_out, uLong(Total * 2));
    inflateEnd(&zs);
    EXPECT_EQ(0, std::memcmp(inflated.data(), v.frames[1].samples.get(), Total * 2));

    // The acquisition setup stores no extras, and the B-scan view block of
    // 22 bytes ends the file: shots, 2 bytes of the DAC flag, marker, shot,
    // flipped, flank, view state present 0.
    EXPECT_EQ(at.extras, file.size() - 4 - 22);
    EXPECT_EQ(i32At(file, at.extras), 0);
    const qsizetype b = at.extras + 4;
    EXPECT_EQ(i16At(file, b), Shots);
    // Two bytes of the 32-bit DAC flag are stored. The value has a 1 in both halves, and the low
    // half comes out as 01 00. The marker that follows at b + 4 shows that the upper half was not
    // written.
    EXPECT_EQ(file.mid(b + 2, 2), QByteArray("\x01\x00", 2));
    EXPECT_EQ(i32At(file, b + 4), 1);
    EXPECT_EQ(i16At(file, b + 8), 2);
    EXPECT_EQ(i32At(file, b + 18), 0);
}

// The date stays English under another locale.
TEST_F(ScanFileTest, ScanDateIsEnglishWhateverTheLocale)
{
    // Takes the default locale as it is now, to be put back at the end. The checks in between are
    // EXPECT and do not leave the test, so the last line is reached even when one fails.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(cscan::ScanDateText(QDateTime(QDate(2025, 5, 17), QTime(23, 59))), QStringLiteral("17-May-2025 23:59"));
    EXPECT_EQ(cscan::ScanDateText(Clock), Date);
    QLocale::setDefault(previous);
}

// The name in the header follows the setup's type. It has six characters here too, so the version
// stays at offset 10 and the header at 12 bytes.
TEST_F(ScanFileTest, LinearKrtFilesAreNamedDlclxy)
{
    auto setup = makeSetup(CInstrumentSetup::TypeKrtLinear);
    ScanVolume v;
    makeVolume(v);
    EXPECT_EQ(write(*setup, v, viewState()).left(12), QByteArray("XVERDLCLXY\x02\x00", 12));
}

// ---------------------------------------------------------------- round trips

TEST_F(ScanFileTest, EmptyScanStoresAnEmptyItemAndLoads)
{
    auto setup = makeSetup();
    ScanVolume v;
    makeVolume(v);
    const QByteArray file = write(*setup, v, viewState());
    const Layout at = layoutOf(file, 6);
    EXPECT_EQ(file.mid(at.flags, 48), QByteArray(48, '\0'));
    // With no frame present the item is still written: 46 bytes of header, 6 of name and 2 of data
    // make 54. The two bytes 03 00 are what raw deflate gives for empty input.
    EXPECT_EQ(i32At(file, at.item), 54);
    EXPECT_EQ(file.mid(at.item + 4 + 52, 2), QByteArray("\x03\x00", 2));

    auto loaded = makeSetup();
    cscan::ScanFileContent content;
    ASSERT_EQ(read(file, *loaded, content), cscan::ScanFileLoaded);
    expectFramesEqual(v, content.volume);
}

// Through files, on a worker, as the post-processing page loads: every
// second slot, or the first probe line never scanned. The frames come back
// to their store and rebuild the same cells; progress covers the store.
TEST_F(ScanFileTest, RoundTripThroughFilesKeepsEveryFrameInItsSlot)
{
    struct Case { const char* name; std::vector<int> present; };
    const Case cases[] = {
        {"every second slot", {0, 2, 4}},
        {"first probe line never scanned", {3, 4, 5}},
        {"all store", {0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto setup = makeSetup();
        ScanVolume v;
        makeVolume(v);
        fill(v, c.present);
        const cscan::ScanViewState state = viewState();
        save(*setup, v, state);

        // Declared before the loading handle, so the window is destroyed after it and can still
        // take what the load posts.
        ProgressWindow parent;
        cscan::ScanFileLoading loading =
            cscan::LoadFromFileAsync(path("scan.sxy"), makeSetup(), {}, parent.GetSafeHwnd());
        // Both conditions are waited for: the load's end and the arrival of its posted end message
        // are separate events, and the message checks below need the second.
        ASSERT_TRUE(testsupport::waitFor([&] { return loading.Ended() && parent.Ended(); }));
        // Take hands over reader, setup and error, after which the handle is no longer valid. The
        // raw setup pointer below stays usable as long as load lives.
        cscan::ScanFileLoad load = loading.Take();
        EXPECT_FALSE(loading.Valid());
        ASSERT_EQ(load.error, cscan::ScanFileLoaded);
        ASSERT_TRUE(load.reader);
        ASSERT_TRUE(load.setup);
        CInstrumentSetup* loaded = load.setup.get();
        // The reader stands at the B-scan view block, which ends the file.
        EXPECT_EQ(load.reader->in.bytesLeft(), 22);
        bscan::KrtShotBuffers shots;
        bscan::BScanViewState bview;
        EXPECT_EQ(cscan::ReadScanFileEnd(*load.reader, *loaded, shots, bview), cscan::ScanFileLoaded);
        EXPECT_EQ(shots.Count(), Shots);
        // The acquisition setup's view block holds no view state, so the thresholds and the leg
        // filter asserted here are defaults rather than values from the file.
        EXPECT_EQ(bview.thresholdEnd, 253);
        EXPECT_EQ(bview.thresholdIndex, 253);
        EXPECT_EQ(bview.legFilter, 0);

        const cscan::ScanFileContent& got = load.reader->content;
        expectFramesEqual(v, got.volume);
        EXPECT_EQ(got.state.scanDate, Date);
        EXPECT_EQ(got.state.encoderName, QStringLiteral("Box 1"));
        EXPECT_EQ(got.state.shots, Shots);
        EXPECT_EQ(got.state.flipped, 1);
        EXPECT_EQ(got.state.gateAStart, 4.5f);
        EXPECT_EQ(got.state.gateAWidth, 20.0f);
        EXPECT_EQ(got.state.gateAThreshold, 40);
        EXPECT_EQ(got.volume.rows, 3);
        EXPECT_EQ(got.volume.columns, 9);
        EXPECT_EQ(got.volume.originDepth, 2.5f);
        EXPECT_EQ(got.volume.viewStartY, 1.5f);

        ASSERT_FALSE(parent.messages.empty());
        EXPECT_EQ(parent.messages.front().message, UINT(WM_LOAD_PROGRESS));
        // The first message announces the whole store, 3 rows x 2 lines = 6 slots, whether or not
        // they hold frames.
        EXPECT_EQ(parent.messages.front().w, WPARAM(6));
        EXPECT_EQ(parent.messages.front().l, 2);
        // The steps add up to the last present slot plus one: 5 for slots 0, 2, 4, and 6 for the
        // other two cases. Empty slots in front of a frame count; those behind the last one do
        // not.
        EXPECT_EQ(parent.Steps(), std::size_t(c.present.back() + 1));
        EXPECT_EQ(parent.messages.back().message, UINT(WM_LOAD_PROGRESS));

        // The cells rebuilt from the loaded frames are those of the saved ones.
        PeakEvaluator evaluator;
        // The same steps run for the loaded and the saved volume. The layout has to be set before
        // the volume is allocated, and the cells exist before the images are rebuilt from the
        // frames.
        auto rebuilt = [&evaluator, &setup](ScanVolume& volume) {
            cscan::ScanRecorder rec(volume);
            rec.SetEvaluator(&evaluator);
            EXPECT_TRUE(rec.SetShotLayout(cscan::ShotLayout::FromShots(*setup->GetShots()), nullptr));
            EXPECT_TRUE(rec.AllocateVolume(nullptr));
            rec.RebuildImages();
            return volume.cells;
        };
        // Moving the volume out leaves the reader's content without its frames, so the comparisons
        // on got had to come before this line.
        ScanVolume mine = std::move(load.reader->content.volume);
        const std::vector<std::uint8_t> cells = rebuilt(mine);
        EXPECT_EQ(cells, rebuilt(v));
        // Two rebuilds without a single echo would compare equal as well; this makes sure that the
        // cells hold something else than NoEcho.
        EXPECT_NE(std::count(cells.begin(), cells.end(), ScanVolume::NoEcho), std::ptrdiff_t(cells.size()));

        // The loaded frames share one block: a slot given a frame of its
        // own, as the recorder makes them, and a slot emptied leave the
        // others' samples as they were, and each is freed its own way.
        std::vector<AScanSlot>& frames = mine.frames;
        AScanSlot& first = frames[std::size_t(c.present.front())];
        first.samples.reset(new std::int16_t[Total]());
        frames[std::size_t(c.present.back())].samples.reset();
        // Runs over the present slots between the first and the last, which were just replaced and
        // emptied. For slots 0, 2, 4 that is slot 2 alone; with the whole store filled it is slots
        // 1 to 4.
        for (std::size_t i = 1; i + 1 < c.present.size(); ++i) {
            const auto at = std::size_t(c.present[i]);
            EXPECT_EQ(0, std::memcmp(frames[at].samples.get(), v.frames[at].samples.get(), Total * 2)) << at;
        }
        EXPECT_EQ(first.samples[Total - 1], 0);
    }
}

// 9 columns of 4 shots: column 8 starts a third probe line that has no slot,
// so a frame recorded there is neither stored nor saved.
TEST_F(ScanFileTest, LastPartialProbeLineHasNoSlot)
{
    auto setup = makeSetup();
    ScanVolume v;
    makeVolume(v);
    cscan::ScanRecorder rec(v);
    ASSERT_TRUE(rec.SetShotLayout(cscan::ShotLayout::FromShots(*setup->GetShots()), nullptr));
    ASSERT_TRUE(rec.StartScan(nullptr));
    const std::vector<std::int16_t> frame(Total, 7);
    ASSERT_TRUE(rec.MergeFrame(0, 8, Total, frame.data()));
    EXPECT_EQ(rec.SlotCount(), 6);
    EXPECT_TRUE(std::none_of(v.frames.begin(), v.frames.end(), [](const AScanSlot& s) { return s.present; }));

    const QByteArray file = write(*setup, v, viewState());
    // The size 54 is that of an item without frames, which shows that nothing of the merged frame
    // reached the file.
    EXPECT_EQ(i32At(file, layoutOf(file, 6).item), 54);
}

// A scan the probe left half done: row 0 holds probe line 0, row 1 one
// frame between the lines (line 0's shots 2 and 3, line 1's shots 0 and 1),
// row 2 nothing. Rebuilt, saved and opened, what was never recorded stays
// absent and not scanned; a file whose slot holds a frame of zeros (as a
// rebuild once stored for every slot) opens with that slot not scanned.
TEST_F(ScanFileTest, WhatWasNeverRecordedStaysNotScannedThroughSaveAndOpen)
{
    auto setup = makeSetup();
    PeakEvaluator evaluator;
    ScanVolume v;
    makeVolume(v);
    cscan::ScanRecorder rec(v);
    rec.SetEvaluator(&evaluator);
    ASSERT_TRUE(rec.SetShotLayout(cscan::ShotLayout::FromShots(*setup->GetShots()), nullptr));
    ASSERT_TRUE(rec.StartScan(nullptr));
    std::vector<std::int16_t> frame(Total);
    // The samples run from 1 to 12, so no recorded shot consists of zeros and could be taken for
    // one that was never recorded.
    std::iota(frame.begin(), frame.end(), 1);
    ASSERT_TRUE(rec.MergeFrame(0, 0, Total, frame.data()));
    // A frame starting at column 2 covers columns 2 to 5 and so falls into two slots: columns 2
    // and 3 go to slot 1, columns 4 and 5 to slot 4. Each of them is present with half of its
    // shots recorded.
    ASSERT_TRUE(rec.MergeFrame(1, 2, Total, frame.data()));
    rec.RebuildImages();
    auto recordedCell = [](int row, int column) { return row == 0 ? column < 4 : row == 1 && column >= 2 && column < 6; };
    // A present slot does not make all of its columns recorded: slot 1 is present, yet columns 0
    // and 1 of row 1 must stay unscanned. That is why cells are checked below in addition to the
    // flags.
    const std::vector<int> present = {1, 1, 0, 0, 1, 0};   // slot row + line x 3

    const QByteArray file = save(*setup, v, viewState());
    const qsizetype flags = layoutOf(file, 6).flags;
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(i32At(file, flags + 8 * i), present[static_cast<std::size_t>(i)]) << "slot " << i;

    // Loads whatever scan.sxy holds at the time of the call, so each use follows a save. The
    // volume is moved out because the reader goes away when the lambda returns.
    auto open = [&](cscan::ScanFileContent& content) {
        auto loaded = makeSetup();
        std::int16_t error = cscan::ScanFileLoaded;
        auto reader = cscan::LoadFromFile(path("scan.sxy"), *loaded, {}, error);
        EXPECT_EQ(error, cscan::ScanFileLoaded);
        if (!reader)
            return false;
        content.volume = std::move(reader->content.volume);
        return true;
    };
    {
        cscan::ScanFileContent content;
        ASSERT_TRUE(open(content));
        ScanVolume& got = content.volume;
        cscan::ScanRecorder opened(got);
        opened.SetEvaluator(&evaluator);
        // A loaded volume brings its frames; layout, allocation and rebuild give it its cells, and
        // they have to be done in this order before cells are read.
        ASSERT_TRUE(opened.SetShotLayout(cscan::ShotLayout::FromShots(*setup->GetShots()), nullptr));
        ASSERT_TRUE(opened.AllocateVolume(nullptr));
        opened.RebuildImages();
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(got.frames[static_cast<std::size_t>(i)].present, present[static_cast<std::size_t>(i)]) << i;
        EXPECT_EQ(got.cells, v.cells);
        std::vector<std::int16_t> buf(Total);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 9; ++c) {
                SCOPED_TRACE(testing::Message() << "row " << r << " column " << c);
                // Three views of the same fact have to agree for each cell: the recorded test, the
                // NotScanned mark in the first depth cell, and whether the cursor can fetch a
                // frame, which returns a negative value where none was recorded.
                EXPECT_EQ(got.Recorded(r, c), recordedCell(r, c));
                EXPECT_EQ(got.Cell(r, c, 0) == ScanVolume::NotScanned, !recordedCell(r, c));
                EXPECT_EQ(opened.ReadCursorFrame(r, c, buf.data(), Total) >= 0, recordedCell(r, c));
            }
        }
    }

    // Row 2's first slot given a frame of zeros, saved and opened.
    AScanSlot& zeros = v.frames[2];
    zeros.samples.reset(new std::int16_t[Total]());
    zeros.present = 1;
    save(*setup, v, viewState());
    cscan::ScanFileContent content;
    ASSERT_TRUE(open(content));
    cscan::ScanRecorder opened(content.volume);
    opened.SetEvaluator(&evaluator);
    ASSERT_TRUE(opened.SetShotLayout(cscan::ShotLayout::FromShots(*setup->GetShots()), nullptr));
    ASSERT_TRUE(opened.AllocateVolume(nullptr));
    opened.RebuildImages();
    EXPECT_TRUE(content.volume.frames[2].present);
    for (int c = 0; c < 9; ++c) {
        EXPECT_FALSE(content.volume.Recorded(2, c)) << c;
        EXPECT_EQ(content.volume.Cell(2, c, 0), ScanVolume::NotScanned) << c;
    }
    // v.cells were built before the zero frame was added and not rebuilt since, so they still show
    // row 2 as not scanned, which is what the opened file has to give.
    EXPECT_EQ(content.volume.cells, v.cells);
}

// The setup is made as a stored scan, which is what makes the writer add the extras. The values
// are chosen so that neighbouring fields and successive records differ, because the test checks
// both the offsets in the file and the values after loading.
TEST_F(ScanFileTest, PostProcessingExtrasRoundTrip)
{
    auto setup = makeSetup(CInstrumentSetup::TypeKrt, true);
    ScanVolume v;
    makeVolume(v);
    fill(v, {1});
    cscan::ScanViewState state = viewState();
    state.recordedGain = 31.5f;
    state.cursorX = 120;
    state.cursorY = 44;
    state.cursorPlaced = 1;
    for (int i = 0; i < 6; ++i)
        state.markers[i] = {i % 2, 1.25f * i};
    state.depthWindowStart = 3.0f;
    state.depthWindowEnd = 17.5f;
    state.slice = SliceCursor{1, 2.0f, 3.0f, 4.0f};
    state.proportional = 1;
    for (int i = 0; i < 3; ++i) {
        auto r = std::make_unique<DefectRecord>();
        r->number = 1 + i;
        r->widthExtent = 2;
        r->lengthExtent = 1;
        r->area = 2.5f * (i + 1);
        r->maxAmplitude = 40.0f - i;
        r->meanAmplitude = 30.5f;
        r->depthStart = static_cast<std::int16_t>(i);
        r->depthEnd = static_cast<std::int16_t>(i + 4);
        r->widthStart = 3;
        r->widthEnd = 5;
        r->lengthStart = static_cast<std::int16_t>(i);
        r->lengthEnd = static_cast<std::int16_t>(i + 1);
        r->voxelCount = 7 * (i + 1);
        // The middle record alone is edited, so a flag read from the wrong record is noticed.
        r->edited = i == 1 ? 1 : 0;
        // The mark for new records is set here but comes out as 0 both in the file and after
        // loading: it is not kept by a save.
        r->isNew = 1;
        r->status = static_cast<std::int16_t>(i);
        state.defects.Append(std::move(r));
    }
    bscan::BScanViewState bview;
    bview.thresholdEnd = 120;
    bview.thresholdIndex = 100;
    bview.legFilter = 3;
    const QByteArray file = save(*setup, v, state, bview);

    // Slice cursor stored as mode, depth, y, x; then 46 bytes per defect,
    // then the B-scan view block with its view state: 28 bytes.
    const qsizetype extras = layoutOf(file, 6).extras;
    // Behind the flag of 4 bytes come the gain with 4, the cursor's three integers with 12, six
    // markers of 8 bytes with 48, the depth window with 8, the slice cursor with 14 and the
    // proportional flag with 4. The defect count therefore lies 94 bytes behind the start of the
    // extras.
    const qsizetype defects = extras + 4 + 4 + 12 + 48 + 8 + 14 + 4;
    EXPECT_EQ(i32At(file, defects), 3);
    EXPECT_EQ(file.size(), defects + 4 + 3 * 46 + 28);
    // The last 10 bytes are the view state: a 4-byte flag, now 1, and three 16-bit values. Those
    // three make the view block 28 bytes instead of 22.
    EXPECT_EQ(i32At(file, file.size() - 10), 1);
    EXPECT_EQ(i16At(file, file.size() - 6), 120);
    EXPECT_EQ(i16At(file, file.size() - 4), 100);
    EXPECT_EQ(i16At(file, file.size() - 2), 3);
    // The second record is looked at because a wrong record length would shift it, while the first
    // would still read correctly. With i = 1 it has number 2, area 2.5 x 2 = 5 and 7 x 2 = 14
    // voxels.
    const qsizetype second = defects + 4 + 46;
    EXPECT_EQ(i32At(file, second), 2);
    EXPECT_EQ(f32At(file, second + 8), 5.0f);
    EXPECT_EQ(i16At(file, second + 20), 1);
    EXPECT_EQ(i16At(file, second + 30), 2);
    EXPECT_EQ(i32At(file, second + 32), 14);
    EXPECT_EQ(i32At(file, second + 36), 1);
    EXPECT_EQ(i32At(file, second + 40), 0);
    EXPECT_EQ(i16At(file, second + 44), 1);
    EXPECT_EQ(i32At(file, extras), 1);
    EXPECT_EQ(i16At(file, extras + 4 + 4 + 12 + 48 + 8), 1);
    // The cursor is built as mode, x, y, depth but stored with the depth first. At offset 2 lies
    // the depth 4 and at offset 10 the x value 2, so the order in memory must not be used for the
    // file.
    EXPECT_EQ(f32At(file, extras + 4 + 4 + 12 + 48 + 8 + 2), 4.0f);
    EXPECT_EQ(f32At(file, extras + 4 + 4 + 12 + 48 + 8 + 10), 2.0f);

    auto loaded = makeSetup(CInstrumentSetup::TypeKrt, true);
    std::int16_t error = 0;
    auto reader = cscan::LoadFromFile(path("scan.sxy"), *loaded, {}, error);
    ASSERT_TRUE(reader) << error;
    bscan::KrtShotBuffers shots;
    bscan::BScanViewState gotView;
    // Called after the load and before the content is examined; it reads the view block, which the
    // load leaves for it, from the same open reader.
    ASSERT_EQ(cscan::ReadScanFileEnd(*reader, *loaded, shots, gotView), cscan::ScanFileLoaded);
    EXPECT_EQ(gotView.thresholdEnd, 120);
    EXPECT_EQ(gotView.thresholdIndex, 100);
    EXPECT_EQ(gotView.legFilter, 3);
    const cscan::ScanFileContent& content = reader->content;
    const cscan::ScanViewState& got = content.state;
    EXPECT_TRUE(content.extras);
    EXPECT_EQ(got.recordedGain, 31.5f);
    EXPECT_EQ(got.cursorX, 120);
    EXPECT_EQ(got.cursorY, 44);
    EXPECT_EQ(got.cursorPlaced, 1);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(got.markers[i].enabled, i % 2) << i;
        EXPECT_EQ(got.markers[i].value, 1.25f * i) << i;
    }
    EXPECT_EQ(got.depthWindowStart, 3.0f);
    EXPECT_EQ(got.depthWindowEnd, 17.5f);
    EXPECT_EQ(got.slice.mode, 1);
    EXPECT_EQ(got.slice.x, 2.0f);
    EXPECT_EQ(got.slice.y, 3.0f);
    EXPECT_EQ(got.slice.depth, 4.0f);
    EXPECT_EQ(got.proportional, 1);
    EXPECT_EQ(content.volume.viewStartY, 1.5f);
    ASSERT_EQ(got.defects.count(), 3);
    // Counts along with the records, so the loop also shows that the list keeps the order in which
    // they were appended.
    int i = 0;
    for (const DefectRecord& r : got.defects) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.number, 1 + i);
        EXPECT_EQ(r.area, 2.5f * (i + 1));
        EXPECT_EQ(r.maxAmplitude, 40.0f - i);
        EXPECT_EQ(r.meanAmplitude, 30.5f);
        EXPECT_EQ(r.depthStart, i);
        EXPECT_EQ(r.depthEnd, i + 4);
        EXPECT_EQ(r.widthStart, 3);
        EXPECT_EQ(r.widthEnd, 5);
        EXPECT_EQ(r.lengthStart, i);
        EXPECT_EQ(r.lengthEnd, i + 1);
        EXPECT_EQ(r.widthExtent, 2);
        EXPECT_EQ(r.lengthExtent, 1);
        EXPECT_EQ(r.voxelCount, 7 * (i + 1));
        EXPECT_EQ(r.edited, i == 1 ? 1 : 0);
        EXPECT_EQ(r.isNew, 0);
        EXPECT_EQ(r.status, i);
        ++i;
    }
}

// The file comes from an acquisition setup and has no extras, but is loaded into a stored scan's
// setup. The reader then has to fill the view state itself, from the current state, the file's own
// setup and fixed values.
TEST_F(ScanFileTest, FileWithoutExtrasLoadsTheViewDefaults)
{
    auto setup = makeSetup();
    setup->GetPulrec()->FindParam(CPulrec::IdGain)->LoadValue(24.0f);
    ScanVolume v;
    makeVolume(v);
    v.viewStartX = 2.0f;
    const QByteArray file = write(*setup, v, viewState());

    // Set to values that differ from the expected defaults, so a field that is simply left at its
    // current value can be told from one that is reset.
    cscan::ScanViewState current;
    for (int i = 0; i < 6; ++i)
        current.markers[i] = {1, 10.0f + i};
    current.cursorX = 5;
    current.slice.mode = 0;
    current.colorThreshold = 100;
    auto loaded = makeSetup(CInstrumentSetup::TypeKrt, true);
    cscan::ScanFileContent content;
    ASSERT_EQ(read(file, *loaded, content, current), cscan::ScanFileLoaded);
    const cscan::ScanViewState& got = content.state;
    EXPECT_FALSE(content.extras);
    for (int i = 0; i < 6; ++i) {
        // The markers are switched off, but their positions are taken over from the current state:
        // marker 2 keeps its value 12 while its enabled flag goes from 1 to 0.
        EXPECT_EQ(got.markers[i].enabled, 0) << i;
        EXPECT_EQ(got.markers[i].value, 10.0f + i) << i;
    }
    EXPECT_EQ(got.cursorX, -1);
    EXPECT_EQ(got.cursorY, -1);
    EXPECT_EQ(got.cursorPlaced, 0);
    EXPECT_EQ(got.slice.mode, 2);
    EXPECT_EQ(got.colorThreshold, 253);
    // The recorded gain is that of the pulser section in the file, set to 24 above.
    EXPECT_EQ(got.recordedGain, 24.0f);
    EXPECT_EQ(got.depthWindowStart, 2.5f);
    // The depth window covers the whole volume: it starts at the depth origin 2.5 and ends one
    // depth extent of 30 further, at 32.5.
    EXPECT_EQ(got.depthWindowEnd, 32.5f);
    EXPECT_EQ(got.proportional, 0);
    // The volume was written with a view start of 2 in x, yet 0 comes out, so without extras this
    // start is reset and not taken from the file.
    EXPECT_EQ(content.volume.viewStartX, 0.0f);
}

// The state still carries a name, but a nonzero flag means that none is read back. The shot count
// checked at the end lies directly behind, so it also shows that writer and reader agree on how
// many bytes the name takes.
TEST_F(ScanFileTest, NoEncoderNameFlagReadsNoName)
{
    auto setup = makeSetup();
    ScanVolume v;
    makeVolume(v);
    cscan::ScanViewState state = viewState();
    state.noEncoderName = 3;
    const QByteArray file = write(*setup, v, state);
    auto loaded = makeSetup();
    cscan::ScanFileContent content;
    ASSERT_EQ(read(file, *loaded, content), cscan::ScanFileLoaded);
    EXPECT_EQ(content.state.noEncoderName, 3);
    EXPECT_TRUE(content.state.encoderName.isEmpty());
    EXPECT_EQ(content.state.shots, Shots);
}

// ---------------------------------------------------------------- refusals

TEST_F(ScanFileTest, VersionOneFileGetsTheKrtCycleDefaults)
{
    auto setup = makeSetup();
    setup->GetFocalLaw()->FindParam(CFocalLawStraight::IdPulserMode)->LoadValue(0.0f);
    setup->GetFocalLaw()->FindParam(CFocalLawStraight::IdEmitAperture)->LoadValue(8.0f);
    ScanVolume v;
    makeVolume(v);
    const QByteArray v2 = write(*setup, v, viewState());

    // The same file as version 1 wrote it: no KRT cycle section. An aperture
    // of 8 lets the cycle 5..9 of the loading setup stand, were it not reset.
    auto sections = [&setup](bool krt) {
        // Builds section 2 with or without the KRT cycle part, in the same order as the writer.
        // The size with it tells how many bytes to cut out of the version 2 file.
        CParamCollectionList list;
        list.Add(setup->GetProbe());
        list.Add(setup->GetPulrec());
        list.Add(setup->GetMeasure());
        list.Add(setup->GetFocalLaw());
        if (krt)
            list.Add(setup->GetScanParams());
        list.Add(setup->GetComponent(CInstrumentSetup::SlotRays));
        platform::BinaryWriter w;   // the pulser's palette block holds a file position
        // Puts the section at position 35, where it stands in the file, so that the stored
        // position agrees; the filler is cut off again on return. The cycle part lies behind the
        // pulser, so leaving it out does not move the pulser.
        w.zeros(35);
        list.Write(w);
        return w.data().mid(35);
    };
    // Takes the header, unit and date from the version 2 file, then the shorter section, then
    // everything behind the longer one. Byte 10 is the low byte of the version and turns 2 into 1.
    QByteArray v1 = v2.left(35) + sections(false) + v2.mid(35 + sections(true).size());
    v1[10] = 1;

    auto loaded = makeSetup();
    // Values that differ from the defaults, so that the result 1 to 64 can only come from a reset
    // during the load. The end of 64 is also the probe's number of elements, checked last.
    loaded->GetScanParams()->FindParam(CScanParamsKrt::IdKrtCycleStart)->LoadValue(5.0f);
    loaded->GetScanParams()->FindParam(CScanParamsKrt::IdKrtCycleEnd)->LoadValue(9.0f);
    cscan::ScanFileContent content;
    ASSERT_EQ(read(v1, *loaded, content), cscan::ScanFileLoaded);
    EXPECT_EQ(loaded->GetScanParams()->GetCycleStart(), 1);
    EXPECT_EQ(loaded->GetScanParams()->GetCycleEnd(), 64);
    EXPECT_EQ(loaded->GetProbe()->GetIntValue(CProbeStraight::NumOfElem), 64);
}

// A newer version, in the header or in a block inside, is the page's to
// tell with the file's name: the header reader shows nothing itself. A file
// of another kind is that, whichever version wrote it.
TEST_F(ScanFileTest, NewerVersionIsLeftForThePageToTell)
{
    QStringList shown;
    // Collects whatever the version check would show to the user. The list has to stay empty over
    // all cases, since the result code is the way the page learns of it.
    SetVersionRefusalHook([&shown](VersionRefusal, const QString& text) { shown << text; });
    auto setup = makeSetup();
    auto linear = makeSetup(CInstrumentSetup::TypeKrtLinear);
    ScanVolume v;
    makeVolume(v);
    const QByteArray file = write(*setup, v, viewState());
    QByteArray newer = file;
    newer[10] = 3;
    QByteArray newerGain = file;
    const qsizetype gainAt = newerGain.indexOf("XVERGainC");
    ASSERT_GT(gainAt, 0);
    // The gain block carries a header of the same shape as the file's own, so its version is also
    // found 10 bytes behind the start of the mark.
    newerGain[gainAt + 10] = 99;
    struct Case { const char* name; QByteArray bytes; CInstrumentSetup* setup; std::int16_t expected; };
    // The last case has both a wrong name and a newer version. It expects the code for another
    // kind, which means that the name has to be checked before the version.
    const Case cases[] = {
        {"header", newer, setup.get(), cscan::ScanFileNewerVersion},
        {"gain correction block", newerGain, setup.get(), cscan::ScanFileNewerVersion},
        {"DLCAXY version 3 for type 60", newer, linear.get(), cscan::ScanFileOtherKind},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cscan::ScanFileContent content;
        EXPECT_EQ(read(c.bytes, *c.setup, content), c.expected);
    }
    EXPECT_TRUE(shown.isEmpty());
}

// The header, unit and block-name checks, each on a file of the other kind.
TEST_F(ScanFileTest, HeaderAndUnitChecks)
{
    auto mm = makeSetup();
    auto linear = makeSetup(CInstrumentSetup::TypeKrtLinear);
    // Building this setup leaves the unit in the registry at inches, and the file is written from
    // mm after that. The cases need the file in millimetres, so a setup has to go by the unit it
    // was built with.
    auto inch = makeSetup(CInstrumentSetup::TypeKrt, false, true);
    ScanVolume v;
    makeVolume(v);
    const QByteArray file = write(*mm, v, viewState());
    auto withInch = [&file](std::int32_t flag) {
        QByteArray b = file;
        putI32(b, 12, flag);
        return b;
    };
    struct Case { const char* name; QByteArray bytes; CInstrumentSetup* setup; std::int16_t expected; };
    // The first two cases differ in the mark: without it the file is of another kind, while a file
    // that has the mark but ends within the header is damaged. Of the unit flag, 0 and 1 are
    // compared with the program's unit, and 2 is accepted with either.
    const Case cases[] = {
        {"no XVER", file.mid(12), mm.get(), cscan::ScanFileOtherKind},
        {"header cut short", file.left(8), mm.get(), cscan::ScanFileDamaged},
        {"DLCAXY for type 60", file, linear.get(), cscan::ScanFileOtherKind},
        {"inches for a millimetre program", withInch(1), mm.get(), cscan::ScanFileInches},
        {"millimetres for an inch program", file, inch.get(), cscan::ScanFileMillimetres},
        {"inch flag 2 passes", withInch(2), mm.get(), cscan::ScanFileLoaded},
        {"inch flag 2 passes in inches", withInch(2), inch.get(), cscan::ScanFileLoaded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cscan::ScanFileContent content;
        EXPECT_EQ(read(c.bytes, *c.setup, content), c.expected);
    }
    std::int16_t error = 0;
    // A name without a file gives no reader and its own code; the setup passed in is not replaced.
    EXPECT_FALSE(cscan::LoadFromFile(path("missing.sxy"), *mm, {}, error));
    EXPECT_EQ(error, cscan::ScanFileUnreadable);
}

// Counts and frames that do not fit: error 2, and no end message.
TEST_F(ScanFileTest, DamagedScanDescriptionAndFramesAreRefused)
{
    auto setup = makeSetup();
    ScanVolume v;
    makeVolume(v);
    fill(v, {1, 2, 4});
    const QByteArray file = write(*setup, v, viewState());
    const Layout at = layoutOf(file, 6);
    // Replaces as many bytes as it is given, so the file keeps its length and the offsets in the
    // layout stay valid for each case.
    auto patched = [&file](qsizetype offset, QByteArray bytes) {
        QByteArray b = file;
        b.replace(offset, bytes.size(), bytes);
        return b;
    };
    auto i16 = [](std::int16_t x) { QByteArray b(2, '\0'); qToLittleEndian(x, b.data()); return b; };
    auto i32 = [](std::int32_t x) { QByteArray b(4, '\0'); qToLittleEndian(x, b.data()); return b; };
    auto f32 = [](float x) { QByteArray b(4, '\0'); qToLittleEndian(x, b.data()); return b; };
    const qsizetype d = at.description;
    struct Case { const char* name; QByteArray bytes; };
    // Each case breaks one agreement. Rows 4 would need 8 slots where the file has flags for 6.
    // The name length lies 14 bytes in front of the description. Flagging slot 0 makes the reader
    // expect 4 x 24 = 96 bytes where the data holds 72, and clearing slot 1 makes it 48. A deflate
    // stream starting with FF announces a block type that does not exist.
    const Case cases[] = {
        {"rows 0", patched(d + 52, i16(0))},
        {"rows negative", patched(d + 52, i16(-3))},
        {"more rows than flags", patched(d + 52, i16(4))},
        {"columns below the shot count", patched(d + 54, i16(3))},
        {"depth cells 0", patched(d + 56, i16(0))},
        {"shots unlike the shot table", patched(d, i16(3))},
        {"step 0", patched(d + 16 + 12, f32(0.0f))},
        {"extent NaN", patched(d + 16, f32(std::numeric_limits<float>::quiet_NaN()))},
        {"name longer than the file", patched(d - 14, i16(-1))},
        {"date longer than the file", patched(16, i16(-1))},
        {"absent slot flagged present: data ends early", patched(at.flags, i32(1))},
        {"present slot flagged absent: surplus data", patched(at.flags + 8, i32(0))},
        {"compressed size beyond the file", patched(at.item, i32(0x7FFFFFF0))},
        {"damaged deflate data", patched(at.item + 4 + 52, QByteArray("\xFF\xFF\xFF", 3))},
        {"extras flag cut", file.left(file.size() - 2)},
        {"extras announced but missing", patched(at.extras, i32(1))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgressWindow parent;
        platform::BinaryReader in(c.bytes);
        auto loaded = makeSetup();
        cscan::ScanFileContent content;
        EXPECT_EQ(cscan::ReadScanFile(in, *loaded, {}, content, parent.GetSafeHwnd()), cscan::ScanFileDamaged);
        // Posted messages arrive when the queue is pumped, so without this an end message could be
        // waiting unseen and the check below would pass for the wrong reason.
        testsupport::pump(std::chrono::milliseconds(1));
        EXPECT_FALSE(parent.Ended());
    }
}

// The B-scan view block ends the file: cut short or followed by more bytes,
// the file is refused by the load, before the page gives up its scan.
TEST_F(ScanFileTest, ViewBlockEndsTheFile)
{
    auto setup = makeSetup();
    ScanVolume v;
    makeVolume(v);
    fill(v, {0});
    const QByteArray file = save(*setup, v, viewState());
    struct Case { const char* name; QByteArray bytes; std::int16_t expected; };
    const Case cases[] = {
        {"whole", file, cscan::ScanFileLoaded},
        {"block cut", file.left(file.size() - 1), cscan::ScanFileDamaged},
        {"bytes after the block", file + QByteArray(1, '\0'), cscan::ScanFileDamaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile f(path("end.sxy"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        // Closed before the load, so that the bytes have left the write buffer and the reader sees
        // the file at its full length.
        f.close();
        auto loaded = makeSetup();
        std::int16_t error = 0;
        auto reader = cscan::LoadFromFile(path("end.sxy"), *loaded, {}, error);
        // For a refused file the result has to come from the load itself, with no reader returned.
        // For the whole file, reading the end has to succeed and to close the file.
        if (c.expected != cscan::ScanFileLoaded) {
            EXPECT_FALSE(reader);
            EXPECT_EQ(error, c.expected);
            continue;
        }
        ASSERT_TRUE(reader) << error;
        bscan::KrtShotBuffers shots;
        bscan::BScanViewState bview;
        EXPECT_EQ(cscan::ReadScanFileEnd(*reader, *loaded, shots, bview), c.expected);
        EXPECT_FALSE(reader->file.isOpen());
    }
}

// The defect list of a post-processing file. A record no writer produces,
// or a count that disagrees with the records before the view block, leaves
// the list out: the scan loads with all its frames and its view block, the
// file is not touched. Only a list that cannot be told apart from the view
// block refuses the file.
TEST_F(ScanFileTest, ADamagedDefectListIsLeftOutAndTheScanLoads)
{
    auto setup = makeSetup(CInstrumentSetup::TypeKrt, true);
    ScanVolume v;
    makeVolume(v);
    fill(v, {0, 3, 5});
    cscan::ScanViewState state = viewState();
    for (int i = 0; i < 2; ++i) {
        auto r = std::make_unique<DefectRecord>();
        // The ends lie exactly on the limits of the grid, 3 rows, 9 columns and 30 depth cells,
        // and are valid there. The cases below go one further, to 4, 10 and 31, and are not.
        r->lengthEnd = 3;
        r->widthEnd = 9;
        r->depthEnd = static_cast<std::int16_t>(30 - i);
        r->area = 4.5f;
        r->status = static_cast<std::int16_t>(i + 1);
        state.defects.Append(std::move(r));
    }
    bscan::BScanViewState bview;
    bview.thresholdEnd = 120;
    bview.thresholdIndex = 100;
    bview.legFilter = 3;
    const QByteArray file = save(*setup, v, state, bview);
    // Counted from the end: 28 bytes of view block, two records of 46 and the count itself with 4.
    // The assertion below makes sure that the patches hit the list and not something next to it.
    const qsizetype count = file.size() - 28 - 2 * 46 - 4;
    ASSERT_EQ(i32At(file, count), 2);
    const qsizetype second = count + 4 + 46;
    // Writes as many bytes as the type of the value has, so the casts in the cases choose the
    // field width. A plain 77 would write four bytes and spill over the end of the 16-bit status.
    auto patched = [&file](qsizetype at, auto value) {
        QByteArray b = file;
        qToLittleEndian(value, b.data() + at);
        return b;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { const char* name; QByteArray bytes; std::int16_t expected; bool leftOut; };
    // Offsets within the second record: area 8, mean amplitude 16, depth end 22, width start 24,
    // width end 26, length end 30, voxel count 32, edited 36, new mark 40, status 44. With one
    // record missing, 46 bytes remain in front of the view block, a whole record; with half a
    // record missing 69 remain, which is no multiple of 46, and the file is refused.
    const Case cases[] = {
        {"as written", file, cscan::ScanFileLoaded, false},
        {"area not a number", patched(second + 8, nan), cscan::ScanFileLoaded, true},
        {"mean amplitude not a number", patched(second + 16, nan), cscan::ScanFileLoaded, true},
        {"status 77", patched(second + 44, std::int16_t(77)), cscan::ScanFileLoaded, true},
        {"edited 5", patched(second + 36, std::int32_t(5)), cscan::ScanFileLoaded, true},
        {"new-run mark", patched(second + 40, std::int32_t(1)), cscan::ScanFileLoaded, true},
        {"voxel count negative", patched(second + 32, std::int32_t(-4)), cscan::ScanFileLoaded, true},
        {"rows past the grid", patched(second + 30, std::int16_t(4)), cscan::ScanFileLoaded, true},
        {"columns past the grid", patched(second + 26, std::int16_t(10)), cscan::ScanFileLoaded, true},
        {"depth past the grid", patched(second + 22, std::int16_t(31)), cscan::ScanFileLoaded, true},
        {"negative start", patched(second + 24, std::int16_t(-1)), cscan::ScanFileLoaded, true},
        {"count 1 of 2 records", patched(count, std::int32_t(1)), cscan::ScanFileLoaded, true},
        {"count 3 of 2 records", patched(count, std::int32_t(3)), cscan::ScanFileLoaded, true},
        {"count 0", patched(count, std::int32_t(0)), cscan::ScanFileLoaded, true},
        {"count negative", patched(count, std::int32_t(-1)), cscan::ScanFileLoaded, true},
        {"count huge", patched(count, std::int32_t(0x7FFFFFFF)), cscan::ScanFileLoaded, true},
        {"a record missing", file.left(second) + file.right(28), cscan::ScanFileLoaded, true},
        {"half a record missing", file.left(second + 23) + file.right(28), cscan::ScanFileDamaged, false},
        {"view block cut", file.left(file.size() - 1), cscan::ScanFileDamaged, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The inner block closes the file before it is loaded, which also writes out what is
            // still buffered.
            QFile f(path("damaged.sxy"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(f.write(c.bytes), c.bytes.size());
        }
        auto loaded = makeSetup(CInstrumentSetup::TypeKrt, true);
        std::int16_t error = cscan::ScanFileLoaded;
        auto reader = cscan::LoadFromFile(path("damaged.sxy"), *loaded, {}, error);
        std::int16_t result = error;
        // The result is that of the load if it gave no reader, and otherwise that of reading the
        // end. The view values are checked even where the list is left out, because a wrong guess
        // at the list's length would make them come from the wrong place.
        if (reader) {
            bscan::KrtShotBuffers shots;
            bscan::BScanViewState gotView;
            result = cscan::ReadScanFileEnd(*reader, *loaded, shots, gotView);
            if (result == cscan::ScanFileLoaded) {
                EXPECT_EQ(gotView.thresholdEnd, 120);
                EXPECT_EQ(gotView.thresholdIndex, 100);
                EXPECT_EQ(gotView.legFilter, 3);
            }
        }
        EXPECT_EQ(result, c.expected);
        if (result == cscan::ScanFileLoaded) {
            EXPECT_EQ(reader->content.defectsLeftOut, c.leftOut);
            // One bad record costs the whole list, so the count is 0 and not 1, although the first
            // record is intact.
            EXPECT_EQ(reader->content.state.defects.count(), c.leftOut ? 0 : 2);
            EXPECT_EQ(reader->content.state.proportional, state.proportional);
            expectFramesEqual(reader->content.volume, v);
        }
        QFile f(path("damaged.sxy"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.bytes) << "the file is left as it was";
    }

    // Sections 1 to 5 alone (no view block behind): a list cut short
    // cannot be read, a damaged record is left out.
    const QByteArray sections = file.left(file.size() - 28);
    cscan::ScanFileContent content;
    auto loaded = makeSetup(CInstrumentSetup::TypeKrt, true);
    EXPECT_EQ(read(sections.left(sections.size() - 10), *loaded, content), cscan::ScanFileDamaged);
    cscan::ScanFileContent leftOut;
    loaded = makeSetup(CInstrumentSetup::TypeKrt, true);
    QByteArray damagedSections = sections;
    // The offset found in the whole file still holds, as the view block was cut off behind the
    // list.
    qToLittleEndian(std::int16_t(77), damagedSections.data() + second + 44);
    EXPECT_EQ(read(damagedSections, *loaded, leftOut), cscan::ScanFileLoaded);
    EXPECT_TRUE(leftOut.defectsLeftOut);
    EXPECT_TRUE(leftOut.state.defects.empty());
}

// A file cut anywhere is damaged (too short for a header: of no kind), never
// loads.
TEST_F(ScanFileTest, FileCutAnywhereFails)
{
    auto setup = makeSetup(CInstrumentSetup::TypeKrt, true);
    ScanVolume v;
    makeVolume(v);
    fill(v, {0, 5});
    const QByteArray file = write(*setup, v, viewState());
    // Steps of 7 bytes visit cuts at changing places within the fields while keeping the number of
    // loads low. The length 0 is the one visited below 4, where there is no complete mark; 7
    // already has it and counts as damaged.
    for (qsizetype n = 0; n < file.size(); n += 7) {
        auto loaded = makeSetup();
        cscan::ScanFileContent content;
        const std::int16_t error = read(file.left(n), *loaded, content);
        EXPECT_EQ(error, n < 4 ? cscan::ScanFileOtherKind : cscan::ScanFileDamaged) << n;
    }
}

// ---------------------------------------------------------------- streaming

// Buffers of any size: frames split between calls arrive whole.
TEST_F(ScanFileTest, FramesSplitAcrossCallbackCalls)
{
    ScanVolume v;
    makeVolume(v);
    fill(v, {1, 2, 5});
    // One frame is 24 bytes and the three present ones make 72. Pieces of 1 and 5 split frames,
    // and 1 splits samples too; 24 matches a frame exactly, and 1000 takes everything in one call.
    for (std::size_t chunk : {std::size_t(1), std::size_t(5), std::size_t(24), std::size_t(1000)}) {
        SCOPED_TRACE(chunk);
        QByteArray stream;
        cscan::ZipFramesCallback source(v.frames, Total);
        for (;;) {
            std::vector<char> buffer(chunk);
            std::size_t given = 0;
            const report::SourceAnswer answer = source(buffer.data(), chunk, given);
            stream.append(buffer.data(), qsizetype(given));
            if (answer == report::SourceAnswer::Last)
                break;
            // An answer that is not the last has to fill the whole buffer; just the last may give
            // less. For pieces of 5 that is fourteen full calls and 2 bytes at the end.
            ASSERT_EQ(given, chunk);
        }
        ASSERT_EQ(stream.size(), 3 * Total * 2);

        std::vector<AScanSlot> store(v.frames.size());
        // The sink finds the target of the data by these flags, so they are set before it is
        // created. The samples are left empty for it to supply.
        for (std::size_t i = 0; i < store.size(); ++i)
            store[i].present = v.frames[i].present;
        cscan::UnzipFramesCallback sink(store, Total, 0);
        // As the inflater does: fill the room given, ask again once it is full.
        std::span<char> room;
        // A piece larger than the room left is refused rather than split. With pieces of 5, the
        // fifth takes the last 4 bytes of one frame and the first of the next, so the room has to
        // run on beyond a single frame for the test to pass.
        const auto feed = [&](const char* data, std::size_t n) {
            if (room.empty())
                room = sink.Room();
            if (n > room.size())
                return false;
            std::memcpy(room.data(), data, n);
            room = room.subspan(n);
            return sink.Filled(n);
        };
        for (qsizetype at = 0; at < stream.size(); at += qsizetype(chunk)) {
            EXPECT_FALSE(sink.Complete());
            ASSERT_TRUE(feed(stream.constData() + at, std::min<std::size_t>(chunk, std::size_t(stream.size() - at))));
        }
        EXPECT_TRUE(sink.Complete());
        // Once complete, the sink has to give no further room, so even one byte more is refused.
        // Filled is asked directly as well, as it must not accept bytes for which there was no
        // room.
        EXPECT_FALSE(feed("x", 1));
        EXPECT_FALSE(sink.Filled(1));
        for (std::size_t i = 0; i < store.size(); ++i) {
            ASSERT_EQ(store[i].samples != nullptr, v.frames[i].present != 0) << i;
            if (store[i].samples) {
                EXPECT_EQ(0, std::memcmp(store[i].samples.get(), v.frames[i].samples.get(), Total * 2)) << i;
            }
        }
    }
}

// ---------------------------------------------------------------- saving

// A full disk at any point of the save, or a handle dropped before the
// commit: no file is reported saved and the previous one stays.
TEST_F(ScanFileTest, FailedSaveLeavesThePreviousFile)
{
    auto setup = makeSetup();
    ScanVolume v;
    makeVolume(v, 200);
    // Every slot of 200 rows x 2 lines is filled, so the flags take 3200 bytes and the sections
    // grow large enough for the write to fail at quite different places.
    std::vector<int> all(400);
    std::iota(all.begin(), all.end(), 0);
    fill(v, all);
    const qint64 sections = write(*setup, v, viewState()).size();
    const QString target = path("kept.sxy");
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("previous scan");
    }
    // Checks the content and also the folder: a single entry means that the failed save left no
    // partly written file beside the old one.
    auto expectKept = [&] {
        QFile kept(target);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray("previous scan"));
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("kept.sxy")});
    };
    struct Case { const char* name; qint64 limit; bool sectionsWritten; };
    // The limits are file sizes. The sections end with the 4-byte extras flag, so 40 bytes before
    // their end lies within the compressed frames, and 10 bytes behind it lies within the 22-byte
    // view block, which is written by the commit.
    const Case cases[] = {
        {"in the slot flags", 2000, false},
        {"in the frames", sections - 40, false},
        {"in the view block", sections + 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The limit has to span both the save and the commit. It ends with this block,
            // together with the uncommitted handle, before the folder is looked at.
            testsupport::ScopedFileSizeLimit fullDisk(c.limit);
            QString error;
            auto out = cscan::SaveToFile(target, *setup, v, viewState(), &error, Clock);
            ASSERT_EQ(out != nullptr, c.sectionsWritten) << error.toStdString();
            if (out) {
                EXPECT_FALSE(cscan::CommitScanFile(*out, *setup, Shots, {}, &error));
            }
            EXPECT_FALSE(error.isEmpty());
        }
        expectKept();
    }

    {
        QString error;
        // The handle goes out of scope without a commit. All sections were written without error,
        // so this shows that it is the commit that replaces the old file.
        auto out = cscan::SaveToFile(target, *setup, v, viewState(), &error, Clock);
        ASSERT_TRUE(out) << error.toStdString();
    }
    expectKept();
}

// Memory that runs out while the frames are compressed, on the saving thread
// or on a block's own, ends the save with its reason: the previous file
// stays, and the scan, unchanged, saves and loads whole afterwards.
TEST_F(ScanFileTest, ASaveThatRunsOutOfMemoryFailsWithItsReason)
{
    auto setup = makeSetup();
    ScanVolume v;
    // 30000 rows x 2 lines are 60000 frames of 24 bytes, 1.44 million bytes. The row count has to
    // stay within 16 bits, so it could not grow much further.
    makeVolume(v, 30000);   // 1.4 MB of frames: two compression blocks
    std::vector<int> all(v.frames.size());
    std::iota(all.begin(), all.end(), 0);
    fill(v, all);
    const QString target = path("kept.sxy");
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("previous scan");
    }
    struct Case { const char* name; int block; bool onItsThread; };
    const Case cases[] = {
        {"no room to start the first block's thread", 0, false},
        {"no room for the first block's output", 0, true},
        {"no room to start the second block's thread", 1, false},
        {"no room for the second block's output", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int started = 0;
        // Stands in for the start of a compression thread and counts the calls. Blocks other than
        // the chosen one run as usual. For the chosen one it either throws at once on the saving
        // thread, or returns a future that holds the exception until the saver asks for the
        // result.
        const report::CompressorThreadStart start = [&](std::function<void()> work) {
            if (started++ != c.block)
                return std::async(std::launch::async, std::move(work));
            if (!c.onItsThread)
                throw std::bad_alloc();
            return std::async(std::launch::async, [] { throw std::bad_alloc(); });
        };
        QString error;
        EXPECT_FALSE(cscan::SaveToFile(target, *setup, v, viewState(), &error, Clock, start));
        // The text has to name the shortage of memory in both variants, so the exception must not
        // get lost on its way from the other thread.
        EXPECT_EQ(error, platform::ShortageText(platform::Shortage::Memory));
        QFile kept(target);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray("previous scan"));
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("kept.sxy")});
    }

    // The same setup and volume are used after four failed saves, which shows that none of them
    // altered the scan.
    auto loaded = makeSetup();
    cscan::ScanFileContent content;
    ASSERT_EQ(read(save(*setup, v, viewState()), *loaded, content), cscan::ScanFileLoaded);
    expectFramesEqual(v, content.volume);
}

// A load without its thread or without memory for the frames ends with its
// code, never with an exception; the same file then loads.
TEST_F(ScanFileTest, ALoadWithoutItsThreadOrMemoryEndsWithItsCode)
{
    auto setup = makeSetup();
    ScanVolume v;
    makeVolume(v);
    fill(v, {0, 2, 4});
    save(*setup, v, viewState());
    using Work = std::function<void()>;
    // The default resources. Each case replaces one of them and keeps the other, so the failure
    // comes from the place named.
    const cscan::ScanFileLoadResources own;
    struct Case { const char* name; cscan::ScanFileLoadResources resources; std::int16_t error; };
    const Case cases[] = {
        {"no thread",
         {[](Work) -> std::thread {
              throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
          },
          own.frameBlock},
         cscan::ScanFileNoThread},
        {"no room for the thread's state",
         {[](Work) -> std::thread { throw std::bad_alloc(); }, own.frameBlock},
         cscan::ScanFileNoMemory},
        {"no block for the frames", {own.launch, [](std::size_t) { return std::shared_ptr<char>(); }},
         cscan::ScanFileNoMemory},
        {"no room for the frames on the load's thread",
         {own.launch, [](std::size_t) -> std::shared_ptr<char> { throw std::bad_alloc(); }},
         cscan::ScanFileNoMemory},
        {"everything there", own, cscan::ScanFileLoaded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto setup = makeSetup();
        // Noted before the setup is moved into the load, so it can be compared with the one handed
        // back. This setup hides the outer one, which was used for saving.
        CInstrumentSetup* given = setup.get();
        cscan::ScanFileLoading loading =
            cscan::LoadFromFileAsync(path("scan.sxy"), std::move(setup), {}, 0, c.resources);
        ASSERT_TRUE(testsupport::waitFor([&] { return loading.Ended(); }));
        const cscan::ScanFileLoad load = loading.Take();
        EXPECT_EQ(load.error, c.error);
        // The setup comes back, loaded or not.
        EXPECT_EQ(load.setup.get(), given);
        ASSERT_EQ(load.reader != nullptr, c.error == cscan::ScanFileLoaded);
        if (load.reader)
            expectFramesEqual(v, load.reader->content.volume);
    }
}

// A name the operator gives that leads to no regular file (a named pipe
// would hold the reader in its open until a writer came) is refused by
// every reader of the operator's files at once, as a file that cannot be
// read, before anything is read from it. An empty file is told as empty
// (as cut short where the reader has no code of its own), not as a file of
// another kind; a 64 GiB sparse file, larger than any file of each kind,
// by its size before it is read (read whole, it took the memory).
TEST_F(ScanFileTest, ReadersOfTheOperatorsFilesRefuseANameThatIsNoFileAnEmptyOrAnOversizeFileAtOnce)
{
    // These objects are captured by reference in the table below, so they are declared before it
    // and live as long as it does. The files tried are refused, so sharing them between the
    // readers does no harm to the results.
    auto setup = makeSetup();
    bscan::KrtShotBuffers shots;
    bscan::BScanViewState bview;
    palette::PaletteWorkingCopy work;
    CColorRepresentation palette;
    QByteArray converted;
    const struct
    {
        const char* reader;
        const char* extension;
        std::function<int(const QString&)> load;
        int unreadable;
        int empty;
        int tooLarge;
    } readers[] = {
        {"C-scan file", "sxy",
         [&](const QString& p) {
             std::int16_t error = cscan::ScanFileLoaded;
             return cscan::LoadFromFile(p, *setup, {}, error) ? int(cscan::ScanFileLoaded) : int(error);
         },
         LoadUnreadable, LoadEmpty, LoadTooLarge},
        {"B-scan file", "sab", [&](const QString& p) { return int(bscan::BScanFile(*setup, shots, bview).Load(p)); },
         LoadUnreadable, LoadEmpty, LoadTooLarge},
        // Its one code for a file it cannot take, and one for a file cut short.
        {"older B-scan file", "sab",
         [&](const QString& p) { return int(bscan::LegacySabFile(*setup).Load(p, converted)); },
         bscan::LegacySabFile::WrongFile, bscan::LegacySabFile::Damaged, bscan::LegacySabFile::WrongFile},
        {"palette file", "qclr", [&](const QString& p) { return palette::ReadPaletteFile(p, work, palette); },
         LoadUnreadable, LoadEmpty, LoadTooLarge},
        {"colour table", "qctp", [&](const QString& p) { return palette::ReadPaletteFile(p, work, palette); },
         LoadUnreadable, LoadEmpty, LoadTooLarge},
        {"probe file", "prb", [&](const QString& p) { return setup->GetProbe()->LoadFromFile(p); },
         CBaseProbe::FileWrong, CBaseProbe::FileReadError, CBaseProbe::FileWrong},
    };
    for (const auto& r : readers) {
        SCOPED_TRACE(r.reader);
        const QString folder = path(r.reader);
        ASSERT_TRUE(QDir().mkpath(folder));
        const std::vector<testsupport::NonRegularName> names =
            testsupport::MakeNonRegularNames(folder, QString::fromLatin1(r.extension));
        ASSERT_EQ(names.size(), 4u);
        // In place before the first reader opens a name, because an open on a pipe without a
        // writer would block the test with no chance to step in afterwards.
        testsupport::PipeHangBreaker breaker(folder);
        for (const testsupport::NonRegularName& name : names) {
            SCOPED_TRACE(name.what);
            EXPECT_EQ(r.load(name.path), r.unreadable);
        }
        EXPECT_FALSE(breaker.Broke()) << "a reader hung on the named pipe";

        const QString empty = folder + QStringLiteral("/EMPTY.") + QLatin1String(r.extension);
        ASSERT_TRUE(testsupport::MakeSparseFile(empty, 0));
        EXPECT_EQ(r.load(empty), r.empty) << "an empty file";
        const QString big = folder + QStringLiteral("/BIG.") + QLatin1String(r.extension);
        // The cast comes before the shift: 64 shifted by 30 does not fit into a 32-bit int. Being
        // sparse, the file has this size without taking the space on the disk.
        ASSERT_TRUE(testsupport::MakeSparseFile(big, qint64(64) << 30));
        EXPECT_EQ(r.load(big), r.tooLarge) << "a 64 GiB file";
    }
}

// A load left behind before it has ended (its page ended) is not waited
// for: the worker goes on with what it owns and frees what it read where it
// ends.
TEST_F(ScanFileTest, ALoadLeftBehindIsNotWaitedForAndFreesWhatItRead)
{
    auto setup = makeSetup();
    ScanVolume v;
    makeVolume(v);
    fill(v, {0, 2, 4});
    save(*setup, v, viewState());
    // The two ways of leaving a load, an explicit Abandon and the handle's destructor, have to
    // behave alike.
    for (const bool dropped : {false, true}) {
        SCOPED_TRACE(dropped ? "handle dropped" : "Abandon");
        testsupport::HeldFrameBlock held;
        {
            cscan::ScanFileLoading loading = cscan::LoadFromFileAsync(path("scan.sxy"), makeSetup(), {}, 0,
                                                                      {platform::LaunchThread, held.Allocator()});
            // The worker is now held in its request for the frame block, so it is certain to be
            // unfinished when the handle goes.
            ASSERT_TRUE(testsupport::waitFor([&] { return held.Waiting(); }));
            if (!dropped) {
                loading.Abandon();
                EXPECT_FALSE(loading.Valid());
            }
        }
        // Back while the load still waits for its block.
        EXPECT_TRUE(held.Waiting());
        held.Release();
        EXPECT_TRUE(testsupport::waitFor([&] { return held.Freed(); }));
        EXPECT_FALSE(held.GaveUp());
    }
}

// The program ends while a load it left behind still runs: the settings
// store ends with the program's statics, and the load ends after it.
class ScanFileProgramEndTest : public ScanFileTest
{
protected:
    // The load left behind; never freed (it outlives the statics).
    static testsupport::HeldFrameBlock* s_left;

    static void releaseLeftLoad()
    {
        // The function is registered in the parent process as well, where no load was left behind
        // and there is nothing to wait for.
        if (!s_left)
            return;
        s_left->Release();
        // Polls for at most 20 seconds, so a load that does not free its block delays the end of
        // the process but does not hang it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!s_left->Freed() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    void SetUp() override
    {
        // Before the settings store is first used: the end of the program
        // runs this after the store's end (in the child, which runs this
        // test alone).
        std::atexit(&ScanFileProgramEndTest::releaseLeftLoad);
        ScanFileTest::SetUp();
    }
};

// Stays null until the test body sets it, which happens in the child process.
testsupport::HeldFrameBlock* ScanFileProgramEndTest::s_left = nullptr;

// A stored scan's setup left with a load writes no setting where it ends:
// when that is after the settings store's end, nothing uses what has ended.
TEST_F(ScanFileProgramEndTest, ALoadEndingAfterTheSettingsStoreTouchesNothingThatEnded)
{
    // The threadsafe style starts the test program anew for the child and runs this one test in
    // it. That gives it a fresh settings store, so the order in SetUp, exit function first and
    // store second, holds there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child leaves a held load behind and calls exit, which runs the handlers and destructors
    // in reverse order of registration: first the store ends, then releaseLeftLoad lets the worker
    // finish. _Exit skips both, so the codes 3 and 4 tell a failed preparation apart from a failed
    // ending. The output must also be free of the text with which the undefined behaviour
    // sanitizer reports an error.
    EXPECT_EXIT(
        {
            auto setup = makeSetup();
            ScanVolume v;
            makeVolume(v);
            fill(v, {0, 2, 4});
            save(*setup, v, viewState());
            // A stored scan's setup with a settings key of its own, as a page
            // reads into.
            auto stored = makeSetup(CInstrumentSetup::TypeKrt, true);
            if (stored->GetMainKey().isEmpty() || !stored->GetPalette())
                std::_Exit(3);
            s_left = new testsupport::HeldFrameBlock;
            cscan::ScanFileLoading loading = cscan::LoadFromFileAsync(path("scan.sxy"), std::move(stored), {}, 0,
                                                                      {platform::LaunchThread, s_left->Allocator()});
            if (!testsupport::waitFor([] { return s_left->Waiting(); }))
                std::_Exit(4);
            loading.Abandon();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), ::testing::Not(::testing::HasSubstr("runtime error")));
}

} // namespace
