/*
 * Tests how the operator picks where a report goes: to the printer, into a document file or
 * nowhere. ChooseReportTarget() runs its dialogs modally, so Choose() schedules the operator's
 * part on a timer before making the call. The document choice leads on to a save dialog, which a
 * second polling timer handles. The outcome is the returned target plus the global folder
 * settings, which hold the chosen file and the folder for the next proposal; SetUp resets these
 * for each test.
 */
#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "platform/Messages.h"
#include "platform/MessageWindow.h"
#include "platform/RegistryStore.h"
#include "report/CPrinter.h"
#include "ui/CDLG_PrintTypeSel.h"
#include "ui/CFileDialogEx.h"
#include "ui/CSmallButton.h"
#include "ui/KeyboardLayouts.h"
#include "ui/ReportTarget.h"

#include "../support/SaveDialogKeys.h"
#include "../support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using testsupport::waitFor;

namespace {

// Finds a dialog that the tested code created by its type. The visibility check skips one that has
// been closed but still exists.
template <class T>
T* OpenDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<T*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// Leaves an empty file behind so that its name counts as taken. The QFile destructor closes it.
void Touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

class PrintTarget : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(testsupport::LoadEnglish()); }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Settings kept in memory stop one test, or an earlier run, from influencing the next
        // through stored values.
        platform::RegistryStore::current().resetToMemory();
        ui::KeyboardLayouts::SetInstalled({QStringLiteral("en")});
        g_reports.wordAvailable = 1;
        g_folders.reportFolder = dir.path() + u'/';
        g_folders.lastReportFile.clear();
        page.resize(800, 600);
        page.setAutoFillBackground(true);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    }
    // The flag is global and outlives the fixture; without this a test that sets it to 0 would
    // affect whatever runs afterwards.
    void TearDown() override { g_reports.wordAvailable = 1; }

    // Asks for the target over the page; `drive` works the dialogs while
    // they are open and leaves them closed.
    ui::ReportTarget Choose(const std::function<void(CDLG_PrintTypeSel&)>& drive)
    {
        // Queued before the call because ChooseReportTarget() returns only after its dialogs are
        // closed. The zero timer fires inside the dialog's own event loop, and the wait covers the
        // time until the dialog is visible.
        QTimer::singleShot(0, &page, [&] {
            CDLG_PrintTypeSel* dlg = nullptr;
            if (!waitFor([&] { return (dlg = OpenDialog<CDLG_PrintTypeSel>()) != nullptr; })) {
                ADD_FAILURE() << "no print-type dialog";
                return;
            }
            drive(*dlg);
        });
        return ui::ChooseReportTarget(&page);
    }

    static void Key(CDLG_PrintTypeSel& dlg, int key)
    {
        platform::SendMessage(dlg.GetSafeHwnd(), WM_KEYPAD_KEY, WPARAM(key), 0);
    }

    // Works the save dialog once it shows its first name: it opens only
    // after the print-type dialog's run has ended.
    static void WhenSaveDialogOpens(std::function<void(CFileDialogEx&)> drive)
    {
        // The timer lives on the heap and captures by value because this function has returned
        // long before the save dialog opens. It stops before calling drive, which may run the
        // event loop and would otherwise be entered again, and it uses deleteLater() because it is
        // still inside its own timeout signal.
        auto* poll = new QTimer;
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, [poll, drive] {
            CFileDialogEx* save = OpenDialog<CFileDialogEx>();
            if (!save || !save->FirstPaintDone())
                return;
            poll->stop();
            poll->deleteLater();
            drive(*save);
        });
        poll->start();
    }

    static void Confirm(CFileDialogEx& save) { testsupport::ConfirmSaveDialog(save); }

    QTemporaryDir dir;
    QWidget page;
};

