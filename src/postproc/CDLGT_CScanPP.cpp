/*
 * Runs the page that shows a recorded scan: it builds controls and menu, keeps the C-scan, B-scan
 * and end view in step, and asks before marked defects are lost. The constructor routes messages
 * and command ids to handlers; Start() then sets the owner and runs OnInitDialog. The C-scan view
 * must be bound before that, as InitPage uses it at once. A dialog runs an event loop in which a
 * quit can close the page, so code returning from one tests m_closed first. OnExit marks the page
 * closed and hides it, OnDestroy undoes its links to shared state, and PostNcDestroy arranges the
 * deletion.
 */
#include "postproc/CDLGT_CScanPP.h"

#include "ascan/CAScanPainter.h"
#include "ascan/CDLG_MutableMeasDisplay.h"
#include "common/CLDBReader.h"
#include "common/FileHelpers.h"
#include "common/FileRefusal.h"
#include "common/IncomingData.h"
#include "common/Globals.h"
#include "common/ShowMessage.h"
#include "cscan/ScanRecorder.h"
#include "cscan/ScanSetupInput.h"
#include "palette/CColorRepresentation.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "platform/RegKey.h"
#include "report/CScanInfo.h"
#include "scanfile/ScanFile.h"
#include "setup/CFocalLawStraight.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CPulrec.h"
#include "setup/CShotsManager.h"
#include "ui/CDLG_GrayDlg.h"
#include "ui/CDLG_ScanSaveType.h"
#include "ui/CDynMenu.h"
#include "ui/CFileDialogEx.h"
#include "ui/CMyMenuBar.h"
#include "ui/DlgItem.h"
#include "ui/FitToScreenBox.h"
#include "ui/TouchStyle.h"
#include "ui/FileDialogHook.h"
#include "ui/KeyTarget.h"
#include "ui/PageEnd.h"
#include "ui/PaletteDialogs.h"
#include "views/CCTLT_BScan.h"
#include "views/CCTLT_CScan.h"
#include "views/CCTL_BScanDelayKRT.h"
#include "views/CCTL_EndView.h"
#include "views/CDLG_ScanViewProp.h"
#include "ui/WaitCursor.h"
#include "setup/PulrecOf.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

using namespace postproc;

namespace postproc {
// A hook that is empty until someone assigns it, so callers must test it: calling an empty
// std::function throws. As a local static it is built on first use and can be assigned even during
// static initialization.
std::function<int(QWidget* page, DefectsRequest& request)>& DefectsDialog()
{
    static std::function<int(QWidget*, DefectsRequest&)> dialog;
    return dialog;
}

// Works like DefectsDialog(): empty until assigned, so it needs the same test before a call.
std::function<void(QWidget* page, CInstrumentSetup* setup, ProbeView view)>& ProbeDialog()
{
    static std::function<void(QWidget*, CInstrumentSetup*, ProbeView)> dialog;
    return dialog;
}

// The palette dialogs, filled in with the ui functions on first use. The reference is mutable, so
// single entries can be replaced or emptied; OnColoringChanged tests customColor for that reason
// and takes an empty one as Cancel.
PaletteDialogs& Dialogs()
{
    static PaletteDialogs dialogs = [] {
        PaletteDialogs d;
        d.gainChange = [](QWidget* page, CInstrumentSetup* setup, float recordedGain) {
            return ui::RunGainChange(page, setup, recordedGain);
        };
        d.filterSet = [](QWidget* page, CInstrumentSetup* setup, PaletteDialogs::FilterValues& v) {
            // Without a palette there is nothing to edit, and the caller sees the same result as
            // from a cancelled dialog.
            if (!v.palette)
                return int(IDCANCEL);
            // The dialog works on copies, and v is written only on OK, so Cancel leaves the
            // caller's values as they were.
            std::int16_t threshold = static_cast<std::int16_t>(v.threshold);
            float start = v.windowStart, end = v.windowEnd;
            const int result = ui::RunFilterSet(page, setup, &threshold, &start, &end, v.dac ? 1 : 0, v.palette,
                                                v.depthStart, v.depthEnd);
            if (result == IDOK) {
                v.threshold = threshold;
                v.windowStart = start;
                v.windowEnd = end;
            }
            return result;
        };
        d.customColor = [](QWidget* page, CInstrumentSetup* setup, bool dacSet, int& kind, bool& useCustom,
                           float depthStart, float depthExtent) {
            const ui::CustomColorOutcome o = ui::RunCustomColorEditor(page, setup, dacSet ? 1 : 0, kind, useCustom,
                                                                      true, depthStart, depthExtent);
            // Any result but OK is reported as Cancel, with kind and useCustom untouched.
            if (o.result != IDOK)
                return int(IDCANCEL);
            kind = o.kind;
            useCustom = o.useCustom != 0;
            return int(IDOK);
        };
        return d;
    }();
    return dialogs;
}

// Asks the style how far below the top edge the contents of the box begin. Layout() passes the
// result to ComputeLayout, so the room follows the font and style in use.
// QGroupBox::initStyleOption is protected, hence the option filled in by hand.
int GroupBoxTitleRoom(const QGroupBox& box)
{
    QStyleOptionGroupBox opt;
    opt.initFrom(&box);
    opt.text = box.title();
    opt.textAlignment = box.alignment();
    opt.lineWidth = 1;
    opt.subControls = QStyle::SC_GroupBoxFrame;
    if (!opt.text.isEmpty())
        opt.subControls |= QStyle::SC_GroupBoxLabel;
    // Any height that holds a title and a row; only the top counts.
    opt.rect = QRect(0, 0, std::max(box.width(), 100), 100);
    return box.style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxContents, &box).top();
}
} // namespace postproc

namespace {

const QString Caption = QStringLiteral("TARVEN Kelmora");
// Text numbers for LangText(). The read-outs choose between TextMm and TextIn by the setup's
// IsInch().
constexpr int TextPageTitle = 334;
constexpr int TextOpenSaveTitle = 124;
constexpr int TextSaveFailed = 950;
constexpr int TextMm = 17;
constexpr int TextIn = 22;
constexpr int TextDb = 21;
constexpr int TextOff = 78;

// Null without a setup, and also when the setup's focal law is of another kind, because a pointer
// dynamic_cast gives null on a mismatch. Callers must test the result.
CFocalLawStraight* LawOf(const CInstrumentSetup* setup)
{
    return setup ? dynamic_cast<CFocalLawStraight*>(setup->GetFocalLaw()) : nullptr;
}

// The parent owns the label and deletes it, so the page's label pointers need no clean-up.
QLabel* MakeLabel(QWidget* parent, int id)
{
    auto* label = new QLabel(parent);
    ui::SetDlgCtrlID(label, id);
    return label;
}

} // namespace

