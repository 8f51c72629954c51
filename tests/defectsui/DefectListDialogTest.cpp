/*
 * Checks the defect list's cell texts and sorting, its dialog, and the editor for one defect's
 * box. The text tests call plain functions on records made by rec; the list dialog's tests go
 * through DialogFixture, whose Run opens the dialog on a copy of the caller's list and lets a
 * callback act inside the modal loop. That callback has to end the dialog, since Run returns only
 * then. What the caller's list holds afterwards shows whether the edits were handed back.
 */
#include "cscan/ScanVolume.h"
#include "defects/DefectRecord.h"
#include "defectsui/CDLG_DefectsMove.h"
#include "defectsui/CDLG_DefectsView.h"
#include "defectsui/DefectListText.h"
#include "platform/Messages.h"
#include "platform/RegKey.h"
#include "platform/RegistryStore.h"
#include "common/MeasUnit.h"
#include "support/DrawnText.h"
#include "support/TestSupport.h"
#include "ui/CSmallButton.h"
#include "ui/DlgItem.h"
#include "views/CCTL_DefectsView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QMessageBox>
#include <QTableWidget>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// The length extent follows from the two ends, so rec(4, 5, 15) has 10; width and depth are the
// same for every record made here.
DefectRecord rec(int number, int ls, int le, float area = 0.0f, int edited = 0)
{
    DefectRecord r;
    r.number = number;
    r.lengthStart = std::int16_t(ls);
    r.lengthEnd = std::int16_t(le);
    r.lengthExtent = std::int16_t(le - ls);
    r.widthStart = 1;
    r.widthEnd = 3;
    r.widthExtent = 2;
    r.depthStart = 2;
    r.depthEnd = 4;
    r.area = area;
    r.edited = edited;
    return r;
}

// Answers the next question box with the given button.
struct Answer
{
    QTimer poll;
    bool seen = false;
    QString text;
    // Polling starts at once, so the object has to exist before the call that opens the box: that
    // call blocks, and the timer then fires inside the box's own event loop.
    explicit Answer(QMessageBox::StandardButton button)
    {
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [this, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Until the question appears, the active modal widget may be the list dialog, for
            // which the cast gives null; polling then simply goes on.
            if (!box || !box->isVisible())
                return;
            // Stopped before the click, so one Answer deals with one box and a later box is left
            // alone.
            poll.stop();
            seen = true;
            text = box->text();
            if (QAbstractButton* b = box->button(button))
                b->click();
        });
        poll.start();
    }
};

// A scan of rows x columns x depth cells of 1 mm without echo, a strong
// cell where asked, and the dialog over it with images for the map.
struct DialogFixture
{
    ScanVolume volume;
    cscan::ScanImages images;
    DefectList caller;
    // Declared after volume, images and caller, and so destroyed before them: the dialog is
    // created on this page and holds pointers to all three.
    std::unique_ptr<QWidget> page;
    CDLG_DefectsView* dialog = nullptr;

    void Volume(int rows, int columns, int depth)
    {
        volume.rows = std::int16_t(rows);
        volume.columns = std::int16_t(columns);
        volume.depthCells = std::int16_t(depth);
        volume.stepX = volume.stepY = volume.stepDepth = 1.0f;
        volume.extentX = float(rows);
        volume.extentY = float(columns);
        volume.extentDepth = float(depth);
        volume.cells.assign(std::size_t(rows) * columns * depth, ScanVolume::NoEcho);
        // The depth index runs fastest, then the column, then the row: with 20 x 10 x 5 cells this
        // is 1 * 10 * 5 + 1 * 5 = 55.
        volume.cells[std::size_t(1) * columns * depth + std::size_t(1) * depth] = 10;   // row 1, column 1, depth 0
        images.stride = 400;
        images.height = 100;
        images.stripHeight = 60;
        images.amplitude.assign(400 * 100, 1);
        images.distance = images.amplitude;
        images.depthStrip.assign(400 * 60, 1);
    }

    // Runs the dialog; `during` acts on it while it is open.
    int Run(std::function<void()> during)
    {
        page = std::make_unique<QWidget>();
        page->resize(1024, 700);
        page->show();
        dialog = new CDLG_DefectsView(page.get());
        dialog->volume = &volume;
        dialog->callerList = &caller;
        dialog->Map()->images = &images;
        dialog->Map()->imageWidth = images.stride;
        dialog->Map()->amplitudeTable = dialog->Map()->distanceTable = dialog->Map()->stripTable =
            QVector<QRgb>(256, qRgb(80, 80, 80));
        dialog->CopyDefectsIn(caller);
        int result = -1;
        // Queued here but run by the loop that DoModal starts, once the dialog is open. The
        // captured references stay valid because DoModal blocks until the dialog has ended.
        QTimer::singleShot(0, [&] { during(); });
        result = dialog->DoModal();
        return result;
    }