TEST_F(PrintTarget, DialogShowsItsThreeButtonsAndF1PrintsWithoutAFileDialog)
{
    bool fileDialogSeen = false;
    const ui::ReportTarget target = Choose([&](CDLG_PrintTypeSel& dlg) {
        EXPECT_EQ(dlg.size(), QSize(210, 260));
        EXPECT_LE((dlg.frameGeometry().center() - page.frameGeometry().center()).manhattanLength(), 2)
            << "centred on the page";
        EXPECT_EQ(dlg.GetWindowText(), LangText(448));
        const QImage shot = dlg.grab().toImage();
        shot.save(QDir::temp().filePath("kelmora-print-type.png"));
        const QColor background = g_style.pageBrush.color();
        const std::tuple<int, QRect, int> buttons[] = {
            {CDLG_PrintTypeSel::IdPrinter, {5, 5, 190, 70}, 525},
            {CDLG_PrintTypeSel::IdWord, {5, 80, 190, 70}, 523},
            {CDLG_PrintTypeSel::IdCancel, {5, 155, 190, 70}, 6},
        };
        // The picture covers the whole dialog with frame and caption, while button positions count
        // from the client area, so they have to be shifted.
        const QPoint client(CDialogNC::FrameWidth, CDialogNC::CaptionHeight);
        for (const auto& [id, r, text] : buttons) {
            SCOPED_TRACE(id);
            auto* b = dynamic_cast<CSmallButton*>(dlg.GetDlgItem(id));
            ASSERT_TRUE(b);
            EXPECT_EQ(b->geometry(), r);
            EXPECT_EQ(b->text(), LangText(text));
            // a face is drawn there, on the page colour
            const QRect onShot = r.translated(client);
            // The buttons are 5 pixels apart: the first ends at row 74 and the second starts at
            // 80. Sampling 3 below the last row hits 77, inside the gap, and 2 to the left hits
            // the 5-pixel margin.
            EXPECT_NE(shot.pixelColor(onShot.left() + 10, onShot.center().y()), background);
            EXPECT_EQ(shot.pixelColor(onShot.left() - 2, onShot.center().y()), background);
            EXPECT_EQ(shot.pixelColor(onShot.center().x(), onShot.bottom() + 3), background);
        }
        // Queued before the key is sent, this looks for a file dialog as soon as the event loop
        // runs again. The later pump gives a delayed one time to appear.
        QTimer::singleShot(0, [&] { fileDialogSeen = OpenDialog<CFileDialogEx>() != nullptr; });
        Key(dlg, KEYPAD_F1);
    });
    EXPECT_EQ(target, ui::ReportTarget::Printer);
    testsupport::pump(std::chrono::milliseconds(50));
    EXPECT_FALSE(fileDialogSeen);
    EXPECT_EQ(OpenDialog<CFileDialogEx>(), nullptr);
    EXPECT_TRUE(g_folders.lastReportFile.isEmpty());
}

