// The region histogram's print button: the print-type dialog, the save
// dialog for a document, the ".docx" read back by python-docx and laid out
// by LibreOffice; a cancelled choice prints nothing.

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "platform/Messages.h"
#include "platform/RegistryStore.h"
#include "ui/CDLG_PrintTypeSel.h"
#include "ui/CFileDialogEx.h"
#include "ui/KeyboardLayouts.h"
#include "views/CDLG_Polygon.h"

#include "support/SaveDialogKeys.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using testsupport::waitFor;

namespace {

// Finds the first visible top-level window of the type, or null if there is none; hidden dialogs
// that still exist are passed over. The caller does not own the result.
template <class T>
T* OpenDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<T*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

RegionHistogramData sample()
{
    RegionHistogramData d;
    cscan::RegionStatistics& s = d.stats;
    s.cellCount = 400;
    s.bars[0] = 100;
    s.bars[5] = 300;
    for (int i = 0; i <= 20; ++i)
        s.labels << QString::asprintf("%2.1f", 42.0 - 4.1 * i);
    s.axisLetter = QStringLiteral("A");
    s.axisUnit = QStringLiteral("dB");
    s.areaText = QString::fromUtf8("S = 3.99 cm²");
    d.thumbnail = QImage(60, 40, QImage::Format_RGB32);
    d.thumbnail.fill(Qt::blue);
    d.reportPicture = QImage(400, 200, QImage::Format_RGB32);
    d.reportPicture.fill(Qt::green);
    d.filePath = QStringLiteral("/home/op/TARVEN Kelmora/weld-seam-17.sab");
    return d;
}

class RegionReportWord : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(testsupport::LoadEnglish()); }
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Settings kept in memory start empty for each test, so nothing stored earlier influences
        // the dialogs.
        platform::RegistryStore::current().resetToMemory();
        ui::KeyboardLayouts::SetInstalled({QStringLiteral("en")});
        g_reports.wordAvailable = 1;
        // The folder is given with its closing slash. Cleared together with the last report file,
        // it lets a test tell from both whether a document was written.
        g_folders.reportFolder = dir.path() + u'/';
        g_folders.lastReportFile.clear();
        dlg.SetData(sample());
        dlg.show();
        // The dialog is shown, not run with exec(), so a test can go on with it after the print
        // button has done its work.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    }

    // Presses the print button and works the print-type dialog with `key`;
    // `save` works the save dialog when one opens.
    void print(int key, std::function<void(CFileDialogEx&)> save)
    {
        // Queued before the click, because the click does not return while the print-type dialog
        // is open; this code then runs in that dialog's event loop.
        QTimer::singleShot(0, &dlg, [this, key, save] {
            CDLG_PrintTypeSel* type = nullptr;
            if (!waitFor([&] { return (type = OpenDialog<CDLG_PrintTypeSel>()) != nullptr; })) {
                ADD_FAILURE() << "no print-type dialog";
                return;
            }
            if (save) {
                // Started before the key is sent, since the save dialog can only open after that
                // and may already be waiting for input before SendMessage returns.
                auto* poll = new QTimer;
                poll->setInterval(5);
                QObject::connect(poll, &QTimer::timeout, [poll, save] {
                    CFileDialogEx* s = OpenDialog<CFileDialogEx>();
                    // The dialog may exist before it has been painted; the timer then simply tries
                    // again 5 ms later.
                    if (!s || !s->FirstPaintDone())
                        return;
                    // Stopped before the save dialog is worked: further events may be handled
                    // meanwhile, and another tick would call save a second time.
                    poll->stop();
                    // The timer is still emitting its signal here, so it may only be deleted once
                    // control is back in the event loop.
                    poll->deleteLater();
                    save(*s);
                });
                poll->start();
            }
            platform::SendMessage(type->GetSafeHwnd(), WM_KEYPAD_KEY, WPARAM(key), 0);
        });
        // Returns when the dialogs are closed, so the tests can look at the folder right after
        // print().
        dlg.Button(CDLG_Polygon::IdPrint)->click();
    }

    // The order matters: dlg is built with a pointer to view, so view must come first, and members
    // are destroyed in reverse, dlg before view and the folder last.
    QTemporaryDir dir;
    QWidget view;   // the C-scan view that keeps the dialog
    CDLG_Polygon dlg{&view};
};

} // namespace

