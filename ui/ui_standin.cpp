// STANDIN: the views, dialogs, worker threads and help come later. Until
// then no view or dialog ever opens, the workers idle, and the CO2 worker is
// a thread that only waits for its exit flag, so start-up and shut-down run
// in their real order.
#include "ui/ui.h"

namespace {
const DWORD kBigJobPollMs = 50;
}

BOOL RegisterOverviewClass(HINSTANCE) { return TRUE; }
BOOL RegisterParListClass(HINSTANCE) { return TRUE; }
BOOL RegisterInfoViewClass(HINSTANCE) { return TRUE; }
BOOL RegisterWorkViewClass(HINSTANCE) { return TRUE; }
BOOL RegisterIdentifierViewClass(HINSTANCE) { return TRUE; }
BOOL RegisterErrorViewClass(HINSTANCE) { return TRUE; }
BOOL RegisterTrendGraphClass(HINSTANCE) { return TRUE; }
BOOL RegisterTrendViewClass(HINSTANCE) { return TRUE; }
BOOL RegisterHexEditClasses(HINSTANCE) { return TRUE; }

void OpenOverview() {}
void CloseOverview() {}
BOOL IsOverviewOpen() { return FALSE; }
void OpenParList() {}
void CloseParList() {}
BOOL IsParListOpen() { return FALSE; }
void OpenInfoView() {}
void CloseInfoView() {}
BOOL IsInfoViewOpen() { return FALSE; }
void OpenWorkView() {}
void CloseWorkView() {}
BOOL IsWorkViewOpen() { return FALSE; }
void OpenErrorView() {}
void CloseErrorView() {}
BOOL IsErrorViewOpen() { return FALSE; }
void OpenTrendView() {}
void CloseTrendView() {}
BOOL IsTrendViewOpen() { return FALSE; }
void OpenIdentifierView() {}
void CloseIdentifierView() {}
BOOL IsIdentifierViewOpen() { return FALSE; }

void StartDatasetThread() {}
void StopDatasetThread() {}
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
void DatasetCellDialog(HWND, WPARAM) {}
void DatasetAddressDialog(HWND, WPARAM) {}
void DatasetEditorDialog(HWND, WPARAM) {}

HWND GetDatasetCellDialogWindow() { return nullptr; }
HWND GetCO2DialogWindow() { return nullptr; }
HWND GetComponentTestDialogWindow() { return nullptr; }
HWND GetFreeTelegramDialogWindow() { return nullptr; }
HWND GetThreeByteCmdDialogWindow() { return nullptr; }
HWND GetDebugDialogWindow() { return nullptr; }
HWND GetNoiseGeneratorDialogWindow() { return nullptr; }
