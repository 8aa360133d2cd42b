// The frame window: its procedure and the handlers of its messages, the
// toolbar and status bar, the layout, the timer's tick (status timeout,
// automatic start) and the views it closes and reopens with itself.
#include "app/frame.h"

#include <windowsx.h>

#include <cwchar>
#include <memory>
#include <new>

#include "core/app.h"
#include "app/commands.h"
#include "core/devices.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "core/settings.h"
#include "core/textutil.h"
#include "core/trace.h"
#include "core/winutil.h"
#include "resources/resource.h"
#include "resources/string_ids.h"
#include "ui/modeless.h"
#include "ui/protview.h"
#include "ui/ui.h"
#include "ui/views.h"
#include "ui/workers.h"

// Routes every message of the frame window: help gets the first look, then the worker messages,
// then the frame's own switch, and what is left goes to the MDI default processing. One Toolbar
// layout, filled once by CreateToolbar, drives the buttons, their states and the help hit test, so
// an item's index is also its button's index. Window handles and the status texts live in Program,
// and WM_CREATE stores the frame handle before anything else relies on it. Each timer tick
// refreshes the buttons, counts down the status text and may start the diagnosis. Closing first
// records which views are open, then closes them, and the destroy handler stops a running
// diagnosis before the message loop ends.
static const char kTraceSource[] = "KDS2002";

