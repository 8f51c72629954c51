// The file-selection page in both modes: what the list shows, the layout,
// drops, keys, the stored folder, the viewers of the post-processing mode
// and, against the simulated instrument on loopback, the online open with
// its start, refusal and silence.

#include "app/PlaceholderViewer.h"
#include "postproc/CPPThread.h"
#include "defects/DefectRecord.h"
#include "views/CCTLT_CScan.h"
#include "postproc/TestScanFile.h"
#include "common/CLDBReader.h"
#include "common/FileRefusal.h"
#include "common/Globals.h"
#include "common/LanguageFileWriter.h"
#include "common/VersionHeader.h"
#include "filesel/CDLG_FileSelection.h"
#include "filesel/CFSTree.h"
#include "filesel/FilePageLayout.h"
#include "filesel/FileListing.h"
#include "link/CInstrumentSession.h"
#include "link/SimProcess.h"
#include "link/TestDataWindow.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "platform/RegKey.h"
#include "setup/CInstrumentSetup.h"
#include "ui/CSmallButton.h"
#include "ui/CSplitter.h"

#include "support/BoxCatcher.h"
#include "support/NonRegularFiles.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <QScrollBar>

#include <chrono>

#include <sys/stat.h>

using namespace std::chrono_literals;
using testsupport::waitFor;

namespace {

// Stands in for the main dialog: records what the page asks of it and
// which viewers were still there when the page left.
class MainStandIn : public platform::MessageWindow
{
public:
    MainStandIn()
    {
        OnMessage(WM_NAVIGATE, [this](WPARAM kind, LPARAM choice) {
            log.push_back(QStringLiteral("navigate %1 %2").arg(kind).arg(choice));
            for (DWORD v : viewers)
                liveAtNavigate += platform::IsWindow(static_cast<HWND>(v)) ? 1 : 0;
            return LRESULT(0);
        });
        OnMessage(WM_DISCONNECT_INSTRUMENT, [this](WPARAM, LPARAM) {
            log.push_back(QStringLiteral("disconnect"));
            return LRESULT(0);
        });
    }
    QStringList log;
    std::vector<DWORD> viewers;
    int liveAtNavigate = 0;
};

using testsupport::BoxCatcher;

void Touch(const QString& path, const QDateTime& time = QDateTime::currentDateTime())
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(time, QFileDevice::FileModificationTime));
}

QStringList Column(const QTreeWidget* list, int column)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(column);
    return out;
}

class FileSelectionPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::LoadEnglish());
        g_windows.mainWnd = main.GetSafeHwnd();
        g_folders.dataFolder = platform::Folders::dataFolder();
        session = CreateThreadSession();
        scans = CDLG_FileSelection::DefaultFolder(1);
        setups = testsupport::homeDir() + QStringLiteral("/setups");
        QDir().mkpath(scans);
        QDir().mkpath(setups);
        for (int mode : {0, 1}) {
            platform::RegKey key;
            if (key.open(CDLG_FileSelection::RegistryKey(mode), platform::RegKey::Access::Write))
                key.deleteValue(u"BaseFolder");
        }
    }
    void TearDown() override
    {
        if (page) {
            page->StopPPThreads();
            page->DestroyWindow();
            page.reset();
        }
        linktest::DropLink(link);
        DestroyThreadSession();
        QDir(scans).removeRecursively();
        QDir(setups).removeRecursively();
        g_windows.mainWnd = 0;
        g_windows.dataWnd = 0;
        g_windows.keyTargetWnd = 0;
        testsupport::pump(10ms);
    }

    void Open(int mode, UINT timeoutMs = CDLG_FileSelection::StartTimeoutMs)
    {
        CDLG_FileSelection::Services services;
        services.openViewer = [this](HWND host, const QString& path) {
            paths << path;
            const DWORD id = viewer(host, path);
            main.viewers.push_back(id);
            return id;
        };
        services.officeSettings = [this](CChildDialog*) { ++officeSettingsRuns; };
        page = std::make_unique<CDLG_FileSelection>(mode, services, timeoutMs);
        page->readFile = readFile;
        page->resize(800, 600);
        page->Layout();
    }
    // An online OPEN reads its file on a thread of its own: it has ended.
    void ReadEnds() { ASSERT_TRUE(waitFor([&] { return !page->Reading(); }, 20s)); }
    // The listed setup files here are stand-ins of a byte: an online OPEN
    // takes them as read (what the live page makes of them is its own).
    CDLG_FileSelection::FileReader readFile = [](const QString&, bscan::BScanFile::Kind, const std::atomic<bool>&) {
        return FileBytes{LoadAccepted, QByteArray("x")};
    };
    void StoreBaseFolder(int mode, const QString& folder)
    {
        platform::RegKey key;
        ASSERT_TRUE(key.create(CDLG_FileSelection::RegistryKey(mode)));
        ASSERT_TRUE(key.setString(u"BaseFolder", folder));
    }
    void Mark(const QString& name)
    {
        const auto found = page->List()->findItems(name, Qt::MatchExactly, 0);
        ASSERT_EQ(found.size(), 1) << qPrintable(name);
        page->List()->setCurrentItem(found.first());
    }

    MainStandIn main;
    // What the page's OPEN starts for a stored scan.
    std::function<DWORD(HWND, const QString&)> viewer = app::PlaceholderViewer::Start;
    CInstrumentSession* session = nullptr;
    std::unique_ptr<CDLG_FileSelection> page;
    std::unique_ptr<lnk::InstrumentConnection> link;
    QString scans;
    QString setups;
    QStringList paths;
    int officeSettingsRuns = 0;
};

