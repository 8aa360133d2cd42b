// Debug (dialog 157, modeless): the control unit's state machine in debug
// mode, stopped, run, stepped or forced into a state, through the debug
// session the module serves in its schedule thread.
#include "ui/debug_dialog.h"

#include <commdlg.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/app.h"
#include "core/clock.h"
#include "core/device_types.h"
#include "core/devices.h"
#include "core/errors.h"
#include "core/frame.h"
#include "core/protocol.h"
#include "core/settings.h"
#include "dialogs/device_dialogs.h"
#include "string_ids.h"
#include "ui/dialog_util.h"
#include "ui/modeless.h"
#include "ui/ui.h"

namespace {

// Shows and drives one DebugSession that is shared with the current device's module. A timer
// starts debugging once the device runs and checks on later ticks that it is still active. The
// buttons only write wRequest or iNewState into the session and then call the module's update
// function. News comes back as WM_DEBUG_UPDATE, on which Refresh redraws everything from the
// session and logs a changed state. OnDebugInit must store the session pointer before anything
// else reads it, and OnDebugExit stops the module before the window goes.
const UINT_PTR kDebugTimerId = 11;
const UINT kDebugTimerMs = 200;
const int kStateChangeColor = 4;       // protocol colour of a state change
const DWORD kMsPerSecond = 1000;
const DWORD kRoundToSecondMs = 500;
const int kHeaderPathBytes = 256;
const int kFilterTextChars = 80;
const int kLineChars = 128;
const WORD kJumpRestart = 255;
const WORD kJumpT = 254;
const WORD kJumpDiagnostic = 253;
const WORD kJumpSpecial = 252;

// The time of the last state change (user-interface thread).
DWORD dwLastChangeMs = 0;

BOOL CommonHeaderDialog(HWND hwndOwner, wchar_t* pszFile, int cchFile)
{
    // The filter is a list of strings closed by an empty one. Both parts are cut to 79 characters,
    // so text and separator take at most 159 of the 162 zeroed places and the closing zeros
    // survive.
    wchar_t szFilter[2 * kFilterTextChars + 2] = {};
    const std::wstring name = DlgLoadText(IDS_FILTER_HEADER);
    const std::wstring pattern = DlgLoadText(IDS_FILTER_HEADER_PATTERN);
    wcsncpy(szFilter, name.c_str(), kFilterTextChars - 1);
    wcsncpy(szFilter + wcslen(szFilter) + 1, pattern.c_str(), kFilterTextChars - 1);
    const std::wstring title = DlgLoadText(IDS_HEADER_FILE_TITLE);
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400W;
    ofn.hwndOwner = hwndOwner;
    ofn.lpstrFilter = szFilter;
    ofn.lpstrFile = pszFile;
    ofn.nMaxFile = static_cast<DWORD>(cchFile - 1);
    ofn.lpstrTitle = title.c_str();
    // Only the folder has to exist. A typed name without a file is accepted, and LoadDebugHeader
    // then leaves the plain numbers.
    ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
    return GetOpenFileNameW(&ofn);
}
// Never null, since SetHeaderFileFunction turns null into the common dialog; callers use it
// without a check.
HeaderFileFn pfnAskHeaderFile = CommonHeaderDialog;

DebugSession* Session(HWND hDlg) { return DlgState<DebugSession>(hDlg); }

const DeviceEntry* Device() { return GetDeviceEntry(Program.iCurDevice); }

// TRUE also means that Device() is not null, which TellModule, OnDebugTimer and OnDebugExit rely
// on when they use the entry.
BOOL IsActive()
{
    const DeviceEntry* p = Device();
    return p && p->pfnIsRunning && p->pfnIsRunning();
}

void TellModule(DebugSession* pSession)
{
    const DeviceEntry* p = Device();
    if (IsActive() && p->pfnDebugUpdate) p->pfnDebugUpdate(pSession);
}

// Making iShownState equal to iCurState keeps the next Refresh from logging the reset as a state
// change. hwndNotify is left alone, so a reset while the dialog is open does not cut it off from
// the session.
void ResetSession(DebugSession* p)
{
    p->wMode = 0;
    p->wRequest = 0;
    p->iCurState = p->iShownState = p->iLastState = p->iNewState = kDebugNoState;
    p->wLastJump = p->wRunTimeSet = p->wRunTimeAct = 0;
    dwLastChangeMs = GetSystemTickMs();
}

// States beyond the name table appear in the same form as unnamed ones: 300 gives "<300>".
std::string StateText(WORD iState)
{
    if (iState == kDebugNoState) return "-";
    if (iState < kDebugNames) return DebugStateName(iState);
    char sz[16];
    snprintf(sz, sizeof sz, "<%u>", static_cast<unsigned>(iState));
    return sz;
}

std::wstring Widen(const std::string& text)
{
    wchar_t sz[kDebugNameChars * 4] = {};
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, sz, static_cast<int>(sizeof sz / sizeof sz[0]) - 1);
    return sz;
}

