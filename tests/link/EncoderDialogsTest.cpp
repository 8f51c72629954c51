// The encoder name and encoder step dialogs.

#include "app/CLDBReader.h"
#include "app/Globals.h"
#include "app/LanguageFileWriter.h"
#include "link/CDLG_EncIncrement.h"
#include "link/CDLG_EncName.h"
#include "platform/Messages.h"
#include "platform/RegKey.h"
#include "platform/RegistryStore.h"
#include "ui/CVKBTarget.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

namespace {

const char16_t* const Product = u"Software\\TARVEN\\Kelmora";

// Builds the English texts from the source tree that KELMORA_SOURCE_DIR names and loads them into
// g_langDb, so LangText in the tests gives the wording of those sources. A folder that cannot be
// read gives false, which fails SetUp.
bool LoadEnglish()
{
    QStringList errors;
    app::LanguageSource en;
    if (!app::readLanguageFolder(qEnvironmentVariable("KELMORA_SOURCE_DIR") + QStringLiteral("/resources/lang/en"),
                                 en, errors))
        return false;
    return g_langDb.LoadLanguageData(app::buildLanguageFile({en}, &errors)) != 0;
}

// Answers every message box shown while it lives, keeping their texts.
class BoxCloser
{
public:
    BoxCloser()
    {
        m_timer.setInterval(5);
        // A modal box runs its own event loop, and the timer still fires inside it, so a box can
        // be answered while the call that opened it has not returned. The closer therefore has to
        // exist before the key that may raise a box.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box && box->isVisible()) {
                texts.append(box->text());
                box->done(QMessageBox::Ok);
            }
        });
        m_timer.start();
    }
    QStringList texts;

private:
    QTimer m_timer;
};

// The dialogs read the registry and the language data and write process-wide globals. Each test
// therefore starts on an empty in-memory registry, and TearDown clears the key target and key
// swallowing that a dialog may have set.
class EncoderDialogs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::RegistryStore::current().resetToMemory();
        ASSERT_TRUE(LoadEnglish());
    }
    void TearDown() override
    {
        g_langDb.Clear();
        g_keyTargetWnd = 0;
        g_swallowKeys = 0;
        platform::RegistryStore::current().resetToMemory();
    }
};

// Gives no value when the key or the value is missing, which keeps that apart from a stored 0,
// itself a valid choice.
std::optional<DWORD> StoredIncrement()
{
    platform::RegKey k;
    DWORD v = 0;
    if (!k.open(Product) || k.queryDWord(u"EncIncrement", v) != platform::RegStatus::Ok)
        return std::nullopt;
    return v;
}

// The assertions return from this helper only; a caller carries on after a failure here.
void SetDWord(const char16_t* name, DWORD value)
{
    platform::RegKey k;
    ASSERT_TRUE(k.create(Product));
    ASSERT_TRUE(k.setDWord(name, value));
}

// Each case opens a new dialog, types a text and presses Enter. Two rules depend on the list:
// without one, neither "Default" nor a name already in use is refused.
TEST_F(EncoderDialogs, NameAcceptanceTable)
{
    QListWidget inUse;
    inUse.addItems({QStringLiteral("Default"), QStringLiteral("Wheel A")});

    struct Case
    {
        const char* what;
        QString current;
        QString typed;
        bool withList;
        int result;        // 0: still open
        QString name;      // the name after the run
        int message;       // language text of the refusal, 0 for none
    };
    const Case cases[] = {
        {"blanks only do nothing", "", "   ", true, 0, "", 0},
        {"new name accepted, trimmed", "", "  Trolley 2 ", true, IDOK, "Trolley 2", 0},
        {"Default in any case refused", "", "dEfAuLt", true, 0, "", 146},
        {"name in the list refused", "", "wheel a", true, 0, "", 147},
        {"same name in another case cancels", "Wheel A", "WHEEL A", true, IDCANCEL, "Wheel A", 0},
        {"Default accepted without a list", "", "DEFAULT", false, IDOK, "DEFAULT", 0},
        {"a listed name accepted without a list", "", "Wheel A", false, IDOK, "Wheel A", 0},
    };
    for (const Case& c : cases) {
        CDLG_EncName dlg;
        dlg.m_name = c.current;
        if (c.withList)
            dlg.m_list = &inUse;
        ASSERT_TRUE(dlg.OnInitDialog());
        EXPECT_EQ(g_keyTargetWnd, dlg.GetSafeHwnd());
        EXPECT_EQ(dlg.GetWindowText(), c.withList ? LangText(145) : QStringLiteral("Enter New Text")) << c.what;
        dlg.show();
        dlg.Edit()->setText(c.typed);
        BoxCloser boxes;
        // A refusal leaves the dialog open with its name unchanged. The 20 ms of pumping after the
        // key give the 5 ms timer several turns to answer a box that is still up.
        dlg.OnPanelKey(KEYPAD_ENTER, 0);
        testsupport::pump(std::chrono::milliseconds(20));
        EXPECT_EQ(dlg.isVisible(), c.result == 0) << c.what;
        // A dialog that is still open has no result to compare.
        if (c.result) {
            EXPECT_EQ(dlg.result(), c.result) << c.what;
        }
        EXPECT_EQ(dlg.m_name, c.name) << c.what;
        EXPECT_EQ(boxes.texts, c.message ? QStringList{LangText(c.message)} : QStringList{}) << c.what;
    }
}

