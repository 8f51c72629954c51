// PRINT SEL, PRINT ALL, EXPORT and F12 of the defect list on a display: the
// report goes where the operator chose, the long-report question comes only
// before paper, and the sheet is written where the save dialog says.

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "cscan/ScanVolume.h"
#include "defects/DefectRecord.h"
#include "defectsui/CDLG_DefectsView.h"
#include "defectsui/DefectReports.h"
#include "platform/Messages.h"
#include "platform/RegistryStore.h"
#include "report/CPrinter.h"
#include "report/WordCallRecorder.h"
#include "ui/CFileDialogEx.h"
#include "ui/CSmallButton.h"
#include "ui/KeyboardLayouts.h"
#include "views/CCTL_DefectsView.h"

#include "../support/BoxCatcher.h"
#include "../support/SaveDialogKeys.h"
#include "../support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

using testsupport::waitFor;

namespace {

// Looks through the application's top-level widgets for a visible one whose real type is T and
// gives null if there is none. A caller that waits for a dialog has to ask again until it shows.
template <class T>
T* OpenDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<T*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// Answers the next message box with the given button and keeps its text.
struct Answer
{
    // The timer ticks inside the message box's own event loop. That is how the box gets answered
    // while the call that opened it is still waiting, so an Answer has to exist before the button
    // that raises the box is pressed.
    QTimer poll;
    bool seen = false;
    QString text;
    explicit Answer(QMessageBox::StandardButton button)
    {
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [this, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            // Stopped before the click, so that one Answer deals with one box and a later box is
            // left to whoever expects it.
            poll.stop();
            seen = true;
            text = box->text();
            // A box without the expected button is closed all the same. Otherwise its event loop
            // would keep the test hanging; the text kept above still shows which box it was.
            if (QAbstractButton* b = box->button(button))
                b->click();
            else
                box->done(QMessageBox::Ok);
        });
        poll.start();
    }
};

// Positions are in scan cells, and the extents are the differences of the ends: cells 50 to 80
// give a length extent of 80 - 50 = 30. A nonzero `edited` puts the star after the number in the
// report.
DefectRecord defect(int number, int ls, int le, int edited = 0)
{
    DefectRecord r;
    r.number = number;
    r.lengthStart = std::int16_t(ls);
    r.lengthEnd = std::int16_t(le);
    r.lengthExtent = std::int16_t(le - ls);
    r.widthStart = 2;
    r.widthEnd = 5;
    r.widthExtent = 3;
    r.depthStart = 1;
    r.depthEnd = 3;
    r.area = 300.0f;
    r.edited = edited;
    return r;
}

