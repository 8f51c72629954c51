// The menu commands of the post-processing page.

#include "postproc/CDLGT_CScanPP.h"

#include "common/CLDBReader.h"
#include "common/FileHelpers.h"
#include "common/Globals.h"
#include "common/ShowMessage.h"
#include "cscan/CScanTools.h"
#include "cscan/ScanRecorder.h"
#include "cscan/ScanSetupInput.h"
#include "palette/CColorRepresentation.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "report/CScanInfo.h"
#include "scanfile/ScanFile.h"
#include "scanfile/ScanFileSave.h"
#include "platform/BinaryWriter.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CFocalLawStraight.h"
#include "setup/CPulrec.h"
#include "ui/CDLG_GrayDlg.h"
#include "ui/CDLG_ScanSaveType.h"
#include "ui/CDynMenu.h"
#include "ui/CFileDialogEx.h"
#include "ui/CMyMenuBar.h"
#include "ui/FileDialogHook.h"
#include "views/CCTLT_BScan.h"
#include "views/CCTLT_CScan.h"
#include "views/CCTL_BScanDelayKRT.h"
#include "views/CCTL_EndView.h"
#include "views/CDLG_3DView.h"
#include "views/CDLG_ScanViewProp.h"
#include "ui/WaitCursor.h"
#include "setup/PulrecOf.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QPointer>

#include <cmath>
#include <QRadioButton>

using namespace postproc;

namespace {

const QString Caption = QStringLiteral("TARVEN Kelmora");
constexpr int TextOpenSaveTitle = 124;
constexpr int TextSaveFailed = 950;
constexpr int TextOff = 78;

// Joins label and pattern with bars and closes with a double bar, as the MFC file dialog expects
// it. For the type name "Scan" and the extension "sxy" the result is "Scan (*.sxy)|*.sxy||".
QString Filter(const QString& typeName, const QString& ext)
{
    return typeName + QStringLiteral(" (*.") + ext + QStringLiteral(")|*.") + ext + QStringLiteral("||");
}

} // namespace

// ---- File

void CDLGT_CScanPP::OnOpen()
{
    // A load and a save both work on the page's setup and volume while the page still handles
    // events, so a second one must not start before the first has ended.
    if (m_loading || m_saving)
        return;
    // Asked before the file dialog opens, so a refusal leaves the present scan and its defect list
    // on the page.
    if (!LetDefectsGo(DefectsLeaving::OpenAnother))
        return;
    // The pointer is guarded because the dialog is a child of the page and may be destroyed while
    // its own event loop runs. It becomes null then, which is why it is tested again after exec
    // returns; deleting a null pointer further down does nothing.
    QPointer<TypedNameFileDialog> dialog =
        NewOpenFileDialog(this, Caption + QLatin1Char(' ') + LangText(TextOpenSaveTitle),
                          Filter(m_cscanTypeName, m_cscanExt), m_cscanExt, m_topViewFolder);
    // These flags hold only while the dialog is open. They are reset before the early return
    // below, so a cancelled dialog restores them too.
    g_keyHook.keyHookOff = 1;
    m_keyHookOff = 1;
    g_keyHook.hookPassThrough = 1;
    QString path;
    if (dialog->exec() == QDialog::Accepted && dialog && !(path = dialog->ChosenPath()).isEmpty()) {
        m_topViewFolder = FolderWithSeparator(path);
    }
    delete dialog;
    g_keyHook.hookPassThrough = 0;
    g_keyHook.keyHookOff = 0;
    m_keyHookOff = 0;
    // The path is empty after a cancel and also after an accepted dialog that gave no name. The
    // page may have been closed while the dialog ran.
    if (path.isEmpty() || m_closed)
        return;
    g_windows.keyTargetWnd = GetSafeHwnd();
    // The load runs in the background, so the C-scan takes no input meanwhile. The KRT page
    // enables it again in its timer handler when the load has ended, whether it succeeded or not.
    if (m_cscanCtl)
        m_cscanCtl->setEnabled(false);
    LoadScanFile(path);
}

