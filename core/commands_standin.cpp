// STANDIN: command handling comes later. Until then the frame's commands do
// nothing but closing the program, every item is enabled and none checked.
#include "core/commands.h"

#include "resources/resource.h"

BOOL fMenuCommand(HWND hwndFrame, UINT idCommand)
{
    if (idCommand == IDM_DIAG_EXIT) {
        SendMessageW(hwndFrame, WM_CLOSE, 0, 0);
        return TRUE;
    }
    return FALSE;
}

BOOL IsCommandEnabled(UINT) { return TRUE; }
BOOL IsCommandChecked(UINT) { return FALSE; }
void UpdateMenuStates(HMENU) {}
