/*
 * Tests the naming logic of a save dialog without showing one: a name is composed from prefix,
 * index, optional West or East suffix and extension, then changed by toggles, steps and
 * keystrokes. Each fixture test has its own temporary folder and registry store. opened() replays
 * the dialog's start in a fixed order, so files and stored values must be in place before it is
 * called. The last test checks the layout of the on-screen keys.
 */
#include "common/FileHelpers.h"
#include "common/SaveNameModel.h"
#include "common/SavePanelLayout.h"
#include "platform/RegKey.h"
#include "platform/RegistryStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using common::SaveNameModel;
using platform::RegistryStore;
using platform::RegKey;
using platform::RegStatus;

namespace {

void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

// A model opened on a folder, as the dialog opens it: settings read, first
// folder change, first paint.
class SaveName : public ::testing::Test
{
protected:
    // A fatal failure in SetUp also skips the test body, which would otherwise search a folder
    // that does not exist.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // The settings have to be read before the folder change, because that composes a name from
    // them. The first paint comes last, as it can replace the composed name again.
    SaveNameModel opened(const QString& proposed = QStringLiteral("DOC00012.doc"), const QString& standard = "DOC")
    {
        SaveNameModel m(QStringLiteral("doc"), proposed);
        m.SetStandardPrefix(standard);
        m.LoadNameSettings(store);
        m.OnFolderChange(dir.path());
        m.OnFirstPaint();
        return m;
    }

    // The model does not create this key when it saves, so a test that wants settings read or
    // stored has to call this first.
    void createSettingsKey()
    {
        RegKey key(store);
        ASSERT_TRUE(key.create(u"Software\\TARVEN"));
    }

    QTemporaryDir dir;
    RegistryStore store;
};

TEST(SaveNameModelPure, InitialPrefixIsTheProposedNameUpToItsFirstZero)
{
    // The first zero is taken as the start of the padded index. "B1230" therefore yields "B123",
    // and a name without any zero is returned whole, extension included.
    EXPECT_EQ(SaveNameModel::InitialPrefixOf("DOC00012.doc"), "DOC");
    EXPECT_EQ(SaveNameModel::InitialPrefixOf("report.doc"), "report.doc");
    EXPECT_EQ(SaveNameModel::InitialPrefixOf("B1230.bsc"), "B123");
    EXPECT_EQ(SaveNameModel::InitialPrefixOf("0001.x"), "");
}

TEST(SaveNameModelPure, StepDigitsAsText)
{
    struct Case { const char* digits; bool up; const char* expected; };
    // Stepping up may add a digit, stepping down keeps the width (10000 to 09999) and stops at
    // zero. An empty text counts as 0000. 18446744073709551616 is 2^64, one more than an unsigned
    // 64-bit integer holds.
    const Case cases[] = {
        {"0009", true, "0010"},
        {"9999", true, "10000"},
        {"0000", false, "0000"},
        {"0010", false, "0009"},
        {"10000", false, "09999"},
        {"", true, "0001"},
        {"", false, "0000"},
        // longer than any integer: stepped as text
        {"99999999999999999999999", true, "100000000000000000000000"},
        {"18446744073709551616", false, "18446744073709551615"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.digits) + (c.up ? " up" : " down"));
        EXPECT_EQ(common::StepDigits(QString::fromLatin1(c.digits), c.up), QString::fromLatin1(c.expected));
    }
}

TEST_F(SaveName, ComposesTheFirstFreeNameEveryTimeWithoutReservingIt)
{
    touch(dir.filePath("DOC00001.doc"));
    touch(dir.filePath("DOC00002.doc"));
    SaveNameModel m = opened();
    EXPECT_EQ(m.InitialPrefix(), "DOC");
    // The folder decides, not the proposed DOC00012: 1 and 2 are taken, so 3 is the first free
    // index.
    EXPECT_EQ(m.Name(), "DOC00003.doc");
    EXPECT_EQ(m.Compose("DOC"), "DOC00003.doc");
    EXPECT_EQ(m.Compose("DOC"), "DOC00003.doc");
    // The reserving form still hands the name out once.
    EXPECT_EQ(MakeUniqueFileName(dir.path(), u"DOC", u"doc"), dir.filePath("DOC00003.doc"));
    // No DOC00003 was written in between; the name is skipped because the call before handed it
    // out.
    EXPECT_EQ(MakeUniqueFileName(dir.path(), u"DOC", u"doc"), dir.filePath("DOC00004.doc"));
}

