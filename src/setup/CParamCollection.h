#pragma once

#include "setup/CPulrecParam.h"

#include <cstdint>
#include <vector>

class CInstrumentSetup;

namespace platform {
class BinaryReader;
class BinaryWriter;
class RegKey;
}

// Base of every parameter set (pulser/receiver, probe, focal law, gates,
// KRT cycle, rays): an ordered array of records owned by one setup.
//
// Operator changes go through IncreaseParam / DecreaseParam / SetParamValue,
// which run the Before hook (it may veto), the change, the After hook (also
// after a veto) and NotifyParam. The virtual operations keep this order;
// sets add their own virtual operations after them.
class CParamCollection
{
public:
    explicit CParamCollection(CInstrumentSetup* setup = nullptr);
    virtual ~CParamCollection();
    CParamCollection(const CParamCollection&) = delete;
    CParamCollection& operator=(const CParamCollection&) = delete;

    // Version of the set's file section.
    virtual std::uint16_t GetVersion() const = 0;
    virtual void Store(int withSteps, platform::BinaryWriter& file) = 0;
    // Returns false when the section could not be read; the set is then
    // unchanged.
    virtual bool Load(platform::BinaryReader& file, int version) = 0;
    // Creates the parameters (SetParamCount, then Init per record).
    virtual void Init() = 0;
    virtual void SaveToRegistry(platform::RegKey& key) = 0;
    virtual void LoadFromRegistry(platform::RegKey& key) = 0;
    virtual void ResetToDefaults() = 0;
    // Re-establishes the set's constraints and derived data after a load.
    virtual void Apply() = 0;
    // Equal counts and every value within 0.001.
    virtual bool IsEqual(const CParamCollection& other) const;
    // Copies every record when the counts are equal.
    virtual void CopyFrom(const CParamCollection& other);
    virtual void AfterDecrease(int index, float oldValue) = 0;
    virtual void AfterIncrease(int index, float oldValue) = 0;
    virtual void BeforeDecrease(int index, bool& veto) = 0;
    virtual void BeforeIncrease(int index, bool& veto) = 0;
    virtual void NotifyParam(int id) = 0;

    CInstrumentSetup* GetSetup() const { return m_setup; }
    void SetSetup(CInstrumentSetup* setup) { m_setup = setup; }

    // Frees the records and makes n fresh inactive ones (none for n <= 0).
    void SetParamCount(int n);
    int GetParamCount() const { return static_cast<int>(m_params.size()); }
    CPulrecParam* GetParam(int index);
    const CPulrecParam* GetParam(int index) const;
    CPulrecParam* FindParam(int id);
    const CPulrecParam* FindParam(int id) const;
    // GetValue rounded half away from zero; 0 for an invalid index.
    int GetIntValue(int index) const;

    void IncreaseParam(int index);
    void DecreaseParam(int index);
    void SetParamValue(int index, float x);

    // The sender the set's records use for values flagged for the
    // instrument (also given to records made later by SetParamCount).
    void SetParamSender(setup::IParamSender* sender);

    // Common body of a set's file section: i32 withSteps, then per record
    // an f32 value and, for numeric records when withSteps is set, an i16
    // step index.
    void StoreCommonBody(int withSteps, platform::BinaryWriter& file) const;
    // Reads the common body of the first `count` records (all for -1) and
    // loads it: each record is enabled and told so, its value loaded and
    // clamped, its step index limited to its table. Nothing changes unless
    // the whole body could be read.
    bool LoadCommonBody(platform::BinaryReader& file, int count = -1);
    // Moves past the common body of the first `count` records (all for -1)
    // without loading it, so that a set can read the fields that follow
    // before anything changes. False when the body is cut short.
    bool SkipCommonBody(platform::BinaryReader& file, int count = -1) const;

    // Every record's registry form (the sets' SaveToRegistry and
    // LoadFromRegistry usually start with these).
    void SaveParamsToRegistry(platform::RegKey& key) const;
    void LoadParamsFromRegistry(platform::RegKey& key);
    // Every record back to its default.
    void ResetParamsToDefaults();

protected:
    std::vector<CPulrecParam>& Params() { return m_params; }
    // A record's value (0 for an invalid index), and plain changes of a
    // record that run none of the set's hooks (nothing for an invalid
    // index).
    float value(int index) const;
    void setValue(int index, float v);
    void setEnabled(int index, bool on);

private:
    CInstrumentSetup* m_setup = nullptr;
    std::vector<CPulrecParam> m_params;
    setup::IParamSender* m_sender = nullptr;
};
