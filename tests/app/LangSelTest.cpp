/*
 * Runs the language dialog against a real database of two languages, built from the English
 * resources and a German fixture. The fixture loads that database and an in-memory registry before
 * each test and empties both afterwards, because the dialog, its list and the fonts work on
 * program-wide globals. The tests pick rows and send panel keys, then read the result back from
 * those globals, the registry and the painted pixels.
 */
#include "app/CDLG_LangSel.h"
#include "app/CLangBox.h"
#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "common/LanguageFileWriter.h"
#include "platform/Messages.h"
#include "platform/RegKey.h"
#include "ui/CSmallButton.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// The order {en, de} fixes the row numbers used below: English is row 0 and German is row 1.
// KELMORA_SOURCE_DIR must name the source root, since both folders are appended to it.
QByteArray englishAndGerman()
{
    const QString src = qEnvironmentVariable("KELMORA_SOURCE_DIR");
    QStringList errors;
    app::LanguageSource en;
    app::LanguageSource de;
    EXPECT_TRUE(app::readLanguageFolder(src + "/resources/lang/en", en, errors));
    EXPECT_TRUE(app::readLanguageFolder(src + "/tests/fixtures/lang/de", de, errors));
    return app::buildLanguageFile({en, de}, &errors);
}

class LanguageDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Emptied before the load, so that no stored language name can choose the starting row.
        platform::RegistryStore::current().resetToMemory();
        ASSERT_TRUE(g_langDb.LoadLanguageData(englishAndGerman()));
    }
    void TearDown() override
    {
        g_langDb.Clear();
        g_windows.keyTargetWnd = 0;
        platform::RegistryStore::current().resetToMemory();
    }
};

} // namespace

TEST_F(LanguageDialog, ChoosingARowSwitchesAndStoresTheLanguage)
{
    CDLG_LangSel dlg;
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(g_windows.keyTargetWnd, dlg.GetSafeHwnd());
    EXPECT_EQ(dlg.GetWindowText(), QStringLiteral("Language"));
    ASSERT_EQ(dlg.LangBox()->count(), 2);
    EXPECT_EQ(dlg.LangBox()->item(1)->text(), QStringLiteral("Deutsch"));
    EXPECT_EQ(dlg.LangBox()->currentRow(), 0);
    // Filling the list stored nothing.
    EXPECT_FALSE(platform::RegistryStore::current().keyExists(u"Software\\TARVEN"));

    dlg.LangBox()->setCurrentRow(1);
    EXPECT_EQ(g_langDb.CurrentIndex(), 1);
    EXPECT_EQ(dlg.GetWindowText(), QStringLiteral("Sprache"));
    EXPECT_EQ(dlg.OkButton()->text(), QStringLiteral("OK"));
    EXPECT_EQ(g_style.fontFamilyUi, QStringLiteral("DejaVu Sans"));
    ASSERT_NE(g_fonts.fontBold, nullptr);
    EXPECT_EQ(g_fonts.fontBold->family(), QStringLiteral("DejaVu Sans"));
    EXPECT_TRUE(g_fonts.fontBold->bold());
    platform::RegKey key;
    ASSERT_TRUE(key.open(u"Software\\TARVEN"));
    QString stored;
    EXPECT_EQ(key.queryString(u"LangName", stored), platform::RegStatus::Ok);
    EXPECT_EQ(stored, QStringLiteral("Deutsch"));

    // Reopened, the list starts on the stored language.
    CDLG_LangSel again;
    ASSERT_TRUE(again.Create());
    EXPECT_EQ(again.LangBox()->currentRow(), 1);
}

TEST_F(LanguageDialog, EnterEscAndOkOnlyClose)
{
    // The 0 is no key: that pass calls OnOK directly. Only that pass expects the key target to be
    // cleared; after a panel key it is still the closed dialog.
    for (int key : {KEYPAD_ENTER, KEYPAD_ESC, 0}) {
        CDLG_LangSel dlg;
        ASSERT_TRUE(dlg.Create());
        if (key != 0) {
            platform::SendMessage(dlg.GetSafeHwnd(), WM_KEYPAD_KEY, WPARAM(key), 0);
            EXPECT_EQ(g_windows.keyTargetWnd, dlg.GetSafeHwnd());
        } else {
            dlg.OnOK();
            EXPECT_EQ(g_windows.keyTargetWnd, 0u);
        }
        EXPECT_EQ(dlg.result(), IDOK) << key;
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(g_langDb.CurrentIndex(), 0);
    }
    // Another panel key does nothing.
    CDLG_LangSel dlg;
    ASSERT_TRUE(dlg.Create());
    platform::SendMessage(dlg.GetSafeHwnd(), WM_KEYPAD_KEY, WPARAM(1), 0);
    EXPECT_TRUE(dlg.isVisible());
}

TEST_F(LanguageDialog, RowsAreNavyWhenSelectedAndAGradientOtherwise)
{
    CLangBox box;
    box.resize(250, 200);
    box.Fill();
    QImage img(250, 80, QImage::Format_RGB32);
    // Magenta occurs in neither row, so a pixel that DrawItem leaves unpainted fails the checks
    // below.
    img.fill(Qt::magenta);
    QPainter p(&img);
    box.DrawItem(p, 0, QRect(0, 0, 250, 40), true);
    box.DrawItem(p, 1, QRect(0, 40, 250, 40), false);
    p.end();
    // Far right of each row: no text there.
    EXPECT_EQ(img.pixel(245, 20), qRgb(0, 0, 0x80));
    // Row 1 covers y 40 to 79, so these two pixels are the first and last lines of its gradient.
    // The tolerance of 3 allows for rounding between the colour steps.
    const QColor top = img.pixelColor(245, 40);
    const QColor bottom = img.pixelColor(245, 79);
    EXPECT_NEAR(top.red(), 0xB4, 3);
    EXPECT_NEAR(bottom.red(), 0xE4, 3);
    // The English row has its icon at (4, 4): our icon's white frame.
    EXPECT_EQ(img.pixel(4, 4), qRgb(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(img.pixel(10, 10), qRgb(0, 0, 0x80));
}
