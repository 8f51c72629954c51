#include "filesel/CDLG_FileSelection.h"

#include "common/CLDBReader.h"
#include "common/FileRefusal.h"
#include "common/Globals.h"
#include "common/InstrumentProtocol.h"
#include "common/ShowMessage.h"
#include "common/VersionHeader.h"
#include "filesel/CFSTree.h"
#include "filesel/FileListing.h"
#include "filesel/FilePageLayout.h"
#include "link/CClnSocket.h"
#include "link/CInstrumentSession.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "platform/RegKey.h"
#include "platform/UiContext.h"
#include "report/CompressedItem.h"
#include "setup/CInstrumentSetup.h"
#include "ui/CSmallButton.h"
#include "ui/CSplitter.h"
#include "ui/DlgItem.h"
#include "ui/KeyTarget.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMimeData>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

const QString Caption = QStringLiteral("TARVEN Kelmora");

constexpr int TextOpen = 3;
constexpr int TextBack = 13;
constexpr int TextName = 194;
constexpr int TextType = 195;
constexpr int TextDate = 196;
constexpr int TextWrongFile = 273;
constexpr int TextCalibNotSaved = 457;
constexpr int TextProductName = 652;
constexpr int TextStartRefused = 938;
constexpr int TextNoAnswer = 939;
constexpr int TextTitle = 943;
constexpr int TextTypeSab = 944;
constexpr int TextTypeSad = 945;
constexpr int TextTypeSxy = 948;
constexpr int TextTypeLxy = 949;

// Probe index of the instrument's start for each KRT setup type.
constexpr int ProbeIndexKrt = 28;
constexpr int ProbeIndexKrtLinear = 8;

constexpr char16_t BaseFolderValue[] = u"BaseFolder";

// A control's own enabled state, whatever its page's.
bool OwnEnabled(const QWidget* w)
{
    return w && !w->testAttribute(Qt::WA_ForceDisabled);
}

} // namespace

CDLG_FileSelection::CDLG_FileSelection(int mode, Services services, UINT startTimeoutMs,
                                       std::shared_ptr<const filesel::FolderProvider> folders)
    : CChildDialog(TemplateId, nullptr, FALSE)
    , m_mode(mode == 0 ? 0 : 1)
    , m_services(std::move(services))
    , m_startTimeoutMs(startTimeoutMs)
{
    resize(800, 600);
    setAcceptDrops(true);

    m_tree = new CFSTree(this, std::move(folders));
    ui::SetDlgCtrlID(m_tree, IDC_TREE);
    m_tree->onSelChanged = [this] { OnFolderChanged(); };
    // A folder opened or closed changes the widest name: the panes follow,
    // once per turn of the event loop, unless the operator moved the bar.
    QObject::connect(m_tree->header(), &QHeaderView::sectionResized, m_tree, [this] {
        if (m_panesPending || m_splitter->Moved())
            return;
        m_panesPending = true;
        QTimer::singleShot(0, m_tree, [this] {
            m_panesPending = false;
            if (!m_splitter->Moved())
                PlacePanes();
        });
    });

    m_list = new QTreeWidget(this);
    ui::SetDlgCtrlID(m_list, IDC_LIST);
    m_list->setColumnCount(3);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSortingEnabled(false);   // the rows come sorted by name
    m_list->header()->setSectionsMovable(false);
    m_list->header()->setStretchLastSection(false);
    QObject::connect(m_list, &QTreeWidget::itemSelectionChanged, m_list, [this] { UpdateOpenButton(); });
    QObject::connect(m_list, &QTreeWidget::currentItemChanged, m_list, [this] { UpdateOpenButton(); });
    QObject::connect(m_list, &QTreeWidget::itemDoubleClicked, m_list, [this] { OnListDoubleClick(); });

    m_splitter = new CSplitter(this, IDC_SPLITTER);
    setTabOrder(m_tree, m_list);

    m_open = new CSmallButton(this, IDC_OPEN);
    m_open->setText(QStringLiteral("OPEN"));
    m_back = new CSmallButton(this, IDC_BACK);
    m_back->setText(QStringLiteral("BACK"));
    OnCommand(IDC_OPEN, [this](WORD) { OnOpen(); });
    OnCommand(IDC_BACK, [this](WORD) { OnBack(); });
    if (m_mode == 1 && g_program.instrumentModel == -1 && m_services.officeSettings) {
        m_settings = new CSmallButton(this, IDC_PP_SETTINGS);
        m_settings->setText(QStringLiteral("PP SETTINGS"));
        OnCommand(IDC_PP_SETTINGS, [this](WORD) {
            m_services.officeSettings(this);
            g_windows.keyTargetWnd = GetSafeHwnd();
            SetTexts();
        });
    }

    OnMessage(WM_KEYPAD_KEY, [this](WPARAM k, LPARAM l) { return OnKeypadKey(k, l); });
    OnMessage(WM_INSTRUMENT_EVENT, [this](WPARAM w, LPARAM l) { return OnInstrumentEvent(w, l); });
    OnMessage(WM_LINK_REFUSED, [this](WPARAM w, LPARAM l) { return OnLinkRefused(w, l); });
    OnMessage(WM_PROBE_CALIB_SAVE_FAILED, [this](WPARAM w, LPARAM l) { return OnProbeCalibSaveFailed(w, l); });
    OnMessage(WM_PP_OPEN_DONE, [this](WPARAM w, LPARAM l) { return OnPPOpenDone(w, l); });
    OnMessage(WM_PP_THREAD_DONE, [this](WPARAM w, LPARAM l) { return OnPPThreadDone(w, l); });
    OnMessage(WM_PP_QUIT_KEPT, [this](WPARAM w, LPARAM l) { return OnPPQuitKept(w, l); });

    Create();
}

