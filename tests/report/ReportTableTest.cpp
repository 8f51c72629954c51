/*
 * Checks how report tables are laid out, split over pages and drawn, using a fixed character size
 * and a recording surface so that positions can be worked out by hand. Some tests drive a table
 * directly: they fill the selected cell, call Layout, which may chain page breaks and continuation
 * tables behind it, and then Draw the parts. Others go through the document, where text lands in
 * the open table's selected cell until EndTable, and PrintTo does both layout and drawing. Page
 * settings and fonts are globals shared with the code under test.
 */
#include "report/CPrinter.h"
#include "report/CTTable.h"
#include "report/ReportSurface.h"

#include "common/Globals.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

// 2 mm per character and 5 mm per line at 12 pt.
const FixedWidthMeasurer kFixed;

// Layout and drawing read the global page settings, so a value left by one test would shift the
// expected millimetres of the next. The title heights start at 0; a test that wants room for a
// title on continuation pages sets its own.
class ReportTable : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_fontCollection.Clear();
        g_reports.pageLandscape = false;
        g_reports.titleHeightPortrait = 0;
        g_reports.titleHeightLandscape = 0;
        g_reports.rotatePicture = false;
        for (float& v : g_reports.rotatedClipRect)
            v = 0;
    }
    void TearDown() override { g_fontCollection.Clear(); }
};

// A table with one text per cell, "r<row>c<column>".
std::unique_ptr<CTTable> MakeTable(const std::vector<float>& rowHeights, int alignment)
{
    const float widths[] = {30, 20};
    auto t = std::make_unique<CTTable>();
    t->InitTable(int(rowHeights.size()), 2, widths, rowHeights.data(), alignment);
    for (int r = 0; r < t->Rows(); ++r)
        for (int c = 0; c < 2; ++c) {
            t->SelectCell(r, c);
            t->AddCellText(QStringLiteral("r%1c%2").arg(r).arg(c));
        }
    return t;
}

// The list from first on: each table's rows on its page, each page break as -1.
std::vector<int> Shape(CPrintObject* first, CPrintObject* stop)
{
    std::vector<int> out;
    for (CPrintObject* o = first; o && o != stop; o = o->Next()) {
        // The table check comes first because a table moved whole to the next page answers
        // IsPageBreak() itself; tested the other way round it would read as -1 instead of 0.
        if (auto* t = dynamic_cast<CTTable*>(o))
            out.push_back(t->IsPageBreak() ? 0 : t->RowsOnPage());
        else if (o->IsPageBreak())
            out.push_back(-1);
    }
    return out;
}

TEST_F(ReportTable, RowsThatDoNotFitMoveToContinuationsBelowTheTitle)
{
    g_reports.titleHeightPortrait = 8;
    struct Case
    {
        const char* name;
        std::vector<float> rows;
        float y;
        std::vector<int> shape;   // rows per part, -1 a page break, 0 a moved table
        float end;
        std::vector<float> cutRows;   // row heights of the last part
    };
    // Pages of 25 mm; below the 8 mm title 17 mm are left.
    const Case cases[] = {
        {"second row splits", {10, 10, 10}, 10, {1, -1, 1, -1, 1}, 18, {10}},
        {"first row splits", {10, 10}, 18, {0, 1, -1, 1}, 18, {10}},
        {"over-tall row is cut", {10, 40, 10}, 0, {1, -1, 1, -1, 1}, 18, {10}},
        {"over-tall last row", {10, 40}, 0, {1, -1, 1, -1}, 8, {17}},
    };
    // Worked through for the over-tall row: row 0 ends at 10, row 1 would reach 50 and breaks to
    // the next page, where it is cut to the 17 mm from 8 to 25. Row 2 no longer fits there, breaks
    // again and ends at 8 + 10 = 18. When the over-tall row is the last one, a break still follows
    // it because another object does, so the layout ends at 8 on a fresh page.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = MakeTable(c.rows, 1);
        CTTable* raw = t.get();
        auto after = std::make_unique<CParagraph>();
        CPrintObject* follower = after.get();
        t->SetNext(std::move(after));
        const float end = raw->Layout(kFixed, 160, c.y, 25);
        EXPECT_EQ(Shape(raw, follower), c.shape);
        EXPECT_FLOAT_EQ(end, c.end);
        // Every part keeps the columns and the placement; the follower comes last.
        CTTable* last = nullptr;
        int parts = 0;
        CPrintObject* o = raw;
        for (; o && o != follower; o = o->Next()) {
            EXPECT_TRUE(o->m_laidOut);
            if (auto* part = dynamic_cast<CTTable*>(o)) {
                EXPECT_EQ(part->ColumnWidths(), (std::vector<float>{30, 20}));
                EXPECT_EQ(part->Placement(), 1);
                EXPECT_FLOAT_EQ(part->TotalWidth(), 50);
                last = part;
                ++parts;
            }
        }
        ASSERT_EQ(o, follower);
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->RowHeights(), c.cutRows);
        // The cells have to shrink with their row, because drawing clips to the cell: a row cut to
        // 17 mm needs cells of 17 mm.
        EXPECT_FLOAT_EQ(last->Cell(0, 1)->m_height, c.cutRows[0]);
    }
}

