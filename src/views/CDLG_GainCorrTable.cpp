/*
 * Lists a setup's gain-correction rows in a two-column, read-only table inside a modal dialog.
 * OnInitDialog lays out the list, fills it from the setup and then takes over the keypad. The list
 * never takes keyboard focus, so keypad messages move the selection through moveSelection or end
 * the dialog through OnClose. Without a setup the list simply stays empty.
 */
#include "views/CDLG_GainCorrTable.h"

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "platform/Messages.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CProbeStraight.h"
#include "ui/CSmallButton.h"
#include "ui/TouchImages.h"
#include "views/GainCorrReport.h"
#include "views/ViewDrawing.h"

#include <QHeaderView>
#include <QTableWidget>

namespace {

// The corners are inclusive, so the list is 380 pixels wide; two columns of 178 take 356 and leave
// 24 for the frame and a scroll bar.
constexpr QRect ListRect(QPoint(5, 5), QPoint(384, 519));
constexpr QRect CloseRect(QPoint(140, 525), QPoint(249, 564));
constexpr int TextClose = 97;
constexpr int TextElement = 274;
constexpr int TextGain = 275;
constexpr int TextTitle = 570;
constexpr int TextExtender = 964;

// Serves header and body cells alike. The flags leave out editing, and the table widget owns the
// item once it has been set.
QTableWidgetItem* cellItem(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

} // namespace

CDLG_GainCorrTable::CDLG_GainCorrTable(QWidget* parent)
    : CDialogNC(parent)
    , m_list(new QTableWidget(Client()))
    , m_close(new CSmallButton(Client(), IdClose))
{
    m_list->setObjectName(QStringLiteral("1354"));
    OnCommand(IdClose, [this](WORD) { OnClose(); });
    OnMessage(WM_KEYPAD_KEY, [this](WPARAM k, LPARAM l) { return OnKeypadKey(k, l); });
}

BOOL CDLG_GainCorrTable::OnInitDialog()
{
    CDialogNC::OnInitDialog();
    CenterOnMainWindow(Width, Height, PositionLocked);
    // The columns must exist before FillList runs, since QTableWidget does not store an item
    // placed outside its rows and columns.
    LayoutControls();
    FillList();
    QString caption = LangText(TextTitle);
    const CProbeStraight* probe = m_setup ? m_setup->GetProbe() : nullptr;
    if (probe && probe->GetExtenderType() != 0)
        caption += QStringLiteral("   ") + LangText(TextExtender) + QStringLiteral(" - ") +
                   GetExtenderName(probe->GetExtenderType());
    SetWindowText(caption);
    g_windows.keyTargetWnd = GetSafeHwnd();
    return TRUE;
}

void CDLG_GainCorrTable::LayoutControls()
{
    // The shared font may not have been created, in which case an 8 point one is used.
    m_list->setFont(g_fonts.fontRegular ? *g_fonts.fontRegular : views::UiFont(8, false));
    m_list->setGeometry(ListRect);
    m_list->setColumnCount(2);
    m_list->setHorizontalHeaderItem(0, cellItem(LangText(TextElement)));
    m_list->setHorizontalHeaderItem(1, cellItem(LangText(TextGain)));
    m_list->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_list->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    m_list->setColumnWidth(0, ColumnWidth);
    m_list->setColumnWidth(1, ColumnWidth);
    m_list->verticalHeader()->hide();
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setShowGrid(true);
    m_list->setFocusPolicy(Qt::NoFocus);

    m_close->setGeometry(CloseRect);
    m_close->SetImage(ui::TouchIcon(212), 14, 14);
    m_close->SetWindowText(LangText(TextClose));
    m_close->RebuildImages();
    m_close->update();
}

void CDLG_GainCorrTable::FillList()
{
    // Dropping all rows first deletes the old items, so a repeated call starts clean and a null
    // setup leaves no stale rows.
    m_list->setRowCount(0);
    if (!m_setup)
        return;
    const std::vector<views::GainCorrTableRow> rows = views::GainCorrTableRows(*m_setup);
    m_list->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const views::GainCorrTableRow& row = rows[static_cast<size_t>(r)];
        m_list->setItem(r, 0, cellItem(row.element));
        m_list->setItem(r, 1, cellItem(row.value));
    }
}

// Moves the selected row by delta without wrapping: from row 0, a delta of -1 gives -1 and nothing
// changes. With no row selected there is no starting point, so the keys do nothing until one has
// been picked.
void CDLG_GainCorrTable::moveSelection(int delta)
{
    const QList<QTableWidgetSelectionRange> ranges = m_list->selectedRanges();
    if (ranges.isEmpty())
        return;
    const int row = ranges.first().topRow() + delta;
    if (row < 0 || row >= m_list->rowCount())
        return;
    m_list->selectRow(row);
    m_list->scrollToItem(m_list->item(row, 0));
}

void CDLG_GainCorrTable::OnClose()
{
    if (m_closing)
        return;
    m_closing = true;
    // OnKeypadKey tests this button's state before closing, so disabling it also stops the keypad
    // path.
    m_close->setEnabled(false);
    setEnabled(false);
    EndDialog(IDOK);
}

LRESULT CDLG_GainCorrTable::OnKeypadKey(WPARAM key, LPARAM)
{
    switch (key) {
    case KEYPAD_UP: moveSelection(-1); break;
    case KEYPAD_DOWN: moveSelection(1); break;
    case KEYPAD_ESC:
    case KEYPAD_ENTER:
        if (m_close->isEnabled())
            OnClose();
        break;
    default: break;
    }
    return 0;
}
