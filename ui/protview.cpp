// The protocol view and the services about the protocol that the frame,
// the commands and the device modules call.
#include "ui/protview.h"

#include <cstring>
#include <cwchar>
#include <deque>
#include <string>

#include "core/app.h"
#include "core/frame.h"
#include "core/protocol.h"
#include "core/settings.h"
#include "core/terminal.h"
#include "core/textutil.h"
#include "core/timing.h"
#include "core/winutil.h"
#include "resources/resource.h"
#include "resources/string_ids.h"
#include "ui/view_placement.h"
#include "ui/views.h"

namespace {

const wchar_t kProtViewClassName[] = L"KDSProtViewClass";
const wchar_t kTerminalClassName[] = L"NQXTerminalClass";
const wchar_t kTerminalFace[] = L"Courier New";
const UINT kIdiProtView = IDI_PROTVIEW;
const int kTitleChars = 128;
const int kTerminalMarginPx = 6;       // the class background shows around the terminal
const int kTerminalShrinkPx = 13;
// The start line is logged a moment after the time base is set, so that its
// step shows a few ms instead of a bare zero.
const DWORD kStartLineDelayMs = 1;
const int kStartStopTextChars = 128;
const int kStartStopLineChars = 192;
const int kYearsPerCentury = 100;
const int kDlgStatusChars = 200;       // 199 characters of a status text
// A module thread that the user-interface thread is waiting for (closing the
// dialog stops the module) must not hang in the send; the text is dropped
// after this wait instead.
const UINT kDlgStatusSendTimeoutMs = 1000;
const size_t kQueueMaxLines = kProtViewLines;  // the terminal keeps no more

const int kPexorStatusCtrl = 1223;
const int kPemrikStatusCtrl = 1227;
const int kFernlinkStatusCtrl = 1236;

HINSTANCE hViewInstance;               // instance the class was registered for
HWND volatile hProtView;               // written on the user-interface thread
HWND volatile hProtTerminal;           // written on the user-interface thread
bool fPlacementStored;                 // user-interface thread: this view's placement is kept
WNDPROC pfnTerminalProc;               // the terminal's own procedure

// Lines on their way from any thread to the terminal.
struct QueuedLine {
    std::wstring text;
    COLORREF crText;
    COLORREF crBack;
};

struct LineQueue {
    CRITICAL_SECTION cs;
    std::deque<QueuedLine> lines;      // under cs
    HWND hwndView = nullptr;           // under cs: null while no terminal takes lines
    DWORD dwViewThread = 0;            // under cs
    bool fWakePosted = false;          // under cs: one wake-up on its way is enough
    LineQueue() { InitializeCriticalSection(&cs); }
};

LineQueue& Queue()
{
    static LineQueue queue;
    return queue;
}

void AttachQueue(HWND hwndView)
{
    LineQueue& q = Queue();
    EnterCriticalSection(&q.cs);
    q.lines.clear();
    q.hwndView = hwndView;
    q.dwViewThread = GetCurrentThreadId();
    q.fWakePosted = false;
    LeaveCriticalSection(&q.cs);
}

void DetachQueue()
{
    LineQueue& q = Queue();
    EnterCriticalSection(&q.cs);
    q.lines.clear();
    q.hwndView = nullptr;
    q.fWakePosted = false;
    LeaveCriticalSection(&q.cs);
}

// Hands every waiting line to the terminal; on the view's thread only, so
// the sends are plain calls of the terminal's procedure.
void DrainQueue()
{
    std::deque<QueuedLine> batch;
    LineQueue& q = Queue();
    EnterCriticalSection(&q.cs);
    batch.swap(q.lines);
    q.fWakePosted = false;
    LeaveCriticalSection(&q.cs);
    HWND hwndTerminal = hProtTerminal;
    if (!hwndTerminal) return;
    for (const QueuedLine& line : batch) {
        TerminalColors colors = {line.crText, line.crBack};
        SendMessageW(hwndTerminal, WM_TERM_ADDLINE, reinterpret_cast<WPARAM>(&colors),
                     reinterpret_cast<LPARAM>(line.text.c_str()));
    }
}

void LayoutTerminal(HWND hwnd)
{
    if (!hProtTerminal) return;
    RECT rc;
    GetClientRect(hwnd, &rc);
    MoveWindow(hProtTerminal, rc.left + kTerminalMarginPx, rc.top + kTerminalMarginPx,
               rc.right - rc.left - kTerminalShrinkPx, rc.bottom - rc.top - kTerminalShrinkPx, TRUE);
    InvalidateRect(hProtTerminal, nullptr, TRUE);
}

void ShowProtocolPopup(HWND hwndTerminal, LPARAM lParamPoint)
{
    POINT pt = {static_cast<short>(LOWORD(lParamPoint)), static_cast<short>(HIWORD(lParamPoint))};
    ShowViewContextMenu(hwndTerminal, IDM_PROT_STOP, pt);
    InvalidateRect(hwndTerminal, nullptr, TRUE);
    UpdateWindow(hwndTerminal);
}

LRESULT CALLBACK TerminalSubclassProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_RBUTTONUP) {
        ShowProtocolPopup(hwnd, lParam);
        return 0;
    }
    return CallWindowProcW(pfnTerminalProc, hwnd, uMsg, wParam, lParam);
}

