// The C-scan page recording from a 5300T (queued mode): the frames that
// come in one go after the program was held up for a moment are all stored,
// each at its own position; a scan finished with the probe past its length
// reads out its last recorded cell; a scan that cannot be saved stays
// unsaved and leaves the file that was there.

#include "bscan/LiveShotTable.h"
#include "common/Globals.h"
#include "common/InstrumentProtocol.h"
#include "cscan/ScanControl.h"
#include "cscanpage/CDLG_CScanDelayKRT.h"
#include "link/CInstrumentSession.h"
#include "link/CRateRegulator.h"
#include "platform/RegistryStore.h"
#include "setup/CFocalLawStraight.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CProbeStraight.h"
#include "setup/CPulrec.h"
#include "setup/CScanParamsKrt.h"
#include "setup/CShotsManager.h"
#include "support/BoxCatcher.h"
#include "support/TestSupport.h"
#include "support/StarterKrtSetup.h"
#include "ui/CSmallButton.h"
#include "views/CCTLT_CScan.h"

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using testsupport::waitFor;

CInstrumentSetup* krtSetup() { return StarterKrtSetup().release(); }

// The page, with SAVE's writing of the file reachable without its dialogs.
class RecordingPage : public CDLG_CScanDelayKRT
{
public:
    using CDLG_CScanDelayKRT::CDLG_CScanDelayKRT;
    bool Save(const QString& path) { return WriteCScanFile(path); }
    // The two position read-outs.
    QString ReadoutX() const { return m_readout1->text(); }
    QString ReadoutY() const { return m_readout2->text(); }
    // START's and SAVE's pictures as they are drawn.
    QIcon StartIcon() const { return m_start->image; }
    QIcon SaveIcon() const { return m_save->image; }
};

// An icon with a picture (a null or empty icon draws nothing).
bool Drawn(const QIcon& icon)
{
    if (icon.isNull())
        return false;
    const QImage img = icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) > 128)
                return true;
    return false;
}

// What an icon shows: its pixels at the button's size (a new icon object
// of the same picture shows the same).
QImage Picture(const QIcon& icon)
{
    return icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
}

void putI32(QByteArray& b, std::int32_t v)
{
    b.append(reinterpret_cast<const char*>(&v), 4);
}

class CScanPageRecordingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::LoadEnglish());
        platform::RegistryStore::current().resetToMemory();
        session = CreateThreadSession();
        g_link.queuedMode = 1;
        g_link.encoderPortOption = 1;
        page = std::make_unique<RecordingPage>(krtSetup());
        page->resize(800, 600);
        page->Layout();
        page->show();
        samples = page->Setup()->GetShots()->GetTotal();
        ASSERT_GT(samples, 0);
        // Positions from the instrument's encoder inputs, an encoder that
        // is ready.
        page->Controller().OnScannerPort(true);
        std::uint8_t identity[12] = {};
        const std::uint32_t words[3] = {1, (1u << 20) | (0x12u << 12), 0};
        std::memcpy(identity, words, sizeof identity);
        page->Controller().OnEncoderStatus(identity, 12);
        deliver(0, 0);
        ASSERT_TRUE(waitFor([&] { return handled() == 1; }));
    }
    void TearDown() override
    {
        if (page) {
            CInstrumentSetup* setup = page->TakeSetup();
            page->DestroyWindow();
            page.reset();
            delete setup;
        }
        DestroyThreadSession();
        g_windows.dataWnd = 0;
        g_windows.keyTargetWnd = 0;
        g_link.queuedMode = 0;
        g_link.encoderPortOption = 0;
        g_link.acqMode = 0;
        g_link.ignoreDataFrames = 0;
    }

    // An encoder frame at axis-1 count `count` whose samples all hold
    // `marker`, as the socket hands it to the session.
    void deliver(int count, std::int16_t marker)
    {
        QByteArray payload;
        for (int i = 0; i < samples; ++i)
            payload.append(reinterpret_cast<const char*>(&marker), 2);
        putI32(payload, 1);       // encoder present
        putI32(payload, 3);       // both axes fine
        putI32(payload, count);   // axis 1
        putI32(payload, 0);       // axis 2
        putI32(payload, 0);
        session->OnIncomingFrame(CMD_ASCAN_ENCODER_DATA, reinterpret_cast<const BYTE*>(payload.constData()),
                                 static_cast<DWORD>(payload.size()));
    }
    std::uint64_t handled()
    {
        std::lock_guard lock(page->Regulator().lock);
        return page->Regulator().processed;
    }
    std::uint64_t dropped()
    {
        std::lock_guard lock(page->Regulator().lock);
        return page->Regulator().dropped;
    }

    CInstrumentSession* session = nullptr;
    std::unique_ptr<RecordingPage> page;
    int samples = 0;
};

} // namespace

