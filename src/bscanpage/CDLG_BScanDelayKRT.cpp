#include "bscanpage/CDLG_BScanDelayKRT.h"

#include "ascan/CAScanPainter.h"
#include "ascan/CCTL_MeasDisp.h"
#include "bscan/BScanFile.h"
#include "bscan/LiveBScanRules.h"
#include "bscan/LiveShotTable.h"
#include "common/CLDBReader.h"
#include "common/FileRefusal.h"
#include "common/Globals.h"
#include "common/RoundHalfAway.h"
#include "common/ShowMessage.h"
#include "link/CInstrumentSession.h"
#include "link/SilenceWatch.h"
#include "measure/CBaseMeasure.h"
#include "palette/CColorRepresentation.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "setup/CFocalLawStraight.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CProbeStraight.h"
#include "setup/CPulrec.h"
#include "setup/CPulrecParam.h"
#include "setup/CROIData.h"
#include "setup/CShotsManager.h"
#include "ui/CSmallButton.h"
#include "views/CCTL_BScanDelayKRT.h"
#include "setup/PulrecOf.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cmath>
#include <utility>

namespace {

constexpr int TextReportTitle = 293;
constexpr int TextProbe = 826;
constexpr int TextSabFiles = 944;
constexpr int TextSadFiles = 945;
constexpr int TextExtraGain = 997;
const QString Caption = QStringLiteral("TARVEN Kelmora");

CBaseMeasure* measureOf(const CInstrumentSetup* s)
{
    return s ? dynamic_cast<CBaseMeasure*>(s->GetMeasure()) : nullptr;
}

CFocalLawStraight* lawOf(const CInstrumentSetup* s)
{
    return s ? dynamic_cast<CFocalLawStraight*>(s->GetFocalLaw()) : nullptr;
}

float paramValue(const CInstrumentSetup* s, int id, float fallback = 0.0f)
{
    const CPulrecParam* p = s ? s->FindParam(id) : nullptr;
    return p ? p->GetValue() : fallback;
}

void loadParam(CInstrumentSetup* s, int id, float v)
{
    if (CPulrecParam* p = s ? s->FindParam(id) : nullptr)
        p->LoadValue(v);
}

} // namespace

CDLG_BScanDelayKRT::CDLG_BScanDelayKRT(CInstrumentSetup* setup, BOOL openedWithFile)
    : CDLGT_BScan(setup, openedWithFile)
{
    m_krt = new CCTL_BScanDelayKRT(this);
    AttachImageControl(m_krt);
    FreeSharedBuffer();
    m_alignmentReleased = 0;
    OnMessage(WM_FRAME_DIRECT, [this](WPARAM w, LPARAM l) { return OnFrameDirect(w, l); });
    OnMessage(WM_INSTRUMENT_EVENT, [this](WPARAM w, LPARAM l) { return OnInstrumentEvent(w, l); });
    OnMessage(WM_CLOSE_DEFERRED, [this](WPARAM w, LPARAM l) { return OnCloseDeferred(w, l); });
    Create();
}

CDLG_BScanDelayKRT::~CDLG_BScanDelayKRT()
{
    if (platform::IsWindow(GetSafeHwnd()))
        DestroyWindow();
    m_regulator.Stop();
    // The picture goes before the setup it draws from.
    delete m_krt;
    m_krt = nullptr;
    m_image = nullptr;
    // A setup handed on belongs to the next page; one that was not (SCAN
    // whose next page could not take it) goes with this page.
    if (!m_handedOn && m_setup) {
        delete m_setup->roi;
        m_setup->roi = nullptr;
        delete m_setup;
    }
    m_setup = nullptr;
}

CInstrumentSetup* CDLG_BScanDelayKRT::TakeSetup()
{
    if (m_keepsSetup || m_handedOn)
        return nullptr;
    // Handed on once: the page no longer deletes it. It stays the page's
    // setup until the page is destroyed, which lets go of it.
    m_handedOn = true;
    return m_setup;
}