// Builds the controls and registers the handlers, but the page has no owner, menu or settings
// until Start(). The views come separately through BindViews, which is why handlers test them for
// null.
CDLGT_CScanPP::CDLGT_CScanPP(const QString& path)
    : CChildDialog(TemplateId, nullptr, FALSE)
    , m_path(path)
{
    m_readouts = EmptyReadouts();
    // Every type but 60 is treated as 6. Type 6 is the one whose thickness choice is stored and
    // read back.
    m_setupType = SetupTypeForPath(path) == 60 ? 60 : 6;
    m_ownMinimum = 1;
    // An instrumentModel of -1 means that the program does not run on an instrument; closeEvent
    // and InitPage go by the same test.
    m_ownMinWidth = g_program.instrumentModel == -1 ? 1024 : 800;
    m_ownMinHeight = g_program.instrumentModel == -1 ? 768 : 600;
    buildControls();

    OnMessage(WM_KEYPAD_KEY, [this](WPARAM w, LPARAM l) { return OnKeypadKey(w, l); });
    OnMessage(WM_CSCAN_NOTIFY, [this](WPARAM w, LPARAM l) { return OnScanNotify(w, l); });
    OnMessage(WM_LOAD_PROGRESS, [this](WPARAM w, LPARAM l) { return OnLoadProgress(w, l); });
    OnMessage(WM_PROGRESS_STEP, [this](WPARAM w, LPARAM) {
        // WPARAM is unsigned. Going through intptr_t brings the sign back, so a count of zero or
        // less advances the progress by one step instead of by a huge number.
        const int steps = static_cast<int>(static_cast<std::intptr_t>(w));
        m_progress.Step(steps > 0 ? steps : 1);
        return LRESULT(0);
    });
    OnMessage(WM_PP_MEASURE_MODE, [this](WPARAM, LPARAM) {
        ShowReadout();
        return LRESULT(0);
    });
    OnMessage(WM_MEAS_DISPLAY_CHANGED, [this](WPARAM, LPARAM) {
        if (m_bscanCtl)
            m_bscanCtl->UpdateShotReadout();
        return LRESULT(0);
    });
    // The code tells which kind of change is meant. For CursorPosition the LPARAM is the address
    // of floats, which must stay valid while this handler runs.
    OnMessage(WM_BSCAN_VIEW_CHANGED, [this](WPARAM code, LPARAM arg) {
        if (code == CCTLT_BScan::MarkerModeEnded) {
            OnMarkBScanOff();
        } else if (code == CCTLT_BScan::CursorPosition && arg && m_cscanCtl) {
            m_cscanCtl->ShowBScanCursor(reinterpret_cast<const float*>(arg));
        }
        return LRESULT(0);
    });
    OnMessage(WM_ASCAN_OPEN_MEASURE, [this](WPARAM w, LPARAM l) { return OnOpenMeasure(w, l); });
    // Lets the page close from its message queue instead of from within the code that wants it
    // closed. It is posted after a failed first load, after a quit has ended the open dialogs, and
    // after a question during which another request to leave came.
    OnMessage(WM_CLOSE_DEFERRED, [this](WPARAM, LPARAM) {
        OnExit();
        return LRESULT(0);
    });
    // Unlike Exit, a quit first ends the dialogs the page has open.
    OnMessage(WM_CLOSE_WORKER, [this](WPARAM, LPARAM) {
        RequestQuit();
        return LRESULT(0);
    });

    using Handler = void (CDLGT_CScanPP::*)();
    const std::pair<int, Handler> commands[] = {
        {IdOpen, &CDLGT_CScanPP::OnOpen},           {IdSave, &CDLGT_CScanPP::OnSave},
        {IdExit, &CDLGT_CScanPP::OnExit},           {IdFlip, &CDLGT_CScanPP::OnFlip},
        {IdDefects, &CDLGT_CScanPP::OnDefects},     {IdProbe, &CDLGT_CScanPP::OnProbe},
        {IdGain, &CDLGT_CScanPP::OnGain},
        {IdPrintGraphics, &CDLGT_CScanPP::OnPrintGraphics}, {IdPrintReport, &CDLGT_CScanPP::OnPrintReport},
        {IdWordGraphics, &CDLGT_CScanPP::OnWordGraphics}, {IdWordReport, &CDLGT_CScanPP::OnWordReport},
        {IdViewSettings, &CDLGT_CScanPP::OnViewSettings},
        {IdNormalizeOn, &CDLGT_CScanPP::OnNormalizeOn}, {IdNormalizeOff, &CDLGT_CScanPP::OnNormalizeOff},
        {IdShowAllSkips, &CDLGT_CScanPP::OnShowAllSkips},
        {IdFilterOn, &CDLGT_CScanPP::OnFilterOn},   {IdFilterOff, &CDLGT_CScanPP::OnFilterOff},
        {IdProfileLX, &CDLGT_CScanPP::OnProfileLX}, {IdProfileY, &CDLGT_CScanPP::OnProfileY},
        {IdProfileOff, &CDLGT_CScanPP::OnProfileOff}, {IdGainChange, &CDLGT_CScanPP::OnGainChange},
        {IdMarkCScanOn, &CDLGT_CScanPP::OnMarkCScanOn}, {IdMarkCScanOff, &CDLGT_CScanPP::OnMarkCScanOff},
        {IdMarkBScanOn, &CDLGT_CScanPP::OnMarkBScanOn}, {IdMarkBScanOff, &CDLGT_CScanPP::OnMarkBScanOff},
        {IdMeasureOff, &CDLGT_CScanPP::OnMeasureOff}, {IdPolygon, &CDLGT_CScanPP::OnPolygon},
        {Id3DFull, &CDLGT_CScanPP::On3DFull},       {Id3DSegment, &CDLGT_CScanPP::On3DSegment},
    };
    // The init-capture gives each lambda its own copy of the member pointer: the table ends with
    // the constructor, and C++17 does not let a lambda capture a structured binding by name.
    for (const auto& [id, handler] : commands)
        OnCommand(static_cast<UINT>(id), [this, handler = handler](WORD) { (this->*handler)(); });
    // Offsets 1 to 6 are the single skips; offset 0, all skips, is in the table above. buildMenu
    // numbers its entries from IdSkipFirst, which must therefore equal IdShowAllSkips + 1.
    for (int n = 1; n <= 6; ++n)
        OnCommand(static_cast<UINT>(IdShowAllSkips + n), [this, n](WORD) { OnSkip(n); });
    // The ids of the three measuring commands must follow one another from IdMeasureL, because the
    // offset 0 to 2 is what OnMeasure receives.
    for (int g = 0; g < 3; ++g)
        OnCommand(static_cast<UINT>(IdMeasureL + g), [this, g](WORD) { OnMeasure(g); });
}

CDLGT_CScanPP::~CDLGT_CScanPP() = default;

// ---- controls

void CDLGT_CScanPP::buildControls()
{
    m_menuBar = new CMyMenuBar(this, IdMenuBar);
    m_ascan = new CAScanPainter(this);
    ui::SetDlgCtrlID(m_ascan, IdAScan);
    m_mapping = new QGroupBox(this);
    ui::SetDlgCtrlID(m_mapping, IdMapping);
    m_amplitude = new QRadioButton(this);
    ui::SetDlgCtrlID(m_amplitude, IdAmplitude);
    m_distance = new QRadioButton(this);
    ui::SetDlgCtrlID(m_distance, IdDistance);
    m_coloringLabel = MakeLabel(this, IdColoringLabel);
    m_coloring = new QComboBox(this);
    ui::SetDlgCtrlID(m_coloring, IdColoring);
    m_thicknessBox = new QCheckBox(this);
    ui::SetDlgCtrlID(m_thicknessBox, IdThickness);
    m_filteringLabel = MakeLabel(this, IdFilteringLabel);
    m_filterDisplay = MakeLabel(this, IdFilterDisplay);
    m_profilingLabel = MakeLabel(this, IdProfilingLabel);
    m_profDisp = MakeLabel(this, IdProfDisp);
    for (int i = 0; i < 3; ++i)
        m_meas[static_cast<std::size_t>(i)] = MakeLabel(this, IdMeas1 + i);
    m_list = new CDynMenu(this, IdListMenu);
    m_measurementsLabel = MakeLabel(this, IdMeasurementsLabel);
    m_fit = new ui::FitToScreenBox(this);
    ui::SetDlgCtrlID(m_fit, IdFitToScreen);
    // Stays hidden until InitPage or Layout() shows it according to m_showThickness.
    m_thicknessBox->hide();

    // clicked comes from the operator's click and not from setChecked(), so LoadPageSettings can
    // set the two buttons without a redraw from here.
    QObject::connect(m_amplitude, &QRadioButton::clicked, m_amplitude, [this] {
        if (!m_cscanCtl)
            return;
        m_cscanCtl->ShowAmplitude = 1;
        m_cscanCtl->Redraw(0);
    });
    QObject::connect(m_distance, &QRadioButton::clicked, m_distance, [this] {
        if (!m_cscanCtl)
            return;
        m_cscanCtl->ShowAmplitude = 0;
        m_cscanCtl->Redraw(0);
    });
    // activated is emitted only for a choice made by the user, even when it is the entry already
    // shown. Choosing the custom entry again thus reopens its editor, while setCurrentIndex()
    // elsewhere in the page does not lead back here.
    QObject::connect(m_coloring, qOverload<int>(&QComboBox::activated), m_coloring, [this](int) {
        OnColoringChanged();
    });
    QObject::connect(m_fit, &QCheckBox::clicked, m_fit, [this] {
        if (!m_cscanCtl)
            return;
        ui::WaitCursor wait;
        // Only a full check turns the fit on; the partial check that InitPage sets counts as off.
        m_cscanCtl->SetFitToScreen(m_fit->checkState() == Qt::Checked ? 1 : 0);
    });
    QObject::connect(m_thicknessBox, &QCheckBox::clicked, m_thicknessBox, [this] { ApplyThicknessState(); });
}

