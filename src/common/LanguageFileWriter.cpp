/*
 * Turns folders of tab-separated text tables into one binary image holding several languages.
 * readLanguageFolder takes the settings from language.txt, then passes the other .txt files
 * through parseTextTable into one LanguageSource. Faulty lines are collected in the error list and
 * reading goes on, so one run reports many mistakes; a language.txt that cannot be opened ends the
 * reading at once. buildLanguageFile lays the sources out as header, index, flag bytes and data
 * blocks, and returns the bytes without writing a file.
 */
#include "common/LanguageFileWriter.h"

#include "common/LanguageFileFormat.h"
#include "platform/BinaryWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace app {
namespace {

// Lengths are stored as signed 16-bit counts, and 32767 is the largest of those. The unit is
// UTF-16 code units, so a character outside the basic plane counts twice.
constexpr qsizetype MaxTextUnits = 32767;

// Sets ok to false for an unknown escape or a lone backslash at the end. The returned text is then
// incomplete and has to be dropped, as parseTextTable does.
QString unescape(QStringView raw, bool& ok)
{
    QString out;
    out.reserve(raw.size());
    ok = true;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        if (c != u'\\') {
            out.append(c);
            continue;
        }
        // Steps onto the character after the backslash, so the loop does not see it again: in a
        // doubled backslash the second one cannot start a new escape.
        if (++i >= raw.size()) {
            ok = false;
            break;
        }
        switch (raw[i].unicode()) {
        case u'n': out.append(u'\n'); break;
        case u't': out.append(u'\t'); break;
        case u'\\': out.append(u'\\'); break;
        default: ok = false; break;
        }
    }
    return out;
}

bool readUtf8File(const QString& path, QString& out, QStringList& errors)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        errors.append(QStringLiteral("%1: cannot open: %2").arg(path, f.errorString()));
        return false;
    }
    out = QString::fromUtf8(f.readAll());
    return true;
}

void writeLangString(platform::BinaryWriter& w, const QString& s)
{
    // The count goes first because a reader finds the next string by it; the strings of a block
    // have no offsets of their own.
    w.i16(static_cast<int16_t>(s.size()));
    w.utf16(s);
}

} // namespace

bool parseTextTable(const QString& content, const QString& file, std::map<int, QString>& texts,
                    std::map<int, QString>& origins, QStringList& errors)
{
    bool good = true;
    const QStringList lines = content.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        // With CRLF line ends the split leaves a carriage return, which would otherwise become
        // part of the text, since trailing characters count.
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString where = QStringLiteral("%1:%2").arg(file).arg(i + 1);
        if (line.trimmed().isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype tab = line.indexOf(u'\t');
        bool numberOk = false;
        // A missing tab, or one in the first column, leaves numberOk false and falls into the
        // error below. Blanks around the number are accepted.
        const int number = tab > 0 ? line.left(tab).trimmed().toInt(&numberOk) : 0;
        if (!numberOk) {
            errors.append(where + QStringLiteral(": expected <number><TAB><text>"));
            good = false;
            continue;
        }
        if (number < 1 || number > MaxLanguageTextNumber) {
            errors.append(where + QStringLiteral(": text number %1 outside 1..%2").arg(number).arg(MaxLanguageTextNumber));
            good = false;
            continue;
        }
        bool escapesOk = false;
        const QString text = unescape(QStringView(line).mid(tab + 1), escapesOk);
        if (!escapesOk) {
            errors.append(where + QStringLiteral(": bad escape (use \\n, \\t or \\\\)"));
            good = false;
            continue;
        }
        if (text.size() > MaxTextUnits) {
            errors.append(where + QStringLiteral(": text too long"));
            good = false;
            continue;
        }
        // The search goes through origins, not texts, because origins also holds the place to name
        // in the message. The caller passes the same map for all files of a language, so a repeat
        // in another file is found too. The first definition is kept.
        const auto known = origins.find(number);
        if (known != origins.end()) {
            errors.append(where + QStringLiteral(": text %1 is already defined at %2").arg(number).arg(known->second));
            good = false;
            continue;
        }
        texts[number] = text;
        origins[number] = where;
    }
    return good;
}

