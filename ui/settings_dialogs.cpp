/*
 * Runs the program's settings dialogs: port, baud rate, cycle time, language, noise generator,
 * about box, protocol file names and print description. An entry function near the end opens a
 * template from hResInstance, its dialog procedure routes messages to the On... handlers, and
 * these check input with rule functions that need no window. Accepted values go straight into
 * Settings, shared variables or the caller's buffer; OK on the language dialog also saves Settings
 * at once. The three file dialogs share one procedure, steered by a FileDialogState on the
 * caller's stack. The noise generator alone is modeless: its handle is kept in hwndNoiseGen until
 * WM_DESTROY, and a timer follows the selected device.
 */
#include "ui/settings_dialogs.h"

#include <commctrl.h>
#include <commdlg.h>

#include <cwchar>

#include "core/app.h"
#include "core/devices.h"
#include "core/errors.h"
#include "core/frame.h"
#include "core/serial.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/textutil.h"
#include "core/timing.h"
#include "core/winutil.h"
#include "dialogs/settings.h"
#include "ui/ui.h"

namespace {

const DWORD kHelpIdDialogBase = 0x20000;

const UINT kIdsWrongInput = 21000;        // "Wrong input!"
const UINT kIdsAttention = 21002;         // "Attention!"
const UINT kIdsInvalidBaud = 21071;       // "Invalid baud rate!"
const UINT kIdsRestartForLanguage = 9901;
const UINT kIdsCannotOpenFile = 22028;    // "Cannot open file %s!"
const UINT kIdsProtocolFileTitle = 23007;
const UINT kIdsHistoryFileTitle = 23013;
const UINT kIdsSupportLine = 23009;

// Counts the terminating zero, so at most 15 characters of the field are read.
const int kBaudFieldChars = 16;
const int kNumberFieldChars = 32;
const int kFileNameChars = 256;           // 255 characters of a stored name
const int kBrowseNameChars = 2048;
const int kListTextChars = 256;
const int kTitleChars = 256;
const int kAboutLineChars = 512;

// The timer polls the selected device five times a second, because the modeless dialog stays open
// while the user changes or stops devices.
const UINT_PTR kNoiseTimerId = 15;
const UINT kNoiseTimerMs = 200;
// Both ends of each range are allowed values; LimitNoiseGenValues pulls anything outside to the
// nearer end.
const DWORD kNoisePeriodMinMs = 1, kNoisePeriodMaxMs = 100;
const DWORD kNoisePulseMinUs = 10, kNoisePulseMaxUs = 500;
const DWORD kNoiseCountMin = 1, kNoiseCountMax = 20;

const UINT_PTR kPrintTimerId = 17;
const UINT kPrintTimerMs = 1000;
const DWORD kMsPerSecond = 1000;
// Added before the division by 1000, so that elapsed time is rounded to the nearest second instead
// of cut off.
const DWORD kHalfSecondMs = 500;

const wchar_t kszComPrefix[] = L"COM";
// Must stay the length of kszComPrefix: it is both the compare length and the index of the digit
// in ComPortFromEntry.
const size_t kComPrefixChars = 3;
const wchar_t kszEnglish[] = L"English";
const wchar_t kszLanguageDir[] = L"\\language\\";
const wchar_t kszLanguageExt[] = L".dll";

// A dialog procedure cannot return a message result directly: the value goes into DWLP_MSGRESULT
// and counts only if the procedure then returns TRUE. The id is the base plus the dialog number,
// so dialog 184 would answer 0x200B8.
BOOL AnswerHelpQuery(HWND hDlg, UINT idDialog)
{
    SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, static_cast<LONG_PTR>(kHelpIdDialogBase + idDialog));
    return TRUE;
}

// Stores the state pointer before anything else, so that messages raised while the dialog is being
// filled already find it through DialogState.
void InitModalDialog(HWND hDlg, LPARAM lParam)
{
    SetWindowLongPtrW(hDlg, DWLP_USER, lParam);
    CenterWindow(hDlg, hwndFrame, kCenterAxis, kCenterAxis);
}

// Null until InitModalDialog has run. Windows sends some messages, such as WM_SETFONT, before
// WM_INITDIALOG, so callers test the pointer or take it from lParam. T must be the type whose
// address was passed to DialogBoxParamW; nothing checks it.
template <typename T>
T* DialogState(HWND hDlg)
{
    return reinterpret_cast<T*>(GetWindowLongPtrW(hDlg, DWLP_USER));
}

// A string that cannot be loaded gives an empty text, since the buffer starts zeroed; one longer
// than 255 characters is cut.
std::wstring LoadText(UINT idText)
{
    wchar_t szText[kTitleChars] = {};
    LoadStringW(hResInstance, idText, szText, kTitleChars);
    return szText;
}

// Expects dwMin not above dwMax. With 10 to 500, 5 becomes 10, 600 becomes 500 and 42 stays.
DWORD Clamp(DWORD dwValue, DWORD dwMin, DWORD dwMax)
{
    return dwValue < dwMin ? dwMin : dwValue > dwMax ? dwMax : dwValue;
}

void OrderPair(DWORD* pdwLow, DWORD* pdwHigh)
{
    if (*pdwLow <= *pdwHigh) return;
    const DWORD dw = *pdwLow;
    *pdwLow = *pdwHigh;
    *pdwHigh = dw;
}

// A decimal number of the whole text (blanks around it allowed) that does
// not exceed dwMax; FALSE for anything else.
BOOL ParseDecimalUpTo(const wchar_t* pszText, DWORD dwMax, DWORD* pdwValue)
{
    // The result is written on success only; every FALSE return leaves the caller's variable as it
    // was.
    if (!pszText) return FALSE;
    const wchar_t* p = pszText;
    while (*p == L' ') p++;
    if (*p < L'0' || *p > L'9') return FALSE;
    // 64 bits wide so that the limit test sees the true value. Before each step the value is at
    // most dwMax, so ten times that plus 9 cannot overflow. With MAXDWORD as limit, 4294967296
    // reaches 429496729 first and is refused at its last digit.
    ULONGLONG ullValue = 0;
    for (; *p >= L'0' && *p <= L'9'; p++) {
        ullValue = ullValue * 10 + static_cast<ULONGLONG>(*p - L'0');
        if (ullValue > dwMax) return FALSE;
    }
    while (*p == L' ') p++;
    // Anything left after the digits and blanks refuses the whole text, so "12a" and "1.000" fail
    // instead of being read as 12 and 1.
    if (*p) return FALSE;
    *pdwValue = static_cast<DWORD>(ullValue);
    return TRUE;
}