// Only stores the pointers. The views get their place when Layout() runs next.
void CDLGT_CScanPP::BindViews(CCTLT_CScan* cscan, CCTLT_BScan* bscan)
{
    m_cscanCtl = cscan;
    m_bscanCtl = bscan;
}

void CDLGT_CScanPP::InitControls()
{
    const QList<QWidget*> bold{m_profilingLabel, m_profDisp,      m_coloringLabel, m_mapping,
                               m_filteringLabel, m_filterDisplay, m_measurementsLabel, m_meas[0],
                               m_meas[1],        m_meas[2]};
    // A font that has not been created is null; the control then keeps the one it has.
    for (QWidget* w : bold)
        if (g_fonts.fontBold)
            w->setFont(*g_fonts.fontBold);
    for (QWidget* w : {static_cast<QWidget*>(m_coloring), static_cast<QWidget*>(m_amplitude),
                       static_cast<QWidget*>(m_distance), static_cast<QWidget*>(m_thicknessBox),
                       static_cast<QWidget*>(m_fit)})
        if (g_fonts.fontRegular)
            w->setFont(*g_fonts.fontRegular);
    // Navy labels on the page colour; the value fields yellow on black.
    for (QWidget* w : {static_cast<QWidget*>(m_filteringLabel), static_cast<QWidget*>(m_measurementsLabel),
                       static_cast<QWidget*>(m_profilingLabel), static_cast<QWidget*>(m_coloringLabel),
                       static_cast<QWidget*>(m_amplitude), static_cast<QWidget*>(m_distance),
                       static_cast<QWidget*>(m_thicknessBox)})
        ui::SetNavyText(w);
    m_mapping->setStyleSheet(QStringLiteral("QGroupBox { color: #000080; }"));
    for (QLabel* l : {m_filterDisplay, m_profDisp, m_meas[0], m_meas[1], m_meas[2]}) {
        l->setAutoFillBackground(true);
        l->setStyleSheet(QStringLiteral("color: #FFFF00; background: black;"));
    }
}

void CDLGT_CScanPP::SetTexts()
{
    m_profilingLabel->setText(LangText(335));
    m_profDisp->clear();
    m_coloringLabel->setText(LangText(177));
    m_coloring->clear();
    // The order fixes what an index means: 0 to 5 are the palettes stored as ColorPaletteNum, and
    // 6 opens the custom colour editor. An entry put in between would shift the stored choices and
    // the tests for 6.
    for (int id : {178, 179, 180, 181, 845, 846, 288})
        m_coloring->addItem(LangText(id));
    // Only a start value; LoadPageSettings and RestorePaletteChoice set the entry from the setup's
    // palette.
    m_coloring->setCurrentIndex(1);
    m_mapping->setTitle(LangText(365));
    m_amplitude->setText(LangText(280));
    m_distance->setText(LangText(321));
    m_thicknessBox->setText(LangText(113));
    m_filteringLabel->setText(LangText(183));
    m_filterDisplay->setText(LangText(TextOff));
    m_measurementsLabel->setText(LangText(168));
    for (QLabel* l : m_meas)
        l->clear();
    m_list->SetItems({LangText(169), LangText(190), LangText(189)});
    m_fit->setText(LangText(946));
}

// Fixes the shape and the ids of the menu. SetMenuTexts later finds the items by parent and
// position to put in their texts, so an entry added, removed or moved here needs the matching
// change in MenuTextTable().
void CDLGT_CScanPP::buildMenu()
{
    using ui::MenuEntry;
    auto cmd = [](int id, const char* text) { return MenuEntry::Command(id, QString::fromLatin1(text)); };
    std::vector<MenuEntry> skips{cmd(IdShowAllSkips, "Show All Skips"), MenuEntry::Separator()};
    // Entry n counts n + 1 half skips: n = 2 has the id IdSkipFirst + 2 and reads 1.5.
    static const char* const skipTexts[6] = {"0.5", "1.0", "1.5", "2.0", "2.5", "3.0"};
    for (int n = 0; n < 6; ++n)
        skips.push_back(cmd(IdSkipFirst + n, skipTexts[n]));
    // The commands that other parts of the program bring stay greyed here.
    const ui::MenuResource menu{
        MenuEntry::Popup(QStringLiteral("File"),
                         {cmd(IdOpen, "Open"), cmd(IdSave, "Save"), cmd(IdExport, "Export"), MenuEntry::Separator(),
                          MenuEntry::Popup(QStringLiteral("Print"),
                                           {cmd(IdPrintGraphics, "Graphics Only"), cmd(IdPrintReport, "Report")}),
                          MenuEntry::Popup(QStringLiteral("Print To Word"),
                                           {cmd(IdWordGraphics, "Graphics Only"), cmd(IdWordReport, "Report")}),
                          MenuEntry::Separator(), cmd(IdExit, "Exit")}),
        MenuEntry::Popup(QStringLiteral("View"),
                         {cmd(IdInstrument, "Instrument"),
                          cmd(IdProbe, "Probe"),
                          cmd(IdGain, "Gain"),
                          cmd(IdDefects, "Defects"), cmd(IdFlip, "Flip"),
                          cmd(IdViewSettings, "VIEW SETTINGS")}),
        MenuEntry::Popup(QStringLiteral("Edit"),
                         {MenuEntry::Popup(QStringLiteral("Normalize to DAC"),
                                           {cmd(IdNormalizeOn, "ON"), cmd(IdNormalizeOff, "OFF")}),
                          MenuEntry::Popup(QStringLiteral("Skip Filter"), skips),
                          MenuEntry::Popup(QStringLiteral("Filtering"), {cmd(IdFilterOn, "ON"), cmd(IdFilterOff, "OFF")}),
                          MenuEntry::Popup(QStringLiteral("Profiling"),
                                           {cmd(IdProfileLX, "L, X - Profilng"), cmd(IdProfileY, "Y - Profilng"),
                                            MenuEntry::Separator(), cmd(IdProfileOff, "OFF")}),
                          cmd(IdGainChange, "Gain Change"), MenuEntry::Command(IdRoi, QStringLiteral("ROI"), true)}),
        MenuEntry::Popup(QStringLiteral("Mark"),
                         {MenuEntry::Popup(QStringLiteral("CScan"), {cmd(IdMarkCScanOn, "ON"), cmd(IdMarkCScanOff, "OFF")}),
                          MenuEntry::Popup(QStringLiteral("BScan"),
                                           {cmd(IdMarkBScanOn, "ON"), cmd(IdMarkBScanOff, "OFF")})}),
        MenuEntry::Popup(QStringLiteral("Measurements"),
                         {cmd(IdMeasureL, "L-Coordinate, Projection Length"),
                          cmd(IdMeasureX, "X-Coordinate, Projection Width"),
                          cmd(IdMeasureY, "Y-Coordinate, Projection Height"), cmd(IdPolygon, "Polygon"),
                          MenuEntry::Separator(), cmd(IdMeasureOff, "OFF")}),
        // FULL follows the scan's length (ResetMenuMarks).
        MenuEntry::Popup(QStringLiteral("3D VIEW"),
                         {MenuEntry::Command(Id3DFull, QStringLiteral("FULL"), true), cmd(Id3DSegment, "SEGMENT")}),
    };
    m_menuBar->PreSubclassWindow(&menu);
}

