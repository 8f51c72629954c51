/*
 * Checks the linked list that holds defect records and the test a loaded list must pass before
 * use. The list part follows the links, head and tail through a series of unlinks and makes sure a
 * copy stays independent. The loading part feeds CheckLoadedDefects boxes and field values at and
 * just beyond their limits. An accepted list is renumbered from 1, while a refused one must be
 * left exactly as it was, which the tests see from its odd numbers.
 */
#include "defects/DefectRecord.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

// Arguments are start and end pairs for length, width and depth; an end is one past the last cell.
// The values are narrowed to 16 bits, negative ones included, so faulty boxes can be built too.
std::unique_ptr<DefectRecord> boxRecord(int number, int l0, int l1, int w0, int w1, int d0, int d1)
{
    auto r = std::make_unique<DefectRecord>();
    r->number = number;
    r->lengthStart = static_cast<std::int16_t>(l0);
    r->lengthEnd = static_cast<std::int16_t>(l1);
    r->widthStart = static_cast<std::int16_t>(w0);
    r->widthEnd = static_cast<std::int16_t>(w1);
    r->depthStart = static_cast<std::int16_t>(d0);
    r->depthEnd = static_cast<std::int16_t>(d1);
    return r;
}

std::vector<int> numbers(const DefectList& list)
{
    std::vector<int> n;
    for (const DefectRecord& r : list)
        n.push_back(r.number);
    return n;
}

// Links both ways, head and tail follow every unlink, copies are deep.
TEST(DefectList, LinksUnlinkAndDeepCopy)
{
    DefectList list;
    DefectRecord* a = list.Append(boxRecord(1, 0, 1, 0, 1, 0, 1));
    DefectRecord* b = list.Append(boxRecord(2, 0, 1, 0, 1, 0, 1));
    DefectRecord* c = list.Append(boxRecord(3, 0, 1, 0, 1, 0, 1));
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(c->prev, b);

    // Copied before the first unlink, so it must still hold all three records once the original is
    // empty.
    DefectList copy(list);
    // Middle, then head, then the only record left: each removal takes a different path through
    // the relinking.
    list.Unlink(b);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(c->prev, a);
    list.Unlink(a);
    EXPECT_EQ(list.head(), c);
    EXPECT_EQ(c->prev, nullptr);
    list.Unlink(c);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.head(), nullptr);
    EXPECT_EQ(list.tail(), nullptr);

    EXPECT_EQ(numbers(copy), (std::vector<int>{1, 2, 3}));
    EXPECT_NE(copy.head(), a);
    // Two steps back from the tail must reach the copy's own head, which shows that its prev links
    // were rebuilt as well.
    EXPECT_EQ(copy.tail()->prev->prev, copy.head());
}

