/*
 * Pins down the byte layout of a shot's setup record and the bookkeeping of the shot table. The
 * record tests write through the setters and then look at raw byte positions, so a shifted field
 * shows even when setter and getter agree. The table tests set the count, then the lengths, then
 * call UpdateOffsets, after which offsets and total can be read, copied or stored.
 */
#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"
#include "setup/CShotsManager.h"
#include "setup/ShotSetupRecord.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

TEST(ShotSetupRecord, DelayCodes)
{
    EXPECT_EQ(ShotSetupRecord::DelayCode(-1.0f), 0);
    EXPECT_EQ(ShotSetupRecord::DelayCode(0.0f), 1);
    EXPECT_EQ(ShotSetupRecord::DelayCode(1.2345f), 248);
    EXPECT_EQ(ShotSetupRecord::DelayCode(400.0f), 0xFFFF);   // beyond 16 bits: held

    ShotSetupRecord r;
    // Element 64 has its emit code at byte 49, high byte first: 248 is 0x00F8, so 0x00 comes
    // before 0xF8.
    r.SetEmitCode(64, ShotSetupRecord::DelayCode(1.2345f));
    EXPECT_EQ(r.bytes[49], 0x00);
    EXPECT_EQ(r.bytes[50], 0xF8);
}

TEST(ShotSetupRecord, ElementOrderWithinTheBlocks)
{
    // Block 0 holds elements 64 down to 49, block 3 elements 16 down to 1.
    const struct { int element; int receiveAt; int emitAt; } cases[] = {
        {64, 16, 49}, {49, 46, 79}, {48, 81 + 16, 81 + 49}, {17, 162 + 46, 162 + 79},
        {16, 243 + 16, 243 + 49}, {1, 243 + 46, 243 + 79}, {0, -1, -1}, {65, -1, -1},
    };
    // A block is 81 bytes: 16 leading bytes, 16 two-byte receive codes from 16, the pulse width at
    // 48 and 16 two-byte emit codes from 49. Element 49 is the sixteenth in block 0, so its
    // receive code sits at 16 + 15 * 2 = 46.
    for (const auto& c : cases) {
        EXPECT_EQ(ShotSetupRecord::ReceiveCodeOffset(c.element), c.receiveAt) << c.element;
        EXPECT_EQ(ShotSetupRecord::EmitCodeOffset(c.element), c.emitAt) << c.element;
    }

    ShotSetupRecord r;
    for (int e = 1; e <= 64; ++e) {
        r.SetReceiveCode(e, static_cast<std::uint16_t>(0x100 + e));
        r.SetEmitCode(e, static_cast<std::uint16_t>(0x200 + e));
    }
    // Written after the codes, so that a width byte landing on a neighbouring code shows in the
    // read-back below.
    r.SetPulseWidthCode(16);
    for (int b = 0; b < 4; ++b) {
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(r.bytes[81 * b + i], 0) << "block " << b;
        EXPECT_EQ(r.bytes[81 * b + 48], 16);
    }
    for (int e = 1; e <= 64; ++e) {
        EXPECT_EQ(r.GetReceiveCode(e), 0x100 + e);
        EXPECT_EQ(r.GetEmitCode(e), 0x200 + e);
    }
    // The four blocks end at 4 * 81 = 324; the setters used here must leave the tail behind them
    // alone.
    for (int i = 324; i < 335; ++i)
        EXPECT_EQ(r.bytes[i], 0);
}

TEST(ShotSetupRecord, GainBytes)
{
    // The range is still 0 at 40 dB and 1 at 40.5. The expected fine byte is 129 at 25, 40 and 65
    // dB and drops by about 5.12 per dB below them: 33 is 7 under 40, 129 - 35.84 = 93.16, hence
    // 93.
    const struct { float dB; int range; int coarse; int fine; } cases[] = {
        {66, 1, 175, 57}, {65, 1, 30, 129}, {40, 0, 175, 129}, {25, 0, 30, 129},
        {20, 0, 30, 103}, {33, 0, 175, 93}, {50, 1, 30, 52}, {75, 1, 175, 103}, {40.5f, 1, 30, 4},
    };
    for (const auto& c : cases) {
        ShotSetupRecord r;
        r.SetGain(c.dB);
        EXPECT_EQ(r.bytes[326], c.range) << c.dB;
        EXPECT_EQ(r.bytes[327], c.coarse) << c.dB;
        EXPECT_EQ(r.bytes[328], c.fine) << c.dB;
    }

    // Bit 0x04 of the range byte survives gain updates.
    ShotSetupRecord r;
    r.bytes[326] = 0x04;
    r.SetGain(66);
    EXPECT_EQ(r.bytes[326], 0x05);
    r.SetGain(10);
    EXPECT_EQ(r.bytes[326], 0x04);
}

TEST(ShotSetupRecord, TimingWords)
{
    ShotSetupRecord r;
    r.SetTiming(15, 89, 200, 7);
    const std::array<std::uint8_t, 6> expected{0x00, 0x0F, 89, 200, 0x00, 0x07};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(r.bytes[329 + i], expected[i]);
}

