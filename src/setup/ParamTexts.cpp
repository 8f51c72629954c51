#include "setup/ParamTexts.h"

namespace setup {

QString ParamText(int textId)
{
    // The language file reader is not part of the build yet.
    (void)textId;
    return QString();
}

} // namespace setup
