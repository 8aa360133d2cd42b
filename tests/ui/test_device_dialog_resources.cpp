// One check over the templates of the device dialogs: every label and
// button text fits its control in the dialog's own font, and every input
// can be reached with the Tab key.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "dialogs/device_dialogs.h"
#include "tests/support/test_text.h"

namespace {

const UINT kDeviceDialogs[] = {IDD_COMPONENT_TEST, IDD_VOLTAGE_ADJUST, IDD_GLOWPLUG_ADJUST, IDD_CO2_ADJUST_COLD,
                               IDD_CO2_ADJUST,     IDD_FREE_TELEGRAM,  IDD_DEBUG,           IDD_FUEL_PRIME,
                               IDD_FUEL_PUMP_TEST, IDD_THREE_BYTE_CMD};

// Room a control needs beside its text, in pixels: a push button's frame,
// and the box or circle of a check box or radio button with its gap.
const int kPushButtonMarginPx = 6;
const int kCheckMarginPx = 18;
const int kClassChars = 64;
const int kTextChars = 256;

// Handles nothing but WM_INITDIALOG, so the dialogs keep the texts and sizes of their templates.
// The program's own dialog procedures do not run here.
INT_PTR CALLBACK BareDlgProc(HWND, UINT uMsg, WPARAM, LPARAM) { return uMsg == WM_INITDIALOG; }

struct Problem {
    UINT idDialog;
    int idControl;
    std::string what;
};

// Adds at most one problem per control: inputs are checked for the tab stop, labels and buttons
// for room, and no class belongs to both groups.
void CheckControl(UINT idDialog, HWND hDlg, HWND hwnd, HDC hdc, std::vector<Problem>* pProblems)
{
    wchar_t szClass[kClassChars] = {};
    GetClassNameW(hwnd, szClass, kClassChars);
    const std::wstring cls = szClass;
    const LONG lStyle = GetWindowLongW(hwnd, GWL_STYLE);
    const int id = GetDlgCtrlID(hwnd);
    const bool fInput = _wcsicmp(szClass, L"Edit") == 0 || _wcsicmp(szClass, L"ComboBox") == 0 ||
                        _wcsicmp(szClass, TRACKBAR_CLASSW) == 0 || _wcsicmp(szClass, L"ListBox") == 0;
    if (fInput && !(lStyle & WS_TABSTOP)) pProblems->push_back({idDialog, id, "input without tab stop"});

    // The types up to SS_RIGHT are left, centred and right-aligned text. Icons, frames and the
    // other static types are not measured.
    const bool fStatic = _wcsicmp(szClass, L"Static") == 0 && (lStyle & SS_TYPEMASK) <= SS_RIGHT;
    const bool fButton = _wcsicmp(szClass, L"Button") == 0;
    if (!fStatic && !fButton) return;
    wchar_t szText[kTextChars] = {};
    GetWindowTextW(hwnd, szText, kTextChars);
    if (!szText[0]) return;
    RECT rcText = {0, 0, 0, 0};
    // DT_CALCRECT draws nothing and sets right and bottom to the text's size. With DT_SINGLELINE a
    // label meant to wrap is still measured as one line.
    DrawTextW(hdc, szText, -1, &rcText, DT_CALCRECT | DT_SINGLELINE);
    RECT rc;
    GetClientRect(hwnd, &rc);
    int cxNeeded = rcText.right;
    // The low style bits mean something else for a static: SS_CENTER and BS_DEFPUSHBUTTON are both
    // 1. Hence the fButton test beside each use of lType.
    const LONG lType = lStyle & BS_TYPEMASK;
    if (fButton && (lType == BS_PUSHBUTTON || lType == BS_DEFPUSHBUTTON)) cxNeeded += kPushButtonMarginPx;
    if (fButton && (lType == BS_CHECKBOX || lType == BS_AUTOCHECKBOX || lType == BS_RADIOBUTTON ||
                    lType == BS_AUTORADIOBUTTON))
        cxNeeded += kCheckMarginPx;
    if (fButton && lType == BS_GROUPBOX) cxNeeded += kCheckMarginPx;
    // A push button text 60 px wide needs 66 px. A label may be one pixel taller than its control,
    // a button text may not.
    if (cxNeeded > rc.right || rcText.bottom > rc.bottom + (fButton ? 0 : 1))
        pProblems->push_back({idDialog, id, "\"" + Narrow(szText) + "\" needs " + std::to_string(cxNeeded) + "x" +
                                                std::to_string(rcText.bottom) + " px, has " + std::to_string(rc.right) +
                                                "x" + std::to_string(rc.bottom)});
    (void)hDlg;
}

TEST(DeviceDialogResources, TextsFitAndInputsAreTabStops)
{
    // Must come before the dialogs are created: a template naming an unregistered control class
    // makes CreateDialogParamW fail.
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_BAR_CLASSES | ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    std::vector<Problem> problems;
    for (UINT idDialog : kDeviceDialogs) {
        HWND hDlg = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(idDialog), nullptr, BareDlgProc, 0);
        ASSERT_NE(nullptr, hDlg) << idDialog;
        HDC hdc = GetDC(hDlg);
        // A fresh DC holds the system font, whose widths would say nothing about the dialog. The
        // old font goes back before the DC is released.
        HGDIOBJ hOld = SelectObject(hdc, reinterpret_cast<HGDIOBJ>(SendMessageW(hDlg, WM_GETFONT, 0, 0)));
        for (HWND hwnd = GetWindow(hDlg, GW_CHILD); hwnd; hwnd = GetWindow(hwnd, GW_HWNDNEXT))
            CheckControl(idDialog, hDlg, hwnd, hdc, &problems);
        SelectObject(hdc, hOld);
        ReleaseDC(hDlg, hdc);
        DestroyWindow(hDlg);
    }
    // Reported after the loop, so one run lists the problems of all dialogs.
    for (const Problem& p : problems) ADD_FAILURE() << "dialog " << p.idDialog << " control " << p.idControl << ": " << p.what;
}

}  // namespace