// Puts in the texts of the chosen language and fills m_items, one pointer for each table row.
// CheckItem, EnableItem and ShowItem work through these pointers, so they have an effect only
// after this has run.
void CDLGT_CScanPP::SetMenuTexts()
{
    const auto& table = MenuTextTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const MenuTextRow& row = table[i];
        MenuBarItem* first = nullptr;
        // A row names its parent by its index in the same table, so a parent must stand before its
        // children: its pointer has to be there already. A negative parent means the menu bar
        // itself, passed on as a null first item.
        if (row.parent >= 0) {
            MenuBarItem* parent = m_items[static_cast<std::size_t>(row.parent)];
            first = parent ? parent->children.get() : nullptr;
            if (!first) {
                // Clearing the pointer also drops the rows below this one, since they then find no
                // parent in their turn.
                m_items[i] = nullptr;
                continue;
            }
        }
        // A row can have a language text, a literal or both, the literal coming last. A textId of
        // 0 means no language text.
        QString text = row.textId ? LangText(row.textId) : QString();
        if (row.literal)
            text += QString::fromLatin1(row.literal);
        m_items[i] = m_menuBar->SetItemText(first, row.position, text);
    }
    m_menuBar->RebuildBar();
}

// Gives null both for an index out of range and for an item that the menu does not have, so
// callers need a single test.
MenuBarItem* CDLGT_CScanPP::Item(int index) const
{
    return index >= 0 && index < MenuItemCount ? m_items[static_cast<std::size_t>(index)] : nullptr;
}

// Returns early when the mark is already as asked, which saves a rebuild. Only an item without a
// parent appears in the bar itself, so only such a change has to rebuild it.
void CDLGT_CScanPP::CheckItem(int index, bool on)
{
    MenuBarItem* item = Item(index);
    if (!item || (item->checked != 0) == on)
        return;
    item->checked = on ? TRUE : FALSE;
    if (!item->parent)
        m_menuBar->RebuildBar();
}

// Follows the pattern of CheckItem, with the same early return and the same rebuild for items of
// the bar.
void CDLGT_CScanPP::EnableItem(int index, bool on)
{
    MenuBarItem* item = Item(index);
    if (!item || (item->enabled != 0) == on)
        return;
    item->enabled = on ? TRUE : FALSE;
    if (!item->parent)
        m_menuBar->RebuildBar();
}

void CDLGT_CScanPP::ShowItem(int index, bool show)
{
    MenuBarItem* item = Item(index);
    if (item && (item->visible != 0) != show)
        m_menuBar->ShowItem(item, show);
}

// Marks one item and clears the others in each group that contains it. An index found in no group
// changes nothing, and negative members are fillers to be passed over.
void CDLGT_CScanPP::CheckExclusive(int index)
{
    for (const auto& group : ExclusiveGroups()) {
        if (std::find(group.begin(), group.end(), index) == group.end())
            continue;
        for (int member : group)
            if (member >= 0)
                CheckItem(member, member == index);
    }
}

// ---- start

void CDLGT_CScanPP::Start(QWidget* owner, QWidget* opener)
{
    // The level of the event loop the page lives in, at least 1. PostNcDestroy hands it on as the
    // loop from which the page is to be deleted.
    m_homeLoop = std::max(platform::LoopLevel(), 1);
    m_progress.SetOpener(opener ? opener : owner);
    // A dialog's window, not a plain one: a window manager keeps a window
    // over the one it is transient for (in that window's layer, above a
    // full-screen main window that stays on top) and gives it the keys, and
    // Qt names the owner as such (WM_TRANSIENT_FOR) only for a dialog.
    setParent(owner, Qt::Dialog);
    // Must follow setParent(), which replaces the window flags and would otherwise undo the
    // removal of the close button in InitPage.
    OnInitDialog();
}

BOOL CDLGT_CScanPP::OnInitDialog()
{
    CChildDialog::OnInitDialog();
    // Layout() returns at once until this is set, so it has to come before InitPage, which lays
    // out the page.
    m_layoutReady = true;
    g_windows.dataWnd = GetSafeHwnd();
    // Under the program's data folder: g_folders.dataFolder may be the folder
    // an earlier save or export chose by now.
    const postproc::PageFolders folders = postproc::PageFoldersUnder(platform::Folders::dataFolder());
    m_scanFolder = folders.scan;
    m_topViewFolder = folders.topView;
    postproc::CreatePageFolders(folders);
    // Read by InitPage and Layout() to show or hide the thickness box, so it is set before either
    // can run with effect.
    m_showThickness = true;
    InitPage();
    m_progress.Step(1);
    LoadScanFile(m_path);
    return TRUE;
}

// Brings the page to its state without a scan. The order matters: the end view is created before
// the cursor is linked to it, buildMenu runs before SetMenuTexts looks for the items, and ShowItem
// comes after the pointers are filled.
void CDLGT_CScanPP::InitPage()
{
    g_link.ignoreDataFrames = 1;
    g_windows.keyTargetWnd = GetSafeHwnd();
    m_paletteKind = 0;
    m_slice = SliceCursor{};
    m_slice.mode = 2;
    m_cscanCtl->SetScanState(0);
    m_cscanCtl->CreateEndView();
    // The C-scan and the end view share this one cursor by address, so a move made by one is seen
    // by the other. m_slice may be assigned to, as above, but must stay the same object.
    m_cscanCtl->slice = &m_slice;
    if (CCTL_EndView* e = m_cscanCtl->EndView())
        e->cursor = &m_slice;
    m_swallowKeys = 0;
    g_keyHook.swallowKeys = 0;
    buildMenu();
    if (g_program.instrumentModel != -1)
        setWindowFlag(Qt::WindowCloseButtonHint, false);
    Layout();
    LoadPageSettings();
    OnMeasureOff();
    SetMenuTexts();
    ShowItem(MiExport, false);
    m_fit->setCheckState(Qt::PartiallyChecked);
    m_thicknessBox->setVisible(m_showThickness);
}

void CDLGT_CScanPP::LoadScanFile(const QString& path)
{
    (void)path;
}

// Ends a load in either way. Success takes both a file that was read and an AdoptLoad() that
// accepts it; a file that was read but not accepted is reported as damaged. A failed first load
// closes the page, a failed later one leaves it open.
BOOL CDLGT_CScanPP::FinishLoadScanFile(bool loaded, int error)
{
    if (loaded && AdoptLoad()) {
        // A later load's window goes before anything tells of the scan; the
        // first load's once the page shows.
        if (!m_firstLoad)
            m_progress.Finish();
        // Notes the defects as they came from the file. LetDefectsGo later hands the current ones
        // to the same object to learn whether a question is due.
        if (m_cscanCtl)
            m_defectsOnFile.Keep(m_cscanCtl->viewState.defects);
        RefreshAfterLoad();
        return TRUE;
    }
    const int code = loaded ? cscan::ScanFileDamaged : error;
    // The load's window goes before the box that tells its end.
    m_progress.Finish();
    // During a first load the page may not be visible yet; the box then gets no parent.
    TellFileRefusal(isVisible() ? this : nullptr, m_pendingPath, code);
    if (!m_firstLoad)
        return FALSE;
    platform::PostMessage(GetSafeHwnd(), WM_CLOSE_DEFERRED);
    // The flag goes down before the call, so that a quit arriving later cannot report the same
    // opening a second time (see RequestQuit).
    if (onOpened) {
        m_firstLoad = false;
        onOpened(false);
    }
    return FALSE;
}

void CDLGT_CScanPP::TellDefectsLeftOut()
{
    ShowMessage(this, LangText(DefectsLeftOutText), Caption, MB_OK | MB_ICONWARNING);
}

LRESULT CDLGT_CScanPP::OnLoadProgress(WPARAM count, LPARAM choice)
{
    // A count of -1 ends the progress window. The casts bring back the sign that WPARAM does not
    // have.
    const int n = static_cast<int>(static_cast<std::intptr_t>(count));
    if (n == -1)
        m_progress.Finish();
    else if (m_loading)   // a load seen to end before its report came starts no window
        m_progress.Announce(n, static_cast<int>(choice));
    return 0;
}

void CDLGT_CScanPP::SetWindowTitleFor(const QString& fileName)
{
    setWindowTitle(m_pageTitle + QStringLiteral(" - ") + fileName);
}