// Writes the scan in one of two formats: choice 2 gives the B-scan file through the KRT control,
// every other value the C-scan file on a worker. Returns true only when the file was written.
// Without the controls it needs it returns false before anything is written and without a message;
// a failed write is reported here, so the caller need not do it.
bool CDLGT_CScanPP::SaveScanAs(int choice, const QString& path)
{
    QString error;
    bool written = false;
    if (choice == 2) {
        auto* krt = dynamic_cast<CCTL_BScanDelayKRT*>(m_bscanCtl);
        CPulrec* pulrec = PulrecOf(m_setup.get());
        if (!krt || !m_cscanCtl)
            return false;
        CScanInfo info;
        const QStringList empty{QString(), QString(), QString()};
        krt->FillScanInfo(info, empty, empty);
        // The B-scan file keeps the frame as recorded: the digital gain
        // offset is left out while it is written, and shown again after.
        const bool offset = pulrec && pulrec->postGainOn && m_cscanCtl->cursorPlaced;
        // The switch is touched only if the offset is on and a cursor is placed; otherwise the
        // file is written with things as they stand. The same flag decides about switching back,
        // so an offset that was off before is never turned on.
        if (offset) {
            pulrec->postGainOn = 0;
            NotifyCursorFrame();
        }
        const float recorded = m_cscanCtl->ViewState().recordedGain;
        written = krt->SaveToFile(path, recorded, &info, &error);
        // Done before the result is looked at, so a failed write gets the digital gain back as
        // well.
        if (offset) {
            pulrec->postGainOn = 1;
            NotifyCursorFrame();
        }
    } else {
        // Written on a worker, as the C-scan page saves; the page, greyed,
        // goes on drawing meanwhile and holds its commands (a quit waits for
        // the end of the save).
        auto* krt = dynamic_cast<CCTL_BScanDelayKRT*>(m_bscanCtl);
        if (!krt || !m_cscanCtl || !m_setup)
            return false;
        ui::WaitCursor wait;
        setEnabled(false);
        // OnOpen and OnSave return at once while this is set. It must be cleared before the quit
        // request below is handled.
        m_saving = true;
        platform::BinaryWriter viewBlock;
        // One copy of the view state serves both the file and the defect list remembered
        // afterwards, so the list kept as being on file is the one that was written.
        const cscan::ScanViewState state = m_cscanCtl->ViewState();
        // The B-scan's view state is first serialised into memory. If that fails, the chain stops
        // before the file is started, the error text stays empty and the message below shows only
        // its general line.
        written = krt->WriteViewState(viewBlock) && viewBlock.ok()
               && cscan::SaveScanFileOnWorker(path, *m_setup, m_volume, state, viewBlock.data(), &error);
        m_saving = false;
        setEnabled(true);
        // The file holds the defect list now.
        if (written)
            m_defectsOnFile.Keep(state.defects);
    }
    if (!written) {
        // The old file (if any) stays as it was; the page keeps its name.
        QString text = LangText(TextSaveFailed);
        if (!error.isEmpty())
            text += QStringLiteral("\n") + error;
        ShowMessage(this, text, Caption, MB_OK | MB_ICONERROR);
    }
    // A quit asked for during the save was put off until now. After OnExit the function returns at
    // once, so neither the setup's path nor the title is touched on a page that is ending.
    if (m_quitRequested && !m_closed) {
        // The page was asked to end while it saved.
        OnExit();
        return written;
    }
    if (!written)
        return false;
    // Only a C-scan save gives the page a new file name. After choice 2 the setup and the title
    // keep the name they had.
    if (choice != 2) {
        m_setup->SetFilePath(path, QString());
        SetWindowTitleFor(platform::Folders::fileNameOf(path));
    }
    return true;
}

