// Start-up and shut-down: version and command line, the adapter probe,
// the language module, the window classes, the program's threads and the
// order in which the exit ends them.
#include "app/startup.h"

#include <commctrl.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "core/app.h"
#include "core/devices.h"
#include "core/errors.h"
#include "app/commands.h"
#include "app/frame.h"
#include "core/msgbox.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "core/serial.h"
#include "core/settings.h"
#include "core/textutil.h"
#include "core/trace.h"
#include "core/uiwait.h"
#include "nusblib/NUSBLib.h"
#include "resources/resource.h"
#include "resources/string_ids.h"
#include "ui/ui.h"
#include "ui/views.h"

// Brings the program up and takes it down again. RegisterClasses has to run before InitInstance,
// which creates the frame from the registered class, after probing for the adapter and reading the
// command line. fInitKDS then sets up the parameter base, the device and the worker threads, and
// ExitInstance stops the threads before it releases what they may work on. The results are kept in
// Program and Settings, and the critical section csLineTiming lives from InitInstance to the end
// of ExitInstance. Apart from that, the trace log is opened here and a failure is explained to the
// user.
static const char kTraceSource[] = "KDS2002";

namespace {
const DWORD kPlatformWin95 = 1;   // VER_PLATFORM_WIN32_WINDOWS
const DWORD kPlatformNT = 2;      // VER_PLATFORM_WIN32_NT
const DWORD kMinor98 = 10;
const DWORD kMinorMe = 90;
const int kMinFrameWidth = 300;
const int kMinFrameHeight = 200;
const DWORD kFirstMdiChildId = 0xFF00;
const int kMdiClientId = 1;
const DWORD kSettleMs = 50;          // lets the new windows finish their first layout
const DWORD kWorkerStopStepMs = 10;
const int kWorkerStopSteps = 100;
const DWORD kAfterWorkerStopMs = 100;
const int kVersionBlockChars = 64;
const int kLanguagePathChars = kProgramDirChars + 64;
const char kTokenSeparators[] = " \t,;";

void QueryVersionString(const void* pBlock, const wchar_t* pszBlockPath, const wchar_t* pszItem,
                        wchar_t* pszOut, int cchOut)
{
    // Emptied first, so a missing entry yields an empty text.
    pszOut[0] = 0;
    wchar_t szQuery[kVersionBlockChars + 32];
    swprintf(szQuery, sizeof szQuery / sizeof szQuery[0], L"%ls%ls", pszBlockPath, pszItem);
    wchar_t* pValue = nullptr;
    UINT cchValue = 0;
    if (!VerQueryValueW(pBlock, szQuery, reinterpret_cast<void**>(&pValue), &cchValue) || !pValue) return;
    // The value found lies inside the version block, which ReadVersionInfo frees, so it has to be
    // copied out.
    WcsCopyN(pszOut, pValue, cchOut);
}

// Handles one word of the command line: a number with a leading 0 is the cycle time, "reset"
// resets the settings and "com1" to "com9" choose a port. The comparisons are case-sensitive, and
// a word that fits none has no effect.
void ApplyToken(char* pszToken)
{
    const char* pRest = pszToken;
    if (pszToken[0] == '0') {
        DWORD dwValue = 0;
        // The parser gets pRest by address, so the word tests further down start from where it
        // left the pointer.
        if (ParseFixedPoint(&pRest, &dwValue, 0)) {
            LONG lValue = static_cast<LONG>(dwValue);
            // Numbers above 2147483647 turn negative in the signed value and end up as 0; smaller
            // ones beyond the limit are cut to kCycleTimeMaxMs.
            if (lValue < 0) lValue = 0;
            if (lValue > static_cast<LONG>(kCycleTimeMaxMs)) lValue = kCycleTimeMaxMs;
            Program.dwCycleTime = static_cast<DWORD>(lValue);
        }
    }
    if (strcmp(pRest, "reset") == 0) ResetSettings();
    // The end of the text must follow the digit at once: "com3" selects port 3, while "com0" and
    // "com10" are ignored.
    if (strncmp(pRest, "com", 3) == 0 && pRest[3] >= '1' && pRest[3] <= '9' && pRest[4] == 0) {
        Program.fComFromCmdLine = TRUE;
        Settings.Setting.iComPort = pRest[3] - '0';
    }
}

int ClampAtLeast(int iValue, int iMinimum) { return iValue <= iMinimum ? iMinimum : iValue; }

// Needs the frame window and its window submenu, in which the MDI client lists the open children.
// It is created with zero size and gets its place from LayoutFrame.
void CreateMdiClient(HINSTANCE hInstance)
{
    // Windows numbers the children upwards from this id, so command ids must stay below it.
    CLIENTCREATESTRUCT ccs = {Program.hMenuFrameWindow, kFirstMdiChildId};
    Program.hwndMDIClient = CreateWindowExW(0, L"MDICLIENT", nullptr, WS_CHILD | WS_CLIPCHILDREN | WS_VISIBLE,
                                            0, 0, 0, 0, Program.hwndFrame,
                                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kMdiClientId)),
                                            hInstance, &ccs);
    if (!Program.hwndMDIClient) return;
    // The former procedure is kept because MdiClientWndProc hands it everything but painting.
    Program.pfnOldMdiClientProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(Program.hwndMDIClient, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(MdiClientWndProc)));
    LONG_PTR lExStyle = GetWindowLongPtrW(Program.hwndMDIClient, GWL_EXSTYLE);
    SetWindowLongPtrW(Program.hwndMDIClient, GWL_EXSTYLE, lExStyle | WS_EX_CLIENTEDGE);
    // A changed border style takes effect only after SWP_FRAMECHANGED makes Windows work out the
    // frame again; position, size and order stay as they are.
    SetWindowPos(Program.hwndMDIClient, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
}

