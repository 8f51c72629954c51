#pragma once

// The way a new user records a scan of the simulated instrument's
// reflectors through the main menu, step by step, for the whole-program
// tests of the C-scan page and of the pages that open stored scans: the
// starter setup file, the simulator with its encoder port, the program,
// connect, the starter file, SCAN, the scanner port, START, a pass of the
// raster, START again and SAVE. The steps use ASSERT_*: call them inside
// ASSERT_NO_FATAL_FAILURE.

#include "ProgramUnderTest.h"

#include "../link/SimProcess.h"

#include "cscan/ScanVolume.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace programtest {

// A point reflector that the raster passes once: u along the array, its
// depth, and the scan position X (mm) over which the probe sees it.
struct ScanReflector
{
    double u = 0.0;
    double depth = 10.0;
    double x = 0.0;
};

// The index of the first line at or after `from` that starts with prefix
// (-1 when none), and how many do.
int LineIndex(const QStringList& lines, const QString& prefix, int from = 0);
int CountLines(const QStringList& lines, const QString& prefix, int from = 0);

// Pixels of a check box's square or a radio button's circle (the left 16
// pixels of the control's rectangle on the screen) drawn darker than the
// page colour: its outline, ticked or not.
int IndicatorInk(const QImage& shot, const QRect& control);

// The program's unit (inches or millimetres) in its settings file, as
// SETTINGS, UNITS leaves it.
void WriteProgramUnit(bool inches);

// The probe of the starter file on the simulator's default probe: the
// shot whose aperture is centred over u (aperture 16, element pitch 0.8).
int ShotOver(double u);

class ScanRecording
{
public:
    // The page's controls on an 800 x 600 screen (the page fills it).
    static constexpr QPoint StartButton{40, 355};
    static constexpr QPoint FlipButton{40, 400};
    static constexpr QPoint SaveButton{40, 445};
    static constexpr QPoint OpenButton{40, 490};
    static constexpr QPoint CloseButton{40, 535};
    static constexpr QPoint ColourList{142, 363};
    static const QRect AScan;
    static const QRect BScan;
    // The two position read-outs (X above Y), and each.
    static const QRect Readouts;
    static const QRect ReadoutX;
    static const QRect ReadoutY;
    static constexpr QPoint ScannerPortBox{12, 288};
    static constexpr QPoint CScanMarkOn{151, 468};
    static constexpr QPoint BScanMarkOn{151, 498};
    static constexpr QPoint FitToScreenBox{88, 530};
    static const QRect CScanView;
    // Where the page's C-scan view draws a cell of the top view (fitted to
    // the screen, not flipped): rows along X from the left, columns across
    // Y from the bottom.
    static QPoint CellOnPage(const ScanVolume& v, int row, int column);
    // The top view and the depth strip of the page's C-scan view on the
    // screen.
    static QRect TopView();
    static QRect DepthStrip();

    explicit ScanRecording(VirtualScreen& screen);
    ~ScanRecording();

    // The simulator options of a raster that passes the reflectors once
    // along X (0 to lengthMm + 10 mm) at Y = 0.
    static QStringList SimOptions(const std::vector<ScanReflector>& reflectors, double lengthMm = 100.0);