bool readLanguageFolder(const QString& folder, LanguageSource& out, QStringList& errors)
{
    const QDir dir(folder);
    const QString settingsPath = dir.filePath(QStringLiteral("language.txt"));
    QString settings;
    if (!readUtf8File(settingsPath, settings, errors))
        return false;
    bool good = true;
    const QStringList lines = settings.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype tab = line.indexOf(u'\t');
        // A line without a usable tab gets an empty name and so ends in the unknown-setting
        // branch. Unlike texts, setting values are trimmed. A setting given twice keeps the later
        // value.
        const QString name = tab > 0 ? line.left(tab).trimmed() : QString();
        const QString value = tab > 0 ? line.mid(tab + 1).trimmed() : QString();
        const QString where = QStringLiteral("%1:%2").arg(settingsPath).arg(i + 1);
        if (name == QLatin1String("key")) {
            out.key = value;
        } else if (name == QLatin1String("font1") || name == QLatin1String("font2") || name == QLatin1String("font3")) {
            // The last character of the name is the slot plus one: "font3" gives digit 3 and index
            // 2.
            out.fontNames[name.back().digitValue() - 1] = value;
        } else if (name == QLatin1String("icon")) {
            QFile icon(dir.filePath(value));
            if (!icon.open(QIODevice::ReadOnly)) {
                errors.append(where + QStringLiteral(": cannot open icon %1").arg(icon.fileName()));
                good = false;
            } else {
                out.icon = icon.readAll();
            }
        } else {
            errors.append(where + QStringLiteral(": unknown setting \"%1\"").arg(name));
            good = false;
        }
    }
    if (out.key.isEmpty()) {
        errors.append(settingsPath + QStringLiteral(": no key name"));
        good = false;
    }

    std::map<int, QString> origins;
    // Sorting by name gives a fixed order, so for a repeated number the same place is reported as
    // the first one on every run.
    const QStringList files = dir.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    for (const QString& name : files) {
        if (name == QLatin1String("language.txt"))
            continue;
        QString content;
        if (!readUtf8File(dir.filePath(name), content, errors)) {
            good = false;
            continue;
        }
        // The call stands before "&& good" on purpose: the other way round, one bad file would
        // keep the later ones from being parsed and their errors from being reported.
        good = parseTextTable(content, dir.filePath(name), out.texts, origins, errors) && good;
    }
    return good;
}

QByteArray buildLanguageFile(const std::vector<LanguageSource>& languages, QStringList* errors)
{
    auto fail = [errors](const QString& why) {
        if (errors)
            errors->append(why);
        return QByteArray();
    };
    // The language count is stored as a signed 16-bit number, hence the upper limit.
    if (languages.empty() || languages.size() > 32767)
        return fail(QStringLiteral("no languages"));

    int t = 0;
    for (const LanguageSource& l : languages) {
        // The map is ordered, so its last entry has the highest number. With highest numbers 1200
        // and 1000, t is 1200 and the second language gets at least 200 empty texts.
        if (!l.texts.empty())
            t = qMax(t, l.texts.rbegin()->first);
        if (l.key.size() > MaxTextUnits)
            return fail(QStringLiteral("key name too long"));
        for (const QString& f : l.fontNames) {
            if (f.size() > MaxTextUnits)
                return fail(QStringLiteral("font name too long"));
        }
    }

    // The data blocks first, so the index can hold their offsets.
    const qint64 n = qint64(languages.size());
    // 10 bytes of fixed header (4 + 4 + 2), 28 per language (seven 32-bit fields) and t + 1 flag
    // bytes. Two languages with t = 1000 give 10 + 56 + 1001 = 1067, the offset of the first
    // block. A field added to the index below must be counted here, or all data offsets are wrong.
    const qint64 headerSize = 10 + 28 * n + (t + 1);
    std::vector<QByteArray> blocks;
    for (const LanguageSource& l : languages) {
        platform::BinaryWriter w;
        for (const QString& f : l.fontNames)
            writeLangString(w, f);
        // The icon has no length in front of it; its size stands in the index, and the key name
        // can be found only with that size.
        w.raw(l.icon);
        writeLangString(w, l.key);
        // Starts at 1 because text 0 is the key name written just before. Gaps are written as
        // empty strings so that a text's position in the block equals its number.
        for (int i = 1; i <= t; ++i) {
            const auto it = l.texts.find(i);
            writeLangString(w, it == l.texts.end() ? QString() : it->second);
        }
        blocks.push_back(w.data());
    }

    platform::BinaryWriter w;
    w.u32(0);  // check word, filled in at the end
    w.u32(0);  // reserved
    w.i16(static_cast<int16_t>(n));
    qint64 offset = headerSize;
    for (size_t i = 0; i < languages.size(); ++i) {
        w.u32(0);                                    // value A
        w.u32(quint32(languages[i].icon.size()));    // icon size
        w.u32(quint32(offset));                      // data offset
        w.u32(0);                                    // value B
        w.u32(0);                                    // value C
        w.u32(quint32(t));                           // text count T
        w.u32(0);                                    // value D
        offset += blocks[i].size();
    }
    w.zeros(t + 1);  // flag bytes
    for (const QByteArray& b : blocks)
        w.raw(b);
    // After the loop offset is the size of the whole image. The index fields were narrowed to 32
    // bits before this test, so an image over the limit is discarded here.
    if (offset > qint64(0xFFFFFFFFu))
        return fail(QStringLiteral("language file too large"));

    QByteArray out = w.data();
    // The size can be taken before the check word is filled in, because its four bytes are already
    // there as zeros. They are overwritten in place, low byte first: a size of 0x42B gives
    // 0x5A17C7C2, stored as C2 C7 17 5A.
    const quint32 check = quint32(out.size()) ^ LanguageFileConstant;
    for (int i = 0; i < 4; ++i)
        out[i] = char((check >> (8 * i)) & 0xFF);
    return out;
}

} // namespace app
