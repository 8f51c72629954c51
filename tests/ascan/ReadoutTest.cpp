// The read-out table and the floating read-out dialog.

#include "ReadoutTestSupport.h"

#include "ascan/CCTL_MeasDisp.h"
#include "ascan/CDLG_MeasDisplay.h"
#include "support/TestSupport.h"
#include "ui/CSmallButton.h"

#include <QCheckBox>

using namespace readouttest;
using M = CBaseMeasure;

namespace {

// Five distinct texts in the order time, sound path, depth, H and V, so a value in the wrong cell
// is noticed.
const std::array<QString, 5> Texts = {QStringLiteral("T1"), QStringLiteral("s2"), QStringLiteral("t3"),
                                      QStringLiteral("H4"), QStringLiteral("V5")};

// Records what reaches the owner page of a read-out dialog.
class Owner : public platform::MessageWindow
{
public:
    // Counts both kinds of notice and answers every message with 0. The change notice arrives
    // during the click, while the close notice is posted and needs a wait.
    LRESULT WindowProc(UINT message, WPARAM, LPARAM) override
    {
        if (message == WM_MEAS_DISPLAY_CHANGED)
            ++changed;
        if (message == WM_MEAS_DISPLAY_CLOSED)
            ++closed;
        return 0;
    }
    int changed = 0;
    int closed = 0;
};

} // namespace

class ReadoutTableTest : public ReadoutTest
{
protected:
    // Builds a table bound to the setup, without a parent. Each call destroys the previous table,
    // so a pointer from an earlier call must not be used again.
    CCTL_MeasDisp* makeTable(short layout, QSize size = QSize(560, 59))
    {
        m_table = std::make_unique<CCTL_MeasDisp>();
        m_table->layout = layout;
        m_table->setup = setupObject.get();
        m_table->resize(size);
        return m_table.get();
    }
    std::unique_ptr<CCTL_MeasDisp> m_table;
};

TEST_F(ReadoutTableTest, CaptionsAndValuesInTableOrder)
{
    // The flag changes only the fifth caption: 0 gives V(A) and 1 gives VC(A).
    struct Case { int vc; const char* fifth; };
    for (const Case c : {Case{0, "V(A)"}, Case{1, "VC(A)"}}) {
        SCOPED_TRACE(c.fifth);
        CCTL_MeasDisp* t = makeTable(CCTL_MeasDisp::LayoutRow);
        // The sixth value is shown with one decimal and a unit text, so 12.34 becomes "12.3" plus
        // that text.
        t->DrawValues(Texts, c.vc, 12.34);
        const auto& cells = t->ShownCells();
        const QString captions[] = {LangText(277), LangText(278), LangText(279), LangText(280),
                                    QString::fromLatin1(c.fifth), LangText(60)};
        // s(A) under the sound path, T(A) under the time.
        const QString values[] = {"s2", "T1", "t3", "H4", "V5", QStringLiteral("12.3") + LangText(93)};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(cells[size_t(i)].caption, captions[i]) << i;
            EXPECT_EQ(cells[size_t(i)].value, values[i]) << i;
        }
        // Refresh empties the values and keeps the flag of the last drawing.
        t->Refresh();
        // With flag 1 the caption still reads VC(A) after Refresh, although no flag was passed.
        EXPECT_EQ(t->ShownCells()[4].caption, QString::fromLatin1(c.fifth));
        for (const auto& cell : t->ShownCells())
            EXPECT_TRUE(cell.value.isEmpty());
    }
}

TEST_F(ReadoutTableTest, SixthValueBlankOnlyBelowMinus998)
{
    struct Case { double value; QString shown; };
    // The limit itself is still shown: -998.5 gives a blank cell and -998.0 gives a value. 45.06
    // is rounded to 45.1.
    const Case cases[] = {{-1000.0, QString()}, {-998.5, QString()}, {-998.0, QStringLiteral("-998.0") + LangText(93)},
                          {0.0, QStringLiteral("0.0") + LangText(93)}, {45.06, QStringLiteral("45.1") + LangText(93)}};
    CCTL_MeasDisp* t = makeTable(CCTL_MeasDisp::LayoutColumn, QSize(220, 204));
    for (const Case& c : cases) {
        t->DrawValues(Texts, 0, c.value);
        EXPECT_EQ(t->ShownCells()[5].value, c.shown) << c.value;
    }
}

TEST_F(ReadoutTableTest, UnboundTableIgnoresDrawing)
{
    CCTL_MeasDisp* t = makeTable(CCTL_MeasDisp::LayoutRow);
    t->setup = nullptr;
    // Passes flag 1 on purpose: the flag still reads 0 afterwards, so the call ends before it
    // stores anything.
    t->DrawValues(Texts, 1, 5.0);
    t->Refresh();
    EXPECT_EQ(t->GetVcFlag(), 0);
    EXPECT_TRUE(t->ShownCells()[0].caption.isEmpty());
}

