// Discovery: datagram reassembly, reply parsing, the instrument list and a
// discovery round against the simulated instrument on loopback.

#include "SimProcess.h"

#include "link/CUDPSocket.h"
#include "link/Discovery.h"
#include "link/InstrumentEntry.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// One call of the socket's callback, with its payload copied. A null payload is noted separately,
// because the copy is an empty vector either way.
struct Delivered
{
    QString sender;
    std::uint16_t port = 0;
    std::uint32_t code = 0;
    bool nullPayload = false;
    std::vector<BYTE> payload;
};

// The callback for the sockets. The user pointer is the vector that the call is added to.
void Collect(void* user, const QString& sender, std::uint16_t port, std::uint32_t code, const BYTE* payload,
             DWORD length)
{
    Delivered d{sender, port, code, payload == nullptr, {}};
    if (payload)
        d.payload.assign(payload, payload + length);
    static_cast<std::vector<Delivered>*>(user)->push_back(std::move(d));
}

// The time the socket sees, in milliseconds. A test moves it by hand, so a frame can expire
// without any waiting.
DWORD g_now = 0;
DWORD TestClock()
{
    return g_now;
}

// Builds a header and a payload whose sizes may disagree: length is what the header announces,
// actualPayload what really follows. Neighbouring payload bytes differ, so a byte lost or doubled
// at a seam would show.
std::vector<BYTE> Frame(std::uint32_t code, std::uint32_t length, std::size_t actualPayload)
{
    std::vector<BYTE> f(FrameHeader::Size + actualPayload);
    FrameHeader{code, length}.Write(f.data());
    for (std::size_t i = 0; i < actualPayload; ++i)
        f[FrameHeader::Size + i] = static_cast<BYTE>(i * 7 + 3);
    return f;
}

// Feeds datagrams straight into a socket that is not opened, with the test's clock and a callback
// that collects the finished frames.
class Reassembly : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The clock is a global that one of the tests moves on, so each test sets it back.
        g_now = 1000;
        socket.SetClock(&TestClock);
        socket.SetCallback(&got, &Collect);
    }
    void Feed(const QString& sender, std::uint16_t port, const BYTE* data, std::size_t n)
    {
        socket.OnDatagram(sender, port, data, static_cast<int>(n));
    }
    CUDPSocket socket;
    std::vector<Delivered> got;
};

// Only the first datagram carries a header, so it holds 4088 payload bytes. The others are bare
// continuations, known by their sender's address and port.
TEST_F(Reassembly, FrameInThreeDatagramsIsDeliveredWhole)
{
    // 10,000 payload bytes go out as 4096 + 4096 + 1816 bytes.
    const std::vector<BYTE> whole = Frame(0x2000, 10000, 10000);
    ASSERT_EQ(whole.size(), 4096u + 4096u + 1816u);
    const QString a = QStringLiteral("127.0.0.1");
    Feed(a, 11026, whole.data(), 4096);
    Feed(a, 11026, whole.data() + 4096, 4096);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(socket.PendingCount(), 1u);
    Feed(a, 11026, whole.data() + 8192, 1816);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, 0x2000u);
    EXPECT_EQ(got[0].sender, a);
    EXPECT_EQ(got[0].port, 11026);
    // The 8 bytes of the header are not part of the payload.
    EXPECT_EQ(got[0].payload, std::vector<BYTE>(whole.begin() + 8, whole.end()));
    EXPECT_EQ(socket.PendingCount(), 0u);
}

