// PRINT ALL of the defect list as it reaches paper and a document: through
// a CUPS scheduler of the test's own on loopback (pages and texts of the
// PDF that arrived), and into a word-processor document read back with
// python-docx and opened by LibreOffice.

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "cscan/ScanVolume.h"
#include "defects/DefectRecord.h"
#include "defectsui/CDLG_DefectsView.h"
#include "defectsui/DefectReports.h"
#include "platform/Messages.h"
#include "platform/RegistryStore.h"
#include "views/CCTL_DefectsView.h"

#include "../report/PdfTools.h"
#include "../support/PrivateCups.h"
#include "../support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

namespace {

constexpr QRgb Magenta = qRgb(255, 0, 255);   // the unselected pen by default

DefectRecord defect(int number, int ls, int le)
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
    r.maxAmplitude = 30.0f;
    r.meanAmplitude = 20.0f;
    return r;
}

// A scan of 3000 cells of 1 mm, its images 3000 x 100 pixels, with twelve
// defects, and the list dialog over it; `during` presses its buttons.
struct Scan
{
    ScanVolume volume;
    cscan::ScanImages images;
    DefectList list;
    int strips = 0;

    Scan()
    {
        const int rows = 3000;
        volume.rows = rows;
        volume.columns = 10;
        volume.depthCells = 10;
        volume.stepX = volume.stepY = volume.stepDepth = 1.0f;
        volume.extentX = float(rows);
        volume.extentY = 10.0f;
        volume.extentDepth = 10.0f;
        volume.cells.assign(std::size_t(rows) * 100, ScanVolume::NoEcho);
        images.stride = rows;
        images.height = 100;
        images.stripHeight = 60;
        images.amplitude.assign(std::size_t(rows) * 100, 1);
        images.distance = images.amplitude;
        images.depthStrip.assign(std::size_t(rows) * 60, 1);
        for (int i = 1; i <= 12; ++i)
            list.Append(std::make_unique<DefectRecord>(defect(i, 100 + 200 * (i - 1), 120 + 200 * (i - 1))));
    }

    void Run(const std::function<void(CDLG_DefectsView&)>& during)
    {
        QWidget page;
        page.resize(1024, 700);
        page.show();
        auto* dialog = new CDLG_DefectsView(&page);
        dialog->volume = &volume;
        dialog->Map()->images = &images;
        dialog->Map()->imageWidth = images.stride;
        dialog->Map()->amplitudeTable = dialog->Map()->distanceTable = dialog->Map()->stripTable =
            QVector<QRgb>(256, qRgb(80, 80, 80));
        dialog->CopyDefectsIn(list);
        QTimer::singleShot(0, [&] {
            during(*dialog);
            strips = dialog->Map()->StripCount();
            dialog->OnClose();
        });
        dialog->DoModal();
    }
};

class DefectReportOutput : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(testsupport::LoadEnglish()); }
    void SetUp() override { platform::RegistryStore::current().resetToMemory(); }
    void TearDown() override { CDLG_DefectsView::SetReportTargetChooser({}); }
};

} // namespace

TEST_F(DefectReportOutput, PrintAllReachesTheDefaultPrinterWithThePlannedPages)
{
    testsupport::PrivateCups cups;
    QString why;
    ASSERT_TRUE(cups.start(&why) && cups.addQueue(QStringLiteral("kelmora-defects"), true, &why)) << why.toStdString();
    qputenv("CUPS_SERVER", cups.server().toUtf8());
    qunsetenv("PRINTER");
    qunsetenv("LPDEST");
    CDLG_DefectsView::SetReportTargetChooser([](QWidget*) { return 1; });

    Scan scan;
    scan.Run([](CDLG_DefectsView& dlg) { platform::SendMessage(dlg.GetSafeHwnd(), WM_COMMAND, CDLG_DefectsView::PrintAllId, 0); });
    const int pages = defectsui::AllReportPageCount(scan.strips, 12);
    ASSERT_LE(pages, 10) << "no question expected here";
    ASSERT_TRUE(cups.waitForOutput(QStringLiteral("kelmora-defects"))) << cups.errorLog().toStdString();
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("defects.pdf"));
    ASSERT_TRUE(QFile::copy(cups.outputFile(QStringLiteral("kelmora-defects")), pdf));

    const pdftools::Info info = pdftools::info(pdf);
    EXPECT_EQ(info.pages, pages);
    // Landscape pages turned on A4 sheets.
    EXPECT_NEAR(info.pageWidthPt, 210 * pdftools::PtPerMm, 1);
    for (int p = 1; p <= info.pages; ++p) {
        SCOPED_TRACE(p);
        const QString text = pdftools::pageText(pdf, p).simplified();
        EXPECT_TRUE(text.contains(LangText(634))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("%1 %2 %3 %4").arg(LangText(401)).arg(p).arg(LangText(402)).arg(pages)))
            << text.toStdString();
    }
    // The tables after the signature block's page and the strips: ten
    // defects, then two on the next page.
    const QString first = pdftools::pageText(pdf, scan.strips + 2).simplified();
    const QString second = pdftools::pageText(pdf, scan.strips + 3).simplified();
    EXPECT_TRUE(first.contains(LangText(626))) << first.toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("100.0/120.0 mm"))) << first.toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("1900.0/1920.0 mm"))) << first.toStdString();
    EXPECT_FALSE(first.contains(QStringLiteral("2100.0/2120.0 mm"))) << first.toStdString();
    EXPECT_TRUE(second.contains(QStringLiteral("2100.0/2120.0 mm"))) << second.toStdString();
    EXPECT_TRUE(second.contains(QStringLiteral("2300.0/2320.0 mm"))) << second.toStdString();
}

