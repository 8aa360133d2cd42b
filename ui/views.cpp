/*
 * Looks up rows through a replaceable table reference and forwards context menu requests to an
 * installed routine.
 */
#include "ui/views.h"

ViewTableRef DefaultViewTable()
{
    return ViewTableRef{aViewRows, cViewRows};
}

ViewTableRef ViewTable = DefaultViewTable();

// Searches whatever table ViewTable points to at the time of the call; with duplicate commands the
// first row wins.
const ViewRow* FindViewRow(UINT idCommand)
{
    for (size_t i = 0; i < ViewTable.cRows; i++) {
        if (ViewTable.pRows[i].idCommand == idCommand) return &ViewTable.pRows[i];
    }
    return nullptr;
}

namespace {
void (*pfnContextMenu)(HWND, UINT, POINT) = nullptr;   // user-interface thread
}  // namespace

void SetViewContextMenu(void (*pfnShow)(HWND hwnd, UINT idCommand, POINT ptClient)) { pfnContextMenu = pfnShow; }

void ShowViewContextMenu(HWND hwnd, UINT idCommand, POINT ptClient)
{
    if (pfnContextMenu) pfnContextMenu(hwnd, idCommand, ptClient);
}