// ---------------------------------------------------------------- start

BOOL CDLG_BScanDelayKRT::OnInitDialog()
{
    CChildDialog::OnInitDialog();
    setEnabled(false);
    g_windows.keyTargetWnd = GetSafeHwnd();
    g_windows.dataWnd = GetSafeHwnd();
    if (!m_setup) {
        // Nothing to show: back to the file page.
        platform::PostMessage(GetSafeHwnd(), WM_CLOSE_DEFERRED);
        return TRUE;
    }

    // Under the data tree's root: g_folders.dataFolder may be the folder an
    // earlier save or export chose (a top-view folder, say), and a scan
    // folder inside it would be a folder of one type in another.
    const QString data = platform::Folders::dataFolder();
    platform::Folders::ensureFolder(data);
    m_scanFolder = platform::Folders::join(data, u"TARVEN 4100-4200 PA KRTScan");
    platform::Folders::ensureFolder(m_scanFolder);

    CPulrec* pulrec = PulrecOf(m_setup);
    bscan::SetStartSkips(*m_setup, m_openedWithFile != FALSE);
    const float aStart = paramValue(m_setup, CBaseMeasure::IdAStart);
    const float aWidth = paramValue(m_setup, CBaseMeasure::IdAWidth);
    const float aThreshold = float(RoundHalfAway(paramValue(m_setup, CBaseMeasure::IdAThreshold)));
    m_savedRange = paramValue(m_setup, CPulrec::IdRange);
    m_savedDisplayDelay = paramValue(m_setup, CPulrec::IdDisplayDelay);

    const bool aligned = pulrec && pulrec->shotAlignment != 0;
    if ((m_setup->roiActive || aligned) && m_setup->GetSubmode() != CInstrumentSetup::SubmodeStoredScan) {
        delete m_setup->roi;
        m_setup->roi = new CROIData;
        m_setup->roi->range = std::max(0.0f, m_savedRange);
        m_setup->roi->displayDelay = std::max(0.0f, m_savedDisplayDelay);
    }

    m_settingParams = true;
    StartLive();
    if (m_setup->roiActive) {
        loadParam(m_setup, CBaseMeasure::IdAStart, aStart);
        loadParam(m_setup, CBaseMeasure::IdAWidth, aWidth);
        loadParam(m_setup, CBaseMeasure::IdAThreshold, aThreshold);
        loadParam(m_setup, CBaseMeasure::IdASwitch, 1.0f);
    }
    m_krt->paintFlag = 1;
    RedrawImage();

    BuildShotTable();
    m_krt->InitShots(m_setup, m_shotCount, TRUE, TRUE);

    RestoreColoring();
    if (pulrec)
        pulrec->ReleaseHold();   // the DAC is off when the page starts

    m_lastRequest = std::chrono::steady_clock::now();
    SendAcqMode(2);
    UpdateScanButton();
    loadParam(m_setup, CPulrec::IdGain, m_savedGain);
    if (pulrec)
        pulrec->EncodeShotSettings();
    m_settingParams = false;
    setEnabled(true);

    m_reportTitle = LangText(TextReportTitle);
    m_titleText = m_setup->GetFilePath(false);
    const bool linear = m_setup->GetType() == CInstrumentSetup::TypeKrtLinear;
    m_fileExtension = linear ? QStringLiteral("sad") : QStringLiteral("sab");
    m_filePrefix = linear ? QStringLiteral("SAD") : QStringLiteral("SAB");
    m_fileTypeText = LangText(linear ? TextSadFiles : TextSabFiles);
    if (!m_openedWithFile) {
        const CProbeStraight* probe = m_setup->GetProbe();
        m_titleText += QStringLiteral(", ") + LangText(TextProbe) + u' ' + (probe ? probe->GetName() : QString());
    }
    ShowTitle();

    BindParamControls(FALSE);
    m_setup->ascanControl = m_ascan;
    if (pulrec)
        pulrec->AttachAScanPainter(m_ascan);

    if (m_openedWithFile && LoadStartFile(m_setup->GetFilePath(true))) {
        // The page's own gain step and gate A, as it left them, over the
        // file's (as on the way back from the C-scan page).
        bscan::LoadPageParams(*m_setup, SettingsKey(), paramValue(m_setup, CPulrec::IdGain));
        FillLegCombo();
        RebuildShots();
        loadParam(m_setup, CPulrec::IdGain, m_savedGain);
        UpdateScanButton();
        m_freeze->setEnabled(true);
        SetParamEnabled(CPulrec::IdGain, true);
        if (const CColorRepresentation* palette = m_setup->GetPalette())
            m_coloring->setCurrentIndex(std::clamp(int(palette->ColorPaletteNum), 0, CustomColoring));
        OnColoringChanged();
        if (m_krt->SelectedShot() < 0)
            m_ascan->SetAScan(nullptr, 0);
    }

    if (m_setup->roiActive) {
        for (int id : {CBaseMeasure::IdASwitch, CBaseMeasure::IdAStart, CBaseMeasure::IdAWidth})
            SetParamEnabled(id, false);
    }

    if (!m_openedWithFile) {
        SendAcqMode(2);
        g_link.ignoreDataFrames = 0;
        RequestFrame();
    }

    RecalcLayout();
    if (m_frozen)
        ToggleFreeze();
    if (!m_closingDeferred)
        setEnabled(true);
    return TRUE;
}