// ---- layout and sizing

void CDLGT_CScanPP::Layout()
{
    if (!m_layoutReady)
        return;
    // All places come from one computation on the page's present size, with the room for the
    // mapping box's title measured from the style.
    const PageLayout p = ComputeLayout(rect(), GroupBoxTitleRoom(*m_mapping));
    m_menuBar->move(p.menuBar.topLeft());
    // A bar that has become higher than its place in the layout keeps its height; the layout only
    // sets the least.
    m_menuBar->resize(p.menuBar.width(), std::max(m_menuBar->height(), p.menuBar.height()));
    m_profilingLabel->setGeometry(p.profiling);
    m_profDisp->setGeometry(p.profDisp);
    m_ascan->setGeometry(p.ascan);
    m_coloringLabel->setGeometry(p.coloringLabel);
    // A combo box's height is its closed height; the 300 pixels of the
    // template are its drop-down.
    m_coloring->setGeometry(p.coloringCombo.left(), p.coloringCombo.top(), p.coloringCombo.width(), 22);
    m_fit->setGeometry(p.fitToScreen);
    m_mapping->setGeometry(p.mapping);
    m_amplitude->setGeometry(p.amplitude);
    m_distance->setGeometry(p.distance);
    m_thicknessBox->setGeometry(p.thickness);
    m_thicknessBox->setVisible(m_showThickness);
    m_filteringLabel->setGeometry(p.filtering);
    m_filterDisplay->setGeometry(p.filterDisplay);
    m_measurementsLabel->setGeometry(p.measurements);
    m_meas[2]->setGeometry(p.meas3);
    m_meas[0]->setGeometry(p.meas1);
    m_meas[1]->setGeometry(p.meas2);
    m_list->setGeometry(p.listMenu);
    if (m_bscanCtl)
        m_bscanCtl->setGeometry(p.bscan);
    if (m_cscanCtl)
        m_cscanCtl->setGeometry(p.cscan);
    // The box is a sibling of the buttons it frames, not their parent. Left on top, it would lie
    // over them and take their clicks.
    m_mapping->lower();
}

void CDLGT_CScanPP::resizeEvent(QResizeEvent* e)
{
    CChildDialog::resizeEvent(e);
    if (!m_layoutReady || isMinimized())
        return;
    // The controls follow the new size at once, while the images wait for the timer and are made
    // in OnResizeDone.
    platform::SetTimer(GetSafeHwnd(), ResizeTimer, ResizeMs);
    Layout();
}

void CDLGT_CScanPP::OnResizeDone()
{
    // Images are allocated only with a loaded scan; before that a repaint is enough.
    update();
    if (m_cscanCtl && m_loaded)
        m_cscanCtl->AllocateImages();
}

void CDLGT_CScanPP::OnTimer(UINT_PTR id)
{
    // Both timers serve as one-shots: each is stopped before its work is done. For the key lock
    // the pending flag goes down as well, so that OnDestroy does not release the lock a second
    // time.
    if (id == ResizeTimer) {
        platform::KillTimer(GetSafeHwnd(), ResizeTimer);
        OnResizeDone();
    } else if (id == KeyLockTimer) {
        platform::KillTimer(GetSafeHwnd(), KeyLockTimer);
        m_keyLockPending = false;
        SetKeysLocked(false);
    }
}

void CDLGT_CScanPP::wheelEvent(QWheelEvent* e)
{
    // ScrollByWheel takes 16 bits. Without the clamp a large turn would change direction: 40000
    // would arrive as -25536, whereas it now arrives as 32767.
    if (m_cscanCtl)
        m_cscanCtl->ScrollByWheel(static_cast<std::int16_t>(std::clamp(e->angleDelta().y(), -32768, 32767)));
    e->accept();
}

void CDLGT_CScanPP::closeEvent(QCloseEvent* e)
{
    // The window's close button is Exit; on an instrument there is none.
    e->ignore();
    // The event has been refused in any case. OnExit decides for itself, since it may have to ask
    // about defects or wait for a save.
    if (g_program.instrumentModel == -1)
        OnExit();
}

// ---- settings

void CDLGT_CScanPP::LoadPageSettings()
{
    // The defaults come first, so they stand when there is no setup, no registry key or no stored
    // value.
    m_amplitude->setChecked(true);
    m_distance->setChecked(false);
    if (m_cscanCtl)
        m_cscanCtl->ShowAmplitude = 1;
    m_thicknessBox->setChecked(false);
    platform::RegKey key;
    if (!m_setup || !key.open(RegistryKey()))
        return;
    // A number outside 0 to 5 is brought into that range, because entry 6 is the way into the
    // editor and not a palette number.
    if (const CColorRepresentation* pal = m_setup->GetPalette())
        m_coloring->setCurrentIndex(std::clamp(pal->ColorPaletteNum, 0, 5));
    DWORD amplitude = 0;
    if (key.queryDWord(u"Amplitude", amplitude) == platform::RegStatus::Ok) {
        // The buttons share a parent and exclude each other, and Qt does not let the checked one
        // be unchecked directly. For a stored 0 it is therefore the next call, checking
        // m_distance, that clears m_amplitude.
        m_amplitude->setChecked(amplitude == 1);
        m_distance->setChecked(amplitude != 1);
        if (m_cscanCtl)
            m_cscanCtl->ShowAmplitude = amplitude == 1 ? 1 : 0;
    }
    DWORD thickness = 0;
    if (m_setupType == 6 && m_thicknessBox->isEnabledTo(this) &&
        key.queryDWord(u"ThicknessScan", thickness) == platform::RegStatus::Ok) {
        m_thicknessBox->setChecked(thickness == 1);
        if (m_cscanCtl)
            m_cscanCtl->SetThicknessView(thickness == 1 ? 1 : 0);
    }
}

void CDLGT_CScanPP::SavePageSettings()
{
    platform::RegKey key;
    if (!m_setup || !key.create(RegistryKey()))
        return;
    key.setDWord(u"Amplitude", m_amplitude->isChecked() ? 1 : 0);
    // isEnabledTo(this) leaves the state of the page itself out of account. OnExit disables the
    // whole page before it is destroyed, so with isEnabled() the value would be skipped on the way
    // out.
    if (m_setupType == 6 && m_thicknessBox->isEnabledTo(this))
        key.setDWord(u"ThicknessScan", m_thicknessBox->isChecked() ? 1 : 0);
    key.close();
    // The colouring choice and the custom palettes stay for the next page
    // (a setup with a key of its own writes its palette there itself).
    if (m_setup->GetMainKey().isEmpty())
        if (const CColorRepresentation* pal = m_setup->GetPalette())
            pal->SaveToRegistry(RegistryKey());
}

// A setup with a key of its own keeps its settings there; the others share one key for each setup
// type.
QString CDLGT_CScanPP::RegistryKey() const
{
    if (m_setup && !m_setup->GetMainKey().isEmpty())
        return m_setup->GetMainKey();
    return SetupRegistryKey(m_setupType);
}

// ---- palette choice

bool CDLGT_CScanPP::ApplicableCustom() const
{
    // The custom choice is kept twice, for the DAC-normalized display and for the linear one. The
    // B-scan's mode decides which applies; without a B-scan it is the linear one.
    const bool dac = m_bscanCtl && m_bscanCtl->DacNormalized();
    return dac ? m_customDac : m_customLinear;
}

// Writes the choice to each place that holds it: the page's flag, the setup's palette, the B-scan,
// the C-scan and the end view. They must agree, or the views would colour the same scan
// differently. The callers here follow it with ApplyPalette, which sets the colours themselves.
void CDLGT_CScanPP::SetApplicableCustom(bool on)
{
    const bool dac = m_bscanCtl && m_bscanCtl->DacNormalized();
    (dac ? m_customDac : m_customLinear) = on;
    if (CColorRepresentation* pal = m_setup ? m_setup->GetPalette() : nullptr)
        (dac ? pal->UseCustomColorsDAC : pal->UseCustomColors) = on ? 1 : 0;
    if (m_bscanCtl)
        m_bscanCtl->SetCustomTable(on ? 1 : 0);
    if (m_cscanCtl) {
        m_cscanCtl->UseCustomTable = on ? 1 : 0;
        if (CCTL_EndView* e = m_cscanCtl->EndView())
            e->UseCustomTable = on ? 1 : 0;
    }
}

