#include "cscanpage/CDLGT_CScan.h"

#include "ascan/CAScanPainter.h"
#include "ascan/CDLG_MeasDisplay.h"
#include "common/CLDBReader.h"
#include "common/FileHelpers.h"
#include "common/Globals.h"
#include "common/IncomingData.h"
#include "common/InstrumentProtocol.h"
#include "common/RoundHalfAway.h"
#include "common/ShowMessage.h"
#include "common/Units.h"
#include "cscan/AcquisitionPageLayout.h"
#include "cscan/ScanRecorder.h"
#include "cscan/ScanSetupInput.h"
#include "cscan/SetupShotEvaluator.h"
#include "link/CClnSocket.h"
#include "link/CEncoderPort.h"
#include "link/CInstrumentSession.h"
#include "link/EncoderListEntry.h"
#include "link/SilenceWatch.h"
#include "palette/BuildColorTable.h"
#include "palette/CColorRepresentation.h"
#include "platform/BinaryWriter.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "platform/PanelKeys.h"
#include "platform/RegKey.h"
#include "platform/UiContext.h"
#include "scanfile/ScanFile.h"
#include "scanfile/ScanFileSave.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CParamCollection.h"
#include "setup/CPulrec.h"
#include "setup/CShotsManager.h"
#include "ui/CDLG_GrayDlg.h"
#include "ui/CDLG_ScanSaveType.h"
#include "ui/CFileDialogEx.h"
#include "ui/CParamControl.h"
#include "ui/CSmallButton.h"
#include "ui/DlgItem.h"
#include "ui/FitToScreenBox.h"
#include "ui/PaletteDialogs.h"
#include "ui/TouchImages.h"
#include "ui/TouchStyle.h"
#include "views/CCTLT_CScan.h"
#include "views/CCTL_BScanDelayKRT.h"
#include "views/CCTL_CouplingDisp.h"
#include "views/CDLG_ScanViewProp.h"
#include "ui/WaitCursor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QWheelEvent>
#include <QThread>

#include <cmath>

namespace cscanpage {

KeyAction KeyActionFor(int key, int instrumentModel, bool shiftHeld)
{
    switch (key) {
    case KEYPAD_F1: return KeyAction::SelectLength;
    case KEYPAD_F1 + 1: return KeyAction::SelectWidth;
    case KEYPAD_LEFT:
    case KEYPAD_DOWN: return KeyAction::Decrease;
    case KEYPAD_UP:
    case KEYPAD_RIGHT: return KeyAction::Increase;
    case KEYPAD_F1 + 7: return instrumentModel != -1 ? KeyAction::Start : KeyAction::None;
    case KEYPAD_ENTER: return instrumentModel == -1 && shiftHeld ? KeyAction::Start : KeyAction::None;
    case KEYPAD_F1 + 10: return KeyAction::Open;
    case KEYPAD_F1 + 11: return KeyAction::Save;
    case KEYPAD_ESC: return KeyAction::Close;
    default: return KeyAction::None;
    }
}

ScanFileKinds FileKindsFor(int setupType)
{
    ScanFileKinds k;
    if (setupType == 60) {
        k = {QStringLiteral("sad"), QStringLiteral("SAD"), 945, QStringLiteral("lxy"), QStringLiteral("LXY"), 949};
    } else {
        k = {QStringLiteral("sab"), QStringLiteral("SAB"), 944, QStringLiteral("sxy"), QStringLiteral("SXY"), 948};
    }
    return k;
}

QString FileFilterFor(const QString& typeName, const QString& extension)
{
    return typeName + QStringLiteral(" (*.") + extension + QStringLiteral(")|*.") + extension + QStringLiteral("||");
}

} // namespace cscanpage

namespace {

constexpr char Caption[] = "TARVEN Kelmora";

// Language texts.
constexpr int TextOpen = 3;
constexpr int TextSave = 4;
constexpr int TextEncoder = 11;
constexpr int TextMm = 17;
constexpr int TextInch = 22;
constexpr int TextOn = 77;
constexpr int TextOff = 78;
constexpr int TextClose = 97;
constexpr int TextThickness = 113;
constexpr int TextSaveTitle = 124;
constexpr int TextColouring = 177;
constexpr int TextAmplitude = 280;
constexpr int TextMarks = 285;
constexpr int TextTitle = 320;
constexpr int TextDistance = 321;
constexpr int TextBScanMarks = 323;
constexpr int TextMapping = 365;
constexpr int TextFlip = 505;
constexpr int TextFitToScreen = 946;
constexpr int TextSaveFailed = 950;
constexpr int TextViewSettings = 961;
constexpr int TextTwoBoxes = 967;
constexpr int TextScannerPort = 990;
constexpr int TextAntiReflection = 1017;
constexpr int TextCloseUnsaved = 1018;
constexpr int TextHaz = 329;
const int ColourTexts[] = {178, 179, 180, 181, 845, 846, 288};
constexpr int CustomEntry = 6;

// Icons of the buttons.
constexpr int IconClose = 212;
constexpr int IconOpen = 169;
constexpr int IconSave = 170;
constexpr int IconSaved = 554;
constexpr int IconFlip = 171;
constexpr int IconStartIdle = 261;
constexpr int IconStartArmed = 262;
constexpr int IconStartFinished = 277;

const QColor ReadoutYellow(255, 255, 0);

QString textOf(int id)
{
    return LangText(id);
}

void setEnabledSafe(QWidget* w, bool on)
{
    if (w)
        w->setEnabled(on);
}

} // namespace

// ------------------------------------------------------------ scan adapters

class CDLGT_CScan::Views : public cscan::ScanViews
{
public:
    explicit Views(CDLGT_CScan& page) : m_page(page) {}
    bool StartScan(QString* error) override { return m_page.StartScanVolume(error); }
    void SetScanState(cscan::ScanState state) override { m_page.SetScanStateOfViews(state); }
    void AddFrame(float x, float y, const INCOMING_DATA& frame) override { m_page.AddFrameToScan(x, y, frame); }
    void Redraw() override
    {
        if (m_page.m_cscan)
            m_page.m_cscan->Redraw(0);
    }
    void CancelBScanMouseMode() override
    {
        if (m_page.m_bscan)
            m_page.m_bscan->CancelMouseMode();
    }
    void MarkBScanHoldsScan() override { m_page.m_bscanHoldsScan = true; }
    void FinishBScan() override
    {
        if (m_page.m_bscanHoldsScan && m_page.m_bscan)
            m_page.m_bscan->Render();
        if (m_page.m_coupling)
            m_page.m_coupling->hide();
    }
    void ClearAfterScan() override
    {
        m_page.m_bscanHoldsScan = false;
        m_page.OnCScanMark(false);
        if (m_page.m_ascan)
            m_page.m_ascan->SetAScan(nullptr, 0);
        if (m_page.m_bscan) {
            m_page.m_bscan->SetSelectedShot(-1);
            m_page.m_bscan->SetData(nullptr, FALSE);
        }
    }

private:
    CDLGT_CScan& m_page;
};

