/*
 * Keeps three parallel tables, records, offsets and lengths, each with one entry per shot, so an
 * index below the count is valid in all of them. SetShotCount sizes and zeroes them together; once
 * lengths are entered, UpdateOffsets has to run before the offsets and the total match. Load and
 * CopyFrom replace the tables as a whole. A change of the count is passed on to the owner's
 * session.
 */
#include "setup/CShotsManager.h"

#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"
#include "setup/CInstrumentSetup.h"
#include "setup/SessionPort.h"

#include <algorithm>

CShotsManager::CShotsManager(CInstrumentSetup* owner)
    : m_owner(owner)
{
}

CShotsManager::~CShotsManager() = default;

void CShotsManager::CopyFrom(const CShotsManager& other)
{
    if (&other == this)
        return;
    // Compared before the count is overwritten; afterwards the two would always be equal. The
    // owner is not copied.
    const bool resized = m_count != other.m_count;
    m_count = other.m_count;
    m_current = other.m_current;
    m_total = other.m_total;
    m_frozen = other.m_frozen;
    m_records = other.m_records;
    m_offsets = other.m_offsets;
    m_lengths = other.m_lengths;
    // The session sizes its upload buffer from its last count.
    if (resized && m_owner)
        setup::RecountSessionShots(m_owner->GetSession());
}

void CShotsManager::SetShotCount(int n)
{
    n = std::clamp(n, 0, MaxShots);
    m_count = static_cast<std::int16_t>(n);
    m_frozen = 0;
    // Uses assign, not resize, so that shots which remain lose their old contents too.
    m_records.assign(static_cast<std::size_t>(n), ShotSetupRecord{});
    m_offsets.assign(static_cast<std::size_t>(n), 0);
    m_lengths.assign(static_cast<std::size_t>(n), 0);
    m_total = 0;
    SetCurrentShot(m_current);
    if (m_owner)
        setup::RecountSessionShots(m_owner->GetSession());
}

void CShotsManager::SetCurrentShot(int n)
{
    m_current = static_cast<std::int16_t>(std::clamp(n, 0, std::max(0, m_count - 1)));
}

// Lengths 100, 200 and 50 give offsets 0, 100 and 300 and a total of 350. Even 32767 shots of
// 65535 samples sum to 2147385345, which still fits 32 bits.
void CShotsManager::UpdateOffsets()
{
    if (m_frozen)
        return;
    std::int32_t sum = 0;
    for (int i = 0; i < m_count; ++i) {
        m_offsets[static_cast<std::size_t>(i)] = sum;
        sum += m_lengths[static_cast<std::size_t>(i)];
    }
    m_total = sum;
}

void CShotsManager::SetShotGain(int shot, float dB)
{
    if (m_frozen || shot < 0 || shot >= m_count)
        return;
    m_records[static_cast<std::size_t>(shot)].SetGain(dB);
}

int CShotsManager::GetShotLength(int i) const
{
    return i >= 0 && i < m_count ? m_lengths[static_cast<std::size_t>(i)] : 0;
}

void CShotsManager::SetShotLength(int i, int samples)
{
    // Limited to 16 bits before the cast: 70000 becomes 65535, where the cast alone would wrap it
    // to 4464.
    if (i >= 0 && i < m_count)
        m_lengths[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(std::clamp(samples, 0, 0xFFFF));
}

int CShotsManager::GetShotOffset(int i) const
{
    return i >= 0 && i < m_count ? m_offsets[static_cast<std::size_t>(i)] : 0;
}

ShotSetupRecord* CShotsManager::GetRecord(int i)
{
    return i >= 0 && i < m_count ? &m_records[static_cast<std::size_t>(i)] : nullptr;
}

const ShotSetupRecord* CShotsManager::GetRecord(int i) const
{
    return i >= 0 && i < m_count ? &m_records[static_cast<std::size_t>(i)] : nullptr;
}

// Writes neither the records nor the frozen flag. The offsets go out as they stand and Load
// rejects any that are not the running sums, so UpdateOffsets belongs between a change of lengths
// and this call.
void CShotsManager::Store(platform::BinaryWriter& w) const
{
    w.i16(m_count);
    for (std::int32_t offset : m_offsets)
        w.i32(offset);
    for (std::uint16_t length : m_lengths)
        w.u16(length);
    w.i32(m_total);
}

bool CShotsManager::Load(platform::BinaryReader& r)
{
    const qint64 count = r.readCount<std::int16_t>(MaxShots, 4 + 2);
    if (count < 0)
        return false;
    std::vector<std::int32_t> offsets(static_cast<std::size_t>(count));
    std::vector<std::uint16_t> lengths(static_cast<std::size_t>(count));
    for (auto& offset : offsets)
        offset = r.i32();
    for (auto& length : lengths)
        length = r.u16();
    const std::int32_t total = r.i32();
    if (!r.ok())
        return false;
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        if (offsets[i] != sum) {
            r.setError();
            return false;
        }
        sum += lengths[i];
    }
    if (sum != total) {
        r.setError();
        return false;
    }
    // Must come before the moves, since it zeroes all three tables. It also clears the frozen flag
    // and leaves the records zeroed.
    SetShotCount(static_cast<int>(count));
    m_offsets = std::move(offsets);
    m_lengths = std::move(lengths);
    m_total = total;
    return true;
}

void CShotsManager::SendShotSetups()
{
    setup::SendSessionShotSetups(setup::CurrentSession());
}

void CShotsManager::SendShotLengths()
{
    setup::SendSessionShotLengths(setup::CurrentSession());
}
