// The post-processing page on a scan written by the program's own C-scan
// file writer: its context's start and end, the load and its errors, the
// menu marks of the commands, and a save that reopens as it was.

#include "TestScanFile.h"

#include "common/FileRefusal.h"
#include "common/Globals.h"
#include "platform/Folders.h"
#include "cscan/ScanRecorder.h"
#include "platform/MessageWindow.h"
#include "platform/Messages.h"
#include "platform/RegKey.h"
#include "postproc/CDLG_CScanPPDelayKRT.h"
#include "defects/DefectRecord.h"
#include "defectsui/CDLG_DefectsView.h"
#include "views/CCTL_DefectsView.h"
#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTableWidget>
#include <QPointer>
#include <QTimer>
#include <QtEndian>
#include "postproc/CPPThread.h"
#include "support/BoxCatcher.h"
#include "support/DrawnText.h"
#include "support/HeldFrameBlock.h"
#include "support/NonRegularFiles.h"
#include "support/TestSupport.h"
#include "ui/CDLG_ScanSaveType.h"
#include "ui/CFileDialogEx.h"
#include "ui/CMyMenuBar.h"
#include "ui/CProgressDlg.h"
#include "ui/PageEnd.h"
#include "views/CCTLT_BScan.h"
#include "views/CCTLT_CScan.h"
#include "views/CDLG_3DView.h"
#include "cscan/CScanTools.h"

#include "common/CLDBReader.h"
#include "common/LanguageFileWriter.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CPulrec.h"
#include "bscan/BScanFile.h"
#include "bscan/BScanViewState.h"
#include "bscan/KrtShotBuffers.h"
#include "setup/CShotsManager.h"
#include "ui/CDynMenu.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QRadioButton>
#include <QFile>
#include <QScreen>
#include <QGroupBox>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QLabel>
#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace postproc;

// What a box said, readable in a failure.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// The file page as the contexts see it: what they report, in order.
class Host : public QWidget, public platform::MessageWindow
{
public:
    Host()
    {
        OnMessage(WM_PP_OPEN_DONE, [this](WPARAM id, LPARAM) {
            log.push_back({WM_PP_OPEN_DONE, DWORD(id)});
            return LRESULT(0);
        });
        OnMessage(WM_PP_QUIT_KEPT, [this](WPARAM id, LPARAM) {
            log.push_back({WM_PP_QUIT_KEPT, DWORD(id)});
            return LRESULT(0);
        });
        OnMessage(WM_PP_THREAD_DONE, [this](WPARAM id, LPARAM) {
            log.push_back({WM_PP_THREAD_DONE, DWORD(id)});
            if (platform::IsWindow(static_cast<HWND>(id)))
                doneWhileLive.push_back(DWORD(id));
            return LRESULT(0);
        });
    }
    bool has(UINT message, DWORD id) const
    {
        return std::find(log.begin(), log.end(), std::pair<UINT, DWORD>{message, id}) != log.end();
    }
    std::vector<std::pair<UINT, DWORD>> log;
    // The contexts that told of their end while they still stood.
    std::vector<DWORD> doneWhileLive;
};

// Answers every message box that shows, while it lives, with `button`, and
// keeps their texts.
struct BoxAnswers
{
    QMessageBox::StandardButton button = QMessageBox::No;
    QStringList texts;
    QTimer poll;
    BoxAnswers()
    {
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            texts << box->text();
            if (QAbstractButton* b = box->button(button))
                b->click();
            else
                box->reject();
        });
        poll.start();
    }
};

class PPPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QStringList errors;
        app::LanguageSource en;
        ASSERT_TRUE(app::readLanguageFolder(
            qEnvironmentVariable("KELMORA_SOURCE_DIR") + QStringLiteral("/resources/lang/en"), en, errors));
        ASSERT_NE(g_langDb.LoadLanguageData(app::buildLanguageFile({en}, &errors)), 0);
        g_folders.dataFolder = dir.path() + QStringLiteral("/data");
        sxy = dir.filePath(QStringLiteral("scan.sxy"));
        QString error;
        ASSERT_TRUE(pptest::WriteTestScan(sxy, 6, &error)) << qPrintable(error);
    }
    void TearDown() override
    {
        // A page left with its defect list changed asks: it goes.
        BoxAnswers leave;
        leave.button = QMessageBox::Yes;
        for (DWORD id : started)
            if (platform::IsWindow(static_cast<HWND>(id)))
                platform::PostThreadMessage(id, WM_CLOSE_WORKER);
        testsupport::waitFor([&] {
            return std::none_of(started.begin(), started.end(),
                                [](DWORD id) { return platform::IsWindow(static_cast<HWND>(id)); });
        }, 10s);
        g_windows.keyTargetWnd = 0;
        g_windows.dataWnd = 0;
        g_langDb.Clear();
    }
    DWORD start(const QString& path)
    {
        const DWORD id = CPPThread::Start(host.GetSafeHwnd(), path);
        started.push_back(id);
        return id;
    }
    CDLGT_CScanPP* pageOf(DWORD id)
    {
        auto* context = dynamic_cast<CPPThread*>(platform::FromHandle(static_cast<HWND>(id)));
        return context ? context->Dialog() : nullptr;
    }
    CDLGT_CScanPP* open(const QString& path)
    {
        const DWORD id = start(path);
        EXPECT_TRUE(testsupport::waitFor([&] { return host.has(WM_PP_OPEN_DONE, id); }, 20s));
        CDLGT_CScanPP* page = pageOf(id);
        EXPECT_TRUE(page && page->Loaded());
        return page;
    }
    int checkedInGroup(CDLGT_CScanPP* page, const std::array<int, 7>& group)
    {
        int n = 0;
        for (int m : group)
            if (m >= 0 && page->Item(m) && page->Item(m)->checked)
                ++n;
        return n;
    }
    void expectOneMarkPerGroup(CDLGT_CScanPP* page)
    {
        for (const auto& group : ExclusiveGroups())
            EXPECT_EQ(checkedInGroup(page, group), 1) << group[0];
    }
    // The top view's palette index at the reflector's row and column.
    static int reflectorPixel(CDLGT_CScanPP* page)
    {
        cscan::ScanRecorder* rec = page->CScan()->Recorder();
        int begin = 0, end = 0;
        rec->RowPixels(pptest::TestScan::ReflectorRow, begin, end);
        const cscan::ScanImages& im = rec->Images();
        const int column = pptest::TestScan::ReflectorColumn;
        const int y = column == 0 ? 0 : im.columnEnds[std::size_t(column - 1)];
        return im.amplitude[std::size_t(y) * std::size_t(im.stride) + std::size_t(begin)];
    }

    QTemporaryDir dir;
    QString sxy;
    Host host;
    std::vector<DWORD> started;
};

} // namespace

