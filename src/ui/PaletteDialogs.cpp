/*
 * Runs three modal dialogs over the dimmed owner and reduces each result to two codes, so that a
 * close request or other ending counts as cancel. Each function builds its dialog on the stack,
 * hands it the setup and the caller's values, and blocks in DoModalOverGray. Results come back
 * through an outcome structure, the setup or the caller's own variables.
 */
#include "ui/PaletteDialogs.h"

#include "palette/CColorRepresentation.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CPulrec.h"
#include "ui/CDLG_CustomColor.h"
#include "ui/CDLG_FilterSet.h"
#include "ui/CDLG_GainChange.h"
#include "ui/CDLG_GrayDlg.h"

namespace ui {

CustomColorOutcome RunCustomColorEditor(QWidget* owner, CInstrumentSetup* setup, int dacSet, int kind,
                                        bool presetCustom, bool showDistanceScale, float distanceStart,
                                        float distanceSpan)
{
    // The defaults already read as a cancel, which is what a missing setup or palette returns.
    CustomColorOutcome outcome;
    if (!setup || !setup->GetPalette())
        return outcome;
    auto* pulrec = dynamic_cast<CPulrec*>(setup->GetPulrec());
    // Read before the dialog is built, because the owner window is put back from this copy once
    // the dialog has ended.
    const HWND pulrecOwner = pulrec ? pulrec->GetOwnerWindow() : 0;
    CDLG_CustomColor dlg(setup, dacSet, kind, showDistanceScale ? 1 : 0, distanceStart, distanceSpan,
                         DialogOwner(owner));
    if (presetCustom) {
        const CColorRepresentation& pal = *setup->GetPalette();
        if (dacSet)
            dlg.PresetCustomTable(pal.UseCustomColorsDAC, pal.NumOfCustomColorsDAC, pal.CustomColorsDAC);
        else
            dlg.PresetCustomTable(pal.UseCustomColors, pal.NumOfCustomColors, pal.CustomColors);
    }
    outcome.result = DoModalOverGray(owner, &dlg) == 1 ? 1 : 2;
    outcome.kind = dlg.GetKind();
    outcome.useCustom = dlg.UsesCustomTable();
    if (pulrec)
        pulrec->AttachWindow(pulrecOwner);
    return outcome;
}

int RunGainChange(QWidget* owner, CInstrumentSetup* setup, float recordedGain)
{
    CDLG_GainChange dlg(DialogOwner(owner));
    dlg.m_setup = setup;
    dlg.recordedGain = recordedGain;
    return DoModalOverGray(owner, &dlg) == IDOK ? IDOK : IDCANCEL;
}

int RunFilterSet(QWidget* owner, CInstrumentSetup* setup, std::int16_t* threshold, float* minDistance,
                 float* maxDistance, int dacScale, const QRgb* palette, float rangeMin, float rangeMax)
{
    // Checked first because the constructor call below dereferences three of these pointers.
    if (!threshold || !minDistance || !maxDistance || !palette)
        return IDCANCEL;
    CDLG_FilterSet dlg(threshold, minDistance, maxDistance, dacScale, palette, rangeMin, rangeMax, *threshold,
                       *minDistance, *maxDistance, DialogOwner(owner));
    dlg.m_setup = setup;
    return DoModalOverGray(owner, &dlg) == IDOK ? IDOK : IDCANCEL;
}

} // namespace ui