// cchMax includes the terminating zero and must be at least 1; longer field text is cut to cchMax
// - 1 characters. The string is made at full size for the API to write into, then shrunk to the
// characters copied.
std::wstring FieldText(HWND hDlg, int idField, int cchMax)
{
    std::wstring text(static_cast<size_t>(cchMax), L'\0');
    const int cch = GetDlgItemTextW(hDlg, idField, &text[0], cchMax);
    text.resize(cch > 0 ? static_cast<size_t>(cch) : 0);
    return text;
}

// Writes bare digits without thousands separators, the form that ParseDecimalUpTo can read back.
void SetFieldNumber(HWND hDlg, int idField, DWORD dwValue)
{
    SetDlgItemTextW(hDlg, idField, std::to_wstring(dwValue).c_str());
}

// The field's unsigned number; 0 when it holds none (the noise generator
// then lifts it to its minimum).
DWORD FieldUnsigned(HWND hDlg, int idField)
{
    BOOL fOk = FALSE;
    // A number too large for a UINT also counts as none: 4294967296 clears fOk and gives 0.
    const UINT u = GetDlgItemInt(hDlg, idField, &fOk, FALSE);
    return fOk ? u : 0;
}

// ---- COM port ----------------------------------------------------------------

void OnComPortInit(HWND hDlg, int iCurrentPort)
{
    CenterWindow(hDlg, hwndFrame, kCenterAxis, kCenterAxis);
    BYTE abFlags[kComPortFlagCount] = {};
    EnumComPorts(abFlags);
    int iSelect = -1;
    HWND hwndList = GetDlgItem(hDlg, IDC_COM_LIST);
    // iSelect is an index into the returned entries, so it marks the right line only while the
    // list box keeps insertion order and does not sort.
    for (const std::wstring& entry : ComPortEntries(abFlags, iCurrentPort, &iSelect))
        SendMessageW(hwndList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
    if (iSelect >= 0) SendMessageW(hwndList, LB_SETCURSEL, static_cast<WPARAM>(iSelect), 0);
}

// Returns 0 when nothing usable is selected, the same result that Cancel gives, so callers need
// only one test.
int SelectedComPort(HWND hDlg)
{
    HWND hwndList = GetDlgItem(hDlg, IDC_COM_LIST);
    const LRESULT iSel = SendMessageW(hwndList, LB_GETCURSEL, 0, 0);
    if (iSel == LB_ERR) return 0;
    // LB_GETTEXT takes no buffer size, so the length is checked first; an entry of 256 or more
    // characters would not leave room for the terminating zero.
    if (SendMessageW(hwndList, LB_GETTEXTLEN, static_cast<WPARAM>(iSel), 0) >= kListTextChars) return 0;
    wchar_t szEntry[kListTextChars] = {};
    SendMessageW(hwndList, LB_GETTEXT, static_cast<WPARAM>(iSel), reinterpret_cast<LPARAM>(szEntry));
    return ComPortFromEntry(szEntry);
}

INT_PTR CALLBACK ComPortDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_INITDIALOG: OnComPortInit(hDlg, static_cast<int>(lParam)); return TRUE;
    case WM_QUERY_HELP_ID: return AnswerHelpQuery(hDlg, IDD_COM_PORT);
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) EndDialog(hDlg, SelectedComPort(hDlg));
        else if (LOWORD(wParam) == IDCANCEL) EndDialog(hDlg, 0);
        return TRUE;
    }
    return FALSE;
}

// ---- Block-mode baud rate ----------------------------------------------------

void OnBlockBaudInit(HWND hDlg)
{
    CenterWindow(hDlg, hwndFrame, kCenterAxis, kCenterAxis);
    SetDlgItemInt(hDlg, IDC_BLOCK_BAUD, static_cast<UINT>(Settings.Setting.iNBusBlockBaud), FALSE);
}

void OnBlockBaudOk(HWND hDlg)
{
    wchar_t szWide[kBaudFieldChars] = {};
    GetDlgItemTextW(hDlg, IDC_BLOCK_BAUD, szWide, kBaudFieldChars);
    // fParseBlockBaud takes narrow text. Two bytes per character leave room for double-byte code
    // pages: 15 characters need at most 30 bytes, and the conversion is given 31 of the 32, so the
    // last byte stays zero.
    char szText[kBaudFieldChars * 2] = {};
    WideCharToMultiByte(CP_ACP, 0, szWide, -1, szText, sizeof szText - 1, nullptr, nullptr);
    DWORD dwBaud = 0;
    // The dialog closes only on a valid rate. Otherwise the setting keeps its old value, the
    // message appears and the user can correct the field.
    if (fParseBlockBaud(szText, &dwBaud)) {
        Settings.Setting.iNBusBlockBaud = static_cast<int>(dwBaud);
        EndDialog(hDlg, 1);
        return;
    }
    MessageBoxById(hResInstance, hDlg, kIdsWrongInput, kIdsInvalidBaud, MB_OK | MB_ICONEXCLAMATION);
}

INT_PTR CALLBACK BlockBaudDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM)
{
    switch (uMsg) {
    case WM_INITDIALOG: OnBlockBaudInit(hDlg); return TRUE;
    case WM_QUERY_HELP_ID: return AnswerHelpQuery(hDlg, IDD_BLOCK_BAUD);
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) OnBlockBaudOk(hDlg);
        else if (LOWORD(wParam) == IDCANCEL) EndDialog(hDlg, 0);
        return TRUE;
    }
    return FALSE;
}

// ---- Cycle interval ----------------------------------------------------------

