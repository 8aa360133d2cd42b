// Parameter base: the process-wide table of typed parameters a device module
// publishes and the views read, with notification of registered windows.
#pragma once
#include <windows.h>

const UINT WM_PB_CHANGE_NOTIFY = WM_USER + 20;
const UINT WM_PB_VALID_NOTIFY = WM_USER + 21;
const UINT WM_PB_AVAIL_NOTIFY = WM_USER + 22;
const UINT WM_PB_DESTROY_NOTIFY = WM_USER + 23;
const UINT WM_PB_CREATE_NOTIFY = WM_USER + 24;
const UINT WM_PB_INIT_OK_NOTIFY = WM_USER + 25;
const UINT WM_PB_SUBPAR_NOTIFY = WM_USER + 26;

extern volatile BOOL fParBaseReady;

void InitParBase();
void ExitParBase();
BOOL RegisterParNotifyWnd(HWND hwnd, DWORD dwMask, DWORD dwValue);
void UnregisterParNotifyWnd(HWND hwnd);
