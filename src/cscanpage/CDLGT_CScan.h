#pragma once

#include "cscan/ScanControl.h"
#include "cscan/ScanVolume.h"
#include "cscan/SliceCursor.h"
#include "link/CRateRegulator.h"
#include "setup/CPulrecParam.h"
#include "ui/CChildDialog.h"

#include <QElapsedTimer>
#include <QString>

#include <array>
#include <functional>
#include <memory>

class CAScanPainter;
class CCTL_BScanDelayKRT;
class CCTL_CouplingDisp;
class CCTL_CScanDelayKRT;
class CDLG_MeasDisplay;
class CEncoderPort;
class CInstrumentSetup;
class CParamControl;
class CSmallButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QRadioButton;
struct INCOMING_DATA;

namespace cscan {
class SetupShotEvaluator;
}

namespace cscanpage {

// What a front-panel key does on the C-scan page.
enum class KeyAction { None, SelectLength, SelectWidth, Decrease, Increase, Start, Open, Save, Close };
// The key's action: F8 is START on an instrument, Shift+Enter on a PC
// (instrumentModel -1); the others as the page's key table says. Whether
// the control it reaches is enabled is the page's to check.
KeyAction KeyActionFor(int key, int instrumentModel, bool shiftHeld);

// The folders and file kinds of the page's setup type.
struct ScanFileKinds
{
    QString bscanExtension, bscanPrefix;
    int bscanTypeText = 944;
    QString cscanExtension, cscanPrefix;
    int cscanTypeText = 948;
};
ScanFileKinds FileKindsFor(int setupType);
// "<type name> (*.ext)|*.ext||"
QString FileFilterFor(const QString& typeName, const QString& extension);

} // namespace cscanpage

// The C-scan acquisition page: the live A-scan and B-scan of the handed
// setup, the C-scan view, the two scan parameters, the encoder and
// colouring lists, START / SAVE / OPEN / CLOSE, and the scan states of
// cscan::ScanController wired to the real view, encoder box and controls.
class CDLGT_CScan : public CChildDialog
{
public:
    // Control ids of the page's template.
    enum ControlId {
        IdAScan = 1022, IdBScan = 1082, IdCScan = 1083, IdLength = 1016, IdWidth = 1017, IdClose = 1021,
        IdOpen = 1034, IdSave = 1023, IdFlip = 1032, IdStart = 1035, IdEncoderTitle = 1114, IdEncoderList = 1087,
        IdColourTitle = 1104, IdColourList = 1088, IdMapping = 1162, IdAmplitude = 1183, IdDistance = 1184,
        IdMarks = 1161, IdCScanMarksTitle = 1159, IdCScanMarkOn = 1158, IdCScanMarkOff = 1160,
        IdBScanMarksTitle = 1155, IdBScanMarkOn = 1156, IdBScanMarkOff = 1157, IdReadout1 = 1089,
        IdReadout2 = 1090, IdThickness = 1186, IdAntiReflection = 1188, IdFitToScreen = 1187,
        IdViewSettings = 1365, IdScannerPort = 1369, IdCoupling = 1026, IdHaz = 1036, IdDefects = 1037
    };
    static constexpr int TemplateId = 228;
    // Timers.
    static constexpr UINT_PTR NextFrameTimer = 10;
    static constexpr UINT_PTR BlinkTimer = 11;
    static constexpr UINT_PTR KeyUnlockTimer = 12;
    static constexpr UINT_PTR PollTimer = 13;
    static constexpr UINT_PTR CloseStepTimer = 14;
    static constexpr int CloseStepMs = 50;

    explicit CDLGT_CScan(CInstrumentSetup* setup);
    ~CDLGT_CScan() override;

    // Page operations, in slot order.
    virtual void ClosePage() = 0;
    virtual int OnDataBlock(INCOMING_DATA* frame) { (void)frame; return 0; }
    virtual void Reserved() {}
    virtual void ComputeScanGeometry() = 0;
    virtual BOOL AlwaysOne() { return 1; }
    virtual void OpenInPostProcessing(const QString& path) = 0;

    BOOL OnClosing() override;
    // A page holding a recorded scan stays, its scan ended, to be saved.
    BOOL OnLinkLost() override;
    void SetTexts() override;
    void Layout() override;
    void InitControls() override;
    void OnResizeDone() override;

    // The setup, for the page that comes next; the page keeps no claim.
    CInstrumentSetup* TakeSetup();
    CInstrumentSetup* Setup() const { return m_setup; }

    // What tests and the next steps read.
    cscan::ScanController& Controller() { return *m_controller; }
    const ScanVolume& Volume() const { return m_volume; }
    CCTL_CScanDelayKRT* CScanView() const { return m_cscan; }
    CDLG_MeasDisplay* MeasureReadout() const { return m_measDisplay; }
    CCTL_BScanDelayKRT* BScanView() const { return m_bscan; }
    CRateRegulator& Regulator() { return m_regulator; }
    bool Saved() const;
    bool IsClosing() const { return m_closing; }
    CPulrecParam& LengthParam() { return m_params[0]; }
    CPulrecParam& WidthParam() { return m_params[1]; }

    // Starts the post-processing viewer of a stored scan (a UI context of its
    // own that posts WM_PP_THREAD_DONE with its id to host when it closes);
    // its id, 0 when it could not be started. Set by whoever builds the page.
    std::function<DWORD(HWND host, const QString& path)> openViewer;

    // Commands (buttons and keys).
    void OnStart();
    void OnSave();
    void OnOpen();
    void OnPanelKey(int key);

protected:
    class Views;
    class Ui;
    class Box;
    friend class Views;
    friend class Ui;