// Asks first for the kind of file, then for its name, and hands both to SaveScanAs. Each dialog
// runs its own event loop in which the page can be closed, so m_closed is checked after each of
// them.
void CDLGT_CScanPP::OnSave()
{
    if (m_loading || m_saving)
        return;
    int choice = 0;
    {
        // The block ends the life of the type dialog before the file dialog opens; only the choice
        // is carried on.
        CDLG_ScanSaveType type(this);
        const int result = DoModalOverGray(this, &type);
        choice = type.choice;
        update();
        if (result != IDOK || m_closed)
            return;
    }
    const bool bscan = choice == 2;
    const QString ext = SaveExtension(bscan, m_setupType);
    const QString typeName = bscan ? m_bscanTypeName : m_cscanTypeName;
    // A reference, not a copy: the folder chosen below is stored through it. Each of the two file
    // types therefore remembers its own folder.
    QString& folder = bscan ? m_scanFolder : m_topViewFolder;
    const QString prefix = SavePrefix(bscan, m_setupType);
    // The proposal is made unique within the folder, but only its name part is passed on, because
    // the dialog gets the folder separately as its initial directory.
    const QString proposed = platform::Folders::fileNameOf(MakeUniqueFileName(folder, prefix, ext, 1));
    QString path;
    {
        CFileDialogEx dialog(FALSE, ext, proposed, 0, Filter(typeName, ext), this);
        dialog.GetOFN().lpstrInitialDir = folder;
        dialog.GetOFN().lpstrTitle = Caption + QLatin1Char(' ') + LangText(TextOpenSaveTitle);
        dialog.SetStandardPrefix(prefix);
        g_keyHook.hookPassThrough = 1;
        // The lock outlasts the dialog. On a living page it is left to the timer started below;
        // only a closed page unlocks directly.
        SetKeysLocked(true);
        if (dialog.DoModal() == IDOK)
            path = dialog.GetPathName();
        g_keyHook.hookPassThrough = 0;
    }
    if (m_closed) {
        SetKeysLocked(false);   // the page's timer went with it
        return;
    }
    // Set before the path is tested, so that a cancelled dialog also gets its delayed unlock.
    // Returning earlier would leave the keys locked.
    m_keyLockPending = true;
    platform::SetTimer(GetSafeHwnd(), KeyLockTimer, KeyLockMs);
    g_windows.keyTargetWnd = GetSafeHwnd();
    if (path.isEmpty())
        return;
    // Written to the member chosen above, and then to the shared data folder. This happens before
    // the save, so the folder is remembered even if writing fails.
    folder = FolderWithSeparator(path);
    g_folders.dataFolder = folder;
    SaveScanAs(choice, path);
}

// ---- View

void CDLGT_CScanPP::OnDefects()
{
    if (!m_cscanCtl || !m_setup || !m_cscanCtl->Recorder() || !DefectsDialog())
        return;
    runDialogCommand([this] {
        DefectsRequest request;
        const float viewStartX = m_volume.viewStartX;
        // Ends a running profile first. That reprojects the recorder's images with the slice off,
        // so the images handed to the dialog below are not limited to a slice.
        OnProfileOff();
        request.setup = m_setup.get();
        // The request carries plain pointers into the page and its C-scan control, so these must
        // stay alive until the dialog returns.
        request.volume = &m_volume;
        request.threshold = m_cscanCtl->ColorThreshold;
        request.dacMode = m_bscanCtl && m_bscanCtl->DacNormalized();
        request.distanceMapping = m_distance && m_distance->isChecked();
        request.flipped = m_cscanCtl->Flipped != 0;
        // The list is passed by address: what the dialog changes in it is changed in the C-scan's
        // own view state.
        request.list = &m_cscanCtl->viewState.defects;
        request.palette = m_cscanCtl->Palette().data();
        request.zeroIncidence = ZeroIncidence();
        request.images = &m_cscanCtl->Recorder()->Images();
        request.imageWidth = m_cscanCtl->ImageWidth();
        const auto& amplitude = m_cscanCtl->AmplitudeTable();
        const auto& palette = m_cscanCtl->Palette();
        // The amplitude and the strip table start out as equal copies; the distance table is taken
        // from the palette instead.
        request.amplitudeTable = request.stripTable = QVector<QRgb>(amplitude.begin(), amplitude.end());
        request.distanceTable = QVector<QRgb>(palette.begin(), palette.end());
        DefectsDialog()(this, request);
        // A list the dialog found by itself is the one the next opening
        // finds again: no change of the operator's.
        if (request.foundAtOpening)
            m_defectsOnFile.FoundAtOpening(*request.foundAtOpening);
        // The map scrolls the shared X origin; the C-scan view stays where it was.
        m_volume.viewStartX = viewStartX;
    });
}