void CDLG_BScanDelayKRT::OnResizeDone()
{
    Layout();
}

bool CDLG_BScanDelayKRT::LoadStartFile(const QString& path)
{
    // The file page read the file (where the operator could leave the
    // read): the page only takes in what was read.
    bscan::BScanFile::Notices notices;
    const QByteArray read = m_setup->TakeFileBytes();
    const std::int16_t code = read.isEmpty() ? std::int16_t(LoadUnreadable) : m_krt->LoadRead(path, read, &notices);
    if (code == bscan::BScanFile::Loaded) {
        m_fileState = 0;
        m_busy = 0;
        QueueLoadNotices(notices);
        return true;
    }
    // The operator is told why (a damaged file too), then the file page
    // comes back. The box waits until the page is up: the main dialog is
    // still making it now.
    m_closingDeferred = true;
    m_closeMessage = FileRefusalMessage(path, code);
    platform::PostMessage(GetSafeHwnd(), WM_CLOSE_DEFERRED);
    return false;
}

void CDLG_BScanDelayKRT::QueueLoadNotices(const bscan::BScanFile::Notices& notices)
{
    if (!notices.extraGainLoaded)
        return;
    // The notice comes once the page is up; it carries the name, not the
    // setup, so nothing can dangle by then.
    const QString name = notices.extraGainFileName;
    QTimer::singleShot(0, this, [this, name] { ShowExtraGainNotice(name); });
}

void CDLG_BScanDelayKRT::ShowExtraGainNotice(const QString& fileName)
{
    QWidget* owner = dynamic_cast<QWidget*>(platform::FromHandle(g_windows.keyTargetWnd));
    ShowMessage(owner ? owner : this, LangText(TextExtraGain), fileName, MB_OK | MB_ICONWARNING);
}

LRESULT CDLG_BScanDelayKRT::OnCloseDeferred(WPARAM, LPARAM)
{
    const HWND self = GetSafeHwnd();
    if (const QString message = std::exchange(m_closeMessage, QString()); !message.isEmpty())
        ShowMessage(this, message, Caption, MB_OK | MB_ICONERROR);
    // The link may have gone while the box was open, and this page with it.
    if (!platform::IsWindow(self))
        return 0;
    if (g_windows.dataWnd == self)
        g_windows.dataWnd = 0;
    // The main dialog destroys this page inside the call: nothing after it.
    platform::SendMessage(g_windows.mainWnd, WM_NAVIGATE, 8, 1);
    return 0;
}

// ---------------------------------------------------------------- shot table