    void InitPage();
    void StartRegulator();
    // The frame handling common to both frame messages; `queued` sets the
    // processed event afterwards.
    void OnFrame(INCOMING_DATA* frame, bool queued);
    void OnTimer(UINT_PTR id) override;
    void OnEncoderId(WPARAM payload, LPARAM length);
    void OnInstrumentEvent();
    // Leaves for the next page (the main dialog knows which).
    void LeavePage();
    void OnViewerDone(WPARAM viewer);
    void OnDestroy() override;
    void paintEvent(QPaintEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void SendCommand(std::uint32_t code, const QByteArray& payload = {});

    // The pieces of START from idle: a new empty volume of the current
    // geometry; false with the reason when it cannot be had.
    bool StartScanVolume(QString* error);
    void SetScanStateOfViews(cscan::ScanState state);
    // The frame queue's length: long while a scan is armed or records.
    void KeepFramesWhileRecording(bool recording);
    void AddFrameToScan(float x, float y, const INCOMING_DATA& frame);

    // Controls.
    void ShowStartState(cscan::ScanState state);
    void ApplyControlChange(const cscan::ControlChange& change);
    void SelectParam(int index);
    void StepParam(bool up);
    void OnParamChanged(int index);
    void OnEncoderChoice(int index);
    void OnColouring(int index);
    void ApplyPalette();
    // Colouring entry "custom": the palette editor on the B-scan's scale.
    void RunCustomColouring();
    // A finished scan takes a changed palette.
    void RebuildFinishedScan();
    // The floating measurement read-out, filled by the live B-scan.
    void OpenMeasureReadout();
    void CloseMeasureReadout();
    void OnCScanMark(bool on);
    void OnBScanMark(bool on);
    void OnCScanNotify(WPARAM code, LPARAM arg);
    void OnBScanViewChanged(WPARAM code, LPARAM arg);
    void OnViewSettings();
    void FillEncoderList();
    void LoadSettings();
    void SaveSettings();
    void EndKeyLock();
    // SAVE's writing of the C-scan file at path, frames answered meanwhile;
    // a failure is shown. True when the file was written.
    bool WriteCScanFile(const QString& path);
    void ShowError(const QString& text);

    CInstrumentSetup* m_setup;
    bool m_ownsSetup = false;
    ScanVolume m_volume;
    SliceCursor m_slice;
    cscanpage::ScanFileKinds m_kinds;
    QString m_bscanFolder;
    QString m_cscanFolder;

    // Controls.
    CAScanPainter* m_ascan = nullptr;
    CCTL_BScanDelayKRT* m_bscan = nullptr;
    CCTL_CScanDelayKRT* m_cscan = nullptr;
    CCTL_CouplingDisp* m_coupling = nullptr;
    std::array<CParamControl*, 2> m_paramControls{};
    std::array<CPulrecParam, 2> m_params;
    int m_selectedParam = -1;
    CSmallButton* m_close = nullptr;
    CSmallButton* m_open = nullptr;
    CSmallButton* m_save = nullptr;
    CSmallButton* m_flip = nullptr;
    CSmallButton* m_start = nullptr;
    QLabel* m_encoderTitle = nullptr;
    QComboBox* m_encoderList = nullptr;
    QLabel* m_colourTitle = nullptr;
    QComboBox* m_colourList = nullptr;
    QGroupBox* m_mapping = nullptr;
    QRadioButton* m_amplitude = nullptr;
    QRadioButton* m_distance = nullptr;
    QGroupBox* m_marks = nullptr;
    QLabel* m_cscanMarksTitle = nullptr;
    CSmallButton* m_cscanMarkOn = nullptr;
    CSmallButton* m_cscanMarkOff = nullptr;
    QLabel* m_bscanMarksTitle = nullptr;
    CSmallButton* m_bscanMarkOn = nullptr;
    CSmallButton* m_bscanMarkOff = nullptr;
    QLabel* m_readout1 = nullptr;
    QLabel* m_readout2 = nullptr;
    QCheckBox* m_thickness = nullptr;
    QCheckBox* m_antiReflection = nullptr;
    QCheckBox* m_fitToScreen = nullptr;
    CSmallButton* m_viewSettings = nullptr;
    QCheckBox* m_scannerPort = nullptr;
    CSmallButton* m_haz = nullptr;
    CSmallButton* m_defects = nullptr;
    CDLG_MeasDisplay* m_measDisplay = nullptr;

    // Scan.
    std::unique_ptr<Views> m_views;
    std::unique_ptr<Ui> m_ui;
    std::unique_ptr<Box> m_boxAdapter;
    std::unique_ptr<cscan::ScanController> m_controller;
    std::unique_ptr<cscan::SetupShotEvaluator> m_evaluator;
    std::unique_ptr<CEncoderPort> m_box;
    cscan::ScanPageSettings m_settings;
    float m_unitDivider = 1.0f;
    float m_lineWidth = 0.0f;
    bool m_paramsReady = false;
    bool m_bscanHoldsScan = false;
    bool m_blinkOn = false;
    int m_paletteChoice = 1;
    bool m_customDac = false;
    bool m_customLinear = false;
    float m_attDisp = 0.0f;
    bool m_thicknessAllowed = false;
    // VIEW SETTINGS' proportional tick, as the dialog last left it.
    BOOL m_viewProportional = 0;

    // Frames.
    QElapsedTimer m_clock;
    qint64 m_previousFrame = 0;
    bool m_notFirstFrame = false;
    CRateRegulator m_regulator;

    // SAVE, OPEN, CLOSE.
    bool m_saving = false;
    DWORD m_viewer = 0;
    bool m_closing = false;
    bool m_closeStarted = false;
    bool m_initialised = false;
};
