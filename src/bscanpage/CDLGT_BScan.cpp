/*
 * Runs the live B-scan page: it builds and lays out the controls, links them to the setup, and
 * answers buttons, keypad keys, parameter changes and frame messages. StartLive resets the state,
 * then binds the parameters, lays out the page, loads the settings and, in queued mode, starts the
 * rate regulator. The regulator's worker reaches the page only through a posted message. Handlers
 * that rebuild the picture ignore frames meanwhile and request one afterwards. Colouring is kept
 * both in page flags and in the setup's palette, with separate custom flags for linear and DAC
 * display. OnDestroy undoes the links and saves the settings.
 */
#include "bscanpage/CDLGT_BScan.h"

#include "ascan/CAScanPainter.h"
#include "ascan/CCTL_MeasDisp.h"
#include "ascan/CDLG_MeasDisplay.h"
#include "bscan/LiveBScanRules.h"
#include "bscan/LiveShotTable.h"
#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "common/InstrumentProtocol.h"
#include "common/RoundHalfAway.h"
#include "common/ShowMessage.h"
#include "link/CClnSocket.h"
#include "measure/CBaseMeasure.h"
#include "palette/CColorRepresentation.h"
#include "platform/Messages.h"
#include "platform/PanelKeys.h"
#include "platform/RegKey.h"
#include "setup/CFocalLawStraight.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CPulrec.h"
#include "setup/CPulrecParam.h"
#include "setup/CShotsManager.h"
#include "ui/CParamControl.h"
#include "ui/CSmallButton.h"
#include "ui/DlgItem.h"
#include "ui/PaletteDialogs.h"
#include "ui/ParamControlLogic.h"
#include "ui/TouchStyle.h"
#include "views/CCTLT_BScan.h"
#include "views/CCTL_CouplingDisp.h"
#include "setup/PulrecOf.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include <bit>
#include <cmath>
#include <cstring>

namespace {

// Language texts.
constexpr int TextColoring = 177;
// The position in this list is the palette number handed to SetPalette, and CustomColoring is the
// position of the custom entry, so the order must not change.
constexpr int TextColoringItems[] = {178, 179, 180, 181, 845, 846, 288};
constexpr int TextFlank = 92;
constexpr int TextDacNormalize = 286;
constexpr int TextAllLegs = 674;
constexpr int TextBack = 13;
constexpr int TextFreezeLive = 99;
constexpr int TextFreezeFrozen = 114;
constexpr int TextScan = 287;
constexpr int TextSave = 4;
constexpr int TextOpen = 3;
constexpr int TextPrint = 100;
constexpr int TextMark = 285;
constexpr int TextMarkOn = 77;
constexpr int TextMarkOff = 78;
constexpr int TextFlipSides = 251;
constexpr int TextZoom = 188;
// Entry i belongs to button IDC_X1 + i.
constexpr int TextZoomX[] = {282, 283, 284};

// The parameters of the five slots, in slot order.
const std::vector<short> SlotIds = {CPulrec::IdGain, CBaseMeasure::IdASwitch, CBaseMeasure::IdAStart,
                                    CBaseMeasure::IdAWidth, CBaseMeasure::IdAThreshold};

// Positions in the 800 x 600 layout rectangle: left, top, right, bottom.
QRect box(int l, int t, int r, int b)
{
    // Right and bottom are exclusive: box(5, 5, 205, 165) is 200 x 160 pixels.
    return QRect(l, t, r - l, b - t);
}

// Null without a setup or when its measure is of another type; callers test for it.
CBaseMeasure* measureOf(const CInstrumentSetup* s)
{
    return s ? dynamic_cast<CBaseMeasure*>(s->GetMeasure()) : nullptr;
}

// The fallback stands in both for a missing setup and for a parameter the setup does not have.
float paramValue(const CInstrumentSetup* s, int id, float fallback = 0.0f)
{
    const CPulrecParam* p = s ? s->FindParam(id) : nullptr;
    return p ? p->GetValue() : fallback;
}

// The BOX button's picture: a dashed frame with a corner mark.
QIcon drawBoxIcon()
{
    // The size matches the 14 x 14 that ResetBoxFace passes to the button.
    QPixmap pm(14, 14);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QPen(ui::NavyColor(), 1, Qt::DashLine));
    p.drawRect(1, 1, 11, 11);
    p.setPen(QPen(ui::NavyColor(), 2));
    p.drawLine(8, 8, 13, 13);
    return QIcon(pm);
}

void styleLabel(QLabel* label)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, ui::NavyColor());
    label->setPalette(pal);
}

// Reports a list's focus to the page (the list's CBN_SETFOCUS).
class FocusWatch : public QObject
{
public:
    // The watched list is given as parent, so Qt deletes the watcher together with it.
    FocusWatch(QObject* parent, std::function<void()> onFocus)
        : QObject(parent)
        , m_onFocus(std::move(onFocus))
    {
    }

protected:
    // The base class returns false, so the list still gets the focus event itself.
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::FocusIn)
            m_onFocus();
        return QObject::eventFilter(watched, e);
    }

private:
    std::function<void()> m_onFocus;
};

} // namespace

