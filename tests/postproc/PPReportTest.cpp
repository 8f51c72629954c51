// The post-processing report as a document, built from a real stored-scan
// setup and the values a page hands over: which text, table cell and
// picture stands where for each state of the page.

#include "postproc/PPReport.h"

#include "common/CLDBReader.h"
#include "measure/CBaseMeasure.h"
#include "report/CPrinter.h"
#include "report/CTTable.h"
#include "setup/CFocalLawStraight.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CProbeStraight.h"
#include "setup/CPulrec.h"
#include "setup/CScanParamsKrt.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace postproc;

namespace {

// Joins the runs of a paragraph, so text split over several formats reads as one line. Null and
// objects that aren't paragraphs give an empty string, which the callers use to skip them.
QString textOf(const CPrintObject* obj)
{
    QString t;
    if (const auto* p = dynamic_cast<const CParagraph*>(obj))
        for (const TextRun& r : p->Runs())
            t += r.text;
    return t;
}

// The non-empty paragraphs of a cell.
QStringList cellLines(const CTTable* table, int row, int column)
{
    QStringList lines;
    // A missing table or cell gives an empty list, so a test fails on its comparison instead of on
    // a null pointer.
    const CCells* cell = table ? table->Cell(row, column) : nullptr;
    for (const CPrintObject* o = cell ? cell->Contents() : nullptr; o; o = o->Next())
        if (const QString t = textOf(o); !t.isEmpty())
            lines << t;
    return lines;
}

// Counts the pictures directly in a cell. As with the lines, a missing table or cell counts as
// empty and gives 0.
int cellPictures(const CTTable* table, int row, int column)
{
    int n = 0;
    const CCells* cell = table ? table->Cell(row, column) : nullptr;
    for (const CPrintObject* o = cell ? cell->Contents() : nullptr; o; o = o->Next())
        n += o->IsPicture() ? 1 : 0;
    return n;
}

// A flat summary of a document's body. The table pointers lead into the printer that was read, so
// they hold only as long as that printer does.
struct Read
{
    std::vector<const CTTable*> tables;
    std::vector<float> pictureHeights;   // of the body's pictures, in order
    QStringList texts;
    // Starts at 1, since a body without any break is still one page.
    int pages = 1;
};

// Walks the top level of the body only. Text and pictures inside table cells don't appear in the
// summary; tests reach them through cellLines and cellPictures.
Read read(const CPrinter& doc)
{
    Read r;
    for (const CPrintObject* o = doc.Body(); o; o = o->Next()) {
        if (const auto* t = dynamic_cast<const CTTable*>(o))
            r.tables.push_back(t);
        if (const auto* p = dynamic_cast<const CPicture*>(o))
            r.pictureHeights.push_back(p->PictureHeight());
        // One test for both kinds of break, so an object that answers to both still adds a single
        // page.
        if (dynamic_cast<const CNewPage*>(o) || o->IsPageBreak())
            ++r.pages;
        if (const QString t = textOf(o); !t.isEmpty())
            r.texts << t;
    }
    return r;
}

// Holds the setup and the inputs of a full-size report. A test changes the fields it is about,
// calls build() and compares the returned summary; everything else keeps the values from SetUp.
class PPReport : public ::testing::Test
{
protected:
    // The expected strings come from LangText as well, so the texts must be loaded before any test
    // runs.
    static void SetUpTestSuite() { ASSERT_TRUE(testsupport::LoadEnglish()); }

    void SetUp() override
    {
        setup = std::make_unique<CInstrumentSetup>(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeStoredScan, 1,
                                                   false);
        setup->SetFilePath(QStringLiteral("/scans/weld 7.sxy"), QString());
        in.setup = setup.get();
        // Captures the fixture, not the flag: shotSelected is read when the report is built, so a
        // test can change it between builds.
        in.section = [this](CPrinter& doc) { AddKrtReportSection(doc, *setup, in.shotSelected); };
        in.scanDate = QStringLiteral("7-Dec-2024 09:05");
        in.cscanPicture = picture(400, 200);
        in.bscanPicture = picture(300, 150);
        in.ascanPicture = picture(200, 160);
        in.filterText = QStringLiteral("12.0 dB / 0:20mm");
        in.colours.assign(256, 0x00FF0000u);
        in.depthExtent = 50.0f;
    }
    static QImage picture(int w, int h)
    {
        QImage im(w, h, QImage::Format_RGB32);
        im.fill(Qt::blue);
        return im;
    }
    CPulrec* pulrec() { return dynamic_cast<CPulrec*>(setup->GetPulrec()); }
    // Takes the curves in the order 1, 2, 3, while the report puts 1 and 3 together in one cell
    // and 2 in the next.
    void dac(int mode, int c1, int c2, int c3, float dbmm)
    {
        pulrec()->GetParam(CPulrec::DACMode)->LoadValue(float(mode));
        pulrec()->GetParam(CPulrec::Curve1)->LoadValue(float(c1));
        pulrec()->GetParam(CPulrec::Curve2)->LoadValue(float(c2));
        pulrec()->GetParam(CPulrec::Curve3)->LoadValue(float(c3));
        pulrec()->GetParam(CPulrec::DBMM)->LoadValue(dbmm);
    }
    // Replaces the printer, so table pointers from an earlier build() are dangling afterwards.
    // Copy the lines out before building again.
    Read build()
    {
        doc = std::make_unique<CPrinter>();
        BuildPPReport(*doc, in);
        return read(*doc);
    }
    static QString curve(int text, const char* tail) { return LangText(text) + u'=' + QString::fromUtf8(tail); }

