#pragma once

#include "ImageModel.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace sim {

// Everything the command line sets.
struct SimOptions
{
    // Identity and ports.
    QString bind = QStringLiteral("127.0.0.1");
    int model = 0;                       // 0 "4100", 1 "4200", 2 "5300", 3 "5300T"
    QString name = QStringLiteral("Kelmora Sim");
    int udpPort = -1;                    // -1: the model's discovery port; 0: any free port
    int tcpPort = 9386;                  // 0: any free port
    bool encoderPort = false;
    // Second word of the encoder identity reply and first trailing value of
    // encoder frames; -1: as the encoder port says (kind 1 model 0x12 and 1
    // with the port, 0 without).
    long long encoderId = -1;
    long long frameStatus = -1;
    int status = 0;                      // discovery status byte (0: can be connected)
    double maxFps = 120.0;

    // Scene.
    ProbeGeometry probe;
    PartModel part;
    std::vector<Reflector> reflectors;
    double centreMHz = 5.0;
    double noisePercent = 1.5;
    int rasterX = 400;                   // encoder counts of one scan line
    int rasterY = 200;
    int rasterStepY = 20;
    double countMm = 0.5;                // millimetres per encoder count

    // Faults for tests.
    bool refuse = false;                 // CMD_OPEN_LINK is refused
    bool silent = false;                 // no answer on TCP at all
    bool refuseStart = false;            // starts in a mode (with or for the calibration) are refused
    bool silentStart = false;            // starts in a mode go unanswered
    int hangupAfter = -1;                // after n frames, half a frame, then the process dies
    bool badLength = false;              // the first frame announces an impossible length
    int splitBytes = 0;                  // frames go out in pieces of this size
    int burst = 1;                       // frames per CMD_NEXT_FRAME
    int frameDelayMin = 0;               // each CMD_NEXT_FRAME answered after a delay drawn between
    int frameDelayMax = 0;               // these two (ms; 0, 0: at once)
    bool zeroFrames = false;             // a zero-length reply ahead of every frame
    int streamCount = -1;                // queued mode: stop after n frames
    int stallMs = 0;                     // stop reading after a CMD_SET_SHOT_SETUPS header
    int encoderLostAfter = -1;           // after an encoder reset, frames after n of them say "no encoder"
    int encoderStatusAfter = -1;         // after an encoder reset, frames after n of them carry status bits 1 (not 3)
    int emptyIdentityAfter = -1;         // after an encoder reset and n encoder frames the identity request gets an empty answer
    int streamStopAfter = -1;            // queued mode: streaming stops n encoder frames after an encoder reset
    int shortIdentityAfter = -1;         // after an encoder reset and n encoder frames (and the empty identity, if due) the identity request gets a reply without its words
    bool log = false;                    // print what goes in and out
    bool logTime = false;                // ... with the milliseconds since the start at the end of each line

    static const char* ModelName(int model);
    static int DiscoveryPort(int model);
};

// Parses the arguments; on an error, fills `error` and returns false.
bool ParseOptions(const QStringList& arguments, SimOptions& options, QString& error);

} // namespace sim