TEST_F(FileSelectionPageTest, ListsTheModesFilesSortedWithTypeAndLocalDate)
{
    Touch(scans + QStringLiteral("/a.lxy"), QDateTime(QDate(2024, 3, 5), QTime(7, 9)));
    Touch(scans + QStringLiteral("/b.sxy"));
    Touch(scans + QStringLiteral("/C.LXY"));
    Touch(scans + QStringLiteral("/d.txt"));
    Touch(scans + QStringLiteral("/e.sab"));
    QDir().mkpath(scans + QStringLiteral("/folder.lxy"));
    // No "BaseFolder" stored: mode 1 starts in the data folder's scan folder.
    Open(1);
    EXPECT_EQ(page->Tree()->SelectedPath(), scans);
    EXPECT_EQ(Column(page->List(), 0), (QStringList{QStringLiteral("a.lxy"), QStringLiteral("b.sxy"), QStringLiteral("C.LXY")}));
    EXPECT_EQ(Column(page->List(), 1), (QStringList{LangText(949), LangText(948), QString()}));
    EXPECT_EQ(page->List()->topLevelItem(0)->text(2), QStringLiteral("05/03/2024  07:09"));
    EXPECT_FALSE(page->OpenButton()->isEnabled());   // nothing marked yet

    // Mode 0 in its own data folder: setups only.
    QFile::rename(scans + QStringLiteral("/e.sab"), g_folders.dataFolder + QStringLiteral("/e.sab"));
    page->DestroyWindow();
    page.reset();
    Open(0);
    EXPECT_EQ(page->Tree()->SelectedPath(), g_folders.dataFolder);
    EXPECT_EQ(Column(page->List(), 0), QStringList{QStringLiteral("e.sab")});
    EXPECT_EQ(Column(page->List(), 1), QStringList{LangText(944)});
    QFile::remove(g_folders.dataFolder + QStringLiteral("/e.sab"));

    // An upper-case extension: listed without a type, opened all the same.
    Touch(g_folders.dataFolder + QStringLiteral("/X.SAB"));
    platform::SendMessage(page->GetSafeHwnd(), WM_KEYPAD_KEY, 5, 0);
    EXPECT_EQ(Column(page->List(), 0), QStringList{QStringLiteral("X.SAB")});
    EXPECT_EQ(Column(page->List(), 1), QStringList{QString()});
    Mark(QStringLiteral("X.SAB"));
    page->OnOpen();
    ReadEnds();
    EXPECT_EQ(main.log, QStringList{QStringLiteral("navigate 7 2")});
    std::unique_ptr<CInstrumentSetup> setup(page->TakePendingSetup());
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->GetType(), CInstrumentSetup::TypeKrt);
    EXPECT_EQ(setup->GetFilePath(true), g_folders.dataFolder + QStringLiteral("/X.SAB"));
    QFile::remove(g_folders.dataFolder + QStringLiteral("/X.SAB"));
}

TEST(FilePageLayout, TheTreeWidensForItsNamesWhereTheListKeepsItsColumns)
{
    struct Case
    {
        const char* what;
        int page, treeWanted, listLeast, right;
    };
    const Case cases[] = {
        {"names that fit: (W - 40) / 3.5", 800, 150, 420, 217},
        {"deeper names: as wide as they need", 800, 290, 420, 310},
        {"wider still: the list keeps its least", 800, 600, 420, 357},
        {"a wide page: the rule's split holds", 1280, 300, 420, 354},
        {"a list that needs more than it has: the rule's split", 800, 300, 700, 217},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(filesel::TreeRight(c.page, c.treeWanted, c.listLeast), c.right);
    }
    // The type column gives up its spare room, down to its least.
    using Widths = std::array<int, 3>;
    EXPECT_EQ(filesel::ListColumnWidths(555, 160), (Widths{150, 255, 105}));
    EXPECT_EQ(filesel::ListColumnWidths(430, 160), (Widths{150, 175, 105}));
    EXPECT_EQ(filesel::ListColumnWidths(300, 160), (Widths{150, 160, 105}));
}