TEST_F(Reassembly, SingleDatagramCases)
{
    // A datagram that is the first from its sender, and what it leaves behind: a delivered frame,
    // a pending one or nothing.
    struct Case
    {
        const char* what;
        std::vector<BYTE> datagram;
        bool delivered;
        bool nullPayload;
        std::size_t pendingAfter;
    };
    // A datagram with more payload than announced is dropped whole, not cut to size. One with less
    // is kept pending, provided the announced length is within the bound. A header without payload
    // is a complete frame and arrives with a null pointer.
    const Case cases[] = {
        {"header only", Frame(0x2000, 0, 0), true, true, 0},
        {"exact frame", Frame(0x2000, 5, 5), true, false, 0},
        {"longer than announced", Frame(0x2000, 4, 6), false, false, 0},
        {"shorter than a header", {1, 2, 3, 4, 5, 6, 7}, false, false, 0},
        {"announces more than the bound", Frame(0x2000, CUDPSocket::MaxPayload + 1, 10), false, false, 0},
        {"first part of a longer frame", Frame(0x2000, 100, 10), false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new socket for each row, so a frame left pending by one cannot swallow the next.
        CUDPSocket s;
        std::vector<Delivered> out;
        s.SetCallback(&out, &Collect);
        s.OnDatagram(QStringLiteral("127.0.0.1"), 11025, c.datagram.data(), static_cast<int>(c.datagram.size()));
        ASSERT_EQ(out.size(), c.delivered ? 1u : 0u);
        if (c.delivered) {
            EXPECT_EQ(out[0].nullPayload, c.nullPayload);
        }
        EXPECT_EQ(s.PendingCount(), c.pendingAfter);
    }
}

// A pending frame belongs to an address and a port together. Two ports of one address each have a
// frame open here, and a datagram from another address must complete neither of them.
TEST_F(Reassembly, SendersAreKeptApart)
{
    const std::vector<BYTE> f = Frame(0x2000, 20, 20);
    Feed(QStringLiteral("127.0.0.1"), 11026, f.data(), 18);             // 10 of 20 payload bytes
    Feed(QStringLiteral("127.0.0.1"), 11025, f.data(), 18);             // other port: its own frame
    Feed(QStringLiteral("127.0.0.2"), 11026, f.data() + 18, 10);        // other address: no continuation
    EXPECT_TRUE(got.empty());
    // Completes the frame from port 11025 while the one from 11026 is still waiting for its rest.
    Feed(QStringLiteral("127.0.0.1"), 11025, f.data() + 18, 10);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].port, 11025);
    EXPECT_EQ(got[0].payload, std::vector<BYTE>(f.begin() + 8, f.end()));
}

TEST_F(Reassembly, PendingFramesExpireAndAreBoundedInCount)
{
    const std::vector<BYTE> f = Frame(0x2000, 20, 20);
    Feed(QStringLiteral("127.0.0.1"), 11026, f.data(), 18);
    // Moves on by exactly the lifetime: a frame of that age already counts as expired.
    g_now += CUDPSocket::PendingLifetimeMs;
    // Too late: the rest no longer completes the frame.
    Feed(QStringLiteral("127.0.0.1"), 11026, f.data() + 18, 10);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(socket.PendingCount(), 0u);

    // Many senders: the oldest frames give way.
    for (std::size_t i = 0; i < CUDPSocket::MaxPending + 3; ++i)
        Feed(QStringLiteral("127.0.0.1"), static_cast<std::uint16_t>(20000 + i), f.data(), 18);
    // Three more senders than there is room for, so the frames from ports 20000, 20001 and 20002
    // are gone. The clock stood still meanwhile, so the order of arrival decides which is the
    // oldest.
    EXPECT_EQ(socket.PendingCount(), CUDPSocket::MaxPending);
    Feed(QStringLiteral("127.0.0.1"), 20000, f.data() + 18, 10);
    EXPECT_TRUE(got.empty());
    // The last sender's frame is still there and is completed by its rest.
    Feed(QStringLiteral("127.0.0.1"), static_cast<std::uint16_t>(20000 + CUDPSocket::MaxPending + 2), f.data() + 18, 10);
    EXPECT_EQ(got.size(), 1u);
}

// Builds a reply payload: the name's byte count n in 16 bits, the name in 16-bit units, then the
// tail with the status, listing flags and options. The name is cut to n and padded with zeros. For
// a negative n the field keeps the value, but no room is made for a name.
std::vector<BYTE> Reply(const std::u16string& name, int n, std::initializer_list<BYTE> tail)
{
    std::vector<BYTE> p(2 + static_cast<std::size_t>(n > 0 ? n : 0));
    lnk::PutU16(p.data(), static_cast<std::uint16_t>(n));
    // Writes whole units only. With n = 5 the buffer has 7 bytes: units 0 and 1 fit, the third
    // would need bytes 6 and 7, so one zero byte is left over.
    for (std::size_t i = 0; i < name.size() && 2 + 2 * i + 1 < p.size(); ++i)
        lnk::PutU16(p.data() + 2 + 2 * i, name[i]);
    p.insert(p.end(), tail);
    return p;
}

