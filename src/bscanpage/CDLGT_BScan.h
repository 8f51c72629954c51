#pragma once

#include "link/CRateRegulator.h"
#include "ui/CChildDialog.h"
#include "ui/CParamPageTable.h"

#include <QIcon>
#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <vector>

class CAScanPainter;
class CCTLT_BScan;
class CCTL_CouplingDisp;
class CCTL_MeasDisp;
class CInstrumentSetup;
class CParamControl;
class CPrinter;
class CSmallButton;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
struct INCOMING_DATA;

// The B-scan page: the small A-scan, the five parameter controls (gain and
// gate A), colouring, DAC normalisation, flank, leg filter, FREEZE, marks,
// zoom, FLIP SIDES, the full-page view of the picture, the front-panel
// keys, the frame counters of the rate regulator and the page's settings.
// The concrete page embeds the image control, builds the shot table,
// processes the frames and leaves the page.
//
// While the page lives it is the data window. OPEN shows a stored B-scan
// file in place of the live picture (the live setup held meanwhile), SAVE
// writes the picture as a B-scan file and the custom colouring runs the
// palette editor.
class CDLGT_BScan : public CChildDialog
{
public:
    static constexpr int TemplateId = 209;
    enum ControlId {
        IDC_ASCAN = 1022,
        IDC_PARAM_FIRST = 1016,   // 1016 ... 1020
        IDC_COLORING_LABEL = 1104,
        IDC_COLORING = 1088,
        IDC_FLANK = 1165,
        IDC_DAC = 1164,
        IDC_LEGS = 1027,
        IDC_BACK = 1362,
        IDC_FREEZE = 1025,
        IDC_SCAN = 1149,
        IDC_SAVE = 1024,
        IDC_OPEN = 1034,
        IDC_PRINT = 1035,
        IDC_MARK_LABEL = 1105,
        IDC_MARKON = 1029,
        IDC_MARKOFF = 1030,
        IDC_FLIP = 1028,
        IDC_MEASDISP = 1023,
        IDC_COUPLING = 1026,
        IDC_ZOOM_GROUP = 1031,
        IDC_BOX = 1044,
        IDC_X1 = 1041,
        IDC_X2 = 1042,
        IDC_X3 = 1043,
        IDC_IMAGE = 1082,
    };
    static constexpr int ParamSlots = 5;
    static constexpr UINT_PTR FrameTimer = 10;
    // The keypad keys stay locked until this long after the save dialog.
    static constexpr UINT_PTR KeyLockTimer = 1;
    static constexpr UINT KeyLockMs = 200;
    // Entry of the colouring list that stands for the custom palette.
    static constexpr int CustomColoring = 6;
    static constexpr int LayoutWidth = 800;
    static constexpr int LayoutHeight = 600;

    ~CDLGT_BScan() override;

    // ---- the page operations of the concrete page, in slot order
    virtual void OnBack() = 0;
    virtual void OnScan() = 0;
    virtual void OnRotate() {}
    virtual LRESULT ProcessFrame(INCOMING_DATA* frame) = 0;
    virtual void UpdateScanButton() = 0;
    virtual void ApplyShotGains() = 0;
    // The focal-law part of the report, at the end of its parameter table
    // (still open).
    virtual void AddFocalLawReport(BOOL shotSelected, CPrinter& report) = 0;
    virtual void RebuildShots() = 0;
    // OPEN and SAVE (also F11 and F12).
    virtual void OnOpen() {}
    virtual void OnSave() {}
    // PRINT: the report of the frozen picture on the default printer.
    void OnPrint();

    BOOL OnClosing() override;
    void Layout() override;

    // ---- what the concrete page and the tests use
    void StartLive();
    void BindParamControls(BOOL recreate);
    void ToggleFreeze();
    void FillLegCombo();
    void OnColoringChanged();
    void SelectCustomColoring();
    void RestoreColoring();
    void SaveSettings();
    void LoadSettings();
    // The key the page reads its settings from.
    QString SettingsKey() const;

    CInstrumentSetup* Setup() const { return m_setup; }
    CCTLT_BScan* ImageControl() const { return m_image; }
    CAScanPainter* AScan() const { return m_ascan; }
    CParamControl* ParamControl(int slot) const;
    CSmallButton* Button(int id) const;
    int SelectedSlot() const { return m_selectedSlot; }
    bool Frozen() const { return m_frozen != 0; }
    bool FullPage() const { return m_fullPage != 0; }
    std::int16_t FileState() const { return m_fileState; }
    bool KeepsSetup() const { return m_keepsSetup != 0; }
    float SavedGain() const { return m_savedGain; }
    CRateRegulator& Regulator() { return m_regulator; }
    const QString& TitleText() const { return m_titleText; }
    const QString& CaptionText() const { return m_captionText; }
    const QString& ScanFolder() const { return m_scanFolder; }

    // The page's sample buffer for aligned shots, as typed calls: the
    // buffer, its count, a copy in, a zeroed buffer of n samples, freed.
    std::int16_t* SharedBuffer() { return m_sharedBuffer.empty() ? nullptr : m_sharedBuffer.data(); }
    int SharedBufferCount() const { return int(m_sharedBuffer.size()); }
    void CopyIntoSharedBuffer(const std::int16_t* samples, int count);
    void ResizeSharedBuffer(int count);
    void FreeSharedBuffer();

protected:
    CDLGT_BScan(CInstrumentSetup* setup, BOOL openedWithFile);

    // Called by the concrete page once its image control exists.
    void AttachImageControl(CCTLT_BScan* image);