TEST_F(FileSelectionPageTest, LayoutAt800x600ShowsTheFolderNamesAndTheListsColumnsWhole)
{
    // The scan folders, four levels down from the computer.
    Open(1);
    page->show();
    CFSTree* tree = page->Tree();
    ASSERT_EQ(tree->SelectedPath(), scans);
    // The panes follow the tree's names once the folders are listed.
    waitFor([&] { return tree->geometry().right() > 216; }, 2s);
    EXPECT_EQ(page->BackButton()->geometry(), QRect(QPoint(260, 550), QPoint(329, 589)));
    EXPECT_EQ(page->OpenButton()->geometry(), QRect(QPoint(400, 550), QPoint(469, 589)));
    const QRect t = tree->geometry(), l = page->List()->geometry();
    EXPECT_EQ(t.topLeft(), QPoint(20, 20));
    EXPECT_EQ(t.bottom(), 529);
    EXPECT_EQ(l.left(), t.right() + 4);
    EXPECT_EQ(l.right(), 779);
    EXPECT_EQ(l.bottom(), 529);
    // The splitter sits in the gap between tree and list.
    EXPECT_EQ(page->Splitter()->geometry().left(), t.right() + 1);

    // Each folder on the way, its text whole inside the tree.
    tree->horizontalScrollBar()->setValue(0);
    const QFontMetrics fm(tree->font());
    for (QTreeWidgetItem* item = tree->SelectedItem(); item; item = item->parent()) {
        SCOPED_TRACE(item->text(0).toStdString());
        const QRect cell = tree->visualItemRect(item);
        const int textEnd = cell.left() + tree->iconSize().width() + 8 + fm.horizontalAdvance(item->text(0));
        EXPECT_LE(textEnd, tree->viewport()->width());
    }
    // The list's three columns inside it, the type column no narrower than
    // its texts.
    QTreeWidget* list = page->List();
    int columns = 0;
    for (int i = 0; i < 3; ++i)
        columns += list->columnWidth(i);
    EXPECT_LE(columns, list->viewport()->width());
    EXPECT_EQ(list->columnWidth(0), 150);
    EXPECT_EQ(list->columnWidth(2), 105);
    EXPECT_GT(list->columnWidth(1), QFontMetrics(list->font()).horizontalAdvance(LangText(949)));
}

TEST_F(FileSelectionPageTest, StoredFolderIsShownAndTheSelectedOneStoredAgain)
{
    QDir().mkpath(setups + QStringLiteral("/Bay 3"));
    Touch(setups + QStringLiteral("/Bay 3/s.sab"));
    // Stored on the instrument with its own separators.
    StoreBaseFolder(0, QDir::toNativeSeparators(setups + QStringLiteral("/Bay 3")).replace(QLatin1Char('/'), QLatin1Char('\\')));
    Open(0);
    EXPECT_EQ(page->Tree()->SelectedPath(), setups + QStringLiteral("/Bay 3"));
    EXPECT_EQ(Column(page->List(), 0), QStringList{QStringLiteral("s.sab")});

    page->Tree()->setCurrentItem(page->Tree()->FindPath(setups, true));
    EXPECT_TRUE(page->List()->topLevelItemCount() == 0);
    page->DestroyWindow();
    page.reset();
    platform::RegKey key;
    ASSERT_TRUE(key.open(CDLG_FileSelection::RegistryKey(0)));
    QString stored;
    ASSERT_EQ(key.queryString(u"BaseFolder", stored), platform::RegStatus::Ok);
    EXPECT_EQ(stored, setups);
}

TEST_F(FileSelectionPageTest, VanishedStoredFolderLeavesTheRootSelectedAndNothingToOpen)
{
    StoreBaseFolder(1, setups + QStringLiteral("/Gone"));
    Open(1);
    EXPECT_EQ(page->Tree()->SelectedItem(), page->Tree()->RootItem());
    EXPECT_EQ(page->List()->topLevelItemCount(), 0);
    EXPECT_FALSE(page->OpenButton()->isEnabled());
    page->OnOpen();
    page->OnListDoubleClick();
    EXPECT_FALSE(page->Busy());
    EXPECT_TRUE(paths.isEmpty());
}

TEST_F(FileSelectionPageTest, DropsOfTwoFilesAreIgnoredAndAnotherKindIsRefused)
{
    Open(0);
    page->OnDropFiles({setups + QStringLiteral("/a.sab"), setups + QStringLiteral("/b.sab")});
    page->OnDropFiles({QString()});
    EXPECT_FALSE(page->Busy());
    EXPECT_EQ(page->PendingSetup(), nullptr);
    EXPECT_TRUE(main.log.isEmpty());

    BoxCatcher box;
    page->OnDropFiles({setups + QStringLiteral("/a.lxy")});
    ASSERT_TRUE(waitFor([&] { return box.seen; }));
    EXPECT_EQ(box.text, LangText(273));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_FALSE(page->Busy());
    EXPECT_TRUE(page->isEnabled());
    EXPECT_EQ(page->PendingSetup(), nullptr);
    EXPECT_TRUE(main.log.isEmpty());

    // A long dropped path is used whole.
    QString deep = setups;
    while (deep.size() < 300)
        deep += QStringLiteral("/a-rather-long-folder-name");
    page->OnDropFiles({deep + QStringLiteral("/t.SAB")});
    ReadEnds();
    EXPECT_EQ(main.log, QStringList{QStringLiteral("navigate 7 2")});
    CInstrumentSetup* setup = page->TakePendingSetup();
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->GetFilePath(true), deep + QStringLiteral("/t.SAB"));
    delete setup;
}

