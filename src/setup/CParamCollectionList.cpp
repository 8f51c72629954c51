/*
 * Stores a row of parameter sets in two passes over one list, versions first and bodies second, so
 * reading needs the same sets added in the same order as writing did.
 */
#include "setup/CParamCollectionList.h"

#include "common/VersionHeader.h"
#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"
#include "setup/CParamCollection.h"

void CParamCollectionList::Add(CParamCollection* set)
{
    // A null set is dropped here because the loops below dereference every entry unchecked.
    if (set)
        m_sets.push_back(set);
}

void CParamCollectionList::Clear()
{
    m_sets.clear();
}

bool CParamCollectionList::Write(platform::BinaryWriter& file) const
{
    for (CParamCollection* set : m_sets)
        file.u16(set->GetVersion());
    for (CParamCollection* set : m_sets)
        set->Store(0, file);
    return file.ok();
}

int CParamCollectionList::Read(platform::BinaryReader& file)
{
    std::vector<int> versions;
    versions.reserve(m_sets.size());
    for (CParamCollection* set : m_sets) {
        const int version = ReadVersion(file, set->GetVersion());
        if (version < 0 || !file.ok())
            return 0;
        versions.push_back(version);
    }
    // Sets ahead of a refused one already hold their loaded values.
    for (std::size_t i = 0; i < m_sets.size(); ++i) {
        if (!m_sets[i]->Load(file, versions[i]) || !file.ok())
            return 0;
    }
    return 1;
}
