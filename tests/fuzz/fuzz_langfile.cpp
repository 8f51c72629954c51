// Fuzzes the language file reader. Most inputs would stop at the check word,
// so every other input gets a matching one and the fuzzer reaches the index,
// the strings and the icons.

#include "common/CLDBReader.h"

#include <QByteArray>
#include <QtEndian>

#include <cstddef>
#include <cstdint>

namespace {
// Qt's icon reader warns about every damaged icon: keep the log readable.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const auto previous = qInstallMessageHandler(quiet);
    (void)previous;
    if (size > 1 << 20)
        return 0;
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (size >= 5 && (data[4] & 1) == 0)
        qToLittleEndian<quint32>(quint32(size) ^ CLDBReader::FileConstant, bytes.data());

    CLDBReader db;
    if (db.LoadLanguageData(bytes)) {
        const int t = db.TextCount();
        for (int n : {-1, 0, 1, t / 2, t, t + 1})
            (void)db.GetText(n, TRUE);
        for (int i = -1; i <= db.LanguageCount(); ++i)
            (void)db.GetLanguageDisplayName(i);
        const LanguageEntry* first = db.FirstLanguage();
        db.SelectLanguage(first ? first->texts[0] : QString());
    }
    return 0;
}
