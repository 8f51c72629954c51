#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "common/LanguageFileWriter.h"
#include "platform/BinaryWriter.h"
#include "platform/RegKey.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

QString sourceDir()
{
    return qEnvironmentVariable("KELMORA_SOURCE_DIR");
}

// English from the program's own tables plus the small German fixture.
QByteArray twoLanguages()
{
    QStringList errors;
    app::LanguageSource en;
    app::LanguageSource de;
    EXPECT_TRUE(app::readLanguageFolder(sourceDir() + "/resources/lang/en", en, errors)) << qPrintable(errors.join('\n'));
    EXPECT_TRUE(app::readLanguageFolder(sourceDir() + "/tests/fixtures/lang/de", de, errors)) << qPrintable(errors.join('\n'));
    return app::buildLanguageFile({en, de}, &errors);
}

// A tiny language file: one language, texts 1..3.
app::LanguageSource tinyLanguage()
{
    app::LanguageSource l;
    l.key = "Tiny";
    l.fontNames[0] = "DejaVu Sans";
    l.texts = {{1, "one"}, {2, "two 4100 two"}, {3, "three 4100"}};
    return l;
}

void patchCheckWord(QByteArray& file)
{
    if (file.size() < 4)
        return;
    qToLittleEndian<quint32>(quint32(file.size()) ^ CLDBReader::FileConstant, file.data());
}

class LanguageFile : public ::testing::Test
{
protected:
    void SetUp() override { platform::RegistryStore::current().resetToMemory(); }
    void TearDown() override { platform::RegistryStore::current().resetToMemory(); }
    CLDBReader m_db;
};

} // namespace

TEST_F(LanguageFile, TheBuiltFileLoads)
{
    const QString path = qEnvironmentVariable("KELMORA_BINARY_DIR") + "/qBrevant.qlg";
    ASSERT_TRUE(m_db.LoadLanguageFile(path)) << qPrintable(path);
    EXPECT_EQ(m_db.CurrentLanguage()->texts[0], QStringLiteral("English"));
    EXPECT_EQ(m_db.GetLanguageDisplayName(0), QStringLiteral("English"));
    EXPECT_EQ(g_style.fontFamilyUi, QStringLiteral("Liberation Sans"));
    EXPECT_EQ(m_db.CurrentLanguage()->icon.size(), QSize(32, 32));
    // The texts the shell itself needs are there.
    for (int n : {1, 2, 3, 4, 5, 6, 13, 87, 117, 128, 130, 673, 953, 954, 966})
        EXPECT_FALSE(m_db.GetText(n).isEmpty()) << n;
    // The model number is widened at load.
    EXPECT_TRUE(m_db.GetText(939).contains(QStringLiteral(" 4100/4200 "))) << qPrintable(m_db.GetText(939));
}

TEST_F(LanguageFile, TextsFallBackToTheFirstLanguage)
{
    ASSERT_TRUE(m_db.LoadLanguageData(twoLanguages()));
    ASSERT_EQ(m_db.LanguageCount(), 2);
    ASSERT_TRUE(m_db.SelectLanguage("Deutsch"));
    EXPECT_EQ(m_db.GetText(6), QStringLiteral("ABBRECHEN"));
    EXPECT_EQ(m_db.GetText(13), QStringLiteral("BACK"));   // not translated: English
    EXPECT_TRUE(m_db.GetText(13, FALSE).isEmpty());        // unless asked not to
    EXPECT_EQ(m_db.GetLanguageDisplayName(1), QStringLiteral("Deutsch"));
    EXPECT_TRUE(m_db.GetLanguageDisplayName(2).isEmpty());
    EXPECT_TRUE(m_db.GetLanguageDisplayName(-1).isEmpty());

    const int t = m_db.TextCount();
    for (int n : {0, -1, t + 1, INT_MIN})
        EXPECT_TRUE(m_db.GetText(n).isEmpty()) << n;
    // A number no language fills (9 lies in a gap of the English tables).
    ASSERT_TRUE(m_db.Language(0)->texts[9].isEmpty());
    EXPECT_TRUE(m_db.GetText(9).isEmpty());

    // Widened once: inside the text, not at its very end; fetching again
    // changes nothing.
    EXPECT_EQ(m_db.GetText(933), QStringLiteral("Gerät 4100/4200 oder 4100"));
    EXPECT_EQ(m_db.GetText(933), QStringLiteral("Gerät 4100/4200 oder 4100"));
}

