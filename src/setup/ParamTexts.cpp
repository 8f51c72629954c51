/*
 * Passes text lookups of the parameter framework straight to LangText.
 */
#include "setup/ParamTexts.h"

#include "common/CLDBReader.h"

namespace setup {

QString ParamText(int textId)
{
    return LangText(textId);
}

} // namespace setup
