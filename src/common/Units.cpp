#include "common/Units.h"

#include <algorithm>
#include <cmath>

namespace units {

namespace {

// How far off a whole number a quotient of two float decimals may lie and
// still be it: a few float roundings of the quotient's size.
double slack(double q)
{
    return 1e-6 * std::max(1.0, std::fabs(q));
}

bool quotient(double length, double step, double& q)
{
    if (!(step > 0.0))
        return false;
    q = length / step;
    return std::isfinite(q);
}

} // namespace

double StepsCovering(double length, double step)
{
    double q = 0.0;
    return quotient(length, step, q) ? std::ceil(q - slack(q)) : 0.0;
}

double StepsWithin(double length, double step)
{
    double q = 0.0;
    return quotient(length, step, q) ? std::floor(q + slack(q)) : 0.0;
}

} // namespace units
