// The encoder name and encoder step dialogs.

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "common/LanguageFileWriter.h"
#include "FakeEncoderBox.h"

#include "common/FileHelpers.h"
#include "common/IncomingData.h"
#include "common/VersionHeader.h"
#include "link/CEncoderPort.h"
#include "link/EncoderListEntry.h"
#include "linkui/CDLG_EncCalib.h"
#include "linkui/CDLG_EncIncrement.h"
#include "ui/CDLG_EncName.h"
#include "linkui/CDLG_EncSettings.h"
#include "linkui/CDLG_EncTest.h"
#include "linkui/CEncoderBitmap.h"
#include "platform/BinaryWriter.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "platform/RegKey.h"
#include "platform/RegistryStore.h"
#include "ui/CSmallButton.h"
#include "ui/CVKBTarget.h"
#include "ui/CVirtualKB.h"
#include "ui/KeyboardLayouts.h"

#include "support/BoxRecorder.h"
#include "support/DrawnText.h"
#include "support/TestSupport.h"
#include "support/WatchedOwners.h"
#include "ui/DlgItem.h"
#include "ui/TouchStyle.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace {

const char16_t* const Product = u"Software\\TARVEN\\Kelmora";

// Answers every message box shown while it lives, keeping their texts.
class BoxCloser
{
public:
    BoxCloser()
    {
        m_timer.setInterval(5);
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

// Answers every message box shown while it lives, keeping their texts;
// a question is answered Yes or No as asked.
class BoxAnswerer
{
public:
    explicit BoxAnswerer(bool yes = false)
        : m_yes(yes)
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            texts.append(box->text());
            if (box->button(QMessageBox::Yes)) {
                ++questions;
                box->button(m_yes ? QMessageBox::Yes : QMessageBox::No)->click();
            } else {
                box->done(QMessageBox::Ok);
            }
        });
        m_timer.start();
    }
    QStringList texts;
    int questions = 0;

private:
    bool m_yes;
    QTimer m_timer;
};

class EncoderDialogs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::RegistryStore::current().resetToMemory();
        ASSERT_TRUE(testsupport::LoadEnglish());
    }
    void TearDown() override
    {
        g_langDb.Clear();
        g_windows.keyTargetWnd = 0;
        g_keyHook.swallowKeys = 0;
        platform::RegistryStore::current().resetToMemory();
    }
};

std::optional<DWORD> StoredIncrement()
{
    platform::RegKey k;
    DWORD v = 0;
    if (!k.open(Product) || k.queryDWord(u"EncIncrement", v) != platform::RegStatus::Ok)
        return std::nullopt;
    return v;
}

void SetDWord(const char16_t* name, DWORD value)
{
    platform::RegKey k;
    ASSERT_TRUE(k.create(Product));
    ASSERT_TRUE(k.setDWord(name, value));
}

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
        EXPECT_EQ(g_windows.keyTargetWnd, dlg.GetSafeHwnd());
        EXPECT_EQ(dlg.GetWindowText(), c.withList ? LangText(145) : QStringLiteral("Enter New Text")) << c.what;
        dlg.show();
        dlg.Edit()->setText(c.typed);
        BoxCloser boxes;
        dlg.OnPanelKey(KEYPAD_ENTER, 0);
        testsupport::pump(std::chrono::milliseconds(20));
        EXPECT_EQ(dlg.isVisible(), c.result == 0) << c.what;
        if (c.result) {
            EXPECT_EQ(dlg.result(), c.result) << c.what;
        }
        EXPECT_EQ(dlg.m_name, c.name) << c.what;
        EXPECT_EQ(boxes.texts, c.message ? QStringList{LangText(c.message)} : QStringList{}) << c.what;
    }
}

