// The live KRT B-scan page's file commands: OPEN shows a stored B-scan file
// in place of the live picture (the live setup is held until BACK), SAVE
// writes the picture as a B-scan file.

#include "bscanpage/CDLG_BScanDelayKRT.h"

#include "ascan/CAScanPainter.h"
#include "bscan/BScanFile.h"
#include "bscan/LiveBScanRules.h"
#include "common/CLDBReader.h"
#include "common/FileHelpers.h"
#include "common/FileRefusal.h"
#include "common/Globals.h"
#include "common/ShowMessage.h"
#include "link/CInstrumentSession.h"
#include "palette/CColorRepresentation.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "setup/CROIData.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CPulrec.h"
#include "setup/CPulrecParam.h"
#include "ui/CFileDialogEx.h"
#include "ui/CParamControl.h"
#include "ui/CSmallButton.h"
#include "ui/FileDialogHook.h"
#include "views/CCTL_BScanDelayKRT.h"
#include "ui/WaitCursor.h"
#include "setup/PulrecOf.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QPointer>

#include <algorithm>

namespace {

const QString Caption = QStringLiteral("TARVEN Kelmora");
constexpr int TextOpenSaveTitle = 124;
constexpr int TextSaveFailed = 950;

// The folder of a chosen path, ending in a separator.
QString folderOf(const QString& path)
{
    const int slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return slash >= 0 ? path.left(slash + 1) : QString();
}

} // namespace

void CDLG_BScanDelayKRT::OnOpen()
{
    if (m_busy || !m_setup || m_leaving != Leaving::No)
        return;
    QString path;
    QString name;
    {
        QPointer<TypedNameFileDialog> dialog = NewOpenFileDialog(
            this, Caption + u' ' + LangText(TextOpenSaveTitle), FileFilter(), m_fileExtension, m_scanFolder);
        m_keyHookOff = 1;
        g_keyHook.keyHookOff = 1;
        g_keyHook.hookPassThrough = 1;
        if (dialog->exec() == QDialog::Accepted && dialog && !(path = dialog->ChosenPath()).isEmpty()) {
            name = platform::Folders::fileNameOf(path);
            m_scanFolder = folderOf(path);
        }
        delete dialog;
        m_keyHookOff = 0;
        g_keyHook.keyHookOff = 0;
        g_keyHook.hookPassThrough = 0;
    }
    // The link was lost while the dialog was open: the page is gone (its
    // object stays until this returns) and the connect page has the keys.
    if (!platform::IsWindow(GetSafeHwnd()))
        return;
    g_windows.keyTargetWnd = GetSafeHwnd();
    m_captionText = m_titleText + QStringLiteral(" - ") + name;
    if (path.isEmpty() || !m_setup)
        return;

    // The file is read on a thread of its own: the page waits, greyed, and
    // the live picture goes on until the file is in. Esc meanwhile leaves
    // the read and the page is as it was.
    m_busy = 1;
    setEnabled(false);
    const bscan::BScanFile::Kind kind = bscan::BScanFile::KindOf(*m_setup);
    auto endWait = [this] {
        setEnabled(true);
        m_busy = 0;
    };
    m_read.Start([read = readFile, path, kind](const std::atomic<bool>& left) { return read(path, kind, left); },
                 [this, path, endWait](const FileBytes& read) {
                     endWait();
                     if (m_setup && m_leaving == Leaving::No)
                         ShowOpenedFile(path, read);
                 },
                 endWait, window()->windowHandle());
}

void CDLG_BScanDelayKRT::ShowOpenedFile(const QString& path, const FileBytes& read)
{
    ui::WaitCursor wait;
    m_busy = 1;
    SendAcqMode(0);

    // The first file shown: the live setup is held and a file setup takes
    // its place in the session and on the page.
    bool madeFileSetup = false;
    if (!g_program.savedLiveSetup) {
        CInstrumentSetup* live = m_setup;
        g_program.savedLiveSetup = live;
        if (CPulrec* pulrec = PulrecOf(live)) {
            pulrec->AttachWindow(0);
            pulrec->AttachAScanPainter(nullptr);
        }
        if (live->ascanControl == m_ascan)
            live->ascanControl = nullptr;
        if (CInstrumentSession* session = FindThreadSession())
            session->RemoveSetup(live);
        m_setup = new CInstrumentSetup(live->GetType(), CInstrumentSetup::SubmodeLiveKrt, 0, true);
        m_krt->SetSetup(m_setup);
        BindParamControls(FALSE);
        m_setup->ascanControl = m_ascan;
        if (CPulrec* pulrec = PulrecOf(m_setup)) {
            pulrec->AttachWindow(GetSafeHwnd());
            pulrec->AttachAScanPainter(m_ascan);
        }
        madeFileSetup = true;
    }

    bscan::BScanFile::Notices notices;
    const std::int16_t code =
        read.code == bscan::BScanFile::Loaded ? m_krt->LoadRead(path, read.data, &notices) : read.code;
    m_fileState = code;
    if (code == bscan::BScanFile::Loaded || code == bscan::BScanFile::LoadedAligned) {
        // The setup shown is now the file's: its name goes into the title
        // text, which FREEZE, LIVE and the other buttons show again.
        m_setup->SetFilePath(path, QString());
        QueueLoadNotices(notices);
    }
    if (code == bscan::BScanFile::Loaded) {
        FillLegCombo();
        RebuildShots();
        if (CPulrecParam* gain = m_setup->FindParam(CPulrec::IdGain))
            gain->LoadValue(m_savedGain);
        UpdateScanButton();
        m_freeze->setEnabled(true);
        SetParamEnabled(CPulrec::IdGain, true);
        SetTitle(m_captionText);
        if (const CColorRepresentation* palette = m_setup->GetPalette())
            m_coloring->setCurrentIndex(std::clamp(int(palette->ColorPaletteNum), 0, CustomColoring - 1));
        RestoreColoring();
    } else if (code == bscan::BScanFile::LoadedAligned) {
        // A file of aligned shots is shown as stored; the instrument stays
        // stopped until BACK, SCAN or another OPEN.
        m_krt->Render();
    } else {
        // Nothing of the file was taken: the setup shown before (the live
        // one, or the file shown before) is back on the page before the
        // operator is told, and is driven again.
        if (madeFileSetup)
            GiveBackLiveSetup();
        m_fileState = -1;
        TellFileRefusal(this, path, code);
        RestartAcquisition();
    }
    m_busy = 0;
}