void OnCycleInit(HWND hDlg)
{
    CenterWindow(hDlg, hwndFrame, kCenterAxis, kCenterAxis);
    HWND hwndSpin = GetDlgItem(hDlg, IDC_CYCLE_SPIN);
    // The buddy is set before the position, so that the up-down control already knows the field it
    // belongs to.
    SendMessageW(hwndSpin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(hDlg, IDC_CYCLE_INTERVAL)), 0);
    SendMessageW(hwndSpin, UDM_SETBASE, 10, 0);
    SendMessageW(hwndSpin, UDM_SETRANGE32, 0, static_cast<LPARAM>(kCycleTimeMaxMs));
    SendMessageW(hwndSpin, UDM_SETPOS32, 0, static_cast<LPARAM>(dwCycleTime));
    // Written again after the up-down was set: the control may have put thousands separators into
    // its buddy, and OnCycleOk would refuse those.
    SetFieldNumber(hDlg, IDC_CYCLE_INTERVAL, dwCycleTime);
}

// The field's text decides, not the up-down's own reading of it, so that
// thousands separators or a control that clamps silently cannot let a
// value outside the cycle range through.
void OnCycleOk(HWND hDlg)
{
    DWORD dwMs = 0;
    // Blank, non-numeric or too large input beeps and leaves the dialog open with dwCycleTime
    // unchanged. 0 is accepted, as in the up-down's range.
    if (!fParseCycleInterval(FieldText(hDlg, IDC_CYCLE_INTERVAL, kNumberFieldChars).c_str(), &dwMs)) {
        MessageBeep(MB_ICONEXCLAMATION);
        return;
    }
    dwCycleTime = dwMs;
    EndDialog(hDlg, 1);
}

INT_PTR CALLBACK CycleDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM)
{
    switch (uMsg) {
    case WM_INITDIALOG: OnCycleInit(hDlg); return TRUE;
    case WM_QUERY_HELP_ID: return AnswerHelpQuery(hDlg, IDD_CYCLE_INTERVAL);
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) OnCycleOk(hDlg);
        else if (LOWORD(wParam) == IDCANCEL) EndDialog(hDlg, 0);
        return TRUE;
    }
    return FALSE;
}

// ---- Language ----------------------------------------------------------------

std::wstring LanguageModulePath(const wchar_t* pszProgramDir, const wchar_t* pszName)
{
    return std::wstring(pszProgramDir) + kszLanguageDir + pszName + kszLanguageExt;
}

// Can be called again while the dialog is open, hence the reset first. OnLanguageOk does so when
// the chosen module has disappeared.
void FillLanguageList(HWND hDlg)
{
    HWND hwndList = GetDlgItem(hDlg, IDC_LANGUAGE_LIST);
    SendMessageW(hwndList, LB_RESETCONTENT, 0, 0);
    for (const std::wstring& name : LanguageNames(szProgramDir))
        SendMessageW(hwndList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    // Start index -1 searches the whole list. LanguageNames always adds English, so there is a
    // line to select; the language stored at present is not looked up here.
    const LRESULT iEnglish = SendMessageW(hwndList, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                          reinterpret_cast<LPARAM>(kszEnglish));
    SendMessageW(hwndList, LB_SETCURSEL, static_cast<WPARAM>(iEnglish), 0);
}

void OnLanguageInit(HWND hDlg)
{
    CenterWindow(hDlg, hwndFrame, kCenterAxis, kCenterAxis);
    FillLanguageList(hDlg);
}

void OnLanguageOk(HWND hDlg)
{
    HWND hwndList = GetDlgItem(hDlg, IDC_LANGUAGE_LIST);
    const LRESULT iSel = SendMessageW(hwndList, LB_GETCURSEL, 0, 0);
    wchar_t szName[kSettingPathChars] = {};
    // The list box copies without a size limit, so a name that would not fit is not fetched at all
    // and szName stays empty.
    if (iSel != LB_ERR && SendMessageW(hwndList, LB_GETTEXTLEN, static_cast<WPARAM>(iSel), 0) < kSettingPathChars)
        SendMessageW(hwndList, LB_GETTEXT, static_cast<WPARAM>(iSel), reinterpret_cast<LPARAM>(szName));
    // The name becomes part of a module path at the next start: a module
    // that has gone since the list was filled is not stored.
    if (!fIsSelectableLanguage(szProgramDir, szName)) {
        MessageBeep(MB_ICONEXCLAMATION);
        FillLanguageList(hDlg);
        return;
    }
    // Stored and saved before the question about the restart: Cancel in the message box keeps the
    // new language and merely leaves the dialog open, while OK closes it with result 1.
    WcsCopyN(Settings.Setting.szLanguage, szName, kSettingPathChars);
    SaveSettings();
    if (MessageBoxById(hResInstance, hwndFrame, kIdsAttention, kIdsRestartForLanguage,
                       MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK)
        EndDialog(hDlg, 1);
}

INT_PTR CALLBACK LanguageDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM)
{
    switch (uMsg) {
    case WM_INITDIALOG: OnLanguageInit(hDlg); return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) OnLanguageOk(hDlg);
        else if (LOWORD(wParam) == IDCANCEL) EndDialog(hDlg, 0);
        return TRUE;
    }
    return FALSE;
}

// ---- Noise generator ---------------------------------------------------------

HWND hwndNoiseGen = nullptr;   // user-interface thread

// In the same order as the pointers in OnNoiseStart, which pairs the two arrays by index. A field
// added or moved here needs the same change there.
const int kNoiseFields[] = {IDC_NOISE_PERIOD1, IDC_NOISE_PERIOD2, IDC_NOISE_PULSE1, IDC_NOISE_PULSE2,
                            IDC_NOISE_COUNT};

void ShowNoiseValues(HWND hDlg, const NoiseGenValues& v)
{
    SetFieldNumber(hDlg, IDC_NOISE_PERIOD1, v.dwPeriod1Ms);
    SetFieldNumber(hDlg, IDC_NOISE_PERIOD2, v.dwPeriod2Ms);
    SetFieldNumber(hDlg, IDC_NOISE_PULSE1, v.dwPulse1Us);
    SetFieldNumber(hDlg, IDC_NOISE_PULSE2, v.dwPulse2Us);
    SetFieldNumber(hDlg, IDC_NOISE_COUNT, v.dwCount);
}