TEST_F(EncoderDialogs, NameTypedWithTheOnScreenKeysIsSaved)
{
    // A touch screen only: the name dialog's own keyboard types the name.
    ui::KeyboardLayouts::SetInstalled({QStringLiteral("en")});
    CDLG_EncName dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.show();
    auto touch = [&](UINT vk) {
        CSmallButton* key = dlg.Keyboard()->Key(vk);
        ASSERT_NE(key, nullptr);
        QTest::mouseClick(key, Qt::LeftButton, {}, key->rect().center());
    };
    for (UINT vk : {UINT(88), UINT(49)})
        touch(vk);
    ASSERT_TRUE(testsupport::waitFor([&] { return dlg.Edit()->text() == QLatin1String("x1"); }))
        << qPrintable(dlg.Edit()->text());
    QTest::mouseClick(dlg.SaveButton(), Qt::LeftButton, {}, dlg.SaveButton()->rect().center());
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), IDOK);
    EXPECT_EQ(dlg.m_name, QStringLiteral("x1"));
}

TEST_F(EncoderDialogs, NameEditTakesAtMostAHundredCharactersAndEscCancels)
{
    CDLG_EncName dlg;
    dlg.m_title = QStringLiteral("Job name");
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(dlg.GetWindowText(), "Job name");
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
    const Case cases[] = {{std::nullopt, 1}, {0, 0}, {3, 3}, {4, -1}, {5, -1}, {6, 1}, {99, 1}};
    for (const Case& c : cases) {
        platform::RegistryStore::current().resetToMemory();
        if (c.stored)
            SetDWord(u"EncIncrement", *c.stored);
        CDLG_EncIncrement dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
        EXPECT_EQ(dlg.SelectedChoice(), c.selected) << c.stored.value_or(1000);
        EXPECT_EQ(g_keyHook.swallowKeys, 1);
        EXPECT_FALSE(dlg.Choice(4)->isVisibleTo(&dlg));
    }
}

TEST_F(EncoderDialogs, StepDialogSavesTheChoiceAndTheScanStep)
{
    SetDWord(u"MeasUnit", 1);
    {
        CDLG_EncIncrement dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
        EXPECT_EQ(dlg.Choice(0)->text(), "<= 0.02 in");
        dlg.show();
        dlg.OnPanelKey(KEYPAD_DOWN, 0);
        dlg.OnPanelKey(KEYPAD_DOWN, 0);
        dlg.OnPanelKey(KEYPAD_DOWN, 0);   // not past the fourth
        EXPECT_EQ(dlg.SelectedChoice(), 3);
        dlg.OnPanelKey(12, 0);
        EXPECT_EQ(dlg.result(), IDOK);
        EXPECT_EQ(StoredIncrement(), 3u);
        EXPECT_FLOAT_EQ(g_scan.scanStep, 0.16f);
    }
    // A stored 4 shows nothing selected; SAVE keeps 4 and sets the default step.
    SetDWord(u"MeasUnit", 0);
    SetDWord(u"EncIncrement", 4);
    {
        CDLG_EncIncrement dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
        dlg.show();
        dlg.OnPanelKey(KEYPAD_UP, 0);
        EXPECT_EQ(dlg.SelectedChoice(), -1);
        dlg.OnSave();
        EXPECT_EQ(StoredIncrement(), 4u);
        EXPECT_FLOAT_EQ(g_scan.scanStep, 1.0f);
    }
    // Esc changes nothing.
    {
        CDLG_EncIncrement dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
        dlg.show();
        dlg.Choice(0)->click();
        EXPECT_EQ(dlg.SelectedChoice(), 0);
        dlg.OnPanelKey(KEYPAD_ESC, 0);
        EXPECT_EQ(dlg.result(), IDCANCEL);
        EXPECT_EQ(StoredIncrement(), 4u);
    }
}