TEST_F(ReportTable, CutRowWithNothingAfterAddsNoEmptyPage)
{
    g_reports.titleHeightPortrait = 8;
    auto t = MakeTable({40}, 0);
    // The row does not fit at 0, so the table moves on below the title and is cut to 17 mm, ending
    // at 8 + 17 = 25. That page is full, but with no next object no break may follow, or a blank
    // page would come out.
    EXPECT_FLOAT_EQ(t->Layout(kFixed, 160, 0, 25), 25);
    EXPECT_EQ(Shape(t.get(), nullptr), (std::vector<int>{0, 1}));
}

TEST_F(ReportTable, ContinuationDrawsAtItsPlacementAndClipsEachCell)
{
    g_reports.titleHeightPortrait = 8;
    for (int placement : {0, 1, 2}) {
        SCOPED_TRACE(placement);
        auto t = MakeTable({10, 10}, placement);
        CTTable* raw = t.get();
        raw->Layout(kFixed, 160, 10, 25);
        // The first part links to a page break and the break to the continuation, hence two steps.
        auto* cont = dynamic_cast<CTTable*>(raw->Next()->Next());
        ASSERT_NE(cont, nullptr);
        // The table is 50 mm wide in 160 mm: placement 1 starts at 160 - 50 = 110, placement 2 at
        // half of that.
        const float left = placement == 0 ? 0 : placement == 1 ? 110 : 55;
        RecordingSurface rec;
        EXPECT_FLOAT_EQ(raw->Draw(rec, 0, 10, 160, 0), 20);
        EXPECT_FLOAT_EQ(cont->Draw(rec, 0, 8, 160, 0), 18);
        ASSERT_EQ(rec.texts.size(), 4u);
        EXPECT_EQ(rec.texts[2].text, "r1c0");
        EXPECT_EQ(rec.texts[2].pos, QPointF(left, 8));
        EXPECT_EQ(rec.texts[3].pos, QPointF(left + 30, 8));
        EXPECT_TRUE(rec.texts[3].clipped);
        EXPECT_EQ(rec.texts[3].clip, QRectF(left + 30, 8, 20, 10));
    }
}

TEST_F(ReportTable, CellContentsBelowTheBottomAreDroppedAndTheCrossingOneClipped)
{
    const float widths[] = {10};
    const float heights[] = {12};
    CTTable t;
    t.InitTable(1, 1, widths, heights, 0);
    for (const char* text : {"a", "b", "c", "d"}) {
        t.AddCellText(text);
        t.NewCellParagraph();
    }
    // The page bottom passed is 0, and the 12 mm row is still expected to stay whole in this
    // table.
    t.Layout(kFixed, 160, 0, 0);
    // a ends at 5, b at 10, c at 15 (crosses the bottom, stays), d is dropped.
    int contents = 0;
    for (CPrintObject* o = t.Cell(0, 0)->Contents(); o; o = o->Next())
        ++contents;
    EXPECT_EQ(contents, 3);
    RecordingSurface rec;
    t.Draw(rec, 0, 0, 160, 0);
    QStringList drawn;
    for (const auto& text : rec.texts) {
        drawn << text.text;
        EXPECT_TRUE(text.clipped);
        EXPECT_EQ(text.clip, QRectF(0, 0, 10, 12));
    }
    EXPECT_EQ(drawn, (QStringList{"a", "b", "c"}));
}