void OnNoiseInit(HWND hDlg)
{
    CenterWindow(hDlg, hwndFrame, kCenterAxis, kCenterAxis);
    const BugGenSection& s = Settings.BugGen;
    ShowNoiseValues(hDlg, NoiseGenValues{static_cast<DWORD>(s.iPeriod1), static_cast<DWORD>(s.iPeriod2),
                                         static_cast<DWORD>(s.iPulse1), static_cast<DWORD>(s.iPulse2),
                                         static_cast<DWORD>(s.iCount)});
    // Repeats until OnNoiseClose kills it, and drives both the state of the start button and the
    // automatic closing.
    SetTimer(hDlg, kNoiseTimerId, kNoiseTimerMs, nullptr);
}

void OnNoiseTimer(HWND hDlg)
{
    // The start button follows the device: it is disabled within about 200 ms after the device
    // stops and enabled again once it runs.
    EnableWindow(GetDlgItem(hDlg, IDOK), IsSelectedDeviceRunning());
    // Without a device entry the dialog stays open. It closes itself only when the selected device
    // says that it has no noise generator, and it does so through IDCANCEL, so that the timer is
    // killed on the same path as when the user closes it.
    const DeviceEntry* pEntry = GetDeviceEntry(iCurDevice);
    // A device without the capability slot has no noise generator either.
    if (pEntry && (!pEntry->pfnGetCapability || pEntry->pfnGetCapability(CAP_NOISE_GENERATOR) == 0))
        SendMessageW(hDlg, WM_COMMAND, IDCANCEL, 0);
}

void OnNoiseStart(HWND hDlg)
{
    NoiseGenValues v{};
    // Pointers to the members in the order of kNoiseFields, so one loop can read all five fields.
    DWORD* apdw[] = {&v.dwPeriod1Ms, &v.dwPeriod2Ms, &v.dwPulse1Us, &v.dwPulse2Us, &v.dwCount};
    for (size_t i = 0; i < sizeof kNoiseFields / sizeof kNoiseFields[0]; i++)
        *apdw[i] = FieldUnsigned(hDlg, kNoiseFields[i]);
    v = LimitNoiseGenValues(v);
    // Shows the limited values at once, so the user sees what is really stored: periods of 150 and
    // 0 appear as 1 and 100.
    ShowNoiseValues(hDlg, v);
    BugGenSection& s = Settings.BugGen;
    s.iPeriod1 = static_cast<int>(v.dwPeriod1Ms);
    s.iPeriod2 = static_cast<int>(v.dwPeriod2Ms);
    s.iPulse1 = static_cast<int>(v.dwPulse1Us);
    s.iPulse2 = static_cast<int>(v.dwPulse2Us);
    s.iCount = static_cast<int>(v.dwCount);
    // The values are kept even when the device is not running. The state is asked again here
    // because the button can lag behind by one timer interval and Enter can reach it while
    // disabled.
    if (!IsSelectedDeviceRunning()) return;
    const DeviceEntry* pEntry = GetDeviceEntry(iCurDevice);
    // Comes after the values are in Settings.BugGen, so whatever reads them during the mode change
    // finds the new ones.
    if (pEntry && pEntry->pfnSetOperatingMode) pEntry->pfnSetOperatingMode(OPMODE_NOISE_GENERATOR);
}

void OnNoiseClose(HWND hDlg)
{
    KillTimer(hDlg, kNoiseTimerId);
    // The dialog is modeless, so it must be destroyed; EndDialog is for dialogs run by
    // DialogBoxParamW.
    DestroyWindow(hDlg);
}

INT_PTR CALLBACK NoiseDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM)
{
    switch (uMsg) {
    case WM_INITDIALOG: OnNoiseInit(hDlg); return TRUE;
    case WM_QUERY_HELP_ID: return AnswerHelpQuery(hDlg, IDD_NOISE_GENERATOR);
    case WM_TIMER:
        if (wParam == kNoiseTimerId) OnNoiseTimer(hDlg);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) OnNoiseStart(hDlg);
        else if (LOWORD(wParam) == IDCANCEL) OnNoiseClose(hDlg);
        return TRUE;
    case WM_DESTROY:
        // Clearing the handle here covers every way the window can go, including the destruction
        // of its owner, and lets NoiseGeneratorDialog open a new one.
        if (hwndNoiseGen == hDlg) hwndNoiseGen = nullptr;
        return FALSE;
    }
    return FALSE;
}

// ---- About -------------------------------------------------------------------

void OnAboutInit(HWND hDlg)
{
    CenterWindow(hDlg, hwndFrame, kCenterAxis, kCenterAxis);
    SetDlgItemTextW(hDlg, IDC_ABOUT_PRODUCT, szProductName);
    SetDlgItemTextW(hDlg, IDC_ABOUT_COPYRIGHT, szLegalCopyright);
    // __DATE__ is "Mmm dd yyyy" with the day padded by a blank.
    wchar_t szLine[kAboutLineChars] = {};
    // __DATE__ is a narrow string and the version a wide one; %hs and %ls name the width
    // explicitly, so the result does not depend on how plain %s is read.
    swprintf(szLine, kAboutLineChars, L"%ls [%hs]", szProductVersion, __DATE__);
    SetDlgItemTextW(hDlg, IDC_ABOUT_VERSION, szLine);
    SetDlgItemTextW(hDlg, IDC_ABOUT_SUPPORT, LoadText(kIdsSupportLine).c_str());
}

INT_PTR CALLBACK AboutDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM)
{
    switch (uMsg) {
    case WM_INITDIALOG: OnAboutInit(hDlg); return TRUE;
    case WM_QUERY_HELP_ID: return AnswerHelpQuery(hDlg, IDD_ABOUT);
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) EndDialog(hDlg, 1);
        else if (LOWORD(wParam) == IDCANCEL) EndDialog(hDlg, 0);
        return TRUE;
    }
    return FALSE;
}

// ---- File-name dialogs -------------------------------------------------------

