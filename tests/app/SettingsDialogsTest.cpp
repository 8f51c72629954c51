// The settings dialogs and the registry rules behind them: unit, encoder
// increment, yes/no and option dialogs, the office settings page and the
// user's default printer.

#include "MainDlgTestSupport.h"

#include "app/CDLG_MeasUnitSel.h"
#include "app/CDLG_OfficeSettings.h"
#include "app/CDLG_PrinterSel.h"
#include "app/CDLG_YesNoSelect.h"
#include "app/Printers.h"
#include "common/Globals.h"
#include "common/MeasUnit.h"
#include "platform/Messages.h"
#include "platform/RegKey.h"
#include "ui/CDLG_OptionSelect.h"
#include "ui/CSmallButton.h"
#include "ui/DlgItem.h"
#include "common/CLDBReader.h"

#include "support/TestSupport.h"
#include "support/WindowOwners.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>

using namespace std::chrono_literals;

namespace {

const char16_t* const Product = u"Software\\TARVEN\\Kelmora";
const char16_t* const Tarven = u"Software\\TARVEN";

platform::RegistryStore& store()
{
    return platform::RegistryStore::current();
}

// Creates the key if needed and otherwise adds to it, so several values can be seeded under one
// key in turn. The ASSERTs leave only this helper: a failed write marks the test as failed, but
// the calling test runs on.
void setDWord(const char16_t* key, const QString& name, DWORD value)
{
    platform::RegKey k;
    ASSERT_TRUE(k.create(key));
    ASSERT_TRUE(k.setDWord(name, value));
}

// A missing key, a missing value and a failed read all come back as nullopt, which keeps "nothing
// stored" apart from a stored 0. Comparing the result with 0u therefore fails when the value was
// never written.
std::optional<DWORD> dword(const char16_t* key, const QString& name)
{
    platform::RegKey k;
    DWORD value = 0;
    if (!k.open(key) || k.queryDWord(name, value) != platform::RegStatus::Ok)
        return std::nullopt;
    return value;
}

class Settings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The store is switched to memory before anything else, because the dialogs read and write
        // through the current store as soon as they are initialised. The printer services are
        // copied before a derived fixture replaces them.
        store().resetToMemory();
        ASSERT_TRUE(maindlgtest::LoadLanguages({{763, QStringLiteral("Zweite Sprache")}}));
        m_printers = app::Printers();
    }
    void TearDown() override
    {
        // OfficePage installs functions that capture the fixture's this pointer. They have to be
        // replaced before the fixture is destroyed, or a later call would reach a dead object. The
        // key target is cleared for the same reason: a dialog's OnInitDialog points it at its own
        // window.
        app::Printers() = m_printers;
        g_langDb.Clear();
        g_windows.keyTargetWnd = 0;
        g_reports.printColorPalette = 1;
        store().resetToMemory();
    }

private:
    app::PrinterServices m_printers;
};

} // namespace

TEST_F(Settings, MeasUnitAndEncoderIncrementFromTheProductKey)
{
    struct Case
    {
        std::optional<DWORD> unit;
        std::optional<DWORD> increment;
        int expectedUnit;
        float expectedIncrement;
    };
    // The stored increment is an index, not a length: 0 to 3 give 0.5, 1, 2 and 4 for unit 0, and
    // 0.02, 0.04, 0.08 and 0.16 for unit 1. A missing index or one out of range counts as index 1,
    // so unit 1 with index 4 gives 0.04. The unit is settled first: 7 reads as 0, and index 0 then
    // gives 0.5.
    const Case cases[] = {
        {std::nullopt, std::nullopt, 0, 1.0f}, {0, 0, 0, 0.5f},  {0, 1, 0, 1.0f},
        {0, 2, 0, 2.0f},                       {0, 3, 0, 4.0f},  {0, 7, 0, 1.0f},
        {1, std::nullopt, 1, 0.04f},           {1, 0, 1, 0.02f}, {1, 1, 1, 0.04f},
        {1, 2, 1, 0.08f},                      {1, 3, 1, 0.16f}, {1, 4, 1, 0.04f},
        {7, 0, 0, 0.5f},
    };
    for (const Case& c : cases) {
        store().resetToMemory();
        // A nullopt case writes nothing, so the reader meets a value that is absent rather than
        // one that is zero. The reset above keeps the values of the previous case from leaking
        // into this one.
        if (c.unit)
            setDWord(Product, "MeasUnit", *c.unit);
        if (c.increment)
            setDWord(Product, "EncIncrement", *c.increment);
        EXPECT_EQ(ReadMeasUnit(), c.expectedUnit);
        EXPECT_FLOAT_EQ(ReadEncoderIncrement(), c.expectedIncrement)
            << "unit " << c.unit.value_or(99) << " increment " << c.increment.value_or(99);
    }
    // A value of another type is no unit either.
    store().resetToMemory();
    platform::RegKey k;
    ASSERT_TRUE(k.create(Product));
    // The text "1" would mean unit 1 if it were converted to a number. Expecting 0 shows that the
    // type of the value counts, not only its content.
    k.setString(u"MeasUnit", QStringLiteral("1"));
    EXPECT_EQ(ReadMeasUnit(), 0);
}