// The status byte is required, while the listing flags and the options may each be absent and are
// then reported as such. Whether an instrument is listed for encoders depends on the value of the
// flags: 1 says yes, 2 does not.
TEST(DiscoveryReply, ParsingTable)
{
    struct Case
    {
        const char* what;
        std::vector<BYTE> payload;
        bool ok;
        QString name;
        int status;
        bool hasFlags;
        bool listedForEncoders;
        bool hasOptions;
        int options;
    };
    // The status byte follows the name, so n + 3 bytes are needed: with n = 8 and no tail, 11 are
    // needed and 10 are there. Read as a signed number, an n of -2 would pass that check, since -2
    // + 3 = 1, so it has to be refused by itself.
    const Case cases[] = {
        {"all fields", Reply(u"UT-7", 8, {0, 1, 1}), true, "UT-7", 0, true, true, true, 1},
        {"ends after the status byte", Reply(u"UT-7", 8, {3}), true, "UT-7", 3, false, false, false, 0},
        {"listing flags without options", Reply(u"UT-7", 8, {0, 2}), true, "UT-7", 0, true, false, false, 0},
        {"name ends at NUL", Reply(std::u16string(u"AB\0CD", 5), 10, {0}), true, "AB", 0, false, false, false, 0},
        {"odd byte count", Reply(u"ABC", 5, {0}), true, "AB", 0, false, false, false, 0},
        {"empty name", Reply(u"", 0, {0, 1}), true, "", 0, true, true, false, 0},
        {"no status byte (n + 3 > L)", Reply(u"UT-7", 8, {}), false, {}, 0, false, false, false, 0},
        {"name fills n exactly", Reply(u"UT", 4, {0}), true, "UT", 0, false, false, false, 0},
        {"negative n", Reply(u"", -2, {0, 0, 0}), false, {}, 0, false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lnk::DiscoveryReply r;
        ASSERT_EQ(lnk::ParseDiscoveryReply(c.payload.data(), static_cast<DWORD>(c.payload.size()), r), c.ok);
        // The contents of a refused reply are not checked.
        if (!c.ok)
            continue;
        EXPECT_EQ(r.name, c.name);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.hasListingFlags, c.hasFlags);
        EXPECT_EQ(r.ListedForEncoders(), c.listedForEncoders);
        EXPECT_EQ(r.hasOptionBits, c.hasOptions);
        EXPECT_EQ(r.optionBits, c.options);
    }
    // n says 8 bytes but only 6 follow: no status byte.
    std::vector<BYTE> cut = Reply(u"UT-7", 8, {0});
    // Leaves 8 bytes where n + 3 = 11 are needed. The call with length 1 below does not even cover
    // the count itself.
    cut.resize(2 + 6);
    lnk::DiscoveryReply r;
    EXPECT_FALSE(lnk::ParseDiscoveryReply(cut.data(), static_cast<DWORD>(cut.size()), r));
    EXPECT_FALSE(lnk::ParseDiscoveryReply(cut.data(), 1, r));
}

