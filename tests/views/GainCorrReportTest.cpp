// The gain-correction report as a document: title, chart, extender line,
// the value table of each display mode, footer; drawn on the recording
// surface.

#include "common/Globals.h"
#include "platform/RegKey.h"
#include "report/CPrinter.h"
#include "report/CTTable.h"
#include "views/GainCorrReport.h"

#include "GainCorrTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Joins the runs of a paragraph, as one line may be split into several. Gives an empty text for
// null and for objects that are not paragraphs, such as tables and pictures.
QString textOf(const CPrintObject* obj)
{
    QString t;
    if (const auto* p = dynamic_cast<const CParagraph*>(obj))
        for (const TextRun& r : p->Runs())
            t += r.text;
    return t;
}

// The non-empty lines of one cell.
QStringList cellLines(const CTTable& table, int row, int column)
{
    QStringList lines;
    // A cell that doesn't exist and one with only blank paragraphs both give an empty list, so a
    // test for missing headers accepts either.
    const CCells* cell = table.Cell(row, column);
    for (const CPrintObject* o = cell ? cell->Contents() : nullptr; o; o = o->Next())
        if (const QString t = textOf(o); !t.isEmpty())
            lines << t;
    return lines;
}

// Holds plain pointers into the printer's body, so it must not be used after the CPrinter it was
// read from.
struct Report
{
    std::vector<const CPrintObject*> body;
    const CTTable* table = nullptr;
    const CPicture* picture = nullptr;
    QStringList texts;   // the body's paragraphs with text, in order
};

Report read(const CPrinter& doc)
{
    Report r;
    // Walks the top level only: text inside table cells doesn't get into `texts` and is read with
    // cellLines instead. If there were several tables or pictures, the last would be kept.
    for (const CPrintObject* o = doc.Body(); o; o = o->Next()) {
        r.body.push_back(o);
        if (const auto* t = dynamic_cast<const CTTable*>(o))
            r.table = t;
        if (const auto* p = dynamic_cast<const CPicture*>(o))
            r.picture = p;
        if (const QString t = textOf(o); !t.isEmpty())
            r.texts << t;
    }
    return r;
}

// The text expected for a table entry filled by setupWith: entry 1600 gives "16.00 dB".
QString value(int entry)
{
    return QString::number(entry / 100.0, 'f', 2) + " dB";
}

class GainCorrReport : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(testsupport::LoadEnglish()); }
    void SetUp() override
    {
        platform::RegistryStore::current().resetToMemory();
        // The channel count is global and one test changes it, so it is set before and after each
        // test.
        g_link.channelCount = 64;
        // The size of the chart in the dialog. Only its proportions matter here, so a blank
        // picture will do.
        chart = QImage(780, 335, QImage::Format_RGB32);
        chart.fill(Qt::white);
    }
    void TearDown() override { g_link.channelCount = 64; }

    // A setup whose entry i holds i / 100 dB, so that every value line names its entry.
    std::unique_ptr<CInstrumentSetup> setupWith(int physical, int extender, int count = 1801)
    {
        auto s = gaincorrtest::MakeSetup(6, physical, extender, true);
        // Steps of 0.01 dB stay distinct with two decimals. The default count of 1801 reaches past
        // entry 1600, the highest that the angle layouts check.
        gaincorrtest::Fill(*s, count, [](int i) { return static_cast<float>(i) / 100.0f; });
        s->SetFilePath(QStringLiteral("/scans/weld 7.sxy"), QString());
        return s;
    }

    QImage chart;
};

