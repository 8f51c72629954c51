// The leavable read of a file the operator named, with real keys through
// XTEST on an X server of the test's own: Esc leaves a read that does not
// end, and the window is the operator's again.

#include "common/LeavableRead.h"
#include "platform/KeyboardHandover.h"

#include "app/XWindows.h"
#include "support/HeldRead.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <system_error>

namespace {

using namespace std::chrono_literals;
using testsupport::waitFor;

// A read held up as on a file system that stopped answering.
LeavableRead::Read heldRead(const testsupport::HeldRead& held)
{
    return [hold = held.Holder()](const std::atomic<bool>&) {
        hold();
        return FileBytes{LoadAccepted, QByteArray("read")};
    };
}

class LeavableReadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::EnsureKeyboardRouting();
        m_x = xtest::open(qEnvironmentVariable("DISPLAY"));
        ASSERT_NE(m_x, nullptr);
        m_page.resize(400, 300);
        m_edit = new QLineEdit(&m_page);
        m_page.show();
        m_page.activateWindow();
        m_edit->setFocus();
        ASSERT_TRUE(waitFor([&] { return xtest::focusWindow(m_x) == m_page.winId() && m_page.isActiveWindow(); }));
    }
    void TearDown() override { xtest::close(m_x); }

    void TypeKeys(std::initializer_list<const char*> keys)
    {
        for (const char* key : keys)
            xtest::fakeKey(m_x, key);
        xtest::sync(m_x);
    }

    xtest::Connection* m_x = nullptr;
    QWidget m_page;
    QLineEdit* m_edit = nullptr;
};

} // namespace

TEST_F(LeavableReadTest, EscLeavesAReadThatDoesNotEndAndTheKeysTypedMeanwhileGoNowhere)
{
    testsupport::HeldRead held;
    LeavableRead read;
    int done = 0;
    int left = 0;
    ASSERT_TRUE(read.Start(heldRead(held), [&](const FileBytes&) { ++done; }, [&] { ++left; }, m_page.windowHandle()));
    ASSERT_TRUE(waitFor([&] { return held.Waiting(); }, 20s));
    EXPECT_FALSE(read.Start(heldRead(held), {}, {}, nullptr)) << "a second read while one runs";

    // Typed while the read runs, then Esc: the read is left, and none of
    // those keys reaches the page.
    TypeKeys({"a", "b", "Escape"});
    ASSERT_TRUE(waitFor([&] { return left == 1; }, 20s));
    EXPECT_FALSE(read.Running());
    EXPECT_TRUE(held.Waiting() && !held.Returned()) << "the read still blocks";
    // The page answers again while the read still blocks.
    TypeKeys({"c"});
    EXPECT_TRUE(waitFor([&] { return !m_edit->text().isEmpty(); }, 20s));
    EXPECT_EQ(m_edit->text(), QStringLiteral("c"));

    // Let go, the read ends on its thread and changes nothing here.
    held.Release();
    ASSERT_TRUE(waitFor([&] { return held.Returned(); }, 20s));
    testsupport::pump(100ms);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(left, 1);
}

TEST_F(LeavableReadTest, AReadThatEndsGivesItsBytesAndTheKeysTypedMeanwhileToThePage)
{
    testsupport::HeldRead held;
    LeavableRead read;
    QByteArray got;
    int left = 0;
    ASSERT_TRUE(read.Start(heldRead(held), [&](const FileBytes& bytes) { got = bytes.data; }, [&] { ++left; },
                           m_page.windowHandle()));
    ASSERT_TRUE(waitFor([&] { return held.Waiting(); }, 20s));
    TypeKeys({"x", "y"});
    held.Release();
    ASSERT_TRUE(waitFor([&] { return !got.isEmpty(); }, 20s));
    EXPECT_EQ(got, QByteArray("read"));
    EXPECT_TRUE(waitFor([&] { return m_edit->text() == QLatin1String("xy"); }, 20s)) << qPrintable(m_edit->text());
    // No read runs now: Esc is the page's own.
    EXPECT_FALSE(read.Running());
    EXPECT_EQ(left, 0);
}

TEST_F(LeavableReadTest, AReadWithoutAThreadEndsWithItsReasonAndAReadLeftByItsOwnerNeverReturns)
{
    LeavableRead read;
    read.launch = [](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    int code = -1;
    ASSERT_TRUE(read.Start([](const std::atomic<bool>&) { return FileBytes{LoadAccepted, {}}; },
                           [&](const FileBytes& bytes) { code = bytes.code; }, {}, m_page.windowHandle()));
    ASSERT_TRUE(waitFor([&] { return code != -1; }, 20s));
    EXPECT_EQ(code, LoadNoThread);

    // The owner goes while the read blocks (its page ended): the read is
    // left and reaches nothing of it when it ends.
    testsupport::HeldRead held;
    int done = 0;
    {
        LeavableRead gone;
        ASSERT_TRUE(gone.Start(heldRead(held), [&](const FileBytes&) { ++done; }, {}, m_page.windowHandle()));
        ASSERT_TRUE(waitFor([&] { return held.Waiting(); }, 20s));
    }
    held.Release();
    ASSERT_TRUE(waitFor([&] { return held.Returned(); }, 20s));
    testsupport::pump(100ms);
    EXPECT_EQ(done, 0);
    // The page's keys are its own again.
    TypeKeys({"z"});
    EXPECT_TRUE(waitFor([&] { return m_edit->text() == QLatin1String("z"); }, 20s)) << qPrintable(m_edit->text());
}
