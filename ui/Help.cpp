// Help: the Help menu's commands, F1 in dialogs, menus and message boxes,
// help for the focused window and the context-help mode, all shown by the
// platform's compiled-help viewer from the help file of the language.
#include "ui/help.h"

#include <htmlhelp.h>

#include <cstdio>
#include <cwchar>

#include "core/app.h"
#include "core/errors.h"
#include "core/frame.h"
#include "ui/modeless.h"
#include "core/settings.h"
#include "core/textutil.h"
#include "core/winutil.h"
#include "resources/resource.h"
#include "resources/string_ids.h"
#include "ui/ui.h"

namespace {

const int kHelpPathChars = MAX_PATH + kSettingPathChars;
const wchar_t kDefaultLanguage[] = L"English";
const WORD kMenuClosedFlags = 0xFFFF;
const WORD kSysMenuFirst = 0xF000;
const WORD kSysMenuLast = 0xF1EF;
const WORD kSysMenuOtherFirst = 0xFF00;
const DWORD kSysCommandStep = 16;
const WPARAM kSysCommandMask = 0xFFF0;
const LPARAM kKeyRepeatBit = 1 << 30;
const UINT kNonClientMouseFirst = 0xA0;
const UINT kNonClientMouseLast = 0xA9;
const UINT kClientMouseLast = 0x20A;
const UINT kKeyFirst = 0x100;
const UINT kKeyLast = 0x108;
const UINT kSysKeyFirst = 0x104;
const UINT kSysKeyLast = 0x107;

// The system commands the help mode explains (after masking the low bits).
const WPARAM aHelpSysCommands[] = {SC_SIZE,     SC_MOVE,      SC_MINIMIZE, SC_MAXIMIZE, SC_NEXTWINDOW,
                                   SC_PREVWINDOW, SC_CLOSE,   SC_RESTORE,  SC_TASKLIST};

// ContextHelpMode goes from inactive to entering and posts the command again; its second run makes
// the mode active and starts the loop. A test for "not inactive" therefore covers entering too.
enum HelpModeState : BYTE { HELPMODE_INACTIVE = 0, HELPMODE_ACTIVE = 1, HELPMODE_ENTERING = 2 };

// User-interface thread only.
struct HelpState {
    // Rebuilt from the language setting by RefreshHelpFile before searches, numbered topics and
    // Help commands, so a language change takes effect without a restart.
    wchar_t szHelpFile[kHelpPathChars];
    HWND hwndHelpOwner;
    HHOOK hHelpHook;
    HCURSOR hcurArrow;
    HCURSOR hcurHelp;
    BYTE iHelpMode;
    DWORD iLastMenuId;
};
HelpState Help = {};

typedef HWND(WINAPI* HtmlHelpProc)(HWND, LPCWSTR, UINT, DWORD_PTR);

HWND CallHtmlHelp(HWND hwndCaller, const wchar_t* pszFile, UINT uCommand, DWORD_PTR dwData)
{
    // The library is loaded at the first help request and stays loaded because the pointer into it
    // is kept. A failed load or lookup leaves the pointer null: this request returns null and the
    // next one tries again.
    static HtmlHelpProc pfnHtmlHelp = nullptr;
    if (!pfnHtmlHelp) {
        HMODULE hModule = LoadLibraryW(L"hhctrl.ocx");
        // Through a generic function pointer: the exported type is not the
        // viewer's, and a direct cast draws the cast-function-type warning.
        if (hModule)
            pfnHtmlHelp = reinterpret_cast<HtmlHelpProc>(
                reinterpret_cast<void (*)()>(GetProcAddress(hModule, "HtmlHelpW")));
    }
    return pfnHtmlHelp ? pfnHtmlHelp(hwndCaller, pszFile, uCommand, dwData) : nullptr;
}

HelpViewerFn pfnHelpViewer = CallHtmlHelp;

void RefreshHelpFile()
{
    BuildHelpFilePath(Help.szHelpFile, kHelpPathChars, Program.szProgramDir, Settings.Setting.szLanguage);
}

// The viewer is called only for a file that is there; without it the user
// is told which file was looked for (the viewer itself would say nothing).
void ShowHelp(HWND hwndCaller, const wchar_t* pszFile, UINT uCommand, DWORD_PTR dwData)
{
    if (GetFileAttributesW(pszFile) == INVALID_FILE_ATTRIBUTES) {
        wchar_t szFull[kHelpPathChars] = L"";
        if (!GetFullPathNameW(pszFile, kHelpPathChars, szFull, nullptr)) WcsCopyN(szFull, pszFile, kHelpPathChars);
        MessageBoxByIdWithArg(Help.hwndHelpOwner ? Help.hwndHelpOwner : hwndCaller, IDS_ERROR_CAPTION,
                              IDS_CANNOT_OPEN_FILE, szFull, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    pfnHelpViewer(hwndCaller, pszFile, uCommand, dwData);
}

void ShowDefaultTopic(HWND hwndFrame) { ShowHelp(hwndFrame, Help.szHelpFile, HH_DISPLAY_TOPIC, 0); }

// HH_DISPLAY_SEARCH reads a query record; a null one is refused (or read
// through) by the viewer.
void ShowSearch()
{
    RefreshHelpFile();
    HH_FTS_QUERY query = {};
    query.cbStruct = sizeof query;
    query.fUniCodeStrings = TRUE;
    query.pszSearchQuery = L"";
    ShowHelp(Help.hwndHelpOwner, Help.szHelpFile, HH_DISPLAY_SEARCH, reinterpret_cast<DWORD_PTR>(&query));
}

bool IsMouseMessage(UINT uMsg)
{
    return (uMsg >= WM_MOUSEFIRST && uMsg <= kClientMouseLast) ||
           (uMsg >= kNonClientMouseFirst && uMsg <= kNonClientMouseLast);
}

// True for the frame, its children and windows that share its root owner, such as dialogs it owns.
// A null window or one of another thread is ruled out first.
bool IsOwnWindow(HWND hwndFrame, HWND hwnd)
{
    if (!hwnd || GetWindowThreadProcessId(hwnd, nullptr) != GetCurrentThreadId()) return false;
    return GetAncestor(hwnd, GA_ROOTOWNER) == GetAncestor(hwndFrame, GA_ROOTOWNER);
}

// Chooses cursor and capture by the window under the pointer. Over the program's own windows the
// frame takes the capture, so mouse messages are addressed to the frame; this is why the click
// code looks up the window again from the screen position.
void SetHelpCursor(HWND hwndFrame)
{
    POINT pt = {};
    GetCursorPos(&pt);
    HWND hwnd = WindowFromPoint(pt);
    if (!GetActiveWindow() || !hwnd || hwnd == GetDesktopWindow()) {
        SetCursor(Help.hcurArrow);
        ReleaseCapture();
        return;
    }
    if (!IsOwnWindow(hwndFrame, hwnd)) {
        ReleaseCapture();
        return;
    }
    SetCapture(hwndFrame);
    SetCursor(Help.hcurHelp);
}

// Takes a message that was only looked at out of the queue. The filter on its window and number
// keeps a different waiting message from being taken in its place.
void RemoveMessage(const MSG& msg, MSG* pTaken)
{
    PeekMessageW(pTaken, msg.hwnd, msg.message, msg.message, PM_REMOVE);
}

void DropMouseMessages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_MOUSEFIRST, kClientMouseLast, PM_REMOVE)) {
    }
    while (PeekMessageW(&msg, nullptr, kNonClientMouseFirst, kNonClientMouseLast, PM_REMOVE)) {
    }
}