    QString Cell(int row, int column) const { return dialog->Table()->item(row, column)->text(); }
    std::vector<QString> Column0() const
    {
        std::vector<QString> out;
        for (int r = 0; r < dialog->Table()->rowCount(); ++r)
            out.push_back(Cell(r, 0));
        return out;
    }
};

class DefectListDialog : public ::testing::Test
{
protected:
    // The dialog stores its settings in the registry; without this reset, those changed by one
    // test would be another's defaults.
    void SetUp() override { platform::RegistryStore::current().resetToMemory(); }
};

} // namespace

TEST(DefectListText, ColumnsInBothUnits)
{
    ScanVolume v;
    v.stepX = 2.0f;
    v.stepY = 0.5f;
    v.stepDepth = 0.25f;
    v.originDepth = 1.0f;
    DefectRecord r = rec(4, 5, 15, 250.0f, 1);
    r.status = 1;
    EXPECT_EQ(defectsui::CellText(r, 0, v, false), "4*");
    // An extent of 10 cells of 2.0 gives 20.0. The inch call below expects the same number, so the
    // steps already count as being in the unit shown.
    EXPECT_EQ(defectsui::CellText(r, 2, v, false).left(5), "20.0 ");
    EXPECT_EQ(defectsui::CellText(r, 4, v, false), QString::fromUtf8("2.5 cm²"));
    r.area = 300.0f;
    EXPECT_EQ(defectsui::CellText(r, 4, v, false), QString::fromUtf8("3 cm²"));
    EXPECT_EQ(defectsui::CellText(r, 9, v, false).left(4), "0.5 ");   // widths from the volume's origin
    // Depth start 2 * 0.25 plus the origin 1.0.
    EXPECT_EQ(defectsui::CellText(r, 11, v, false).left(4), "1.5 ");  // depths from its depth origin
    // Inches: one decimal for lengths, two for widths, areas at least 0.001.
    EXPECT_EQ(defectsui::CellText(r, 2, v, true).left(5), "20.0 ");
    EXPECT_EQ(defectsui::CellText(r, 3, v, true).left(5), "1.00 ");
    // With three decimals this area would round to 0, so the smallest value that can be shown
    // takes its place.
    r.area = 0.0004f;
    EXPECT_EQ(defectsui::CellText(r, 4, v, true), QString::fromUtf8("0.001 in²"));
    r.edited = 0;
    EXPECT_EQ(defectsui::CellText(r, 0, v, true), "4");
    EXPECT_EQ(defectsui::NextStatus(0), 1);
    EXPECT_EQ(defectsui::NextStatus(1), 2);
    EXPECT_EQ(defectsui::NextStatus(2), 0);
}

TEST(DefectListText, SortingIsStableAndStrict)
{
    std::vector<DefectRecord> recs{rec(1, 0, 5, 3.0f), rec(2, 0, 5, 1.0f), rec(3, 0, 9, 3.0f), rec(4, 0, 5, 2.0f)};
    // A NaN compares false with every number, which breaks the strict order a sort relies on
    // unless SortRows gives it a place of its own.
    recs[2].area = std::nanf("");
    std::vector<const DefectRecord*> rows;
    for (auto& r : recs)
        rows.push_back(&r);
    auto numbers = [&] {
        std::vector<int> n;
        for (auto* r : rows)
            n.push_back(r->number);
        return n;
    };
    defectsui::SortRows(rows, 2, false);   // extent descending, equal extents keep their order
    EXPECT_EQ(numbers(), (std::vector<int>{3, 1, 2, 4}));
    // Goes on from the order 3, 1, 2, 4. Merely reversing it would give 4, 2, 1, 3; instead the
    // equal extents stay as 1, 2, 4 and the longest moves last.
    defectsui::SortRows(rows, 2, true);
    EXPECT_EQ(numbers(), (std::vector<int>{1, 2, 4, 3}));
    defectsui::SortRows(rows, 4, true);    // the value that is no number first
    EXPECT_EQ(numbers(), (std::vector<int>{3, 2, 4, 1}));
}