TEST_F(LanguageFile, LanguageChoiceFollowsTheRegistry)
{
    ASSERT_TRUE(m_db.LoadLanguageData(twoLanguages()));

    // No key, then a key without "LangName": the first language.
    m_db.LoadLanguageName();
    EXPECT_EQ(m_db.CurrentIndex(), 0);
    {
        platform::RegKey key;
        ASSERT_TRUE(key.create(u"Software\\TARVEN"));
        ASSERT_TRUE(key.setDWord(u"LangName", 1));  // wrong type: as if missing
    }
    m_db.LoadLanguageName();
    EXPECT_EQ(m_db.CurrentIndex(), 0);

    // Choosing German stores it, and the next start picks it up.
    ASSERT_TRUE(m_db.SelectLanguage("Deutsch"));
    EXPECT_EQ(g_style.fontFamilyUi, QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(g_style.fontFamilyReportB, QStringLiteral("DejaVu Sans Mono"));
    m_db.SaveLanguageName();
    CLDBReader next;
    ASSERT_TRUE(next.LoadLanguageData(twoLanguages()));
    EXPECT_EQ(next.CurrentIndex(), 0);
    next.LoadLanguageName();
    EXPECT_EQ(next.CurrentIndex(), 1);
    EXPECT_EQ(next.GetText(87), QStringLiteral("Sprache"));

    // The key name is case-sensitive; an unknown one falls back to English.
    EXPECT_FALSE(next.SelectLanguage("deutsch"));
    EXPECT_EQ(next.CurrentIndex(), 0);
    EXPECT_EQ(g_style.fontFamilyUi, QStringLiteral("Liberation Sans"));
}

TEST_F(LanguageFile, DamagedFilesAreRefusedAndKeepWhatWasLoaded)
{
    const QByteArray good = app::buildLanguageFile({tinyLanguage()});
    ASSERT_TRUE(m_db.LoadLanguageData(good));
    EXPECT_EQ(m_db.GetText(2), QStringLiteral("two 4100/4200 two"));
    EXPECT_EQ(m_db.GetText(3), QStringLiteral("three 4100"));

    // The check word: one byte more or less than encoded.
    QByteArray longer = good + '\0';
    EXPECT_FALSE(m_db.LoadLanguageData(longer));
    EXPECT_FALSE(m_db.LoadLanguageData(good.left(good.size() - 1)));

    // Cut anywhere (with a matching check word) never loads.
    for (qsizetype n = 0; n < good.size(); ++n) {
        QByteArray cut = good.left(n);
        patchCheckWord(cut);
        EXPECT_FALSE(m_db.LoadLanguageData(cut)) << n;
    }

    // Fields that lie: layout offsets of the one-language file.
    struct Case {
        const char* what;
        int offset;
        quint32 value;
        int width;
    };
    const int record = 10;
    const int flags = record + 28;
    const int block = flags + 4;  // T = 3: four flag bytes
    const Case lies[] = {
        {"no language", 8, 0, 2},
        {"negative language count", 8, 0xFFFF, 2},
        {"more languages than records", 8, 2, 2},
        {"huge icon", record + 4, 0x7FFFFFFF, 4},
        {"data offset past the end", record + 8, 0x00FFFFFF, 4},
        {"text count overflow", record + 20, 0xFFFFFFFF, 4},
        {"huge text count", record + 20, 0x10000000, 4},
        {"negative font name length", block, 0x8000, 2},
        {"font name past the end", block, 0x7FFF, 2},
    };
    for (const Case& c : lies) {
        QByteArray bad = good;
        if (c.width == 2)
            qToLittleEndian<quint16>(quint16(c.value), bad.data() + c.offset);
        else
            qToLittleEndian<quint32>(c.value, bad.data() + c.offset);
        patchCheckWord(bad);
        EXPECT_FALSE(m_db.LoadLanguageData(bad)) << c.what;
    }

    // Nothing of the refused files replaced the loaded language.
    EXPECT_EQ(m_db.LanguageCount(), 1);
    EXPECT_EQ(m_db.GetText(1), QStringLiteral("one"));
    EXPECT_FALSE(m_db.LoadLanguageFile(QStringLiteral("/nonexistent/qBrevant.qlg")));
    EXPECT_EQ(m_db.GetText(1), QStringLiteral("one"));
}

TEST_F(LanguageFile, AnUnreadableIconOnlyCostsTheIcon)
{
    app::LanguageSource l = tinyLanguage();
    l.icon = QByteArray("not an icon");
    ASSERT_TRUE(m_db.LoadLanguageData(app::buildLanguageFile({l})));
    EXPECT_TRUE(m_db.CurrentLanguage()->icon.isNull());
    EXPECT_EQ(m_db.GetText(1), QStringLiteral("one"));
    EXPECT_TRUE(m_db.GetLanguageDisplayName(0).isEmpty());  // T below 763
}

TEST(LanguageTables, SourceErrorsNameTheirPlace)
{
    std::map<int, QString> texts;
    std::map<int, QString> origins;
    QStringList errors;
    ASSERT_TRUE(app::parseTextTable("# comment\n\n5\tOK\r\n7\t a\\tb\\nc\\\\ \n", "app.txt", texts, origins, errors));
    EXPECT_EQ(texts[5], QStringLiteral("OK"));
    EXPECT_EQ(texts[7], QStringLiteral(" a\tb\nc\\ "));  // spaces after the tab are kept

    const std::pair<const char*, const char*> bad[] = {
        {"5\tagain\n", "link.txt:1: text 5 is already defined at app.txt:3"},
        {"0\tzero\n", "text number 0 outside"},
        {"70000\tbig\n", "outside"},
        {"x\ty\n", "expected <number><TAB><text>"},
        {"8 no tab\n", "expected"},
        {"9\tbad \\q escape\n", "bad escape"},
    };
    for (auto [content, message] : bad) {
        errors.clear();
        EXPECT_FALSE(app::parseTextTable(content, "link.txt", texts, origins, errors)) << content;
        ASSERT_EQ(errors.size(), 1) << content;
        EXPECT_TRUE(errors[0].contains(QLatin1String(message))) << qPrintable(errors[0]);
    }

    // A language folder without a key is refused.
    QTemporaryDir dir;
    QFile settings(dir.filePath("language.txt"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("font1\tX\n");
    settings.close();
    app::LanguageSource l;
    errors.clear();
    EXPECT_FALSE(app::readLanguageFolder(dir.path(), l, errors));
    EXPECT_TRUE(errors.join('\n').contains("no key name"));
}