// Expects fBigJobExit to be set already. It waits up to 100 steps of 10 ms, one second in all, for
// the worker to report that it is done, and ends it by force after that. With no thread it returns
// at once.
void StopBigJobThread()
{
    if (!Program.hBigJobThread) return;
    // The worker may be sending to this thread (a please-wait notice) while
    // it is asked to stop: the wait serves sent messages.
    if (!UiWaitForFlag(&fBigJobDone, kWorkerStopSteps * kWorkerStopStepMs, kWorkerStopStepMs))
        TerminateThread(Program.hBigJobThread, 0);
    CloseHandle(Program.hBigJobThread);
    Program.hBigJobThread = nullptr;
}
}  // namespace

// Works on numbers alone, without asking the system. Platform 1 with version 4.10 gives WINKIND_98
// and platform 2 with 5.1 gives WINKIND_XP; later NT versions such as 5.2 or 6.0 give
// WINKIND_OTHER.
DWORD ClassifyWinVersion(DWORD dwPlatformId, DWORD dwMajor, DWORD dwMinor)
{
    if (dwPlatformId == kPlatformWin95 && dwMajor > 3) {
        if (dwMinor == 0) return WINKIND_95;
        if (dwMinor == kMinor98) return WINKIND_98;
        if (dwMinor == kMinorMe) return WINKIND_ME;
        return WINKIND_OTHER;
    }
    if (dwPlatformId == kPlatformNT) {
        if (dwMajor <= 4) return WINKIND_NT4;
        if (dwMajor == 5 && dwMinor == 0) return WINKIND_2000;
        if (dwMajor == 5 && dwMinor == 1) return WINKIND_XP;
    }
    return WINKIND_OTHER;
}

DWORD GetWinVersion()
{
    OSVERSIONINFOEXW osvi = {};
    osvi.dwOSVersionInfoSize = sizeof osvi;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&osvi))) {
        // Systems that do not know the extended structure refuse its size, so the call is repeated
        // with the shorter one. The three fields used below are part of both.
        osvi.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
        if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&osvi))) {
            // With both calls failed the user sees the system's error and the caller gets 0.
            ShowLastErrorBox(nullptr);
            return 0;
        }
    }
#pragma GCC diagnostic pop
    return ClassifyWinVersion(osvi.dwPlatformId, osvi.dwMajorVersion, osvi.dwMinorVersion);
}