BOOL CommonOpenDialog(HWND hwndOwner, wchar_t* pszName, int cchName, const wchar_t* pszTitle)
{
    OPENFILENAMEW ofn = {};
    // Declares the older, shorter structure, which ends before the members that later Windows
    // versions added.
    ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400W;
    ofn.hwndOwner = hwndOwner;
    ofn.lpstrFile = pszName;
    ofn.nMaxFile = static_cast<DWORD>(cchName);
    ofn.lpstrTitle = pszTitle;
    // The folder must exist but the file need not: the user may type the name of a protocol that
    // is still to be created.
    ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
    return GetOpenFileNameW(&ofn);
}

// Called through this pointer so that SetBrowseFileFunction can replace it. The function gets the
// buffer filled with the current name, writes the chosen one into it and returns nonzero to have
// it taken.
BrowseFileFn pfnBrowseFile = CommonOpenDialog;

// Whether the protocol writers will be able to append to the file: an
// existing file is opened for appending, a missing one is created and
// removed again, so that choosing a name leaves nothing behind.
BOOL fCanAppendToFile(const wchar_t* pszName)
{
    const DWORD dwShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE hFile = CreateFileW(pszName, FILE_APPEND_DATA, dwShare, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    // Only a missing file leads to a trial creation. A missing folder reports a different error
    // and ends as FALSE, as do a locked or write-protected file.
    if (hFile == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) {
        // CREATE_NEW fails if another program has created the file in the meantime, so the
        // delete-on-close flag can only ever remove a file made by this very call.
        hFile = CreateFileW(pszName, FILE_APPEND_DATA | DELETE, dwShare, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    }
    if (hFile == INVALID_HANDLE_VALUE) return FALSE;
    CloseHandle(hFile);
    return TRUE;
}

// Describes one file dialog and carries its result. It lives on the stack of the function that
// opens the dialog, which is enough because the dialog is modal and ends before that function
// returns.
struct FileDialogState {
    UINT idDialog;
    int idName;
    int idSearch;
    UINT idSearchTitle;
    // Must have room for kFileNameChars characters, as OnFileOk copies up to that many into it.
    wchar_t* pszSetting;        // the setting that holds the name
    BOOL* pfFullShown;          // the size notice to re-arm for a new name
    bool fInterval;             // the measurement protocol's write interval
    bool fHistory;              // OK also asks the device for its history
    // The name as it was on opening; OnFileOk compares against it, so an unchanged name is neither
    // stored nor tested again.
    wchar_t szRemembered[kFileNameChars];
    bool fRequestHistory;       // out: the caller calls pfnRequestHistory
};

void OnFileInit(HWND hDlg, FileDialogState* pState)
{
    WcsCopyN(pState->szRemembered, pState->pszSetting, kFileNameChars);
    // One less than the buffer size, leaving room for the terminating zero: the user can type 255
    // characters.
    SendDlgItemMessageW(hDlg, pState->idName, EM_LIMITTEXT, kFileNameChars - 1, 0);
    SetDlgItemTextW(hDlg, pState->idName, pState->szRemembered);
    if (!pState->fInterval) return;
    // 0 stands for an interval never set and is replaced by the default. This changes the setting
    // itself, so it remains even after Cancel.
    if (Settings.LastInput.iProtoTime == 0)
        Settings.LastInput.iProtoTime = static_cast<int>(kMeasureIntervalDefaultS);
    SetDlgItemInt(hDlg, IDC_MEASURE_INTERVAL, static_cast<UINT>(Settings.LastInput.iProtoTime), FALSE);
    // The up-down is found as the window right after the interval field in z-order, so the dialog
    // template must keep the two next to each other in this order.
    HWND hwndSpin = GetWindow(GetDlgItem(hDlg, IDC_MEASURE_INTERVAL), GW_HWNDNEXT);
    SendMessageW(hwndSpin, UDM_SETBASE, 10, 0);
    SendMessageW(hwndSpin, UDM_SETRANGE32, kMeasureIntervalMinS, kMeasureIntervalMaxS);
    SendMessageW(hwndSpin, UDM_SETPOS32, 0, Settings.LastInput.iProtoTime);
}

void OnIntervalKillFocus(HWND hDlg)
{
    const DWORD dwSeconds =
        MeasureIntervalFromText(FieldText(hDlg, IDC_MEASURE_INTERVAL, kNumberFieldChars).c_str());
    // The value goes through the up-down and is read back, so field and control agree and the
    // field holds plain digits. Text that is no number becomes the default interval.
    HWND hwndSpin = GetWindow(GetDlgItem(hDlg, IDC_MEASURE_INTERVAL), GW_HWNDNEXT);
    SendMessageW(hwndSpin, UDM_SETPOS32, 0, static_cast<LPARAM>(dwSeconds));
    SetFieldNumber(hDlg, IDC_MEASURE_INTERVAL,
                   static_cast<DWORD>(SendMessageW(hwndSpin, UDM_GETPOS32, 0, 0)));
}

void OnIntervalSpin(HWND hDlg, WPARAM wParam, HWND hwndSpin)
{
    // Acts only when the arrow is released; the position is then final and replaces whatever the
    // control itself put into the field.
    if (LOWORD(wParam) != SB_ENDSCROLL) return;
    SetFieldNumber(hDlg, IDC_MEASURE_INTERVAL, static_cast<DWORD>(SendMessageW(hwndSpin, UDM_GETPOS32, 0, 0)));
}

void OnFileSearch(HWND hDlg, const FileDialogState* pState)
{
    wchar_t szName[kBrowseNameChars] = {};
    GetDlgItemTextW(hDlg, pState->idName, szName, kBrowseNameChars);
    const std::wstring title = LoadText(pState->idSearchTitle);
    if (pfnBrowseFile(hDlg, szName, kBrowseNameChars, title.c_str()))
        SetDlgItemTextW(hDlg, pState->idName, szName);
}

void OnFileOk(HWND hDlg, FileDialogState* pState)
{
    // Text that is no number leaves the stored interval as it is, unlike the lose-focus check,
    // which puts in the default.
    if (pState->fInterval) {
        const std::wstring text = FieldText(hDlg, IDC_MEASURE_INTERVAL, kNumberFieldChars);
        DWORD dwSeconds = 0;
        // Enter leaves the field without its lose-focus check: the stored
        // interval keeps to the up-down's range all the same.
        if (ParseDecimalUpTo(text.c_str(), MAXDWORD, &dwSeconds))
            Settings.LastInput.iProtoTime = static_cast<int>(MeasureIntervalFromText(text.c_str()));
    }
    if (pState->fHistory) {
        const DeviceEntry* pEntry = GetDeviceEntry(iCurDevice);
        // The device may have changed while the dialog was open. Without a history function the
        // dialog ends here with result 1, but no name is stored and nothing is requested.
        if (!pEntry || !pEntry->pfnRequestHistory) {
            EndDialog(hDlg, 1);
            return;
        }
        pState->fRequestHistory = true;
    }
    const std::wstring name = FieldText(hDlg, pState->idName, kFileNameChars);
    // The comparison is exact, so a change of case alone counts as a new name. A new name is
    // stored even if the file cannot be opened; the message only informs, and the dialog still
    // closes.
    if (name != pState->szRemembered) {
        WcsCopyN(pState->pszSetting, name.c_str(), kFileNameChars);
        *pState->pfFullShown = FALSE;
        // The writers append to this name much later, from other threads;
        // telling the user now keeps a mistyped name from costing a protocol.
        if (!fCanAppendToFile(name.c_str())) fShowError(hDlg, kIdsCannotOpenFile, name.c_str());
    }
    EndDialog(hDlg, 1);
}

INT_PTR CALLBACK FileDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // Still null during WM_INITDIALOG, which is why that case takes the state from lParam instead.
    FileDialogState* pState = DialogState<FileDialogState>(hDlg);
    switch (uMsg) {
    case WM_INITDIALOG:
        InitModalDialog(hDlg, lParam);
        OnFileInit(hDlg, reinterpret_cast<FileDialogState*>(lParam));
        return TRUE;
    case WM_QUERY_HELP_ID: return pState ? AnswerHelpQuery(hDlg, pState->idDialog) : FALSE;
    case WM_VSCROLL: OnIntervalSpin(hDlg, wParam, reinterpret_cast<HWND>(lParam)); return TRUE;
    case WM_COMMAND:
        if (!pState) return FALSE;
        if (LOWORD(wParam) == IDOK) OnFileOk(hDlg, pState);
        else if (LOWORD(wParam) == IDCANCEL) EndDialog(hDlg, 0);
        else if (LOWORD(wParam) == pState->idSearch) OnFileSearch(hDlg, pState);
        else if (LOWORD(wParam) == IDC_MEASURE_INTERVAL && HIWORD(wParam) == EN_KILLFOCUS && pState->fInterval)
            OnIntervalKillFocus(hDlg);
        return TRUE;
    }
    return FALSE;
}

int RunFileDialog(HWND hwndOwner, FileDialogState* pState)
{
    // Gives the EndDialog value: 1 after OK, 0 after Cancel. If the dialog cannot be created,
    // DialogBoxParamW returns -1 and pState is left as the caller filled it.
    return static_cast<int>(DialogBoxParamW(hResInstance, MAKEINTRESOURCEW(pState->idDialog), hwndOwner,
                                            FileDlgProc, reinterpret_cast<LPARAM>(pState)));
}

// ---- Print description -------------------------------------------------------

struct PrintDescriptionState {
    // The caller's buffer, which must hold kPrintDescriptionChars characters. It is both the
    // initial text and the place for the edited one.
    wchar_t* pszText;
    DWORD dwOpenedMs;   // GetMsClock at opening
};

void OnPrintInit(HWND hDlg, PrintDescriptionState* pState)
{
    InitModalDialog(hDlg, reinterpret_cast<LPARAM>(pState));
    SendDlgItemMessageW(hDlg, IDC_PRINT_DESCRIPTION, EM_LIMITTEXT, kPrintDescriptionChars - 1, 0);
    SetDlgItemTextW(hDlg, IDC_PRINT_DESCRIPTION, pState->pszText);
    EnableWindow(GetDlgItem(hDlg, IDOK), FALSE);
    // The countdown is derived from this time and not from counted ticks, because WM_TIMER
    // messages can come late or be merged.
    pState->dwOpenedMs = GetMsClock();
    SetTimer(hDlg, kPrintTimerId, kPrintTimerMs, nullptr);
}

void OnPrintTimer(HWND hDlg, const PrintDescriptionState* pState)
{
    const int iCountdown = PrintCountdownAt(GetMsClock() - pState->dwOpenedMs);
    SetDlgItemTextW(hDlg, IDOK, PrintCountdownCaption(iCountdown).c_str());
    // At 1 the caption has already changed to OK; now the button is enabled and the timer has
    // nothing left to do.
    if (iCountdown > 1) return;
    EnableWindow(GetDlgItem(hDlg, IDOK), TRUE);
    KillTimer(hDlg, kPrintTimerId);
}

void OnPrintCommand(HWND hDlg, const PrintDescriptionState* pState, WORD idCommand)
{
    // Runs for every command, including the edit field's own notifications, so the caller's buffer
    // follows the text and Cancel does not bring back the old one.
    GetDlgItemTextW(hDlg, IDC_PRINT_DESCRIPTION, pState->pszText, kPrintDescriptionChars);
    // Enter reaches a disabled default button as a command too; the wait
    // before printing would otherwise be skipped.
    if (idCommand == IDOK && !IsWindowEnabled(GetDlgItem(hDlg, IDOK))) return;
    if (idCommand != IDOK && idCommand != IDCANCEL) return;
    // OK and Cancel both end with result 1; Cancel differs only in that it does not wait for the
    // countdown.
    KillTimer(hDlg, kPrintTimerId);
    EndDialog(hDlg, 1);
}

INT_PTR CALLBACK PrintDescriptionDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    const PrintDescriptionState* pState = DialogState<PrintDescriptionState>(hDlg);
    switch (uMsg) {
    case WM_INITDIALOG: OnPrintInit(hDlg, reinterpret_cast<PrintDescriptionState*>(lParam)); return TRUE;
    case WM_QUERY_HELP_ID: return AnswerHelpQuery(hDlg, IDD_PRINT_DESCRIPTION);
    case WM_TIMER:
        if (wParam == kPrintTimerId && pState) OnPrintTimer(hDlg, pState);
        return TRUE;
    case WM_COMMAND:
        if (pState) OnPrintCommand(hDlg, pState, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

}  // namespace

// ---- Pure rules ----------------------------------------------------------------

BOOL fParseBlockBaud(const char* pszText, DWORD* pdwBaud)
{
    // Unlike the cycle field, leading blanks are refused here: the first character must be a
    // digit.
    if (!pszText || *pszText < '0' || *pszText > '9') return FALSE;
    DWORD dwBaud = 0;
    for (const char* p = pszText; *p >= '0' && *p <= '9'; p++) {
        dwBaud = dwBaud * 10 + static_cast<DWORD>(*p - '0');
        // Tested after each digit, so a long row of digits is refused as soon as it passes the
        // maximum instead of growing until it wraps.
        if (dwBaud > kBlockBaudMax) return FALSE;
    }
    // The rate must reach the minimum and be a whole multiple of kBlockBaudStep. *pdwBaud is
    // written only after this test.
    if (dwBaud < kBlockBaudMin || dwBaud % kBlockBaudStep != 0) return FALSE;
    *pdwBaud = dwBaud;
    return TRUE;
}

BOOL fParseCycleInterval(const wchar_t* pszText, DWORD* pdwMs)
{
    return ParseDecimalUpTo(pszText, kCycleTimeMaxMs, pdwMs);
}

// Limits each value by itself, then puts each pair in ascending order. Pulses of 600 and 5 become
// 500 and 10, then 10 and 500. An empty field arrives as 0 and ends at its minimum.
NoiseGenValues LimitNoiseGenValues(const NoiseGenValues& in)
{
    NoiseGenValues v{Clamp(in.dwPeriod1Ms, kNoisePeriodMinMs, kNoisePeriodMaxMs),
                     Clamp(in.dwPeriod2Ms, kNoisePeriodMinMs, kNoisePeriodMaxMs),
                     Clamp(in.dwPulse1Us, kNoisePulseMinUs, kNoisePulseMaxUs),
                     Clamp(in.dwPulse2Us, kNoisePulseMinUs, kNoisePulseMaxUs),
                     Clamp(in.dwCount, kNoiseCountMin, kNoiseCountMax)};
    OrderPair(&v.dwPeriod1Ms, &v.dwPeriod2Ms);
    OrderPair(&v.dwPulse1Us, &v.dwPulse2Us);
    return v;
}

std::vector<std::wstring> ComPortEntries(const BYTE abFlags[], int iCurrentPort, int* piSelect)
{
    std::vector<std::wstring> entries;
    *piSelect = -1;
    // abFlags is indexed by port number and must hold kComPortFlagCount elements. Index 0 is
    // skipped, since 0 means "no port" in the dialog's result.
    for (int iPort = 1; iPort < kComPortFlagCount; iPort++) {
        if (!abFlags[iPort]) continue;
        // Taken before the entry is added, so the current size is exactly the index this port will
        // get. With ports 1, 3 and 4 present and 3 current, the result is 1.
        if (iPort == iCurrentPort) *piSelect = static_cast<int>(entries.size());
        entries.push_back(kszComPrefix + std::to_wstring(iPort));
    }
    // If the current port is absent, the first entry is offered; -1 remains only when there is no
    // port at all.
    if (*piSelect < 0 && !entries.empty()) *piSelect = 0;
    return entries;
}

int ComPortFromEntry(const wchar_t* pszEntry)
{
    // Null or text without the prefix, which is compared with case, gives 0, the same value as no
    // selection.
    if (!pszEntry || wcsncmp(pszEntry, kszComPrefix, kComPrefixChars) != 0) return 0;
    const wchar_t wc = pszEntry[kComPrefixChars];
    return wc >= L'1' && wc <= L'9' ? wc - L'0' : 0;
}

std::vector<std::wstring> LanguageNames(const wchar_t* pszProgramDir)
{
    std::vector<std::wstring> names;
    const std::wstring pattern = std::wstring(pszProgramDir) + kszLanguageDir + L"*" + kszLanguageExt;
    WIN32_FIND_DATAW fd;
    HANDLE hFind = FindFirstFileW(pattern.c_str(), &fd);
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = fd.cFileName;
            const size_t iDot = name.rfind(L'.');
            // Cuts at the last dot only, so a name that contains dots keeps them: a.b.dll becomes
            // a.b.
            if (iDot != std::wstring::npos) name.resize(iDot);
            // Only names the start-up will load as they stand; "English" is
            // the program's own resources whatever a module of that name holds.
            if (name != kszEnglish && fIsSelectableLanguage(pszProgramDir, name.c_str()))
                names.push_back(name);
        } while (FindNextFileW(hFind, &fd));
        FindClose(hFind);
    }
    // Added last and outside the search, so it is offered even when the language folder is missing
    // or empty, and the list is never empty.
    names.push_back(kszEnglish);
    return names;
}

