#pragma once

// The scan of the C-scan page without its window: the four scan states and
// START, where each frame's X and Y come from, the encoder checks that stop
// a scan, the encoder status of the instrument, the pacing of frame
// requests, the two scan parameters, the position read-outs, the encoder
// choice and the page's registry values. The page plugs in its view, its
// encoder box and its controls through the three interfaces below.

#include "common/IncomingData.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

class CPulrecParam;

namespace platform {
class RegKey;
}

namespace cscan {

enum class ScanState : std::int16_t { Idle = 0, Armed = 1, Scanning = 2, Finished = 3 };

// Language texts of the scan.
constexpr int TextEncoderNotReady = 992;
constexpr int TextEncoderLost = 952;
constexpr int TextEncoderStatusBad = 991;
constexpr int TextDiscardScan = 1016;
constexpr int TextLeaveUnsaved = 1018;
constexpr int TextStartIdle = 152;
constexpr int TextStartArmed = 157;
constexpr int TextStartFinished = 324;

// One entry of the encoder list: a name and millimetres per count of the
// first two axes.
struct EncoderChoice
{
    QString name;
    float increment1 = 0.0f;
    float increment2 = 0.0f;
};

// The list without a list file: "Default", 0.5 mm per count on both axes.
std::vector<EncoderChoice> DefaultEncoderChoices();
// The entry whose name begins with `stored` (any letter case), else 0; -1
// for an empty list.
int FindEncoderChoice(const std::vector<EncoderChoice>& list, const QString& stored);

// A 24-bit count of the encoder box as a signed count.
std::int32_t SignedBoxCount(std::uint32_t raw);

// The USB-serial encoder box as the scan reads it.
class ScanEncoderBox
{
public:
    virtual ~ScanEncoderBox() = default;
    // The reader found its box and the box answers.
    virtual bool IsConnected() const = 0;
    virtual std::uint32_t Count1() const = 0;   // raw 24-bit count of axis 1
    virtual std::uint32_t Count2() const = 0;   // axis 2
    virtual void RequestReset() = 0;
};

// The C-scan view, the live B-scan and the A-scan as the scan drives them.
class ScanViews
{
public:
    virtual ~ScanViews() = default;
    // Builds an empty volume; false (with the reason) when it cannot be had.
    virtual bool StartScan(QString* error) = 0;
    virtual void SetScanState(ScanState state) = 0;
    virtual void AddFrame(float x, float y, const INCOMING_DATA& frame) = 0;
    virtual void Redraw() = 0;
    // B-scan: end its mouse mode (arming), mark it as holding scan data, a
    // last render when it holds scan data (finishing), and the clean-up of
    // finished to idle (scan-data mark cleared, the C-scan marks off, the
    // A-scan and the selected shot cleared when nothing is locked).
    virtual void CancelBScanMouseMode() = 0;
    virtual void MarkBScanHoldsScan() = 0;
    virtual void FinishBScan() = 0;
    virtual void ClearAfterScan() = 0;
};

// Groups of controls the scan enables and disables.
enum class ScanControlGroup {
    Save,
    OpenClose,
    BScanMarks,
    CScanMarks,
    LiveBScan,
    Lists,          // encoder and colouring lists
    ViewButtons,    // FIT TO SCREEN, VIEW SETTINGS
    ScannerPort,
    ScanParams,     // both parameter controls
    Count
};
enum class Enable : std::int8_t { Unchanged, On, Off };
using ControlChange = std::array<Enable, static_cast<int>(ScanControlGroup::Count)>;

// The controls of the page, its messages, timers and commands.
class ScanPageUi
{
public:
    virtual ~ScanPageUi() = default;
    virtual void SetStartEnabled(bool on) = 0;
    virtual bool IsStartEnabled() const = 0;
    // START's text, icon and blinking for the state.
    virtual void ShowStart(ScanState state) = 0;
    virtual void ShowSaveUnsaved() = 0;
    virtual void ApplyControls(const ControlChange& change) = 0;
    virtual void ShowReadouts(const QString& first, const QString& second) = 0;
    // Error box / Yes-No question with a language text, titled "TARVEN Kelmora".
    virtual void ShowError(int textId) = 0;
    virtual void ShowErrorText(const QString& text) = 0;
    virtual bool AskYesNo(int textId) = 0;
    virtual void SendCommand(std::uint16_t command, const QByteArray& payload) = 0;
    // The scanner-port poll (1000 ms, CMD_REQUEST_ENCODER_ID each time).
    virtual void SetPollTimer(bool on) = 0;
    // Arming keeps the main window's size as the page's minimum.
    virtual void HoldWindowSize(bool on) = 0;
};

// Controls of a START transition; `encoderPort`: the instrument has one.
ControlChange ControlsFor(ScanState from, ScanState to, bool encoderPort);

// The probe is at the start of the X axis: |X| below 5 mm from the box (in
// either unit), a raw axis-1 count below 5 from the instrument.
bool AtScanStart(float x, float unitDivider);
bool AtScanStartCount(std::int32_t axis1Count);

// Ready flag of an encoder id word: the word shifted right by 20 bits
// (arithmetically) is 1.
bool EncoderIdReady(std::uint32_t idWord);

// The position read-outs: "L = %1.0f " + mm or "L = %4.2f " + in (first),
// "M = ..." (second).
struct ReadoutFormats
{
    QString first;
    QString second;
};
ReadoutFormats MakeReadoutFormats(bool inch, const QString& unitText);
// The value in the format; with `asX` every "L" becomes "X".
QString FormatReadout(const QString& format, double value, bool asX);

// Width covered by one probe position.
float LineWidth(float effectivePitch, int shots, bool twoRows);

// Builds the scan length (index 0, id 1118, "ScanLentghY") and scan width
// (index 1, id 1256) parameters. The length's maximum is also held to what
// 32767 rows of `scanStep` reach.
void SetupScanParams(CPulrecParam& length, CPulrecParam& width, bool inch, float lineWidth, float scanStep,
                     int limitMm, int limitIn);

// The page's registry values under the setup's key.
struct ScanPageSettings
{
    bool amplitude = true;
    bool thickness = false;
    bool antiReflection = false;
    bool hazEnabled = false;
    bool flipped = false;
    bool dacCheckB = false;
    QString encoder = QStringLiteral("Default");
    bool positionFromEncoderPort = false;
};
// Reads the values (defaults for absent ones) and the scan length; the
// Thickness and anti-reflection boxes only when `thicknessAllowed`, the
// scanner port only with `encoderPort`.
ScanPageSettings LoadScanSettings(platform::RegKey& key, CPulrecParam& length, bool thicknessAllowed,
                                  bool encoderPort);
void SaveScanSettings(platform::RegKey& key, const ScanPageSettings& settings, const CPulrecParam& length,
                      bool thicknessAllowed, bool encoderPort);

// When to ask for the next frame: at once, or after delayMs on timer 10.
struct PacingDecision
{
    bool now = true;
    int delayMs = 0;
};
// p: ticks since the previous frame; q: ticks spent on this one; freq:
// ticks per second. A request leaves at least 15 ms after the frame before
// the one it answers arrived, so two requests but one apart are 15 ms or
// more apart (one right after a late frame may follow the one before
// sooner); the first frame is answered at once.
PacingDecision PaceNextFrame(std::int64_t p, std::int64_t q, std::int64_t freq, bool notFirstFrame);

// The scan states, START and the frames.
class ScanController
{
public:
    ScanController(ScanViews& views, ScanEncoderBox* box, ScanPageUi& ui);

