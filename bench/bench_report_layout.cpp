// A long report laid out and drawn page by page (200 A4 pages of justified
// paragraphs, drawn on the recording surface) against QTextDocument laying
// out the same text at the same width and page height with the same font and
// drawing it into a QPicture. Both run in the same iteration; the counters
// give both times and their ratio (goal: report / QTextDocument <= 1). The
// small run lays out 20 paragraphs.

#include "BenchMain.h"

#include "report/CPrinter.h"
#include "report/FontMeasurer.h"
#include "report/ReportSurface.h"

#include "common/Globals.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPicture>
#include <QTextDocument>
#include <QTextOption>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

const int Paragraphs = bench::sized(1000, 20);

// Deterministic words of 2 to 11 letters, 90 to 130 words per paragraph.
QStringList text()
{
    static const QStringList paragraphs = [] {
        QStringList out;
        unsigned seed = 12345;
        auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) & 0x7FFF;
        };
        for (int p = 0; p < Paragraphs; ++p) {
            QStringList words;
            const int count = 90 + int(next() % 41);
            for (int w = 0; w < count; ++w) {
                QString word;
                const int letters = 2 + int(next() % 10);
                for (int l = 0; l < letters; ++l)
                    word += QChar(u'a' + char16_t(next() % 26));
                words << word;
            }
            out << words.join(QLatin1Char(' '));
        }
        return out;
    }();
    return paragraphs;
}

void BM_ReportVsTextDocument(benchmark::State& state)
{
    g_style.fontFamilyUi = QStringLiteral("Liberation Sans");
    g_style.fontFamilyReportA = QStringLiteral("Liberation Sans");
    const QStringList paragraphs = text();
    const FontMeasurer measurer;
    double reportMs = 0;
    double documentMs = 0;
    double firstRatio = 0;   // the run's first layout, its fonts not yet met
    int reportPages = 0;
    int documentPages = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        {
            CPrinter doc;
            doc.SetPageLayout(297, 210, 25, 25, 20, 20, false);
            doc.SetAlignment(3);
            for (const QString& p : paragraphs) {
                doc.AddText(p);
                doc.NewParagraph();
            }
            RecordingSurface surface;
            if (!doc.PrintTo(surface, measurer))
                state.SkipWithError("report not printed");
            reportPages = surface.pages;
            benchmark::DoNotOptimize(surface.texts.size());
        }
        const double report = clock.nsecsElapsed() / 1e6;
        reportMs += report;

        clock.restart();
        {
            // The same 160 x 257 mm page at 1200 DPI, the same 12 pt font.
            QImage device(1, 1, QImage::Format_RGB32);
            device.setDotsPerMeterX(int(1200 / 0.0254 + 0.5));
            device.setDotsPerMeterY(int(1200 / 0.0254 + 0.5));
            QPicture picture;
            QTextDocument doc;
            QFont font = ReportQFont(ReportFont{0, 0, 12.0f});
            doc.setDefaultFont(font);
            doc.setDocumentMargin(0);
            QTextOption option;
            option.setAlignment(Qt::AlignJustify);
            doc.setDefaultTextOption(option);
            doc.setPlainText(paragraphs.join(QLatin1Char('\n')));
            const qreal pxPerMm = 1200 / 25.4;
            doc.documentLayout()->setPaintDevice(&device);
            doc.setPageSize(QSizeF(160 * pxPerMm, 257 * pxPerMm));
            documentPages = doc.pageCount();
            QPainter painter(&picture);
            doc.drawContents(&painter);
            painter.end();
            benchmark::DoNotOptimize(picture.size());
        }
        const double document = clock.nsecsElapsed() / 1e6;
        if (firstRatio == 0)
            firstRatio = report / document;
        documentMs += document;
    }
    const double n = double(state.iterations());
    state.counters["report_ms"] = reportMs / n;
    state.counters["qtextdocument_ms"] = documentMs / n;
    state.counters["ratio"] = reportMs / documentMs;
    state.counters["first_ratio"] = firstRatio;
    state.counters["report_pages"] = reportPages;
    state.counters["qtextdocument_pages"] = documentPages;
}
BENCHMARK(BM_ReportVsTextDocument)->Unit(benchmark::kMillisecond)->Iterations(bench::sized(3, 1));

} // namespace

int main(int argc, char** argv)
{
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