TEST_F(PPPageTest, ScanOpensWithItsViewsMenuAndMarksAtTheCornerOfThePcScreen)
{
    CDLGT_CScanPP* page = open(sxy);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isVisible());
    // Asked for at (10, 10) with 1024 x 768: on the test's screen, narrower
    // than that and high enough, the window spans the screen's width, frame
    // included, and stands at 10 with its 768; its least size is that size.
    const QRect available = page->screen()->availableGeometry();
    ASSERT_TRUE(available.width() < 1024 && available.height() >= 800)
        << available.width() << " x " << available.height();
    EXPECT_EQ(page->frameGeometry().left(), available.left());
    EXPECT_EQ(page->frameGeometry().width(), available.width());
    EXPECT_EQ(page->geometry().y(), 10);
    EXPECT_EQ(page->height(), 768);
    EXPECT_EQ(page->minimumSize(), page->size());
    EXPECT_EQ(page->windowTitle().section(QStringLiteral(" - "), -1), QStringLiteral("scan.sxy"));
    EXPECT_EQ(g_windows.dataWnd, page->GetSafeHwnd());

    // The reflector's cell holds its colour in the volume and the top view.
    const ScanVolume& v = page->Volume();
    ASSERT_EQ(v.rows, pptest::TestScan::Rows);
    EXPECT_EQ(v.Cell(pptest::TestScan::ReflectorRow, pptest::TestScan::ReflectorColumn,
                     pptest::TestScan::ReflectorDepth),
              pptest::TestScan::ReflectorIndex);
    EXPECT_EQ(reflectorPixel(page), pptest::TestScan::ReflectorIndex);
    // The view shows that colour in the top view over the reflector's row,
    // and in the end view and strip beside and below it.
    {
        CCTLT_CScan* view = page->CScan();
        const QImage& front = view->FrontLayer();
        const QRgb colour = view->AmplitudeTable()[pptest::TestScan::ReflectorIndex] | 0xFF000000u;
        const cscan::CScanLayout& l = view->Layout();
        int begin = 0, end = 0;
        view->Recorder()->RowPixels(pptest::TestScan::ReflectorRow, begin, end);
        int inTopRow = 0, inTopElsewhere = 0, outsideTop = 0;
        for (int y = 0; y < front.height(); ++y)
            for (int x = 0; x < front.width(); ++x) {
                if ((front.pixel(x, y) | 0xFF000000u) != colour)
                    continue;
                const bool top = x >= l.L && x < l.R && y >= l.T && y < l.B;
                const bool row = x >= l.L + begin - view->ScrollX && x < l.L + end - view->ScrollX;
                if (top)
                    ++(row ? inTopRow : inTopElsewhere);
                else
                    ++outsideTop;
            }
        EXPECT_GT(inTopRow, 0);
        EXPECT_EQ(inTopElsewhere, 0);
        EXPECT_GT(outsideTop, 0);   // end view and strip
    }

    // All 55 items have their place; ROI is offered on a scan recorded
    // without a region of interest.
    for (int i = 0; i < MenuItemCount; ++i)
        EXPECT_NE(page->Item(i), nullptr) << i;
    EXPECT_FALSE(page->Item(MiExport)->visible);
    EXPECT_TRUE(page->Item(MiRoi)->enabled);
    EXPECT_TRUE(page->Item(Mi3DFull)->enabled);   // 10 mm: under 550
    EXPECT_TRUE(page->Item(Mi3DView)->enabled);
    EXPECT_TRUE(page->Item(Mi3DSegment)->enabled);
    EXPECT_TRUE(page->Item(MiSave)->enabled);
    expectOneMarkPerGroup(page);
    EXPECT_NE(page->FitToScreen()->checkState(), Qt::PartiallyChecked);
    EXPECT_TRUE(page->Amplitude()->isChecked());   // no stored "Amplitude"
    EXPECT_FALSE(page->ProfDisp()->isVisible());
    EXPECT_TRUE(page->Thickness()->isEnabled());    // incidence 0

    // Commands keep one mark per group.
    page->OnSkip(3);
    EXPECT_EQ(page->SkipFilter(), 3);
    EXPECT_EQ(page->CScanSkipValue(), 3);
    EXPECT_TRUE(page->Item(MiSkip15)->checked);
    expectOneMarkPerGroup(page);
    page->OnShowAllSkips();
    EXPECT_EQ(page->SkipFilter(), 0);
    EXPECT_EQ(page->CScanSkipValue(), -1);
    page->OnProfileLX();
    EXPECT_TRUE(page->ProfDisp()->isVisible());
    page->OnProfileY();
    EXPECT_FALSE(page->Distance()->isEnabled());
    page->OnProfileOff();
    EXPECT_TRUE(page->Distance()->isEnabled());
    page->OnProfileOff();   // already off: nothing changes
    page->OnFilterOff();    // OFF already checked: nothing changes
    page->OnMarkCScanOn();
    page->OnMarkBScanOn();
    page->OnMarkBScanOff();
    expectOneMarkPerGroup(page);
    EXPECT_EQ(page->FilterDisplay()->text(), LangText(78));

    // Measurements: the X pair's list entry, its lines emptied.
    page->OnMeasure(1);
    EXPECT_EQ(page->ListMenu()->selected, 1);
    EXPECT_EQ(page->Readouts()[1], (QStringList{QString(), QString(), QString()}));
}

TEST_F(PPPageTest, TwoPagesAtOnceAndTheOperatorsCloseReports)
{
    const QString lxy = dir.filePath(QStringLiteral("line.LXY"));
    QString error;
    ASSERT_TRUE(pptest::WriteTestScan(lxy, 60, &error)) << qPrintable(error);
    CDLGT_CScanPP* a = open(sxy);
    CDLGT_CScanPP* b = open(lxy);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->Setup()->GetType(), 6);
    EXPECT_EQ(b->Setup()->GetType(), 60);
    EXPECT_TRUE(a->isVisible() && b->isVisible());

    // The operator closes the first: it reports and its context ends; the
    // second goes on and still names itself as the data window.
    const DWORD first = started[0];
    ASSERT_TRUE(a->Item(MiExit)->enabled);
    ASSERT_TRUE(a->isEnabled());
    platform::SendMessage(a->GetSafeHwnd(), WM_KEYPAD_KEY, KEYPAD_ESC, 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return host.has(WM_PP_THREAD_DONE, first); }, 5s));
    EXPECT_TRUE(testsupport::waitFor([&] { return !platform::IsWindow(static_cast<HWND>(first)); }, 5s));
    EXPECT_EQ(g_windows.dataWnd, b->GetSafeHwnd());

    // A quit ends the other; the host hears of it only once it is gone.
    const DWORD second = started[1];
    platform::PostThreadMessage(second, WM_CLOSE_WORKER);
    ASSERT_TRUE(testsupport::waitFor([&] { return !platform::IsWindow(static_cast<HWND>(second)); }, 5s));
    testsupport::pump(std::chrono::milliseconds(0));
    EXPECT_TRUE(std::find(host.doneWhileLive.begin(), host.doneWhileLive.end(), second) == host.doneWhileLive.end());
    EXPECT_EQ(g_windows.dataWnd, HWND(0));
}

namespace {

// Files a scan page cannot take, made from a good scan: cut at several
// lengths, of another kind, of a newer version, text; and names that lead
// to no file (a named pipe nobody writes to, a folder, a device, a socket);
// with what the operator is told of each.
struct BadScan
{
    QString path;
    int code;
};

// Runs `drive` on the file dialog the command opens.
template <class F>
void whenOpenDialog(F drive)
{
    testsupport::whenModalOpen<QFileDialog>(drive);
}

// The progress windows shown now.
std::vector<CProgressDlg*> shownProgress()
{
    std::vector<CProgressDlg*> shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<CProgressDlg*>(w); d && d->isVisible())
            shown.push_back(d);
    return shown;
}

std::vector<BadScan> badScans(const QString& good, const QString& folder)
{
    QFile f(good);
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    QByteArray newer = bytes;
    newer[10] = 3;
    // A B-scan setup's header (its version 10 is above the scan's 2).
    const QByteArray bscanSetup = QByteArray("XVERDELKRT\x0a\x00", 12) + bytes.mid(12, 400);
    const struct { const char* name; QByteArray data; int code; } files[] = {
        {"bad.sxy", QByteArray("just some text\n"), LoadOtherKind},
        {"EMPTY.sxy", QByteArray(), LoadEmpty},
        {"first100.sxy", bytes.left(100), LoadDamaged},
        {"half.sxy", bytes.left(bytes.size() / 2), LoadDamaged},
        {"viewblockcut.sxy", bytes.left(bytes.size() - 10), LoadDamaged},
        {"bscan setup.sxy", bscanSetup, LoadOtherKind},
        {"newer.sxy", newer, LoadNewerVersion},
    };
    std::vector<BadScan> out;
    for (const auto& file : files) {
        const QString path = folder + u'/' + QString::fromLatin1(file.name);
        QFile w(path);
        w.open(QIODevice::WriteOnly);
        w.write(file.data);
        out.push_back({path, file.code});
    }
    for (const testsupport::NonRegularName& name : testsupport::MakeNonRegularNames(folder, QStringLiteral("sxy")))
        out.push_back({name.path, LoadUnreadable});
    // Larger than any scan (sparse): refused by its size before it is read.
    const QString big = folder + QStringLiteral("/BIG.sxy");
    EXPECT_TRUE(testsupport::MakeSparseFile(big, qint64(64) << 30));
    out.push_back({big, LoadTooLarge});
    return out;
}

} // namespace