// A reader connected to a fake box, for the calibration and test dialogs.
class BoxDialogs : public EncoderDialogs
{
protected:
    void SetUp() override
    {
        EncoderDialogs::SetUp();
        ASSERT_TRUE(box.ok());
        reader = std::make_unique<CEncoderPort>(box.slavePath());
        reader->Start();
        ASSERT_TRUE(testsupport::waitFor([&] { return reader->IsConnected(); }));
        entry.name = QStringLiteral("Trolley");
        entry.increment[0] = entry.increment[1] = entry.increment[2] = 0.5f;
    }
    void TearDown() override
    {
        reader.reset();
        g_windows.dataWnd = 0;
        EncoderDialogs::TearDown();
    }
    // Runs a calibration of the axis over the given box count; returns the
    // dialog's result.
    int calibrate(int axis, std::int32_t count, int unit = 0)
    {
        CDLG_EncCalib dlg(&entry, reader.get());
        dlg.m_unit = unit;
        dlg.chooseAxis = [axis](bool withThird) {
            EXPECT_FALSE(withThird);
            return axis;
        };
        const int resetsAtStart = box.resets();
        EXPECT_TRUE(dlg.OnInitDialog());
        EXPECT_EQ(g_windows.dataWnd, dlg.GetSafeHwnd());
        dlg.show();
        EXPECT_EQ(dlg.State(), CDLG_EncCalib::Ready);
        // The opening reset has reached the box.
        EXPECT_TRUE(testsupport::waitFor([&] { return box.resets() > resetsAtStart; }));
        return stepThrough(dlg, axis, count);
    }
    // The last reset the reader was asked for has reached the box: the box
    // has read a poll sent after it.
    void resetReached()
    {
        EXPECT_TRUE(testsupport::waitFor([&] { return !reader->ResetPending(); }));
        const int polls = box.polls();
        EXPECT_TRUE(testsupport::waitFor([&] { return box.polls() > polls; }));
    }
    // From STEP1 to STEP2 over the given box count of the axis, with a count
    // left over on the box before STEP1; the dialog's result.
    int stepThrough(CDLG_EncCalib& dlg, int axis, std::int32_t count)
    {
        resetReached();
        box.setCounts(77, 77);
        EXPECT_TRUE(testsupport::waitFor([&] { return reader->XPosition() == 77; }));
        const int resetsBefore = box.resets();
        dlg.OnPanelKey(KEYPAD_ENTER, 0);   // STEP1: resets the box
        EXPECT_EQ(dlg.State(), CDLG_EncCalib::Moving);
        EXPECT_TRUE(dlg.WaitingForZero());
        EXPECT_FALSE(dlg.Step1Button()->isEnabled());
        EXPECT_TRUE(dlg.Step2Button()->isEnabled());
        EXPECT_TRUE(testsupport::waitFor([&] { return box.resets() > resetsBefore; }));
        // The old count is ignored until the reset has come through.
        EXPECT_TRUE(testsupport::waitFor([&] { return !dlg.WaitingForZero(); }));
        EXPECT_EQ(dlg.LastCount(), 0);
        box.setCounts(axis == 0 ? count : 5, axis == 1 ? count : 5);
        EXPECT_TRUE(testsupport::waitFor([&] { return dlg.LastCount() == count; }));
        EXPECT_TRUE(dlg.Picture()->IsMoving());
        EXPECT_TRUE(testsupport::waitFor([&] { return !dlg.Picture()->IsMoving(); }));
        dlg.OnPanelKey(KEYPAD_ENTER, 0);   // STEP2: the end is the box's next count
        EXPECT_TRUE(testsupport::waitFor([&] { return !dlg.isVisible(); }));
        return dlg.result();
    }

    FakeEncoderBox box;
    std::unique_ptr<CEncoderPort> reader;
    EncoderListEntry entry;
};

TEST_F(BoxDialogs, CalibrationOverThreeHundredMillimetresStoresTheIncrement)
{
    struct Case { int axis; std::int32_t count; int unit; float increment; };
    const Case cases[] = {
        {0, 600, 0, 0.5f},          // 300 mm over 600 counts
        {1, -1200, 0, -0.25f},      // moved backwards: negative, from a negative 24-bit count
        {0, 2400, 1, 0.127f},       // 12 in = 304.8 mm
    };
    for (const Case& c : cases) {
        entry.increment[0] = entry.increment[1] = entry.increment[2] = 9.0f;
        EXPECT_EQ(calibrate(c.axis, c.count, c.unit), IDOK);
        EXPECT_FLOAT_EQ(entry.increment[c.axis], c.increment) << c.count;
        EXPECT_EQ(entry.increment[1 - c.axis], 9.0f);
        EXPECT_EQ(g_windows.dataWnd, 0u);
    }
}

