/*
 * Exercises CInstrumentSetup as a whole: which components a type gets, where its values are read
 * from and written to, how shots and rays stay in step, and how setups join a session.
 * Construction already loads the stored values and may write them back, so the registry tests
 * prepare the keys first, then build a setup and look at both. Later tests run the software gain
 * curve over sample buffers and pass the parameter sections through CParamCollectionList. Setups
 * are kept in inner scopes where their destruction is part of the test or must come before that of
 * the session.
 */
#include "SetupTestSupport.h"

#include "link/CInstrumentSession.h"
#include "palette/CColorRepresentation.h"
#include "palette/CGainCorrManager.h"
#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"
#include "platform/RegKey.h"
#include "platform/UiContext.h"
#include "setup/CParamCollectionList.h"
#include "setup/CProbeStraight.h"
#include "setup/CRaysManager.h"
#include "setup/CScanParamsKrt.h"
#include "setup/CShotsManager.h"

#include <gtest/gtest.h>

using namespace setuptest;

namespace {

const QString General = QStringLiteral("Software\\TARVEN\\Kelmora\\Straight\\General");
const QString OldGeneral = QStringLiteral("Software\\TARVEN\\Kelmora\\Straight\\HLX4-6");
const QString GainName = QStringLiteral("P1037");

// Writes the gain without UpdatedData, so the key looks like one from an older layout.
void putGain(const QString& path, const char* value)
{
    platform::RegKey key;
    ASSERT_TRUE(key.create(path));
    key.setString(GainName, QString::fromLatin1(value));
}

// A missing key or value gives an empty string, so a comparison with the expected text fails
// instead of stopping the test.
QString readString(const QString& path, const QString& name)
{
    platform::RegKey key;
    QString v;
    if (key.open(path))
        key.queryString(name, v);
    return v;
}

bool hasValue(const QString& path, const char16_t* name)
{
    platform::RegKey key;
    return key.open(path) && key.hasValue(name);
}

using SetupObject = SetupTest;

} // namespace

