/*
 * Shows a stored KRT scan for post-processing and replaces it when another file is opened.
 * LoadScanFile reads into a separate setup in the background; a timer polls for the end, then
 * OnTimer takes the result, finishes the load and, the first time only, completes the window
 * through finishStart. AdoptLoad swaps the setups and RefreshAfterLoad brings menus and views into
 * line with the loaded state. Views, evaluator and painter hold plain pointers to the current
 * setup, so they must be bound to a new one before the old one is deleted.
 */
#include "postproc/CDLG_CScanPPDelayKRT.h"

#include "ascan/CAScanPainter.h"
#include "ascan/CCTL_InstrumentViewer.h"
#include "ascan/CDLG_Instrument.h"
#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "common/ShowMessage.h"
#include "cscan/ScanRecorder.h"
#include "measure/CBaseMeasure.h"
#include "cscan/ScanSetupInput.h"
#include "cscan/SetupShotEvaluator.h"
#include "palette/CColorRepresentation.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "postproc/CDLG_ROIEdit.h"
#include "postproc/PPReport.h"
#include "setup/CFocalLawStraight.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CPulrec.h"
#include "setup/CScanParamsKrt.h"
#include "setup/PulrecOf.h"
#include "setup/CShotsManager.h"
#include "ui/CDLG_GrayDlg.h"
#include "ui/CMyMenuBar.h"
#include "ui/WaitCursor.h"
#include "ui/DlgItem.h"
#include "views/CCTL_BScanDelayKRT.h"
#include "views/CCTL_EndView.h"
#include "views/CCTLT_CScan.h"

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>

using namespace postproc;

namespace {
constexpr UINT LoadPollMs = 20;
constexpr int TextNoCursor = 392;
}

CDLG_CScanPPDelayKRT::CDLG_CScanPPDelayKRT(const QString& path)
    : CDLGT_CScanPP(path)
{
    // Both controls have the page as their Qt parent, which deletes them with it. They must exist
    // before BindViews passes them to the base page.
    m_bscan = new CCTL_BScanDelayKRT(this);
    ui::SetDlgCtrlID(m_bscan, CCTLT_BScan::ControlId);
    m_cscan = new CCTL_CScanDelayKRT(this);
    ui::SetDlgCtrlID(m_cscan, CCTLT_CScan::ControlId);
    BindViews(m_cscan, m_bscan);
    OnCommand(static_cast<UINT>(IdRoi), [this](WORD) { OnRoi(); });
    OnCommand(static_cast<UINT>(IdInstrument), [this](WORD) { OnInstrument(); });
    // An empty setup serves until the first file is adopted, so bindSetup and OnInitDialog find a
    // valid one.
    m_setup = std::make_unique<CInstrumentSetup>(m_setupType, CInstrumentSetup::SubmodeStoredScan, 1, true);
    m_setup->SetFilePath(path, QString());
    m_movable = true;
}

CDLG_CScanPPDelayKRT::~CDLG_CScanPPDelayKRT()
{
    // What the page's commands use goes with the page object, not with its
    // window: the object is deleted once no command of it runs any more
    // (its owner deletes it inside its context, while the session the setup
    // may be linked into still exists). A load still running is left behind
    // with what it reads into; the controls forget the setup first.
    m_load.Abandon();
    m_result = {};
    // The recorder holds a plain pointer to the evaluator, and the evaluator refers to the setup.
    // Hence the order: detach from the recorder, delete the evaluator, and delete the setup last.
    if (cscan::ScanRecorder* rec = m_cscan ? m_cscan->Recorder() : nullptr)
        rec->SetEvaluator(nullptr);
    m_evaluator.reset();
    if (AScan())
        AScan()->ownerSetup = nullptr;
    m_setup.reset();
}

