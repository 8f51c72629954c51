#pragma once

// The editing rules of the number pad, without any widget: how a key on the
// pad changes the shown text, where the caret goes and what value results.

#include <QString>

namespace ui {

class NumPadLogic
{
public:
    enum class Key { Digit, Clear, Point, Sign };

    // The edit's state before a key: text (leading and trailing blanks are
    // ignored) and selection; start == end is a plain caret.
    struct Edit
    {
        QString text;
        int start = 0;
        int end = 0;
    };

    // The edit's state after a key: the shown text, the caret, the value.
    struct Result
    {
        QString text;
        int caret = 1;
        double value = 0.0;
    };

    // Digits after the point, clamped to 0..4.
    void SetDecimals(int n);
    int Decimals() const { return m_decimals; }

    // The value as the pad shows it: fixed decimals, no blanks.
    QString Format(double value) const;

    // Reads the leading number of the text ("53..0" reads 53; text that does
    // not start with a number reads 0).
    static double ReadValue(const QString& text);

    // Applies one key. Point does nothing while Decimals() is 0.
    Result Apply(const Edit& edit, Key key, int digit = 0) const;

private:
    int m_decimals = 1;
};

} // namespace ui
