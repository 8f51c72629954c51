/*
 * Converts between Windows-1252 bytes and UTF-16 text, one byte per code unit, through one table
 * used in both directions; text that has no byte becomes a question mark.
 */
#include "platform/Ansi.h"

namespace platform {
namespace {

// 0x80..0x9F of Windows-1252; the rest is ISO 8859-1.
constexpr char16_t HighTable[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

QString fromAnsi(QByteArrayView bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        out.append(QChar((b >= 0x80 && b < 0xA0) ? HighTable[b - 0x80] : char16_t(b)));
    }
    return out;
}

QByteArray toAnsi(QStringView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar qc : text) {
        const char16_t c = qc.unicode();
        // These codes equal their bytes. The rest is searched in the table: U+20AC is entry 0 and
        // gives 0x80, while a surrogate pair gives two question marks.
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out.append(char(c));
            continue;
        }
        char mapped = '?';
        for (int i = 0; i < 32; ++i) {
            if (HighTable[i] == c) {
                mapped = char(0x80 + i);
                break;
            }
        }
        out.append(mapped);
    }
    return out;
}

} // namespace platform
