#pragma once

#include "cscan/ScanVolume.h"
#include "cscan/SliceCursor.h"
#include "postproc/PPRules.h"
#include "ui/CChildDialog.h"
#include "ui/CProgressbarThread.h"

#include <QRgb>
#include <QVector>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>
#include <memory>

class CAScanPainter;
class DefectList;
namespace cscan { struct ScanImages; }
class CCTLT_BScan;
class CCTLT_CScan;
class CDynMenu;
class CInstrumentSetup;
class CMyMenuBar;
class CPrinter;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QRadioButton;
struct MenuBarItem;

namespace postproc {

// The dialogs of the palette subsystem that the page opens (the program's
// own by default; tests put stand-ins in). Each returns IDOK or IDCANCEL;
// an empty entry leaves its command without effect (COLORING's custom entry
// then counts as cancelled).
struct PaletteDialogs
{
    // CDLG_GainChange: changes the pulser/receiver's gain of the setup.
    std::function<int(QWidget* page, CInstrumentSetup* setup, float recordedGain)> gainChange;
    // CDLG_FilterSet: colour threshold and depth window (in and out).
    struct FilterValues
    {
        bool dac = false;
        float depthStart = 0.0f, depthEnd = 0.0f;
        int threshold = 253;
        float windowStart = 0.0f, windowEnd = 0.0f;
        const QRgb* palette = nullptr;   // the C-scan's 256 colours
    };
    std::function<int(QWidget* page, CInstrumentSetup* setup, FilterValues& values)> filterSet;
    // CDLG_CustomColor: the applicable set's custom palette; kind in and out.
    // The custom palette of the applicable set; kind and the set's custom
    // switch in and out.
    std::function<int(QWidget* page, CInstrumentSetup* setup, bool dacSet, int& kind, bool& useCustom,
                      float depthStart, float depthExtent)>
        customColor;
};
// The dialogs in use (the program's composition root fills them).
PaletteDialogs& Dialogs();

// What the defect list dialog works on: the page's scan, its view's images
// and colours, and its defect list, which the dialog replaces when it is
// closed with CLOSE.
struct DefectsRequest
{
    CInstrumentSetup* setup = nullptr;
    ScanVolume* volume = nullptr;
    int threshold = 253;
    bool dacMode = false;
    bool distanceMapping = false;
    bool flipped = false;
    DefectList* list = nullptr;
    // For the 3D view of one defect: the C-scan view's colour table and
    // whether the setup's incidence is zero.
    const QRgb* palette = nullptr;
    bool zeroIncidence = false;
    const cscan::ScanImages* images = nullptr;
    int imageWidth = 0;
    QVector<QRgb> amplitudeTable, distanceTable, stripTable;
    // Back from the dialog: the list it found by itself when it opened on
    // the empty list, as it found it.
    std::optional<DefectList> foundAtOpening;
};
// The defect list dialog over the dimming window (the composition root
// fills it); empty, Defects does nothing.
std::function<int(QWidget* page, DefectsRequest& request)>& DefectsDialog();

// View, Probe: the side view of a one-row probe or the element viewer of a
// two-row probe over the dimming window (the composition root fills it);
// empty, Probe does nothing.
enum class ProbeView { Side, TwoRow };
std::function<void(QWidget* page, CInstrumentSetup* setup, ProbeView view)>& ProbeDialog();

// The room a group box's title takes above its contents, as its style lays
// it out for the box's font and title: where the MAPPING radios start.
int GroupBoxTitleRoom(const QGroupBox& box);

} // namespace postproc

