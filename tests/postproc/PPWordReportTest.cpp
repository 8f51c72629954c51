// The post-processing report into a document: Print To Word, Report with
// the save dialog on a display, the ".docx" read back by python-docx and
// laid out by LibreOffice; a folder that cannot be written is told.

#include "PPPageTestSupport.h"

#include "platform/RegistryStore.h"
#include "support/BoxCatcher.h"
#include "support/SaveDialogKeys.h"
#include "support/TestSupport.h"
#include "report/CPrinter.h"
#include "ui/CFileDialogEx.h"
#include "ui/KeyboardLayouts.h"
#include "views/CCTLT_BScan.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QRegularExpression>
#include <QMessageBox>
#include <QProcess>

#include <cerrno>
#include <cstring>

using namespace postproc;

namespace {

// Puts an empty reports folder inside the page fixture's temporary directory and points the global
// folder settings at it, so the first free document name is DOC00001. The globals outlive a test,
// so whatever a test relies on is set here again.
class PPWordReport : public pptest::PageFixture
{
protected:
    void SetUp() override
    {
        pptest::PageFixture::SetUp();
        platform::RegistryStore::current().resetToMemory();
        ui::KeyboardLayouts::SetInstalled({QStringLiteral("en")});
        g_reports.wordAvailable = 1;
        g_reports.printColorPalette = 1;
        reports = dir.path() + QStringLiteral("/reports/");
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs without
        // its folder.
        ASSERT_TRUE(QDir().mkpath(reports));
        g_folders.reportFolder = reports;
        // Without this the name left by an earlier test could steer the next proposal.
        g_folders.lastReportFile.clear();
    }
    void TearDown() override
    {
        g_reports.printColorPalette = 0;
        pptest::PageFixture::TearDown();
    }
    // Confirms the proposed name with F12 once the save dialog shows it.
    static void confirmSaveDialog()
    {
        // Must be called before the message that opens the dialog: SendMessage returns only when
        // the command is finished, so the timer has to fire from the event loop that runs while
        // the dialog is open.
        auto* poll = new QTimer;
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, [poll] {
            CFileDialogEx* save = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = dynamic_cast<CFileDialogEx*>(w); d && d->isVisible())
                    save = d;
            // A dialog that has not painted yet is left for the next tick, 5 ms later.
            if (!save || !save->FirstPaintDone())
                return;
            // Stopped before the keys are sent, so a tick during the confirmation cannot confirm
            // twice. The timer is deleted later because this lambda belongs to it and is still
            // running.
            poll->stop();
            poll->deleteLater();
            testsupport::ConfirmSaveDialog(*save);
        });
        poll->start();
    }

    QString reports;
};

// Runs the Python reader on one document and returns the facts it prints as JSON. A failure is
// recorded with ADD_FAILURE, since ASSERT macros cannot be used in a function that returns a
// value; the caller then gets an empty object.
QJsonObject docxFacts(const QString& docx)
{
    QProcess py;
    py.start(QStringLiteral(KELMORA_DEBIAN_PYTHON),
             {qEnvironmentVariable("KELMORA_SOURCE_DIR") + "/tests/report/docx_facts.py", docx});
    // The wait comes first because the exit code means something only once the process has ended.
    // It also returns false when the program could not be started.
    if (!py.waitForFinished(60000) || py.exitCode() != 0) {
        ADD_FAILURE() << "python3-docx could not read the document: " << py.readAllStandardError().toStdString();
        return {};
    }
    // The output is an array and only one path was passed, so the first entry is taken. Output
    // that is not JSON ends as an empty object, and the caller's check for four tables fails.
    return QJsonDocument::fromJson(py.readAllStandardOutput()).array().at(0).toObject();
}

} // namespace

