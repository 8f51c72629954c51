#pragma once

#include "bscan/CViewTransformer.h"

#include <QString>

#include <vector>

// The side view of a one-row probe on its delay line that the probe dialog
// draws: the scale, the transformer and every line, fill seed, tick and
// label, worked out without any drawing so the numbers can be checked.
// All lengths are millimetres; x runs along the probe from its left end,
// y = 0 is the probe face and y grows upward.
struct ProbeSchematicInput
{
    float width = 0.0f;              // W
    float delayLineHeight = 0.0f;    // F
    std::vector<float> elementX;     // X(i), element 1 first
    int extenderType = 0;            // 0 none, 1 two, 2 four physical elements a position
    int physicalCount = 0;           // shown with an extender
};

struct ProbeSchematicLabel
{
    int x = 0;       // horizontal centre
    QString text;
};

struct ProbeSchematic
{
    static constexpr int PictureWidth = 507;
    static constexpr int PictureHeight = 239;

    float shownLength = 0.0f;   // l
    float shownHeight = 0.0f;   // m
    CViewTransformer transformer;

    // Probe body: (left, face) - (right, face - 5).
    int bodyLeft = 0;
    int bodyRight = 0;
    int face = 0;
    int bodyTop = 0;
    // Delay line: (left, face) - (right, bottom); flat when F is 0.
    int delayLeft = 0;
    int delayRight = 0;
    int delayBottom = 0;
    bool fillDelayLine = false;
    int bodySeedX = 0, bodySeedY = 0;
    int delaySeedX = 0, delaySeedY = 0;

    // Ticks run from the face up to face - 8.
    std::vector<int> ticks;
    int tickTop = 0;
    std::vector<ProbeSchematicLabel> labels;
    int labelTop = 0;
};

ProbeSchematic BuildProbeSchematic(const ProbeSchematicInput& in);