CDLG_FileSelection::~CDLG_FileSelection()
{
    delete m_pendingSetup;
}

BOOL CDLG_FileSelection::OnInitDialog()
{
    m_currentFolder.clear();
    m_filePath.clear();
    m_busy = false;
    m_viewers.clear();
    CChildDialog::OnInitDialog();
    if (m_mode == 1) {
        UnzipProcessAttach();
        g_windows.ppHostWnd = GetSafeHwnd();
    }
    g_windows.keyTargetWnd = GetSafeHwnd();
    g_windows.dataWnd = GetSafeHwnd();
    if (g_program.instrumentModel != -1)
        Layout();
    RecalcLayout();

    m_tree->Init();
    LoadBaseFolder();
    m_extensions = m_mode == 0 ? QStringList{QStringLiteral("sab"), QStringLiteral("sad")}
                               : QStringList{QStringLiteral("lxy"), QStringLiteral("sxy")};
    if (QTreeWidgetItem* found = m_tree->FindPath(m_currentFolder, true)) {
        m_tree->scrollToItem(found);
        m_tree->setCurrentItem(found);
    }
    FillFileList();
    UpdateOpenButton();
    // The front-panel arrows and Tab work the focused control: the tree
    // first, Tab on to the list.
    m_tree->setFocus();
    return TRUE;
}

void CDLG_FileSelection::InitControls()
{
    if (g_fonts.fontRegular)
        m_list->setFont(*g_fonts.fontRegular);
    m_list->setColumnWidth(0, filesel::NameColumnWidth);
    m_list->setColumnWidth(1, filesel::TypeColumnWidth);
    m_list->setColumnWidth(2, filesel::DateColumnWidth);
}

void CDLG_FileSelection::SetTexts()
{
    SetTitle(LangText(TextTitle));
    m_open->SetWindowText(LangText(TextOpen));
    m_back->SetWindowText(LangText(TextBack));
    m_list->setHeaderLabels({LangText(TextName), LangText(TextType), LangText(TextDate)});
}

void CDLG_FileSelection::Layout()
{
    const int w = width();
    const int h = height();
    auto place = [](QWidget* control, int left, int top, int right, int bottom) {
        control->setGeometry(left, top, right - left, bottom - top);
    };
    PlacePanes();
    const int c = (w - 140) / 2;
    place(m_back, c - 70, h - 50, c, h - 10);
    place(m_open, c + 70, h - 50, c + 140, h - 10);
    m_back->RebuildImages();
    m_open->RebuildImages();
    if (m_settings) {
        place(m_settings, w - 160, h - 50, w - 20, h - 10);
        m_settings->RebuildImages();
    }
}