    void SetEncoderPortOption(bool on) { m_encoderPortOption = on; }
    void SetUnitDivider(float divider) { m_unitDivider = divider; }
    void SetLineWidth(float w) { m_lineWidth = w; }
    void SetReadoutFormats(const ReadoutFormats& f) { m_formats = f; }
    void SetEncoders(std::vector<EncoderChoice> list, int selected);
    void SelectEncoder(int index);
    const std::vector<EncoderChoice>& Encoders() const { return m_encoders; }
    int SelectedEncoder() const { return m_selected; }
    // The box reader; none while it has not found its box.
    void SetEncoderBox(ScanEncoderBox* box) { m_box = box; }
    void SetSaved(bool saved) { m_saved = saved; }
    bool Saved() const { return m_saved; }

    ScanState State() const { return m_state; }
    bool ScannerPort() const { return m_scannerPort; }
    bool Ready() const { return m_ready; }
    std::int32_t IdWord() const { return m_idWord; }

    float EncoderX() const;
    float EncoderY() const;

    void OnStart();
    void ProcessDataBlock(const INCOMING_DATA& frame);
    void OnEncoderStatus(const void* payload, int length);
    // The scanner-port box (only with an encoder port).
    void OnScannerPort(bool checked);
    // The poll timer fired.
    void OnPollTimer();

    // The link to the instrument is gone. A scan being recorded ends as
    // START ends it (the rows not reached stay empty), an armed one goes
    // back to idle; from now on frames, encoder answers and START are
    // refused. True when a recorded scan is there to keep (finished), which
    // SAVE can still write.
    bool OnLinkLost();
    bool LinkLost() const { return m_linkLost; }
    // The page stays after the link was lost: for a recorded scan, or for
    // a post-processing viewer of a stored file open over it, which needs
    // no instrument (the operator's work there is not ended under them).
    bool PageStaysAfterLoss(bool viewerOpen) const
    {
        return m_linkLost && (m_state == ScanState::Finished || viewerOpen);
    }
    // The viewer the page stayed for has ended: the page leaves, unless it
    // holds a recorded scan.
    bool LeavesWhenViewerEnds() const { return m_linkLost && m_state != ScanState::Finished; }
    // The question CLOSE asks before the page goes (0: none): a finished
    // scan not saved is lost by leaving; once the link is lost, leaving
    // discards it (there is no live page to go back to).
    int CloseQuestion() const;

private:
    bool instrumentPositions(const INCOMING_DATA& frame, float& x, float& y) const;
    bool boxConnected() const;
    void stopWithError(int textId);

    ScanViews& m_views;
    ScanEncoderBox* m_box = nullptr;
    ScanPageUi& m_ui;
    ScanState m_state = ScanState::Idle;
    bool m_encoderPortOption = false;
    float m_unitDivider = 1.0f;
    float m_lineWidth = 0.0f;
    ReadoutFormats m_formats;
    std::vector<EncoderChoice> m_encoders;
    int m_selected = -1;
    bool m_scannerPort = false;
    bool m_boxConnected = false;
    std::int32_t m_encoderPresent = 0;
    std::uint32_t m_statusWord = 0;
    std::int32_t m_idWord = -1;
    std::uint32_t m_thirdWord = 0;
    bool m_ready = false;
    std::int32_t m_rememberedId = 0;
    bool m_firstId = true;
    bool m_saved = false;
    bool m_linkLost = false;
};

} // namespace cscan