TEST_F(Settings, UnitChangeClearsEverySubKeyAndKeepsTheValuesOfTheProductKey)
{
    setDWord(Product, "MeasUnit", 0);
    setDWord(Product, "EncIncrement", 1);
    setDWord(Product, "PrintColorPalette", 0);
    // One sub key is nested two levels deep and one is a direct child, so the deletion has to work
    // recursively. The key Measure is a sibling of the product key and has to survive with its
    // value.
    setDWord(u"Software\\TARVEN\\Kelmora\\Straight\\Probe", "Elements", 64);
    setDWord(u"Software\\TARVEN\\Kelmora\\KRT", "Gain", 20);
    setDWord(u"Software\\TARVEN\\Measure", "RelativeGateState", 1);
    g_scan.scanStep = 1.0f;

    CDLG_MeasUnitSel dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(g_windows.keyTargetWnd, dlg.GetSafeHwnd());
    EXPECT_TRUE(dlg.Radio(0)->isChecked());
    dlg.OnPanelKey(2, 0);    // Imperial
    EXPECT_TRUE(dlg.Radio(1)->isChecked());
    EXPECT_FALSE(dlg.Radio(0)->isChecked());
    dlg.show();
    dlg.OnPanelKey(KEYPAD_ENTER, 0);

    EXPECT_EQ(dword(Product, "MeasUnit"), 1u);
    EXPECT_TRUE(store().subKeyNames(Product).isEmpty());
    EXPECT_EQ(dword(Product, "EncIncrement"), 1u);
    EXPECT_EQ(dword(Product, "PrintColorPalette"), 0u);
    EXPECT_EQ(dword(u"Software\\TARVEN\\Measure", "RelativeGateState"), 1u);
    // The increment index 1 stays as it was, but its meaning follows the unit: a scan step of 1.0
    // becomes 0.04. The step is updated while the Enter key is handled, before the dialog has
    // closed.
    EXPECT_FLOAT_EQ(g_scan.scanStep, 0.04f);
    // It closes by its 10 ms timer.
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(testsupport::waitFor([&] { return !dlg.isVisible(); }, 20s));
    EXPECT_EQ(dlg.result(), IDOK);
}

TEST_F(Settings, UnitDialogWithoutAChangeClosesAtOnceAndDeletesNothing)
{
    setDWord(Product, "MeasUnit", 1);
    setDWord(u"Software\\TARVEN\\Kelmora\\Straight", "Gain", 3);
    CDLG_MeasUnitSel dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_TRUE(dlg.Radio(1)->isChecked());
    dlg.show();
    dlg.OnPanelKey(12, 0);   // F12 saves
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), IDOK);
    // Saving the unit that is already stored must not trigger the deletion of sub keys, since that
    // would throw away the user's setups for nothing. The surviving "Straight" key proves that the
    // dialog compares before it clears.
    EXPECT_EQ(store().subKeyNames(Product), QStringList{"Straight"});

    // Cancel changes nothing and closes after the timer; Esc closes at once.
    CDLG_MeasUnitSel again;
    ASSERT_TRUE(again.OnInitDialog());
    again.show();
    again.OnPanelKey(1, 0);
    again.OnCancelButton();
    EXPECT_TRUE(testsupport::waitFor([&] { return !again.isVisible(); }, 20s));
    EXPECT_EQ(again.result(), IDCANCEL);
    EXPECT_EQ(dword(Product, "MeasUnit"), 1u);
    CDLG_MeasUnitSel third;
    ASSERT_TRUE(third.OnInitDialog());
    third.show();
    third.OnPanelKey(KEYPAD_ESC, 0);
    EXPECT_FALSE(third.isVisible());
    EXPECT_EQ(third.result(), IDCANCEL);
}

