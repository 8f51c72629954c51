// The shared pieces of the setup reports: curve lines and the elements a
// KRT cycle drives through the probe's element extender.

#include "report/ReportParamLines.h"

#include "common/CLDBReader.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

TEST(ReportParamLines, CurveLineShowsASignedValueOnlyForADacCurve)
{
    ASSERT_TRUE(testsupport::LoadEnglish());
    const QString off = LangText(78);
    struct Case
    {
        bool dacCurve;
        int value;
        QString want;
    };
    const Case cases[] = {
        {true, 3, QStringLiteral("C1=+3 ") + LangText(21)},
        {true, -12, QStringLiteral("C1=-12 ") + LangText(21)},
        {true, 0, QStringLiteral("C1=") + off},
        {false, 3, QStringLiteral("C1=") + off},   // TCG or no DAC: no curve values
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(report::CurveLineText(QStringLiteral("C1"), c.dacCurve, c.value), c.want);
    }
}

TEST(ReportParamLines, CycleElementsFollowTheExtender)
{
    struct Case
    {
        int start, end, extender, first, last;
    };
    const Case cases[] = {
        {3, 10, 0, 3, 10},
        {3, 10, 1, 5, 20},
        {3, 10, 2, 9, 40},
        {1, 16, 2, 1, 64},
        {3, 10, 7, 1, 0},   // an unknown extender drives nothing
        {1 << 30, 1 << 30, 2, std::numeric_limits<int>::max(), std::numeric_limits<int>::max()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extender);
        const report::CycleElements e = report::KrtCycleElements(c.start, c.end, c.extender);
        EXPECT_EQ(e.first, c.first);
        EXPECT_EQ(e.last, c.last);
    }
}
