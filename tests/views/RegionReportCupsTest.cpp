// The region histogram's report printed through a CUPS scheduler of the
// test's own on loopback, checked on the PDF that reached its queue.

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "views/CDLG_Polygon.h"

#include "report/PdfTools.h"
#include "support/PrivateCups.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

RegionHistogramData sample()
{
    RegionHistogramData d;
    cscan::RegionStatistics& s = d.stats;
    // 100 and 300 of 400 cells give a quarter and three quarters.
    s.cellCount = 400;
    s.bars[0] = 100;
    s.bars[5] = 300;
    for (int i = 0; i <= 20; ++i)
        s.labels << QString::asprintf("%2.1f", 42.0 - 4.1 * i);
    s.axisLetter = QStringLiteral("A");
    s.axisUnit = QStringLiteral("dB");
    s.mean = 20.0;
    s.sigma = 3.0;
    s.areaText = QString::fromUtf8("S = 3.99 cm²");
    d.thumbnail = QImage(60, 40, QImage::Format_RGB32);
    d.thumbnail.fill(Qt::blue);
    d.reportPicture = QImage(400, 200, QImage::Format_RGB32);
    d.reportPicture.fill(Qt::green);
    d.filePath = QStringLiteral("/home/op/TARVEN Kelmora/weld-seam-17.sab");
    return d;
}

// Returns -1 if pdfimages does not start or does not end within 30 seconds, which no expected
// count can match.
int imageCount(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    if (!p.waitForFinished(30000))
        return -1;
    // Two header lines, then one line per image.
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    int n = 0;
    for (const QString& l : lines.mid(2))
        n += l.contains(QLatin1String("image")) ? 1 : 0;
    return n;
}

} // namespace

TEST(RegionReportCups, HistogramReportReachesTheDefaultPrinter)
{
    // The expected texts below come from LangText, so the language has to be loaded first.
    ASSERT_TRUE(testsupport::LoadEnglish());
    testsupport::PrivateCups cups;
    QString why;
    // The queue is added only if the scheduler has started; either step leaves its reason in the
    // same string.
    ASSERT_TRUE(cups.start(&why) && cups.addQueue(QStringLiteral("kelmora-region"), true, &why)) << why.toStdString();
    // CUPS clients take their server from this variable, so it has to be set before anything is
    // printed. PRINTER and LPDEST would override the default queue and are removed for the same
    // reason.
    qputenv("CUPS_SERVER", cups.server().toUtf8());
    qunsetenv("PRINTER");
    qunsetenv("LPDEST");

    // Without a document writer the report goes to the default printer unasked.
    g_reports.wordAvailable = 0;
    QWidget view;   // the C-scan view that keeps the dialog
    CDLG_Polygon dlg(&view);
    dlg.SetData(sample());
    dlg.OnPrint();
    // The flag is global and outlives the test, so it is set again as soon as the report is on its
    // way.
    g_reports.wordAvailable = 1;
    // The scheduler handles the job in its own processes after OnPrint has returned, so the output
    // has to be waited for before it is copied.
    ASSERT_TRUE(cups.waitForOutput(QStringLiteral("kelmora-region"))) << cups.errorLog().toStdString();
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("region.pdf"));
    ASSERT_TRUE(QFile::copy(cups.outputFile(QStringLiteral("kelmora-region")), pdf));

    const pdftools::Info info = pdftools::info(pdf);
    EXPECT_EQ(info.pages, 1);
    // A4 portrait, 210 x 297 mm, to within one point.
    EXPECT_NEAR(info.pageWidthPt, 210 * pdftools::PtPerMm, 1);
    EXPECT_NEAR(info.pageHeightPt, 297 * pdftools::PtPerMm, 1);
    // Runs of blanks and line breaks become one blank, here and in the wanted texts, so a text
    // that wraps on the page is still found.
    const QString text = pdftools::pageText(pdf, 1).simplified();
    for (const QString& want : {QStringLiteral("TARVEN Kelmora"), LangText(393), LangText(356), LangText(357),
                                LangText(358), LangText(359) + QStringLiteral("_____________________"),
                                QStringLiteral("weld-seam-17.sab")}) {
        SCOPED_TRACE(want.toStdString());
        EXPECT_TRUE(text.contains(want.simplified())) << text.toStdString();
    }
    EXPECT_EQ(imageCount(pdf), 2);   // the C-scan picture and the histogram
}
