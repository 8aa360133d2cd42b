// The hex editor control: outer control with header and status line, inner
// data window with the cells, the caret and the keys.
#include "ui/hex_edit.h"

#include <cwchar>

#include "core/textutil.h"
#include "ui/dataset.h"

// Shows the cells of an EepromJob as a hex table and lets the user edit them nibble by nibble. Two
// windows share one HexEditState through GWLP_USERDATA: the outer one creates and deletes it and
// draws header and status line, the inner one draws the cells and takes focus, keys, mouse and
// scrolling. The classes must be registered first, then WM_HEX_SETDATA to the outer control builds
// the inner window. A key goes through HexKeyHook or the normal queue to HandleKey, which edits
// cells, recomputes the checksums and moves the caret with Step; Refresh then updates both
// windows.
const wchar_t kHexEditClass[] = L"KDSHexEditClass";
const wchar_t kHexEditDataClass[] = L"KDSHexEditDataClass";

namespace {

// Must stay equal to kAddressChars + kCellsPerRow * kCellChars: 5 + 16 * 3 = 53. The cell width,
// the font and the width of the data window are all derived from it.
const int kRowChars = 53;            // "%04X:" and sixteen " XX"
const int kAddressChars = 5;
const int kCellChars = 3;
const int kCellsPerRow = 16;
const int kVisibleRows = 16;
// Header, sixteen rows and the status line. Rows of a seventeenth of the
// height would let the data window cover the status line's row.
const int kOuterRows = 18;
const int kPageNibbles = 2 * kCellsPerRow * kVisibleRows;   // 512: sixteen rows
const int kRowNibbles = 2 * kCellsPerRow;                   // 32: one row
const int kStatusChars = 128;
const int kStatusBlanks = 22;        // wipe the rest of a longer earlier line
const int kBinaryDigits = 8;
const COLORREF kAreaBack = RGB(192, 192, 192);
const COLORREF kCaretBack = RGB(0, 128, 0);
const COLORREF kChangedText = RGB(255, 0, 0);

// One instance per control, owned by the outer window. pData is borrowed: nothing here frees it,
// so the caller has to keep it alive as long as the control.
struct HexEditState {
    HWND hwndData;
    int cyRow;
    int cxChar;
    HexEditData* pData;
    // First visible row. Rows are counted from address 0, not from the job's wFirst.
    WORD wTopRow;
    WORD wRowCount;
    // Address of the caret's cell, used directly as index into pCells.
    WORD wCaret;
    bool fFocus;
    // Mirrors whether ShowCaret is in effect. Windows counts hide calls, so an unpaired HideCaret
    // or ShowCaret would leave the caret in the wrong state.
    bool fCaretShown;
    // Which half of the cell the next digit replaces: false is bits 4 to 7, true bits 0 to 3.
    bool fLowNibble;
    HFONT hFont;
};

// The message hook of the user-interface thread while an editor exists
// (user-interface thread).
HHOOK hKeyHook = nullptr;
const int kClassNameChars = 64;
const int kCellTextChars = 16;

HexEditState* StateOf(HWND hwnd) { return reinterpret_cast<HexEditState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

// Accepts a null state and a state without data, so callers need to test just the returned job.
EepromJob* JobOf(const HexEditState* p) { return p && p->pData ? p->pData->pJob : nullptr; }

// Thickness of the client edge plus the thin border on one side; the layout code takes it off
// twice, once for each side.
int EdgeSize() { return GetSystemMetrics(SM_CXEDGE) + GetSystemMetrics(SM_CXBORDER); }

bool IsDigitKey(WPARAM vk)
{
    return (vk >= 0x30 && vk <= 0x39) || (vk >= 0x41 && vk <= 0x46) || (vk >= 0x61 && vk <= 0x66);
}

// 0x61..0x66 are the keypad's keys 1 to 6, which type A to F.
BYTE DigitOfKey(WPARAM vk)
{
    if (vk >= 0x30 && vk <= 0x39) return static_cast<BYTE>(vk - 0x30);
    if (vk >= 0x41 && vk <= 0x46) return static_cast<BYTE>(vk - 0x41 + 10);
    // Relies on the caller having checked IsDigitKey, since whatever is left ends up here.
    // Example: 0x63 gives 0x63 - 0x61 + 10 = 12, the digit C.
    return static_cast<BYTE>(vk - 0x61 + 10);
}

// The codes from VK_PRIOR to VK_DOWN are consecutive: page up, page down, end, home and the four
// arrows. HandleKey has a branch for each of them.
bool IsNavigationKey(WPARAM vk) { return vk >= VK_PRIOR && vk <= VK_DOWN; }

// The hook sees the messages of the whole thread, so it recognises an editor by the class name of
// the focused window. A null handle gives false.
bool IsDataWindow(HWND hwnd)
{
    wchar_t szClass[kClassNameChars] = L"";
    return hwnd && GetClassNameW(hwnd, szClass, kClassNameChars) && wcscmp(szClass, kHexEditDataClass) == 0;
}

// ---- Caret, scrolling, movement -------------------------------------------------

void PlaceCaret(HexEditState* p)
{
    // The system caret exists only between gaining and losing the focus, see OnDataFocus.
    if (!p->fFocus) return;
    const int iRow = p->wCaret / kCellsPerRow - p->wTopRow;
    if (iRow >= 0 && iRow < kVisibleRows) {
        // A cell is a blank and two digits, hence the + 1 after the address. Example: caret 0x12
        // on the low nibble is column 2, so x is 5 + 1 + 3 * 2 + 1 = 13 character widths.
        const int x = (kAddressChars + 1 + kCellChars * (p->wCaret % kCellsPerRow) + (p->fLowNibble ? 1 : 0)) * p->cxChar;
        SetCaretPos(x, iRow * p->cyRow);
        if (!p->fCaretShown) ShowCaret(p->hwndData);
        p->fCaretShown = true;
    } else if (p->fCaretShown) {
        HideCaret(p->hwndData);
        p->fCaretShown = false;
    }
}

// Keeps the last page full: 20 rows give 4, and 16 rows or fewer give 0, which means no scrolling.
int MaxTopRow(const HexEditState* p) { return p->wRowCount > kVisibleRows ? p->wRowCount - kVisibleRows : 0; }

// Takes an int so that callers can pass positions before the first or after the last page. The
// clamp has to come before the cast, or -1 would turn into row 65535.
void SetTopRow(HexEditState* p, int iTop)
{
    if (iTop > MaxTopRow(p)) iTop = MaxTopRow(p);
    if (iTop < 0) iTop = 0;
    p->wTopRow = static_cast<WORD>(iTop);
}

void UpdateScrollBar(HexEditState* p)
{
    if (!p->hwndData) return;
    // With range 0 to rows - 1 and a page of 16, the last thumb position equals MaxTopRow: for 20
    // rows, 19 - 16 + 1 = 4. SIF_DISABLENOSCROLL greys the bar instead of removing it when there
    // is nothing to scroll.
    SCROLLINFO si = {sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL, 0,
                     p->wRowCount ? p->wRowCount - 1 : 0, kVisibleRows, p->wTopRow, 0};
    SetScrollInfo(p->hwndData, SB_VERT, &si, TRUE);
    EnableScrollBar(p->hwndData, SB_VERT, p->wRowCount > kVisibleRows ? ESB_ENABLE_BOTH : ESB_DISABLE_BOTH);
}

// Called after each change of caret, cells, focus or top row. The outer window is invalidated too
// because its status line describes the caret's cell. No background erase is asked for, since the
// text is drawn opaque over the old one.
void Refresh(HexEditState* p, HWND hwndOuter)
{
    PlaceCaret(p);
    UpdateScrollBar(p);
    InvalidateRect(p->hwndData, nullptr, FALSE);
    InvalidateRect(hwndOuter, nullptr, FALSE);
}

// Moves the caret by nibbles. A step of 1 or -1 flips the half and changes the address when it
// crosses a cell border, so +1 from the low half of 0x0F gives the high half of 0x10. Larger steps
// move whole cells and keep the half; 32 nibbles are 16 cells.
void Step(HexEditState* p, long lNibbles)
{
    const EepromJob* pJob = JobOf(p);
    if (!pJob || pJob->wEnd == 0) return;
    long lAddress = p->wCaret;
    if (lNibbles == 1) {
        if (p->fLowNibble) lAddress++;
        p->fLowNibble = !p->fLowNibble;
    } else if (lNibbles == -1) {
        if (!p->fLowNibble) lAddress--;
        p->fLowNibble = !p->fLowNibble;
    } else {
        lAddress += lNibbles / 2;
    }
    // Callers may overshoot freely: the address is held within wFirst to wEnd - 1. It is computed
    // as a long so that a step below zero is still seen as negative here.
    if (lAddress < pJob->wFirst) lAddress = pJob->wFirst;
    if (lAddress > pJob->wEnd - 1L) lAddress = pJob->wEnd - 1L;
    p->wCaret = static_cast<WORD>(lAddress);
    const int iRow = p->wCaret / kCellsPerRow;
    // Scrolls just far enough to show the caret's row. Example: with top row 0, a caret in row 20
    // makes the top row 20 - 15 = 5.
    if (iRow < p->wTopRow) p->wTopRow = static_cast<WORD>(iRow);
    if (iRow > p->wTopRow + kVisibleRows - 1) p->wTopRow = static_cast<WORD>(iRow - (kVisibleRows - 1));
}

// The data is the half-open range wFirst to wEnd. This check must come before any access to the
// caret's cell.
bool CaretInData(const HexEditState* p)
{
    const EepromJob* pJob = JobOf(p);
    return pJob && pJob->pCells && p->wCaret >= pJob->wFirst && p->wCaret < pJob->wEnd;
}

// Replaces one half of the cell and keeps the other: 0x3C with A typed on the high half becomes
// 0xAC. bSaved stays as it was, so that Backspace and the status line can still refer to it.
void TypeDigit(HexEditState* p, BYTE bDigit)
{
    if (!CaretInData(p)) return;
    EepromJob* pJob = JobOf(p);
    EepromCell& c = pJob->pCells[p->wCaret];
    c.bValue = p->fLowNibble ? static_cast<BYTE>((c.bValue & 0xF0) | bDigit)
                             : static_cast<BYTE>((c.bValue & 0x0F) | (bDigit << 4));
    c.bFlags |= CELL_CHANGED;
    CalcDatasetChecksums(pJob);
    // Comes last, because the edit above belongs to the position before the step.
    Step(p, 1);
}

// Takes the bits in bMask back from bSaved. Example: saved 0x3C, now 0xAB; mask 0xF0 gives 0x3B,
// still marked as changed, and mask 0x0F then gives 0x3C, which clears the mark. A cell without
// the mark is left alone.
void RestoreNibble(EepromCell& c, BYTE bMask)
{
    if (!(c.bFlags & CELL_CHANGED)) return;
    c.bValue = static_cast<BYTE>((c.bValue & ~bMask) | (c.bSaved & bMask));
    if (c.bValue == c.bSaved) c.bFlags &= static_cast<BYTE>(~CELL_CHANGED);
}

void Backspace(HexEditState* p)
{
    EepromJob* pJob = JobOf(p);
    if (!CaretInData(p)) return;
    // Restores the nibble to the left of the caret: from the low half that is the high half of the
    // same cell, from the high half the low half of the cell before. On the high half of the first
    // cell there is none to restore.
    if (p->fLowNibble) RestoreNibble(pJob->pCells[p->wCaret], 0xF0);
    else if (p->wCaret > pJob->wFirst) RestoreNibble(pJob->pCells[p->wCaret - 1], 0x0F);
    CalcDatasetChecksums(pJob);
    Step(p, -1);
}

bool HandleKey(HexEditState* p, WPARAM vk)
{
    const EepromJob* pJob = JobOf(p);
    // A distance at least as long as the data, so Home and End overshoot and Step clamps them to
    // the first or last cell. It is even, so it cannot be mistaken for a single nibble step.
    const long lEndNibbles = pJob ? 2L * pJob->wEnd : 0;
    if (vk == VK_BACK) Backspace(p);
    else if (IsDigitKey(vk)) TypeDigit(p, DigitOfKey(vk));
    else if (vk == VK_LEFT) Step(p, -1);
    else if (vk == VK_RIGHT) Step(p, 1);
    else if (vk == VK_UP) Step(p, -kRowNibbles);
    else if (vk == VK_DOWN) Step(p, kRowNibbles);
    else if (vk == VK_PRIOR) Step(p, -kPageNibbles);
    else if (vk == VK_NEXT) Step(p, kPageNibbles);
    else if (vk == VK_HOME) Step(p, -lEndNibbles);
    else if (vk == VK_END) Step(p, lEndNibbles);
    else return false;
    return true;
}

// ---- Painting -------------------------------------------------------------------

void TextAt(HDC hdc, int x, int y, const wchar_t* psz, int cch, COLORREF clrText, COLORREF clrBack, int cxChar, int cyRow)
{
    SetTextColor(hdc, clrText);
    SetBkColor(hdc, clrBack);
    // The box is sized from the cell grid, not from the glyphs, and is filled completely. This is
    // what lets Refresh do without erasing.
    RECT rc = {x, y, x + cch * cxChar, y + cyRow};
    ExtTextOutW(hdc, x, y, ETO_OPAQUE, &rc, psz, static_cast<UINT>(cch), nullptr);
}

// iRow is the absolute row, so row 1 is labelled 0010: wherever it is on the screen; only y
// depends on the top row.
void PaintRow(HDC hdc, const HexEditState* p, const EepromJob* pJob, int iRow)
{
    const int y = (iRow - p->wTopRow) * p->cyRow;
    wchar_t sz[kCellTextChars];
    swprintf(sz, kCellTextChars, L"%04X:", static_cast<unsigned>(iRow * kCellsPerRow));
    TextAt(hdc, 0, y, sz, kAddressChars, RGB(0, 0, 0), RGB(255, 255, 255), p->cxChar, p->cyRow);
    for (int i = 0; i < kCellsPerRow; i++) {
        const DWORD a = static_cast<DWORD>(iRow * kCellsPerRow + i);
        const int x = (kAddressChars + kCellChars * i) * p->cxChar;
        // Addresses outside the data are drawn as two blanks and not skipped, so that old digits
        // there are overwritten after scrolling. Their cells must not be read.
        const bool fInData = a >= pJob->wFirst && a < pJob->wEnd && pJob->pCells;
        COLORREF clrBack = fInChecksumArea(pJob, static_cast<WORD>(a)) ? kAreaBack : RGB(255, 255, 255);
        COLORREF clrText = fInData && (pJob->pCells[a].bFlags & CELL_CHANGED) ? kChangedText : RGB(0, 0, 0);
        // Drawn before the caret colours are chosen, so the caret's green covers the two digits
        // and not the gap before them.
        TextAt(hdc, x, y, L" ", 1, clrText, clrBack, p->cxChar, p->cyRow);
        // The caret's colours replace both the checksum area's grey and the red of a changed
        // value, and they appear only while the data window has the focus.
        if (p->fFocus && a == p->wCaret) {
            clrBack = kCaretBack;
            clrText = RGB(255, 255, 255);
        }
        if (fInData) swprintf(sz, kCellTextChars, L"%02X", pJob->pCells[a].bValue);
        else wcscpy(sz, L"  ");
        TextAt(hdc, x + p->cxChar, y, sz, 2, clrText, clrBack, p->cxChar, p->cyRow);
    }
}

void PaintData(HWND hwnd)
{
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    HexEditState* p = StateOf(hwnd);
    const EepromJob* pJob = JobOf(p);
    if (p && pJob) {
        HGDIOBJ hOld = SelectObject(hdc, p->hFont);
        for (int iRow = p->wTopRow; iRow < p->wTopRow + kVisibleRows && iRow < p->wRowCount; iRow++)
            PaintRow(hdc, p, pJob, iRow);
        // OnOuterSize deletes the font on the next size change, and a font must not be selected in
        // a device context at that time.
        SelectObject(hdc, hOld);
    }
    EndPaint(hwnd, &ps);
}

void PaintOuter(HWND hwnd)
{
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    HexEditState* p = StateOf(hwnd);
    if (p && p->hFont) {
        HGDIOBJ hOld = SelectObject(hdc, p->hFont);
        const int e = EdgeSize();
        SetTextColor(hdc, GetSysColor(COLOR_BTNTEXT));
        SetBkColor(hdc, GetSysColor(COLOR_MENU));
        wchar_t sz[kStatusChars];
        for (int i = 0; i < kCellsPerRow; i++) {
            swprintf(sz, kStatusChars, L" %02X", i);
            // Offset by the edge because the cells below start inside the data window's border;
            // without it the header would stand to the left of its columns.
            const int x = e + (kAddressChars + kCellChars * i) * p->cxChar;
            RECT rc = {x, 0, x + kCellChars * p->cxChar, p->cyRow};
            ExtTextOutW(hdc, x, 0, ETO_OPAQUE, &rc, sz, kCellChars, nullptr);
        }
        if (p->fFocus) {
            RECT rcClient;
            GetClientRect(hwnd, &rcClient);
            // Reuses the header's buffer. The text is empty when the caret has no cell to
            // describe.
            HexEditStatusText(hwnd, sz, kStatusChars);
            SetTextColor(hdc, GetSysColor(COLOR_GRAYTEXT));
            TextOutW(hdc, e, rcClient.bottom - p->cyRow, sz, static_cast<int>(wcslen(sz)));
        }
        SelectObject(hdc, hOld);
    }
    EndPaint(hwnd, &ps);
}

// ---- Outer control ---------------------------------------------------------------

void PlaceDataWindow(HWND hwndOuter, HexEditState* p)
{
    // The first WM_SIZE may come before the data window exists; OnOuterSetData calls this again
    // once it does.
    if (!p->hwndData) return;
    RECT rc;
    GetWindowRect(hwndOuter, &rc);
    const int e = EdgeSize(), s = GetSystemMetrics(SM_CXVSCROLL);
    const int r = (rc.bottom - rc.top - 2 * e) / kOuterRows;
    // Rounds the room for text down to whole character widths, then adds the scroll bar and edges
    // again. Example: width 560, bar 17 and edge 3 leave 537, which is 10 * 53 = 530, so the
    // window gets 530 + 17 + 6 + 2 = 555.
    const int cx = ((rc.right - rc.left - s - 2 * e) / kRowChars) * kRowChars + s + 2 * e + 2;
    MoveWindow(p->hwndData, 0, r, cx, kVisibleRows * r + 2 * e + 2, TRUE);
}

// Derives the cell size from the control's size and makes a font to match. Painting, caret and
// mouse all calculate with cxChar and cyRow, so the font has to follow them and be fixed in pitch.
void OnOuterSize(HWND hwnd, HexEditState* p, int cx, int cy)
{
    const int e = EdgeSize(), s = GetSystemMetrics(SM_CXVSCROLL);
    p->cxChar = (cx - 2 * e - s) / kRowChars;
    p->cyRow = (cy - 2 * e) / kOuterRows;
    // A very small or empty control would give 0 or less, and the mouse code divides by these
    // values.
    if (p->cxChar < 1) p->cxChar = 1;
    if (p->cyRow < 1) p->cyRow = 1;
    if (p->hFont) DeleteObject(p->hFont);
    p->hFont = CreateFontW(p->cyRow, p->cxChar, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, L"Courier New");
    PlaceDataWindow(hwnd, p);
}

void OnOuterSetData(HWND hwnd, HexEditState* p, HexEditData* pData)
{
    // The data can be set once: with a data window in place, further calls are ignored. If
    // creating the window fails, hwndData stays null and another call may try again.
    if (!pData || !pData->pJob || p->hwndData) return;
    p->pData = pData;
    p->wTopRow = 0;
    // Rounds up so that a partly filled last row counts: wEnd 0x105 gives (261 + 15) / 16 = 17
    // rows.
    p->wRowCount = static_cast<WORD>((pData->pJob->wEnd + kCellsPerRow - 1UL) / kCellsPerRow);
    DWORD dwStyle = WS_CHILD | WS_VISIBLE | WS_BORDER;
    if (p->wRowCount > kVisibleRows) dwStyle |= WS_VSCROLL;
    p->hwndData = CreateWindowExW(WS_EX_CLIENTEDGE, kHexEditDataClass, L";-)", dwStyle, 0, 0, 0, 0, hwnd, nullptr,
                                  reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(hwnd, GWLP_HINSTANCE)), nullptr);
    if (!p->hwndData) return;
    // Until this is set, HexEditDataProc passes everything to DefWindowProcW, including the
    // messages sent during creation. It must therefore come before WM_HEX_SETDATA below.
    SetWindowLongPtrW(p->hwndData, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(p));
    PlaceDataWindow(hwnd, p);
    SendMessageW(p->hwndData, WM_HEX_SETDATA, reinterpret_cast<WPARAM>(pData), 0);
}

// Sends the keys the dialog manager would use for navigation straight to
// the data window and empties the queued message.
LRESULT CALLBACK HexKeyHook(int nCode, WPARAM wParam, LPARAM lParam)
{
    // A message that is merely peeked at stays in the queue and comes by again; acting on it here
    // would handle the key twice.
    if (nCode == HC_ACTION && wParam == PM_REMOVE) {
        MSG* pMsg = reinterpret_cast<MSG*>(lParam);
        const bool fKeyMessage = pMsg->message == WM_KEYDOWN || pMsg->message == WM_KEYUP || pMsg->message == WM_CHAR;
        HWND hwndFocus = GetFocus();
        // Backspace is not among these keys and reaches the data window by the normal dispatch.
        if (fKeyMessage && pMsg->hwnd == hwndFocus && IsDataWindow(hwndFocus) &&
            (IsDigitKey(pMsg->wParam) || IsNavigationKey(pMsg->wParam))) {
            SendMessageW(hwndFocus, pMsg->message, pMsg->wParam, pMsg->lParam);
            // The key has been handled by now. As WM_NULL it neither moves the dialog's focus nor
            // gets translated or dispatched a second time.
            pMsg->message = WM_NULL;
        }
    }
    return CallNextHookEx(hKeyHook, nCode, wParam, lParam);
}

// The state starts zeroed: no data, no font, cell size 0. Messages that arrive before WM_CREATE
// find a null state, which is why the handlers test p.
void OnOuterCreate(HWND hwnd)
{
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new HexEditState{}));
    // Thread-wide rather than per control, so it is installed only if none is there yet.
    if (!hKeyHook) hKeyHook = SetWindowsHookExW(WH_GETMESSAGE, HexKeyHook, nullptr, GetCurrentThreadId());
}

