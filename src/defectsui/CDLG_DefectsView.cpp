/*
 * Runs the defect list dialog, where a table, a map and the buttons work on the one list held by
 * m_evaluator. Opening lays out the controls, loads the view settings, prepares the evaluator,
 * detects defects if needed and then fills map and table. Table cells carry record addresses, so
 * rows must be removed or rebuilt when records are deleted. m_filling mutes the table's selection
 * signal while code changes the rows. OnClose saves the settings and copies the list to the
 * caller; OnCancel does neither.
 */
#include "defectsui/CDLG_DefectsView.h"

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "common/MeasUnit.h"
#include "common/ShowMessage.h"
#include "cscan/ScanVolume.h"
#include "defectsui/CDLG_DefectsMove.h"
#include "defectsui/DefectIcons.h"
#include "defectsui/DefectListText.h"
#include "defectsui/DefectReports.h"
#include "defectsui/DefectSheet.h"
#include "common/FileHelpers.h"
#include "common/Globals.h"
#include "palette/CColorRepresentation.h"
#include "report/CPrinter.h"
#include "report/XlsxSheet.h"
#include "ui/CFileDialogEx.h"
#include "ui/ReportTarget.h"
#include "platform/Messages.h"
#include "platform/RegKey.h"
#include "setup/CInstrumentSetup.h"
#include "ui/CDLG_GrayDlg.h"
#include "ui/CSmallButton.h"
#include "ui/TouchImages.h"
#include "ui/TouchStyle.h"
#include "ui/WaitCursor.h"
#include "views/CCTL_DefectsView.h"
#include "views/CDLG_3DView.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QRadioButton>
#include <QTableWidget>

#include <algorithm>
#include <memory>

namespace {

constexpr int TextCaption = 628;
constexpr int TextDeleteOne = 737;
constexpr int TextDeleteAll = 738;
constexpr int HeaderTexts[defectsui::ColumnCount] = {636, 687, 169, 190, 606, 607, 608, 613, 614, 611, 612, 609, 610};

// The text is a language text number. The rectangle goes through QRect's four-number constructor,
// so {5, 195, 80, 40} is a button 80 wide and 40 high at (5, 195). The enabled flag is the state
// before a row is selected.
struct ButtonSpec { int id; int text; QRect rect; bool enabled; };
// Rectangles as left, top, right, bottom in the client area.
const ButtonSpec Buttons[] = {
    {CDLG_DefectsView::AddManualId, 728, {5, 195, 80, 40}, true},
    {CDLG_DefectsView::DeleteAllId, 683, {5, 240, 80, 40}, true},
    {CDLG_DefectsView::RecalculateId, 684, {5, 285, 80, 40}, true},
    {CDLG_DefectsView::PrintAllId, 511, {5, 330, 80, 40}, true},
    {CDLG_DefectsView::ExportId, 237, {5, 375, 80, 40}, true},
    {CDLG_DefectsView::CloseId, 97, {5, 525, 80, 40}, true},
    {CDLG_DefectsView::SetStatusId, 686, {95, 206, 108, 35}, false},
    {CDLG_DefectsView::MoveId, 618, {95, 243, 108, 35}, false},
    {CDLG_DefectsView::View3DId, 340, {95, 280, 108, 35}, false},
    {CDLG_DefectsView::PrintSelId, 100, {95, 317, 108, 35}, false},
    {CDLG_DefectsView::DeleteId, 420, {95, 354, 108, 35}, false},
};
// Of the selection controls only these work here yet.
constexpr int WorkingSelectionControls[] = {CDLG_DefectsView::SetStatusId, CDLG_DefectsView::MoveId,
                                           CDLG_DefectsView::View3DId, CDLG_DefectsView::DeleteId,
                                           CDLG_DefectsView::PrintSelId};

// The buttons' pictures and their drawn sizes.
struct IconSpec { int id; int icon; int width; int height; };
// Looked up by control id, so the order is free here, unlike in Buttons, whose positions match
// m_buttons.
const IconSpec Icons[] = {
    {CDLG_DefectsView::AddManualId, 172, 15, 15}, {CDLG_DefectsView::DeleteAllId, 277, 13, 16},
    {CDLG_DefectsView::RecalculateId, 334, 15, 16}, {CDLG_DefectsView::PrintAllId, 222, 16, 14},
    {CDLG_DefectsView::ExportId, 335, 15, 15},     {CDLG_DefectsView::CloseId, 212, 14, 14},
    {CDLG_DefectsView::SetStatusId, 331, 16, 16},  {CDLG_DefectsView::MoveId, 330, 16, 16},
    {CDLG_DefectsView::View3DId, 329, 13, 14},     {CDLG_DefectsView::PrintSelId, 222, 16, 14},
    {CDLG_DefectsView::DeleteId, 332, 15, 12},
};

QIcon iconOf(int id)
{
    // The defect dialogs' own picture wins; a number without one falls back to the common touch
    // icons.
    const QIcon own = defectsui::DefectIcon(id);
    return own.isNull() ? ui::TouchIcon(id) : own;
}

// Group boxes and labels: bold, navy on the page's background.
// SELECTED DEFECT (1164), FRAME COLOR (1163), MAPPING (1162).
constexpr int GroupTexts[] = {685, 630, 365};
// Built from two corner points, both inside the rectangle: the first box is 118 wide (90..207) and
// 205 high (190..394).
const QRect GroupRects[] = {QRect(QPoint(90, 190), QPoint(207, 394)), QRect(QPoint(90, 395), QPoint(207, 509)),
                            QRect(QPoint(90, 512), QPoint(207, 564))};
const QString NavyText = QStringLiteral("color: rgb(0,0,128); background: transparent;");
constexpr int TextMoreThanTenPages = 951;
constexpr int TextExported = 827;
constexpr int TextNotExported = 828;
constexpr int TextSpreadsheet = 9800;
constexpr int TextFile = 124;
const QString Caption = QStringLiteral("TARVEN Kelmora");

CDLG_DefectsView::ReportTargetChooser& targetChooserSlot()
{
    // One chooser is shared by all dialogs of this class. It starts empty, which makes
    // chooseTarget ask the operator.
    static CDLG_DefectsView::ReportTargetChooser chooser;
    return chooser;
}

CDLG_DefectsView::ReportOutput& outputSlot()
{
    static CDLG_DefectsView::ReportOutput output;
    return output;
}

const ScanVolume& geometryOf(const ScanVolume* v)
{
    static const ScanVolume none;
    return v ? *v : none;
}

QString settingsKey()
{
    return QString::fromUtf16(app::ProductKeyPath()) + QStringLiteral("\\DefectsViewParams");
}

} // namespace