class CDLGT_CScan::Ui : public cscan::ScanPageUi
{
public:
    explicit Ui(CDLGT_CScan& page) : m_page(page) {}
    void SetStartEnabled(bool on) override { m_page.m_start->setEnabled(on); }
    bool IsStartEnabled() const override { return m_page.m_start->isEnabled(); }
    void ShowStart(cscan::ScanState state) override { m_page.ShowStartState(state); }
    void ShowSaveUnsaved() override
    {
        m_page.m_save->SetImage(ui::TouchIcon(IconSave), 14, 15);
        m_page.m_save->update();
    }
    void ApplyControls(const cscan::ControlChange& change) override { m_page.ApplyControlChange(change); }
    void ShowReadouts(const QString& first, const QString& second) override
    {
        m_page.m_readout1->setText(first);
        m_page.m_readout2->setText(second);
    }
    void ShowError(int textId) override { m_page.ShowError(textOf(textId)); }
    void ShowErrorText(const QString& text) override { m_page.ShowError(text); }
    bool AskYesNo(int textId) override
    {
        return ShowMessage(&m_page, textOf(textId), QString::fromLatin1(Caption), MB_YESNO | MB_ICONQUESTION)
               == IDYES;
    }
    void SendCommand(std::uint16_t command, const QByteArray& payload) override
    {
        m_page.SendCommand(command, payload);
    }
    void SetPollTimer(bool on) override
    {
        if (on)
            platform::SetTimer(m_page.GetSafeHwnd(), PollTimer, 1000);
        else
            platform::KillTimer(m_page.GetSafeHwnd(), PollTimer);
    }
    void HoldWindowSize(bool on) override
    {
        m_page.m_ownMinimum = on ? 1 : 0;
        if (on) {
            if (QWidget* main = ui::WidgetFromHandle(g_windows.mainWnd)) {
                m_page.m_ownMinWidth = static_cast<short>(std::min(main->width(), 32767));
                m_page.m_ownMinHeight = static_cast<short>(std::min(main->height(), 32767));
            }
        }
    }

private:
    CDLGT_CScan& m_page;
};

class CDLGT_CScan::Box : public cscan::ScanEncoderBox
{
public:
    explicit Box(CEncoderPort& port) : m_port(port) {}
    bool IsConnected() const override { return m_port.IsRunning() && m_port.IsConnected(); }
    std::uint32_t Count1() const override { return m_port.XCount(); }
    std::uint32_t Count2() const override { return m_port.YCount(); }
    void RequestReset() override { m_port.RequestReset(); }

private:
    CEncoderPort& m_port;
};

// ------------------------------------------------------------ page

