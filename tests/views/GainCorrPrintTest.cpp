// PRINT in the gain-correction display as the operator presses it: the
// report on the default printer of a CUPS scheduler the test starts on
// loopback, or in a word-processor document read back by python3-docx and
// laid out by LibreOffice; cancels leave nothing behind.

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "platform/Messages.h"
#include "platform/RegistryStore.h"
#include "ui/CDLG_PrintTypeSel.h"
#include "ui/CFileDialogEx.h"
#include "ui/CSmallButton.h"
#include "ui/KeyboardLayouts.h"
#include "views/CDLG_GainCorrDisp.h"
#include "views/GainCorrDialogs.h"

#include "GainCorrTestSupport.h"
#include "report/PdfTools.h"
#include "support/BoxCatcher.h"
#include "support/PrivateCups.h"
#include "support/SaveDialogKeys.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using testsupport::waitFor;

namespace {

const QString Queue = QStringLiteral("kelmora-gaincorr");
std::unique_ptr<testsupport::PrivateCups> g_cups;
// A scheduler that fails to start is remembered here, and SetUp then fails each test with the
// reason.
QString g_startError;

template <class T>
T* openDialog()
{
    // Looks through all visible top-level windows, not just the active one, so a dialog is found
    // even while others are open. Gives null when there is none.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<T*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// Calls drive once a dialog of type T is open (and, for the save dialog,
// shows its first name).
template <class T>
void whenOpen(std::function<void(T&)> drive)
{
    // Polls instead of waiting, so several handlers can be pending for dialogs that open one
    // inside the other. Whatever `drive` captures by reference has to live until its dialog has
    // opened.
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, drive] {
        T* dlg = openDialog<T>();
        if (!dlg)
            return;
        if constexpr (std::is_same_v<T, CFileDialogEx>) {
            // The save dialog can be visible before it has filled in its name, so it is handed
            // over only after its first paint.
            if (!dlg->FirstPaintDone())
                return;
        }
        // Stopped before `drive` runs: a handler may open further dialogs with their own event
        // loops, and a timer still ticking there would call it a second time. The timer is deleted
        // later because its signal is still being delivered.
        poll->stop();
        poll->deleteLater();
        drive(*dlg);
    });
    poll->start();
}

void panelKey(CDialogNC& dlg, int key)
{
    platform::SendMessage(dlg.GetSafeHwnd(), WM_KEYPAD_KEY, WPARAM(key), 0);
}

void confirm(CFileDialogEx& save)
{
    testsupport::ConfirmSaveDialog(save);
}

int jobCount()
{
    // Asks for finished jobs as well as waiting ones, so a job that is already done still raises
    // the count. Gives -1 when the command fails, which no real count can equal.
    bool ok = false;
    const QString all = g_cups->client("lpstat", {"-W", "all", "-o"}, &ok);
    return ok ? all.split('\n', Qt::SkipEmptyParts).size() : -1;
}

