#pragma once

// A menu resource as a page's template holds it: a tree of entries, each a
// command, a separator or a sub-menu, with its grayed and checked states.

#include <QString>

#include <vector>

namespace ui {

struct MenuEntry
{
    enum class Kind { Command, Separator, Popup };

    Kind kind = Kind::Command;
    int id = 0;                     // command id (commands only)
    QString text;
    bool grayed = false;            // grayed or disabled
    bool checked = false;
    std::vector<MenuEntry> entries; // the sub-menu (popups only)

    static MenuEntry Command(int id, const QString& text, bool grayed = false, bool checked = false)
    {
        MenuEntry e;
        e.id = id;
        e.text = text;
        e.grayed = grayed;
        e.checked = checked;
        return e;
    }
    static MenuEntry Separator()
    {
        MenuEntry e;
        e.kind = Kind::Separator;
        return e;
    }
    static MenuEntry Popup(const QString& text, std::vector<MenuEntry> entries, bool grayed = false)
    {
        MenuEntry e;
        e.kind = Kind::Popup;
        e.id = -1;
        e.text = text;
        e.grayed = grayed;
        e.entries = std::move(entries);
        return e;
    }
};

// The top level of a menu.
using MenuResource = std::vector<MenuEntry>;

} // namespace ui
