// STANDIN: the parameter base comes later; until then it holds nothing, is
// never ready and notifies nobody.
#include "core/parbase.h"

volatile BOOL fParBaseReady = FALSE;

void InitParBase() {}
void ExitParBase() {}
BOOL RegisterParNotifyWnd(HWND, DWORD, DWORD) { return TRUE; }
void UnregisterParNotifyWnd(HWND) {}