    // Options of the tool that writes the starter file (--dac: a setup with
    // a DAC curve), for the next Start.
    void SetStarterFileOptions(const QStringList& options) { m_starterOptions = options; }
    // A new user who works in inches, for the next Start: the program's
    // unit in its settings and the starter file in inches.
    void UseInches() { m_inch = true; }
    // The program as at the instrument (model 4100: its main window the
    // whole screen, on top), for the next Start.
    void UseInstrumentProfile() { m_instrument = true; }
    // A new user's data folder with only the starter B-scan file; the
    // simulator (encoder port, timed log, the options) on the instrument's
    // ports; the program up to its main menu (model: empty for a PC).
    void Start(const QStringList& simOptions, const QString& model = QString());
    // Main menu -> SCAN -> the simulator -> the starter file -> the live
    // B-scan page, its first frames answered.
    void OpenLivePage();
    // Gate A set by the live page's keys: on (F2, Up), its start down by
    // `start` steps (F3) and its width down by `width` steps (F4). The
    // README's gate around the simulator's 20 mm hole (14 mm, 10 mm wide)
    // in millimetres and in inches (0.561 in, 0.395 in wide).
    struct GateSteps
    {
        int start = 0, width = 0;
    };
    static constexpr GateSteps ReadmeGateMm{8, 15};
    static constexpr GateSteps ReadmeGateInch{31, 59};
    // Main menu -> SCAN -> the simulator -> the starter file -> the live
    // B-scan page, gate A narrowed to end inside the part (or set by
    // `gate`), SCAN -> the C-scan page, its first frames answered. SCAN is
    // touched, or typed as Shift+Enter (an office PC's keyboard) with
    // `byShiftEnter`.
    void OpenCScanPage(bool byShiftEnter = false, const GateSteps* gate = nullptr);
    // Positions from the instrument's encoder port; START enabled.
    void UseScannerPort();
    // START by touch.
    void PressStart();
    // START and a pass of the raster: scanning until the simulator has sent
    // `frames` encoder frames after the start, then START again. A
    // screenshot mid-scan goes to *midScan when asked.
    void RecordPass(int frames, QImage* midScan = nullptr);
    // The same, scanning until the screen shows what `shown` looks for.
    void RecordPassUntil(const std::function<bool(const QImage&)>& shown);
    // SAVE, the C-scan (F1 in the save-type dialog), the proposed name
    // (F12); the path of the file written.
    void SaveCScan(QString* path);
    // All of it: the scan of the reflectors recorded and saved through the
    // main menu; the path of the saved scan.
    void RecordAndSave(const std::vector<ScanReflector>& reflectors, QString* path, QImage* finished = nullptr);
    // The README's first scan: the simulator's own part (a 40 mm plate, its
    // 20 mm hole 25 mm across the probe) along one line of 110 mm, gate A
    // around the hole in the unit of the next Start; the scan finished
    // (after `frames` of the raster's 221 frames), not saved.
    void RecordReadmeScan(int frames = 221);
    // Its steps up to START: the C-scan page with gate A around the hole,
    // positions from the scanner port, the raster's line `lineCounts`
    // encoder counts (of 0.5 mm) long; with `acrossCounts` the probe steps
    // `stepCounts` across at each end of a line, up to that many, then back
    // to the first line.
    void OpenReadmeScanPage(int lineCounts = 221, int acrossCounts = 0, int stepCounts = 1);

    QImage Grab() const;
    // The screen once the program has finished drawing it (SettledScreen).
    QImage Settled() const;
    // A touch button draws its text in navy while it is enabled.
    bool Enabled(QPoint button) const;
    // Where the page shows one of its buttons named above (START ..
    // CLOSE): at the instrument they stand lower.
    QPoint Button(QPoint onPc) const;
    // The box or dialog that took the keyboard over the main window, once
    // it is there (0 when none came within the limit).
    unsigned long WaitForDialog(std::chrono::milliseconds limit = std::chrono::milliseconds(10000));
    void Key(const char* keysym);
    void Click(QPoint at);
    // A touch dialog or a box has the keyboard over the main window.
    unsigned long DialogOnTop() const;
    bool WaitForNoDialog(std::chrono::milliseconds limit = std::chrono::milliseconds(10000));
    bool PageShown() const;
    // The file page (after the instrument was connected).
    bool FilePageShown() const;
    // The connect page: its BACK button, 300 wide, 170 pixels below the
    // screen's centre.
    bool ConnectPageShown() const;
    // The main menu: the frames of its four buttons.
    bool MainMenuShown() const;
    // On the C-scan page: OPEN (F11), the name of a scan of its folder and
    // Enter, each once the screen shows the one before taken; the
    // post-processing page of that scan with the keyboard (*viewer).
    void OpenStoredScan(const QString& name, unsigned long* viewer);

    linktest::SimProcess& Sim() { return *m_sim; }
    Program& Prog() { return *m_program; }
    const QString& DataFolder() const { return m_data; }
    QString ScanFolder() const;

private:
    // START, once the page has reset the encoders: the index of the reset
    // among the simulator's lines into *reset when asked.
    void startPass(int* reset);
    // START again: Finished.
    void finishPass();

    VirtualScreen& m_screen;
    std::unique_ptr<linktest::SimProcess> m_sim;
    std::unique_ptr<Program> m_program;
    QString m_data;
    QStringList m_starterOptions;
    bool m_inch = false;
    bool m_instrument = false;
    QString m_model;
    unsigned long m_main = 0;
};

} // namespace programtest