// A left-button press in help mode: FALSE when it ends the mode with
// *plContext; the menu and the system menu open as usual.
BOOL OnHelpModeClick(HWND hwndFrame, const MSG& msg, HWND hwndUnder, LONG* plContext)
{
    // The screen position in msg.pt is used because under capture lParam holds client coordinates
    // of the frame, not of the window that is hit.
    const LRESULT lHit = SendMessageW(hwndUnder, WM_NCHITTEST, 0, MAKELPARAM(msg.pt.x, msg.pt.y));
    MSG taken;
    if (lHit == HTMENU || lHit == HTSYSMENU) {
        ReleaseCapture();
        // A waiting non-client press can be dispatched as it is. Under capture the press arrives
        // as a client message instead, so it is removed and sent on as WM_NCLBUTTONDOWN with the
        // hit code.
        if (PeekMessageW(&taken, nullptr, WM_NCLBUTTONDOWN, WM_NCLBUTTONDOWN, PM_REMOVE))
            DispatchMessageW(&taken);
        else {
            RemoveMessage(msg, &taken);
            SendMessageW(hwndUnder, WM_NCLBUTTONDOWN, static_cast<WPARAM>(lHit), MAKELPARAM(msg.pt.x, msg.pt.y));
        }
        // The mode goes on after the menu, so cursor and capture are set again. A chosen item
        // arrives as WM_COMMAND, and OnHelpCommand then ends the mode.
        SetHelpCursor(hwndFrame);
        return TRUE;
    }
    *plContext = lHit == HTCLIENT ? ClientAreaHelpContext(hwndUnder, msg.pt) : HitTestHelpContext(lHit);
    RemoveMessage(msg, &taken);
    return FALSE;
}

