/*
 * Builds a one-language file in memory and loads it straight into the global g_langDb, with no
 * file on disk.
 */
#include "AppTestSupport.h"

#include "common/CLDBReader.h"
#include "common/LanguageFileWriter.h"

#include <gtest/gtest.h>

namespace apptest {

void LoadButtonLanguage()
{
    app::LanguageSource l;
    l.key = QStringLiteral("Test");
    l.fontNames[0] = QStringLiteral("DejaVu Sans");
    l.texts = {{1, QStringLiteral("Ja")}, {2, QStringLiteral("Nein")}, {5, QStringLiteral("Gut")},
               {6, QStringLiteral("Abbrechen")}};
    QStringList errors;
    const QByteArray file = app::buildLanguageFile({l}, &errors);
    // A failure here returns from this function only; the calling test runs on unless it checks
    // for fatal failures.
    ASSERT_TRUE(g_langDb.LoadLanguageData(file)) << qPrintable(errors.join('\n'));
}

} // namespace apptest