void OnOuterDestroy(HWND hwnd, HexEditState* p)
{
    if (hKeyHook) UnhookWindowsHookEx(hKeyHook);
    hKeyHook = nullptr;
    // Has to happen before the state is deleted: the data window holds the same pointer and may
    // still use it while it goes away, for instance when it loses the focus.
    if (p && p->hwndData) DestroyWindow(p->hwndData);
    if (p && p->hFont) DeleteObject(p->hFont);
    delete p;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
}

LRESULT CALLBACK HexEditProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    HexEditState* p = StateOf(hwnd);
    switch (uMsg) {
    case WM_CREATE: OnOuterCreate(hwnd); return 0;
    case WM_DESTROY: OnOuterDestroy(hwnd, p); return 0;
    case WM_SIZE:
        if (p) OnOuterSize(hwnd, p, LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_SETFOCUS:
        // The outer control has no key handling of its own, so it hands the focus on to the data
        // window.
        if (p && p->hwndData) SetFocus(p->hwndData);
        return 0;
    case WM_PAINT: PaintOuter(hwnd); return 0;
    case WM_HEX_SETDATA:
        if (p) OnOuterSetData(hwnd, p, reinterpret_cast<HexEditData*>(wParam));
        return 0;
    default: return DefWindowProcW(hwnd, uMsg, wParam, lParam);
    }
}

