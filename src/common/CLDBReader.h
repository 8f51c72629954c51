#pragma once

#include "common/LanguageFileFormat.h"
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <memory>
#include <vector>

// One language of the language file "qBrevant.qlg".
struct LanguageEntry
{
    qint32 textCount = 0;          // T of the index record (only the first one's is used)
    quint32 valueA = 0;            // index record values the program does not use
    quint32 valueB = 0;
    quint32 valueC = 0;
    quint32 valueD = 0;
    quint32 iconSize = 0;
    QByteArray iconBytes;          // an .ico file
    QImage icon;                   // 32 x 32, null when the bytes hold no icon
    QString fontNames[3];          // UI family, report families A and B
    std::vector<QString> texts;    // texts 0..T; 0 = key name, 763 = display name
    quint32 dataOffset = 0;
    LanguageEntry* next = nullptr;
    LanguageEntry* prev = nullptr;
};

// The language file reader: every text of the program by number, in the
// current language with the first language as fallback.
//
// Texts are read on the GUI thread at start-up; after that GetText() may be
// called from any thread as long as no language is being loaded or selected
// at the same time (the texts are immutable once loaded).
class CLDBReader
{
public:
    CLDBReader();
    ~CLDBReader();
    CLDBReader(const CLDBReader&) = delete;
    CLDBReader& operator=(const CLDBReader&) = delete;

    // Loads the language file; true when it is complete, and then the first
    // language is current. A missing, damaged or truncated file gives FALSE
    // and leaves what was loaded before untouched.
    BOOL LoadLanguageFile(const QString& path);
    // Loads a language file image from memory (the fuzz target and tests).
    BOOL LoadLanguageData(const QByteArray& data);

    // Text `number` of the current language; when it is empty and fallback
    // is set, the first language's. Empty below 1, above T or with no
    // language. Every caller passes fallback = TRUE.
    QString GetText(int number, BOOL fallback = TRUE) const;
    // Text 763 of the language at `index` (file order), falling back to the
    // first language's; empty when the index is out of range or T < 763.
    QString GetLanguageDisplayName(int index) const;
    // Makes current the first language whose text 0 equals keyName
    // (case-sensitive); otherwise the first language and FALSE. Rebuilds
    // the font families either way.
    BOOL SelectLanguage(const QString& keyName);
    // Selects the language named by "LangName" under "Software\TARVEN".
    void LoadLanguageName();
    // Stores text 0 of the current language as "LangName".
    void SaveLanguageName();
    // Sets g_style.fontFamilyUi, g_style.fontFamilyReportA and g_style.fontFamilyReportB from
    // the current language's three names.
    void RebuildLanguageFonts();

    int LanguageCount() const { return int(m_languages.size()); }
    int TextCount() const { return m_textCount; }  // T
    const LanguageEntry* FirstLanguage() const;
    const LanguageEntry* LastLanguage() const;
    const LanguageEntry* CurrentLanguage() const { return m_current; }
    const LanguageEntry* Language(int index) const;
    int CurrentIndex() const;
    const QByteArray& FlagBytes() const { return m_flags; }

    // Frees every language.
    void Clear();

    // The check word is the file length XOR this constant (shared with
    // the build-time language compiler).
    static constexpr quint32 FileConstant = app::LanguageFileConstant;
    static constexpr qint64 MaxTextNumber = app::MaxLanguageTextNumber;

private:
    std::vector<std::unique_ptr<LanguageEntry>> m_languages;
    qint32 m_textCount = 0;
    QByteArray m_flags;
    LanguageEntry* m_current = nullptr;
};

// Loads an icon (.ico bytes) as a 32 x 32 image; null when it cannot.
QImage LoadIconFromBytes(const QByteArray& bytes);

// The language file beside the executable.
QString LanguageFilePath();

// The process-wide language file reader.
extern CLDBReader g_langDb;

// Shorthand for g_langDb.GetText(number, TRUE).
inline QString LangText(int number)
{
    return g_langDb.GetText(number, TRUE);
}
