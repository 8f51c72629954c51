#include "link/EncoderCalibration.h"

namespace lnk {

CalibrationResult JudgeCalibration(const CalibrationMove& move, int unit)
{
    if (!move.startCame)
        return {CalibrationVerdict::NoStart};
    if (!move.endCame || !move.sourceUp || move.endAgeMs > CalibrationFreshMs)
        return {CalibrationVerdict::NoEnd};
    if (move.endCount == 0)
        return {CalibrationVerdict::NoMovement};
    const double distance = unit == 1 ? 304.8 : 300.0;
    return {CalibrationVerdict::Store, float(distance / double(move.endCount))};
}

} // namespace lnk