// Points everything that uses the setup to the present one. Needed at the start and after each
// exchange in AdoptLoad; m_setup must not be null.
void CDLG_CScanPPDelayKRT::bindSetup()
{
    m_cscan->AttachScan(m_setup.get(), &m_volume);
    m_evaluator = std::make_unique<cscan::SetupShotEvaluator>(*m_setup);
    // The recorder does not own the evaluator, so it gets the new address as soon as the previous
    // object has been replaced.
    if (cscan::ScanRecorder* rec = m_cscan->Recorder())
        rec->SetEvaluator(m_evaluator.get());
    AScan()->ownerSetup = m_setup.get();
    m_bscan->ascanPainter = AScan();
    if (auto* pulrec = dynamic_cast<CPulrec*>(m_setup->GetPulrec())) {
        pulrec->AttachAScanPainter(AScan());
        pulrec->AttachWindow(GetSafeHwnd());
    }
}

BOOL CDLG_CScanPPDelayKRT::OnInitDialog()
{
    bindSetup();
    const CShotsManager* shots = m_setup->GetShots();
    // A setup without a shots manager counts as having no shots. The base initialisation comes
    // last and so finds the views bound.
    m_bscan->InitShots(m_setup.get(), static_cast<std::int16_t>(shots ? shots->GetShotCount() : 0), 0, 1);
    return CDLGT_CScanPP::OnInitDialog();
}

void CDLG_CScanPPDelayKRT::LoadScanFile(const QString& path)
{
    if (m_loading)
        return;
    m_loading = true;
    m_pendingPath = path;
    // The file is read into a setup of its own, so the page can go on drawing from m_setup while
    // the worker fills this one.
    auto setup = std::make_unique<CInstrumentSetup>(m_setupType, CInstrumentSetup::SubmodeStoredScan, 1, false);
    // The file holds no palette: the stored one of the setup's key is used.
    if (CColorRepresentation* pal = setup->GetPalette())
        pal->LoadFromRegistry(RegistryKey());
    // The load owns the new setup from here on; it comes back with the result and is moved to the
    // page in AdoptLoad.
    m_load = cscan::LoadFromFileAsync(path, std::move(setup), m_cscan->ViewState(), GetSafeHwnd(), loadResources);
    platform::SetTimer(GetSafeHwnd(), LoadPollTimer, LoadPollMs);
}

void CDLG_CScanPPDelayKRT::OnTimer(UINT_PTR id)
{
    // Other timers, such as the one that unlocks the keys after a save, belong to the base page.
    if (id != LoadPollTimer) {
        CDLGT_CScanPP::OnTimer(id);
        return;
    }
    if (!m_load.Ended())
        return;
    // Stopped before the result is handled, so a message shown on the way cannot let the timer
    // fire again into a load already taken.
    platform::KillTimer(GetSafeHwnd(), LoadPollTimer);
    m_result = m_load.Take();
    m_loading = false;
    // Both are required: a reader that exists and a code that reports success.
    const bool loaded = m_result.reader != nullptr && m_result.error == cscan::ScanFileLoaded;
    // Remembered now because the reader is released a few lines below, before the operator is
    // told.
    const bool defectsLeftOut = loaded && m_result.reader->content.defectsLeftOut;
    const BOOL ok = FinishLoadScanFile(loaded, m_result.error);
    m_result = {};
    // Undoes the disabling in OnOpen, also after a failed load, so the old scan can be used again.
    if (m_cscan)
        m_cscan->setEnabled(true);
    // The first load still has to complete the page's window. Later ones change only the title and
    // the palette choice, and on failure neither.
    if (m_firstLoad) {
        finishStart(ok != FALSE);
    } else if (ok) {
        SetWindowTitleFor(platform::Folders::fileNameOf(m_pendingPath));
        RestorePaletteChoice();
    }
    // Told over the scan as it is shown.
    if (ok && defectsLeftOut)
        TellDefectsLeftOut();
}

void CDLG_CScanPPDelayKRT::AbandonLoad()
{
    platform::KillTimer(GetSafeHwnd(), LoadPollTimer);
    // The worker is not waited for. Clearing the flag afterwards lets another load start.
    m_load.Abandon();
    m_loading = false;
}