namespace {
const int kStatusBarId = 2;
const int kToolbarId = 1;
const int kToolbarSeparatorWidth = 8;
const int kToolbarButtonSize = 23;
const int kToolbarImageCount = 26;
const COLORREF kClientBackground = RGB(222, 222, 222);
const WORD kMenuClosedFlags = 0xFFFF;
const int kToolTipChars = 80;               // the notification's own buffer
const size_t kToolbarHeaderWords = 4;        // version, width, height, count
const int kFirstReopenTraceStep = 2;         // "-1-" is the start of WM_INIT_OK

ToolbarLayout Toolbar;                       // the locked resource, for the program's life
HBITMAP hbmLogo = nullptr;
BOOL fInAutoStart = FALSE;                   // the start can show a modal box that pumps the timer

// Runs on each move and size message, so the settings hold the last normal position by the time
// ExitInstance saves them. Edges are stored, not width and height; ClampFrameRect turns them back
// into a size at the next start.
void SaveFrameRect(HWND hwnd)
{
    // A minimised frame reports the parking position far off screen; keeping
    // it would reopen the program as a tiny window in the corner.
    if (IsIconic(hwnd)) return;
    RECT rc;
    if (!GetWindowRect(hwnd, &rc)) return;
    Settings.Window.iLeft = rc.left;
    Settings.Window.iTop = rc.top;
    Settings.Window.iRight = rc.right;
    Settings.Window.iBottom = rc.bottom;
}

void StoreOpenViews()
{
    for (size_t i = 0; i < ViewTable.cRows; i++) {
        const ViewRow& view = ViewTable.pRows[i];
        // A null piOpen marks a view whose state is not remembered; such a view is skipped here
        // and in ReopenViews.
        if (view.piOpen) *view.piOpen = view.pfnIsOpen() ? 1 : 0;
    }
}

void CloseViewsWithFrame()
{
    for (size_t i = 0; i < ViewTable.cRows; i++) {
        const ViewRow& view = ViewTable.pRows[i];
        if (view.fCloseWithFrame) view.pfnClose();
    }
}

// Each remembered view in table order, each followed by its step of the
// trace ("-2-" onwards).
void ReopenViews()
{
    int iStep = kFirstReopenTraceStep;
    for (size_t i = 0; i < ViewTable.cRows; i++) {
        const ViewRow& view = ViewTable.pRows[i];
        if (!view.piOpen) continue;
        if (*view.piOpen) view.pfnOpen();
        // The step number rises for each remembered view, opened or not, so the same number in the
        // trace stands for the same view from run to run as long as the table is unchanged.
        TRACE_FORMAT(kTraceSource, "FrameWndProc() WM_INIT_OK -%d-", iStep++);
    }
}

// The registration is what OnDestroy takes back; the notifications come in as the WM_PB_ messages
// of FrameWndProc.
LRESULT OnInitOk(HWND hwnd)
{
    TRACE_LINE(kTraceSource, "FrameWndProc() WM_INIT_OK -1-");
    RegisterParNotifyWnd(hwnd, 0, 0);
    ReopenViews();
    return 0;
}

// Destroys nothing itself. FrameWndProc passes WM_CLOSE on to DefFrameProcW afterwards, and that
// default destroys the window, which leads to OnDestroy.
void OnClose(HWND hwnd)
{
    TRACE_LINE(kTraceSource, "FrameWndProc() WM_CLOSE -1-");
    // Stored first: a view closed with the frame must still reopen at the
    // next start.
    StoreOpenViews();
    CloseViewsWithFrame();
    TRACE_LINE(kTraceSource, "FrameWndProc() WM_CLOSE -2-");
    (void)hwnd;
}

void OnDestroy(HWND hwnd)
{
    TRACE_LINE(kTraceSource, "FrameWndProc() WM_DESTROY -1-");
    ExitHelp(hwnd);
    UnregisterParNotifyWnd(hwnd);
    // Either sign is enough: a started record may outlast the module's own run flag, as in the
    // WM_STOP_DIAGNOSIS case.
    if (Program.iRunDevice != NO_DEVICE || IsSelectedDeviceRunning()) StopDiagnosis();
    PostQuitMessage(0);
    TRACE_LINE(kTraceSource, "FrameWndProc() WM_DESTROY -2-");
}

// The empty BeginPaint and EndPaint pair marks the area as painted. Without it Windows would keep
// sending WM_PAINT for the same region.
void OnPaint(HWND hwnd)
{
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    EndPaint(hwnd, &ps);
}

// Messages of workers and modules; all go on to the default processing.
void OnWorkerMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_STOP_DIAGNOSIS:
        // A module may post this after clearing its own run flag; asking it
        // whether it runs would then leave the started record and its
        // parameter base behind, and the next start would show no data.
        if (Program.iRunDevice != NO_DEVICE || IsSelectedDeviceRunning()) StopDiagnosis();
        SetInitProgressDone();
        break;
    case WM_DATASET_CELL_DIALOG: DatasetCellDialog(hwnd, wParam); break;
    case WM_DATASET_ADDRESS_DIALOG: DatasetAddressDialog(hwnd, wParam); break;
    case WM_DATASET_EDITOR_DIALOG: DatasetEditorDialog(hwnd, wParam); break;
    case WM_CO2_DIALOG: CO2AdjustDialog(hwnd, wParam); break;
    case WM_TRANSFER_DIALOG: TransferProgressDialog(hwnd); break;
    // The state is tested before each toggle, so a repeated begin or end message does not flip the
    // protocol the wrong way.
    case WM_FREE_TELE_BEGIN:
        if (IsProtViewOpen() && IsProtocolStopped()) ToggleProtocol();
        break;
    case WM_FREE_TELE_END:
        if (IsProtViewOpen() && !IsProtocolStopped()) ToggleProtocol();
        break;
    case WM_AUTOSEARCH_DIALOG: AutoSearchDialog(hwnd); break;
    case WM_MSGBOX_REQUEST:
        if (wParam) HandleMsgBoxRequest(hwnd, wParam);
        break;
    case WM_PLEASE_WAIT: PleaseWaitDialog(hwnd, lParam); break;
    case WM_PROT_FILE_FULL:
        if (!Program.fProtFullShown) {
            // Set before the call, so a further message that arrives while the warning is up finds
            // the flag set and opens no second one.
            Program.fProtFullShown = TRUE;
            ProtocolSizeWarning(hwnd, lParam);
        }
        break;
    case WM_MEASURE_FILE_FULL:
        if (!Program.fMeasureFullShown) {
            Program.fMeasureFullShown = TRUE;
            // History and measuring files share one flag: whichever fills first gets its warning
            // and silences the other.
            if (wParam == kFileFullHistory)
                HistoryFileSizeWarning(hwnd, lParam);
            else
                MeasureProtocolSizeWarning(hwnd, lParam);
        }
        break;
    case WM_INIT_PROGRESS: InitProgressDialog(hwnd); break;
    default: break;
    }
}