    std::unique_ptr<CInstrumentSetup> setup;
    PPReportInputs in;
    std::unique_ptr<CPrinter> doc;
};

} // namespace

TEST_F(PPReport, PagesFollowTheContentsAndThePaletteSetting)
{
    // The full report and the palette each add one page to the first: both together give 1 + 1 + 1
    // = 3. Only the full report adds tables, from 1 to 4.
    const struct { bool full, palette; int pages, tables; } cases[] = {
        {false, false, 1, 1}, {false, true, 2, 1}, {true, false, 2, 4}, {true, true, 3, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.full << " " << c.palette);
        in.fullReport = c.full;
        in.printPalette = c.palette;
        const Read r = build();
        EXPECT_EQ(r.pages, c.pages);
        EXPECT_EQ(int(r.tables.size()), c.tables);
        // The title on every page: the program and the report's name.
        const CPrintObject* title = doc->Title().First(false);
        QStringList t;
        for (; title; title = title->Next())
            if (const QString s = textOf(title); !s.isEmpty())
                t << s;
        EXPECT_EQ(t, (QStringList{"TARVEN Kelmora", LangText(393)}));
        // The legend is the last picture, 150 mm wide on its own page.
        if (c.palette) {
            // The height follows from the width and the legend's proportions: 150 * 190 / 560 is
            // about 50.89 mm.
            EXPECT_NEAR(r.pictureHeights.back(), 150.0f * 190.0f / 560.0f, 0.01f);
        }
    }
}

TEST_F(PPReport, CurveLinesAndTheSecondDacCellFollowTheDacMode)
{
    // Only mode 1 shows the curves' values; the other modes print Off for the same numbers. Modes
    // 0 and 2 leave the second cell empty. "DBMM" in the last list is a marker, not the printed
    // text: its presence makes the list two long, which means that the line is expected.
    const struct { int mode; float dbmm; QStringList cell30; QStringList cell31; } cases[] = {
        {1, 0.0009f, {curve(1012, "+3 dB"), curve(1014, "-2 dB")}, {curve(1013, "Off")}},
        {1, 0.01f, {curve(1012, "+3 dB"), curve(1014, "-2 dB")}, {curve(1013, "Off"), "DBMM"}},
        {3, 0.01f, {curve(1012, "Off"), curve(1014, "Off")}, {curve(1013, "Off"), "DBMM"}},
        {0, 0.01f, {curve(1012, "Off"), curve(1014, "Off")}, {}},
        {2, 0.01f, {curve(1012, "Off"), curve(1014, "Off")}, {}},
    };
    const QString dbmm = pulrec()->GetParam(CPulrec::DBMM)->GetLabel();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.dbmm);
        // Curve 2 is 0 on purpose: it must read Off even in mode 1, where 3 and -2 print as +3 dB
        // and -2 dB.
        dac(c.mode, 3, 0, -2, c.dbmm);
        const Read r = build();
        ASSERT_EQ(r.tables.size(), 4u);
        const QStringList cell30 = cellLines(r.tables[0], 3, 0);
        ASSERT_EQ(cell30.size(), 4);
        EXPECT_EQ(cell30[0], LangText(105) + u':');
        EXPECT_EQ(cell30[1], pulrec()->GetParam(CPulrec::DACMode)->GetNameValueText());
        // The first two lines are the heading and the mode, checked above; the curves start at
        // index 2.
        EXPECT_EQ(cell30.mid(2), c.cell30);
        const QStringList cell31 = cellLines(r.tables[0], 3, 1);
        if (c.cell31.isEmpty()) {
            EXPECT_TRUE(cell31.isEmpty()) << cell31.join('|').toStdString();
            continue;
        }
        // " " label, DACPoints, curve 2, and DBMM only above 0.0009.
        ASSERT_GE(cell31.size(), 3);
        EXPECT_EQ(cell31[2], c.cell31[0]);
        // Both sides are yes or no: the fourth line is there exactly when the case expects it. The
        // size test comes first, so index 3 isn't read from a shorter list.
        EXPECT_EQ(cell31.size() == 4 && cell31[3].startsWith(dbmm), c.cell31.size() == 2);
        // Two lines stand before the curve, so the cell has 3 lines without the DBMM line and 4
        // with it.
        EXPECT_EQ(cell31.size(), 2 + c.cell31.size());
    }
}