// Creates the controls without texts or final positions; Layout supplies both. The image control
// is not made here but comes through AttachImageControl.
CDLGT_BScan::CDLGT_BScan(CInstrumentSetup* setup, BOOL openedWithFile)
    : CChildDialog(TemplateId, nullptr, FALSE)
    , m_setup(setup)
    , m_openedWithFile(openedWithFile)
{
    m_ascan = new CAScanPainter(this);
    m_ascan->Create(QRect(5, 5, 200, 160), this, IDC_ASCAN);
    // Control ids run on from IDC_PARAM_FIRST in slot order.
    for (int i = 0; i < ParamSlots; ++i)
        m_params[std::size_t(i)] = new CParamControl(this, IDC_PARAM_FIRST + i);
    m_coloringLabel = new QLabel(this);
    ui::SetDlgCtrlID(m_coloringLabel, IDC_COLORING_LABEL);
    m_coloring = new QComboBox(this);
    ui::SetDlgCtrlID(m_coloring, IDC_COLORING);
    m_flank = new QCheckBox(this);
    ui::SetDlgCtrlID(m_flank, IDC_FLANK);
    m_dac = new QCheckBox(this);
    ui::SetDlgCtrlID(m_dac, IDC_DAC);
    m_legs = new QComboBox(this);
    ui::SetDlgCtrlID(m_legs, IDC_LEGS);
    m_back = new CSmallButton(this, IDC_BACK);
    m_freeze = new CSmallButton(this, IDC_FREEZE);
    m_scan = new CSmallButton(this, IDC_SCAN);
    m_save = new CSmallButton(this, IDC_SAVE);
    m_open = new CSmallButton(this, IDC_OPEN);
    m_print = new CSmallButton(this, IDC_PRINT);
    m_markLabel = new QLabel(this);
    ui::SetDlgCtrlID(m_markLabel, IDC_MARK_LABEL);
    m_markOn = new CSmallButton(this, IDC_MARKON);
    m_markOff = new CSmallButton(this, IDC_MARKOFF);
    m_flip = new CSmallButton(this, IDC_FLIP);
    m_measDisp = new CCTL_MeasDisp(this, IDC_MEASDISP);
    m_measDisp->layout = CCTL_MeasDisp::LayoutRow;
    m_coupling = new CCTL_CouplingDisp(this);
    ui::SetDlgCtrlID(m_coupling, IDC_COUPLING);
    m_zoomGroup = new QGroupBox(this);
    ui::SetDlgCtrlID(m_zoomGroup, IDC_ZOOM_GROUP);
    m_box = new CSmallButton(this, IDC_BOX);
    // The three ids must stay consecutive: OnZoom derives both the button's index and the zoom
    // factor from id - IDC_X1.
    for (int i = 0; i < 3; ++i)
        m_zoomButtons[std::size_t(i)] = new CSmallButton(this, IDC_X1 + i);
    // The group box is only a frame: the buttons lie over it.
    m_zoomGroup->lower();

    OnCommand(IDC_FLIP, [this](WORD) { OnFlipSides(); });
    OnCommand(IDC_FREEZE, [this](WORD) { OnFreeze(); });
    OnCommand(IDC_MARKON, [this](WORD) { OnMarkOn(); });
    OnCommand(IDC_MARKOFF, [this](WORD) { OnMarkOff(); });
    OnCommand(IDC_BOX, [this](WORD) { OnBox(); });
    for (int id : {IDC_X1, IDC_X2, IDC_X3})
        OnCommand(UINT(id), [this, id](WORD) { OnZoom(id); });
    OnCommand(IDC_BACK, [this](WORD) { OnBack(); });
    OnCommand(IDC_SCAN, [this](WORD) { OnScan(); });
    OnCommand(IDC_OPEN, [this](WORD) { OnOpen(); });
    OnCommand(IDC_SAVE, [this](WORD) { OnSave(); });
    OnCommand(IDC_PRINT, [this](WORD) { OnPrint(); });
    // clicked is emitted for the operator's presses but not for setChecked, so code that sets a
    // box must call OnFlank or OnDacNormalize itself, as LoadSettings does.
    QObject::connect(m_flank, &QCheckBox::clicked, this, [this] { OnFlank(); });
    QObject::connect(m_dac, &QCheckBox::clicked, this, [this] { OnDacNormalize(); });
    // The colouring list tells the page as a combo box tells its parent: a
    // message, so that the page outlives the custom colouring's editor that
    // the handler may open (the link may go while it is open).
    QObject::connect(m_coloring, &QComboBox::activated, this, [this] {
        platform::SendMessage(GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(WORD(IDC_COLORING), WORD(1)), 0);
    });
    OnCommand(IDC_COLORING, [this](WORD) { OnColoringSelected(); });
    // activated follows a choice by the operator, so refilling the list in FillLegCombo does not
    // come back here.
    QObject::connect(m_legs, &QComboBox::activated, this, [this] { OnLegSelected(); });
    // Focus on either list takes the highlight from the parameter slot, so that keypad keys no
    // longer act on it.
    m_coloring->installEventFilter(new FocusWatch(m_coloring, [this] { OnListFocus(); }));
    m_legs->installEventFilter(new FocusWatch(m_legs, [this] { OnListFocus(); }));

    OnMessage(WM_PARAM_CHANGED, [this](WPARAM w, LPARAM l) { return OnParamChanged(w, l); });
    OnMessage(WM_PARAM_CONTROL_TOUCHED, [this](WPARAM w, LPARAM l) { return OnParamControlTouched(w, l); });
    OnMessage(WM_KEYPAD_KEY, [this](WPARAM w, LPARAM l) { return OnKeypadKey(w, l); });
    OnMessage(WM_BSCAN_VIEW_CHANGED, [this](WPARAM w, LPARAM l) { return OnViewChanged(w, l); });
    OnMessage(WM_ASCAN_ENLARGE_TOGGLED, [this](WPARAM w, LPARAM l) { return OnEnlargeToggled(w, l); });
    OnMessage(WM_FRAME_QUEUED, [this](WPARAM w, LPARAM l) { return OnFrameQueued(w, l); });
    OnMessage(WM_FRAME_DROPPED, [this](WPARAM w, LPARAM l) { return OnFrameDropped(w, l); });
    OnMessage(WM_FRAME_RATE_SUGGESTED, [this](WPARAM w, LPARAM l) { return OnFrameRateSuggested(w, l); });
}

CDLGT_BScan::~CDLGT_BScan()
{
    // The worker may be calling back into the page: it ends first.
    m_regulator.Stop();
}

// Has to come before StartLive: Layout places and links the image only if it is known, and the
// colouring, zoom and mark handlers return early without it.
void CDLGT_BScan::AttachImageControl(CCTLT_BScan* image)
{
    m_image = image;
    ui::SetDlgCtrlID(image, IDC_IMAGE);
}

// Null for a slot out of range, which includes the -1 that m_selectedSlot holds while a list has
// the focus.
CParamControl* CDLGT_BScan::ParamControl(int slot) const
{
    return slot >= 0 && slot < ParamSlots ? m_params[std::size_t(slot)] : nullptr;
}

// Null when the id belongs to no control or to one that is not a CSmallButton.
CSmallButton* CDLGT_BScan::Button(int id) const
{
    return dynamic_cast<CSmallButton*>(GetDlgItem(id));
}

// ---------------------------------------------------------------- start

