// Services of the views, dialogs and workers that the application core calls.
#pragma once
#include <windows.h>

// Window classes of the views and controls.
BOOL RegisterOverviewClass(HINSTANCE hInstance);
BOOL RegisterParListClass(HINSTANCE hInstance);
BOOL RegisterInfoViewClass(HINSTANCE hInstance);
BOOL RegisterWorkViewClass(HINSTANCE hInstance);
BOOL RegisterIdentifierViewClass(HINSTANCE hInstance);
BOOL RegisterErrorViewClass(HINSTANCE hInstance);
BOOL RegisterTrendGraphClass(HINSTANCE hInstance);
BOOL RegisterTrendViewClass(HINSTANCE hInstance);
BOOL RegisterHexEditClasses(HINSTANCE hInstance);

// The MDI views: open (nothing when open), close (nothing when closed), open?
void OpenOverview();
void CloseOverview();
BOOL IsOverviewOpen();
void OpenParList();
void CloseParList();
BOOL IsParListOpen();
void OpenInfoView();
void CloseInfoView();
BOOL IsInfoViewOpen();
void OpenWorkView();
void CloseWorkView();
BOOL IsWorkViewOpen();
void OpenErrorView();
void CloseErrorView();
BOOL IsErrorViewOpen();
void OpenTrendView();
void CloseTrendView();
BOOL IsTrendViewOpen();
void OpenIdentifierView();
void CloseIdentifierView();
BOOL IsIdentifierViewOpen();

// Worker threads started at start-up and stopped at exit.
void StartDatasetThread();
void StopDatasetThread();
void StartMeasureProtocolThread();
void StopMeasureProtocolThread();
extern volatile BOOL fBigJobExit;   // set by the shut-down, read by BigJobThread
extern volatile BOOL fBigJobDone;   // set by BigJobThread when it has left its loop
DWORD WINAPI BigJobThread(LPVOID pvUnused);

// Help: the first handler of every frame message; nonzero = consumed.
BOOL fHandleHelpMessage(HWND hwndFrame, UINT uMsg, WPARAM wParam, LPARAM lParam);
void ExitHelp(HWND hwndFrame);

// Worker requests and progress dialogs (user-interface thread).
void SetInitProgressDone();
void InitProgressDialog(HWND hwndFrame);
void TransferProgressDialog(HWND hwndFrame);
void PleaseWaitDialog(HWND hwndFrame, LPARAM lParamText);
void AutoSearchDialog(HWND hwndFrame);
// Search thread: updates, closes and asks for the automatic-search dialog.
void UpdateAutoSearchDialog(const wchar_t* pszDeviceName, WORD wCurrent, WORD wLast);
void CloseAutoSearchDialog();
BOOL IsAutoSearchDialogOpen();
void ProtocolSizeWarning(HWND hwndFrame, LPARAM lParamFileName);
void MeasureProtocolSizeWarning(HWND hwndFrame, LPARAM lParamFileName);
void HandleMsgBoxRequest(HWND hwndFrame, WPARAM wParamRequest);
void CO2AdjustDialog(HWND hwndFrame, WPARAM wParamData);
void DatasetCellDialog(HWND hwndFrame, WPARAM wParamRequest);
void DatasetAddressDialog(HWND hwndFrame, WPARAM wParamDataset);
void DatasetEditorDialog(HWND hwndFrame, WPARAM wParamDataset);

// The modeless dialogs the message loop serves before the accelerators;
// each answers its window, or null while it does not exist.
HWND GetDatasetCellDialogWindow();
HWND GetCO2DialogWindow();
HWND GetComponentTestDialogWindow();
HWND GetFreeTelegramDialogWindow();
HWND GetThreeByteCmdDialogWindow();
HWND GetDebugDialogWindow();
HWND GetAutoSearchDialogWindow();
HWND GetPleaseWaitDialogWindow();
HWND GetNoiseGeneratorDialogWindow();

// szProgramDir := szModulePath up to its last backslash.
void GetProgramDirectory();
