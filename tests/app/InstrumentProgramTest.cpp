// The whole program against the simulated instrument, as a new user meets
// it: on its own 800 x 600 virtual screen, driven by keys and clicks that
// reach the top-most window as a user's would, checked on the screen. The
// suite runs in a network of its own, so that the program and the
// simulator use the instrument's fixed ports (discovery 11026-11035 and
// 11027, TCP 9386) without meeting anything else on this machine.

#include "ProgramUnderTest.h"

#include "../link/SimProcess.h"
#include "link/EncoderListEntry.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QProcess>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

using namespace std::chrono_literals;

extern "C" bool kelmora_test_own_network()
{
    return true;
}

namespace {

constexpr QRgb PageColour = 0xE4F0FF;
constexpr int Caption = 25;   // the touch dialogs' caption band
constexpr int Frame = 6;

// The columns of a band of rows in which navy ink appears: its first and
// last column (first > last when there is none).
std::pair<int, int> inkColumns(const QImage& shot, const QRect& band)
{
    int first = band.right() + 1, last = band.left() - 1;
    for (int y = band.top(); y <= band.bottom(); ++y) {
        for (int x = band.left(); x <= band.right(); ++x) {
            if (programtest::IsNavyInk(shot.pixel(x, y))) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    }
    return {first, last};
}

// The settings dialogs' option font: the language's family, 12 points
// bold at 96 DPI.
int optionTextWidth(const QString& text)
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(16);
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(text);
}

class InstrumentProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!testsupport::HasOwnNetwork())
            std::fprintf(stderr, "InstrumentProgram: on the machine's loopback; the instrument's ports may be taken\n");
        ASSERT_TRUE(screen.ok());
        // No encoder list of an earlier test (the home folder is the
        // process's): a test that needs one writes it.
        QFile::remove(testsupport::homeDir() + QStringLiteral("/TARVEN Kelmora/encList.dat"));
    }

    // The simulated instrument on its model's discovery port and TCP 9386.
    void startSim(QStringList options)
    {
        sim = std::make_unique<linktest::SimProcess>(options, linktest::SimProcess::Ports::Instrument);
        ASSERT_TRUE(sim->Start()) << "the simulator did not start";
    }

    // The program, up to its main menu.
    void startProgram()
    {
        program = std::make_unique<programtest::Program>(screen, programtest::BuiltProgram());
        ASSERT_TRUE(testsupport::waitFor([&] { return xtest::findWindow(screen.x(), "TARVEN Kelmora") != 0; }, 30s))
            << qPrintable(program->errors());
        ASSERT_TRUE(waitForTop([](const QString& t) { return t == QLatin1String("TARVEN Kelmora"); }));
    }

    void key(const char* keysym) { xtest::fakeKey(screen.x(), keysym); }
    void click(QPoint at) { xtest::clickScreen(screen.x(), at.x(), at.y()); }
    QImage grab() { return xtest::grabScreen(screen.x()); }

    // The top-most window in the middle of the screen and its title.
    unsigned long top(QString* title = nullptr) { return xtest::windowAt(screen.x(), 400, 300, title); }
    // ... once it has the keyboard focus.
    bool waitForTop(const std::function<bool(const QString&)>& titleIs, std::chrono::milliseconds limit = 15s)
    {
        return testsupport::waitFor([&] {
            QString t;
            const unsigned long w = top(&t);
            return w != 0 && titleIs(t) && w == xtest::focusWindow(screen.x());
        }, limit);
    }
    bool waitForTopTitled(const char* title, std::chrono::milliseconds limit = 15s)
    {
        return waitForTop([title](const QString& t) { return t == QLatin1String(title); }, limit);
    }
    // A window over the main dialog (a touch dialog or a box) at the middle
    // that has the keyboard: a user can see it and type to it. Its title
    // comes from the same look at the screen: a second look may already
    // see another window (the one under a dialog that has just closed).
    unsigned long dialogOnTop(QString* title = nullptr)
    {
        const unsigned long main = xtest::findWindow(screen.x(), "TARVEN Kelmora");
        QString t;
        const unsigned long w = top(&t);
        if (w == main || w != xtest::focusWindow(screen.x()))
            return 0;
        if (title)
            *title = t;
        return w;
    }

    // For a failure's message: the window on top, its title and whether it
    // is the main window (the touch dialogs and boxes share its title), and
    // the window with the keyboard.
    std::string whatIsOnTop()
    {
        QString title;
        const unsigned long t = top(&title);
        const bool main = t != 0 && t == xtest::findWindow(screen.x(), "TARVEN Kelmora");
        return QStringLiteral("on top: %1 \"%2\"%3, focus %4")
            .arg(t)
            .arg(title)
            .arg(main ? QStringLiteral(" (the main window)") : QString())
            .arg(xtest::focusWindow(screen.x()))
            .toStdString();
    }

    // (Main menu -> SETTINGS -> ENCODER ->) ENCODERS: the connect page for
    // the encoder settings; Enter once the simulator is listed and selected.
    void connectForEncoders(bool fromMainMenu)
    {
        if (fromMainMenu) {
            key("F2");   // keys reach the pages in order
            key("F3");
        }
        ASSERT_TRUE(testsupport::waitFor([&] { return menuShows(3); }, 10s));
        key("F1");
        ASSERT_TRUE(waitForListedInstrument());
        key("Return");
    }

    // The program started and connected for the encoder settings, the
    // instrument's encoder port chosen: the encoder list on top.
    void openEncoderListOnPort(unsigned long* list)
    {
        ASSERT_NO_FATAL_FAILURE(startProgram());
        ASSERT_NO_FATAL_FAILURE(connectForEncoders(true));
        ASSERT_TRUE(testsupport::waitFor([&] { return dialogOnTop() != 0; }, 15s));
        key("F1");   // the instrument's encoder port
        key("Return");
        ASSERT_TRUE(waitForTopTitled("TARVEN Kelmora ENCODERS"));
        *list = top();
    }

    // The menu page shows n buttons (400 wide at x = 200; tops of the
    // layout for three buttons at 140, 255, 370).
    bool menuShows(int n)
    {
        const QImage shot = grab();
        const int tops3[] = {140, 255, 370};
        if (n != 3 || shot.isNull())
            return false;
        for (int t : tops3)
            if ((shot.pixel(200, t) & 0xFFFFFF) == PageColour)
                return false;
        return (shot.pixel(200, 70) & 0xFFFFFF) == PageColour;
    }

    // The connect page's list shows a selected row.
    bool waitForListedInstrument()
    {
        return testsupport::waitFor([&] { return programtest::ShowsInstrumentSelected(grab()); }, 15s);
    }

    int simLines(const QString& prefix) { return int(sim->linesStartingWith(prefix).size()); }

    // A dialog with the keyboard on top other than those in `seen` (and of
    // that size when one is given), added to them; 0 when none comes.
    unsigned long nextDialog(std::vector<unsigned long>& seen, QSize size = QSize())
    {
        unsigned long d = 0;
        const bool up = testsupport::waitFor([&] {
            d = dialogOnTop();
            return d != 0 && std::find(seen.begin(), seen.end(), d) == seen.end()
                   && (size.isEmpty() || xtest::windowRect(screen.x(), d).size() == size);
        }, 20s);
        seen.push_back(d);
        return up ? d : 0;
    }
    // A touch at a point of a touch dialog's client area.
    void touchClient(const QRect& window, QPoint at) { click(window.topLeft() + QPoint(Frame, Caption) + at); }
    // The axis choice over the encoder list: X, SAVE.
    void chooseAxisX(const QRect& axes)
    {
        const QSize client = axes.size() - QSize(2 * Frame, Caption + Frame);
        touchClient(axes, QPoint(client.width() / 2 - 42, 35 + 7));
        touchClient(axes, QPoint(client.width() / 2 - 35, client.height() - 25));
    }
    // The frames the simulator has sent since the encoder's last reset (-1
    // before one): its raster's count moves one a frame.
    int framesSinceReset()
    {
        int frames = -1;
        for (const QString& l : sim->lines()) {
            if (l.startsWith(QLatin1String("rx 0x1043")))
                frames = 0;
            else if (frames >= 0 && l.startsWith(QLatin1String("tx 0x200a")))
                ++frames;
        }
        return frames;
    }
    // After STEP1 (at `atStep1` frames since the reset): the count has passed
    // 0 again and stands half-way along a raster line of `line` counts.
    bool waitForHalfLine(int atStep1, int line)
    {
        return testsupport::waitFor([&] {
            const int f = framesSinceReset();
            const int phase = f % (2 * line);
            return f >= atStep1 + 2 * line && phase >= line / 2 && phase <= line;
        }, 60s);
    }

    programtest::VirtualScreen screen{QSize(800, 600)};
    std::unique_ptr<linktest::SimProcess> sim;
    std::unique_ptr<programtest::Program> program;
};