class DefectReportDialog : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(testsupport::LoadEnglish()); }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        platform::RegistryStore::current().resetToMemory();
        ui::KeyboardLayouts::SetInstalled({QStringLiteral("en")});
        g_folders.dataFolder = dir.path() + u'/';
        // Replaces the operator's choice of target. The value is read at the moment of the press,
        // so a test can change `target` while the dialog is open.
        CDLG_DefectsView::SetReportTargetChooser([this](QWidget*) {
            ++chosen;
            return target;
        });
        // Nothing is printed or written here: the finished document is replayed into a recorder,
        // and its calls are kept for the test. `lastCalls` holds the latest report, while
        // `outputs` grows by one entry per report.
        CDLG_DefectsView::SetReportOutput([this](CPrinter& doc, bool toWord) {
            outputs.push_back(toWord);
            WordCallRecorder recorder;
            doc.ExportToWord(recorder);
            lastCalls = recorder.calls;
            return true;
        });
    }

    void TearDown() override
    {
        // Both hooks are static and hold this fixture's pointer. They are emptied here because the
        // next test would otherwise call into a fixture that is gone.
        CDLG_DefectsView::SetReportTargetChooser({});
        CDLG_DefectsView::SetReportOutput({});
    }

    // A scan of `rows` cells of 1 mm, its images `rows` pixels wide.
    void Scan(int rows)
    {
        // The row count is a 16-bit field, so a test can ask for 32767 rows at most; the longest
        // scan used here has 20000.
        volume.rows = std::int16_t(rows);
        volume.columns = 10;
        volume.depthCells = 10;
        volume.stepX = volume.stepY = volume.stepDepth = 1.0f;
        volume.extentX = float(rows);
        volume.extentY = 10.0f;
        volume.extentDepth = 10.0f;
        // One cell for each row, column and depth: rows x 10 x 10, so 400 rows make 40000 cells,
        // all without an echo.
        volume.cells.assign(std::size_t(rows) * 100, ScanVolume::NoEcho);
        images.stride = rows;
        images.height = 100;
        images.stripHeight = 60;
        images.amplitude.assign(std::size_t(rows) * 100, 1);
        images.distance = images.amplitude;
        images.depthStrip.assign(std::size_t(rows) * 60, 1);
    }

    // Runs `during` against the open dialog. The zero timer is queued before DoModal and fires in
    // its event loop; OnClose then ends that loop, and DoModal returns. The captured references
    // hold because Run is still waiting in DoModal when they are used.
    int Run(const std::function<void(CDLG_DefectsView&)>& during)
    {
        page = std::make_unique<QWidget>();
        page->resize(1024, 700);
        page->show();
        auto* dialog = new CDLG_DefectsView(page.get());
        // The dialog and its map keep pointers to the fixture's volume and images, so these have
        // to outlive the modal loop and keep their size while it runs.
        dialog->volume = &volume;
        dialog->Map()->images = &images;
        dialog->Map()->imageWidth = images.stride;
        dialog->Map()->amplitudeTable = dialog->Map()->distanceTable = dialog->Map()->stripTable =
            QVector<QRgb>(256, qRgb(80, 80, 80));
        dialog->CopyDefectsIn(list);
        QTimer::singleShot(0, [&] {
            during(*dialog);
            dialog->OnClose();
        });
        return dialog->DoModal();
    }

    // The command goes to the dialog and not to the button, so a disabled button does not hold it
    // back. The call returns after the handler has finished, and results can be checked on the
    // next line.
    static void Press(CDLG_DefectsView& dlg, int id)
    {
        platform::SendMessage(dlg.GetSafeHwnd(), WM_COMMAND, WPARAM(id), 0);
    }

    // F12 or EXPORT opens the save dialog; `drive` works it once it shows.
    static void ExportWith(const std::function<void()>& open, const std::function<void(CFileDialogEx&)>& drive)
    {
        QTimer poll;
        poll.setInterval(5);
        bool driven = false;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            CFileDialogEx* save = OpenDialog<CFileDialogEx>();
            // The dialog may be found before it has painted; driving it waits for the first paint.
            if (!save || !save->FirstPaintDone() || driven)
                return;
            // Set before `drive` runs, because working the save dialog can process events and let
            // this handler in again.
            driven = true;
            poll.stop();
            drive(*save);
        });
        // The poll has to be running before `open`, which comes back after the save dialog has
        // closed.
        poll.start();
        open();
        EXPECT_TRUE(driven);
    }

    static void Confirm(CFileDialogEx& save) { testsupport::ConfirmSaveDialog(save); }

    QTemporaryDir dir;
    ScanVolume volume;
    cscan::ScanImages images;
    DefectList list;
    std::unique_ptr<QWidget> page;
    // What the chooser returns: 1 for paper, 2 for a document, 0 for cancelled.
    int target = 1;
    int chosen = 0;
    // One entry per report put out: true for a document, false for paper.
    std::vector<bool> outputs;
    QStringList lastCalls;
};

} // namespace

TEST_F(DefectReportDialog, PrintAllAsksBeforeMoreThanTenPagesOnPaperOnly)
{
    // 20 m at 1 mm a pixel: many strips, more than ten pages.
    Scan(20000);
    // Three defects at 100 to 120, 200 to 220 and 300 to 320 mm fill one table, so the page count
    // comes from the strips.
    for (int i = 1; i <= 3; ++i)
        list.Append(std::make_unique<DefectRecord>(defect(i, 100 * i, 100 * i + 20)));
    Run([&](CDLG_DefectsView& dlg) {
        EXPECT_TRUE(dlg.GetDlgItem(CDLG_DefectsView::PrintAllId)->isEnabled());
        EXPECT_TRUE(dlg.GetDlgItem(CDLG_DefectsView::ExportId)->isVisible());
        const int scroll = dlg.Map()->ScrollX();
        {
            Answer no(QMessageBox::No);
            Press(dlg, CDLG_DefectsView::PrintAllId);
            EXPECT_TRUE(no.seen);
            EXPECT_EQ(no.text, LangText(951));
        }
        EXPECT_TRUE(outputs.empty());
        const int strips = dlg.Map()->StripCount();
        EXPECT_GT(defectsui::AllReportPageCount(strips, 3), 10);
        {
            Answer yes(QMessageBox::Yes);
            Press(dlg, CDLG_DefectsView::PrintAllId);
            EXPECT_TRUE(yes.seen);
        }
        ASSERT_EQ(outputs, std::vector<bool>{false});
        // The number after InsertPicture is the picture's width, and a strip can come in either of
        // two widths. Adding both counts leaves out the legend, which is 150 wide.
        EXPECT_EQ(lastCalls.filter(QRegularExpression(QStringLiteral("^InsertPicture 140 "))).size() +
                      lastCalls.filter(QRegularExpression(QStringLiteral("^InsertPicture 267 "))).size(),
                  strips);
        // A document is written without asking.
        target = 2;
        testsupport::BoxCatcher none;
        Press(dlg, CDLG_DefectsView::PrintAllId);
        QTest::qWait(50);
        EXPECT_FALSE(none.seen);
        // The list keeps the earlier paper report, so the document adds a second entry.
        EXPECT_EQ(outputs, (std::vector<bool>{false, true}));
        // Cancelled: no report.
        target = 0;
        Press(dlg, CDLG_DefectsView::PrintAllId);
        EXPECT_EQ(outputs.size(), 2u);
        // The strips leave the map where it was.
        EXPECT_EQ(dlg.Map()->ScrollX(), scroll);
    });
}