TEST_F(SaveName, FreeNameBesideManyNumberedFilesAndFolders)
{
    // Taken are 1 to 40, 41 as a folder, and 43. A search from the start must find the gap at 42,
    // and one starting at 43 must end at 44.
    for (int i = 1; i <= 40; ++i)
        touch(dir.filePath(QStringLiteral("DOC%1.doc").arg(i, 5, 10, QLatin1Char('0'))));
    QDir(dir.path()).mkdir("DOC00041.doc");  // a folder of that name is taken too
    touch(dir.filePath("DOC00043.doc"));
    EXPECT_EQ(FindFreeFileName(dir.path(), u"DOC", u"doc"), dir.filePath("DOC00042.doc"));
    EXPECT_EQ(FindFreeFileName(dir.path(), u"DOC", u"doc", 43), dir.filePath("DOC00044.doc"));
    EXPECT_EQ(FindFreeFileName(dir.filePath("missing"), u"DOC", u"doc", 7), dir.filePath("missing/DOC00007.doc"));
}

TEST_F(SaveName, MinimumIndexStartsTheSearch)
{
    createSettingsKey();
    {
        RegKey key(store);
        ASSERT_TRUE(key.open(u"Software\\TARVEN", RegKey::Access::Write));
        key.setDWord(u"UseMinIndex", 1);
        // The minimum is stored as text, while the switch beside it is a DWORD.
        key.setString(u"MinIndex", "50");
    }
    SaveNameModel m = opened();
    EXPECT_EQ(m.Name(), "DOC00050.doc");
    // Each setter composes the name anew at once; no further call is needed.
    m.SetUseMinIndex(false);
    EXPECT_EQ(m.Name(), "DOC00001.doc");
    m.SetUseMinIndex(true);
    // A fraction is rounded with halves upwards, 7.5 to 8, and the rounded number is what the
    // field shows.
    m.SetMinIndex(7.5);
    EXPECT_EQ(m.MinIndexText(), "8");
    EXPECT_EQ(m.Name(), "DOC00008.doc");
}

TEST_F(SaveName, StepIndexKeepsSuffixAndExtension)
{
    struct Case { const char* name; bool west; bool up; const char* expected; };
    const Case cases[] = {
        {"DOC0009.doc", false, true, "DOC0010.doc"},
        {"DOC9999.doc", false, true, "DOC10000.doc"},
        {"DOC0000.doc", false, false, "DOC0000.doc"},
        {"DOC0009.doc", true, true, "DOC0010_West.doc"},
        {"DOC0000.doc", true, false, "DOC0000_West.doc"},
        // no digits: they are added, the name is kept
        {"report.doc", false, true, "report0001.doc"},
        {"report.doc", true, true, "report0001_West.doc"},
        {"DOC99999999999999999999.doc", false, true, "DOC100000000000000000000.doc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.west ? " West" : "") + (c.up ? " up" : " down"));
        // Built directly instead of through opened(): stepping works on the name as it stands and
        // needs no folder.
        SaveNameModel m(QStringLiteral("doc"), QString::fromLatin1(c.name));
        m.SetName(QString::fromLatin1(c.name));
        // The suffix is put on before the step, so the digits have to be found in front of "_West"
        // and not at the end of the stem.
        if (c.west)
            m.ToggleWest();
        m.StepIndex(c.up);
        EXPECT_EQ(m.Name(), QString::fromLatin1(c.expected));
    }
}

TEST_F(SaveName, WestAndEastTakeAwayOnlyTheSuffixTheNameCarries)
{
    SaveNameModel m = opened();
    ASSERT_EQ(m.Name(), "DOC00001.doc");
    m.ToggleWest();
    EXPECT_EQ(m.Name(), "DOC00001_West.doc");
    m.ToggleEast();
    // The two suffixes exclude each other: switching East on takes West off and replaces its text.
    EXPECT_EQ(m.Name(), "DOC00001_East.doc");
    EXPECT_FALSE(m.West());
    EXPECT_TRUE(m.East());
    m.ToggleEast();
    EXPECT_EQ(m.Name(), "DOC00001.doc");
    EXPECT_FALSE(m.East());

    // The operator typed the suffix away: West off leaves the name alone.
    m.ToggleWest();
    m.SetName("DOC00001.doc");
    // West is still on, but the name no longer ends in its suffix. Cutting five characters
    // regardless would leave "DOC.doc".
    m.ToggleWest();
    EXPECT_EQ(m.Name(), "DOC00001.doc");
    m.SetName("ab");
    m.ToggleWest();
    m.ToggleWest();
    EXPECT_EQ(m.Name(), "ab");

    // A toggle that stays on through a folder change and a recompose keeps
    // its suffix on the name.
    m.ToggleEast();
    // The folder change drops the typed "ab" and composes from the standard prefix, while the East
    // toggle stays on.
    m.OnFolderChange(dir.path());
    EXPECT_EQ(m.Name(), "DOC00001_East.doc");
    m.SetUseMinIndex(true);
    m.SetMinIndex(5);
    EXPECT_EQ(m.Name(), "DOC00005_East.doc");
    m.StepIndex(true);
    EXPECT_EQ(m.Name(), "DOC00006_East.doc");
}

TEST_F(SaveName, KeyStrokesSwitchOffWhatTheyEdit)
{
    // "DOC00001_West.doc": 17 characters, extension ".doc" (4): the suffix
    // covers positions 9 to 13.
    struct Case { int p; UINT vk; bool westStays; };
    // "DOC00001" fills characters 0 to 7 and "_West" 8 to 12, so positions just behind a suffix
    // character run from 9 to 13. The rows take both ends of that range and its neighbours 8 and
    // 14.
    const Case cases[] = {
        {8, 65, true}, {9, 65, false}, {13, 65, false}, {13, 8, false},
        {14, 65, true},  // in the extension, which grows by the stroke
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p);
        // A fresh model for each row, since a stroke may have switched West off.
        SaveNameModel m = opened();
        m.ToggleWest();
        const QString before = m.Name();
        m.OnKey(c.vk, before, c.p);
        EXPECT_EQ(m.West(), c.westStays);
        EXPECT_EQ(m.Name(), before);  // the text stays
    }

    createSettingsKey();
    {
        RegKey key(store);
        ASSERT_TRUE(key.open(u"Software\\TARVEN", RegKey::Access::Write));
        key.setString(u"CustomPrefix", "INSP");
        key.setDWord(u"CustomPrefixOn", 1);
    }
    for (int p : {3, 4}) {
        SCOPED_TRACE(p);
        SaveNameModel m = opened();
        ASSERT_EQ(m.Name(), "INSP0001.doc");
        m.OnKey(65, m.Name(), p);
        // "INSP" is four characters long: position 3 is still inside the prefix and switches it
        // off, position 4 is behind it and does not.
        EXPECT_EQ(m.CustomPrefixOn(), p >= 4);
    }
}

