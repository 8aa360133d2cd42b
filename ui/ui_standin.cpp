// STANDIN: help, the measurement-protocol thread and the summaries come
// later. Until then help answers nothing, the thread does not run and no
// summary is built.
#include "ui/ui.h"

void StartMeasureProtocolThread() {}
void StopMeasureProtocolThread() {}

BOOL fHandleHelpMessage(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
void ExitHelp(HWND) {}

volatile BOOL fSummaryRunning = FALSE;
volatile BOOL fMeasureProtocolOn = FALSE;

void StartMeasureProtocol() { fMeasureProtocolOn = TRUE; }
void StopMeasureProtocol() { fMeasureProtocolOn = FALSE; }

void BuildSummary(const wchar_t*, HANDLE) {}
void ShowSummaryFile(HWND, const wchar_t*, HANDLE) {}
