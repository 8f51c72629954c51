/*
 * PulrecTest installs its own component factory and command sink before a test and puts the
 * previous ones back after it. make() then builds a setup through that factory, gives the law a
 * known velocity and empties the command list, so that a test finds in it only what its own calls
 * send. The setup, the session and the sink are tied to each other, which fixes the order of the
 * steps in TearDown.
 */
#pragma once

// A setup with the real pulser/receiver, focal law and probe, a stand-in
// gate set, and a sink that records what would go to the instrument.

#include "SetupTestSupport.h"

#include "link/CInstrumentSession.h"
#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"
#include "setup/CFocalLawStraight.h"
#include "setup/CPulrec.h"
#include "setup/FocalLawHooks.h"
#include "setup/PulrecHooks.h"

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace pulrectest {

struct Command
{
    std::uint32_t code;
    QByteArray payload;
};

class GateSet : public setuptest::FakeSet, public setup::IFocalLawMeasure, public setup::IPulrecMeasure
{
public:
    void UpdateGates(int) override {}
    bool IsGateAOn() const override { return gateA; }
    void GetGateAEcho(float& position, float& amplitude) const override
    {
        position = echoPosition;
        amplitude = echoAmplitude;
    }
    void EvaluateGates(const std::int16_t*, int) override {}
    void SetDistanceFormat(const QString& f) override { format = f; }
    void SetRfThresholds(bool rf) override { rfThresholds = rf ? 1 : 0; }
    void SetGateBRange(float) override {}

    bool gateA = true;
    float echoPosition = 0.0f;
    float echoAmplitude = 0.5f;
    QString format;
    // -1 until SetRfThresholds is called, then 0 or 1 for its last argument, so a test can tell a
    // missing call from a call with false.
    int rfThresholds = -1;

protected:
    void build() override
    {
        SetParamCount(1);
        GetParam(0)->Init(paramtest::listDef(0, 1042, {"0", "1"}, 0));
    }
};

inline setup::ComponentFactory pulrecFactory()
{
    setup::ComponentFactory f;
    f.pulrec = [](CInstrumentSetup& s) -> CParamCollection* { return new CPulrec(&s); };
    f.measure = [](CInstrumentSetup&) -> CParamCollection* { return new GateSet; };
    f.focalLaw = [](CInstrumentSetup& s) -> CParamCollection* { return new CFocalLawStraight(&s); };
    return f;
}

class PulrecTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::RegistryStore::current().resetToMemory();
        g_link.channelCount = 64;
        m_previous = setup::SetComponentFactory(pulrecFactory());
        // The lambda captures this, so the sink must not outlive the fixture. The returned
        // previous sink is kept for TearDown.
        m_sink = setup::SetPulrecCommandSink(
            [this](std::uint32_t code, const QByteArray& payload) { sent.push_back({code, payload}); });
    }
    void TearDown() override
    {
        // The setup goes first: a live one is linked into the session, and whatever it sends while
        // being destroyed still reaches the recording sink.
        m_setup.reset();
        if (m_session)
            DestroyThreadSession();
        setup::SetPulrecCommandSink(std::move(m_sink));
        setup::SetComponentFactory(m_previous);
        platform::RegistryStore::current().resetToMemory();
    }

    // A setup of the main context's session (it drives the instrument)
    // or a loose one, with the part's velocity and no probe delay.
    CPulrec& make(bool live = true, float velocity = 5920.0f)
    {
        if (live && !m_session)
            m_session = CreateThreadSession();
        // A second call reuses the session but replaces the setup. The new setup is built before
        // the old one is destroyed, and references from the earlier call are dangling afterwards.
        m_setup = std::make_unique<CInstrumentSetup>(CInstrumentSetup::TypeGeneral, 0, 0, live);
        law()->SetUSVelocity(velocity, 0);
        law()->SetProbeDelay(0.0f, 0);
        sent.clear();
        return *pulrec();
    }
    CPulrec* pulrec() const { return dynamic_cast<CPulrec*>(m_setup->GetPulrec()); }
    CFocalLawStraight* law() const { return dynamic_cast<CFocalLawStraight*>(m_setup->GetFocalLaw()); }
    GateSet* gates() const { return dynamic_cast<GateSet*>(m_setup->GetMeasure()); }

    // Payload bytes in the host's byte order, for comparing with Command::payload.
    static QByteArray u16(std::uint16_t v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); }
    static QByteArray f32(float v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); }

    std::vector<Command> sent;
    std::unique_ptr<CInstrumentSetup> m_setup;
    CInstrumentSession* m_session = nullptr;

private:
    setup::ComponentFactory m_previous;
    setup::CommandSink m_sink;
};

} // namespace pulrectest
