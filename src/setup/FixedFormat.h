#pragma once

// Locale-independent fixed-point number texts for every display and stored
// value of the program. printf would use the C library's locale and round
// exact binary ties to even; these round the number's shortest decimal form
// half away from zero, always print "." and never print "-0".

#include <QString>

#include <cstddef>
#include <optional>

namespace setup {

// Maximum number of decimals honoured; more are treated as this many.
constexpr int MaxFixedDecimals = 9;

// The value with exactly `decimals` digits after the point (none and no
// point for 0). Negative decimals count as 0. A float is rounded from its
// own shortest decimal form (12.35f prints 12.4 with one decimal, as the
// operator expects), so pass float values as float.
QString FormatFixed(float value, int decimals);
QString FormatFixed(double value, int decimals);

// The same text written into out, which holds FixedTextCapacity characters
// (no terminating zero); its length. For callers that build many texts and
// would otherwise make a string for each.
constexpr std::size_t FixedTextCapacity = 512 + MaxFixedDecimals + 4;
std::size_t FormatFixedTo(float value, int decimals, char* out);
std::size_t FormatFixedTo(double value, int decimals, char* out);

// When the text holds a ".", removes trailing "0" characters and then a
// trailing "." ("2.500" -> "2.5", "10.00" -> "10", "100" stays).
QString TrimFixedZeros(const QString& text);

// FormatFixed followed by TrimFixedZeros.
QString FormatFixedTrimmed(float value, int decimals);

// Parses a decimal number written with "." (leading and trailing blanks
// allowed, nothing else). Returns nothing for empty or malformed text and
// for texts that do not give a finite float.
std::optional<float> ParseFixed(const QString& text);

} // namespace setup