TEST_F(FileSelectionPageTest, KeysRefillOpenAndGoBack)
{
    Touch(scans + QStringLiteral("/a.lxy"));
    Open(1);
    EXPECT_EQ(page->List()->topLevelItemCount(), 1);
    Touch(scans + QStringLiteral("/b.lxy"));
    platform::SendMessage(page->GetSafeHwnd(), WM_KEYPAD_KEY, 5, 0);
    EXPECT_EQ(page->List()->topLevelItemCount(), 2);

    // Enter works only while OPEN is enabled.
    platform::SendMessage(page->GetSafeHwnd(), WM_KEYPAD_KEY, KEYPAD_ENTER, 0);
    EXPECT_TRUE(paths.isEmpty());
    Mark(QStringLiteral("b.lxy"));
    ASSERT_TRUE(page->OpenButton()->isEnabled());
    platform::SendMessage(page->GetSafeHwnd(), WM_KEYPAD_KEY, KEYPAD_ENTER, 0);
    EXPECT_EQ(paths, QStringList{scans + QStringLiteral("/b.lxy")});
    // Busy until that viewer shows: keys do nothing.
    ASSERT_TRUE(page->Busy());
    platform::SendMessage(page->GetSafeHwnd(), WM_KEYPAD_KEY, KEYPAD_ESC, 0);
    EXPECT_TRUE(main.log.isEmpty());
    ASSERT_TRUE(waitFor([&] { return !page->Busy(); }));

    // Esc is BACK: the viewer is asked to close, and BACK completes once it
    // has reported its end.
    platform::SendMessage(page->GetSafeHwnd(), WM_KEYPAD_KEY, KEYPAD_ESC, 0);
    ASSERT_TRUE(waitFor([&] { return !main.log.isEmpty(); }));
    EXPECT_EQ(main.log, QStringList{QStringLiteral("navigate 10 1")});
    EXPECT_EQ(main.liveAtNavigate, 0);
}

TEST_F(FileSelectionPageTest, EachOpenRunsAViewerAndBackClosesThemAllFirst)
{
    for (const char* name : {"a.lxy", "b.sxy", "C.LXY"})
        Touch(scans + QLatin1Char('/') + QLatin1String(name));
    Open(1);
    for (const char* name : {"a.lxy", "b.sxy", "C.LXY"}) {
        SCOPED_TRACE(name);
        Mark(QLatin1String(name));
        page->OnOpen();
        ASSERT_TRUE(page->Busy());
        EXPECT_FALSE(page->OpenButton()->isEnabled());
        // Another viewer's touch dialog showing does not end the wait.
        platform::SendMessage(page->GetSafeHwnd(), WM_PP_OPEN_DONE, 0, 0);
        EXPECT_TRUE(page->Busy());
        ASSERT_TRUE(waitFor([&] { return !page->Busy(); }));
    }
    // Each viewer got its own file; the upper-case one opens as well.
    EXPECT_EQ(paths, (QStringList{scans + QStringLiteral("/a.lxy"), scans + QStringLiteral("/b.sxy"),
                                  scans + QStringLiteral("/C.LXY")}));
    ASSERT_EQ(page->Viewers().size(), 3u);
    for (DWORD v : page->Viewers())
        EXPECT_TRUE(platform::IsWindow(static_cast<HWND>(v)));

    // The operator closes the second one: the page forgets it.
    const DWORD second = *std::next(page->Viewers().begin());
    platform::PostMessage(static_cast<HWND>(second), WM_CLOSE_WORKER);
    ASSERT_TRUE(waitFor([&] { return !platform::IsWindow(static_cast<HWND>(second)); }));
    platform::SendMessage(page->GetSafeHwnd(), WM_PP_THREAD_DONE, second, 0);
    EXPECT_EQ(page->Viewers().size(), 2u);
    platform::SendMessage(page->GetSafeHwnd(), WM_PP_THREAD_DONE, 12345, 0);   // unknown: ignored
    EXPECT_EQ(page->Viewers().size(), 2u);

    // BACK asks the viewers to close and completes, greyed meanwhile, once
    // the last has reported its end: nothing waits inside BACK.
    page->OnBack();
    EXPECT_TRUE(main.log.isEmpty());
    EXPECT_FALSE(page->isEnabled());
    ASSERT_TRUE(waitFor([&] { return !main.log.isEmpty(); }));
    EXPECT_EQ(main.log, QStringList{QStringLiteral("navigate 10 1")});
    EXPECT_EQ(main.liveAtNavigate, 0);
    EXPECT_TRUE(page->Viewers().empty());
}

