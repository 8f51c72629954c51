/*
 * Reads a recorded scan into memory and writes it back, or writes a much longer one made from its
 * frames. WriteLargeScan needs a successful Read first, because the setup, shots and view filled
 * there are handed on to Write. The result keeps the recorded column and depth layout and grows
 * only in rows.
 */
#include "LargeScan.h"

#include "setup/CShotsManager.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace programtest {

bool ScanForWriting::Read(const QString& path)
{
    setup = std::make_unique<CInstrumentSetup>(6, CInstrumentSetup::SubmodeStoredScan, 1, false);
    std::int16_t error = 0;
    reader = cscan::LoadFromFile(path, *setup, {}, error);
    return reader && cscan::ReadScanFileEnd(*reader, *setup, shots, view) == cscan::ScanFileLoaded;
}

bool ScanForWriting::Write(const QString& path, const ScanVolume& volume, const cscan::ScanViewState& state)
{
    QString error;
    auto writer = cscan::SaveToFile(path, *setup, volume, state, &error);
    EXPECT_TRUE(writer && cscan::CommitScanFile(*writer, *setup, shots.Count(), view, &error)) << qPrintable(error);
    // HasFailure looks at the whole running test, so an earlier failure makes this false too.
    return !::testing::Test::HasFailure();
}

void WriteLargeScan(const QString& recordedScan, const QString& target, qint64 frameBytes)
{
    ScanForWriting scan;
    ASSERT_TRUE(scan.Read(recordedScan));
    const ScanVolume& recorded = scan.reader->content.volume;
    const std::int32_t total = scan.setup->GetShots()->GetTotal();
    const int lines = recorded.columns / scan.setup->GetShots()->GetShotCount();
    // A sample takes 2 bytes, and the + 1 keeps the divisor above zero. With 1000 frames of 500
    // samples, 48,000,000 / 1,000,001 gives 47 copies. At least two are made, however small
    // frameBytes is.
    const int copies = std::max(2, int(frameBytes / (std::int64_t(recorded.frames.size()) * total * 2 + 1)));
    ScanVolume big;
    // The cap keeps the row count within an int16.
    big.rows = std::int16_t(std::min(30000, recorded.rows * copies));
    big.columns = recorded.columns;
    big.depthCells = recorded.depthCells;
    big.stepX = recorded.stepX;
    big.stepY = recorded.stepY;
    big.stepDepth = recorded.stepDepth;
    big.extentX = big.rows * big.stepX;
    big.extentY = recorded.extentY;
    big.extentDepth = recorded.extentDepth;
    big.originDepth = recorded.originDepth;
    big.frames.resize(std::size_t(big.rows) * lines);
    for (std::size_t i = 0; i < big.frames.size(); ++i) {
        // The index wraps, so the recorded frames repeat in their order.
        const AScanSlot& from = recorded.frames[i % recorded.frames.size()];
        AScanSlot& to = big.frames[i];
        to.present = from.present;
        to.copied = from.copied;
        if (from.samples) {
            to.samples = std::make_unique<std::int16_t[]>(std::size_t(total));
            std::copy_n(from.samples.get(), total, to.samples.get());
        }
    }
    ASSERT_TRUE(scan.Write(target, big, scan.reader->content.state));
}

} // namespace programtest
