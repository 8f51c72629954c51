/*
 * Checks finished reports and the errors the operator is shown, using real fonts and real PDF
 * output. The sample reports are written with PrintToPdf into a temporary folder and read back
 * with poppler's tools, whose word boxes in points are compared with positions worked out in
 * millimetres. For Print, a replaceable opener supplies the print job, so tests can stand in for
 * an absent, refusing or accepting printer; that opener and the check for installed printers are
 * global, and the fixture puts them back after each test. The last tests hold the font measurer to
 * its scaling and to equal results for single words and whole runs.
 */
#include "report/CPrinter.h"
#include "report/FontMeasurer.h"
#include "report/ReportPrintJob.h"

#include "PdfTools.h"
#include "SampleReport.h"
#include "support/TestSupport.h"

#include "common/CLDBReader.h"
#include "common/Globals.h"

#include <QBuffer>
#include <QFile>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using pdftools::PtPerMm;

class ReportPdf : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::LoadEnglish());
        ASSERT_TRUE(dir.isValid());
        // Kept because tests replace the global opener; TearDown sets this one again.
        m_savedOpener = ReportPrinter();
    }
    void TearDown() override
    {
        // Runs after a failed assertion too, so a test that stops early does not leave its fake
        // printer to the next one.
        SetReportPrinterOpener(m_savedOpener);
        SetReportPrintersInstalled({});
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // A new folder for each test, deleted along with its files when the fixture goes.
    QTemporaryDir dir;

private:
    ReportPrinterOpener m_savedOpener;
};

// Returns the first exact match on the page, or null if there is none. The pointer refers into the
// caller's vector, which must outlive it unchanged.
const pdftools::Word* find(const std::vector<pdftools::Word>& words, int page, const QString& text)
{
    for (const auto& w : words)
        if (w.page == page && w.text == text)
            return &w;
    return nullptr;
}

TEST_F(ReportPdf, PortraitReportPagesTextsAndPlaces)
{
    CPrinter doc;
    samplereport::Portrait(doc);
    const QString pdf = path("portrait.pdf");
    ASSERT_TRUE(doc.PrintToPdf(pdf));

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

    const auto words = pdftools::words(pdf);
    // The table runs from page 1 onto page 2, centred in the 160 mm width.
    ASSERT_NE(find(words, 1, "Line1"), nullptr);
    const pdftools::Word* last = find(words, 2, "Line30");
    ASSERT_NE(last, nullptr);
    // Centring leaves 30 mm on each side of the table within the 160 mm, and the left margin adds
    // 25: 55 mm, or about 156 pt from the sheet's edge.
    EXPECT_NEAR(last->xMin, (25 + 30) * PtPerMm, 1.5);
    EXPECT_EQ(find(words, 1, "Line30"), nullptr);
    // The page number ends at the right margin on the title's line band.
    int numbers = 0;
    // Stops one short of the end because each match also looks at the word after it.
    for (size_t i = 0; i + 1 < words.size(); ++i) {
        // The limit of 30 mm from the top, about 85 pt, keeps an "of" in the body text from being
        // counted as a page number.
        if (words[i].text == "of" && words[i].yMax < 30 * PtPerMm) {
            EXPECT_EQ(words[i + 1].text, "4");
            // The right margin lies at 210 - 25 = 185 mm, about 524 pt.
            EXPECT_NEAR(words[i + 1].xMax, 185 * PtPerMm, 1.5) << words[i].page;
            ++numbers;
        }
    }
    EXPECT_EQ(numbers, 4);
    // The limits come from the margins, 297 - 20 = 277 mm at the bottom and 25 mm at the left,
    // with half a point for rounding.
    for (const auto& w : words) {
        // Nothing below the bottom margin, nothing left of the left one.
        EXPECT_LE(w.yMax, 277 * PtPerMm + 0.5) << w.text.toStdString();
        EXPECT_GE(w.xMin, 25 * PtPerMm - 0.5) << w.text.toStdString();
    }
    // The body starts below the title: 10 mm below its last line.
    const pdftools::Word* first = find(words, 1, "Weld");
    ASSERT_NE(first, nullptr);
    EXPECT_NEAR(first->xMin, 25 * PtPerMm, 1.5);
    // The top margin of 20 mm, at least 5 mm for a title line and the 10 mm gap put the body lower
    // than 35 mm.
    EXPECT_GT(first->yMin, (20 + 10 + 5) * PtPerMm);

    // The picture is on page 2.
    const QString images = pdftools::run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    // Skips the two header lines. Unlike pdftools::images this keeps rows of every type, so a
    // separate mask would raise the count and fail the test.
    const QStringList rows = images.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    ASSERT_EQ(rows.size(), 1);
    // The first column is the page number. The columns are padded with blanks, hence the skipping
    // of empty parts.
    EXPECT_EQ(rows[0].split(QLatin1Char(' '), Qt::SkipEmptyParts).value(0), QStringLiteral("2"));
}