TEST_F(SaveName, CustomPrefixOnAndOffAndPrefixesThatWouldLeaveTheFolder)
{
    createSettingsKey();
    {
        RegKey key(store);
        ASSERT_TRUE(key.open(u"Software\\TARVEN", RegKey::Access::Write));
        // CustomPrefixOn is left out, so the prefix is known but not in use when the model opens.
        key.setString(u"CustomPrefix", "INSP");
    }
    SaveNameModel m = opened();
    EXPECT_EQ(m.Name(), "DOC00001.doc");
    m.ToggleCustomPrefix();
    EXPECT_EQ(m.Name(), "INSP0001.doc");
    m.ToggleCustomPrefix();
    EXPECT_EQ(m.Name(), "DOC00001.doc");

    // Separators never reach the file system from a prefix.
    m.EnterCustomPrefix("../x\\y/");
    m.ToggleCustomPrefix();
    // Both kinds of slash are removed and the rest is kept: "../x\y/" becomes "..xy", four
    // characters, followed by four digits.
    EXPECT_EQ(m.Name(), "..xy0001.doc");
    m.EnterCustomPrefix("..");
    // Entered while the custom prefix is on, so the name follows at once. The dots may stay: with
    // digits behind them they form an ordinary file name, not the parent folder.
    EXPECT_EQ(m.Name(), "..000001.doc");
}

TEST_F(SaveName, SettingsWithoutTheKeyAreNeitherReadNorStored)
{
    SaveNameModel m = opened();
    EXPECT_FALSE(m.CustomPrefixOn());
    EXPECT_FALSE(m.UseMinIndex());
    EXPECT_EQ(m.MinIndex(), 1);
    EXPECT_EQ(m.CustomPrefixText(), "");
    m.EnterCustomPrefix("INSP");
    m.SaveNameSettings(store);
    RegKey key(store);
    EXPECT_FALSE(key.open(u"Software\\TARVEN"));
    // Saving must not leave even the parent key behind.
    EXPECT_FALSE(key.open(u"Software"));
}

