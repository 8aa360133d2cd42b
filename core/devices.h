// Device table and diagnosis control: the selected device, the running
// diagnosis, the device search and device changes.
#pragma once
#include <windows.h>

const DWORD kDeviceCount = 24;
const DWORD NO_DEVICE = 24;
const int kDeviceNameChars = 80;

extern volatile DWORD iCurDevice;   // written by the user-interface thread or the search thread
extern volatile DWORD iRunDevice;

// Loads the name of a device record into the buffer; returns the buffer.
wchar_t* GetDeviceName(DWORD iDevice, wchar_t* pszBuffer, int cchBuffer);
// The selected device's diagnosis runs (its pfnIsRunning answers nonzero).
BOOL IsSelectedDeviceRunning();
BOOL IsDeviceSearchRunning();
void CancelDeviceSearch();
int StartDiagnosis(BOOL fQuiet);
void StopDiagnosis();
void InitSelectedDevice();
void ExitCurrentDevice();