// The page opened with a file it cannot show (the C-scan page's OPEN): the
// operator is told which file and why, and the page ends without showing.
TEST_F(PPPageTest, FilesThatDoNotOpenAreToldAndNoPageComes)
{
    // Not a scan's extension: no page, both messages.
    const DWORD other = start(dir.filePath(QStringLiteral("lxy.dat")));
    ASSERT_TRUE(testsupport::waitFor([&] { return host.has(WM_PP_THREAD_DONE, other); }, 5s));
    EXPECT_TRUE(host.has(WM_PP_OPEN_DONE, other));

    const std::vector<BadScan> bad = badScans(sxy, dir.path());
    testsupport::PipeHangBreaker breaker(dir.path());
    for (const BadScan& file : bad) {
        SCOPED_TRACE(qPrintable(file.path));
        testsupport::BoxCatcher box;
        std::size_t progressUnderBox = 0;
        box.whileShown = [&] { progressUnderBox = shownProgress().size(); };
        const DWORD id = start(file.path);
        ASSERT_TRUE(testsupport::waitFor([&] { return host.has(WM_PP_THREAD_DONE, id); }, 10s));
        EXPECT_TRUE(box.seen);
        EXPECT_EQ(box.text, FileRefusalMessage(file.path, file.code));
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(progressUnderBox, 0u) << "the load's progress window stood under its box";
        EXPECT_TRUE(host.has(WM_PP_OPEN_DONE, id));
        // Nothing the load posted brings its window back.
        testsupport::pump(20ms);
        EXPECT_TRUE(shownProgress().empty());
    }
    EXPECT_FALSE(breaker.Broke()) << "a load hung on the named pipe";
}

// File, OPEN on the page of a file it cannot show: told which file and
// why, and the page stays with the scan it showed; a good file then opens,
// and EXIT ends the page.
TEST_F(PPPageTest, OpenOfAFileThatCannotBeShownKeepsThePageAndItsScan)
{
    QPointer<CDLGT_CScanPP> page = open(sxy);
    ASSERT_TRUE(page);
    const QString title = page->windowTitle();
    const std::vector<std::uint8_t> cells = page->Volume().cells;
    const int pixel = reflectorPixel(page);
    auto choose = [](const QString& path) {
        whenOpenDialog([path](QFileDialog& d) { testsupport::chooseInFileDialog(d, path); });
    };
    const std::vector<BadScan> bad = badScans(sxy, dir.path());
    testsupport::PipeHangBreaker breaker(dir.path());
    for (const BadScan& file : bad) {
        // A file dialog goes into a folder rather than choosing it.
        if (QFileInfo(file.path).isDir())
            continue;
        SCOPED_TRACE(qPrintable(file.path));
        testsupport::BoxCatcher box;
        choose(file.path);
        page->OnOpen();
        ASSERT_TRUE(testsupport::waitFor([&] { return box.seen; }, 10s));
        EXPECT_EQ(box.text, FileRefusalMessage(file.path, file.code));
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        // Whatever the load posted has run: the page is still there.
        testsupport::pump(100ms);
        ASSERT_TRUE(page);
        EXPECT_TRUE(page->isVisible());
        EXPECT_TRUE(page->Loaded());
        EXPECT_TRUE(page->CScan()->isEnabled());
        EXPECT_EQ(page->windowTitle(), title);
        EXPECT_EQ(page->Volume().cells, cells);
        EXPECT_EQ(reflectorPixel(page), pixel);
    }
    const QString again = dir.filePath(QStringLiteral("again.sxy"));
    ASSERT_TRUE(QFile::copy(sxy, again));
    choose(again);
    page->OnOpen();
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return page && page->windowTitle().endsWith(QStringLiteral("again.sxy")); }, 10s));
    EXPECT_EQ(page->Volume().cells, cells);
    EXPECT_FALSE(breaker.Broke()) << "a load hung on the named pipe";

    const DWORD id = started.back();
    platform::SendMessage(page->GetSafeHwnd(), WM_KEYPAD_KEY, KEYPAD_ESC, 0);
    EXPECT_TRUE(testsupport::waitFor([&] { return !page && !platform::IsWindow(static_cast<HWND>(id)); }, 10s));
    EXPECT_TRUE(host.has(WM_PP_THREAD_DONE, id));
}

// A load's progress window is a window of the one the operator started the
// load from, so that it stands over that window: the file page's (the host
// here) for the page's first load, before the page shows, the page's own
// for its OPEN. It is gone before the box that tells a load was refused,
// and once a scan shows.
TEST_F(PPPageTest, ALoadsProgressIsAWindowOfWhereTheLoadBeganAndGoesBeforeItsBox)
{
    host.show();
    // Damaged: one more frame in the slots' flags than its frames hold (the
    // load fails once it has read them); cut short in its view block, after
    // them.
    const QString damaged = dir.filePath(QStringLiteral("damaged.sxy"));
    const QString cut = dir.filePath(QStringLiteral("cut.sxy"));
    const QString again = dir.filePath(QStringLiteral("again.sxy"));
    ASSERT_TRUE(QFile::copy(sxy, again));
    {
        QFile whole(sxy);
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        const QByteArray bytes = whole.readAll();
        // The flags (present, copied) of the 20 slots (10 rows of two probe
        // lines) stand before the frames' compressed item and its size.
        constexpr int Slots = pptest::TestScan::Rows * 2;
        QByteArray spoilt = bytes;
        const qsizetype item = bytes.indexOf(QByteArray("PK\x01\x02", 4));
        ASSERT_GT(item, 4 + Slots * 8);
        char* flags = spoilt.data() + item - 4 - Slots * 8;
        int absent = 0;
        while (absent < Slots && qFromLittleEndian<std::int32_t>(flags + absent * 8) != 0)
            ++absent;
        ASSERT_LT(absent, Slots);
        qToLittleEndian<std::int32_t>(1, flags + absent * 8);
        QFile d(damaged);
        ASSERT_TRUE(d.open(QIODevice::WriteOnly));
        ASSERT_EQ(d.write(spoilt), spoilt.size());
        QFile part(cut);
        ASSERT_TRUE(part.open(QIODevice::WriteOnly));
        ASSERT_EQ(part.write(bytes.left(bytes.size() - 10)), bytes.size() - 10);
    }
    QPointer<CDLGT_CScanPP> page;
    // Each load held at its frames until its window has been looked at.
    auto load = [&](const QString& path, bool refused, const std::function<void(testsupport::HeldFrameBlock&)>& begin,
                    QWidget* owner) {
        SCOPED_TRACE(qPrintable(path));
        testsupport::HeldFrameBlock held;
        testsupport::BoxCatcher box;
        std::size_t progressUnderBox = 0;
        box.whileShown = [&] { progressUnderBox = shownProgress().size(); };
        begin(held);
        ASSERT_TRUE(testsupport::waitFor([&] { return held.Waiting() && shownProgress().size() == 1; }, 10s))
            << "no progress window while the load is under way";
        EXPECT_EQ(shownProgress().front()->parentWidget(), owner);
        held.Release();
        if (refused) {
            ASSERT_TRUE(testsupport::waitFor([&] { return box.seen; }, 10s));
            EXPECT_EQ(box.text, FileRefusalMessage(path, LoadDamaged));
            EXPECT_EQ(progressUnderBox, 0u) << "the load's progress window stood under its box";
        } else {
            ASSERT_TRUE(testsupport::waitFor([&] {
                if (!page)
                    page = pageOf(started.back());
                return page && page->Loaded() && page->windowTitle().endsWith(QFileInfo(path).fileName());
            }, 10s));
            EXPECT_TRUE(page->isVisible());
        }
        EXPECT_TRUE(testsupport::waitFor([&] { return shownProgress().empty(); }, 5s));
    };
    auto first = [&](const QString& path) {
        return [&, path](testsupport::HeldFrameBlock& held) {
            started.push_back(CPPThread::Start(host.GetSafeHwnd(), path, {platform::LaunchThread, held.Allocator()}));
        };
    };
    auto open = [&](const QString& path) {
        return [&, path](testsupport::HeldFrameBlock& held) {
            auto* krt = dynamic_cast<CDLG_CScanPPDelayKRT*>(page.data());
            ASSERT_NE(krt, nullptr);
            krt->loadResources.frameBlock = held.Allocator();
            whenOpenDialog([path](QFileDialog& d) { testsupport::chooseInFileDialog(d, path); });
            page->OnOpen();
        };
    };
    for (const QString& refused : {damaged, cut})
        ASSERT_NO_FATAL_FAILURE(load(refused, true, first(refused), &host));
    ASSERT_NO_FATAL_FAILURE(load(sxy, false, first(sxy), &host));
    ASSERT_TRUE(page);
    for (const QString& refused : {damaged, cut})
        ASSERT_NO_FATAL_FAILURE(load(refused, true, open(refused), page));
    ASSERT_NO_FATAL_FAILURE(load(again, false, open(again), page));
}

