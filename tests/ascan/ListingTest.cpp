// The setup listing: its sections, their tables and the dialog around them.

#include "ReadoutTestSupport.h"

#include "ascan/CCTL_InstrumentViewer.h"
#include "ascan/CDLG_Instrument.h"
#include "ascan/ListingSection.h"
#include "setup/CProbeStraight.h"
#include "setup/CScanParamsKrt.h"
#include "support/DrawnText.h"
#include "support/TestSupport.h"
#include "ui/TouchStyle.h"
#include "ui/CSmallButton.h"

#include <QScrollBar>

using namespace readouttest;
using M = CBaseMeasure;

// Builds the listing from the fixture's setup and compares it with captions and values read from
// the same language table and parameters. The tests therefore pin down which lines appear and in
// what order, not their wording.
class ListingTest : public ReadoutTest
{
protected:
    std::vector<ListingSection> build(const ascan::ListingInputs& in = {}) const
    {
        return ascan::BuildListingSections(*setupObject, in);
    }
    static QStringList titles(const std::vector<ListingSection>& s)
    {
        QStringList out;
        for (const auto& section : s)
            out << section.title;
        return out;
    }
    // Turns language text numbers into captions in the given order, so one comparison with
    // titles() checks both which sections are present and their sequence.
    static QStringList texts(std::initializer_list<int> numbers)
    {
        QStringList out;
        for (int n : numbers)
            out << LangText(n);
        return out;
    }
    // The result points into the vector passed in, so it is valid only while that vector lives. It
    // is null when no section has the title.
    static const ListingSection* find(const std::vector<ListingSection>& s, int title)
    {
        for (const auto& section : s)
            if (section.title == LangText(title))
                return &section;
        return nullptr;
    }
    // The parameter has to exist in the current setup, as the pointer is used unchecked.
    QString line(int id) const
    {
        const CPulrecParam* p = setupObject->FindParam(id);
        return p->GetLabel() + QStringLiteral(" = ") + p->FormatValue();
    }
};

// Walks all four combinations: submode 3 alone or the switch alone is not enough. When shown, gate
// B's section (90) comes directly after gate A's (89).
TEST_F(ListingTest, GateBSectionOnlyInSubmode3WithGateBOn)
{
    struct Case { int submode; int gateB; bool shown; };
    for (const Case c : {Case{0, 0, false}, Case{0, 1, false}, Case{3, 0, false}, Case{3, 1, true}}) {
        SCOPED_TRACE(testing::Message() << c.submode << " " << c.gateB);
        setupObject->SetSubmode(c.submode);
        param(M::IndexBSwitch)->LoadValue(float(c.gateB));
        const QStringList expected = c.shown ? texts({101, 102, 89, 90, 103, 105, 106}) : texts({101, 102, 89, 103, 105, 106});
        const auto s = build();
        EXPECT_EQ(titles(s), expected);
        if (c.shown) {
            EXPECT_EQ(find(s, 90)->lines.front(), line(M::IdBSwitch));
        }
    }
}

// Without a selected shot the general section has three lines. Selecting one appends range and
// display delay there and puts the probe delay ahead of the measurement mode, while gate A's four
// lines stay the same.
TEST_F(ListingTest, GeneralAndMeasurementLinesFollowTheShotSelection)
{
    for (int shot : {0, 1}) {
        ascan::ListingInputs in;
        in.shotSelected = shot;
        const auto s = build(in);
        QStringList general = {line(CPulrec::IdGain), line(CPulrec::IdReject), line(CFocalLawStraight::IdUSVelocity)};
        QStringList measurement = {line(M::IdMeasMode)};
        if (shot) {
            general << line(CPulrec::IdRange) << line(CPulrec::IdDisplayDelay);
            measurement.prepend(line(CFocalLawStraight::IdProbeDelay));
        }
        EXPECT_EQ(find(s, 101)->lines, general) << shot;
        EXPECT_EQ(find(s, 106)->lines, measurement) << shot;
        EXPECT_EQ(find(s, 89)->lines, QStringList({line(M::IdASwitch), line(M::IdAThreshold), line(M::IdAStart),
                                                   line(M::IdAWidth)}));
    }
}