TEST_F(DefectListDialog, DetectionAtOpeningOnlyBelowTheCellLimitAndWithoutAList)
{
    struct Case { int rows, columns, depth; bool withList; int expectedRows; };
    // 9 * 11111 = 99999 cells are still searched, and the one strong cell gives one row; 10 *
    // 10000 = 100000 are not, and the list stays empty. The third case is small enough as well,
    // but there the given defect must stand instead of a search.
    const Case cases[] = {{9, 11111, 1, false, 1}, {10, 10000, 1, false, 0}, {9, 11111, 1, true, 1}};
    for (const Case& c : cases) {
        DialogFixture f;
        f.Volume(c.rows, c.columns, c.depth);
        if (c.withList)
            f.caller.Append(std::make_unique<DefectRecord>(rec(1, 2, 3)));
        int rows = -1;
        QString first;
        f.Run([&] {
            // Read while the dialog is open. Column 7 is the length start: the given defect begins
            // at row 2, the strong cell lies in row 1.
            rows = f.dialog->Table()->rowCount();
            if (rows > 0)
                first = f.Cell(0, 7);
            f.dialog->OnClose();
        });
        EXPECT_EQ(rows, c.expectedRows) << c.rows * c.columns * c.depth;
        if (c.withList) {
            EXPECT_TRUE(first.startsWith("2.0 ")) << first.toStdString();   // the given defect, not a detected one
        }
    }
}

TEST_F(DefectListDialog, ButtonsShowTheirWholeTexts)
{
    ASSERT_TRUE(testsupport::LoadEnglish());
    DialogFixture f;
    f.Volume(20, 10, 5);
    f.Run([&] {
        for (int id : {CDLG_DefectsView::AddManualId, CDLG_DefectsView::RecalculateId, CDLG_DefectsView::DeleteAllId,
                       CDLG_DefectsView::PrintAllId, CDLG_DefectsView::ExportId, CDLG_DefectsView::CloseId}) {
            auto* button = dynamic_cast<CSmallButton*>(ui::GetDlgItem(f.dialog, id));
            ASSERT_NE(button, nullptr) << id;
            EXPECT_TRUE(testsupport::ShowsWholeText(button));
        }
        f.dialog->OnClose();
    });
}

TEST_F(DefectListDialog, CloseAndEscHandBackCancelDoesNot)
{
    // The first three ways must return IDOK with the new status in the caller's list, the last one
    // IDCANCEL with the old status. Each needs its own fixture, as a run ends the dialog.
    for (int way = 0; way < 4; ++way) {
        DialogFixture f;
        f.Volume(20, 10, 5);
        f.caller.Append(std::make_unique<DefectRecord>(rec(1, 2, 3)));
        f.caller.Append(std::make_unique<DefectRecord>(rec(2, 5, 8)));
        const int result = f.Run([&] {
            f.dialog->Table()->selectRow(0);
            f.dialog->OnSetStatus();
            const HWND h = f.dialog->GetSafeHwnd();
            switch (way) {
            case 0: f.dialog->OnClose(); break;
            case 1: platform::SendMessage(h, WM_KEYPAD_KEY, 17); break;
            case 2: platform::SendMessage(h, WM_CLOSE_WORKER); break;
            default: f.dialog->reject(); break;
            }
        });
        ASSERT_EQ(f.caller.count(), 2) << way;
        EXPECT_EQ(f.caller.head()->status, way < 3 ? 1 : 0) << way;
        EXPECT_EQ(result, way < 3 ? IDOK : IDCANCEL) << way;
    }
}

