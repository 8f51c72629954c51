/*
 * Switches one row of controls between pages of parameter entries. SetPages turns ids into a
 * page-by-slot grid of entries, so a later page change needs no id lookup. BindControl and
 * SelectPage then link record and control through bind. The control pointers are only borrowed,
 * and AllocControls has to run before BindControl, which ignores a slot outside the array.
 */
#include "ui/CParamPageTable.h"

#include "setup/CParamCollection.h"
#include "setup/ParamDirectory.h"
#include "ui/CParamControl.h"

#include <algorithm>

CParamPageTable::~CParamPageTable()
{
    FreePages();
}

void CParamPageTable::FreePages()
{
    m_pages.clear();
    m_controls.clear();
    m_pageCount = 0;
    m_slotCount = 0;
    m_currentPage = -1;
}

void CParamPageTable::SetPages(int pageCount, int slotCount, std::vector<std::vector<short>> ids)
{
    m_pages.clear();
    // The clamp keeps the value within a short: 40000 becomes 32767 and -1 becomes 0, so the
    // resize below never gets a negative size.
    m_pageCount = static_cast<short>(std::clamp(pageCount, 0, 0x7FFF));
    m_slotCount = static_cast<short>(std::clamp(slotCount, 0, 0x7FFF));
    m_pages.resize(static_cast<std::size_t>(m_pageCount),
                   std::vector<ParamDirectoryEntry>(static_cast<std::size_t>(m_slotCount)));
    // Both loops stop at the shorter of grid and input. With 4 slots and a row of 3 ids, slot 3
    // keeps its empty entry; surplus ids are ignored.
    for (int page = 0; page < m_pageCount && page < static_cast<int>(ids.size()); ++page) {
        const std::vector<short>& row = ids[static_cast<std::size_t>(page)];
        for (int slot = 0; slot < m_slotCount && slot < static_cast<int>(row.size()); ++slot) {
            const short id = row[static_cast<std::size_t>(slot)];
            if (id == -1 || !m_directory)
                continue;
            if (const ParamDirectoryEntry* e = m_directory->Find(id))
                m_pages[static_cast<std::size_t>(page)][static_cast<std::size_t>(slot)] = *e;
        }
    }
    // With no current page the next SelectPage skips its unbinding step, which would otherwise
    // look up the old page in the new grid.
    m_currentPage = -1;
}

void CParamPageTable::AllocControls(int n)
{
    m_controls.assign(static_cast<std::size_t>(std::max(n, 0)), nullptr);
}

CParamControl* CParamPageTable::GetControl(int slot) const
{
    if (slot < 0 || slot >= static_cast<int>(m_controls.size()))
        return nullptr;
    return m_controls[static_cast<std::size_t>(slot)];
}

ParamDirectoryEntry CParamPageTable::GetEntry(int page, int slot) const
{
    if (page < 0 || page >= m_pageCount || slot < 0 || slot >= m_slotCount)
        return {};
    return m_pages[static_cast<std::size_t>(page)][static_cast<std::size_t>(slot)];
}

CPulrecParam* CParamPageTable::record(const ParamDirectoryEntry& e) const
{
    return setup::ParamDirectory::Resolve(e);
}

void CParamPageTable::bind(CParamControl* control, const ParamDirectoryEntry& e)
{
    CPulrecParam* param = record(e);
    if (!param) {
        control->SetParam(nullptr);
        control->SetSet(nullptr);
        control->SetDirect(true);
        return;
    }
    control->SetParam(param);
    // A display-only control only stores its record; bind it here so that
    // it hears of the record's changes.
    if (param->GetBoundWindow() != control->GetSafeHwnd())
        param->AttachWindow(control->GetSafeHwnd());
    control->SetSet(e.set);
    control->SetDirect(false);
}

void CParamPageTable::BindControl(CParamControl* control, int slot)
{
    if (slot < 0 || slot >= static_cast<int>(m_controls.size()))
        return;
    // This binds page 0 without making it current. SelectPage(0) has to follow so that a later
    // page change unbinds these records.
    m_controls[static_cast<std::size_t>(slot)] = control;
    if (control)
        bind(control, GetEntry(0, slot));
}

void CParamPageTable::SelectPage(int page)
{
    if (page < 0 || page >= m_pageCount)
        return;
    // The old page is released before the new one is bound. A record that stands on both pages
    // would otherwise lose the window it had just been given.
    if (m_currentPage >= 0) {
        for (int slot = 0; slot < m_slotCount; ++slot) {
            const ParamDirectoryEntry e = GetEntry(m_currentPage, slot);
            if (!e.set)
                continue;
            if (CPulrecParam* param = record(e))
                param->AttachWindow(0);
            if (CParamControl* control = GetControl(slot)) {
                control->SetSet(nullptr);
                control->SetDirect(true);
            }
        }
    }
    m_currentPage = static_cast<short>(page);
    // The loop runs over the controls, not the slots: a control beyond the slot count gets an
    // empty entry from GetEntry and is bound to no record.
    for (int slot = 0; slot < static_cast<int>(m_controls.size()); ++slot) {
        CParamControl* control = m_controls[static_cast<std::size_t>(slot)];
        if (!control)
            continue;
        const ParamDirectoryEntry e = GetEntry(page, slot);
        if (!record(e) && control->IsHighlighted()) {
            // The highlight never rests on an empty slot.
            control->SetHighlight(false);
            if (CParamControl* first = GetControl(0))
                first->SetHighlight(true);
        }
        bind(control, e);
    }
}
