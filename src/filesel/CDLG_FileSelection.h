#pragma once

#include "bscan/BScanFile.h"
#include "common/LeavableRead.h"
#include "filesel/FileListing.h"
#include "filesel/FolderProvider.h"
#include "ui/CChildDialog.h"
#include "ui/PageEnd.h"

#include <QStringList>

#include <functional>
#include <list>
#include <memory>
#include <vector>

class CFSTree;
class CInstrumentSetup;
class CSmallButton;
class CSplitter;
class QTreeWidget;

// The file-selection page: the folder tree on the left, the matching files
// of the selected folder on the right.
//
// Mode 0 (online) lists B-scan setup files; OPEN reads the file (a read
// the operator can leave with Esc), makes the setup for it and hands both
// to the live B-scan page (for a ".sad" file after the instrument has
// started with the probe's calibration); a file refused by its read is
// told here. Mode 1
// (post-processing) lists C-scan files; OPEN shows each file in a viewer of
// its own, and the page keeps the viewers it started until they end or BACK
// closes them (BACK leaves once the last has ended).
class CDLG_FileSelection : public CChildDialog
{
public:
    static constexpr int TemplateId = 208;
    static constexpr int IDC_LIST = 1015;
    static constexpr int IDC_OPEN = 1034;
    static constexpr int IDC_TREE = 1055;
    static constexpr int IDC_SPLITTER = 1056;
    static constexpr int IDC_BACK = 1362;
    static constexpr int IDC_PP_SETTINGS = 1363;
    static constexpr UINT_PTR StartTimeoutTimer = 1;
    // As long as the connect page waits for the instrument.
    static constexpr UINT StartTimeoutMs = 10000;

    // What the page gets from the program around it.
    struct Services
    {
        // Mode 1: shows a stored scan in a viewer of its own UI context and
        // returns that context's id (0 when it could not be started). The
        // viewer sends WM_PP_OPEN_DONE (its id) to host once it shows, and
        // posts WM_PP_THREAD_DONE (its id) once it has ended, closed by the
        // operator or by WM_CLOSE_WORKER posted to its id; WM_PP_QUIT_KEPT
        // (its id) when its operator kept it after WM_CLOSE_WORKER.
        std::function<DWORD(HWND host, const QString& path)> openViewer;
        // Mode 1 on an office PC: the office settings ("PP SETTINGS").
        std::function<void(CChildDialog* page)> officeSettings;
    };

    CDLG_FileSelection(int mode, Services services = {}, UINT startTimeoutMs = StartTimeoutMs,
                       std::shared_ptr<const filesel::FolderProvider> folders = nullptr);
    ~CDLG_FileSelection() override;

    BOOL OnInitDialog() override;
    BOOL OnClosing() override;
    void SetTexts() override;
    void Layout() override;
    void InitControls() override;

    void OnOpen();
    void OnBack();
    void OnListDoubleClick();
    void OnFolderChanged();
    // The paths of one drop, whole.
    void OnDropFiles(const QStringList& paths);
    LRESULT OnKeypadKey(WPARAM key, LPARAM);
    LRESULT OnInstrumentEvent(WPARAM, LPARAM);
    LRESULT OnLinkRefused(WPARAM, LPARAM);
    LRESULT OnProbeCalibSaveFailed(WPARAM, LPARAM);
    LRESULT OnPPOpenDone(WPARAM viewer, LPARAM);
    LRESULT OnPPThreadDone(WPARAM viewer, LPARAM);
    LRESULT OnPPQuitKept(WPARAM viewer, LPARAM);

    void FillFileList();
    // The list again from the folder when its files changed, the marked
    // files kept marked (the operator came back to the page).
    void RefreshFileList();
    void OnHostActivated() override;
    void UpdateOpenButton();
    void LoadBaseFolder();
    void SaveBaseFolder();
    bool IsAcceptedExtension(const QString& extension) const;
    // Tab: the focus goes from tree to list (marking its first file) and back.
    void SwitchPane();
    // Asks every viewer to close; each reports its end (WM_PP_THREAD_DONE)
    // or that its operator kept it (WM_PP_QUIT_KEPT).
    void CloseViewers();
    // At the program's end: closes the viewers and serves events until the
    // last has ended.
    void StopPPThreads();

    // The setup an online open made; the page gives up its claim.
    CInstrumentSetup* TakePendingSetup();

    // What the page shows (tests and the page switcher).
    int Mode() const { return m_mode; }
    bool Busy() const { return m_busy; }
    const QString& CurrentFolder() const { return m_currentFolder; }
    const QString& FilePath() const { return m_filePath; }
    CInstrumentSetup* PendingSetup() const { return m_pendingSetup; }
    const std::list<DWORD>& Viewers() const { return m_viewers; }
    CFSTree* Tree() const { return m_tree; }
    QTreeWidget* List() const { return m_list; }
    CSplitter* Splitter() const { return m_splitter; }
    CSmallButton* OpenButton() const { return m_open; }
    CSmallButton* BackButton() const { return m_back; }
    CSmallButton* SettingsButton() const { return m_settings; }

    // An online OPEN's file is being read.
    bool Reading() const { return m_read.Running(); }
    // How an online OPEN reads its file, on a thread of its own (a test
    // holds the read up with its own).
    using FileReader = std::function<FileBytes(const QString& path, bscan::BScanFile::Kind kind,
                                               const std::atomic<bool>& left)>;
    FileReader readFile = [](const QString& path, bscan::BScanFile::Kind kind, const std::atomic<bool>& left) {
        return bscan::BScanFile::ReadFile(path, kind, &left);
    };

    // The registry key of the mode's "BaseFolder" and its default folder.
    static QString RegistryKey(int mode);
    static QString DefaultFolder(int mode);

protected:
    void OnTimer(UINT_PTR id) override;
    void OnDestroy() override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void OpenScanFile(const QString& path, const QString& extension);
    // The online OPEN's file is read: its setup goes on to the live page,
    // or the operator is told why it was not taken.
    void StartWithFile(const QString& path, bool linear, const FileBytes& read);
    void OpenInPostProcessing(const QString& path);
    void StartPPThread(const QString& path);
    // Ends a waiting online open: setup deleted, page idle and enabled.
    void AbandonOpen();
    void RefuseFile();
    void SendStop();
    std::vector<filesel::FileRow> ListedFolder() const;
    void ShowRows(const std::vector<filesel::FileRow>& rows);
    bool OpenEnabled() const;
    bool BackEnabled() const;
    // Tree and list side by side, the tree as wide as its names need where
    // the list keeps room for its columns (filesel::TreeRight).
    void PlacePanes();

    int m_mode;
    Services m_services;
    UINT m_startTimeoutMs;
    QStringList m_extensions;
    QString m_currentFolder;
    QString m_filePath;
    bool m_busy = false;
    CInstrumentSetup* m_pendingSetup = nullptr;
    std::list<DWORD> m_viewers;
    DWORD m_openingViewer = 0;
    // BACK or the program's end, waiting for the viewers' answers.
    ui::EndRequest m_ending;
    std::function<void()> m_onViewersEnded;   // the program's end
    bool m_waitingForStart = false;
    LeavableRead m_read;

    CFSTree* m_tree = nullptr;
    CSplitter* m_splitter = nullptr;
    QTreeWidget* m_list = nullptr;
    CSmallButton* m_open = nullptr;
    CSmallButton* m_back = nullptr;
    CSmallButton* m_settings = nullptr;
    bool m_panesPending = false;
};
