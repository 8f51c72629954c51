/*
 * Tests a parameter set, its byte and registry storage, and a directory that finds parameters by
 * id. fill() gives a set four slots of which the first three are initialised, so the last one
 * shows how an inactive record behaves. The tests change values through the set, then read them
 * back from the records, from the hook log, or from a second set that loaded what the first one
 * stored. Loading is strict about length but lenient about content: short data is refused as a
 * whole, while out-of-range content is pulled into the record's domain.
 */
#include "ParamTestSupport.h"

#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"
#include "platform/RegKey.h"
#include "platform/RegistryStore.h"
#include "setup/ParamDirectory.h"

#include <gtest/gtest.h>

using namespace paramtest;
using namespace setup;

namespace {

const float kSteps[] = {0.5f, 1.0f, 5.0f};
const float kOne[] = {1.0f};

// Four records: numeric with a step choice, a list, numeric with a single
// step, and one left inactive.
void fill(LoggingSet& set)
{
    // The slots must exist before GetParam can be used. Slot 3 never gets an Init, so it keeps
    // kind -1, value 0 and no id.
    set.SetParamCount(4);
    // Step index 1 selects 1.0 from kSteps, so one increase takes 20 to 21. One NextStepSize moves
    // to index 2, which several tests use to tell a transferred step from the initial one.
    set.GetParam(0)->Init(numericDef(0, 1001, 0.0f, 100.0f, kSteps, 3, 20.0f, 1));
    set.GetParam(1)->Init(listDef(1, 1002, {"Off", "On", "Auto"}, 1.0f));
    set.GetParam(2)->Init(numericDef(2, 1003, -10.0f, 10.0f, kOne, 1, 0.0f, 0, 2));
}

TEST(ParamSet, HooksRunInOrderAndTheVetoStopsOnlyTheChange)
{
    LoggingSet set;
    fill(set);
    set.IncreaseParam(0);
    // With the veto on, both hooks and NotifyParam still run, but the value stays at 21.
    set.veto = true;
    set.DecreaseParam(0);
    EXPECT_EQ(set.log, (std::vector<std::string>{
                           "BeforeIncrease 0 value=20", "AfterIncrease 0 old=20", "NotifyParam 1001 value=21",
                           "BeforeDecrease 0 value=21", "AfterDecrease 0 old=21", "NotifyParam 1001 value=21"}));

    // SetParamValue picks the hooks by direction; an index outside the set
    // and a record without an id do not reach NotifyParam.
    set.veto = false;
    set.log.clear();
    set.SetParamValue(0, 50.0f);
    // Setting the same value is not an increase, so it goes through the decrease hooks and is
    // still notified. Index 9 on the next line leaves no trace in the log at all.
    set.SetParamValue(0, 50.0f);
    set.SetParamValue(9, 1.0f);
    set.IncreaseParam(3);
    EXPECT_EQ(set.log, (std::vector<std::string>{
                           "BeforeIncrease 0 value=21", "AfterIncrease 0 old=21", "NotifyParam 1001 value=50",
                           "BeforeDecrease 0 value=50", "AfterDecrease 0 old=50", "NotifyParam 1001 value=50",
                           "BeforeIncrease 3 value=0", "AfterIncrease 3 old=0"}));
}

TEST(ParamSet, ComparesWithinAThousandthAndCopiesRecords)
{
    LoggingSet a, b;
    fill(a);
    fill(b);
    // 0.0005 against 0 is inside the tolerance of 0.001; the 0.002 loaded below is outside it.
    b.GetParam(2)->LoadValue(0.0005f);
    EXPECT_TRUE(a.IsEqual(b));
    b.GetParam(2)->LoadValue(0.002f);
    EXPECT_FALSE(a.IsEqual(b));

    LoggingSet shorter;
    shorter.SetParamCount(3);
    EXPECT_FALSE(a.IsEqual(shorter));
    shorter.CopyFrom(a);   // different counts: nothing copied
    // Kind -1 shows that the record is still uninitialised, so the refused copy did not touch the
    // slots both sets have in common.
    EXPECT_EQ(shorter.GetParam(0)->GetKind(), -1);

    RecordingWindow win;
    b.GetParam(0)->AttachWindow(win.GetSafeHwnd());
    // Moves the step from 1 to 2, so that the copy has to carry the step index and the window
    // binding over as well as the value.
    b.GetParam(0)->NextStepSize();
    a.CopyFrom(b);
    EXPECT_TRUE(a.IsEqual(b));
    EXPECT_EQ(a.GetParam(0)->GetStepIndex(), 2);
    EXPECT_EQ(a.GetParam(0)->GetBoundWindow(), win.GetSafeHwnd());
    EXPECT_EQ(a.FindParam(1002), a.GetParam(1));
    EXPECT_EQ(a.FindParam(4711), nullptr);
    EXPECT_EQ(a.GetIntValue(2), 0);
}

TEST(ParamSet, SenderReachesRecordsMadeLater)
{
    RecordingSender sender;
    LoggingSet set;
    // The sender is set while the set is still empty, so SetParamCount has to hand it to the
    // records it creates. Init then sends the default 3, and the increase sends 4 as the second
    // entry.
    set.SetParamSender(&sender);
    set.SetParamCount(1);
    CParamDef def = numericDef(0, 1004, 0.0f, 10.0f, kOne, 1, 3.0f);
    def.sendToInstrument = 1;
    set.GetParam(0)->Init(def);
    set.IncreaseParam(0);
    ASSERT_EQ(sender.sent.size(), 2u);
    EXPECT_FLOAT_EQ(sender.sent[1].value, 4.0f);
}

TEST(ParamSet, CommonBodyRoundTripsAndRefusesShortData)
{
    LoggingSet a;
    fill(a);
    a.GetParam(0)->LoadValue(42.5f);
    a.GetParam(0)->NextStepSize();
    a.GetParam(1)->LoadValue(2.0f);
    a.GetParam(2)->LoadValue(-3.25f);

    platform::BinaryWriter withSteps;
    a.Store(1, withSteps);
    // i32 flag, f32 + i16 for each numeric record, f32 for the others.
    EXPECT_EQ(withSteps.data().size(), 4 + (4 + 2) + 4 + (4 + 2) + 4);

    LoggingSet b;
    fill(b);
    // Disabled on purpose: a successful load must enable the record again.
    b.GetParam(0)->SetEnabled(false);
    platform::BinaryReader r(withSteps.data());
    ASSERT_TRUE(b.Load(r, 1));
    EXPECT_TRUE(b.IsEqual(a));
    EXPECT_EQ(b.GetParam(0)->GetStepIndex(), 2);
    EXPECT_TRUE(b.GetParam(0)->IsEnabled());

    // Scan files store without steps: the step index stays.
    platform::BinaryWriter noSteps;
    // The body is now 20 bytes instead of 24. Load is given 1 in both cases, so it is the stored
    // flag that tells whether step indices follow the numeric values.
    a.Store(0, noSteps);
    EXPECT_EQ(noSteps.data().size(), 4 + 4 * 4);
    LoggingSet c;
    fill(c);
    platform::BinaryReader r0(noSteps.data());
    ASSERT_TRUE(c.Load(r0, 1));
    EXPECT_FLOAT_EQ(c.GetParam(0)->GetValue(), 42.5f);
    EXPECT_EQ(c.GetParam(0)->GetStepIndex(), 1);

    // Every prefix of the body is refused and leaves the set as it was.
    for (qsizetype n = 0; n < withSteps.data().size(); ++n) {
        // A fresh set for each length from 0 to 23. Even when record 0 is complete in the prefix
        // its value must remain 20, so nothing may be applied before the whole body has been read.
        LoggingSet d;
        fill(d);
        platform::BinaryReader rs(withSteps.data().left(n));
        EXPECT_FALSE(d.Load(rs, 1)) << n;
        EXPECT_FLOAT_EQ(d.GetParam(0)->GetValue(), 20.0f) << n;
        EXPECT_FLOAT_EQ(d.GetParam(2)->GetValue(), 0.0f) << n;
    }
}

TEST(ParamSet, CommonBodyClampsHostileValues)
{
    platform::BinaryWriter w;
    w.i32(1);
    w.f32(1e30f);        // numeric above its range
    w.i16(-7);           // step index below the table
    w.f32(99.0f);        // list item past the end
    // NaN compares false with both limits, so a plain range check would let it through. The record
    // ends at its default 0. The step index 300 after it becomes 0, the one entry of the table.
    w.f32(std::numeric_limits<float>::quiet_NaN());
    w.i16(300);
    w.f32(0.0f);

    LoggingSet set;
    fill(set);
    platform::BinaryReader r(w.data());
    ASSERT_TRUE(set.Load(r, 1));
    EXPECT_FLOAT_EQ(set.GetParam(0)->GetValue(), 100.0f);
    EXPECT_EQ(set.GetParam(0)->GetStepIndex(), 0);
    EXPECT_EQ(set.GetParam(1)->FormatValue(), "Auto");
    EXPECT_FLOAT_EQ(set.GetParam(2)->GetValue(), 0.0f);
    EXPECT_EQ(set.GetParam(2)->GetStepIndex(), 0);
}

class ParamRegistry : public ::testing::Test
{
protected:
    // Runs before each test, so values saved by one test are not there for the next one to load.
    void SetUp() override { platform::RegistryStore::current().resetToMemory(); }
    static constexpr char16_t Key[] = u"Software\\TARVEN\\Kelmora\\Test";
};

TEST_F(ParamRegistry, RoundTripsValueStepAndEnabledState)
{
    LoggingSet a;
    fill(a);
    a.GetParam(0)->LoadValue(37.5f);
    a.GetParam(0)->NextStepSize();
    a.GetParam(1)->LoadValue(0.0f);
    a.GetParam(2)->LoadValue(-2.25f);
    {
        platform::RegKey w;
        ASSERT_TRUE(w.create(Key));
        a.SaveToRegistry(w);
    }

    platform::RegKey r;
    ASSERT_TRUE(r.open(Key));
    // Value names are built from the id: P for a numeric record, L for a list, and the suffix Stp
    // for the step index. Numbers are stored as text without trailing zeros.
    QString text;
    ASSERT_EQ(r.queryString(u"P1001", text), platform::RegStatus::Ok);
    EXPECT_EQ(text, "37.5");
    ASSERT_EQ(r.queryString(u"L1002", text), platform::RegStatus::Ok);
    EXPECT_EQ(text, "0");
    ASSERT_EQ(r.queryString(u"P1003", text), platform::RegStatus::Ok);
    EXPECT_EQ(text, "-2.25");
    DWORD step = 0;
    EXPECT_EQ(r.queryDWord(u"P1001Stp", step), platform::RegStatus::Ok);
    EXPECT_EQ(step, 2u);
    EXPECT_FALSE(r.hasValue(u"P1003Stp"));   // a single step is not stored
    EXPECT_FALSE(r.hasValue(u"L1002Stp"));

    LoggingSet b;
    fill(b);
    for (int i = 0; i < 3; ++i)
        b.GetParam(i)->SetEnabled(false);
    RecordingWindow win;
    b.GetParam(0)->AttachWindow(win.GetSafeHwnd());
    // Attaching the window sends messages of its own, which must not be counted among those of the
    // load.
    win.log.clear();
    b.LoadFromRegistry(r);
    EXPECT_TRUE(b.IsEqual(a));
    EXPECT_EQ(b.GetParam(0)->GetStepIndex(), 2);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(b.GetParam(i)->IsEnabled()) << i;
    // Record 0 alone is bound, so these are its messages: value and flags first, then a refresh
    // and the flags again.
    EXPECT_EQ(win.messages(), (std::vector<UINT>{WM_PARAM_CHANGED, WM_PARAM_FLAGS_CHANGED,
                                                 WM_PARAM_REFRESH, WM_PARAM_FLAGS_CHANGED}));
}

TEST_F(ParamRegistry, BadStoredValuesAreClampedOrFallBackToTheDefault)
{
    {
        platform::RegKey w;
        ASSERT_TRUE(w.create(Key));
        w.setString(u"P1001", "250");
        // A negative index ends at step 0, not at the 2 that is set on the record before loading.
        w.setDWord(u"P1001Stp", 0x0001FFFF);   // low word -1
        w.setString(u"L1002", "7");
        w.setDWord(u"P1003", 5);                 // wrong type
    }
    LoggingSet set;
    fill(set);
    set.GetParam(0)->SetStepIndex(2);
    // 4 differs from the default 0, so the check after loading can tell a fallback to the default
    // from a value that was simply left alone.
    set.GetParam(2)->LoadValue(4.0f);
    platform::RegKey r;
    ASSERT_TRUE(r.open(Key));
    set.LoadFromRegistry(r);
    EXPECT_FLOAT_EQ(set.GetParam(0)->GetValue(), 100.0f);
    EXPECT_EQ(set.GetParam(0)->GetStepIndex(), 0);
    EXPECT_EQ(set.GetParam(1)->FormatValue(), "Auto");
    EXPECT_FLOAT_EQ(set.GetParam(2)->GetValue(), 0.0f);   // default

    // A general float parser would accept some of these, such as 1e3 or nan. Here each one must
    // give the default 20, not the 60 loaded beforehand.
    const char* garbage[] = {"", "abc", "12,5", "nan", "1e3"};
    for (const char* text : garbage) {
        {
            platform::RegKey w;
            ASSERT_TRUE(w.create(Key));
            w.setString(u"P1001", QString::fromLatin1(text));
            // The step was stored by the block above. Without this the record would load index 0
            // and the check for a kept index 1 would fail.
            w.deleteValue(u"P1001Stp");
        }
        set.GetParam(0)->LoadValue(60.0f);
        set.GetParam(0)->SetStepIndex(1);
        platform::RegKey again;
        ASSERT_TRUE(again.open(Key));
        set.GetParam(0)->LoadFromRegistry(again);
        EXPECT_FLOAT_EQ(set.GetParam(0)->GetValue(), 20.0f) << text;
        EXPECT_EQ(set.GetParam(0)->GetStepIndex(), 1) << text;   // missing step: kept
    }
}

TEST(ParamDirectoryTest, FindsTheFirstEntryById)
{
    LoggingSet a, b;
    fill(a);
    fill(b);
    ParamDirectory dir;
    for (int i = 0; i < a.GetParamCount(); ++i)
        dir.Register(&a, *a.GetParam(i));
    // The four slots of a, the inactive one included, took positions 0 to 3, so this entry gets 4.
    // Its id 1002 is already present; duplicates are accepted and Find returns the earlier one.
    EXPECT_EQ(dir.Register(&b, *b.GetParam(1)), 4);
    const ParamDirectoryEntry* e = dir.Find(1002);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->set, &a);
    EXPECT_EQ(ParamDirectory::Resolve(*e), a.GetParam(1));
    EXPECT_EQ(dir.Find(999), nullptr);
}

} // namespace
