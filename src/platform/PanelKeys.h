#pragma once

#include <QGuiApplication>

namespace platform {

// Whether Shift was held with the key being handled now (Shift+Enter and
// the like on the pages). The key's own state counts, not the keyboard's at
// this moment: a quick operator has let Shift go by the time a busy program
// gets to the key.
inline bool ShiftHeldWithKey()
{
    return (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) != 0;
}

} // namespace platform
