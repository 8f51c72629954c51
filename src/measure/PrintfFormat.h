#pragma once

#include <QString>

namespace ascan {

// Formats one number with a printf-style format that holds one "%f"
// conversion (flags "-", "+", " ", "0", width and precision; "%%" prints
// "%"), e.g. "%4.2f " or the distance format "%3.1f mm". The number is
// printed in the C locale by the program's fixed-point formatter; a format
// without a conversion is returned as it is (with "%%" reduced).
QString FormatPrintf(const QString& format, double value);

} // namespace ascan