// The encoder list dialog's buttons: client rectangles as the dialog lays
// them out (ADD, RENAME, TEST, CALIBRATE, REMOVE, CLOSE).
QRect encoderButton(const QRect& dialog, int index)
{
    return QRect(dialog.left() + Frame + 250, dialog.top() + Caption + 30 + 40 * index, 130, 32);
}

bool buttonEnabled(const QImage& shot, const QRect& button)
{
    // An enabled face writes its text in navy; a disabled one in grey.
    const auto [first, last] = inkColumns(shot, button.adjusted(8, 8, -8, -8));
    return first <= last;
}

} // namespace

TEST_F(InstrumentProgram, EncoderSourceOptionsReadWholeAndEachChoosesItsOwnSource)
{
    ASSERT_NO_FATAL_FAILURE(startSim({QStringLiteral("--encoder-port")}));
    ASSERT_NO_FATAL_FAILURE(startProgram());

    struct Case
    {
        const char* key;         // the option chosen by its F-key
        bool port;               // the encoders are read through the instrument's port
    };
    const Case cases[] = {{"F1", true}, {"F2", false}};
    bool fromMainMenu = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_NO_FATAL_FAILURE(connectForEncoders(fromMainMenu));
        fromMainMenu = false;
        unsigned long options = 0;
        ASSERT_TRUE(testsupport::waitFor([&] { return (options = dialogOnTop()) != 0; }, 15s));
        const QRect dialog = xtest::windowRect(screen.x(), options);
        ASSERT_FALSE(dialog.isEmpty());
        ASSERT_TRUE(testsupport::waitFor([&] { return inkColumns(grab(), dialog).first < dialog.right(); }));
        const QImage shot = grab();
        const QPoint client = dialog.topLeft() + QPoint(Frame, Caption);
        const int width = dialog.width() - 2 * Frame;

        // Each option's ink is as wide as its whole text (the radio's
        // circle is grey): option 1 is the instrument's port, option 2 the
        // box.
        const QString texts[] = {QStringLiteral("Instrument encoder port"), QStringLiteral("Encoder box")};
        for (int i = 0; i < 2; ++i) {
            const QRect row(client.x(), client.y() + 35 + 25 * i - 3, width, 21);
            const auto [first, last] = inkColumns(shot, row);
            EXPECT_GE(last - first + 1, optionTextWidth(texts[i]) - 4) << "option " << i + 1 << " is cut";
            EXPECT_LT(last, dialog.right() - Frame);
        }
        // The title bar names the program, and the navy line lies under the
        // title, not through it: no ink between the line and the options.
        const auto [captionFirst, captionLast] = inkColumns(shot, QRect(dialog.left(), dialog.top() + 6, dialog.width(), 19));
        EXPECT_LE(captionFirst, captionLast) << "the title bar is empty";
        int line = -1;
        for (int y = client.y(); y < client.y() + 35 && line < 0; ++y) {
            const auto [first, last] = inkColumns(shot, QRect(client.x(), y, width, 1));
            if (last - first > width - 40)
                line = y;
        }
        ASSERT_GE(line, 0) << "no line under the title";
        const auto [titleFirst, titleLast] = inkColumns(shot, QRect(client.x(), client.y(), width, line - client.y()));
        EXPECT_LE(titleFirst, titleLast) << "no title above the line";
        const auto [belowFirst, belowLast] = inkColumns(shot, QRect(client.x(), line + 1, width, client.y() + 32 - line - 1));
        EXPECT_GT(belowFirst, belowLast) << "title ink under the line";

        const int encoderCommands = simLines(QStringLiteral("rx 0x103d"));
        const int closed = simLines(QStringLiteral("closed command"));
        key(c.key);
        key("Return");
        ASSERT_TRUE(waitForTopTitled("TARVEN Kelmora ENCODERS"));
        if (c.port)
            EXPECT_TRUE(testsupport::waitFor([&] { return simLines(QStringLiteral("rx 0x103d")) > encoderCommands; }, 20s));
        key("Escape");
        ASSERT_TRUE(testsupport::waitFor([&] { return menuShows(3); }, 10s));
        // CLOSE (Esc) closes the link: the instrument reads the commands of
        // the choice, if any, before it sees the link closed.
        ASSERT_TRUE(sim->waitForLines(QStringLiteral("closed command"), closed + 1));
        if (!c.port)
            EXPECT_EQ(simLines(QStringLiteral("rx 0x103d")), encoderCommands);
    }
}