// The range test relies on the message numbers between WM_STOP_DIAGNOSIS and WM_INIT_PROGRESS. Any
// message numbered inside it goes to OnWorkerMessage and never reaches the switch of FrameWndProc,
// so a message with a case there must lie outside. WM_PB_SUBPAR_NOTIFY has no case in
// OnWorkerMessage and just goes on to the default processing.
BOOL IsWorkerMessage(UINT uMsg)
{
    return (uMsg >= WM_STOP_DIAGNOSIS && uMsg <= WM_INIT_PROGRESS) || uMsg == WM_PB_SUBPAR_NOTIFY;
}

LRESULT OnParBaseReady()
{
    SetStatusText(nullptr);
    if (Settings.Overview.iOpen == 0) OpenOverview();
    return 0;
}

// Each image of the strip belongs to the next button; separators take none.
BOOL AddToolbarButtons(HWND hwndTb)
{
    // Counts images apart from items. The items 100, 0, 101 give button 100 image 0, then a
    // separator, then button 101 image 1.
    int iImage = 0;
    for (WORD i = 0; i < Toolbar.cItems; i++) {
        TBBUTTON tbb = {};
        WORD idCommand = Toolbar.pItems[i];
        if (idCommand) {
            tbb.iBitmap = iImage++;
            tbb.idCommand = idCommand;
            tbb.fsState = TBSTATE_ENABLED;
            tbb.fsStyle = TBSTYLE_BUTTON;
        } else {
            // For a separator the toolbar control reads iBitmap as a width in pixels, not as an
            // image index.
            tbb.iBitmap = kToolbarSeparatorWidth;
            tbb.fsStyle = TBSTYLE_SEP;
        }
        if (!SendMessageW(hwndTb, TB_ADDBUTTONSW, 1, reinterpret_cast<LPARAM>(&tbb))) return FALSE;
    }
    return TRUE;
}
}  // namespace

// Reads a header of four words followed by one word per item. pItems points straight into the
// locked resource, so nothing is copied or freed and the module must stay loaded while the layout
// is in use. On each failure the caller gets FALSE and an all-zero layout.
BOOL LoadToolbarLayout(HINSTANCE hInstance, ToolbarLayout* pLayout)
{
    *pLayout = ToolbarLayout{};
    HRSRC hrsrc = FindResourceW(hInstance, MAKEINTRESOURCEW(IDR_TOOLBAR), MAKEINTRESOURCEW(RT_KDS_TOOLBAR));
    if (!hrsrc) return FALSE;
    DWORD cbResource = SizeofResource(hInstance, hrsrc);
    HGLOBAL hglb = LoadResource(hInstance, hrsrc);
    const WORD* pw = hglb ? static_cast<const WORD*>(LockResource(hglb)) : nullptr;
    // A language module supplies this resource too: its count must fit its size.
    if (!pw || cbResource < kToolbarHeaderWords * sizeof(WORD)) return FALSE;
    // The size test above keeps this subtraction from wrapping. A resource of 28 bytes has 14
    // words, so 10 items fit and a count of 11 is refused.
    size_t cItemsFit = cbResource / sizeof(WORD) - kToolbarHeaderWords;
    if (pw[3] > cItemsFit) return FALSE;
    pLayout->wImageWidth = pw[1];
    pLayout->wImageHeight = pw[2];
    pLayout->cItems = pw[3];
    pLayout->pItems = pw + kToolbarHeaderWords;
    return TRUE;
}

// A missing ready text becomes an empty one. The bar is created with no size of its own choosing;
// LayoutFrame places it.
HWND CreateStatusBar(HWND hwndParent)
{
    if (!LoadStringW(Program.hResInstance, IDS_READY, Program.szReadyText, kStatusTextChars))
        Program.szReadyText[0] = 0;
    WcsCopyN(Program.szStatusText, Program.szReadyText, kStatusTextChars);
    Program.hwndStatus = CreateWindowExW(0, STATUSCLASSNAMEW, Program.szStatusText,
                                         WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP | CCS_BOTTOM, 0, 0, 0, 0,
                                         hwndParent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStatusBarId)),
                                         GetModuleHandleW(nullptr), nullptr);
    return Program.hwndStatus;
}