TEST_F(SaveName, SettingsRoundTripWithTheirTypes)
{
    createSettingsKey();
    {
        SaveNameModel m = opened();
        EXPECT_EQ(m.CustomPrefixText(), "DOC");  // missing: the current prefix
        m.EnterCustomPrefix("PIPE");
        m.ToggleCustomPrefix();
        m.SetUseMinIndex(true);
        m.SetMinIndex(120);
        m.SaveNameSettings(store);
    }
    RegKey key(store);
    ASSERT_TRUE(key.open(u"Software\\TARVEN"));
    QString text;
    DWORD value = 0;
    EXPECT_EQ(key.queryString(u"CustomPrefix", text), RegStatus::Ok);
    EXPECT_EQ(text, "PIPE");
    EXPECT_EQ(key.queryString(u"MinIndex", text), RegStatus::Ok);
    EXPECT_EQ(text, "120");
    EXPECT_EQ(key.queryDWord(u"CustomPrefixOn", value), RegStatus::Ok);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(key.queryDWord(u"UseMinIndex", value), RegStatus::Ok);
    EXPECT_EQ(value, 1u);
    // Asking for the text value as a DWORD has to fail, which shows that the type was kept and not
    // only the content.
    EXPECT_NE(key.queryDWord(u"MinIndex", value), RegStatus::Ok);

    SaveNameModel again = opened();
    // Switch, prefix and minimum all come back: PIPE takes four digits, so 120 is written as 0120.
    EXPECT_EQ(again.Name(), "PIPE0120.doc");
}

TEST_F(SaveName, ThePrefixShownIsThatOfTheNameProposed)
{
    createSettingsKey();
    {
        // What an earlier save of another kind of file left behind.
        RegKey key(store);
        ASSERT_TRUE(key.open(u"Software\\TARVEN", RegKey::Access::Write));
        key.setString(u"CustomPrefix", "SXY");
    }
    SaveNameModel m = opened(QStringLiteral("DOC00001.doc"), QStringLiteral("DOC"));
    EXPECT_EQ(m.Name(), "DOC00001.doc");
    // SXY is stored but switched off, so the field shows the prefix the name really has.
    EXPECT_EQ(m.ShownPrefix(), "DOC");
    m.ToggleCustomPrefix();
    EXPECT_EQ(m.Name(), "SXY00001.doc");
    EXPECT_EQ(m.ShownPrefix(), "SXY");
    m.ToggleCustomPrefix();
    EXPECT_EQ(m.ShownPrefix(), "DOC");
    // Entered while off: kept for CUSTOM PREFIX, the name and its prefix stay.
    m.EnterCustomPrefix("PIPE");
    EXPECT_EQ(m.Name(), "DOC00001.doc");
    EXPECT_EQ(m.ShownPrefix(), "DOC");

    // A proposed name of one prefix and a standard prefix of another: the
    // field follows the name, at each composing.
    SaveNameModel palette(QStringLiteral("qclr"), QStringLiteral("CP000001.qclr"));
    // Built by hand instead of through opened(), so that the name can be checked after every step
    // of the start.
    palette.SetStandardPrefix(QStringLiteral("QCLR"));
    EXPECT_EQ(palette.ShownPrefix(), "CP");
    // The folder change composes from the standard prefix, QCLR; the first paint then brings back
    // the proposed CP name.
    palette.OnFolderChange(dir.path());
    EXPECT_EQ(palette.Name(), "QCLR0001.qclr");
    EXPECT_EQ(palette.ShownPrefix(), "QCLR");
    palette.OnFirstPaint();
    EXPECT_EQ(palette.Name(), "CP000001.qclr");
    EXPECT_EQ(palette.ShownPrefix(), "CP");
    // Setting the option recomposes even when it is set to false, and composing goes back to the
    // standard prefix.
    palette.SetUseMinIndex(false);
    EXPECT_EQ(palette.Name(), "QCLR0001.qclr");
    EXPECT_EQ(palette.ShownPrefix(), "QCLR");
}

TEST_F(SaveName, APrefixOnlyTakenFromTheProposedNameIsNotStored)
{
    createSettingsKey();
    {
        SaveNameModel m = opened(QStringLiteral("SXY00001.doc"), QStringLiteral("SXY"));
        EXPECT_EQ(m.CustomPrefixText(), "SXY");
        m.SaveNameSettings(store);
    }
    RegKey key(store);
    ASSERT_TRUE(key.open(u"Software\\TARVEN"));
    QString text;
    // The key exists, but the value was not written. Stored, SXY would be offered as custom prefix
    // to the next kind of file.
    EXPECT_EQ(key.queryString(u"CustomPrefix", text), RegStatus::ValueMissing);
    key.close();

    // The next dialog, for another kind of file, neither shows nor uses it.
    SaveNameModel next = opened(QStringLiteral("XLS00001.doc"), QStringLiteral("XLS"));
    EXPECT_EQ(next.ShownPrefix(), "XLS");
    // Switching on without typing adopts the prefix taken from the proposed name, which makes it
    // worth storing.
    next.ToggleCustomPrefix();
    EXPECT_EQ(next.Name(), "XLS00001.doc");
    // Turned on, it is the operator's: stored.
    next.SaveNameSettings(store);
    RegKey again(store);
    ASSERT_TRUE(again.open(u"Software\\TARVEN"));
    EXPECT_EQ(again.queryString(u"CustomPrefix", text), RegStatus::Ok);
    EXPECT_EQ(text, "XLS");
}