// ---- Data window ------------------------------------------------------------------

HWND OuterOf(HWND hwndData) { return GetParent(hwndData); }

// Windows may fold several auto-repeats into one message and give their number in the low word of
// lParam. Each is carried out, but the windows are refreshed once: a count of 3 on the right arrow
// moves three nibbles.
void OnDataKey(HWND hwnd, HexEditState* p, WPARAM vk, LPARAM lParam)
{
    int cRepeat = LOWORD(lParam);
    if (cRepeat < 1) cRepeat = 1;
    for (int i = 0; i < cRepeat; i++)
        if (!HandleKey(p, vk)) return;
    Refresh(p, OuterOf(hwnd));
}

void OnDataMouse(HWND hwnd, HexEditState* p, int x, int y)
{
    // Done first, so that OnDataFocus has created the caret before Refresh places it.
    if (GetFocus() != hwnd) SetFocus(hwnd);
    const EepromJob* pJob = JobOf(p);
    if (!pJob || pJob->wEnd == 0 || p->cxChar < 1 || p->cyRow < 1) return;
    const long lRow = y / p->cyRow;
    long lX = x - kAddressChars * p->cxChar;
    // A click in the address column counts as the first cell of the row.
    if (lX < 0) lX = 0;
    const long lCellWidth = kCellChars * p->cxChar;
    long lAddress = (p->wTopRow + lRow) * kCellsPerRow + lX / lCellWidth;
    // The blank and the first digit select the high half, the second digit the low half. Example:
    // cxChar 10 and x 108 give lX 58, so column 1 with remainder 28, which is at least 20 and thus
    // the low half.
    bool fLow = lX % lCellWidth >= 2 * p->cxChar;
    // A click before the data goes to its very first nibble, one behind it to the very last.
    if (lAddress < pJob->wFirst) {
        lAddress = pJob->wFirst;
        fLow = false;
    } else if (lAddress >= pJob->wEnd) {
        lAddress = pJob->wEnd - 1L;
        fLow = true;
    }
    p->wCaret = static_cast<WORD>(lAddress);
    p->fLowNibble = fLow;
    Refresh(p, OuterOf(hwnd));
}