TEST_F(PPReport, CycleLinesCountInElementsOfTheExtender)
{
    auto* cycle = setup->GetScanParams();
    cycle->GetParam(CScanParamsKrt::KrtCycleStart)->LoadValue(3.0f);
    cycle->GetParam(CScanParamsKrt::KrtCycleEnd)->LoadValue(10.0f);
    const QString startLabel = cycle->GetParam(CScanParamsKrt::KrtCycleStart)->GetLabel();
    const QString endLabel = cycle->GetParam(CScanParamsKrt::KrtCycleEnd)->GetLabel();
    // Each extender step doubles the elements. The start maps to the first element of its group,
    // (3 - 1) * 2 + 1 = 5 and (3 - 1) * 4 + 1 = 9; the end maps to the last, 10 * 2 = 20 and 10 *
    // 4 = 40.
    const struct { int extender; const char* start; const char* end; } cases[] = {
        {0, "3", "10"}, {1, "5", "20"}, {2, "9", "40"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extender);
        setup->GetProbe()->SetExtenderType(c.extender);
        // Cleared so that the probe cell can hold nothing but the extender line.
        setup->GetProbe()->SetName(QString());
        const Read r = build();
        ASSERT_EQ(r.tables.size(), 4u);
        const QStringList lines = cellLines(r.tables[1], 0, 0);
        ASSERT_EQ(lines.size(), 4);
        EXPECT_EQ(lines[0], LangText(295) + u':');
        EXPECT_EQ(lines[1], startLabel + u'=' + QString::fromLatin1(c.start));
        EXPECT_EQ(lines[2], endLabel + u'=' + QString::fromLatin1(c.end));
        EXPECT_EQ(lines[3], LangText(975) + u'=' + LangText(78));
        // The parameters keep their own values.
        EXPECT_FLOAT_EQ(cycle->GetParam(CScanParamsKrt::KrtCycleStart)->GetValue(), 3.0f);
        // A probe without a name: the extender line alone in cell (0, 2).
        const QStringList probe = cellLines(r.tables[0], 0, 2);
        // Extender 0 prints no line of its own, so without a name the cell stays empty.
        if (c.extender == 0)
            EXPECT_TRUE(probe.isEmpty());
        else
            EXPECT_EQ(probe, QStringList{LangText(964) + " - " + GetExtenderName(c.extender)});
        EXPECT_EQ(cellLines(r.tables[0], 0, 0), (QStringList{LangText(353) + ": ", in.scanDate}));
    }
    // With a name: the label, the name, then the extender line.
    setup->GetProbe()->SetName(QStringLiteral("KRT-64"));
    // The loop left extender type 2 in the probe, which is why its name is expected below.
    const Read r = build();
    EXPECT_EQ(cellLines(r.tables[0], 0, 2),
              (QStringList{LangText(826), "KRT-64", LangText(964) + " - " + GetExtenderName(2)}));
}

