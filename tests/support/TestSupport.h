#pragma once

#include <QString>

#include <chrono>
#include <functional>

namespace testsupport {

// The private folder that stands in for HOME and the XDG folders for the
// whole test process (created by the shared test main).
QString homeDir();

// Waits, running the Qt event loop, until pred() is true or the time runs
// out; the limit is doubled when CI=true. Returns pred()'s last value.
bool waitFor(const std::function<bool()>& pred,
             std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

// Runs the event loop for a while (for "nothing else arrives" checks).
void pump(std::chrono::milliseconds duration);

// Loads the English texts of resources/lang/en as the program's language.
bool LoadEnglish();

} // namespace testsupport
