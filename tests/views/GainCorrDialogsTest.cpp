// The gain-correction display and table dialogs: the rows of the table,
// titles, geometry and keys.

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "platform/Messages.h"
#include "ui/CSmallButton.h"
#include "views/CCTL_GainCorrViewer.h"
#include "views/CDLG_GainCorrDisp.h"
#include "views/CDLG_GainCorrTable.h"
#include "views/GainCorrDialogs.h"
#include "views/GainCorrReport.h"

#include "GainCorrTestSupport.h"
#include "support/TestSupport.h"
#include "support/WindowOwners.h"

#include <QApplication>
#include <QHeaderView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using testsupport::waitFor;

namespace {

// Each test begins with the English texts loaded and an in-memory registry, so the captions
// compared below don't depend on settings an earlier test left.
class GainCorrDialogs : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(testsupport::LoadEnglish()); }
    void SetUp() override { platform::RegistryStore::current().resetToMemory(); }

    // Sends a panel key as a window message to the dialog's handle. The checks that follow a call
    // rely on the key having been handled by the time it returns.
    static void key(CDialogNC& dlg, int code)
    {
        platform::SendMessage(dlg.GetSafeHwnd(), WM_KEYPAD_KEY, static_cast<WPARAM>(code), 0);
    }
};

// The main window the table centres on.
class MainWindow : public QWidget, public platform::MessageWindow
{
public:
    // The handle is published for exactly as long as the window lives. The destructor sets it back
    // to 0 so that a later dialog finds no dead window to centre on.
    MainWindow() { g_windows.mainWnd = GetSafeHwnd(); }
    ~MainWindow() override { g_windows.mainWnd = 0; }
};

// Runs `drive` on the dialog of type D once it is the modal window on top.
template <class D, class F>
void whenOpen(F drive)
{
    // Must be called before the dialog is run, because running it blocks the caller; the zero
    // timer then fires in the dialog's own event loop. A failed ASSERT only leaves this lambda, so
    // `drive` is skipped and a caller needs its own flag to notice.
    QTimer::singleShot(0, [drive] {
        D* dlg = nullptr;
        ASSERT_TRUE(waitFor([&] { return (dlg = dynamic_cast<D*>(QApplication::activeModalWidget())) != nullptr; }));
        drive(*dlg);
    });
}

