#pragma once

// The rules of the live B-scan page that need no window: how many shots the
// KRT table has, each shot's gain and elements, how frame requests are
// paced, when SCAN may be pressed, the leg filter's entries, what a keypad
// key does, what a start file's load code means, and the page's two check
// states in the registry. The page (bscanpage/) applies them.

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace bscan {

// What the shot count depends on.
struct ShotTableShape
{
    int setupType = 6;          // 60: two-row probe
    int numOfElem = 0;          // probe elements
    int emitAperture = 1;
    bool pitchCatch = false;    // PulserMode not 0
    bool halfStep = false;
    int linearSteps = 0;        // the focal law's number of linear steps
    int cycleStart = 1;         // KrtCycleStart
    int cycleEnd = 1;           // KrtCycleEnd
};

// Shots of the image; never below 0.
int LiveShotCount(const ShotTableShape& shape);

// Index into the gain-correction table for shot i: with half steps two
// shots share one correction.
int GainCorrectionIndex(int shot, bool halfStep);

// The gain a shot is sent with: saved gain plus its correction, clamped to
// 0..100 dB.
float LiveShotGain(float savedGain, float correction);

// Which elements shot i fires and receives with.
struct ShotElements
{
    enum class Kind {
        EmitOnly,     // EmitStart := emitStart
        HalfStep,     // EmitStart := emitStart, RcvStart := rcvStart
        LinearStep,   // the focal law's linear step `step`
    };
    Kind kind = Kind::EmitOnly;
    int emitStart = 0;
    int rcvStart = 0;
    int step = 0;
};
ShotElements LiveShotElements(int shot, int cycleStart, bool halfStep, bool pitchCatch);

// Whether a frame goes into the picture: only one of the table's total
// size, and none after the aligned shots were released.
bool FrameFitsTable(std::int64_t frameSamples, std::int64_t tableSamples, bool alignmentReleased);

// When the next frame is requested after one was processed. elapsed: time
// from the previous frame's start to this one's; busy: how long this one
// took (both in seconds).
struct FrameRequest
{
    bool now = true;      // request at once
    int timerMs = 0;      // else after this many milliseconds
};
constexpr double FramePeriodSeconds = 0.015;
FrameRequest PaceFrameRequest(double elapsedSeconds, double busySeconds, bool firstFrameDone);

// SCAN may be pressed.
struct ScanConditions
{
    bool regionOfInterest = false;
    bool pitchCatch = false;    // PulserMode not 0
    double emitIncidence = 0;
    double rcvIncidence = 0;
    bool gateAOn = false;
    double gateAStart = 0;
    double gateAWidth = 0;
    double thickness = 0;
};
bool ScanEnabled(const ScanConditions& c);

// The leg filter's entries: allLegs first, then the legs "0.5", "1.0", ...
// up to the skip. A list of one entry is hidden.
QStringList LegFilterItems(double emitSkip, bool useThickness, const QString& allLegs);

// What a front-panel key does on the page (the page checks that the
// button concerned is enabled).
enum class PageKeyAction {
    None,
    ParamSlot,      // select slot, or step the selected one
    Freeze,
    Scan,
    Open,
    Save,
    Decrease,
    Increase,
    LeaveFullPage,
    Back,
};
struct PageKey
{
    PageKeyAction action = PageKeyAction::None;
    int slot = -1;
};
PageKey PageKeyFor(int key, bool onInstrument, bool shiftHeld, bool fullPage, bool keysLocked);

// Whether a shown picture's zoom factor is that of X1: X1 is then lit and
// BOX shows its magnifier; any other factor lights BOX with the factor.
bool ZoomIsX1(float factor);

// Frames the session reports dropped: it sends 0 for one.
std::uint64_t DroppedFrames(std::uint64_t reported);


// The page's check states kept under the setup's registry key.
struct BScanPageChecks
{
    std::optional<bool> dacNormalised;   // "DacCheckB"
    std::optional<bool> flank;           // "Flank"
};
// Missing key or values read as unset.
BScanPageChecks LoadPageChecks(const QString& keyPath);
// False when the key cannot be created or written.
bool SavePageChecks(const QString& keyPath, bool dacNormalised, bool flank);

} // namespace bscan