// A load that does not end (a file system that stopped answering) holds
// nothing up: EXIT, or the owner's quit, ends the page and its context at
// once; the load, left behind, frees what it read when it ends.
TEST_F(PPPageTest, EndingThePageNeverWaitsForItsLoad)
{
    const QString again = dir.filePath(QStringLiteral("again.sxy"));
    ASSERT_TRUE(QFile::copy(sxy, again));
    const struct { const char* how; std::function<void(CDLGT_CScanPP*, DWORD)> end; } ends[] = {
        {"EXIT", [](CDLGT_CScanPP* page, DWORD) {
             platform::SendMessage(page->GetSafeHwnd(), WM_KEYPAD_KEY, KEYPAD_ESC, 0);
         }},
        {"quit", [](CDLGT_CScanPP*, DWORD id) { platform::PostThreadMessage(id, WM_CLOSE_WORKER); }},
    };
    for (const auto& e : ends) {
        SCOPED_TRACE(e.how);
        QPointer<CDLGT_CScanPP> page = open(sxy);
        ASSERT_TRUE(page);
        const DWORD id = started.back();
        auto* krt = dynamic_cast<CDLG_CScanPPDelayKRT*>(page.data());
        ASSERT_NE(krt, nullptr);
        testsupport::HeldFrameBlock held;
        krt->loadResources.frameBlock = held.Allocator();
        whenOpenDialog([again](QFileDialog& d) { testsupport::chooseInFileDialog(d, again); });
        page->OnOpen();
        ASSERT_TRUE(testsupport::waitFor([&] { return held.Waiting(); }, 10s));
        ASSERT_TRUE(page->Loading());

        e.end(page, id);
        EXPECT_TRUE(testsupport::waitFor([&] { return !page && !platform::IsWindow(static_cast<HWND>(id)); }, 10s));
        EXPECT_TRUE(held.Waiting()) << "the page waited for its load";
        held.Release();
        EXPECT_TRUE(testsupport::waitFor([&] { return held.Freed(); }));
        EXPECT_FALSE(held.GaveUp());
    }
}

// A load left behind ends after its page: the colouring the page left in
// the settings at its end stays (the load's setup, read at OPEN, writes
// nothing where it ends).
TEST_F(PPPageTest, ALoadLeftBehindLeavesThePagesColouringInTheSettings)
{
    const QString again = dir.filePath(QStringLiteral("again.sxy"));
    ASSERT_TRUE(QFile::copy(sxy, again));
    QPointer<CDLGT_CScanPP> page = open(sxy);
    ASSERT_TRUE(page);
    const DWORD id = started.back();
    auto* krt = dynamic_cast<CDLG_CScanPPDelayKRT*>(page.data());
    ASSERT_NE(krt, nullptr);
    const QString key = page->RegistryKey();
    auto colouring = [&] {
        platform::RegKey k;
        DWORD n = 99;
        if (!k.open(key) || k.queryDWord(u"ColorPaletteNum", n) != platform::RegStatus::Ok)
            return DWORD(99);
        return n;
    };
    const int chosen = page->Coloring()->currentIndex() == 3 ? 4 : 3;
    page->Coloring()->setCurrentIndex(chosen);
    page->OnColoringChanged();

    testsupport::HeldFrameBlock held;
    krt->loadResources.frameBlock = held.Allocator();
    whenOpenDialog([again](QFileDialog& d) { testsupport::chooseInFileDialog(d, again); });
    page->OnOpen();
    ASSERT_TRUE(testsupport::waitFor([&] { return held.Waiting(); }, 10s));
    platform::SendMessage(page->GetSafeHwnd(), WM_KEYPAD_KEY, KEYPAD_ESC, 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return !page && !platform::IsWindow(static_cast<HWND>(id)); }, 10s));
    ASSERT_EQ(colouring(), DWORD(chosen)) << "the page left its colouring";

    held.Release();
    ASSERT_TRUE(testsupport::waitFor([&] { return held.Freed(); }));
    EXPECT_EQ(colouring(), DWORD(chosen)) << "the load left behind wrote its palette";
}

TEST_F(PPPageTest, QuitWhileLoadingClosesThePage)
{
    const DWORD id = start(sxy);
    platform::PostThreadMessage(id, WM_CLOSE_WORKER);
    ASSERT_TRUE(testsupport::waitFor([&] { return !platform::IsWindow(static_cast<HWND>(id)); }, 10s));
    // After a quit the host hears of the end only once the context is gone
    // (a host waiting for it may then leave).
    testsupport::pump(std::chrono::milliseconds(0));
    EXPECT_TRUE(std::find(host.doneWhileLive.begin(), host.doneWhileLive.end(), id) == host.doneWhileLive.end());
}

TEST_F(PPPageTest, SavedScanReopensAsItWasAndAFailedSaveKeepsTheTitle)
{
    CDLGT_CScanPP* page = open(sxy);
    ASSERT_NE(page, nullptr);
    const QString saved = dir.filePath(QStringLiteral("PP-SXY0001.sxy"));
    ASSERT_TRUE(page->SaveScanAs(1, saved));
    EXPECT_EQ(page->windowTitle().section(QStringLiteral(" - "), -1), QStringLiteral("PP-SXY0001.sxy"));
    const std::vector<std::uint8_t> cells = page->Volume().cells;
    // The saved file opens again with the same scan: cells, frames, the
    // view's extras and the picture.
    CDLGT_CScanPP* again = open(saved);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Volume().rows, page->Volume().rows);
    EXPECT_EQ(again->Volume().columns, page->Volume().columns);
    EXPECT_EQ(again->Volume().cells, cells);
    ASSERT_EQ(again->Volume().frames.size(), page->Volume().frames.size());
    for (std::size_t i = 0; i < page->Volume().frames.size(); ++i) {
        const AScanSlot& x = page->Volume().frames[i];
        const AScanSlot& y = again->Volume().frames[i];
        ASSERT_EQ(x.present, y.present) << i;
        if (x.present) {
            EXPECT_TRUE(std::equal(x.samples.get(), x.samples.get() + 400, y.samples.get())) << i;
        }
    }
    const cscan::ScanViewState before = page->CScan()->ViewState();
    const cscan::ScanViewState after = again->CScan()->ViewState();
    EXPECT_EQ(after.cursorPlaced, before.cursorPlaced);
    EXPECT_EQ(after.recordedGain, before.recordedGain);
    EXPECT_EQ(after.depthWindowStart, before.depthWindowStart);
    EXPECT_EQ(after.depthWindowEnd, before.depthWindowEnd);
    EXPECT_EQ(after.slice.mode, before.slice.mode);
    EXPECT_EQ(reflectorPixel(again), pptest::TestScan::ReflectorIndex);
    EXPECT_EQ(again->CScan()->Recorder()->Images().amplitude, page->CScan()->Recorder()->Images().amplitude);

    // A save that cannot be written keeps the title and says so.
    testsupport::BoxCatcher box;
    const QString title = page->windowTitle();
    EXPECT_FALSE(page->SaveScanAs(1, dir.filePath(QStringLiteral("missing/folder/x.sxy"))));
    EXPECT_TRUE(box.seen);
    EXPECT_TRUE(box.text.startsWith(LangText(950)));
    EXPECT_EQ(page->windowTitle(), title);
}