void CDLGT_CScanPP::OnProbe()
{
    if (!m_setup || !ProbeDialog())
        return;
    // The linear KRT setup gets the two-row view of the probe, every other type the side view.
    const ProbeView view =
        m_setup->GetType() == CInstrumentSetup::TypeKrtLinear ? ProbeView::TwoRow : ProbeView::Side;
    runDialogCommand([this, view] { ProbeDialog()(this, m_setup.get(), view); });
}

void CDLGT_CScanPP::OnFlip()
{
    if (m_cscanCtl)
        m_cscanCtl->SetFlipped(m_cscanCtl->Flipped ? 0 : 1);
}

void CDLGT_CScanPP::OnViewSettings()
{
    if (!m_cscanCtl || !m_setup)
        return;
    runDialogCommand([this] {
        CDLG_ScanViewProp dialog(this);
        dialog.StartFrom(*m_cscanCtl, m_setup.get(), m_viewProportional, m_volume.extentX, m_volume.extentY);
        // Until this point only the dialog's own fields have changed, so leaving without OK needs
        // no undo.
        if (DoModalOverGray(this, &dialog) != IDOK || m_closed)
            return;
        ui::WaitCursor wait;
        dialog.ApplyTo(*m_cscanCtl, m_viewProportional);
    });
}

// ---- Edit

void CDLGT_CScanPP::OnNormalizeOn()
{
    // Does nothing if the views are already normalised, which spares a full rebuild of the images.
    if (!m_cscanCtl || !m_bscanCtl || m_bscanCtl->DacNormalized())
        return;
    {
        ui::WaitCursor wait;
        CheckExclusive(MiNormalizeOn);
        // Both views must be in the same mode before the images are rebuilt, or C-scan and B-scan
        // would show one echo on different scales.
        m_cscanCtl->SetDacMode(1);
        m_bscanCtl->SetDacNormalized(1);
        // Whether a custom palette applies is kept per mode: m_customDac for normalised
        // amplitudes, m_customLinear for the others. If only the mode being left had one, the
        // colouring box goes back to a standard entry. The stored kind is clamped to a valid
        // index, so 7 would select 5 and -1 would select 0.
        SetApplicableCustom(m_customDac);
        if (m_customLinear && !m_customDac)
            m_coloring->setCurrentIndex(std::clamp(m_paletteKind, 0, 5));
        RebuildImages();
        ApplyStoredPalette();
    }
    UpdateFilterDisplay();
}

void CDLGT_CScanPP::OnNormalizeOff()
{
    // The counterpart of OnNormalizeOn, with the two custom flags in exchanged roles.
    if (!m_cscanCtl || !m_bscanCtl || !m_bscanCtl->DacNormalized())
        return;
    {
        ui::WaitCursor wait;
        CheckExclusive(MiNormalizeOff);
        m_cscanCtl->SetDacMode(0);
        m_bscanCtl->SetDacNormalized(0);
        SetApplicableCustom(m_customLinear);
        if (m_customDac && !m_customLinear)
            m_coloring->setCurrentIndex(std::clamp(m_paletteKind, 0, 5));
        RebuildImages();
        ApplyStoredPalette();
    }
    UpdateFilterDisplay();
}

void CDLGT_CScanPP::OnShowAllSkips()
{
    OnSkip(0);
}