TEST_F(InstrumentProgram, EncoderListButtonsEnableForAnEncoderOnThePortAndTakeTouches)
{
    // A list with an encoder besides "Default", so that the buttons that
    // "Default" keeps disabled can be seen enabled.
    EncoderListEntry trolley;
    trolley.name = QStringLiteral("Trolley");
    trolley.increment[0] = trolley.increment[1] = 0.25f;
    EncoderListEntry* list = lnk::MakeDefaultEncoderEntry();
    list->next = &trolley;
    trolley.prev = list;
    const QString listFile = testsupport::homeDir() + QStringLiteral("/TARVEN Kelmora/encList.dat");
    QDir().mkpath(QFileInfo(listFile).path());
    const int saved = lnk::SaveEncoderListTo(list, listFile);
    list->next = nullptr;
    lnk::FreeEncoderList(list);
    ASSERT_EQ(saved, 1);

    // Direct mode (a frame per CMD_NEXT_FRAME) and queued mode (streamed).
    for (const char* model : {"4100", "5300T"}) {
        SCOPED_TRACE(model);
        ASSERT_NO_FATAL_FAILURE(startSim({QStringLiteral("--encoder-port"), QStringLiteral("--model"), QLatin1String(model)}));
        unsigned long list = 0;
        ASSERT_NO_FATAL_FAILURE(openEncoderListOnPort(&list));
        const QRect dialog = xtest::windowRect(screen.x(), list);
        auto enabled = [&](int index) { return buttonEnabled(grab(), encoderButton(dialog, index)); };
        enum { Add, Rename, Test, Calibrate, Remove, Close };

        // An encoder of kind 1 on the port: ADD and TEST; with "Default"
        // selected the other three stay disabled.
        ASSERT_TRUE(testsupport::waitFor([&] { return enabled(Add); }, 10s)) << "ADD never enabled";
        EXPECT_TRUE(enabled(Test));
        EXPECT_TRUE(enabled(Close));
        for (int b : {Rename, Calibrate, Remove})
            EXPECT_FALSE(enabled(b)) << "button " << b;

        // A touch on the second row selects "Trolley": all five.
        click(dialog.topLeft() + QPoint(Frame + 60, Caption + 30 + 8 + 20));
        EXPECT_TRUE(testsupport::waitFor([&] { return enabled(Rename) && enabled(Calibrate) && enabled(Remove); }, 5s));
        EXPECT_TRUE(enabled(Add) && enabled(Test));

        // A touch on ADD: the list goes and the calibration starts with its
        // axis choice; Esc cancels both and brings the list back.
        click(encoderButton(dialog, Add).center());
        EXPECT_TRUE(testsupport::waitFor([&] {
            const unsigned long d = dialogOnTop();
            return d != 0 && d != list;
        }, 10s)) << "no axis choice";
        EXPECT_EQ(xtest::findWindow(screen.x(), "TARVEN Kelmora ENCODERS"), 0u);
        key("Escape");
        ASSERT_TRUE(waitForTopTitled("TARVEN Kelmora ENCODERS")) << whatIsOnTop();

        // A touch on CLOSE closes the list: the encoder menu again, the link
        // closed.
        click(encoderButton(dialog, Close).center());
        EXPECT_TRUE(testsupport::waitFor([&] { return menuShows(3); }, 10s));
        EXPECT_TRUE(sim->waitForLines(QStringLiteral("closed command"), 1));

        key("Escape");   // menu 3
        key("Escape");   // main menu
        key("F4");       // EXIT
        EXPECT_TRUE(program->endsCleanly()) << qPrintable(program->errors());
        program.reset();
        sim.reset();
    }
}

