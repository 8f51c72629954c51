/*
 * Turns the kind of a sending page and the choice made on it into a NavigationStep: the page to
 * destroy, the page to open with its argument, and whether a setup or a socket needs handling on
 * the way. The lookup keeps no state and touches no page; it just returns the description for its
 * caller to act on. The two helpers build a step, so that each table row stays one expression.
 */
#include "app/PageNavigation.h"

namespace app {

namespace {

NavigationStep step(PageSlot destroyed, NextPage next, int argument = 0)
{
    NavigationStep s;
    s.found = true;
    s.destroyed = destroyed;
    s.next = next;
    s.argument = argument;
    return s;
}

NavigationStep withSetup(NavigationStep s)
{
    s.takesSetup = true;
    return s;
}

} // namespace

NavigationStep LookUpNavigation(int kind, int choice)
{
    using enum PageSlot;
    using N = NextPage;
    // For kinds 1 to 4 the menu id is the kind plus one, while menu 6 sends kind 6. Argument 3
    // therefore opens the menu that later sends kind 2.
    switch (kind) {
    case 1:   // main menu (menu 2)
        switch (choice) {
        case 1: return step(Menu, N::Connect, 1);
        case 2: return step(Menu, N::Menu, 3);
        case 3: return step(Menu, N::FileSelection, 1);
        case 4: return step(Menu, N::EndProgram);
        }
        break;
    case 2:   // menu 3
        switch (choice) {
        case 1: return step(Menu, N::Menu, 4);
        case 2: return step(Menu, N::Menu, 5);
        case 3: return step(Menu, N::Menu, 6);
        case 4: return step(Menu, N::Menu, 2);
        }
        break;
    case 3:   // menu 4
    case 4:   // menu 5
        if (choice == 1)
            return step(Menu, N::Menu, 3);
        break;
    case 5:   // connect page
        switch (choice) {
        case 1: return step(Connect, N::FileSelection, 0);
        case 2: return step(Connect, N::Menu, 2);
        case 3: return step(Connect, N::EncoderFlow);
        case 4: return step(Connect, N::Menu, 6);
        }
        break;
    case 6:   // menu 6
        switch (choice) {
        case 1: return step(Menu, N::Menu, 3);
        case 2: return step(Menu, N::Connect, 2);
        }
        break;
    case 7:   // file page, online
        if (choice == 1) {
            NavigationStep s = step(File, N::Connect, 1);
            s.releasesUnicastSocket = true;
            return s;
        }
        if (choice == 2)
            return withSetup(step(File, N::BScan, 1));
        break;
    case 8:   // B-scan page
        if (choice == 1)
            return step(BScan, N::FileSelection, 0);
        if (choice == 2)
            return withSetup(step(BScan, N::CScan));
        break;
    case 9:   // C-scan page
        if (choice == 1)
            return withSetup(step(CScan, N::BScan, 0));
        break;
    case 10:  // file page, post-processing
        if (choice == 1)
            return step(File, N::Menu, 2);
        break;
    default:
        break;
    }
    // A pair outside the table, such as kind 5 with choice 9, falls through to here and gets a
    // default step whose found is false.
    return {};
}

} // namespace app