    void OnDestroy() override;
    void OnTimer(UINT_PTR id) override;

    // Handlers.
    void OnFlipSides();
    void OnFreeze();
    void OnFlank();
    void OnDacNormalize();
    void OnColoringSelected();
    void OnLegSelected();
    void OnListFocus();
    void OnMarkOn();
    void OnMarkOff();
    void OnZoom(int id);
    void OnBox();
    LRESULT OnParamChanged(WPARAM id, LPARAM);
    LRESULT OnParamControlTouched(WPARAM slot, LPARAM);
    LRESULT OnKeypadKey(WPARAM key, LPARAM);
    LRESULT OnViewChanged(WPARAM code, LPARAM value);
    LRESULT OnEnlargeToggled(WPARAM, LPARAM);
    LRESULT OnFrameQueued(WPARAM frame, LPARAM);
    LRESULT OnFrameDropped(WPARAM n, LPARAM);
    LRESULT OnFrameRateSuggested(WPARAM bits, LPARAM);

    // Sends CMD_NEXT_FRAME when the command connection exists.
    static void RequestFrame();
    static void SendAcqMode(int mode);
    static void SendStop();
    // Clears the enabled flag of a parameter (or sets it) and tells its control.
    void SetParamEnabled(int id, bool on);
    // Selects slot i; touched: the arrows then step its parameter.
    void SelectSlot(int slot, bool touched);
    void PressParamButton(int buttonId);
    void HighlightZoomButton(int id);
    void SetBoxZoomText(float factor);
    void ResetBoxFace();
    void ShowTitle();
    // The palette editor for the custom colouring (entry 6 of the list).
    void RunCustomColoring();
    // The report of OnPrint, built into doc (the selected shot's values
    // change the setup meanwhile; OnPrint puts them back).
    // The picture at most pictureHeightMm high; the legend page only with
    // withLegend (and the office setting).
    void BuildReport(CPrinter& doc, BOOL shotSelected, float pictureHeightMm, bool withLegend = true);
    // How high the B-scan picture may be for the report to stay one page.
    float PictureHeightOnOnePage(BOOL shotSelected);
    void AddParameterTable(CPrinter& doc, BOOL shotSelected);
    // A parameter's name-and-value line; empty when the setup has none.
    QString ParamLine(int id) const;
    // The lines of the parameters the setup has, in 9 pt regular.
    void AddParamLines(CPrinter& doc, std::initializer_list<int> ids, bool lastOpen = false) const;
    // "T (*.ext)|*.ext||" of the page's file type.
    QString FileFilter() const;
    void RedrawImage();
    // Where the coloring list shows the choice in use (custom included).
    int ShownColoring() const;
    static void OnRegulatorRate(void* user, float rate);

    // Controls.
    CAScanPainter* m_ascan = nullptr;
    std::array<CParamControl*, ParamSlots> m_params{};
    QLabel* m_coloringLabel = nullptr;
    QComboBox* m_coloring = nullptr;
    QCheckBox* m_flank = nullptr;
    QCheckBox* m_dac = nullptr;
    QComboBox* m_legs = nullptr;
    CSmallButton* m_back = nullptr;
    CSmallButton* m_freeze = nullptr;
    CSmallButton* m_scan = nullptr;
    CSmallButton* m_save = nullptr;
    CSmallButton* m_open = nullptr;
    CSmallButton* m_print = nullptr;
    QLabel* m_markLabel = nullptr;
    CSmallButton* m_markOn = nullptr;
    CSmallButton* m_markOff = nullptr;
    CSmallButton* m_flip = nullptr;
    CCTL_MeasDisp* m_measDisp = nullptr;
    CCTL_CouplingDisp* m_coupling = nullptr;
    QGroupBox* m_zoomGroup = nullptr;
    CSmallButton* m_box = nullptr;
    std::array<CSmallButton*, 3> m_zoomButtons{};
    CCTLT_BScan* m_image = nullptr;

    // State.
    CInstrumentSetup* m_setup = nullptr;
    CRateRegulator m_regulator;
    CParamPageTable m_paramTable;
    int m_selectedSlot = -1;
    std::chrono::steady_clock::time_point m_lastRequest{};
    BOOL m_firstFrameDone = 0;
    QString m_scanFolder;
    BOOL m_fullPage = 0;
    std::vector<QWidget*> m_hiddenWindows;
    std::int16_t m_paletteChoice = 0;
    BOOL m_keepsSetup = 1;
    int m_savedAttDisp = 0;
    float m_savedGain = 0.0f;
    BOOL m_frozen = 0;
    std::int16_t m_shotCount = 0;
    std::int16_t m_subShots = 0;
    std::int16_t m_fileState = -1;
    QRect m_controlRect;
    std::int16_t m_zoomBeforeBox = 1;
    QIcon m_boxIcon;
    BOOL m_busy = 0;
    QString m_titleText;
    // The title with the name of the file last chosen in OPEN.
    QString m_captionText;
    BOOL m_keyHookOff = 0;
    QString m_reportTitle;
    QString m_fileExtension;
    QString m_filePrefix;
    QString m_fileTypeText;
    BOOL m_openedWithFile = 0;
    std::vector<std::int16_t> m_sharedBuffer;
    BOOL m_dacCustomInUse = 0;
    BOOL m_linearCustomInUse = 0;
    // The coloring list has been laid out once: later layouts keep its choice.
    bool m_coloringFilled = false;
    // Set while the page itself changes parameters (shot tables): their
    // change notices are not the operator's.
    bool m_settingParams = false;
};
