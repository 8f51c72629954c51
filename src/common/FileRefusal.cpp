#include "common/FileRefusal.h"

#include "common/CLDBReader.h"
#include "common/ShowMessage.h"
#include "common/VersionHeader.h"
#include "platform/Folders.h"
#include "platform/Shortage.h"

namespace {

constexpr int TextNotOpened = 9104;
constexpr int TextDamaged = 9105;
constexpr int TextUnreadable = 9106;
constexpr int TextShortOf = 9107;
constexpr int TextEmpty = 9108;
constexpr int TextTooLarge = 9109;
constexpr int TextTooLargeForMemory = 9110;
constexpr int TextOtherKind = 273;
constexpr int TextInMillimetres = 125;
constexpr int TextInInches = 127;
constexpr int TextDacForLinear = 562;
constexpr int TextLinearForDac = 561;
constexpr int TextAligned = 994;

} // namespace

QString FileRefusalReason(int code)
{
    switch (code) {
    case LoadAccepted: return {};
    case LoadDamaged: return LangText(TextDamaged);
    case LoadInMillimetres: return LangText(TextInMillimetres);
    case LoadInInches: return LangText(TextInInches);
    case LoadDacForLinear: return LangText(TextDacForLinear);
    case LoadLinearForDac: return LangText(TextLinearForDac);
    case LoadNoMemory: return LangText(TextShortOf).arg(platform::ShortageText(platform::Shortage::Memory));
    case LoadNoThread: return LangText(TextShortOf).arg(platform::ShortageText(platform::Shortage::Thread));
    case LoadAligned: return LangText(TextAligned);
    case LoadNewerVersion: return VersionRefusalMessage(VersionRefusal::Header);
    case LoadUnreadable: return LangText(TextUnreadable);
    case LoadEmpty: return LangText(TextEmpty);
    case LoadTooLarge: return LangText(TextTooLarge);
    case LoadTooLargeForMemory: return LangText(TextTooLargeForMemory);
    case LoadOtherKind:
    default: return LangText(TextOtherKind);
    }
}

FileLoadCode FileOpenRefusal(platform::RegularFileOpen open)
{
    switch (open) {
    case platform::RegularFileOpen::Opened: return LoadAccepted;
    case platform::RegularFileOpen::Empty: return LoadEmpty;
    case platform::RegularFileOpen::TooLarge: return LoadTooLarge;
    case platform::RegularFileOpen::NotAFile: break;
    }
    return LoadUnreadable;
}

QString FileRefusalMessage(const QString& path, int code)
{
    if (code == LoadAccepted)
        return {};
    return LangText(TextNotOpened).arg(platform::Folders::fileNameOf(path)) + u'\n' + FileRefusalReason(code);
}

void TellFileRefusal(QWidget* owner, const QString& path, int code)
{
    if (code != LoadAccepted)
        ShowMessage(owner, FileRefusalMessage(path, code), QStringLiteral("TARVEN Kelmora"), MB_OK | MB_ICONERROR);
}