TEST_F(CScanPageRecordingTest, FramesThatComeTogetherAfterAHoldUpAreEachStoredAtTheirOwnPosition)
{
    page->OnStart();
    ASSERT_EQ(page->Controller().State(), cscan::ScanState::Armed);
    deliver(0, 100);   // the probe at the start: row 0
    ASSERT_TRUE(waitFor([&] { return page->Controller().State() == cscan::ScanState::Scanning; }));
    ASSERT_TRUE(waitFor([&] { return session->QueuedFrameCount() == 0 && handled() == 2; }));

    // The program was held up for a tenth of a second at 120 frames a
    // second: twelve frames, two encoder counts (one 1 mm row) apart, reach
    // the session in one read.
    constexpr int Held = 12;
    for (int i = 1; i <= Held; ++i)
        deliver(2 * i, static_cast<std::int16_t>(100 + i));
    ASSERT_TRUE(waitFor([&] { return session->QueuedFrameCount() == 0 && handled() + dropped() == 2 + Held; }));
    // The next frame, in its time.
    deliver(2 * (Held + 1), static_cast<std::int16_t>(100 + Held + 1));
    ASSERT_TRUE(waitFor([&] { return session->QueuedFrameCount() == 0 && handled() + dropped() == 3 + Held; }));
    testsupport::pump(std::chrono::milliseconds(20));
    EXPECT_EQ(dropped(), 0u);

    const ScanVolume& v = page->Volume();
    ASSERT_GT(v.rows, Held + 1);
    ASSERT_EQ(v.stepX, 1.0f);
    for (int row = 0; row <= Held + 1; ++row) {
        SCOPED_TRACE(row);
        const AScanSlot& slot = v.frames[static_cast<std::size_t>(row)];
        ASSERT_TRUE(slot.present);
        // Its own frame, not the next one copied into the rows it passed.
        EXPECT_EQ(slot.samples[0], 100 + row);
        EXPECT_EQ(slot.samples[samples - 1], 100 + row);
    }

    // Once the scan is finished the live picture has the short queue again.
    page->OnStart();
    ASSERT_EQ(page->Controller().State(), cscan::ScanState::Finished);
    EXPECT_EQ(session->GetQueueLimit(), CInstrumentSession::QueueLimit);
}