TEST_F(PPWordReport, ReportGoesIntoTheChosenDocumentAndLibreOfficeLaysItOut)
{
    CDLGT_CScanPP* page = open(sxy);
    ASSERT_NE(page, nullptr);
    page->show();
    cursorOnReflector(page);
    page->BScan()->SetSelectedShot(2);
    testsupport::BoxCatcher box;
    confirmSaveDialog();
    // Runs the whole report, save dialog included, before it returns, so the file can be checked
    // straight after.
    platform::SendMessage(page->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IdWordReport, 0), 0);
    const QString docx = reports + QStringLiteral("DOC00001.docx");
    ASSERT_TRUE(QFile::exists(docx)) << QDir(reports).entryList().join(u' ').toStdString();
    EXPECT_FALSE(box.seen) << box.text.toStdString();
    EXPECT_EQ(g_folders.lastReportFile, docx);
    EXPECT_EQ(g_folders.reportFolder, reports);

    const QJsonObject facts = docxFacts(docx);
    QStringList texts;
    QList<QJsonObject> tables;
    int pictures = 0;
    for (const QJsonValue& v : facts.value("body").toArray()) {
        const QJsonObject o = v.toObject();
        if (o.contains("table")) {
            tables << o.value("table").toObject();
            // Pictures inside a table are not counted, which is why the A-scan in its cell is
            // missing from the total of three.
            continue;
        }
        const QJsonObject p = o.value("paragraph").toObject();
        texts << p.value("text").toString();
        pictures += p.value("pictures").toArray().size();
    }
    // Parameter table, cycle, thickness, measurements.
    ASSERT_EQ(tables.size(), 4);
    EXPECT_EQ(tables[0].value("columns").toInt(), 4);
    EXPECT_EQ(tables[0].value("rows").toArray().size(), 5);
    // QJsonArray::at gives an undefined value past the end, so a missing cell reads as an empty
    // string and fails the expectation without a crash.
    const QJsonArray row0 = tables[0].value("rows").toArray().at(0).toObject().value("texts").toArray();
    EXPECT_TRUE(row0.at(0).toString().contains(QStringLiteral("7-Dec-2024 09:05"))) << row0.at(0).toString().toStdString();
    EXPECT_TRUE(tables[1].value("rows").toArray().at(0).toObject().value("texts").toArray().at(0).toString().startsWith(
        LangText(295)));
    const QJsonArray meas = tables[3].value("rows").toArray().at(0).toObject().value("texts").toArray();
    EXPECT_TRUE(meas.at(0).toString().startsWith(LangText(167)));
    EXPECT_TRUE(meas.at(1).toString().startsWith(LangText(276)));
    // C-scan and B-scan in the body, the legend on its page; the A-scan in its cell.
    EXPECT_EQ(pictures, 3);
    // Body and header are searched as one text, so a wanted string may stand in either.
    const QString all = texts.join(u'\n') + facts.value("header").toObject().value("text").toString();
    for (const QString& want : {QStringLiteral("TARVEN Kelmora"), LangText(393), LangText(356),
                                LangText(359) + QStringLiteral("_____________________"), sxy}) {
        SCOPED_TRACE(want.toStdString());
        EXPECT_TRUE(all.contains(want)) << all.toStdString();
    }

    QString said;
    // The profile lies in the temporary directory, which keeps the conversion apart from the
    // user's own LibreOffice settings.
    const QString pdf = testsupport::ConvertWithLibreOffice(docx, QStringLiteral("pdf"), dir.path(), dir.filePath(QStringLiteral("profile")), &said);
    ASSERT_FALSE(pdf.isEmpty()) << said.toStdString();
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    ASSERT_TRUE(info.waitForFinished(30000));
    // The line end after the digit keeps 30 or 31 pages from matching.
    EXPECT_TRUE(QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression("Pages:\\s+3\\n")));

    // The next proposal is the next free name in the folder kept.
    confirmSaveDialog();
    // DOC00001.docx exists by now, so the proposal moves on to DOC00002. The first poll deleted
    // itself, hence the new one armed above.
    platform::SendMessage(page->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IdWordGraphics, 0), 0);
    EXPECT_TRUE(QFile::exists(reports + QStringLiteral("DOC00002.docx")));
}

TEST_F(PPWordReport, ADocumentThatCannotBeWrittenIsToldAndTheOldFileKept)
{
    CDLGT_CScanPP* page = open(sxy);
    ASSERT_NE(page, nullptr);
    // The chosen document's folder is gone: the report says so and nothing else changes.
    g_folders.lastReportFile = dir.path() + QStringLiteral("/gone/DOC00001.docx");
    testsupport::BoxCatcher box;
    // No dialog is confirmed in this test: the report goes straight to the path in lastReportFile.
    EXPECT_FALSE(page->BuildReport(true, true));
    ASSERT_TRUE(box.seen);
    // Text 9550 and, under it, why the system refused.
    EXPECT_TRUE(box.text.startsWith(ReportPrintErrorText(CPrinter::PrintError::WordNotWritten) + u'\n'))
        << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(QString::fromLocal8Bit(std::strerror(ENOENT)))) << box.text.toStdString();
    EXPECT_EQ(box.icon, QMessageBox::Critical);

    // A file that was there stays as it was.
    const QString kept = reports + QStringLiteral("DOC00001.docx");
    {
        // The inner scope closes the file, so its text is on disk before the report runs.
        QFile f(kept);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier report");
    }
    g_folders.lastReportFile = kept;
    // A new catcher is needed because the first one has already seen a box.
    testsupport::BoxCatcher again;
    {
        // A disk that is full after 4 kB: the document cannot be written.
        testsupport::ScopedFileSizeLimit full(4096);
        // The limit ends with this scope, before the file is read back.
        EXPECT_FALSE(page->BuildReport(false, true));
    }
    EXPECT_TRUE(again.seen);
    QFile f(kept);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Compares the whole content, so a file cut short, emptied or partly overwritten would fail.
    EXPECT_EQ(f.readAll(), QByteArray("earlier report"));
}