TEST_F(DefectReportDialog, PrintSelectedNeedsASelectedDefect)
{
    Scan(400);
    list.Append(std::make_unique<DefectRecord>(defect(1, 10, 30)));
    list.Append(std::make_unique<DefectRecord>(defect(2, 50, 80, 1)));
    Run([&](CDLG_DefectsView& dlg) {
        Press(dlg, CDLG_DefectsView::PrintSelId);
        // Without a selection the press stops before the operator is even asked for a target.
        EXPECT_EQ(chosen, 0);
        EXPECT_TRUE(outputs.empty());
        // Row 1 is the second defect, the edited one, which is why the report must show "2*".
        dlg.Table()->selectRow(1);
        EXPECT_TRUE(dlg.GetDlgItem(CDLG_DefectsView::PrintSelId)->isEnabled());
        // A small report: printed without a question.
        testsupport::BoxCatcher none;
        Press(dlg, CDLG_DefectsView::PrintSelId);
        QTest::qWait(30);
        EXPECT_FALSE(none.seen);
        ASSERT_EQ(outputs, std::vector<bool>{false});
        EXPECT_TRUE(lastCalls.join(u'\n').contains(LangText(635) + QStringLiteral(" = 2*")));
        const QSize map = dlg.Map()->size();
        // Both the map picture and the legend are 150 wide. The picture comes first, so first()
        // takes it, and the fourth field is its size in pixels, as in "InsertPicture 150 75
        // 800x400".
        EXPECT_EQ(lastCalls.filter(QStringLiteral("InsertPicture 150 ")).first().section(u' ', 3),
                  QStringLiteral("%1x%2").arg(map.width()).arg(map.height()));
    });
}

TEST_F(DefectReportDialog, ExportAndF12WriteTheNextFreeSheetAndAFailureKeepsTheOldOne)
{
    Scan(400);
    list.Append(std::make_unique<DefectRecord>(defect(1, 10, 30)));
    // Two names are taken beforehand, so the dialog has to offer number 3.
    for (const char* name : {"XLS00001.xlsx", "XLS00002.xlsx"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier sheet");
    }
    Run([&](CDLG_DefectsView& dlg) {
        {
            testsupport::BoxCatcher done;
            ExportWith([&] { platform::SendMessage(dlg.GetSafeHwnd(), WM_KEYPAD_KEY, 12, 0); },
                       [&](CFileDialogEx& save) {
                           EXPECT_EQ(save.FileNameEdit()->text(), QStringLiteral("XLS00003.xlsx"));
                           Confirm(save);
                       });
            EXPECT_TRUE(waitFor([&] { return done.seen; }));
            EXPECT_EQ(done.text, LangText(827));
        }
        const QString third = dir.filePath(QStringLiteral("XLS00003.xlsx"));
        QFile written(third);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        const QByteArray bytes = written.readAll();
        // An xlsx workbook is a ZIP archive, and those begin with the letters PK.
        EXPECT_TRUE(bytes.startsWith("PK"));
        // The chosen folder, without a trailing separator.
        EXPECT_EQ(g_folders.dataFolder, QDir(dir.path()).absolutePath());

        // EXPORT: the next name; a sheet that cannot be written is told
        // and leaves no file.
        testsupport::BoxCatcher failed;
        // Held in an optional so that the limit can start inside the callback, once the save
        // dialog is up, and be lifted before the checks. 100 bytes are too few for a workbook.
        std::optional<testsupport::ScopedFileSizeLimit> full;
        ExportWith([&] { Press(dlg, CDLG_DefectsView::ExportId); },
                   [&](CFileDialogEx& save) {
                       EXPECT_EQ(save.FileNameEdit()->text(), QStringLiteral("XLS00004.xlsx"));
                       full.emplace(100);
                       Confirm(save);
                   });
        full.reset();
        EXPECT_TRUE(waitFor([&] { return failed.seen; }));
        EXPECT_TRUE(failed.text.startsWith(LangText(828))) << failed.text.toStdString();
        EXPECT_EQ(failed.icon, QMessageBox::Critical);
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("XLS00004.xlsx"))));
        // Hidden files are counted too, so a temporary file left by the failed save would show.
        // The three are the two earlier sheets and XLS00003.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
    });
}