TEST_F(BoxDialogs, CalibrationCancelledOrWithoutMovementKeepsTheIncrements)
{
    {
        CDLG_EncCalib dlg(&entry, reader.get());
        dlg.chooseAxis = [](bool) { return 0; };
        ASSERT_TRUE(dlg.OnInitDialog());
        dlg.show();
        dlg.OnStep1();
        // A frame of an acquisition still running (no encoder status) does
        // not end a calibration on the box.
        INCOMING_DATA plain;
        platform::SendMessage(dlg.GetSafeHwnd(), WM_FRAME_DIRECT, reinterpret_cast<WPARAM>(&plain), 0);
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(dlg.State(), CDLG_EncCalib::Moving);
        // STEP2 without movement (the box's 0 at the start and again after
        // STEP2): text 400, then back to the start.
        ASSERT_TRUE(testsupport::waitFor([&] { return !dlg.WaitingForZero(); }));
        BoxCloser boxes;
        dlg.OnStep2();
        EXPECT_TRUE(testsupport::waitFor([&] { return !boxes.texts.isEmpty(); }));
        EXPECT_EQ(boxes.texts, QStringList{LangText(400)});
        EXPECT_EQ(dlg.State(), CDLG_EncCalib::Ready);
        EXPECT_EQ(dlg.Picture()->Index(), 0);
        EXPECT_TRUE(dlg.isVisible());
        dlg.OnPanelKey(KEYPAD_ESC, 0);
        EXPECT_EQ(dlg.result(), IDCANCEL);
    }
    {
        // The axis choice cancelled.
        CDLG_EncCalib dlg(&entry, reader.get());
        dlg.chooseAxis = [](bool) { return -1; };
        ASSERT_TRUE(dlg.OnInitDialog());
        dlg.show();
        EXPECT_TRUE(testsupport::waitFor([&] { return !dlg.isVisible(); }));
        EXPECT_EQ(dlg.result(), IDCANCEL);
    }
    EXPECT_EQ(entry.increment[0], 0.5f);
    EXPECT_EQ(entry.increment[1], 0.5f);
}

// The box missing when the calibration opens, or gone after STEP1: its
// prompt, RETRY or CANCEL, each time it is found missing. CANCEL ends the
// calibration; RETRY starts again at STEP1, offered once the box answers
// (the prompt comes again while it is still missing), and the calibration
// then stores as ever.
TEST_F(BoxDialogs, AMissingBoxIsAskedForUntilItAnswersOrCancel)
{
    struct Road
    {
        const char* what;
        bool missingAtOpen;   // else unplugged after STEP1
        int pluggedAt;        // plugged in at this prompt (1, 2, ...), then RETRY; 0: CANCEL at the first
    };
    const Road roads[] = {
        {"missing at the start, plugged in before RETRY", true, 1},
        {"missing at the start and at the first RETRY", true, 2},
        {"unplugged after STEP1: CANCEL", false, 0},   // last: the box is gone for good
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        entry.increment[0] = entry.increment[1] = 0.5f;
        if (road.missingAtOpen) {
            // A reader that finds no box until it is told where it is.
            reader = std::make_unique<CEncoderPort>(QString());
            reader->Start();
        }
        CDLG_EncCalib dlg(&entry, reader.get());
        // Y: the axis is asked once, at the start or, with the box missing
        // then, at RETRY, and the calibration is that axis's.
        int asked = 0;
        dlg.chooseAxis = [&](bool) {
            ++asked;
            return 1;
        };
        int prompts = 0;
        testsupport::BoxRecorder boxes(
            [&] {
                if (prompts + 1 != road.pluggedAt)
                    return true;
                reader->SetPortLocation(box.slavePath());
                return reader->IsConnected();
            },
            [&](const QString&) {
                ++prompts;
                return road.pluggedAt ? QMessageBox::Retry : QMessageBox::Cancel;
            });
        ASSERT_TRUE(dlg.OnInitDialog());
        dlg.show();
        if (!road.missingAtOpen) {
            dlg.OnStep1();
            box.unplug();
        }
        if (!road.pluggedAt) {
            EXPECT_TRUE(testsupport::waitFor([&] { return !dlg.isVisible(); }));
            EXPECT_EQ(boxes.texts(), QStringList{LangText(941)});
            EXPECT_EQ(dlg.result(), IDCANCEL);
            EXPECT_EQ(entry.increment[1], 0.5f);
            continue;
        }
        ASSERT_TRUE(testsupport::waitFor([&] { return dlg.Step1Button()->isEnabled(); })) << "STEP1 not offered";
        EXPECT_EQ(prompts, road.pluggedAt);
        EXPECT_EQ(boxes.texts(), QStringList(road.pluggedAt, LangText(941)));
        EXPECT_FALSE(dlg.StatusLine()->isVisible());
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(stepThrough(dlg, 1, 1200), IDOK);
        EXPECT_FLOAT_EQ(entry.increment[1], 0.25f);
        EXPECT_FLOAT_EQ(entry.increment[0], 0.5f);
    }
}

