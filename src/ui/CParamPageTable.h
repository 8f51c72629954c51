#pragma once

#include "setup/ParamDirectoryEntry.h"

#include <vector>

class CParamControl;
class CPulrecParam;

namespace setup {
class ParamDirectory;
}

// Binds a row of parameter controls to parameters of a setup, found by id
// through the setup's parameter directory. A page embeds one, fills it once
// at initialisation (AllocControls, SetPages, BindControl per slot,
// SelectPage(0)) and owns the controls itself.
class CParamPageTable
{
public:
    CParamPageTable() = default;
    ~CParamPageTable();
    CParamPageTable(const CParamPageTable&) = delete;
    CParamPageTable& operator=(const CParamPageTable&) = delete;

    // The directory of the setup whose parameters the ids name (the page
    // sets it from its setup before SetPages).
    void SetDirectory(const setup::ParamDirectory* directory) { m_directory = directory; }
    const setup::ParamDirectory* GetDirectory() const { return m_directory; }

    // ids: pageCount lists of slotCount parameter ids, -1 = empty slot; an
    // id the directory does not know leaves its slot empty.
    void SetPages(int pageCount, int slotCount, std::vector<std::vector<short>> ids);
    // Replaces the control array by n empty entries.
    void AllocControls(int n);
    // Stores the control for the slot and binds it to page 0's entry.
    void BindControl(CParamControl* control, int slot);
    // Unbinds the current page and binds the page's parameters.
    void SelectPage(int page);
    void FreePages();

    int GetPageCount() const { return m_pageCount; }
    int GetSlotCount() const { return m_slotCount; }
    int GetCurrentPage() const { return m_currentPage; }
    CParamControl* GetControl(int slot) const;
    // The entry of a page and slot (an empty entry outside the table).
    ParamDirectoryEntry GetEntry(int page, int slot) const;

private:
    CPulrecParam* record(const ParamDirectoryEntry& e) const;
    void bind(CParamControl* control, const ParamDirectoryEntry& e);

    const setup::ParamDirectory* m_directory = nullptr;
    short m_pageCount = 0;
    short m_slotCount = 0;
    std::vector<std::vector<ParamDirectoryEntry>> m_pages;
    std::vector<CParamControl*> m_controls;
    short m_currentPage = -1;
};