// Moves the view and leaves the caret at its address. When its row leaves the window, PlaceCaret
// hides it; the next key brings it back into view through Step.
void OnDataScroll(HWND hwnd, HexEditState* p, WPARAM wParam)
{
    int iTop = p->wTopRow;
    switch (LOWORD(wParam)) {
    case SB_LINEUP: iTop--; break;
    case SB_LINEDOWN: iTop++; break;
    case SB_PAGEUP: iTop -= kVisibleRows; break;
    case SB_PAGEDOWN: iTop += kVisibleRows; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: iTop = HIWORD(wParam); break;
    default: return;
    }
    SetTopRow(p, iTop);
    Refresh(p, OuterOf(hwnd));
}

// A thread's message queue has a single system caret, so it is created on gaining the focus and
// destroyed on losing it. fFocus is set first because PlaceCaret and both paint functions go by
// it.
void OnDataFocus(HWND hwnd, HexEditState* p, bool fGained)
{
    p->fFocus = fGained;
    if (fGained) {
        CreateCaret(hwnd, nullptr, 0, p->cyRow);
        // A new caret starts hidden; PlaceCaret, called by Refresh, shows it if its row is
        // visible.
        p->fCaretShown = false;
    } else {
        if (p->fCaretShown) HideCaret(hwnd);
        p->fCaretShown = false;
        DestroyCaret();
    }
    Refresh(p, OuterOf(hwnd));
}