// STEP2's end is an answer the box gives after the press: one that came
// after the dialog's last look at the box but before STEP2 is none. The box
// then found gone is told once, by its prompt; nothing is stored.
TEST_F(BoxDialogs, AnAnswerBeforeStep2IsNoEnd)
{
    QWidget main;
    testsupport::WatchedOwners watch(&main);
    CDLG_EncCalib dlg(&entry, reader.get(), &main);
    dlg.chooseAxis = [](bool) { return 0; };
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.show();
    // The dialog's looks at the box are the test's.
    const HWND hwnd = dlg.GetSafeHwnd();
    platform::KillTimer(hwnd, CDLG_EncCalib::BoxTimerId);
    auto look = [&] { platform::SendMessage(hwnd, WM_TIMER, CDLG_EncCalib::BoxTimerId, 0); };
    resetReached();
    dlg.OnStep1();
    resetReached();
    ASSERT_TRUE(testsupport::waitFor([&] {
        look();
        return !dlg.WaitingForZero();
    }));
    box.setCounts(600, 5);
    ASSERT_TRUE(testsupport::waitFor([&] {
        look();
        return dlg.LastCount() == 600;
    }));
    // An answer after that look; then the box goes quiet, with no answer on
    // its way.
    const std::uint32_t answers = reader->Answers();
    ASSERT_TRUE(testsupport::waitFor([&] { return reader->Answers() > answers; }));
    box.setSilent(true);
    const int polls = box.polls();
    ASSERT_TRUE(testsupport::waitFor([&] { return box.polls() > polls; }));

    testsupport::BoxRecorder boxes([] { return true; }, [](const QString&) { return QMessageBox::Cancel; });
    // However soon the reader finds the quiet box gone, an answer from
    // before STEP2 must not be stored as the end.
    dlg.OnStep2();
    look();
    EXPECT_NE(dlg.State(), CDLG_EncCalib::Done) << "the answer from before STEP2 was taken as the end";
    EXPECT_TRUE(testsupport::waitFor([&] { return !dlg.isVisible(); }));
    EXPECT_EQ(dlg.result(), IDCANCEL);
    EXPECT_EQ(entry.increment[0], 0.5f);
    ASSERT_EQ(boxes.seen.size(), 1u) << boxes.texts().join(u'\n').toStdString();
    EXPECT_EQ(boxes.seen[0].text.toStdString(), LangText(941).toStdString());
    EXPECT_EQ(boxes.seen[0].owner, &dlg);
    EXPECT_TRUE(watch.lines().isEmpty()) << watch.lines().join(u'\n').toStdString();
}

TEST_F(BoxDialogs, TestDialogShowsLivePositionsAndResets)
{
    entry.increment[0] = 0.5f;
    entry.increment[1] = 0.0f;
    CDLG_EncTest dlg(&entry, reader.get());
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.show();
    EXPECT_EQ(g_windows.dataWnd, dlg.GetSafeHwnd());
    EXPECT_FALSE(dlg.Value(2)->isVisibleTo(&dlg));   // no third axis with the box
    EXPECT_TRUE(testsupport::waitFor([&] { return box.resets() > 0; }));
    box.setCounts(-240, 33);
    EXPECT_TRUE(testsupport::waitFor([&] { return dlg.Value(0)->text() == "-120.0 mm "; }))
        << dlg.Value(0)->text().toStdString();
    EXPECT_EQ(dlg.Value(1)->text(), LangText(993));
    EXPECT_EQ(dlg.Label(0)->text(), LangText(149) + " X");

    const int before = box.resets();
    dlg.OnReset();
    EXPECT_TRUE(testsupport::waitFor([&] { return box.resets() == before + 1; }));

    dlg.OnCalibrateAgain();
    EXPECT_EQ(dlg.result(), CDLG_EncTest::CalibrateAgain);
    EXPECT_EQ(g_windows.dataWnd, 0u);
}