TEST_F(ReportTable, CellParagraphsEmptyLinesPicturesAndLeftStart)
{
    CPrinter doc;
    doc.SetAlignment(2);   // the document's alignment does not reach the cells
    const float widths[] = {40};
    const float heights[] = {100};
    doc.AddTable(1, 1, widths, heights, 0);
    // No cell was selected yet: a new table takes text into its first cell.
    doc.AddText("A");
    doc.NewParagraph();
    doc.NewParagraph();   // one empty line
    doc.AddText("B");
    doc.AddPicture(10, 10, QImage(2, 2, QImage::Format_RGB32));
    doc.AddText("C");    // a picture ends the paragraph
    doc.EndTable();
    doc.AddText("after");

    auto* table = dynamic_cast<CTTable*>(doc.Body());
    ASSERT_NE(table, nullptr);
    QStringList kinds;
    for (CPrintObject* o = table->Cell(0, 0)->Contents(); o; o = o->Next()) {
        if (o->IsPicture()) {
            kinds << "picture";
            continue;
        }
        auto* p = dynamic_cast<CParagraph*>(o);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->Alignment(), 0);
        kinds << (p->Runs().empty() ? QString("empty") : p->Runs()[0].text);
    }
    EXPECT_EQ(kinds, (QStringList{"A", "empty", "B", "picture", "C"}));
    auto* after = dynamic_cast<CParagraph*>(table->Next());
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->Runs()[0].text, "after");
    EXPECT_EQ(after->Alignment(), 2);
}

TEST_F(ReportTable, FontChangesReachTheSelectedCellOnly)
{
    CPrinter doc;
    const float widths[] = {40, 40};
    const float heights[] = {10};
    doc.AddTable(1, 2, widths, heights, 0);
    doc.SelectCell(0, 1);
    doc.AddText("x");
    // The change starts a second run in this cell's paragraph, while the cell selected next still
    // writes with style 0.
    doc.SetFontStyle(1);
    doc.AddText("y");
    doc.SelectCell(0, 0);
    doc.AddText("z");
    auto* table = dynamic_cast<CTTable*>(doc.Body());
    ASSERT_NE(table, nullptr);
    auto* right = dynamic_cast<CParagraph*>(table->Cell(0, 1)->Contents());
    auto* left = dynamic_cast<CParagraph*>(table->Cell(0, 0)->Contents());
    ASSERT_TRUE(right && left);
    ASSERT_EQ(right->Runs().size(), 2u);
    EXPECT_EQ(right->Runs()[1].style, 1);
    EXPECT_EQ(left->Runs()[0].style, 0);
}

TEST_F(ReportTable, BadCellsAndMissingArraysAreIgnored)
{
    const float widths[] = {40, 40};
    const float heights[] = {10, 10};
    CTTable t;
    t.InitTable(2, 2, widths, heights, 0);
    t.SelectCell(1, 1);
    for (auto [r, c] : {std::pair{2, 0}, {0, 2}, {-1, 0}, {0, -1}})
        t.SelectCell(r, c);   // off the grid: the selection stays
    t.AddCellText("kept");
    ASSERT_NE(t.Cell(1, 1)->Contents(), nullptr);
    EXPECT_EQ(t.Cell(2, 0), nullptr);

    CTTable missing;
    // Each of these calls lacks an array or has no rows and has to leave the table with 0 rows, so
    // that the calls below find no cell to write to and Layout returns the y it was given.
    missing.InitTable(2, 2, widths, nullptr, 0);
    missing.InitTable(2, 2, nullptr, heights, 0);
    missing.InitTable(0, 2, widths, heights, 0);
    EXPECT_EQ(missing.Rows(), 0);
    missing.AddCellText("nowhere");
    missing.NewCellParagraph();
    missing.SetFontSize(20);
    EXPECT_FLOAT_EQ(missing.Layout(kFixed, 160, 7, 25), 7);

    // The whole document still prints around an empty table.
    CPrinter doc;
    doc.AddText("before");
    doc.AddTable(2, 2, nullptr, heights, 0);
    // The open table has no cells, so this text vanishes rather than falling through to the body.
    doc.AddText("lost");
    doc.EndTable();
    doc.AddText("after");
    RecordingSurface rec;
    ASSERT_TRUE(doc.PrintTo(rec, kFixed));
    QStringList drawn;
    for (const auto& text : rec.texts)
        drawn << text.text;
    EXPECT_EQ(drawn, (QStringList{"before", "after"}));
}

TEST_F(ReportTable, ClearingTheTitleClosesItsTable)
{
    CPrinter doc;
    doc.SetTitleMode(true);
    const float widths[] = {40};
    const float heights[] = {10};
    doc.AddTable(1, 1, widths, heights, 0);
    doc.AddText("cell");
    doc.ClearTitle();
    doc.AddText("Title");   // a paragraph again, not a deleted table's cell
    // No table is open any more, so this selection has to do nothing.
    doc.SelectCell(0, 0);
    doc.SetTitleMode(false);
    doc.AddText("body");
    RecordingSurface rec;
    ASSERT_TRUE(doc.PrintTo(rec, kFixed));
    QStringList drawn;
    for (const auto& text : rec.texts)
        drawn << text.text;
    EXPECT_EQ(drawn, (QStringList{"Title", "body"}));
}