// Takes the loaded setup and scan into the page. Returns false if there is no complete result or
// if the stored view state could not be read to the end.
bool CDLG_CScanPPDelayKRT::AdoptLoad()
{
    if (!m_result.reader || !m_result.setup)
        return false;
    // The new setup replaces the page's; the views are bound to it first.
    std::unique_ptr<CInstrumentSetup> previous = std::move(m_setup);
    m_setup = std::move(m_result.setup);
    // The page's setup now: it leaves its palette in the settings as the
    // page's did.
    m_setup->SetWritesSettingsAtEnd(true);
    // The former pulrec lets go of the painter and the window, which from now on serve the new
    // one.
    if (auto* pulrec = dynamic_cast<CPulrec*>(previous->GetPulrec())) {
        pulrec->AttachAScanPainter(nullptr);
        pulrec->AttachWindow(0);
    }
    bindSetup();
    // The scan comes first: the B-scan is then set up with the shot count of the new setup, and
    // only after that is its view state read from the rest of the file.
    m_cscan->AdoptLoadedScan(*m_result.reader);
    const CShotsManager* shots = m_setup->GetShots();
    m_bscan->InitShots(m_setup.get(), static_cast<std::int16_t>(shots ? shots->GetShotCount() : 0), 0, 1);
    cscan::ScanFileReader& reader = *m_result.reader;
    // The view state is the last block of the file. It counts as read only if the stream has no
    // error and stands exactly at the end, so surplus bytes are a failure just as missing ones
    // are.
    const bool viewRead = m_bscan->ReadViewState(reader.in) && reader.in.ok() && reader.file.atEnd();
    reader.file.close();
    // The former setup was kept alive until here because the views still pointed to it before
    // bindSetup.
    previous.reset();
    if (!viewRead)
        return false;
    m_setup->SetFilePath(m_pendingPath, QString());
    return true;
}

void CDLG_CScanPPDelayKRT::finishStart(bool loaded)
{
    m_firstLoad = false;
    // After a failure the page is only marked and the progress ended; the window is not set up and
    // onOpened is not called here.
    if (!loaded) {
        m_loadFailed = true;
        m_progress.Finish();
        return;
    }
    m_loaded = true;
    m_bscan->SetStaticImage(1);
    m_bscan->Render();
    m_progress.Step(1);
    m_pageTitle = LangText(334);
    // Setup type 60 has its own pair of extensions, every other type the common one. The C-scan
    // names go into the filter of OnOpen, and both type names are used by OnSave.
    if (m_setupType == 60) {
        m_bscanExt = QStringLiteral("sad");
        m_bscanTypeName = LangText(945);
        m_cscanExt = QStringLiteral("lxy");
        m_cscanTypeName = LangText(949);
    } else {
        m_bscanExt = QStringLiteral("sab");
        m_bscanTypeName = LangText(944);
        m_cscanExt = QStringLiteral("sxy");
        m_cscanTypeName = LangText(948);
    }
    m_bscanExtUpper = m_bscanExt.toUpper();
    m_cscanExtUpper = m_cscanExt.toUpper();
    SetWindowTitleFor(platform::Folders::fileNameOf(m_path));
    RestorePaletteChoice();
    // Qt hides a window when its flags are changed, so each branch shows it again afterwards.
    // Without an instrument model it is a movable window of 1024 by 768; with one it fills the
    // screen without a frame and cannot be moved.
    if (g_program.instrumentModel == -1) {
        // A dialog's window, as Start made it: kept over its owner.
        setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                       Qt::WindowCloseButtonHint);
        ShowOnScreen(QPoint(10, 10), QSize(1024, 768));
    } else {
        setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        m_movable = false;
        showMaximized();
    }
    // Only now is the final size known, so the controls are placed after the window is shown.
    Layout();
    OnResizeDone();
    NotifyCursorFrame();
    m_progress.Finish();
    // Set only after a successful start.
    m_saveSettings = true;
    setEnabled(true);
    activateWindow();
    g_windows.keyTargetWnd = GetSafeHwnd();
    // The callback is optional and comes last, when the page is enabled and complete.
    if (onOpened)
        onOpened(true);
}