void CDLG_FileSelection::PlacePanes()
{
    const int w = width();
    const int h = height();
    // The list's least: its name and date columns, the type column as wide
    // as its header and the mode's type texts, its frame and scroll bar.
    const QFontMetrics fm(m_list->font());
    int typeText = fm.horizontalAdvance(LangText(TextType));
    const int types[2] = {m_mode == 0 ? TextTypeSab : TextTypeSxy, m_mode == 0 ? TextTypeSad : TextTypeLxy};
    for (int id : types)
        typeText = std::max(typeText, fm.horizontalAdvance(LangText(id)));
    const int typeLeast = typeText + 2 * fm.averageCharWidth() + 4;
    const int frame = 2 * m_list->frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_list);
    const int listLeast = filesel::NameColumnWidth + typeLeast + filesel::DateColumnWidth + frame;
    const int x = filesel::TreeRight(w, m_tree->WholeNamesWidth(), listLeast);
    m_tree->setGeometry(20, 20, x - 20, h - 90);
    m_list->setGeometry(x + 3, 20, w - 20 - (x + 3), h - 90);
    m_splitter->SetPanes(m_tree, m_list);
    const auto columns = filesel::ListColumnWidths(m_list->width() - frame, typeLeast);
    for (int i = 0; i < 3; ++i)
        m_list->setColumnWidth(i, columns[std::size_t(i)]);
}

QString CDLG_FileSelection::RegistryKey(int mode)
{
    return QString::fromUtf16(CInstrumentSetup::ProductKey())
        + (mode == 0 ? QStringLiteral("\\Connect") : QStringLiteral("\\PostProcessing"));
}

QString CDLG_FileSelection::DefaultFolder(int mode)
{
    if (mode == 0)
        return g_folders.dataFolder.isEmpty() ? platform::Folders::dataFolder() : g_folders.dataFolder;
    // The top-view folder lies under the data tree's root, wherever the last
    // save or export left g_folders.dataFolder.
    return platform::Folders::join(platform::Folders::join(platform::Folders::dataFolder(), u"TARVEN 4100-4200 PA KRTScan"),
                                   u"KRT Scan Top View");
}

void CDLG_FileSelection::LoadBaseFolder()
{
    m_currentFolder = DefaultFolder(m_mode);
    platform::RegKey key;
    if (!key.open(RegistryKey(m_mode)))
        return;
    QString stored;
    if (key.queryString(BaseFolderValue, stored) != platform::RegStatus::Ok)
        return;
    const qsizetype nul = stored.indexOf(QChar(0));
    if (nul >= 0)
        stored.truncate(nul);
    if (!stored.isEmpty())
        m_currentFolder = platform::Folders::toLocal(stored);
}

void CDLG_FileSelection::SaveBaseFolder()
{
    if (!m_tree->SelectedItem())
        return;
    m_currentFolder = m_tree->SelectedPath();
    platform::RegKey key;
    if (!key.create(RegistryKey(m_mode)))
        return;
    // A failure to store it is not reported: the page starts in the default
    // folder next time.
    if (!m_currentFolder.isEmpty())
        key.setString(BaseFolderValue, m_currentFolder);
}

bool CDLG_FileSelection::IsAcceptedExtension(const QString& extension) const
{
    return m_extensions.contains(extension);
}

std::vector<filesel::FileRow> CDLG_FileSelection::ListedFolder() const
{
    const QString folder = m_tree->SelectedPath();
    // A place without a path (the computer) lists nothing.
    return folder.isEmpty() ? std::vector<filesel::FileRow>{} : filesel::ListFiles(folder, m_extensions);
}

