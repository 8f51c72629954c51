#include "ui/ParamControlSupport.h"

#include "common/SharedImages.h"
#include "platform/WinTypes.h"
#include "ui/CDLG_GrayDlg.h"
#include "ui/CDLG_NumPad.h"

#include <QWidget>

namespace setup {

// Entries of the shared control icons: the two arrows, then one key icon
// per slot.
QIcon ParamArrowIcon(bool up)
{
    return g_ctlBitmaps[up ? 0 : 1];
}

QIcon ParamSlotIcon(int slot)
{
    if (slot < 0 || slot > 9)
        return QIcon();
    return g_ctlBitmaps[2 + slot];
}

bool RunParamNumberPad(QWidget* owner, double& value, const QString& title, int decimals)
{
    QWidget* page = owner ? owner->parentWidget() : nullptr;
    CDLG_NumPad pad(page);
    pad.value = value;
    pad.SetTitle(title);
    pad.SetDecimals(decimals);
    if (DoModalOverGray(page, &pad) != IDOK)
        return false;
    value = pad.value;
    return true;
}

} // namespace setup