void CDLGT_CScanPP::OnSkip(int n)
{
    if (!m_bscanCtl || !m_cscanCtl || n < 0 || n > 6)
        return;
    // The skip items follow one another in the menu numbering, so n is simply added to the first:
    // 0 marks the entry for all skips, 3 the third one after it. The range check above keeps the
    // sum within the group.
    CheckExclusive(MiShowAllSkips + n);
    ui::WaitCursor wait;
    m_bscanCtl->SetLegFilter(static_cast<std::int16_t>(n));
    // A static image has to be rendered again to take the filter; otherwise the present picture is
    // only drawn anew, without an overlay.
    if (m_bscanCtl->StaticImage())
        m_bscanCtl->Render();
    else
        m_bscanCtl->BlitWithOverlay(nullptr);
    // The B-scan takes n itself, the C-scan a value derived from it. It must be set before the
    // images are rebuilt, and the report prints it too.
    m_cscanSkip = postproc::CScanSkipValue(n);
    RebuildImages();
}

void CDLGT_CScanPP::OnFilterOn()
{
    if (!m_cscanCtl || !m_bscanCtl || !Dialogs().filterSet)
        return;
    const cscan::ScanViewState st = m_cscanCtl->ViewState();
    PaletteDialogs::FilterValues values;
    values.dac = m_bscanCtl->DacNormalized() != 0;
    values.depthStart = m_volume.originDepth;
    // The dialog gets the absolute end of the depth range: an origin of 5 with an extent of 20
    // gives 25.
    values.depthEnd = m_volume.originDepth + m_volume.extentDepth;
    values.threshold = m_bscanCtl->ThresholdIndex();
    values.windowStart = st.depthWindowStart;
    values.windowEnd = st.depthWindowEnd;
    values.palette = m_cscanCtl->Palette().data();
    int result = IDCANCEL;
    // The values go in by reference and come back edited. The result is preset to cancel, so
    // nothing is applied unless the dialog really ended with OK.
    runDialogCommand([&] { result = Dialogs().filterSet(this, m_setup.get(), values); });
    if (result != IDOK || m_closed)
        return;
    // Menu mark, thresholds and depth window change only after OK. Both views get the same
    // threshold, and the images are rebuilt once, after all three are set.
    CheckExclusive(MiFilterOn);
    m_bscanCtl->SetColorThreshold(static_cast<std::int16_t>(values.threshold));
    m_cscanCtl->SetColorThreshold(static_cast<std::int16_t>(values.threshold));
    m_cscanCtl->SetDepthWindow(values.windowStart, values.windowEnd);
    RebuildImages();
    UpdateFilterDisplay();
}

void CDLGT_CScanPP::OnFilterOff()
{
    // The menu mark tells whether a filter is on. Without one nothing is rebuilt, so OnRoi can
    // call this at any time.
    const MenuBarItem* on = Item(MiFilterOn);
    if (!on || !on->checked || !m_cscanCtl || !m_bscanCtl)
        return;
    CheckExclusive(MiFilterOff);
    m_bscanCtl->SetColorThreshold(253);
    m_cscanCtl->SetColorThreshold(253);
    m_filterDisplay->setText(LangText(TextOff));
    // Opens the window to the whole depth range, from the origin to origin plus extent, for
    // example 5 to 25 with an extent of 20.
    m_cscanCtl->SetDepthWindow(m_volume.originDepth, m_volume.originDepth + m_volume.extentDepth);
    RebuildImages();
}

void CDLGT_CScanPP::OnProfileLX()
{
    if (!m_cscanCtl)
        return;
    m_profDisp->clear();
    m_profDisp->show();
    m_profilingLabel->show();
    m_cscanCtl->SetMouseMode(8);
    // OnProfileY may have disabled the distance view; this profile allows it again.
    m_distance->setEnabled(true);
    CheckExclusive(MiProfileLX);
}

