/*
 * Looks up a setup's parameters by id: Register stores set and index instead of a record pointer,
 * Find scans in registration order, and Resolve asks the set for the record on each call.
 */
#include "setup/ParamDirectory.h"

#include "setup/CParamCollection.h"

namespace setup {

int ParamDirectory::Register(CParamCollection* set, const CPulrecParam& record)
{
    m_entries.push_back({record.GetId(), set, record.GetIndex()});
    return static_cast<int>(m_entries.size()) - 1;
}

const ParamDirectoryEntry* ParamDirectory::Find(int id) const
{
    for (const ParamDirectoryEntry& e : m_entries) {
        if (e.id == id)
            return &e;
    }
    return nullptr;
}

CPulrecParam* ParamDirectory::Resolve(const ParamDirectoryEntry& entry)
{
    return entry.set ? entry.set->GetParam(entry.index) : nullptr;
}

} // namespace setup
