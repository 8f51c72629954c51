// The printer dialog in the whole program, on a CUPS scheduler of the test's
// own with two queues: SETTINGS, PRINTING, PRINTER shows the dialog with its
// navy frame on the page colour; Down and Enter make the other queue the
// user's default.

#include "ProgramUnderTest.h"

#include "support/PrivateCups.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

using namespace std::chrono_literals;

namespace {

constexpr QRgb Navy = 0x000080;
constexpr QRgb PageColour = 0xE4F0FF;

// The dialog (300 x 150, centred on the 800 x 600 main window, give or take
// a pixel of rounding) shows its navy frame and the page colour inside it.
bool showsPrinterDialog(xtest::Connection* x)
{
    const QImage shot = xtest::grabScreen(x);
    if (shot.isNull())
        return false;
    auto at = [&](int px, int py) { return shot.pixel(px, py) & 0xFFFFFF; };
    int top = -1;
    for (int y = 220; y <= 230 && top < 0; ++y)
        if (at(400, y) == Navy && at(300, y) == Navy && at(500, y) == Navy)
            top = y;
    int left = -1;
    for (int px = 245; px <= 255 && left < 0 && top >= 0; ++px)
        if (at(px, top + 40) == Navy && at(px, top + 120) == Navy)
            left = px;
    if (top < 0 || left < 0)
        return false;
    return at(left + 299, top + 75) == Navy && at(400, top + 149) == Navy && at(left + 5, top + 144) == PageColour
        && at(left - 1, top + 75) != Navy;
}

QString lpoptions()
{
    QFile f(testsupport::homeDir() + QStringLiteral("/.cups/lpoptions"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

TEST(PrinterProgram, SettingsPrintingPrinterMakesTheOtherQueueTheDefault)
{
    testsupport::PrivateCups cups;
    QString why;
    ASSERT_TRUE(cups.start(&why)) << why.toStdString();
    ASSERT_TRUE(cups.addQueue("kelmora-a", true, &why)) << why.toStdString();
    ASSERT_TRUE(cups.addQueue("kelmora-b", false, &why)) << why.toStdString();
    // The program inherits the scheduler and the test's HOME.
    qputenv("CUPS_SERVER", cups.server().toUtf8());
    qunsetenv("PRINTER");
    qunsetenv("LPDEST");
    QFile::remove(testsupport::homeDir() + QStringLiteral("/.cups/lpoptions"));

    programtest::VirtualScreen screen(QSize(800, 600));
    ASSERT_TRUE(screen.ok());
    programtest::Program program(screen, programtest::BuiltProgram());
    unsigned long window = 0;
    ASSERT_TRUE(testsupport::waitFor([&] { return (window = xtest::findWindow(screen.x(), "TARVEN Kelmora")) != 0; }, 30s))
        << qPrintable(program.errors());
    // The main menu drawn: its first button's frame.
    ASSERT_TRUE(testsupport::waitFor([&] {
        const QImage shot = xtest::grabScreen(screen.x());
        return !shot.isNull() && (shot.pixel(200, 70) & 0xFFFFFF) == 0x37395C && (shot.pixel(599, 70) & 0xFFFFFF) == 0x37395C;
    }, 20s)) << qPrintable(program.errors());
    QImage shown = programtest::SettledScreen(screen.x());

    // SETTINGS, PRINTING, PRINTER: each key once its menu shows.
    for (const char* key : {"F2", "F2", "F1"}) {
        xtest::fakeKey(screen.x(), key);
        if (std::strcmp(key, "F1") != 0) {
            shown = programtest::ChangedScreen(screen.x(), shown);
            ASSERT_FALSE(shown.isNull()) << key << " changed nothing";
        }
    }
    ASSERT_TRUE(testsupport::waitFor([&] { return showsPrinterDialog(screen.x()); }, 10s))
        << qPrintable(program.errors());

    // The list has the focus with the default chosen: Down picks the other
    // queue, Enter saves.
    // The keys go to the dialog's list, in order.
    xtest::fakeKey(screen.x(), "Down");
    xtest::fakeKey(screen.x(), "Return");
    EXPECT_TRUE(testsupport::waitFor([] { return lpoptions().contains(QStringLiteral("Default kelmora-b")); }, 10s))
        << qPrintable(lpoptions());
    EXPECT_TRUE(testsupport::waitFor([&] { return !showsPrinterDialog(screen.x()); }, 10s));
    // What the user's CUPS clients now take as the default.
    bool ok = false;
    EXPECT_TRUE(cups.client("lpstat", {"-d"}, &ok).contains(QStringLiteral("kelmora-b")));

    // Esc twice, each once the menu before it shows: the main menu, F4.
    shown = programtest::SettledScreen(screen.x());
    for (int i = 0; i < 2; ++i) {
        xtest::fakeKey(screen.x(), "Escape");
        shown = programtest::ChangedScreen(screen.x(), shown);
        ASSERT_FALSE(shown.isNull()) << "Escape changed nothing";
    }
    xtest::fakeKey(screen.x(), "F4");
    EXPECT_TRUE(program.endsCleanly()) << qPrintable(program.errors());
    qunsetenv("CUPS_SERVER");
}
