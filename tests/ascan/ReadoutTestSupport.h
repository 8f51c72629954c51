#pragma once

// The straight-probe setup of the measurement tests with the program's own
// English texts, for the read-outs and the setup listing.

#include "measure/MeasureTestSupport.h"
#include "support/TestSupport.h"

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
    ASSERT_TRUE(testsupport::LoadEnglish());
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