TEST_F(DefectListDialog, SortSelectDeleteAndSettings)
{
    DialogFixture f;
    f.Volume(40, 10, 5);
    // The extents are 3, 1, 3, 1, so sorting by extent meets ties in both groups; only defect 2 is
    // marked edited.
    for (int i = 1; i <= 4; ++i)
        f.caller.Append(std::make_unique<DefectRecord>(rec(i, 2 * i, 2 * i + (i % 2 ? 3 : 1), 0.0f, i == 2)));
    std::vector<QString> afterNumberClick, afterExtentClick, afterDelete;
    bool controlsAfterDelete = true, controlsWithSelection = false;
    int mapSelection = 0, mapSelectionAfterDelete = 0;
    Answer* yes = nullptr;
    f.Run([&] {
        CDLG_DefectsView& d = *f.dialog;
        EXPECT_EQ(f.Column0(), (std::vector<QString>{"1", "2*", "3", "4"}));
        // The clicks in these tests follow one rule: the column already sorted by turns the
        // direction, another column keeps it. Opening counts as column 0 descending, although the
        // rows stand in list order, so column 2 starts descending while a first click on column 0
        // gives ascending.
        d.OnHeaderClicked(2);   // first click on another column: descending, equal extents in place
        afterExtentClick = f.Column0();
        d.OnHeaderClicked(2);   // again: ascending
        d.OnHeaderClicked(0);   // the direction carries over to the next column
        afterNumberClick = f.Column0();
        // Selecting a row selects on the map and enables the controls.
        d.Table()->selectRow(3);
        // Row 3 holds defect 4 here, so the expected 4 shows that the map gets the defect's
        // number, not the row.
        mapSelection = d.Map()->GetSelectedDefect();
        controlsWithSelection = d.GetDlgItem(CDLG_DefectsView::DeleteId)->isEnabled();
        // The map's click selects the row of that number.
        platform::SendMessage(d.GetSafeHwnd(), WM_CSCAN_NOTIFY, 1, 3);
        // Has to exist before OnDelete, which blocks on its question; deleted once Run is over.
        yes = new Answer(QMessageBox::Yes);
        d.OnDelete();   // defect 3 goes, the others are renumbered
        afterDelete = f.Column0();
        controlsAfterDelete = d.GetDlgItem(CDLG_DefectsView::DeleteId)->isEnabled()
                              || d.GetDlgItem(CDLG_DefectsView::SetStatusId)->isEnabled();
        mapSelectionAfterDelete = d.Map()->GetSelectedDefect();
        // Settings: their defaults, then changed for the next opening.
        EXPECT_EQ(d.findChildren<QComboBox*>().at(0)->currentIndex(), 1);
        // These defaults hold because SetUp cleared the stored settings. The two combo boxes are
        // told apart only by their order among the children.
        EXPECT_EQ(d.findChildren<QComboBox*>().at(1)->currentIndex(), 3);
        EXPECT_TRUE(d.findChild<QCheckBox*>()->isChecked());
        d.findChildren<QComboBox*>().at(0)->setCurrentIndex(4);
        d.findChild<QCheckBox*>()->setChecked(false);
        d.OnClose();
    });
    delete yes;
    EXPECT_EQ(afterNumberClick, (std::vector<QString>{"1", "2*", "3", "4"}));
    EXPECT_EQ(afterExtentClick, (std::vector<QString>{"1", "3", "2*", "4"}));
    EXPECT_EQ(mapSelection, 4);
    EXPECT_TRUE(controlsWithSelection);
    EXPECT_EQ(afterDelete.size(), 3u);
    EXPECT_FALSE(controlsAfterDelete);
    EXPECT_EQ(mapSelectionAfterDelete, -1);
    ASSERT_EQ(f.caller.count(), 3);
    std::vector<int> numbers;
    for (const DefectRecord& r : f.caller)
        numbers.push_back(r.number);
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3}));

    platform::RegKey key;
    ASSERT_TRUE(key.open(QString::fromUtf16(app::ProductKeyPath()) + "\\DefectsViewParams"));
    // A value neither query is expected to return, so one that leaves v unset is noticed.
    DWORD v = 9;
    EXPECT_EQ(key.queryDWord(u"PenColorSel", v), platform::RegStatus::Ok);
    EXPECT_EQ(v, 4u);
    EXPECT_EQ(key.queryDWord(u"ShowLabels", v), platform::RegStatus::Ok);
    EXPECT_EQ(v, 0u);
}

TEST_F(DefectListDialog, TouchesOnAColumnHeadingSortTheList)
{
    DialogFixture f;
    f.Volume(40, 10, 5);
    f.caller.Append(std::make_unique<DefectRecord>(rec(1, 2, 5)));
    f.caller.Append(std::make_unique<DefectRecord>(rec(2, 8, 12)));
    std::vector<QString> afterOne, afterTwo;
    f.Run([&] {
        QHeaderView* header = f.dialog->Table()->horizontalHeader();
        // The middle of the heading, clear of the edges where the mouse would resize the column,
        // in the coordinates of the viewport that receives the click.
        const QPoint number(header->sectionViewportPosition(0) + header->sectionSize(0) / 2, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, number);
        // The click is handled before mouseClick returns. The list already starts as 1, 2, so it
        // is the second click that proves the sorting.
        afterOne = f.Column0();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, number);
        afterTwo = f.Column0();
        f.dialog->OnClose();
    });
    EXPECT_EQ(afterOne, (std::vector<QString>{"1", "2"}));
    EXPECT_EQ(afterTwo, (std::vector<QString>{"2", "1"}));
}

