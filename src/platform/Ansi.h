#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace platform {

// The ANSI code page of the files and names the program exchanges:
// Windows-1252. Undefined bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the
// C1 control of the same value, as Windows does.
QString fromAnsi(QByteArrayView bytes);
// Characters outside Windows-1252 become '?'.
QByteArray toAnsi(QStringView text);

} // namespace platform
