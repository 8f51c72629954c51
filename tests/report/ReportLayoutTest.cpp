/*
 * Checks the report layout in millimetres without fonts or a printer: a measurer with fixed
 * character and line sizes makes each expected position simple arithmetic. Print objects form a
 * chain through SetNext and Next; Layout breaks text into lines and, where a page is full, inserts
 * continuations and page breaks into that chain. The lower tests call Layout and Draw on single
 * objects, the others fill a CPrinter and let PrintTo run the whole path into a RecordingSurface,
 * which keeps texts, images and page numbers for comparison. Fonts, title heights and picture
 * rotation are global state, so the fixture resets them before each test.
 */
#include "report/CPrinter.h"
#include "report/PrintObject.h"
#include "report/ReportSurface.h"

#include "common/Globals.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

// 2 mm per character and 5 mm per line at 12 pt.
const FixedWidthMeasurer kFixed;

// Reduces a line to its word texts, so that a cut can be compared without widths and gaps.
QStringList Words(const TextLine& line)
{
    QStringList out;
    for (const LineWord& w : line.words)
        out << w.text;
    return out;
}

class ReportLayout : public ::testing::Test
{
protected:
    // Resets only what these tests rely on being zero or false. Page size and margins stay as the
    // last test left them, so a test that depends on them sets them itself.
    void SetUp() override
    {
        g_fontCollection.Clear();
        g_reports.pageLandscape = false;
        g_reports.titleHeightPortrait = 0;
        g_reports.titleHeightLandscape = 0;
        g_reports.rotatePicture = false;
    }
    void TearDown() override { g_fontCollection.Clear(); }
};

TEST_F(ReportLayout, FontCacheReusesNearSizesAndFoldsUnknownFamilies)
{
    // A size 0.004 pt away shares the font and one 0.02 pt away gets its own, so the tolerance
    // lies between the two. Family 5 is unknown and yields the same index as family 0, while a
    // different style is a different font.
    const int a = g_fontCollection.GetFont(12.0f, 0, 0);
    EXPECT_EQ(g_fontCollection.GetFont(12.004f, 0, 0), a);
    EXPECT_NE(g_fontCollection.GetFont(12.02f, 0, 0), a);
    EXPECT_EQ(g_fontCollection.GetFont(12.0f, 5, 0), a);
    EXPECT_NE(g_fontCollection.GetFont(12.0f, 0, 1), a);
    // An index outside the collection on either side gives null instead of reading past the fonts.
    EXPECT_EQ(g_fontCollection.Get(99), nullptr);
    EXPECT_EQ(g_fontCollection.Get(-1), nullptr);
}

TEST_F(ReportLayout, BlanksBetweenWordsAndRuns)
{
    struct Case
    {
        QStringList parts;   // each part after a font change opens a run
        // Expected gap after each word in mm. One blank is 2 mm; the two blanks in "A  B" would be
        // 4 mm if they were added up.
        QList<float> gaps;
    };
    const Case cases[] = {
        {{"A  B"}, {2, 0}},     // several blanks are one gap
        {{"A ", "B"}, {2, 0}},  // the blank ending a run still counts
        {{"A", "B"}, {0, 0}},   // touching runs: two words, no gap
    };
    for (const Case& c : cases) {
        CParagraph p;
        bool bold = false;
        for (const QString& part : c.parts) {
            // The style alternates 0, 1, 0 from part to part, which is what makes each further
            // part a new run.
            p.SetFontStyle(bold ? 1 : 0);
            bold = !bold;
            p.AppendText(part);
        }
        // The width of 100 mm keeps each case on one line, and with 0 as the last argument nothing
        // is split across pages.
        p.Layout(kFixed, 100, 0, 0);
        ASSERT_EQ(p.Lines().size(), 1u) << c.parts.join('|').toStdString();
        const TextLine& line = p.Lines()[0];
        ASSERT_EQ(line.words.size(), size_t(c.gaps.size()));
        for (int i = 0; i < c.gaps.size(); ++i)
            EXPECT_FLOAT_EQ(line.words[size_t(i)].gap, c.gaps[i]) << i;
    }
}

