#pragma once

#include <QtGlobal>

// Constants shared by the language file reader (CLDBReader) and the
// build-time writer (tools/langc).
namespace app {

// The check word at offset 0 is the file's length XOR this constant.
inline constexpr quint32 LanguageFileConstant = 0x5A17C3E9u;
// Highest text number either side accepts.
inline constexpr qint64 MaxLanguageTextNumber = 65535;
// The file's name beside the executable.
inline constexpr char LanguageFileName[] = "qBrevant.qlg";

} // namespace app