TEST_F(DefectListDialog, DeleteAllNeedsYesAndManualEntryAddsARow)
{
    DialogFixture f;
    f.Volume(40, 10, 5);
    f.caller.Append(std::make_unique<DefectRecord>(rec(1, 2, 5)));
    f.caller.Append(std::make_unique<DefectRecord>(rec(2, 8, 12)));
    int rowsAfterNo = -1, rowsAfterYes = -1, rowsAfterManual = -1;
    QString manualNumber;
    f.Run([&] {
        CDLG_DefectsView& d = *f.dialog;
        d.OnHeaderClicked(0);   // first click on the number column: ascending
        EXPECT_EQ(f.Column0(), (std::vector<QString>{"1", "2"}));
        d.OnHeaderClicked(0);
        EXPECT_EQ(f.Column0(), (std::vector<QString>{"2", "1"}));
        {
            // Scoped so that its timer is gone before the next question, which it could otherwise
            // answer with No.
            Answer no(QMessageBox::No);
            d.OnDeleteAll();
        }
        rowsAfterNo = d.Table()->rowCount();
        {
            Answer yes(QMessageBox::Yes);
            d.OnDeleteAll();
        }
        rowsAfterYes = d.Table()->rowCount();
        // A box handed over by the map becomes defect 1, edited, selected.
        auto* box = new DefectRecord(rec(0, 3, 6));
        box->edited = 1;
        // The pointer travels in the message and the dialog takes the record over, so it is
        // allocated with new and not deleted here. Its number 0 becomes 1 in the emptied list.
        platform::SendMessage(d.GetSafeHwnd(), WM_CSCAN_NOTIFY, 2, reinterpret_cast<LPARAM>(box));
        rowsAfterManual = d.Table()->rowCount();
        manualNumber = f.Cell(0, 0);
        d.OnClose();
    });
    EXPECT_EQ(rowsAfterNo, 2);
    EXPECT_EQ(rowsAfterYes, 0);
    EXPECT_EQ(rowsAfterManual, 1);
    EXPECT_EQ(manualNumber, "1*");
    ASSERT_EQ(f.caller.count(), 1);
    EXPECT_EQ(f.caller.head()->lengthStart, 3);
}

TEST_F(DefectListDialog, BoxEditorEnterWithoutAChangeStillMarksTheDefectEdited)
{
    DialogFixture f;
    f.Volume(40, 10, 5);
    DefectRecord r = rec(1, 2, 5);
    CDLG_DefectsMove editor;
    editor.volume = &f.volume;
    editor.record = &r;
    int touchedSelection = -1;
    float stepAfterTouch = 0.0f;
    defectsui::BoxIndices afterStrayChange;
    QTimer::singleShot(0, [&] {
        const HWND h = editor.GetSafeHwnd();
        // A touch selects without toggling the step.
        platform::SendMessage(h, WM_PARAM_CONTROL_TOUCHED, 3);
        touchedSelection = editor.Selected();
        // Still the 5 mm a parameter starts with; a toggled step would read differently.
        stepAfterTouch = editor.Param(3).GetStep();
        // A change of no parameter of the box moves nothing.
        platform::SendMessage(h, WM_PARAM_CHANGED, 9);
        // The box has parameters 0 to 5, so 9 matches none and the indices must be those of the
        // untouched record.
        afterStrayChange = editor.Box();
        platform::SendMessage(h, WM_KEYPAD_KEY, KEYPAD_ENTER);
    });
    EXPECT_EQ(editor.DoModal(), IDOK);
    EXPECT_EQ(touchedSelection, 3);
    EXPECT_FLOAT_EQ(stepAfterTouch, 5.0f);
    EXPECT_EQ(afterStrayChange, defectsui::BoxIndices::Of(rec(1, 2, 5)));
    // Enter counts as applying the box even when no index differs: the mark and its star appear,
    // while the length stays 2 to 5.
    EXPECT_EQ(r.edited, 1);
    EXPECT_EQ(defectsui::BoxIndices::Of(r), defectsui::BoxIndices::Of(rec(1, 2, 5)));
    EXPECT_EQ(defectsui::NumberText(r), "1*");
}
