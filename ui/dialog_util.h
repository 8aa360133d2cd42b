// Small pieces every dialog of the program uses: the help-context answer,
// centring on the frame, the state pointer of a modal dialog, field texts
// and numbers, and the progress bar. User-interface thread (the thread that
// runs the dialog).
#pragma once
#include <windows.h>

#include <string>

#include "core/frame.h"

// Answers the help-context query (WM_QUERY_HELP_ID) with HELP_ID_DIALOG +
// idDialog; returns TRUE, the dialog procedure's result for it.
BOOL DlgAnswerHelpQuery(HWND hDlg, UINT idDialog);
// Centres the dialog on the frame window.
void DlgCenterOnFrame(HWND hDlg);
// A modal dialog's opening: keeps lParam (its state record) with the window
// and centres it on the frame.
void DlgInitModal(HWND hDlg, LPARAM lParam);
// The state record kept by DlgInitModal; null before WM_INITDIALOG.
template <typename T>
T* DlgState(HWND hDlg)
{
    return reinterpret_cast<T*>(GetWindowLongPtrW(hDlg, DWLP_USER));
}

// String idText of the resources (at most 255 characters); empty when it
// does not exist.
std::wstring DlgLoadText(UINT idText);
// The text of field idField, at most cchMax - 1 characters.
std::wstring DlgFieldText(HWND hDlg, int idField, int cchMax);
// Shows dwValue in decimal in field idField.
void DlgSetFieldNumber(HWND hDlg, int idField, DWORD dwValue);
// The field's unsigned number; 0 when it holds none.
DWORD DlgFieldUnsigned(HWND hDlg, int idField);

// dwValue limited to dwMin..dwMax.
DWORD ClampDword(DWORD dwValue, DWORD dwMin, DWORD dwMax);
// A decimal number of the whole text (blanks around it allowed) that does
// not exceed dwMax; FALSE for anything else (*pdwValue then unchanged).
BOOL ParseDecimalUpTo(const wchar_t* pszText, DWORD dwMax, DWORD* pdwValue);

// The progress-bar class of the common controls, registered once.
void EnsureProgressClass();
// Range and position of the progress bar idBar of the dialog.
void DlgSetBarRange(HWND hDlg, int idBar, DWORD dwMin, DWORD dwMax);
void DlgSetBarPos(HWND hDlg, int idBar, DWORD dwPos);
