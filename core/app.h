// Process-wide state of the application: handles every part of the program
// reads, the version strings, the adapter probe state, the cycle time, the
// selected and running device and the frame's own state. One record,
// Program, defined in core/app.cpp; ResetProgramState puts all of it back
// to its start values as WinMain begins, and test fixtures do the same
// instead of saving and restoring single fields. Beside each field: the
// thread that writes it. The settings (core/settings.h) are the other
// process-wide state and stay apart, addressed by the settings table.
#pragma once
#include <windows.h>

#include "core/devices.h"
#include "core/frame.h"
#include "nusblib/NUSBLib.h"

// The slow-cycle period (ms): its bound and its value until the command
// line or the cycle-interval dialog sets another.
const DWORD kCycleTimeMaxMs = 30000;
const DWORD kCycleTimeDefaultMs = 1000;
const int kModulePathChars = 512;
const int kProgramDirChars = 256;
const int kVersionTextChars = 256;
const int kProductVersionChars = 32;
const int kSpecialBuildChars = 16;

struct ProgramState {
    // Set during start-up on the user-interface thread before any worker
    // exists, read by every thread.
    HINSTANCE hResInstance = nullptr;        // language module when loaded, else the program
    HWND hwndFrame = nullptr;
    HWND hwndMDIClient = nullptr;
    HWND hwndStatus = nullptr;
    HWND hwndToolbar = nullptr;
    HMENU hMenuFrame = nullptr, hMenuProtocol = nullptr, hMenuTrend = nullptr;
    HMENU hMenuFrameWindow = nullptr, hMenuProtocolWindow = nullptr, hMenuTrendWindow = nullptr;
    HACCEL hAccelTable = nullptr;
    wchar_t szModulePath[kModulePathChars] = {};
    wchar_t szProgramDir[kProgramDirChars] = {};
    wchar_t szProductName[kVersionTextChars] = {};
    wchar_t szLegalCopyright[kVersionTextChars] = {};
    wchar_t szCompanyName[kVersionTextChars] = {};
    wchar_t szComments[kVersionTextChars] = {};
    wchar_t szProductVersion[kProductVersionChars] = {};
    wchar_t szSpecialBuild[kSpecialBuildChars] = {};
    DWORD iWinVersion = 0;
    HANDLE hBigJobThread = nullptr;          // fInitKDS creates it, ExitInstance closes it

    // Adapter probe state: written by the probes on the user-interface
    // thread or the device search thread, read by every device module.
    volatile BOOL fUsbAdapter = FALSE;
    volatile DWORD iUsbAdapter = NUSB_MAX_INDEX;   // NUSB_MAX_INDEX: the last probe found none
    DWORD dwAdapterSerial = 0;
    BOOL fComFromCmdLine = FALSE;            // command line, at start-up
    volatile DWORD dwAdapterHwRevision = 0;  // the module that starts the adapter, on its thread

    // ms, slow-cycle period; the command line at start-up and the
    // cycle-interval dialog, both on the user-interface thread.
    volatile DWORD dwCycleTime = kCycleTimeDefaultMs;

    // Selected record and the record whose diagnosis StartDiagnosis
    // started; single words written by the user-interface thread, or by the
    // search thread when it finds a device. iRunDevice is NO_DEVICE while
    // none runs.
    volatile DWORD iCurDevice = NO_DEVICE;
    volatile DWORD iRunDevice = NO_DEVICE;
    // The automatic search thread while a search runs, else null; written
    // by StartDeviceSearch and by the search thread as it ends, which closes
    // it, both under the search's own lock. Reset only while no search runs.
    HANDLE volatile hDeviceSearchThread = nullptr;
    // Set to end a running search before its next code value; written by
    // CancelDeviceSearch (any thread), cleared by StartDeviceSearch.
    volatile BOOL fCancelDeviceSearch = FALSE;

    // Set from the N-Bus negative-answer decoder's quiet argument (its
    // thread) and kept as last set; while set, no error box is shown
    // anywhere. Read without a lock by every thread.
    volatile BOOL fErrorBoxQuiet = FALSE;

    // The frame's status line, automatic start and once-per-run notices;
    // user-interface thread only.
    wchar_t szReadyText[kStatusTextChars] = {};
    wchar_t szStatusText[kStatusTextChars] = {};
    int nStatusTimeout = 0;
    DWORD nAutoStartTicks = kAutoStartInitialTicks;
    BOOL fProtFullShown = FALSE;             // re-armed when the protocol file name changes
    BOOL fMeasureFullShown = FALSE;          // re-armed when the measurement file name changes
    // The MDI client's own procedure, kept when MdiClientWndProc replaces it.
    WNDPROC pfnOldMdiClientProc = nullptr;
};

extern ProgramState Program;

// Every field back to its start value. Only while no other thread of the
// program runs (start of WinMain, a test fixture between its cases).
void ResetProgramState();

// Locks live from their creation to their deletion, so a reset of the
// record must not touch them. csLineTiming: start-up creates it before the
// first thread that uses it and deletes it after the last has ended.
// csInitProgress: WinMain, around fInitKDS .. ExitInstance.
extern CRITICAL_SECTION csLineTiming;
extern CRITICAL_SECTION csInitProgress;

// The names by which the N-Bus module reads fields of the record.
extern HINSTANCE& hResInstance;
extern HWND& hwndFrame;
extern volatile BOOL& fUsbAdapter;
extern volatile DWORD& iUsbAdapter;
extern volatile DWORD& dwAdapterHwRevision;
extern volatile DWORD& dwCycleTime;
extern volatile DWORD& iCurDevice;