// Decides by the window under the pointer: input over another thread's window is dropped, a window
// of this thread with another root owner works normally, and in the program's own windows only a
// left press counts.
BOOL OnHelpModeMouse(HWND hwndFrame, const MSG& msg, LONG* plContext)
{
    HWND hwndUnder = WindowFromPoint(msg.pt);
    MSG taken;
    if (!hwndUnder || GetWindowThreadProcessId(hwndUnder, nullptr) != GetCurrentThreadId()) {
        RemoveMessage(msg, &taken);
        return TRUE;
    }
    if (!IsOwnWindow(hwndFrame, hwndUnder)) {
        RemoveMessage(msg, &taken);
        DispatchMessageW(&taken);
        return TRUE;
    }
    if (msg.message != WM_LBUTTONDOWN && msg.message != WM_NCLBUTTONDOWN) {
        RemoveMessage(msg, &taken);
        return TRUE;
    }
    return OnHelpModeClick(hwndFrame, msg, hwndUnder, plContext);
}

void OnHelpModeKey(HWND hwndFrame, const MSG& msg)
{
    // The capture is given up and older mouse input dropped before the key is handled, since the
    // key may open a menu. SetHelpCursor sets the capture again at the end.
    ReleaseCapture();
    DropMouseMessages();
    MSG taken;
    RemoveMessage(msg, &taken);
    // Modeless dialogs see the key first. After that only system keys and WM_SYSCOMMAND are
    // dispatched: a plain letter is translated, its WM_CHAR (0x102) comes back through this method
    // and is dropped as well.
    if (!PreTranslateDialogs(&taken)) {
        TranslateMessage(&taken);
        if (taken.message == WM_SYSCOMMAND || (taken.message >= kSysKeyFirst && taken.message <= kSysKeyLast))
            DispatchMessageW(&taken);
    }
    SetHelpCursor(hwndFrame);
}

// One waiting message in help mode (looked at, not yet taken): FALSE when
// it ends the mode, with the context to show in *plContext (0: none).
BOOL HandleHelpModeMessage(HWND hwndFrame, const MSG& msg, LONG* plContext)
{
    MSG taken;
    if (msg.message == WM_END_HELP_MODE || (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE)) {
        RemoveMessage(msg, &taken);
        *plContext = 0;
        return FALSE;
    }
    // WM_QUIT stays in the queue for the message loop outside; the context is still 0, so no help
    // is shown.
    if (msg.message == WM_QUIT) return FALSE;
    if (IsMouseMessage(msg.message)) return OnHelpModeMouse(hwndFrame, msg, plContext);
    if (msg.message == WM_SYSCOMMAND || (msg.message >= kKeyFirst && msg.message <= kKeyLast)) {
        OnHelpModeKey(hwndFrame, msg);
        return TRUE;
    }
    // Paint, timer and posted messages run as usual. A menu command dispatched here can reach
    // OnHelpCommand, which sets the mode inactive and so ends the loop.
    RemoveMessage(msg, &taken);
    DispatchMessageW(&taken);
    return TRUE;
}