TEST_F(PPReport, PicturesAndMeasurementCellsFollowCursorAndShot)
{
    // The cursor decides on the second body picture and the shot on the emission line, while the
    // shot's measurement cells need both. emission0 names the parameter expected first and is
    // turned into its id below.
    const struct { bool cursor, shot; int bodyPictures; bool cells; QString emission0; } cases[] = {
        {true, true, 2, true, "EmitStart"},
        {true, false, 2, false, "EmitAperture"},
        {false, true, 1, false, "EmitStart"},
        {false, false, 1, false, "EmitAperture"},
    };
    auto* law = setup->GetFocalLaw();
    setup->GetMeasure()->FindParam(CBaseMeasure::IdASwitch)->LoadValue(1.0f);   // gate A on: its lines print
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cursor << " " << c.shot);
        in.cursorSet = c.cursor;
        in.shotSelected = c.shot;
        // Writes one known line, so the shot cell can be compared as a whole: its heading, then
        // this text.
        in.measurementBlock = [](CPrinter& d) {
            d.AddText(QStringLiteral("T(A): 1.0"));
            d.NewParagraph();
        };
        const Read r = build();
        ASSERT_EQ(r.tables.size(), 4u);
        EXPECT_EQ(int(r.pictureHeights.size()), c.bodyPictures);
        // A 400 by 200 picture set 118 mm wide is 59 mm high.
        EXPECT_NEAR(r.pictureHeights[0], 118.0f * 200.0f / 400.0f, 0.01f);
        if (c.cursor) {
            // A 300 by 150 picture set 150 mm wide is 75 mm high.
            EXPECT_NEAR(r.pictureHeights[1], 150.0f * 150.0f / 300.0f, 0.01f);
        }
        const CTTable* m = r.tables[3];
        // The table keeps its 2 by 3 shape in every case; without cursor or shot the cells are
        // empty, not left out.
        EXPECT_EQ(m->Rows(), 2);
        EXPECT_EQ(m->Columns(), 3);
        const QStringList shotCell = cellLines(m, 0, 1);
        EXPECT_EQ(!shotCell.isEmpty(), c.cells);
        EXPECT_EQ(cellPictures(m, 0, 2), c.cells ? 1 : 0);
        if (c.cells) {
            EXPECT_EQ(shotCell, (QStringList{LangText(276), "T(A): 1.0"}));
        }
        // Row 4 of the parameter table: with the shot its starts, without its incidences.
        const int id = c.emission0 == "EmitStart" ? CFocalLawStraight::IdEmitStart : CFocalLawStraight::IdEmitAperture;
        const QStringList emission = cellLines(r.tables[0], 4, 0);
        // More lines may follow in this cell; the test fixes only the heading and the first
        // parameter.
        ASSERT_GE(emission.size(), 2);
        EXPECT_EQ(emission[0], LangText(249) + u':');
        EXPECT_EQ(emission[1], law->FindParam(id)->GetNameValueText());
    }
}

TEST_F(PPReport, GateSkipFilterProfilingAndMeasuredGroups)
{
    auto* measure = setup->GetMeasure();
    // Counted in half skips, so 3 prints as 1.5.
    in.skip = 3;
    in.profilingMode = 1;
    in.profileText = QStringLiteral("Y = 12.5 mm");
    in.readouts = EmptyReadouts();
    // Only this group gets lines; the others stay as EmptyReadouts made them.
    in.readouts[1] = QStringList{"X1 = 2.0 mm", "X2 = 5.0 mm", "dX = 3.0 mm"};
    // The short report has the measurement table alone, so it is at index 0 here and at index 3 in
    // the full report.
    in.fullReport = false;
    const Read r = build();
    ASSERT_EQ(r.tables.size(), 1u);
    const CTTable* m = r.tables[0];
    const QStringList gate = cellLines(m, 0, 0);
    const QStringList want{LangText(167),
                           measure->FindParam(CBaseMeasure::IdAStart)->GetNameValueText(),
                           measure->FindParam(CBaseMeasure::IdAWidth)->GetNameValueText(),
                           measure->FindParam(CBaseMeasure::IdAThreshold)->GetNameValueText(),
                           LangText(956) + "=1.5",
                           LangText(183) + ": ",
                           in.filterText,
                           LangText(335) + ": ",
                           in.profileText};
    // Comparing the whole list also fixes the order and rules out extra lines.
    EXPECT_EQ(gate, want);
    // Only the X group was measured: it stands in column 0.
    EXPECT_EQ(cellLines(m, 1, 0), (QStringList{LangText(190), "X1 = 2.0 mm", "X2 = 5.0 mm", "dX = 3.0 mm"}));
    // X is group 1 but stands in column 0: groups without a measurement take no column, so the
    // next one is empty.
    EXPECT_TRUE(cellLines(m, 1, 1).isEmpty());

    // All skips and no profiling: neither line.
    in.skip = -1;
    in.profilingMode = 2;
    // The summary is gone after this statement, but the table belongs to the printer in doc and
    // the lines are copies.
    const QStringList plain = cellLines(build().tables[0], 0, 0);
    EXPECT_FALSE(plain.contains(LangText(956) + "=1.5"));
    EXPECT_FALSE(plain.contains(LangText(335) + ": "));
}

TEST_F(PPReport, SignatureBlockAndTheScansPathCloseTheParameterPage)
{
    // Makes the parameter table print the line looked for at the end of this test.
    setup->roiActive = 1;
    const Read r = build();
    const QStringList want{LangText(356), LangText(357), LangText(358), LangText(359) + "_____________________",
                           "/scans/weld 7.sxy"};
    // A missing heading gives -1, and the assertion stops the test there. From the heading on, the
    // five texts must follow one another, ending with the scan's path.
    const int at = int(r.texts.indexOf(LangText(356)));
    ASSERT_GE(at, 0);
    EXPECT_EQ(r.texts.mid(at, 5), want);
    // Looks for one line among others, since the cell's remaining content isn't this test's
    // concern.
    EXPECT_TRUE(cellLines(r.tables[0], 1, 1).contains(LangText(955) + " - " + LangText(77)));
}
