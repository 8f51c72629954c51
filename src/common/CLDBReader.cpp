/*
 * Parses the binary language file into one entry per language and serves its texts by number. A
 * load checks the length word, reads the index records, then seeks to each language's own block
 * for fonts, icon and texts, and replaces the old list only at the end. Lookups go through
 * m_current, which points into m_languages and so must change whenever that list does. Loading or
 * selecting a language also copies its font names into g_style.
 */
#include "common/CLDBReader.h"

#include "common/Globals.h"
#include "platform/BinaryReader.h"
#include "platform/Folders.h"
#include "platform/RegKey.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

CLDBReader g_langDb;

namespace {

const QString LanguageKey = QStringLiteral("Software\\TARVEN");
const QString LangNameValue = QStringLiteral("LangName");
// Our own file is well under a megabyte; anything this large is not one.
constexpr qint64 MaxFileSize = 64 * 1024 * 1024;
constexpr int DisplayNameText = 763;

// i16 count (0 or more) and that many UTF-16LE units, cut at the first NUL.
bool readLangString(platform::BinaryReader& r, QString& out)
{
    // A count of 3 takes 8 bytes in all, 2 for the count and 6 for the units; a negative result
    // means the count was refused.
    const qint64 n = r.readCount<int16_t>(INT16_MAX, 2);
    if (n < 0)
        return false;
    out = r.utf16String(n, true);
    return r.ok();
}

void widen(QString& text)
{
    // Matches only with a space on both sides, so a text that ends in 4100 or already reads
    // 4100/4200 stays as it is.
    text.replace(QStringLiteral(" 4100 "), QStringLiteral(" 4100/4200 "));
}

} // namespace

QImage LoadIconFromBytes(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    // An .ico may hold several sizes: take the 32 x 32 one when there is one.
    QImage best;
    // Reads first and jumps after, as the reader starts on the first image. Without an exact match
    // the first readable image is stretched, so one of 48 x 16 loses its proportions.
    do {
        QImage img = reader.read();
        if (img.isNull())
            break;
        if (img.size() == QSize(32, 32))
            return img;
        if (best.isNull())
            best = img;
    } while (reader.jumpToNextImage());
    if (best.isNull())
        return {};
    return best.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QString LanguageFilePath()
{
    return platform::Folders::join(platform::Folders::programFolder(), QString::fromLatin1(app::LanguageFileName));
}

CLDBReader::CLDBReader() = default;
CLDBReader::~CLDBReader() = default;

void CLDBReader::Clear()
{
    m_languages.clear();
    m_flags.clear();
    m_textCount = 0;
    m_current = nullptr;
}

BOOL CLDBReader::LoadLanguageFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > MaxFileSize)
        return FALSE;
    return LoadLanguageData(f.readAll());
}

BOOL CLDBReader::LoadLanguageData(const QByteArray& data)
{
    if (data.size() > MaxFileSize)
        return FALSE;
    platform::BinaryReader r(data);
    const quint32 check = r.u32();
    // For 1000 bytes of data the stored word must be FileConstant XOR 1000, so a file cut short or
    // extended fails here before any count in it is used.
    if (!r.ok() || (check ^ FileConstant) != quint32(data.size()))
        return FALSE;
    r.u32();  // reserved
    // Each index record takes 28 bytes.
    const qint64 count = r.readCount<int16_t>(INT16_MAX, 28);
    if (count <= 0)
        return FALSE;

    // Built aside so that each early return leaves the loaded languages, and pointers into them,
    // untouched.
    std::vector<std::unique_ptr<LanguageEntry>> languages;
    for (qint64 i = 0; i < count; ++i) {
        auto e = std::make_unique<LanguageEntry>();
        e->valueA = r.u32();
        e->iconSize = r.u32();
        e->dataOffset = r.u32();
        e->valueB = r.u32();
        e->valueC = r.u32();
        e->textCount = qint32(r.u32());
        e->valueD = r.u32();
        // These raw links point to heap entries, so they stay good when the vector grows or is
        // moved into m_languages.
        if (!languages.empty()) {
            e->prev = languages.back().get();
            languages.back()->next = e.get();
        }
        languages.push_back(std::move(e));
    }
    if (!r.ok())
        return FALSE;

    // Every language has T + 1 texts, T from the first record.
    const qint64 t = qint64(quint32(languages.front()->textCount));
    if (t > MaxTextNumber)
        return FALSE;
    const QByteArray flags = r.bytes(t + 1);
    if (!r.ok())
        return FALSE;

    for (auto& e : languages) {
        if (!r.seek(e->dataOffset))
            return FALSE;
        for (QString& name : e->fontNames) {
            if (!readLangString(r, name))
                return FALSE;
        }
        e->iconBytes = r.bytes(e->iconSize);
        if (!r.ok())
            return FALSE;
        e->icon = LoadIconFromBytes(e->iconBytes);
        // Each text takes at least its two count bytes.
        if (!r.checkCount(t + 1, 2, MaxTextNumber + 1))
            return FALSE;
        e->texts.resize(size_t(t + 1));
        for (QString& text : e->texts) {
            if (!readLangString(r, text))
                return FALSE;
            widen(text);
        }
    }

    // The move frees the old entries, so m_current must be set anew, and entry pointers that
    // callers got earlier no longer hold.
    m_languages = std::move(languages);
    m_textCount = qint32(t);
    m_flags = flags;
    m_current = m_languages.front().get();
    RebuildLanguageFonts();
    return TRUE;
}