// 0 is shown as an empty field, and 252 to 255 have fixed texts that take precedence over names
// from the header file. Numbers above 255 give an empty text.
std::wstring JumpText(WORD wJump)
{
    switch (wJump) {
    case 0: return L"";
    case kJumpRestart: return DlgLoadText(IDS_DEBUG_JUMP_RESTART);
    case kJumpT: return DlgLoadText(IDS_DEBUG_JUMP_T);
    case kJumpDiagnostic: return DlgLoadText(IDS_DEBUG_JUMP_DIAGNOSTIC);
    case kJumpSpecial: return DlgLoadText(IDS_DEBUG_JUMP_SPECIAL);
    default: return Widen(wJump < kDebugNames ? DebugJumpName(wJump) : "");
    }
}

// Refresh also runs when no state has changed, so iShownState remembers what was logged last and
// each change gives one line. The unsigned tick difference stays right when the tick counter
// wraps.
void LogStateChange(DebugSession* p)
{
    if (p->iShownState == p->iCurState) return;
    const DWORD dwNow = GetSystemTickMs();
    wchar_t szLine[kLineChars];
    FormatStateChangeLine(StateText(p->iLastState).c_str(), StateText(p->iCurState).c_str(), dwNow - dwLastChangeMs,
                          szLine, kLineChars);
    dwLastChangeMs = dwNow;
    p->iShownState = p->iCurState;
    AddProtocolLine(szLine, kStateChangeColor);
}

void Refresh(HWND hDlg)
{
    DebugSession* p = Session(hDlg);
    SetDlgItemTextW(hDlg, IDC_DEBUG_HEADER, Settings.Debug.szHeader);
    SetDlgItemTextW(hDlg, IDC_DEBUG_CURRENT, Widen(StateText(p->iCurState)).c_str());
    SetDlgItemTextW(hDlg, IDC_DEBUG_LAST, Widen(StateText(p->iLastState)).c_str());
    LogStateChange(p);
    SetDlgItemTextW(hDlg, IDC_DEBUG_JUMP, JumpText(p->wLastJump).c_str());
    DlgSetFieldNumber(hDlg, IDC_DEBUG_TIME_SET, p->wRunTimeSet);
    DlgSetFieldNumber(hDlg, IDC_DEBUG_TIME_ACT, p->wRunTimeAct);
    const DebugButtons b = DebugButtonsForMode(p->wMode);
    EnableWindow(GetDlgItem(hDlg, IDC_DEBUG_RUN), b.fRun);
    EnableWindow(GetDlgItem(hDlg, IDC_DEBUG_STOP), b.fStop);
    EnableWindow(GetDlgItem(hDlg, IDC_DEBUG_STEP), b.fStep);
    EnableWindow(GetDlgItem(hDlg, IDC_DEBUG_STEP_NOW), b.fStepNow);
    EnableWindow(GetDlgItem(hDlg, IDC_DEBUG_SET), b.fSet);
}

// Each state is inserted at the index equal to its number, which lets OnDebugSet use the selection
// directly as the state. Gaps in the header stay in the list as "<n>": if only state 5 is defined,
// the list holds six entries, 0 to 5.
void LoadHeaderAndFillList(HWND hDlg)
{
    char szPath[kHeaderPathBytes] = {};
    WideCharToMultiByte(CP_ACP, 0, Settings.Debug.szHeader, -1, szPath, kHeaderPathBytes - 1, nullptr, nullptr);
    LoadDebugHeader(szPath);
    HWND hwndList = GetDlgItem(hDlg, IDC_DEBUG_NEW_STATE);
    SendMessageW(hwndList, CB_RESETCONTENT, 0, 0);
    for (int i = 0; i < DebugStateNameCount(); ++i)
        SendMessageW(hwndList, CB_INSERTSTRING, static_cast<WPARAM>(i),
                     reinterpret_cast<LPARAM>(Widen(DebugStateName(i)).c_str()));
}

