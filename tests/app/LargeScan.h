#pragma once

// Stored scans of the whole-program tests written as the post-processing
// page writes them: a recorded scan read back whole, and a large one made
// from it (its save, or its load, takes a while). Use inside
// ASSERT_NO_FATAL_FAILURE.

#include "bscan/BScanViewState.h"
#include "bscan/KrtShotBuffers.h"
#include "cscan/ScanVolume.h"
#include "scanfile/ScanFile.h"
#include "setup/CInstrumentSetup.h"

#include <QString>
#include <QtGlobal>

#include <memory>

namespace programtest {

// The recorded scan read back whole, as the post-processing page writes
// it: a stored scan's setup, its view block.
struct ScanForWriting
{
    std::unique_ptr<CInstrumentSetup> setup;
    std::unique_ptr<cscan::ScanFileReader> reader;
    bscan::KrtShotBuffers shots;
    bscan::BScanViewState view;

    bool Read(const QString& path);
    bool Write(const QString& path, const ScanVolume& volume, const cscan::ScanViewState& state);
};

// A scan of about `frameBytes` of frames (30000 rows at most), written at
// target as the program writes one: the recorded one's probe lines over and
// over.
void WriteLargeScan(const QString& recordedScan, const QString& target, qint64 frameBytes = 48'000'000);

} // namespace programtest
