#pragma once

#include <QGuiApplication>

#include <optional>

namespace platform {

// Whether Shift was held with the key being handled now (Shift+Enter and
// the like on the pages): held when that key went down. A key the panel
// hook hands to a page carries its own (see ShiftWithKeyInHand); otherwise
// the state the key's event came with counts, not the keyboard's at this
// moment: a quick operator has let Shift go by the time a busy program gets
// to the key, or even before letting the key itself go.
inline std::optional<bool>& ShiftWithKeyInHand()
{
    static std::optional<bool> shift;
    return shift;
}

inline bool ShiftHeldWithKey()
{
    if (const std::optional<bool>& shift = ShiftWithKeyInHand())
        return *shift;
    return (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) != 0;
}

} // namespace platform