void PlaceDialog(HWND hDlg)
{
    POINT pt = {};
    std::memcpy(&pt, Settings.Debug.abPos, sizeof pt);
    // 0,0 counts as no stored position, so a dialog left exactly there is centred the next time.
    if (pt.x == 0 && pt.y == 0) {
        DlgCenterOnFrame(hDlg);
        return;
    }
    SetWindowPos(hDlg, nullptr, pt.x, pt.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Lets the dialog manager pull the window back onto the screen when the stored position lies
    // outside it.
    SendMessageW(hDlg, DM_REPOSITION, 0, 0);
}

void OnDebugInit(HWND hDlg, LPARAM lParam)
{
    // Must come first: Session reads this pointer, and the move in PlaceDialog can already send
    // WM_MOVE.
    SetWindowLongPtrW(hDlg, DWLP_USER, lParam);
    DebugSession* p = Session(hDlg);
    PlaceDialog(hDlg);
    p->hwndNotify = hDlg;
    ResetSession(p);
    LoadHeaderAndFillList(hDlg);
    Refresh(hDlg);
    SetTimer(hDlg, kDebugTimerId, kDebugTimerMs, nullptr);
}

// The cancel command is sent, not posted, so the timer is dead and the window destroyed before the
// error is shown. That is why the frame is the owner, and why callers must not touch hDlg
// afterwards.
void CannotStart(HWND hDlg)
{
    SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    fShowError(Program.hwndFrame, IDS_DEBUG_NOT_STARTED);
}

void OnDebugTimer(HWND hDlg)
{
    DebugSession* p = Session(hDlg);
    const DeviceEntry* pEntry = Device();
    if (!IsActive()) {
        // Resets once when the device stops running. With mode and request both back at 0, the
        // first tick after it runs again takes the start branch below.
        if (p->wMode || p->wRequest) {
            ResetSession(p);
            Refresh(hDlg);
        }
        return;
    }
    if (p->wMode == 0 && p->wRequest == 0) {
        dwLastChangeMs = GetSystemTickMs();
        // Request 1 is the one the Stop button makes. Being nonzero, it also keeps the next tick
        // from starting a second time while wMode is still 0.
        p->wRequest = 1;
        if (!pEntry->pfnDebugStart || !pEntry->pfnDebugStart(p)) return CannotStart(hDlg);
        TellModule(p);
        Refresh(hDlg);
        return;
    }
    if (!pEntry->pfnDebugIsActive || !pEntry->pfnDebugIsActive(p)) CannotStart(hDlg);
}

// Without a running device the module is not told, and the next timer tick clears the request.
void OnDebugRequest(HWND hDlg, WORD wRequest)
{
    DebugSession* p = Session(hDlg);
    p->wRequest = wRequest;
    TellModule(p);
}

void OnDebugSet(HWND hDlg)
{
    DebugSession* p = Session(hDlg);
    const LRESULT iSel = SendDlgItemMessageW(hDlg, IDC_DEBUG_NEW_STATE, CB_GETCURSEL, 0, 0);
    // With nothing selected, iNewState keeps its earlier value and the module is still told.
    if (iSel != CB_ERR) p->iNewState = static_cast<WORD>(iSel);
    TellModule(p);
}

// The file dialog writes straight into the setting. Refilling the list drops its selection, and
// Refresh then shows the current states under their new names.
void OnDebugBrowse(HWND hDlg)
{
    if (!pfnAskHeaderFile(hDlg, Settings.Debug.szHeader, kSettingPathChars)) return;
    LoadHeaderAndFillList(hDlg);
    Refresh(hDlg);
}

// The module is stopped while the session is still complete. hwndNotify is cleared before the
// window is destroyed, so that the session does not keep a dead handle.
void OnDebugExit(HWND hDlg)
{
    DebugSession* p = Session(hDlg);
    p->wRequest = 0;
    const DeviceEntry* pEntry = Device();
    if (IsActive() && pEntry->pfnDebugStop) pEntry->pfnDebugStop(p);
    KillTimer(hDlg, kDebugTimerId);
    p->hwndNotify = nullptr;
    DestroyWindow(hDlg);
}

// Stores the outer corner in screen coordinates, the form PlaceDialog hands to SetWindowPos at the
// next opening.
void OnDebugMove(HWND hDlg)
{
    RECT rc;
    GetWindowRect(hDlg, &rc);
    const POINT pt = {rc.left, rc.top};
    std::memcpy(Settings.Debug.abPos, &pt, sizeof pt);
}

void OnDebugCommand(HWND hDlg, WORD id)
{
    switch (id) {
    case IDC_DEBUG_STOP: OnDebugRequest(hDlg, 1); break;
    case IDC_DEBUG_RUN: OnDebugRequest(hDlg, 2); break;
    case IDC_DEBUG_STEP: OnDebugRequest(hDlg, 3); break;
    case IDC_DEBUG_STEP_NOW: OnDebugRequest(hDlg, 4); break;
    case IDC_DEBUG_SET: OnDebugSet(hDlg); break;
    case IDC_DEBUG_BROWSE: OnDebugBrowse(hDlg); break;
    case IDCANCEL: OnDebugExit(hDlg); break;
    }
}

INT_PTR CALLBACK DebugDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_INITDIALOG: OnDebugInit(hDlg, lParam); return TRUE;
    case WM_QUERY_HELP_ID: return DlgAnswerHelpQuery(hDlg, IDD_DEBUG);
    case WM_TIMER:
        if (wParam == kDebugTimerId) OnDebugTimer(hDlg);
        return TRUE;
    case WM_MOVE:
        // WM_MOVE can arrive before WM_INITDIALOG has set the session; such early moves must not
        // overwrite the stored position.
        if (Session(hDlg)) OnDebugMove(hDlg);
        return TRUE;
    case WM_COMMAND: OnDebugCommand(hDlg, LOWORD(wParam)); return TRUE;
    }
    if (uMsg == WM_DEBUG_UPDATE) {
        Refresh(hDlg);
        return TRUE;
    }
    return FALSE;
}