class GainCorrPrint : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        g_cups = std::make_unique<testsupport::PrivateCups>();
        QString why;
        if (!g_cups->start(&why) || !g_cups->addQueue(Queue, true, &why)) {
            g_startError = why;
            return;
        }
        // Points the CUPS clients at the private scheduler. PRINTER and LPDEST would take
        // precedence over its default queue, so values inherited from the environment are dropped.
        qputenv("CUPS_SERVER", g_cups->server().toUtf8());
        qunsetenv("PRINTER");
        qunsetenv("LPDEST");
    }
    static void TearDownTestSuite() { g_cups.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(g_startError.isEmpty()) << g_startError.toStdString();
        ASSERT_TRUE(testsupport::LoadEnglish());
        ASSERT_TRUE(dir.isValid());
        platform::RegistryStore::current().resetToMemory();
        ui::KeyboardLayouts::SetInstalled({QStringLiteral("en")});
        // The queue's output file is shared by the whole suite; an old one would pass for this
        // test's job or break the check that nothing was printed.
        QFile::remove(g_cups->outputFile(Queue));
        g_reports.wordAvailable = 1;
        // A fresh, empty folder for each test, so the first document name proposed is DOC00001.
        // The path is kept with its closing slash.
        g_folders.reportFolder = dir.path() + u'/';
        // A marker for the tests: printing and cancelling must leave it alone, and saving a
        // document must replace it. Its number 7 has no influence on the name proposed next.
        g_folders.lastReportFile = QStringLiteral("/somewhere/DOC00007.docx");
        g_keyHook.keyHookOff = 0;
        g_link.channelCount = 64;

        setup = gaincorrtest::MakeSetup(6, 64, 0, true);
        // Values run from -4 to 4 dB and repeat every nine entries, so each has one digit before
        // the point. Entry 32 gives 32 % 9 - 4 = 1.
        gaincorrtest::Fill(*setup, 64, [](int i) { return static_cast<float>(i % 9) - 4.0f; });
        setup->SetFilePath(QStringLiteral("/scans/TARVEN Kelmora/seam-42.sxy"), QString());
        page.resize(800, 600);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    }
    void TearDown() override
    {
        // Puts back the globals that a test or a dialog may have changed, also when the test
        // stopped early.
        g_reports.wordAvailable = 1;
        g_keyHook.keyHookOff = 0;
    }

    // Opens the display, presses PRINT and lets `answer` work the dialogs
    // that follow; closes the display when PRINT has returned. Gives the
    // display's own key-hook flag at that time.
    BOOL pressPrint(const std::function<void()>& answer)
    {
        // Neither 0 nor 1, so a display that never opened can't pass for one with its flag
        // cleared.
        BOOL ownFlag = -1;
        whenOpen<CDLG_GainCorrDisp>([&](CDLG_GainCorrDisp& disp) {
            // Only registers the handlers for the dialogs to come. It has to run before the click,
            // which returns when PRINT is finished.
            answer();
            QTest::mouseClick(disp.Button(CDLG_GainCorrDisp::IdPrint), Qt::LeftButton);
            // Read while the display still exists: the Esc on the next line closes it and lets
            // RunGainCorrDisplay return.
            ownFlag = disp.m_keyHookOff;
            panelKey(disp, KEYPAD_ESC);
        });
        views::RunGainCorrDisplay(&page, setup.get());
        return ownFlag;
    }

    QTemporaryDir dir;
    QWidget page;
    std::unique_ptr<CInstrumentSetup> setup;
};

TEST_F(GainCorrPrint, PrinterGetsTitleChartSixtyFourValuesAndThePathWithoutPageNumber)
{
    // F1 chooses the printer; the key after it, used in the tests below, chooses the document.
    pressPrint([] { whenOpen<CDLG_PrintTypeSel>([](CDLG_PrintTypeSel& t) { panelKey(t, KEYPAD_F1); }); });
    ASSERT_TRUE(g_cups->waitForOutput(Queue)) << g_cups->errorLog().toStdString();
    const QString pdf = dir.filePath("gaincorr.pdf");
    ASSERT_TRUE(QFile::copy(g_cups->outputFile(Queue), pdf));
    // A second copy that outlives the test's own folder. Its result isn't checked, as nothing
    // below depends on it.
    QFile::copy(pdf, QDir::temp().filePath("kelmora-gaincorr-report.pdf"));

    const pdftools::Info info = pdftools::info(pdf);
    EXPECT_EQ(info.pages, 1);
    // The width of an A4 page, about 595 pt.
    EXPECT_NEAR(info.pageWidthPt, 210 * pdftools::PtPerMm, 1);
    const QString text = pdftools::run("pdftotext", {pdf, "-"});
    EXPECT_TRUE(text.contains("TARVEN Kelmora"));
    EXPECT_TRUE(text.contains("Gain Correction"));
    EXPECT_TRUE(text.contains("seam-42.sxy"));
    EXPECT_FALSE(text.contains("Page"));
    int values = 0;
    // Counts the texts of the form "-4.00 dB". The chart is placed as a picture, so its axis
    // labels are not part of the extracted text.
    for (auto it = QRegularExpression("-?\\d\\.\\d\\d dB").globalMatch(text); it.hasNext(); it.next())
        ++values;
    EXPECT_EQ(values, 64) << text.toStdString();
    for (const char* line : {"-4.00 dB", "4.00 dB", "Element"})
        EXPECT_TRUE(text.contains(line)) << line;

    // One picture, the chart, as wide as high as the dialog shows it.
    const QStringList images =
        pdftools::run("pdfimages", {"-list", pdf}).split('\n', Qt::SkipEmptyParts).mid(2);
    ASSERT_EQ(images.size(), 1) << images.join('\n').toStdString();
    // After the two heading lines dropped above, pdfimages lists page, number, type, width and
    // height, so columns 3 and 4 give the size in pixels.
    const QStringList cols = images[0].simplified().split(' ');
    ASSERT_GE(cols.size(), 5);
    EXPECT_NEAR(cols[3].toDouble() / cols[4].toDouble(), 780.0 / 335.0, 0.01);
    EXPECT_EQ(g_folders.lastReportFile, "/somewhere/DOC00007.docx");
}