void CreateToolbar(HWND hwndParent)
{
    Program.hwndToolbar = CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr,
                                          WS_CHILD | WS_VISIBLE | TBSTYLE_TOOLTIPS | CCS_TOP, 0, 0, 0, 0,
                                          hwndParent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kToolbarId)),
                                          GetModuleHandleW(nullptr), nullptr);
    if (!Program.hwndToolbar) return;
    // The control must know the size of TBBUTTON before the first button is added, as it uses it
    // to tell the structure's version.
    SendMessageW(Program.hwndToolbar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    // A failed load leaves no items, so the loops here, in UpdateToolbarStates and in
    // ToolbarHitTest simply run zero times.
    LoadToolbarLayout(Program.hResInstance, &Toolbar);
    if (!AddToolbarButtons(Program.hwndToolbar)) return;
    // The image size must be set before TB_ADDBITMAP, because the control cuts the strip into
    // images by it.
    SendMessageW(Program.hwndToolbar, TB_SETBITMAPSIZE, 0, MAKELPARAM(Toolbar.wImageWidth, Toolbar.wImageHeight));
    SendMessageW(Program.hwndToolbar, TB_SETBUTTONSIZE, 0, MAKELPARAM(kToolbarButtonSize, kToolbarButtonSize));
    // IDR_TOOLBAR names two resources of different types: the item list read by LoadToolbarLayout
    // and the bitmap strip added here.
    TBADDBITMAP tbab = {Program.hResInstance, IDR_TOOLBAR};
    SendMessageW(Program.hwndToolbar, TB_ADDBITMAP, kToolbarImageCount, reinterpret_cast<LPARAM>(&tbab));
    SendMessageW(Program.hwndToolbar, TB_AUTOSIZE, 0, 0);
}

// Both bars keep their present height and the MDI client gets the rest. With a client area 600
// high, a toolbar of 28 and a status bar of 20, the MDI client starts at 28 and is 552 high. Size
// messages can come before the child windows exist, so each handle is tested and a missing bar
// counts as height 0.
void LayoutFrame()
{
    if (!Program.hwndFrame) return;
    RECT rc;
    GetClientRect(Program.hwndFrame, &rc);
    int w = rc.right, h = rc.bottom;
    int t = 0, s = 0;
    RECT rcBar;
    if (Program.hwndToolbar && GetWindowRect(Program.hwndToolbar, &rcBar)) {
        t = rcBar.bottom - rcBar.top;
        MoveWindow(Program.hwndToolbar, 0, 0, w, t, TRUE);
    }
    if (Program.hwndStatus && GetWindowRect(Program.hwndStatus, &rcBar)) {
        s = rcBar.bottom - rcBar.top;
        MoveWindow(Program.hwndStatus, 0, h - s, w, s, TRUE);
    }
    if (Program.hwndMDIClient) MoveWindow(Program.hwndMDIClient, 0, t, w, h - s - t, TRUE);
}

LRESULT OnMenuSelect(HWND, WPARAM wParam, LPARAM lParam)
{
    UINT uFlags = HIWORD(wParam);
    // Must come before the popup test: 0xFFFF has the MF_SYSMENU and MF_POPUP bits set too, so in
    // the other order the normal status text would not return when the menu closes.
    if (uFlags == kMenuClosedFlags && lParam == 0) {
        ShowStatusBarText(Program.szStatusText);
        return 0;
    }
    // For a popup the low word is a position in the menu, not a command id, so it must not be used
    // to look up a string.
    if (uFlags & (MF_SYSMENU | MF_POPUP)) return 0;
    wchar_t szText[kStatusTextChars];
    if (!LoadStringW(Program.hResInstance, LOWORD(wParam), szText, kStatusTextChars)) return 0;
    // A command's string has two parts split by a newline: the status bar shows the first,
    // OnToolTipText the second. For "Open a file\nOpen" this keeps "Open a file".
    WcsCopyToNewline(szText, szText);
    ShowStatusBarText(szText);
    return 0;
}

void OnToolTipText(NMTTDISPINFOW* pInfo, UINT idCommand)
{
    wchar_t szText[kStatusTextChars];
    if (!LoadStringW(Program.hResInstance, idCommand, szText, kStatusTextChars)) return;
    const wchar_t* pBreak = wcschr(szText, L'\n');
    // A string without a second part leaves the notification as it came.
    if (!pBreak) return;
    WcsCopyN(pInfo->szText, pBreak + 1, kToolTipChars);
    pInfo->lpszText = pInfo->szText;
}