void ReadVersionInfo()
{
    // The three arrays belong together by index: target, its size and the name of the entry. A new
    // entry has to be added to all of them at the same place.
    wchar_t* const apszOut[] = {Program.szProductName, Program.szLegalCopyright, Program.szCompanyName,
                                Program.szProductVersion, Program.szComments, Program.szSpecialBuild};
    const int acchOut[] = {kVersionTextChars, kVersionTextChars, kVersionTextChars,
                           kProductVersionChars, kVersionTextChars, kSpecialBuildChars};
    const wchar_t* const apszItem[] = {L"ProductName", L"LegalCopyright", L"CompanyName",
                                       L"ProductVersion", L"Comments", L"SpecialBuild"};
    // Done before anything can fail, so every early return leaves empty texts.
    for (wchar_t* psz : apszOut) psz[0] = 0;
    DWORD dwHandle = 0;
    DWORD cbInfo = GetFileVersionInfoSizeW(Program.szModulePath, &dwHandle);
    if (!cbInfo) return;
    void* pBlock = HeapAlloc(GetProcessHeap(), 0, cbInfo);
    if (!pBlock) return;
    wchar_t szBlockPath[kVersionBlockChars];
    if (GetFileVersionInfoW(Program.szModulePath, 0, cbInfo, pBlock) &&
        LoadStringW(Program.hResInstance, IDS_VERSION_BLOCK, szBlockPath, kVersionBlockChars)) {
        for (size_t i = 0; i < sizeof apszOut / sizeof apszOut[0]; i++)
            QueryVersionString(pBlock, szBlockPath, apszItem[i], apszOut[i], acchOut[i]);
    }
    HeapFree(GetProcessHeap(), 0, pBlock);
}

void ApplyCommandLine(const char* pszCommandLine)
{
    char szLine[kCommandLineBytes];
    // strtok_s writes into the text it splits, so it works on a copy. A null command line counts
    // as empty, and text beyond the buffer is cut off.
    StrCopyN(szLine, pszCommandLine ? pszCommandLine : "", kCommandLineBytes);
    Program.fComFromCmdLine = FALSE;
    // Held over the whole parse, since a token may change the cycle time.
    EnterCriticalSection(&csLineTiming);
    char* pszContext = nullptr;
    for (char* pszToken = strtok_s(szLine, kTokenSeparators, &pszContext); pszToken;
         pszToken = strtok_s(nullptr, kTokenSeparators, &pszContext)) {
        ApplyToken(pszToken);
    }
    // A port named on the command line wins over an adapter that was found, which is why
    // ProbeUsbAdapter has to run first; afterwards it would set the flag again.
    if (Program.fComFromCmdLine) Program.fUsbAdapter = FALSE;
    LeaveCriticalSection(&csLineTiming);
}

// The loop counts in Program.iUsbAdapter itself, so the index of the first adapter present stays
// there. When none answers, the index ends at NUSB_MAX_INDEX, the flag is FALSE and the serial
// number keeps its former value.
void ProbeUsbAdapter()
{
    for (Program.iUsbAdapter = 0; Program.iUsbAdapter < NUSB_MAX_INDEX; Program.iUsbAdapter++) {
        DWORD dwSerial = 0;
        Program.fUsbAdapter = _NUSB_Present(Program.iUsbAdapter, nullptr, &dwSerial, nullptr, nullptr) != 0;
        if (Program.fUsbAdapter) {
            Program.dwAdapterSerial = dwSerial;
            break;
        }
    }
}

// Turns stored edges into a position and size that fit the screen. On a screen 1920 wide, edges
// 1800 and 2600 give a width of 800, and the left edge moves to 1120. All-zero edges give the
// minimum of 300 by 200 at the top left corner.
FrameBounds ClampFrameRect(int iLeft, int iTop, int iRight, int iBottom, int cxScreen, int cyScreen)
{
    FrameBounds r = {iLeft, iTop, iRight - iLeft, iBottom - iTop};
    if (r.cx >= cxScreen) r.cx = cxScreen;
    if (r.cy >= cyScreen) r.cy = cyScreen;
    // Comes after the limit to the screen, so on a very small screen the minimum can exceed it;
    // the last two steps deal with that.
    r.cx = ClampAtLeast(r.cx, kMinFrameWidth);
    r.cy = ClampAtLeast(r.cy, kMinFrameHeight);
    if (r.x <= 0) r.x = 0;
    if (r.y <= 0) r.y = 0;
    if (r.x + r.cx > cxScreen) r.x = cxScreen - r.cx;
    if (r.y + r.cy > cyScreen) r.y = cyScreen - r.cy;
    // Reached only when the minimum is wider than the screen. At 280 wide, the width is raised to
    // 300 and the left edge becomes -20; adding it brings the width back to 280 at 0.
    if (r.x < 0) {
        r.cx += r.x;
        r.x = 0;
    }
    if (r.y < 0) {
        r.cy += r.y;
        r.y = 0;
    }
    return r;
}

