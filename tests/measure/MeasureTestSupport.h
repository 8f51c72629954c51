#pragma once

// A straight-probe setup with the program's own pulser/receiver, gate set
// and focal law (whose rays a test may set), and an A-scan control stand-in
// that records what the gate set hands it.

#include "app/Composition.h"
#include "common/CLDBReader.h"
#include "common/LanguageFileWriter.h"
#include "measure/CMeasureStraight.h"
#include "measure/GateDisplay.h"
#include "measure/SetupParamIds.h"
#include "measure/SoftwareGain.h"
#include "platform/RegKey.h"
#include "platform/RegistryStore.h"
#include "platform/MessageWindow.h"
#include "platform/Messages.h"
#include "setup/CFocalLawStraight.h"
#include "setup/CPulrec.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CParamDef.h"
#include "setup/SetupComponents.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace measuretest {

inline CParamDef numeric(short index, short id, float min, float max, float def, int decimals = 2)
{
    static const float steps[] = {0.01f, 0.1f, 1.0f};
    CParamDef d;
    d.index = index;
    d.id = id;
    d.kind = 0;
    d.min = min;
    d.max = max;
    d.steps = steps;
    d.stepCount = 3;
    d.decimals = decimals;
    d.defaultValue = def;
    d.name = QStringLiteral("P%1").arg(id);
    return d;
}

// The focal law with central rays the test sets.
class TestLaw : public CFocalLawStraight
{
public:
    using CFocalLawStraight::CFocalLawStraight;
    void SetRays(const std::vector<RayPoint>& emission, const std::vector<RayPoint>& reception)
    {
        m_emitRays.central = emission;
        m_emitRays.count = static_cast<int>(emission.size());
        m_rcvRays.central = reception;
        m_rcvRays.count = static_cast<int>(reception.size());
    }
};

// The page that receives the pulser/receiver's WM_PARAM_CHANGED.
class OwnerPage : public platform::MessageWindow
{
public:
    LRESULT WindowProc(UINT message, WPARAM w, LPARAM) override
    {
        if (message == WM_PARAM_CHANGED)
            changed.push_back(static_cast<int>(w));
        return 0;
    }
    std::vector<int> changed;
};

class FakeDisplay : public ascan::IGateDisplay
{
public:
    struct Gate { int on; float start; float width; int threshold; };
    struct Point { int gate; float position; float amplitude; };

    bool HasDisplayWindow() const override { return window; }
    void SetAScan(const std::int16_t*, int count) override { ascans.push_back(count); }
    void SetGate(int gate, int on, float start, float width, std::int16_t threshold) override
    {
        gates[gate == 1 ? 1 : 0] = {on, start, width, threshold};
        ++gateCalls;
    }
    void SetRelativeGateCurve(int gate, const std::int16_t* points) override
    {
        relative[gate == 1 ? 1 : 0].assign(points, points + 400);
    }
    void SetCurveFlag(int index, int value, bool) override { flags[index & 7] = value; }
    void SetMeasurePoint(int gate, float position, float amplitude) override { points.push_back({gate, position, amplitude}); }
    void InvalidateDisplay() override { ++invalidated; }
    const std::int16_t* GetDisplayDacCurve() const override { return dac.data(); }

    bool window = true;
    std::array<Gate, 2> gates{};
    int gateCalls = 0;
    std::vector<int> ascans;
    std::array<std::vector<std::int16_t>, 2> relative;
    std::array<int, 8> flags{};
    std::vector<Point> points;
    int invalidated = 0;
    std::array<std::int16_t, 400> dac{};
};

// Texts the set and its values use.
inline void loadTexts()
{
    app::LanguageSource l;
    l.key = QStringLiteral("Test");
    l.fontNames[0] = QStringLiteral("DejaVu Sans");
    l.texts = {{17, QStringLiteral("mm")}, {20, QStringLiteral("us")}, {21, QStringLiteral("dB")},
               {22, QStringLiteral("in")}, {77, QStringLiteral("On")}, {78, QStringLiteral("Off")},
               {111, QStringLiteral("---")}};
    ASSERT_TRUE(g_langDb.LoadLanguageData(app::buildLanguageFile({l})));
}