BOOL fIsSelectableLanguage(const wchar_t* pszProgramDir, const wchar_t* pszName)
{
    if (!pszName) return FALSE;
    // Decided before the file test, because English needs no module on disk.
    if (wcscmp(pszName, kszEnglish) == 0) return TRUE;
    if (!IsPlainLanguageName(pszName)) return FALSE;
    const std::wstring path = LanguageModulePath(pszProgramDir, pszName);
    // kModulePathChars counts the terminating zero, so a path of exactly that length is already
    // too long.
    if (path.size() >= static_cast<size_t>(kModulePathChars)) return FALSE;
    const DWORD dwAttr = GetFileAttributesW(path.c_str());
    // The module must exist as a file; a folder whose name ends in .dll does not count.
    return dwAttr != INVALID_FILE_ATTRIBUTES && !(dwAttr & FILE_ATTRIBUTE_DIRECTORY);
}

DWORD MeasureIntervalFromText(const wchar_t* pszText)
{
    DWORD dwSeconds = 0;
    if (!ParseDecimalUpTo(pszText, MAXDWORD, &dwSeconds)) dwSeconds = kMeasureIntervalDefaultS;
    // Only the low 16 bits are used, and the mask comes before the limits: 65537 counts as 1, and
    // 70000 as 4464, which is then held to the allowed range.
    return Clamp(dwSeconds & 0xFFFF, kMeasureIntervalMinS, kMeasureIntervalMaxS);
}

