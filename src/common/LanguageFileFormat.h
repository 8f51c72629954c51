#pragma once

#include <QtGlobal>

// Constants shared by the language file reader (CLDBReader) and the
// build-time writer (tools/langc).
namespace app {

// The check word at offset 0 is the file's length XOR this constant.
inline constexpr quint32 LanguageFileConstant = 0x5A17C3E9u;
// Highest text number either side accepts.
inline constexpr qint64 MaxLanguageTextNumber = 65535;
// The pages' texts run past number 1000 in every language file of this
// program; a file with fewer was cut or is not one of ours, and start-up
// refuses it like a damaged one instead of showing blank buttons.
inline constexpr qint64 RequiredLanguageTextCount = 1000;
// The file's name beside the executable.
inline constexpr char LanguageFileName[] = "qBrevant.qlg";

} // namespace app