void CreateTerminal(HWND hwnd)
{
    hProtTerminal = CreateWindowExW(WS_EX_CLIENTEDGE, kTerminalClassName, L"",
                                    WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_BORDER | WS_VSCROLL | WS_HSCROLL,
                                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd, nullptr,
                                    hViewInstance, nullptr);
    if (!hProtTerminal) return;
    LayoutTerminal(hwnd);
    TerminalConfig cfg = {};
    cfg.cbSize = sizeof cfg;
    cfg.hInstance = Program.hResInstance;
    cfg.hwndOwner = hwnd;
    cfg.nCapacity = kProtViewLines;
    cfg.crBackground = RGB(255, 255, 255);
    WcsCopyN(cfg.szFontFace, kTerminalFace, kTermFaceChars);
    cfg.dwFontFlags = SFX_BOLD;
    SendMessageW(hProtTerminal, WM_TERM_CONFIG, 0, reinterpret_cast<LPARAM>(&cfg));
}

LRESULT OnProtViewCreate(HWND hwnd)
{
    hProtView = hwnd;
    fPlacementStored = false;
    CreateTerminal(hwnd);
    ResetProtocolTimeBase();
    if (hProtTerminal) {
        pfnTerminalProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
            hProtTerminal, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(TerminalSubclassProc)));
        AttachQueue(hwnd);
    }
    DelayMs(kStartLineDelayMs);
    LogProtocolStartStop(FALSE);
    return 0;
}

void OnProtViewDestroy(HWND hwnd)
{
    StoreMdiViewPlacement(hwnd, Settings.ProtView.abPos, fPlacementStored);
    DetachQueue();
    HWND hwndTerminal = hProtTerminal;
    hProtTerminal = nullptr;
    hProtView = nullptr;
    if (hwndTerminal) DestroyWindow(hwndTerminal);
}

// Validates the view alone: ValidateRect on a window without WS_CLIPCHILDREN
// validates its children too, and the terminal then never repainted what
// another window had covered, until new lines scrolled it away. The
// margin shows the class background.
void OnProtViewPaint(HWND hwnd)
{
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    EndPaint(hwnd, &ps);
}

void OnProtViewMdiActivate(HWND hwnd, HWND hwndActivated)
{
    if (!Program.hwndMDIClient) return;
    if (hwndActivated == hwnd)
        SendMessageW(Program.hwndMDIClient, WM_MDISETMENU, reinterpret_cast<WPARAM>(Program.hMenuProtocol),
                     reinterpret_cast<LPARAM>(Program.hMenuProtocolWindow));
    else
        SendMessageW(Program.hwndMDIClient, WM_MDISETMENU, reinterpret_cast<WPARAM>(Program.hMenuFrame),
                     reinterpret_cast<LPARAM>(Program.hMenuFrameWindow));
    if (Program.hwndFrame) DrawMenuBar(Program.hwndFrame);
}

LRESULT CALLBACK ProtViewWndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_CREATE: return OnProtViewCreate(hwnd);
    case WM_SIZE: LayoutTerminal(hwnd); break;
    case WM_CLOSE: StoreMdiViewPlacement(hwnd, Settings.ProtView.abPos, fPlacementStored); break;
    case WM_DESTROY: OnProtViewDestroy(hwnd); break;
    case WM_PAINT: OnProtViewPaint(hwnd); return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_MOUSEWHEEL:
        if (hProtTerminal) SendMessageW(hProtTerminal, uMsg, wParam, lParam);
        return 0;
    case WM_MDIACTIVATE: OnProtViewMdiActivate(hwnd, reinterpret_cast<HWND>(lParam)); return 0;
    case WM_QUERY_HELP_ID: return kProtViewHelpId;
    case WM_PROTVIEW_LINES: DrainQueue(); return 0;
    default: break;
    }
    return DefMDIChildProcW(hwnd, uMsg, wParam, lParam);
}

BOOL SetDlgStatus(HWND hDlg, int idControl, UINT idText)
{
    wchar_t szText[kDlgStatusChars];
    if (!LoadStringW(Program.hResInstance, idText, szText, kDlgStatusChars)) return FALSE;
    HWND hwndControl = GetDlgItem(hDlg, idControl);
    if (!hwndControl) return FALSE;
    if (GetWindowThreadProcessId(hwndControl, nullptr) == GetCurrentThreadId())
        return SetWindowTextW(hwndControl, szText) ? TRUE : FALSE;
    DWORD_PTR dwResult = 0;
    if (!SendMessageTimeoutW(hwndControl, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(szText), SMTO_NORMAL,
                             kDlgStatusSendTimeoutMs, &dwResult))
        return FALSE;
    return dwResult ? TRUE : FALSE;
}

}  // namespace