void CDLG_BScanDelayKRT::BuildShotTable()
{
    const int n = bscan::LiveShotCount(bscan::ShotTableShapeOf(*m_setup));
    m_shotCount = static_cast<std::int16_t>(std::min(n, 32767));
    // A setup handed on (back from the C-scan page) is fired as it was
    // shown and recorded: on its own rays.
    FillShotTable(!bscan::KeepsItsRays(*m_setup, m_shotCount, m_openedWithFile != FALSE));
    FinishShotTable();
}

void CDLG_BScanDelayKRT::FillShotTable(bool computeRays)
{
    // The region of interest comes first: its shots cover gate A alone,
    // whatever the alignment flag says.
    if (!m_setup->roiActive && BuildAlignedShots(computeRays))
        return;
    m_aligning = false;
    m_subShots = 1;
    if (computeRays)
        m_setup->SetShotCount(m_shotCount);
    else if (CShotsManager* shots = m_setup->GetShots())
        shots->SetShotCount(m_shotCount);
    if (m_setup->roiActive)
        BuildRoiShots(computeRays);
    else
        bscan::FillLiveShots(*m_setup, m_shotCount, m_savedGain, computeRays);
}

bool CDLG_BScanDelayKRT::BuildAlignedShots(bool computeRays)
{
    m_aligning = false;
    m_subShots = 1;
    CPulrec* pulrec = PulrecOf(m_setup);
    CFocalLawStraight* law = lawOf(m_setup);
    if (!pulrec || !law || !pulrec->shotAlignment)
        return false;
    const bscan::AlignedShotNumbers numbers =
        bscan::ComputeAlignedShotNumbers(law->GetUSVelocity(), law->GetThickness(),
                                         paramValue(m_setup, CBaseMeasure::IdIEWidth), m_shotCount);
    // Without a thickness or a velocity the plain table is built.
    if (!numbers.ok)
        return false;
    m_subShots = static_cast<std::int16_t>(numbers.k);
    if (computeRays)
        m_setup->SetShotCount(m_shotCount * numbers.k);
    else if (CShotsManager* shots = m_setup->GetShots())
        shots->SetShotCount(m_shotCount * numbers.k);
    if (!bscan::FillAlignedShots(*m_setup, m_shotCount, numbers, m_savedGain, computeRays)) {
        m_subShots = 1;
        return false;
    }
    m_aligning = true;
    return true;
}

void CDLG_BScanDelayKRT::BuildRoiShots(bool computeRays)
{
    // The shot table fills every shot for gate A alone when the setup's
    // region-of-interest flag is set, and recomputes the gates after.
    bscan::FillLiveShots(*m_setup, m_shotCount, m_savedGain, computeRays);
}

void CDLG_BScanDelayKRT::FinishShotTable()
{
    CShotsManager::SendShotSetups();
    if (CPulrec* pulrec = PulrecOf(m_setup))
        pulrec->SetDisplayMode(static_cast<short>(pulrec->GetIntValue(CPulrec::Display)), 1);
    CShotsManager* shots = m_setup->GetShots();
    if (shots && !shots->IsFrozen())
        shots->UpdateOffsets();
    CShotsManager::SendShotLengths();
    if (shots)
        shots->SetFrozen(true);
}