TEST_F(EncoderDialogs, NameEditTakesAtMostAHundredCharactersAndEscCancels)
{
    CDLG_EncName dlg;
    dlg.m_title = QStringLiteral("Job name");
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(dlg.GetWindowText(), "Job name");
    // Text set by code is cut as well: of the 150 characters 100 stay.
    dlg.Edit()->setText(QString(150, QChar('n')));
    EXPECT_EQ(dlg.Edit()->text().size(), 100);
    dlg.show();
    dlg.OnPanelKey(KEYPAD_ESC, 0);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), IDCANCEL);
}

TEST_F(EncoderDialogs, StepLabelsAndSteps)
{
    struct Case { int index; int unit; const char* label; float step; };
    // Indexes 0 to 3 are the choices with a label. 4 and 5 have none and fall back to 1 mm, or
    // 0.04 in when the unit is 1.
    const Case cases[] = {
        {0, 0, "<= 0.5 mm", 0.5f}, {1, 0, "<= 1 mm", 1.0f}, {2, 0, "<= 2 mm", 2.0f}, {3, 0, "<= 4 mm", 4.0f},
        {0, 1, "<= 0.02 in", 0.02f}, {3, 1, "<= 0.16 in", 0.16f},
        {4, 0, "", 1.0f}, {5, 1, "", 0.04f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CDLG_EncIncrement::ChoiceLabel(c.index, c.unit), QString::fromUtf8(c.label));
        EXPECT_FLOAT_EQ(CDLG_EncIncrement::StepFor(c.index, c.unit), c.step);
    }
}

TEST_F(EncoderDialogs, StepDialogSelectionFromTheRegistry)
{
    struct Case { std::optional<DWORD> stored; int selected; };
    // Nothing stored selects index 1, and so do values from 6 up, as 6 and 99 show. 4 and 5 are
    // kept apart from these: they select nothing.
    const Case cases[] = {{std::nullopt, 1}, {0, 0}, {3, 3}, {4, -1}, {5, -1}, {6, 1}, {99, 1}};
    for (const Case& c : cases) {
        // Without the reset, the value of the case before would still be there for a case that
        // stores none.
        platform::RegistryStore::current().resetToMemory();
        if (c.stored)
            SetDWord(u"EncIncrement", *c.stored);
        CDLG_EncIncrement dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
        // 1000 in a failure message stands for the case with nothing stored.
        EXPECT_EQ(dlg.SelectedChoice(), c.selected) << c.stored.value_or(1000);
        EXPECT_EQ(g_swallowKeys, 1);
        // The dialog is not shown here, so isVisible would be false for every button; isVisibleTo
        // tells whether this one would appear with the dialog.
        EXPECT_FALSE(dlg.Choice(4)->isVisibleTo(&dlg));
    }
}

TEST_F(EncoderDialogs, StepDialogSavesTheChoiceAndTheScanStep)
{
    // The unit has to be stored before the dialog is set up, since the labels are made from it:
    // index 0 reads 0.02 in, not 0.5 mm.
    SetDWord(u"MeasUnit", 1);
    {
        CDLG_EncIncrement dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
        EXPECT_EQ(dlg.Choice(0)->text(), "<= 0.02 in");
        dlg.show();
        // With nothing stored the selection starts at 1, so the first two presses reach 3 and the
        // third has to leave it there.
        dlg.OnPanelKey(KEYPAD_DOWN, 0);
        dlg.OnPanelKey(KEYPAD_DOWN, 0);
        dlg.OnPanelKey(KEYPAD_DOWN, 0);   // not past the fourth
        EXPECT_EQ(dlg.SelectedChoice(), 3);
        dlg.OnPanelKey(12, 0);
        EXPECT_EQ(dlg.result(), IDOK);
        // The registry holds the index, while g_scanStep holds the step in the chosen unit: index
        // 3 in inches gives 0.16.
        EXPECT_EQ(StoredIncrement(), 3u);
        EXPECT_FLOAT_EQ(g_scanStep, 0.16f);
    }
    // A stored 4 shows nothing selected; SAVE keeps 4 and sets the default step.
    SetDWord(u"MeasUnit", 0);
    SetDWord(u"EncIncrement", 4);
    {
        CDLG_EncIncrement dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
        dlg.show();
        // With nothing selected there is no neighbour to move to, so the key must not select one;
        // otherwise the save below would overwrite the 4.
        dlg.OnPanelKey(KEYPAD_UP, 0);
        EXPECT_EQ(dlg.SelectedChoice(), -1);
        dlg.OnSave();
        EXPECT_EQ(StoredIncrement(), 4u);
        EXPECT_FLOAT_EQ(g_scanStep, 1.0f);
    }
    // Esc changes nothing.
    {
        CDLG_EncIncrement dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
        dlg.show();
        // A click changes the selection in the dialog only. The registry is written on saving, so
        // the 4 from the block above is still stored after Esc.
        dlg.Choice(0)->click();
        EXPECT_EQ(dlg.SelectedChoice(), 0);
        dlg.OnPanelKey(KEYPAD_ESC, 0);
        EXPECT_EQ(dlg.result(), IDCANCEL);
        EXPECT_EQ(StoredIncrement(), 4u);
    }
}

} // namespace