TEST_F(GainCorrReport, TitleChartExtenderLineTableAndFooterInThatOrder)
{
    auto s = setupWith(64, 1);
    CPrinter doc;
    views::BuildGainCorrReport(doc, *s, 1, "Gain Correction", chart);
    const Report r = read(doc);

    // The page title: product and caption, centred 22 pt bold on every page.
    QStringList title;
    for (const CPrintObject* o = doc.Title().First(false); o; o = o->Next())
        if (const QString t = textOf(o); !t.isEmpty())
            title << t;
    EXPECT_EQ(title, (QStringList{"TARVEN Kelmora", "Gain Correction"}));
    const auto* first = dynamic_cast<const CParagraph*>(doc.Title().First(false));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Alignment(), 2);
    EXPECT_EQ(first->Runs().front().size, 22.0f);
    EXPECT_EQ(first->Runs().front().style, 1);

    ASSERT_TRUE(r.picture);
    ASSERT_TRUE(r.table);
    EXPECT_EQ(r.body.front(), r.picture);
    // The height follows from the width of 150 mm and the picture's proportions: 150 * 335 / 780
    // is about 64.4 mm.
    EXPECT_FLOAT_EQ(r.picture->PictureHeight(), 150.0f * 335.0f / 780.0f);
    // Also fixes the order: the extender line comes first, and the file path closes the body as
    // its footer.
    EXPECT_EQ(r.texts, (QStringList{"Element extender - VTH", "/scans/weld 7.sxy"}));
    const auto* footer = dynamic_cast<const CParagraph*>(r.body.back());
    ASSERT_TRUE(footer);
    EXPECT_EQ(footer->Runs().front().size, 6.0f);
    EXPECT_EQ(footer->Runs().front().style, 2);
    EXPECT_EQ(footer->Alignment(), 2);

    EXPECT_EQ(r.table->Rows(), 2);
    EXPECT_EQ(r.table->Columns(), 4);
    EXPECT_EQ(r.table->ColumnWidths(), (std::vector<float>{25, 20, 25, 20}));
    EXPECT_EQ(r.table->RowHeights(), (std::vector<float>{8, 120}));
    EXPECT_EQ(r.table->Placement(), 2);

    // Drawn: one chart 150 mm wide, the title on the page, no page number.
    RecordingSurface surface;
    // Fixed text measures keep the layout independent of the fonts installed.
    FixedWidthMeasurer measurer(1.5f, 5.0f);
    ASSERT_TRUE(doc.PrintTo(surface, measurer));
    ASSERT_EQ(surface.images.size(), 1u);
    EXPECT_NEAR(surface.images[0].target.width(), 150.0, 0.01);
    bool product = false;
    for (const auto& t : surface.texts) {
        // The title is drawn in pieces, a word at a time, so the product name is looked for by its
        // second word alone.
        product |= t.text == "Kelmora";
        EXPECT_FALSE(t.text.startsWith("Page")) << t.text.toStdString();
    }
    EXPECT_TRUE(product);
}

