/*
 * Opens the gain-correction display as a modal dialog, or returns at once without a setup.
 */
#include "views/GainCorrDialogs.h"

#include "ui/CDLG_GrayDlg.h"
#include "views/CDLG_GainCorrDisp.h"

namespace views {

void RunGainCorrDisplay(QWidget* owner, CInstrumentSetup* setup)
{
    if (!setup)
        return;
    CDLG_GainCorrDisp dlg(DialogOwner(owner), setup);
    DoModalOverGray(owner, &dlg);
}

} // namespace views
