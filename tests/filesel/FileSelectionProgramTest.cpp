// The whole program on its own 800 x 600 virtual screen, driven by keys and
// touches: the post-processing file page with its buttons where the layout
// puts them, three files opened in three viewers and BACK closing them
// before the main menu; and, against the simulated instrument on loopback,
// the online file page handing a ".sab" setup on at once and a ".sad" setup
// only after the instrument's calibrated start.

#include "app/PostProcProgram.h"
#include "app/ProgramUnderTest.h"
#include "link/SimProcess.h"

#include "support/TestSupport.h"
#include "postproc/TestScanFile.h"
#include "cscan/CScanViewGeometry.h"
#include "palette/BuildColorTable.h"
#include "palette/CColorRepresentation.h"
#include "postproc/PPRules.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;
using testsupport::waitFor;

namespace {

constexpr QRgb ButtonFrame = 0x37395C;
constexpr QRgb PageColour = 0xE4F0FF;

// Touches on the file list land in its name column, beside the folder tree
// (as wide as its names need).
int ListXOn(xtest::Connection* x)
{
    const int left = programtest::FileListLeft(xtest::grabScreen(x), 300);
    return left > 0 ? left + 60 : 280;
}

class Screen : public programtest::VirtualScreen
{
public:
    Screen() : VirtualScreen(QSize(800, 600)) {}
};

// A stored scan the post-processing page opens.
void WriteScan(const QString& path)
{
    QString error;
    const int type = path.endsWith(QStringLiteral("lxy"), Qt::CaseInsensitive) ? 60 : 6;
    ASSERT_TRUE(pptest::WriteTestScan(path, type, &error)) << qPrintable(error);
}

QRgb At(const QImage& shot, int x, int y)
{
    return shot.pixel(x, y) & 0xFFFFFF;
}

// A touch button whose frame runs from (left, top) to (right - 1, ...),
// with the page colour just left of it.
bool ButtonAt(const QImage& shot, int left, int top, int right)
{
    return At(shot, left, top) == ButtonFrame && At(shot, right - 1, top) == ButtonFrame
        && At(shot, left - 1, top) == PageColour;
}

bool ShowsFilePage(xtest::Connection* x)
{
    const QImage shot = xtest::grabScreen(x);
    return !shot.isNull() && ButtonAt(shot, 260, 550, 330) && ButtonAt(shot, 400, 550, 470)
        && At(shot, 330 + 5, 570) == PageColour;
}

bool ShowsMainMenu(xtest::Connection* x)
{
    const QImage shot = xtest::grabScreen(x);
    if (shot.isNull())
        return false;
    for (int top : {70, 185, 300, 415}) {
        if (!ButtonAt(shot, 200, top, 600))
            return false;
    }
    return At(shot, 200, 170) == PageColour;
}

// The live B-scan page: BACK and FREEZE at the top right.
bool ShowsBScanPage(xtest::Connection* x)
{
    const QImage shot = xtest::grabScreen(x);
    return !shot.isNull() && ButtonAt(shot, 575, 5, 645) && ButtonAt(shot, 650, 5, 720);
}

// Moves the test, and the program and simulator it starts, onto a network
// of their own with only its loopback up, so that the program's fixed
// instrument ports never meet those of another run on this machine. False
// when the system does not allow it (the ports are shared then).
bool PrivateLoopback()
{
    if (::unshare(CLONE_NEWNET) != 0)
        return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_RUNNING);
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    ::close(fd);
    return up;
}

void Touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

// A linear B-scan file whose head is of its kind (the file page reads it
// and starts the instrument) and whose body is not (the live page cannot
// show it): the header's mark, block, version 1 and millimetres, then
// bytes that are no setup.
void WriteDamagedLinearFile(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray head("XVERLINKRT", 10);
    head.append("\x01\x00", 2);
    head.append("\x00\x00\x00\x00", 4);
    head.append(QByteArray(64, '\x7f'));
    ASSERT_EQ(f.write(head), head.size());
}

class FileSelectionProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A first start: no settings yet.
        QFile::remove(testsupport::homeDir() + QStringLiteral("/.config/TARVEN/registry.json"));
        data = testsupport::homeDir() + QStringLiteral("/TARVEN Kelmora");
        scans = data + QStringLiteral("/TARVEN 4100-4200 PA KRTScan/KRT Scan Top View");
        ASSERT_TRUE(QDir().mkpath(scans));
        ASSERT_TRUE(screen.ok());
    }
    void TearDown() override { QDir(data).removeRecursively(); }

    // The program as on a PC, or as on an instrument of that model.
    void Start(const QString& model = QString())
    {
        program = std::make_unique<programtest::Program>(screen, programtest::BuiltProgram(), model);
        ASSERT_TRUE(waitFor([&] { return (window = xtest::findWindow(screen.x(), "TARVEN Kelmora")) != 0; }, 30s))
            << qPrintable(program->errors());
        ASSERT_TRUE(waitFor([&] { return ShowsMainMenu(screen.x()); }, 10s));
    }
    // The row of the list at that index, touched.
    void TouchRow(int row) { xtest::click(screen.x(), window, ListXOn(screen.x()), RowY(row)); }
    // A touch button of the page drawn enabled: its text in navy.
    bool DrawnEnabled(QPoint button) const
    {
        return programtest::ButtonDrawnEnabled(xtest::grabScreen(screen.x()), button);
    }
    // The file page takes touches and keys: BACK drawn enabled.
    bool FilePageTakesKeys() const { return ShowsFilePage(screen.x()) && DrawnEnabled(QPoint(295, 570)); }
    bool WaitForFilePageKeys() { return waitFor([&] { return FilePageTakesKeys(); }, 20s); }
    // The row touched, then OPEN once it is drawn enabled.
    void TouchOpen(int row)
    {
        ASSERT_TRUE(WaitForFilePageKeys()) << "the file page takes no touches";
        TouchRow(row);
        ASSERT_TRUE(waitFor([&] { return DrawnEnabled(QPoint(435, 570)); }, 20s)) << "OPEN stays disabled";
        xtest::click(screen.x(), window, 435, 570);
    }
    int RowY(int row) const { return rowTop + row * rowHeight + rowHeight / 2; }
    Screen screen;
    std::unique_ptr<programtest::Program> program;
    unsigned long window = 0;
    QString data;
    QString scans;
    // The list's rows in the 8-point font, below its header.
    int rowTop = 38;
    int rowHeight = 13;
};