CDLG_DefectsView::CDLG_DefectsView(QWidget* parent)
    : CDialogNC(parent)
{
    QWidget* c = Client();
    m_table = new QTableWidget(c);
    m_map = new CCTL_DefectsView(c);
    // Buttons[i] and m_buttons[i] belong together; LayoutControls relies on the same index for
    // place, text and state.
    for (std::size_t i = 0; i < std::size(Buttons); ++i)
        m_buttons[i] = new CSmallButton(c, Buttons[i].id);
    m_selectedPen = new QComboBox(c);
    m_unselectedPen = new QComboBox(c);
    m_showLabels = new QCheckBox(c);
    m_amplitude = new QRadioButton(c);
    m_distance = new QRadioButton(c);
    for (QGroupBox*& g : m_groups) {
        // The boxes are siblings of the controls they frame and are created after them, so without
        // lower() they would lie on top.
        g = new QGroupBox(c);
        g->lower();
    }
    for (QLabel*& l : m_penLabels)
        l = new QLabel(c);

    OnCommand(AddManualId, [this](WORD) { OnAddManual(); });
    OnCommand(DeleteAllId, [this](WORD) { OnDeleteAll(); });
    OnCommand(RecalculateId, [this](WORD) { OnRecalculate(); });
    OnCommand(CloseId, [this](WORD) { OnClose(); });
    OnCommand(SetStatusId, [this](WORD) { OnSetStatus(); });
    OnCommand(DeleteId, [this](WORD) { OnDelete(); });
    OnCommand(MoveId, [this](WORD) { OnMove(); });
    OnCommand(View3DId, [this](WORD) { On3DView(); });
    OnCommand(PrintSelId, [this](WORD) { PrintSelected(); });
    OnCommand(PrintAllId, [this](WORD) { PrintAll(); });
    OnCommand(ExportId, [this](WORD) { OnExportToExcel(); });
    OnMessage(WM_CSCAN_NOTIFY, [this](WPARAM w, LPARAM l) { return OnMapNotify(w, l); });
    OnMessage(WM_KEYPAD_KEY, [this](WPARAM key, LPARAM) {
        if (key == 17)
            OnClose();
        else if (key == 12)
            OnExportToExcel();
        return LRESULT(0);
    });
    // Both close messages end in OnClose, so the list and the settings are kept just as with the
    // close button.
    OnMessage(WM_CLOSE_DEFERRED, [this](WPARAM, LPARAM) { OnClose(); return LRESULT(0); });
    OnMessage(WM_CLOSE_WORKER, [this](WPARAM, LPARAM) { OnClose(); return LRESULT(0); });

    QObject::connect(m_table->horizontalHeader(), &QHeaderView::sectionClicked, m_table,
                     [this](int column) { OnHeaderClicked(column); });
    // Qt sends this for changes made by code too, which is why the handler looks at m_filling.
    QObject::connect(m_table, &QTableWidget::itemSelectionChanged, m_table, [this] { OnRowSelectionChanged(); });
    // The combo box counts from 0 and the map's pens from 1: the five entries 0..4 become pens
    // 1..5.
    QObject::connect(m_selectedPen, &QComboBox::currentIndexChanged, m_map,
                     [this](int i) { m_map->SetSelectedPenColor(i + 1); });
    QObject::connect(m_unselectedPen, &QComboBox::currentIndexChanged, m_map,
                     [this](int i) { m_map->SetUnselectedPenColor(i + 1); });
    QObject::connect(m_showLabels, &QCheckBox::toggled, m_map, [this](bool on) { m_map->ShowLabels(on ? 1 : 0); });
    // Switching the mapping toggles both radio buttons, one off and one on. Acting on the one
    // switched on sets the view once.
    QObject::connect(m_amplitude, &QRadioButton::toggled, m_map, [this](bool on) {
        if (on)
            m_map->SetAmplitudeView(1);
    });
    QObject::connect(m_distance, &QRadioButton::toggled, m_map, [this](bool on) {
        if (on)
            m_map->SetAmplitudeView(0);
    });
}