TEST_F(ReportPdf, LandscapePagesAreTurnedWithTheTitleAtTheRightEdge)
{
    CPrinter doc;
    samplereport::Landscape(doc);
    const QString pdf = path("landscape.pdf");
    ASSERT_TRUE(doc.PrintToPdf(pdf));
    const pdftools::Info info = pdftools::info(pdf);
    EXPECT_EQ(info.pages, 2);
    // The content is turned, not the paper, so the PDF page keeps its 210 mm width.
    EXPECT_NEAR(info.pageWidthPt, 210 * PtPerMm, 1);   // the sheet stays portrait

    const auto words = pdftools::words(pdf);
    for (int page = 1; page <= 2; ++page) {
        SCOPED_TRACE(page);
        EXPECT_TRUE(pdftools::pageText(pdf, page).contains(QStringLiteral("Page %1 of 2").arg(page)));
        const pdftools::Word* title = find(words, page, "Defects");
        ASSERT_NE(title, nullptr);
        // Usable (0, 0) lands at (210 - top, left) on the sheet; the text runs down.
        EXPECT_NEAR(title->xMax, (210 - 15) * PtPerMm, 1.5);
        EXPECT_NEAR(title->yMin, 15 * PtPerMm, 1.5);
        // Text that runs down the sheet has a box higher than it is wide.
        EXPECT_GT(title->yMax - title->yMin, title->xMax - title->xMin);
    }
    const pdftools::Word* cell = find(words, 1, "Value3");
    ASSERT_NE(cell, nullptr);
    // A distance of 100 mm from the left on the turned page becomes 100 mm down the sheet, below
    // the 15 mm margin: 115 mm, about 326 pt.
    EXPECT_NEAR(cell->yMin, (15 + 100) * PtPerMm, 1.5);
}

TEST_F(ReportPdf, FailedWriteKeepsTheOldFile)
{
    const QString pdf = path("kept.pdf");
    {
        // The inner block closes the file, so its content is on disk before the report is written
        // over the same path.
        QFile old(pdf);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old report");
    }
    CPrinter doc;
    samplereport::Portrait(doc);
    {
        // The report needs more than 4096 bytes, so writing fails partway. The block lifts the
        // limit again before the rest of the test runs.
        testsupport::ScopedFileSizeLimit limit(4096);
        EXPECT_FALSE(doc.PrintToPdf(pdf));
    }
    EXPECT_EQ(doc.LastError(), CPrinter::PrintError::OutputFailed);
    QFile old(pdf);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    // A failed write must leave the earlier file byte for byte, neither shortened nor half
    // replaced.
    EXPECT_EQ(old.readAll(), QByteArray("old report"));

    CPrinter missing;
    samplereport::Portrait(missing);
    // Here the output cannot even be created, since the folder does not exist; the error is the
    // same as for a write that breaks off.
    EXPECT_FALSE(missing.PrintToPdf(path("no/such/folder/report.pdf")));
    EXPECT_EQ(missing.LastError(), CPrinter::PrintError::OutputFailed);
}

