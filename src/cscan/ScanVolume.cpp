/*
 * Turns scan lengths into a grid of rows, columns and depth cells and bounds the memory the grid
 * may take. ComputeScanGeometry sizes a volume from the setup's values, while CheckVolumeSize
 * tests a volume that already has its counts against a shot table. Both report a refusal through
 * fail, and the geometry reaches the caller's volume only after the last test has passed.
 */
#include "cscan/ScanVolume.h"

#include "common/RoundHalfAway.h"
#include "common/Units.h"

#include <cmath>
#include <limits>

namespace cscan {

// The step is tested before it divides, and the negated comparison catches a NaN step too.
double GridCell(double position, double step)
{
    // The whole steps within the position, a quotient a hair below a whole
    // number counted as that number.
    if (!(step > 0.0) || !std::isfinite(position / step))
        return std::numeric_limits<double>::quiet_NaN();
    return units::StepsWithin(position, step);
}

int DepthCellsFor(float extent, float unitFactor)
{
    // Whole millimetres covering the window.
    const double size = units::StepsCovering(static_cast<double>(unitFactor) * extent, 1.0);
    if (!std::isfinite(size) || size > MaxCount16)
        return 0;
    // A window of 2 inches is 50.8 mm and gets 51 cells; one of 10 mm gets the minimum of 30, each
    // a third of a millimetre deep.
    return static_cast<int>(std::max<long long>(30, RoundHalfAway<long long>(size)));
}

namespace {

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

bool positiveFinite(float v)
{
    return std::isfinite(v) && v > 0.0f;
}

} // namespace

bool CheckVolumeSize(const ScanVolume& volume, int shots, long long frameSamples, QString* error)
{
    if (volume.rows < 1 || volume.columns < 1 || volume.depthCells < 1)
        return fail(error, QStringLiteral("The scan has no cells."));
    if (shots < 1 || shots > volume.columns)
        return fail(error, QStringLiteral("The shot table does not fit the scan width."));
    if (frameSamples < 0)
        return fail(error, QStringLiteral("The shot table is damaged."));
    // Widened before multiplying: three 16-bit counts can reach about 2^45, beyond a 32-bit int.
    const long long cellBytes = static_cast<long long>(volume.rows) * volume.columns * volume.depthCells;
    if (cellBytes > MaxCellBytes)
        return fail(error, QStringLiteral("The scan volume would need %1 MB; reduce the scan length, width or depth.")
                               .arg(cellBytes >> 20));
    // Only whole lines count: 100 columns with 32 shots have 3. frameSamples is taken as the
    // samples of a whole frame, all shots together, since it is multiplied by rows and lines but
    // not by shots; the 2 is the bytes of a sample.
    const long long lines = volume.columns / shots;
    const long long storeBytes = static_cast<long long>(volume.rows) * lines * frameSamples * 2;
    if (storeBytes > MaxFrameStoreBytes)
        return fail(error, QStringLiteral("The recorded frames would need %1 MB; reduce the scan length.")
                               .arg(storeBytes >> 20));
    return true;
}

bool ComputeScanGeometry(const ScanGeometryInput& in, ScanVolume& volume, QString* error)
{
    if (!positiveFinite(in.scanLength) || !positiveFinite(in.scanWidth) || !positiveFinite(in.scanStep)
        || !positiveFinite(in.effectivePitch) || !positiveFinite(in.unitFactor))
        return fail(error, QStringLiteral("The scan length, width, step and probe pitch must be above zero."));

    // Rounded up, so a last partial step still has its row: 101 mm at 0.8 mm needs 127.
    const double rows = units::StepsCovering(in.scanLength, in.scanStep);
    if (rows > MaxCount16)
        return fail(error, QStringLiteral("The scan length needs %1 steps; at most %2 are possible. "
                                          "Shorten the scan or choose a larger step.")
                               .arg(static_cast<long long>(rows)).arg(MaxCount16));
    // Two rows put a column on every half pitch: 64 mm at a pitch of 1 mm give 128 columns.
    const double pitch = in.twoRows ? in.effectivePitch / 2.0 : in.effectivePitch;
    const long long columns = RoundHalfAway<long long>(in.scanWidth / pitch);
    if (columns < 1 || columns > MaxCount16)
        return fail(error, QStringLiteral("The scan width gives %1 columns; 1 to %2 are possible.")
                               .arg(columns).arg(MaxCount16));

    float origin = in.gateStart;
    float extent = in.gateWidth;
    // At an angle the depth window runs from 0 to the focal law's thickness; gate A is the window
    // only near zero incidence.
    if (std::fabs(in.incidence) > 0.001f) {
        origin = 0.0f;
        extent = in.thickness;
    }
    if (!positiveFinite(extent) || !std::isfinite(origin))
        return fail(error, QStringLiteral("The depth window is empty."));
    const int depthCells = DepthCellsFor(extent, in.unitFactor);
    if (depthCells == 0)
        return fail(error, QStringLiteral("The depth window is too deep for the scan volume."));

    ScanVolume next;
    next.rows = static_cast<std::int16_t>(RoundHalfAway<long long>(rows));
    next.columns = static_cast<std::int16_t>(columns);
    next.depthCells = static_cast<std::int16_t>(depthCells);
    const long long cellBytes = static_cast<long long>(next.rows) * next.columns * next.depthCells;
    if (cellBytes > MaxCellBytes)
        return fail(error, QStringLiteral("The scan volume would need %1 MB; reduce the scan length, width or depth.")
                               .arg(cellBytes >> 20));

    volume.extentX = in.scanLength;
    volume.extentY = in.scanWidth;
    volume.viewStartX = volume.viewStartY = 0.0f;
    volume.rows = next.rows;
    volume.stepX = in.scanStep;
    volume.columns = next.columns;
    // Taken from the rounded count and not from the pitch, so that the columns fill the width: 10
    // mm at 0.6 mm round to 17 columns of about 0.588 mm.
    volume.stepY = in.scanWidth / static_cast<float>(next.columns);
    volume.originDepth = origin;
    volume.extentDepth = extent;
    volume.depthCells = next.depthCells;
    volume.stepDepth = extent / static_cast<float>(next.depthCells);
    return true;
}

} // namespace cscan