CDLG_DefectsView::~CDLG_DefectsView() = default;

bool CDLG_DefectsView::Inch() const
{
    return m_setup && m_setup->IsInch();
}

void CDLG_DefectsView::CopyDefectsIn(const DefectList& list)
{
    DefectList& own = m_evaluator.list();
    // The own list is emptied before the copying starts, so the argument must not be the
    // evaluator's list itself.
    own.Clear();
    for (const DefectRecord& r : list) {
        auto copy = std::make_unique<DefectRecord>(r);
        copy->prev = copy->next = nullptr;
        own.Append(std::move(copy));
    }
}

void CDLG_DefectsView::CopyDefectsOut()
{
    // A deep copy: the caller's former records are deleted, and pointers to them end here. The
    // dialog's own records stay with the evaluator.
    if (callerList)
        *callerList = m_evaluator.list();
}

void CDLG_DefectsView::LayoutControls()
{
    const QWidget* c = Client();
    // The sizes below are held at 10 or more, so a very small client area does not give the table
    // or the map a negative size.
    const int w = c->width(), h = c->height();
    m_table->setGeometry(5, 0, std::max(10, w - 10), 189);
    m_map->setGeometry(210, 190, std::max(10, w - 215), std::max(10, h - 195));
    for (std::size_t i = 0; i < std::size(Buttons); ++i) {
        m_buttons[i]->setGeometry(Buttons[i].rect);
        m_buttons[i]->SetWindowText(LangText(Buttons[i].text));
        m_buttons[i]->setEnabled(Buttons[i].enabled);
    }
    // Emptied first, so that a second layout does not double the entries. Texts 601..605 give the
    // indices 0..4 that LoadViewSettings accepts.
    for (QComboBox* box : {m_selectedPen, m_unselectedPen}) {
        box->clear();
        for (int t = 601; t <= 605; ++t)
            box->addItem(LangText(t));
    }
    for (const IconSpec& icon : Icons)
        if (auto* b = dynamic_cast<CSmallButton*>(GetDlgItem(icon.id))) {
            b->SetImage(iconOf(icon.icon), icon.width, icon.height);
            b->RebuildImages();
            b->update();
        }
    // Without loaded program fonts the labels use Qt's default font.
    const QFont bold = g_fonts.fontBold ? *g_fonts.fontBold : QFont();
    const QFont regular = g_fonts.fontRegular ? *g_fonts.fontRegular : QFont();
    for (int i = 0; i < 3; ++i) {
        m_groups[i]->setGeometry(GroupRects[i]);
        m_groups[i]->setTitle(LangText(GroupTexts[i]));
        m_groups[i]->setFont(bold);
        m_groups[i]->setStyleSheet(QStringLiteral("QGroupBox { color: rgb(0,0,128); border: 1px solid rgb(160,170,200);"
                                                  " margin-top: 8px; } QGroupBox::title { subcontrol-origin: margin;"
                                                  " left: 6px; }"));
        m_groups[i]->lower();
    }
    m_penLabels[0]->setGeometry(95, 410, 105, 15);
    m_penLabels[0]->setText(LangText(615));
    m_penLabels[1]->setGeometry(95, 450, 105, 15);
    m_penLabels[1]->setText(LangText(616));
    for (QLabel* l : m_penLabels) {
        l->setFont(bold);
        l->setStyleSheet(NavyText);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{m_selectedPen, m_unselectedPen, m_showLabels, m_amplitude,
                                                      m_distance, m_table})
        w->setFont(regular);
    for (QWidget* w : std::initializer_list<QWidget*>{m_showLabels, m_amplitude, m_distance})
        ui::SetNavyText(w);
    m_selectedPen->setGeometry(95, 425, 108, 22);
    m_unselectedPen->setGeometry(95, 465, 108, 22);
    m_showLabels->setGeometry(95, 491, 105, 15);
    m_showLabels->setText(LangText(617));
    m_amplitude->setGeometry(95, 528, 105, 14);
    m_amplitude->setText(LangText(280));
    m_distance->setGeometry(95, 545, 105, 14);
    m_distance->setText(LangText(321));

    m_table->setColumnCount(defectsui::ColumnCount);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(true);
    m_table->verticalHeader()->hide();
    QFont font = m_table->font();
    // Integer arithmetic: 8 * 96 / 72 is 10, plus 1 gives 11 pixels. This copy of the font only
    // measures the headers.
    font.setPixelSize(8 * 96 / 72 + 1);
    const QFontMetrics fm(font);
    QStringList headers;
    for (int i = 0; i < defectsui::ColumnCount; ++i) {
        headers << LangText(HeaderTexts[i]);
        // A column is as wide as its header text plus 10 pixels, but at least 80, or 30 for the
        // number column. A header measuring 95 pixels gives 105.
        m_table->setColumnWidth(i, std::max(i == 0 ? 30 : 80, fm.horizontalAdvance(headers.back()) + 10));
    }
    m_table->setHorizontalHeaderLabels(headers);
}