int PrintCountdownAt(DWORD dwElapsedMs)
{
    // The sum is formed in 64 bits, so adding the half second cannot wrap near the end of the
    // DWORD range. 2499 ms give 2 seconds and 2500 ms give 3.
    const int iSeconds = static_cast<int>((static_cast<ULONGLONG>(dwElapsedMs) + kHalfSecondMs) / kMsPerSecond);
    // The start value is shown for the first rounded second, and each further second takes one
    // off. With a start of 5, 2 seconds give 4, 4 seconds give 2, and from 5 on the result stays
    // 1.
    if (iSeconds <= 1) return kPrintCountdownStart;
    if (iSeconds >= kPrintCountdownStart) return 1;
    return kPrintCountdownStart + 1 - iSeconds;
}

std::wstring PrintCountdownCaption(int iCountdown)
{
    return iCountdown > 1 ? std::to_wstring(iCountdown) : std::wstring(L"OK");
}

// Null brings back the standard Windows dialog, so pfnBrowseFile can always be called without a
// test.
void SetBrowseFileFunction(BrowseFileFn pfnBrowse)
{
    pfnBrowseFile = pfnBrowse ? pfnBrowse : CommonOpenDialog;
}

// ---- Dialogs -----------------------------------------------------------------

int ComPortDialog(HWND hwndOwner, int iCurrentPort)
{
    // Returns the chosen port number, 0 for Cancel or no selection, and -1 if the dialog cannot be
    // created.
    return static_cast<int>(DialogBoxParamW(hResInstance, MAKEINTRESOURCEW(IDD_COM_PORT), hwndOwner,
                                            ComPortDlgProc, iCurrentPort));
}

