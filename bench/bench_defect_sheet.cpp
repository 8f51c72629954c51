// The defect list's spreadsheet of 10000 defects against libxlsxwriter
// writing the same strings directly, in the same run.
//
// DefectSheet/10000 times the export as the list dialog runs it (the cell
// texts formatted from the records, the workbook written by the library
// into a private folder, read back, checked and committed through the
// atomic save) and then libxlsxwriter alone writing the finished strings
// into a workbook file; ratio = export time / library time (goal: at most
// 1.2, i.e. everything around the library costs at most a fifth of it).
// The small run writes 200 defects.

#include "BenchMain.h"

#include "cscan/ScanVolume.h"
#include "defects/DefectRecord.h"
#include "defectsui/DefectSheet.h"
#include "report/XlsxSheet.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

DefectList Defects(int n)
{
    DefectList list;
    for (int i = 1; i <= n; ++i) {
        auto r = std::make_unique<DefectRecord>();
        r->number = i;
        r->lengthStart = std::int16_t(i % 30000);
        r->lengthEnd = std::int16_t(i % 30000 + 7);
        r->lengthExtent = 7;
        r->widthStart = std::int16_t(i % 90);
        r->widthEnd = std::int16_t(i % 90 + 5);
        r->widthExtent = 5;
        r->depthStart = std::int16_t(i % 40);
        r->depthEnd = std::int16_t(i % 40 + 3);
        r->area = 17.5f + float(i % 100);
        r->maxAmplitude = 30.0f + float(i % 12);
        r->meanAmplitude = 20.0f + float(i % 9) * 0.3f;
        r->status = std::int16_t(i % 3);
        list.Append(std::move(r));
    }
    return list;
}

// libxlsxwriter alone: the strings already in UTF-8.
bool WriteDirectly(const QByteArray& path, const std::vector<std::vector<QByteArray>>& rows)
{
    lxw_workbook* book = workbook_new(path.constData());
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Map Data");
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c), rows[r][c].constData(), nullptr);
    return workbook_close(book) == LXW_NO_ERROR;
}

void DefectSheet10000(benchmark::State& state)
{
    QTemporaryDir dir;
    const DefectList list = Defects(bench::sized(10000, 200));
    ScanVolume volume;
    volume.stepX = volume.stepY = volume.stepDepth = 0.5f;
    volume.originDepth = 2.0f;
    const QString ours = dir.filePath(QStringLiteral("XLS00001.xlsx"));
    const QByteArray direct = QFile::encodeName(dir.filePath(QStringLiteral("direct.xlsx")));
    double exportTotal = 0, libraryTotal = 0, cellsTotal = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        report::XlsxSheet sheet(QString::fromLatin1(defectsui::SheetName));
        defectsui::WriteDefectSheet(sheet, list, volume, false);
        auto tCells = Clock::now();
        QString error;
        if (!sheet.Save(ours, &error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        auto t1 = Clock::now();
        state.PauseTiming();
        std::vector<std::vector<QByteArray>> rows(std::size_t(sheet.RowCount()));
        for (int r = 0; r < sheet.RowCount(); ++r)
            for (int c = 0; c < 13; ++c)
                rows[std::size_t(r)].push_back(sheet.Text(r, c).toUtf8());
        state.ResumeTiming();
        auto t2 = Clock::now();
        if (!WriteDirectly(direct, rows)) {
            state.SkipWithError("libxlsxwriter failed");
            return;
        }
        auto t3 = Clock::now();
        exportTotal += seconds(t1 - t0);
        cellsTotal += seconds(tCells - t0);
        libraryTotal += seconds(t3 - t2);
    }
    state.counters["ratio"] = exportTotal / libraryTotal;
    state.counters["export_ms"] = exportTotal * 1000 / double(state.iterations());
    state.counters["cells_ms"] = cellsTotal * 1000 / double(state.iterations());
    state.counters["libxlsxwriter_ms"] = libraryTotal * 1000 / double(state.iterations());
}

} // namespace

BENCHMARK(DefectSheet10000)->Name("DefectSheet/10000")->Iterations(bench::sized(5, 1))->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