TEST_F(GainCorrPrint, WordDocumentIsProposedSavedReadAndLaidOut)
{
    const QString other = dir.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(other));
    QString proposed;
    const int jobs = jobCount();
    const BOOL ownFlag = pressPrint([&] {
        whenOpen<CDLG_PrintTypeSel>([&](CDLG_PrintTypeSel& t) {
            // Registered before the key that leads to the save dialog, since the dialog is worked
            // while that key is still being handled.
            whenOpen<CFileDialogEx>([&](CFileDialogEx& save) {
                proposed = save.FileNameEdit()->text();
                EXPECT_EQ(g_keyHook.keyHookOff, 1) << "typing reaches the save dialog";
                // The operator saves into another folder.
                save.FilePane()->setDirectory(other);
                // QFileDialog emits this signal when the user enters a folder, not when code sets
                // one, so the test emits it itself to let the dialog react.
                emit save.FilePane()->directoryEntered(other);
                // The new folder is empty too, so the numbering begins at 1 again; the wait allows
                // for a name that is refreshed a little later.
                EXPECT_TRUE(waitFor([&] { return save.FileNameEdit()->text() == "DOC00001.docx"; }));
                confirm(save);
            });
            panelKey(t, KEYPAD_F1 + 1);
        });
    });
    EXPECT_EQ(proposed, "DOC00001.docx");
    const QString docx = other + "/DOC00001.docx";
    ASSERT_TRUE(QFile::exists(docx));
    EXPECT_EQ(g_folders.lastReportFile, docx);
    // Saving elsewhere also moves the report folder, so the next report starts where the operator
    // last saved.
    EXPECT_EQ(g_folders.reportFolder, other + u'/');
    EXPECT_EQ(g_keyHook.keyHookOff, 0);
    // Both the global flag and the display's own one must be back at 0, or the panel keys would
    // stay off after the save.
    EXPECT_EQ(ownFlag, 0);
    EXPECT_EQ(jobCount(), jobs) << "nothing printed";

    QProcess py;
    py.start(QStringLiteral(KELMORA_DEBIAN_PYTHON),
             {qEnvironmentVariable("KELMORA_SOURCE_DIR") + "/tests/report/docx_facts.py", docx});
    ASSERT_TRUE(py.waitForFinished(60000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    const QJsonObject facts = QJsonDocument::fromJson(py.readAllStandardOutput()).array().at(0).toObject();
    QStringList paragraphs;
    int pictures = 0;
    QJsonObject table;
    int tables = 0;
    // Sorts the body into its table and its paragraphs. Pictures are counted inside paragraphs,
    // and the chart's paragraph, having no text, doesn't shift the indexes checked below.
    for (const QJsonValue& item : facts["body"].toArray()) {
        const QJsonObject o = item.toObject();
        if (o.contains("table")) {
            table = o["table"].toObject();
            ++tables;
            continue;
        }
        const QJsonObject p = o["paragraph"].toObject();
        pictures += p["pictures"].toArray().size();
        if (!p["text"].toString().isEmpty())
            paragraphs << p["text"].toString();
    }
    ASSERT_GE(paragraphs.size(), 3);
    EXPECT_EQ(paragraphs[0], "TARVEN Kelmora");
    EXPECT_EQ(paragraphs[1], "Gain Correction");
    EXPECT_EQ(paragraphs.back(), "/scans/TARVEN Kelmora/seam-42.sxy");
    EXPECT_EQ(pictures, 1);
    ASSERT_EQ(tables, 1);
    EXPECT_EQ(table["columns"].toInt(), 4);
    const QJsonArray rows = table["rows"].toArray();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toObject()["texts"].toArray().at(0).toString(), "Element");
    EXPECT_EQ(rows[0].toObject()["texts"].toArray().at(1).toString(), "Gain");
    // The body row keeps a whole column of values in one cell, a line for each element. Cell 3 is
    // the second value column, elements 33 to 64, so its first line is entry 32.
    const QStringList values = rows[1].toObject()["texts"].toArray().at(3).toString().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(values.size(), 32);
    EXPECT_EQ(values.front(), "1.00 dB");   // entry 32
    const QJsonArray fields = facts["header"].toObject()["fields"].toArray();
    QStringList fieldNames;
    // A field's text can carry switches after its name, so only the first word is compared.
    for (const QJsonValue& f : fields)
        fieldNames << f.toString().section(' ', 0, 0);
    EXPECT_TRUE(fieldNames.contains("PAGE")) << fieldNames.join(',').toStdString();
    EXPECT_TRUE(fieldNames.contains("NUMPAGES"));

    QString said;
    // Converted with a profile inside the test's folder, which keeps the run apart from the user's
    // own LibreOffice settings.
    const QString pdf = testsupport::ConvertWithLibreOffice(docx, QStringLiteral("pdf"), dir.path(), dir.filePath(QStringLiteral("profile")), &said);
    ASSERT_FALSE(pdf.isEmpty()) << said.toStdString();
    const QString text = pdftools::run("pdftotext", {pdf, "-"});
    EXPECT_TRUE(text.contains("TARVEN Kelmora"));
    EXPECT_TRUE(text.contains("seam-42.sxy"));
}