TEST_F(SetupObject, ComponentsPerType)
{
    // Types 0 and 7 both get no parameter components, yet only 7 counts as another, unsupported
    // type. Types 6 and 60 both have rays and gain correction, but the KRT cycle belongs to 6 and
    // the two-row probe to 60.
    const struct { int type; bool base; bool krt; bool rays; bool gainCorr; bool twoRow; } cases[] = {
        {0, false, false, false, false, false},
        {5, true, false, false, false, false},
        {49, true, false, false, false, false},
        {6, true, true, true, true, false},
        {60, true, false, true, true, true},
        {7, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        CInstrumentSetup s(c.type, 0, 0, false);
        EXPECT_EQ(s.GetPulrec() != nullptr, c.base) << c.type;
        EXPECT_EQ(s.GetProbe() != nullptr, c.base) << c.type;
        EXPECT_EQ(s.GetFocalLaw() != nullptr, c.base) << c.type;
        EXPECT_EQ(s.GetScanParams() != nullptr, c.krt) << c.type;
        EXPECT_EQ(s.GetRays() != nullptr, c.rays) << c.type;
        EXPECT_EQ(s.GetGainCorrection() != nullptr, c.gainCorr) << c.type;
        // Slots 4 and 7 are empty for each type in the table.
        EXPECT_EQ(s.GetComponent(4), nullptr);
        EXPECT_EQ(s.GetComponent(7), nullptr);
        // The shot table and the palette exist even without components, and the table starts with
        // one shot.
        ASSERT_NE(s.GetShots(), nullptr);
        EXPECT_EQ(s.GetShots()->GetShotCount(), 1);
        ASSERT_NE(s.GetPalette(), nullptr);
        EXPECT_EQ(s.IsOtherType(), c.type == 7);
        EXPECT_EQ(s.IsUnsupported(), c.type == 7);
        if (c.base) {
            EXPECT_EQ(s.GetProbe()->IsTwoRow(), c.twoRow) << c.type;
            // The directory finds parameters of every component by id.
            EXPECT_EQ(s.FindParam(CProbeStraight::IdNumOfElem), s.GetProbe()->GetParam(CProbeStraight::NumOfElem));
            EXPECT_EQ(s.FindParam(1037), s.GetPulrec()->GetParam(FakePulrec::GainIndex));
            // An id whose component was not built is answered with null.
            EXPECT_EQ(s.FindParam(CScanParamsKrt::IdKrtCycleEnd) != nullptr, c.krt);
        }
    }
}

TEST_F(SetupObject, NoStoredSetupWritesTheDefaultsAtOnce)
{
    {
        platform::RegKey key;
        ASSERT_TRUE(key.create(u"Software\\TARVEN\\Kelmora\\Straight\\KRTScan"));
        key.setString(GainName, QStringLiteral("55"));   // no UpdatedData: not the current layout
    }
    CInstrumentSetup s(6, 0, 0, false);
    const QString key = QStringLiteral("Software\\TARVEN\\Kelmora\\Straight\\KRTScan");
    EXPECT_EQ(s.GetMainKey(), key);
    // Nothing was read: the key exists, but without UpdatedData its gain of 55 is ignored and the
    // default of 20 stands.
    EXPECT_EQ(s.GetLoadedKey(), "");
    EXPECT_FLOAT_EQ(s.GetPulrec()->GetParam(FakePulrec::GainIndex)->GetValue(), 20.0f);
    for (int i = 0; i < s.GetGainCorrection()->count(); ++i)
        EXPECT_EQ(s.GetGainCorrection()->ValueAt(static_cast<int16_t>(i)), 0.0f);
    // No save was called. The constructor itself has written the defaults and the UpdatedData
    // mark, so the next start accepts this key.
    platform::RegKey written;
    ASSERT_TRUE(written.open(key));
    DWORD updated = 0;
    EXPECT_EQ(written.queryDWord(u"UpdatedData", updated), platform::RegStatus::Ok);
    EXPECT_EQ(updated, 1u);
    EXPECT_EQ(readString(key, GainName), "20");
    EXPECT_EQ(readString(key, QStringLiteral("KrtCycleEnd")), "64");
    EXPECT_TRUE(written.hasValue(u"Fliped"));
    EXPECT_TRUE(written.hasValue(u"NumOfColors"));   // the palette beside them
}

TEST_F(SetupObject, OlderKeysAreReadOnceAndMigrated)
{
    putGain(OldGeneral, "33");
    {
        CInstrumentSetup s(5, 0, 0, false);
        EXPECT_FLOAT_EQ(s.GetPulrec()->GetParam(FakePulrec::GainIndex)->GetValue(), 33.0f);
        // The loaded key tells where the values came from, the main key where they are saved. They
        // differ only on this first start, when the old gain of 33 is copied to the new key.
        EXPECT_EQ(s.GetLoadedKey(), OldGeneral);
        EXPECT_EQ(s.GetMainKey(), General);
        EXPECT_EQ(readString(General, GainName), "33");
        EXPECT_TRUE(hasValue(General, u"UpdatedData"));
    }
    // The next start reads the new key and rewrites nothing.
    {
        platform::RegKey key;
        ASSERT_TRUE(key.open(General, platform::RegKey::Access::Write));
        // Rotated serves as a marker: if the second start wrote the key again, the value would be
        // back.
        key.deleteValue(u"Rotated");
        key.setString(GainName, QStringLiteral("35"));
    }
    // A different gain under the old key would show up as 12 if that key were still consulted.
    putGain(OldGeneral, "12");
    {
        CInstrumentSetup s(5, 0, 0, false);
        EXPECT_FLOAT_EQ(s.GetPulrec()->GetParam(FakePulrec::GainIndex)->GetValue(), 35.0f);
        EXPECT_EQ(s.GetLoadedKey(), General);
    }
    EXPECT_FALSE(hasValue(General, u"Rotated"));

    // The key's own "HLX4-6" sub-key comes before the older key.
    platform::RegistryStore::current().resetToMemory();
    putGain(OldGeneral, "33");
    // The reset store has no UpdatedData under the main key, so the search goes on to the older
    // places. Both hold a gain, and 44 shows which is tried first.
    putGain(General + QStringLiteral("\\HLX4-6"), "44");
    CInstrumentSetup s(5, 0, 0, false);
    EXPECT_FLOAT_EQ(s.GetPulrec()->GetParam(FakePulrec::GainIndex)->GetValue(), 44.0f);

    // Type 49 shares the key but has no older one.
    platform::RegistryStore::current().resetToMemory();
    putGain(OldGeneral, "33");
    // Type 49 would read 33 if it fell back to the old key as type 5 does; it gets the default of
    // 20.
    CInstrumentSetup t(49, 0, 0, false);
    EXPECT_FLOAT_EQ(t.GetPulrec()->GetParam(FakePulrec::GainIndex)->GetValue(), 20.0f);
}

TEST_F(SetupObject, CouplingSuffixOnTheMainKeyOnly)
{
    putGain(OldGeneral, "33");
    // Type 0 builds no components and so reads nothing yet. That leaves room to set coupling
    // before BuildComponents, which forms the main key from it.
    CInstrumentSetup s(0, 0, 0, false);
    s.coupling = 1;
    s.BuildComponents(5, 0);
    EXPECT_EQ(s.GetMainKey(), General + QStringLiteral("\\Coupling"));
    // The old key is searched without the suffix; only the migrated values go to the Coupling
    // sub-key.
    EXPECT_EQ(s.GetLoadedKey(), OldGeneral);
    EXPECT_FLOAT_EQ(s.GetPulrec()->GetParam(FakePulrec::GainIndex)->GetValue(), 33.0f);
    EXPECT_EQ(readString(General + QStringLiteral("\\Coupling"), GainName), "33");
}

TEST_F(SetupObject, StoredScanSetupsKeepTheirPaletteOnDestruction)
{
    {
        // A setup without components must leave the registry untouched on destruction, even when
        // it belongs to a stored scan.
        CInstrumentSetup empty(0, 5, 1, false);
    }
    EXPECT_FALSE(platform::RegistryStore::current().keyExists(u"Software"));

    auto* s = new CInstrumentSetup(6, 5, 1, false);
    // Changed after construction and not saved by the test, so 100 can reach the registry only
    // through the destructor.
    s->GetPalette()->NumOfColors = 100;
    delete s;
    EXPECT_EQ(readString(QStringLiteral("Software\\TARVEN\\Kelmora\\Straight\\KRTScan"), QStringLiteral("NumOfColors")),
              "100");
}

TEST_F(SetupObject, FlagsRoundTripThroughTheRegistry)
{
    {
        CInstrumentSetup s(5, 0, 0, false);
        s.flipped = 1;
        s.rotated = 1;
        s.GetPulrec()->GetParam(FakePulrec::GainIndex)->SetValue(41);
        s.SaveToRegistry(QString(), true);
        // Saving also makes the main key the loaded one, although this setup started from
        // defaults.
        EXPECT_EQ(s.GetLoadedKey(), General);
    }
    CInstrumentSetup s(5, 0, 0, false);
    EXPECT_EQ(s.flipped, 1);
    // Not set above, so it has to stay 0: the three flags are stored independently of each other.
    EXPECT_EQ(s.verticallyFlipped, 0);
    EXPECT_EQ(s.rotated, 1);
    EXPECT_FLOAT_EQ(s.GetPulrec()->GetParam(FakePulrec::GainIndex)->GetValue(), 41.0f);
}

TEST_F(SetupObject, ShotsRaysPointsAndPath)
{
    CInstrumentSetup s(6, 4, 0, false);
    // One call resizes both the shot table and the rays, so a shot and its ray share an index.
    s.SetShotCount(5);
    EXPECT_EQ(s.GetShots()->GetShotCount(), 5);
    EXPECT_EQ(s.GetRays()->GetRayCount(), 5);
    // An index outside 0 to 4 is clamped for both: 7 selects the last shot and -3 the first.
    s.SelectShot(7);
    EXPECT_EQ(s.GetShots()->GetCurrentShot(), 4);
    EXPECT_EQ(s.GetRays()->GetCurrentRay(), 4);
    s.SelectShot(-3);
    EXPECT_EQ(s.GetShots()->GetCurrentShot(), 0);
    EXPECT_EQ(s.GetRays()->GetCurrentRay(), 0);

    const std::int32_t points[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Two points give no table at all, and GetPoints is then null.
    s.SetPointTable(points, 2);
    EXPECT_EQ(s.GetPointCount(), 0);
    EXPECT_EQ(s.GetPoints(), nullptr);
    s.SetPointTable(points, 3);
    ASSERT_EQ(s.GetPointCount(), 3);
    // The input holds x, y and a third number for each point. The third is replaced by 0, so 7, 8,
    // 9 becomes 7, 8, 0.
    EXPECT_EQ(s.GetPoints()[2], (std::array<std::int32_t, 3>{7, 8, 0}));

    s.SetFilePath(QStringLiteral("C:\\TARVEN Kelmora\\scan\\weld.sab"), QString());
    EXPECT_EQ(s.GetFilePath(false), "weld.sab");
    EXPECT_EQ(s.GetFilePath(true), "C:\\TARVEN Kelmora\\scan\\weld.sab");
    // The file name is what follows the last separator, and both kinds of slash count.
    s.SetFilePath(QStringLiteral("/home/op/weld.sad"), QStringLiteral("x"));
    EXPECT_EQ(s.GetFilePath(false), "weld.sad");
}

TEST_F(SetupObject, LinkedSetupsMakeUpTheSessionsShotTable)
{
    // The session must exist before the setups, which look for it while being built.
    CInstrumentSession* session = CreateThreadSession();
    ASSERT_NE(session, nullptr);
    {
        CInstrumentSetup live(5, 0, 0, true);
        CInstrumentSetup loose(5, 0, 0, false);
        EXPECT_EQ(live.GetSession(), session);
        EXPECT_EQ(loose.GetSession(), nullptr);
        EXPECT_TRUE(live.IsLive());
        EXPECT_FALSE(loose.IsLive());
        // Only the live setup is linked. The loose one has no session, so its seven shots below do
        // not count.
        EXPECT_EQ(session->GetSetupCount(), 1);
        live.SetShotCount(3);
        loose.SetShotCount(7);
        EXPECT_EQ(session->GetTotalShots(), 3);
        {
            CInstrumentSetup stored(6, 5, 1, true);
            EXPECT_FALSE(stored.IsLive());   // a stored scan's setup never drives the instrument
            stored.SetShotCount(2);
            // A linked setup adds its shots to the total even when it is not live: 3 + 2 = 5. Its
            // destruction takes them out again.
            EXPECT_EQ(session->GetTotalShots(), 5);
        }
        EXPECT_EQ(session->GetSetupCount(), 1);
        EXPECT_EQ(session->GetTotalShots(), 3);

        // A copied table of another size is counted again at once.
        CShotsManager other;
        other.SetShotCount(4);
        // CopyFrom changes the size without going through SetShotCount of the setup, and the
        // session's total must still follow.
        live.GetShots()->CopyFrom(other);
        EXPECT_EQ(session->GetTotalShots(), 4);
    }
    EXPECT_EQ(session->GetSetupCount(), 0);
    DestroyThreadSession();

    // Setups of another context link into that context's session and are
    // never live.
    platform::UiContext pp(QStringLiteral("post-processing"));
    // Until the scope ends, the thread's current context is this one, so creating and destroying
    // the session both act on it and not on the main context.
    platform::UiContext::Scope scope(pp);
    CInstrumentSession* ppSession = CreateThreadSession();
    {
        CInstrumentSetup s(6, 5, 0, true);
        EXPECT_EQ(s.GetSession(), ppSession);
        EXPECT_FALSE(s.IsLive());
    }
    DestroyThreadSession();
}

// ---------------------------------------------------------------- software TCG

namespace {

// Gain curves apply only in DAC mode 2. Display 3 selects RF, where negative samples are scaled
// too, and 0 a rectified display.
class GainCurve : public SetupTest
{
protected:
    // A KRT setup of the live pages with the pulser/receiver in TCG mode.
    std::unique_ptr<CInstrumentSetup> make(int submode, bool rf)
    {
        auto s = std::make_unique<CInstrumentSetup>(6, submode, 0, false);
        s->GetPulrec()->GetParam(FakePulrec::DacModeIndex)->SetValue(2);
        s->GetPulrec()->GetParam(FakePulrec::DisplayIndex)->SetValue(rf ? 3 : 0);
        return s;
    }
    // Factor k at curve point k: a scaled sample tells which point it used.
    static std::vector<float> indexCurve()
    {
        std::vector<float> c(400);
        for (int k = 0; k < 400; ++k)
            c[static_cast<std::size_t>(k)] = static_cast<float>(k);
        return c;
    }
};

} // namespace

TEST_F(GainCurve, RayCurveSpreadsOverTheShot)
{
    auto s = make(4, true);
    s->SetShotCount(1);
    s->GetRays()->GetRay(0)->gainCurve = indexCurve();
    std::vector<std::int16_t> samples(200, 0);
    samples[100] = 50;
    samples[101] = 40;    // not above 40: unchanged
    samples[102] = -41;   // RF: below -40 is scaled
    samples[199] = 60;
    const std::uint16_t lengths[] = {200};
    const std::int32_t offsets[] = {0};
    // Sample i of a shot with n samples uses curve point round(i x 399 / (n - 1)), so the first
    // and last samples meet the ends of the curve whatever the shot's length.
    s->ApplyGainCurve(1, lengths, offsets, samples.data(), 200);
    EXPECT_EQ(samples[100], 50 * 201);   // round(100 x 399 / 199) = 201
    EXPECT_EQ(samples[101], 40);
    EXPECT_EQ(samples[102], -41 * 205);   // round(102 x 399 / 199) = 205
    EXPECT_EQ(samples[199], 60 * 399);

    // Rectified display leaves negative samples alone.
    auto r = make(4, false);
    r->GetRays()->GetRay(0)->gainCurve = indexCurve();
    std::vector<std::int16_t> neg{-50, -50, -50};
    const std::uint16_t three[] = {3};
    r->ApplyGainCurve(1, three, offsets, neg.data(), 3);
    EXPECT_EQ(neg, (std::vector<std::int16_t>{-50, -50, -50}));
}

TEST_F(GainCurve, OddShotsAndFramesAreSafe)
{
    auto s = make(4, false);
    s->SetShotCount(4);
    // Ray 3 is left without a curve on purpose.
    for (int i = 0; i < 3; ++i)
        s->GetRays()->GetRay(i)->gainCurve = indexCurve();
    // A factor of 2 at point 0 makes the single sample of shot 0 visible as 200. With one sample,
    // n - 1 is 0, so the spreading formula cannot be used there.
    s->GetRays()->GetRay(0)->gainCurve[0] = 2.0f;
    s->GetRays()->GetRay(2)->gainCurve[399] = 1000.0f;
    std::vector<std::int16_t> samples{100, 100, 100, 1000, 1000};
    // Shot 0: one sample (curve point 0); shot 1: starts beyond the frame;
    // shot 2: two samples, the second saturates; shot 3: no curve.
    const std::uint16_t lengths[] = {1, 10, 2, 1};
    // Shot 1 begins at the last sample, 4, and its ten samples would run past the five in the
    // frame, so it is skipped as a whole. Otherwise factor 0 would have cleared sample 4.
    const std::int32_t offsets[] = {0, 4, 2, 4};
    s->ApplyGainCurve(4, lengths, offsets, samples.data(), 5);
    // Sample 1 belongs to no shot. Shot 2 multiplies sample 2 by 0 and sample 3 by 1000, where
    // 1,000,000 is limited to 32767.
    EXPECT_EQ(samples, (std::vector<std::int16_t>{200, 100, 0, 32767, 1000}));
}

TEST_F(GainCurve, PulserCurveOutsideTheKrtPagesAndOnlyInTcgMode)
{
    auto s = make(0, false);
    FakePulrec* pulrec = pulrecOf(*s);
    // A constant factor of 2 tells the two sources apart: the ray's curve would turn the first
    // sample into 0, not 82.
    pulrec->tcg.fill(2.0f);
    s->GetRays()->GetRay(0)->gainCurve = indexCurve();   // not used in submode 0
    s->GetShots()->SetShotLength(0, 3);
    // ApplyGainCurveToShots takes lengths and offsets from the shot table, so the offsets are
    // renewed after a length has changed.
    s->GetShots()->UpdateOffsets();
    std::vector<std::int16_t> samples{41, 41, 41};
    s->ApplyGainCurveToShots(samples.data(), 3);
    EXPECT_EQ(samples, (std::vector<std::int16_t>{82, 82, 82}));

    pulrec->GetParam(FakePulrec::DacModeIndex)->SetValue(1);
    // 82 is above the threshold of 40 and would become 164 if the curve were still applied outside
    // mode 2.
    s->ApplyGainCurveToShots(samples.data(), 3);
    EXPECT_EQ(samples, (std::vector<std::int16_t>{82, 82, 82}));
}

// ---------------------------------------------------------------- parameter sections

namespace {

using Sections = SetupTest;

// The section data follows the order of the list, so writer and reader must add the same
// collections in the same order.
void fillList(CParamCollectionList& list, const CInstrumentSetup& s)
{
    list.Add(s.GetProbe());
    list.Add(s.GetPulrec());
    list.Add(s.GetScanParams());
    list.Add(s.GetRays());
}

} // namespace

TEST_F(Sections, VersionsFirstThenTheSectionsAndBack)
{
    CInstrumentSetup a(6, 5, 1, false);
    a.GetProbe()->SetName(QStringLiteral("P"));
    a.GetProbe()->SetWidth(50, true);
    a.GetPulrec()->GetParam(FakePulrec::GainIndex)->SetValue(31);
    a.GetScanParams()->SetCycleInc(3);
    a.SetShotCount(2);
    a.GetRays()->GetRay(1)->points = {RayPoint{1, 2, 0}};
    a.GetRays()->GetRay(1)->length = 9;

    CParamCollectionList list;
    fillList(list, a);
    platform::BinaryWriter w;
    ASSERT_TRUE(list.Write(w));
    // The versions of all four sections come first, 8 bytes together, and the probe's own data
    // begins right after them.
    platform::BinaryReader head(w.data());
    EXPECT_EQ(head.u16(), 4);   // probe
    EXPECT_EQ(head.u16(), 1);   // the stand-in pulser/receiver
    EXPECT_EQ(head.u16(), 1);   // KRT cycle
    EXPECT_EQ(head.u16(), 1);   // rays
    EXPECT_EQ(head.i32(), 0);   // the probe section, stored without steps

    CInstrumentSetup b(6, 5, 1, false);
    CParamCollectionList in;
    fillList(in, b);
    platform::BinaryReader r(w.data());
    ASSERT_EQ(in.Read(r), 1);
    EXPECT_TRUE(r.atEnd());
    EXPECT_EQ(b.GetProbe()->GetName(), "P");
    EXPECT_FLOAT_EQ(b.GetProbe()->GetWidth(), 50.0f);
    EXPECT_FLOAT_EQ(b.GetPulrec()->GetParam(FakePulrec::GainIndex)->GetValue(), 31.0f);
    EXPECT_EQ(b.GetScanParams()->GetCycleInc(), 3);
    ASSERT_EQ(b.GetRays()->GetRayCount(), 2);
    // Ray 0 was stored without points, and loading marks such a ray as invalid.
    EXPECT_EQ(b.GetRays()->GetRay(0)->invalid, 1);
    EXPECT_FLOAT_EQ(b.GetRays()->GetRayLength(1), 9.0f);
}

TEST_F(Sections, NewerOrDamagedSectionsAreRefused)
{
    CInstrumentSetup a(6, 5, 1, false);
    a.GetPulrec()->GetParam(FakePulrec::GainIndex)->SetValue(31);
    CParamCollectionList list;
    fillList(list, a);
    platform::BinaryWriter w;
    list.Write(w);

    QByteArray newer = w.data();
    // The versions are stored low byte first, so byte 0 alone turns the probe's 4 into 5.
    newer[0] = 5;   // probe section version 5
    const struct { const char* what; QByteArray data; } cases[] = {
        {"newer version", newer},
        {"short", w.data().left(w.data().size() - 3)},
        {"versions only", w.data().left(8)},
    };
    for (const auto& c : cases) {
        CInstrumentSetup b(6, 5, 1, false);
        CParamCollectionList in;
        fillList(in, b);
        platform::BinaryReader r(c.data);
        EXPECT_EQ(in.Read(r), 0) << c.what;
        if (std::string(c.what) == "newer version") {
            // The probe's version is refused before the pulser/receiver section is read, so the
            // gain keeps its default of 20 instead of the stored 31. The cut-off data is checked
            // only for the refusal.
            EXPECT_FLOAT_EQ(b.GetPulrec()->GetParam(FakePulrec::GainIndex)->GetValue(), 20.0f);
        }
    }
}