TEST_F(FileSelectionPageTest, PostProcessingPagesOfTwoScansAtOnceEndWithTheFilePage)
{
    // The program's own post-processing pages on scans of both kinds.
    viewer = [](HWND host, const QString& path) { return CPPThread::Start(host, path); };
    QString error;
    ASSERT_TRUE(pptest::WriteTestScan(scans + QStringLiteral("/a.lxy"), 60, &error)) << qPrintable(error);
    ASSERT_TRUE(pptest::WriteTestScan(scans + QStringLiteral("/b.sxy"), 6, &error)) << qPrintable(error);
    Open(1);
    for (const char* name : {"a.lxy", "b.sxy"}) {
        SCOPED_TRACE(name);
        Mark(QLatin1String(name));
        page->OnOpen();
        ASSERT_TRUE(waitFor([&] { return !page->Busy(); }, 20s));
    }
    ASSERT_EQ(page->Viewers().size(), 2u);
    for (DWORD v : page->Viewers()) {
        auto* context = dynamic_cast<CPPThread*>(platform::FromHandle(static_cast<HWND>(v)));
        ASSERT_NE(context, nullptr);
        ASSERT_NE(context->Dialog(), nullptr);
        EXPECT_TRUE(context->Dialog()->Loaded());
        EXPECT_TRUE(context->Dialog()->isVisible());
    }

    // BACK: both pages end first and report it, then the page leaves.
    page->OnBack();
    ASSERT_TRUE(waitFor([&] { return !main.log.isEmpty(); }, 20s));
    EXPECT_EQ(main.log, QStringList{QStringLiteral("navigate 10 1")});
    EXPECT_EQ(main.liveAtNavigate, 0);
    EXPECT_TRUE(page->Viewers().empty());
}

// BACK while the post-processing page of one scan holds a defect list not
// saved: the other page ends, that one asks, and No keeps it. BACK is then
// given up at once: the file page is as before it (not greyed, OPEN and
// BACK work), and leaving the kept page later does not leave the file page;
// a second BACK asks again.
TEST_F(FileSelectionPageTest, BackRefusedByAPostProcessingPageGivesThePageBackAndIsNotDoneLater)
{
    viewer = [](HWND host, const QString& path) { return CPPThread::Start(host, path); };
    // View, Defects as RECALCULATE that finds a defect, and CLOSE.
    const auto savedDialog = postproc::DefectsDialog();
    postproc::DefectsDialog() = [](QWidget*, postproc::DefectsRequest& r) {
        auto record = std::make_unique<DefectRecord>();
        record->lengthEnd = record->widthEnd = record->depthEnd = 1;
        record->voxelCount = 1;
        r.list->Append(std::move(record));
        r.list->Renumber();
        return int(IDOK);
    };
    struct Restore
    {
        std::function<int(QWidget*, postproc::DefectsRequest&)> dialog;
        ~Restore() { postproc::DefectsDialog() = dialog; }
    } restore{savedDialog};
    QString error;
    ASSERT_TRUE(pptest::WriteTestScan(scans + QStringLiteral("/a.sxy"), 6, &error)) << qPrintable(error);
    ASSERT_TRUE(pptest::WriteTestScan(scans + QStringLiteral("/b.sxy"), 6, &error)) << qPrintable(error);
    Open(1);
    for (const char* name : {"a.sxy", "b.sxy"}) {
        Mark(QLatin1String(name));
        page->OnOpen();
        ASSERT_TRUE(waitFor([&] { return !page->Busy(); }, 20s));
    }
    ASSERT_EQ(page->Viewers().size(), 2u);
    const DWORD kept = page->Viewers().front();
    auto* context = dynamic_cast<CPPThread*>(platform::FromHandle(static_cast<HWND>(kept)));
    ASSERT_TRUE(context && context->Dialog());
    QPointer<CDLGT_CScanPP> pp = context->Dialog();
    platform::SendMessage(pp->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(postproc::IdDefects, 0), 0);
    ASSERT_EQ(pp->CScan()->viewState.defects.count(), 1);

    // The page's questions, answered as `answer` says once the other pages
    // asked have ended (what ends inside the box's loop goes while it runs).
    QStringList asked;
    QMessageBox::StandardButton answer = QMessageBox::No;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || page->Viewers().size() > 1)
            return;
        asked << box->text();
        box->button(answer)->click();
    });
    poll.start();
    const QString question = LangText(postproc::LeaveUnsavedDefectsText);
    auto givenBack = [&] {
        EXPECT_TRUE(page->isEnabled());
        EXPECT_TRUE(page->BackButton()->isEnabled());
        EXPECT_TRUE(page->OpenButton()->isEnabled());
        EXPECT_TRUE(main.log.isEmpty()) << "the file page left";
        EXPECT_TRUE(pp && pp->isVisible()) << "No did not keep the page";
    };

    page->OnBack();
    ASSERT_TRUE(waitFor([&] { return page->isEnabled(); }, 20s)) << "BACK not given up";
    EXPECT_EQ(asked, QStringList{question});
    EXPECT_TRUE(waitFor([&] { return page->Viewers() == std::list<DWORD>{kept}; }, 20s))
        << "the unchanged page did not end";
    givenBack();
    // The file page's keys work: Enter opens the marked scan again.
    platform::SendMessage(page->GetSafeHwnd(), WM_KEYPAD_KEY, KEYPAD_ENTER, 0);
    ASSERT_TRUE(waitFor([&] { return page->Viewers().size() == 2u && !page->Busy(); }, 20s));
    platform::PostThreadMessage(page->Viewers().back(), WM_CLOSE_WORKER);
    ASSERT_TRUE(waitFor([&] { return page->Viewers().size() == 1u; }, 20s));

    // A second BACK asks again.
    page->OnBack();
    ASSERT_TRUE(waitFor([&] { return asked.size() == 2 && page->isEnabled(); }, 20s));
    givenBack();

    // The kept page left by its operator: the file page stays.
    answer = QMessageBox::Yes;
    platform::SendMessage(pp->GetSafeHwnd(), WM_KEYPAD_KEY, KEYPAD_ESC, 0);
    ASSERT_TRUE(waitFor([&] { return page->Viewers().empty(); }, 20s));
    testsupport::pump(50ms);
    EXPECT_TRUE(main.log.isEmpty()) << "the refused BACK happened later";
    EXPECT_TRUE(page->isEnabled());
    EXPECT_EQ(g_windows.keyTargetWnd, page->GetSafeHwnd());
}