// The post-processing page of a stored C-scan: the C-scan view with its
// end view and strip, the B-scan and the A-scan of the selected shot, the
// touch menu bar of its commands and the read-outs. It runs as a window of
// its own (never through the main dialog's page switcher); its owner learns
// of its end through `onClosed`.
//
// Loading is done on a worker thread into a setup of its own: the page's
// views keep showing (or, at the start, the page stays hidden) until the
// whole file has been read; only then does the new scan replace the old.
class CDLGT_CScanPP : public CChildDialog
{
public:
    static constexpr int TemplateId = 265;
    static constexpr int IdMenuBar = 1040;
    static constexpr int IdAScan = 1022;
    static constexpr int IdMapping = 1162;
    static constexpr int IdAmplitude = 1183;
    static constexpr int IdDistance = 1184;
    static constexpr int IdColoringLabel = 1104;
    static constexpr int IdColoring = 1088;
    static constexpr int IdThickness = 1186;
    static constexpr int IdFilteringLabel = 1047;
    static constexpr int IdFilterDisplay = 1054;
    static constexpr int IdProfilingLabel = 1049;
    static constexpr int IdProfDisp = 1055;
    static constexpr int IdMeas1 = 1059;
    static constexpr int IdMeas2 = 1060;
    static constexpr int IdMeas3 = 1061;
    static constexpr int IdListMenu = 1062;
    static constexpr int IdMeasurementsLabel = 1048;
    static constexpr int IdFitToScreen = 1187;
    static constexpr UINT_PTR KeyLockTimer = 2;
    static constexpr UINT_PTR ResizeTimer = 3;
    static constexpr UINT_PTR LoadPollTimer = 4;
    static constexpr UINT KeyLockMs = 200;
    static constexpr UINT ResizeMs = 500;

    explicit CDLGT_CScanPP(const QString& path);
    ~CDLGT_CScanPP() override;

    // Called once the page has closed (Exit); the owner then deletes it.
    std::function<void()> onClosed;
    // Called when the operator kept the page that a quit of its owner asked
    // to end (No to its question): the owner's request is over.
    std::function<void()> onQuitKept;
    // Called once when the first load has ended, loaded or not.
    std::function<void(bool loaded)> onOpened;
    // Deletes the page once its window is destroyed and nothing of it runs
    // any more (its owner's way, inside the owner's context); empty, the
    // page deletes itself then.
    std::function<void()> freePage;

    // Makes the window (a top-level window above owner) and starts the load;
    // the page shows itself once the file is loaded. opener: the window the
    // page is opened from (the file page, the C-scan page), whose window the
    // first load's progress window is; owner's when not given.
    void Start(QWidget* owner, QWidget* opener = nullptr);
    // A quit of the owner: ends an open dialog of the page (Cancel) and then
    // the page; a load under way is left behind and the page closes at once.
    // The page asks first when its defect list would be lost; No keeps it
    // and tells onQuitKept. A request while one waits for its answer is
    // the same request.
    void RequestQuit();

    // ---- slots of the page
    void SetTexts() override;
    void Layout() override;
    void InitControls() override;
    void OnResizeDone() override;
    virtual void RefreshAfterLoad() = 0;
    // The report hooks: the scan type's section of the parameter table (its
    // row 4, then it closes the table); the extra hook is not used.
    virtual void AddReportSection(bool shotSelected, CPrinter& document);
    virtual void AddReportExtra() {}
    // Starts loading a C-scan file; the end of the load runs
    // FinishLoadScanFile, whose result is what the file gave.
    virtual void LoadScanFile(const QString& path) = 0;

    BOOL OnInitDialog() override;
    void InitPage();

    // ---- commands
    void OnOpen();
    void OnSave();
    void OnExit();
    void OnDefects();
    void OnProbe();
    // View, Gain: the gain-correction display of the scan's setup.
    void OnGain();
    // File, Print and Print To Word: the report of the scan (full, or the
    // pictures and measurements alone) to the printer or into a document.
    void OnPrintGraphics();
    void OnPrintReport();
    void OnWordGraphics();
    void OnWordReport();
    // Builds the report and prints it or writes it into the document chosen
    // last (g_folders.lastReportFile); a failure is shown. False when
    // nothing was output.
    bool BuildReport(bool fullReport, bool toWord);
    void OnFlip();
    void OnViewSettings();
    void OnNormalizeOn();
    void OnNormalizeOff();
    void OnShowAllSkips();
    void OnSkip(int n);
    void OnFilterOn();
    void OnFilterOff();
    void OnProfileLX();
    void OnProfileY();
    void OnProfileOff();
    void OnGainChange();
    void OnMarkCScanOn();
    void OnMarkCScanOff();
    void OnMarkBScanOn();
    void OnMarkBScanOff();
    void OnMeasure(int group);
    void OnMeasureOff();
    void OnPolygon();
    // The 3D view of the whole scan, of an X segment marked with the
    // distance tool, or of the range from..to (scan units).
    void On3DFull();
    void On3DSegment();
    void Open3DView(float from, float to);
    bool ZeroIncidence() const;

