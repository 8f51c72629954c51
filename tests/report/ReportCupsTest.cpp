// Reports printed through a real CUPS scheduler (the test's own, on
// loopback) to the default printer, checked on the PDF that reached the queue.

#include "report/CPrinter.h"

#include "PdfTools.h"
#include "SampleReport.h"
#include "support/PrivateCups.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QPrinterInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using pdftools::PtPerMm;

// Shared by the whole suite: SetUpTestSuite creates it before the first test and TearDownTestSuite
// destroys it after the last.
std::unique_ptr<testsupport::PrivateCups> g_cups;
// Carries a failed suite setup to SetUp, whose assertion then fails each test with the reason
// instead of letting it print.
QString g_startError;

class ReportCups : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        g_cups = std::make_unique<testsupport::PrivateCups>();
        QString why;
        // The chain stops at the first step that fails, so why holds that step's message. The
        // queue added with true is the one the first test expects as default.
        if (!g_cups->start(&why) || !g_cups->addQueue("kelmora-a", true, &why) ||
            !g_cups->addQueue("kelmora-b", false, &why)) {
            g_startError = why;
            return;
        }
        // Before anything asks CUPS: the program talks to this scheduler only.
        qputenv("CUPS_SERVER", g_cups->server().toUtf8());
        // CUPS prefers LPDEST and PRINTER to the server's default, so a value inherited from the
        // shell would redirect the job away from kelmora-a.
        qunsetenv("PRINTER");
        qunsetenv("LPDEST");
    }
    static void TearDownTestSuite() { g_cups.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(g_startError.isEmpty()) << g_startError.toStdString();
        ASSERT_TRUE(testsupport::LoadEnglish());
        // A file left by an earlier test would satisfy waitForOutput at once and would break the
        // check that nothing was printed.
        QFile::remove(g_cups->outputFile("kelmora-a"));
    }

    // Prints on the default printer and returns a copy of what arrived.
    QString printed(CPrinter& doc, const char* name)
    {
        // EXPECT, because gtest's ASSERT macros need a function returning void.
        EXPECT_TRUE(doc.Print(false)) << int(doc.LastError());
        EXPECT_TRUE(g_cups->waitForOutput("kelmora-a")) << g_cups->errorLog().toStdString();
        const QString copy = m_dir.filePath(QString::fromLatin1(name));
        // QFile::copy does not overwrite, so each call within a test needs its own name.
        QFile::copy(g_cups->outputFile("kelmora-a"), copy);
        // Cleared so that the next call in the same test waits for its own output.
        QFile::remove(g_cups->outputFile("kelmora-a"));
        return copy;
    }

    QTemporaryDir m_dir;
};

TEST_F(ReportCups, PortraitAndLandscapeReportsReachTheDefaultPrinter)
{
    EXPECT_EQ(QPrinterInfo::defaultPrinterName(), QStringLiteral("kelmora-a"));

    CPrinter portrait;
    samplereport::Portrait(portrait);
    const QString pdf = printed(portrait, "portrait.pdf");
    const pdftools::Info info = pdftools::info(pdf);
    EXPECT_EQ(info.pages, 4);
    EXPECT_NEAR(info.pageWidthPt, 210 * PtPerMm, 1);
    EXPECT_NEAR(info.pageHeightPt, 297 * PtPerMm, 1);
    for (int page = 1; page <= 4; ++page) {
        SCOPED_TRACE(page);
        const QString text = pdftools::pageText(pdf, page);
        EXPECT_TRUE(text.contains(QStringLiteral("Inspection report")));
        EXPECT_TRUE(text.contains(QStringLiteral("Page %1 of 4").arg(page)));
    }
    const QString title = pdftools::run(QStringLiteral("pdfinfo"), {pdf});
    EXPECT_TRUE(title.contains(QStringLiteral("TARVEN Kelmora"))) << title.toStdString();

    // The PDF backend puts the same words in the same places.
    CPrinter again;
    samplereport::Portrait(again);
    const QString direct = m_dir.filePath("direct.pdf");
    ASSERT_TRUE(again.PrintToPdf(direct));
    const auto a = pdftools::words(pdf);
    const auto b = pdftools::words(direct);
    // Must stop the test on a mismatch: the loop indexes b with positions taken from a.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].text, b[i].text);
        EXPECT_NEAR(a[i].xMin, b[i].xMin, 0.5);
        EXPECT_NEAR(a[i].yMin, b[i].yMin, 0.5);
    }

    CPrinter landscape;
    samplereport::Landscape(landscape);
    const QString turned = printed(landscape, "landscape.pdf");
    EXPECT_EQ(pdftools::info(turned).pages, 2);
    const auto words = pdftools::words(turned);
    int titles = 0;
    for (const auto& w : words) {
        if (w.text != "Defects")
            continue;
        ++titles;
        EXPECT_NEAR(w.xMax, (210 - 15) * PtPerMm, 1.5);   // at the sheet's right edge, turned
        // On a turned page a word runs down the sheet, so its box is higher than it is wide.
        EXPECT_GT(w.yMax - w.yMin, w.xMax - w.xMin);
    }
    EXPECT_EQ(titles, 2);
    EXPECT_TRUE(pdftools::pageText(turned, 2).contains(QStringLiteral("Page 2 of 2")));
}

TEST_F(ReportCups, WithoutADefaultPrinterNothingIsPrinted)
{
    // Counts jobs by the lines lpstat prints. With -W all it lists completed jobs too, so one that
    // was printed quickly still changes the count.
    const auto jobs = [] {
        bool ok = false;
        const QString all = g_cups->client("lpstat", {"-W", "all", "-o"}, &ok);
        EXPECT_TRUE(ok);
        return all.split('\n', Qt::SkipEmptyParts).size();
    };
    const auto before = jobs();
    // The user's default names a printer that is gone.
    qputenv("LPDEST", "kelmora-gone");
    CPrinter doc;
    samplereport::Portrait(doc);
    EXPECT_FALSE(doc.Print(false));
    EXPECT_EQ(doc.LastError(), CPrinter::PrintError::NoPrinter);
    // Unset before jobs() runs lpstat again, and so that later tests get the server's default
    // back.
    qunsetenv("LPDEST");
    EXPECT_EQ(jobs(), before);
    EXPECT_FALSE(QFile::exists(g_cups->outputFile("kelmora-a")));
}

} // namespace