void CDLG_DefectsView::LoadViewSettings()
{
    // These defaults stay when the key or a value is missing, or when a stored pen is beyond the
    // last entry.
    DWORD sel = 1, notSel = 3, labels = 1;
    platform::RegKey key;
    if (key.open(settingsKey())) {
        DWORD v = 0;
        // The value is unsigned, so the upper bound is the only range test needed: 4 is the last
        // of the five pens.
        if (key.queryDWord(u"PenColorSel", v) == platform::RegStatus::Ok && v <= 4)
            sel = v;
        if (key.queryDWord(u"PenColorNotSel", v) == platform::RegStatus::Ok && v <= 4)
            notSel = v;
        if (key.queryDWord(u"ShowLabels", v) == platform::RegStatus::Ok)
            labels = v ? 1 : 0;
    }
    m_selectedPen->setCurrentIndex(int(sel));
    m_unselectedPen->setCurrentIndex(int(notSel));
    m_showLabels->setChecked(labels != 0);
    // A check box that already has the wanted state sends no toggled signal, so the map is told
    // directly.
    m_map->ShowLabels(int(labels));
}

void CDLG_DefectsView::SaveViewSettings()
{
    platform::RegKey key;
    if (!key.create(settingsKey()))
        return;
    // A combo box without a current entry reports -1, which would wrap to a huge unsigned value;
    // it is stored as 0.
    key.setDWord(u"PenColorSel", DWORD(std::max(0, m_selectedPen->currentIndex())));
    key.setDWord(u"PenColorNotSel", DWORD(std::max(0, m_unselectedPen->currentIndex())));
    key.setDWord(u"ShowLabels", m_showLabels->isChecked() ? 1 : 0);
    key.close();
}

BOOL CDLG_DefectsView::OnInitDialog()
{
    if (QWidget* p = parentWidget())
        CenterOnParent(p->width(), p->height(), MoveAllowed);
    // Column 0 counts as the sorted one, so the first click on its header flips m_ascending to
    // true. A first click on another column sorts with false.
    m_sortColumn = 0;
    m_ascending = false;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // The layout must come before the settings: it fills the pen boxes, and an index set on an
    // empty box has no effect.
    LayoutControls();
    LoadViewSettings();
    // Amplitude scale, volume and threshold are all handed over before the detection below runs
    // with them.
    if (m_setup && m_setup->GetPalette())
        m_evaluator.SetAmplitudeScale(defects::AmplitudeScale::FromPalette(dacMode, *m_setup->GetPalette()));
    m_evaluator.SetVolume(volume);
    m_evaluator.SetThreshold(threshold);
    // A list that already holds defects is left as it is. Detection at opening is for an empty
    // list, and only where the evaluator allows it for this volume.
    if (m_evaluator.list().empty() && volume && DefectEvaluator::DetectsAtOpening(*volume)) {
        m_evaluator.DetectDefects(false);
        // A deep copy, so later edits and deletions in the dialog do not change what was found at
        // opening.
        m_found = m_evaluator.list();
        m_foundAtOpening = true;
    }
    // Setup and volume are filled in only where the map has none yet; values given to it
    // beforehand stay.
    if (!m_map->setup)
        m_map->setup = m_setup;
    if (!m_map->volume)
        m_map->volume = volume;
    // The map receives the head and count of the evaluator's list. Code that adds or removes
    // records therefore has to call UpdateDefects afterwards.
    m_map->SetDefects(List().head(), List().count());
    if (distanceMapping) {
        // If the radio button is already checked no signal follows, so the view is also set by
        // hand.
        m_distance->setChecked(true);
        m_map->SetAmplitudeView(0);
    } else {
        m_amplitude->setChecked(true);
        m_map->SetAmplitudeView(1);
    }
    FillList();
    // Passed on explicitly, because a pen box whose index did not change while loading sent no
    // signal to the map.
    m_map->SetSelectedPenColor(m_selectedPen->currentIndex() + 1);
    m_map->SetUnselectedPenColor(m_unselectedPen->currentIndex() + 1);
    QGuiApplication::restoreOverrideCursor();
    SetWindowText(LangText(TextCaption));
    return TRUE;
}

