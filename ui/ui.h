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
// Frees the data-set storage (deferred to the end of a running job).
void FreeDatasetBackup();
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
void HistoryFileSizeWarning(HWND hwndFrame, LPARAM lParamFileName);
void HandleMsgBoxRequest(HWND hwndFrame, WPARAM wParamRequest);
void CO2AdjustDialog(HWND hwndFrame, WPARAM wParamData);
void DatasetCellDialog(HWND hwndFrame, WPARAM wParamRequest);
void DatasetAddressDialog(HWND hwndFrame, WPARAM wParamDataset);
void DatasetEditorDialog(HWND hwndFrame, WPARAM wParamDataset);

// szProgramDir := szModulePath up to its last backslash.
void GetProgramDirectory();

// ---- Services of the menu commands -----------------------------------------
struct DebugSession;

// The CO2 request: 0 none, 1 adjustment, 2 cold adjustment. Written by the
// menu commands and BigJobThread, read by BigJobThread.
extern volatile int iCO2Request;
// Set by the summary commands while a summary is built (user-interface
// thread); read by the N-Bus fault-list answer.
extern volatile BOOL fSummaryRunning;
// The measurement protocol runs; written by Start/StopMeasureProtocol.
extern volatile BOOL fMeasureProtocolOn;
// The program's one debug session, handed to the debug dialog.
extern DebugSession ProgramDebugSession;

// Data set: the menu command, and whether its item is usable and checked.
void DatasetMenuCommand(UINT idCommand);
BOOL fDatasetMenuEnabled(UINT idCommand);
BOOL fDatasetMenuChecked(UINT idCommand);

// The component test (modeless): open (nothing when open), close (Exit
// when open), open?
void ComponentTestDialog(HWND hwndOwner);
void CloseComponentTestDialog();
BOOL IsComponentTestDialogOpen();
// Modal device dialogs, owned by hwndOwner.
void FuelPrimeDialog(HWND hwndOwner);
void FuelPumpTestDialog(HWND hwndOwner);
int VoltageAdjustDialog(HWND hwndOwner);   // 1: a value was handed on, 0: Cancel
int GlowPlugAdjustDialog(HWND hwndOwner);  // 1: a value was handed on, 0: Cancel

// Modeless dialogs: open (nothing when open), close (Cancel when open), open?
void OpenFreeTelegramDialog();
void CloseFreeTelegramDialog();
BOOL IsFreeTelegramDialogOpen();
void OpenThreeByteCmdDialog();
void CloseThreeByteCmdDialog();
BOOL IsThreeByteCmdDialogOpen();
void OpenDebugDialog(DebugSession* pSession);
void CloseDebugDialog();
BOOL IsDebugDialogOpen();
// The debug dialog on the program's own DebugSession (the menu's open).
void OpenProgramDebugDialog();
// Asks for the debug header file; TRUE with the name in pszFile.
BOOL fGetHeaderFileName(HWND hwndOwner, wchar_t* pszFile, int cchFile);

// Measurement protocol.
void StartMeasureProtocol();
void StopMeasureProtocol();

// Text-file name dialog (fSave: save, else open); TRUE with the name in
// pszFile, whose current text is the proposal.
BOOL fGetTextFileName(HWND hwndOwner, wchar_t* pszFile, int cchFile, BOOL fSave);
// Builds the diagnosis summary into hFile (UTF-16; a failed write is shown
// naming pszFileName), or prints it for a null hFile. TRUE when written or
// printed; FALSE for an empty parameter base, a cancelled or failed
// printout or a failed write.
BOOL BuildSummary(const wchar_t* pszDescription, HANDLE hFile, const wchar_t* pszFileName);
// Shows the stored summary of hFile (read whole) in the viewer, dialog 162;
// nothing when the file holds nothing. Blocks until the viewer is closed.
void ShowSummaryFile(HWND hwndFrame, const wchar_t* pszCaption, HANDLE hFile);
// Loads the rich-edit 2.0 library the viewer's control needs (once).
void EnsureRichEditLoaded();

// Actual-values graph: curve items of its menu and the graph commands.
// GetTrendCurveMenuText writes at most cchText - 1 characters.
void GetTrendCurveMenuText(UINT idCommand, wchar_t* pszText, int cchText);
void ToggleTrendCurve(UINT idCommand);
BOOL IsTrendCurveEnabled(UINT idCommand);
BOOL IsTrendCurveActive(UINT idCommand);
void SelectAllTrendCurves(BOOL fSelect);
void RedrawTrendView();
void ShowTrendColorsDialog(HWND hwndOwner);