TEST_F(PPPageTest, APageClosedRightAfterItsSaveDialogLeavesTheKeysUnlocked)
{
    // The keys stay locked a moment after the save dialog (its closing key
    // must not act on the page); a page closed within that moment must not
    // take the unlock with it.
    CDLGT_CScanPP* page = open(sxy);
    ASSERT_NE(page, nullptr);
    const DWORD id = started.back();
    // The C-scan chosen (F1), then the file dialog cancelled.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* type = dynamic_cast<CDLG_ScanSaveType*>(modal); type && type->isVisible())
            platform::SendMessage(type->GetSafeHwnd(), WM_KEYPAD_KEY, KEYPAD_F1, 0);
        else if (auto* save = dynamic_cast<CFileDialogEx*>(modal); save && save->isVisible())
            static_cast<QDialog*>(save)->done(QDialog::Rejected);
    });
    poll.start();
    platform::SendMessage(page->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IdSave, 0), 0);
    platform::PostThreadMessage(id, WM_CLOSE_WORKER);
    ASSERT_TRUE(testsupport::waitFor([&] { return !platform::IsWindow(static_cast<HWND>(id)); }, 5s));
    EXPECT_EQ(g_keyHook.keysLocked, 0);
}

TEST_F(PPPageTest, GainChangeAndFilterMoveTheReflectorsColour)
{
    CDLGT_CScanPP* page = open(sxy);
    ASSERT_NE(page, nullptr);
    auto cell = [&] {
        return int(page->Volume().Cell(pptest::TestScan::ReflectorRow, pptest::TestScan::ReflectorColumn,
                                       pptest::TestScan::ReflectorDepth));
    };
    ASSERT_EQ(cell(), pptest::TestScan::ReflectorIndex);
    const PaletteDialogs saved = Dialogs();
    auto* pulrec = dynamic_cast<CPulrec*>(page->Setup()->GetPulrec());
    ASSERT_NE(pulrec, nullptr);
    const float recorded = pulrec->GetParam(CPulrec::Gain)->GetValue();

    // The gain change: the dialog sets the gain, the page the digital offset.
    float chosen = recorded;
    Dialogs().gainChange = [&](QWidget*, CInstrumentSetup* setup, float) {
        dynamic_cast<CPulrec*>(setup->GetPulrec())->GetParam(CPulrec::Gain)->LoadValue(chosen);
        return int(IDOK);
    };
    chosen = recorded + 6.0f;   // twice the echo: a stronger colour
    page->OnGainChange();
    EXPECT_TRUE(page->DigitalGain().on);
    EXPECT_NEAR(page->DigitalGain().db, 6.0f, 1e-4);
    EXPECT_LT(cell(), pptest::TestScan::ReflectorIndex);
    EXPECT_EQ(reflectorPixel(page), cell());
    chosen = recorded - 6.0f;   // half the echo: below gate A's 50 %
    page->OnGainChange();
    EXPECT_EQ(cell(), ScanVolume::NoEcho);
    chosen = recorded + 0.05f;  // within a tenth of a decibel: no offset
    page->OnGainChange();
    EXPECT_FALSE(page->DigitalGain().on);
    EXPECT_EQ(cell(), pptest::TestScan::ReflectorIndex);

    // The display filter: a depth window above the reflector leaves it out;
    // OFF brings the whole depth back.
    Dialogs().filterSet = [](QWidget*, CInstrumentSetup*, PaletteDialogs::FilterValues& v) {
        EXPECT_NE(v.palette, nullptr);
        v.threshold = 200;
        v.windowStart = v.depthStart;
        v.windowEnd = 20.0f;
        return int(IDOK);
    };
    page->OnFilterOn();
    EXPECT_TRUE(page->Item(MiFilterOn)->checked);
    EXPECT_EQ(cell(), ScanVolume::NoEcho);
    EXPECT_TRUE(page->FilterDisplay()->text().endsWith(QStringLiteral(":20") + LangText(17)))
        << qPrintable(page->FilterDisplay()->text());
    EXPECT_EQ(page->CScan()->ColorThreshold, 200);
    expectOneMarkPerGroup(page);
    page->OnFilterOff();
    EXPECT_EQ(cell(), pptest::TestScan::ReflectorIndex);
    EXPECT_EQ(page->CScan()->ColorThreshold, 253);
    EXPECT_EQ(page->FilterDisplay()->text(), LangText(78));
    Dialogs() = saved;
}

TEST_F(PPPageTest, MappingAndThicknessAreKeptForTheNextPage)
{
    CDLGT_CScanPP* page = open(sxy);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->Thickness()->isEnabled());
    page->Distance()->click();
    EXPECT_EQ(page->CScan()->ShowAmplitude, 0);
    page->Thickness()->click();
    const DWORD first = started.back();
    platform::SendMessage(page->GetSafeHwnd(), WM_KEYPAD_KEY, KEYPAD_ESC, 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return !platform::IsWindow(static_cast<HWND>(first)); }, 5s));

    CDLGT_CScanPP* again = open(sxy);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->Distance()->isChecked());
    EXPECT_FALSE(again->Amplitude()->isChecked());
    EXPECT_EQ(again->CScan()->ShowAmplitude, 0);
    EXPECT_TRUE(again->Thickness()->isChecked());
}

TEST_F(PPPageTest, MappingRadiosStandUnderTheBoxTitleWithTheirTextsWhole)
{
    CDLGT_CScanPP* page = open(sxy);
    ASSERT_NE(page, nullptr);
    QGroupBox* box = page->Mapping();
    const auto navy = testsupport::InkOf(qRgb(0, 0, 128), 90);
    for (const QSize size : {QSize(1280, 1024), QSize(1024, 768)}) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        page->setMinimumSize(0, 0);
        page->resize(size);
        ASSERT_TRUE(testsupport::waitFor([&] { return page->size() == size; }, 5s));
        // The box's contents, as its style draws it: below the title and
        // the frame's top line, inside its other lines.
        QStyleOptionGroupBox opt;
        opt.initFrom(box);
        opt.text = box->title();
        opt.lineWidth = 1;
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        const QRect contents = box->style()
                                   ->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxContents, box)
                                   .translated(box->pos());
        const QRect label = box->style()
                                ->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, box)
                                .translated(box->pos());
        for (QRadioButton* radio : {page->Amplitude(), page->Distance()}) {
            SCOPED_TRACE(radio->text().toStdString());
            EXPECT_TRUE(contents.contains(radio->geometry())) << radio->y() << " against " << contents.top();
            EXPECT_FALSE(label.intersects(radio->geometry()));
            // Its text reads whole on its own face.
            QStyleOptionButton b;
            b.initFrom(radio);
            b.text = radio->text();
            const QRect text = radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &b, radio);
            const QImage face = radio->grab().toImage();
            EXPECT_LT(testsupport::DrawnTextMismatch(face, text, radio->text(), radio->font(), navy,
                                                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine),
                      0.15);
        }
        // The title itself is whole above them.
        const QImage shot = page->grab(label).toImage();
        EXPECT_LT(testsupport::DrawnTextMismatch(shot, shot.rect(), box->title(), box->font(), navy,
                                                 Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine),
                  0.15);
    }
}

TEST_F(PPPageTest, TheNextPageKeepsToTheScanFoldersOfTheDataFolderAfterASave)
{
    // A save into the top-view folder leaves that folder as the data folder;
    // the next page still uses (and makes) only the data folder's own scan
    // folders, none nested inside them.
    const postproc::PageFolders own = postproc::PageFoldersUnder(platform::Folders::dataFolder());
    g_folders.dataFolder = own.topView + u'/';
    CDLGT_CScanPP* page = open(sxy);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->ScanFolder(), own.scan);
    EXPECT_EQ(page->TopViewFolder(), own.topView);
    EXPECT_TRUE(QFileInfo(own.topView).isDir());
    EXPECT_FALSE(QFileInfo::exists(own.topView + QStringLiteral("/TARVEN 4100-4200 PA KRTScan")));
    EXPECT_FALSE(QFileInfo::exists(own.scan + QStringLiteral("/TARVEN 4100-4200 PA KRTScan")));
}

