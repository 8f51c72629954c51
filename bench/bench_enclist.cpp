// The encoder list at its largest (32,767 entries) read from its file bytes.
// Entries are linked behind a kept tail, so the read grows with the list;
// the walk to the end for every entry made this take seconds.

#include "BenchMain.h"

#include "link/EncoderListEntry.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QByteArray listOf(int count)
{
    EncoderListEntry* first = nullptr;
    EncoderListEntry* last = nullptr;
    for (int i = 0; i < count; ++i) {
        auto* e = new EncoderListEntry;
        e->name = QStringLiteral("Encoder %1").arg(i);
        e->increment[0] = e->increment[1] = e->increment[2] = 0.5f;
        e->prev = last;
        (last ? last->next : first) = e;
        last = e;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("encList.dat"));
    lnk::SaveEncoderListTo(first, path);
    lnk::FreeEncoderList(first);
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void BM_ParseEncoderList(benchmark::State& state)
{
    const QByteArray bytes = listOf(int(state.range(0)));
    for (auto _ : state) {
        EncoderListEntry* list = lnk::ParseEncoderList(bytes);
        benchmark::DoNotOptimize(list);
        lnk::FreeEncoderList(list);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseEncoderList)->Arg(1024)->Arg(32767)->Unit(benchmark::kMillisecond);

} // namespace

KELMORA_BENCHMARK_MAIN();