void CDLG_BScanDelayKRT::RebuildShots()
{
    m_settingParams = true;
    if (!m_frozen)
        ToggleFreeze();
    CPulrec* pulrec = PulrecOf(m_setup);
    if (pulrec && pulrec->GetIntValue(CPulrec::DACMode) == CPulrec::DacModeOff)
        loadParam(m_setup, CPulrec::IdDacCurve, 0.0f);
    m_savedGain = paramValue(m_setup, CPulrec::IdGain);
    if (CBaseMeasure* measure = measureOf(m_setup))
        if (measure->GetParam(CBaseMeasure::IndexMeasValue)->GetValue() == 0.0f)
            measure->SetParamValue(CBaseMeasure::IndexMeasValue, 1.0f);
    CShotsManager* shots = m_setup->GetShots();
    if (shots)
        shots->SetFrozen(false);

    // The focal law prepares its linear steps here (pitch-catch).
    const int n = bscan::LiveShotCount(bscan::ShotTableShapeOf(*m_setup));
    m_shotCount = static_cast<std::int16_t>(std::min(n, 32767));
    // The rays came with the file.
    FillShotTable(false);
    FinishShotTable();

    const bool dacCurve = pulrec && pulrec->GetIntValue(CPulrec::DACMode) == CPulrec::DacModeCurve;
    m_dac->setEnabled(dacCurve);
    m_dac->setChecked(dacCurve && m_krt->DacNormalized());
    m_flank->setChecked(m_krt->FlankCopy() != 0);

    const bool marked = m_krt->SelectedShot() >= 0;
    m_markOn->SetHighlight(marked);
    m_markOff->SetHighlight(!marked);
    const bool atX1 = bscan::ZoomIsX1(m_krt->ZoomFactor());
    HighlightZoomButton(atX1 ? IDC_X1 : 0);
    m_box->SetHighlight(!atX1);
    if (atX1)
        ResetBoxFace();
    else
        SetBoxZoomText(m_krt->ZoomFactor());

    if (m_setup->roiActive) {
        delete m_setup->roi;
        m_setup->roi = new CROIData;
        m_setup->roi->range = std::max(0.0f, paramValue(m_setup, CPulrec::IdRange));
        m_setup->roi->displayDelay = std::max(0.0f, paramValue(m_setup, CPulrec::IdDisplayDelay));
    } else if (m_setup->roi) {
        delete m_setup->roi;
        m_setup->roi = nullptr;
    } else {
        m_savedRange = paramValue(m_setup, CPulrec::IdRange);
        m_savedDisplayDelay = paramValue(m_setup, CPulrec::IdDisplayDelay);
    }
    for (int id : {CBaseMeasure::IdASwitch, CBaseMeasure::IdAStart, CBaseMeasure::IdAWidth})
        SetParamEnabled(id, !m_setup->roiActive);

    m_krt->SetZoom(m_krt->ZoomFactor(), FALSE);
    if (m_krt->StaticImage())
        m_krt->Render();

    if (m_fileState == 0) {
        SendAcqMode(2);
        g_link.ignoreDataFrames = 0;
        RequestFrame();
    }
    const CProbeStraight* probe = m_setup->GetProbe();
    m_titleText = m_setup->GetFilePath(false) + QStringLiteral(", ") + LangText(TextProbe) + u' '
                + (probe ? probe->GetName() : QString());
    ShowTitle();
    m_settingParams = false;
}

void CDLG_BScanDelayKRT::ApplyShotGains()
{
    if (m_aligning)
        bscan::ApplyLiveShotGains(*m_setup, m_savedGain, m_shotCount, m_subShots);
    else
        bscan::ApplyLiveShotGains(*m_setup, m_savedGain);
}

// ---------------------------------------------------------------- frames

LRESULT CDLG_BScanDelayKRT::OnFrameDirect(WPARAM frame, LPARAM)
{
    return ProcessFrame(reinterpret_cast<INCOMING_DATA*>(frame));
}