TEST_F(PPPageTest, CustomColouringCancelledShowsThePreviousChoice)
{
    CDLGT_CScanPP* page = open(sxy);
    ASSERT_NE(page, nullptr);
    const PaletteDialogs saved = Dialogs();
    int runs = 0;
    bool useCustom = false;
    int result = IDCANCEL;
    Dialogs().customColor = [&](QWidget*, CInstrumentSetup*, bool, int& kind, bool& custom, float, float) {
        ++runs;
        if (result == IDOK) {
            kind = 3;
            custom = useCustom;
        }
        return result;
    };
    page->Coloring()->setCurrentIndex(2);
    page->OnColoringChanged();
    ASSERT_EQ(page->PaletteKind(), 2);

    // Cancelled: the kind chosen before shows again.
    page->Coloring()->setCurrentIndex(6);
    page->OnColoringChanged();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(page->Coloring()->currentIndex(), 2);
    EXPECT_EQ(page->PaletteKind(), 2);

    // Applied with the custom table: the custom entry shows; cancelled
    // then, it stays on the custom entry.
    result = IDOK;
    useCustom = true;
    page->Coloring()->setCurrentIndex(6);
    page->OnColoringChanged();
    EXPECT_EQ(page->Coloring()->currentIndex(), 6);
    EXPECT_EQ(page->PaletteKind(), 3);
    EXPECT_EQ(page->CScan()->UseCustomTable, 1);
    result = IDCANCEL;
    page->Coloring()->setCurrentIndex(6);
    page->OnColoringChanged();
    EXPECT_EQ(page->Coloring()->currentIndex(), 6);
    Dialogs() = saved;
}

TEST_F(PPPageTest, BScanSavedWithTheGainOffsetHoldsTheRecordedFrame)
{
    CDLGT_CScanPP* page = open(sxy);
    ASSERT_NE(page, nullptr);
    // The cursor on the reflector's cell; its frame goes to the B-scan.
    CCTLT_CScan* view = page->CScan();
    const cscan::ScanImages& im = view->Recorder()->Images();
    view->CursorX = im.rowEnds[pptest::TestScan::ReflectorRow] - 1;
    view->CursorY = im.columnEnds[pptest::TestScan::ReflectorColumn] - 1;
    view->cursorPlaced = true;
    page->NotifyCursorFrame();
    ASSERT_EQ(page->BScan()->Shots().Count(), 4);
    const std::int16_t recorded = page->BScan()->Shots().Samples(2)[33];
    ASSERT_GT(recorded, 0);

    const PaletteDialogs saved = Dialogs();
    Dialogs().gainChange = [](QWidget*, CInstrumentSetup* setup, float recordedGain) {
        dynamic_cast<CPulrec*>(setup->GetPulrec())->GetParam(CPulrec::Gain)->LoadValue(recordedGain + 3.0f);
        return int(IDOK);
    };
    page->OnGainChange();
    Dialogs() = saved;
    const std::int16_t shown = page->BScan()->Shots().Samples(2)[33];
    ASSERT_GT(shown, recorded);

    const QString path = dir.filePath(QStringLiteral("PP-SAB0001.sab"));
    ASSERT_TRUE(page->SaveScanAs(2, path));
    // The file holds the frame as recorded; the page shows the offset again.
    EXPECT_EQ(page->BScan()->Shots().Samples(2)[33], shown);
    CInstrumentSetup setup(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeStoredScan, 1, false);
    bscan::KrtShotBuffers shots;
    bscan::BScanViewState state;
    bscan::BScanFile file(setup, shots, state);
    ASSERT_EQ(file.Load(path), 0);
    ASSERT_EQ(shots.Count(), 4);
    EXPECT_EQ(shots.Samples(2)[33], recorded);
}

TEST_F(PPPageTest, QuitEndsAnOpenDialogOfThePageFirst)
{
    CDLGT_CScanPP* page = open(sxy);
    ASSERT_NE(page, nullptr);
    const DWORD id = started.back();
    const PaletteDialogs saved = Dialogs();
    int dialogResult = -1;
    // The file page closes while the operator has the gain change open.
    Dialogs().gainChange = [&](QWidget* owner, CInstrumentSetup*, float) {
        QDialog dialog(owner);
        platform::PostThreadMessage(id, WM_CLOSE_WORKER);
        dialogResult = dialog.exec();
        return dialogResult == QDialog::Accepted ? int(IDOK) : int(IDCANCEL);
    };
    // As the menu sends it: the command's handler is on the stack when the
    // quit ends its dialog.
    platform::SendMessage(page->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IdGainChange, 0), 0);
    EXPECT_EQ(dialogResult, QDialog::Rejected);
    ASSERT_TRUE(testsupport::waitFor([&] { return !platform::IsWindow(static_cast<HWND>(id)); }, 5s));
    EXPECT_FALSE(host.has(WM_PP_THREAD_DONE, id));
    Dialogs() = saved;
}

// A quit that comes while a command of the page runs nested dialogs (a
// dialog and one it opened): every dialog ends as Cancel, innermost first,
// except a save the operator began, which completes first; the command
// still has the page's setup when its dialogs return; the page and its
// context go only after the command has returned.
TEST_F(PPPageTest, QuitUnderNestedDialogsLetsTheCommandReturnWithItsSetupAndASaveComplete)
{
    struct Case
    {
        const char* name;
        bool innerIsSave;   // the inner dialog is a save the operator completes
    };
    const Case cases[] = {{"a dialog over a dialog", false}, {"a save dialog over a dialog", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDLGT_CScanPP* page = open(sxy);
        ASSERT_NE(page, nullptr);
        const DWORD id = started.back();
        QPointer<CDLGT_CScanPP> alive(page);
        const PaletteDialogs saved = Dialogs();
        int outerResult = -1, innerResult = -1;
        bool setupAfterInner = false, setupAfterOuter = false, pageDuringCommand = false;
        bool wroteAfterSave = false, saveOpenAfterQuit = false;
        Dialogs().gainChange = [&](QWidget* owner, CInstrumentSetup*, float) {
            QDialog outer(owner);
            QTimer::singleShot(0, &outer, [&] {
                QDialog inner(&outer);
                if (c.innerIsSave)
                    ui::MarkOperatorSave(&inner);
                QTimer::singleShot(0, &inner, [&] {
                    // The quit reaches the context and, at once here, the
                    // page (as its own posted request would).
                    platform::SendMessage(static_cast<HWND>(id), WM_CLOSE_WORKER);
                    if (alive)
                        platform::SendMessage(alive->GetSafeHwnd(), WM_CLOSE_WORKER);
                    // A save stays open under the quit: the operator
                    // completes it.
                    saveOpenAfterQuit = inner.isVisible();
                    if (c.innerIsSave && inner.isVisible())
                        inner.accept();
                });
                innerResult = inner.exec();
                setupAfterInner = alive && alive->Setup() && alive->Setup()->GetPulrec();
                wroteAfterSave = c.innerIsSave && innerResult == QDialog::Accepted && alive;
            });
            outerResult = outer.exec();
            setupAfterOuter = alive && alive->Setup() && alive->Setup()->GetPulrec();
            return outerResult == QDialog::Accepted ? int(IDOK) : int(IDCANCEL);
        };
        platform::SendMessage(page->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IdGainChange, 0), 0);
        pageDuringCommand = !alive.isNull();
        EXPECT_EQ(innerResult, c.innerIsSave ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(outerResult, QDialog::Rejected);
        EXPECT_TRUE(setupAfterInner) << "the setup went under the command";
        EXPECT_TRUE(setupAfterOuter) << "the setup went under the command";
        EXPECT_TRUE(pageDuringCommand);
        EXPECT_EQ(wroteAfterSave, c.innerIsSave);
        EXPECT_EQ(saveOpenAfterQuit, c.innerIsSave);
        ASSERT_TRUE(testsupport::waitFor([&] { return !platform::IsWindow(static_cast<HWND>(id)); }, 5s));
        EXPECT_TRUE(alive.isNull()) << "the page outlived its context";
        Dialogs() = saved;
    }
}

TEST_F(PPPageTest, ThreeDViewFullAndSegmentOpenOnTheirRows)
{
    CDLGT_CScanPP* page = open(sxy);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->Item(Mi3DFull)->enabled);   // 10 mm: well under 550

    // Whoever opens notes the record's rows and closes it with Esc.
    std::vector<std::pair<int, int>> seen;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dlg = dynamic_cast<CDLG_3DView*>(QApplication::activeModalWidget());
        if (!dlg || !dlg->isVisible())
            return;
        seen.emplace_back(dlg->Record().rowStart, dlg->Record().rowEnd);
        EXPECT_EQ(dlg->Record().volume, &page->Volume());
        EXPECT_EQ(dlg->Record().highlight, 0);
        platform::SendMessage(dlg->GetSafeHwnd(), WM_KEYPAD_KEY, KEYPAD_ESC, 0);
    });
    poll.start();
    platform::SendMessage(page->GetSafeHwnd(), WM_COMMAND, Id3DFull, 0);
    // A segment marked with the distance tool: 2.5 mm to 5.4 mm in rows of
    // 1 mm, halves away from zero; one reaching past the scan is limited.
    cscan::DistanceRecord segment;
    segment.start = 2.5f;
    segment.end = 5.4f;
    platform::SendMessage(page->GetSafeHwnd(), WM_CSCAN_NOTIFY, cscan::NotifyDistance,
                          reinterpret_cast<LPARAM>(&segment));
    segment.start = -3.0f;
    segment.end = 500.0f;
    platform::SendMessage(page->GetSafeHwnd(), WM_CSCAN_NOTIFY, cscan::NotifyDistance,
                          reinterpret_cast<LPARAM>(&segment));
    poll.stop();
    const std::vector<std::pair<int, int>> want = {{0, 10}, {3, 5}, {0, 10}};
    EXPECT_EQ(seen, want);
}