void CDLG_DefectsView::FillList()
{
    // Clearing and refilling would otherwise run OnRowSelectionChanged on rows that are only
    // partly filled.
    m_filling = true;
    m_table->clearSelection();
    m_table->setRowCount(0);
    const DefectList& list = List();
    m_table->setRowCount(list.count());
    int row = 0;
    for (const DefectRecord& r : list) {
        // Rows are placed by number; a number outside 1..n takes the next free row.
        int at = r.number - 1;
        // The free-row test also catches doubled numbers. With numbers 1, 1 and 7 in a list of
        // three, the first record takes row 0, the second finds it taken and gets row 1, and the
        // third is out of range and gets row 2.
        if (at < 0 || at >= list.count() || m_table->item(at, 0))
            at = row;
        // The fallback row can be taken too: with numbers 2 and 2, the second record finds row 1
        // filled and wraps to row 0. The search ends because there are as many rows as records.
        while (m_table->item(at, 0))
            at = (at + 1) % list.count();
        for (int c = 0; c < defectsui::ColumnCount; ++c) {
            auto* item = new QTableWidgetItem(defectsui::CellText(r, c, geometryOf(volume), Inch()));
            item->setTextAlignment(Qt::AlignCenter);
            // The address ties a cell to its record whatever the sorting. It is valid only while
            // the record lives, so the rows must go or be rebuilt when it is deleted.
            item->setData(Qt::UserRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(&r)));
            m_table->setItem(at, c, item);
        }
        ++row;
    }
    m_filling = false;
    // The selection was cleared while its signal was muted, so the buttons that need a selected
    // defect are switched off here.
    EnableSelectionControls(false);
}

DefectRecord* CDLG_DefectsView::SelectedRecord() const
{
    // At most one row can be selected, so the first one is the answer; its first cell carries the
    // record's address.
    const auto rows = m_table->selectionModel() ? m_table->selectionModel()->selectedRows() : QModelIndexList{};
    if (rows.isEmpty())
        return nullptr;
    const QTableWidgetItem* item = m_table->item(rows.first().row(), 0);
    if (!item)
        return nullptr;
    return reinterpret_cast<DefectRecord*>(item->data(Qt::UserRole).value<quintptr>());
}

void CDLG_DefectsView::EnableSelectionControls(bool on)
{
    for (int id : WorkingSelectionControls)
        if (QWidget* w = GetDlgItem(id))
            w->setEnabled(on);
}

void CDLG_DefectsView::OnRowSelectionChanged()
{
    if (m_filling)
        return;
    const DefectRecord* r = SelectedRecord();
    // With no row selected the map gets -1, the number this dialog uses for no defect.
    m_map->SelectDefect(r ? r->number : -1, r ? 1 : 0);
    EnableSelectionControls(r != nullptr);
}

void CDLG_DefectsView::SelectRowOf(int number)
{
    // The rows are searched by the record's number, since after sorting the row index says nothing
    // about it.
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const QTableWidgetItem* item = m_table->item(row, 0);
        const auto* r = item ? reinterpret_cast<const DefectRecord*>(item->data(Qt::UserRole).value<quintptr>())
                             : nullptr;
        if (r && r->number == number) {
            // Muted, because the handler would call SelectDefect with 1 as its second argument.
            // The map and the buttons are set a few lines below instead.
            m_filling = true;
            m_table->selectRow(row);
            m_filling = false;
            m_table->scrollToItem(m_table->item(row, 0));
            m_table->setFocus();
            m_map->SelectDefect(number, 0);
            EnableSelectionControls(true);
            return;
        }
    }
    // Reached when no row shows the number: the table, the map and the buttons all go back to
    // having no selection.
    m_filling = true;
    m_table->clearSelection();
    m_filling = false;
    m_map->SelectDefect(-1, 0);
    EnableSelectionControls(false);
}

LRESULT CDLG_DefectsView::OnMapNotify(WPARAM code, LPARAM value)
{
    if (code == 1) {
        SelectRowOf(int(value));
    } else if (code == 2 && value) {
        // The message carries a record this dialog now owns; the unique_ptr deletes it if anything
        // fails before the evaluator takes it over.
        std::unique_ptr<DefectRecord> record(reinterpret_cast<DefectRecord*>(value));
        // The values are worked out from the drawn box before the record joins the list, so
        // FillList already shows them.
        m_evaluator.RecomputeDefect(*record);
        DefectRecord* added = m_evaluator.AppendDefect(std::move(record));
        FillList();
        // The map must have the longer list before SelectRowOf asks it to select the new number.
        m_map->UpdateDefects(List().head(), List().count());
        if (added)
            SelectRowOf(added->number);
        m_map->DrawOverlay();
    }
    return 0;
}