TEST_F(DefectReportOutput, PrintAllIntoADocumentKeepsTheStripFramesWhereTheMapDrawsThem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("DOC00001.docx"));
    CDLG_DefectsView::SetReportTargetChooser([&](QWidget*) {
        g_folders.lastReportFile = file;
        return 2;
    });
    Scan scan;
    scan.Run([](CDLG_DefectsView& dlg) { platform::SendMessage(dlg.GetSafeHwnd(), WM_COMMAND, CDLG_DefectsView::PrintAllId, 0); });
    ASSERT_TRUE(QFile::exists(file));

    QProcess extract;
    extract.start(QStringLiteral("/usr/bin/python3"),
                  {qEnvironmentVariable("KELMORA_SOURCE_DIR") + QStringLiteral("/tests/defectsui/docx_pictures.py"), file,
                   dir.filePath(QStringLiteral("pictures"))});
    ASSERT_TRUE(extract.waitForFinished(60000));
    ASSERT_EQ(extract.exitCode(), 0) << extract.readAllStandardError().toStdString();
    // The strips and the legend.
    EXPECT_EQ(QString::fromUtf8(extract.readAllStandardOutput()).trimmed().toInt(), scan.strips + 1);
    const QImage strip(dir.filePath(QStringLiteral("pictures/picture-0.png")));
    ASSERT_FALSE(strip.isNull());
    // Defect 1 covers image columns 100 .. 119 (1 mm a pixel) and widths 2 ..
    // 5 mm of the 100-row image (10 rows a millimetre, bottom at row 119):
    // its start line one pixel inside the box, between rows 69 and 98.
    EXPECT_EQ(strip.pixel(12 + 101, 85) | 0xFF000000u, Magenta);
    EXPECT_EQ(strip.pixel(12 + 101, 60) | 0xFF000000u, qRgb(80, 80, 80));

    // LibreOffice opens the document.
    QString said;
    const QString pdf = testsupport::ConvertWithLibreOffice(file, QStringLiteral("pdf"), dir.path(), dir.filePath(QStringLiteral("profile")), &said);
    ASSERT_FALSE(pdf.isEmpty()) << said.toStdString();
    const int pages = pdftools::info(pdf).pages;
    EXPECT_GE(pages, 1);
    QString all;
    for (int p = 1; p <= pages; ++p)
        all += pdftools::pageText(pdf, p);
    EXPECT_TRUE(all.simplified().contains(QStringLiteral("2300.0/2320.0 mm"))) << all.toStdString();

    // The pages as planned for paper: each opens with its title and holds
    // its strip or its table, none the title alone.
    EXPECT_EQ(pages, defectsui::AllReportPageCount(scan.strips, 12));
    std::map<int, int> pictures;   // page -> pictures on it
    const QStringList listing = pdftools::run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf})
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : listing.mid(2))
        ++pictures[line.simplified().section(QLatin1Char(' '), 0, 0).toInt()];
    for (int p = 1; p <= pages; ++p) {
        SCOPED_TRACE(p);
        const QString text = pdftools::pageText(pdf, p).simplified();
        EXPECT_TRUE(text.contains(LangText(634))) << text.toStdString();
        if (p == 1)
            continue;
        EXPECT_TRUE(pictures[p] > 0 || text.contains(LangText(626))) << "the title alone: " << text.toStdString();
        if (p >= 2 && p <= scan.strips + 1) {
            EXPECT_EQ(pictures[p], 1) << "strip page";
        }
    }
}
