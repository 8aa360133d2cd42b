// The view table: one row per window that a menu command opens and closes.
// The MDI views have a window class (registered at start-up) and an "Open"
// and "Pos" setting (the variables the settings table has for the view's
// section): the frame stores whether each is open when it closes and
// reopens those at WM_INIT_OK. The modeless dialogs a command toggles have
// neither. The frame, the menu commands and the start-up only walk the
// rows; a new view or command-toggled dialog is its own file and one row.
// User-interface thread.
#pragma once
#include <windows.h>

struct ViewRow {
    UINT idCommand;                          // the menu command that opens and closes it
    BOOL (*pfnRegisterClass)(HINSTANCE);     // its window class; null for a dialog
    int* piOpen;                             // "Open": open at the last exit; null when not remembered
    BYTE* pabPos;                            // "Pos": its window placement; null when none
    void (*pfnOpen)();                       // nothing when it is open
    void (*pfnClose)();                      // nothing when it is closed
    BOOL (*pfnIsOpen)();
    BOOL fCloseWithFrame;                    // closed when the frame closes, after its open state is stored
};

extern const ViewRow aViewRows[];
extern const size_t cViewRows;

// The rows the program walks: aViewRows. Tests point it at a table of their
// own (the program's rows and a dummy, say) and put it back after.
struct ViewTableRef {
    const ViewRow* pRows;
    size_t cRows;
};
extern ViewTableRef ViewTable;
ViewTableRef DefaultViewTable();

// The row whose command is idCommand, or null.
const ViewRow* FindViewRow(UINT idCommand);

// A view's context menu is the frame menu's popup that holds idCommand,
// with its items enabled and checked as the menu bar's; the shell installs
// the routine that finds and shows it (app/commands.h) at start-up. Without
// one a right click shows nothing. User-interface thread.
void SetViewContextMenu(void (*pfnShow)(HWND hwnd, UINT idCommand, POINT ptClient));
void ShowViewContextMenu(HWND hwnd, UINT idCommand, POINT ptClient);