TEST_F(FileSelectionProgramTest, PostProcessingOpensThePageOfAFileAndItsCloseLeadsBack)
{
    for (const char* name : {"a.lxy", "b.sxy"})
        WriteScan(scans + QLatin1Char('/') + QLatin1String(name));
    Touch(scans + QStringLiteral("/d.txt"));
    Start();

    // POST-PROCESSING, the main menu's third choice.
    xtest::fakeKey(screen.x(), "F3");
    ASSERT_TRUE(waitFor([&] { return ShowsFilePage(screen.x()); }, 10s)) << qPrintable(program->errors());

    // The page of the file covers the screen on a PC: asked for at (10, 10)
    // with 1024 x 768, it is the whole of this smaller screen.
    ASSERT_NO_FATAL_FAILURE(TouchOpen(1));
    unsigned long page = 0;
    ASSERT_TRUE(waitFor([&] { return (page = xtest::findWindow(screen.x(), "TARVEN Kelmora - b.sxy")) != 0; }, 10s))
        << qPrintable(program->errors());
    const QRect pageRect = xtest::windowRect(screen.x(), page);
    EXPECT_EQ(pageRect, QRect(0, 0, 800, 600));
    EXPECT_EQ(xtest::findWindow(screen.x(), "TARVEN Kelmora - d.txt"), 0u);
    // The reflector shows in the scan's colour of its index in the C-scan
    // view's area (top view, end view and strip), nowhere above it.
    {
        const CColorRepresentation palette;
        std::array<COLORREF, 256> table{};
        BuildColorTable(palette.ColorPaletteNum, palette.NumOfColors, palette.OriginColor, palette.Interval, table);
        const QRgb colour = cscan::ViewPalette(table)[pptest::TestScan::ReflectorIndex] & 0xFFFFFF;
        int inView = 0, above = 0;
        EXPECT_TRUE(waitFor([&] {
            const QImage shot = xtest::grabScreen(screen.x());
            inView = above = 0;
            for (int y = pageRect.top(); y < shot.height(); ++y)
                for (int x = pageRect.left(); x < shot.width(); ++x)
                    if (At(shot, x, y) == colour)
                        ++(y >= pageRect.top() + 214 ? inView : above);
            return inView > 0;
        }, 10s));
        EXPECT_EQ(above, 0);
    }

    // Closing its window leads back to the file page, which has the keys.
    xtest::requestClose(screen.x(), page);
    ASSERT_TRUE(waitFor([&] { return xtest::findWindow(screen.x(), "TARVEN Kelmora - b.sxy") == 0; }, 10s));
    ASSERT_TRUE(WaitForFilePageKeys());
    xtest::fakeKey(screen.x(), "Escape");
    ASSERT_TRUE(waitFor([&] { return ShowsMainMenu(screen.x()); }, 10s)) << qPrintable(program->errors());

    xtest::fakeKey(screen.x(), "F4");
    EXPECT_TRUE(program->endsCleanly()) << qPrintable(program->errors());
}

