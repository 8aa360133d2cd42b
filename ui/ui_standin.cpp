// STANDIN: the overview and graph views, most dialogs, the worker threads
// and help come later. Until then those never open, the workers idle, and
// the CO2 worker is a thread that only waits for its exit flag, so start-up
// and shut-down run in their real order.
#include "ui/ui.h"

#include "core/device_types.h"

namespace {
const DWORD kBigJobPollMs = 50;
}

void StartMeasureProtocolThread() {}
void StopMeasureProtocolThread() {}

volatile BOOL fBigJobExit = FALSE;
volatile BOOL fBigJobDone = FALSE;

DWORD WINAPI BigJobThread(LPVOID)
{
    while (!fBigJobExit) Sleep(kBigJobPollMs);
    fBigJobDone = TRUE;
    return 0;
}

BOOL fHandleHelpMessage(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
void ExitHelp(HWND) {}

void CO2AdjustDialog(HWND, WPARAM) {}

// STANDIN: the services of the menu commands. No dialog opens and no
// summary is built.
volatile int iCO2Request = 0;
volatile BOOL fSummaryRunning = FALSE;
volatile BOOL fMeasureProtocolOn = FALSE;
DebugSession ProgramDebugSession = {};


void OpenDebugDialog(DebugSession*) {}
void CloseDebugDialog() {}
BOOL IsDebugDialogOpen() { return FALSE; }
void OpenProgramDebugDialog() { OpenDebugDialog(&ProgramDebugSession); }
BOOL fGetHeaderFileName(HWND, wchar_t*, int) { return FALSE; }

void StartMeasureProtocol() { fMeasureProtocolOn = TRUE; }
void StopMeasureProtocol() { fMeasureProtocolOn = FALSE; }

void BuildSummary(const wchar_t*, HANDLE) {}
void ShowSummaryFile(HWND, const wchar_t*, HANDLE) {}
