// The program's data-set file dialog as the end-to-end cases meet it: a
// dialog found once it takes input, and the common file dialog answered
// with a name. Header only; the data-set cases of every family share it.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/app/app_process.h"
#include "tests/app/app_windows.h"
#include "tests/app/heater_run.h"

const wchar_t kEolFileDialogTitle[] = L"EOL dataset";

// A dialog of the program with this caption, once it is up and takes input.
inline DialogWanted Taking(const wchar_t* pszCaption)
{
    DialogWanted wanted = DialogWanted::Captioned(pszCaption);
    wanted.fEnabled = true;
    return wanted;
}

inline BOOL CALLBACK FindVisibleEditProc(HWND hwnd, LPARAM lParam)
{
    const int kClassChars = 64;
    wchar_t szClass[kClassChars] = L"";
    GetClassNameW(hwnd, szClass, kClassChars);
    if (_wcsicmp(szClass, L"Edit") != 0 || !IsWindowVisible(hwnd)) return TRUE;
    *reinterpret_cast<HWND*>(lParam) = hwnd;
    return FALSE;
}

// The common file dialog the program opened: the name typed into its name
// field and OK pressed; true once the dialog has closed within dwBoundMs.
inline ::testing::AssertionResult AcceptFileDialog(const RunWindows& ui, const std::wstring& path, DWORD dwBoundMs)
{
    HWND hDlg = nullptr;
    ::testing::AssertionResult up = ui.WaitForDialog(Taking(kEolFileDialogTitle), &hDlg, dwBoundMs);
    if (!up) return up;
    HWND hwndName = nullptr;
    for (DWORD t = 0; !hwndName && t < dwBoundMs; t += KdsRun::kPollMs) {
        EnumChildWindows(hDlg, FindVisibleEditProc, reinterpret_cast<LPARAM>(&hwndName));
        if (!hwndName) Sleep(KdsRun::kPollMs);
    }
    if (!hwndName) return ui.Failure("the file dialog's name field");
    // The dialog's thread may still be filling the folder view (seconds
    // under Wine on a busy machine): the send is tried again for as long as
    // the case's bound while it counts as hung.
    ::testing::AssertionResult typed =
        ui.Send(hwndName, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()), "the file name", nullptr, dwBoundMs);
    if (!typed) return typed;
    ui.Click(hDlg, IDOK);
    return ui.WaitUntilGone(hDlg, "file dialog", dwBoundMs);
}