void CDLGT_BScan::StartLive()
{
    // The page is disabled during the start and is still disabled when this method returns.
    m_firstFrameDone = 0;
    m_keepsSetup = 1;
    setEnabled(false);
    m_setup->SetSubmode(CInstrumentSetup::SubmodeLiveKrt);
    m_fileState = -1;
    m_paletteChoice = 0;
    m_shotCount = 0;
    m_fullPage = 0;
    m_hiddenWindows.clear();
    m_zoomBeforeBox = 1;
    m_busy = 0;
    m_frozen = 0;

    CPulrec* pulrec = PulrecOf(m_setup);
    // Read before LoadSettings, which passes this gain on to LoadPageParams.
    m_savedGain = paramValue(m_setup, CPulrec::IdGain);
    if (pulrec) {
        // The display attenuation is held at 1 while the page is up, and OnDestroy puts the old
        // value back. It is kept as a whole number, so a fraction is not restored.
        m_savedAttDisp = RoundHalfAway(paramValue(m_setup, CPulrec::IdAttDisp));
        if (CPulrecParam* att = pulrec->FindParam(CPulrec::IdAttDisp))
            att->LoadValue(1.0f);
    }
    // Sent in both modes. In queued mode the regulator's suggestions change it later through
    // OnFrameRateSuggested.
    const float rate = 120.0f;
    CClnSocket::SendCommand(CMD_SET_FRAME_RATE, 4, &rate);

    // The order matters: Layout fills the colouring list, and LoadSettings can select an entry
    // only in a filled list.
    BindParamControls(TRUE);
    Layout();
    LoadSettings();

    // DAC normalising needs a DAC curve; in another mode the box is disabled and cleared, even if
    // the settings had ticked it.
    const bool dacCurve = pulrec && pulrec->GetIntValue(CPulrec::DACMode) == CPulrec::DacModeCurve;
    m_dac->setEnabled(dacCurve);
    if (!dacCurve)
        m_dac->setChecked(false);
    // Called by hand because setChecked does not trigger it. It also brings the colouring loaded
    // into the list to the image, including when LoadSettings found no key.
    OnDacNormalize();

    if (CBaseMeasure* measure = measureOf(m_setup)) {
        // A value of exactly 0 is replaced by 1 and other values are kept, while IndexBSwitch is
        // cleared in either case.
        if (measure->GetParam(CBaseMeasure::IndexMeasValue)->GetValue() == 0.0f)
            measure->SetParamValue(CBaseMeasure::IndexMeasValue, 1.0f);
        measure->SetParamValue(CBaseMeasure::IndexBSwitch, 0.0f);
    }

    if (g_link.queuedMode) {
        {
            // The limits and the callback are set under the regulator's lock and before Start, so
            // the worker never sees them half set.
            std::lock_guard g(m_regulator.lock);
            m_regulator.period = 5000;
            m_regulator.raiseThreshold = 0.2f;
            m_regulator.lowerThreshold = 0.3f;
            m_regulator.targetShare = 0.25f;
            m_regulator.userValue = this;
            m_regulator.callback = &CDLGT_BScan::OnRegulatorRate;
        }
        // Without a thread for it the page runs on at the rate set above.
        if (const QString text = CRateRegulator::ShortageMessage(m_regulator.Start()); !text.isEmpty())
            ShowMessage(this, text, QStringLiteral("TARVEN Kelmora"), MB_OK | MB_ICONWARNING);
    }
}

// The float travels as its bit pattern in the message parameter: 120.0 goes as 0x42F00000 and
// OnFrameRateSuggested turns it back. A plain conversion would lose the fraction.
void CDLGT_BScan::OnRegulatorRate(void* user, float rate)
{
    // On the regulator's worker: the page's thread sends the command, so
    // the command connection is only ever written from there.
    auto* page = static_cast<CDLGT_BScan*>(user);
    platform::PostMessage(page->GetSafeHwnd(), WM_FRAME_RATE_SUGGESTED, std::bit_cast<std::uint32_t>(rate), 0);
}

LRESULT CDLGT_BScan::OnFrameRateSuggested(WPARAM bits, LPARAM)
{
    const float rate = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    // The message was posted, so the link may have left queued mode by now. Not-a-number has to be
    // caught here because std::clamp would let it through.
    if (!std::isfinite(rate) || !g_link.queuedMode)
        return 0;
    const float clamped = std::clamp(rate, CRateRegulator::MinRate, CRateRegulator::MaxRate);
    CClnSocket::SendCommand(CMD_SET_FRAME_RATE, 4, &clamped);
    return 0;
}

// ---------------------------------------------------------------- settings

QString CDLGT_BScan::SettingsKey() const
{
    // A setup that found nothing to read when it was made (the first start
    // on a machine) keeps its values under its own key from then on, where
    // this page also keeps its settings when it closes: the page coming
    // back from the C-scan page shows the colouring and FLANK it had.
    const QString loaded = m_setup->GetLoadedKey();
    return loaded.isEmpty() ? m_setup->GetMainKey() : loaded;
}

void CDLGT_BScan::LoadSettings()
{
    // Without a readable key the page keeps the values it has. The key is opened only to see that
    // it exists; the helpers below take its path.
    const QString keyPath = SettingsKey();
    platform::RegKey key;
    if (keyPath.isEmpty() || !key.open(keyPath))
        return;
    key.close();
    // Only the list entry is set here; OnDacNormalize carries it to the image. The clamp keeps a
    // stored number outside the list from clearing the selection.
    if (CColorRepresentation* palette = m_setup->GetPalette())
        m_coloring->setCurrentIndex(std::clamp(int(palette->ColorPaletteNum), 0, CustomColoring));
    CPulrec* pulrec = PulrecOf(m_setup);
    // Each check is optional: one that was not stored leaves its box as it is.
    const bscan::BScanPageChecks checks = bscan::LoadPageChecks(keyPath);
    if (checks.dacNormalised) {
        const bool dacCurve = pulrec && pulrec->GetIntValue(CPulrec::DACMode) == CPulrec::DacModeCurve;
        // A stored tick counts only while the pulser is in DAC curve mode, the same condition as
        // in StartLive.
        m_dac->setChecked(*checks.dacNormalised && dacCurve);
        OnDacNormalize();
    }
    if (checks.flank) {
        m_flank->setChecked(*checks.flank);
        OnFlank();
    }
    bscan::LoadPageParams(*m_setup, keyPath, m_savedGain);
}

void CDLGT_BScan::SaveSettings()
{
    // Saving goes to the setup's main key, while loading prefers the key the setup was loaded from
    // (see SettingsKey).
    const QString keyPath = m_setup->GetMainKey();
    if (keyPath.isEmpty() || !bscan::SavePageChecks(keyPath, m_dac->isChecked(), m_flank->isChecked()))
        return;
    platform::RegKey sub;
    if (!sub.create(keyPath + QStringLiteral("\\BScan")))
        return;
    // Only the five slot parameters are written under BScan; one that the setup lacks is skipped.
    for (short id : SlotIds)
        if (const CPulrecParam* p = m_setup->FindParam(id))
            p->SaveToRegistry(sub);
    sub.close();
}

// ---------------------------------------------------------------- parameter controls

