#pragma once

#include "setup/ShotSetupRecord.h"

#include <cstdint>
#include <vector>

class CInstrumentSetup;

namespace platform {
class BinaryReader;
class BinaryWriter;
}

// A setup's shot table: one instrument record per shot, the samples each
// shot returns and where each shot's samples start in a frame.
class CShotsManager
{
public:
    // Largest shot count a table holds (the count is 16-bit).
    static constexpr int MaxShots = 32767;

    explicit CShotsManager(CInstrumentSetup* owner = nullptr);
    virtual ~CShotsManager();
    CShotsManager(const CShotsManager&) = delete;
    CShotsManager& operator=(const CShotsManager&) = delete;

    // Count, current shot, total, frozen flag and all three tables.
    virtual void CopyFrom(const CShotsManager& other);

    // n fresh zeroed shots (n limited to 0 ... MaxShots), not frozen; the
    // owner's session then recounts its shots.
    void SetShotCount(int n);
    // Offsets become the running sums of the lengths (unless frozen).
    void UpdateOffsets();
    // Receiver gain into the shot's record; ignored while frozen or for a
    // shot outside the table.
    void SetShotGain(int shot, float dB);

    int GetShotCount() const { return m_count; }
    int GetCurrentShot() const { return m_current; }
    void SetCurrentShot(int n);
    int GetShotLength(int i) const;
    // Samples of shot i; ignored outside the table.
    void SetShotLength(int i, int samples);
    int GetShotOffset(int i) const;
    int GetTotal() const { return m_total; }
    bool IsFrozen() const { return m_frozen != 0; }
    void SetFrozen(bool frozen) { m_frozen = frozen ? 1 : 0; }

    ShotSetupRecord* GetRecord(int i);
    const ShotSetupRecord* GetRecord(int i) const;
    // Contiguous tables of GetShotCount() entries (null when empty).
    const ShotSetupRecord* Records() const { return m_records.empty() ? nullptr : m_records.data(); }
    const std::uint16_t* Lengths() const { return m_lengths.empty() ? nullptr : m_lengths.data(); }
    const std::int32_t* Offsets() const { return m_offsets.empty() ? nullptr : m_offsets.data(); }

    // The shot-table block of scan files: i16 count, count x i32 offsets,
    // count x u16 lengths, i32 total. Load checks the block (offsets are the
    // running sums of the lengths, total is their sum) and changes nothing
    // when it is damaged.
    void Store(platform::BinaryWriter& w) const;
    bool Load(platform::BinaryReader& r);

    // The calling context's session sends the records or the lengths of all
    // its enabled setups.
    static void SendShotSetups();
    static void SendShotLengths();

private:
    CInstrumentSetup* m_owner;
    std::vector<ShotSetupRecord> m_records;
    std::int16_t m_count = 0;
    std::int16_t m_current = 0;
    std::vector<std::int32_t> m_offsets;
    std::vector<std::uint16_t> m_lengths;
    std::int32_t m_total = 0;
    std::int32_t m_frozen = 0;
};