void CDLGT_CScanPP::OnProfileY()
{
    if (!m_cscanCtl)
        return;
    m_profDisp->clear();
    m_profDisp->show();
    m_profilingLabel->show();
    m_cscanCtl->SetMouseMode(9);
    // This profile is shown over amplitudes only. The view is switched to them and redrawn before
    // the distance button is disabled, which stays so until OnProfileLX or OnProfileOff enables
    // it.
    m_amplitude->setChecked(true);
    m_distance->setChecked(false);
    m_cscanCtl->ShowAmplitude = 1;
    m_cscanCtl->Redraw(0);
    m_distance->setEnabled(false);
    CheckExclusive(MiProfileY);
}

void CDLGT_CScanPP::OnProfileOff()
{
    // Mode 2 is the state without a profile. Returning early keeps the call cheap for OnDefects
    // and OnRoi, which make it as a precaution.
    if (m_slice.mode == 2 || !m_cscanCtl)
        return;
    m_profDisp->hide();
    m_profilingLabel->hide();
    CheckExclusive(MiProfileOff);
    m_distance->setEnabled(true);
    m_slice.mode = 2;
    // Only the two profile mouse modes are ended; a measuring or marking mode chosen since then
    // stays active.
    if (m_cscanCtl->mouseMode == 8 || m_cscanCtl->mouseMode == 9)
        m_cscanCtl->SetMouseMode(-1);
    ui::WaitCursor wait;
    if (cscan::ScanRecorder* rec = m_cscanCtl->Recorder()) {
        // The recorder works with its own copy of the slice, so it must receive the new mode
        // before it reprojects. The redraw comes last, when the images are up to date.
        rec->Cursor() = m_slice;
        rec->ReprojectImages();
    }
    m_cscanCtl->Redraw(1);
}

void CDLGT_CScanPP::OnGainChange()
{
    if (!m_cscanCtl || !m_setup || !Dialogs().gainChange)
        return;
    const float recorded = m_cscanCtl->ViewState().recordedGain;
    int result = IDCANCEL;
    runDialogCommand([&] { result = Dialogs().gainChange(this, m_setup.get(), recorded); });
    if (result != IDOK || m_closed)
        return;
    CPulrec* pulrec = PulrecOf(m_setup.get());
    if (!pulrec)
        return;
    const CPulrecParam* gain = pulrec->GetParam(CPulrec::Gain);
    // Compares the gain now in the setup with the one the scan was recorded with. If the parameter
    // is missing, the recorded gain is compared with itself.
    m_gainOffset = ComputeGainOffset(gain ? gain->GetValue() : recorded, recorded);
    pulrec->postGainOn = m_gainOffset.on ? 1 : 0;
    pulrec->postGainDb = m_gainOffset.db;
    // Both the images and the frame at the cursor depend on the two offset fields, so they are
    // refreshed after these are set.
    RebuildImages();
    NotifyCursorFrame();
}

// ---- Mark

void CDLGT_CScanPP::OnMarkCScanOn()
{
    if (!m_cscanCtl)
        return;
    m_cscanCtl->SetMouseMode(static_cast<std::int16_t>(0));
    CheckExclusive(MiMarkCScanOn);
    // The view needs the focus for key presses to reach it.
    m_cscanCtl->setFocus();
}

void CDLGT_CScanPP::OnMarkCScanOff()
{
    if (!m_cscanCtl)
        return;
    m_cscanCtl->SetMouseMode(static_cast<std::int16_t>(-1));
    CheckExclusive(MiMarkCScanOff);
    if (auto* krt = dynamic_cast<CCTL_BScanDelayKRT*>(m_bscanCtl))
        krt->SetData(nullptr, FALSE);
}

void CDLGT_CScanPP::OnMarkBScanOn()
{
    if (!m_bscanCtl)
        return;
    m_bscanCtl->SetMouseMode(CCTLT_BScan::ModeMarker);
    CheckExclusive(MiMarkBScanOn);
    m_bscanCtl->setFocus();
}

void CDLGT_CScanPP::OnMarkBScanOff()
{
    if (!m_bscanCtl)
        return;
    m_bscanCtl->SetMouseMode(CCTLT_BScan::ModeNone);
    CheckExclusive(MiMarkBScanOff);
}

// ---- Measurements

