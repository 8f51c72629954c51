#include "support/PrivateHome.h"
#include "support/PrivateXServer.h"
#include "support/TestSupport.h"

#include "app/Composition.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {
QString g_home;
}

// A suite that runs the program against the simulated instrument on the
// instrument's fixed ports defines this to return true.
extern "C" bool kelmora_test_own_network() __attribute__((weak));

// Qt's X11 integration keeps D-Bus connection data in libdbus until the
// process ends; the leak checker must not count it against the suites that
// run on a display.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

namespace testsupport {
QString homeDir() { return g_home; }
}

int main(int argc, char** argv)
{
    // Before anything starts a thread.
    if (kelmora_test_own_network && kelmora_test_own_network())
        testsupport::IsolateNetwork();

    // Never touch the real user's settings or data folders.
    const testsupport::PrivateHome home("kelmora-test");
    if (!home.ok())
        return 2;
    g_home = home.path();
    setenv("KELMORA_DISCOVERY_TARGETS", "127.0.0.1", 1);
    setenv("KELMORA_SOURCE_DIR", KELMORA_TEST_SOURCE_DIR, 0);
    setenv("KELMORA_BINARY_DIR", KELMORA_TEST_BINARY_DIR, 0);
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    // A suite on a display gets an X server of its own (see PrivateXServer)
    // unless told to use the one it was started on. Listing the tests needs
    // none.
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    std::unique_ptr<testsupport::PrivateXServer> xserver;
    if (!listing && std::strcmp(getenv("QT_QPA_PLATFORM"), "xcb") == 0 && !getenv("KELMORA_TEST_SHARED_DISPLAY")) {
        xserver = std::make_unique<testsupport::PrivateXServer>(QSize(1280, 1024));
        if (!xserver->ok())
            return 2;
        setenv("DISPLAY", xserver->name().toLocal8Bit().constData(), 1);
    }

    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // The models get their components, command sink and session port as
    // the program gives them at start-up.
    app::InstallComposition();
    return RUN_ALL_TESTS();
}
