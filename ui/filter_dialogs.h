// The two modal dialogs in which the user edits message filters: the
// protocol's user colours with their eight filters ("Bus Monitor Colors",
// command IDM_PROT_COLORS) and the bus monitor's twenty filters ("Bus
// Monitor Filter", command IDM_OPTION_BUSMON_FILTER).
#pragma once
#include <windows.h>

// Runs the colour dialog modally with hwndOwner (the frame) as owner and
// returns when it is closed: 1 after OK, which stores the eight user colours
// and every filter whose text parses (a text that does not parse leaves
// that filter as it was, without a message); 0 after Cancel, which stores
// nothing. The sixteen custom colours of the colour choice live for the
// program's run. User-interface thread; the colour-sample class must be
// registered.
int BusMonColorsDialog(HWND hwndOwner);

// Runs the bus-monitor filter dialog modally with hwndOwner (the frame) as
// owner: 1 after OK, which stores every filter whose text parses (parsed
// form and canonical text in the settings; any other filter keeps its text
// and parsed form, without a message); 0 after Cancel, which stores
// nothing. User-interface thread.
int BusMonFilterDialog(HWND hwndOwner);

// The dialog procedures: they handle the opening and the commands only.
INT_PTR CALLBACK BusMonColorsDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK BusMonFilterDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