TEST_F(FileSelectionProgramTest, OnlineOpensASabAtOnceAndASadAfterTheCalibratedStart)
{
    if (!PrivateLoopback())
        std::fprintf(stderr, "no network of its own: the instrument ports are shared with other runs\n");
    // The simulated instrument where the program looks for one.
    linktest::SimProcess sim({QStringLiteral("--udp-port"), QStringLiteral("11026"), QStringLiteral("--tcp-port"),
                              QStringLiteral("9386")});
    ASSERT_TRUE(sim.Start());
    // A B-scan file the live page shows, and a linear one it cannot read.
    ASSERT_TRUE(programtest::WriteStarterFile(data + QStringLiteral("/s.sab")));
    WriteDamagedLinearFile(data + QStringLiteral("/t.sad"));
    Start();
    auto starts = [&] { return sim.linesStartingWith(QStringLiteral("start ")); };

    // SCAN, then CONNECT (Enter) once the instrument is listed: its row
    // chosen, in blue.
    xtest::fakeKey(screen.x(), "F1");
    ASSERT_TRUE(waitFor([&] { return programtest::ShowsInstrumentSelected(xtest::grabScreen(screen.x())); }, 20s))
        << "no instrument listed; " << qPrintable(program->errors());
    xtest::fakeKey(screen.x(), "Return");
    ASSERT_TRUE(waitFor([&] { return ShowsFilePage(screen.x()); }, 20s)) << qPrintable(program->errors());
    ASSERT_TRUE(waitFor([&] { return starts().size() == 1; }));
    EXPECT_EQ(starts().front(), QStringLiteral("start mode=2 probe=28 calib=ok"));

    // s.sab: on to the live B-scan page, no start, no stop.
    const int stopsBefore = int(sim.linesStartingWith(QStringLiteral("rx 0x1009 ")).size());
    const int framesBefore = int(sim.linesStartingWith(QStringLiteral("rx 0x1030 ")).size());
    ASSERT_NO_FATAL_FAILURE(TouchOpen(0));
    ASSERT_TRUE(waitFor([&] { return ShowsBScanPage(screen.x()); }, 10s)) << qPrintable(program->errors());
    // The page asks for its first frame once it has set the instrument up;
    // the instrument reads its commands in order, so a start or stop of the
    // way in would be logged before that request.
    ASSERT_TRUE(sim.waitForLines(QStringLiteral("rx 0x1030 "), framesBefore + 1)) << qPrintable(program->errors());
    EXPECT_EQ(starts().size(), 1);
    EXPECT_EQ(int(sim.linesStartingWith(QStringLiteral("rx 0x1009 ")).size()), stopsBefore);

    // BACK to the file page (the B-scan page stops and starts the
    // instrument first); t.sad: the calibration of probe 8 is fetched, the
    // instrument started with it and stopped, then the B-scan page, which
    // says that it cannot read the file and goes back to the file page.
    xtest::fakeKey(screen.x(), "Escape");
    ASSERT_TRUE(waitFor([&] { return ShowsFilePage(screen.x()); }, 10s));
    ASSERT_TRUE(waitFor([&] { return starts().size() == 2; }));
    const int stopsBack = int(sim.linesStartingWith(QStringLiteral("rx 0x1009 ")).size());
    ASSERT_NO_FATAL_FAILURE(TouchOpen(1));
    ASSERT_TRUE(waitFor([&] { return starts().size() == 3; }, 10s)) << qPrintable(program->errors());
    EXPECT_EQ(starts().back(), QStringLiteral("start mode=2 probe=8 calib=ok"));
    ASSERT_TRUE(sim.waitForLines(QStringLiteral("rx 0x1009 "), stopsBack + 1));
    const QStringList lines = sim.lines();
    EXPECT_GT(lines.lastIndexOf(QRegularExpression(QStringLiteral("rx 0x1009 .*"))),
              lines.lastIndexOf(QStringLiteral("start mode=2 probe=8 calib=ok")));
    EXPECT_TRUE(lines.contains(QRegularExpression(QStringLiteral("rx 0x1031 1 .*"))));
    ASSERT_TRUE(waitFor([&] {
        const unsigned long t = xtest::windowAt(screen.x(), 400, 300);
        return t != 0 && t != window && t == xtest::focusWindow(screen.x());
    }, 10s)) << "no word on the unreadable file";
    xtest::fakeKey(screen.x(), "Return");
    ASSERT_TRUE(waitFor([&] { return ShowsFilePage(screen.x()); }, 10s)) << qPrintable(program->errors());

    // Out the way an operator leaves: file page, connect page, menu.
    ASSERT_TRUE(WaitForFilePageKeys());
    xtest::fakeKey(screen.x(), "Escape");
    // The connect page: no file page, the picture still.
    ASSERT_TRUE(waitFor([&] { return !ShowsFilePage(screen.x()); }, 20s));
    programtest::SettledScreen(screen.x());
    xtest::fakeKey(screen.x(), "Escape");
    ASSERT_TRUE(waitFor([&] { return ShowsMainMenu(screen.x()); }, 10s));
    xtest::fakeKey(screen.x(), "F4");
    EXPECT_TRUE(program->endsCleanly()) << qPrintable(program->errors());
}