// Gives both views the same kind, count, origin and interval, taken from the DAC or the linear set
// according to the B-scan's mode. Without a palette in the setup the views stay as they are.
void CDLGT_CScanPP::ApplyPalette(int kind)
{
    const CColorRepresentation* pal = m_setup ? m_setup->GetPalette() : nullptr;
    if (!pal)
        return;
    const bool dac = m_bscanCtl && m_bscanCtl->DacNormalized();
    const int count = dac ? pal->NumOfColorsDAC : pal->NumOfColors;
    const int origin = dac ? pal->OriginColorDAC : pal->OriginColor;
    const int interval = dac ? pal->IntervalDAC : pal->Interval;
    if (m_bscanCtl)
        m_bscanCtl->SetPalette(static_cast<std::int16_t>(kind), count, origin, interval);
    if (m_cscanCtl)
        m_cscanCtl->SetPalette(kind, count, origin, interval);
}

// Entry 6 opens the editor on copies of the kind and the custom flag, which reach the page only on
// OK. Entries 0 to 5 apply at once, and -1 (nothing chosen) changes no colours.
void CDLGT_CScanPP::OnColoringChanged()
{
    const int s = m_coloring->currentIndex();
    CColorRepresentation* pal = m_setup ? m_setup->GetPalette() : nullptr;
    if (s == 6) {
        int kind = m_paletteKind;
        const bool dac = m_bscanCtl && m_bscanCtl->DacNormalized();
        bool useCustom = ApplicableCustom();
        int result = IDCANCEL;
        if (Dialogs().customColor)
            result = Dialogs().customColor(this, m_setup.get(), dac, kind, useCustom, m_volume.originDepth,
                                           m_volume.extentDepth);
        if (m_closed)
            return;   // a quit ended the dialog and the page
        if (result == IDOK) {
            m_paletteKind = kind;
            SetApplicableCustom(useCustom);
            ApplyPalette(m_paletteKind);
            if (m_cscanCtl && m_cscanCtl->ScanState == 3) {
                RebuildImages();
                UpdateFilterDisplay();
            }
        }
        // Needed after Cancel too: the box shows entry 6 from the operator's choice and has to go
        // back to what is in force. With custom colours off and m_paletteKind 2 it returns to
        // entry 2.
        m_coloring->setCurrentIndex(ApplicableCustom() ? 6 : std::clamp(m_paletteKind, 0, 5));
        // The dialog was given the same setup, so this page's window is attached again once it has
        // ended.
        if (CPulrec* p = PulrecOf(m_setup.get()))
            p->AttachWindow(GetSafeHwnd());
    } else if (s >= 0 && s <= 5) {
        // Turns the custom colours off for the present mode only; the flag of the other mode
        // stays.
        SetApplicableCustom(false);
        m_paletteKind = s;
        ApplyPalette(s);
    }
    // Only the ordinary palettes are stored; another kind leaves the last stored number in place.
    if (pal && m_paletteKind >= 0 && m_paletteKind <= 5)
        pal->ColorPaletteNum = m_paletteKind;
}

void CDLGT_CScanPP::ApplyCustomPalette()
{
    // Not without effect although it sets the value just read: it carries the page's flag to the
    // palette and to the views.
    SetApplicableCustom(ApplicableCustom());
    // Read before the box moves to entry 6 at the end. After RestorePaletteChoice it still shows
    // an ordinary palette, and that number is then stored as well.
    m_paletteKind = m_coloring->currentIndex();
    ApplyPalette(m_paletteKind);
    if (CColorRepresentation* pal = m_setup ? m_setup->GetPalette() : nullptr)
        if (m_paletteKind >= 0 && m_paletteKind <= 5)
            pal->ColorPaletteNum = m_paletteKind;
    m_coloring->setCurrentIndex(6);
}

// Takes both custom flags from the setup's palette and applies the one for the present mode. The
// box should show an ordinary palette by then, because OnColoringChanged would open the editor on
// entry 6; RestorePaletteChoice makes sure of it with its clamp.
void CDLGT_CScanPP::ApplyStoredPalette()
{
    if (const CColorRepresentation* pal = m_setup ? m_setup->GetPalette() : nullptr) {
        m_customDac = pal->UseCustomColorsDAC != 0;
        m_customLinear = pal->UseCustomColors != 0;
    }
    if (ApplicableCustom())
        ApplyCustomPalette();
    else
        OnColoringChanged();
}

void CDLGT_CScanPP::RestorePaletteChoice()
{
    if (const CColorRepresentation* pal = m_setup ? m_setup->GetPalette() : nullptr)
        m_coloring->setCurrentIndex(std::clamp(pal->ColorPaletteNum, 0, 5));
    ApplyStoredPalette();
}

// ---- read-outs

void CDLGT_CScanPP::UpdateReadout(float value)
{
    if (!m_cscanCtl)
        return;
    const int k = m_cscanCtl->selectedMarker;
    if (k < 0 || k > 5)
        return;
    // Markers 0 to 5 form three pairs, and clearing the lowest bit gives the first of a pair: k =
    // 3 leads to marker 2, k = 4 to itself. The read-out thus gets the first marker's value
    // whichever of the two has moved.
    const float first = m_cscanCtl->markers[static_cast<std::size_t>(k & ~1)].value;
    const bool inch = m_setup && m_setup->IsInch();
    // The qualification is needed, as the plain name would find this member function.
    postproc::UpdateReadout(m_readouts, k, value, first, inch, LangText(inch ? TextIn : TextMm));
    ShowReadout();
}

void CDLGT_CScanPP::ShowReadout()
{
    // The list only chooses which stored lines are shown, so a change of choice needs this call
    // and no new measurement.
    const auto lines = ReadoutLines(m_readouts, m_list->selected);
    for (int i = 0; i < 3; ++i)
        m_meas[static_cast<std::size_t>(i)]->setText(lines[static_cast<std::size_t>(i)]);
}

void CDLGT_CScanPP::ShowProfileReadout()
{
    const bool inch = m_setup && m_setup->IsInch();
    const QString text =
        ProfileReadout(m_slice.mode, m_slice.x, m_slice.y, m_slice.depth, inch, LangText(inch ? TextIn : TextMm));
    // A null text leaves the label as it is, while an empty one that is not null would clear it.
    if (!text.isNull())
        m_profDisp->setText(text);
}

void CDLGT_CScanPP::UpdateFilterDisplay()
{
    MenuBarItem* on = Item(MiFilterOn);
    // The menu's ON mark is what counts as the filter state here, so the mark must be set before
    // this is called.
    if (!on || !on->checked || !m_cscanCtl || !m_bscanCtl) {
        m_filterDisplay->setText(LangText(TextOff));
        return;
    }
    const CColorRepresentation* pal = m_setup ? m_setup->GetPalette() : nullptr;
    // Supplies the limits when the setup has no palette. It is declared outside the test because
    // pal may point to it until the end of the function.
    CColorRepresentation defaults;
    if (!pal)
        pal = &defaults;
    const double level = FilterLevel(m_bscanCtl->DacNormalized() != 0, m_bscanCtl->ThresholdIndex(), pal->MinDB,
                                     pal->MaxDB, pal->MinDBDAC, pal->MaxDBDAC);
    const cscan::ScanViewState st = m_cscanCtl->ViewState();
    const bool inch = m_setup && m_setup->IsInch();
    m_filterDisplay->setText(postproc::FilterDisplay(level, LangText(TextDb), st.depthWindowStart, st.depthWindowEnd, inch,
                                           LangText(inch ? TextIn : TextMm)));
}

// ---- after a load