TEST_F(BoxDialogs, CalibrateAgainAndTheCalibrationPictureShowTheirWholeTexts)
{
    {
        CDLG_EncTest dlg(&entry, reader.get());
        ASSERT_TRUE(dlg.OnInitDialog());
        dlg.show();
        auto* again = dynamic_cast<CSmallButton*>(ui::GetDlgItem(&dlg, CDLG_EncTest::IDC_CALIBRATE_AGAIN));
        ASSERT_NE(again, nullptr);
        ASSERT_EQ(again->text(), LangText(150));
        EXPECT_TRUE(testsupport::ShowsWholeText(again));
    }
    for (int unit : {0, 1}) {
        SCOPED_TRACE(unit);
        CEncoderBitmap picture(nullptr);
        picture.BuildBitmaps(unit);
        picture.ShowBitmap(1);
        const QImage img = picture.grab().toImage();
        // The moved probe's caption below its end of the rail, whole: its
        // ink keeps off the picture's right and bottom edges and reads as
        // the caption drawn in the face that fits the part of its box that
        // shows.
        const QString caption = LangText(144) + u'\n' + (unit == 1 ? QStringLiteral("(+12 ") + LangText(22) + u')'
                                                                   : QStringLiteral("(+300 ") + LangText(17) + u')');
        const QRect box = (QRect(200, 144, 102, 50) & img.rect()).adjusted(1, 0, -1, -1);
        const auto black = testsupport::InkOf(qRgb(0, 0, 0), 90);
        const QRect ink = testsupport::InkBounds(img, QRect(200, 144, 96, 50), black);
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_LT(ink.right(), img.width() - 1);
        EXPECT_LT(ink.bottom(), img.height() - 1);
        const QFont fitted = ui::FitFontInBox(ui::UiFontPoints(10.0, ui::FontStyleBold), caption, box.size());
        EXPECT_LT(testsupport::DrawnTextMismatch(img, box, caption, fitted, black,
                                                 Qt::AlignCenter | Qt::TextWordWrap),
                  0.15);
    }
}

TEST_F(BoxDialogs, TestDialogInInchesAndWithoutARunningReader)
{
    entry.increment[0] = 0.127f;
    {
        CDLG_EncTest dlg(&entry, reader.get());
        dlg.m_unit = 1;
        ASSERT_TRUE(dlg.OnInitDialog());
        EXPECT_EQ(dlg.PositionText(2400, entry.increment[0]), "12.000 in ");
    }
    reader->Stop();
    CDLG_EncTest dlg(&entry, reader.get());
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.show();
    EXPECT_TRUE(testsupport::waitFor([&] { return !dlg.isVisible(); }));
    EXPECT_EQ(dlg.result(), IDCANCEL);
}

class ListDialog : public BoxDialogs
{
protected:
    void SetUp() override
    {
        BoxDialogs::SetUp();
        reader->Stop();   // the port is opened exclusively: the dialog's own reader takes it
        // Each test starts without a list in the data tree's root; the data
        // folder a save moves lies elsewhere.
        ASSERT_TRUE(m_dir.isValid());
        m_savedFolder = g_folders.dataFolder;
        g_folders.dataFolder = m_dir.path();
        ASSERT_TRUE(QDir().mkpath(platform::Folders::dataFolder()));
        removeList();
    }
    void TearDown() override
    {
        removeList();
        g_folders.dataFolder = m_savedFolder;
        BoxDialogs::TearDown();
    }
    static void removeList()
    {
        QFile::remove(lnk::EncoderListPath());
        QFile::remove(lnk::EncoderListPath() + QStringLiteral(".damaged"));
    }
    // A list dialog on the fake box with scripted nested dialogs.
    std::unique_ptr<CDLG_EncSettings> open()
    {
        auto dlg = std::make_unique<CDLG_EncSettings>(false);
        dlg->Box().SetPortLocation(box.slavePath());
        dlg->runCalibration = [this](EncoderListEntry* e) {
            calibrations.append(e->name);
            if (calibResult == IDOK)
                e->increment[0] = 0.25f;
            return calibResult;
        };
        dlg->runTest = [this](EncoderListEntry* e) {
            tests.append(e->name);
            return testResults.isEmpty() ? IDOK : testResults.takeFirst();
        };
        dlg->runName = [this](const QString&) { return nextName; };
        EXPECT_TRUE(dlg->OnInitDialog());
        dlg->show();
        EXPECT_TRUE(testsupport::waitFor([&] { return dlg->EncodersReady(); }));
        dlg->UpdateButtons();
        return dlg;
    }
    QStringList names(const CDLG_EncSettings& dlg)
    {
        QStringList n;
        for (const EncoderListEntry* e = dlg.List(); e; e = e->next)
            n.append(e->name);
        return n;
    }

