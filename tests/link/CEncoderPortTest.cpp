/*
 * Tests the search for the encoder box and the reader that polls it. The search is a plain
 * function over a list of port candidates, so it gets hand-made ones. The reader runs by itself
 * after Start(), so the other tests set up a fake box, start the reader on its port and wait, with
 * a time-out, until its connection state and counts follow the box.
 */
#include "FakeEncoderBox.h"

#include "link/CEncoderPort.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// With silab false the vendor id is marked as unknown, so the candidate can match by its
// description alone. The port name is the part after the last slash: "/dev/ttyS0" gives "ttyS0".
lnk::SerialPortCandidate Port(const char* location, bool silab, const char* description = "")
{
    lnk::SerialPortCandidate c;
    c.systemLocation = QString::fromLatin1(location);
    c.portName = c.systemLocation.section('/', -1);
    c.hasVendorId = silab;
    c.vendorId = silab ? lnk::SilabsVendorId : 0;
    c.description = QString::fromLatin1(description);
    return c;
}

TEST(EncoderBoxSearch, ExactlyOneMatchIsTaken)
{
    QString location = QStringLiteral("unchanged");
    // The result is the number of matches, 0 or 1, and -2 when there are several. The location is
    // written for exactly one match.
    EXPECT_EQ(lnk::FindSilabComPort({}, &location), 0);
    EXPECT_EQ(lnk::FindSilabComPort({Port("/dev/ttyS0", false), Port("/dev/ttyACM0", false)}, &location), 0);
    EXPECT_EQ(location, "unchanged");

    EXPECT_EQ(lnk::FindSilabComPort({Port("/dev/ttyS0", false), Port("/dev/ttyUSB12", true)}, &location), 1);
    EXPECT_EQ(location, "/dev/ttyUSB12");
    // Matched by its description when the vendor id is not known.
    EXPECT_EQ(lnk::FindSilabComPort({Port("/dev/ttyUSB3", false, "CP2102 Silabs bridge")}, &location), 1);
    EXPECT_EQ(location, "/dev/ttyUSB3");

    location = QStringLiteral("unchanged");
    EXPECT_EQ(lnk::FindSilabComPort({Port("/dev/ttyUSB0", true), Port("/dev/ttyUSB1", true)}, &location), -2);
    EXPECT_EQ(location, "unchanged");
}

TEST(EncoderBoxReader, WithoutAPortItRunsButNeverConnects)
{
    // The braces matter: with round ones this line would declare a function.
    CEncoderPort reader{QString()};
    EXPECT_EQ(reader.Start(), 0);
    // A second Start() reports 1 and leaves the running reader alone.
    EXPECT_EQ(reader.Start(), 1);
    testsupport::pump(100ms);
    EXPECT_TRUE(reader.IsRunning());
    EXPECT_FALSE(reader.IsConnected());
    EXPECT_TRUE(reader.Stop());
    EXPECT_FALSE(reader.IsRunning());
}

TEST(EncoderBoxReader, PollsCountsIncludingNegativeOnes)
{
    FakeEncoderBox box;
    ASSERT_TRUE(box.ok());
    box.setCounts(1234567, -5);
    CEncoderPort reader(box.slavePath());
    ASSERT_EQ(reader.Start(), 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return reader.IsConnected() && reader.XCount() != 0; }));
    EXPECT_EQ(reader.XCount(), 1234567u);
    // The raw counts are 24 bits wide and unsigned: -5 reads as 16777216 - 5 = 16777211. The
    // positions carry the sign.
    EXPECT_EQ(reader.YCount(), 16777211u);
    EXPECT_EQ(reader.XPosition(), 1234567);
    EXPECT_EQ(reader.YPosition(), -5);

    // 8388608 is 2 to the power of 23, the sign bit of a 24-bit count, so it reads as 8388608 -
    // 16777216 = -8388608.
    box.setCounts(-300, 8388608);
    ASSERT_TRUE(testsupport::waitFor([&] { return reader.XPosition() == -300; }));
    EXPECT_EQ(reader.YPosition(), -8388608);

    reader.Stop();
    EXPECT_FALSE(reader.IsConnected());
    // Stopping clears the counts too, so an old value is not taken for a live one.
    EXPECT_EQ(reader.XCount(), 0u);
}

TEST(EncoderBoxReader, ResetSendsBAndCountsStartAgainFromZero)
{
    FakeEncoderBox box;
    ASSERT_TRUE(box.ok());
    box.setCounts(500, 600);
    CEncoderPort reader(box.slavePath());
    reader.Start();
    ASSERT_TRUE(testsupport::waitFor([&] { return reader.XCount() == 500u; }));

    // The request is only noted here. The wait for the box comes first, then the one for the
    // reader to drop its pending mark and show the zeroed counts.
    reader.RequestReset();
    ASSERT_TRUE(testsupport::waitFor([&] { return box.resets() == 1; }));
    ASSERT_TRUE(testsupport::waitFor([&] { return !reader.ResetPending() && reader.XCount() == 0u; }));
    EXPECT_EQ(reader.YCount(), 0u);
    box.setCounts(7, -7);
    ASSERT_TRUE(testsupport::waitFor([&] { return reader.XCount() == 7u; }));
    EXPECT_EQ(reader.YPosition(), -7);
}

TEST(EncoderBoxReader, WrongAnswersAndSilenceAreNoBox)
{
    for (int variant = 0; variant < 2; ++variant) {
        FakeEncoderBox box;
        ASSERT_TRUE(box.ok());
        // Counts other than 0 show that a rejected answer does not reach XCount().
        box.setCounts(9, 9);
        if (variant == 0)
            box.setTerminator(4);
        else
            box.setSilent(true);
        CEncoderPort reader(box.slavePath());
        reader.Start();
        // The reader keeps searching: several greetings, never connected.
        ASSERT_TRUE(testsupport::waitFor([&] { return box.polls() >= 2; }));
        EXPECT_FALSE(reader.IsConnected()) << variant;
        EXPECT_EQ(reader.XCount(), 0u);

        // The box recovers: the search finds it.
        box.setTerminator(3);
        // Both settings are restored in both variants; the one that was not changed stays as it
        // was.
        box.setSilent(false);
        EXPECT_TRUE(testsupport::waitFor([&] { return reader.IsConnected(); })) << variant;
        reader.Stop();
    }
}

TEST(EncoderBoxReader, UnpluggedBoxIsSeenGoneAndStopIsPrompt)
{
    FakeEncoderBox box;
    ASSERT_TRUE(box.ok());
    CEncoderPort reader(box.slavePath());
    reader.Start();
    ASSERT_TRUE(testsupport::waitFor([&] { return reader.IsConnected(); }));
    box.unplug();
    EXPECT_TRUE(testsupport::waitFor([&] { return !reader.IsConnected(); }));
    // Losing the box ends the connection but not the reader, which runs until Stop().
    EXPECT_TRUE(reader.IsRunning());
    EXPECT_TRUE(reader.Stop());
    EXPECT_FALSE(reader.IsRunning());
}

} // namespace
