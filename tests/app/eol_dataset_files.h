// The program's data-set files as the end-to-end cases meet them: a dialog
// found once it takes input, the common file dialog answered with a name,
// and an .eol file read back and compared with the cells expected. Header
// only; the data-set cases of every family share it.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/app_process.h"
#include "tests/app/app_windows.h"
#include "tests/app/heater_run.h"
#include "resources/dialogs/dataset.h"
#include "tests/support/test_text.h"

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

// The cell values of an .eol file (address TAB value TAB decimal lines
// between ";" lines), its first line at address wFirst; empty when a line is
// not of that form or the file is not complete (its closing line missing).
inline std::vector<BYTE> EolCells(const std::string& text, WORD wFirst)
{
    std::vector<BYTE> cells;
    std::istringstream in(text);
    std::string line;
    size_t nRules = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line[0] == ';') {
            nRules += line.size() > 1 && line[1] == '*';
            continue;
        }
        unsigned uAddress = 0, uValue = 0, uDecimal = 0;
        if (sscanf(line.c_str(), "%x\t%x\t%u", &uAddress, &uValue, &uDecimal) != 3 ||
            uAddress != wFirst + cells.size() || uValue != uDecimal)
            return {};
        cells.push_back(static_cast<BYTE>(uValue));
    }
    const size_t kRulesOfACompleteFile = 3;
    return nRules == kRulesOfACompleteFile ? cells : std::vector<BYTE>();
}

// The cells where two data sets from address wFirst on differ, as
// "addr: was -> is" text; empty when they are equal.
inline std::string Differences(const std::vector<BYTE>& was, const std::vector<BYTE>& is, WORD wFirst = 0)
{
    if (was.size() != is.size()) return "sizes " + std::to_string(was.size()) + " and " + std::to_string(is.size());
    std::string text;
    for (size_t i = 0; i < was.size(); i++) {
        if (was[i] == is[i]) continue;
        char sz[48];
        snprintf(sz, sizeof sz, "%03X: %02X -> %02X; ", static_cast<unsigned>(wFirst + i), was[i], is[i]);
        text += sz;
    }
    return text;
}

// The file, once complete within dwBoundMs, holds the cells expected from
// address wFirst on.
inline ::testing::AssertionResult EolFileHolds(const RunWindows& ui, const std::wstring& path,
                                               const std::vector<BYTE>& expected, WORD wFirst, DWORD dwBoundMs)
{
    std::vector<BYTE> cells;
    for (DWORD t = 0; t < dwBoundMs; t += KdsRun::kPollMs) {
        cells = EolCells(ReadSharedFile(path), wFirst);
        if (cells.size() == expected.size()) break;
        Sleep(KdsRun::kPollMs);
    }
    if (cells.size() != expected.size())
        return ui.Failure("the file " + Narrow(path) + " complete with " + std::to_string(expected.size()) + " cells");
    const std::string differences = Differences(expected, cells, wFirst);
    if (differences.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << Narrow(path) << " differs: " << differences;
}

// The text of an edit field of the program's. Its own process keeps an edit
// control's text, so it is asked (the system carries WM_GETTEXT's buffer
// across); the caption the system keeps for the window stays empty.
inline ::testing::AssertionResult DatasetFieldText(const RunWindows& ui, HWND hDlg, int id, std::wstring* pText)
{
    const int kFieldChars = 32;
    wchar_t sz[kFieldChars] = L"";
    ::testing::AssertionResult sent = ui.Send(GetDlgItem(hDlg, id), WM_GETTEXT, kFieldChars,
                                              reinterpret_cast<LPARAM>(sz), "WM_GETTEXT");
    *pText = sz;
    return sent;
}

// A field of the data-set address dialog and the text it must come preset with.
struct DatasetAddressField {
    int id;
    const wchar_t* pszText;
};

// Starts a Dataset job that reads the unit and answers its address dialog:
// a unit without a checksum area makes the program ask for the range, which
// must come preset with the unit's own (the fields), and the user takes it
// "without check sum". The command is repeated every dwRepostMs while the
// dialog is not up: one that comes while the last job still ends is
// ignored, and one that comes while the new job runs is ignored too, so no
// second job starts.
template <size_t nFields>
::testing::AssertionResult StartDatasetReadJob(const RunWindows& ui, HWND hwndFrame, UINT idCommand,
                                               const DatasetAddressField (&fields)[nFields], DWORD dwBoundMs,
                                               DWORD dwRepostMs)
{
    const wchar_t kAddressTitle[] = L"EOL dataset addresses";
    const DWORD dwPid = ProcessOf(hwndFrame);
    HWND hDlg = nullptr;
    for (DWORD t = 0; !hDlg && t < dwBoundMs; t += dwRepostMs) {
        PostMessageW(hwndFrame, WM_COMMAND, idCommand, 0);
        for (DWORD w = 0; !hDlg && w < dwRepostMs; w += KdsRun::kPollMs) {
            hDlg = FindDialog(dwPid, Taking(kAddressTitle));
            if (!hDlg) Sleep(KdsRun::kPollMs);
        }
    }
    if (!hDlg) return ui.Failure("the address dialog for command " + std::to_string(idCommand));
    for (const DatasetAddressField& field : fields) {
        std::wstring text;
        ::testing::AssertionResult read = DatasetFieldText(ui, hDlg, field.id, &text);
        if (!read) return read;
        if (text != field.pszText)
            return ::testing::AssertionFailure() << "address field " << field.id << " shows \"" << Narrow(text)
                                                 << "\", not \"" << Narrow(field.pszText) << "\"";
    }
    ui.Click(hDlg, IDC_WITHOUT_CHECKSUM);
    return ui.WaitUntilGone(hDlg, "address dialog", dwBoundMs);
}
