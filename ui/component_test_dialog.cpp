// Component test (dialog 139, modeless): switches one actuator of the heater
// on for a run time, optionally with a set value, through the selected
// device's component-test slots.
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "core/app.h"
#include "core/devices.h"
#include "core/errors.h"
#include "core/frame.h"
#include "core/parbase.h"
#include "core/nbus_shared.h"
#include "dialogs/device_dialogs.h"
#include "string_ids.h"
#include "ui/device_dialogs.h"
#include "ui/dialog_util.h"
#include "ui/modeless.h"
#include "ui/ui.h"

namespace {

const UINT_PTR kPrepareTimerId = 2;
const UINT kPrepareTimerMs = 200;
const int kSetValueChars = 65;         // 64 characters and the end
const BYTE kUnitListFromVersion = 0x40;
const DWORD kDecimalBase = 10;
const LONGLONG kNoValueMarker = 255;   // the devices' "no value" in a unit-list set value

// The devices of the N-Bus family by their device numbers: only these take
// the unit-list input (N-Bus, Quillon, Fernlink, N-Bus monitor).
const DWORD kNBusFamilyDevices[] = {0, 2, 22, 23};

// The unit list: text, conversion and accepted result of each kind.
struct UnitKindRow {
    UINT idText;
    LONGLONG llDivisor;    // 1: none
    LONGLONG llFactor;     // 1: none
    LONGLONG llOffset;
    LONGLONG llMax;
};
// A kind is the row number plus 1, and OnCompInit fills the combo box in this order, so moving a
// row changes which conversion a kind gets. The device value is typed / divisor * factor + offset
// in whole numbers: 120 mHz gives 120 / 50 = 2, 20 degrees gives 20 + 50 = 70, 30 % gives 60.
const UnitKindRow kUnitKindRows[kUnitKinds] = {
    {10001, 1, 1, 0, 65534},    // [mV]
    {10002, 1, 1, 0, 65534},    // [1/min]
    {10019, 1, 1, 0, 65534},    // [mOhm]
    {10021, 100, 1, 0, 254},    // [mA]
    {10027, 50, 1, 0, 254},     // [mHz]
    {10006, 1, 1, 50, 254},     // [degrees C]
    {10007, 1, 2, 0, 254},      // [%]
    {10008, 1, 1, 0, 65534},    // [W]
    {10009, 1, 1, 0, 254},      // [l]
    {10010, 1, 1, 0, 1},        // [0,1]
};

const int kRangeTextChars = 64;

// The dialog's state (user-interface thread).
ComponentTestInfo TestInfo = {};
// Set while the device's begin slot answers "not yet" (negative); the timer calls Prepare again
// only while it is set.
BOOL fCompTestBlocked = FALSE;

BOOL IsDigit(wchar_t ch) { return ch >= L'0' && ch <= L'9'; }

const DeviceEntry* SelectedEntry() { return GetDeviceEntry(Program.iCurDevice); }

BOOL IsRunning()
{
    const DeviceEntry* pEntry = SelectedEntry();
    return pEntry && pEntry->pfnIsRunning && pEntry->pfnIsRunning();
}

// Both must hold: a version of at least kUnitListFromVersion and a selected device of the family.
// Every other case takes the decimal input with the device's own unit texts.
BOOL UsesUnitList()
{
    if (bNBusVersion < kUnitListFromVersion) return FALSE;
    for (DWORD iDevice : kNBusFamilyDevices)
        if (Program.iCurDevice == iDevice) return TRUE;
    return FALSE;
}

// The component number is the radio button's distance from "all off", so the ids must stay
// consecutive and in the order of the TestInfo arrays. With no button checked it is 0, the same as
// "all off".
int CheckedComponent(HWND hDlg)
{
    for (int id = IDC_COMP_ALL_OFF_RADIO; id <= IDC_COMP_LAST_RADIO; ++id)
        if (IsDlgButtonChecked(hDlg, id) == BST_CHECKED) return id - IDC_COMP_ALL_OFF_RADIO;
    return 0;
}

void UpdateSetValueControls(HWND hDlg)
{
    const int c = CheckedComponent(hDlg);
    if (UsesUnitList()) {
        EnableWindow(GetDlgItem(hDlg, IDC_COMP_SET_VALUE), TRUE);
        // Kinds count from 1 and list items from 0; kind 0 sends -1, which clears the selection.
        if (TestInfo.fSetValue)
            SendDlgItemMessageW(hDlg, IDC_COMP_UNIT_LIST, CB_SETCURSEL, TestInfo.nUnitKind[c] - 1, 0);
        return;
    }
    if (!TestInfo.fSetValue) return;
    // A component without a unit text takes no set value, so its field is disabled.
    EnableWindow(GetDlgItem(hDlg, IDC_COMP_SET_VALUE), TestInfo.szUnit[c][0] != L'\0');
    SetDlgItemTextW(hDlg, IDC_COMP_UNIT, TestInfo.szUnit[c]);
}

// Also used with a zeroed TestInfo: all names are then empty, which disables every button except
// "all off".
void ShowTestInfo(HWND hDlg)
{
    CheckRadioButton(hDlg, IDC_COMP_ALL_OFF_RADIO, IDC_COMP_LAST_RADIO, IDC_COMP_ALL_OFF_RADIO);
    for (int i = 1; i < kComponentTestEntries; ++i) {
        const int id = IDC_COMP_ALL_OFF_RADIO + i;
        // The names come from the device module, so the last character is forced to the terminator
        // before the text is used as a string.
        TestInfo.szName[i][kComponentNameChars - 1] = L'\0';
        SetDlgItemTextW(hDlg, id, TestInfo.szName[i]);
        EnableWindow(GetDlgItem(hDlg, id), TestInfo.szName[i][0] != L'\0');
    }
    EnableWindow(GetDlgItem(hDlg, IDC_COMP_SET_VALUE), TestInfo.fSetValue);
    EnableWindow(GetDlgItem(hDlg, IDC_COMP_RUN_TIME), TestInfo.fNeedRunTime);
    EnableWindow(GetDlgItem(hDlg, IDC_COMP_UNIT_LIST), UsesUnitList() && TestInfo.fUnitChoice);
    // Must come after the set-value field is enabled above, because it refines that state for the
    // checked component; with the unit list it enables the field whatever fSetValue says.
    UpdateSetValueControls(hDlg);
}

// Runs on WM_PB_DESTROY_NOTIFY: the components on show no longer apply. Clearing the blocked flag
// also ends the timer's retries until Prepare is called again.
void ShowEmptyTestInfo(HWND hDlg)
{
    std::memset(&TestInfo, 0, sizeof TestInfo);
    ShowTestInfo(hDlg);
    fCompTestBlocked = FALSE;
}

// The begin slot has three answers: negative for "not yet", where the timer asks again; positive
// for ready, where the component data is fetched and shown; 0 for impossible, which a device
// without the slot gets as well.
void Prepare(HWND hDlg, BOOL fFromTimer)
{
    const DeviceEntry* pEntry = SelectedEntry();
    const int r = pEntry && pEntry->pfnBeginComponentTest ? pEntry->pfnBeginComponentTest() : 0;
    if (r < 0) {
        // Only the first attempt sets the text; the retries every 200 ms would just set it again.
        if (!fFromTimer) SetStatusTextById(IDS_PLEASE_WAIT);
        fCompTestBlocked = TRUE;
        return;
    }
    if (fFromTimer) SetStatusTextById(0);
    // Cleared before the message box below opens: the box runs its own message loop, and a timer
    // tick there would otherwise call Prepare again and stack up further boxes.
    fCompTestBlocked = FALSE;
    if (r > 0) {
        // Emptied first, so that a device without the info slot shows no components instead of
        // those of an earlier call.
        std::memset(&TestInfo, 0, sizeof TestInfo);
        if (pEntry->pfnGetComponentTestInfo) pEntry->pfnGetComponentTestInfo(&TestInfo);
        ShowTestInfo(hDlg);
        return;
    }
    MessageBoxById(Program.hResInstance, hDlg, IDS_ATTENTION, IDS_COMPONENT_TEST_IMPOSSIBLE,
                   MB_OK | MB_ICONEXCLAMATION);
}

void OnCompInit(HWND hDlg)
{
    DlgCenterOnFrame(hDlg);
    std::memset(&TestInfo, 0, sizeof TestInfo);
    fCompTestBlocked = FALSE;
    if (UsesUnitList()) {
        for (const UnitKindRow& row : kUnitKindRows)
            SendDlgItemMessageW(hDlg, IDC_COMP_UNIT_LIST, CB_ADDSTRING, 0,
                                reinterpret_cast<LPARAM>(DlgLoadText(row.idText).c_str()));
    }
    ShowTestInfo(hDlg);
    // When the device is not running yet, the dialog stays empty and WM_PB_INIT_OK_NOTIFY calls
    // Prepare later.
    if (IsRunning()) Prepare(hDlg, FALSE);
    RegisterParNotifyWnd(hDlg, 0, 0);
    SetTimer(hDlg, kPrepareTimerId, kPrepareTimerMs, nullptr);
}

// The box "Wrong input!"; FALSE, the value is not taken.
BOOL WrongInput(HWND hDlg, UINT idText)
{
    MessageBoxById(Program.hResInstance, hDlg, IDS_WRONG_INPUT, idText, MB_OK | MB_ICONEXCLAMATION);
    return FALSE;
}

BOOL WrongInputNamingRange(HWND hDlg, UINT idText, const wchar_t* pszRange)
{
    MessageBoxByIdWithArg(hDlg, IDS_WRONG_INPUT, idText, pszRange, MB_OK | MB_ICONEXCLAMATION);
    return FALSE;
}

// The set value as the chosen style reads it; FALSE when a box refused it.
// A value out of range is refused with the range it must lie in, where
// one is known: the module's telegram would otherwise cut it.
BOOL ReadSetValue(HWND hDlg, int c, DWORD k, DWORD* pv)
{
    const std::wstring text = DlgFieldText(hDlg, IDC_COMP_SET_VALUE, kSetValueChars);
    wchar_t szRange[kRangeTextChars];
    if (UsesUnitList()) {
        // The parser writes *pv only on SETVALUE_OK; every other outcome ends in a box here.
        const SetValueOutcome outcome = ParseUnitListSetValue(text.c_str(), k, pv);
        if (outcome == SETVALUE_MISSING) return WrongInput(hDlg, IDS_ENTER_SET_VALUE);
        if (outcome == SETVALUE_OK) return TRUE;
        // 255 lies inside the range of kinds such as [mV], 0 to 65534, so naming that range would
        // contradict the refusal; this box names none.
        if (UnitListValueIsNoValue(text.c_str(), k)) return WrongInput(hDlg, IDS_SET_VALUE_RANGE);
        FormatUnitKindRange(k, szRange, kRangeTextChars);
        return WrongInputNamingRange(hDlg, IDS_SET_VALUE_RANGE_NAMED, szRange);
    }
    // A value is required only where the device takes set values and this component has a unit
    // text.
    const SetValueOutcome outcome =
        ParseDecimalSetValue(text.c_str(), TestInfo.nDecimals[c], TestInfo.nDivisor[c],
                             TestInfo.fSetValue && TestInfo.szUnit[c][0] != L'\0', pv);
    if (outcome == SETVALUE_MISSING) return WrongInput(hDlg, IDS_ENTER_SET_VALUE);
    // Checked ahead of the plain out-of-range box, so that the range is named where the device
    // gave one. Without a known maximum this check passes, and a number that could not be read
    // reaches the box below.
    if (!ComponentValueInRange(TestInfo, c, text.c_str(), outcome, *pv)) {
        FormatComponentValueRange(TestInfo, c, szRange, kRangeTextChars);
        return WrongInputNamingRange(hDlg, IDS_SET_VALUE_RANGE_NAMED, szRange);
    }
    if (outcome == SETVALUE_OUT_OF_RANGE) return WrongInput(hDlg, IDS_SET_VALUE_RANGE);
    return TRUE;
}

// The run time; FALSE when a box refused it (none given where one is
// needed, or more than the module's telegram carries).
BOOL ReadRunTime(HWND hDlg, int c, DWORD* pt)
{
    const DWORD t = DlgFieldUnsigned(hDlg, IDC_COMP_RUN_TIME);
    // Component 0, "all off", needs no run time, and neither does a device that does not ask for
    // one; 0 is passed on in both cases.
    if (t == 0 && TestInfo.fNeedRunTime && c > 0) return WrongInput(hDlg, IDS_ENTER_RUN_TIME);
    // A maximum of 0 means that no limit is known, and the time is then not checked.
    if (TestInfo.fNeedRunTime && TestInfo.dwRunTimeMaxS && t > TestInfo.dwRunTimeMaxS) {
        wchar_t szRange[kRangeTextChars];
        swprintf(szRange, kRangeTextChars, L"1...%lu [sec]", static_cast<unsigned long>(TestInfo.dwRunTimeMaxS));
        return WrongInputNamingRange(hDlg, IDS_RUN_TIME_RANGE, szRange);
    }
    *pt = t;
    return TRUE;
}

void OnCompStart(HWND hDlg)
{
    const int c = CheckedComponent(hDlg);
    const LRESULT iSel = SendDlgItemMessageW(hDlg, IDC_COMP_UNIT_LIST, CB_GETCURSEL, 0, 0);
    // The kind is the list index plus 1; 0 says nothing is selected, which ParseUnitListSetValue
    // answers with SETVALUE_MISSING.
    const DWORD k = iSel == CB_ERR ? 0 : static_cast<DWORD>(iSel) + 1;
    DWORD v = 0, t = 0;
    if (!ReadSetValue(hDlg, c, k, &v) || !ReadRunTime(hDlg, c, &t)) return;
    const DeviceEntry* pEntry = SelectedEntry();
    // When the device cannot start the test, the dialog closes by way of its own Cancel, so that
    // OnCompExit still stops the test and releases timer and notifications.
    if (!pEntry || !pEntry->pfnStartComponentTest || !pEntry->pfnStartComponentTest(static_cast<DWORD>(c), v, t, k))
        SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

// Starts component 0 without value, time or kind, whatever the fields hold; the dialog stays open
// unless the device refuses.
void OnCompAllOff(HWND hDlg)
{
    const DeviceEntry* pEntry = SelectedEntry();
    if (!pEntry || !pEntry->pfnStartComponentTest || !pEntry->pfnStartComponentTest(0, 0, 0, 0))
        SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

// Timer and notifications go first, so that neither can begin a new test through Prepare once the
// stop slot has run. The dialog is modeless and therefore ends with DestroyWindow, not EndDialog.
void OnCompExit(HWND hDlg)
{
    KillTimer(hDlg, kPrepareTimerId);
    UnregisterParNotifyWnd(hDlg);
    const DeviceEntry* pEntry = SelectedEntry();
    if (pEntry && pEntry->pfnStopComponentTest) pEntry->pfnStopComponentTest();
    DestroyWindow(hDlg);
}

void OnCompCommand(HWND hDlg, WORD id)
{
    if (id >= IDC_COMP_ALL_OFF_RADIO && id <= IDC_COMP_LAST_RADIO) {
        UpdateSetValueControls(hDlg);
        return;
    }
    switch (id) {
    case IDOK: OnCompStart(hDlg); break;
    case IDC_COMP_ALL_OFF: OnCompAllOff(hDlg); break;
    case IDCANCEL: OnCompExit(hDlg); break;
    }
}

INT_PTR CALLBACK ComponentTestDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM)
{
    switch (uMsg) {
    case WM_INITDIALOG: OnCompInit(hDlg); return TRUE;
    case WM_QUERY_HELP_ID: return DlgAnswerHelpQuery(hDlg, IDD_COMPONENT_TEST);
    case WM_PB_DESTROY_NOTIFY: ShowEmptyTestInfo(hDlg); return TRUE;
    case WM_PB_INIT_OK_NOTIFY: Prepare(hDlg, FALSE); return TRUE;
    case WM_TIMER:
        // The timer runs as long as the dialog does, but a tick has work only while the device has
        // put the test off.
        if (wParam == kPrepareTimerId && fCompTestBlocked) Prepare(hDlg, TRUE);
        return TRUE;
    case WM_COMMAND: OnCompCommand(hDlg, LOWORD(wParam)); return TRUE;
    }
    return FALSE;
}

ModelessDialog ComponentTestDlg = {IDD_COMPONENT_TEST, ComponentTestDlgProc, nullptr, nullptr, FALSE};

// The whole number of the text as a 64-bit value: blanks, a sign, digits;
// FALSE when it does not fit in 32 signed bits. No digits: 0.
BOOL ReadWholeNumber(const wchar_t* p, LONGLONG* pllValue)
{
    while (*p == L' ' || *p == L'\t') ++p;
    const BOOL fNegative = *p == L'-';
    if (*p == L'-' || *p == L'+') ++p;
    LONGLONG ll = 0;
    for (; IsDigit(*p); ++p) {
        ll = ll * kDecimalBase + (*p - L'0');
        // Checked after every digit: ll is at most 4294967295 before the next multiplication, so
        // the 64-bit value cannot overflow however long the text is.
        if (ll > static_cast<LONGLONG>(MAXDWORD)) return FALSE;
    }
    ll = fNegative ? -ll : ll;
    // The limits are not symmetrical: -2147483648 is accepted, 2147483648 is refused.
    if (ll > MAXLONG || ll < -static_cast<LONGLONG>(MAXLONG) - 1) return FALSE;
    *pllValue = ll;
    return TRUE;
}

// The result fits in 64 bits for up to 18 decimals.
LONGLONG Power10(DWORD cDecimals)
{
    LONGLONG ll = 1;
    for (DWORD i = 0; i < cDecimals; ++i) ll *= kDecimalBase;
    return ll;
}

// A value scaled by 10^cDecimals as typed, with the decimal comma: 502 with
// 3 decimals is "0,502".
std::wstring ScaledText(LONGLONG llScaled, DWORD cDecimals)
{
    const LONGLONG llPower = Power10(cDecimals);
    // The sign is printed on its own: -502 with 3 decimals has the whole part 0, and the minus
    // would be lost. The fraction is padded with zeros to cDecimals digits, so that 5 becomes
    // "0,005" and not "0,5".
    const LONGLONG llAbs = llScaled < 0 ? -llScaled : llScaled;
    wchar_t sz[kRangeTextChars];
    if (cDecimals == 0)
        swprintf(sz, kRangeTextChars, L"%s%lld", llScaled < 0 ? L"-" : L"", llAbs);
    else
        swprintf(sz, kRangeTextChars, L"%s%lld,%0*lld", llScaled < 0 ? L"-" : L"", llAbs / llPower,
                 static_cast<int>(cDecimals), llAbs % llPower);
    return sz;
}

// Rounds down for a positive b, where C++ division rounds towards zero: -5 by 2 gives -((5 + 1) /
// 2) = -3, not -2.
LONGLONG FloorDiv(LONGLONG a, LONGLONG b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

// Judges only where there is something to judge: TRUE for a component outside the table, for one
// without a known maximum and for text that does not start with a digit.
BOOL ComponentValueInRange(const ComponentTestInfo& info, int c, const wchar_t* pszText, SetValueOutcome parsed,
                           DWORD dwValue)
{
    if (c < 0 || c >= kComponentTestEntries || info.dwValueMax[c] == 0) return TRUE;
    if (!pszText || !IsDigit(*pszText)) return TRUE;
    if (parsed == SETVALUE_OUT_OF_RANGE) return FALSE;
    // 0 is accepted even when the minimum is above it.
    return dwValue == 0 || (dwValue >= info.dwValueMin[c] && dwValue <= info.dwValueMax[c]);
}

// Turns the device's limits back into what the user may type. ParseDecimalSetValue drops the
// remainder of its division, so the upper end is the last number that still gives the maximum:
// with limits 1 and 50, divisor 10 and 1 decimal, 10 to 509 is shown as "1,0...50,9". The
// component c must be a valid index.
void FormatComponentValueRange(const ComponentTestInfo& info, int c, wchar_t* pszText, int cchText)
{
    const LONGLONG llDivisor = info.nDivisor[c] > 1 ? info.nDivisor[c] : 1;
    const LONGLONG llMin = static_cast<LONGLONG>(info.dwValueMin[c]) * llDivisor;
    const LONGLONG llMax = static_cast<LONGLONG>(info.dwValueMax[c]) * llDivisor + llDivisor - 1;
    swprintf(pszText, static_cast<size_t>(cchText), L"%ls...%ls %ls", ScaledText(llMin, info.nDecimals[c]).c_str(),
             ScaledText(llMax, info.nDecimals[c]).c_str(), info.szUnit[c]);
}

void FormatUnitKindRange(DWORD dwKind, wchar_t* pszText, int cchText)
{
    if (dwKind == 0 || dwKind > kUnitKinds) {
        pszText[0] = L'\0';
        return;
    }
    const UnitKindRow& row = kUnitKindRows[dwKind - 1];
    // The typed numbers whose conversion lands in 0..llMax; below 0 only
    // where an offset lifts them.
    const LONGLONG llQuotMin = -FloorDiv(row.llOffset, row.llFactor);
    // The largest quotient that stays within llMax: for [%] 254 / 2 = 127, for [degrees C] 254 -
    // 50 = 204, which with the lower end gives "-50...204".
    const LONGLONG llQuotMax = FloorDiv(row.llMax - row.llOffset, row.llFactor);
    const LONGLONG llMin = llQuotMin * row.llDivisor;
    // Every number up to the next multiple of the divisor converts alike, so for [mA] the upper
    // end is 254 * 100 + 99 = 25499.
    const LONGLONG llMax = llQuotMax * row.llDivisor + row.llDivisor - 1;
    swprintf(pszText, static_cast<size_t>(cchText), L"%lld...%lld %ls", llMin, llMax, DlgLoadText(row.idText).c_str());
}

// Repeats the conversion of ParseUnitListSetValue, and the two must stay alike, or the wrong box
// appears. For [mA] 25500 to 25599 give 255, for [degrees C] only 205 does.
BOOL UnitListValueIsNoValue(const wchar_t* pszText, DWORD dwKind)
{
    if (dwKind == 0 || dwKind > kUnitKinds || !pszText) return FALSE;
    LONGLONG ll = 0;
    if (!ReadWholeNumber(pszText, &ll)) return FALSE;
    const UnitKindRow& row = kUnitKindRows[dwKind - 1];
    return ll / row.llDivisor * row.llFactor + row.llOffset == kNoValueMarker;
}

SetValueOutcome ParseUnitListSetValue(const wchar_t* pszText, DWORD dwKind, DWORD* pdwValue)
{
    if (dwKind == 0 || dwKind > kUnitKinds || !pszText || !*pszText) return SETVALUE_MISSING;
    LONGLONG ll = 0;
    // Converted in 32 bits the number would wrap, and 2147483775 of kind 7
    // would reach the heater as 254.
    if (!ReadWholeNumber(pszText, &ll)) return SETVALUE_OUT_OF_RANGE;
    const UnitKindRow& row = kUnitKindRows[dwKind - 1];
    // Division comes first and drops the remainder: 1234 mA gives 12. Only the converted number is
    // compared with the limit, so llMax is in the device's units, not the typed ones.
    ll = ll / row.llDivisor * row.llFactor + row.llOffset;
    // 255 is "no value" to the devices: never sent, and said so.
    if (ll == kNoValueMarker || ll < 0 || ll > row.llMax) return SETVALUE_OUT_OF_RANGE;
    *pdwValue = static_cast<DWORD>(ll);
    return SETVALUE_OK;
}

// Text that does not start with a digit counts as no value; that is an error only when fNeedsValue
// is set. *pdwValue is written only together with SETVALUE_OK.
SetValueOutcome ParseDecimalSetValue(const wchar_t* pszText, DWORD cDecimals, DWORD dwDivisor, BOOL fNeedsValue,
                                     DWORD* pdwValue)
{
    DWORD v = kNoSetValue;
    if (pszText && IsDigit(*pszText)) {
        if (!fParseScaledDecimal(pszText, static_cast<int>(cDecimals), &v)) return SETVALUE_OUT_OF_RANGE;
    } else if (fNeedsValue) {
        return SETVALUE_MISSING;
    }
    // Divisors 0 and 1 both mean no division, which also keeps a zeroed TestInfo from dividing by
    // zero. "50,9" with 1 decimal and divisor 10 is read as 509 and becomes 50.
    if (dwDivisor > 1) v /= dwDivisor;
    *pdwValue = v;
    return SETVALUE_OK;
}

void ComponentTestDialog(HWND hwndOwner) { OpenModelessDialog(&ComponentTestDlg, hwndOwner, 0); }
void CloseComponentTestDialog() { CloseModelessDialog(&ComponentTestDlg); }
BOOL IsComponentTestDialogOpen() { return ModelessDialogExists(&ComponentTestDlg); }