void CDLG_CScanPPDelayKRT::RefreshAfterLoad()
{
    ResetMenuMarks();
    UpdateSkipMenu();
    auto* pulrec = dynamic_cast<CPulrec*>(m_setup->GetPulrec());
    auto* law = dynamic_cast<CFocalLawStraight*>(m_setup->GetFocalLaw());
    if (pulrec) {
        // With the DAC mode off, the curve parameter is set to 0 so that no curve from the file
        // remains selected.
        if (pulrec->GetIntValue(CPulrec::DACMode) == 0)
            if (CPulrecParam* curve = pulrec->GetParam(CPulrec::DacCurve))
                curve->LoadValue(0.0f);
        const CPulrecParam* gain = pulrec->GetParam(CPulrec::Gain);
        const float recorded = m_cscan->ViewState().recordedGain;
        // The same calculation as in OnGainChange, so a stored scan opens with the offset that
        // belongs to its saved gain.
        m_gainOffset = ComputeGainOffset(gain ? gain->GetValue() : recorded, recorded);
        pulrec->postGainOn = m_gainOffset.on ? 1 : 0;
        pulrec->postGainDb = m_gainOffset.db;
        pulrec->SetDisplayMode(static_cast<short>(pulrec->GetIntValue(CPulrec::Display)), 0);
    }
    CheckExclusive(m_bscan->SelectedShot() >= 0 ? MiMarkBScanOn : MiMarkBScanOff);
    CheckExclusive(m_cscan->cursorPlaced ? MiMarkCScanOn : MiMarkCScanOff);
    // The C-scan follows the B-scan, whose mode and threshold were read with its view state.
    m_cscan->SetDacMode(m_bscan->DacNormalized());
    m_cscan->SetColorThreshold(m_bscan->ThresholdIndex());
    const cscan::ScanViewState st = m_cscan->ViewState();
    // Whether a filter is on is worked out from the loaded threshold and depth window. The answer
    // sets the menu mark here and decides about the second rebuild further down.
    const bool filtering = FilteringActive(m_cscan->ColorThreshold, st.depthWindowStart, st.depthWindowEnd,
                                           m_volume.originDepth, m_volume.extentDepth);
    CheckExclusive(filtering ? MiFilterOn : MiFilterOff);
    UpdateFilterDisplay();
    if (m_slice.mode == 2) {
        ProfDisp()->hide();
        if (QWidget* label = GetDlgItem(IdProfilingLabel))
            label->hide();
    } else {
        ShowProfileReadout();
        ProfDisp()->show();
        if (QWidget* label = GetDlgItem(IdProfilingLabel))
            label->show();
        // Mode 2 was dealt with above; of the rest, 0 is the LX profile and any other value the Y
        // profile.
        CheckExclusive(m_slice.mode == 0 ? MiProfileLX : MiProfileY);
    }
    // The recorder needs the evaluation settings of the new setup before FinishLoadedScan uses
    // them.
    if (cscan::ScanRecorder* rec = m_cscan->Recorder())
        rec->Settings() = cscan::EvaluationSettingsFromSetup(*m_setup, m_bscan->DacNormalized() != 0);
    m_cscan->FinishLoadedScan();
    // The load evaluates with the whole depth range; a narrowed window
    // stored with the scan is applied again.
    if (filtering)
        m_cscan->RebuildImages();
    // Passes the zoom its own present value, to apply it to the newly loaded scan.
    m_bscan->SetZoom(m_bscan->ZoomFactor(), FALSE);
    m_bscan->SetStaticImage(1);
    m_bscan->Render();
    if (CCTL_EndView* e = m_cscan->EndView())
        e->BuildImage();
    // Without a straight focal law the incidence is taken as 0.
    const float incidence =
        law ? BeamIncidence(law->GetEmitIncidence(), law->GetRcvIncidence(), law->GetPulserMode() != 0) : 0.0f;
    // Where thickness is not available, the control is disabled and the view switched off too, so
    // a state left from the previous scan cannot remain.
    if (ThicknessAvailable(incidence)) {
        Thickness()->setEnabled(true);
        ApplyThicknessState();
    } else {
        Thickness()->setEnabled(false);
        m_cscan->SetThicknessView(0);
    }
    if (pulrec)
        pulrec->AttachAScanPainter(AScan());
    NotifyCursorFrame();
    // The stored flag has the opposite sense: proportional 0 means fitted to the screen. Check box
    // and view are both set from it.
    const bool fitted = st.proportional == 0;
    FitToScreen()->setCheckState(fitted ? Qt::Checked : Qt::Unchecked);
    m_cscan->SetFitToScreen(fitted ? 1 : 0);
}