// A listed scan that is no file any more when OPEN comes (a named pipe
// put in its place): its page refuses it before opening it, the operator is
// told which file and why, and the file page is ready again.
TEST_F(FileSelectionPageTest, AScanThatIsNoFileAnyMoreIsToldAndThePageIsReadyAgain)
{
    viewer = [](HWND host, const QString& path) { return CPPThread::Start(host, path); };
    const QString path = scans + QStringLiteral("/a.sxy");
    Touch(path);
    Open(1);
    Mark(QStringLiteral("a.sxy"));
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    testsupport::PipeHangBreaker breaker(scans);
    BoxCatcher box;
    page->OnOpen();
    ASSERT_TRUE(waitFor([&] { return box.seen && !page->Busy() && page->Viewers().empty(); }, 20s));
    EXPECT_EQ(box.text, FileRefusalMessage(path, LoadUnreadable));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_TRUE(page->isEnabled());
    EXPECT_FALSE(breaker.Broke()) << "the load hung on the named pipe";
}

TEST_F(FileSelectionPageTest, BackWhileAViewerIsStillStartingWaitsForItWithoutHanging)
{
    Touch(scans + QStringLiteral("/a.lxy"));
    Open(1);
    Mark(QStringLiteral("a.lxy"));
    page->OnOpen();
    ASSERT_TRUE(page->Busy());   // the viewer has not shown yet
    page->OnBack();
    ASSERT_TRUE(waitFor([&] { return !main.log.isEmpty(); }, 20s));
    EXPECT_EQ(main.log, QStringList{QStringLiteral("navigate 10 1")});
    EXPECT_EQ(main.liveAtNavigate, 0);
    EXPECT_TRUE(page->Viewers().empty());
    testsupport::pump(50ms);   // nothing of that viewer turns up later
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible() && w->windowTitle() == QStringLiteral("TARVEN Kelmora - a.lxy"));
}

TEST_F(FileSelectionPageTest, ViewerClosedByTheOperatorReportsAndLeavesTheList)
{
    Touch(scans + QStringLiteral("/a.lxy"));
    Open(1);
    Mark(QStringLiteral("a.lxy"));
    page->OnListDoubleClick();
    ASSERT_TRUE(waitFor([&] { return !page->Busy(); }));
    ASSERT_EQ(page->Viewers().size(), 1u);
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeWindow());
    QWidget* viewerWindow = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == QStringLiteral("TARVEN Kelmora - a.lxy"))
            viewerWindow = w;
    ASSERT_NE(viewerWindow, nullptr);
    (void)dialog;
    qobject_cast<QDialog*>(viewerWindow)->done(IDOK);
    ASSERT_TRUE(waitFor([&] { return page->Viewers().empty(); }));
    EXPECT_EQ(g_windows.keyTargetWnd, page->GetSafeHwnd());
    EXPECT_TRUE(page->OpenButton()->isEnabled());
}

TEST_F(FileSelectionPageTest, ComingBackShowsTheFolderAsItIsWithTheMarksKept)
{
    for (const char* name : {"a.lxy", "c.lxy", "d.lxy"})
        Touch(scans + QLatin1Char('/') + QLatin1String(name));
    Open(1);
    Mark(QStringLiteral("d.lxy"));
    Mark(QStringLiteral("c.lxy"));
    page->List()->findItems(QStringLiteral("d.lxy"), Qt::MatchExactly, 0).first()->setSelected(true);
    g_windows.keyTargetWnd = 0;

    // Back on the main window (a touch beside a page of its own): a file
    // came, a marked one went; the page has the keys again.
    Touch(scans + QStringLiteral("/b.lxy"));
    ASSERT_TRUE(QFile::remove(scans + QStringLiteral("/d.lxy")));
    page->OnHostActivated();
    EXPECT_EQ(Column(page->List(), 0), (QStringList{"a.lxy", "b.lxy", "c.lxy"}));
    ASSERT_NE(page->List()->currentItem(), nullptr);
    EXPECT_EQ(page->List()->currentItem()->text(0), "c.lxy");
    ASSERT_EQ(page->List()->selectedItems().size(), 1);
    EXPECT_EQ(page->List()->selectedItems().first()->text(0), "c.lxy");
    EXPECT_TRUE(page->OpenButton()->isEnabled());
    EXPECT_EQ(g_windows.keyTargetWnd, page->GetSafeHwnd());
    // Nothing changed: the rows stay as they are.
    const QTreeWidgetItem* first = page->List()->topLevelItem(0);
    page->OnHostActivated();
    EXPECT_EQ(page->List()->topLevelItem(0), first);
    // A file rewritten under the same name shows its new date.
    Touch(scans + QStringLiteral("/a.lxy"), QDateTime(QDate(2020, 3, 4), QTime(5, 6)));
    page->OnHostActivated();
    EXPECT_EQ(page->List()->topLevelItem(0)->text(2), "04/03/2020  05:06");

    // A viewer that ends (it may have saved a scan): the same.
    page->OnOpen();
    ASSERT_TRUE(waitFor([&] { return !page->Busy(); }));
    ASSERT_EQ(page->Viewers().size(), 1u);
    Touch(scans + QStringLiteral("/e.lxy"));
    const DWORD viewer = page->Viewers().front();
    platform::PostMessage(static_cast<HWND>(viewer), WM_CLOSE_WORKER);
    ASSERT_TRUE(waitFor([&] { return !platform::IsWindow(static_cast<HWND>(viewer)); }));
    platform::SendMessage(page->GetSafeHwnd(), WM_PP_THREAD_DONE, viewer, 0);
    EXPECT_EQ(Column(page->List(), 0), (QStringList{"a.lxy", "b.lxy", "c.lxy", "e.lxy"}));
    EXPECT_EQ(page->List()->currentItem()->text(0), "c.lxy");
}