    QStringList calibrations, tests;
    int calibResult = IDOK;
    QList<int> testResults;
    QString nextName;
    QTemporaryDir m_dir;
    QString m_savedFolder;
};

TEST_F(ListDialog, DefaultEntryButtonsRatiosAndRemoval)
{
    auto dlg = open();
    EXPECT_EQ(names(*dlg), QStringList{"Default"});
    // Default can be tested but not renamed, calibrated or removed.
    EXPECT_TRUE(dlg->Button(CDLG_EncSettings::IDC_TEST)->isEnabled());
    EXPECT_TRUE(dlg->Button(CDLG_EncSettings::IDC_ADD)->isEnabled());
    EXPECT_FALSE(dlg->Button(CDLG_EncSettings::IDC_RENAME)->isEnabled());
    EXPECT_FALSE(dlg->Button(CDLG_EncSettings::IDC_CALIBRATE)->isEnabled());
    EXPECT_FALSE(dlg->Button(CDLG_EncSettings::IDC_REMOVE)->isEnabled());
    EXPECT_EQ(dlg->Ratio(0)->text(), LangText(989) + " X (" + LangText(986) + "): 2.000");

    // Add: calibration, test OK, then the name.
    nextName = QStringLiteral("Wheel");
    dlg->OnAdd();
    EXPECT_EQ(names(*dlg), (QStringList{"Default", "Wheel"}));
    EXPECT_EQ(dlg->ListBox()->currentItem()->text(), "Wheel");
    EXPECT_EQ(dlg->Ratio(0)->text(), LangText(989) + " X (" + LangText(986) + "): 4.000");
    EXPECT_TRUE(dlg->Button(CDLG_EncSettings::IDC_REMOVE)->isEnabled());

    // Removing everything leaves a fresh Default.
    dlg->OnRemove();
    dlg->ListBox()->setCurrentRow(0);
    dlg->OnRemove();
    EXPECT_EQ(names(*dlg), QStringList{"Default"});
    EXPECT_EQ(dlg->List()->increment[0], 0.5f);
}

TEST_F(ListDialog, AddDiscardsTheEntryUnlessTestAndNameSucceed)
{
    auto dlg = open();
    calibResult = IDCANCEL;
    dlg->OnAdd();
    nextName = QString();   // name dialog cancelled
    calibResult = IDOK;
    dlg->OnAdd();
    EXPECT_EQ(names(*dlg), QStringList{"Default"});
    // Calibrate-again loops through calibration and test.
    nextName = QStringLiteral("Again");
    testResults = {CDLG_EncTest::CalibrateAgain, IDOK};
    calibrations.clear();
    dlg->OnAdd();
    EXPECT_EQ(calibrations.size(), 2);
    EXPECT_EQ(names(*dlg), (QStringList{"Default", "Again"}));
}

TEST_F(ListDialog, CloseSavesTheListAndAnUncalibratedAxisReadsAsSuch)
{
    {
        auto dlg = open();
        nextName = QStringLiteral("Kept");
        dlg->OnAdd();
        EncoderListEntry* kept = lnk::FindEncoderEntry(dlg->List(), "Kept");
        ASSERT_TRUE(kept);
        kept->increment[1] = 0.0f;
        dlg->ShowRatios();
        EXPECT_EQ(dlg->Ratio(1)->text(), LangText(989) + " Y (" + LangText(986) + "): " + LangText(993));
        dlg->OnPanelKey(KEYPAD_ESC, 0);
        EXPECT_EQ(dlg->result(), IDOK);
        EXPECT_TRUE(dlg->SaveError().isEmpty());
    }
    auto again = open();
    EXPECT_EQ(names(*again), (QStringList{"Default", "Kept"}));
    EXPECT_EQ(again->List()->next->increment[1], 0.0f);
}

