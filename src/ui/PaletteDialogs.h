#pragma once

#include <QRgb>

#include <cstdint>

class CInstrumentSetup;
class QWidget;

// The palette editor, the C-scan gain change and the display filter as the
// pages run them: over the dimmed owner (a page or dialog; the main dialog
// when null), returning when the operator is done.
namespace ui {

// What the palette editor gives back.
struct CustomColorOutcome
{
    int result = 2;      // 1 after APPLY, 2 after CANCEL, Esc or a close request
    int kind = 0;        // the palette kind (after APPLY: apply it to the colouring choice)
    int useCustom = 0;   // the custom table of the edited set is in use
};

// The palette editor on one set of the setup's palette: dacSet 1 the DAC
// set, 0 the linear one; kind the page's palette kind. presetCustom: the
// page's own custom choice is active for that set, so the editor starts from
// the palette's custom table of the set (locked until DEFAULT). With
// showDistanceScale the bar gets a distance scale from distanceStart over
// distanceSpan. The pulser/receiver's owner window is the same afterwards as
// before.
CustomColorOutcome RunCustomColorEditor(QWidget* owner, CInstrumentSetup* setup, int dacSet, int kind,
                                        bool presetCustom, bool showDistanceScale = false,
                                        float distanceStart = 0.0f, float distanceSpan = 0.0f);

// The C-scan gain change: IDOK (1) when the setup's Gain parameter (id 1037)
// now holds a gain at least 0.1 dB from its earlier value, else IDCANCEL (2)
// with the parameter untouched.
int RunGainChange(QWidget* owner, CInstrumentSetup* setup, float recordedGain);

// The C-scan display filter: palette is the C-scan's colour table (at least
// 253 entries, 0x..RRGGBB), rangeMin..rangeMax its distance axis. The three
// variables give the current filter and, on IDOK (1), receive the new one;
// on IDCANCEL (2) they are not written.
int RunFilterSet(QWidget* owner, CInstrumentSetup* setup, std::int16_t* threshold, float* minDistance,
                 float* maxDistance, int dacScale, const QRgb* palette, float rangeMin, float rangeMax);

} // namespace ui