TEST_F(SaveName, StoredMinimumIsClampedAndANonNumberIsMissing)
{
    createSettingsKey();
    struct Case { const char* stored; int expected; };
    // The accepted range is 0 to 2147483647, with blanks around the number allowed. Text that is
    // not wholly an integer gives the default 1, so "12abc" does not become 12.
    const Case cases[] = {
        {"50", 50}, {" 7 ", 7}, {"-5", 0}, {"99999999999", 2147483647}, {"2147483648", 2147483647},
        {"abc", 1}, {"", 1}, {"12abc", 1}, {"1.5", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        {
            RegKey key(store);
            ASSERT_TRUE(key.open(u"Software\\TARVEN", RegKey::Access::Write));
            key.setString(u"MinIndex", QString::fromLatin1(c.stored));
            // Without the switch the minimum would not reach the name, and the check for a minus
            // sign would prove nothing.
            key.setDWord(u"UseMinIndex", 1);
        }
        SaveNameModel m = opened();
        EXPECT_EQ(m.MinIndex(), c.expected);
        EXPECT_FALSE(m.Name().contains(u'-'));
    }
}

TEST(SavePanelLayout, KeysFollowTheTemplateWithoutOverlapping)
{
    const QVector<QRect> t = common::SavePanelTemplateRects();
    const QVector<QRect> r = common::LayoutPanel(t);
    ASSERT_EQ(r.size(), common::SavePanelKeyCount + 1);
    // SavePanelKeyIndex returns -1 for an unknown id, so this may only be asked for keys on the
    // panel.
    auto at = [&](UINT id) { return r[common::SavePanelKeyIndex(id)]; };

    EXPECT_EQ(at(192).topLeft(), t[0].topLeft());  // "`" keeps its place
    EXPECT_EQ(at(192).size(), QSize(39, 36));       // 1.5 x 26 x 24
    // QRect::right() is the last column inside the rectangle, hence the + 1; the 4 is the gap
    // between keys.
    EXPECT_EQ(at(49).left(), at(192).right() + 1 + 4);
    // Half of 39 is 19.5, rounded to 20.
    EXPECT_EQ(at(81).left(), at(49).left() + 20);  // Q: half a key right of "1"
    EXPECT_EQ(at(81).top(), at(49).top() + 36 + 4);
    EXPECT_EQ(at(65).left(), at(81).left() + 13);  // A: a third of a key
    EXPECT_EQ(at(90).left(), at(65).left() + 13);
    // Two key widths, 2 x 39 = 78. Its left edge comes from the template and its top from the row
    // of key 90.
    EXPECT_EQ(at(16), QRect(t[common::SavePanelKeyIndex(16)].left(), at(90).top(), 78, 36));
    EXPECT_EQ(at(32).left(), at(88).right() + 1 - 13);
    EXPECT_EQ(at(32).top(), at(88).bottom() + 1 + 4);
    // 6.7 x 39 = 261.3, rounded to 261.
    EXPECT_EQ(at(32).width(), 261);  // 6.7 x 39
    EXPECT_EQ(at(46).left(), at(32).right() + 1 + 32);
    EXPECT_EQ(at(8).right(), at(220).right());  // BS ends under "\"
    EXPECT_EQ(at(1051).top(), at(32).top());
    EXPECT_EQ(at(1051).bottom(), at(32).bottom());

    const QRect panel(0, 0, 631, 478);  // above the label row of the panel
    for (int i = 0; i < r.size(); ++i) {
        EXPECT_TRUE(panel.contains(r[i])) << i;
        // Starting at i + 1 compares each pair once and no rectangle with itself.
        for (int j = i + 1; j < r.size(); ++j)
            EXPECT_FALSE(r[i].intersects(r[j])) << i << " " << j;
    }
    EXPECT_EQ(common::SavePanelKeyIndex(1234), -1);
}

} // namespace