TEST_F(ReportLayout, JustifiedLinesFillTheWidthExceptTheLast)
{
    CParagraph p;
    p.SetAlignment(3);
    // Each word is 4 mm and a blank 2 mm, so three words take 16 mm and a fourth would need 22.
    // The lines hold 3, 3 and 1 words, and the first two must spread the 5 mm left over into their
    // gaps.
    p.AppendText("aa bb cc dd ee ff gg");   // 2 mm chars, 21 mm wide lines
    p.Layout(kFixed, 21, 0, 0);
    ASSERT_GE(p.Lines().size(), 2u);
    for (size_t i = 0; i + 1 < p.Lines().size(); ++i) {
        const TextLine& line = p.Lines()[i];
        float sum = 0;
        // Widths and gaps together must reach 21 mm, so the stretch has to be in the gaps and not
        // just in the line's stated width.
        for (const LineWord& w : line.words)
            sum += w.width + w.gap;
        EXPECT_FLOAT_EQ(line.width, 21);
        EXPECT_NEAR(sum, 21, 1e-4);
    }
    // The last line holds only "gg", 4 mm, and must stay unstretched with no gap after its final
    // word.
    const TextLine& last = p.Lines().back();
    EXPECT_LT(last.width, 21);
    EXPECT_FLOAT_EQ(last.words.back().gap, 0);
}

TEST_F(ReportLayout, LongWordsAreCutAndTooNarrowLinesDropTheRun)
{
    CParagraph p;
    p.AppendText("abcdefghij");   // 20 mm into 7 mm: 3 + 3 + 3 + 1
    p.Layout(kFixed, 7, 0, 0);
    ASSERT_EQ(p.Lines().size(), 4u);
    EXPECT_EQ(Words(p.Lines()[0]), QStringList{"abc"});
    EXPECT_EQ(Words(p.Lines()[3]), QStringList{"j"});

    CParagraph narrow;
    narrow.AppendText("abc def");
    narrow.SetFontStyle(1);
    narrow.AppendText(" x");
    // A character needs 2 mm, so at 1.5 mm no cut could ever take one off the word. Both runs are
    // dropped, yet the paragraph still takes the height of one line.
    const float y = narrow.Layout(kFixed, 1.5f, 0, 0);   // under one character
    EXPECT_TRUE(narrow.Lines().empty());
    EXPECT_FLOAT_EQ(y, 5);   // one empty line, no endless loop
}

TEST_F(ReportLayout, ParagraphSplitsAcrossPages)
{
    g_reports.titleHeightPortrait = 8;
    struct Case
    {
        // Start position on the page. From 10 the lines end at 15 and 20 and the third would end
        // at 25; from 18 even the first would end at 23.
        float y;
        bool breakFlag;          // the paragraph moved whole
        size_t keptLines;
    };
    // Six 5 mm lines in a 20 mm page; starting at 10 the 3rd line splits,
    // starting at 18 the 1st.
    const Case cases[] = {{10, false, 2}, {18, true, 0}};
    for (const Case& c : cases) {
        auto p = std::make_unique<CParagraph>();
        p->AppendText("a b c d e f");
        // The marker's orientation of 1 tells it apart from what the split inserts, which reports
        // 0, so the loop below can stop at it.
        p->SetNext(std::make_unique<CNewPage>(1));
        // Only a view: p keeps ownership of the paragraph and, through it, of the chain.
        CParagraph* raw = p.get();
        const float end = raw->Layout(kFixed, 2, c.y, 20);
        EXPECT_EQ(raw->IsPageBreak(), c.breakFlag);
        EXPECT_EQ(raw->Lines().size(), c.keptLines);
        // Continuations: from y = 8 two lines fit per page (8 + 10 <= 20).
        size_t lines = raw->Lines().size();
        int breaks = 0;
        CPrintObject* o = raw->Next();
        // Walks what the split inserted, continuation paragraphs and page breaks, up to the
        // marker. Each must already be laid out.
        for (; o && o->GetPageOrientation() == 0; o = o->Next()) {
            EXPECT_TRUE(o->m_laidOut);
            if (auto* cp = dynamic_cast<CParagraph*>(o)) {
                EXPECT_LE(cp->Lines().size(), 2u);
                lines += cp->Lines().size();
            } else {
                ++breaks;
            }
        }
        ASSERT_NE(o, nullptr);   // the objects that followed come last
        EXPECT_EQ(o->GetPageOrientation(), 1);
        EXPECT_EQ(lines, 6u);
        EXPECT_FLOAT_EQ(end, 18);   // the last page holds two lines below the title
        // From 10 the chain is 2 lines, break, 2, break, 2. From 18 the emptied paragraph serves
        // as the first break itself, so three continuations again have two breaks between them.
        EXPECT_EQ(breaks, 2);
    }
}