void CDLGT_BScan::BindParamControls(BOOL recreate)
{
    // Slot 0 is the selected slot, and its highlight is set below to match. Binding comes before
    // SelectPage, which works on the bound controls.
    m_selectedSlot = 0;
    m_paramTable.SetDirectory(&m_setup->GetDirectory());
    m_paramTable.AllocControls(ParamSlots);
    m_paramTable.SetPages(1, ParamSlots, {SlotIds});
    for (int i = 0; i < ParamSlots; ++i) {
        CParamControl* c = m_params[std::size_t(i)];
        // The buttons inside a control are created only on request, so rebinding to another setup
        // can reuse them.
        if (recreate)
            c->CreateLayout(setup::LayoutButtonsRight);
        m_paramTable.BindControl(c, i);
        c->SetSlot(i);
        c->show();
        c->SetHighlight(false);
    }
    m_params[0]->SetHighlight(true);
    m_paramTable.SelectPage(0);
    // OnDestroy detaches this window again, but only if the record still names it.
    if (CPulrec* pulrec = PulrecOf(m_setup))
        pulrec->AttachWindow(GetSafeHwnd());
}

// Keeps one slot highlighted and remembers it for the keypad. Selecting the current slot again
// changes nothing except, on a touch, the key swallowing.
void CDLGT_BScan::SelectSlot(int slot, bool touched)
{
    if (slot < 0 || slot >= ParamSlots)
        return;
    if (slot != m_selectedSlot) {
        // Null when a list had the focus and no slot was selected.
        if (CParamControl* old = ParamControl(m_selectedSlot))
            old->SetHighlight(false);
        CParamControl* c = m_params[std::size_t(slot)];
        c->SetHighlight(true);
        c->setFocus();
        m_selectedSlot = slot;
    }
    if (touched) {
        // The page's flag and the key hook's flag go together; OnListFocus clears both. A
        // selection by key leaves them as they were.
        m_swallowKeys = 1;
        g_keyHook.swallowKeys = 1;
    }
}

LRESULT CDLGT_BScan::OnParamControlTouched(WPARAM slot, LPARAM)
{
    // Compared unsigned and before the conversion, so a large value cannot turn into a valid or
    // negative slot.
    if (slot < WPARAM(ParamSlots))
        SelectSlot(int(slot), true);
    return 0;
}

// With -1 stored, PressParamButton finds no control and does nothing, and the next slot key
// selects its slot instead of stepping it.
void CDLGT_BScan::OnListFocus()
{
    if (m_selectedSlot < 0)
        return;
    if (CParamControl* c = ParamControl(m_selectedSlot))
        c->SetHighlight(false);
    m_selectedSlot = -1;
    m_swallowKeys = 0;
    g_keyHook.swallowKeys = 0;
}

void CDLGT_BScan::PressParamButton(int buttonId)
{
    CParamControl* c = ParamControl(m_selectedSlot);
    if (!c)
        return;
    // Sends the control the same command as a click on its button, and returns once it has been
    // handled.
    platform::SendMessage(c->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(buttonId), BN_CLICKED), 0);
}

void CDLGT_BScan::SetParamEnabled(int id, bool on)
{
    // The record tells its bound control (WM_PARAM_FLAGS_CHANGED).
    if (CPulrecParam* p = m_setup->FindParam(id))
        p->SetEnabled(on);
}

LRESULT CDLGT_BScan::OnParamChanged(WPARAM id, LPARAM)
{
    // m_settingParams is set while this method itself writes the gains, so notices caused by that
    // work do not start it again.
    if (m_busy || m_settingParams || !m_setup)
        return 0;
    ShowTitle();
    UpdateScanButton();
    if (id != WPARAM(CPulrec::IdGain))
        return 0;
    // The shot table follows the new gain.
    if (m_frozen)
        ToggleFreeze();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The gain control is not enabled again here: it stays off until a frame arrives, which keeps
    // a second change from overtaking this one.
    SetParamEnabled(CPulrec::IdGain, false);
    // Acquisition goes to mode 0 before the table changes and back to mode 2 only when the new
    // shots have been sent.
    SendAcqMode(0);
    m_savedGain = paramValue(m_setup, CPulrec::IdGain);
    m_settingParams = true;
    if (CShotsManager* shots = m_setup->GetShots()) {
        // The shot table is unfrozen just for writing and sending the gains, then locked again.
        shots->SetFrozen(false);
        ApplyShotGains();
        CShotsManager::SendShotSetups();
        shots->SetFrozen(true);
    }
    m_settingParams = false;
    SendAcqMode(2);
    QApplication::restoreOverrideCursor();
    // Without a request the instrument would send nothing more in direct
    // mode, and the gain control would wait for a frame for ever.
    RequestFrame();
    return 0;
}

// ---------------------------------------------------------------- layout

