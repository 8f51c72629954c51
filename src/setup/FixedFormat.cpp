#include "setup/FixedFormat.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace setup {
namespace {

// Rounds the fixed-notation text `digits` (no sign, shortest form, e.g.
// "12.35" or "0.000125") to `decimals` places, half away from zero on the
// decimal digits themselves.
std::string roundDecimalText(std::string digits, int decimals)
{
    std::size_t point = digits.find('.');
    if (point == std::string::npos) {
        point = digits.size();
        digits += '.';
    }
    std::string intPart = digits.substr(0, point);
    std::string fracPart = digits.substr(point + 1);

    bool roundUp = false;
    if (static_cast<int>(fracPart.size()) > decimals) {
        roundUp = fracPart[static_cast<std::size_t>(decimals)] >= '5';
        fracPart.resize(static_cast<std::size_t>(decimals));
    } else {
        fracPart.append(static_cast<std::size_t>(decimals) - fracPart.size(), '0');
    }

    std::string all = intPart + fracPart;
    if (roundUp) {
        int i = static_cast<int>(all.size()) - 1;
        for (; i >= 0; --i) {
            if (all[static_cast<std::size_t>(i)] == '9') {
                all[static_cast<std::size_t>(i)] = '0';
            } else {
                ++all[static_cast<std::size_t>(i)];
                break;
            }
        }
        if (i < 0)
            all.insert(all.begin(), '1');
    }
    const std::size_t intLen = all.size() - fracPart.size();
    std::string out = all.substr(0, intLen);
    // Strip leading zeros of the integer part, keeping one.
    const std::size_t nz = out.find_first_not_of('0');
    out = (nz == std::string::npos) ? std::string("0") : out.substr(nz);
    if (decimals > 0) {
        out += '.';
        out += all.substr(intLen);
    }
    return out;
}

template <typename T>
QString formatImpl(T value, int decimals)
{
    decimals = std::clamp(decimals, 0, MaxFixedDecimals);
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");

    const bool negative = std::signbit(value);
    const T magnitude = negative ? -value : value;

    // Shortest form that reads back as the same number, in fixed notation.
    std::array<char, 512> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), magnitude,
                                   std::chars_format::fixed);
    std::string text = roundDecimalText(std::string(buf.data(), res.ptr), decimals);

    const bool allZero = text.find_first_not_of("0.") == std::string::npos;
    if (negative && !allZero)
        text.insert(text.begin(), '-');
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

QString FormatFixed(float value, int decimals) { return formatImpl(value, decimals); }
QString FormatFixed(double value, int decimals) { return formatImpl(value, decimals); }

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