LRESULT CDLG_BScanDelayKRT::ProcessFrame(INCOMING_DATA* frame)
{
    // On the way out the instrument is being stopped: nothing more is asked.
    if (!frame || !m_setup || m_leaving != Leaving::No || m_closingDeferred)
        return 0;
    const CShotsManager* shots = m_setup->GetShots();
    const std::int64_t total = shots ? shots->GetTotal() : 0;
    // A frame of another table (or cut short) is only skipped; so is a
    // frame whose record holds fewer samples than it claims.
    if (!bscan::FrameFitsTable(frame->sampleCount, total, m_alignmentReleased != 0) || total <= 0
        || std::int64_t(frame->samples.size()) < total) {
        RequestFrame();
        return 0;
    }
    if (m_aligning) {
        if (!ProcessAlignedFrame(frame)) {
            RequestFrame();
            return 0;
        }
    } else
        m_setup->ApplyGainCurveToShots(frame);
    if (CPulrecParam* gain = m_setup->FindParam(CPulrec::IdGain); gain && !gain->IsEnabled())
        gain->SetEnabled(true);

    const auto t0 = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(t0 - m_lastRequest).count();
    m_lastRequest = t0;
    m_krt->SetData(m_aligning ? &m_alignedFrame : frame, m_frozen);
    const double busy = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_lastRequest).count();
    const bscan::FrameRequest r = bscan::PaceFrameRequest(elapsed, busy, m_firstFrameDone != 0);
    if (r.now)
        RequestFrame();
    else
        platform::SetTimer(GetSafeHwnd(), FrameTimer, UINT(std::max(1, r.timerMs)));
    m_firstFrameDone = 1;
    return 0;
}

bool CDLG_BScanDelayKRT::ProcessAlignedFrame(INCOMING_DATA* frame)
{
    CPulrec* pulrec = PulrecOf(m_setup);
    if (!pulrec)
        return false;
    if (SharedBufferCount() != frame->sampleCount)
        ResizeSharedBuffer(frame->sampleCount);
    CopyIntoSharedBuffer(frame->samples.data(), frame->sampleCount);
    if (!pulrec->alignedShots)
        pulrec->alignedShots = std::make_unique<AlignedShotRecord>();
    AlignedShotRecord& record = *pulrec->alignedShots;
    // A record of another table (one that came with a file) is sized anew
    // rather than read past the frame.
    if (record.startIndices.empty() || !bscan::AlignedRecordFitsTable(*m_setup, record, m_shotCount))
        bscan::AllocateAlignedShots(*m_setup, record, m_shotCount);
    if (!bscan::AlignShotsOnThreshold(frame->samples.data(), frame->sampleCount, *m_setup, record, m_subShots))
        return false;
    m_alignedLengths.assign(record.lengths.begin(), record.lengths.end());
    m_alignedOffsets.resize(record.lengths.size());
    std::int32_t at = 0;
    for (std::size_t i = 0; i < record.lengths.size(); ++i) {
        m_alignedOffsets[i] = at;
        at += record.lengths[i];
    }
    m_setup->ApplyGainCurve(record.count, m_alignedLengths.data(), m_alignedOffsets.data(), record.samples.data(),
                            record.total);
    m_alignedFrame.samples.assign(record.samples.begin(), record.samples.end());
    m_alignedFrame.sampleCount = record.total;
    return true;
}

void CDLG_BScanDelayKRT::UpdateScanButton()
{
    const CFocalLawStraight* law = lawOf(m_setup);
    bscan::ScanConditions c;
    c.regionOfInterest = m_setup->roiActive != 0;
    c.pitchCatch = law && law->GetPulserMode() != 0;
    c.emitIncidence = law ? law->GetEmitIncidence() : 0.0;
    c.rcvIncidence = law ? law->GetRcvIncidence() : 0.0;
    c.gateAOn = paramValue(m_setup, CBaseMeasure::IdASwitch) != 0.0f;
    c.gateAStart = paramValue(m_setup, CBaseMeasure::IdAStart);
    c.gateAWidth = paramValue(m_setup, CBaseMeasure::IdAWidth);
    c.thickness = law ? law->GetThickness() : 0.0;
    m_scan->setEnabled(bscan::ScanEnabled(c));
}

// ---------------------------------------------------------------- leaving

void CDLG_BScanDelayKRT::RestoreRangeAndDelay()
{
    CPulrec* pulrec = PulrecOf(m_setup);
    if (!pulrec)
        return;
    float range = m_savedRange;
    float delay = m_savedDisplayDelay;
    if (m_setup->roi) {
        range = m_setup->roi->range;
        delay = m_setup->roi->displayDelay;
        delete m_setup->roi;
        m_setup->roi = nullptr;
    }
    loadParam(m_setup, CPulrec::IdDisplayDelay, delay);
    if (CBaseMeasure* measure = measureOf(m_setup))
        measure->UpdateGates(3);
    pulrec->ComputeDacCurve(pulrec->GetIntValue(CPulrec::DACPoints));
    if (pulrec->GetIntValue(CPulrec::DACMode) != CPulrec::DacModeOff && !m_setup->IsStoredScan())
        pulrec->ReleaseHold();
    pulrec->ComputeTiming();
    pulrec->SetRange(range, 1);
}