// An encoder list file that cannot be read, as the operator meets it: the
// list opens with a message over it, and CLOSE leaves the file's bytes as
// they were, with a copy beside it.
TEST_F(InstrumentProgram, AnUnreadableEncoderListIsSaidAndLeftAsItWas)
{
    const QString listFile = testsupport::homeDir() + QStringLiteral("/TARVEN Kelmora/encList.dat");
    QDir().mkpath(QFileInfo(listFile).path());
    // A list whose stored length says more than the file holds.
    const QByteArray damaged = QByteArray::fromHex("4000000058564552454e434c535402000200");
    {
        QFile f(listFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(damaged), damaged.size());
    }
    auto contents = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };

    ASSERT_NO_FATAL_FAILURE(startSim({}));   // no encoder port: the list comes at once
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(connectForEncoders(true));
    // The message: a box with the program's title over the list, with the
    // keyboard; Enter answers it and the list has the keyboard again.
    ASSERT_TRUE(testsupport::waitFor([&] {
        QString t;
        return dialogOnTop(&t) != 0 && t == QLatin1String("TARVEN Kelmora");
    }, 15s)) << qPrintable(program->errors());
    EXPECT_NE(xtest::findWindow(screen.x(), "TARVEN Kelmora ENCODERS"), 0u);
    EXPECT_EQ(contents(listFile + QStringLiteral(".damaged")), damaged);
    key("Return");
    ASSERT_TRUE(waitForTopTitled("TARVEN Kelmora ENCODERS"));


    // CLOSE (Esc): no question, the encoder menu again, the file untouched.
    key("Escape");
    ASSERT_TRUE(testsupport::waitFor([&] { return menuShows(3); }, 10s));
    EXPECT_EQ(contents(listFile), damaged);

    key("Escape");   // menu 3
    key("Escape");   // main menu
    key("F4");       // EXIT
    EXPECT_TRUE(program->endsCleanly()) << qPrintable(program->errors());
}

