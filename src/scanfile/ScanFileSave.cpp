/*
 * Saves a scan on a worker thread while the calling thread turns a local event loop. The lambda
 * writes the file, appends the view block and commits, leaving its outcome in locals that the
 * caller reads after the join.
 */
#include "scanfile/ScanFileSave.h"

#include "platform/Shortage.h"
#include "scanfile/ScanFile.h"

#include <QEventLoop>

#include <exception>
#include <thread>

namespace cscan {

bool SaveScanFileOnWorker(const QString& path, const CInstrumentSetup& setup, const ScanVolume& volume,
                          const ScanViewState& state, const QByteArray& bscanViewBlock, QString* error,
                          const QDateTime& now)
{
    bool ok = false;
    QString reason;
    QEventLoop loop;
    auto work = [&] {
        try {
            if (std::unique_ptr<ScanFileWriter> writer = SaveToFile(path, setup, volume, state, &reason, now)) {
                // The chain stops at the first failure, so a file with an incomplete view block
                // never reaches the commit.
                ok = writer->out.raw(bscanViewBlock) && writer->out.ok() && writer->file.commit();
                if (!ok) {
                    reason = writer->file.errorString();
                    writer->file.discard();
                }
            }
        } catch (const std::exception& e) {
            // Memory or threads ran out: this save fails, the program and
            // the scan stay (the writer discarded its file on the way out).
            ok = false;
            reason = QString::fromLocal8Bit(e.what());
        }
        // Queued, so a save that ends before exec() starts still ends the loop; a direct quit() at
        // that point would be lost.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    };
    std::thread worker;
    if (const platform::Shortage shortage = platform::RunShortOf([&] { worker = std::thread(work); });
        shortage != platform::Shortage::None) {
        if (error)
            *error = platform::ShortageText(shortage);
        return false;
    }
    loop.exec();
    // The worker uses this frame's locals by reference, so it must end before they are read or
    // destroyed.
    worker.join();
    if (!ok && error)
        *error = reason;
    return ok;
}

} // namespace cscan