void CDLG_BScanDelayKRT::GiveBackLiveSetup()
{
    CInstrumentSetup* live = g_program.savedLiveSetup;
    if (!live)
        return;
    if (m_setup && m_setup->ascanControl == m_ascan)
        m_setup->ascanControl = nullptr;
    if (CPulrec* pulrec = PulrecOf(m_setup)) {
        pulrec->AttachWindow(0);
        pulrec->AttachAScanPainter(nullptr);
    }
    CInstrumentSetup* fileSetup = m_setup;
    m_setup = live;
    // The page owns it again: nothing else may delete it.
    g_program.savedLiveSetup = nullptr;
    m_krt->SetSetup(m_setup);
    if (CPulrec* pulrec = PulrecOf(m_setup)) {
        pulrec->AttachWindow(GetSafeHwnd());
        pulrec->AttachAScanPainter(m_ascan);
    }
    m_setup->ascanControl = m_ascan;
    if (CInstrumentSession* session = FindThreadSession())
        session->AddSetup(m_setup);
    // The controls let go of the file's parameters before they go.
    BindParamControls(FALSE);
    delete fileSetup->roi;
    fileSetup->roi = nullptr;
    delete fileSetup;
}

void CDLG_BScanDelayKRT::RestartAcquisition()
{
    if (CInstrumentSession* session = FindThreadSession()) {
        session->CountShots();
        session->SendShotSetups();
    }
    if (CPulrec* pulrec = PulrecOf(m_setup))
        pulrec->SetDisplayMode(static_cast<short>(pulrec->GetIntValue(CPulrec::Display)), 1);
    if (CInstrumentSession* session = FindThreadSession())
        session->SendShotLengths();
    SendAcqMode(2);
    // In direct mode the instrument sends only what is asked for.
    g_link.ignoreDataFrames = 0;
    RequestFrame();
}

void CDLG_BScanDelayKRT::OnSave()
{
    if (!m_setup || m_leaving != Leaving::No)
        return;
    const bool wasLive = !m_frozen;
    if (wasLive)
        ToggleFreeze();
    const QString proposed =
        platform::Folders::fileNameOf(MakeUniqueFileName(m_scanFolder, m_filePrefix, m_fileExtension, 1));
    QString path;
    {
        CFileDialogEx dialog(FALSE, m_fileExtension, proposed, 0, FileFilter(), this);
        dialog.GetOFN().lpstrInitialDir = m_scanFolder;
        dialog.GetOFN().lpstrTitle = Caption + u' ' + LangText(TextOpenSaveTitle);
        dialog.SetStandardPrefix(m_filePrefix);
        g_keyHook.hookPassThrough = 1;
        SetKeysLocked(true);
        if (dialog.DoModal() == IDOK)
            path = dialog.GetPathName();
    }
    // The link may have been lost while the dialog was open: the page is
    // gone then (its object stays until this returns), but the picture the
    // operator froze is still saved where the dialog says.
    const bool pageLives = platform::IsWindow(GetSafeHwnd());
    if (!path.isEmpty()) {
        m_scanFolder = folderOf(path);
        QString error;
        if (!m_krt->SaveToFile(path, m_savedGain, nullptr, &error)) {
            // The file that was there stays as it was.
            QString text = LangText(TextSaveFailed);
            if (!error.isEmpty())
                text += u'\n' + error;
            ShowMessage(pageLives ? static_cast<QWidget*>(this) : parentWidget(), text, Caption, MB_OK | MB_ICONERROR);
        }
    }
    g_keyHook.hookPassThrough = 0;
    if (!pageLives || !platform::IsWindow(GetSafeHwnd()))
        return;   // the page's end gives the keys back: its timer went with it
    platform::SetTimer(GetSafeHwnd(), KeyLockTimer, KeyLockMs);
    g_windows.keyTargetWnd = GetSafeHwnd();
    if (wasLive && m_frozen)
        ToggleFreeze();
}