TEST_F(FileSelectionProgramTest, FrontPanelKeysAloneOpenFilesAndLeave)
{
    for (const char* name : {"a.lxy", "b.sxy"})
        WriteScan(scans + QLatin1Char('/') + QLatin1String(name));
    // On a PC, and on an instrument, whose main window covers the screen.
    for (const QString& model : {QString(), QStringLiteral("4100")}) {
        SCOPED_TRACE(model.isEmpty() ? "PC" : "instrument");
        Start(model);
        xtest::fakeKey(screen.x(), "F3");
        ASSERT_TRUE(WaitForFilePageKeys());
        // Tab from the tree to the list, its first file marked; Enter: OPEN.
        for (const char* key : {"Tab", "Return"})
            xtest::fakeKey(screen.x(), key);
        ASSERT_TRUE(waitFor([&] { return xtest::findWindow(screen.x(), "TARVEN Kelmora - a.lxy") != 0; }, 10s))
            << qPrintable(program->errors());
        // The page lies over the white list once its scan is loaded (on a PC
        // as far as the screen holds its 1024 x 768 from (10, 10), maximised
        // on an instrument: on this screen the whole screen); only then has
        // it the keys.
        // A row between the page's B-scan and its C-scan, as the page lays
        // them out.
        const postproc::PageLayout layout = programtest::PageLayoutOf(QSize(800, 600));
        const int between = (layout.bscan.bottom() + layout.cscan.top()) / 2;
        auto pageOver = [&](const char* title) {
            return waitFor([&] {
                const unsigned long page = xtest::findWindow(screen.x(), title);
                const QRect r = xtest::windowRect(screen.x(), page);
                const QImage shot = xtest::grabScreen(screen.x());
                return page != 0 && r == QRect(0, 0, 800, 600) && !shot.isNull()
                    && At(shot, r.left() + 600, r.top() + between) == PageColour;
            }, 10s);
        };
        EXPECT_TRUE(pageOver("TARVEN Kelmora - a.lxy"));
        // Esc closes the viewer, which has the keys; Down to the second file
        // and Enter.
        xtest::fakeKey(screen.x(), "Escape");
        ASSERT_TRUE(waitFor([&] { return xtest::findWindow(screen.x(), "TARVEN Kelmora - a.lxy") == 0; }, 10s));
        ASSERT_TRUE(WaitForFilePageKeys());
        for (const char* key : {"Down", "Return"})
            xtest::fakeKey(screen.x(), key);
        ASSERT_TRUE(waitFor([&] { return xtest::findWindow(screen.x(), "TARVEN Kelmora - b.sxy") != 0; }, 10s))
            << qPrintable(program->errors());
        // The page lies over the white list: between its B-scan and its
        // C-scan the page colour shows.
        EXPECT_TRUE(pageOver("TARVEN Kelmora - b.sxy"));
        xtest::fakeKey(screen.x(), "Escape");
        ASSERT_TRUE(waitFor([&] { return xtest::findWindow(screen.x(), "TARVEN Kelmora - b.sxy") == 0; }, 10s));
        ASSERT_TRUE(WaitForFilePageKeys());
        xtest::fakeKey(screen.x(), "Escape");
        ASSERT_TRUE(waitFor([&] { return ShowsMainMenu(screen.x()); }, 10s));
        xtest::fakeKey(screen.x(), "F4");
        EXPECT_TRUE(program->endsCleanly()) << qPrintable(program->errors());
    }
}