    // ---- controls
    void SetMenuTexts();
    void OnColoringChanged();
    void ApplyCustomPalette();
    void ApplyStoredPalette();
    void RestorePaletteChoice();
    void UpdateReadout(float value);
    void ShowReadout();
    void ShowProfileReadout();
    void UpdateFilterDisplay();
    // The setup's registry key: its own, else the live pages' key of its type.
    QString RegistryKey() const;
    void LoadPageSettings();
    void SavePageSettings();
    void ResetMenuMarks();
    void UpdateSkipMenu();
    LRESULT OnScanNotify(WPARAM code, LPARAM arg);
    LRESULT OnLoadProgress(WPARAM count, LPARAM choice);
    // The measurement dialog on the selected shot of the frame under the
    // C-scan cursor (a double click in the A-scan).
    LRESULT OnOpenMeasure(WPARAM, LPARAM);
    bool MeasureDialogOpen() const { return m_measureOpen; }
    LRESULT OnKeypadKey(WPARAM key, LPARAM);

    // ---- what tests and the owner look at
    bool Loaded() const { return m_loaded; }
    bool LoadFailed() const { return m_loadFailed; }
    bool Loading() const { return m_loading; }
    CInstrumentSetup* Setup() const { return m_setup.get(); }
    ScanVolume& Volume() { return m_volume; }
    SliceCursor& Slice() { return m_slice; }
    CCTLT_CScan* CScan() const { return m_cscanCtl; }
    CCTLT_BScan* BScan() const { return m_bscanCtl; }
    CAScanPainter* AScan() const { return m_ascan; }
    CMyMenuBar* MenuBar() const { return m_menuBar; }
    MenuBarItem* Item(int index) const;
    QComboBox* Coloring() const { return m_coloring; }
    QCheckBox* FitToScreen() const { return m_fit; }
    QCheckBox* Thickness() const { return m_thicknessBox; }
    QGroupBox* Mapping() const { return m_mapping; }
    QRadioButton* Amplitude() const { return m_amplitude; }
    QRadioButton* Distance() const { return m_distance; }
    QLabel* FilterDisplay() const { return m_filterDisplay; }
    QLabel* ProfDisp() const { return m_profDisp; }
    QLabel* Meas(int i) const { return m_meas[static_cast<std::size_t>(i)]; }
    CDynMenu* ListMenu() const { return m_list; }
    const postproc::ReadoutGroups& Readouts() const { return m_readouts; }
    const postproc::GainOffset& DigitalGain() const { return m_gainOffset; }
    const QString& TopViewFolder() const { return m_topViewFolder; }
    const QString& ScanFolder() const { return m_scanFolder; }
    const QString& PageTitle() const { return m_pageTitle; }
    int PaletteKind() const { return m_paletteKind; }
    int CScanSkipValue() const { return m_cscanSkip; }
    // The B-scan control's leg filter as the skip commands left it.
    int SkipFilter() const;