void CDLGT_CScanPP::ResetMenuMarks()
{
    ShowItem(MiPrintToWord, g_reports.wordAvailable != 0);
    // Relies on the skip items having consecutive indexes. None is left marked here;
    // UpdateSkipMenu marks the one that applies.
    for (int i = MiShowAllSkips; i <= MiSkip30; ++i)
        CheckItem(i, false);
    CheckItem(MiMarkBScanOn, false);
    CheckItem(MiMarkBScanOff, true);
    CheckItem(MiMarkCScanOn, false);
    CheckItem(MiMarkCScanOff, true);
    CheckItem(MiFilterOn, false);
    CheckItem(MiFilterOff, true);
    CheckItem(MiProfileLX, false);
    CheckItem(MiProfileY, false);
    CheckItem(MiProfileOff, true);
    const CPulrec* pulrec = PulrecOf(m_setup.get());
    const bool dacMode = pulrec && pulrec->GetIntValue(CPulrec::DACMode) == 1;
    // Without DAC mode the entry is greyed and OFF is marked, whatever the B-scan reports.
    EnableItem(MiNormalize, dacMode);
    if (dacMode)
        CheckExclusive(m_bscanCtl && m_bscanCtl->DacNormalized() ? MiNormalizeOn : MiNormalizeOff);
    else
        CheckExclusive(MiNormalizeOff);
    EnableItem(Mi3DFull, FullViewEnabled(m_volume.extentX, m_setup && m_setup->IsInch()));
    // A scan recorded in a region of interest keeps its gate.
    EnableItem(MiRoi, m_setup && m_setup->roiActive == 0);
}

void CDLGT_CScanPP::UpdateSkipMenu()
{
    // Without a straight focal law the menu is worked out from a skip of 0 and no use of the
    // thickness. The checked entry comes back as an offset from MiShowAllSkips.
    const CFocalLawStraight* law = LawOf(m_setup.get());
    const int legs = SkipLegs(law ? law->GetEmitSkip() : 0.0f);
    const SkipMenuState s = SkipMenu(legs, law && law->GetUseThickness() != 0, SkipFilter());
    CheckExclusive(MiShowAllSkips + s.checked);
    EnableItem(MiSkipFilter, s.enabled);
    // A greyed popup cannot be opened, so its entries keep their visibility until it is enabled
    // again.
    if (s.enabled)
        for (int i = 0; i < 7; ++i)
            ShowItem(MiShowAllSkips + i, s.visible[static_cast<std::size_t>(i)]);
}

int CDLGT_CScanPP::SkipFilter() const
{
    return m_bscanCtl ? m_bscanCtl->LegFilter() : 0;
}

void CDLGT_CScanPP::ApplyThicknessState()
{
    if (!m_cscanCtl)
        return;
    m_cscanCtl->SetThicknessView(m_thicknessBox->isChecked() ? 1 : 0);
}

// What arg means depends on the code: for 2, 4 and 8 it is an address that has to be valid during
// the call, for 5 and 9 a plain number. Codes not listed are ignored.
LRESULT CDLGT_CScanPP::OnScanNotify(WPARAM code, LPARAM arg)
{
    switch (code) {
    case 1:
        OnMarkCScanOff();
        break;
    case 2:
        // A null address is passed on deliberately untested: ShowCursorFrame clears the display on
        // it.
        ShowCursorFrame(reinterpret_cast<const std::int16_t*>(arg));
        break;
    case 4:
        if (arg)
            UpdateReadout(*reinterpret_cast<const float*>(arg));
        break;
    case 5: {
        const int g = static_cast<int>(arg);
        if (g >= 0 && g <= 2) {
            // Each measuring group holds three lines; emptying them leaves the other two groups as
            // they are.
            m_readouts[static_cast<std::size_t>(g)] = QStringList{QString(), QString(), QString()};
            ShowReadout();
        }
        break;
    }
    case 6:
        ShowProfileReadout();
        break;
    case 7:
        OnProfileOff();
        break;
    case 8:
        if (arg) {
            const auto* d = reinterpret_cast<const cscan::DistanceRecord*>(arg);
            Open3DView(d->start, d->end);
        }
        break;
    case 9:
        // While a mouse mode is at work in the B-scan, the shot must not change under it.
        if (m_bscanCtl && m_bscanCtl->MouseModeValue() == CCTLT_BScan::ModeNone)
            m_bscanCtl->SetSelectedShot(static_cast<std::int16_t>(arg));
        break;
    default:
        break;
    }
    return 0;
}

void CDLGT_CScanPP::NotifyCursorFrame()
{
    if (m_cscanCtl)
        m_cscanCtl->NotifyCursorFrame();
}

// Shows the shots at the C-scan's cursor in the B-scan. samples must hold as many values as the
// recorder's layout has in total, with each shot at its own offset. A null pointer or an empty
// layout clears the display.
void CDLGT_CScanPP::ShowCursorFrame(const std::int16_t* samples)
{
    auto* krt = dynamic_cast<CCTL_BScanDelayKRT*>(m_bscanCtl);
    cscan::ScanRecorder* rec = m_cscanCtl ? m_cscanCtl->Recorder() : nullptr;
    if (!krt)
        return;
    const int total = rec ? rec->Layout().total : 0;
    if (!samples || total <= 0) {
        krt->SetData(nullptr, FALSE);
        return;
    }
    // The gain below is applied to this copy. The caller's samples stay as they were, so the gain
    // cannot add up when the same place is shown again.
    INCOMING_DATA frame;
    frame.sampleCount = total;
    frame.samples.assign(samples, samples + total);
    // The digital gain offset applies to every shot the page shows.
    const CPulrec* pulrec = PulrecOf(m_setup.get());
    if (pulrec && pulrec->postGainOn) {
        // rec is not null here, since a total above zero can only have come from a recorder.
        const cscan::ShotLayout& layout = rec->Layout();
        for (int s = 0; s < layout.shots; ++s) {
            std::int16_t* at = frame.samples.data() + layout.offsets[static_cast<std::size_t>(s)];
            pulrec->ScaleAScan(at, at, layout.lengths[static_cast<std::size_t>(s)], 0);
        }
    }
    krt->SetData(&frame, FALSE);
}

LRESULT CDLGT_CScanPP::OnOpenMeasure(WPARAM, LPARAM)
{
    // m_measureOpen turns away a second request that arrives through the open dialog's own event
    // loop.
    if (!m_cscanCtl || !m_bscanCtl || !m_setup || m_measureOpen || m_closed)
        return 0;
    // CursorX must be set. A missing CursorY is accepted when the B-scan has a shot selected.
    if (m_cscanCtl->CursorX < 0 || (m_cscanCtl->CursorY < 0 && m_bscanCtl->SelectedShot() < 0))
        return 0;
    cscan::ScanRecorder* rec = m_cscanCtl->Recorder();
    const int total = rec ? rec->Layout().total : 0;
    if (total <= 0)
        return 0;
    // Belongs to this call, so the samples handed to the dialog stay valid for as long as it runs.
    std::vector<std::int16_t> frame(static_cast<std::size_t>(total));
    if (!m_cscanCtl->GetCursorFrame(frame.data()))
        return 0;
    const cscan::ShotLayout& layout = rec->Layout();
    // No selection is negative and becomes shot 0. A shot beyond the layout gives a count of 0, so
    // the dialog opens without samples and nothing is read past the end of the frame.
    const int shot = std::max<int>(m_bscanCtl->SelectedShot(), 0);
    const bool valid = shot < layout.shots;
    const int count = valid ? layout.lengths[static_cast<std::size_t>(shot)] : 0;
    std::int16_t* samples = frame.data() + (valid ? layout.offsets[static_cast<std::size_t>(shot)] : 0);
    CPulrec* pulrec = PulrecOf(m_setup.get());
    if (pulrec && pulrec->postGainOn && count > 0)
        pulrec->ScaleAScan(samples, samples, count, 0);
    m_measureOpen = true;
    runDialogCommand([&] {
        CDLG_MutableMeasDisplay dialog(this, GetSafeHwnd(), m_setup.get());
        dialog.SetAScanData(samples, count);
        // The B-scan writes the readings of the shot into the dialog's
        // row while it is open.
        m_bscanCtl->LendReadout(dialog.ReadOut());
        // Returns only when the dialog has ended. The read-out is taken back right after, while
        // the dialog that owns the row still exists.
        DoModalOverGray(this, &dialog);
        m_bscanCtl->GiveBackReadout(dialog.ReadOut());
    });
    m_measureOpen = false;
    if (m_closed)
        return 0;   // a quit ended the dialog and the page
    // The page's painter is the setup's and the B-scan's again.
    m_ascan->ownerSetup = m_setup.get();
    m_bscanCtl->ascanPainter = m_ascan;
    if (pulrec) {
        pulrec->AttachAScanPainter(m_ascan);
        pulrec->AttachWindow(GetSafeHwnd());
    }
    // The readings went to the dialog's row while it was open, so the page's own are brought up to
    // date.
    m_bscanCtl->UpdateShotReadout();
    return 0;
}