// A type-5 setup with the stand-ins, the straight gate set and a display;
// the registry is empty and in memory. Times: DisplayDelay 0, probe delay
// 0, Range 100 mm, 5920 m/s (P = 2.96 mm/us).
class MeasureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::RegistryStore::current().resetToMemory();
        loadTexts();
        setup::ComponentFactory f = app::ProgramComponentFactory();
        f.focalLaw = [](CInstrumentSetup& s) -> CParamCollection* { return new TestLaw(&s); };
        m_factory = setup::SetComponentFactory(f);
        m_resolver = ascan::SetGateDisplayResolver([this](const CInstrumentSetup*) -> ascan::IGateDisplay* {
            return displayOn ? &display : nullptr;
        });
        makeSetup();
    }
    void TearDown() override
    {
        setupObject.reset();
        ascan::SetGateDisplayResolver(m_resolver);
        setup::SetComponentFactory(m_factory);
        g_langDb.Clear();
        platform::RegistryStore::current().resetToMemory();
    }

    void makeSetup(int type = 5)
    {
        setupObject.reset();
        setupObject = std::make_unique<CInstrumentSetup>(type, 0, 0, false);
        pulrec()->AttachWindow(page.GetSafeHwnd());
        setPulrec(CPulrec::IdDisplayDelay, 0.0f);
        setLaw(CFocalLawStraight::IdProbeDelay, 0.0f);
        setLaw(CFocalLawStraight::IdUSVelocity, 5920.0f);
        setLaw(CFocalLawStraight::IdUseThickness, 0.0f);
        measure()->SetDistanceFormat(QStringLiteral("%3.1f mm"));
        measure()->UpdateGates(3);
        page.changed.clear();
    }

    CMeasureStraight* measure() const { return dynamic_cast<CMeasureStraight*>(setupObject->GetMeasure()); }
    CPulrec* pulrec() const { return dynamic_cast<CPulrec*>(setupObject->GetPulrec()); }
    TestLaw* law() const { return dynamic_cast<TestLaw*>(setupObject->GetFocalLaw()); }
    // A value as loaded (no rules of the set run).
    void setPulrec(int id, float v) const { pulrec()->FindParam(id)->LoadValue(v); }
    void setLaw(int id, float v) const { law()->FindParam(id)->LoadValue(v); }
    // A flat DAC curve of the given amplitude (two points before the trace).
    void setDacCurve(std::int16_t amplitude) const
    {
        pulrec()->DacPoints()[0] = DacPoint{-2.0f, 30.0f, amplitude, {0, 0}};
        pulrec()->DacPoints()[1] = DacPoint{-1.0f, 30.0f, amplitude, {0, 0}};
        pulrec()->ComputeDacCurve(2);
    }
    // The pulser/receiver's held A-scan.
    void hold(const std::vector<std::int16_t>& s) const
    {
        std::copy(s.begin(), s.end(), pulrec()->LastAScan().begin());
        pulrec()->SetLastAScanCount(static_cast<short>(s.size()));
        pulrec()->SetHoldState(1, 30.0f);
    }
    CPulrecParam* param(int index) const { return measure()->GetParam(index); }

    // Places gate A or B (start and width in mm of sound path, threshold in %)
    // and switches it on.
    void gate(int g, float start, float width, float threshold)
    {
        CBaseMeasure* m = measure();
        m->GetParam(g == 0 ? CBaseMeasure::IndexAStart : CBaseMeasure::IndexBStart)->SetValue(start);
        m->GetParam(g == 0 ? CBaseMeasure::IndexAWidth : CBaseMeasure::IndexBWidth)->SetValue(width);
        m->GetParam(g == 0 ? CBaseMeasure::IndexAThreshold : CBaseMeasure::IndexBThreshold)->SetValue(threshold);
        m->SetParamValue(g == 0 ? CBaseMeasure::IndexASwitch : CBaseMeasure::IndexBSwitch, 1.0f);
    }

    // RF display: the pulser's Display 3 and the set's rules for it.
    void setRf()
    {
        setPulrec(CPulrec::IdDisplay, 3);
        measure()->Apply();
    }

    OwnerPage page;
    std::unique_ptr<CInstrumentSetup> setupObject;
    FakeDisplay display;
    bool displayOn = true;

private:
    setup::ComponentFactory m_factory;
    ascan::GateDisplayResolver m_resolver;
};

} // namespace measuretest
