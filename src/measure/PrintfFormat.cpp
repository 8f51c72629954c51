/*
 * Walks the format once, copying plain text and replacing the first valid %f conversion with the
 * number. Each percent sign is parsed ahead with a second index, and the main index jumps to the
 * end of what was parsed, so text is neither lost nor read twice. Sign and padding are added here,
 * after the fixed-point formatter has made the digits.
 */
#include "measure/PrintfFormat.h"

#include "setup/FixedFormat.h"

namespace ascan {

QString FormatPrintf(const QString& format, double value)
{
    QString out;
    out.reserve(format.size() + 16);
    bool converted = false;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = format.at(i);
        if (c != u'%') {
            out += c;
            continue;
        }
        if (i + 1 < n && format.at(i + 1) == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        // %[flags][width][.precision]f
        qsizetype j = i + 1;
        bool left = false, plus = false, space = false, zero = false;
        for (; j < n; ++j) {
            const QChar f = format.at(j);
            if (f == u'-') left = true;
            else if (f == u'+') plus = true;
            else if (f == u' ') space = true;
            else if (f == u'0') zero = true;
            else break;
        }
        int width = 0;
        // The limit keeps width from overflowing. A fifth digit is left unread, so it fails the
        // test for f and the text is kept.
        for (; j < n && format.at(j).isDigit() && width < 1000; ++j)
            width = width * 10 + format.at(j).digitValue();
        int precision = 6;
        if (j < n && format.at(j) == u'.') {
            precision = 0;
            for (++j; j < n && format.at(j).isDigit() && precision < 100; ++j)
                precision = precision * 10 + format.at(j).digitValue();
        }
        // A second %f also ends up here and is printed literally, since there is only one value.
        if (converted || j >= n || format.at(j) != u'f') {
            // Not a conversion this formatter knows: keep the text.
            out += format.mid(i, j - i + (j < n ? 1 : 0));
            i = j;
            continue;
        }
        converted = true;
        QString number = setup::FormatFixed(value, precision);
        const bool negative = number.startsWith(u'-');
        // The sign goes on before the length is measured, so it counts towards the width.
        if (!negative && plus)
            number.prepend(u'+');
        else if (!negative && space)
            number.prepend(u' ');
        if (number.size() < width) {
            const qsizetype pad = width - number.size();
            if (left)
                number += QString(pad, u' ');
            else if (zero) {
                // Zeros go behind the sign: -3.14159 with %07.2f becomes -3.14, then -003.14.
                const qsizetype signs = (number.startsWith(u'-') || number.startsWith(u'+') || number.startsWith(u' ')) ? 1 : 0;
                number.insert(signs, QString(pad, u'0'));
            } else
                number.prepend(QString(pad, u' '));
        }
        out += number;
        i = j;
    }
    return out;
}

} // namespace ascan