CDLGT_CScan::CDLGT_CScan(CInstrumentSetup* setup)
    : CChildDialog(TemplateId, nullptr, FALSE)
    , m_setup(setup)
{
    m_ascan = new CAScanPainter();
    m_ascan->Create(QRect(5, 0, 200, 160), this, IdAScan);
    m_bscan = new CCTL_BScanDelayKRT(this);
    m_cscan = new CCTL_CScanDelayKRT(this);
    ui::SetDlgCtrlID(m_bscan, IdBScan);
    ui::SetDlgCtrlID(m_cscan, IdCScan);
    m_coupling = new CCTL_CouplingDisp(this);
    ui::SetDlgCtrlID(m_coupling, IdCoupling);
    m_coupling->hide();
    m_paramControls[0] = new CParamControl(this, IdLength);
    m_paramControls[1] = new CParamControl(this, IdWidth);
    auto button = [this](int id) { return new CSmallButton(this, id); };
    m_close = button(IdClose);
    m_open = button(IdOpen);
    m_save = button(IdSave);
    m_flip = button(IdFlip);
    m_start = button(IdStart);
    m_viewSettings = button(IdViewSettings);
    m_cscanMarkOn = button(IdCScanMarkOn);
    m_cscanMarkOff = button(IdCScanMarkOff);
    m_bscanMarkOn = button(IdBScanMarkOn);
    m_bscanMarkOff = button(IdBScanMarkOff);
    m_haz = button(IdHaz);
    m_defects = button(IdDefects);
    m_haz->hide();
    m_defects->hide();
    m_defects->setEnabled(false);
    auto label = [this](int id) {
        auto* l = new QLabel(this);
        ui::SetDlgCtrlID(l, id);
        return l;
    };
    m_encoderTitle = label(IdEncoderTitle);
    m_colourTitle = label(IdColourTitle);
    m_cscanMarksTitle = label(IdCScanMarksTitle);
    m_bscanMarksTitle = label(IdBScanMarksTitle);
    m_readout1 = label(IdReadout1);
    m_readout2 = label(IdReadout2);
    for (QLabel* r : {m_readout1, m_readout2}) {
        r->setAutoFillBackground(true);
        QPalette pal = r->palette();
        pal.setColor(QPalette::Window, Qt::black);
        pal.setColor(QPalette::WindowText, ReadoutYellow);
        r->setPalette(pal);
        r->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    m_encoderList = new QComboBox(this);
    ui::SetDlgCtrlID(m_encoderList, IdEncoderList);
    m_colourList = new QComboBox(this);
    ui::SetDlgCtrlID(m_colourList, IdColourList);
    m_mapping = new QGroupBox(this);
    ui::SetDlgCtrlID(m_mapping, IdMapping);
    m_amplitude = new QRadioButton(this);
    ui::SetDlgCtrlID(m_amplitude, IdAmplitude);
    m_distance = new QRadioButton(this);
    ui::SetDlgCtrlID(m_distance, IdDistance);
    m_marks = new QGroupBox(this);
    ui::SetDlgCtrlID(m_marks, IdMarks);
    m_mapping->lower();
    m_marks->lower();
    auto check = [this](int id) {
        auto* c = new QCheckBox(this);
        ui::SetDlgCtrlID(c, id);
        c->setFocusPolicy(Qt::NoFocus);
        return c;
    };
    m_thickness = check(IdThickness);
    m_antiReflection = check(IdAntiReflection);
    m_fitToScreen = new ui::FitToScreenBox(this);
    ui::SetDlgCtrlID(m_fitToScreen, IdFitToScreen);
    m_fitToScreen->setFocusPolicy(Qt::NoFocus);
    m_scannerPort = check(IdScannerPort);
    m_thickness->hide();
    m_antiReflection->hide();
    m_cscanMarkOn->setEnabled(false);
    m_cscanMarkOff->setEnabled(false);
    m_save->setEnabled(false);

    m_views = std::make_unique<Views>(*this);
    m_ui = std::make_unique<Ui>(*this);
    m_controller = std::make_unique<cscan::ScanController>(*m_views, nullptr, *m_ui);

    OnCommand(IdStart, [this](WORD) { OnStart(); });
    OnCommand(IdSave, [this](WORD) { OnSave(); });
    OnCommand(IdOpen, [this](WORD) { OnOpen(); });
    OnCommand(IdClose, [this](WORD) { ClosePage(); });
    OnCommand(IdFlip, [this](WORD) {
        m_cscan->SetFlipped(m_cscan->Flipped ? 0 : 1);
        m_settings.flipped = m_cscan->Flipped != 0;
    });
    OnCommand(IdCScanMarkOn, [this](WORD) { OnCScanMark(true); });
    OnCommand(IdCScanMarkOff, [this](WORD) { OnCScanMark(false); });
    OnCommand(IdBScanMarkOn, [this](WORD) { OnBScanMark(true); });
    OnCommand(IdBScanMarkOff, [this](WORD) { OnBScanMark(false); });
    OnCommand(IdViewSettings, [this](WORD) { OnViewSettings(); });
    connect(m_amplitude, &QRadioButton::clicked, this, [this] {
        m_settings.amplitude = true;
        m_cscan->ShowAmplitude = 1;
        m_cscan->Redraw(0);
    });
    connect(m_distance, &QRadioButton::clicked, this, [this] {
        m_settings.amplitude = false;
        m_cscan->ShowAmplitude = 0;
        m_cscan->Redraw(0);
    });
    connect(m_thickness, &QCheckBox::clicked, this, [this](bool on) {
        m_settings.thickness = on;
        m_cscan->SetThicknessView(on ? 1 : 0);
    });
    connect(m_antiReflection, &QCheckBox::clicked, this, [this](bool on) {
        m_settings.antiReflection = on;
        m_cscan->PositionLine = on ? 1 : 0;
    });
    connect(m_fitToScreen, &QCheckBox::clicked, this, [this](bool on) {
        ui::WaitCursor wait;
        m_cscan->SetFitToScreen(on ? 1 : 0);
    });
    connect(m_scannerPort, &QCheckBox::clicked, this, [this](bool on) {
        m_settings.positionFromEncoderPort = on;
        m_controller->OnScannerPort(on);
    });
    connect(m_encoderList, qOverload<int>(&QComboBox::activated), this, [this](int i) { OnEncoderChoice(i); });
    connect(m_colourList, qOverload<int>(&QComboBox::activated), this, [this](int i) { OnColouring(i); });

    OnMessage(WM_FRAME_DIRECT, [this](WPARAM w, LPARAM) {
        OnFrame(reinterpret_cast<INCOMING_DATA*>(w), false);
        return LRESULT(0);
    });
    OnMessage(WM_FRAME_QUEUED, [this](WPARAM w, LPARAM) {
        m_regulator.CountProcessed();
        OnFrame(reinterpret_cast<INCOMING_DATA*>(w), true);
        return LRESULT(0);
    });
    OnMessage(WM_FRAME_DROPPED, [this](WPARAM, LPARAM) {
        // The regulator lowers the rate when frames are lost.
        m_regulator.CountDropped();
        return LRESULT(0);
    });
    OnMessage(WM_FRAME_RATE_SUGGESTED, [this](WPARAM rate, LPARAM) {
        const float fps = std::clamp(static_cast<float>(rate), CRateRegulator::MinRate, CRateRegulator::MaxRate);
        QByteArray p(4, '\0');
        std::memcpy(p.data(), &fps, 4);
        SendCommand(CMD_SET_FRAME_RATE, p);
        return LRESULT(0);
    });
    OnMessage(WM_INSTRUMENT_EVENT, [this](WPARAM, LPARAM) {
        OnInstrumentEvent();
        return LRESULT(0);
    });
    OnMessage(WM_ENCODER_ID, [this](WPARAM w, LPARAM l) {
        OnEncoderId(w, l);
        return LRESULT(0);
    });
    OnMessage(WM_KEYPAD_KEY, [this](WPARAM k, LPARAM) {
        OnPanelKey(static_cast<int>(k));
        return LRESULT(0);
    });
    OnMessage(WM_PARAM_CONTROL_TOUCHED, [this](WPARAM slot, LPARAM) {
        SelectParam(static_cast<int>(slot));
        return LRESULT(0);
    });
    OnMessage(WM_PARAM_CHANGED, [this](WPARAM index, LPARAM) {
        OnParamChanged(static_cast<int>(index));
        return LRESULT(0);
    });
    OnMessage(WM_CSCAN_NOTIFY, [this](WPARAM code, LPARAM arg) {
        OnCScanNotify(code, arg);
        return LRESULT(0);
    });
    OnMessage(WM_BSCAN_VIEW_CHANGED, [this](WPARAM code, LPARAM arg) {
        OnBScanViewChanged(code, arg);
        return LRESULT(0);
    });
    OnMessage(WM_PP_THREAD_DONE, [this](WPARAM w, LPARAM) {
        OnViewerDone(w);
        return LRESULT(0);
    });
    OnMessage(WM_PP_OPEN_DONE, [](WPARAM, LPARAM) { return LRESULT(0); });
    OnMessage(WM_ASCAN_OPEN_MEASURE, [this](WPARAM, LPARAM) {
        OpenMeasureReadout();
        return LRESULT(0);
    });
    OnMessage(WM_MEAS_DISPLAY_CHANGED, [this](WPARAM, LPARAM) {
        if (m_measDisplay && m_bscan)
            m_bscan->UpdateShotReadout();
        return LRESULT(0);
    });
    OnMessage(WM_MEAS_DISPLAY_CLOSED, [this](WPARAM, LPARAM) {
        CloseMeasureReadout();
        return LRESULT(0);
    });
}

CDLGT_CScan::~CDLGT_CScan()
{
    if (platform::IsWindow(GetSafeHwnd()))
        DestroyWindow();
    m_regulator.Stop();
    if (m_box)
        m_box->Stop();
    for (CPulrecParam& p : m_params)
        p.AttachWindow(0);
    if (m_ownsSetup)
        delete m_setup;
}

CInstrumentSetup* CDLGT_CScan::TakeSetup()
{
    CInstrumentSetup* s = m_setup;
    m_ownsSetup = false;
    return s;
}

bool CDLGT_CScan::Saved() const
{
    return m_controller->Saved();
}

void CDLGT_CScan::SendCommand(std::uint32_t code, const QByteArray& payload)
{
    CClnSocket::SendCommand(static_cast<SentCommand>(code), static_cast<DWORD>(payload.size()),
                            payload.isEmpty() ? nullptr : payload.constData());
}

void CDLGT_CScan::ShowError(const QString& text)
{
    ShowMessage(this, text, QString::fromLatin1(Caption), MB_OK | MB_ICONERROR | MB_TOPMOST);
    g_windows.keyTargetWnd = GetSafeHwnd();
}

void CDLGT_CScan::InitControls()
{
    const QFont regular = g_fonts.fontRegular ? *g_fonts.fontRegular : ui::UiFontPoints(8, ui::FontStyleRegular);
    const QFont bold = g_fonts.fontBold ? *g_fonts.fontBold : ui::UiFontPoints(8, ui::FontStyleBold);
    for (QWidget* w : {static_cast<QWidget*>(m_encoderTitle), static_cast<QWidget*>(m_colourTitle),
                       static_cast<QWidget*>(m_mapping), static_cast<QWidget*>(m_marks)})
        w->setFont(bold);
    for (QWidget* w : {static_cast<QWidget*>(m_encoderList), static_cast<QWidget*>(m_thickness),
                       static_cast<QWidget*>(m_amplitude), static_cast<QWidget*>(m_distance),
                       static_cast<QWidget*>(m_fitToScreen), static_cast<QWidget*>(m_antiReflection),
                       static_cast<QWidget*>(m_scannerPort), static_cast<QWidget*>(m_colourList)})
        w->setFont(regular);
    const QFont readout = ui::UiFontPoints(9, ui::FontStyleBold);
    m_readout1->setFont(readout);
    m_readout2->setFont(readout);
    for (QWidget* w : {static_cast<QWidget*>(m_encoderTitle), static_cast<QWidget*>(m_colourTitle),
                       static_cast<QWidget*>(m_cscanMarksTitle), static_cast<QWidget*>(m_bscanMarksTitle),
                       static_cast<QWidget*>(m_thickness), static_cast<QWidget*>(m_antiReflection),
                       static_cast<QWidget*>(m_fitToScreen), static_cast<QWidget*>(m_scannerPort),
                       static_cast<QWidget*>(m_amplitude), static_cast<QWidget*>(m_distance)})
        ui::SetNavyText(w);
}

void CDLGT_CScan::SetTexts()
{
    m_close->SetWindowText(textOf(TextClose));
    m_open->SetWindowText(textOf(TextOpen));
    m_save->SetWindowText(textOf(TextSave));
    m_flip->SetWindowText(textOf(TextFlip));
    m_viewSettings->SetWindowText(textOf(TextViewSettings));
    m_cscanMarkOn->SetWindowText(textOf(TextOn));
    m_cscanMarkOff->SetWindowText(textOf(TextOff));
    m_bscanMarkOn->SetWindowText(textOf(TextOn));
    m_bscanMarkOff->SetWindowText(textOf(TextOff));
    m_haz->SetWindowText(textOf(TextHaz));
    m_encoderTitle->setText(textOf(TextEncoder));
    m_colourTitle->setText(textOf(TextColouring));
    m_mapping->setTitle(textOf(TextMapping));
    m_amplitude->setText(textOf(TextAmplitude));
    m_distance->setText(textOf(TextDistance));
    m_marks->setTitle(textOf(TextMarks));
    m_cscanMarksTitle->setText(textOf(TextTitle));
    m_bscanMarksTitle->setText(textOf(TextBScanMarks));
    m_thickness->setText(textOf(TextThickness));
    m_antiReflection->setText(textOf(TextAntiReflection));
    m_fitToScreen->setText(textOf(TextFitToScreen));
    m_scannerPort->setText(textOf(TextScannerPort));
    m_colourList->clear();
    for (int t : ColourTexts)
        m_colourList->addItem(textOf(t));
    m_close->SetImage(ui::TouchIcon(IconClose), 14, 14);
    m_open->SetImage(ui::TouchIcon(IconOpen), 14, 14);
    m_save->SetImage(ui::TouchIcon(IconSave), 14, 15);
    m_flip->SetImage(ui::TouchIcon(IconFlip), 14, 14);
    ShowStartState(m_controller->State());
}

void CDLGT_CScan::Layout()
{
    const cscan::AcquisitionPageLayout l = cscan::ComputeAcquisitionPageLayout(rect(), g_program.instrumentModel != -1);
    m_ascan->setGeometry(l.ascan);
    m_paramControls[0]->setGeometry(l.params[0]);
    m_paramControls[1]->setGeometry(l.params[1]);
    m_encoderTitle->setGeometry(l.encoderTitle);
    m_encoderList->setGeometry(l.encoderList);
    m_scannerPort->setGeometry(l.scannerPort);
    m_thickness->setGeometry(l.thickness);
    m_antiReflection->setGeometry(l.antiReflection);
    m_readout1->setGeometry(l.readout1);
    m_readout2->setGeometry(l.readout2);
    m_close->setGeometry(l.close);
    m_open->setGeometry(l.open);
    m_save->setGeometry(l.save);
    m_flip->setGeometry(l.flip);
    m_start->setGeometry(l.start);
    m_colourTitle->setGeometry(l.colourTitle);
    m_colourList->setGeometry(l.colourList);
    m_mapping->setGeometry(l.mapping);
    m_amplitude->setGeometry(l.amplitude);
    m_distance->setGeometry(l.distance);
    m_marks->setGeometry(l.marks);
    m_cscanMarksTitle->setGeometry(l.cscanMarksTitle);
    m_cscanMarkOn->setGeometry(l.cscanMarkOn);
    m_cscanMarkOff->setGeometry(l.cscanMarkOff);
    m_bscanMarksTitle->setGeometry(l.bscanMarksTitle);
    m_bscanMarkOn->setGeometry(l.bscanMarkOn);
    m_bscanMarkOff->setGeometry(l.bscanMarkOff);
    m_fitToScreen->setGeometry(l.fitToScreen);
    m_viewSettings->setGeometry(l.viewSettings);
    m_defects->setGeometry(l.defects);
    m_haz->setGeometry(l.haz);
    m_bscan->setGeometry(l.bscan);
    m_cscan->setGeometry(l.cscan);
    m_coupling->setGeometry(l.coupling);
    for (CSmallButton* b : {m_close, m_open, m_save, m_flip, m_start, m_viewSettings, m_cscanMarkOn, m_cscanMarkOff,
                            m_bscanMarkOn, m_bscanMarkOff})
        b->RebuildImages();
    update();
}

void CDLGT_CScan::OnResizeDone()
{
    update();
    if (m_cscan)
        m_cscan->UpdateImageLayout();
}

void CDLGT_CScan::paintEvent(QPaintEvent* e)
{
    CChildDialog::paintEvent(e);
    QPainter p(this);
    p.setPen(ReadoutYellow);
    for (QLabel* r : {m_readout1, m_readout2})
        p.drawRect(r->geometry().adjusted(-1, -1, 0, 0));
}

void CDLGT_CScan::InitPage()
{
    m_notFirstFrame = false;
    m_controller->SetSaved(false);
    setEnabled(false);
    g_windows.keyTargetWnd = GetSafeHwnd();
    m_setup->SetSubmode(5);
    m_unitDivider = static_cast<float>(units::MmPerUnit(m_setup->IsInch()));
    m_slice.mode = 2;
    m_cscan->slice = &m_slice;
    m_controller->SetUnitDivider(m_unitDivider);
    m_controller->SetEncoderPortOption(g_link.encoderPortOption != 0);
    ShowStartState(cscan::ScanState::Idle);

    // Scan parameters and settings.
    m_lineWidth = cscan::LineWidthOf(*m_setup);
    if (!(m_lineWidth > 0.0f) || !std::isfinite(m_lineWidth))
        m_lineWidth = 1.0f;
    m_controller->SetLineWidth(m_lineWidth);
    cscan::SetupScanParams(m_params[0], m_params[1], m_setup->IsInch(), m_lineWidth, g_scan.scanStep,
                           g_scan.scanLengthLimitMm, g_scan.scanLengthLimitIn);
    if (CParamCollection* pulrec = m_setup->GetPulrec()) {
        if (CPulrecParam* att = pulrec->GetParam(CPulrec::AttDisp)) {
            m_attDisp = att->GetValue();
            att->SetValue(1.0f);
        }
    }
    m_thicknessAllowed = std::fabs(cscan::IncidenceOf(*m_setup)) < 0.001f;
    LoadSettings();
    m_clock.start();

    ComputeScanGeometry();
    m_volume.cells.clear();
    m_volume.frames.clear();
    m_cscan->AttachScan(m_setup, &m_volume);
    m_evaluator = std::make_unique<cscan::SetupShotEvaluator>(*m_setup);
    m_cscan->Recorder()->SetEvaluator(m_evaluator.get());

    // A-scan and live B-scan.
    m_ascan->ownerSetup = m_setup;
    m_bscan->ascanPainter = m_ascan;
    m_bscan->couplingDisp = m_coupling;
    if (auto* pulrec = dynamic_cast<CPulrec*>(m_setup->GetPulrec())) {
        pulrec->AttachAScanPainter(m_ascan);
        pulrec->AttachWindow(GetSafeHwnd());
    }

    for (int i = 0; i < 2; ++i) {
        CParamControl* c = m_paramControls[static_cast<std::size_t>(i)];
        c->CreateLayout(setup::LayoutButtonsRight);
        c->SetDirect(true);
        c->SetSlot(i);
        c->SetParam(&m_params[static_cast<std::size_t>(i)]);
    }
    m_paramsReady = true;
    SelectParam(0);
    m_controller->SetReadoutFormats(
        cscan::MakeReadoutFormats(m_setup->IsInch(), textOf(m_setup->IsInch() ? TextInch : TextMm)));
    m_cscanMarkOff->SetHighlight(true);
    m_bscanMarkOff->SetHighlight(true);

    FillEncoderList();
    QList<lnk::SerialPortCandidate> ports = lnk::AvailableSerialPorts();
    QString location;
    if (lnk::FindSilabComPort(ports, &location) < -1)
        ShowMessage(this, textOf(TextTwoBoxes), QString::fromLatin1(Caption), MB_OK | MB_ICONERROR | MB_TOPMOST);
    m_box = std::make_unique<CEncoderPort>();
    m_box->Start();
    m_boxAdapter = std::make_unique<Box>(*m_box);
    m_controller->SetEncoderBox(m_boxAdapter.get());
    m_encoderList->setEnabled(true);
    m_fitToScreen->setTristate(true);
    m_fitToScreen->setCheckState(Qt::PartiallyChecked);
    m_scannerPort->setEnabled(g_link.encoderPortOption != 0);
    if (g_link.queuedMode)
        StartRegulator();
}

void CDLGT_CScan::StartRegulator()
{
    {
        std::lock_guard<std::mutex> g(m_regulator.lock);
        m_regulator.period = 5000;
        m_regulator.lowerThreshold = 0.3f;
        m_regulator.raiseThreshold = 0.2f;
        m_regulator.targetShare = 0.25f;
        m_regulator.userValue = reinterpret_cast<void*>(static_cast<std::uintptr_t>(GetSafeHwnd()));
        m_regulator.callback = [](void* user, float rate) {
            platform::PostMessage(static_cast<HWND>(reinterpret_cast<std::uintptr_t>(user)), WM_FRAME_RATE_SUGGESTED,
                                  static_cast<WPARAM>(static_cast<int>(rate)), 0);
        };
    }
    // Without a thread for it the page runs on at the rate it has.
    if (const QString text = CRateRegulator::ShortageMessage(m_regulator.Start()); !text.isEmpty())
        ShowMessage(this, text, QString::fromLatin1(Caption), MB_OK | MB_ICONWARNING);
}

void CDLGT_CScan::FillEncoderList()
{
    std::vector<cscan::EncoderChoice> list;
    EncoderListEntry* first = LoadEncoderList();
    for (EncoderListEntry* e = first; e; e = e->next)
        list.push_back({e->name, e->increment[0], e->increment[1]});
    lnk::FreeEncoderList(first);
    if (list.empty())
        list = cscan::DefaultEncoderChoices();
    const int selected = cscan::FindEncoderChoice(list, m_settings.encoder);
    m_encoderList->clear();
    for (const cscan::EncoderChoice& c : list)
        m_encoderList->addItem(c.name);
    m_encoderList->setCurrentIndex(selected);
    m_controller->SetEncoders(std::move(list), selected);
    if (selected >= 0)
        m_cscan->viewState.encoderName = m_controller->Encoders()[static_cast<std::size_t>(selected)].name;
}

void CDLGT_CScan::OnEncoderChoice(int index)
{
    m_controller->SelectEncoder(index);
    if (index >= 0 && index < static_cast<int>(m_controller->Encoders().size())) {
        const QString& name = m_controller->Encoders()[static_cast<std::size_t>(index)].name;
        m_settings.encoder = name;
        m_cscan->viewState.encoderName = name;
    }
    SelectParam(-1);
}

void CDLGT_CScan::LoadSettings()
{
    platform::RegKey key;
    if (key.create(m_setup->GetMainKey()))
        m_settings = cscan::LoadScanSettings(key, m_params[0], m_thicknessAllowed && m_setup->GetType() == 6,
                                             g_link.encoderPortOption != 0);
    m_amplitude->setChecked(m_settings.amplitude);
    m_distance->setChecked(!m_settings.amplitude);
    m_cscan->ShowAmplitude = m_settings.amplitude ? 1 : 0;
    m_thickness->setChecked(m_settings.thickness);
    m_antiReflection->setChecked(m_settings.antiReflection);
    m_cscan->PositionLine = m_settings.antiReflection ? 1 : 0;
    m_cscan->HazEnabled = m_settings.hazEnabled ? 1 : 0;
    m_haz->SetHighlight(m_settings.hazEnabled);
    if (m_settings.flipped)
        m_cscan->SetFlipped(1);
    if (m_settings.dacCheckB) {
        if (const CParamCollection* pulrec = m_setup->GetPulrec())
            if (pulrec->GetIntValue(CPulrec::DACMode) == 1) {
                m_bscan->SetDacNormalized(1);
                m_cscan->SetDacMode(1);
            }
    }
    if (const CColorRepresentation* c = m_setup->GetPalette())
        m_paletteChoice = std::clamp(static_cast<int>(c->ColorPaletteNum), 0, 5);
    if (g_link.encoderPortOption && m_settings.positionFromEncoderPort) {
        m_scannerPort->setChecked(true);
        m_controller->OnScannerPort(true);
    }
}

void CDLGT_CScan::SaveSettings()
{
    if (!m_setup || !m_paramsReady)
        return;
    platform::RegKey key;
    if (!key.create(m_setup->GetMainKey()))
        return;
    cscan::SaveScanSettings(key, m_settings, m_params[0], m_thicknessAllowed && m_setup->GetType() == 6,
                            g_link.encoderPortOption != 0);
}

// ---- palette

void CDLGT_CScan::ApplyPalette()
{
    CColorRepresentation* c = m_setup->GetPalette();
    if (!c)
        return;
    m_customDac = c->UseCustomColorsDAC != 0;
    m_customLinear = c->UseCustomColors != 0;
    const bool dac = m_bscan->DacNormalized() != 0;
    const bool custom = dac ? m_customDac : m_customLinear;
    const int colours = dac ? c->NumOfColorsDAC : c->NumOfColors;
    const int origin = dac ? c->OriginColorDAC : c->OriginColor;
    const int interval = dac ? c->IntervalDAC : c->Interval;
    m_bscan->SetCustomTable(custom ? 1 : 0);
    m_cscan->UseCustomTable = custom ? 1 : 0;
    m_bscan->SetPalette(static_cast<std::int16_t>(m_paletteChoice), colours, origin, interval);
    m_cscan->SetPalette(m_paletteChoice, colours, origin, interval);
    m_colourList->setCurrentIndex(custom ? CustomEntry : m_paletteChoice);
}

void CDLGT_CScan::OnColouring(int index)
{
    CColorRepresentation* c = m_setup->GetPalette();
    if (!c)
        return;
    if (index == CustomEntry) {
        RunCustomColouring();
        return;
    }
    if (index < 0 || index > 5)
        return;
    const bool dac = m_bscan->DacNormalized() != 0;
    (dac ? c->UseCustomColorsDAC : c->UseCustomColors) = 0;
    m_paletteChoice = index;
    c->ColorPaletteNum = index;
    ApplyPalette();
    RebuildFinishedScan();
    SelectParam(-1);
}

void CDLGT_CScan::RunCustomColouring()
{
    CColorRepresentation* c = m_setup->GetPalette();
    if (!c)
        return;
    const bool dac = m_bscan->DacNormalized() != 0;
    const bool custom = (dac ? c->UseCustomColorsDAC : c->UseCustomColors) != 0;
    // The editor starts from the scale's custom table when that is in use;
    // APPLY stores the table and the switch in the setup's palette.
    const ui::CustomColorOutcome o =
        ui::RunCustomColorEditor(this, m_setup, dac ? 1 : 0, m_paletteChoice, custom);
    if (o.result == IDOK) {
        (dac ? c->UseCustomColorsDAC : c->UseCustomColors) = o.useCustom ? 1 : 0;
        if (!o.useCustom) {
            m_paletteChoice = std::clamp(o.kind, 0, 5);
            c->ColorPaletteNum = m_paletteChoice;
        }
        ApplyPalette();
        RebuildFinishedScan();
    } else {
        // Cancelled: the list shows the colouring in use again.
        const bool inUse = (dac ? c->UseCustomColorsDAC : c->UseCustomColors) != 0;
        m_colourList->setCurrentIndex(inUse ? CustomEntry : m_paletteChoice);
    }
    if (auto* pulrec = dynamic_cast<CPulrec*>(m_setup->GetPulrec()))
        pulrec->AttachWindow(GetSafeHwnd());
    g_windows.keyTargetWnd = GetSafeHwnd();
    SelectParam(-1);
}

void CDLGT_CScan::RebuildFinishedScan()
{
    if (m_controller->State() != cscan::ScanState::Finished)
        return;
    ui::WaitCursor wait;
    m_cscan->Recorder()->RebuildImages();
    m_cscan->Redraw(1);
}

// ---- measurement read-out

void CDLGT_CScan::OpenMeasureReadout()
{
    if (m_measDisplay || !m_setup)
        return;
    m_measDisplay = new CDLG_MeasDisplay(this, GetSafeHwnd(), m_setup);
    m_bscan->LendReadout(m_measDisplay->ReadOut());
    m_measDisplay->Create();
    m_bscan->UpdateShotReadout();
}

void CDLGT_CScan::CloseMeasureReadout()
{
    if (!m_measDisplay)
        return;
    CDLG_MeasDisplay* d = m_measDisplay;
    if (m_bscan)
        m_bscan->GiveBackReadout(d->ReadOut());
    m_measDisplay = nullptr;
    d->DestroyWindow();
    d->deleteLater();
    g_windows.keyTargetWnd = GetSafeHwnd();
    setFocus();
}

// ---- scan

void CDLGT_CScan::OnStart()
{
    if (!m_start->isEnabled() || m_saving || m_closing)
        return;
    ui::WaitCursor wait;
    setEnabled(false);
    m_controller->OnStart();
    setEnabled(true);
    g_windows.keyTargetWnd = GetSafeHwnd();
}

bool CDLGT_CScan::StartScanVolume(QString* error)
{
    ComputeScanGeometry();
    cscan::ScanRecorder* recorder = m_cscan->Recorder();
    const CShotsManager* shots = m_setup->GetShots();
    if (!recorder || !shots) {
        if (error)
            *error = QStringLiteral("The setup has no shot table.");
        return false;
    }
    if (!recorder->SetShotLayout(cscan::ShotLayout::FromShots(*shots), error))
        return false;
    recorder->Settings() = cscan::EvaluationSettingsFromSetup(*m_setup, m_bscan->DacNormalized() != 0);
    return m_cscan->StartScan(error);
}

void CDLGT_CScan::SetScanStateOfViews(cscan::ScanState state)
{
    if (cscan::ScanRecorder* recorder = m_cscan->Recorder())
        recorder->SetScanning(state == cscan::ScanState::Scanning);
    m_cscan->SetScanState(static_cast<std::int16_t>(state));
    if (state == cscan::ScanState::Idle)
        m_save->setEnabled(false);
    KeepFramesWhileRecording(state == cscan::ScanState::Armed || state == cscan::ScanState::Scanning);
}

void CDLGT_CScan::KeepFramesWhileRecording(bool recording)
{
    // Every frame of a scan holds a position: when the program is held up
    // for a moment, the frames that came meanwhile wait for the page rather
    // than being dropped. The live picture between scans keeps the short
    // queue, which stays current.
    if (CInstrumentSession* session = lnk::MainSession())
        session->SetQueueLimit(recording ? CInstrumentSession::RecordingQueueLimit : CInstrumentSession::QueueLimit);
}

void CDLGT_CScan::AddFrameToScan(float x, float y, const INCOMING_DATA& frame)
{
    cscan::ScanRecorder* recorder = m_cscan->Recorder();
    if (!recorder)
        return;
    recorder->AddFrame(x, y, frame.samples.data(), static_cast<long long>(frame.samples.size()));
    m_cscan->Redraw(0);
}

void CDLGT_CScan::ShowStartState(cscan::ScanState state)
{
    switch (state) {
    case cscan::ScanState::Armed:
        m_start->SetWindowText(textOf(cscan::TextStartArmed));
        m_start->SetImage(ui::TouchIcon(IconStartArmed), 13, 13);
        m_blinkOn = false;
        platform::SetTimer(GetSafeHwnd(), BlinkTimer, 400);
        break;
    case cscan::ScanState::Finished:
        m_start->SetWindowText(textOf(cscan::TextStartFinished));
        m_start->SetImage(ui::TouchIcon(IconStartFinished), 13, 16);
        platform::KillTimer(GetSafeHwnd(), BlinkTimer);
        m_start->SetHighlight(false);
        break;
    default:
        m_start->SetWindowText(textOf(cscan::TextStartIdle));
        m_start->SetImage(ui::TouchIcon(IconStartIdle), 12, 15);
        platform::KillTimer(GetSafeHwnd(), BlinkTimer);
        m_start->SetHighlight(false);
        break;
    }
}

void CDLGT_CScan::ApplyControlChange(const cscan::ControlChange& change)
{
    using G = cscan::ScanControlGroup;
    auto apply = [&change](G g, std::initializer_list<QWidget*> widgets) {
        const cscan::Enable e = change[static_cast<int>(g)];
        if (e == cscan::Enable::Unchanged)
            return;
        for (QWidget* w : widgets)
            setEnabledSafe(w, e == cscan::Enable::On);
    };
    apply(G::Save, {m_save});
    apply(G::OpenClose, {m_open, m_close});
    apply(G::BScanMarks, {m_bscanMarkOn, m_bscanMarkOff});
    apply(G::CScanMarks, {m_cscanMarkOn, m_cscanMarkOff});
    apply(G::LiveBScan, {m_bscan});
    apply(G::Lists, {m_encoderList, m_colourList});
    apply(G::ViewButtons, {m_fitToScreen, m_viewSettings});
    apply(G::ScannerPort, {m_scannerPort});
    const cscan::Enable params = change[static_cast<int>(G::ScanParams)];
    if (params != cscan::Enable::Unchanged) {
        const bool on = params == cscan::Enable::On;
        for (int i = 0; i < 2; ++i) {
            // The parameter itself refuses steps while disabled, whatever
            // reaches it (keys, touches, the number pad).
            m_params[static_cast<std::size_t>(i)].SetEnabled(on);
            m_paramControls[static_cast<std::size_t>(i)]->setEnabled(on);
        }
    }
}

void CDLGT_CScan::OnFrame(INCOMING_DATA* frame, bool queued)
{
    // While OPEN runs the viewer, once CLOSE has begun, or after the link
    // was lost, frames are not the page's: the queue still gets its answer.
    if (frame && !g_link.ignoreDataFrames && !m_closing && m_viewer == 0 && !m_controller->LinkLost())
        OnDataBlock(frame);
    if (queued)
        g_frameProcessedEvent.Set();
}

void CDLGT_CScan::OnEncoderId(WPARAM payload, LPARAM length)
{
    const int n = length < 0 || length > 0x7FFFFFFF ? -1 : static_cast<int>(length);
    m_controller->OnEncoderStatus(reinterpret_cast<const void*>(payload), n);
}

void CDLGT_CScan::OnTimer(UINT_PTR id)
{
    switch (id) {
    case NextFrameTimer:
        platform::KillTimer(GetSafeHwnd(), NextFrameTimer);
        if (!m_closing && m_viewer == 0)
            SendCommand(CMD_NEXT_FRAME);
        break;
    case BlinkTimer:
        m_blinkOn = !m_blinkOn;
        m_start->SetHighlight(m_blinkOn);
        break;
    case KeyUnlockTimer:
        platform::KillTimer(GetSafeHwnd(), KeyUnlockTimer);
        SetKeysLocked(false);
        break;
    case PollTimer:
        m_controller->OnPollTimer();
        break;
    case CloseStepTimer:
        platform::KillTimer(GetSafeHwnd(), CloseStepTimer);
        m_closeStarted = true;
        SetInstrumentMode(2, m_setup ? m_setup->probeCalibration : 0);
        // An instrument that does not answer within the link's limit is
        // taken as lost: the operator is told and the page goes.
        lnk::AwaitInstrumentAnswer();
        break;
    default:
        break;
    }
}

void CDLGT_CScan::OnInstrumentEvent()
{
    // The answer to the restart in mode 2; the stop's own answer may come
    // first and is not it.
    if (!m_closing || !m_closeStarted)
        return;
    lnk::EndInstrumentAnswerWait();
    LeavePage();
}

void CDLGT_CScan::LeavePage()
{
    m_closing = true;
    setEnabled(false);
    if (g_windows.dataWnd == GetSafeHwnd())
        g_windows.dataWnd = 0;
    g_windows.keyTargetWnd = 0;
    // The main dialog destroys this page inside the call: nothing after it.
    platform::SendMessage(g_windows.mainWnd, WM_NAVIGATE, 9, 1);
}

BOOL CDLGT_CScan::OnLinkLost()
{
    // Whatever follows, no page takes the setup over any more.
    m_ownsSetup = true;
    platform::KillTimer(GetSafeHwnd(), NextFrameTimer);
    m_regulator.Stop();
    KeepFramesWhileRecording(false);
    // A page on its way out goes on going; its scan was given up or saved.
    // A viewer of a stored file open over the page stays the operator's.
    m_controller->OnLinkLost();
    const bool keeps = !m_closing && m_controller->PageStaysAfterLoss(m_viewer != 0);
    if (keeps && g_windows.dataWnd == GetSafeHwnd())
        g_windows.dataWnd = 0;
    return keeps ? TRUE : FALSE;
}

// ---- keys and controls

void CDLGT_CScan::OnPanelKey(int key)
{
    if (g_keyHook.keysLocked || m_saving || m_closing || m_viewer != 0 || !isEnabled())
        return;
    const bool shift = platform::ShiftHeldWithKey();
    switch (cscanpage::KeyActionFor(key, g_program.instrumentModel, shift)) {
    case cscanpage::KeyAction::SelectLength:
    case cscanpage::KeyAction::SelectWidth: {
        const int index = key == KEYPAD_F1 ? 0 : 1;
        if (m_selectedParam == index)
            m_params[static_cast<std::size_t>(index)].NextStepSize();
        else
            SelectParam(index);
        break;
    }
    case cscanpage::KeyAction::Decrease: StepParam(false); break;
    case cscanpage::KeyAction::Increase: StepParam(true); break;
    case cscanpage::KeyAction::Start:
        if (m_start->isEnabled())
            OnStart();
        break;
    case cscanpage::KeyAction::Open:
        if (m_open->isEnabled())
            OnOpen();
        break;
    case cscanpage::KeyAction::Save:
        if (m_save->isEnabled())
            OnSave();
        break;
    case cscanpage::KeyAction::Close:
        if (m_close->isEnabled())
            ClosePage();
        break;
    case cscanpage::KeyAction::None: break;
    }
}

void CDLGT_CScan::SelectParam(int index)
{
    m_selectedParam = index >= 0 && index < 2 ? index : -1;
    for (int i = 0; i < 2; ++i)
        m_paramControls[static_cast<std::size_t>(i)]->SetHighlight(i == m_selectedParam);
    if (m_selectedParam >= 0)
        m_paramControls[static_cast<std::size_t>(m_selectedParam)]->setFocus();
    g_keyHook.swallowKeys = m_selectedParam >= 0 ? 1 : 0;
}

void CDLGT_CScan::StepParam(bool up)
{
    if (m_selectedParam < 0)
        return;
    CParamControl* control = m_paramControls[static_cast<std::size_t>(m_selectedParam)];
    CPulrecParam& p = m_params[static_cast<std::size_t>(m_selectedParam)];
    // A disabled control is not stepped by keys either (the scan length of
    // a running scan stays what the volume was built with).
    if (!control->isEnabled() || !p.IsEnabled())
        return;
    if (up)
        p.StepUp();
    else
        p.StepDown();
}

void CDLGT_CScan::OnParamChanged(int index)
{
    SetTitle(Title());
    if (m_controller->State() != cscan::ScanState::Idle || !m_paramsReady)
        return;
    ComputeScanGeometry();
    if (index == 0) {
        m_cscan->UpdateImageLayout();
    } else {
        m_cscan->UpdateImageLayout();
        m_cscan->Redraw(1);
    }
}

void CDLGT_CScan::OnCScanMark(bool on)
{
    if (on) {
        if (m_controller->State() != cscan::ScanState::Finished)
            return;
        m_cscan->SetMouseMode(0);
        m_cscanMarkOn->SetHighlight(true);
        m_cscanMarkOff->SetHighlight(false);
        m_cscan->setFocus();
        return;
    }
    m_cscan->SetMouseMode(-1);
    m_cscanMarkOff->SetHighlight(true);
    m_cscanMarkOn->SetHighlight(false);
    if (m_controller->State() == cscan::ScanState::Finished) {
        m_readout1->clear();
        m_readout2->clear();
        m_bscan->SetData(nullptr, FALSE);
    }
}

void CDLGT_CScan::OnBScanMark(bool on)
{
    m_bscan->SetMouseMode(on ? CCTLT_BScan::ModeMarker : CCTLT_BScan::ModeNone);
    m_bscanMarkOn->SetHighlight(on);
    m_bscanMarkOff->SetHighlight(!on);
}

void CDLGT_CScan::OnCScanNotify(WPARAM code, LPARAM arg)
{
    switch (code) {
    case 1:
        OnCScanMark(false);
        break;
    case 2: {
        // The stored frame under the cursor: the shot table's total samples.
        const auto* samples = reinterpret_cast<const std::int16_t*>(arg);
        const CShotsManager* shots = m_setup->GetShots();
        if (samples && shots && shots->GetTotal() > 0) {
            INCOMING_DATA frame;
            frame.sampleCount = shots->GetTotal();
            frame.samples.assign(samples, samples + frame.sampleCount);
            m_bscan->SetData(&frame, FALSE);
        } else {
            m_bscan->SetSelectedShot(-1);
            m_bscan->SetData(nullptr, FALSE);
        }
        break;
    }
    case 3: {
        const auto* xy = reinterpret_cast<const float*>(arg);
        if (!xy) {
            // No cursor: no place to read out.
            m_readout1->clear();
            m_readout2->clear();
            break;
        }
        const cscan::ReadoutFormats f =
            cscan::MakeReadoutFormats(m_setup->IsInch(), textOf(m_setup->IsInch() ? TextInch : TextMm));
        m_readout1->setText(cscan::FormatReadout(f.second, xy[0], false));
        m_readout2->setText(cscan::FormatReadout(f.second, xy[1], true));
        break;
    }
    case 9: {
        const int shot = static_cast<int>(arg);
        if (shot == -1 || (shot >= 0 && shot < m_bscan->ShotCount()))
            m_bscan->SetSelectedShot(static_cast<std::int16_t>(shot));
        break;
    }
    default:
        break;
    }
}

void CDLGT_CScan::OnBScanViewChanged(WPARAM code, LPARAM arg)
{
    if (code == CCTLT_BScan::MarkerModeEnded)
        OnBScanMark(false);
    else if (code == CCTLT_BScan::CursorPosition && m_controller->State() != cscan::ScanState::Scanning)
        m_cscan->ShowBScanCursor(reinterpret_cast<const float*>(arg));
}

void CDLGT_CScan::wheelEvent(QWheelEvent* e)
{
    if (m_cscan)
        m_cscan->ScrollByWheel(static_cast<std::int16_t>(std::clamp(e->angleDelta().y(), -32768, 32767)));
    e->accept();
}

void CDLGT_CScan::OnViewSettings()
{
    CDLG_ScanViewProp dlg(this);
    dlg.StartFrom(*m_cscan, m_setup, m_viewProportional, m_params[0].GetMax(), m_params[1].GetMax());
    if (DoModalOverGray(this, &dlg) == IDOK) {
        ui::WaitCursor wait;
        dlg.ApplyTo(*m_cscan, m_viewProportional);
    }
    g_windows.keyTargetWnd = GetSafeHwnd();
}

void CDLGT_CScan::EndKeyLock()
{
    g_keyHook.hookPassThrough = 0;
    g_keyHook.keyHookOff = 0;
    g_windows.keyTargetWnd = GetSafeHwnd();
    platform::SetTimer(GetSafeHwnd(), KeyUnlockTimer, 200);
}

// ---- SAVE

void CDLGT_CScan::OnSave()
{
    if (m_saving)
        return;
    int choice = 0;
    {
        CDLG_ScanSaveType type(this);
        if (DoModalOverGray(this, &type) != IDOK) {
            g_windows.keyTargetWnd = GetSafeHwnd();
            return;
        }
        choice = type.choice;
    }
    const bool bscan = choice == 2;
    const QString extension = bscan ? m_kinds.bscanExtension : m_kinds.cscanExtension;
    const QString prefix = bscan ? m_kinds.bscanPrefix : m_kinds.cscanPrefix;
    QString& folder = bscan ? m_bscanFolder : m_cscanFolder;
    const QString filter = cscanpage::FileFilterFor(textOf(bscan ? m_kinds.bscanTypeText : m_kinds.cscanTypeText),
                                                    extension);
    const QString proposed = platform::Folders::fileNameOf(MakeUniqueFileName(folder, prefix, extension, 1));

    SetKeysLocked(true);
    g_keyHook.hookPassThrough = 1;
    QString path;
    {
        CFileDialogEx dlg(FALSE, extension, proposed, 0x80026, filter, this);
        dlg.GetOFN().lpstrInitialDir = folder;
        dlg.GetOFN().lpstrTitle = QString::fromLatin1(Caption) + QLatin1Char(' ') + textOf(TextSaveTitle);
        dlg.SetStandardPrefix(prefix);
        if (dlg.DoModal() == IDOK)
            path = dlg.GetPathName();
    }
    if (!path.isEmpty()) {
        folder = platform::Folders::folderOf(path);
        if (!folder.endsWith(QLatin1Char('/')) && !folder.endsWith(QLatin1Char('\\')))
            folder += QLatin1Char('/');
        if (bscan) {
            QString error;
            float gain = 0.0f;
            if (const CParamCollection* pulrec = m_setup->GetPulrec())
                if (const CPulrecParam* g = pulrec->GetParam(CPulrec::Gain))
                    gain = g->GetValue();
            if (!m_bscan->SaveToFile(path, gain, nullptr, &error))
                ShowError(textOf(TextSaveFailed) + (error.isEmpty() ? QString() : QStringLiteral("\n") + error));
        } else {
            WriteCScanFile(path);
        }
    }
    EndKeyLock();
}

bool CDLGT_CScan::WriteCScanFile(const QString& path)
{
    // Written on a worker; the page, greyed, goes on drawing and answering
    // frames meanwhile (a finished scan's volume no longer changes, nor does
    // the B-scan's view, whose block is taken first).
    ui::WaitCursor wait;
    setEnabled(false);
    m_saving = true;
    QString error;
    platform::BinaryWriter viewBlock;
    const bool ok = m_bscan->WriteViewState(viewBlock) && viewBlock.ok()
                 && cscan::SaveScanFileOnWorker(path, *m_setup, m_volume, m_cscan->ViewState(), viewBlock.data(),
                                                &error);
    m_saving = false;
    if (ok) {
        m_controller->SetSaved(true);
        m_save->SetImage(ui::TouchIcon(IconSaved), 14, 15);
        m_save->update();
    } else {
        ShowError(textOf(TextSaveFailed) + (error.isEmpty() ? QString() : QStringLiteral("\n") + error));
    }
    setEnabled(true);
    return ok;
}

// ---- OPEN

void CDLGT_CScan::OnOpen()
{
    if (m_viewer != 0)
        return;
    const QString filter = cscanpage::FileFilterFor(textOf(m_kinds.cscanTypeText), m_kinds.cscanExtension);
    SetKeysLocked(true);
    g_keyHook.keyHookOff = 1;
    g_keyHook.hookPassThrough = 1;
    QString path;
    {
        CFileDialogEx dlg(TRUE, m_kinds.cscanExtension, QString(), 0x80026, filter, this);
        dlg.GetOFN().lpstrInitialDir = m_cscanFolder;
        dlg.GetOFN().lpstrTitle = QString::fromLatin1(Caption) + QLatin1Char(' ') + textOf(TextSaveTitle);
        if (dlg.DoModal() == IDOK)
            path = dlg.GetPathName();
    }
    EndKeyLock();
    if (path.isEmpty())
        return;
    ui::WaitCursor wait;
    if (g_link.commandSocket)
        g_link.commandSocket->SetSuppressSend(TRUE);
    g_link.ignoreDataFrames = 1;
    // The viewer runs with a session of its own: the live setup stays in
    // this one, with its shot count.
    OpenInPostProcessing(path);
    if (m_viewer == 0) {
        OnViewerDone(0);
        return;
    }
    // The keys are the viewer's from now on (the page waits, disabled): the
    // page's lock after its file dialog must not hold back the viewer's
    // first key.
    platform::KillTimer(GetSafeHwnd(), KeyUnlockTimer);
    SetKeysLocked(false);
}

void CDLGT_CScan::OnViewerDone(WPARAM viewer)
{
    if (viewer != m_viewer)
        return;
    m_viewer = 0;
    if (m_controller->LeavesWhenViewerEnds() && !m_closing) {
        // The page stayed for the viewer after the link was lost and holds
        // no recording: the connect page follows.
        LeavePage();
        return;
    }
    g_windows.keyTargetWnd = GetSafeHwnd();
    if (g_link.commandSocket)
        g_link.commandSocket->SetSuppressSend(FALSE);
    g_link.ignoreDataFrames = 0;
    if (!m_controller->LinkLost()) {
        g_windows.dataWnd = GetSafeHwnd();
        SendCommand(CMD_NEXT_FRAME);
    }
    ApplyPalette();
    setEnabled(true);
}

// ---- end

BOOL CDLGT_CScan::OnClosing()
{
    platform::SendMessage(g_windows.mainWnd, WM_DISCONNECT_INSTRUMENT, 0, 0);
    m_ownsSetup = true;
    return TRUE;
}

void CDLGT_CScan::OnDestroy()
{
    CloseMeasureReadout();
    if (m_viewer != 0) {
        platform::PostThreadMessage(m_viewer, WM_CLOSE_WORKER);
        m_viewer = 0;
        g_link.ignoreDataFrames = 0;
        if (g_link.commandSocket)
            g_link.commandSocket->SetSuppressSend(FALSE);
    }
    if (g_windows.keyTargetWnd == GetSafeHwnd())
        g_windows.keyTargetWnd = 0;
    if (m_setup) {
        if (auto* pulrec = dynamic_cast<CPulrec*>(m_setup->GetPulrec())) {
            if (pulrec->GetPainter() == m_ascan)
                pulrec->AttachAScanPainter(nullptr);
            m_ascan->ownerSetup = nullptr;
            if (pulrec->GetOwnerWindow() == GetSafeHwnd())
                pulrec->AttachWindow(0);
            if (CPulrecParam* att = pulrec->GetParam(CPulrec::AttDisp))
                att->SetValue(m_attDisp);
        }
    }
    g_link.ignoreDataFrames = 1;
    SaveSettings();
    if (m_closeStarted)
        lnk::EndInstrumentAnswerWait();
    for (UINT_PTR t : {NextFrameTimer, BlinkTimer, KeyUnlockTimer, PollTimer, CloseStepTimer})
        platform::KillTimer(GetSafeHwnd(), t);
    m_regulator.Stop();
    KeepFramesWhileRecording(false);
    if (m_box)
        m_box->Stop();
    m_controller->SetEncoderBox(nullptr);
    if (g_windows.dataWnd == GetSafeHwnd())
        g_windows.dataWnd = 0;
    CChildDialog::OnDestroy();
}