void CDLG_FileSelection::ShowRows(const std::vector<filesel::FileRow>& rows)
{
    m_list->clear();
    const QString types[] = {LangText(TextTypeSab), LangText(TextTypeSad), LangText(TextTypeSxy), LangText(TextTypeLxy)};
    auto typeText = [&](int number) {
        switch (number) {
        case TextTypeSab: return types[0];
        case TextTypeSad: return types[1];
        case TextTypeSxy: return types[2];
        case TextTypeLxy: return types[3];
        default: return QString();
        }
    };
    QList<QTreeWidgetItem*> items;
    for (const filesel::FileRow& row : rows) {
        auto* item = new QTreeWidgetItem;
        item->setText(0, row.name);
        item->setText(1, typeText(row.typeText));
        item->setText(2, row.date);
        items.append(item);
    }
    m_list->addTopLevelItems(items);
}

void CDLG_FileSelection::FillFileList()
{
    ShowRows(ListedFolder());
    UpdateOpenButton();
}

void CDLG_FileSelection::RefreshFileList()
{
    const std::vector<filesel::FileRow> rows = ListedFolder();
    bool same = int(rows.size()) == m_list->topLevelItemCount();
    for (int i = 0; same && i < int(rows.size()); ++i) {
        const QTreeWidgetItem* item = m_list->topLevelItem(i);
        same = item->text(0) == rows[std::size_t(i)].name && item->text(2) == rows[std::size_t(i)].date;
    }
    if (same)
        return;
    // The marked files that are still there stay marked, the current one
    // current (and in sight).
    const QString current = m_list->currentItem() ? m_list->currentItem()->text(0) : QString();
    QStringList marked;
    for (const QTreeWidgetItem* item : m_list->selectedItems())
        marked << item->text(0);
    const QSignalBlocker quiet(m_list);
    ShowRows(rows);
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_list->topLevelItem(i);
        if (item->text(0) == current) {
            m_list->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
            m_list->scrollToItem(item);
        }
        if (marked.contains(item->text(0)))
            item->setSelected(true);
    }
    UpdateOpenButton();
}

void CDLG_FileSelection::OnHostActivated()
{
    // The keys and the key routing of this page again (the arrows reach
    // the list), not those of the page the operator left.
    ui::UpdateKeyTarget(GetSafeHwnd(), true, m_keyHookOff, m_swallowKeys);
    RefreshFileList();
}

bool CDLG_FileSelection::OpenEnabled() const
{
    return OwnEnabled(m_open) && isEnabled();
}

bool CDLG_FileSelection::BackEnabled() const
{
    return OwnEnabled(m_back) && isEnabled();
}

void CDLG_FileSelection::UpdateOpenButton()
{
    const bool marked = m_list->currentItem() != nullptr && !m_list->selectedItems().isEmpty();
    m_open->setEnabled(marked && !(m_mode == 1 && m_busy));
}

void CDLG_FileSelection::OnFolderChanged()
{
    FillFileList();
}

void CDLG_FileSelection::OnListDoubleClick()
{
    OnOpen();
}

void CDLG_FileSelection::OnOpen()
{
    QTreeWidgetItem* marked = m_list->currentItem();
    if (m_busy || !marked)
        return;
    const QString folder = m_tree->SelectedPath();
    if (folder.isEmpty())
        return;
    m_busy = true;
    m_filePath = platform::Folders::join(folder, marked->text(0));
    const QString extension = m_filePath.right(3).toLower();
    if (!IsAcceptedExtension(extension)) {
        RefuseFile();
        return;
    }
    if (m_mode == 0)
        OpenScanFile(m_filePath, extension);
    else
        OpenInPostProcessing(m_filePath);
}

void CDLG_FileSelection::OnDropFiles(const QStringList& paths)
{
    if (m_busy || paths.size() != 1 || paths.first().isEmpty())
        return;
    m_busy = true;
    m_filePath = paths.first();
    const qsizetype dot = m_filePath.lastIndexOf(QLatin1Char('.'));
    const QString extension = (dot >= 0 ? m_filePath.mid(dot + 1) : m_filePath).toLower();
    if (!IsAcceptedExtension(extension)) {
        RefuseFile();
        return;
    }
    if (m_mode == 1)
        OpenInPostProcessing(m_filePath);
    else
        OpenScanFile(m_filePath, extension);
}

void CDLG_FileSelection::RefuseFile()
{
    m_busy = false;
    UpdateOpenButton();
    ShowMessage(this, LangText(TextWrongFile), Caption, MB_OK | MB_ICONERROR);
}

