#include "setup/ParamTexts.h"

#include "app/CLDBReader.h"

namespace setup {

QString ParamText(int textId)
{
    return LangText(textId);
}

} // namespace setup