// A printer that draws into memory and accepts or refuses the job.
class MemoryJob : public ReportPrintJob
{
public:
    // The writer only receives the buffer's address here; the buffer is opened in the body, before
    // any painting starts.
    explicit MemoryJob(bool accept) : m_accept(accept), m_writer(&m_buffer) { m_buffer.open(QIODevice::WriteOnly); }
    QPagedPaintDevice& Device() override { return m_writer; }
    // Stands for the printer's answer once drawing is done; false makes Print report OutputFailed.
    bool Finish() override { return m_accept; }

private:
    bool m_accept;
    // Declared before m_writer, so it is constructed first and destroyed last, and the writer
    // never holds a dead device.
    QBuffer m_buffer;
    QPdfWriter m_writer;
};

TEST_F(ReportPdf, PrintSaysWhyNothingWasPrinted)
{
    struct Case
    {
        const char* name;
        ReportPrinterOpener opener;
        bool empty;
        bool result;
        CPrinter::PrintError error;
        // Number of the message the operator should see; 0 means that the error text must be
        // empty.
        int text;
    };
    // An opener that returns no job and no opener at all both count as no printer. The empty body
    // is tried with an accepting job, so only the body can be the cause of that failure.
    const Case cases[] = {
        {"no default printer", [] { return std::unique_ptr<ReportPrintJob>(); }, false, false,
         CPrinter::PrintError::NoPrinter, 9500},
        {"no opener", nullptr, false, false, CPrinter::PrintError::NoPrinter, 9500},
        {"job refused", [] { return std::make_unique<MemoryJob>(false); }, false, false,
         CPrinter::PrintError::OutputFailed, 9501},
        {"empty body", [] { return std::make_unique<MemoryJob>(true); }, true, false,
         CPrinter::PrintError::EmptyBody, 9503},
        {"printed", [] { return std::make_unique<MemoryJob>(true); }, false, true, CPrinter::PrintError::None, 0},
    };
    // Printers are installed, none of them the default.
    SetReportPrintersInstalled([] { return true; });
    // With printers reported as installed, a job that cannot be opened must end in NoPrinter and
    // not in NoPrinterInstalled.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetReportPrinterOpener(c.opener);
        CPrinter doc;
        if (!c.empty)
            doc.AddText(QStringLiteral("text"));
        EXPECT_EQ(doc.Print(false), c.result);
        EXPECT_EQ(doc.LastError(), c.error);
        if (c.text)
            EXPECT_EQ(ReportPrintErrorText(doc.LastError()), LangText(c.text));
        else
            EXPECT_TRUE(ReportPrintErrorText(doc.LastError()).isEmpty());
    }
    // Guards the comparisons above, which would also hold if both sides were empty.
    EXPECT_FALSE(LangText(9500).isEmpty());

    // No printer installed at all: choosing one under the settings, whose
    // PRINTER button is then grey, is no advice; the operator is told that
    // there is none.
    SetReportPrinterOpener([] { return std::unique_ptr<ReportPrintJob>(); });
    // The same failing opener as in the first case, but this answer changes the error to
    // NoPrinterInstalled and the message to 9505.
    SetReportPrintersInstalled([] { return false; });
    CPrinter doc;
    doc.AddText(QStringLiteral("text"));
    EXPECT_FALSE(doc.Print(false));
    EXPECT_EQ(doc.LastError(), CPrinter::PrintError::NoPrinterInstalled);
    const QString told = ReportPrintErrorText(doc.LastError());
    EXPECT_EQ(told, LangText(9505));
    EXPECT_FALSE(told.isEmpty());
    EXPECT_FALSE(told.contains(QStringLiteral("SETTINGS"))) << qPrintable(told);
    SetReportPrintersInstalled({});
}