TEST_F(PPPageTest, DefectsListTheReflectorAndTheEditedListIsSavedWithTheScan)
{
    CDLGT_CScanPP* page = open(sxy);
    ASSERT_NE(page, nullptr);
    for (bool flipped : {false, true}) {
        SCOPED_TRACE(flipped ? "flipped" : "plain");
        if (flipped)
            platform::SendMessage(page->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IdFlip, 0), 0);
        int rows = -1, rowsAfterManual = -1;
        bool frameOverReflector = false, framePen = false;
        QTimer::singleShot(0, [&] {
            auto* d = dynamic_cast<CDLG_DefectsView*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            if (d->Table()->rowCount() == 0)
                d->OnRecalculate();
            rows = d->Table()->rowCount();
            CCTL_DefectsView* map = d->Map();
            if (d->List().head()) {
                const DefectRecord& r = *d->List().head();
                EXPECT_LE(r.lengthStart, pptest::TestScan::ReflectorRow);
                EXPECT_GT(r.lengthEnd, pptest::TestScan::ReflectorRow);
                EXPECT_LE(r.widthStart, pptest::TestScan::ReflectorColumn);
                EXPECT_GT(r.widthEnd, pptest::TestScan::ReflectorColumn);
                // The frame's vertical edges enclose the reflector's image pixels on screen.
                int begin = 0, end = 0;
                page->CScan()->Recorder()->RowPixels(pptest::TestScan::ReflectorRow, begin, end);
                const auto shape = map->Geometry().Shape(r);
                int lo = 1 << 20, hi = -1;
                for (const auto& l : shape.topLines) {
                    lo = std::min({lo, l.x1, l.x2});
                    hi = std::max({hi, l.x1, l.x2});
                    const QRgb c = map->Screen().pixel((l.x1 + l.x2) / 2, (l.y1 + l.y2) / 2) | 0xFF000000u;
                    framePen |= c == qRgb(255, 0, 255);   // the unselected pen's default colour
                }
                const int x = map->Geometry().ClientXOfImage(begin);
                frameOverReflector = lo - 1 <= x && x <= hi + 1;
                EXPECT_EQ(map->Screen().pixel(shape.topSquare.left() + 1, shape.topSquare.top() + 14) | 0xFF000000u,
                          qRgb(94, 0, 0));
            }
            // ADD MANUAL: a box drawn with the pointer becomes a row.
            d->OnAddManual();
            const auto& g = map->Geometry();
            auto mouse = [&](QEvent::Type type, QPoint p) {
                QMouseEvent e(type, QPointF(p), QPointF(map->mapToGlobal(p)), Qt::LeftButton,
                              type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(map, &e);
            };
            mouse(QEvent::MouseButtonPress, {g.topView.left + 5, g.topView.bottom - 5});
            mouse(QEvent::MouseButtonRelease, {g.topView.left + 30, g.topView.bottom - 25});
            mouse(QEvent::MouseButtonPress, {g.topView.left + 30, g.sideView.top + 5});
            mouse(QEvent::MouseButtonRelease, {g.topView.left + 30, g.sideView.top + 20});
            rowsAfterManual = d->Table()->rowCount();
            d->OnClose();
        });
        platform::SendMessage(page->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IdDefects, 0), 0);
        EXPECT_GE(rows, 1);
        EXPECT_TRUE(frameOverReflector);
        EXPECT_TRUE(framePen);
        EXPECT_EQ(rowsAfterManual, rows + 1);
        EXPECT_EQ(page->CScan()->viewState.defects.count(), rows + 1);
    }
    // Saved with the scan, the list comes back as it was.
    const QString saved = dir.filePath(QStringLiteral("PP-SXY0002.sxy"));
    ASSERT_TRUE(page->SaveScanAs(1, saved));
    CDLGT_CScanPP* again = open(saved);
    ASSERT_NE(again, nullptr);
    const DefectList& a = page->CScan()->viewState.defects;
    const DefectList& b = again->CScan()->viewState.defects;
    ASSERT_EQ(b.count(), a.count());
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
        EXPECT_EQ(y->number, x->number);
        EXPECT_EQ(y->lengthStart, x->lengthStart);
        EXPECT_EQ(y->lengthEnd, x->lengthEnd);
        EXPECT_EQ(y->widthStart, x->widthStart);
        EXPECT_EQ(y->depthEnd, x->depthEnd);
        EXPECT_EQ(y->edited, x->edited);
    }
}

namespace {

// View, Defects as RECALCULATE that finds one more defect and CLOSE: the
// list handed back to the page has one record more.
struct RecalculateOneMore
{
    std::function<int(QWidget*, DefectsRequest&)> saved = DefectsDialog();
    RecalculateOneMore()
    {
        DefectsDialog() = [](QWidget*, DefectsRequest& r) {
            auto record = std::make_unique<DefectRecord>();
            record->lengthStart = static_cast<std::int16_t>(r.list->count());
            record->lengthEnd = static_cast<std::int16_t>(record->lengthStart + 1);
            record->widthEnd = record->depthEnd = 1;
            record->lengthExtent = record->widthExtent = 1;
            record->voxelCount = 1;
            r.list->Append(std::move(record));
            r.list->Renumber();
            return int(IDOK);
        };
    }
    ~RecalculateOneMore() { DefectsDialog() = saved; }
};

void recalculate(CDLGT_CScanPP* page)
{
    platform::SendMessage(page->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IdDefects, 0), 0);
}

} // namespace

// RECALCULATE and CLOSE in the defect list, then the page left in any way:
// the question comes first; No keeps the page with its list and its keys
// (and a quit of its owner with it), Yes ends it. Unchanged, it ends at
// once.
TEST_F(PPPageTest, LeavingWithTheDefectListChangedAsksFirst)
{
    RecalculateOneMore defects;
    const struct { const char* how; std::function<void(CDLGT_CScanPP*, DWORD)> leave; } ways[] = {
        {"Esc", [](CDLGT_CScanPP* page, DWORD) {
             platform::SendMessage(page->GetSafeHwnd(), WM_KEYPAD_KEY, KEYPAD_ESC, 0);
         }},
        {"File, Exit", [](CDLGT_CScanPP* page, DWORD) {
             platform::SendMessage(page->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IdExit, 0), 0);
         }},
        {"the window's close button", [](CDLGT_CScanPP* page, DWORD) { page->close(); }},
        {"a quit of the owner", [](CDLGT_CScanPP*, DWORD id) { platform::PostThreadMessage(id, WM_CLOSE_WORKER); }},
    };
    const QString question = LangText(LeaveUnsavedDefectsText);
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        {
            BoxAnswers boxes;
            QPointer<CDLGT_CScanPP> page = open(sxy);
            ASSERT_TRUE(page);
            const DWORD id = started.back();
            way.leave(page, id);
            EXPECT_TRUE(testsupport::waitFor([&] { return !platform::IsWindow(static_cast<HWND>(id)); }, 10s));
            EXPECT_TRUE(boxes.texts.isEmpty()) << "asked with nothing changed";
        }
        QPointer<CDLGT_CScanPP> page = open(sxy);
        ASSERT_TRUE(page);
        const DWORD id = started.back();
        recalculate(page);
        ASSERT_EQ(page->CScan()->viewState.defects.count(), 1);

        BoxAnswers boxes;
        way.leave(page, id);
        ASSERT_TRUE(testsupport::waitFor([&] { return !boxes.texts.isEmpty(); }, 10s)) << "nothing asked";
        testsupport::pump(100ms);
        ASSERT_TRUE(page) << "the page went after No";
        EXPECT_EQ(boxes.texts, QStringList{question});
        EXPECT_TRUE(page->isVisible());
        EXPECT_TRUE(page->isEnabled());
        EXPECT_TRUE(page->Item(MiExit)->enabled);
        EXPECT_EQ(page->CScan()->viewState.defects.count(), 1);
        EXPECT_EQ(g_windows.keyTargetWnd, page->GetSafeHwnd());
        EXPECT_FALSE(host.has(WM_PP_THREAD_DONE, id));
        // The owner that asked learns that its request is over.
        const bool quit = std::string(way.how) == "a quit of the owner";
        EXPECT_TRUE(testsupport::waitFor([&] { return host.has(WM_PP_QUIT_KEPT, id) == quit; }, 10s));

        boxes.button = QMessageBox::Yes;
        way.leave(page, id);
        EXPECT_TRUE(testsupport::waitFor([&] { return !page && !platform::IsWindow(static_cast<HWND>(id)); }, 10s));
        EXPECT_EQ(boxes.texts, (QStringList{question, question}));
    }
}

