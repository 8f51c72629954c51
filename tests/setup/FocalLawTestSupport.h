#pragma once

// A setup with the real focal law and probe, and stand-ins for the
// pulser/receiver and the gate set that record what the law asks of them.

#include "SetupTestSupport.h"

#include "setup/CFocalLawStraight.h"
#include "setup/CProbeStraight.h"
#include "setup/FocalLawHooks.h"

#include <memory>

namespace focaltest {

class LawPulrec : public setuptest::FakeSet, public setup::IFocalLawPulrec
{
public:
    enum { AttDisp, DisplayDelay, Range };

    void ComputeTiming() override { ++timing; }
    // Keeps a copy of the emission delays as they are at this moment, so a test can tell whether
    // the law had updated them before it asked for the record.
    void BuildShotRecord() override
    {
        ++records;
        if (auto* law = dynamic_cast<CFocalLawStraight*>(GetSetup()->GetFocalLaw()))
            lastSentEmit = law->GetEmitDelays();
    }
    void ComputeDacCurveFromPoints() override { ++dacCurves; }
    int GetHoldState() const override { return holdState; }
    // Clears the state as well as counting, so a test that sets holdState by hand can see from
    // either one that a release happened.
    void ReleaseHold() override
    {
        holdState = 0;
        ++releases;
    }
    void NotifyPulrecParam(int id) override { notified.push_back(id); }
    float GetRange() const override { return GetParam(Range)->GetValue(); }
    int GetAttDisp() const override { return GetIntValue(AttDisp); }
    void SetDisplayDelay(float v, bool) override { GetParam(DisplayDelay)->SetValue(v); }

    int timing = 0;
    int records = 0;
    int dacCurves = 0;
    int releases = 0;
    int holdState = 0;
    std::array<float, 64> lastSentEmit{};

protected:
    void build() override
    {
        // Static because the parameter definition stores only the pointer to the steps, not the
        // values.
        static const float steps[] = {0.1f, 1.0f};
        SetParamCount(3);
        GetParam(AttDisp)->Init(paramtest::listDef(AttDisp, 1077, {"off", "on"}, 0));
        GetParam(DisplayDelay)->Init(paramtest::numericDef(DisplayDelay, 1018, 0, 400, steps, 2, 0.15f, 0, 2));
        GetParam(Range)->Init(paramtest::numericDef(Range, 1062, 0.5f, 20000, steps, 2, 100));
    }
};

class LawMeasure : public setuptest::FakeSet, public setup::IFocalLawMeasure
{
public:
    // Keeps the masks in call order, so back() is the latest request.
    void UpdateGates(int mask) override { gates.push_back(mask); }
    std::vector<int> gates;

protected:
    void build() override
    {
        SetParamCount(1);
        GetParam(0)->Init(paramtest::listDef(0, 1042, {"off", "a", "b", "c"}, 2));
    }
};

inline setup::ComponentFactory lawFactory()
{
    // The probe is not replaced here, which is why tests work with a real CProbeStraight.
    setup::ComponentFactory f;
    f.pulrec = [](CInstrumentSetup&) -> CParamCollection* { return new LawPulrec; };
    f.measure = [](CInstrumentSetup&) -> CParamCollection* { return new LawMeasure; };
    f.focalLaw = [](CInstrumentSetup& s) -> CParamCollection* { return new CFocalLawStraight(&s); };
    return f;
}

struct ProbeGeometry
{
    int elements = 16;
    float pitch = 0.6f;
    float delayLine = 0.0f;        // height, mm; 0 = none
    float delayLineVel = 2337.0f;
    float protector = 0.3f;
};

class FocalLawTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::RegistryStore::current().resetToMemory();
        g_link.channelCount = 64;
        m_previous = setup::SetComponentFactory(lawFactory());
    }
    // The setup goes first, while its factory is still installed; the registry is cleared last so
    // that nothing carries over to the next test.
    void TearDown() override
    {
        m_setup.reset();
        setup::SetComponentFactory(m_previous);
        platform::RegistryStore::current().resetToMemory();
    }

    CFocalLawStraight& make(int type = CInstrumentSetup::TypeGeneral)
    {
        // The new setup is complete before the old one is destroyed, so two exist for a moment.
        m_setup = std::make_unique<CInstrumentSetup>(type, 0, 0, false);
        return *law();
    }
    CFocalLawStraight* law() const { return dynamic_cast<CFocalLawStraight*>(m_setup->GetFocalLaw()); }
    LawPulrec* pulrec() const { return dynamic_cast<LawPulrec*>(m_setup->GetPulrec()); }
    LawMeasure* measure() const { return dynamic_cast<LawMeasure*>(m_setup->GetMeasure()); }
    CProbeStraight* probe() const { return m_setup->GetProbe(); }

    void shapeProbe(const ProbeGeometry& g)
    {
        CProbeStraight* p = probe();
        p->SetElementCount(g.elements, false);
        p->SetPitch(g.pitch, false);
        p->SetDelayLineHeight(g.delayLine, false);
        p->SetDelayLineVelocity(g.delayLineVel);
        p->SetProtectorDelay(g.protector);
        // Has to stay last: the positions must be computed from the complete geometry.
        p->ComputeElementPositions();
    }

    std::unique_ptr<CInstrumentSetup> m_setup;

private:
    setup::ComponentFactory m_previous;
};

} // namespace focaltest