TEST_F(FileSelectionPageTest, OfficeSettingsAreOfferedInPostProcessingOnAPcOnly)
{
    struct Case
    {
        int mode;
        int model;
        bool offered;
    };
    for (const Case& c : {Case{1, -1, true}, Case{0, -1, false}, Case{1, 0, false}}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", model " << c.model);
        g_program.instrumentModel = c.model;
        Open(c.mode);
        g_program.instrumentModel = -1;
        ASSERT_EQ(page->SettingsButton() != nullptr, c.offered);
        if (c.offered) {
            g_windows.keyTargetWnd = 0;
            platform::SendMessage(page->GetSafeHwnd(), WM_COMMAND, CDLG_FileSelection::IDC_PP_SETTINGS, 0);
            EXPECT_EQ(officeSettingsRuns, 1);
            EXPECT_EQ(g_windows.keyTargetWnd, page->GetSafeHwnd());
        }
        page->DestroyWindow();
        page.reset();
    }
}

TEST_F(FileSelectionPageTest, BackOnlineStopsDisconnectsAndLeaves)
{
    Open(0);
    g_link.instrumentMode = 2;
    page->OnBack();   // no command connection: nothing to stop, nothing breaks
    EXPECT_EQ(g_link.instrumentMode, 0);
    EXPECT_EQ(main.log, (QStringList{QStringLiteral("disconnect"), QStringLiteral("navigate 7 1")}));
}

// The online open against the simulated instrument.
class OnlineOpenTest : public FileSelectionPageTest
{
protected:
    void Connect(const QStringList& options)
    {
        sim = std::make_unique<linktest::SimProcess>(options);
        ASSERT_TRUE(sim->Start());
        link = linktest::ConnectToSim(*sim, [this] { return standIn.GetSafeHwnd(); });
        g_windows.dataWnd = standIn.GetSafeHwnd();
        ASSERT_TRUE(waitFor([&] { return standIn.Count(WM_INSTRUMENT_EVENT) == 1; }))
            << sim->lines().join(QLatin1Char('\n')).toStdString();
        Touch(setups + QStringLiteral("/s.sab"));
        Touch(setups + QStringLiteral("/t.sad"));
        StoreBaseFolder(0, setups);
    }
    linktest::TestDataWindow standIn;
    std::unique_ptr<linktest::SimProcess> sim;
};

TEST_F(OnlineOpenTest, SabGoesOnAtOnceAndSadAfterTheCalibratedStart)
{
    Connect({});
    Open(0);
    const int linesBefore = int(sim->lines().size());
    Mark(QStringLiteral("s.sab"));
    page->OnOpen();
    ReadEnds();
    EXPECT_EQ(main.log, QStringList{QStringLiteral("navigate 7 2")});
    CInstrumentSetup* setup = page->TakePendingSetup();
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->GetType(), CInstrumentSetup::TypeKrt);
    EXPECT_EQ(setup->probeCalibration, 28);
    EXPECT_EQ(setup->GetFilePath(true), setups + QStringLiteral("/s.sab"));
    delete setup;
    // The new setup sends its settings, but nothing starts or stops the
    // instrument.
    testsupport::pump(200ms);
    for (const QString& line : sim->lines().mid(linesBefore)) {
        for (const char* start : {"rx 0x1031", "rx 0x1032", "rx 0x1009", "start "})
            EXPECT_FALSE(line.startsWith(QLatin1String(start))) << qPrintable(line);
    }

    page->DestroyWindow();
    main.log.clear();
    Open(0);
    Mark(QStringLiteral("t.sad"));
    page->OnOpen();
    ReadEnds();
    EXPECT_FALSE(page->isEnabled());
    EXPECT_TRUE(main.log.isEmpty());
    ASSERT_TRUE(waitFor([&] { return !main.log.isEmpty(); }, 10s)) << sim->lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(main.log, QStringList{QStringLiteral("navigate 7 2")});
    EXPECT_EQ(sim->linesStartingWith(QStringLiteral("start ")), QStringList{QStringLiteral("start mode=2 probe=8 calib=ok")});
    ASSERT_TRUE(sim->waitForLines(QStringLiteral("rx 0x1009"), 1));
    // Asked for the calibration of probe 8, started with it, then stopped.
    const QStringList lines = sim->lines();
    auto first = [&](const char* prefix) {
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith(QLatin1String(prefix)))
                return i;
        return -1;
    };
    EXPECT_GE(first("rx 0x1031 1 "), 0);
    EXPECT_LT(first("rx 0x1031 1 "), first("start "));
    EXPECT_LT(first("start "), first("rx 0x1009 2 "));
    EXPECT_EQ(g_link.instrumentMode, 0);
    EXPECT_EQ(g_link.acqMode, 0);
    setup = page->TakePendingSetup();
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->GetType(), CInstrumentSetup::TypeKrtLinear);
    EXPECT_EQ(setup->probeCalibration, 8);
    delete setup;
}

