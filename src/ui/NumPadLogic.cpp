/*
 * Turns one key press on a displayed number into new text, caret position and value. Apply edits
 * the text around the caret or selection, ReadValue parses the raw result, and Format writes that
 * value back with the set number of decimals, so half-edited text such as "53..0" is not shown.
 * The decimal count is the only state kept between keys.
 */
#include "ui/NumPadLogic.h"

#include "setup/FixedFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace ui {

void NumPadLogic::SetDecimals(int n)
{
    m_decimals = std::clamp(n, 0, 4);
}

QString NumPadLogic::Format(double value) const
{
    // A negative zero keeps its sign while the operator types, so that the
    // sign key followed by digits gives a negative value.
    QString s = setup::FormatFixed(value, m_decimals);
    if (std::signbit(value) && !s.startsWith(QLatin1Char('-')))
        s.prepend(QLatin1Char('-'));
    return s;
}

double NumPadLogic::ReadValue(const QString& text)
{
    const QString t = text.trimmed();
    std::string number;
    int i = 0;
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+'))) {
        if (t[i] == QLatin1Char('-'))
            number += '-';
        // A leading plus is skipped because std::from_chars does not accept one.
        ++i;
    }
    bool digits = false, point = false;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            number += char(c.unicode());
            digits = true;
        } else if (c == QLatin1Char('.') && !point) {
            number += '.';
            point = true;
        } else {
            // A second point or any other character ends the number: "1.2.5" reads 1.2.
            break;
        }
    }
    if (!digits)
        return 0.0;
    // Stays 0 if from_chars reports a value out of range.
    double v = 0.0;
    std::from_chars(number.data(), number.data() + number.size(), v);
    return v;
}

NumPadLogic::Result NumPadLogic::Apply(const Edit& edit, Key key, int digit) const
{
    const QString text = edit.text.trimmed();
    const int len = int(text.size());
    const int start = std::clamp(std::min(edit.start, edit.end), 0, len);
    const int end = std::clamp(std::max(edit.start, edit.end), 0, len);
    // A selection or caret reaching the last character replaces it.
    const QString tail = end < len - 1 ? text.mid(end) : QString();

    QString newText = text;
    int caret = end;
    switch (key) {
    case Key::Digit:
        newText = text.left(start) + QChar(QLatin1Char('0' + std::clamp(digit, 0, 9))) + tail;
        // A plain caret moves past the new digit. After a selection the clamp below places it:
        // with all of "0.0" selected, typing 5 gives "5" and caret 3 becomes 1.
        if (start == end)
            caret = end + 1;
        caret = std::clamp(caret, 1, int(newText.size()));
        break;
    case Key::Point:
        if (m_decimals == 0)
            break;
        // In "12.5" with the caret at 1 this builds "1.2.5", which ReadValue cuts to 1.2.
        newText = text.left(start) + QLatin1Char('.');
        caret = int(newText.size());
        newText += tail;
        break;
    case Key::Clear:
        newText = QStringLiteral("0");
        caret = 1;
        break;
    case Key::Sign:
        if (newText.startsWith(QLatin1Char('-')))
            newText.remove(0, 1);
        else
            newText.prepend(QLatin1Char('-'));
        break;
    }

    Result r;
    r.value = ReadValue(newText);
    r.text = Format(r.value);
    r.caret = std::max(1, caret);
    return r;
}

} // namespace ui