TEST_F(InstrumentProgram, TakenDiscoveryPortIsToldOnTheConnectPageWhichStaysUsable)
{
    // Another program (a second copy of this one, say) holds UDP 11027.
    QUdpSocket holder;
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 11027));
    ASSERT_NO_FATAL_FAILURE(startProgram());
    const unsigned long main = xtest::findWindow(screen.x(), "TARVEN Kelmora");

    // SCAN: the connect page, and a box over it.
    key("F1");
    unsigned long message = 0;
    ASSERT_TRUE(testsupport::waitFor([&] { return (message = dialogOnTop()) != 0; }, 10s)) << "no message";
    const QRect box = xtest::windowRect(screen.x(), message);
    EXPECT_LT(box.width(), 800);
    key("Return");
    ASSERT_TRUE(testsupport::waitFor([&] { return top() == main && xtest::focusWindow(screen.x()) == main; }, 10s));

    // The connect page is there (BACK, 300 wide, 170 pixels below the
    // centre), and BACK by touch leads to the main menu. The touch is taken
    // after what the program had queued before it: a second message would
    // have covered the page, and BACK would not have been touched.
    const QImage shot = grab();
    EXPECT_EQ(shot.pixel(250, 470) & 0xFFFFFF, 0x37395Cu);
    EXPECT_EQ(shot.pixel(549, 470) & 0xFFFFFF, 0x37395Cu);
    click(QPoint(400, 500));
    EXPECT_TRUE(testsupport::waitFor([&] {
        const QImage s = grab();
        return (s.pixel(200, 70) & 0xFFFFFF) == 0x37395Cu && (s.pixel(200, 415) & 0xFFFFFF) == 0x37395Cu;
    }, 10s)) << "BACK did not lead to the main menu";
    EXPECT_EQ(top(), main) << "a second message";
    key("F4");
    EXPECT_TRUE(program->endsCleanly()) << qPrintable(program->errors());
}

TEST_F(InstrumentProgram, LostInstrumentIsToldOnceAndTheConnectPageFollows)
{
    // The starter B-scan file for the online file page to open.
    const QString data = testsupport::homeDir() + QStringLiteral("/TARVEN Kelmora");
    QDir().mkpath(data);
    ASSERT_TRUE(programtest::WriteStarterFile(data + QStringLiteral("/s.sab"), {QStringLiteral("--force")}));
    ASSERT_NO_FATAL_FAILURE(startSim({}));
    ASSERT_NO_FATAL_FAILURE(startProgram());
    const unsigned long main = xtest::findWindow(screen.x(), "TARVEN Kelmora");

    // SCAN, CONNECT, then the file's row and OPEN: the live B-scan page,
    // which asks for frames.
    key("F1");
    ASSERT_TRUE(waitForListedInstrument());
    key("Return");
    auto filePage = [&] {
        const QImage shot = grab();
        return (shot.pixel(260, 550) & 0xFFFFFF) == 0x37395Cu && (shot.pixel(400, 550) & 0xFFFFFF) == 0x37395Cu;
    };
    ASSERT_TRUE(testsupport::waitFor(filePage, 15s)) << qPrintable(program->errors());
    // Navy text: a touch button drawn enabled.
    auto navyIn = [&](const QRect& r) { return programtest::HasNavyInk(grab(), r); };
    click(programtest::FileListRowAt800(0));
    ASSERT_TRUE(testsupport::waitFor([&] { return navyIn(programtest::ButtonText(QPoint(435, 570))); }, 20s)) << "OPEN stays disabled";
    click(QPoint(435, 570));
    ASSERT_TRUE(sim->waitForLines(QStringLiteral("rx 0x1030"), 3, 20s)) << qPrintable(program->errors());
    // The page's BACK button, top right, away from where a box comes, once
    // it is drawn.
    const QRect back(575, 5, 70, 40);
    ASSERT_TRUE(testsupport::waitFor([&] { return navyIn(back); }, 20s)) << "no BACK on the live page";
    const QImage live = grab();

    // The instrument goes: a box over the page, once.
    sim->kill();
    // (The main window's title names the page's file now: the box is the
    // window over the main window that has the keys.)
    unsigned long message = 0;
    ASSERT_TRUE(testsupport::waitFor([&] {
        const unsigned long t = top();
        message = t != 0 && t != main && t == xtest::focusWindow(screen.x()) ? t : 0;
        return message != 0;
    }, 10s)) << "the loss went unseen";
    // Under the box, the page is still the one the operator was on: its
    // BACK button shows beside the box.
    const QRect box = xtest::windowRect(screen.x(), message);
    ASSERT_FALSE(box.intersects(back));
    const QImage underBox = grab();
    int same = 0;
    for (int y = back.top(); y <= back.bottom(); ++y)
        for (int x = back.left(); x <= back.right(); ++x)
            same += underBox.pixel(x, y) == live.pixel(x, y) ? 1 : 0;
    EXPECT_GT(same, back.width() * back.height() * 9 / 10) << "the page went before the operator was told";
    key("Return");
    ASSERT_TRUE(testsupport::waitFor([&] { return top() == main && xtest::focusWindow(screen.x()) == main; }, 10s));
    // Then the connect page (BACK, 300 wide, 170 pixels below the centre),
    // and no second box.
    EXPECT_TRUE(testsupport::waitFor([&] {
        const QImage shot = grab();
        return (shot.pixel(250, 470) & 0xFFFFFF) == 0x37395Cu && (shot.pixel(549, 470) & 0xFFFFFF) == 0x37395Cu;
    }, 10s)) << "no connect page";

    // BACK, then EXIT on the main menu, by touch. The touch is taken after
    // what the program had queued before it: a second box would have
    // covered the page, and BACK would not have been touched.
    click(QPoint(400, 500));
    ASSERT_TRUE(testsupport::waitFor([&] {
        const QImage shot = grab();
        return (shot.pixel(200, 70) & 0xFFFFFF) == 0x37395Cu && (shot.pixel(200, 415) & 0xFFFFFF) == 0x37395Cu;
    }, 10s)) << "BACK did not lead to the main menu";
    EXPECT_EQ(top(), main) << "a second message";
    click(QPoint(400, 460));
    EXPECT_TRUE(program->endsCleanly()) << qPrintable(program->errors());
}