// Returns null when no language module is to be used or none could be loaded: for English, for a
// name that is not plain, for a path that is too long and for a missing library.
HMODULE LoadLanguageModule()
{
    const wchar_t* pszLanguage = Settings.Setting.szLanguage;
    // The name becomes part of a file path, so it is checked before the path is built.
    if (wcscmp(pszLanguage, L"English") == 0 || !IsPlainLanguageName(pszLanguage)) return nullptr;
    wchar_t szPath[kLanguagePathChars];
    int cch = swprintf(szPath, kLanguagePathChars, L"%ls\\language\\%ls.dll", Program.szProgramDir, pszLanguage);
    // swprintf reports a text that does not fit with a negative value, and a cut path must not be
    // loaded.
    if (cch <= 0 || cch >= kLanguagePathChars) return nullptr;
    // Resource-only: nothing of a language module ever runs.
    return LoadLibraryExW(szPath, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
}

// Japanese text needs a font that has its characters, so both print fonts are replaced, whatever
// the settings held. Other languages keep theirs.
void ApplyLanguageFonts()
{
    if (wcscmp(Settings.Setting.szLanguage, L"Japanese") != 0) return;
    WcsCopyN(Settings.Print.szFontProp, L"Arial Unicode MS", kSettingPathChars);
    WcsCopyN(Settings.Print.szFontMono, L"Arial Unicode MS", kSettingPathChars);
}

BOOL RegisterClasses(HINSTANCE hResources)
{
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = FrameWndProc;
    // The class belongs to the program and not to hResources, because the window procedure is in
    // the program while a language module holds resources only.
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hIcon = LoadIconW(hResources, MAKEINTRESOURCEW(IDI_KDS));
    wc.hIconSm = wc.hIcon;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    wc.lpszClassName = L"KDSMdiFrame";
    // A class registered earlier counts as success, so a second call does not fail here.
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return FALSE;
    HINSTANCE hInstance = GetModuleHandleW(nullptr);
    SetViewContextMenu(ShowContextMenu);
    for (size_t i = 0; i < ViewTable.cRows; i++) {
        BOOL (*pfnRegister)(HINSTANCE) = ViewTable.pRows[i].pfnRegisterClass;
        // A view without a registration function is passed over, but the first one that fails ends
        // the start.
        if (pfnRegister && !pfnRegister(hInstance)) return FALSE;
    }
    // The controls the views and dialogs are built of.
    BOOL (*const apfnRegisterControl[])(HINSTANCE) = {
        RegisterTrendGraphClass, RegisterTerminalClass, RegisterHexEditClasses, RegisterColorSampleClass,
    };
    for (auto pfn : apfnRegisterControl) {
        if (!pfn(hInstance)) return FALSE;
    }
    Sleep(kSettleMs);
    return TRUE;
}

// The order matters throughout: the critical section before the command line that enters it, the
// menus before the frame and MDI client that use them, and the version texts before the frame that
// takes its title from them. Only a missing frame window is reported as failure.
BOOL InitInstance(HINSTANCE hInstance, int nShowCmd, const char* pszCommandLine)
{
    (void)nShowCmd;  // the frame always opens in its normal state
    Program.hResInstance = hInstance;
    InitializeCriticalSection(&csLineTiming);
    ProbeUsbAdapter();
    ApplyCommandLine(pszCommandLine);

    Program.hMenuFrame = LoadMenuW(Program.hResInstance, MAKEINTRESOURCEW(IDR_MENU_FRAME));
    Program.hMenuProtocol = LoadMenuW(Program.hResInstance, MAKEINTRESOURCEW(IDR_MENU_PROTOCOL));
    Program.hMenuTrend = LoadMenuW(Program.hResInstance, MAKEINTRESOURCEW(IDR_MENU_TREND));
    // Submenus are found by position, so moving the window menu in a menu resource means changing
    // its WINDOW_POPUP_POS constant too.
    Program.hMenuFrameWindow = GetSubMenu(Program.hMenuFrame, WINDOW_POPUP_POS_FRAME);
    Program.hMenuProtocolWindow = GetSubMenu(Program.hMenuProtocol, WINDOW_POPUP_POS_PROTOCOL);
    Program.hMenuTrendWindow = GetSubMenu(Program.hMenuTrend, WINDOW_POPUP_POS_TREND);

    FrameBounds r = ClampFrameRect(Settings.Window.iLeft, Settings.Window.iTop, Settings.Window.iRight,
                                 Settings.Window.iBottom, GetSystemMetrics(SM_CXSCREEN),
                                 GetSystemMetrics(SM_CYSCREEN));
    ReadVersionInfo();
    HINSTANCE hProgram = GetModuleHandleW(nullptr);
    Program.hwndFrame = CreateWindowExW(0, L"KDSMdiFrame", Program.szProductName, WS_OVERLAPPEDWINDOW, r.x, r.y,
                                        r.cx, r.cy, nullptr, Program.hMenuFrame, hProgram, nullptr);
    if (!Program.hwndFrame) return FALSE;
    ShowWindow(Program.hwndFrame, SW_SHOWNORMAL);
    UpdateWindow(Program.hwndFrame);
    CreateMdiClient(hProgram);
    Sleep(kSettleMs);
    return TRUE;
}

BOOL fInitKDS()
{
    ComResetPortTable();
    InitParBase();
    InitSelectedDevice();
    StartDatasetThread();
    StartMeasureProtocolThread();
    // Both flags are cleared before the thread exists; a leftover exit request could end it at
    // once, and a leftover done flag would cut short the wait in StopBigJobThread.
    fBigJobExit = FALSE;
    fBigJobDone = FALSE;
    DWORD dwThreadId = 0;
    // If this fails the handle is null, and StopBigJobThread has nothing to do at the exit.
    Program.hBigJobThread = CreateThread(nullptr, 0, BigJobThread, nullptr, 0, &dwThreadId);
    TRACE_FORMAT(kTraceSource, "fInitKDS - BigJob Thread ID: %u", static_cast<unsigned>(dwThreadId));
    return TRUE;
}

void ExitInstance()
{
    // Raised before the settings are saved, so the worker can already wind up during that time and
    // the wait below gets shorter.
    fBigJobExit = TRUE;
    SaveSettings();
    StopBigJobThread();
    Sleep(kAfterWorkerStopMs);
    StopMeasureProtocolThread();
    StopDatasetThread();
    // The device and the parameter base go only after the three threads have been stopped, as a
    // thread still at work could otherwise reach for data that is gone.
    ExitCurrentDevice();
    ExitParBase();
    CloseProtocolFile();
    DeleteCriticalSection(&csLineTiming);
}

// A relative name, so the log goes to the current directory of the process.
const char kTraceLogFile[] = "log.txt";

namespace {
const wchar_t kTraceLogFailureCaption[] = L"Error";
const wchar_t kTraceLogFailureText[] = L"The trace log cannot be created:";
const DWORD kTraceLogPathChars = MAX_PATH;
}  // namespace

void ShowTraceLogFailure(const char* pszPath, DWORD dwError)
{
    // Without it the process would end with -1 and no word of what went wrong.
    char szFullPath[kTraceLogPathChars];
    // The result is 0 on failure and the needed size when the buffer is too small; in both cases
    // the name is shown as it was passed in.
    const DWORD cchFull = GetFullPathNameA(pszPath, kTraceLogPathChars, szFullPath, nullptr);
    const char* pszShown = cchFull > 0 && cchFull < kTraceLogPathChars ? szFullPath : pszPath;
    wchar_t szPath[kTraceLogPathChars];
    // If the conversion fails the box still appears, just with an empty line for the path.
    if (!MultiByteToWideChar(CP_ACP, 0, pszShown, -1, szPath, kTraceLogPathChars)) szPath[0] = 0;

    wchar_t* pszSystem = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER Windows allocates the text and writes its address
    // through the pointer, hence the cast; LocalFree releases it once it is copied. Inserts are
    // ignored because no arguments are passed for them.
    DWORD cchSystem = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                         | FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, dwError, 0, reinterpret_cast<wchar_t*>(&pszSystem), 0, nullptr);
    std::wstring reason = cchSystem && pszSystem ? std::wstring(pszSystem, cchSystem) : std::wstring();
    if (pszSystem) LocalFree(pszSystem);
    // System messages end with a line break, which would leave a gap at the bottom of the box.
    while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' || reason.back() == L' '))
        reason.pop_back();
    // Without a system text the number at least tells what failed.
    if (reason.empty()) reason = L"Error " + std::to_wstring(dwError);

    const std::wstring text = std::wstring(kTraceLogFailureText) + L"\n" + szPath + L"\n\n" + reason;
    // Has no owner window, so it does not depend on the frame being there.
    KdsMessageBox(nullptr, text.c_str(), kTraceLogFailureCaption, MB_OK | MB_ICONERROR, 0, 0);
}

BOOL OpenTraceLogOrExplain()
{
    unsigned long dwError = 0;
    // The error number is handed out by the call itself, so nothing done in between can overwrite
    // it before it is shown.
    if (TraceOpenLog(kTraceLogFile, &dwError)) return TRUE;
    ShowTraceLogFailure(kTraceLogFile, dwError);
    return FALSE;
}
