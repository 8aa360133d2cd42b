// Modeless dialogs and their registry. Each modeless dialog has one
// ModelessDialog record in its own file (its template, its procedure and its
// window while it exists) and three thin functions built on the helpers
// below: open (nothing when the dialog exists), close (sends it its Cancel
// command when it exists) and exists. A dialog opened through
// OpenModelessDialog joins the registry when it receives WM_INITDIALOG and
// leaves it at WM_DESTROY; the message loop offers every message to the
// registered dialogs before the accelerators, so a key typed into a dialog
// never triggers a menu command, and nobody keeps a list of dialogs by hand.
//
// The registry and the creation belong to the user-interface thread (the
// thread of the message loop). The window handle of a record is written
// there only and may be read from any thread (a worker asking whether its
// notice is still up).
#pragma once
#include <windows.h>

struct ModelessDialog {
    UINT idTemplate;          // dialog resource in hResInstance
    DLGPROC pfnDlgProc;       // the dialog's own procedure; it sees WM_INITDIALOG with the open's lParam
    HWND volatile hwnd;       // while the dialog exists, else null (user-interface thread)
    ModelessDialog* pNext;    // registry link while registered (user-interface thread)
    // A dialog that only shows progress: a key typed while it is active
    // reaches the frame's accelerators before the dialog, so that Stop (F3)
    // stops while "KDS Initialisation..." is up; the dialog's own keys
    // (Escape) still work. Constant.
    BOOL fFrameKeysFirst;
};

// Creates and shows the dialog owned by hwndOwner unless it exists; lParam
// reaches its procedure with WM_INITDIALOG. Returns the dialog's window (the
// existing one when it was open), or null when it could not be created.
// User-interface thread.
HWND OpenModelessDialog(ModelessDialog* pDialog, HWND hwndOwner, LPARAM lParam);
// Sends the dialog its Cancel command (IDCANCEL, synchronously) when it
// exists; the dialog's own Cancel handler decides what follows. Any thread:
// from another thread it waits until the user-interface thread has handled
// the command, so that thread must not be waiting for the caller.
void CloseModelessDialog(const ModelessDialog* pDialog);
// Nonzero while the dialog's window exists. Any thread (a snapshot).
BOOL ModelessDialogExists(const ModelessDialog* pDialog);
// The dialog's window while it exists, else null. Any thread (a snapshot:
// a worker sends to the window it got, never to a later one).
HWND ModelessDialogWindow(const ModelessDialog* pDialog);

// The message loop's step: offers pMsg to each registered dialog
// (IsDialogMessage), in the order they opened, a message for a dialog with
// fFrameKeysFirst to the frame's accelerators first; TRUE when one took it.
// User-interface thread.
BOOL PreTranslateModelessDialogs(MSG* pMsg);
// Whether hDlg is in the registry now. User-interface thread.
BOOL IsRegisteredModelessDialog(HWND hDlg);
// The message loop's first step: offers the message to the registered
// modeless dialogs (above), then to the MDI system-menu keys; TRUE
// when one of them took it.
BOOL PreTranslateDialogs(MSG* pMsg);
