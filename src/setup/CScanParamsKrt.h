#pragma once

#include "setup/CBaseScanParams.h"

// The KRT cycle: first and last aperture position and the increment. Start
// and end keep at least the focal law's aperture span between them and stay
// on the probe.
class CScanParamsKrt : public CBaseScanParams
{
public:
    enum Index { KrtCycleStart = 0, KrtCycleEnd = 1, KrtCycleInc = 2 };
    enum Id { IdKrtCycleStart = 1259, IdKrtCycleEnd = 1260, IdKrtCycleInc = 1261 };

    explicit CScanParamsKrt(CInstrumentSetup* setup);

    std::uint16_t GetVersion() const override { return 1; }
    void Store(int withSteps, platform::BinaryWriter& file) override;
    bool Load(platform::BinaryReader& file, int version) override;
    void Init() override;
    void SaveToRegistry(platform::RegKey& key) override;
    void LoadFromRegistry(platform::RegKey& key) override;
    void ResetToDefaults() override;
    void Apply() override;
    void AfterDecrease(int index, float oldValue) override;
    void AfterIncrease(int index, float oldValue) override;
    void BeforeDecrease(int index, bool& veto) override;
    void BeforeIncrease(int index, bool& veto) override;
    void NotifyParam(int id) override;

    int GetCycleStart() const override { return GetIntValue(KrtCycleStart); }
    int GetCycleEnd() const override { return GetIntValue(KrtCycleEnd); }
    int GetCycleInc() const override { return GetIntValue(KrtCycleInc); }
    void SetCycleStart(int n) override;
    void SetCycleEnd(int n) override;
    void SetCycleInc(int n) override;

    // Elements the focal law's emission and reception apertures cover
    // together (the emission aperture in pulse-echo).
    int GetApertureSpan() const;

private:
    void coupleAfterChange(int index, float oldValue);
    int elementCount() const;
};