void CDLG_BScanDelayKRT::OnBack()
{
    if (!isEnabled() || m_leaving != Leaving::No)
        return;
    m_back->setEnabled(false);
    setEnabled(false);
    platform::KillTimer(GetSafeHwnd(), FrameTimer);
    m_settingParams = true;
    SendStop();
    RestoreRangeAndDelay();
    CPulrec* pulrec = PulrecOf(m_setup);
    if (pulrec && pulrec->shotAlignment) {
        m_alignmentReleased = 1;
        m_aligning = false;
        pulrec->FreeAlignedShots();
    }
    if (const CFocalLawStraight* law = lawOf(m_setup); law && law->GetHalfStep())
        loadParam(m_setup, CFocalLawStraight::IdPulserMode, 0.0f);
    if (g_program.savedLiveSetup) {
        // A file is shown: the live setup is the page's again (and the
        // file's goes).
        GiveBackLiveSetup();
        m_busy = 1;
        if (const CShotsManager* shots = m_setup->GetShots())
            m_setup->SetShotCount(shots->GetShotCount());
    }
    m_settingParams = false;
    Leave(TRUE);
}

void CDLG_BScanDelayKRT::OnScan()
{
    if (!isEnabled() || m_leaving != Leaving::No)
        return;
    m_scan->setEnabled(false);
    setEnabled(false);
    platform::KillTimer(GetSafeHwnd(), FrameTimer);
    SendStop();
    Leave(FALSE);
}

void CDLG_BScanDelayKRT::Leave(BOOL keepSetup)
{
    m_keepsSetup = keepSetup;
    // Answered twice: the stop first, then the start in mode 2. An
    // instrument that does not answer within the link's limit is taken as
    // lost: the operator is told and the page goes.
    m_leaving = Leaving::Stopping;
    SetInstrumentMode(2, m_setup->probeCalibration);
    lnk::AwaitInstrumentAnswer();
}

LRESULT CDLG_BScanDelayKRT::OnInstrumentEvent(WPARAM, LPARAM)
{
    switch (m_leaving) {
    case Leaving::No:
        // Not waiting for the instrument: nothing to go on to.
        return 0;
    case Leaving::Stopping:
        m_leaving = Leaving::Starting;
        lnk::AwaitInstrumentAnswer();
        return 0;
    case Leaving::Starting:
        break;
    }
    lnk::EndInstrumentAnswerWait();
    g_windows.dataWnd = 0;
    // The main dialog destroys this page inside the call: nothing after it.
    platform::SendMessage(g_windows.mainWnd, WM_NAVIGATE, 8, m_keepsSetup ? 1 : 2);
    return 0;
}

void CDLG_BScanDelayKRT::OnDestroy()
{
    // OPEN's read, if one runs, is left behind: nothing of it comes back.
    m_read.Leave();
    if (m_leaving != Leaving::No)
        lnk::EndInstrumentAnswerWait();
    CDLGT_BScan::OnDestroy();
    if (m_setup && m_setup->ascanControl == m_ascan)
        m_setup->ascanControl = nullptr;
    m_ascan->ownerSetup = nullptr;
    m_measDisp->setup = nullptr;
    if (m_krt) {
        m_krt->ascanPainter = nullptr;
        m_krt->measDisp = nullptr;
    }
    if (g_windows.keyTargetWnd == GetSafeHwnd())
        g_windows.keyTargetWnd = 0;
    if (g_windows.dataWnd == GetSafeHwnd())
        g_windows.dataWnd = 0;
}