// The curves are listed in the order 1, 3, 2, with the DAC points line, if there is one, between 3
// and 2. Curves 2 and 3 hold -6 and 4 in every case, so an Off there comes from the mode and not
// from the value.
TEST_F(ListingTest, DacSectionLines)
{
    const QString off = LangText(78);
    const QString c1 = LangText(1012) + " = ", c2 = LangText(1013) + " = ", c3 = LangText(1014) + " = ";
    setPulrec(CPulrec::IdCurve1, 0.0f);
    setPulrec(CPulrec::IdCurve2, -6.0f);
    setPulrec(CPulrec::IdCurve3, 4.0f);
    struct Case { int mode; float dbmm; QStringList tail; bool dbmmLine = false; };
    // Only mode 1 shows curve values, with a plus sign on positive ones. Modes 1 and 3 list the
    // points. Mode 2 adds the dB per mm line at the very end, but not for a value as small as
    // 0.0009.
    const Case cases[] = {
        // Curve 1 at 0 shows Off even with the DAC on.
        {1, 0.0f, {c1 + off, c3 + "+4 " + LangText(21), line(CPulrec::IdDACPoints), c2 + "-6 " + LangText(21)}},
        {0, 0.0f, {c1 + off, c3 + off, c2 + off}},
        {3, 0.0f, {c1 + off, c3 + off, line(CPulrec::IdDACPoints), c2 + off}},
        {2, 0.0009f, {c1 + off, c3 + off, c2 + off}},
        {2, 0.05f, {c1 + off, c3 + off, c2 + off}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.dbmm);
        setPulrec(CPulrec::IdDACMode, float(c.mode));
        setPulrec(CPulrec::IdDBMM, c.dbmm);
        QStringList expected = QStringList{line(CPulrec::IdDACMode)} + c.tail;
        if (c.dbmmLine)
            expected << line(CPulrec::IdDBMM);
        // The pointer from find() goes into the temporary that build() returns, which lives until
        // this comparison is done.
        EXPECT_EQ(find(build(), 105)->lines, expected);
    }
}

