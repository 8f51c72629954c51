// A 200-page report written as a word-processor document against libzip
// deflating the document's own XML, in the same run.
//
// WordExport/200pages times CPrinter::ExportToWord into a file (the object
// walk, the document model, the XML, the package and the atomic save) and
// then libzip packing the main part's bytes alone into a ZIP archive in
// memory; ratio = export time / libzip time (goal: at most 2, i.e. all the
// work around the compression costs no more than the compression itself).
// The small run writes 5 pages.

#include "BenchMain.h"

#include "report/CPrinter.h"
#include "report/WordDocumentWriter.h"

#include "common/Globals.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <zip.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// A defect report: a title, then per page a heading, paragraphs of
// measured values in two fonts and a table of 8 columns and 6 rows.
void BuildReport(CPrinter& doc, int pages)
{
    doc.SetPageLayout(297, 210, 25, 25, 20, 20, false);
    doc.SetTitleMode(true);
    doc.SetFontStyle(1);
    doc.AddText(QStringLiteral("Inspection report W-17, plate 3, scan 2026-12-14"));
    doc.SetTitleMode(false);
    const float widths[8] = {12, 20, 20, 20, 20, 20, 20, 28};
    const float heights[6] = {6, 6, 6, 6, 6, 6};
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            doc.NewPage();
        doc.SetFontSize(16);
        doc.SetFontStyle(1);
        doc.AddText(QStringLiteral("Region %1\n").arg(page + 1));
        doc.SetFontSize(10);
        doc.SetFontStyle(0);
        for (int p = 0; p < 12; ++p) {
            doc.AddText(QStringLiteral("Indication %1.%2: length 12.4 mm, width 3.1 mm, depth 8.75 mm below the "
                                       "surface, amplitude 68 % of screen height at gain 42.0 dB. ")
                            .arg(page + 1)
                            .arg(p + 1));
            doc.SetFontStyle(2);
            doc.AddText(QStringLiteral("Evaluated against the recording level of the procedure.\n"));
            doc.SetFontStyle(0);
        }
        doc.AddTable(6, 8, widths, heights, 2);
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 8; ++c) {
                doc.SelectCell(r, c);
                doc.AddText(QStringLiteral("%1.%2").arg(r * 8 + c).arg(page));
            }
        doc.EndTable();
    }
}

// libzip packing bytes as a deflated member of an archive in memory.
qint64 ZipInMemory(const QByteArray& bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* zip = zip_open_from_source(src, ZIP_TRUNCATE, &error);
    zip_source_keep(src);
    zip_source_t* member = zip_source_buffer(zip, bytes.constData(), zip_uint64_t(bytes.size()), 0);
    const zip_int64_t index = zip_file_add(zip, "word/document.xml", member, ZIP_FL_ENC_UTF_8);
    zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_DEFLATE, 0);
    zip_close(zip);
    zip_stat_t st;
    zip_stat_init(&st);
    zip_source_stat(src, &st);
    zip_source_free(src);
    zip_error_fini(&error);
    return qint64(st.size);
}

void WordExport200Pages(benchmark::State& state)
{
    QTemporaryDir dir;
    g_reports.wordAvailable = 1;
    g_folders.lastReportFile = dir.filePath("DOC00001.docx");
    double exportTotal = 0, zipTotal = 0;
    qsizetype xmlBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CPrinter doc;
        BuildReport(doc, bench::sized(200, 5));
        WordDocumentWriter writer;
        state.ResumeTiming();
        auto t0 = Clock::now();
        QString error;
        if (!doc.ExportToWord(writer, &error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        auto t1 = Clock::now();
        state.PauseTiming();
        const QByteArray xml = writer.DocumentXml();
        state.ResumeTiming();
        auto t2 = Clock::now();
        benchmark::DoNotOptimize(ZipInMemory(xml));
        auto t3 = Clock::now();
        xmlBytes = xml.size();
        exportTotal += seconds(t1 - t0);
        zipTotal += seconds(t3 - t2);
    }
    state.counters["ratio"] = exportTotal / zipTotal;
    state.counters["export_ms"] = exportTotal * 1000 / double(state.iterations());
    state.counters["libzip_ms"] = zipTotal * 1000 / double(state.iterations());
    state.counters["xml_MB"] = double(xmlBytes) / 1e6;
}

} // namespace

BENCHMARK(WordExport200Pages)->Name("WordExport/200pages")->Iterations(bench::sized(5, 1))->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);   // for QImage and the file system
    return bench::runBenchmarks(argc, argv);
}
