#pragma once

#include "setup/CParamCollection.h"
#include "setup/RayRecord.h"

#include <vector>

// The ray store of the KRT setups: one ray per shot. A parameter set
// without parameters, so that it travels in the scan files with the others.
class CRaysManager : public CParamCollection
{
public:
    static constexpr int MaxRays = 32767;
    // Bound for a ray's points in a file (a ray has a handful).
    static constexpr int MaxRayPoints = 4096;

    explicit CRaysManager(CInstrumentSetup* setup);
    ~CRaysManager() override;

    std::uint16_t GetVersion() const override { return 1; }
    // The ray section: i16 ray count; per ray i32 point count and, when it is
    // above 0, the points, the length, the optional segment lengths, A-scan
    // and gain curve (each behind an i32 presence flag), five f32 values and
    // the invalid flag.
    void Store(int withSteps, platform::BinaryWriter& file) override;
    // Checks the whole section before it replaces the rays.
    bool Load(platform::BinaryReader& file, int version) override;
    void Init() override {}
    void SaveToRegistry(platform::RegKey&) override {}
    void LoadFromRegistry(platform::RegKey&) override {}
    void ResetToDefaults() override {}
    void Apply() override {}
    void AfterDecrease(int, float) override {}
    void AfterIncrease(int, float) override {}
    void BeforeDecrease(int, bool&) override {}
    void BeforeIncrease(int, bool&) override {}
    void NotifyParam(int) override {}

    // n empty rays (n limited to 0 ... MaxRays); the current ray stays inside.
    void SetRayCount(int n);
    int GetRayCount() const { return static_cast<int>(m_rays.size()); }
    int GetCurrentRay() const { return m_currentRay; }
    void SetCurrentRay(int n);

    RayRecord* GetRay(int i);
    const RayRecord* GetRay(int i) const;
    RayRecord* GetCurrentRayRecord() { return GetRay(m_currentRay); }
    // Path length in the setup's unit (the ray holds millimetres); 0 outside.
    float GetRayLength(int i) const;
    // The stored A-scan (RayRecord::CurvePoints samples) or null.
    const std::int16_t* GetRayAScan(int i) const;

private:
    std::vector<RayRecord> m_rays;
    std::int16_t m_currentRay = 0;
};
