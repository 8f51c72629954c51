#pragma once

#include <QString>

namespace setup {

// Language text by number, with the first language as fallback; empty for a
// number the language file does not hold. The parameter framework fetches
// labels, units and list items through this one function.
QString ParamText(int textId);

} // namespace setup