void CDLGT_BScan::Layout()
{
    if (IsBusy())
        return;
    // Centres the 800 x 600 layout rectangle: a page of 1024 x 768 gives an offset of (112, 84).
    const QPoint o((width() - LayoutWidth) / 2, (height() - LayoutHeight) / 2);
    auto place = [&o](QWidget* w, const QRect& r) {
        if (w)
            w->setGeometry(r.translated(o));
    };
    place(m_ascan, box(5, 5, 205, 165));
    // Five rows of 32 pixels run from 5 to 165, level with the A-scan's lower edge.
    for (int i = 0; i < ParamSlots; ++i)
        place(m_params[std::size_t(i)], box(205, 5 + 32 * i, 405, 37 + 32 * i));
    place(m_coloringLabel, box(410, 5, 560, 22));
    place(m_coloring, box(410, 22, 560, 42));
    place(m_flank, box(410, 45, 560, 65));
    place(m_dac, box(410, 70, 560, 90));
    place(m_legs, box(410, 142, 560, 162));
    place(m_back, box(575, 5, 645, 45));
    place(m_freeze, box(650, 5, 720, 45));
    place(m_scan, box(725, 5, 795, 45));
    place(m_save, box(575, 50, 645, 90));
    place(m_open, box(650, 50, 720, 90));
    place(m_print, box(725, 50, 795, 90));
    place(m_markLabel, box(575, 95, 645, 111));
    place(m_markOn, box(575, 111, 645, 136));
    place(m_markOff, box(575, 140, 645, 165));
    place(m_flip, box(650, 111, 795, 165));
    place(m_measDisp, box(5, 170, 565, 229));
    place(m_coupling, box(567, 211, 785, 229));
    place(m_zoomGroup, box(570, 165, 790, 209));
    place(m_box, box(575, 181, 640, 204));
    place(m_zoomButtons[0], box(645, 181, 689, 204));
    place(m_zoomButtons[1], box(694, 181, 738, 204));
    place(m_zoomButtons[2], box(743, 181, 787, 204));
    // In full page the image keeps its size, while the hidden controls are still placed and so
    // stand right on return.
    if (!m_fullPage)
        place(m_image, box(2, 232, 795, 595));

    // Links between the A-scan, the read-out, the image and the setup.
    m_ascan->ownerSetup = m_setup;
    if (m_setup)
        m_setup->ascanControl = m_ascan;
    if (CPulrec* pulrec = PulrecOf(m_setup))
        pulrec->AttachAScanPainter(m_ascan);
    m_measDisp->setup = m_setup;
    if (m_image) {
        m_image->ascanPainter = m_ascan;
        m_image->measDisp = m_measDisp;
        m_image->couplingDisp = m_coupling;
    }

    // Texts, fonts and pictures.
    const QFont bold = ui::UiFontPoints(8, ui::FontStyleBold);
    const QFont regular = ui::UiFontPoints(8, ui::FontStyleRegular);
    m_coloringLabel->setText(LangText(TextColoring));
    m_coloringLabel->setFont(bold);
    styleLabel(m_coloringLabel);
    m_markLabel->setText(LangText(TextMark));
    m_markLabel->setFont(bold);
    styleLabel(m_markLabel);
    m_zoomGroup->setTitle(LangText(TextZoom));
    m_zoomGroup->setFont(bold);
    m_flank->setText(LangText(TextFlank));
    m_flank->setFont(regular);
    m_dac->setText(LangText(TextDacNormalize));
    m_dac->setFont(regular);
    m_legs->setFont(regular);
    m_back->SetWindowText(LangText(TextBack));
    m_freeze->SetWindowText(LangText(m_frozen ? TextFreezeFrozen : TextFreezeLive));
    m_scan->SetWindowText(LangText(TextScan));
    m_save->SetWindowText(LangText(TextSave));
    m_open->SetWindowText(LangText(TextOpen));
    m_print->SetWindowText(LangText(TextPrint));
    m_markOn->SetWindowText(LangText(TextMarkOn));
    m_markOff->SetWindowText(LangText(TextMarkOff));
    m_flip->SetWindowText(LangText(TextFlipSides));
    for (int i = 0; i < 3; ++i)
        m_zoomButtons[std::size_t(i)]->SetWindowText(LangText(TextZoomX[i]));
    if (m_boxIcon.isNull())
        m_boxIcon = drawBoxIcon();
    ResetBoxFace();

    // The colouring list keeps the palette in use once it has been chosen.
    const int shown = m_coloringFilled ? ShownColoring() : 1;
    m_coloring->clear();
    for (int text : TextColoringItems)
        m_coloring->addItem(LangText(text));
    m_coloring->setCurrentIndex(shown);
    m_coloringFilled = true;
    // Also puts the leg filter back to 0, so a new layout drops the operator's leg choice.
    FillLegCombo();
    m_coupling->Paint();
    m_coupling->hide();
    // Only the button highlights are set here; the image's mouse mode and zoom are not touched.
    m_markOff->SetHighlight(true);
    m_markOn->SetHighlight(false);
    HighlightZoomButton(IDC_X1);

    if (m_image) {
        // OnEnlargeToggled returns the image to this rectangle, so it is recorded only while the
        // page is in its normal layout.
        if (!m_fullPage)
            m_controlRect = m_image->geometry();
        update();
        m_image->update();
        m_image->RedrawRulers();
    }
}

// Linear and DAC display each have their own custom flag but share one standard palette choice,
// which shows again when custom colours are off.
int CDLGT_BScan::ShownColoring() const
{
    const BOOL custom = m_image && m_image->DacNormalized() ? m_dacCustomInUse : m_linearCustomInUse;
    return custom ? CustomColoring : std::clamp(int(m_paletteChoice), 0, CustomColoring - 1);
}

// The button shows either the icon or a zoom factor; SetBoxZoomText does the reverse.
void CDLGT_BScan::ResetBoxFace()
{
    m_box->SetWindowText(QString());
    m_box->SetImage(m_boxIcon, 14, 14);
}

// At most one of the three is lit; an id outside them turns all three off.
void CDLGT_BScan::HighlightZoomButton(int id)
{
    for (int i = 0; i < 3; ++i)
        m_zoomButtons[std::size_t(i)]->SetHighlight(IDC_X1 + i == id);
}

void CDLGT_BScan::ShowTitle()
{
    SetTitle(m_titleText);
}

void CDLGT_BScan::RedrawImage()
{
    if (!m_image)
        return;
    // A static image is rendered again from its data, while a live one is only drawn again from
    // what it holds.
    if (m_image->StaticImage())
        m_image->Render();
    else
        m_image->BlitWithOverlay(nullptr);
}

// ---------------------------------------------------------------- colouring

void CDLGT_BScan::OnColoringChanged()
{
    if (!m_image)
        return;
    // The index is -1 when nothing is selected; that case takes the same way back as the custom
    // entry.
    const int s = m_coloring->currentIndex();
    CColorRepresentation* palette = m_setup->GetPalette();
    // The custom entry runs the editor only when the operator picks it
    // (OnColoringSelected); reached otherwise, the list shows the palette
    // in use again.
    if (s < 0 || s >= CustomColoring || !palette) {
        m_coloring->setCurrentIndex(ShownColoring());
        return;
    }
    // Choosing a standard palette ends the custom colours of the current display mode only. The
    // flag is cleared in the page and in the setup's palette, as OnDacNormalize copies it from
    // there later.
    const bool dac = m_image->DacNormalized() != 0;
    if (dac) {
        m_dacCustomInUse = 0;
        palette->UseCustomColorsDAC = 0;
    } else {
        m_linearCustomInUse = 0;
        palette->UseCustomColors = 0;
    }
    m_image->SetCustomTable(FALSE);
    m_paletteChoice = static_cast<std::int16_t>(s);
    // The palette number is shared, but the number of colours, origin and interval belong to the
    // display mode.
    if (dac)
        m_image->SetPalette(m_paletteChoice, palette->NumOfColorsDAC, palette->OriginColorDAC, palette->IntervalDAC);
    else
        m_image->SetPalette(m_paletteChoice, palette->NumOfColors, palette->OriginColor, palette->Interval);
    palette->ColorPaletteNum = m_paletteChoice;
}

