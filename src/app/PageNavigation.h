#pragma once

// The table of WM_NAVIGATE (kind of the sending page, choice) to the page
// that goes and the page that comes.

namespace app {

// The main dialog's page fields; the page destroyed is always the sender.
enum class PageSlot { None, Menu, Connect, File, BScan, CScan };

enum class NextPage {
    None,
    Menu,            // CDLG_LargeMenu, argument = menu id
    Connect,         // CDLG_Connect, argument = mode
    FileSelection,   // CDLG_FileSelection, argument = mode
    BScan,           // CDLG_BScanDelayKRT, argument = open-file flag
    CScan,           // CDLG_CScanDelayKRT
    EncoderFlow,     // the encoder dialogs, then menu 6
    EndProgram,      // the main dialog ends with IDOK
};

struct NavigationStep
{
    bool found = false;
    PageSlot destroyed = PageSlot::None;
    NextPage next = NextPage::None;
    int argument = 0;
    // The next page takes over the setup of the destroyed page.
    bool takesSetup = false;
    // The main dialog's unicast socket is closed before the next page.
    bool releasesUnicastSocket = false;

    bool operator==(const NavigationStep&) const = default;
};

// The step for a pair; found is false for a pair not in the table.
NavigationStep LookUpNavigation(int kind, int choice);

} // namespace app