TEST_F(ReportPdf, RealMeasurerScalesWithSizeAndCountsTrailingBlanks)
{
    const FontMeasurer m;
    const ReportFont small{0, 0, 12.0f};
    const ReportFont large{0, 0, 24.0f};
    const TextExtent a = m.Measure(small, QStringLiteral("Weld"));
    const TextExtent b = m.Measure(large, QStringLiteral("Weld"));
    // Twice the size must give twice the width and height, so text keeps its proportions at any
    // size.
    EXPECT_NEAR(b.width, 2 * a.width, 0.02);
    EXPECT_NEAR(b.height, 2 * a.height, 0.02);
    EXPECT_GT(a.baseline, 0.5f * a.height);
    EXPECT_LT(a.baseline, a.height);
    // A trailing blank has to add width, as the gap between two runs depends on it.
    EXPECT_GT(m.Measure(small, QStringLiteral("Weld ")).width, a.width + 0.5f);
    // 12 pt Liberation Sans: a line of about 4.9 mm.
    EXPECT_NEAR(a.height, 12 * 1.15 * 25.4 / 72, 0.3);
    // Style 1 is bold, which sets the same word wider.
    EXPECT_GT(m.Measure(ReportFont{0, 1, 12.0f}, QStringLiteral("Weld")).width, a.width);
}

TEST_F(ReportPdf, RealMeasurerGivesTheWordsOfARunTheirWidthsAlone)
{
    // Words measured together with their run must lay out exactly as each
    // measured alone: a glyph overhanging the run's end, marks that may not
    // open a line, hyphens and slashes inside words, tabs, other scripts.
    const FontMeasurer m;
    const QString runs[] = {
        QStringLiteral("Weld seam 7 checked at 25.4 mm depth"),
        QStringLiteral("  leading   and double  blanks, the last word overhangs: kw"),
        QStringLiteral("gain ! ( A-Start ) dB/mm \"A Start\" 12,5 % x? end."),
        QStringLiteral("Prüfkopf Schweißnaht Verstärkung Fehlerlänge ß"),
        QStringLiteral("Усиление дБ Глубина мм"),
        QStringLiteral("tab\tinside and a soft\u00ADhyphen word"),
        QStringLiteral("增益 设置 深度 mixed 测试"),
        QStringLiteral("שלום עולם and مرحبا بالعالم"),
        QStringLiteral("office fifty affluent ffi"),
    };
    const ReportFont fonts[] = {{0, 0, 12.0f}, {0, 1, 8.0f}, {0, 3, 22.0f}, {1, 2, 10.5f}};
    for (const ReportFont& font : fonts) {
        for (const QString& run : runs) {
            // Cuts the run into words at blanks only, so a tab stays inside its word. For "
            // leading   and" the first spans are start 2, length 7 and start 12, length 3.
            std::vector<WordSpan> spans;
            for (qsizetype pos = 0; pos < run.size();) {
                while (pos < run.size() && run[pos] == u' ')
                    ++pos;
                // Blanks at the end of a run would otherwise add an empty span.
                if (pos >= run.size())
                    break;
                qsizetype end = run.indexOf(u' ', pos);
                // The last word has no blank after it and reaches to the end of the run.
                if (end < 0)
                    end = run.size();
                spans.push_back({pos, end - pos});
                pos = end;
            }
            std::vector<TextExtent> got;
            m.MeasureWords(font, run, spans, got);
            // Has to stop here on a mismatch, because the loop reads got at every span's index.
            ASSERT_EQ(got.size(), spans.size()) << run.toStdString();
            for (size_t i = 0; i < spans.size(); ++i) {
                const QString word = run.mid(spans[i].start, spans[i].length);
                const TextExtent alone = m.Measure(font, word);
                // Compared exactly, without a tolerance: even a tiny difference could break a line
                // at another word, depending on which way the text was measured.
                EXPECT_EQ(got[i].width, alone.width) << word.toStdString() << " size " << font.size;
                EXPECT_EQ(got[i].height, alone.height) << word.toStdString();
                EXPECT_EQ(got[i].baseline, alone.baseline) << word.toStdString();
            }
        }
    }
}

} // namespace