void OnDataSetData(HWND hwnd, HexEditState* p)
{
    // Takes the job from the shared state, which OnOuterSetData has filled before it sends this
    // message.
    p->wCaret = JobOf(p) ? JobOf(p)->wFirst : 0;
    p->fLowNibble = false;
    Refresh(p, OuterOf(hwnd));
}

void OnDataWheel(HWND hwnd, HexEditState* p, short sDelta)
{
    // One row per message, whatever the size of the delta. SetTopRow catches the step past either
    // end.
    SetTopRow(p, p->wTopRow + (sDelta > 0 ? -1 : 1));
    Refresh(p, OuterOf(hwnd));
}

LRESULT CALLBACK HexEditDataProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    HexEditState* p = StateOf(hwnd);
    if (!p) return DefWindowProcW(hwnd, uMsg, wParam, lParam);
    switch (uMsg) {
    case WM_HEX_SETDATA: OnDataSetData(hwnd, p); return 0;
    case WM_PAINT: PaintData(hwnd); return 0;
    case WM_KEYDOWN:
        // Must list the same keys as HandleKey: a key missing here goes to DefWindowProcW and has
        // no effect on the cells.
        if (wParam == VK_BACK || IsDigitKey(wParam) || IsNavigationKey(wParam)) {
            OnDataKey(hwnd, p, wParam, lParam);
            return 0;
        }
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        OnDataMouse(hwnd, p, static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
        return 0;
    case WM_MOUSEWHEEL: OnDataWheel(hwnd, p, GET_WHEEL_DELTA_WPARAM(wParam)); return 0;
    case WM_VSCROLL: OnDataScroll(hwnd, p, wParam); return 0;
    case WM_SETFOCUS: OnDataFocus(hwnd, p, true); return 0;
    case WM_KILLFOCUS: OnDataFocus(hwnd, p, false); return 0;
    default: break;
    }
    return DefWindowProcW(hwnd, uMsg, wParam, lParam);
}

