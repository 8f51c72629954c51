/*
 * Builds a complete instrument setup in memory, so the gate set can be tested without hardware.
 * The MeasureTest fixture installs a component factory that pairs the real CMeasureStraight with a
 * fake pulser/receiver and a fake focal law, then creates the setup through it. Tests load values
 * into the fakes, place gates with gate() and read back what FakeDisplay recorded, which the gate
 * set reaches through the resolver. The factory and the resolver are global, so SetUp saves the
 * previous ones and TearDown puts them back. They must be in place before makeSetup() runs.
 */
#pragma once

// A straight-probe setup whose pulser/receiver and focal law are small
// stand-ins carrying the parameters (by id) and the data the gate set
// reads, and an A-scan control stand-in that records what it is given.

#include "ascan/CMeasureStraight.h"
#include "ascan/MeasureSources.h"
#include "ascan/SetupParamIds.h"
#include "ascan/SoftwareGain.h"
#include "app/CLDBReader.h"
#include "app/LanguageFileWriter.h"
#include "platform/RegKey.h"
#include "platform/RegistryStore.h"
#include "setup/CBaseFocalLaw2D.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CParamDef.h"
#include "setup/SetupComponents.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace measuretest {

// Describes a numeric parameter (kind 0) with three step sizes, named after its id: id 12 gives
// "P12".
inline CParamDef numeric(short index, short id, float min, float max, float def, int decimals = 2)
{
    // Static because the definition keeps only a pointer to the steps, which has to stay valid
    // after the return.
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

// Describes a choice parameter (kind 1) whose labels are the item numbers: 4 items give "0" to
// "3", so valid values run from 0 to items - 1.
inline CParamDef list(short index, short id, int items, float def)
{
    CParamDef d;
    d.index = index;
    d.id = id;
    d.kind = 1;
    for (int i = 0; i < items; ++i)
        d.labels << QString::number(i);
    d.labelCount = items;
    d.wrap = 1;
    d.defaultValue = def;
    d.name = QStringLiteral("L%1").arg(id);
    return d;
}

// A set of stand-in records on the given base; hooks do nothing,
// NotifyParam is recorded.
template <class Base>
class FakeSet : public Base
{
public:
    explicit FakeSet(CInstrumentSetup* setup = nullptr)
        : Base(setup)
    {
    }
    std::uint16_t GetVersion() const override { return 1; }
    void Store(int withSteps, platform::BinaryWriter& file) override { this->StoreCommonBody(withSteps, file); }
    bool Load(platform::BinaryReader& file, int) override { return this->LoadCommonBody(file); }
    void SaveToRegistry(platform::RegKey& key) override { this->SaveParamsToRegistry(key); }
    void LoadFromRegistry(platform::RegKey& key) override { this->LoadParamsFromRegistry(key); }
    void ResetToDefaults() override { this->ResetParamsToDefaults(); }
    // The hooks are empty, so stepping a fake's value triggers no rules of its own; only
    // NotifyParam leaves a trace.
    void Apply() override {}
    void AfterDecrease(int, float) override {}
    void AfterIncrease(int, float) override {}
    void BeforeDecrease(int, bool&) override {}
    void BeforeIncrease(int, bool&) override {}
    void NotifyParam(int id) override { notified.push_back(id); }

    // Loads a value (enabled or not, without the set's rules).
    void Set(int id, float v) { this->FindParam(id)->LoadValue(v); }

    // Ids in order of arrival, repeats included. The class does not clear it, so a test that
    // counts must start from a known size.
    std::vector<int> notified;

protected:
    // Creates the parameters and registers them with the setup, if the set has one. Each index is
    // a slot number, so the indices must run from 0 to the list's size - 1 without gaps.
    void add(const std::vector<CParamDef>& defs)
    {
        // Comes first because GetParam() below needs the slots to exist.
        this->SetParamCount(static_cast<int>(defs.size()));
        for (const CParamDef& d : defs) {
            this->GetParam(d.index)->Init(d);
            if (this->GetSetup())
                this->GetSetup()->RegisterParam(this, *this->GetParam(d.index));
        }
    }
};

class FakePulrec : public FakeSet<CParamCollection>, public ascan::IMeasurePulrec
{
public:
    void Init() override
    {
        using namespace ascan;
        // Display has five items, 0 to 4, so the value 3 that setRf() loads is valid.
        add({list(0, IdDacMode, 4, 0), numeric(1, IdDacPoints, 0, 40, 0, 0), numeric(2, IdDbmm, 0, 2, 0, 3),
             numeric(3, IdDisplayDelay, 0, 400, 0), list(4, IdDisplay, 5, 0), numeric(5, IdRange, 0.5f, 20000, 100, 1)});
        // Starts disabled, yet Set() can still give it a value because LoadValue does not depend
        // on the enabled state.
        FindParam(IdDacPoints)->SetEnabled(false);
    }

    const std::int16_t* GetDacCurve() const override { return dacCurve.data(); }
    QByteArray GetDacPointTable() const override { return dacPoints; }
    int GetHoldState() const override { return holdState; }
    const std::int16_t* GetLastAScan() const override { return lastAScan.data(); }
    int GetLastAScanCount() const override { return lastCount; }
    // Replaces the held trace and counts the write. The count is stored as given, even when s is
    // null.
    void SetLastAScan(const std::int16_t* s, int n) override
    {
        // Cleared first so a shorter trace leaves no old samples behind: with n = 100, entries 100
        // to 399 are zero. A null pointer leaves the whole trace zero. The buffer holds 400
        // samples, so n must not exceed that.
        lastAScan.fill(0);
        if (s && n > 0)
            std::copy(s, s + n, lastAScan.begin());
        lastCount = n;
        ++heldWrites;
    }
    bool IsPostGainOn() const override { return postGainOn; }
    float GetPostGainDb() const override { return postGainDb; }
    bool IsExtraGainOn() const override { return extraGainOn; }

    std::array<std::int16_t, 400> dacCurve{};
    QByteArray dacPoints = QByteArray(480, '\x07');
    int holdState = 0;
    std::array<std::int16_t, 400> lastAScan{};
    int lastCount = 400;
    int heldWrites = 0;
    bool postGainOn = false;
    float postGainDb = 0.0f;
    bool extraGainOn = false;
};

// A focal law whose central rays the test sets.
class FakeFocalLaw : public FakeSet<CBaseFocalLaw2D>
{
public:
    using FakeSet<CBaseFocalLaw2D>::FakeSet;
    void Init() override
    {
        using namespace ascan;
        // The default velocity of 5920 m/s is 5.92 mm/us. Halved for the way there and back, that
        // gives the 2.96 mm/us on which the fixture's times are based.
        add({numeric(0, IdProbeDelay, 0, 70, 0), numeric(1, IdUSVelocity, 300, 20000, 5920, 0), list(2, IdPulserMode, 2, 0),
             numeric(3, IdEmitIncidence, -89, 89, 0), numeric(4, IdRcvIncidence, -89, 89, 0),
             numeric(5, IdEmitSkip, 0.5f, 3, 1, 1), numeric(6, IdRcvSkip, 0.5f, 3, 1, 1),
             numeric(7, IdThickness, 2.8f, 1200, 10), list(8, IdUseThickness, 2, 0)});
    }
    // Replaces both sets of central rays and keeps each count equal to its vector's size. The two
    // may differ in length, and an empty vector gives a count of 0.
    void SetRays(const std::vector<RayPoint>& emission, const std::vector<RayPoint>& reception)
    {
        m_emitRays.central = emission;
        m_emitRays.count = static_cast<int>(emission.size());
        m_rcvRays.central = reception;
        m_rcvRays.count = static_cast<int>(reception.size());
    }
};

// Stands in for the A-scan control and records calls. Gates, curves and flags keep only the latest
// state, while ascans and points grow with each call.
class FakeDisplay : public ascan::IGateDisplay
{
public:
    struct Gate { int on; float start; float width; int threshold; };
    struct Point { int gate; float position; float amplitude; };

    bool HasDisplayWindow() const override { return window; }
    // Keeps only the sample count; the samples themselves are not recorded.
    void SetAScan(const std::int16_t*, int count) override { ascans.push_back(count); }
    void SetGate(int gate, int on, float start, float width, std::int16_t threshold) override
    {
        // Gate 1 goes to slot 1 and any other number to slot 0. The earlier state is overwritten,
        // so gateCalls is the only sign of repeated calls.
        gates[gate == 1 ? 1 : 0] = {on, start, width, threshold};
        ++gateCalls;
    }
    void SetRelativeGateCurve(int gate, const std::int16_t* points) override
    {
        // Copies exactly 400 values, so the caller's array must hold at least that many.
        relative[gate == 1 ? 1 : 0].assign(points, points + 400);
    }
    // The mask keeps the index inside the eight entries; index 8 would land on entry 0.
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
    // A failed assertion leaves only this function, and SetUp carries on. gtest then skips the
    // test body because the failure is fatal.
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
        // Emptied before the setup is created, so no values left by an earlier test can be read.
        platform::RegistryStore::current().resetToMemory();
        loadTexts();
        setup::ComponentFactory f;
        // This fake is created without a setup, unlike the other two, which receive theirs in the
        // constructor.
        f.pulrec = [](CInstrumentSetup&) -> CParamCollection* { return new FakePulrec; };
        f.measure = [](CInstrumentSetup& s) -> CParamCollection* { return new CMeasureStraight(&s); };
        f.focalLaw = [](CInstrumentSetup& s) -> CParamCollection* { return new FakeFocalLaw(&s); };
        m_factory = setup::SetComponentFactory(f);
        // Reads displayOn at each call, so a test can take the display away or bring it back at
        // any point. The setup asked about makes no difference.
        m_resolver = ascan::SetGateDisplayResolver([this](const CInstrumentSetup*) -> ascan::IGateDisplay* {
            return displayOn ? &display : nullptr;
        });
        makeSetup();
    }
    void TearDown() override
    {
        // The setup goes first, while the texts, the factory and the resolver it was built with
        // are still in place.
        setupObject.reset();
        // Removes any scaler a test installed, since it is global and would affect the next test.
        ascan::SetSampleScaler(nullptr);
        ascan::SetGateDisplayResolver(m_resolver);
        setup::SetComponentFactory(m_factory);
        g_langDb.Clear();
        platform::RegistryStore::current().resetToMemory();
    }

    void makeSetup(int type = 5)
    {
        // Destroys the old setup before the new one is built. The assignment alone would let both
        // exist for a moment.
        setupObject.reset();
        setupObject = std::make_unique<CInstrumentSetup>(type, 0, 0, false);
        // A fixed format makes distance texts predictable: 12.34 reads "12.3 mm".
        measure()->SetDistanceFormat(QStringLiteral("%3.1f mm"));
    }

    CMeasureStraight* measure() const { return dynamic_cast<CMeasureStraight*>(setupObject->GetMeasure()); }
    FakePulrec* pulrec() const { return dynamic_cast<FakePulrec*>(setupObject->GetPulrec()); }
    FakeFocalLaw* law() const { return dynamic_cast<FakeFocalLaw*>(setupObject->GetFocalLaw()); }
    CPulrecParam* param(int index) const { return measure()->GetParam(index); }

    // Places gate A or B (start and width in mm of sound path, threshold in %)
    // and switches it on.
    void gate(int g, float start, float width, float threshold)
    {
        // Only 0 means gate A; any other number places gate B.
        CBaseMeasure* m = measure();
        m->GetParam(g == 0 ? CBaseMeasure::IndexAStart : CBaseMeasure::IndexBStart)->SetValue(start);
        m->GetParam(g == 0 ? CBaseMeasure::IndexAWidth : CBaseMeasure::IndexBWidth)->SetValue(width);
        m->GetParam(g == 0 ? CBaseMeasure::IndexAThreshold : CBaseMeasure::IndexBThreshold)->SetValue(threshold);
        // Switched on last, so the gate does not become active with a half-finished position.
        m->SetParamValue(g == 0 ? CBaseMeasure::IndexASwitch : CBaseMeasure::IndexBSwitch, 1.0f);
    }

    // RF display: the pulser's Display 3 and the set's rules for it.
    void setRf()
    {
        // Set() bypasses the rules of the sets, so the gate set has to be applied by hand to take
        // up the new display mode.
        pulrec()->Set(ascan::IdDisplay, 3);
        measure()->Apply();
    }

    std::unique_ptr<CInstrumentSetup> setupObject;
    FakeDisplay display;
    bool displayOn = true;

private:
    setup::ComponentFactory m_factory;
    ascan::GateDisplayResolver m_resolver;
};

} // namespace measuretest