void CDLG_FileSelection::dragEnterEvent(QDragEnterEvent* e)
{
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void CDLG_FileSelection::dropEvent(QDropEvent* e)
{
    QStringList paths;
    for (const QUrl& url : e->mimeData()->urls())
        paths << (url.isLocalFile() ? url.toLocalFile() : QString());
    e->acceptProposedAction();
    OnDropFiles(paths);
}

void CDLG_FileSelection::OpenScanFile(const QString& path, const QString& extension)
{
    setEnabled(false);
    const bool linear = extension == QLatin1String("sad");
    m_pendingSetup = new CInstrumentSetup(linear ? CInstrumentSetup::TypeKrtLinear : CInstrumentSetup::TypeKrt,
                                          CInstrumentSetup::SubmodeLiveKrt, 0, true);
    m_pendingSetup->probeCalibration = linear ? ProbeIndexKrtLinear : ProbeIndexKrt;
    // The file is read here, on a thread of its own, before anything else
    // happens: Esc meanwhile leaves the read and this page is as it was
    // (no live page comes, the instrument is not asked). The live B-scan
    // page loads what was read.
    m_pendingSetup->SetFilePath(path, QString());
    const bscan::BScanFile::Kind kind = bscan::BScanFile::KindOf(*m_pendingSetup);
    m_read.Start([read = readFile, path, kind](const std::atomic<bool>& left) { return read(path, kind, left); },
                 [this, path, linear](const FileBytes& read) { StartWithFile(path, linear, read); },
                 [this] { AbandonOpen(); }, window()->windowHandle());
}

void CDLG_FileSelection::StartWithFile(const QString& path, bool linear, const FileBytes& read)
{
    if (!m_pendingSetup)
        return;
    if (read.code != LoadAccepted) {
        AbandonOpen();
        TellFileRefusal(this, path, read.code);
        return;
    }
    m_pendingSetup->SetFileBytes(read.data);
    SaveBaseFolder();
    if (linear) {
        // The page waits, disabled, for the instrument's answer; a silent
        // instrument ends the wait as the connect page's does.
        m_waitingForStart = true;
        platform::SetTimer(GetSafeHwnd(), StartTimeoutTimer, m_startTimeoutMs);
        SetInstrumentMode(2, m_pendingSetup->probeCalibration);
        return;
    }
    m_busy = false;
    platform::SendMessage(g_windows.mainWnd, WM_NAVIGATE, 7, 2);
}

void CDLG_FileSelection::SendStop()
{
    g_link.instrumentMode = 0;
    g_link.acqMode = 0;
    // After a lost link there is nothing to stop.
    if (!g_link.commandSocket)
        return;
    const std::uint8_t stop[2] = {0, 0};
    CClnSocket::SendCommand(CMD_STOP, 2, stop);
}

LRESULT CDLG_FileSelection::OnInstrumentEvent(WPARAM, LPARAM)
{
    if (!m_pendingSetup || !m_waitingForStart)
        return 0;
    m_waitingForStart = false;
    platform::KillTimer(GetSafeHwnd(), StartTimeoutTimer);
    SendStop();
    m_busy = false;
    // The main dialog destroys this page inside the call: nothing after it.
    platform::SendMessage(g_windows.mainWnd, WM_NAVIGATE, 7, 2);
    return 0;
}

void CDLG_FileSelection::AbandonOpen()
{
    m_waitingForStart = false;
    platform::KillTimer(GetSafeHwnd(), StartTimeoutTimer);
    delete m_pendingSetup;
    m_pendingSetup = nullptr;
    m_busy = false;
    setEnabled(true);
    UpdateOpenButton();
}

LRESULT CDLG_FileSelection::OnLinkRefused(WPARAM, LPARAM)
{
    AbandonOpen();
    QString text = LangText(TextStartRefused);
    text.replace(QStringLiteral("Kelmora"), LangText(TextProductName));
    ShowMessage(this, text, Caption, MB_OK | MB_ICONERROR | MB_TOPMOST | MB_SYSTEMMODAL);
    return 0;
}

LRESULT CDLG_FileSelection::OnProbeCalibSaveFailed(WPARAM, LPARAM)
{
    AbandonOpen();
    ShowMessage(this, LangText(TextCalibNotSaved), Caption, MB_OK | MB_ICONWARNING | MB_TOPMOST | MB_SYSTEMMODAL);
    return 0;
}

void CDLG_FileSelection::OnTimer(UINT_PTR id)
{
    if (id != StartTimeoutTimer)
        return;
    if (!m_waitingForStart) {
        platform::KillTimer(GetSafeHwnd(), StartTimeoutTimer);
        return;
    }
    AbandonOpen();
    ShowMessage(this, LangText(TextNoAnswer) + QLatin1Char('\n') + QString::fromLatin1(SupportPageAddress), Caption,
                MB_OK | MB_ICONWARNING);
}

void CDLG_FileSelection::OpenInPostProcessing(const QString& path)
{
    setEnabled(false);
    UpdateOpenButton();
    StartPPThread(path);
    setEnabled(true);
    SaveBaseFolder();
}

void CDLG_FileSelection::StartPPThread(const QString& path)
{
    // Each viewer gets its own copy of the path: a second open cannot change
    // the file of a viewer that is still starting.
    const DWORD viewer = m_services.openViewer ? m_services.openViewer(GetSafeHwnd(), path) : 0;
    if (!viewer) {
        // Nothing will report: the page is ready again.
        m_busy = false;
        UpdateOpenButton();
        return;
    }
    m_viewers.push_back(viewer);
    m_openingViewer = viewer;
}

LRESULT CDLG_FileSelection::OnPPOpenDone(WPARAM viewer, LPARAM)
{
    // Only the viewer being opened ends the wait; the touch dialogs of the
    // viewers already running send this message too.
    if (viewer == 0 || viewer != m_openingViewer)
        return 0;
    m_openingViewer = 0;
    m_busy = false;
    // The marked file may be opened again, or the next one beside it.
    UpdateOpenButton();
    return 0;
}

LRESULT CDLG_FileSelection::OnPPThreadDone(WPARAM viewer, LPARAM)
{
    const auto it = std::find(m_viewers.begin(), m_viewers.end(), static_cast<DWORD>(viewer));
    if (it == m_viewers.end())
        return 0;
    m_viewers.erase(it);
    if (viewer == m_openingViewer) {
        // Closed before it reported: the open is over all the same.
        m_openingViewer = 0;
        m_busy = false;
    }
    const ui::EndRequest::Outcome outcome = m_ending.Ended(static_cast<DWORD>(viewer), m_viewers.empty());
    if (m_onViewersEnded) {
        // The program's end waits for the last of them.
        if (m_viewers.empty())
            m_onViewersEnded();
        return 0;
    }
    if (outcome == ui::EndRequest::Outcome::Completed) {
        // BACK touched while viewers ran completes with the last of them.
        platform::SendMessage(g_windows.mainWnd, WM_NAVIGATE, 10, 1);
        return 0;
    }
    if (m_ending.Pending())
        return 0;   // BACK waits for the others
    g_windows.keyTargetWnd = GetSafeHwnd();
    // The viewer may have saved a scan, or files went meanwhile: the list
    // shows the folder as it is now.
    RefreshFileList();
    // The arrows come back to the list the operator was working in (the
    // viewer took the focus away from it).
    (m_list->topLevelItemCount() > 0 ? static_cast<QWidget*>(m_list) : m_tree)->setFocus();
    UpdateOpenButton();
    return 0;
}

LRESULT CDLG_FileSelection::OnPPQuitKept(WPARAM viewer, LPARAM)
{
    if (m_ending.Kept(static_cast<DWORD>(viewer)) != ui::EndRequest::Outcome::GivenUp || m_onViewersEnded)
        return 0;
    // The operator kept a viewer that BACK asked to end: BACK is given up
    // and the page is as it was before it (its buttons and keys work; a
    // second BACK asks again). The viewers that ended meanwhile stay ended.
    setEnabled(true);
    UpdateOpenButton();
    return 0;
}

void CDLG_FileSelection::CloseViewers()
{
    // Each viewer ends by itself (one that is saving once its file is
    // written) and reports its end, or that its operator kept it; it stays
    // listed until it has ended.
    const std::vector<DWORD> running(m_viewers.begin(), m_viewers.end());
    for (const DWORD viewer : m_ending.Ask(running))
        platform::PostThreadMessage(viewer, WM_CLOSE_WORKER);
}

void CDLG_FileSelection::StopPPThreads()
{
    CloseViewers();
    if (m_viewers.empty())
        return;
    // Only at the program's end, once the main loop has returned: no command
    // of a viewer (a save's loop) is below this wait, each viewer ends on
    // the events served here and reports. A viewer gone without a word
    // counts as ended.
    QEventLoop loop;
    QTimer check;
    auto gone = [this, &loop] {
        m_viewers.remove_if([](DWORD v) { return !platform::IsWindow(static_cast<HWND>(v)); });
        if (m_viewers.empty())
            loop.quit();
    };
    m_onViewersEnded = [&loop] { loop.quit(); };
    QObject::connect(&check, &QTimer::timeout, &loop, gone);
    check.start(100);
    loop.exec();
    m_onViewersEnded = nullptr;
}

void CDLG_FileSelection::OnBack()
{
    setEnabled(false);
    if (m_mode == 1) {
        // The viewers end first. One of them may be saving: BACK completes
        // once the last has reported its end (OnPPThreadDone), the page
        // greyed meanwhile; nothing waits here for what runs below.
        CloseViewers();
        if (m_viewers.empty())
            platform::SendMessage(g_windows.mainWnd, WM_NAVIGATE, 10, 1);
        return;
    }
    SendStop();
    platform::SendMessage(g_windows.mainWnd, WM_DISCONNECT_INSTRUMENT);
    platform::SendMessage(g_windows.mainWnd, WM_NAVIGATE, 7, 1);
}

LRESULT CDLG_FileSelection::OnKeypadKey(WPARAM key, LPARAM)
{
    if (m_busy || g_keyHook.keysLocked || !isEnabled())
        return 0;
    if (key == 5)
        FillFileList();
    else if (key == WPARAM(KEYPAD_ESC) && BackEnabled())
        OnBack();
    else if (key == WPARAM(KEYPAD_ENTER) && OpenEnabled())
        OnOpen();
    else if (key == WPARAM(KEYPAD_TAB))
        SwitchPane();
    return 0;
}

void CDLG_FileSelection::SwitchPane()
{
    // The keyboard hook keeps Tab from the controls; without this the
    // front-panel keys could never reach the list.
    if (!m_list->hasFocus()) {
        m_list->setFocus();
        // Taking the focus may make the first row current without selecting
        // it: OPEN needs both.
        if (m_list->topLevelItemCount() > 0 && m_list->selectedItems().isEmpty()) {
            QTreeWidgetItem* row = m_list->currentItem() ? m_list->currentItem() : m_list->topLevelItem(0);
            m_list->setCurrentItem(row);
            row->setSelected(true);
        }
    } else {
        m_tree->setFocus();
    }
}

BOOL CDLG_FileSelection::OnClosing()
{
    if (m_mode == 1)
        StopPPThreads();
    else
        platform::SendMessage(g_windows.mainWnd, WM_DISCONNECT_INSTRUMENT);
    return TRUE;
}

CInstrumentSetup* CDLG_FileSelection::TakePendingSetup()
{
    CInstrumentSetup* setup = m_pendingSetup;
    m_pendingSetup = nullptr;
    return setup;
}

void CDLG_FileSelection::OnDestroy()
{
    m_read.Leave();
    CChildDialog::OnDestroy();
    SaveBaseFolder();
    platform::KillTimer(GetSafeHwnd(), StartTimeoutTimer);
    m_waitingForStart = false;
    if (m_mode == 1) {
        UnzipProcessDetach();
        if (g_windows.ppHostWnd == GetSafeHwnd())
            g_windows.ppHostWnd = 0;
    }
    if (g_windows.dataWnd == GetSafeHwnd())
        g_windows.dataWnd = 0;
}