BOOL RegisterProtViewClass(HINSTANCE hInstance)
{
    static const ProtocolLineSink kViewSink = {ProtViewQueueLine, ProtViewDeliverQueued};
    SetProtocolLineSink(&kViewSink);
    hViewInstance = hInstance;
    return RegisterMdiViewClass(hInstance, ProtViewWndProc, kIdiProtView, kProtViewClassName);
}

void OpenProtView()
{
    if (hProtView || !Program.hwndMDIClient) return;
    LoadProtFilters();
    wchar_t szTitle[kTitleChars];
    if (!LoadStringW(Program.hResInstance, IDS_PROTVIEW_TITLE, szTitle, kTitleChars)) szTitle[0] = 0;
    CreateMdiViewAtPlacement(kProtViewClassName, szTitle, hViewInstance, Settings.ProtView.abPos);
}

void CloseProtView()
{
    CloseMdiView(hProtView, Settings.ProtView.abPos, fPlacementStored);
}

BOOL IsProtViewOpen()
{
    return hProtView != nullptr;
}

BOOL IsProtocolStopped()
{
    HWND hwndTerminal = hProtTerminal;
    if (!hProtView || !hwndTerminal) return FALSE;
    return SendMessageW(hwndTerminal, WM_TERM_ISFROZEN, 0, 0) ? TRUE : FALSE;
}

void ToggleProtocol()
{
    // Lines still on their way were logged before this moment: a running
    // protocol shows them before its stop line, a stopped one drops them.
    DrainQueue();
    HWND hwndTerminal = hProtTerminal;
    if (IsProtocolStopped()) {
        SendMessageW(hwndTerminal, WM_TERM_FREEZE, 0, 0);
        ResetProtocolTimeBase();
        LogProtocolStartStop(FALSE);
        return;
    }
    LogProtocolStartStop(TRUE);
    if (hwndTerminal) SendMessageW(hwndTerminal, WM_TERM_FREEZE, 1, 0);
}

void LogProtocolStartStop(BOOL fStopped)
{
    wchar_t szText[kStartStopTextChars];
    if (!LoadStringW(Program.hResInstance, fStopped ? IDS_PROTOCOL_STOPPED : IDS_PROTOCOL_STARTED, szText,
                     kStartStopTextChars))
        szText[0] = 0;
    SYSTEMTIME st;
    GetLocalTime(&st);
    wchar_t szLine[kStartStopLineChars];
    swprintf(szLine, kStartStopLineChars, L"%ls: %02u.%02u.%02u %02u:%02u:%02u", szText,
             static_cast<unsigned>(st.wDay), static_cast<unsigned>(st.wMonth),
             static_cast<unsigned>(st.wYear % kYearsPerCentury), static_cast<unsigned>(st.wHour),
             static_cast<unsigned>(st.wMinute), static_cast<unsigned>(st.wSecond));
    AddProtocolLine(szLine, PLC_NOTE);
}

void ClearProtocol()
{
    DrainQueue();
    HWND hwndTerminal = hProtTerminal;
    if (hwndTerminal) SendMessageW(hwndTerminal, WM_TERM_CLEAR, 0, 0);
}

HWND GetProtViewWindow() { return hProtView; }
HWND GetProtTerminalWindow() { return hProtTerminal; }

BOOL SetPexorDlgStatus(HWND hDlg, UINT idText) { return SetDlgStatus(hDlg, kPexorStatusCtrl, idText); }
BOOL SetPemrikDlgStatus(HWND hDlg, UINT idText) { return SetDlgStatus(hDlg, kPemrikStatusCtrl, idText); }
BOOL SetFernlinkDlgStatus(HWND hDlg, UINT idText) { return SetDlgStatus(hDlg, kFernlinkStatusCtrl, idText); }

BOOL ProtViewQueueLine(const wchar_t* pszLine, COLORREF crText, COLORREF crBack)
{
    LineQueue& q = Queue();
    EnterCriticalSection(&q.cs);
    const bool fTaken = q.hwndView != nullptr;
    if (fTaken) {
        // The terminal keeps no more of a line; the rest need not wait in memory.
        q.lines.push_back(QueuedLine{std::wstring(pszLine, wcsnlen(pszLine, kTermLineChars - 1)), crText, crBack});
        if (q.lines.size() > kQueueMaxLines) q.lines.pop_front();
    }
    LeaveCriticalSection(&q.cs);
    return fTaken ? TRUE : FALSE;
}

void ProtViewDeliverQueued()
{
    LineQueue& q = Queue();
    EnterCriticalSection(&q.cs);
    if (!q.hwndView) {
        LeaveCriticalSection(&q.cs);
        return;
    }
    if (q.dwViewThread == GetCurrentThreadId()) {
        LeaveCriticalSection(&q.cs);
        DrainQueue();
        return;
    }
    if (!q.fWakePosted) q.fWakePosted = PostMessageW(q.hwndView, WM_PROTVIEW_LINES, 0, 0) != FALSE;
    LeaveCriticalSection(&q.cs);
}