TEST_F(ReportLayout, LineTallerThanThePageStillMoves)
{
    // Below an 18 mm title only 2 mm remain, so a 5 mm line does not fit even on a fresh page.
    // Each continuation has to take one line regardless, or the split would never end.
    g_reports.titleHeightPortrait = 18;
    CParagraph p;
    p.AppendText("a b c");
    p.Layout(kFixed, 2, 17, 20);   // every continuation holds one line
    int paragraphs = 0;
    for (CPrintObject* o = p.Next(); o; o = o->Next())
        if (auto* cp = dynamic_cast<CParagraph*>(o)) {
            EXPECT_EQ(cp->Lines().size(), 1u);
            ++paragraphs;
        }
    EXPECT_EQ(paragraphs, 3);
}

TEST_F(ReportLayout, PictureTallerThanThePageBelowTheTitleIsCut)
{
    g_reports.titleHeightPortrait = 30;
    CPicture pic;
    pic.SetPicture(QImage(4, 4, QImage::Format_RGB32), 50, 250, 2);
    pic.SetNext(std::make_unique<CParagraph>());
    // From 40 the 250 mm picture would end at 290, past 257, so it moves to a new page. Below the
    // 30 mm title only 257 - 30 = 227 mm are left, and its height is cut to that.
    const float y = pic.Layout(kFixed, 160, 40, 257);
    EXPECT_TRUE(pic.IsPageBreak());
    auto* moved = dynamic_cast<CPicture*>(pic.Next());
    ASSERT_NE(moved, nullptr);
    EXPECT_FLOAT_EQ(moved->GetHeight(), 227);
    ASSERT_NE(moved->Next(), nullptr);
    // The cut picture fills its page to the bottom, so what comes next opens another page and the
    // returned position is the title height again.
    EXPECT_TRUE(moved->Next()->IsPageBreak());
    EXPECT_FLOAT_EQ(y, 30);

    RecordingSurface rec;
    // Drawn at 30 with a height of 227, the clip ends at 257.
    moved->Draw(rec, 0, 30, 160, 0);
    ASSERT_EQ(rec.images.size(), 1u);
    EXPECT_TRUE(rec.images[0].clipped);
    EXPECT_FLOAT_EQ(float(rec.images[0].clip.bottom()), 257);   // the bottom margin
}

TEST_F(ReportLayout, TurnedPictureRectangle)
{
    g_reports.pageWidth = 210;
    g_reports.marginTop = 20;
    g_reports.marginLeft = 25;
    CPicture pic;
    pic.SetPicture(QImage(8, 4, QImage::Format_RGB32), 40, 30, 0);
    pic.Layout(kFixed, 247, 0, 0);
    RecordingSurface rec;
    // A transform that is already set must neither shift the turned picture, whose rectangle is in
    // sheet coordinates, nor be lost by drawing it.
    rec.SetWorldTransform(QTransform().translate(5, 5));
    g_reports.rotatePicture = true;
    // The position 7, 12 with a size of 40 x 30 gives x = 210 - 20 - 12 - 30 = 148 and y = 25 + 7
    // = 32, with a size of 30 x 40.
    pic.Draw(rec, 7, 12, 247, 0);
    g_reports.rotatePicture = false;
    ASSERT_EQ(rec.images.size(), 1u);
    // x = 210 - top - y - h, y = left + position; width and height swap.
    EXPECT_EQ(rec.images[0].device, QRectF(210 - 20 - 12 - 30, 25 + 7, 30, 40));
    EXPECT_EQ(rec.images[0].image.size(), QSize(4, 8));
    EXPECT_EQ(rec.WorldTransform(), QTransform().translate(5, 5));
}