TEST_F(ReadoutTableTest, RowAndColumnLayouts)
{
    const QColor navy(0, 0, 128), page(228, 240, 255), grey(105, 105, 105);
    {
        // One row, 600 x 50: column width 100, navy band 20 high.
        CCTL_MeasDisp* t = makeTable(CCTL_MeasDisp::LayoutRow, QSize(600, 50));
        // Empty texts and a blank sixth value keep the value cells free of glyphs, so the pixels
        // tested there show only the background and the lines.
        t->DrawValues({}, 0, -1000.0);
        const QImage& img = t->Bitmap();
        EXPECT_EQ(img.pixelColor(50, 19), navy);
        EXPECT_EQ(img.pixelColor(50, 21), page);
        for (int k = 1; k <= 5; ++k)
            EXPECT_EQ(img.pixelColor(k * 100, 40), grey) << k;
        // Column 99 is still background, so the dividing line starts at x = 100, which is 600
        // divided by six cells.
        EXPECT_EQ(img.pixelColor(99, 40), page);
    }
    {
        // One column, 220 x 204: navy left half, rows of 34.
        CCTL_MeasDisp* t = makeTable(CCTL_MeasDisp::LayoutColumn, QSize(220, 204));
        t->DrawValues({}, 0, -1000.0);
        const QImage& img = t->Bitmap();
        // The halves meet at 220 / 2 = 110, so 109 is still navy and 111 already has the page
        // colour.
        EXPECT_EQ(img.pixelColor(109, 10), navy);
        EXPECT_EQ(img.pixelColor(111, 10), page);
        // Six rows share 204 pixels, which makes 34 each, so the lines between them lie at 34, 68,
        // 102, 136 and 170.
        for (int i = 1; i <= 5; ++i)
            EXPECT_EQ(img.pixelColor(200, i * 34), grey) << i;
    }
}

class MeasDisplayTest : public ReadoutTest
{
protected:
    void TearDown() override
    {
        // Some tests close and drop the dialog themselves, so it may be null here. Otherwise the
        // window is destroyed before the object and before the setup it refers to.
        if (dialog)
            dialog->DestroyWindow();
        dialog.reset();
        ReadoutTest::TearDown();
    }
    // The dialog knows its owner only by window handle. The mode has to be loaded before this
    // call, because opening reads it and may change it.
    void open()
    {
        dialog = std::make_unique<CDLG_MeasDisplay>(nullptr, owner.GetSafeHwnd(), setupObject.get());
        dialog->Create();
    }
    int measMode() const { return measure()->GetIntValue(M::IndexMeasMode); }

    Owner owner;
    std::unique_ptr<CDLG_MeasDisplay> dialog;
};

TEST_F(MeasDisplayTest, FlankFollowsMeasModeAndSwitchesIt)
{
    // Mode 0 opens with FLANK checked and stays 0. Modes 1, 2 and 3 open unchecked and end as 1,
    // so opening alone can rewrite the setting.
    struct Case { int mode; bool checked; int after; };
    for (const Case c : {Case{0, true, 0}, Case{1, false, 1}, Case{2, false, 1}, Case{3, false, 1}}) {
        SCOPED_TRACE(c.mode);
        param(M::IndexMeasMode)->LoadValue(float(c.mode));
        open();
        EXPECT_EQ(dialog->Flank()->isChecked(), c.checked);
        EXPECT_EQ(measMode(), c.after);
        EXPECT_EQ(dialog->ReadOut()->layout, CCTL_MeasDisp::LayoutColumn);
        EXPECT_EQ(dialog->ReadOut()->setup, setupObject.get());
        // Closed on each pass, so the next mode meets a newly opened dialog.
        dialog->DestroyWindow();
        dialog.reset();
    }

    param(M::IndexMeasMode)->LoadValue(1.0f);
    open();
    // The box starts unchecked, so the first click goes from mode 1 to 0 and the second back to 1,
    // with one notice each.
    dialog->Flank()->click();
    EXPECT_EQ(measMode(), 0);
    EXPECT_EQ(owner.changed, 1);
    dialog->Flank()->click();
    EXPECT_EQ(measMode(), 1);
    EXPECT_EQ(owner.changed, 2);
}

TEST_F(MeasDisplayTest, CloseKeysAndButtonTellTheOwner)
{
    open();
    // The key itself is handled at once, but the close notice it causes is posted, hence the waits
    // below.
    const auto key = [&](int code) { platform::SendMessage(dialog->GetSafeHwnd(), WM_KEYPAD_KEY, WPARAM(code)); };
    // Posts keep their order: keys that do not close post nothing before Esc.
    key(KEYPAD_F1);
    key(KEYPAD_DOWN);
    key(KEYPAD_ESC);
    ASSERT_TRUE(testsupport::waitFor([&] { return owner.closed >= 1; }));
    EXPECT_EQ(owner.closed, 1);
    // Enter closes this dialog too, unlike the re-gating dialog, where only Esc does. The window
    // still exists after the first notice, so it can take further keys.
    key(KEYPAD_ENTER);
    ASSERT_TRUE(testsupport::waitFor([&] { return owner.closed >= 2; }));
    dialog->CloseButton()->click();
    ASSERT_TRUE(testsupport::waitFor([&] { return owner.closed >= 3; }));
    EXPECT_EQ(owner.closed, 3);
    // The dialog stays until the owner destroys it.
    EXPECT_TRUE(platform::IsWindow(dialog->GetSafeHwnd()));
}