const LanguageEntry* CLDBReader::FirstLanguage() const
{
    return m_languages.empty() ? nullptr : m_languages.front().get();
}

const LanguageEntry* CLDBReader::LastLanguage() const
{
    return m_languages.empty() ? nullptr : m_languages.back().get();
}

const LanguageEntry* CLDBReader::Language(int index) const
{
    if (index < 0 || index >= int(m_languages.size()))
        return nullptr;
    return m_languages[size_t(index)].get();
}

int CLDBReader::CurrentIndex() const
{
    for (size_t i = 0; i < m_languages.size(); ++i) {
        if (m_languages[i].get() == m_current)
            return int(i);
    }
    return -1;
}

QString CLDBReader::GetText(int number, BOOL fallback) const
{
    if (!m_current || number < 1 || number > m_textCount)
        return {};
    // In range for each language, since loading gave them all T + 1 texts.
    const QString& text = m_current->texts[size_t(number)];
    if (text.isEmpty() && fallback)
        return m_languages.front()->texts[size_t(number)];
    return text;
}

QString CLDBReader::GetLanguageDisplayName(int index) const
{
    const LanguageEntry* e = Language(index);
    if (!e || m_textCount < DisplayNameText)
        return {};
    const QString& name = e->texts[DisplayNameText];
    return name.isEmpty() ? m_languages.front()->texts[DisplayNameText] : name;
}

BOOL CLDBReader::SelectLanguage(const QString& keyName)
{
    if (m_languages.empty())
        return FALSE;
    BOOL found = FALSE;
    // Set before the search, so an unknown name ends on the first language; with duplicate names
    // the earliest wins.
    m_current = m_languages.front().get();
    for (const auto& e : m_languages) {
        if (e->texts[0] == keyName) {
            m_current = e.get();
            found = TRUE;
            break;
        }
    }
    RebuildLanguageFonts();
    return found;
}

void CLDBReader::LoadLanguageName()
{
    platform::RegKey key;
    if (!key.open(LanguageKey)) {
        // Without the key the first language is taken, but with the key there and no readable
        // value the current choice stands.
        m_current = m_languages.empty() ? nullptr : m_languages.front().get();
        RebuildLanguageFonts();
        return;
    }
    QString name;
    if (key.queryString(LangNameValue, name) == platform::RegStatus::Ok)
        SelectLanguage(name);
}

void CLDBReader::SaveLanguageName()
{
    if (!m_current)
        return;
    platform::RegKey key;
    // Text 0 is what SelectLanguage() compares, so the stored value finds its language again even
    // if the order in the file changes.
    if (key.create(LanguageKey))
        key.setString(LangNameValue, m_current->texts[0]);
}

void CLDBReader::RebuildLanguageFonts()
{
    if (!m_current) {
        g_style.fontFamilyUi.clear();
        g_style.fontFamilyReportA.clear();
        g_style.fontFamilyReportB.clear();
        return;
    }
    g_style.fontFamilyUi = m_current->fontNames[0];
    g_style.fontFamilyReportA = m_current->fontNames[1];
    g_style.fontFamilyReportB = m_current->fontNames[2];
}