void CDLG_CScanPPDelayKRT::OnDestroy()
{
    // The poll must end before the base page takes the window down, since the timer is tied to its
    // handle.
    platform::KillTimer(GetSafeHwnd(), LoadPollTimer);
    CDLGT_CScanPP::OnDestroy();
}

// ---- commands of the KRT page

void CDLG_CScanPPDelayKRT::OnRoi()
{
    if (!m_setup || m_closed)
        return;
    // An X position is required, together with either a Y position or a selected shot. X 100 with
    // Y -1 and shot 3 passes; X 100 with neither Y nor shot is refused, and so is X -1 in every
    // case.
    if (m_cscan->CursorX < 0 || (m_cscan->CursorY < 0 && m_bscan->SelectedShot() < 0)) {
        ShowMessage(this, LangText(TextNoCursor), QStringLiteral("TARVEN Kelmora"), MB_OK | MB_ICONERROR);
        return;
    }
    cscan::ScanRecorder* rec = m_cscan->Recorder();
    const int total = rec ? rec->Layout().total : 0;
    // At least one element, so that data() gives a usable address even when nothing was recorded.
    std::vector<std::int16_t> frame(static_cast<std::size_t>(std::max(total, 1)));
    // If the frame cannot be fetched, the dialog shows a flat line of zeros instead of a partly
    // filled buffer.
    if (total > 0 && !m_cscan->GetCursorFrame(frame.data()))
        std::fill(frame.begin(), frame.end(), std::int16_t(0));
    const int shot = std::max<int>(m_bscan->SelectedShot(), 0);
    const bool valid = rec && shot < rec->Layout().shots;
    const int count = valid ? rec->Layout().lengths[static_cast<std::size_t>(shot)] : 0;
    // The frame holds the shots at the offsets given by the layout. If shot 1 has offset 500 and
    // length 500, its samples are the elements 500 to 999. With no valid shot the count is 0 and
    // the pointer is not passed on.
    std::int16_t* samples = frame.data() + (valid ? rec->Layout().offsets[static_cast<std::size_t>(shot)] : 0);
    CPulrec* pulrec = PulrecOf(m_setup.get());
    // Scaled in place, which touches only the local buffer; the recorded scan keeps its values.
    if (pulrec && pulrec->postGainOn && count > 0)
        pulrec->ScaleAScan(samples, samples, count, 0);

    const auto* law = dynamic_cast<const CFocalLawStraight*>(m_setup->GetFocalLaw());
    // The qualified name selects the free function. The page's own ZeroIncidence accepts just one
    // setup type, while this test looks at the angles alone.
    const bool zero = law && postproc::ZeroIncidence(law->GetEmitIncidence(), law->GetRcvIncidence(), law->GetPulserMode() != 0);
    const cscan::ScanViewState stored = m_cscan->ViewState();
    int result = IDCANCEL;
    runDialogCommand([&] {
        CDLG_ROIEdit dialog(this);
        // The dialog borrows the setup and the local sample buffer; both outlive it because the
        // command ends before this function does.
        dialog.m_setup = m_setup.get();
        dialog.samples = count > 0 ? samples : nullptr;
        dialog.sampleCount = static_cast<std::int16_t>(count);
        dialog.zeroIncidence = zero ? 1 : 0;
        dialog.defaultStart = stored.gateAStart;
        dialog.defaultWidth = stored.gateAWidth;
        dialog.defaultThreshold = stored.gateAThreshold;
        result = DoModalOverGray(this, &dialog);
    });
    if (m_closed)
        return;   // a quit ended the dialog and the page
    if (result == IDOK) {
        ui::WaitCursor wait;
        // At zero incidence the gate's start and width also become the depth range of the C-scan.
        // Profile and filter are ended first, because they refer to the range that is about to
        // change.
        if (zero) {
            OnProfileOff();
            OnFilterOff();
            const CParamCollection* measure = m_setup->GetMeasure();
            const CPulrecParam* start = measure ? measure->FindParam(CBaseMeasure::IdAStart) : nullptr;
            const CPulrecParam* width = measure ? measure->FindParam(CBaseMeasure::IdAWidth) : nullptr;
            QString error;
            if (start && width && !m_cscan->SetDepthRange(start->GetValue(), width->GetValue(), &error))
                ShowMessage(this, error, QStringLiteral("TARVEN Kelmora"), MB_OK | MB_ICONERROR);
        }
        // Follows every OK, since a changed gate alters the evaluation at other incidences as
        // well.
        RebuildImages();
        m_bscan->UpdateShotReadout();
    }
    update();
    // Done after OK and cancel alike, so the pulrec reports to the page's window again once the
    // dialog is gone.
    if (pulrec)
        pulrec->AttachWindow(GetSafeHwnd());
}

