/*
 * Checks the rectangles that ComputeAcquisitionPageLayout returns for a client area and an
 * instrument flag. Shown flattens the layout into named rectangles, and the first test holds them
 * to general rules on four screens: not empty, on the screen, and no overlap outside the allowed
 * groups. The second test pins exact pixels, so a deliberate change of the layout has to change
 * its numbers too.
 */
#include "cscan/AcquisitionPageLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using cscan::AcquisitionPageLayout;

// The controls the page shows, by name; the defects and HAZ buttons are
// never shown on the acquisition page.
std::vector<std::pair<std::string, QRect>> Shown(const AcquisitionPageLayout& l)
{
    // The order matters for one pair: the overlap loop takes the earlier entry as a and the later
    // as b, and accepts the coupling strip only with the B-scan as a. So "bscan" has to stay
    // before "coupling".
    return {{"ascan", l.ascan},
            {"length", l.params[0]},
            {"width", l.params[1]},
            {"encoder title", l.encoderTitle},
            {"encoder list", l.encoderList},
            {"scanner port", l.scannerPort},
            {"thickness", l.thickness},
            {"anti-reflection", l.antiReflection},
            {"readout 1", l.readout1},
            {"readout 2", l.readout2},
            {"close", l.close},
            {"open", l.open},
            {"save", l.save},
            {"flip", l.flip},
            {"start", l.start},
            {"colour title", l.colourTitle},
            {"colour list", l.colourList},
            {"mapping", l.mapping},
            {"amplitude", l.amplitude},
            {"distance", l.distance},
            {"marks", l.marks},
            {"cscan marks title", l.cscanMarksTitle},
            {"cscan mark on", l.cscanMarkOn},
            {"cscan mark off", l.cscanMarkOff},
            {"bscan marks title", l.bscanMarksTitle},
            {"bscan mark on", l.bscanMarkOn},
            {"bscan mark off", l.bscanMarkOff},
            {"fit to screen", l.fitToScreen},
            {"view settings", l.viewSettings},
            {"bscan", l.bscan},
            {"cscan", l.cscan},
            {"coupling", l.coupling}};
}

TEST(AcquisitionPageLayout, EveryControlOnTheScreenAndNoneOverAnotherButInItsGroupOrView)
{
    struct Case
    {
        QSize screen;
        bool instrument;
    };
    for (const Case c : {Case{{800, 600}, true}, Case{{1024, 768}, true}, Case{{800, 600}, false},
                         Case{{1280, 1024}, false}}) {
        SCOPED_TRACE(testing::Message() << c.screen.width() << "x" << c.screen.height()
                                        << (c.instrument ? " instrument" : " PC"));
        const QRect client(QPoint(0, 0), c.screen);
        const AcquisitionPageLayout l = cscan::ComputeAcquisitionPageLayout(client, c.instrument);
        const auto shown = Shown(l);
        for (const auto& [name, r] : shown) {
            // A null QRect intersects nothing, so the overlap loop alone would not notice a
            // control left without a place.
            EXPECT_FALSE(r.isEmpty()) << name;
            EXPECT_TRUE(client.contains(r)) << name;
        }
        // Placed on another: the radios in the mapping group, the titles and
        // buttons in the marks group, the coupling strip on the B-scan.
        auto within = [&](const QRect& inner, const QRect& outer) { return outer.contains(inner); };
        for (std::size_t i = 0; i < shown.size(); ++i)
            for (std::size_t j = i + 1; j < shown.size(); ++j) {
                const QRect& a = shown[i].second;
                const QRect& b = shown[j].second;
                // QRect edges are inclusive pixels: columns 0..9 and 10..19 touch but do not
                // intersect, so controls may stand side by side without a gap.
                if (!a.intersects(b))
                    continue;
                // One of the two has to be the group itself. Two radios that overlap each other
                // inside the mapping group still fail.
                const bool grouped = (within(a, l.mapping) && within(b, l.mapping) && (a == l.mapping || b == l.mapping))
                    || (within(a, l.marks) && within(b, l.marks) && (a == l.marks || b == l.marks))
                    || (a == l.bscan && b == l.coupling);
                EXPECT_TRUE(grouped) << shown[i].first << " over " << shown[j].first;
            }
    }
}

TEST(AcquisitionPageLayout, ButtonsStandAboveTheBottomAndTheViewsKeepTheInstrumentsPlaces)
{
    // The instrument's 800 x 600 template: the C-scan view on top, the
    // B-scan under it, the lowest button 34 pixels above the bottom.
    const AcquisitionPageLayout small = cscan::ComputeAcquisitionPageLayout(QRect(0, 0, 800, 600), true);
    // Built from inclusive corners: columns 210..788 are 579 pixels wide and rows 0..375 are 376
    // high, so the B-scan's row 376 follows without a gap.
    EXPECT_EQ(small.cscan, QRect(QPoint(210, 0), QPoint(788, 375)));
    EXPECT_EQ(small.bscan, QRect(QPoint(210, 376), QPoint(788, 568)));
    // bottom() is the last row inside the button, so 1 is added to count the free rows: 600 - 566
    // = 34.
    EXPECT_EQ(600 - (small.close.bottom() + 1), 34);
    EXPECT_EQ(small.close.top() - small.open.top(), 45);
    EXPECT_EQ(small.open.top() - small.start.top(), 3 * 45);
    // Rows 563..568 at the full width of 579: the strip covers the lowest six rows of the B-scan.
    EXPECT_EQ(small.coupling, QRect(210, 563, 579, 6));

    // A larger instrument screen: the same margins, the views grown.
    const AcquisitionPageLayout large = cscan::ComputeAcquisitionPageLayout(QRect(0, 0, 1024, 768), true);
    // The screen gains 224 x 168 pixels: 788 + 224 = 1012 and 375 + 168 = 543. The B-scan moves
    // down by 168 and keeps its 193 rows, so the C-scan takes all the added height.
    EXPECT_EQ(large.cscan, QRect(QPoint(210, 0), QPoint(1012, 543)));
    EXPECT_EQ(large.bscan, QRect(QPoint(210, 544), QPoint(1012, 736)));
    EXPECT_EQ(768 - (large.close.bottom() + 1), 34);
    EXPECT_EQ(large.ascan, small.ascan);

    // A PC: 45 pixels, the B-scan at the top right over the C-scan view.
    const AcquisitionPageLayout pc = cscan::ComputeAcquisitionPageLayout(QRect(0, 0, 800, 600), false);
    EXPECT_EQ(600 - (pc.close.bottom() + 1), 45);
    // Given as position and size here: the B-scan fills rows 0..191, row 192 stays free, and the
    // C-scan starts at 193.
    EXPECT_EQ(pc.bscan, QRect(210, 0, 584, 192));
    EXPECT_EQ(pc.cscan, QRect(210, 193, 585, 402));
}

} // namespace
