#pragma once

#include "setup/SessionPort.h"

namespace lnk {

// The acquisition session's side of the setup model's session port: the
// session of the current UI context, and the session's setup list, shot
// count and uploads. The program installs it at start-up.
setup::SessionPort SetupSessionPort();

} // namespace lnk
