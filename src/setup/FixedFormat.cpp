#include "setup/FixedFormat.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace setup {
namespace {

// Rounds the fixed-notation text digits[0, n) (no sign, shortest form,
// e.g. "12.35" or "0.000125") to `decimals` places, half away from zero on
// the decimal digits themselves, into out; returns the length written.
// out holds at least n + decimals + 3 characters; digits longer than the
// formatter ever makes give 0. No allocation: every number text of the
// program passes here.
std::size_t roundDecimalText(const char* digits, std::size_t n, int decimals, char* out)
{
    const char* dot = std::find(digits, digits + n, '.');
    const std::size_t intLen = std::size_t(dot - digits);
    const char* frac = dot < digits + n ? dot + 1 : digits + n;
    const std::size_t fracLen = std::size_t(digits + n - frac);
    const std::size_t keep = std::size_t(decimals);

    // The integer digits and `decimals` fraction digits, with room in front
    // for a carry out of the first digit.
    std::array<char, 512 + MaxFixedDecimals + 8> room{};
    if (n + keep + 2 > room.size())
        return 0;
    char* all = room.data() + 1;
    std::copy(digits, digits + intLen, all);
    for (std::size_t i = 0; i < keep; ++i)
        all[intLen + i] = i < fracLen ? frac[i] : '0';
    std::size_t allLen = intLen + keep;
    if (fracLen > keep && frac[keep] >= '5') {
        std::size_t i = allLen;
        while (i > 0 && all[i - 1] == '9')
            all[--i] = '0';
        if (i > 0) {
            ++all[i - 1];
        } else {
            --all;
            all[0] = '1';
            ++allLen;
        }
    }
    const std::size_t wholeLen = allLen - keep;
    // Leading zeros of the integer part go, one digit stays.
    std::size_t lead = 0;
    while (lead + 1 < wholeLen && all[lead] == '0')
        ++lead;
    std::size_t len = 0;
    if (wholeLen == 0)
        out[len++] = '0';
    for (std::size_t i = lead; i < wholeLen; ++i)
        out[len++] = all[i];
    if (keep > 0) {
        out[len++] = '.';
        for (std::size_t i = 0; i < keep; ++i)
            out[len++] = all[wholeLen + i];
    }
    return len;
}

template <typename T>
std::size_t formatTo(T value, int decimals, char* out)
{
    decimals = std::clamp(decimals, 0, MaxFixedDecimals);
    auto put = [out](const char* text) {
        const std::size_t n = std::char_traits<char>::length(text);
        std::copy(text, text + n, out);
        return n;
    };
    if (std::isnan(value))
        return put("nan");
    if (std::isinf(value))
        return put(value < 0 ? "-inf" : "inf");

    const bool negative = std::signbit(value);
    const T magnitude = negative ? -value : value;

    // Shortest form that reads back as the same number, in fixed notation.
    std::array<char, 512> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), magnitude,
                                   std::chars_format::fixed);
    // out[0] is kept for the sign.
    char* const digits = out + 1;
    const std::size_t len =
        roundDecimalText(buf.data(), std::size_t(res.ptr - buf.data()), decimals, digits);
    const bool allZero = std::all_of(digits, digits + len, [](char c) { return c == '0' || c == '.'; });
    if (negative && !allZero) {
        out[0] = '-';
        return len + 1;
    }
    std::copy(digits, digits + len, out);
    return len;
}

template <typename T>
QString formatImpl(T value, int decimals)
{
    std::array<char, FixedTextCapacity> text;
    const std::size_t len = formatTo(value, decimals, text.data());
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(len));
}

} // namespace

QString FormatFixed(float value, int decimals) { return formatImpl(value, decimals); }
QString FormatFixed(double value, int decimals) { return formatImpl(value, decimals); }
std::size_t FormatFixedTo(float value, int decimals, char* out) { return formatTo(value, decimals, out); }
std::size_t FormatFixedTo(double value, int decimals, char* out) { return formatTo(value, decimals, out); }

QString TrimFixedZeros(const QString& text)
{
    if (!text.contains(QLatin1Char('.')))
        return text;
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == QLatin1Char('0'))
        --end;
    while (end > 0 && text[end - 1] == QLatin1Char('.'))
        --end;
    return text.left(end);
}

QString FormatFixedTrimmed(float value, int decimals)
{
    return TrimFixedZeros(FormatFixed(value, decimals));
}

std::optional<float> ParseFixed(const QString& text)
{
    const QByteArray latin = text.trimmed().toLatin1();
    if (latin.isEmpty())
        return std::nullopt;
    const char* first = latin.constData();
    const char* last = first + latin.size();
    if (*first == '+') {
        ++first;
        if (first == last || *first == '-')
            return std::nullopt;
    }
    float v = 0.0f;
    const auto res = std::from_chars(first, last, v, std::chars_format::fixed);
    if (res.ec != std::errc() || res.ptr != last || !std::isfinite(v))
        return std::nullopt;
    return v;
}

} // namespace setup
