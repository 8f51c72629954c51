#pragma once

#include "cscan/ScanRecorder.h"
#include "cscan/ScanVolume.h"

#include <cstdint>

class CInstrumentSetup;

// What a scan takes from its setup: the values that size the volume and the
// settings of the shot evaluation.
namespace cscan {

// The incidence of the focal law: EmitIncidence, or the mean of
// EmitIncidence and RcvIncidence in pitch-catch; 0 without a focal law.
float IncidenceOf(const CInstrumentSetup& setup);
// True when the focal law works with two rows (its stored option word).
bool TwoRowsOf(const CInstrumentSetup& setup);
// The Y width covered by one probe position: effective pitch x shots, or
// x (shots + 1) / 2 with two rows.
float LineWidthOf(const CInstrumentSetup& setup);

// The probe line width that the view-property dialog steps its Y width in:
// effective pitch x n, or x (n + 1) / 2 with two rows, where n is the shot
// count, or, while the shots are aligned on the interface echo (the shot
// table then holds a sub-shot for every Range of the echo's window and one
// more), the shot count / (ceil(window / range) + 1).
struct DialogLineWidthInput
{
    float effectivePitch = 0.0f;
    int shots = 0;
    bool twoRows = false;
    bool alignedShots = false;
    float echoWindow = 0.0f;   // the measurement's interface-echo width
    float range = 0.0f;        // the pulser/receiver's Range
};
float DialogLineWidth(const DialogLineWidthInput& in);
float DialogLineWidthOf(const CInstrumentSetup& setup);

// Gate A of the measurement as a scan keeps it from its START.
struct GateA
{
    float start = 0.0f;
    float width = 0.0f;
    std::int16_t threshold = 0;
};
GateA GateAOf(const CInstrumentSetup& setup);

// The geometry input of a new scan from the page's scan length, width and
// step and the setup's probe, focal law and gate A (lengths in the setup's
// unit).
ScanGeometryInput GeometryInputFromSetup(const CInstrumentSetup& setup, float scanLength, float scanWidth,
                                         float scanStep);

// Palette ranges, gate A start, region mode and RF display of the setup;
// dacNormalised is the view's DAC flag.
EvaluationSettings EvaluationSettingsFromSetup(const CInstrumentSetup& setup, bool dacNormalised);

} // namespace cscan