void CDLGT_BScan::RunCustomColoring()
{
    CColorRepresentation* palette = m_setup->GetPalette();
    if (!palette || !m_image)
        return;
    const bool dac = m_image->DacNormalized() != 0;
    // A reference to the mode's own flag, so it must not be touched after the editor until the
    // window is known to exist.
    BOOL& inUse = dac ? m_dacCustomInUse : m_linearCustomInUse;
    // With the mode's custom table in use the editor starts from it.
    const ui::CustomColorOutcome o =
        ui::RunCustomColorEditor(this, m_setup, dac ? 1 : 0, m_paletteChoice, inUse != 0);
    if (!platform::IsWindow(GetSafeHwnd()))
        return;   // the link went meanwhile: the page is gone, the keys are the next page's
    if (o.result == IDOK) {
        inUse = o.useCustom ? 1 : 0;
        m_image->SetCustomTable(inUse);
        // The standard choice changes only when custom colours are off; otherwise it is kept for
        // the time they are switched off.
        if (!inUse)
            m_paletteChoice = static_cast<std::int16_t>(std::clamp(o.kind, 0, CustomColoring - 1));
        if (dac)
            m_image->SetPalette(m_paletteChoice, palette->NumOfColorsDAC, palette->OriginColorDAC, palette->IntervalDAC);
        else
            m_image->SetPalette(m_paletteChoice, palette->NumOfColors, palette->OriginColor, palette->Interval);
    }
    update();
    // Also needed after a cancel, since the operator's pick has already moved the list to the
    // custom entry.
    m_coloring->setCurrentIndex(inUse ? CustomColoring : std::clamp(int(m_paletteChoice), 0, CustomColoring - 1));
    if (CPulrec* pulrec = PulrecOf(m_setup))
        pulrec->AttachWindow(GetSafeHwnd());
    // The editor took the front-panel keys; they are the page's again.
    g_windows.keyTargetWnd = GetSafeHwnd();
    RedrawImage();
}

QString CDLGT_BScan::FileFilter() const
{
    // The filter is a text and pattern pair closed by two bars: for an extension abc it ends in
    // "(*.abc)|*.abc||".
    return m_fileTypeText + QStringLiteral(" (*.") + m_fileExtension + QStringLiteral(")|*.") + m_fileExtension
         + QStringLiteral("||");
}

// Switches the image to the custom colours of its current display mode without opening the editor.
// Both the table flag and the mode's palette numbers have to be passed.
void CDLGT_BScan::SelectCustomColoring()
{
    CColorRepresentation* palette = m_setup->GetPalette();
    if (!m_image || !palette)
        return;
    const bool dac = m_image->DacNormalized() != 0;
    m_image->SetCustomTable(dac ? m_dacCustomInUse : m_linearCustomInUse);
    if (dac)
        m_image->SetPalette(m_paletteChoice, palette->NumOfColorsDAC, palette->OriginColorDAC, palette->IntervalDAC);
    else
        m_image->SetPalette(m_paletteChoice, palette->NumOfColors, palette->OriginColor, palette->Interval);
    // A choice above 5 is used for the image but not stored in the setup.
    if (m_paletteChoice <= 5)
        palette->ColorPaletteNum = m_paletteChoice;
    m_coloring->setCurrentIndex(CustomColoring);
}

// Takes the flags from the setup's palette, so the image's DAC mode has to be set before this
// call: it decides which of them applies.
void CDLGT_BScan::RestoreColoring()
{
    CColorRepresentation* palette = m_setup->GetPalette();
    if (!palette || !m_image)
        return;
    m_dacCustomInUse = palette->UseCustomColorsDAC;
    m_linearCustomInUse = palette->UseCustomColors;
    if (m_image->DacNormalized() ? m_dacCustomInUse : m_linearCustomInUse)
        SelectCustomColoring();
    else
        OnColoringChanged();
}

void CDLGT_BScan::OnColoringSelected()
{
    // The editor opens even if the custom entry was already selected, so the operator can change
    // the table in use.
    if (m_coloring->currentIndex() == CustomColoring)
        RunCustomColoring();
    else
        OnColoringChanged();
}

void CDLGT_BScan::OnDacNormalize()
{
    if (!m_image)
        return;
    CColorRepresentation* palette = m_setup->GetPalette();
    const bool c = m_dac->isChecked();
    // Read before SetDacNormalized, because it concerns the display mode being left.
    const bool leftUsedCustom = m_image->DacNormalized() ? m_dacCustomInUse : m_linearCustomInUse;
    if (palette)
        m_image->SetCustomTable(c ? palette->UseCustomColorsDAC : palette->UseCustomColors);
    m_image->SetDacNormalized(c ? TRUE : FALSE);
    if (!palette)
        return;
    const bool newUsesCustom = c ? palette->UseCustomColorsDAC : palette->UseCustomColors;
    // The list still stands on the custom entry here. OnColoringChanged would refuse that entry
    // and leave the new mode without its palette, so a standard one is selected first.
    if (leftUsedCustom && !newUsesCustom)
        m_coloring->setCurrentIndex(std::clamp(int(m_paletteChoice), 0, CustomColoring - 1));
    // Refreshed before either branch, as both SelectCustomColoring and ShownColoring read these
    // flags.
    m_dacCustomInUse = palette->UseCustomColorsDAC;
    m_linearCustomInUse = palette->UseCustomColors;
    if (newUsesCustom)
        SelectCustomColoring();
    else
        OnColoringChanged();
}

void CDLGT_BScan::OnFlank()
{
    ShowTitle();
    // The box decides the measuring mode; LoadSettings calls this too, so a stored tick acts like
    // a click.
    CDLG_MeasDisplay::MeasModeFromFlank(m_setup, m_flank->isChecked());
}

// ---------------------------------------------------------------- legs

void CDLGT_BScan::FillLegCombo()
{
    // The filter is reset and the image redrawn before the list is rebuilt, because the old entry
    // may not exist under the new focal law.
    m_legs->setCurrentIndex(0);
    if (m_image)
        m_image->SetLegFilter(0);
    RedrawImage();
    m_legs->clear();
    const auto* law = m_setup ? dynamic_cast<const CFocalLawStraight*>(m_setup->GetFocalLaw()) : nullptr;
    // Half a skip is assumed when the focal law is not a straight one.
    const double skip = law ? law->GetEmitSkip() : 0.5;
    const bool useThickness = paramValue(m_setup, CFocalLawStraight::IdUseThickness) != 0.0f;
    const QStringList items = bscan::LegFilterItems(skip, useThickness, LangText(TextAllLegs));
    m_legs->addItems(items);
    m_legs->setCurrentIndex(0);
    // A list with a single entry offers no choice and is hidden; in full page it stays hidden in
    // any case.
    m_legs->setVisible(items.size() > 1 && !m_fullPage);
}