TEST_F(InstrumentProgram, LostInstrumentUnderTheEncoderListKeepsTheListUntilItIsClosed)
{
    ASSERT_NO_FATAL_FAILURE(startSim({QStringLiteral("--encoder-port")}));
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(connectForEncoders(true));
    ASSERT_TRUE(testsupport::waitFor([&] { return dialogOnTop() != 0; }, 15s));
    key("F1");
    key("Return");
    ASSERT_TRUE(waitForTopTitled("TARVEN Kelmora ENCODERS"));
    const unsigned long list = top();
    const QRect dialog = xtest::windowRect(screen.x(), list);
    auto enabled = [&](int index) { return buttonEnabled(grab(), encoderButton(dialog, index)); };
    ASSERT_TRUE(testsupport::waitFor([&] { return enabled(0); }, 10s));

    // The instrument goes: one box over the list; the list stays (its
    // changes are the operator's until CLOSE), no longer ready.
    sim->kill();
    ASSERT_TRUE(testsupport::waitFor([&] {
        const unsigned long d = dialogOnTop();
        return d != 0 && d != list;
    }, 10s)) << "the loss went unseen";
    key("Return");
    ASSERT_TRUE(testsupport::waitFor([&] { return top() == list; }, 10s)) << whatIsOnTop() << ", list " << list;
    EXPECT_TRUE(testsupport::waitFor([&] { return !enabled(0); }, 5s)) << "ADD still enabled";

    // CLOSE: the connect page for the encoder settings.
    click(encoderButton(dialog, 5).center());
    EXPECT_TRUE(testsupport::waitFor([&] {
        const QImage shot = grab();
        return (shot.pixel(250, 470) & 0xFFFFFF) == 0x37395Cu && (shot.pixel(549, 470) & 0xFFFFFF) == 0x37395Cu;
    }, 10s)) << "no connect page";
    click(QPoint(400, 500));   // BACK
    EXPECT_TRUE(testsupport::waitFor([&] { return menuShows(3); }, 10s));
}