    // The C-scan (choice 1) or B-scan (2) save at path, without the dialogs;
    // false with the reason shown when the file could not be written.
    bool SaveScanAs(int choice, const QString& path);
    // The C-scan control reports the frame under its cursor (code 2).
    void NotifyCursorFrame();
    // Code 2: the frame's samples go to the B-scan (with the digital gain
    // offset applied); none clears its image.
    void ShowCursorFrame(const std::int16_t* samples);

protected:
    // The concrete page's controls, made by its constructor.
    void BindViews(CCTLT_CScan* cscan, CCTLT_BScan* bscan);
    // The end of a load (GUI thread): whether the file loaded. When not, the
    // operator is told which file and why; the page's first load then
    // closes the page (it has nothing to show), a later one leaves the page
    // with the scan it showed.
    BOOL FinishLoadScanFile(bool loaded, int error);
    // Tells the operator the scan was opened without its damaged defect
    // list.
    void TellDefectsLeftOut();
    // Rebuilds the pictures from the stored frames with the current gates,
    // gain offset, threshold and depth window (under the wait cursor).
    void RebuildImages();
    void CheckItem(int index, bool on);
    void EnableItem(int index, bool on);
    void ShowItem(int index, bool show);
    // Checks `index` and unchecks the other items of its exclusive group.
    void CheckExclusive(int index);
    void ApplyPalette(int kind);
    bool ApplicableCustom() const;
    void SetApplicableCustom(bool on);
    void ApplyThicknessState();
    void SetWindowTitleFor(const QString& fileName);
    // Runs a command's dialog; afterwards (unless a quit ended the page) the
    // page is redrawn and takes the keys again.
    void runDialogCommand(const std::function<void()>& run);
    // Asks before a defect list changed since the last OPEN or SAVE is lost
    // (Yes and No); true when nothing would be lost or the operator lets it
    // go. A request to leave while the question is on the screen (a quit of
    // the owner) comes again once it has been answered.
    bool LetDefectsGo(postproc::DefectsLeaving how);
    // The load's result arrived; the concrete page takes the scan.
    virtual bool AdoptLoad() = 0;
    // Leaves the load under way behind (it is never waited for): its result
    // is never taken.
    virtual void AbandonLoad() = 0;
    void OnDestroy() override;
    // The page owns itself once its window is destroyed.
    void PostNcDestroy() override;
    void OnTimer(UINT_PTR id) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

    QString m_path;
    int m_setupType = 6;
    std::unique_ptr<CInstrumentSetup> m_setup;
    ScanVolume m_volume;
    SliceCursor m_slice;
    CCTLT_CScan* m_cscanCtl = nullptr;
    CCTLT_BScan* m_bscanCtl = nullptr;

    QString m_scanFolder;
    QString m_topViewFolder;
    QString m_pageTitle;
    QString m_bscanExt, m_bscanTypeName, m_bscanExtUpper;
    QString m_cscanExt, m_cscanTypeName, m_cscanExtUpper;
    int m_paletteKind = 0;
    bool m_showThickness = false;
    bool m_layoutReady = false;
    bool m_saveSettings = false;
    bool m_movable = true;
    bool m_customDac = false;
    bool m_customLinear = false;
    bool m_loaded = false;
    bool m_loadFailed = false;
    bool m_loading = false;
    bool m_firstLoad = true;
    bool m_quitRequested = false;
    bool m_saving = false;   // a C-scan file is being written on a worker
    bool m_closed = false;
    // The keys are locked after a file dialog until KeyLockTimer fires.
    bool m_keyLockPending = false;
    bool m_measureOpen = false;
    int m_cscanSkip = -1;
    // VIEW SETTINGS' proportional tick, as the dialog last left it.
    BOOL m_viewProportional = 0;
    postproc::GainOffset m_gainOffset;
    postproc::ReadoutGroups m_readouts;
    // The defect list as the scan's file holds it, and the question about
    // losing the difference while it is on the screen.
    postproc::DefectsOnFile m_defectsOnFile;
    bool m_askingLeave = false;
    bool m_leaveAgain = false;
    ui::LoadProgress m_progress{this};
    QString m_pendingPath;

private:
    void buildControls();
    void buildMenu();
    // The loop the page lives in (Start's), and its window's handle once
    // destroyed: the page object goes from that loop when nothing of it runs.
    int m_homeLoop = 1;
    HWND m_destroyedHandle = 0;

    CMyMenuBar* m_menuBar = nullptr;
    CAScanPainter* m_ascan = nullptr;
    QGroupBox* m_mapping = nullptr;
    QRadioButton* m_amplitude = nullptr;
    QRadioButton* m_distance = nullptr;
    QLabel* m_coloringLabel = nullptr;
    QComboBox* m_coloring = nullptr;
    QCheckBox* m_thicknessBox = nullptr;
    QLabel* m_filteringLabel = nullptr;
    QLabel* m_filterDisplay = nullptr;
    QLabel* m_profilingLabel = nullptr;
    QLabel* m_profDisp = nullptr;
    std::array<QLabel*, 3> m_meas{};
    CDynMenu* m_list = nullptr;
    QLabel* m_measurementsLabel = nullptr;
    QCheckBox* m_fit = nullptr;
    std::array<MenuBarItem*, postproc::MenuItemCount> m_items{};
};
