// Process-wide state of the application: handles every part of the program
// reads, the version strings, the adapter probe state and the cycle time.
// Written on the user-interface thread during start-up unless noted.
#pragma once
#include <windows.h>

extern HINSTANCE hResInstance;      // language module when loaded, else the program
extern HWND hwndFrame;
extern HWND hwndMDIClient;
extern HWND hwndStatus;
extern HWND hwndToolbar;
extern HMENU hMenuFrame, hMenuProtocol, hMenuTrend;
extern HMENU hMenuFrameWindow, hMenuProtocolWindow, hMenuTrendWindow;
extern HACCEL hAccelTable;

const int kModulePathChars = 512;
const int kProgramDirChars = 256;
const int kVersionTextChars = 256;
const int kProductVersionChars = 32;
const int kSpecialBuildChars = 16;

extern wchar_t szModulePath[kModulePathChars];
extern wchar_t szProgramDir[kProgramDirChars];
extern wchar_t szProductName[kVersionTextChars];
extern wchar_t szLegalCopyright[kVersionTextChars];
extern wchar_t szCompanyName[kVersionTextChars];
extern wchar_t szComments[kVersionTextChars];
extern wchar_t szProductVersion[kProductVersionChars];
extern wchar_t szSpecialBuild[kSpecialBuildChars];

extern DWORD iWinVersion;

// Adapter probe state; written by the probes on the user-interface thread
// or the device search thread, read by every device module.
extern volatile BOOL fUsbAdapter;
extern volatile DWORD iUsbAdapter;
extern DWORD dwAdapterSerial;
extern BOOL fComFromCmdLine;
extern volatile DWORD dwAdapterHwRevision;  // written by the module that starts the adapter

extern volatile DWORD dwCycleTime;  // ms, slow-cycle period

extern CRITICAL_SECTION csLineTiming;
extern CRITICAL_SECTION csInitProgress;