// The name comes from the network and is shown to the user. Characters that break the line or
// reverse the reading direction would distort the display, so they are taken out and the rest is
// kept.
TEST(DiscoveryReply, NameLosesControlAndBidirectionalCharacters)
{
    struct Case
    {
        const char* what;
        std::u16string sent;
        QString shown;
    };
    const Case cases[] = {
        {"line break and tab", u"UT\n7\tB\r", QStringLiteral("UT7B")},
        {"C1 control and DEL", u"UT\u0085-\u007f7", QStringLiteral("UT-7")},
        {"right-to-left override and pop", u"\u202eUT-7\u202c", QStringLiteral("UT-7")},
        {"isolates, embeddings and marks", u"\u2067U\u202bT\u200f-\u061c7\u2069", QStringLiteral("UT-7")},
        {"line and paragraph separators", u"UT\u2028-\u20297", QStringLiteral("UT-7")},
        {"letters of other scripts stay", u"Prüfstand \u05d0 \u4e00", QString::fromUtf16(u"Prüfstand \u05d0 \u4e00")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The count is in bytes, two for each unit of the name.
        const std::vector<BYTE> p = Reply(c.sent, int(c.sent.size() * 2), {0});
        lnk::DiscoveryReply r;
        ASSERT_TRUE(lnk::ParseDiscoveryReply(p.data(), static_cast<DWORD>(p.size()), r));
        EXPECT_EQ(r.name, c.shown);
    }
}

// A name that is too long is shortened, and the reply is still accepted. 16000 characters are
// 32000 bytes, which fits in the signed 16-bit count.
TEST(DiscoveryReply, NameIsBounded)
{
    const std::u16string longName(16000, u'x');
    const std::vector<BYTE> p = Reply(longName, 32000, {0});
    lnk::DiscoveryReply r;
    ASSERT_TRUE(lnk::ParseDiscoveryReply(p.data(), static_cast<DWORD>(p.size()), r));
    EXPECT_EQ(r.name.size(), lnk::MaxInstrumentNameChars);
}

// The model is told from the UDP port that the instrument answers from. An unknown port gives -1,
// and a model outside the table has an empty text.
TEST(DiscoveryModels, PortsTextsAndChannels)
{
    const struct { std::uint16_t port; int model; const char* text; short channels; } rows[] = {
        {11026, 0, "4100", 64}, {11025, 1, "4200", 32}, {11035, 2, "5300", 32}, {11029, 3, "5300T", 32}};
    for (const auto& row : rows) {
        EXPECT_EQ(lnk::ModelFromPort(row.port), row.model);
        EXPECT_EQ(lnk::ModelText(row.model), QString::fromLatin1(row.text));
        EXPECT_EQ(lnk::ModelChannelCount(row.model), row.channels);
    }
    EXPECT_EQ(lnk::ModelFromPort(11027), -1);
    EXPECT_TRUE(lnk::ModelText(4).isEmpty());
}

TEST(DiscoveryTargets, EnvironmentNamesTheAddresses)
{
    // The variable holds for the whole process, so it is put back at the end for the tests that
    // send to the addresses in it.
    const QByteArray saved = qgetenv("KELMORA_DISCOVERY_TARGETS");
    qputenv("KELMORA_DISCOVERY_TARGETS", "127.0.0.1, 127.0.0.2,not-an-address");
    const auto listed = lnk::DiscoveryTargets();
    // The space after the comma is ignored, and so is the entry that is not an address.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0], QHostAddress(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(listed[1], QHostAddress(QStringLiteral("127.0.0.2")));
    // Set but empty: nowhere, never the broadcast address.
    qputenv("KELMORA_DISCOVERY_TARGETS", "");
    EXPECT_TRUE(lnk::DiscoveryTargets().empty());
    // Only when the variable is not set at all does the broadcast address come into play.
    qunsetenv("KELMORA_DISCOVERY_TARGETS");
    const auto fallback = lnk::DiscoveryTargets();   // only asked, nothing is sent
    ASSERT_EQ(fallback.size(), 1u);
    EXPECT_EQ(fallback[0], QHostAddress(QHostAddress::Broadcast));
    qputenv("KELMORA_DISCOVERY_TARGETS", saved);
}

// Each call of Age() adds one to the age of the entries still listed and hands back those that
// reach 5. They are then out of the list, and the caller has to delete them.
TEST(InstrumentList, AgesEntriesOutAfterFiveTicks)
{
    lnk::InstrumentList list;
    for (const char* a : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) {
        auto* e = new InstrumentEntry;
        e->address = QString::fromLatin1(a);
        list.Append(e);
    }
    // Starts this entry at 2, so it is at 4 after two ticks and leaves on the third, while the
    // other two are at 3.
    list.Find(QStringLiteral("10.0.0.2"))->age = 2;   // answered less recently
    for (int tick = 1; tick <= 2; ++tick)
        EXPECT_TRUE(list.Age().empty());
    auto gone = list.Age();   // 10.0.0.2 reaches 5
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0]->address, QStringLiteral("10.0.0.2"));
    delete gone[0];
    EXPECT_EQ(list.Count(), 2);
    // Taking out the middle entry must join its neighbours in both directions.
    EXPECT_EQ(list.Head()->next->address, QStringLiteral("10.0.0.3"));
    EXPECT_EQ(list.Head()->next->previous, list.Head());
    // The fourth tick brings the other two to 4, and the fifth, below, takes both out at once.
    // Nothing is returned here that would need deleting.
    list.Age();
    gone = list.Age();
    EXPECT_EQ(gone.size(), 2u);
    for (auto* e : gone)
        delete e;
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.Count(), 0);
}

// A round over real sockets: the simulator runs as a process of its own, gets the request on its
// UDP port, and its answer goes through the same reassembly and parsing as above.
TEST(DiscoveryLoopback, SimulatorAnswersTheRequest)
{
    linktest::SimProcess sim({QStringLiteral("--model"), QStringLiteral("5300T"), QStringLiteral("--name"),
                              QStringLiteral("Bench 5300T"), QStringLiteral("--encoder-port")});
    ASSERT_TRUE(sim.Start());
    CUDPSocket s;
    // Port 0 lets the system choose a free one; the answer comes back to it.
    ASSERT_TRUE(s.Create(0));
    std::vector<Delivered> got;
    s.SetCallback(&got, &Collect);
    s.SendDiscover(QString(), sim.udpPort());   // to KELMORA_DISCOVERY_TARGETS, 127.0.0.1
    ASSERT_TRUE(testsupport::waitFor([&] { return !got.empty(); }));
    EXPECT_EQ(got[0].sender, QStringLiteral("127.0.0.1"));
    // The answer comes from the port that was asked, not from a new one, and an instrument's model
    // is told by its port.
    EXPECT_EQ(got[0].port, sim.udpPort());
    EXPECT_EQ(got[0].code, static_cast<std::uint32_t>(CMD_DISCOVER_REPLY));
    lnk::DiscoveryReply r;
    ASSERT_TRUE(lnk::ParseDiscoveryReply(got[0].payload.data(), static_cast<DWORD>(got[0].payload.size()), r));
    EXPECT_EQ(r.name, QStringLiteral("Bench 5300T"));
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.ListedForEncoders());
    // Looks at the lowest option bit alone; the others are left open.
    EXPECT_EQ(r.optionBits & 1, 1);
}

} // namespace
