#pragma once

#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <functional>

// The 12-byte header in front of the program's files and blocks:
// "XVER", a 6-byte ANSI block name padded with NULs, a 16-bit version.
// Block names in use: "DELKRT", "LINKRT", "DLCAXY", "DLCLXY", "DEFCDL",
// "ENCLST", "PRBSTR", "QCLR2", "GainC".
struct VersionHeader
{
    char tag[4];
    char name[6];
    int16_t version;
};
static_assert(sizeof(VersionHeader) == 12);

// Writes "XVER", the first six bytes of the name (shorter names padded with
// NULs) and the version.
void WriteVersionHeader(int version, platform::BinaryWriter& file, QByteArrayView name);
// The same with the name given as text (converted to ANSI).
void WriteVersionHeaderW(QStringView name, platform::BinaryWriter& file, int version);

// Reads a header of the block `kind` (empty: any block name). `version`
// holds the highest version the caller supports on entry and the version
// read on return:
// - no "XVER" (or fewer than four bytes left): the position is restored,
//   found = 0, version = 0, empty name (the oldest layout);
// - a header of another block than `kind`: found = 1, version = -1 and the
//   name read; its version is not looked at (the file is of another kind,
//   whichever version wrote it);
// - a version above the highest supported (or negative): the refusal goes
//   to the refusal hook (or the thread's VersionRefusalScope), found = 1,
//   version = -1 and the name read;
// - otherwise found = 1 and the name up to its first NUL.
// A header cut short sets the reader's error flag and gives version -1.
// Callers compare the name before they look at the version.
QString ReadVersionHeader(platform::BinaryReader& file, int& found, int& version, QByteArrayView kind);

// Reads a bare 16-bit version (signed); above `highest` (or negative): the
// refusal message goes to the hook and the result is -1.
int ReadVersion(platform::BinaryReader& file, int highest);

// How the shell shows a refused version. ReadVersionHeader asks for a
// topmost, system-modal error box (text 673, a line break, the support
// address); ReadVersion for an ordinary ShowMessage error box (text 673
// directly followed by the address). Both have the caption "TARVEN Kelmora"
// and g_windows.keyTargetWnd as owner.
enum class VersionRefusal { Header, BareVersion };
using VersionRefusalHook = std::function<void(VersionRefusal kind, const QString& message)>;

// Installs the hook that shows refusals (the shell installs one that shows
// a message box). File readers may run on worker threads: the hook is
// called on the reading thread and must hand the message to the GUI thread
// itself. Without a hook nothing is shown. Thread-safe.
void SetVersionRefusalHook(VersionRefusalHook hook);
// Counts a refusal in the thread's scope, or shows it through the hook
// when the thread has none (the header readers call it).
void NoteVersionRefusal(VersionRefusal kind);

// While alive, refusals on the constructing thread are counted here and
// not shown: a reader the operator opened a file with tells the refusal
// itself, with the file's name. Scopes nest; the innermost counts.
class VersionRefusalScope
{
public:
    VersionRefusalScope();
    ~VersionRefusalScope();
    VersionRefusalScope(const VersionRefusalScope&) = delete;
    VersionRefusalScope& operator=(const VersionRefusalScope&) = delete;
    // A version was refused since the scope began.
    bool Refused() const { return m_refused > 0; }

private:
    friend void NoteVersionRefusal(VersionRefusal kind);
    VersionRefusalScope* m_outer;
    int m_refused = 0;
};

// The refusal message of the given kind, in the current language.
QString VersionRefusalMessage(VersionRefusal kind);

// The address of the maker's support page, shown with refused versions.
inline constexpr char SupportPageAddress[] = "https://www.tarven.example/support";
