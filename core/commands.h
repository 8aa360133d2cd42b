// Menu commands: carrying out a command id and the rules that enable and
// check its menu item and toolbar button.
#pragma once
#include <windows.h>

BOOL fMenuCommand(HWND hwndFrame, UINT idCommand);
BOOL IsCommandEnabled(UINT idCommand);
BOOL IsCommandChecked(UINT idCommand);
void UpdateMenuStates(HMENU hMenu);