void CDLGT_BScan::OnLegSelected()
{
    if (!m_image)
        return;
    // The entry's position is the filter number, and no selection counts as 0.
    m_image->SetLegFilter(static_cast<std::int16_t>(std::max(0, m_legs->currentIndex())));
    RedrawImage();
}

// ---------------------------------------------------------------- FREEZE, marks, zoom, flip

void CDLGT_BScan::ToggleFreeze()
{
    // Used by the button, the key and a gain change. Going live again also puts m_fileState back
    // to -1, its value at the start.
    m_frozen = m_frozen ? 0 : 1;
    if (!m_frozen)
        m_fileState = -1;
    m_freeze->SetWindowText(LangText(m_frozen ? TextFreezeFrozen : TextFreezeLive));
}

void CDLGT_BScan::OnFreeze()
{
    ShowTitle();
    ToggleFreeze();
}

void CDLGT_BScan::OnMarkOn()
{
    ShowTitle();
    if (!m_image)
        return;
    m_image->SetMouseMode(CCTLT_BScan::ModeMarker);
    m_markOn->SetHighlight(true);
    m_markOff->SetHighlight(false);
    // Gives the image the keyboard focus, so that keys reach the marker.
    m_image->setFocus();
}

// Also called when the image ends marker mode itself (OnViewChanged), which keeps the two buttons
// in step with it.
void CDLGT_BScan::OnMarkOff()
{
    ShowTitle();
    if (!m_image)
        return;
    m_image->SetMouseMode(CCTLT_BScan::ModeNone);
    m_markOff->SetHighlight(true);
    m_markOn->SetHighlight(false);
}

void CDLGT_BScan::OnZoom(int id)
{
    ShowTitle();
    CSmallButton* pressed = m_zoomButtons[std::size_t(id - IDC_X1)];
    // A lit button means that this zoom is already shown. After a box zoom none is lit, so each of
    // the three works.
    if (pressed->highlight || !m_image)
        return;
    const float factor = float(id - IDC_X1 + 1);
    // The page takes no input and no frames while the image is built for the new factor. Every
    // step from here on has its counterpart below, so an early return in between would leave the
    // page disabled.
    setEnabled(false);
    g_link.ignoreDataFrames = 1;
    HighlightZoomButton(id);
    if (m_box->highlight) {
        m_box->SetHighlight(false);
        ResetBoxFace();
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // X1 shows the whole picture, so there is no centre to keep.
    if (id != IDC_X1)
        m_image->SaveZoomCentre();
    m_image->SetZoom(factor, TRUE);
    QApplication::restoreOverrideCursor();
    g_link.ignoreDataFrames = 0;
    // Frames that came during the rebuilding were ignored, so a new one is requested to keep the
    // sequence going.
    RequestFrame();
    setEnabled(true);
}

void CDLGT_BScan::OnBox()
{
    ShowTitle();
    if (!m_image)
        return;
    // 4 stands for no lit button, as when a box zoom is already shown; 1 to 3 name the button that
    // a cancelled box lights again.
    m_zoomBeforeBox = 4;
    for (int i = 0; i < 3; ++i) {
        if (m_zoomButtons[std::size_t(i)]->highlight) {
            m_zoomBeforeBox = static_cast<std::int16_t>(i + 1);
            m_zoomButtons[std::size_t(i)]->SetHighlight(false);
        }
    }
    m_box->SetHighlight(true);
    m_image->SetMouseMode(CCTLT_BScan::ModeZoomBox);
}

void CDLGT_BScan::SetBoxZoomText(float factor)
{
    m_box->SetImage(QIcon(), 0, 0);
    // One decimal: a factor of 2.54 reads "X2.5".
    m_box->SetWindowText(QString::asprintf("X%3.1f", double(factor)));
}

LRESULT CDLGT_BScan::OnViewChanged(WPARAM code, LPARAM value)
{
    switch (code) {
    case CCTLT_BScan::MarkerModeEnded:
        OnMarkOff();
        break;
    case CCTLT_BScan::ZoomBoxCancelled:
        if (m_zoomBeforeBox >= 1 && m_zoomBeforeBox <= 3)
            HighlightZoomButton(IDC_X1 + m_zoomBeforeBox - 1);
        m_box->SetHighlight(false);
        break;
    case CCTLT_BScan::ZoomBoxDone:
        // The value is the address of the sender's float; it is read during the call and not kept.
        if (value)
            SetBoxZoomText(*reinterpret_cast<const float*>(value));
        break;
    default:
        break;
    }
    return 0;
}

void CDLGT_BScan::OnFlipSides()
{
    ShowTitle();
    if (!m_image || !m_setup)
        return;
    g_link.ignoreDataFrames = 1;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The setup holds the side. Setting the same zoom factor again makes the image take it up, and
    // the saved centre keeps the view in place.
    m_setup->flipped = m_setup->flipped ? 0 : 1;
    m_image->SaveZoomCentre();
    m_image->SetZoom(m_image->ZoomFactor(), TRUE);
    if (m_image->StaticImage())
        m_image->Render();
    g_link.ignoreDataFrames = 0;
    RequestFrame();
    QApplication::restoreOverrideCursor();
}

// ---------------------------------------------------------------- full page

LRESULT CDLGT_BScan::OnEnlargeToggled(WPARAM, LPARAM)
{
    ShowTitle();
    if (!m_image)
        return 0;
    // Toggles between the page and the full-size image. The branches test m_fullPage before it
    // changes, and the image is told the new state last.
    HighlightZoomButton(IDC_X1);
    m_box->SetHighlight(false);
    if (!m_fullPage) {
        // The page's own controls: hiding one hides what it holds.
        for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // Only controls visible now are noted, so that those already hidden, such as a leg
            // list with one entry, do not appear on the way back.
            if (w != m_image && w->isVisible())
                m_hiddenWindows.push_back(w);
        }
        for (QWidget* w : m_hiddenWindows)
            w->hide();
        m_image->setGeometry(rect());
    } else {
        for (QWidget* w : m_hiddenWindows)
            w->show();
        m_hiddenWindows.clear();
        m_image->setGeometry(m_controlRect);
        setFocus();
    }
    m_fullPage = m_fullPage ? 0 : 1;
    // The control is told, so that its read-out and its own toggle agree
    // with the page's layout.
    m_image->SetEnlarged(m_fullPage);
    return 0;
}

// ---------------------------------------------------------------- keys