TEST_F(ListDialog, ButtonsStayDisabledWithoutTheBox)
{
    auto dlg = open();
    box.unplug();
    EXPECT_TRUE(testsupport::waitFor([&] { return !dlg->Button(CDLG_EncSettings::IDC_ADD)->isEnabled(); }));
    EXPECT_FALSE(dlg->Button(CDLG_EncSettings::IDC_TEST)->isEnabled());
}

// A list file that cannot be read is kept aside and said; the dialog shows
// "Default" in its place, and CLOSE leaves the file's bytes as they were
// unless the list was changed and the operator confirms the replacement.
TEST_F(ListDialog, AnUnreadableListIsKeptAsideAndNotWrittenBackUnlessChangedAndConfirmed)
{
    auto file = [](int version, int count, float increment) {
        platform::BinaryWriter w;
        w.u32(0);
        WriteVersionHeader(version, w, "ENCLST");
        w.i16(int16_t(count));
        for (const char* name : {"Wheel", "Trolley"}) {
            WriteCString(QString::fromLatin1(name), w);
            for (int axis = 0; axis < 3; ++axis)
                w.f32(increment);
        }
        const qint64 n = w.size();
        w.seek(0);
        w.u32(uint32_t(n));
        return w.data();
    };
    const QByteArray good = file(2, 2, 0.25f);
    const struct { const char* what; QByteArray bytes; } cases[] = {
        {"cut short", good.left(good.size() - 3)},
        {"newer version", file(3, 2, 0.25f)},
        {"count flipped", file(2, 1, 0.25f)},
        {"increments not a number", file(2, 2, std::numeric_limits<float>::quiet_NaN())},
    };
    const QString path = lnk::EncoderListPath();
    auto contents = [](const QString& p) {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    auto put = [&](const QByteArray& bytes) {
        QFile::remove(path + ".damaged");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    const QString told = LangText(9141).arg(path, path + ".damaged");

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put(c.bytes);
        BoxAnswerer boxes;
        {
            auto dlg = open();
            EXPECT_TRUE(dlg->ListWasUnreadable());
            EXPECT_TRUE(testsupport::waitFor([&] { return boxes.texts.contains(told); }));
            EXPECT_EQ(names(*dlg), QStringList{"Default"});
            dlg->OnPanelKey(KEYPAD_ESC, 0);   // CLOSE
            EXPECT_EQ(dlg->result(), IDOK);
        }
        EXPECT_EQ(boxes.texts, QStringList{told});   // said once, no question: nothing changed
        EXPECT_EQ(contents(path), c.bytes);
        EXPECT_EQ(contents(path + ".damaged"), c.bytes);
    }

    // Changed, but the replacement refused: the file stays.
    put(cases[0].bytes);
    {
        BoxAnswerer no(false);
        auto dlg = open();
        nextName = QStringLiteral("New");
        dlg->OnAdd();
        dlg->OnClose();
        EXPECT_EQ(no.questions, 1);
        EXPECT_TRUE(no.texts.contains(LangText(9143).arg(path)));
    }
    EXPECT_EQ(contents(path), cases[0].bytes);

    // Changed and confirmed: the list shown is written, the copy stays.
    {
        BoxAnswerer yes(true);
        auto dlg = open();
        nextName = QStringLiteral("New");
        dlg->OnAdd();
        dlg->OnClose();
        EXPECT_EQ(yes.questions, 1);
        EXPECT_TRUE(dlg->SaveError().isEmpty());
    }
    EXPECT_EQ(contents(path + ".damaged"), cases[0].bytes);
    BoxAnswerer none;
    auto again = open();
    EXPECT_FALSE(again->ListWasUnreadable());
    EXPECT_EQ(names(*again), (QStringList{"Default", "New"}));
    // A list that was read is saved at CLOSE as always, without a question.
    again->OnClose();
    EXPECT_EQ(none.questions, 0);
}

} // namespace
