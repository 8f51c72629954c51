/*
 * Supplies recorders and definition builders for tests of the parameter classes. A recording
 * window and a recording sender keep what a parameter change sends out, and LoggingSet keeps the
 * order in which a collection calls its hooks. numericDef and listDef fill the definitions that
 * parameters are initialised from. The logs grow until a test clears them, so a test that compares
 * a whole log should clear it after its preparation.
 */
#pragma once

// Small fixtures shared by the parameter framework suites.

#include "platform/MessageWindow.h"
#include "platform/Messages.h"
#include "setup/CParamCollection.h"
#include "setup/CParamDef.h"

#include <string>
#include <vector>

namespace paramtest {

// A window that records the parameter notifications it receives.
class RecordingWindow : public platform::MessageWindow
{
public:
    struct Msg { UINT message; WPARAM w; LPARAM l; };
    LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override
    {
        log.push_back({message, w, l});
        return 0;
    }
    // Drops the arguments and keeps the order, so a test can compare a whole message sequence in
    // one step.
    std::vector<UINT> messages() const
    {
        std::vector<UINT> out;
        for (const Msg& m : log)
            out.push_back(m.message);
        return out;
    }
    std::vector<Msg> log;
};

// Records what the instrument would be sent.
class RecordingSender : public setup::IParamSender
{
public:
    struct Sent { short id; float value; };
    void SendParamToInstrument(short id, float value) override { sent.push_back({id, value}); }
    std::vector<Sent> sent;
};

// The steps array is not copied, so it must outlive the definition and whatever keeps its pointer.
// The name is built from the id: 1062 gives "P1062".
inline CParamDef numericDef(short index, short id, float min, float max, const float* steps,
                            int stepCount, float def, short defStep = 0, int decimals = 1)
{
    CParamDef d;
    d.index = index;
    d.id = id;
    d.kind = 0;
    d.min = min;
    d.max = max;
    d.steps = steps;
    d.stepCount = stepCount;
    d.defaultValue = def;
    d.defaultStep = defStep;
    d.decimals = decimals;
    d.name = QStringLiteral("P%1").arg(id);
    return d;
}

// The default is the position of an item in the list, held as a float. The limits are not set here
// and keep the definition's own initial values.
inline CParamDef listDef(short index, short id, const QStringList& items, float def, bool wrap = false)
{
    CParamDef d;
    d.index = index;
    d.id = id;
    d.kind = 1;
    d.labels = items;
    d.labelCount = static_cast<int>(items.size());
    d.defaultValue = def;
    d.wrap = wrap ? 1 : 0;
    d.name = QStringLiteral("L%1").arg(id);
    return d;
}

// A set whose hooks log their calls; BeforeIncrease/BeforeDecrease veto
// while `veto` is set.
class LoggingSet : public CParamCollection
{
public:
    std::uint16_t GetVersion() const override { return 1; }
    void Store(int withSteps, platform::BinaryWriter& file) override { StoreCommonBody(withSteps, file); }
    // The version is ignored, so the same common body is read whatever number is passed.
    bool Load(platform::BinaryReader& file, int) override { return LoadCommonBody(file); }
    void Init() override {}
    void SaveToRegistry(platform::RegKey& key) override { SaveParamsToRegistry(key); }
    void LoadFromRegistry(platform::RegKey& key) override { LoadParamsFromRegistry(key); }
    void ResetToDefaults() override { ResetParamsToDefaults(); }
    void Apply() override {}
    void AfterDecrease(int index, float old) override { log.push_back("AfterDecrease " + str(index, old)); }
    void AfterIncrease(int index, float old) override { log.push_back("AfterIncrease " + str(index, old)); }
    // Logs before answering, so a vetoed step still leaves its entry, with the value it would have
    // changed. The flag is written in both cases and replaces whatever the caller had put in it.
    void BeforeDecrease(int index, bool& v) override
    {
        log.push_back("BeforeDecrease " + std::to_string(index) + " " + now(index));
        v = veto;
    }
    void BeforeIncrease(int index, bool& v) override
    {
        log.push_back("BeforeIncrease " + std::to_string(index) + " " + now(index));
        v = veto;
    }
    // Looks the parameter up by id, so the id must belong to a parameter that this set can find.
    void NotifyParam(int id) override { log.push_back("NotifyParam " + std::to_string(id) + " " + nowById(id)); }

    bool veto = false;
    std::vector<std::string> log;

private:
    static std::string str(int index, float old)
    {
        // QString::number gives the short form with up to six significant digits: 0.1f is logged
        // as "0.1" and 10 as "10", so expected strings stay simple, as in "AfterIncrease 2
        // old=10".
        return std::to_string(index) + " old=" + QString::number(old).toStdString();
    }
    std::string now(int index) { return "value=" + QString::number(GetParam(index)->GetValue()).toStdString(); }
    std::string nowById(int id) { return "value=" + QString::number(FindParam(id)->GetValue()).toStdString(); }
};

} // namespace paramtest