LRESULT CDLGT_BScan::OnKeypadKey(WPARAM key, LPARAM)
{
    if (!m_setup)
        return 0;
    const bool shift = platform::ShiftHeldWithKey();
    // PageKeyFor turns the key into an action from the model, shift, full page and key lock; this
    // method only carries it out.
    const bscan::PageKey k = bscan::PageKeyFor(int(key), g_program.instrumentModel != -1, shift, m_fullPage != 0,
                                               g_keyHook.keysLocked != 0);
    switch (k.action) {
    case bscan::PageKeyAction::ParamSlot:
        // The first press of a slot's key selects the slot, and a further press works its step
        // button.
        if (k.slot == m_selectedSlot)
            PressParamButton(setup::IdStepButton);
        else
            SelectSlot(k.slot, false);
        break;
    case bscan::PageKeyAction::Freeze:
        // A key does nothing while its button is disabled; the other button actions follow the
        // same rule.
        if (m_freeze->isEnabled())
            OnFreeze();
        break;
    case bscan::PageKeyAction::Scan:
        if (m_scan->isEnabled())
            OnScan();
        break;
    case bscan::PageKeyAction::Open:
        if (m_open->isEnabled())
            OnOpen();
        break;
    case bscan::PageKeyAction::Save:
        if (m_save->isEnabled())
            OnSave();
        break;
    case bscan::PageKeyAction::Decrease:
        PressParamButton(setup::IdDecreaseButton);
        break;
    case bscan::PageKeyAction::Increase:
        PressParamButton(setup::IdIncreaseButton);
        break;
    case bscan::PageKeyAction::LeaveFullPage:
        // As the control's own toggle: no frame lands while the layout
        // changes, and one is asked for afterwards.
        g_link.ignoreDataFrames = 1;
        OnEnlargeToggled(0, 0);
        g_link.ignoreDataFrames = 0;
        RequestFrame();
        break;
    case bscan::PageKeyAction::Back:
        if (m_back->isEnabled())
            OnBack();
        break;
    case bscan::PageKeyAction::None:
        break;
    }
    return 0;
}

// ---------------------------------------------------------------- frames

LRESULT CDLGT_BScan::OnFrameQueued(WPARAM frame, LPARAM)
{
    // Counted before processing, so the regulator also sees frames that ProcessFrame turns away.
    m_regulator.CountProcessed(1);
    const LRESULT r = ProcessFrame(reinterpret_cast<INCOMING_DATA*>(frame));
    // Set only after processing, whatever the result: from then on the frame's memory is no longer
    // used here.
    g_frameProcessedEvent.Set();
    return r;
}

LRESULT CDLGT_BScan::OnFrameDropped(WPARAM n, LPARAM)
{
    m_regulator.CountDropped(bscan::DroppedFrames(n));
    return 0;
}

void CDLGT_BScan::OnTimer(UINT_PTR id)
{
    // Both timers fire once: each is stopped before its work, so a slow handler does not find it
    // running again.
    if (id == FrameTimer) {
        platform::KillTimer(GetSafeHwnd(), FrameTimer);
        RequestFrame();
    } else if (id == KeyLockTimer) {
        platform::KillTimer(GetSafeHwnd(), KeyLockTimer);
        SetKeysLocked(false);
    }
}

void CDLGT_BScan::RequestFrame()
{
    // Without a command connection there is no one to ask, and the call does nothing.
    if (g_link.commandSocket)
        CClnSocket::SendCommand(CMD_NEXT_FRAME, 0, nullptr);
}

void CDLGT_BScan::SendAcqMode(int mode)
{
    const std::uint16_t m = static_cast<std::uint16_t>(mode);
    CClnSocket::SendCommand(CMD_SET_ACQ_MODE, 2, &m);
    // The link keeps the mode last sent, so mode changes should go through here and not through
    // SendCommand directly.
    g_link.acqMode = static_cast<short>(mode);
}

void CDLGT_BScan::SendStop()
{
    // The recorded modes are cleared before the command goes out.
    g_link.instrumentMode = 0;
    g_link.acqMode = 0;
    const std::uint16_t stop = 0;
    CClnSocket::SendCommand(CMD_STOP, 2, &stop);
}

// ---------------------------------------------------------------- shared buffer

void CDLGT_BScan::CopyIntoSharedBuffer(const std::int16_t* samples, int count)
{
    if (!samples || count <= 0)
        return;
    // A longer input is cut: 1000 samples into a buffer of 800 copy the first 800. With a shorter
    // one the rest of the buffer keeps its old samples.
    const int n = std::min(count, SharedBufferCount());
    std::memcpy(m_sharedBuffer.data(), samples, std::size_t(n) * sizeof(std::int16_t));
}

void CDLGT_BScan::ResizeSharedBuffer(int count)
{
    // Every sample is zeroed, also when the size stays the same; a negative count empties the
    // buffer.
    m_sharedBuffer.assign(std::size_t(std::max(0, count)), 0);
}

void CDLGT_BScan::FreeSharedBuffer()
{
    m_sharedBuffer.clear();
    // clear() alone keeps the memory reserved; this asks for it to be released.
    m_sharedBuffer.shrink_to_fit();
}

// ---------------------------------------------------------------- closing

BOOL CDLGT_BScan::OnClosing()
{
    // Sent and not posted: the main window has handled the disconnect when this returns.
    platform::SendMessage(g_windows.mainWnd, WM_DISCONNECT_INSTRUMENT);
    return TRUE;
}

void CDLGT_BScan::OnDestroy()
{
    CChildDialog::OnDestroy();
    platform::KillTimer(GetSafeHwnd(), FrameTimer);
    // The worker posts to this window, so it ends before the links to the setup are taken down.
    m_regulator.Stop();
    if (m_setup) {
        // Cleared only if it still points to this page's painter; another page may have put its
        // own there.
        if (m_setup->ascanControl == m_ascan)
            m_setup->ascanControl = nullptr;
        if (CPulrec* pulrec = PulrecOf(m_setup)) {
            pulrec->AttachAScanPainter(nullptr);
            if (pulrec->GetOwnerWindow() == GetSafeHwnd())
                pulrec->AttachWindow(0);
            // Puts back the attenuation that StartLive replaced by 1.
            if (CPulrecParam* att = pulrec->FindParam(CPulrec::IdAttDisp))
                att->LoadValue(float(m_savedAttDisp));
        }
        g_link.ignoreDataFrames = 1;
        // Needs the setup and the two check boxes, which still exist at this point.
        SaveSettings();
    }
    if (g_program.savedLiveSetup) {
        // The live setup held while a file was shown goes with the page,
        // also after SCAN: nothing would give it back later.
        delete g_program.savedLiveSetup;
        g_program.savedLiveSetup = nullptr;
    }
    FreeSharedBuffer();
}