// The trigger and step lines appear in every case, while the encoder and count lines depend on the
// inputs: an empty encoder name or a count of 0 drops its line.
TEST_F(ListingTest, StoredScanSectionListsWhatTheScanWasRecordedWith)
{
    struct Case { int count; QString encoder; QStringList lines; };
    const QString eq = QStringLiteral(" = ");
    const QString trigger = LangText(373) + eq + LangText(154);
    const QString step = LangText(736) + eq + "2.5 " + LangText(17);
    const Case cases[] = {
        // A scan is recorded on encoder positions, never on time.
        {120, "Default", {trigger, LangText(154) + eq + "Default", LangText(170) + eq + "120 " + LangText(156), step}},
        // A file that names no encoder lists none.
        {120, "", {trigger, LangText(170) + eq + "120 " + LangText(156), step}},
        {0, "Default", {trigger, LangText(154) + eq + "Default", step}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        ascan::ListingInputs in;
        in.storedScanCount = c.count;
        in.storedScanText = c.encoder;
        in.storedScanDistance = 2.5f;
        setupObject->SetSubmode(CInstrumentSetup::SubmodeStoredScan);
        const auto s = build(in);
        EXPECT_EQ(s.back().title, LangText(727));
        EXPECT_EQ(s.back().lines, c.lines);
    }

    // With the region record the region section follows.
    int record = 0;
    setupObject->roiActive = 1;
    // The substitute reader below ignores its argument, so the test needs no more than a non-null
    // address here.
    setupObject->roi = reinterpret_cast<CROIData*>(&record);
    const auto old = ascan::SetRoiLengthReader([](const CROIData&, float& a, float& b) {
        a = 12.0f;
        b = 30.26f;
        return true;
    });
    const auto s = build();
    // Restored before the first ASSERT, which leaves the test at once when it fails. The region
    // pointer is cleared here too, because the setup outlives the local it points to.
    ascan::SetRoiLengthReader(old);
    setupObject->roi = nullptr;
    ASSERT_GE(s.size(), 2u);
    EXPECT_EQ(s[s.size() - 2].title, LangText(727));
    EXPECT_EQ(s.back().title, LangText(963));
    // The reader's first length goes to the first line and its second to the other, both with one
    // decimal: 30.26 becomes 30.3.
    EXPECT_EQ(s.back().lines, QStringList({LangText(467) + " = 12.0 " + LangText(17),
                                           LangText(907) + " = 30.3 " + LangText(17)}));
    EXPECT_EQ(find(s, 101)->lines.back(), LangText(963) + " - " + LangText(77));
}

// With this extender the stored channel numbers are listed as element numbers, four elements to a
// channel. A start converts differently from a count or an end, and the cycle start differently
// from the emission start.
TEST_F(ListingTest, KrtSetupWithExtenderShowsElementNumbers)
{
    // Replaces the fixture's setup, so the probe and scan parameters are fetched only after it.
    makeSetup(CInstrumentSetup::TypeKrt);
    auto* probe = setupObject->GetProbe();
    ASSERT_NE(probe, nullptr);
    ASSERT_NE(setupObject->GetScanParams(), nullptr);
    probe->SetExtenderType(CBaseProbe::ExtenderVTL);
    setLaw(CFocalLawStraight::IdEmitStart, 3.0f);
    setLaw(CFocalLawStraight::IdEmitAperture, 4.0f);
    setupObject->GetScanParams()->FindParam(CScanParamsKrt::IdKrtCycleStart)->LoadValue(2.0f);
    setupObject->GetScanParams()->FindParam(CScanParamsKrt::IdKrtCycleEnd)->LoadValue(5.0f);

    ascan::ListingInputs in;
    in.shotSelected = 1;
    in.emitAngle = 12.5f;
    const auto s = build(in);
    EXPECT_EQ(titles(s), texts({101, 102, 89, 103, 105, 106, 249, 250, 375}));
    EXPECT_EQ(find(s, 101)->lines.back(), LangText(964) + " - VTL");
    // Gives the caption alone, since line() would add the stored value and not the converted one.
    const auto label = [&](int id) { return setupObject->FindParam(id)->GetLabel() + " = "; };
    const QStringList emission = find(s, 249)->lines;
    // Guards the index accesses that follow.
    ASSERT_EQ(emission.size(), 4);
    EXPECT_EQ(emission[0], label(CFocalLawStraight::IdEmitStart) + "11");     // 3 x 4 - 1
    EXPECT_EQ(emission[1], label(CFocalLawStraight::IdEmitAperture) + "16");  // 4 x 4
    // The incidence line shows the angle passed in the inputs, 12.5, and not the parameter's own
    // value.
    EXPECT_EQ(emission[2], setupObject->FindParam(CFocalLawStraight::IdEmitIncidence)->GetNameValueTextFor(12.5f, true, true));
    // The cycle start of 2 is listed as 5 and the cycle end of 5 as 4 x 5 = 20, the last element
    // of its group.
    EXPECT_EQ(find(s, 375)->lines, QStringList({label(CScanParamsKrt::IdKrtCycleStart) + "5",   // 4 x 2 - 3
                                                label(CScanParamsKrt::IdKrtCycleEnd) + "20",
                                                LangText(975) + " = " + LangText(78)}));
}

// A zero is added when a point follows a digit and nothing but a blank or the end comes after it.
// The point in "No. 5" follows a letter and stays as it is.
TEST_F(ListingTest, TrailingDecimalPointGetsAZero)
{
    const std::pair<const char*, const char*> cases[] = {
        {"12.", "12.0"}, {"3. mm", "3.0 mm"}, {"12.5 mm", "12.5 mm"}, {"No. 5", "No. 5"}, {"-4.", "-4.0"}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(ascan::AddTrailingZero(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
}

// Lines fill the left column first and then the right, with the odd one on the left: 5 lines make
// 3 rows, and a, b, c become a|c and b|empty.
TEST_F(ListingTest, ThreeLinesMakeTwoRows)
{
    EXPECT_EQ(ascan::ListingRows(0), 0);
    EXPECT_EQ(ascan::ListingRows(1), 1);
    EXPECT_EQ(ascan::ListingRows(4), 2);
    EXPECT_EQ(ascan::ListingRows(5), 3);
    const ListingSection s{QStringLiteral("T"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}};
    const auto rows = CCTL_InstrumentViewer::SectionRows(s, 100);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].left, "a");
    EXPECT_EQ(rows[0].right, "c");
    EXPECT_EQ(rows[1].left, "b");
    EXPECT_TRUE(rows[1].right.isEmpty());
    // The section starts at 100 and its title bar takes 16 pixels.
    EXPECT_EQ(rows[0].top, 116);
    // Rows join without a gap. Their height can exceed 16 because long texts wrap, so the second
    // top is derived from the first row and not from a constant.
    EXPECT_EQ(rows[1].top, rows[0].top + rows[0].height);
    EXPECT_GE(rows[0].height, 16);
}

// With a listing that fits, the viewer is as high as its content, and the dialog and its OK button
// follow that height by fixed margins.
TEST_F(ListingTest, ShortListingHasNoScrollBarAndTheDialogShrinks)
{
    CDLG_Instrument dialog(nullptr, setupObject.get());
    dialog.OnInitDialog();
    CCTL_InstrumentViewer* v = dialog.Viewer();
    // Everything below holds only for a listing that fits, so the test stops here if the default
    // setup has outgrown the window.
    ASSERT_LE(v->GetContentHeight(), CCTL_InstrumentViewer::MaxVisibleHeight);
    EXPECT_EQ(v->ScrollBar(), nullptr);
    EXPECT_EQ(v->geometry(), QRect(5, 5, 600, v->GetContentHeight()));
    EXPECT_EQ(dialog.size(), QSize(620, v->GetContentHeight() + 85));
    EXPECT_EQ(dialog.OkButton()->geometry(), QRect(245, v->GetContentHeight() + 10, 125, 40));
    EXPECT_EQ(dialog.GetWindowText(), LangText(372));

    // Sections alternate between the columns; a pair starts at one height.
    const auto& at = v->SectionOrigins();
    ASSERT_EQ(at.size(), 6u);
    EXPECT_EQ(at[0], QPoint(7, 10));
    EXPECT_EQ(at[1], QPoint(302, 10));
    EXPECT_EQ(at[2].x(), 7);
    // The third and fourth sections share one top, as a pair does, even when the two above them
    // differ in height.
    EXPECT_EQ(at[2].y(), at[3].y());
    EXPECT_GT(at[2].y(), 10 + 16);
    // Title bar black, first cell light grey.
    EXPECT_EQ(v->Bitmap().pixelColor(8, 11), QColor(Qt::black));
    // Two pixels below the 16-pixel title bar, hence inside the first row. The next sample, 150
    // from its section's left edge, falls in the right-hand cell, which has the lighter shade.
    EXPECT_EQ(v->Bitmap().pixelColor(7 + 10, 10 + 18), QColor(240, 240, 240));
    EXPECT_EQ(v->Bitmap().pixelColor(302 + 150, 10 + 18), QColor(248, 248, 248));
    EXPECT_EQ(v->Bitmap().pixelColor(3, 3), QColor(215, 233, 255));

    // Esc and Enter close it as OK.
    for (int key : {KEYPAD_ESC, KEYPAD_ENTER}) {
        CDLG_Instrument d(nullptr, setupObject.get());
        // Posted before DoModal(), so the key waits in the queue and the modal loop finds it.
        // Posting it afterwards would never happen, as DoModal() blocks until the dialog closes.
        platform::PostMessage(d.GetSafeHwnd(), WM_KEYPAD_KEY, WPARAM(key));
        EXPECT_EQ(d.DoModal(), IDOK) << key;
    }
}

// Every line of the listing reads whole in its cell: none cut at the cell's
// right edge or its bottom, on one line or wrapped.
TEST_F(ListingTest, EveryLineIsDrawnWholeInItsCell)
{
    setupObject->SetSubmode(CInstrumentSetup::SubmodeStoredScan);
    CDLG_Instrument dialog(nullptr, setupObject.get());
    CCTL_InstrumentViewer* v = dialog.Viewer();
    // The scan values are set between creating the dialog and OnInitDialog(), so that the sections
    // built there include them.
    v->storedScanCount = 100;
    v->storedScanText = QStringLiteral("Default");
    v->storedScanDistance = 1.0f;
    dialog.OnInitDialog();
    const QImage& img = v->Bitmap();
    const QFont font = ui::UiFontPoints(8.0, ui::FontStyleRegular);
    const auto navy = testsupport::InkOf(qRgb(0, 0, 128), 100);
    const QString increment = LangText(736) + QStringLiteral(" = 1.0 ") + LangText(17);
    bool incrementSeen = false;
    int checked = 0;
    const auto& sections = v->Sections();
    // Sections and origins are walked by one index below, so their counts have to match.
    ASSERT_EQ(sections.size(), v->SectionOrigins().size());
    for (std::size_t s = 0; s < sections.size(); ++s) {
        const QPoint at = v->SectionOrigins()[s];
        for (const CCTL_InstrumentViewer::Row& r : CCTL_InstrumentViewer::SectionRows(sections[s], at.y())) {
            // A cell's face from its text box on: its text laid out as the viewer wraps it (139 pixels from
            // one past the face's left edge), drawn unclipped.
            const std::pair<QString, QRect> cells[] = {
                {r.left, QRect(at.x() + 3, r.top + 1, 142, r.height - 1)},
                {r.right, QRect(at.x() + 147, r.top + 1, 141, r.height - 1)},
            };
            for (const auto& [text, cell] : cells) {
                if (text.isEmpty())
                    continue;
                SCOPED_TRACE(text.toStdString());
                incrementSeen = incrementSeen || text == increment;
                ++checked;
                EXPECT_LT(testsupport::DrawnTextMismatch(img, cell, text, font, navy,
                                                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, 139),
                          0.1);
                // Nothing of it on the cell's last column before its line.
                EXPECT_TRUE(testsupport::InkBounds(img, QRect(cell.right(), cell.top(), 1, cell.height()), navy)
                                .isEmpty());
            }
        }
    }
    // These two checks keep the test from passing on an empty or shortened listing, where the loop
    // would have compared little or nothing.
    EXPECT_TRUE(incrementSeen);
    EXPECT_GT(checked, 20);
}

TEST_F(ListingTest, TallListingScrolls)
{
    // Long wrapped texts make the listing taller than the window.
    app::LanguageSource l;
    QStringList errors;
    // The language folder is found through an environment variable, so the test fails here when
    // that is not set to the source tree.
    ASSERT_TRUE(app::readLanguageFolder(
        QDir(qEnvironmentVariable("KELMORA_SOURCE_DIR")).filePath(QStringLiteral("resources/lang/en")), l, errors));
    // These are the captions of the three DAC curves, which the listing shows in every DAC mode.
    for (int n : {1012, 1013, 1014})
        l.texts[n] = QStringLiteral("a very long caption that wraps over many lines ").repeated(20);
    // The new texts have to be loaded before the dialog is created, as its sections take their
    // captions while they are built.
    ASSERT_TRUE(g_langDb.LoadLanguageData(app::buildLanguageFile({l})));

    CDLG_Instrument dialog(nullptr, setupObject.get());
    dialog.OnInitDialog();
    CCTL_InstrumentViewer* v = dialog.Viewer();
    const int content = v->GetContentHeight();
    ASSERT_GT(content, CCTL_InstrumentViewer::MaxVisibleHeight);
    QScrollBar* bar = v->ScrollBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(v->height(), 515);
    EXPECT_EQ(v->width(), 600 + bar->width());
    // The bar stands 3 pixels in from the right edge and is 3 shorter than the viewer, 512 of 515.
    EXPECT_EQ(bar->geometry(), QRect(v->width() - bar->width() - 3, 0, bar->width(), 512));
    EXPECT_EQ(bar->pageStep(), 515);
    EXPECT_EQ(dialog.size(), QSize(v->width() + 20, 515 + 85));

    // The largest offset, at which the end of the content meets the bottom of the 515-pixel
    // window.
    const int last = content - 515;
    struct Step { WORD code; WORD pos; int offset; };
    // The steps run in sequence, each from the offset the one before left behind. A line moves 50
    // and a page 257, half the window rounded down, while a thumb position is taken as the offset
    // itself.
    const Step steps[] = {
        {SB_LINEUP, 0, 0},                                 // limited at the top
        {SB_LINEDOWN, 0, 50},
        {CCTL_InstrumentViewer::ScrollPageDown, 0, 50 + 257},
        {CCTL_InstrumentViewer::ScrollPageUp, 0, 50},
        {CCTL_InstrumentViewer::ScrollThumbTrack, WORD(content), last},   // limited at the bottom
        {8, 0, last},                                      // other codes ignored
        {CCTL_InstrumentViewer::ScrollThumbTrack, 20, 20},
    };
    for (const Step& s : steps) {
        platform::SendMessage(v->GetSafeHwnd(), WM_VSCROLL, MAKEWPARAM(s.code, s.pos));
        EXPECT_EQ(v->GetScrollOffset(), std::min(s.offset, last)) << s.code;
        EXPECT_EQ(bar->value(), v->GetScrollOffset());
    }
    // The bar's own buttons and track take the same steps.
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // The last thumb position was 20, and one line step of 50 makes 70.
    EXPECT_EQ(v->GetScrollOffset(), 70);
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    // The bar's page step is 515, yet its page action moves 257, the same as the page message, so
    // the viewer sets the distance and not the bar.
    EXPECT_EQ(v->GetScrollOffset(), std::min(70 + 257, last));
    EXPECT_EQ(bar->value(), v->GetScrollOffset());
}
