#pragma once

// The straight-probe setup of the measurement tests with the program's own
// English texts, for the read-outs and the setup listing.

#include "MeasureTestSupport.h"

#include <QDir>

#include <ostream>

// Readable strings in failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace readouttest {

inline void loadEnglish()
{
    app::LanguageSource l;
    QStringList errors;
    const QString folder = QDir(qEnvironmentVariable("KELMORA_SOURCE_DIR")).filePath(QStringLiteral("resources/lang/en"));
    ASSERT_TRUE(app::readLanguageFolder(folder, l, errors)) << errors.join(u'\n').toStdString();
    ASSERT_TRUE(g_langDb.LoadLanguageData(app::buildLanguageFile({l})));
}

class ReadoutTest : public measuretest::MeasureTest
{
protected:
    void SetUp() override
    {
        MeasureTest::SetUp();
        loadEnglish();
        // Labels and list items are taken from the texts when the sets are made.
        makeSetup();
    }
};

} // namespace readouttest