TEST_F(ReportLayout, AddTextSplitsAtLineFeeds)
{
    struct Case
    {
        QString text;
        int paragraphs;
    };
    // A line feed ends a paragraph but does not create the next one, so a trailing feed adds none
    // and a lone feed leaves the body empty.
    const Case cases[] = {{"A\nB", 2}, {"A\n", 1}, {"\n", 0}};
    for (const Case& c : cases) {
        CPrinter doc;
        doc.AddText(c.text);
        int n = 0;
        for (CPrintObject* o = doc.Body(); o; o = o->Next())
            ++n;
        EXPECT_EQ(n, c.paragraphs) << c.text.toStdString();
        // After the text a paragraph break is pending exactly when it ended in one.
        doc.AddText("C");
        int after = 0;
        for (CPrintObject* o = doc.Body(); o; o = o->Next())
            ++after;
        // "C" joins the "B" of "A\nB", which keeps 2 paragraphs, but opens a new one after "A\n"
        // (2) and after "\n" (1).
        EXPECT_EQ(after, c.text.endsWith('\n') ? c.paragraphs + 1 : c.paragraphs)
            << c.text.toStdString();
    }
}

TEST_F(ReportLayout, AlignmentAfterNewParagraphAppliesToTheEndedOne)
{
    CPrinter doc;
    doc.AddText("A");
    doc.NewParagraph();
    // Set between NewParagraph and the next text, the alignment reaches back to the paragraph just
    // ended as well as the one that follows.
    doc.SetAlignment(2);
    doc.AddText("B");
    auto* a = dynamic_cast<CParagraph*>(doc.Body());
    auto* b = dynamic_cast<CParagraph*>(a->Next());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->Alignment(), 2);
    EXPECT_EQ(b->Alignment(), 2);

    // In the page title only the paragraph that follows is centred.
    CPrinter titled;
    titled.SetTitleMode(true);
    titled.AddText("A");
    titled.NewParagraph();
    titled.SetAlignment(2);
    titled.AddText("B");
    titled.SetTitleMode(false);
    // PrintTo refuses a report whose body is empty, so the title needs some body text to be drawn.
    titled.AddText("body");
    RecordingSurface rec;
    ASSERT_TRUE(titled.PrintTo(rec, kFixed));
    ASSERT_GE(rec.texts.size(), 2u);
    EXPECT_EQ(rec.texts[0].text, "A");
    EXPECT_FLOAT_EQ(float(rec.texts[0].pos.x()), 0);
    EXPECT_EQ(rec.texts[1].text, "B");
    // "B" is 2 mm wide, so centred in 190 mm it starts at 94.
    EXPECT_FLOAT_EQ(float(rec.texts[1].pos.x()), (190 - 2) / 2.0f);
}

TEST_F(ReportLayout, PageGeometryAndTransform)
{
    CPrinter doc;
    // The height comes before the width. Upright, 210 - 25 - 25 = 160 by 297 - 20 - 20 = 257 mm
    // are usable; turned, 297 - 50 = 247 by 210 - 40 = 170.
    doc.SetPageLayout(297, 210, 25, 25, 20, 20, false);
    EXPECT_FLOAT_EQ(doc.UsableWidth(false), 160);
    EXPECT_FLOAT_EQ(doc.UsableHeight(false), 257);
    EXPECT_FLOAT_EQ(doc.UsableWidth(true), 247);
    EXPECT_FLOAT_EQ(doc.UsableHeight(true), 170);
    // Upright only the margins are added: 25 + 10 and 20 + 5. Turned, the vertical position counts
    // back from the right edge, 210 - 20 - 5 = 185, and the horizontal one runs down the sheet, 25
    // + 10 = 35.
    EXPECT_EQ(ReportPageTransform(false).map(QPointF(10, 5)), QPointF(35, 25));
    EXPECT_EQ(ReportPageTransform(true).map(QPointF(10, 5)), QPointF(185, 35));
}

TEST_F(ReportLayout, RecorderKeepsEveryWordInOrderOverManyPages)
{
    // Many more words than a page holds, over several pages.
    CPrinter doc;
    doc.SetPageLayout(297, 210, 25, 25, 20, 20, false);
    doc.SetAlignment(3);
    QStringList words;
    // With the blanks this is about 6,700 characters. A line holds 80 and a page 51 lines, so at
    // least 84 lines are needed and the text must pass onto a second page.
    for (int i = 0; i < 1300; ++i)
        words << QStringLiteral("w%1").arg(i);
    doc.AddText(words.join(u' '));
    RecordingSurface rec;
    ASSERT_TRUE(doc.PrintTo(rec, kFixed));
    ASSERT_EQ(rec.texts.size(), size_t(words.size()));
    EXPECT_GE(rec.pages, 2);
    int i = 0;
    int lastPage = 1;
    for (const auto& t : rec.texts) {
        EXPECT_EQ(t.text, words[i]);
        EXPECT_EQ(rec.texts[size_t(i)].text, words[i]);
        EXPECT_GE(t.page, lastPage);
        lastPage = t.page;
        ++i;
    }
    EXPECT_EQ(rec.texts.back().text, words.back());
}