// A touch screen and no keys: ADD on the encoder list, the axis, the
// calibration's two steps while the simulated encoder moves, OK on the
// test, a name typed on the name dialog's own keys, SAVE, CLOSE: the list
// file holds the encoder under that name.
TEST_F(InstrumentProgram, AnEncoderAddedByTouchAloneIsSavedUnderTheNameTyped)
{
    // X counts 0 .. 60 and back, one a frame from the calibration's reset.
    constexpr int Line = 60;
    ASSERT_NO_FATAL_FAILURE(startSim({QStringLiteral("--encoder-port"), QStringLiteral("--raster"),
                                      QStringLiteral("%1,200,20").arg(Line)}));
    unsigned long list = 0;
    ASSERT_NO_FATAL_FAILURE(openEncoderListOnPort(&list));
    const QRect dialog = xtest::windowRect(screen.x(), list);
    auto enabled = [&](int index) { return buttonEnabled(grab(), encoderButton(dialog, index)); };
    enum { Add, Rename, Test, Calibrate, Remove, Close };
    ASSERT_TRUE(testsupport::waitFor([&] { return enabled(Add); }, 10s)) << "ADD never enabled";

    std::vector<unsigned long> seen = {list};
    auto nextDialogRect = [&](QRect* rect, QSize size = QSize()) {
        const unsigned long d = nextDialog(seen, size);
        *rect = d ? xtest::windowRect(screen.x(), d) : QRect();
        return d != 0;
    };

    // ADD: the axis choice; X, SAVE.
    click(encoderButton(dialog, Add).center());
    QRect axes;
    ASSERT_TRUE(nextDialogRect(&axes)) << "no axis choice; " << whatIsOnTop();
    chooseAxisX(axes);

    // The calibration: STEP1; STEP2 once the count has passed 0 since
    // STEP1 (which it waits for) and stands half-way along the line.
    QRect calibration;
    ASSERT_TRUE(nextDialogRect(&calibration, QSize(322, 314))) << "no calibration; " << whatIsOnTop() << " focus size " << xtest::windowRect(screen.x(), xtest::focusWindow(screen.x())).width() << "x" << xtest::windowRect(screen.x(), xtest::focusWindow(screen.x())).height();
    ASSERT_TRUE(testsupport::waitFor([&] { return framesSinceReset() >= 0; }, 10s)) << "no encoder reset";
    touchClient(calibration, QPoint(5 + 40, 207 + 15));
    ASSERT_TRUE(waitForHalfLine(framesSinceReset(), Line)) << "the encoder does not move";
    touchClient(calibration, QPoint(310 - 5 - 42, 207 + 15));

    // The test: OK.
    QRect test;
    ASSERT_TRUE(nextDialogRect(&test, QSize(312, 241))) << "no encoder test; " << whatIsOnTop();
    touchClient(test, QPoint(106 + 44, 160 + 17));

    // The name: "x1" on the dialog's keys, shown in its field, SAVE.
    QRect name;
    ASSERT_TRUE(nextDialogRect(&name)) << "no name dialog; " << whatIsOnTop();
    const programtest::NameDialogTouch keys(name);
    keys.Type(screen.x(), QStringLiteral("x1"));
    auto typed = [&] {
        const QImage shot = grab();
        int dark = 0;
        for (int y = keys.Edit().top(); y <= keys.Edit().bottom(); ++y)
            for (int x = keys.Edit().left(); x <= keys.Edit().right(); ++x)
                dark += qGray(shot.pixel(x, y)) < 100;
        return dark > 20;
    };
    ASSERT_TRUE(testsupport::waitFor(typed, 10s)) << "nothing typed";
    click(keys.Save());

    // The list again, with the new encoder; CLOSE writes the file.
    ASSERT_TRUE(waitForTopTitled("TARVEN Kelmora ENCODERS")) << whatIsOnTop();
    click(encoderButton(dialog, Close).center());
    const QString listFile = testsupport::homeDir() + QStringLiteral("/TARVEN Kelmora/encList.dat");
    ASSERT_TRUE(testsupport::waitFor([&] { return menuShows(3); }, 10s));
    EncoderListEntry* saved = lnk::LoadEncoderListFrom(listFile);
    QStringList names;
    for (const EncoderListEntry* e = saved; e; e = e->next)
        names << e->name;
    lnk::FreeEncoderList(saved);
    EXPECT_EQ(names, QStringList({QStringLiteral("Default"), QStringLiteral("x1")}));

    key("Escape");   // menu 3
    key("Escape");   // main menu
    key("F4");       // EXIT
    EXPECT_TRUE(program->endsCleanly()) << qPrintable(program->errors());
}