// START again: the read-outs leave the probe's live place (which may lie
// past the scan) for the place of the cursor on the last recorded cell, or
// read nothing when the scan recorded nothing.
TEST_F(CScanPageRecordingTest, TheFinishedScanReadsOutItsLastRecordedCellNotTheProbe)
{
    struct Case
    {
        const char* name;
        int from, to;   // axis-1 counts of 0.5 mm, every fourth
        bool cursor;
    };
    const int end = static_cast<int>(page->Volume().extentX * 2.0f);
    ASSERT_GT(end, 0);
    const Case cases[] = {
        {"on past the length", 0, end + 40, true},
        {"before the start only", -4, -40, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page->OnStart();
        ASSERT_EQ(page->Controller().State(), cscan::ScanState::Armed);
        const std::uint64_t before = handled() + dropped();
        const int step = c.to > c.from ? 4 : -4;
        const int frames = (c.to - c.from) / step + 1;
        for (int i = 0; i < frames; ++i)
            deliver(c.from + i * step, 300);
        ASSERT_TRUE(waitFor([&] {
            return session->QueuedFrameCount() == 0 && handled() + dropped() >= before + std::uint64_t(frames);
        }));
        ASSERT_TRUE(page->ReadoutX().startsWith(QStringLiteral("L = "))) << page->ReadoutX().toStdString();
        page->OnStart();
        ASSERT_EQ(page->Controller().State(), cscan::ScanState::Finished);

        const CCTL_CScanDelayKRT* view = page->CScanView();
        EXPECT_EQ(view->CursorX >= 0, c.cursor);
        if (!c.cursor) {
            EXPECT_TRUE(page->ReadoutX().isEmpty()) << page->ReadoutX().toStdString();
            EXPECT_TRUE(page->ReadoutY().isEmpty()) << page->ReadoutY().toStdString();
        } else {
            // The end of the length on the probe's line, in the cursor's format.
            const QRegularExpression number(QStringLiteral("^M = (\\d+) mm$"));
            const QRegularExpressionMatch x = number.match(page->ReadoutX()), y = number.match(page->ReadoutY());
            ASSERT_TRUE(x.hasMatch()) << page->ReadoutX().toStdString();
            ASSERT_TRUE(y.hasMatch()) << page->ReadoutY().toStdString();
            EXPECT_LE(x.captured(1).toInt(), page->Volume().extentX);
            EXPECT_GE(x.captured(1).toInt(), page->Volume().extentX - 2 * page->Volume().stepX);
            EXPECT_LE(y.captured(1).toInt(), 2 * page->Volume().stepY + 1);
        }
        // Back to idle for the next road: the scan is thrown away.
        page->Controller().SetSaved(true);
        page->OnStart();
        ASSERT_EQ(page->Controller().State(), cscan::ScanState::Idle);
    }
}

TEST_F(CScanPageRecordingTest, AScanThatCannotBeWrittenIsToldStaysUnsavedAndLeavesTheOldFile)
{
    // START shows a picture of its own in every state, SAVE one for unsaved
    // and another once saved.
    const QIcon idle = page->StartIcon();
    const QIcon unsaved = page->SaveIcon();
    EXPECT_TRUE(Drawn(idle));
    EXPECT_TRUE(Drawn(unsaved));
    page->OnStart();
    const QIcon armed = page->StartIcon();
    EXPECT_TRUE(Drawn(armed));
    for (int count = 0; count <= 20; count += 2)
        deliver(count, static_cast<std::int16_t>(200 + count));
    ASSERT_TRUE(waitFor([&] { return session->QueuedFrameCount() == 0 && handled() == 12; }));
    page->OnStart();
    ASSERT_EQ(page->Controller().State(), cscan::ScanState::Finished);
    const QIcon finished = page->StartIcon();
    EXPECT_TRUE(Drawn(finished));
    EXPECT_NE(Picture(idle), Picture(armed)) << "START shows the same picture armed as idle";
    EXPECT_NE(Picture(armed), Picture(finished)) << "START shows the same picture finished as armed";
    EXPECT_NE(Picture(idle), Picture(finished)) << "START shows the same picture finished as idle";

    const QString path = testsupport::homeDir() + QStringLiteral("/SXY00001.sxy");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the scan saved before");
    }
    testsupport::BoxCatcher box;
    bool saved = true;
    {
        // A full disk: no file of this process grows past 100 bytes.
        testsupport::ScopedFileSizeLimit full(100);
        saved = page->Save(path);
    }
    EXPECT_FALSE(saved);
    EXPECT_TRUE(waitFor([&] { return box.seen; }));
    EXPECT_TRUE(box.text.startsWith(QStringLiteral("The file could not be saved."))) << box.text.toStdString();
    EXPECT_FALSE(page->Controller().Saved());
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("the scan saved before"));

    // With room again the same scan is written and counts as saved.
    EXPECT_TRUE(page->Save(path));
    EXPECT_TRUE(page->Controller().Saved());
    EXPECT_GT(QFile(path).size(), 100);
    EXPECT_TRUE(Drawn(page->SaveIcon())) << "SAVE lost its picture";
    EXPECT_NE(Picture(page->SaveIcon()), Picture(unsaved)) << "SAVE shows the unsaved picture";
}
