#pragma once

#include "setup/ParamDirectoryEntry.h"

#include <vector>

class CPulrecParam;

namespace setup {

// The parameter directory of a setup: every parameter of all its sets, in
// registration order.
class ParamDirectory
{
public:
    // Appends {record id, set, record index}; returns the entry's position.
    int Register(CParamCollection* set, const CPulrecParam& record);
    // The first entry with that id, or null.
    const ParamDirectoryEntry* Find(int id) const;
    // The record an entry names, or null when the set no longer has it.
    static CPulrecParam* Resolve(const ParamDirectoryEntry& entry);
    void Clear() { m_entries.clear(); }
    const std::vector<ParamDirectoryEntry>& Entries() const { return m_entries; }

private:
    std::vector<ParamDirectoryEntry> m_entries;
};

} // namespace setup