void CDLG_CScanPPDelayKRT::OnInstrument()
{
    if (!m_setup || m_closed)
        return;
    const int shot = m_bscan->SelectedShot();
    if (auto* law = dynamic_cast<CFocalLawStraight*>(m_setup->GetFocalLaw())) {
        const CScanParamsKrt* cycle = m_setup->GetScanParams();
        // Derives the aperture starts from the selected shot, so the instrument opens on what the
        // operator sees in the B-scan. Half step, cycle start and pulser mode enter the result;
        // without scan parameters the cycle starts at 1.
        const ApertureStarts a = InstrumentApertures(shot, law->GetHalfStep() != 0,
                                                     cycle ? cycle->GetCycleStart() : 1, law->GetPulserMode() != 0,
                                                     law->GetEmitStart(), law->GetRcvStart());
        // Both values as they are: the pulse-echo coupling of the starts
        // would undo the half step.
        if (a.change) {
            law->SetEmitStart(static_cast<float>(a.emitStart), 0);
            law->SetRcvStart(static_cast<float>(a.rcvStart), 0);
        }
    }
    const cscan::ScanViewState st = m_cscan->ViewState();
    runDialogCommand([&] {
        CDLG_Instrument dialog(this, m_setup.get());
        // Shot 0 is a valid selection, hence the test against zero and not for a non-zero value.
        dialog.Viewer()->shotSelected = shot >= 0 ? 1 : 0;
        // What the scan was recorded with: its X positions, the encoder the
        // file names and the X step between positions.
        dialog.Viewer()->storedScanCount = m_volume.rows;
        // The flag is negative: 0 means that the file does name an encoder. Otherwise the text is
        // left empty.
        dialog.Viewer()->storedScanText = st.noEncoderName == 0 ? st.encoderName : QString();
        dialog.Viewer()->storedScanDistance = m_volume.stepX;
        DoModalOverGray(this, &dialog);
    });
}

// Replaces the base page's bare end of table with the KRT section, whose content depends on
// whether a shot is selected.
void CDLG_CScanPPDelayKRT::AddReportSection(bool shotSelected, CPrinter& document)
{
    if (m_setup)
        AddKrtReportSection(document, *m_setup, shotSelected);
}