TEST_F(GainCorrReport, ElementLayoutFollowsTheStoredProbeNotTheLastInstrument)
{
    struct Case
    {
        const char* what;
        int physical, extender;
        short channels;   // the instrument connected last
        int lines;        // element lines
        std::vector<std::pair<int, int>> entries;   // line (1-based), table entry
    };
    const Case cases[] = {
        {"32 elements", 32, 0, 64, 32, {{1, 0}, {32, 31}}},
        {"64 elements after a 32-channel instrument", 64, 0, 32, 64, {{33, 32}, {64, 63}}},
        {"64 elements through VTH", 64, 1, 32, 64, {{1, 0}, {2, 0}, {3, 1}, {4, 1}, {63, 31}, {64, 31}}},
        {"64 elements through VTL", 64, 2, 32, 64, {{4, 0}, {5, 1}, {33, 8}, {36, 8}, {64, 15}}},
        {"32 elements through VTH", 32, 1, 64, 32, {{32, 15}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_link.channelCount = 64;
        auto s = setupWith(c.physical, c.extender);
        // Changed only after the setup is made, as if another instrument had been connected since.
        // A report that went by this count would print 32 lines for a probe of 64.
        g_link.channelCount = c.channels;
        CPrinter doc;
        views::BuildGainCorrReport(doc, *s, 1, "Gain Correction", chart);
        const Report r = read(doc);
        ASSERT_TRUE(r.table);
        // Keys stand in columns 0 and 2, values in 1 and 3. Joining the two halves gives the lines
        // in reading order; the second half is empty for 32 elements.
        QStringList keys = cellLines(*r.table, 1, 0) + cellLines(*r.table, 1, 2);
        QStringList values = cellLines(*r.table, 1, 1) + cellLines(*r.table, 1, 3);
        ASSERT_EQ(keys.size(), c.lines);
        ASSERT_EQ(values.size(), c.lines);
        for (int n = 1; n <= c.lines; ++n)
            ASSERT_EQ(keys[n - 1], QString::number(n));
        for (const auto& [line, entry] : c.entries)
            EXPECT_EQ(values[line - 1], value(entry)) << line;
        EXPECT_EQ(cellLines(*r.table, 0, 0), QStringList{"Element"});
        EXPECT_EQ(cellLines(*r.table, 0, 1), QStringList{"Gain"});
        // A half-filled table leaves its second pair without headers too.
        EXPECT_EQ(cellLines(*r.table, 0, 2).isEmpty(), c.lines == 32);
    }
}

TEST_F(GainCorrReport, AngleLayoutsSpreadTheirLinesOverFourPairs)
{
    struct Case
    {
        int mode;
        std::array<int, 4> lines;
        QString firstKey, lastKey;
        int lastEntry;
        float bodyHeight;
    };
    // The table holds an entry for every 0.1 degree. Mode 2 prints a line for each whole degree,
    // 161 lines in all, so its last is entry 160 * 10 = 1600. The other modes step by half a
    // degree: mode 4 runs from 10 to 87 in 154 steps of 5 entries and ends at entry 770.
    const Case cases[] = {
        {2, {41, 40, 40, 40}, "-80°", "80°", 1600, 135},
        {3, {31, 30, 30, 30}, "-30.0°", "30.0°", 600, 125},
        {4, {39, 39, 39, 38}, "10.0°", "87.0°", 770, 130},
        {6, {40, 40, 40, 41}, "0.0°", "80.0°", 800, 130},
        {7, {46, 45, 45, 45}, "-45.0°", "45.0°", 900, 155},
    };
    auto s = setupWith(64, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        CPrinter doc;
        views::BuildGainCorrReport(doc, *s, c.mode, "Gain Correction", chart);
        const Report r = read(doc);
        ASSERT_TRUE(r.table);
        EXPECT_EQ(r.table->Columns(), 8);
        EXPECT_EQ(r.table->ColumnWidths(), std::vector<float>(8, 20.0f));
        EXPECT_EQ(r.table->RowHeights(), (std::vector<float>{8, c.bodyHeight}));
        QStringList keys, values;
        // Each pair is a column of angles beside a column of gains. Both must have the same number
        // of lines, or a gain would stand next to the wrong angle.
        for (int pair = 0; pair < 4; ++pair) {
            EXPECT_EQ(cellLines(*r.table, 0, 2 * pair), QStringList{"Angle"});
            EXPECT_EQ(cellLines(*r.table, 0, 2 * pair + 1), QStringList{"Gain"});
            const QStringList k = cellLines(*r.table, 1, 2 * pair);
            EXPECT_EQ(k.size(), c.lines[static_cast<size_t>(pair)]) << pair;
            EXPECT_EQ(cellLines(*r.table, 1, 2 * pair + 1).size(), k.size()) << pair;
            keys += k;
            values += cellLines(*r.table, 1, 2 * pair + 1);
        }
        // Fatal because front() and back() must not be called on an empty list.
        ASSERT_FALSE(keys.isEmpty());
        EXPECT_EQ(keys.front(), c.firstKey);
        EXPECT_EQ(keys.back(), c.lastKey);
        EXPECT_EQ(values.front(), value(0));
        EXPECT_EQ(values.back(), value(c.lastEntry));
    }
    // Mode 2 counts whole degrees: the line of -40 degrees is entry 400.
    CPrinter doc;
    views::BuildGainCorrReport(doc, *s, 2, "", chart);
    const Report r = read(doc);
    // The first pair holds 41 lines, so its last one is -80 + 40 = -40 degrees, and its entry is
    // 40 * 10 = 400.
    EXPECT_EQ(cellLines(*r.table, 1, 0).back(), "-40°");
    EXPECT_EQ(cellLines(*r.table, 1, 1).back(), value(400));
}

TEST_F(GainCorrReport, PositionLayoutHoldsOneRowAndOtherModesNoTable)
{
    // Only 64 entries are needed, as the position layout prints just entry 0.
    auto s = setupWith(64, 0, 64);
    {
        CPrinter doc;
        views::BuildGainCorrReport(doc, *s, 5, "Gain Correction", chart);
        const Report r = read(doc);
        ASSERT_TRUE(r.table);
        EXPECT_EQ(cellLines(*r.table, 0, 0), QStringList{"Position"});
        EXPECT_EQ(cellLines(*r.table, 1, 0), QStringList{"0.0mm"});
        EXPECT_EQ(cellLines(*r.table, 1, 1), QStringList{value(0)});
        EXPECT_TRUE(cellLines(*r.table, 0, 2).isEmpty()) << "the table ends after its only row";
    }
    {
        platform::RegKey key;
        ASSERT_TRUE(key.create(u"Software\\TARVEN\\Kelmora"));
        // Written before the setup is made, and the ASSERT below confirms that the new setup has
        // taken the unit over. In inches the position has two decimals, in millimetres one.
        ASSERT_TRUE(key.setDWord(u"MeasUnit", 1));
        auto inch = setupWith(64, 0, 64);
        ASSERT_TRUE(inch->IsInch());
        CPrinter doc;
        views::BuildGainCorrReport(doc, *inch, 5, "Gain Correction", chart);
        EXPECT_EQ(cellLines(*read(doc).table, 1, 0), QStringList{"0.00in"});
    }
    // The values just outside modes 1 to 7, each of which gives a table, and one below zero.
    for (int mode : {0, 8, -1}) {
        SCOPED_TRACE(mode);
        CPrinter doc;
        views::BuildGainCorrReport(doc, *s, mode, "Gain Correction", chart);
        const Report r = read(doc);
        EXPECT_EQ(r.table, nullptr);
        // No extender: the footer follows the chart directly.
        EXPECT_EQ(r.texts, QStringList{"/scans/weld 7.sxy"});
    }
}

} // namespace