// A C-scan SAVE writes the list: leaving then asks nothing; a B-scan file
// holds none, so after it the question still comes. OPEN of another scan
// asks first (No: no file dialog, the list kept), and the scan it opens
// brings the list its file holds, which leaving then keeps without a word.
TEST_F(PPPageTest, TheListSavedWithTheScanOrOpenedWithItIsNotAskedFor)
{
    RecalculateOneMore defects;
    BoxAnswers boxes;
    const QString leave = LangText(LeaveUnsavedDefectsText);
    const QString openAnother = LangText(OpenUnsavedDefectsText);
    const QString one = dir.filePath(QStringLiteral("one.sxy"));
    {
        QPointer<CDLGT_CScanPP> page = open(sxy);
        ASSERT_TRUE(page);
        const DWORD id = started.back();
        recalculate(page);
        ASSERT_TRUE(page->SaveScanAs(2, dir.filePath(QStringLiteral("PP-SAB0001.sab"))));
        platform::SendMessage(page->GetSafeHwnd(), WM_KEYPAD_KEY, KEYPAD_ESC, 0);
        ASSERT_TRUE(page);
        EXPECT_EQ(boxes.texts, QStringList{leave}) << "a B-scan file holds no defects";
        ASSERT_TRUE(page->SaveScanAs(1, one));
        platform::SendMessage(page->GetSafeHwnd(), WM_KEYPAD_KEY, KEYPAD_ESC, 0);
        EXPECT_TRUE(testsupport::waitFor([&] { return !platform::IsWindow(static_cast<HWND>(id)); }, 10s));
        EXPECT_EQ(boxes.texts, QStringList{leave}) << "asked after the C-scan was saved";
    }

    const QString two = dir.filePath(QStringLiteral("two.sxy"));
    ASSERT_TRUE(QFile::copy(one, two));
    QPointer<CDLGT_CScanPP> page = open(one);
    ASSERT_TRUE(page);
    const DWORD id = started.back();
    ASSERT_EQ(page->CScan()->viewState.defects.count(), 1);
    recalculate(page);
    int fileDialogs = 0;
    {
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (d && d->isVisible()) {
                ++fileDialogs;
                d->reject();
            }
        });
        poll.start();
        page->OnOpen();
    }
    EXPECT_EQ(boxes.texts, (QStringList{leave, openAnother}));
    EXPECT_EQ(fileDialogs, 0) << "OPEN went on after No";
    EXPECT_EQ(page->CScan()->viewState.defects.count(), 2);

    boxes.button = QMessageBox::Yes;
    whenOpenDialog([two](QFileDialog& d) { testsupport::chooseInFileDialog(d, two); });
    page->OnOpen();
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return page && page->windowTitle().endsWith(QStringLiteral("two.sxy")); }, 10s));
    EXPECT_EQ(boxes.texts, (QStringList{leave, openAnother, openAnother}));
    EXPECT_EQ(page->CScan()->viewState.defects.count(), 1);
    platform::SendMessage(page->GetSafeHwnd(), WM_KEYPAD_KEY, KEYPAD_ESC, 0);
    EXPECT_TRUE(testsupport::waitFor([&] { return !page && !platform::IsWindow(static_cast<HWND>(id)); }, 10s));
    EXPECT_EQ(boxes.texts.size(), 3) << "asked for the list the opened scan brought";
}

// A scan small enough that the defect list dialog finds the defects by
// itself when it opens, its file without a list: CLOSE hands them to the
// page, which is then left without a question, also after RECALCULATE with
// the same settings; a change of the operator's to that list still asks.
TEST_F(PPPageTest, AListTheDefectDialogFoundByItselfIsLeftWithoutAQuestionUntilTheOperatorChangesIt)
{
    const struct
    {
        const char* edit;
        std::function<void(CDLG_DefectsView&)> apply;
        bool asks;
    } cases[] = {
        {"nothing", [](CDLG_DefectsView&) {}, false},
        {"RECALCULATE", [](CDLG_DefectsView& d) { d.OnRecalculate(); }, false},
        {"SET STATUS", [](CDLG_DefectsView& d) {
             d.Table()->selectRow(0);
             d.OnSetStatus();
         }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edit);
        QPointer<CDLGT_CScanPP> page = open(sxy);
        ASSERT_TRUE(page);
        const DWORD id = started.back();
        ASSERT_TRUE(page->CScan()->viewState.defects.empty()) << "the file holds a list";
        int found = -1;
        QTimer::singleShot(0, [&] {
            auto* d = dynamic_cast<CDLG_DefectsView*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            found = d->Table()->rowCount();
            c.apply(*d);
            d->OnClose();
        });
        platform::SendMessage(page->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IdDefects, 0), 0);
        ASSERT_GE(found, 1) << "nothing found at opening";
        ASSERT_EQ(page->CScan()->viewState.defects.count(), found);

        BoxAnswers boxes;
        boxes.button = QMessageBox::Yes;
        platform::SendMessage(page->GetSafeHwnd(), WM_KEYPAD_KEY, KEYPAD_ESC, 0);
        EXPECT_TRUE(testsupport::waitFor([&] { return !platform::IsWindow(static_cast<HWND>(id)); }, 10s));
        EXPECT_EQ(boxes.texts, c.asks ? QStringList{LangText(LeaveUnsavedDefectsText)} : QStringList{});
    }
}

TEST_F(PPPageTest, ViewProbeShowsTheSideViewOfAOneRowProbeAndTheElementsOfATwoRowProbe)
{
    struct Call
    {
        QWidget* page = nullptr;
        CInstrumentSetup* setup = nullptr;
        ProbeView view = ProbeView::Side;
    };
    std::vector<Call> calls;
    ProbeDialog() = [&](QWidget* page, CInstrumentSetup* setup, ProbeView view) {
        calls.push_back({page, setup, view});
    };
    const QString linear = dir.filePath(QStringLiteral("linear.lxy"));
    QString error;
    ASSERT_TRUE(pptest::WriteTestScan(linear, CInstrumentSetup::TypeKrtLinear, &error)) << qPrintable(error);
    for (const auto& [path, type, view] : {std::tuple{sxy, int(CInstrumentSetup::TypeKrt), ProbeView::Side},
                                           std::tuple{linear, int(CInstrumentSetup::TypeKrtLinear), ProbeView::TwoRow}}) {
        SCOPED_TRACE(type);
        CDLGT_CScanPP* page = open(path);
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(page->Item(MiProbe)->enabled);
        calls.clear();
        platform::SendMessage(page->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IdProbe, 0), 0);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].page, page);
        ASSERT_NE(calls[0].setup, nullptr);
        EXPECT_EQ(calls[0].setup->GetType(), type);
        EXPECT_EQ(calls[0].view, view);
    }
    ProbeDialog() = nullptr;
}