TEST_F(Settings, UnitDialogReadsAnInvalidUnitAsMetricAndWritesOnlyAMissingOne)
{
    setDWord(Product, "MeasUnit", 7);
    {
        CDLG_MeasUnitSel dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
        EXPECT_TRUE(dlg.Radio(0)->isChecked());
        EXPECT_EQ(dlg.Unit(), 0);
        // The invalid 7 is shown as metric but stays in the registry, because merely opening the
        // dialog must not overwrite an existing value. Only the missing value further down is
        // filled in with 0, and that happens in OnInitDialog without any save.
        EXPECT_EQ(dword(Product, "MeasUnit"), 7u);
    }
    store().resetToMemory();
    CDLG_MeasUnitSel dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_TRUE(dlg.Radio(0)->isChecked());
    EXPECT_EQ(dword(Product, "MeasUnit"), 0u);
}

TEST_F(Settings, OptionDialogUsesOptionsUpToTheFirstEmptyOne)
{
    struct Case
    {
        QStringList texts;
        int shown;
    };
    // The first two options show even if the second is empty, as the last case does with its
    // single text. From the third on, the first empty text ends the list and later texts are
    // ignored: "1", "2", "", "4", "5" shows two options, not four.
    const Case cases[] = {
        {{"1", "2", "", "4", "5"}, 2},
        {{"1", "2", "3", "", "5"}, 3},
        {{"1", "2", "3", "4", "5"}, 5},
        {{"X", "", "", "", ""}, 2},
    };
    for (const Case& c : cases) {
        CDLG_OptionSelect dlg(nullptr, c.texts[0], c.texts[1], c.texts[2], c.texts[3], c.texts[4]);
        dlg.SetTitle(QStringLiteral("Axis"));
        ASSERT_TRUE(dlg.OnInitDialog());
        EXPECT_EQ(dlg.OptionCount(), c.shown);
        // The height grows by 20 pixels per option shown: two options give 200, five give 260. The
        // width stays at 400 here because these short texts fit.
        EXPECT_EQ(dlg.size(), QSize(400, c.shown * 20 + 160));
        EXPECT_FALSE(dlg.AllowMove());
        // The dialog is never shown in this test, so isVisible would be false for all the radio
        // buttons. isVisibleTo asks whether a button would appear if the dialog were shown, which
        // tells the hidden options from the others.
        for (int i = 0; i < CDLG_OptionSelect::MaxOptions; ++i)
            EXPECT_EQ(dlg.Radio(i)->isVisibleTo(&dlg), i < c.shown) << i;
        const QSize client = dlg.Client()->size();
        // The second option's row at 60, centred, at least the 100 pixels of
        // the template and as wide and high as its text needs.
        const QRect r = dlg.Radio(1)->geometry();
        EXPECT_GE(r.width(), std::max(100, dlg.Radio(1)->sizeHint().width()));
        EXPECT_LE(std::abs(r.center().x() - client.width() / 2), 1);
        EXPECT_LE(r.top(), 60);
        // QRect::bottom is top + height - 1, so a row 15 pixels high that starts at 60 ends at 74.
        // The row may grow around that place with its text, but must end above 85.
        EXPECT_GE(r.bottom(), 74);
        EXPECT_LT(r.bottom(), 85);
        // SAVE is 70 pixels wide and ends at the middle of the client area; CANCEL starts 5 pixels
        // to the right of the middle. Both are measured from the client's size and not the
        // dialog's.
        EXPECT_EQ(dlg.SaveButton()->geometry(), QRect(client.width() / 2 - 70, client.height() - 45, 70, 40));
        EXPECT_EQ(dlg.CancelButton()->geometry(), QRect(client.width() / 2 + 5, client.height() - 45, 70, 40));
        EXPECT_EQ(dlg.TitleLabel()->text(), QStringLiteral("Axis"));
        EXPECT_EQ(dlg.SaveButton()->text(), QStringLiteral("APPLY"));
    }
}

TEST_F(Settings, OptionDialogShowsLongOptionsWhole)
{
    // Wider than the 100 pixels of the template: the dialog grows up to its
    // parent's width (an 800 x 600 screen) and every option shows whole.
    QWidget parent;
    parent.resize(800, 600);
    const QString longText = QStringLiteral("Instrument encoder port and a good deal more");
    CDLG_OptionSelect dlg(&parent, longText, QStringLiteral("Encoder box"));
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_GT(dlg.width(), 400);
    EXPECT_LE(dlg.width(), 800);
    for (int i = 0; i < 2; ++i) {
        EXPECT_GE(dlg.Radio(i)->width(), dlg.Radio(i)->sizeHint().width()) << i;
        EXPECT_LE(dlg.Radio(i)->geometry().right(), dlg.Client()->width()) << i;
    }
}