void RunHelpModeLoop(HWND hwndFrame)
{
    SetHelpCursor(hwndFrame);
    LONG lContext = 0;
    while (Help.iHelpMode != HELPMODE_INACTIVE) {
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            if (!HandleHelpModeMessage(hwndFrame, msg, &lContext)) break;
        } else {
            WaitMessage();
        }
    }
    Help.iHelpMode = HELPMODE_INACTIVE;
    ReleaseCapture();
    SetCapture(hwndFrame);
    ReleaseCapture();
    // -1 means that no window or area gave a context, so the topic of IDM_HELP_TOPIC is shown; 0
    // means cancelled and shows nothing.
    if (lContext == -1)
        ShowHelp(hwndFrame, Help.szHelpFile, HH_HELP_CONTEXT, HELP_ID_COMMAND + IDM_HELP_TOPIC);
    else if (lContext != 0)
        ShowHelp(hwndFrame, Help.szHelpFile, HH_HELP_CONTEXT, static_cast<DWORD_PTR>(lContext));
}

void ContextHelpMode(HWND hwndFrame)
{
    // A repeated request while the loop runs is ignored; otherwise a second loop would nest in the
    // first.
    if (Help.iHelpMode == HELPMODE_ACTIVE) return;
    MSG msg;
    if (PeekMessageW(&msg, hwndFrame, WM_END_HELP_MODE, WM_END_HELP_MODE, PM_REMOVE)) return;
    if (Help.iHelpMode == HELPMODE_INACTIVE) {
        // The mode starts once the current message is finished.
        Help.iHelpMode = HELPMODE_ENTERING;
        PostMessageW(hwndFrame, WM_COMMAND, IDM_CONTEXT_HELP, 0);
        return;
    }
    Help.iHelpMode = HELPMODE_ACTIVE;
    RunHelpModeLoop(hwndFrame);
}

// Asks a window, then its parents or owners, until one returns nonzero. A null start gives FALSE,
// so FocusHelp can try the capture window, the focus window and the last popup in turn without
// tests.
BOOL AskChain(HWND hwndStart)
{
    for (HWND hwnd = hwndStart; hwnd; hwnd = GetParentOrOwner(hwnd))
        if (SendMessageW(hwnd, WM_SHOW_HELP_ID, 0, 0)) return TRUE;
    return FALSE;
}

void FocusHelp(HWND hwndFrame)
{
    if (AskChain(GetCapture()) || AskChain(GetFocus()) || AskChain(GetLastActivePopup(hwndFrame))) return;
    SendMessageW(hwndFrame, WM_COMMAND, IDM_HELP_TOPIC, 0);
}

BOOL OnHelpCommand(HWND hwndFrame, WORD idCommand, LPARAM lParam)
{
    InitHelp(hwndFrame);
    switch (idCommand) {
    case IDM_HELP_FINDER:
    case IDM_HELP_TOPIC: ShowDefaultTopic(hwndFrame); return TRUE;
    case IDM_CONTEXT_HELP: ContextHelpMode(hwndFrame); return TRUE;
    case IDM_HELP_FOCUS: FocusHelp(hwndFrame); return TRUE;
    case IDM_HELP_MANUAL: ShowHelp(hwndFrame, kManualFile, HH_DISPLAY_SEARCH, 0); return TRUE;
    default: break;
    }
    // A nonzero lParam means that the command comes from a control, which keeps working in the
    // mode. Menu items and accelerators send 0 and are explained instead of carried out.
    if (Help.iHelpMode == HELPMODE_INACTIVE || lParam != 0) return FALSE;
    if (!SendMessageW(hwndFrame, WM_SHOW_HELP_ID, 0, HELP_ID_COMMAND + idCommand))
        SendMessageW(hwndFrame, WM_COMMAND, IDM_HELP_TOPIC, 0);
    // One command's help per Shift+F1: the mode would otherwise wait for a
    // further click after the help of the chosen command was shown.
    Help.iHelpMode = HELPMODE_INACTIVE;
    return TRUE;
}