TEST_F(FileSelectionProgramTest, TheListShowsTheFolderAsItIsWhenTheOperatorComesBack)
{
    for (const char* name : {"b.sxy", "d.sxy"})
        WriteScan(scans + QLatin1Char('/') + QLatin1String(name));
    Start();
    xtest::fakeKey(screen.x(), "F3");
    ASSERT_TRUE(waitFor([&] { return ShowsFilePage(screen.x()); }, 10s)) << qPrintable(program->errors());
    ASSERT_NO_FATAL_FAILURE(TouchOpen(0));
    unsigned long page = 0;
    ASSERT_TRUE(waitFor([&] { return (page = xtest::findWindow(screen.x(), "TARVEN Kelmora - b.sxy")) != 0; }, 10s))
        << qPrintable(program->errors());

    // While the page is open the folder changes (the page saves a scan,
    // another file is deleted). Its window closed, the list shows the
    // folder as it is now: Up from the file that was open reaches the new
    // one (on the old list b.sxy is the first row).
    WriteScan(scans + QStringLiteral("/a.sxy"));
    ASSERT_TRUE(QFile::remove(scans + QStringLiteral("/d.sxy")));
    xtest::requestClose(screen.x(), page);
    ASSERT_TRUE(waitFor([&] { return xtest::findWindow(screen.x(), "TARVEN Kelmora - b.sxy") == 0; }, 10s));
    ASSERT_TRUE(WaitForFilePageKeys());
    ASSERT_TRUE(waitFor([&] { return xtest::focusWindow(screen.x()) == window; }, 20s));
    for (const char* key : {"Up", "Return"})
        xtest::fakeKey(screen.x(), key);
    ASSERT_TRUE(waitFor([&] { return (page = xtest::findWindow(screen.x(), "TARVEN Kelmora - a.sxy")) != 0; }, 10s))
        << "the list still as it was; " << qPrintable(program->errors());
    ASSERT_TRUE(waitFor([&] { return xtest::focusWindow(screen.x()) == page; }, 20s)) << "the page has not the keys";

    // The page moved aside (as by its caption) uncovers the list. A touch
    // on the file page beside it gives the file page the keys and shows the
    // folder as it is now: the file written meanwhile touched, Enter opens
    // it beside the first page.
    xtest::moveWindow(screen.x(), page, 480, 150);
    ASSERT_TRUE(waitFor([&] { return xtest::windowRect(screen.x(), page).topLeft() == QPoint(480, 150); }, 5s));
    WriteScan(scans + QStringLiteral("/c.sxy"));
    xtest::clickScreen(screen.x(), 150, 575);
    ASSERT_TRUE(waitFor([&] { return xtest::focusWindow(screen.x()) == window; }, 20s)) << "the file page has not the keys";
    programtest::SettledScreen(screen.x(), QRect(0, 0, 400, 600));
    // The list shows the file written meanwhile: a third row has its name.
    const int listX = ListXOn(screen.x());
    ASSERT_TRUE(waitFor([&] {
        const QImage shot = xtest::grabScreen(screen.x());
        for (int y = RowY(2) - 4; y <= RowY(2) + 4; ++y)
            for (int x = listX - 55; x < listX; ++x)
                if (shot.valid(x, y) && qGray(shot.pixel(x, y)) < 100)
                    return true;
        return false;
    }, 20s)) << "the list does not show the new file";
    // The touch and the key go to the file page, in order.
    xtest::clickScreen(screen.x(), listX, RowY(2));
    xtest::fakeKey(screen.x(), "Return");
    unsigned long second = 0;
    ASSERT_TRUE(waitFor([&] { return (second = xtest::findWindow(screen.x(), "TARVEN Kelmora - c.sxy")) != 0; }, 10s))
        << "Enter did not reach the file page; " << qPrintable(program->errors());
    EXPECT_EQ(xtest::findWindow(screen.x(), "TARVEN Kelmora - a.sxy"), page);

    // The second page closed, BACK touched ends the first; the main menu
    // has the keys: F3 leads to the file page again, Esc back and F4 ends
    // the program.
    // Closed once it has the keyboard, as the operator sees it come.
    ASSERT_TRUE(waitFor([&] { return xtest::focusWindow(screen.x()) == second; }, 20s)) << "the second page has not the keys";
    xtest::requestClose(screen.x(), second);
    ASSERT_TRUE(waitFor([&] { return xtest::findWindow(screen.x(), "TARVEN Kelmora - c.sxy") == 0; }, 10s));
    ASSERT_TRUE(WaitForFilePageKeys());
    xtest::clickScreen(screen.x(), 295, 570);
    ASSERT_TRUE(waitFor([&] { return ShowsMainMenu(screen.x()); }, 15s)) << qPrintable(program->errors());
    EXPECT_EQ(xtest::findWindow(screen.x(), "TARVEN Kelmora - a.sxy"), 0u);
    ASSERT_TRUE(waitFor([&] { return xtest::focusWindow(screen.x()) == window; }, 20s));
    xtest::fakeKey(screen.x(), "F3");
    ASSERT_TRUE(waitFor([&] { return ShowsFilePage(screen.x()); }, 20s)) << "F3 did not reach the main menu";
    ASSERT_TRUE(WaitForFilePageKeys());
    xtest::fakeKey(screen.x(), "Escape");
    ASSERT_TRUE(waitFor([&] { return ShowsMainMenu(screen.x()); }, 20s));
    xtest::fakeKey(screen.x(), "F4");
    EXPECT_TRUE(program->endsCleanly()) << qPrintable(program->errors());
}

} // namespace
