#pragma once

class CInstrumentSetup;
class QWidget;

namespace views {

// The gain-correction display of the setup's table (chart, TABLE, PRINT)
// over the dimmed owner (a page or dialog; the main dialog when null).
// Returns when the operator closes it; changes nothing of the setup. The
// owner repaints itself afterwards.
void RunGainCorrDisplay(QWidget* owner, CInstrumentSetup* setup);

} // namespace views