TEST_F(ReportTable, PictureInALandscapeCellIsTurnedInsideTheCell)
{
    // The fixture resets neither the page width nor the margins, so a test whose numbers depend on
    // them has to set them itself.
    g_reports.pageWidth = 210;
    g_reports.marginTop = 20;
    g_reports.marginLeft = 25;
    g_reports.pageLandscape = true;
    const float widths[] = {15, 60};
    const float heights[] = {30};
    CTTable t;
    t.InitTable(1, 2, widths, heights, 0);
    t.SelectCell(0, 1);
    t.AddCellPicture(QImage(8, 4, QImage::Format_RGB32), 40, 20, 0);
    t.AddCellText("under");
    t.Layout(kFixed, 247, 0, 0);
    RecordingSurface rec;
    // A transform other than the identity shows whether drawing restores the old one or merely
    // resets it. The picture's device rectangle must not be shifted by (3, 4).
    rec.SetWorldTransform(QTransform().translate(3, 4));
    t.Draw(rec, 0, 12, 247, 0);
    ASSERT_EQ(rec.images.size(), 1u);
    // The cell (15, 12, 60, 30) in device mm: x = 210 - top - y - h, y = left + x.
    EXPECT_TRUE(rec.images[0].clipped);
    // In numbers the clip is (148, 40, 30, 60) and the picture (158, 40, 20, 40): the turn swaps
    // width and height, so 40 x 20 becomes 20 x 40.
    EXPECT_EQ(rec.images[0].clip, QRectF(210 - 20 - 12 - 30, 25 + 15, 30, 60));
    EXPECT_EQ(rec.images[0].device, QRectF(210 - 20 - 12 - 20, 25 + 15, 20, 40));
    // The text after it is clipped to the cell again, and the turning is off.
    ASSERT_EQ(rec.texts.size(), 1u);
    EXPECT_EQ(rec.texts[0].clip, QRectF(15, 12, 60, 30));
    EXPECT_FALSE(g_reports.rotatePicture);
    EXPECT_FLOAT_EQ(g_reports.rotatedClipRect[2], 0);
    EXPECT_EQ(rec.WorldTransform(), QTransform().translate(3, 4));
    g_reports.pageLandscape = false;
}

TEST_F(ReportTable, TableAcrossPagesInADocument)
{
    CPrinter doc;
    // The text area is 210 - 25 - 25 = 160 mm wide and 297 - 20 - 20 = 257 mm high, the limits
    // used below.
    doc.SetPageLayout(297, 210, 25, 25, 20, 20, false);
    doc.SetTitleMode(true);
    doc.AddText("Title");   // 5 mm line, the body starts at 15
    doc.SetTitleMode(false);
    std::vector<float> heights(30, 10.0f);   // 300 mm of rows in 257 mm pages
    const float widths[] = {40, 40};
    doc.AddTable(30, 2, widths, heights.data(), 2);
    for (int r = 0; r < 30; ++r) {
        doc.SelectCell(r, 0);
        doc.AddText(QStringLiteral("row%1").arg(r));
    }
    doc.EndTable();
    doc.AddText("end");
    RecordingSurface rec;
    ASSERT_TRUE(doc.PrintTo(rec, kFixed));
    EXPECT_EQ(rec.pages, 2);
    // 24 rows fit below the title (15 + 240 <= 257); row 24 opens page 2 at 15.
    for (const auto& t : rec.texts) {
        if (t.text == "row23") {
            EXPECT_EQ(t.page, 1);
        } else if (t.text == "row24") {
            EXPECT_EQ(t.page, 2);
            EXPECT_FLOAT_EQ(float(t.pos.y()), 15);
            EXPECT_FLOAT_EQ(float(t.pos.x()), 40);   // centred: (160 - 80) / 2
        } else if (t.text == "end") {
            EXPECT_EQ(t.page, 2);
            // Rows 24 to 29 fill 15 to 75 on page 2, and the text after the table starts right
            // there.
            EXPECT_FLOAT_EQ(float(t.pos.y()), 75);
        }
        EXPECT_LE(t.pos.y() + 5, 257 + 1e-3);
    }
}

} // namespace
