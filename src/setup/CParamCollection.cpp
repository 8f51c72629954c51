/*
 * Holds a set's records in one contiguous vector and gives the derived sets bounds-checked access,
 * stepwise and direct changes, comparison, and storage to file and registry. An operator change
 * passes through the derived set's hooks around the record's own change, while loading, copying
 * and resetting work on the records directly. The records must exist, with their kinds set, before
 * a file body is read, because the body's layout depends on which of them are numeric. Record
 * pointers handed out stay valid only until the count is next set.
 */
#include "setup/CParamCollection.h"

#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"
#include "platform/RegKey.h"

#include <cmath>

CParamCollection::CParamCollection(CInstrumentSetup* setup)
    : m_setup(setup)
{
}

CParamCollection::~CParamCollection() = default;

void CParamCollection::SetParamCount(int n)
{
    // The old records are destroyed even when n equals the present count, so no value or id
    // survives and pointers from GetParam or FindParam dangle afterwards.
    m_params.clear();
    m_params.shrink_to_fit();
    if (n <= 0)
        return;
    m_params.resize(static_cast<std::size_t>(n));
    // New records know no sender, so the remembered one is handed on here; SetParamSender may
    // therefore be called before or after the records are made.
    for (CPulrecParam& p : m_params)
        p.SetSender(m_sender);
}

CPulrecParam* CParamCollection::GetParam(int index)
{
    if (index < 0 || index >= GetParamCount())
        return nullptr;
    return &m_params[static_cast<std::size_t>(index)];
}

const CPulrecParam* CParamCollection::GetParam(int index) const
{
    if (index < 0 || index >= GetParamCount())
        return nullptr;
    return &m_params[static_cast<std::size_t>(index)];
}

CPulrecParam* CParamCollection::FindParam(int id)
{
    // Linear search in index order; if two records share an id, the one with the lower index is
    // returned.
    for (CPulrecParam& p : m_params) {
        if (p.GetId() == id)
            return &p;
    }
    return nullptr;
}

const CPulrecParam* CParamCollection::FindParam(int id) const
{
    // Casting const away is harmless here because the other overload only reads the records.
    return const_cast<CParamCollection*>(this)->FindParam(id);
}

float CParamCollection::value(int index) const
{
    const CPulrecParam* p = GetParam(index);
    return p ? p->GetValue() : 0.0f;
}

void CParamCollection::setValue(int index, float v)
{
    if (CPulrecParam* p = GetParam(index))
        p->SetValue(v);
}

void CParamCollection::setEnabled(int index, bool on)
{
    if (CPulrecParam* p = GetParam(index))
        p->SetEnabled(on);
}

int CParamCollection::GetIntValue(int index) const
{
    const CPulrecParam* p = GetParam(index);
    if (!p)
        return 0;
    // Rounding rather than truncating keeps a stepped float such as 2.9999 at 3 instead of 2.
    return static_cast<int>(std::lround(p->GetValue()));
}

void CParamCollection::IncreaseParam(int index)
{
    CPulrecParam* p = GetParam(index);
    if (!p)
        return;
    // Taken before the hook runs, so AfterIncrease can compare against the value from before the
    // whole operation. The hooks must not call SetParamCount, as p is used again after them.
    const float old = p->GetValue();
    bool veto = false;
    BeforeIncrease(index, veto);
    if (!veto)
        p->StepUp();
    AfterIncrease(index, old);
    // Records with a negative id are changed without a notification; a vetoed step on any other
    // record still notifies.
    if (p->GetId() >= 0)
        NotifyParam(p->GetId());
}

void CParamCollection::DecreaseParam(int index)
{
    CPulrecParam* p = GetParam(index);
    if (!p)
        return;
    const float old = p->GetValue();
    bool veto = false;
    BeforeDecrease(index, veto);
    if (!veto)
        p->StepDown();
    AfterDecrease(index, old);
    if (p->GetId() >= 0)
        NotifyParam(p->GetId());
}

void CParamCollection::SetParamValue(int index, float x)
{
    CPulrecParam* p = GetParam(index);
    if (!p)
        return;
    const float old = p->GetValue();
    // The direction is fixed from the requested value, so the Before and After hooks stay a
    // matching pair even if the record ends up with another value. Setting 5 on a record already
    // at 5 runs the decrease pair.
    const bool up = x > old;
    bool veto = false;
    if (up)
        BeforeIncrease(index, veto);
    else
        BeforeDecrease(index, veto);
    if (!veto)
        p->SetValue(x);
    if (up)
        AfterIncrease(index, old);
    else
        AfterDecrease(index, old);
    if (p->GetId() >= 0)
        NotifyParam(p->GetId());
}