// An online OPEN reads the file before the live page is made: a file that
// is refused by its first bytes or its size is told here, at once, and no
// live page comes nor is the instrument asked; the page is ready again.
TEST_F(OnlineOpenTest, AFileRefusedByItsHeadIsToldOnThisPageAndNoLivePageComes)
{
    Connect({});
    const QString big8 = setups + QStringLiteral("/BIG8.sab");
    ASSERT_TRUE(testsupport::MakeSparseFile(big8, qint64(8) << 30));
    const QString newer = setups + QStringLiteral("/newer.sab");
    {
        QFile f(newer);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("XVERDELKRT\x0b\x00\x00\x00\x00\x00", 16));
        f.write(QByteArray(100, '\0'));
    }
    Open(0);
    page->readFile = [](const QString& path, bscan::BScanFile::Kind kind, const std::atomic<bool>& left) {
        return bscan::BScanFile::ReadFile(path, kind, &left);
    };
    const int linesBefore = int(sim->lines().size());
    for (const auto& [name, code] : {std::pair{QStringLiteral("BIG8.sab"), int(LoadOtherKind)},
                                     std::pair{QStringLiteral("newer.sab"), int(LoadNewerVersion)}}) {
        SCOPED_TRACE(qPrintable(name));
        BoxCatcher box;
        Mark(name);
        page->OnOpen();
        ASSERT_TRUE(waitFor([&] { return box.seen; }, 20s));
        EXPECT_EQ(box.text, FileRefusalMessage(setups + u'/' + name, code));
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_FALSE(page->Busy());
        EXPECT_FALSE(page->Reading());
        EXPECT_TRUE(page->isEnabled());
        EXPECT_EQ(page->PendingSetup(), nullptr);
        EXPECT_TRUE(main.log.isEmpty());
    }
    for (const QString& line : sim->lines().mid(linesBefore))
        EXPECT_FALSE(line.startsWith(QLatin1String("start "))) << qPrintable(line);
}

TEST_F(OnlineOpenTest, RefusedStartShowsItsTextWithTheProductNameAndDropsTheSetup)
{
    // A language whose refusal text names the product.
    QStringList errors;
    app::LanguageSource en;
    ASSERT_TRUE(app::readLanguageFolder(qEnvironmentVariable("KELMORA_SOURCE_DIR") + QStringLiteral("/resources/lang/en"), en, errors));
    en.texts[938] = QStringLiteral("Kelmora refused: restart the Kelmora.");
    ASSERT_NE(g_langDb.LoadLanguageData(app::buildLanguageFile({en}, &errors)), 0);

    Connect({QStringLiteral("--refuse-start")});
    Open(0);
    Mark(QStringLiteral("t.sad"));
    BoxCatcher box;
    page->OnOpen();
    ASSERT_TRUE(waitFor([&] { return box.seen; }));
    EXPECT_EQ(box.text, QStringLiteral("%1 refused: restart the %1.").arg(LangText(652)));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(page->PendingSetup(), nullptr);
    EXPECT_FALSE(page->Busy());
    EXPECT_TRUE(page->isEnabled());
    EXPECT_TRUE(main.log.isEmpty());
}

TEST_F(OnlineOpenTest, SilentStartEndsWithTheNoAnswerText)
{
    Connect({QStringLiteral("--silent-start")});
    Open(0, 400);
    Mark(QStringLiteral("t.sad"));
    BoxCatcher box;
    page->OnOpen();
    ASSERT_TRUE(waitFor([&] { return box.seen; }));
    EXPECT_EQ(box.text, LangText(939) + QLatin1Char('\n') + QString::fromLatin1(SupportPageAddress));
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(page->PendingSetup(), nullptr);
    EXPECT_TRUE(page->isEnabled());
    EXPECT_TRUE(main.log.isEmpty());
    // A late answer finds nothing waiting.
    platform::SendMessage(page->GetSafeHwnd(), WM_INSTRUMENT_EVENT, 0, 0);
    EXPECT_TRUE(main.log.isEmpty());
}

} // namespace