void UpdateToolbarStates()
{
    if (!Program.hwndToolbar) return;
    for (WORD i = 0; i < Toolbar.cItems; i++) {
        WORD idCommand = Toolbar.pItems[i];
        if (!idCommand) continue;
        LRESULT lState = SendMessageW(Program.hwndToolbar, TB_GETSTATE, idCommand, 0);
        if (lState == -1) continue;
        BYTE bOld = static_cast<BYTE>(lState);
        // Just these two bits are worked out anew; the others, such as hidden or wrapped, keep
        // their value. An enabled button (4) whose command becomes checked (2) goes from 4 to 6.
        BYTE bNew = bOld & ~(TBSTATE_ENABLED | TBSTATE_PRESSED);
        if (IsCommandEnabled(idCommand)) bNew |= TBSTATE_ENABLED;
        if (IsCommandChecked(idCommand)) bNew |= TBSTATE_PRESSED;
        // Sent on a change only, since this runs on every timer tick and setting a state can
        // redraw the button.
        if (bNew != bOld) SendMessageW(Program.hwndToolbar, TB_SETSTATE, idCommand, MAKELPARAM(bNew, 0));
    }
}

// The point is in frame coordinates, yet needs no conversion, because LayoutFrame puts the toolbar
// at 0, 0 of the frame's client area. Separators and gaps give -1.
int ToolbarHitTest(int x, int y)
{
    if (!Program.hwndToolbar) return -1;
    POINT pt = {x, y};
    for (WORD i = 0; i < Toolbar.cItems; i++) {
        if (!Toolbar.pItems[i]) continue;
        RECT rc;
        // Asks by index, not by command id. That works because AddToolbarButtons adds one button
        // per item, separators included.
        if (!SendMessageW(Program.hwndToolbar, TB_GETITEMRECT, i, reinterpret_cast<LPARAM>(&rc))) continue;
        if (PtInRect(&rc, pt)) return static_cast<int>(HELP_ID_COMMAND + Toolbar.pItems[i]);
    }
    return -1;
}

// Returns TRUE on every path so that the enumeration goes on; a child that refuses to close does
// not keep the others open.
BOOL CALLBACK CloseAllEnumProc(HWND hwnd, LPARAM)
{
    // An enumeration of child windows also descends into the controls inside a view; only direct
    // children of the MDI client are to be closed.
    if (GetParent(hwnd) != Program.hwndMDIClient) return TRUE;
    // Skips owned windows, such as the title windows of minimised MDI children.
    if (GetWindow(hwnd, GW_OWNER)) return TRUE;
    SendMessageW(Program.hwndMDIClient, WM_MDIRESTORE, reinterpret_cast<WPARAM>(hwnd), 0);
    if (!SendMessageW(hwnd, WM_QUERYENDSESSION, 0, 0)) return TRUE;
    SendMessageW(Program.hwndMDIClient, WM_MDIDESTROY, reinterpret_cast<WPARAM>(hwnd), 0);
    return TRUE;
}

// While the diagnosis runs the counter is held at 5. Once it stops, five idle ticks raise it to 10
// and the sixth returns TRUE, about 1.2 seconds at 200 ms a tick; counting from 0 it is the
// eleventh tick. The counter stays at 10 when a start is due, so a start that does not lead to a
// running device is tried again on the next tick.
BOOL FrameAutoStartStep(BOOL fRunning)
{
    if (fRunning) {
        Program.nAutoStartTicks = kAutoStartAfterRunTicks;
        return FALSE;
    }
    if (Program.nAutoStartTicks >= kAutoStartDueTicks) return TRUE;
    Program.nAutoStartTicks++;
    return FALSE;
}

void FrameTimerStep()
{
    UpdateToolbarStates();
    // A count of 0 means no timeout is pending. The text is reset once, on the tick that brings
    // the count from 1 to 0.
    if (Program.nStatusTimeout > 0 && --Program.nStatusTimeout == 0) SetStatusText(nullptr);
    if (!Settings.Setting.iAutoStart || fInAutoStart) return;
    // A start may show a modal box whose message loop runs this timer again;
    // without the guard every tick would stack another box.
    fInAutoStart = TRUE;
    if (FrameAutoStartStep(IsSelectedDeviceRunning())) StartDiagnosis(FALSE);
    fInAutoStart = FALSE;
}

