#include "platform/Shortage.h"

#include <cerrno>

namespace platform {

QString ShortageText(Shortage shortage)
{
    switch (shortage) {
    case Shortage::Memory:
        return QString::fromStdString(std::generic_category().message(ENOMEM));
    case Shortage::Thread:
        return QString::fromStdString(std::generic_category().message(EAGAIN));
    case Shortage::None:
        break;
    }
    return {};
}

} // namespace platform
