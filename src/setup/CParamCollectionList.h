#pragma once

#include <vector>

class CParamCollection;

namespace platform {
class BinaryReader;
class BinaryWriter;
}

// The parameter sets of a setup as consecutive sections of a B-scan, C-scan
// or defect file: first the u16 version of every set, then every set's
// section, in the order the sets were added.
class CParamCollectionList
{
public:
    void Add(CParamCollection* set);
    void Clear();
    int GetCount() const { return static_cast<int>(m_sets.size()); }

    // Returns false when a write failed.
    bool Write(platform::BinaryWriter& file) const;
    // 1 good; 0 refused: a section version newer than its set understands
    // (nothing is loaded then), or a short or damaged section.
    int Read(platform::BinaryReader& file);

private:
    std::vector<CParamCollection*> m_sets;   // not owned
};
