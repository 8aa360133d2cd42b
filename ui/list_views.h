// The list views' functions beyond open, close, is-open and register (which
// ui/ui.h declares): their window procedures, fill, update and clear, the
// compare routines, the fault texts the summary uses too, and the saving of
// the identifier selection. User-interface thread unless noted.
#pragma once
#include <windows.h>

LRESULT CALLBACK WorkViewWndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK InfoViewWndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ParListWndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ErrorViewWndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK IdentifierViewWndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

void FillWorkViewList();
void UpdateWorkViewItem(DWORD dwIndex);
void ClearWorkViewList();
void FillInfoViewList();
void UpdateInfoViewItem(DWORD dwIndex);
void ClearInfoViewList();
void FillParList();
void UpdateParListItem(DWORD dwIndex);
void ClearParList();
int CALLBACK CompareWorkViewItems(LPARAM a, LPARAM b, LPARAM s);
int CALLBACK CompareInfoViewItems(LPARAM a, LPARAM b, LPARAM s);
int CALLBACK CompareParListItems(LPARAM a, LPARAM b, LPARAM s);

void FillErrorViewList();
void UpdateErrorViewItem(DWORD dwIndex);
void ClearErrorViewList();

void FillIdentifierViewList();
void ClearIdentifierViewList();
// Rebuilds "SelectedIDsNBus" from the valid selectable parameters of the
// base: upper-case hexadecimal indices joined by ",". Stops after the last
// index that fits whole into the setting.
void SaveIdentifierSelection();

// Fault texts of the current language (hResInstance), at most cchBuffer - 1
// characters: the short (12000 + code) and long (13000 + code) text of a
// fault code 0..255 and the state text (18000 + state) of a state 0..4;
// any other code or state gives "?". Any thread.
void GetFaultShortText(DWORD dwCode, wchar_t* pszBuffer, int cchBuffer);
void GetFaultLongText(DWORD dwCode, wchar_t* pszBuffer, int cchBuffer);
void GetFaultStateText(DWORD dwState, wchar_t* pszBuffer, int cchBuffer);
