// Menu commands: carrying out a command id and the rules that enable and
// check its menu item and toolbar button. Everything here runs on the
// user-interface thread.
#pragma once
#include <windows.h>

// Carries out a command of the menu bar, the toolbar, an accelerator or a
// context menu. TRUE after a handled command (the toolbar states are then
// up to date); FALSE for the window-arrangement commands and for ids it
// does not know, so that the frame's default processing sees them too.
// Blocks while a modal dialog or box of the command is up.
BOOL fMenuCommand(HWND hwndFrame, UINT idCommand);
// The enabling and checking rules; the command of a view in the view table
// without a rule of its own is enabled and checked while the view is open
// (and toggles it), any other id without a rule is enabled and unchecked.
// Never block; they only ask the selected device and the views.
BOOL IsCommandEnabled(UINT idCommand);
BOOL IsCommandChecked(UINT idCommand);
// Greys and checks every command item of the menu's popups and of the
// popups nested one level below them; the curve items get their texts first.
void UpdateMenuStates(HMENU hMenu);
// The first top-level popup of the frame's current menu bar that directly
// holds idCommand, its states brought up to date; null when none holds it.
HMENU FindCommandPopup(UINT idCommand);
// Shows FindCommandPopup (idCommand) at ptClient (hwnd's client
// coordinates) as a context menu whose commands go to the frame. Returns
// when the menu has closed.
void ShowContextMenu(HWND hwnd, UINT idCommand, POINT ptClient);

// What the commands lean on besides the selected device (which they reach
// through DeviceEnv) and the views (through ViewTable): the program runs
// with DefaultCommandEnvironment; tests point members at fakes and put the
// defaults back after.
struct CommandEnvironment {
    BOOL (*pfnParBaseReady)();
    BOOL (*pfnIsSearchRunning)();
    void (*pfnCancelSearch)();
    BOOL (*pfnIsRunningMiralzet)();
    BOOL (*pfnHasPerfCounter)();
    void (*pfnFuelPumpTestDialog)(HWND hwndOwner);
};
extern CommandEnvironment CommandEnv;
CommandEnvironment DefaultCommandEnvironment();
