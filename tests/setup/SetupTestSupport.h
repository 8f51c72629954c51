#pragma once

// Stand-ins for the components other parts of the program provide (the
// pulser/receiver and the focal law), installed through the setup's
// component factory, and a fixture with an empty registry.

#include "ParamTestSupport.h"

#include "common/Globals.h"
#include "platform/RegistryStore.h"
#include "setup/CInstrumentSetup.h"
#include "setup/SetupComponents.h"

#include <gtest/gtest.h>

#include <array>

namespace setuptest {

// Parameter sets with the records the setup model reads by index or id.
class FakeSet : public paramtest::LoggingSet
{
public:
    void Init() override
    {
        build();
        if (GetSetup()) {
            for (int i = 0; i < GetParamCount(); ++i)
                GetSetup()->RegisterParam(this, *GetParam(i));
        }
    }
    void NotifyParam(int id) override { notified.push_back(id); }
    std::vector<int> notified;

protected:
    virtual void build() = 0;
};

// Index 0 a gain (id 1037), 2 DACMode (0 ... 3), 6 Display (0 ... 4).
class FakePulrec : public FakeSet, public setup::IPulrecServices
{
public:
    static constexpr int GainIndex = 0;
    static constexpr int DacModeIndex = 2;
    static constexpr int DisplayIndex = 6;

    const float* GetTcgFactors() const override { return tcg.data(); }
    void FreeFftData() override { ++freed; }

    std::array<float, 400> tcg{};
    int freed = 0;

protected:
    void build() override
    {
        static const float steps[] = {0.5f, 1.0f};
        SetParamCount(7);
        for (int i = 0; i < 7; ++i)
            GetParam(i)->Init(paramtest::numericDef(static_cast<short>(i), static_cast<short>(1100 + i), 0, 100, steps, 2, 0));
        GetParam(GainIndex)->Init(paramtest::numericDef(GainIndex, 1037, 0, 80, steps, 2, 20));
        GetParam(DacModeIndex)->Init(paramtest::listDef(DacModeIndex, 1004, {"0", "1", "2", "3"}, 0));
        GetParam(DisplayIndex)->Init(paramtest::listDef(DisplayIndex, 1042, {"0", "1", "2", "3", "4"}, 0));
    }
};

// The focal-law records the KRT cycle reads: EmitStart, EmitAperture,
// PulserMode, RcvAperture, RcvStart.
class FakeFocalLaw : public FakeSet
{
public:
    enum { EmitStart, EmitAperture, PulserMode, RcvAperture, RcvStart };

protected:
    void build() override
    {
        static const float one[] = {1.0f};
        SetParamCount(5);
        GetParam(EmitStart)->Init(paramtest::numericDef(EmitStart, 1028, 1, 64, one, 1, 1));
        GetParam(EmitAperture)->Init(paramtest::numericDef(EmitAperture, 1020, 1, 64, one, 1, 16));
        GetParam(PulserMode)->Init(paramtest::listDef(PulserMode, 1060, {"PE", "PC"}, 0));
        GetParam(RcvAperture)->Init(paramtest::numericDef(RcvAperture, 1063, 1, 64, one, 1, 16));
        GetParam(RcvStart)->Init(paramtest::numericDef(RcvStart, 1071, 1, 64, one, 1, 1));
    }
};

inline setup::ComponentFactory fakeFactory()
{
    setup::ComponentFactory f;
    f.pulrec = [](CInstrumentSetup&) -> CParamCollection* { return new FakePulrec; };
    f.measure = [](CInstrumentSetup&) -> CParamCollection* { return nullptr; };
    f.focalLaw = [](CInstrumentSetup&) -> CParamCollection* { return new FakeFocalLaw; };
    return f;
}

// Every test starts with an empty registry in memory, a 64-channel
// instrument and the fake components.
class SetupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::RegistryStore::current().resetToMemory();
        g_link.channelCount = 64;
        m_previous = setup::SetComponentFactory(fakeFactory());
    }
    void TearDown() override
    {
        setup::SetComponentFactory(m_previous);
        g_link.channelCount = 64;
        platform::RegistryStore::current().resetToMemory();
    }

    static FakePulrec* pulrecOf(const CInstrumentSetup& s) { return dynamic_cast<FakePulrec*>(s.GetPulrec()); }
    static FakeFocalLaw* lawOf(const CInstrumentSetup& s) { return dynamic_cast<FakeFocalLaw*>(s.GetFocalLaw()); }

private:
    setup::ComponentFactory m_previous;
};

} // namespace setuptest