// Replaces the MDI client's own procedure, which CreateMdiClient saved. Only painting is done
// here; all else must reach the saved procedure or the MDI handling would stop working.
LRESULT CALLBACK MdiClientWndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg != WM_PAINT) return CallWindowProcW(Program.pfnOldMdiClientProc, hwnd, uMsg, wParam, lParam);
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    HBRUSH hbr = CreateSolidBrush(kClientBackground);
    FillRect(hdc, &rc, hbr);
    DeleteObject(hbr);
    // Loaded at the first paint and kept from then on. If loading fails, the handle stays null and
    // the next paint tries again.
    if (!hbmLogo) hbmLogo = LoadBitmapW(Program.hResInstance, MAKEINTRESOURCEW(IDB_LOGO));
    BITMAP bm;
    // Keeps the logo at the top right: in an area 800 wide, a logo 200 wide is drawn at 600.
    if (hbmLogo && GetObjectW(hbmLogo, sizeof bm, &bm)) DrawBitmapAt(hdc, rc.right - bm.bmWidth, 0, hbmLogo);
    EndPaint(hwnd, &ps);
    return 0;
}

// A case that returns ends the message here; one that breaks lets DefFrameProcW see it as well.
// The MDI default needs to see many of them, so choose between the two with care when adding a
// case.
LRESULT CALLBACK FrameWndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (fHandleHelpMessage(hwnd, uMsg, wParam, lParam)) return 1;
    if (IsWorkerMessage(uMsg)) {
        OnWorkerMessage(hwnd, uMsg, wParam, lParam);
        return DefFrameProcW(hwnd, Program.hwndMDIClient, uMsg, wParam, lParam);
    }
    switch (uMsg) {
    case WM_CREATE:
        // Windows sends this before CreateWindowExW returns, so the size and move messages of the
        // creation already find the handle set.
        Program.hwndFrame = hwnd;
        TRACE_LINE(kTraceSource, "FrameWndProc() WM_CREATE");
        break;
    case WM_INIT_OK: return OnInitOk(hwnd);
    case WM_FRAME_TITLE_REFRESH: UpdateFrameTitle(); return 0;
    case WM_FRAME_STATUS_TEXT: OnStatusTextRequest(lParam); return 0;
    case WM_CLOSE: OnClose(hwnd); break;
    case WM_DESTROY: OnDestroy(hwnd); break;
    case WM_MOVE: SaveFrameRect(hwnd); break;
    case WM_SIZE:
        SaveFrameRect(hwnd);
        LayoutFrame();
        // Must not fall through: DefFrameProcW would stretch the MDI client over the whole client
        // area and under both bars.
        return 0;
    case WM_PAINT: OnPaint(hwnd); return 0;
    case WM_COMMAND:
        if (fMenuCommand(hwnd, LOWORD(wParam))) return 0;
        // Commands that are not the program's own, such as picking a child in the window menu, are
        // carried out by DefFrameProcW.
        break;
    case WM_NOTIFY: {
        NMHDR* pnm = reinterpret_cast<NMHDR*>(lParam);
        if (pnm->code == TTN_NEEDTEXTW) {
            // For a toolbar button idFrom is its command id, which is also the id of its string.
            OnToolTipText(reinterpret_cast<NMTTDISPINFOW*>(lParam), static_cast<UINT>(pnm->idFrom));
            return 0;
        }
        break;
    }
    case WM_TIMER: FrameTimerStep(); break;
    case WM_INITMENU: UpdateMenuStates(reinterpret_cast<HMENU>(wParam)); return 0;
    case WM_MENUSELECT: return OnMenuSelect(hwnd, wParam, lParam);
    case WM_QUERY_HELP_ID: return ToolbarHitTest(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    case WM_PB_CHANGE_NOTIFY:
    case WM_PB_VALID_NOTIFY:
    case WM_PB_AVAIL_NOTIFY:
    case WM_PB_DESTROY_NOTIFY:
    case WM_PB_CREATE_NOTIFY: return 0;
    case WM_PB_INIT_OK_NOTIFY: return OnParBaseReady();
    default: break;
    }
    return DefFrameProcW(hwnd, Program.hwndMDIClient, uMsg, wParam, lParam);
}