TEST_F(Settings, OptionDialogLoadsAndStoresItsChoice)
{
    // A stored index beyond the options gives the first option.
    setDWord(Product, "EncoderSelection", 3);
    {
        CDLG_OptionSelect dlg(nullptr, "Box", "Port");
        dlg.SetRegistryValue("EncoderSelection");
        ASSERT_TRUE(dlg.OnInitDialog());
        EXPECT_EQ(dlg.choice, 0);
        EXPECT_TRUE(dlg.Radio(0)->isChecked());
        EXPECT_FALSE(dlg.Radio(1)->isChecked());
        dlg.show();
        dlg.OnPanelKey(5, 0);    // no fifth option
        // A key for an option that was not given is ignored and leaves the choice alone, so an
        // index beyond the options can't reach the registry through the keyboard.
        EXPECT_EQ(dlg.choice, 0);
        dlg.OnPanelKey(2, 0);
        EXPECT_TRUE(dlg.Radio(1)->isChecked());
        EXPECT_FALSE(dlg.Radio(0)->isChecked());
        dlg.OnPanelKey(8, 0);    // F8 saves
        EXPECT_EQ(dlg.result(), IDOK);
        EXPECT_EQ(dword(Product, "EncoderSelection"), 1u);
    }
    // The low 16 bits are the index.
    setDWord(Product, "EncoderSelection", 0x10002);
    {
        CDLG_OptionSelect dlg(nullptr, "X", "Y", "Y2");
        dlg.SetRegistryValue("EncoderSelection");
        ASSERT_TRUE(dlg.OnInitDialog());
        EXPECT_EQ(dlg.choice, 2);
        dlg.show();
        dlg.OnPanelKey(KEYPAD_ESC, 0);
        EXPECT_EQ(dlg.result(), IDCANCEL);
        // Loading reduces 0x10002 to index 2, but that reduced value lives only in the dialog. Esc
        // writes nothing, so the high bits are still there afterwards.
        EXPECT_EQ(dword(Product, "EncoderSelection"), 0x10002u);
    }
    // An empty value name is the key's unnamed value.
    {
        CDLG_OptionSelect dlg(nullptr, "X", "Y");
        ASSERT_TRUE(dlg.OnInitDialog());
        dlg.OnOption(1);
        dlg.show();
        dlg.OnPanelKey(KEYPAD_ENTER, 0);
        EXPECT_EQ(dword(Product, QString()), 1u);
    }
    // Without the product key nothing is checked, and SAVE creates it.
    store().resetToMemory();
    {
        CDLG_OptionSelect dlg(nullptr, "X", "Y");
        dlg.SetRegistryValue("Axis");
        ASSERT_TRUE(dlg.OnInitDialog());
        EXPECT_EQ(dlg.choice, 0);
        EXPECT_FALSE(dlg.Radio(0)->isChecked());
        EXPECT_FALSE(dlg.Radio(1)->isChecked());
        // The choice is 0 although neither button is checked, so saving straight away stores 0 and
        // creates the product key on the way. The blank buttons do not block a save.
        dlg.OnSave();
        EXPECT_EQ(dword(Product, "Axis"), 0u);
    }
}