BOOL OnHelpSysCommand(HWND hwndFrame, WPARAM wCommand)
{
    if (Help.iHelpMode == HELPMODE_INACTIVE) return FALSE;
    const DWORD dwContext = SysCommandHelpContext(wCommand);
    // Commands outside the table, such as SC_KEYMENU, give 0 and are left to run. A listed one is
    // explained and reported as handled, and the mode stays on.
    if (!dwContext) return FALSE;
    if (!SendMessageW(hwndFrame, WM_SHOW_HELP_ID, 0, dwContext)) ShowDefaultTopic(hwndFrame);
    return TRUE;
}

// HH_DISPLAY_TOC takes a topic text, not a number: a context goes with
// HH_HELP_CONTEXT.
BOOL OnShowHelpId(HWND hwndFrame, LPARAM lContext)
{
    RefreshHelpFile();
    DWORD dwContext = static_cast<DWORD>(lContext);
    // Without a context the last highlighted menu item is used; if there is none, the dialog
    // topic.
    if (!dwContext) dwContext = Help.iLastMenuId ? HELP_ID_COMMAND + Help.iLastMenuId : HELP_ID_DIALOG;
    ShowHelp(hwndFrame, Help.szHelpFile, HH_HELP_CONTEXT, dwContext);
    return TRUE;
}

}  // namespace

void SetHelpViewerFunction(HelpViewerFn pfn) { pfnHelpViewer = pfn ? pfn : CallHtmlHelp; }

void BuildHelpFilePath(wchar_t* pszPath, int cchPath, const wchar_t* pszProgramDir, const wchar_t* pszLanguage)
{
    if (!pszPath || cchPath <= 0) return;
    // The language becomes part of a file name, so a null name or one that IsPlainLanguageName
    // refuses is replaced by English. Directory C:\App then gives C:\App\help\help_English.chm.
    const wchar_t* pszUsed = pszLanguage && IsPlainLanguageName(pszLanguage) ? pszLanguage : kDefaultLanguage;
    swprintf(pszPath, static_cast<size_t>(cchPath), L"%ls\\help\\help_%ls.chm", pszProgramDir ? pszProgramDir : L"",
             pszUsed);
}

const wchar_t* GetHelpFile() { return Help.szHelpFile; }

void InitHelp(HWND hwndFrame)
{
    RefreshHelpFile();
    Help.hwndHelpOwner = hwndFrame;
    // Dialogs, message boxes and menus run message loops of their own. This filter hook, limited
    // to the current thread, is how F1 is noticed there.
    if (!Help.hHelpHook)
        Help.hHelpHook = SetWindowsHookExW(WH_MSGFILTER, HelpMsgFilterProc, nullptr, GetCurrentThreadId());
    if (!Help.hcurArrow) Help.hcurArrow = LoadCursorW(nullptr, IDC_ARROW);
    if (!Help.hcurHelp) Help.hcurHelp = LoadCursorW(nullptr, IDC_HELP);
}

void ExitHelp(HWND hwndFrame)
{
    if (Help.hHelpHook) UnhookWindowsHookEx(Help.hHelpHook);
    Help.hHelpHook = nullptr;
    if (Help.szHelpFile[0]) WinHelpW(hwndFrame, Help.szHelpFile, HELP_QUIT, 0);
}