TEST_F(GainCorrDialogs, TableRowsRepeatEachValueOverItsElementGroup)
{
    struct Case
    {
        const char* what;
        int type, physical, extender;
        bool stored;
        int count;
        int rows;
        std::vector<std::pair<int, QString>> expect;   // row (1-based), value text
    };
    // Without an extender a row shows its own entry, with extender 1 two rows share one and with 2
    // four do. Row 5 through VTL reads entry (5 - 1) / 4 = 1, which is 0.50 dB; row 48 through VTH
    // reads entry 47 / 2 = 23, which is 11.50 dB. Rows past the table's count show 0.
    const Case cases[] = {
        {"VTL, live: 16 values on 64 rows", 6, 64, 2, false, 64, 64,
         {{1, "0.00 dB"}, {4, "0.00 dB"}, {5, "0.50 dB"}, {8, "0.50 dB"}, {64, "7.50 dB"}}},
        {"VTH, stored, 24 driven elements: 24 values on 48 rows", 6, 48, 1, true, 64, 48,
         {{1, "0.00 dB"}, {2, "0.00 dB"}, {3, "0.50 dB"}, {48, "11.50 dB"}}},
        {"VTH, live: the probe's count does not matter", 60, 48, 1, false, 64, 64, {{64, "15.50 dB"}}},
        {"no extender, 32 values: the rest at 0", 6, 64, 0, true, 32, 64,
         {{32, "15.50 dB"}, {33, "0.00 dB"}, {64, "0.00 dB"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = gaincorrtest::MakeSetup(c.type, c.physical, c.extender, c.stored);
        // Entry i holds i / 2 dB, so the text of a row tells which entry it was read from.
        gaincorrtest::Fill(*s, c.count, [](int i) { return 0.5f * static_cast<float>(i); });
        const auto rows = views::GainCorrTableRows(*s);
        // Has to be fatal: the loops below index the rows without checking.
        ASSERT_EQ(static_cast<int>(rows.size()), c.rows);
        for (int r = 0; r < c.rows; ++r)
            ASSERT_EQ(rows[static_cast<size_t>(r)].element, QString::number(r + 1));
        for (const auto& [row, text] : c.expect)
            EXPECT_EQ(rows[static_cast<size_t>(row - 1)].value, text) << row;
    }
    // Two decimals, rounded. A small negative value that rounds to zero loses its minus sign, as
    // -0.001 shows.
    EXPECT_EQ(views::GainCorrValueText(-1.234f), "-1.23 dB");
    EXPECT_EQ(views::GainCorrValueText(12.0f), "12.00 dB");
    EXPECT_EQ(views::GainCorrValueText(-0.001f), "0.00 dB");
}

TEST_F(GainCorrDialogs, DisplayShowsTheChartWithItsButtonsAndTitle)
{
    struct Case
    {
        int type, extender;
        bool stored;
        QString title, caption;
    };
    const QString vth = "   Element extender - VTH";
    // Type 6 gets a title and type 60 an empty one. The extender suffix is added only for a stored
    // setup, and it keeps its leading spaces even when no title stands before it.
    const Case cases[] = {
        {6, 0, true, "Gain Correction", "Gain Correction"},
        {6, 1, true, "Gain Correction", "Gain Correction" + vth},
        {6, 1, false, "Gain Correction", "Gain Correction"},   // a live setup's probe says nothing
        {60, 1, true, "", vth},
        {60, 0, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.extender << " " << c.stored);
        auto s = gaincorrtest::MakeSetup(c.type, 64, c.extender, c.stored);
        CDLG_GainCorrDisp dlg(nullptr, s.get());
        // Starts from a mode other than the expected one, so the check for 1 below proves that
        // OnInitDialog sets it. The dialog is initialised and shown directly, without a modal
        // loop.
        dlg.displayMode = 0;
        dlg.OnInitDialog();
        dlg.show();
        EXPECT_EQ(dlg.size(), QSize(800, 420));
        EXPECT_EQ(dlg.title, c.title);
        EXPECT_EQ(dlg.GetWindowText(), c.caption);
        EXPECT_EQ(dlg.displayMode, 1) << "every setup's table is per element";
        EXPECT_EQ(dlg.Chart()->geometry(), QRect(5, 5, 780, 335));
        // With extender 1 the plot begins 6 pixels further right. This also holds for the live
        // setup, whose caption leaves the extender out.
        EXPECT_EQ(dlg.Chart()->Layout().plotLeft, c.extender == 1 ? 79 : 73);
        EXPECT_FALSE(dlg.Chart()->Picture().isNull());
        // The buttons start 5 pixels below the chart, which ends at 5 + 335 = 340. CLOSE and PRINT
        // line up with its left and right edges (715 + 70 = 5 + 780), and TABLE is centred between
        // them.
        const std::tuple<int, QRect, QString> buttons[] = {
            {CDLG_GainCorrDisp::IdBack, QRect(5, 345, 70, 40), "CLOSE"},
            {CDLG_GainCorrDisp::IdTable, QRect(360, 345, 70, 40), "TABLE"},
            {CDLG_GainCorrDisp::IdPrint, QRect(715, 345, 70, 40), "PRINT"},
        };
        for (const auto& [id, rect, text] : buttons) {
            CSmallButton* b = dlg.Button(id);
            ASSERT_TRUE(b);
            EXPECT_EQ(b->geometry(), rect);
            EXPECT_EQ(b->text(), text);
            EXPECT_FALSE(b->image.isNull());
        }
        dlg.EndDialog(IDOK);
    }
}

TEST_F(GainCorrDialogs, TableDialogListsTheRowsAndFollowsTheArrowKeys)
{
    auto s = gaincorrtest::MakeSetup(6, 64, 2, false);
    gaincorrtest::Fill(*s, 64, [](int i) { return -0.25f * static_cast<float>(i); });
    // The instrument's main window: the whole 800 x 600 screen, no frame.
    MainWindow page;
    // Without a frame the page covers exactly 800 x 600, which gives the centred table its place:
    // (800 - 400) / 2 = 200 from the left and 0 from the top.
    page.setWindowFlag(Qt::FramelessWindowHint);
    page.setGeometry(0, 0, 800, 600);
    page.show();

    bool tableSeen = false;
    whenOpen<CDLG_GainCorrDisp>([&](CDLG_GainCorrDisp& disp) {
        EXPECT_TRUE(testsupport::OnlyThePageIsWithoutOwner(&page));
        whenOpen<CDLG_GainCorrTable>([&](CDLG_GainCorrTable& t) {
            tableSeen = true;
            EXPECT_TRUE(testsupport::OnlyThePageIsWithoutOwner(&page));
            EXPECT_EQ(t.parentWidget(), &disp);
            EXPECT_EQ(t.size(), QSize(400, 600));
            // Caption, frame and the list's last line on the screen.
            EXPECT_EQ(t.frameGeometry(), QRect(200, 0, 400, 600));
            EXPECT_FALSE(t.AllowMove()) << "the table stays where it opened";
            // The setup is live, yet the table's caption names the extender, unlike the display's
            // caption for a live setup.
            EXPECT_EQ(t.GetWindowText(), "Gain Correction Table   Element extender - VTL");
            QTableWidget* list = t.List();
            EXPECT_EQ(list->geometry(), QRect(5, 5, 380, 515));
            EXPECT_EQ(list->columnWidth(0), 178);
            EXPECT_EQ(list->columnWidth(1), 178);
            EXPECT_EQ(list->horizontalHeaderItem(0)->text(), "Element");
            EXPECT_EQ(list->horizontalHeaderItem(1)->text(), "Gain");
            ASSERT_EQ(list->rowCount(), 64);
            // List rows count from 0, so row 5 is element 6. Through VTL it belongs to the second
            // group of four and shows entry 1, -0.25 dB.
            EXPECT_EQ(list->item(5, 1)->text(), "-0.25 dB");
            EXPECT_EQ(list->item(5, 1)->textAlignment(), int(Qt::AlignCenter));
            EXPECT_EQ(t.CloseButton()->geometry(), QRect(140, 525, 110, 40));

            key(t, KEYPAD_UP);   // nothing selected: nothing happens
            EXPECT_TRUE(list->selectedRanges().isEmpty());
            // The last row but one: the first Down reaches the end and the second shows that the
            // selection stops there.
            list->selectRow(62);
            key(t, KEYPAD_DOWN);
            EXPECT_EQ(list->currentRow(), 63);
            key(t, KEYPAD_DOWN);   // the last row stays
            EXPECT_EQ(list->selectedRanges().first().topRow(), 63);
            key(t, KEYPAD_UP);
            EXPECT_EQ(list->selectedRanges().first().topRow(), 62);
            key(t, KEYPAD_ENTER);
            EXPECT_FALSE(t.isVisible());
            // Posted rather than sent, so that the display gets its Esc on a later pass of the
            // event loop, after this handler has returned.
            QTimer::singleShot(0, [&disp] { key(disp, KEYPAD_ESC); });
        });
        // The click doesn't return until the table has closed, so the handler for the table has to
        // be registered before it.
        QTest::mouseClick(disp.Button(CDLG_GainCorrDisp::IdTable), Qt::LeftButton);
    });
    views::RunGainCorrDisplay(&page, s.get());
    // The table's expectations sit in a nested handler that would be skipped silently if the table
    // never opened; the flag turns that into a failure.
    EXPECT_TRUE(tableSeen);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The dialogs changed nothing of the table.
    EXPECT_EQ(s->GetGainCorrection()->count(), 64);
    EXPECT_EQ(s->GetGainCorrection()->ValueAt(5), -1.25f);
}

} // namespace