TEST_F(Settings, YesNoDialogShowsTheStoredAnswerAndStoresTheNewOne)
{
    struct Case
    {
        std::optional<DWORD> stored;
        BOOL current;
        bool yesShown;
    };
    // A stored value wins over currentValue, and any non-zero one means yes: 5 with a current 0
    // shows yes, 0 with a current 1 shows no. currentValue decides only when nothing is stored.
    const Case cases[] = {{std::nullopt, 1, true}, {std::nullopt, 0, false}, {5, 0, true}, {0, 1, false}};
    for (const Case& c : cases) {
        store().resetToMemory();
        if (c.stored)
            setDWord(Product, "PrintColorPalette", *c.stored);
        CDLG_YesNoSelect dlg;
        dlg.question = QStringLiteral("Print?");
        dlg.currentValue = c.current;
        dlg.valueName = QStringLiteral("PrintColorPalette");
        ASSERT_TRUE(dlg.OnInitDialog());
        EXPECT_EQ(dlg.YesRadio()->isChecked(), c.yesShown);
        EXPECT_EQ(dlg.NoRadio()->isChecked(), !c.yesShown);
        // Here result is a field that holds the answer, 1 for yes and 0 for no. It is not the
        // result() call of the other dialogs, which gives IDOK or IDCANCEL.
        EXPECT_EQ(dlg.result, c.yesShown ? 1 : 0);
        EXPECT_EQ(dlg.YesRadio()->text(), QStringLiteral("Yes"));
        EXPECT_EQ(dlg.NoRadio()->text(), QStringLiteral("No"));

        // Cancel keeps the value; SAVE stores the other one.
        dlg.show();
        // Key 1 picks yes and key 2 picks no, so this moves to the answer not shown. Esc leaves
        // both the field and the registry alone, but the radio buttons keep the new choice.
        // Showing the same dialog again without OnInitDialog and pressing F12 therefore stores the
        // other answer.
        dlg.OnPanelKey(c.yesShown ? 2 : 1, 0);
        dlg.OnPanelKey(KEYPAD_ESC, 0);
        EXPECT_EQ(dlg.result, c.yesShown ? 1 : 0);
        EXPECT_EQ(dword(Product, "PrintColorPalette"), c.stored);
        dlg.show();
        dlg.OnPanelKey(12, 0);
        EXPECT_EQ(dlg.result, c.yesShown ? 0 : 1);
        EXPECT_EQ(dword(Product, "PrintColorPalette"), DWORD(c.yesShown ? 0 : 1));
    }
    CDLG_YesNoSelect labelled(QStringLiteral("Always"), QString());
    labelled.OnInitDialog();
    EXPECT_EQ(labelled.YesRadio()->text(), QStringLiteral("Always"));
    EXPECT_EQ(labelled.NoRadio()->text(), QStringLiteral("No"));
}

namespace {

class OfficePage : public Settings
{
protected:
    // The installed functions read the fixture's members when they are called, so a test may set
    // printerSetFails or call usePrinters again at any time before the action. The setter records
    // the name before it reports failure: defaultsSet lists the attempts, not the successes.
    void usePrinters(const QStringList& names, const QString& defaultName)
    {
        m_names = names;
        m_default = defaultName;
        app::Printers().localPrinters = [this] { return m_names; };
        app::Printers().defaultPrinter = [this] { return m_default; };
        app::Printers().setDefaultPrinter = [this](const QString& name) {
            defaultsSet.push_back(name);
            return !printerSetFails;
        };
    }
    // Presses DONE and returns the texts of the message boxes it showed.
    QStringList done(CDLG_OfficeSettings& page)
    {
        QStringList boxes;
        QTimer closer;
        closer.setInterval(5);
        // OnDone does not return while a message box is open, so the box has to be closed from
        // within its own event loop. The timer fires there every 5 ms, notes the text and answers
        // OK. Without it the test would hang at the first box.
        QObject::connect(&closer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box && box->isVisible()) {
                boxes.append(box->text());
                box->done(QMessageBox::Ok);
            }
        });
        closer.start();
        page.OnDone();
        return boxes;
    }

    QStringList defaultsSet;
    bool printerSetFails = false;

private:
    QStringList m_names;
    QString m_default;
};

} // namespace

TEST_F(OfficePage, OnePrinterIsShownSelectedAndGreyed)
{
    usePrinters({"Laser"}, QString());
    CDLG_OfficeSettings page;
    ASSERT_TRUE(page.OnInitDialog());
    EXPECT_EQ(page.size(), QSize(380, 275));
    EXPECT_EQ(page.windowTitle(), QStringLiteral("SETTINGS"));
    EXPECT_EQ(page.PrinterList()->count(), 1);
    EXPECT_EQ(page.PrinterList()->currentIndex(), 0);
    EXPECT_FALSE(page.PrinterList()->isEnabled());
    EXPECT_EQ(page.DoneButton()->geometry(), QRect(120, 200, 120, 40));
    EXPECT_EQ(page.DoneButton()->text(), QStringLiteral("DONE"));
    // Nothing changed: nothing stored, no message, the default left alone.
    EXPECT_TRUE(done(page).isEmpty());
    // The page keeps a changed language and unit in values of their own under the TARVEN key.
    // Their absence, rather than a stored 0, is what shows that an untouched page writes no
    // choice.
    EXPECT_FALSE(dword(Tarven, "HalvicNewLang").has_value());
    EXPECT_FALSE(dword(Tarven, "HalvicNewMU").has_value());
    EXPECT_TRUE(defaultsSet.isEmpty());
}