bool CDLG_DefectsView::Ask(int text)
{
    return ShowMessage(this, LangText(text), QStringLiteral("TARVEN Kelmora"), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void CDLG_DefectsView::OnAddManual()
{
    m_map->BeginManualDefect();
}

void CDLG_DefectsView::OnDelete()
{
    DefectRecord* r = SelectedRecord();
    // Both the table and the map must have a selection. The question comes last, so it is not
    // asked when there is nothing to delete.
    if (!r || m_map->GetSelectedDefect() < 0 || !Ask(TextDeleteOne))
        return;
    m_filling = true;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const QTableWidgetItem* item = m_table->item(row, 0);
        if (item && reinterpret_cast<DefectRecord*>(item->data(Qt::UserRole).value<quintptr>()) == r) {
            // The row goes before the record does, so no cell is left with the address of a
            // deleted defect.
            m_table->removeRow(row);
            break;
        }
    }
    m_evaluator.DeleteDefect(r);
    // Deleting can shift the numbers of the remaining defects. Only the number cells are
    // rewritten, which keeps the rows in their current sorting.
    for (int row = 0; row < m_table->rowCount(); ++row)
        if (QTableWidgetItem* item = m_table->item(row, 0))
            item->setText(defectsui::NumberText(
                *reinterpret_cast<const DefectRecord*>(item->data(Qt::UserRole).value<quintptr>())));
    m_table->clearSelection();
    m_filling = false;
    m_map->UpdateDefects(List().head(), List().count());
    m_map->SelectDefect(-1, 0);
    EnableSelectionControls(false);
}

void CDLG_DefectsView::OnDeleteAll()
{
    if (!Ask(TextDeleteAll))
        return;
    // The rows go first: none of them may point at a freed record.
    m_filling = true;
    m_table->clearSelection();
    m_table->setRowCount(0);
    m_filling = false;
    List().Clear();
    m_map->UpdateDefects(nullptr, 0);
    m_map->SelectDefect(-1, 0);
    EnableSelectionControls(false);
}

void CDLG_DefectsView::OnSetStatus()
{
    DefectRecord* r = SelectedRecord();
    if (!r || m_map->GetSelectedDefect() < 0)
        return;
    // The status is changed in the record itself; the table needs just one cell rewritten, so
    // there is no refill and the selection stays.
    r->status = std::int16_t(defectsui::NextStatus(r->status));
    const auto rows = m_table->selectionModel()->selectedRows();
    if (!rows.isEmpty())
        if (QTableWidgetItem* item = m_table->item(rows.first().row(), 1))
            item->setText(defectsui::StatusText(r->status));
    // The status is the second column and may be scrolled out of sight; going back to the left
    // edge shows the new text.
    m_table->horizontalScrollBar()->setValue(0);
}

void CDLG_DefectsView::OnMove()
{
    DefectRecord* r = SelectedRecord();
    if (!r || m_map->GetSelectedDefect() < 0)
        return;
    // A plain modal dialog: the map beside it shows the box while it moves.
    int result = 0;
    {
        // The inner block ends the editor's life before the defect is recomputed, so its
        // parameters have let go of their windows by then.
        CDLG_DefectsMove editor(this);
        editor.m_setup = m_setup;
        editor.volume = volume;
        editor.map = m_map;
        editor.record = r;
        result = editor.DoModal();
    }
    // IDOK and IDCANCEL are both non-zero, so both lead into the recomputation.
    if (result != 0) {
        // Cancelled as well: the defect is worked out again from its box.
        ui::WaitCursor wait;
        // FillList drops the selection, so the number is kept to find the row again. The record
        // stays the same object in the list, and the map only needs a redraw.
        const int number = r->number;
        m_evaluator.SetVolume(volume);
        m_evaluator.RecomputeDefect(*r);
        FillList();
        m_map->DrawOverlay();
        SelectRowOf(number);
        m_map->SelectDefect(number, 0);
    }
    // The editor set the key target to 0 when it closed; without this call the front-panel keys
    // would reach no window.
    TakeKeyboardBack();
}

void CDLG_DefectsView::TakeKeyboardBack()
{
    // The box editor or a save dialog had the front-panel keys.
    g_windows.keyTargetWnd = GetSafeHwnd();
}

void CDLG_DefectsView::On3DView()
{
    const DefectRecord* r = SelectedRecord();
    if (!r || m_map->GetSelectedDefect() < 0 || !volume)
        return;
    CDLG_3DView view(this);
    views::View3DRecord& v = view.Record();
    v.setup = m_setup;
    v.volume = volume;
    v.mapping = m_distance->isChecked() ? 1 : 0;
    // The dialog's own palette comes first, then the map's distance table if it has all 256
    // entries, otherwise none. The view gets a pointer, not a copy, so the table must stay
    // unchanged while the view is open.
    v.palette = palette ? palette : m_map->distanceTable.size() == 256 ? m_map->distanceTable.constData() : nullptr;
    v.zeroIncidence = zeroIncidence ? 1 : 0;
    v.threshold = threshold;
    // The defect with 25 rows either side, inside the scan.
    v.rowStart = std::int16_t(std::max(0, r->lengthStart - 25));
    // A defect in rows 10..40 of a 50-row scan gives 0..50: 10 - 25 is raised to 0 and 40 + 25 is
    // cut to 50.
    v.rowEnd = std::int16_t(std::min(r->lengthEnd + 25, int(volume->rows)));
    v.flipped = m_map->flipped;
    v.highlight = 1;
    v.highlightRecord = r;
    view.m_setup = m_setup;
    DoModalOverGray(this, &view);
}

void CDLG_DefectsView::OnRecalculate()
{
    // The dialog is disabled for the whole run, so no click can reach the table or the list while
    // the detection works on them.
    setEnabled(false);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    m_evaluator.SetVolume(volume);
    m_evaluator.DetectDefects(true);
    m_map->UpdateDefects(List().head(), List().count());
    m_map->SelectDefect(-1, 0);
    // The rows are built anew from the list the detection left, with the addresses of its records.
    FillList();
    QGuiApplication::restoreOverrideCursor();
    setEnabled(true);
}

void CDLG_DefectsView::OnHeaderClicked(int column)
{
    // A second click on the same header reverses the direction; a click on another one keeps it.
    // After column 0 ascending, column 3 also starts ascending, and clicking it again turns to
    // descending.
    if (column == m_sortColumn)
        m_ascending = !m_ascending;
    m_sortColumn = column;
    // Pointers taken from the rows are sorted, not the list. The defects keep their numbers and
    // list order, which the export and the reports work from.
    std::vector<const DefectRecord*> rows;
    for (int row = 0; row < m_table->rowCount(); ++row)
        if (const QTableWidgetItem* item = m_table->item(row, 0))
            rows.push_back(reinterpret_cast<const DefectRecord*>(item->data(Qt::UserRole).value<quintptr>()));
    // Read before the rows are rewritten, as it comes from the selected row's cell.
    const DefectRecord* selected = SelectedRecord();
    defectsui::SortRows(rows, column, m_ascending);
    m_filling = true;
    m_table->clearSelection();
    for (int row = 0; row < int(rows.size()); ++row)
        for (int c = 0; c < defectsui::ColumnCount; ++c) {
            auto* item = new QTableWidgetItem(
                defectsui::CellText(*rows[std::size_t(row)], c, geometryOf(volume), Inch()));
            item->setTextAlignment(Qt::AlignCenter);
            // Each new cell takes its record's address along, so selecting a row after sorting
            // still finds the right defect. The table deletes the cell it replaces.
            item->setData(Qt::UserRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(rows[std::size_t(row)])));
            m_table->setItem(row, c, item);
        }
    // The same defect is selected in its new row while the signal is muted: for the map nothing
    // has changed.
    for (int row = 0; selected && row < int(rows.size()); ++row)
        if (rows[std::size_t(row)] == selected)
            m_table->selectRow(row);
    m_filling = false;
}

