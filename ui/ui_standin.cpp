// STANDIN: help, the measurement-protocol thread and the remaining dialogs
// come later. Until then those never open and the thread does not run.
#include "ui/ui.h"

#include "core/device_types.h"


void StartMeasureProtocolThread() {}
void StopMeasureProtocolThread() {}


BOOL fHandleHelpMessage(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
void ExitHelp(HWND) {}


// STANDIN: the services of the menu commands. No dialog opens and no
// summary is built.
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