TEST_F(OfficePage, OnlyTheChangedLanguageIsStoredAndShownOnce)
{
    usePrinters({"Laser", "Ink", "Plotter"}, "Ink");
    CDLG_OfficeSettings page;
    ASSERT_TRUE(page.OnInitDialog());
    ASSERT_EQ(page.Languages()->count(), 2);
    EXPECT_EQ(page.Languages()->itemText(0), QStringLiteral("English"));
    EXPECT_EQ(page.Languages()->currentIndex(), 0);
    EXPECT_EQ(page.PrinterList()->currentText(), QStringLiteral("Ink"));
    EXPECT_TRUE(page.PrinterList()->isEnabled());
    EXPECT_EQ(page.PrinterList()->maxVisibleItems(), 5);
    // Neither new unit nor "MeasUnit" under Software\TARVEN: metric, and 0
    // is written there.
    EXPECT_TRUE(page.Radio(CDLG_OfficeSettings::IDC_METRIC)->isChecked());
    EXPECT_EQ(dword(Tarven, "MeasUnit"), 0u);

    page.Languages()->setCurrentIndex(1);
    // One box appears, and its text is the string that SetUp loaded through LoadLanguages. The
    // unit and the printer were not touched, so neither adds a box or a write.
    EXPECT_EQ(done(page), QStringList{"Zweite Sprache"});
    EXPECT_EQ(dword(Tarven, "HalvicNewLang"), 1u);
    EXPECT_FALSE(dword(Tarven, "HalvicNewMU").has_value());
    EXPECT_TRUE(defaultsSet.isEmpty());
    EXPECT_FALSE(page.isVisible());
}

TEST_F(OfficePage, UnitPrinterAndPaletteAreTakenAtDone)
{
    usePrinters({"Laser", "Ink"}, "Laser");
    setDWord(Tarven, "MeasUnit", 1);
    setDWord(Tarven, "HalvicNewLang", 5);   // not a language of the file
    g_reports.printColorPalette = 1;
    CDLG_OfficeSettings page;
    ASSERT_TRUE(page.OnInitDialog());
    EXPECT_TRUE(page.Radio(CDLG_OfficeSettings::IDC_IMPERIAL)->isChecked());
    EXPECT_TRUE(page.Radio(CDLG_OfficeSettings::IDC_YES)->isChecked());
    // The stored 5 lies beyond the two languages loaded, so nothing is selected instead of falling
    // back to the first. DONE must then treat the language as not chosen and leave the 5 in place.
    EXPECT_EQ(page.Languages()->currentIndex(), -1);

    page.Radio(CDLG_OfficeSettings::IDC_METRIC)->click();
    page.Radio(CDLG_OfficeSettings::IDC_NO)->click();
    page.PrinterList()->setCurrentIndex(1);
    EXPECT_EQ(done(page).size(), 1);
    EXPECT_EQ(dword(Tarven, "HalvicNewMU"), 0u);
    // No language chosen: nothing stored for it.
    EXPECT_EQ(dword(Tarven, "HalvicNewLang"), 5u);
    EXPECT_EQ(defaultsSet, QStringList{"Ink"});
    // The palette answer goes to the global only; the registry value under the product key stays
    // absent. A test of this page has to look at g_reports to see the choice, and TearDown sets it
    // back to 1.
    EXPECT_EQ(g_reports.printColorPalette, 0);
    EXPECT_FALSE(dword(Product, "PrintColorPalette").has_value());
}

TEST_F(OfficePage, APrinterThatCannotBeMadeTheDefaultIsSaid)
{
    usePrinters({"Laser", "Ink"}, "Laser");
    printerSetFails = true;
    CDLG_OfficeSettings page;
    ASSERT_TRUE(page.OnInitDialog());
    page.PrinterList()->setCurrentIndex(1);
    EXPECT_EQ(done(page), QStringList{LangText(9103)});
    // Guards the comparison above: if the language file had no text 9103, an empty box would match
    // an empty expectation and the test would pass without a message.
    EXPECT_FALSE(LangText(9103).isEmpty());
    EXPECT_EQ(defaultsSet, QStringList{"Ink"});
}