void CDLG_DefectsView::OnClose()
{
    // Button, key and close messages can all arrive here, also one after another; the settings and
    // the list are handed over once.
    if (m_closed)
        return;
    m_closed = true;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    SaveViewSettings();
    // The list is copied before EndDialog, so the caller finds it complete when DoModal returns.
    CopyDefectsOut();
    QGuiApplication::restoreOverrideCursor();
    EndDialog(IDOK);
}

void CDLG_DefectsView::OnCancel()
{
    // The framework's cancel hands nothing back.
    EndDialog(IDCANCEL);
}

// ----------------------------------------------------------------- reports

void CDLG_DefectsView::SetReportTargetChooser(ReportTargetChooser chooser)
{
    // Passing an empty function brings back the normal question to the operator.
    targetChooserSlot() = std::move(chooser);
}

void CDLG_DefectsView::SetReportOutput(ReportOutput output)
{
    // With an empty function, OutputReport goes back to the document's own Print.
    outputSlot() = std::move(output);
}

namespace {

// 0 nothing, 1 printer, 2 document.
int chooseTarget(QWidget* owner)
{
    // The chooser's result is used unchanged, so it has to return the same codes 0, 1 and 2.
    if (const auto& chooser = targetChooserSlot())
        return chooser(owner);
    switch (ui::ChooseReportTarget(owner)) {
    case ui::ReportTarget::Printer: return 1;
    case ui::ReportTarget::Word: return 2;
    default: return 0;
    }
}

} // namespace

defectsui::DefectReportSource CDLG_DefectsView::ReportSource() const
{
    defectsui::DefectReportSource s;
    // A pointer to the live list, so the source holds good only while the dialog and its records
    // exist. The reports build a fresh one for each run.
    s.list = &m_evaluator.list();
    s.volume = volume;
    s.inch = Inch();
    s.filePath = m_setup ? m_setup->GetFilePath(true) : QString();
    s.dac = dacMode;
    // At most 256 colours are taken, fewer if the map's table is shorter. The mask drops the top
    // byte: 0xFF102030 becomes 0x00102030.
    for (int i = 0; i < std::min<int>(256, int(m_map->amplitudeTable.size())); ++i)
        s.colours.push_back(std::uint32_t(m_map->amplitudeTable[i]) & 0x00FFFFFFu);
    // Without a setup or a palette the two limits keep the defaults of the report source.
    if (const CColorRepresentation* palette = m_setup ? m_setup->GetPalette() : nullptr) {
        s.upper = dacMode ? palette->MaxDBDAC : palette->MaxDB;
        s.lower = dacMode ? palette->MinDBDAC : palette->MinDB;
    }
    if (volume) {
        s.depthStart = volume->originDepth;
        s.depthEnd = volume->originDepth + volume->extentDepth;
    }
    return s;
}