bool CParamCollection::IsEqual(const CParamCollection& other) const
{
    if (GetParamCount() != other.GetParamCount())
        return false;
    for (int i = 0; i < GetParamCount(); ++i) {
        const float a = m_params[static_cast<std::size_t>(i)].GetValue();
        const float b = other.m_params[static_cast<std::size_t>(i)].GetValue();
        // Written as a negated <= so that a NaN on either side makes the sets unequal; a plain >
        // test would let it pass as equal.
        if (!(std::fabs(a - b) <= 0.001f))
            return false;
    }
    return true;
}

void CParamCollection::CopyFrom(const CParamCollection& other)
{
    if (this == &other || GetParamCount() != other.GetParamCount())
        return;
    for (int i = 0; i < GetParamCount(); ++i)
        m_params[static_cast<std::size_t>(i)].CopyFrom(other.m_params[static_cast<std::size_t>(i)]);
}

void CParamCollection::SetParamSender(setup::IParamSender* sender)
{
    m_sender = sender;
    for (CPulrecParam& p : m_params)
        p.SetSender(sender);
}

void CParamCollection::StoreCommonBody(int withSteps, platform::BinaryWriter& file) const
{
    file.i32(withSteps);
    for (const CPulrecParam& p : m_params) {
        file.f32(p.GetValue());
        // The step index follows its own value directly. With steps, three records of which two
        // are numeric take 4 + 3 * 4 + 2 * 2 = 20 bytes.
        if (p.IsNumeric() && withSteps)
            file.i16(p.GetStepIndex());
    }
}

bool CParamCollection::LoadCommonBody(platform::BinaryReader& file, int count)
{
    if (count < 0 || count > GetParamCount())
        count = GetParamCount();
    // The flag stored in the file decides the layout, so bodies written with and without steps can
    // both be read.
    const bool withSteps = file.i32() != 0;
    struct Entry { float value; int step; };
    std::vector<Entry> read;
    read.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const CPulrecParam& p = m_params[static_cast<std::size_t>(i)];
        // The record's present step index is the fallback, so a body without steps leaves the
        // stepping as it was.
        Entry e{file.f32(), p.GetStepIndex()};
        if (p.IsNumeric() && withSteps)
            e.step = file.i16();
        read.push_back(e);
    }
    // Everything was read into a buffer first, so a short file is rejected here before any record
    // has been touched.
    if (!file.ok())
        return false;

    for (int i = 0; i < count; ++i) {
        CPulrecParam& p = m_params[static_cast<std::size_t>(i)];
        // A record of negative kind is left alone, but its bytes were consumed above so that the
        // records after it stay aligned.
        if (p.GetKind() < 0)
            continue;
        p.SetEnabled(true);
        p.SetStepIndex(read[static_cast<std::size_t>(i)].step);
        p.LoadValue(read[static_cast<std::size_t>(i)].value);
    }
    return true;
}

bool CParamCollection::SkipCommonBody(platform::BinaryReader& file, int count) const
{
    if (count < 0 || count > GetParamCount())
        count = GetParamCount();
    const qint64 start = file.pos();
    const bool withSteps = file.i32() != 0;
    qint64 bodySize = 4;
    // Must mirror the layout of StoreCommonBody: 4 bytes per value and 2 more for a numeric
    // record's step. The && binds tighter than the ?:, so both conditions are needed for the 2.
    for (int i = 0; i < count; ++i)
        bodySize += 4 + (withSteps && m_params[static_cast<std::size_t>(i)].IsNumeric() ? 2 : 0);
    return file.ok() && file.seek(start + bodySize);
}

void CParamCollection::ResetParamsToDefaults()
{
    // Neither the set's hooks nor NotifyParam are called from here, so constraints between records
    // are left to the derived set.
    for (CPulrecParam& p : m_params)
        p.ResetToDefault();
}

void CParamCollection::SaveParamsToRegistry(platform::RegKey& key) const
{
    for (const CPulrecParam& p : m_params)
        p.SaveToRegistry(key);
}

void CParamCollection::LoadParamsFromRegistry(platform::RegKey& key)
{
    for (CPulrecParam& p : m_params)
        p.LoadFromRegistry(key);
}