TEST_F(RegionReportWord, CancelledChoicePrintsNothing)
{
    // No save function is passed, so a save dialog that opened here would not be answered.
    print(KEYPAD_F1 + 2, nullptr);   // F3: cancel
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(g_folders.lastReportFile.isEmpty());
}

TEST_F(RegionReportWord, DocumentHoldsTheReportAndLibreOfficeLaysItOut)
{
    print(KEYPAD_F1 + 1, [](CFileDialogEx& save) {   // F2: a document, named as proposed
        testsupport::ConfirmSaveDialog(save);
    });
    // The proposed name counts from 1 in the empty folder of this test.
    const QString docx = dir.filePath(QStringLiteral("DOC00001.docx"));
    ASSERT_TRUE(QFile::exists(docx)) << QDir(dir.path()).entryList().join(u' ').toStdString();
    EXPECT_EQ(g_folders.lastReportFile, docx);
    EXPECT_TRUE(dlg.isVisible());

    QProcess py;
    py.start(QStringLiteral(KELMORA_DEBIAN_PYTHON),
             {qEnvironmentVariable("KELMORA_SOURCE_DIR") + "/tests/report/docx_facts.py", docx});
    ASSERT_TRUE(py.waitForFinished(60000) && py.exitCode() == 0) << py.readAllStandardError().toStdString();
    // The script prints an array; its first entry belongs to the one document passed to it.
    const QJsonObject facts = QJsonDocument::fromJson(py.readAllStandardOutput()).array().at(0).toObject();
    const QJsonObject section = facts.value("section").toObject();
    EXPECT_NEAR(section.value("width").toDouble(), 595.3, 0.5);   // A4 portrait
    // Margins use 2.85 points per millimetre: 25 mm give 71.25 and 20 mm give 57. The page width
    // above is the A4 size in exact points, 210 x 72 / 25.4.
    EXPECT_NEAR(section.value("left").toDouble(), 25 * 2.85, 0.5);
    EXPECT_NEAR(section.value("top").toDouble(), 20 * 2.85, 0.5);
    QStringList texts;
    int pictures = 0;
    for (const QJsonValue& v : facts.value("body").toArray()) {
        const QJsonObject p = v.toObject().value("paragraph").toObject();
        texts << p.value("text").toString();
        for (const QJsonValue& pic : p.value("pictures").toArray()) {
            ++pictures;
            // 150 mm at the document writer's 2.85 pt per millimetre.
            EXPECT_NEAR(pic.toObject().value("width").toDouble(), 150 * 2.85, 0.5);
        }
    }
    // The header is kept apart from the body paragraphs, so both are joined; a wanted text may
    // stand in either.
    const QString all = texts.join(u'\n') + facts.value("header").toObject().value("text").toString();
    for (const QString& want : {QStringLiteral("TARVEN Kelmora"), LangText(393), LangText(356), LangText(357),
                                LangText(358), LangText(359) + QStringLiteral("_____________________"),
                                QStringLiteral("weld-seam-17.sab")}) {
        SCOPED_TRACE(want.toStdString());
        EXPECT_TRUE(all.contains(want)) << all.toStdString();
    }
    EXPECT_EQ(pictures, 2);

    QString said;
    // LibreOffice gets a profile inside the temporary folder, which keeps the run apart from a
    // user's own settings and is removed with the folder.
    const QString pdf = testsupport::ConvertWithLibreOffice(docx, QStringLiteral("pdf"), dir.path(), dir.filePath(QStringLiteral("profile")), &said);
    ASSERT_FALSE(pdf.isEmpty()) << said.toStdString();
    QProcess text;
    // The dash sends the text to standard output instead of a file next to the PDF.
    text.start(QStringLiteral("pdftotext"), {pdf, "-"});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString out = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(out.contains(LangText(393))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("weld-seam-17.sab"))) << out.toStdString();
}