ModelessDialog DebugDlg = {IDD_DEBUG, DebugDlgProc, nullptr, nullptr, FALSE};

}  // namespace

void FormatStateChangeLine(const char* pszLast, const char* pszCurrent, DWORD dwLastedMs, wchar_t* pszLine,
                           int cchLine)
{
    char sz[kLineChars];
    snprintf(sz, sizeof sz, "%16.16s -> %16.16s (%lus)", pszLast, pszCurrent,
             static_cast<unsigned long>((dwLastedMs + kRoundToSecondMs) / kMsPerSecond));
    MultiByteToWideChar(CP_ACP, 0, sz, -1, pszLine, cchLine);
    pszLine[cchLine - 1] = L'\0';
}

// The values stand in the order Run, Stop, Step, Step Now, Set. Mode 1 disables only Stop, mode 3
// only Step; mode 2 leaves Stop and Set, mode 4 just Set. Mode 0, as after ResetSession, disables
// all five.
DebugButtons DebugButtonsForMode(WORD wMode)
{
    switch (wMode) {
    case 1: return {TRUE, FALSE, TRUE, TRUE, TRUE};
    case 2: return {FALSE, TRUE, FALSE, FALSE, TRUE};
    case 3: return {TRUE, TRUE, FALSE, TRUE, TRUE};
    case 4: return {FALSE, FALSE, FALSE, FALSE, TRUE};
    default: return {FALSE, FALSE, FALSE, FALSE, FALSE};
    }
}

void SetHeaderFileFunction(HeaderFileFn pfnAsk) { pfnAskHeaderFile = pfnAsk ? pfnAsk : CommonHeaderDialog; }

BOOL fGetHeaderFileName(HWND hwndOwner, wchar_t* pszFile, int cchFile)
{
    return pfnAskHeaderFile(hwndOwner, pszFile, cchFile);
}

void OpenDebugDialog(DebugSession* pSession)
{
    OpenModelessDialog(&DebugDlg, Program.hwndFrame, reinterpret_cast<LPARAM>(pSession));
}
void CloseDebugDialog() { CloseModelessDialog(&DebugDlg); }
BOOL IsDebugDialogOpen() { return ModelessDialogExists(&DebugDlg); }

// Lives as long as the program, so the pointer held by dialog and module stays valid. Its zeros
// are replaced by "no state" values in OnDebugInit at each opening.
DebugSession ProgramDebugSession = {};
void OpenProgramDebugDialog() { OpenDebugDialog(&ProgramDebugSession); }