DWORD MenuSelectHelpNumber(WORD wItem, WORD wFlags)
{
    if (wFlags == kMenuClosedFlags) return 0;
    // For a submenu the item word is a position, not a command, so it has no help number.
    if (wItem == 0 || (wFlags & (MF_POPUP | MF_SEPARATOR))) return 0;
    if (wItem >= kSysMenuFirst && wItem <= kSysMenuLast) return kHelpSysCommandBase + (wItem - kSysMenuFirst) / kSysCommandStep;
    if (wItem >= kSysMenuOtherFirst) return kHelpSysMenuOther;
    return wItem;
}

DWORD SysCommandHelpContext(WPARAM wCommand)
{
    // Windows uses the low four bits itself, for instance for the edge being dragged: 0xF002
    // becomes 0xF000, SC_SIZE, number 0. MenuSelectHelpNumber numbers in the same steps, so 0xF030
    // is 3 in both.
    const WPARAM wCode = wCommand & kSysCommandMask;
    for (WPARAM w : aHelpSysCommands)
        if (w == wCode) return HELP_ID_COMMAND + kHelpSysCommandBase + static_cast<DWORD>((wCode - kSysMenuFirst) / kSysCommandStep);
    return 0;
}

LONG HitTestHelpContext(LRESULT lHitTest)
{
    // Negative codes such as HTERROR and codes past the last known area have no topic of their
    // own. HTCAPTION, which is 2, gives HELP_ID_AREA + 2.
    if (lHitTest < 0 || lHitTest > kLastHelpHitTest) return -1;
    return static_cast<LONG>(HELP_ID_AREA + lHitTest);
}

LONG ClientAreaHelpContext(HWND hwnd, POINT ptScreen)
{
    while (hwnd) {
        POINT pt = ptScreen;
        ScreenToClient(hwnd, &pt);
        const LRESULT lAnswer = SendMessageW(hwnd, WM_QUERY_HELP_ID, 0, MAKELPARAM(pt.x, pt.y));
        if (lAnswer) return static_cast<LONG>(lAnswer);
        // Only child windows pass the question on. For a popup GetParent would return the owner,
        // so the walk stops here.
        if (!(GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD)) break;
        hwnd = GetParent(hwnd);
    }
    return -1;
}

DWORD GetLastMenuHelpNumber() { return Help.iLastMenuId; }
int GetHelpMode() { return Help.iHelpMode; }

// Sees the messages that dialog, message box and menu loops fetch. Only a first F1 press with
// Shift, Ctrl and Alt up opens the search; GetKeyState is negative while a key is down. The
// message goes on to the next hook in either case.
LRESULT CALLBACK HelpMsgFilterProc(int nCode, WPARAM wParam, LPARAM lParam)
{
    const MSG* pMsg = reinterpret_cast<const MSG*>(lParam);
    if (nCode >= 0 && pMsg && pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_F1 &&
        !(pMsg->lParam & kKeyRepeatBit) && GetKeyState(VK_SHIFT) >= 0 && GetKeyState(VK_CONTROL) >= 0 &&
        GetKeyState(VK_MENU) >= 0)
        ShowSearch();
    return CallNextHookEx(Help.hHelpHook, nCode, wParam, lParam);
}

// TRUE means handled. WM_MENUSELECT is only recorded and returns FALSE, so the caller can still do
// its own work for it.
BOOL fHandleHelpMessage(HWND hwndFrame, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_COMMAND: return OnHelpCommand(hwndFrame, LOWORD(wParam), lParam);
    case WM_SYSCOMMAND: return OnHelpSysCommand(hwndFrame, wParam);
    case WM_SETCURSOR:
        if (Help.iHelpMode == HELPMODE_INACTIVE) return FALSE;
        SetCursor(Help.hcurHelp);
        return TRUE;
    case WM_SHOW_HELP_ID: return OnShowHelpId(hwndFrame, lParam);
    case WM_MENUSELECT: Help.iLastMenuId = MenuSelectHelpNumber(LOWORD(wParam), HIWORD(wParam)); return FALSE;
    default: return FALSE;
    }
}