void CDLGT_CScanPP::OnMeasure(int group)
{
    if (!m_cscanCtl || group < 0 || group > 2)
        return;
    // Each measuring group owns two markers, so its first mouse mode is 1 + 2 * group: groups 0, 1
    // and 2 start at 1, 3 and 5.
    m_cscanCtl->SetMouseMode(static_cast<std::int16_t>(1 + 2 * group));
    // The list may have fewer rows than there are groups; the selection moves only if the row
    // exists.
    if (m_list->ItemCount() > group) {
        m_list->selected = group;
        m_list->Draw();
        platform::SendMessage(GetSafeHwnd(), WM_PP_MEASURE_MODE);
    }
    // The group's old values go as soon as it is chosen, so they are not taken for results of the
    // new measurement.
    m_readouts[static_cast<std::size_t>(group)] = QStringList{QString(), QString(), QString()};
    ShowReadout();
}

void CDLGT_CScanPP::OnMeasureOff()
{
    // Group g has the markers 2 * g and 2 * g + 1, so group 2 has 4 and 5. The texts are cleared
    // even when there is no C-scan control.
    for (int g = 0; g < 3; ++g) {
        m_readouts[static_cast<std::size_t>(g)] = QStringList{QString(), QString(), QString()};
        if (m_cscanCtl) {
            m_cscanCtl->markers[static_cast<std::size_t>(2 * g)].enabled = false;
            m_cscanCtl->markers[static_cast<std::size_t>(2 * g + 1)].enabled = false;
        }
    }
    if (m_cscanCtl)
        m_cscanCtl->DrawOverlay();
    ShowReadout();
}

void CDLGT_CScanPP::OnPolygon()
{
    // Clears all three measuring groups first, so no old markers or values remain beside the
    // polygon.
    OnMeasureOff();
    if (m_cscanCtl)
        m_cscanCtl->SetMouseMode(static_cast<std::int16_t>(7));
}

void CDLGT_CScanPP::On3DFull()
{
    Open3DView(0.0f, m_volume.extentX);
}

void CDLGT_CScanPP::On3DSegment()
{
    // The distance tool's result comes back as notification 8.
    if (m_cscanCtl)
        m_cscanCtl->SetMouseMode(static_cast<std::int16_t>(10));
}

bool CDLGT_CScanPP::ZeroIncidence() const
{
    // For the KRT scan only: the emitting incidence, or the mean of both in
    // pitch-catch, within 0.001 degree of 0.
    if (!m_setup || m_setup->GetType() != CInstrumentSetup::TypeKrt)
        return false;
    // The cast gives null for a missing law as well as for one of another kind; both count as not
    // zero.
    const auto* law = dynamic_cast<const CFocalLawStraight*>(m_setup->GetFocalLaw());
    if (!law)
        return false;
    // With 10 and -10 degrees in pitch-catch the mean is 0 and the result true; in pulse-echo the
    // same emitting 10 degrees gives false, since the receiving value is ignored.
    const float incidence = law->GetPulserMode() != 0 ? (law->GetEmitIncidence() + law->GetRcvIncidence()) * 0.5f
                                                      : law->GetEmitIncidence();
    return std::fabs(incidence) < 0.001f;
}

// Opens the view for the X range between from and to. OnProfileOff is not called here, so a
// running profile stays as it is.
void CDLGT_CScanPP::Open3DView(float from, float to)
{
    if (!m_setup || !m_cscanCtl)
        return;
    const bool zeroIncidence = ZeroIncidence();
    // A fixed 252 takes the place of the B-scan's threshold end when the page has no B-scan
    // control.
    const std::int16_t threshold = m_bscanCtl ? m_bscanCtl->ThresholdEnd() : std::int16_t(252);
    runDialogCommand([&] {
        views::Open3DView(this, m_setup.get(), &m_volume, m_cscanCtl->Palette().data(), m_distance->isChecked(),
                          threshold, m_cscanCtl->Flipped != 0, zeroIncidence, from, to);
    });
}