// Opened from a page of the main window (the file page's PP SETTINGS), the
// dialog is that window's while it is up: no window without an owner, so
// a window manager keeps it over the window it opens over.
TEST_F(OfficePage, OpenedFromAPageItIsOwnedByThePagesWindow)
{
    usePrinters({"Laser"}, QString());
    QWidget main;
    main.resize(800, 600);
    auto* page = new QWidget(&main);
    main.show();
    CDLG_OfficeSettings dialog(page);
    QWidget* owner = nullptr;
    ::testing::AssertionResult owned = ::testing::AssertionFailure() << "the dialog never showed";
    // Has to be queued before DoModal, which blocks until the dialog closes; the zero timer then
    // runs inside its event loop, while the dialog is up. Closing it there ends the loop with
    // IDCANCEL. If the callback never ran, owner would stay null and owned would stay a failure.
    // The dialog is given the page as parent, yet its owner must be the top-level window.
    QTimer::singleShot(0, &dialog, [&] {
        owner = dialog.parentWidget();
        owned = testsupport::OnlyThePageIsWithoutOwner(&main);
        dialog.close();
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(owner, &main);
    EXPECT_TRUE(owned);
}

TEST(DefaultPrinter, TheUsersOptionsFileNamesTheNewDefault)
{
    struct Case
    {
        const char* what;
        std::optional<QString> before;
        QString name;
        bool ok;
        QString after;
    };
    // Making a printer the default turns the old Default line into a Dest line and the new
    // printer's Dest line into the Default one, with options and line order kept. A name with a
    // space or a line break is refused and the file stays as it was, since either would change how
    // the line reads: "A\nDefault B" would add a second Default line.
    const Case cases[] = {
        {"no file yet", std::nullopt, "Laser", true, "Default Laser\n"},
        {"the old default becomes a destination, options kept",
         QStringLiteral("Default Ink sides=two-sided\nDest Laser media=A4\n"), "Laser", true,
         "Dest Ink sides=two-sided\nDefault Laser media=A4\n"},
        {"a printer without a line is added", QStringLiteral("Default Ink\n"), "Laser", true,
         "Dest Ink\nDefault Laser\n"},
        {"a name that cannot be written", QStringLiteral("Default Ink\n"), "Bad Name", false, "Default Ink\n"},
        {"a line break in the name", QStringLiteral("Default Ink\n"), "A\nDefault B", false, "Default Ink\n"},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath(".cups/lpoptions");
        // The .cups folder is made only when the case has an earlier file. In the first case
        // neither folder nor file exists, so SetDefaultDestination has to create both.
        if (c.before) {
            QDir().mkpath(dir.filePath(".cups"));
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.before->toUtf8());
        }
        EXPECT_EQ(app::SetDefaultDestination(path, c.name), c.ok) << c.what;
        QFile f(path);
        const QString after = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        EXPECT_EQ(after, c.ok || c.before ? c.after : QString()) << c.what;
    }
}

namespace {

// Sends a press and a release to the middle of the widget, which makes a Qt button click on the
// release. The release reports no button held, as a real one does. sendEvent delivers at once, so
// the dialog has reacted when this returns.
void clickOn(QWidget* w)
{
    const QPoint at(w->width() / 2, w->height() / 2);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
}

class PrinterDialog : public OfficePage
{
protected:
    // Runs fn, answering every message box; the texts of the boxes.
    QStringList answeringBoxes(const std::function<void()>& fn)
    {
        QStringList boxes;
        QTimer closer;
        closer.setInterval(5);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box && box->isVisible()) {
                boxes.append(box->text());
                box->done(QMessageBox::Ok);
            }
        });
        closer.start();
        fn();
        return boxes;
    }
};

} // namespace

TEST_F(PrinterDialog, ListsThePrintersWithTheDefaultChosen)
{
    struct Case
    {
        QStringList names;
        QString defaultName;
        int chosen;
        bool enabled;
    };
    // The list is disabled for exactly one printer, which is selected even without a default; an
    // empty list stays enabled. A default that is not in the list selects nothing, so the user is
    // not shown a wrong printer as the current one.
    const Case cases[] = {
        {{"Laser"}, QString(), 0, false},           // one printer: chosen, cannot change
        {{"Laser", "Ink", "Plotter"}, "Ink", 1, true},
        {{"Laser", "Ink"}, "Gone", -1, true},       // a default that is no longer there
        {{}, QString(), -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.join(',').toStdString());
        usePrinters(c.names, c.defaultName);
        CDLG_PrinterSel dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
        EXPECT_EQ(g_windows.keyTargetWnd, dlg.GetSafeHwnd());
        EXPECT_EQ(dlg.PrinterList()->count(), c.names.size());
        EXPECT_EQ(dlg.PrinterList()->currentIndex(), c.chosen);
        EXPECT_EQ(dlg.PrinterList()->isEnabled(), c.enabled);
        EXPECT_EQ(dlg.PrinterList()->maxVisibleItems(), c.names.size() + 2);
        EXPECT_EQ(dlg.Label()->text(), QStringLiteral("Printer"));
        EXPECT_EQ(dlg.OkButton()->text(), QStringLiteral("SAVE"));
        EXPECT_EQ(dlg.CancelButton()->text(), QStringLiteral("CANCEL"));
        EXPECT_EQ(ui::GetDlgCtrlID(dlg.PrinterList()), CDLG_PrinterSel::IDC_PRINTERS);
    }
}

