#pragma once

#include "setup/SetupComponents.h"

namespace app {

// The program's own classes as a setup's components: the pulser/receiver,
// the straight-beam measurement set and the straight-beam focal law.
setup::ComponentFactory ProgramComponentFactory();

// Gives the models what only the top of the program knows: the setup's
// component factory, the pulser/receiver's command sink (the command socket),
// the setup's session port (the acquisition sessions), the TCG display hook,
// the gate set's display resolver (the A-scan control) and the printer that
// reports go to (the default printer). Called at start-up before anything
// else; calling it again installs the same again.
void InstallComposition();

} // namespace app
