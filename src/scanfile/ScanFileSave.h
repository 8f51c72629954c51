#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

class CInstrumentSetup;
struct ScanVolume;

namespace cscan {

struct ScanViewState;

// SAVE of a whole C-scan file, as both pages that hold a scan do it:
// sections 1 to 5 from the setup, volume and view state, then the B-scan
// view block as the B-scan control wrote it, then the commit. The writing,
// compression and commit run on a worker thread; the calling (GUI) thread
// runs a local event loop until the worker has ended, so the page goes on
// drawing and answering frames. The caller keeps the setup and the volume
// unchanged meanwhile (its page greyed, its commands held).
//
// False with the reason in `error` when the file could not be written or the
// worker could not be started; the file at the path is then as it was.
bool SaveScanFileOnWorker(const QString& path, const CInstrumentSetup& setup, const ScanVolume& volume,
                          const ScanViewState& state, const QByteArray& bscanViewBlock, QString* error,
                          const QDateTime& now = QDateTime::currentDateTime());

} // namespace cscan
