// The C-scan page in the whole program against the simulated instrument
// with an encoder port, as a new user meets it: on its own 800 x 600
// virtual screen, in a network of its own (the instrument's fixed ports).

#include "ScanRecording.h"

#include "support/TestSupport.h"

#include "cscan/ScanRecorder.h"
#include "cscan/ScanSetupInput.h"
#include "cscan/SetupShotEvaluator.h"
#include "scanfile/ScanFile.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CShotsManager.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

using namespace std::chrono_literals;

extern "C" bool kelmora_test_own_network()
{
    return true;
}

namespace {

using programtest::ScanRecording;
using programtest::ScanReflector;
using programtest::KeepShot;

// A saved scan read back as the post-processing page reads it, with its
// cells evaluated again from the stored frames.
struct LoadedScan
{
    std::unique_ptr<CInstrumentSetup> setup;
    ScanVolume volume;
    cscan::ScanViewState state;

    bool Load(const QString& path)
    {
        setup = std::make_unique<CInstrumentSetup>(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeStoredScan, 1,
                                                   false);
        std::int16_t error = 0;
        auto reader = cscan::LoadFromFile(path, *setup, {}, error);
        if (!reader)
            return false;
        volume = std::move(reader->content.volume);
        state = reader->content.state;
        cscan::SetupShotEvaluator evaluator(*setup);
        cscan::ScanRecorder rec(volume);
        rec.SetEvaluator(&evaluator);
        rec.Settings() = cscan::EvaluationSettingsFromSetup(*setup, false);
        if (!rec.SetShotLayout(cscan::ShotLayout::FromShots(*setup->GetShots()), nullptr)
            || !rec.AllocateVolume(nullptr))
            return false;
        rec.RebuildImages();
        return true;
    }

    // The strongest cell (smallest index) of rows [r0, r1) and columns
    // [c0, c1), over all depths.
    struct Peak
    {
        int row = -1, column = -1, depth = -1;
        int index = 256;
    };
    Peak Strongest(int r0, int r1, int c0, int c1) const
    {
        Peak p;
        for (int r = std::max(0, r0); r < std::min<int>(volume.rows, r1); ++r)
            for (int c = std::max(0, c0); c < std::min<int>(volume.columns, c1); ++c)
                for (int d = 0; d < volume.depthCells; ++d)
                    if (volume.Cell(r, c, d) < p.index)
                        p = {r, c, d, volume.Cell(r, c, d)};
        return p;
    }
};

class CScanProgram : public ::testing::Test
{
protected:
    programtest::VirtualScreen screen{QSize(800, 600)};
    ScanRecording scan{screen};
};

TEST_F(CScanProgram, RecordsTheReflectorsAndSavesTheScan)
{
    const std::vector<ScanReflector> reflectors{{43.61, 33.0, 30.0}, {33.21, 36.0, 70.0}};
    QString path;
    QImage finished;
    ASSERT_NO_FATAL_FAILURE(scan.RecordAndSave(reflectors, &path, &finished));
    LoadedScan loaded;
    ASSERT_TRUE(loaded.Load(path));
    const ScanVolume& v = loaded.volume;
    // Each reflector's strongest cell is the cell of its scan position X and
    // of the shot over it: the column of that shot's Y (shot x Y step).
    for (const ScanReflector& r : reflectors) {
        SCOPED_TRACE(r.x);
        const int shot = programtest::ShotOver(r.u);
        const int row = static_cast<int>(r.x / v.stepX);
        const auto p = loaded.Strongest(row - 10, row + 11, shot - 6, shot + 7);
        ASSERT_LT(p.index, 253) << "no echo near the reflector";
        EXPECT_LE(std::fabs(p.row * v.stepX - r.x), v.stepX / 2);
        EXPECT_LE(std::fabs((p.column - shot) * v.stepY), v.stepY / 2);
    }
}

} // namespace