int BlockBaudRateDialog(HWND hwndOwner)
{
    return static_cast<int>(
        DialogBoxParamW(hResInstance, MAKEINTRESOURCEW(IDD_BLOCK_BAUD), hwndOwner, BlockBaudDlgProc, 0));
}

int CycleIntervalDialog(HWND hwndOwner)
{
    return static_cast<int>(
        DialogBoxParamW(hResInstance, MAKEINTRESOURCEW(IDD_CYCLE_INTERVAL), hwndOwner, CycleDlgProc, 0));
}

int LanguageDialog(HWND hwndOwner)
{
    return static_cast<int>(
        DialogBoxParamW(hResInstance, MAKEINTRESOURCEW(IDD_LANGUAGE), hwndOwner, LanguageDlgProc, 0));
}

void NoiseGeneratorDialog(HWND hwndOwner)
{
    // Only one instance at a time: a call while the dialog is open leaves that one as it is. If
    // creation fails the handle stays null, and the next call tries again.
    if (hwndNoiseGen) return;
    hwndNoiseGen = CreateDialogParamW(hResInstance, MAKEINTRESOURCEW(IDD_NOISE_GENERATOR), hwndOwner,
                                      NoiseDlgProc, 0);
}

void CloseNoiseGeneratorDialog()
{
    // Sent, not posted, and by way of IDCANCEL: when this returns, the timer is stopped, the
    // window destroyed and the handle cleared.
    if (hwndNoiseGen) SendMessageW(hwndNoiseGen, WM_COMMAND, IDCANCEL, 0);
}

BOOL IsNoiseGeneratorDialogOpen() { return hwndNoiseGen != nullptr; }

HWND GetNoiseGeneratorDialogWindow() { return hwndNoiseGen; }

int AboutDialog(HWND hwndOwner)
{
    return static_cast<int>(
        DialogBoxParamW(hResInstance, MAKEINTRESOURCEW(IDD_ABOUT), hwndOwner, AboutDlgProc, 0));
}

int MeasureProtocolFileDialog(HWND hwndOwner)
{
    // The first flag turns on the interval field, which this dialog alone has. The array in
    // Settings is passed by address, so OK writes into it directly.
    FileDialogState state{IDD_MEASURE_FILE, IDC_MEASURE_FILE, IDC_MEASURE_SEARCH, kIdsProtocolFileTitle,
                          Settings.LastInput.szProtoFile, &fMeasureFullShown, true, false, {}, false};
    return RunFileDialog(hwndOwner, &state);
}

int ProtocolFileDialog(HWND hwndOwner)
{
    FileDialogState state{IDD_PROTOCOL_FILE, IDC_FILE_NAME, IDC_FILE_SEARCH, kIdsProtocolFileTitle,
                          Settings.ProtView.szFile, &fProtFullShown, false, false, {}, false};
    return RunFileDialog(hwndOwner, &state);
}

int HistoryFileDialog(HWND hwndOwner)
{
    const DeviceEntry* pEntry = GetDeviceEntry(iCurDevice);
    // Without a history function in the device there is nothing to ask for, and the dialog does
    // not open.
    if (!pEntry || !pEntry->pfnRequestHistory) return 0;
    // The history file reports its size with the measurement file's notice.
    FileDialogState state{IDD_HISTORY_FILE, IDC_FILE_NAME, IDC_FILE_SEARCH, kIdsHistoryFileTitle,
                          Settings.ProtView.szHistFile, &fMeasureFullShown, false, true, {}, false};
    const int iResult = RunFileDialog(hwndOwner, &state);
    if (state.fRequestHistory) {
        // The entry is fetched again because messages kept running during the modal dialog and the
        // selected device may have changed. The request comes after the dialog has closed and the
        // new file name is stored.
        pEntry = GetDeviceEntry(iCurDevice);
        if (pEntry && pEntry->pfnRequestHistory) pEntry->pfnRequestHistory();
    }
    return iResult;
}

int PrintDescriptionDialog(HWND hwndOwner, wchar_t* pszText)
{
    if (!pszText) return 0;
    // The opening time is only a placeholder here; OnPrintInit sets it once the dialog exists, so
    // loading the dialog does not shorten the wait.
    PrintDescriptionState state{pszText, 0};
    return static_cast<int>(DialogBoxParamW(hResInstance, MAKEINTRESOURCEW(IDD_PRINT_DESCRIPTION), hwndOwner,
                                            PrintDescriptionDlgProc, reinterpret_cast<LPARAM>(&state)));
}