TEST_F(GainCorrPrint, CancelLeavesNoJobNoFileAndTheSettingsAsTheyWere)
{
    const int jobs = jobCount();
    // Esc in the print-type dialog.
    pressPrint([] { whenOpen<CDLG_PrintTypeSel>([](CDLG_PrintTypeSel& t) { panelKey(t, KEYPAD_ESC); }); });
    // The document chosen, then the save dialog cancelled.
    bool saveSeen = false;
    const BOOL ownFlag = pressPrint([&] {
        whenOpen<CDLG_PrintTypeSel>([&](CDLG_PrintTypeSel& t) {
            whenOpen<CFileDialogEx>([&](CFileDialogEx& save) {
                saveSeen = true;
                save.OnCancel();
            });
            panelKey(t, KEYPAD_F1 + 1);
        });
    });
    EXPECT_TRUE(saveSeen);
    EXPECT_EQ(ownFlag, 0);
    EXPECT_EQ(g_keyHook.keyHookOff, 0);
    // Gives a job sent late the time to show up before the jobs are counted.
    testsupport::pump(std::chrono::milliseconds(200));
    EXPECT_EQ(jobCount(), jobs);
    EXPECT_FALSE(QFile::exists(g_cups->outputFile(Queue)));
    // The report folder must be quite empty: a temporary file left by a cancelled save would fail
    // here too.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    EXPECT_EQ(g_folders.reportFolder, dir.path() + u'/');
    EXPECT_EQ(g_folders.lastReportFile, "/somewhere/DOC00007.docx");
}

TEST_F(GainCorrPrint, FailuresAreShownWithTheirReason)
{
    // No default printer, and no document writer to ask about.
    g_reports.wordAvailable = 0;
    // LPDEST overrides the default queue, and this name belongs to no queue of the private
    // scheduler.
    qputenv("LPDEST", "kelmora-gone");
    {
        testsupport::BoxCatcher box;
        // No handler is needed: with no document writer available PRINT asks for no type and goes
        // straight to the printer.
        pressPrint([] {});
        qunsetenv("LPDEST");
        EXPECT_TRUE(box.seen);
        EXPECT_EQ(box.text, LangText(9500));
        EXPECT_EQ(box.icon, QMessageBox::Critical);
    }
    EXPECT_FALSE(QFile::exists(g_cups->outputFile(Queue)));

    // A document that cannot be written: the file is named, nothing is left.
    g_reports.wordAvailable = 1;
    // Declared outside the block below so that its text can still be checked once the size limit
    // has been lifted.
    testsupport::BoxCatcher box;
    {
        // The document is larger than 1024 bytes, so writing it fails partway. The message has to
        // give the full path, and the part already written must be gone.
        testsupport::ScopedFileSizeLimit full(1024);
        pressPrint([&] {
            whenOpen<CDLG_PrintTypeSel>([&](CDLG_PrintTypeSel& t) {
                whenOpen<CFileDialogEx>([](CFileDialogEx& save) { confirm(save); });
                panelKey(t, KEYPAD_F1 + 1);
            });
        });
    }
    EXPECT_TRUE(box.seen);
    EXPECT_TRUE(box.text.contains(dir.filePath("DOC00001.docx"))) << box.text.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("DOC00001.docx")));
}

} // namespace