// A class registered already (a second start-up in one process) is there.
BOOL RegisterOnce(const WNDCLASSW* pClass)
{
    if (RegisterClassW(pClass)) return TRUE;
    return GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

// Must have succeeded before a window or dialog with this control is created. FALSE means that one
// of the two classes is not available.
BOOL RegisterHexEditClasses(HINSTANCE hInstance)
{
    WNDCLASSW wc = {};
    // Global: a language module's dialog 138 creates the control with the
    // module's instance, and the control its data window with the same one;
    // classes of the program's instance would not be found for either.
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_GLOBALCLASS;
    wc.lpfnWndProc = HexEditProc;
    wc.hInstance = hInstance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A class background given as a system colour is the colour's index plus one, cast to a brush
    // handle.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_MENU + 1));
    wc.lpszClassName = kHexEditClass;
    if (!RegisterOnce(&wc)) return FALSE;
    // The other fields of wc, the global style among them, carry over to the second class.
    wc.lpfnWndProc = HexEditDataProc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    wc.lpszClassName = kHexEditDataClass;
    return RegisterOnce(&wc);
}

// Null until WM_HEX_SETDATA has created the data window.
HWND HexEditDataWindow(HWND hwndHexEdit)
{
    const HexEditState* p = StateOf(hwndHexEdit);
    return p ? p->hwndData : nullptr;
}

// 0 also stands for a window without state, so it does not prove that the caret is at address 0.
WORD HexEditCaretAddress(HWND hwndHexEdit)
{
    const HexEditState* p = StateOf(hwndHexEdit);
    return p ? p->wCaret : 0;
}

BOOL HexEditOnLowNibble(HWND hwndHexEdit)
{
    const HexEditState* p = StateOf(hwndHexEdit);
    return p && p->fLowNibble;
}

WORD HexEditTopRow(HWND hwndHexEdit)
{
    const HexEditState* p = StateOf(hwndHexEdit);
    return p ? p->wTopRow : 0;
}

void HexEditStatusText(HWND hwndHexEdit, wchar_t* pszText, int cchText)
{
    if (!pszText || cchText < 1) return;
    // Set before the checks below, so that the caller has a terminated string on every return past
    // this point.
    pszText[0] = L'\0';
    const HexEditState* p = StateOf(hwndHexEdit);
    const EepromJob* pJob = JobOf(p);
    if (!pJob || !pJob->pCells || p->wCaret >= pJob->wEnd) return;
    const EepromCell& c = pJob->pCells[p->wCaret];
    char szBinary[kBinaryDigits + 1];
    FormatBinary(szBinary, c.bValue, kBinaryDigits);
    wchar_t szAlt[kCellTextChars * 2] = L"";
    // The saved value is shown only for a changed cell: 0x3C edited to 0xAC adds (alt: 0x3C) after
    // the value in hex, decimal and binary.
    if (c.bFlags & CELL_CHANGED) swprintf(szAlt, kCellTextChars * 2, L" (alt: 0x%02X)", c.bSaved);
    // The last conversion pads an empty string to kStatusBlanks, which appends the blanks that
    // cover an earlier, longer line.
    swprintf(pszText, static_cast<size_t>(cchText), L"%04X: 0x%02X %u %hsB%ls%*ls", p->wCaret, c.bValue, c.bValue,
             szBinary, szAlt, kStatusBlanks, L"");
}

// Both pointers must be valid; they are written without a test.
void HexEditCellSize(HWND hwndHexEdit, int* pcxChar, int* pcyRow)
{
    const HexEditState* p = StateOf(hwndHexEdit);
    *pcxChar = p ? p->cxChar : 0;
    *pcyRow = p ? p->cyRow : 0;
}