void CDLG_DefectsView::OutputReport(CPrinter& doc, bool toWord)
{
    bool done = false;
    {
        // The inner block restores the cursor before an error message can open.
        ui::WaitCursor wait;
        const auto& output = outputSlot();
        done = output ? output(doc, toWord) : doc.Print(toWord);
    }
    if (!done)
        ShowMessage(this, ReportPrintErrorText(doc), Caption, MB_OK | MB_ICONERROR);
}

void CDLG_DefectsView::PrintSelected()
{
    const int number = m_map->GetSelectedDefect();
    const DefectRecord* record = nullptr;
    // The map's selection decides here, not the table's. The number is looked up in the list, and
    // if no record has it, nothing is printed.
    for (const DefectRecord& r : List())
        if (number != -1 && r.number == number) {
            record = &r;
            break;
        }
    if (!record)
        return;
    const int target = chooseTarget(this);
    // Called before the result is tested, so the keys also come back when the operator cancels.
    TakeKeyboardBack();
    if (target == 0)
        return;
    CPrinter doc;
    defectsui::BuildSelectedReport(doc, ReportSource(), *record, m_map->RenderDefectPicture(*record));
    OutputReport(doc, target == 2);
}

void CDLG_DefectsView::PrintAll()
{
    const int target = chooseTarget(this);
    TakeKeyboardBack();
    if (target == 0)
        return;
    CPrinter doc;
    {
        ui::WaitCursor wait;
        // The strips are prepared before StripCount and RenderStrip are used in the loop.
        m_map->PrepareStrips();
        std::vector<QImage> strips;
        int offset = 0;
        // RenderStrip receives the offset by address and moves it on. The count test ends the loop
        // even if the offset stays below the total width.
        while (offset < m_map->GetTotalWidth() && int(strips.size()) < m_map->StripCount())
            strips.push_back(m_map->RenderStrip(&offset));
        defectsui::BuildAllReport(doc, ReportSource(), strips);
    }
    // Ten pages print without a question, eleven ask first.
    const int pages = defectsui::AllReportPageCount(m_map->StripCount(), List().count());
    // A long report on paper only when the operator agrees; a document is
    // written without asking.
    if (target == 1 && pages > 10 && !Ask(TextMoreThanTenPages))
        return;
    OutputReport(doc, target == 2);
}

// -------------------------------------------------------------- the export

void CDLG_DefectsView::WriteDefectSheet(report::XlsxSheet& sheet) const
{
    defectsui::WriteDefectSheet(sheet, m_evaluator.list(), geometryOf(volume), Inch());
}

bool CDLG_DefectsView::ExportToExcel(const QString& path)
{
    report::XlsxSheet sheet(QString::fromLatin1(defectsui::SheetName));
    QString error;
    bool saved = false;
    {
        ui::WaitCursor wait;
        WriteDefectSheet(sheet);
        // A failed save is not reported here: the reason is kept in m_lastExportError, and the
        // return value leaves the message to the caller. Success clears the old reason and is
        // announced at once.
        saved = sheet.Save(path, &error);
    }
    if (!saved) {
        m_lastExportError = error;
        return false;
    }
    m_lastExportError.clear();
    ShowMessage(this, LangText(TextExported), Caption, MB_OK);
    return true;
}

void CDLG_DefectsView::OnExportToExcel()
{
    const QString filter = LangText(TextSpreadsheet) + QStringLiteral(" (*.xlsx)|*.xlsx||");
    // Only the name part is proposed; the folder reaches the dialog separately as its initial
    // directory.
    const QString proposed = QFileInfo(MakeUniqueFileName(g_folders.dataFolder, u"XLS", u"xlsx", 1)).fileName();
    CFileDialogEx dlg(FALSE, QStringLiteral("xlsx"), proposed, 0, filter, this);
    dlg.GetOFN().lpstrInitialDir = g_folders.dataFolder;
    dlg.GetOFN().lpstrTitle = Caption + u' ' + LangText(TextFile);
    dlg.SetStandardPrefix(QStringLiteral("XLS"));
    // Both hook flags are set for the time of the file dialog and reset before its result is
    // looked at, so cancelling cannot leave them on.
    m_keyHookOff = 1;
    g_keyHook.keyHookOff = 1;
    const int result = dlg.DoModal();
    m_keyHookOff = 0;
    g_keyHook.keyHookOff = 0;
    TakeKeyboardBack();
    if (result != IDOK)
        return;
    const QString path = dlg.GetPathName();
    // The chosen folder, without a trailing separator.
    QString folder = QFileInfo(path).absolutePath();
    // The length test keeps a lone "/", the root folder, from becoming an empty string.
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    // Kept before the export runs, so the next file dialog starts in this folder even when saving
    // fails.
    g_folders.dataFolder = folder;
    if (!ExportToExcel(path)) {
        QString text = LangText(TextNotExported);
        // The reason goes on a line of its own below the general text, and is left out when the
        // save gave none.
        if (!m_lastExportError.isEmpty())
            text += QStringLiteral("\n") + m_lastExportError;
        ShowMessage(this, text, Caption, MB_OK | MB_ICONERROR);
    }
}