// ---- keys and closing

LRESULT CDLGT_CScanPP::OnKeypadKey(WPARAM key, LPARAM)
{
    // Keys do what the menu does, and only while the menu item is enabled, so a greyed command
    // cannot be reached by key. Nothing passes during the key lock or while the page is disabled,
    // as it is after OnExit.
    if (g_keyHook.keysLocked || !isEnabled())
        return 0;
    auto enabled = [this](int index) {
        const MenuBarItem* item = Item(index);
        return item && item->enabled;
    };
    if (key == 11 && enabled(MiOpen))
        OnOpen();
    else if (key == 12 && enabled(MiSave))
        OnSave();
    else if (key == WPARAM(KEYPAD_ESC) && enabled(MiExit))
        OnExit();
    return 0;
}

void CDLGT_CScanPP::RequestQuit()
{
    // A repeated request goes through only during a load, where the page closes without a
    // question.
    if (m_quitRequested && !m_loading)
        return;   // its question may be up: asking again would end it
    m_quitRequested = true;
    if (m_loading) {
        // A load may never end (a file system that stopped answering): the
        // page ends now and leaves it behind.
        if (m_firstLoad && onOpened) {
            m_firstLoad = false;
            onOpened(false);
        }
        OnExit();
        return;
    }
    // The page's open dialogs end as Cancel (a save the operator began is
    // written first); the page ends once their commands have returned.
    QPointer<CDLGT_CScanPP> self(this);
    // The page may be gone when the callback runs. QPointer turns null with the object, and the
    // handle test covers a window destroyed before its object.
    ui::EndOpenDialogs(this, nullptr, [self] {
        if (self && self->GetSafeHwnd())
            platform::PostMessage(self->GetSafeHwnd(), WM_CLOSE_DEFERRED);
    });
}

// Does not destroy the window: it ends the page's work, hides it and tells the owner through
// onClosed. m_closed is set only after the question about defects, so an operator who says no
// keeps a working page; once it is set, further calls do nothing.
void CDLGT_CScanPP::OnExit()
{
    if (m_closed)
        return;
    if (m_saving) {
        // The worker writes from this page's scan: the page ends once the
        // save has finished.
        m_quitRequested = true;
        return;
    }
    // A load under way is an OPEN whose question has been answered.
    if (!m_loading && !LetDefectsGo(DefectsLeaving::Page))
        return;
    m_closed = true;
    if (m_loading) {
        // Nothing of a load under way comes to a closed page.
        AbandonLoad();
        m_progress.Finish();
    }
    EnableItem(MiExit, false);
    setEnabled(false);
    hide();
    if (onClosed)
        onClosed();
}

// Returns true when leaving may go on, because nothing has to be asked or the operator agreed. The
// box runs an event loop, so this can be entered again while it is up: the inner call only leaves
// a note in m_leaveAgain and returns false, and the outer one acts on it.
bool CDLGT_CScanPP::LetDefectsGo(DefectsLeaving how)
{
    if (m_askingLeave) {
        m_leaveAgain = true;
        return false;
    }
    const int question = m_cscanCtl ? m_defectsOnFile.Question(m_cscanCtl->viewState.defects, how) : 0;
    if (question == 0)
        return true;
    // The question answers a quit of the owner that is under way; one that
    // comes while it is up ends the box and asks anew.
    const bool forQuit = m_quitRequested;
    m_askingLeave = true;
    m_leaveAgain = false;
    const bool yes = ShowMessage(this, LangText(question), Caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
    m_askingLeave = false;
    if (m_leaveAgain) {
        // The page is to go: OPEN gives way, and the question about leaving
        // comes (again) after this one.
        m_leaveAgain = false;
        platform::PostMessage(GetSafeHwnd(), WM_CLOSE_DEFERRED);
        // OPEN gives way whatever the answer was. When the page itself was to go, the answer still
        // counts: after a yes the posted message finds m_closed set and does nothing, after a no
        // it asks again.
        if (how != DefectsLeaving::Page)
            return false;
    }
    if (!yes) {
        // The operator keeps the page, and the keys are the page's again. A
        // quit that asked ends here: its owner is told, so that it is as it
        // was before it asked and nothing of its request happens later.
        if (forQuit) {
            m_quitRequested = false;
            if (onQuitKept)
                onQuitKept();
        }
        g_windows.keyTargetWnd = GetSafeHwnd();
    }
    return yes;
}

void CDLGT_CScanPP::OnDestroy()
{
    // Kept for PostNcDestroy, which runs when the window has gone.
    m_destroyedHandle = GetSafeHwnd();
    m_layoutReady = false;
    if (m_setup) {
        // The setup must not go on pointing to the painter and window of a page that is being
        // taken down.
        if (CPulrec* p = PulrecOf(m_setup.get())) {
            p->AttachAScanPainter(nullptr);
            p->AttachWindow(0);
        }
    }
    if (m_ascan)
        m_ascan->ownerSetup = nullptr;
    if (m_saveSettings)
        SavePageSettings();
    // Only what still names this page is cleared: another page may have
    // taken the keys or the data since.
    if (g_windows.keyTargetWnd == GetSafeHwnd())
        g_windows.keyTargetWnd = 0;
    if (g_windows.dataWnd == GetSafeHwnd())
        g_windows.dataWnd = 0;
    // The items belong to the menu bar. With the pointers cleared, Item() gives null and late menu
    // changes do nothing.
    m_items.fill(nullptr);
    platform::KillTimer(GetSafeHwnd(), ResizeTimer);
    // A page closed before its key lock ran out takes the lock with it, or
    // the front-panel keys would stay dead for the rest of the session.
    if (m_keyLockPending) {
        platform::KillTimer(GetSafeHwnd(), KeyLockTimer);
        m_keyLockPending = false;
        SetKeysLocked(false);
    }
    m_progress.Finish();
    // Comes last because the steps above compare handles and stop timers with a window that still
    // exists.
    CChildDialog::OnDestroy();
}

void CDLGT_CScanPP::PostNcDestroy()
{
    // The window is gone, the object not yet: a command of the page may be
    // returning from a dialog that ended with it, and it still uses the
    // setup and the scan. The page goes from the loop it lives in, once
    // nothing of it runs any more (by its owner's hand when it has one).
    ui::DeleteWhenFree(this, m_destroyedHandle, m_homeLoop, freePage);
}

// ---- the wait for rebuilds

void CDLGT_CScanPP::RebuildImages()
{
    if (!m_cscanCtl || !m_cscanCtl->Recorder() || !m_setup)
        return;
    ui::WaitCursor wait;
    cscan::ScanRecorder* rec = m_cscanCtl->Recorder();
    // Renewed before the rebuild, so that the images follow the setup and DAC mode as they are now
    // and not as they were at the last evaluation.
    rec->Settings() = cscan::EvaluationSettingsFromSetup(*m_setup, m_bscanCtl && m_bscanCtl->DacNormalized());
    m_cscanCtl->RebuildImages();
}

// Wraps a command that opens a dialog and gives the keys back to the page afterwards. Testing
// m_closed after run() is valid because PostNcDestroy puts off the deletion while page code is
// still running; a closed page must not take the keys again.
void CDLGT_CScanPP::runDialogCommand(const std::function<void()>& run)
{
    run();
    if (m_closed)
        return;
    update();
    g_windows.keyTargetWnd = GetSafeHwnd();
}