TEST_F(PrintTarget, CancelAndOtherKeys)
{
    struct Case
    {
        std::vector<int> keys;
        ui::ReportTarget target;
    };
    const Case cases[] = {
        {{KEYPAD_F1 + 2}, ui::ReportTarget::None},                    // F3
        {{KEYPAD_ESC}, ui::ReportTarget::None},
        {{KEYPAD_F1 + 3, KEYPAD_ENTER, KEYPAD_F1}, ui::ReportTarget::Printer},   // F4 and Enter do nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys.front());
        const ui::ReportTarget target = Choose([&](CDLG_PrintTypeSel& dlg) {
            for (int key : c.keys) {
                // Checked before each key, so F4 and Enter are proven to have left the dialog open
                // before F1 ends it.
                ASSERT_TRUE(dlg.isVisible());
                Key(dlg, key);
            }
        });
        EXPECT_EQ(target, c.target);
    }
    // The cancel button too.
    const ui::ReportTarget target = Choose([&](CDLG_PrintTypeSel& dlg) {
        platform::SendMessage(dlg.GetSafeHwnd(), WM_COMMAND, CDLG_PrintTypeSel::IdCancel, 0);
    });
    EXPECT_EQ(target, ui::ReportTarget::None);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(PrintTarget, F2ProposesTheNextFreeDocumentAndACancelledSaveGivesNoReport)
{
    QString proposed;
    ui::ReportTarget target = Choose([&](CDLG_PrintTypeSel& dlg) {
        WhenSaveDialogOpens([&](CFileDialogEx& save) {
            proposed = save.FileNameEdit()->text();
            EXPECT_EQ(save.windowTitle(), "TARVEN Kelmora " + LangText(124));
            save.OnCancel();
        });
        Key(dlg, KEYPAD_F1 + 1);
    });
    EXPECT_EQ(target, ui::ReportTarget::None);
    EXPECT_EQ(proposed, "DOC00001.docx");
    EXPECT_TRUE(g_folders.lastReportFile.isEmpty());
    EXPECT_EQ(g_folders.reportFolder, dir.path() + u'/');

    // With 1 and 2 taken, the next proposal has to be 3. The cancelled first round created no file
    // and so used up no number.
    Touch(dir.filePath("DOC00001.docx"));
    Touch(dir.filePath("DOC00002.docx"));
    target = Choose([&](CDLG_PrintTypeSel& dlg) {
        WhenSaveDialogOpens([&](CFileDialogEx& save) {
            EXPECT_TRUE(waitFor([&] { return save.FileNameEdit()->text() == "DOC00003.docx"; }))
                << save.FileNameEdit()->text().toStdString();
            Confirm(save);
        });
        Key(dlg, KEYPAD_F1 + 1);
    });
    EXPECT_EQ(target, ui::ReportTarget::Word);
    EXPECT_EQ(g_folders.lastReportFile, dir.filePath("DOC00003.docx"));

    // The report builder writes it.
    CPrinter doc;
    // Choosing a target merely stores the path; the file is written by ExportToWord(), which takes
    // that path from the global settings.
    doc.AddText(QStringLiteral("Report"));
    EXPECT_TRUE(doc.ExportToWord());
    EXPECT_TRUE(QFile::exists(dir.filePath("DOC00003.docx")));
}

TEST_F(PrintTarget, SavingInAnotherFolderMakesItTheNextProposal)
{
    const QString other = dir.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(other));
    Touch(other + "/DOC00001.docx");
    ui::ReportTarget target = Choose([&](CDLG_PrintTypeSel& dlg) {
        WhenSaveDialogOpens([&](CFileDialogEx& save) {
            // The operator opens the other folder in the file pane; the
            // name is composed there.
            save.FilePane()->setDirectory(other);
            // setDirectory() called from code does not emit directoryEntered, which Qt sends when
            // a user enters a folder, so the test emits it to have the name composed anew.
            emit save.FilePane()->directoryEntered(other);
            EXPECT_TRUE(waitFor([&] { return save.FileNameEdit()->text() == "DOC00002.docx"; }))
                << save.FileNameEdit()->text().toStdString();
            Confirm(save);
        });
        Key(dlg, KEYPAD_F1 + 1);
    });
    EXPECT_EQ(target, ui::ReportTarget::Word);
    EXPECT_EQ(g_folders.lastReportFile, other + "/DOC00002.docx");
    EXPECT_EQ(g_folders.reportFolder, other + u'/');
    // No report is exported in this test, so the chosen file is created by hand. Otherwise
    // DOC00002 would still be free and would be proposed again.
    Touch(g_folders.lastReportFile);

    QString proposed, folder;
    target = Choose([&](CDLG_PrintTypeSel& dlg) {
        WhenSaveDialogOpens([&](CFileDialogEx& save) {
            // A timeout is not reported here; the comparison of the proposed name after the dialog
            // has closed catches it.
            waitFor([&] { return save.FileNameEdit()->text() == "DOC00003.docx"; });
            proposed = save.FileNameEdit()->text();
            folder = save.FilePane()->directory().absolutePath();
            save.OnCancel();
        });
        Key(dlg, KEYPAD_F1 + 1);
    });
    EXPECT_EQ(target, ui::ReportTarget::None);
    EXPECT_EQ(proposed, "DOC00003.docx");
    EXPECT_EQ(folder, other);
}

TEST_F(PrintTarget, WithoutADocumentWriterReportsGoToThePrinterUnasked)
{
    g_reports.wordAvailable = 0;
    bool asked = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] { asked = asked || OpenDialog<CDLG_PrintTypeSel>(); });
    poll.start(1);
    EXPECT_EQ(ui::ChooseReportTarget(&page), ui::ReportTarget::Printer);
    // If the call returns without running an event loop, the poll timer has not fired yet. Pumping
    // lets it look for a dialog at least once.
    testsupport::pump(std::chrono::milliseconds(30));
    EXPECT_FALSE(asked);
}

} // namespace