TEST_F(ReportLayout, PageNumbersCountThePagesLaidOut)
{
    CPrinter doc;
    doc.SetPageLayout(297, 210, 25, 25, 20, 20, false);
    doc.SetPageNumbering(7);   // any total above 0 turns numbering on
    doc.AddText("one");
    doc.NewPage();
    doc.AddText("two");
    RecordingSurface rec;
    ASSERT_TRUE(doc.PrintTo(rec, kFixed));
    EXPECT_EQ(rec.pages, 2);
    // Per page the number line ends with the total laid out (2, not 7) at
    // the right edge of the usable width, on the first line band.
    std::vector<const RecordingSurface::Text*> last(3, nullptr);
    // Pages count from 1, so index 0 stays unused.
    std::vector<QStringList> numberWords(3);
    for (const auto& t : rec.texts) {
        // The 10 pt size singles out the number line.
        if (t.font.size != 10.0f)
            continue;
        EXPECT_FLOAT_EQ(float(t.pos.y()), 0);
        // Overwritten by each further word, which leaves the last one recorded on the page. The
        // pointers stay valid because rec is not drawn to again.
        last[size_t(t.page)] = &t;
        numberWords[size_t(t.page)] << t.text;
    }
    for (int page = 1; page <= 2; ++page) {
        ASSERT_NE(last[size_t(page)], nullptr);
        EXPECT_EQ(last[size_t(page)]->text, "2");
        // At 10 pt a character is 2 * 10 / 12 = 1.67 mm wide, so the "2" starts at about 158.33
        // and ends at 160.
        EXPECT_NEAR(last[size_t(page)]->pos.x() + 2 * 10.0 / 12.0, 160, 1e-3);
        EXPECT_TRUE(numberWords[size_t(page)].contains(QString::number(page)));
    }
}

TEST_F(ReportLayout, PrintRefusesAnEmptyBodyAndATitleAsHighAsThePage)
{
    {
        CPrinter doc;
        doc.SetTitleMode(true);
        doc.AddText("title only");
        RecordingSurface rec;
        EXPECT_FALSE(doc.PrintTo(rec, kFixed));
    }
    {
        CPrinter doc;
        doc.SetPageLayout(297, 210, 25, 25, 20, 20, false);
        doc.SetTitleMode(true);
        // 60 lines make 300 mm, more than the 257 mm usable, so no page would have room for the
        // body.
        for (int i = 0; i < 60; ++i)
            doc.AddText("T\n");   // 60 lines of 5 mm
        doc.SetTitleMode(false);
        doc.AddText("body");
        RecordingSurface rec;
        EXPECT_FALSE(doc.PrintTo(rec, kFixed));
    }
}

TEST_F(ReportLayout, TitleRepeatsAndBodyStartsBelowIt)
{
    CPrinter doc;
    doc.SetPageLayout(297, 210, 25, 25, 20, 20, false);
    doc.SetTitleMode(true);
    doc.AddText("Title");
    doc.SetTitleMode(false);
    // Below the title 257 - 15 = 242 mm remain, room for 48 lines, so 80 lines need a second page.
    for (int i = 0; i < 80; ++i)
        doc.AddText(QStringLiteral("line%1\n").arg(i));
    RecordingSurface rec;
    ASSERT_TRUE(doc.PrintTo(rec, kFixed));
    EXPECT_GE(rec.pages, 2);
    int titles = 0;
    for (const auto& t : rec.texts) {
        if (t.text == "Title") {
            ++titles;
            EXPECT_FLOAT_EQ(float(t.pos.y()), 0);
            continue;
        }
        EXPECT_GE(t.pos.y(), 15 - 1e-3);            // title line 5 mm + 10 mm
        EXPECT_LE(t.pos.y() + 5, 257 + 1e-3);       // nothing below the bottom margin
    }
    // One title per page, no more and no fewer.
    EXPECT_EQ(titles, rec.pages);
}

} // namespace