// A list from a scan file of a 10 x 8 x 6 volume.
TEST(CheckLoadedDefects, RefusesBoxesOutsideTheGridAndMendsNumbersAndStatus)
{
    struct Case {
        const char* what;
        int l0, l1, w0, w1, d0, d1;
        bool accepted;
    };
    // Limits are tested from both sides: an end of 10 in a length of 10 passes and 11 fails. A box
    // with start equal to end is accepted, even at the far corner.
    const Case cases[] = {
        {"whole volume", 0, 10, 0, 8, 0, 6, true},
        {"empty box at the far corner", 10, 10, 8, 8, 6, 6, true},
        {"length past the grid", 5, 11, 0, 1, 0, 1, false},
        {"width past the grid", 0, 1, 0, 9, 0, 1, false},
        {"depth past the grid", 0, 1, 0, 1, 0, 7, false},
        {"negative start", 0, 1, -1, 1, 0, 1, false},
        {"start after end", 4, 3, 0, 1, 0, 1, false},
        {"depth start after end", 0, 1, 0, 1, 2, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DefectList list;
        // The box under test stands between two good ones, with a duplicate and a negative number
        // around it. If records were renumbered while being checked, the first 7 would already be
        // 1 when the faulty box is met.
        list.Append(boxRecord(7, 0, 1, 0, 1, 0, 1));
        list.Append(boxRecord(7, c.l0, c.l1, c.w0, c.w1, c.d0, c.d1));
        list.Append(boxRecord(-3, 2, 3, 2, 3, 2, 3));
        EXPECT_EQ(CheckLoadedDefects(list, 10, 8, 6), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(numbers(list), (std::vector<int>{1, 2, 3}));
        } else {
            EXPECT_EQ(numbers(list), (std::vector<int>{7, 7, -3}));   // refused lists stay as read
        }
    }
}

// Values as the writer stores them are kept; a record with a value no
// writer produces refuses the whole list, which stays as read.
TEST(CheckLoadedDefects, TakesOnlyValuesAWriterProduces)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The damage functions get NaN and infinity as arguments because only lambdas without captures
    // convert to a plain function pointer.
    struct Case {
        const char* what;
        void (*damage)(DefectRecord&, float, float);
    };
    // Each entry spoils a single field of an otherwise acceptable record, so a refusal can only
    // come from that field. Status -1 and 3 lie just outside the accepted 0 to 2.
    const Case refused[] = {
        {"area not a number", [](DefectRecord& r, float n, float) { r.area = n; }},
        {"area infinite", [](DefectRecord& r, float, float i) { r.area = i; }},
        {"area negative", [](DefectRecord& r, float, float) { r.area = -1.0f; }},
        {"maximum not a number", [](DefectRecord& r, float n, float) { r.maxAmplitude = n; }},
        {"mean infinite", [](DefectRecord& r, float, float i) { r.meanAmplitude = -i; }},
        {"voxel count negative", [](DefectRecord& r, float, float) { r.voxelCount = -1; }},
        {"edited 2", [](DefectRecord& r, float, float) { r.edited = 2; }},
        {"new-run mark set", [](DefectRecord& r, float, float) { r.isNew = 1; }},
        {"status -1", [](DefectRecord& r, float, float) { r.status = -1; }},
        {"status 3", [](DefectRecord& r, float, float) { r.status = 3; }},
        {"status 77", [](DefectRecord& r, float, float) { r.status = 77; }},
    };
    // The box fills the 2 x 2 x 2 grid, yet 123 voxels and area 9 do not fit its 8 cells and 2 x 2
    // extent. Acceptance thus shows that these values are neither recomputed nor checked against
    // the box.
    auto sound = [](int status) {
        auto r = boxRecord(9, 0, 2, 0, 2, 0, 2);
        r->status = static_cast<std::int16_t>(status);
        r->edited = status == 1 ? 1 : 0;
        r->voxelCount = 123;
        r->maxAmplitude = -12.5f;
        r->meanAmplitude = 7.25f;
        r->area = 9.0f;
        r->widthExtent = 2;
        r->lengthExtent = 2;
        return r;
    };

    DefectList list;
    for (int status : {0, 1, 2})
        list.Append(sound(status));
    ASSERT_TRUE(CheckLoadedDefects(list, 2, 2, 2));
    EXPECT_EQ(numbers(list), (std::vector<int>{1, 2, 3}));
    // Records were appended in status order, so the counter doubles as the expected status.
    int status = 0;
    for (const DefectRecord& r : list) {
        EXPECT_EQ(r.status, status);
        EXPECT_EQ(r.edited, status == 1 ? 1 : 0);
        EXPECT_EQ(r.voxelCount, 123);
        EXPECT_EQ(r.maxAmplitude, -12.5f);
        EXPECT_EQ(r.meanAmplitude, 7.25f);
        EXPECT_EQ(r.area, 9.0f);
        ++status;
    }

    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        DefectList damaged;
        damaged.Append(sound(0));
        // The damaged record comes second, after a good one, so the check has to go beyond the
        // head to find it.
        c.damage(*damaged.Append(sound(2)), nan, inf);
        EXPECT_FALSE(CheckLoadedDefects(damaged, 2, 2, 2));
        EXPECT_EQ(numbers(damaged), (std::vector<int>{9, 9}));
    }

    // With no records there is nothing to refuse, even for a grid without cells.
    DefectList empty;
    EXPECT_TRUE(CheckLoadedDefects(empty, 0, 0, 0));
}

} // namespace