TEST_F(PrinterDialog, KeysAndClicksSetTheDefaultOrCancel)
{
    struct Case
    {
        const char* name;
        std::function<void(CDLG_PrinterSel&)> act;
        int result;
        QStringList set;
    };
    // Goes through the window's message handling instead of calling OnPanelKey, so the route from
    // the message to the handler is tested too. The key is captured by value because the returned
    // function outlives this call.
    const auto key = [](WPARAM k) {
        return [k](CDLG_PrinterSel& d) { platform::SendMessage(d.GetSafeHwnd(), WM_KEYPAD_KEY, k, 0); };
    };
    const Case cases[] = {
        {"F8", key(8), IDOK, {"Plotter"}},
        {"F12", key(12), IDOK, {"Plotter"}},
        {"Enter", key(KEYPAD_ENTER), IDOK, {"Plotter"}},
        {"SAVE clicked", [](CDLG_PrinterSel& d) { clickOn(d.OkButton()); }, IDOK, {"Plotter"}},
        {"Esc", key(KEYPAD_ESC), IDCANCEL, {}},
        {"CANCEL clicked", [](CDLG_PrinterSel& d) { clickOn(d.CancelButton()); }, IDCANCEL, {}},
        {"other keys", key(1), -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one fixture, so names recorded by the previous case have to be dropped
        // first. Selecting "Plotter" below while "Ink" is the default makes a save visible as a
        // recorded name, and a cancel as an empty list.
        defaultsSet.clear();
        usePrinters({"Laser", "Ink", "Plotter"}, "Ink");
        CDLG_PrinterSel dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
        dlg.show();
        dlg.PrinterList()->setCurrentIndex(2);
        c.act(dlg);
        // A result of -1 stands for a dialog that stays open, where result() has no meaning yet
        // and is not checked. In the other cases the dialog must be gone as soon as the action
        // returns, without waiting for a timer.
        EXPECT_EQ(dlg.isVisible(), c.result < 0);
        if (c.result >= 0) {
            EXPECT_EQ(dlg.result(), c.result);
        }
        EXPECT_EQ(defaultsSet, c.set);
    }
}

TEST_F(PrinterDialog, AFailedChangeIsShownAndTheDialogStays)
{
    usePrinters({"Laser", "Ink"}, "Laser");
    printerSetFails = true;
    CDLG_PrinterSel dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.show();
    dlg.PrinterList()->setCurrentIndex(1);
    const QStringList boxes = answeringBoxes([&] { dlg.OnPanelKey(KEYPAD_ENTER, 0); });
    EXPECT_EQ(boxes, QStringList{LangText(9103)});
    EXPECT_EQ(defaultsSet, QStringList{"Ink"});
    EXPECT_TRUE(dlg.isVisible());

    // Without any printer, SAVE just closes: there is nothing to set.
    usePrinters({}, QString());
    // printerSetFails is still true, so an attempt to set a printer here would be recorded and
    // would fail. Closing with IDOK and an empty list shows that the setter was not called at all.
    defaultsSet.clear();
    CDLG_PrinterSel empty;
    ASSERT_TRUE(empty.OnInitDialog());
    empty.show();
    empty.OnPanelKey(12, 0);
    EXPECT_FALSE(empty.isVisible());
    EXPECT_EQ(empty.result(), IDOK);
    EXPECT_TRUE(defaultsSet.isEmpty());
}

TEST_F(PrinterDialog, NavyFrameOnThePageColour)
{
    usePrinters({"Laser", "Ink"}, "Laser");
    CDLG_PrinterSel dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.show();
    // Grabbing the client widget renders it into an image without reading the screen, so other
    // windows can't disturb the colours. The samples are a corner and the middles of the right and
    // bottom edges, whose last pixels lie at width - 1 and height - 1.
    const QImage image = dlg.Client()->grab().toImage();
    ASSERT_FALSE(image.isNull());
    const QColor navy(0, 0, 0x80);
    for (QPoint p : {QPoint(0, 0), QPoint(image.width() - 1, image.height() / 2), QPoint(image.width() / 2, image.height() - 1)})
        EXPECT_EQ(image.pixelColor(p), navy) << p.x() << "," << p.y();
    EXPECT_EQ(image.pixelColor(5, 90), g_style.pageBrush.color());
    EXPECT_EQ(dlg.Label()->palette().color(QPalette::WindowText), navy);
}