TEST(ShotTable, OffsetsAreRunningSums)
{
    CShotsManager shots;
    shots.SetShotCount(3);
    EXPECT_EQ(shots.GetShotCount(), 3);
    shots.SetShotLength(0, 100);
    shots.SetShotLength(1, 150);
    shots.SetShotLength(2, 200);
    shots.UpdateOffsets();
    EXPECT_EQ(shots.GetShotOffset(0), 0);
    EXPECT_EQ(shots.GetShotOffset(1), 100);
    EXPECT_EQ(shots.GetShotOffset(2), 250);
    EXPECT_EQ(shots.GetTotal(), 450);
    EXPECT_EQ(shots.GetShotLength(3), 0);
    EXPECT_EQ(shots.GetShotLength(-1), 0);

    // A frozen table keeps its offsets and its records.
    shots.SetFrozen(true);
    shots.SetShotLength(0, 10);
    // Had the new length counted, offset 1 would now be 10 and the total 360.
    shots.UpdateOffsets();
    shots.SetShotGain(0, 66);
    EXPECT_EQ(shots.GetShotOffset(1), 100);
    EXPECT_EQ(shots.GetTotal(), 450);
    EXPECT_EQ(shots.GetRecord(0)->bytes[327], 0);

    // Sizing unfreezes and zeroes; the current shot stays inside.
    shots.SetCurrentShot(2);
    shots.SetShotCount(2);
    EXPECT_FALSE(shots.IsFrozen());
    EXPECT_EQ(shots.GetCurrentShot(), 1);
    EXPECT_EQ(shots.GetShotLength(0), 0);
    EXPECT_EQ(shots.GetTotal(), 0);
    shots.SetShotCount(0);
    EXPECT_EQ(shots.GetCurrentShot(), 0);
    EXPECT_EQ(shots.Records(), nullptr);
    shots.SetShotGain(0, 20);   // no shot: ignored
}

TEST(ShotTable, GainGoesIntoTheNamedShot)
{
    CShotsManager shots;
    shots.SetShotCount(2);
    shots.SetShotGain(1, 66);
    EXPECT_EQ(shots.GetRecord(1)->bytes[327], 175);
    EXPECT_EQ(shots.GetRecord(0)->bytes[327], 0);
    shots.SetShotGain(2, 66);   // outside: ignored
}

TEST(ShotTable, CopyTakesEverything)
{
    CShotsManager a;
    a.SetShotCount(2);
    a.SetShotLength(0, 400);
    a.SetShotLength(1, 168);
    a.UpdateOffsets();
    a.SetShotGain(1, 50);
    a.SetCurrentShot(1);
    // Frozen last, because a frozen table would not take the gain and offsets set above.
    a.SetFrozen(true);

    CShotsManager b;
    b.CopyFrom(a);
    EXPECT_EQ(b.GetShotCount(), 2);
    EXPECT_EQ(b.GetCurrentShot(), 1);
    EXPECT_TRUE(b.IsFrozen());
    EXPECT_EQ(b.GetTotal(), 568);
    EXPECT_EQ(b.GetShotOffset(1), 400);
    EXPECT_EQ(b.GetRecord(1)->bytes, a.GetRecord(1)->bytes);
}

TEST(ShotTable, BlockRoundTrip)
{
    CShotsManager a;
    a.SetShotCount(3);
    a.SetShotLength(0, 100);
    a.SetShotLength(1, 150);
    a.SetShotLength(2, 200);
    a.UpdateOffsets();
    platform::BinaryWriter w;
    a.Store(w);
    ASSERT_TRUE(w.ok());
    // A 16-bit count, then 32-bit offsets, 16-bit lengths and a 32-bit total: 24 bytes for three
    // shots.
    EXPECT_EQ(w.data().size(), 2 + 3 * 4 + 3 * 2 + 4);

    CShotsManager b;
    platform::BinaryReader r(w.data());
    ASSERT_TRUE(b.Load(r));
    // Load must stop right behind the total, so that data following the block can be read next.
    EXPECT_TRUE(r.atEnd());
    EXPECT_EQ(b.GetShotCount(), 3);
    EXPECT_EQ(b.GetShotOffset(2), 250);
    EXPECT_EQ(b.GetShotLength(2), 200);
    EXPECT_EQ(b.GetTotal(), 450);
}

TEST(ShotTable, DamagedBlocksChangeNothing)
{
    auto block = [](std::int16_t count, std::vector<std::int32_t> offsets,
                    std::vector<std::uint16_t> lengths, std::int32_t total) {
        platform::BinaryWriter w;
        w.i16(count);
        for (auto o : offsets)
            w.i32(o);
        for (auto l : lengths)
            w.u16(l);
        w.i32(total);
        return w.data();
    };
    // A count of 1000 would need 6006 bytes where 12 are present. Offset 90 contradicts the first
    // length of 100. The last block is 18 bytes whole; cut to 15 it keeps its offsets and lengths
    // but one byte of the total, so values assigned while reading would already have changed the
    // table.
    const struct { const char* what; QByteArray data; } cases[] = {
        {"negative count", block(-1, {}, {}, 0)},
        {"count beyond the data", block(1000, {0}, {10}, 10)},
        {"offset not the running sum", block(2, {0, 90}, {100, 100}, 200)},
        {"total not the sum", block(2, {0, 100}, {100, 100}, 300)},
        {"short", block(2, {0, 100}, {100, 100}, 200).left(15)},
    };
    for (const auto& c : cases) {
        CShotsManager shots;
        shots.SetShotCount(1);
        shots.SetShotLength(0, 42);
        shots.UpdateOffsets();
        platform::BinaryReader r(c.data);
        EXPECT_FALSE(shots.Load(r)) << c.what;
        EXPECT_EQ(shots.GetShotCount(), 1) << c.what;
        EXPECT_EQ(shots.GetTotal(), 42) << c.what;
    }
}