// The instrument hangs a second before STEP2 of a calibration, its counts
// having run until then: STEP2 waits for a count that does not come and
// refuses, the loss comes over the refusal when the link gives up, both
// boxes have an owner, STEP1 is not offered on the lost link, and the list
// file keeps the encoder's increment for the next start.
TEST_F(InstrumentProgram, ACalibrationOverAnInstrumentHungBeforeStep2StoresNothing)
{
    const QString listFile = testsupport::homeDir() + QStringLiteral("/TARVEN Kelmora/encList.dat");
    {
        EncoderListEntry trolley;
        trolley.name = QStringLiteral("Trolley");
        trolley.increment[0] = trolley.increment[1] = 0.5f;
        EncoderListEntry* list = lnk::MakeDefaultEncoderEntry();
        list->next = &trolley;
        trolley.prev = list;
        QDir().mkpath(QFileInfo(listFile).path());
        const int saved = lnk::SaveEncoderListTo(list, listFile);
        list->next = nullptr;
        lnk::FreeEncoderList(list);
        ASSERT_EQ(saved, 1);
    }
    constexpr int Line = 60;
    ASSERT_NO_FATAL_FAILURE(startSim({QStringLiteral("--encoder-port"), QStringLiteral("--raster"),
                                      QStringLiteral("%1,200,20").arg(Line)}));
    unsigned long list = 0;
    ASSERT_NO_FATAL_FAILURE(openEncoderListOnPort(&list));
    const QRect dialog = xtest::windowRect(screen.x(), list);
    auto enabled = [&](int index) { return buttonEnabled(grab(), encoderButton(dialog, index)); };
    enum { Add, Rename, Test, Calibrate, Remove, Close };
    ASSERT_TRUE(testsupport::waitFor([&] { return enabled(Add); }, 10s)) << "the list never became ready";
    click(dialog.topLeft() + QPoint(Frame + 60, Caption + 30 + 8 + 20));   // "Trolley"
    ASSERT_TRUE(testsupport::waitFor([&] { return enabled(Calibrate); }, 5s));

    std::vector<unsigned long> seen = {list};

    // CALIBRATE: the axis choice; X, SAVE.
    click(encoderButton(dialog, Calibrate).center());
    const unsigned long axesWindow = nextDialog(seen);
    ASSERT_NE(axesWindow, 0u) << "no axis choice; " << whatIsOnTop();
    chooseAxisX(xtest::windowRect(screen.x(), axesWindow));

    // STEP1, and the move: the count has passed 0 since STEP1 and stands
    // half-way along the line.
    const unsigned long calibrationWindow = nextDialog(seen, QSize(322, 314));
    ASSERT_NE(calibrationWindow, 0u) << "no calibration; " << whatIsOnTop();
    const QRect calibration = xtest::windowRect(screen.x(), calibrationWindow);
    const QRect step1(calibration.topLeft() + QPoint(Frame + 5, Caption + 207), QSize(80, 30));
    ASSERT_TRUE(testsupport::waitFor([&] { return framesSinceReset() >= 0; }, 10s)) << "no encoder reset";
    ASSERT_TRUE(testsupport::waitFor([&] { return buttonEnabled(grab(), step1); }, 10s)) << "STEP1 not offered";
    click(step1.center());
    ASSERT_TRUE(waitForHalfLine(framesSinceReset(), Line)) << "the encoder does not move";

    // The instrument hangs; a second later, STEP2. (The second is the
    // hang's age at STEP2, as the operator meets it: not a wait for the
    // program.)
    sim->stop();
    const auto hung = std::chrono::steady_clock::now();
    testsupport::waitFor([&] { return std::chrono::steady_clock::now() - hung >= 1s; }, 2s);
    touchClient(calibration, QPoint(310 - 5 - 42, 207 + 15));

    // The refusal over the dialog; the loss over the refusal once the
    // link's silence watch gives up. Each takes the keyboard, and Enter
    // answers each in turn.
    const unsigned long refusal = nextDialog(seen);
    ASSERT_NE(refusal, 0u) << "no refusal; " << whatIsOnTop();
    const unsigned long loss = programtest::WaitForFocusAwayFrom(screen.x(), {list, calibrationWindow, refusal});
    ASSERT_NE(loss, 0u) << "the loss went unseen; " << whatIsOnTop();
    key("Return");
    ASSERT_TRUE(testsupport::waitFor([&] { return xtest::focusWindow(screen.x()) == refusal; }, 10s)) << whatIsOnTop();
    key("Return");
    ASSERT_TRUE(testsupport::waitFor([&] { return dialogOnTop() == calibrationWindow; }, 10s)) << whatIsOnTop();
    // On the lost link STEP1 is not offered.
    EXPECT_TRUE(testsupport::waitFor([&] { return !buttonEnabled(grab(), step1); }, 5s)) << "STEP1 offered with no link";
    EXPECT_TRUE(programtest::NoOwnerlessWindows(program->errors()))
        << qPrintable(programtest::OwnerlessWindowLines(program->errors()));

    // Esc cancels the calibration; CLOSE writes the list; the connect page,
    // BACK, and the program ends.
    key("Escape");
    ASSERT_TRUE(waitForTopTitled("TARVEN Kelmora ENCODERS")) << whatIsOnTop();
    click(encoderButton(dialog, Close).center());
    ASSERT_TRUE(testsupport::waitFor([&] {
        const QImage shot = grab();
        return (shot.pixel(250, 470) & 0xFFFFFF) == 0x37395Cu && (shot.pixel(549, 470) & 0xFFFFFF) == 0x37395Cu;
    }, 10s)) << "no connect page";
    click(QPoint(400, 500));   // BACK
    ASSERT_TRUE(testsupport::waitFor([&] { return menuShows(3); }, 10s));
    key("Escape");   // menu 3
    key("Escape");   // main menu
    key("F4");       // EXIT
    EXPECT_TRUE(program->endsCleanly()) << qPrintable(program->errors());

    // What the next start reads: the encoder as it was.
    EncoderListEntry* saved = lnk::LoadEncoderListFrom(listFile);
    const EncoderListEntry* trolley = lnk::FindEncoderEntry(saved, QStringLiteral("Trolley"));
    ASSERT_TRUE(trolley);
    EXPECT_EQ(trolley->increment[0], 0.5f);
    EXPECT_EQ(trolley->increment[1], 0.5f);
    lnk::FreeEncoderList(saved);
}
