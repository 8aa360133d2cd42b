// The terminal control and the colour-sample control.
#include "core/terminal.h"

#include <cstdlib>
#include <cwchar>

#include "core/winutil.h"

namespace {

const wchar_t kTerminalClassName[] = L"NQXTerminalClass";
const wchar_t kColorSampleClassName[] = L"ColorSampleClass";
const int kThinLinePx = 1;
const int kThickLinePx = 2;
const UINT kTextFormat = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;

TerminalState* StateOf(HWND hwnd)
{
    return reinterpret_cast<TerminalState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

int MaxTop(const TerminalState* st)
{
    return st->nLines > st->nRows ? st->nLines - st->nRows : 0;
}

int MaxLeft(const TerminalState* st)
{
    return kTermColumns - 1 > st->nCols ? kTermColumns - 1 - st->nCols : 0;
}

int Clamp(int iValue, int iMax)
{
    if (iValue > iMax) iValue = iMax;
    return iValue < 0 ? 0 : iValue;
}

void ClampPositions(TerminalState* st)
{
    st->iTop = Clamp(st->iTop, MaxTop(st));
    st->iLeft = Clamp(st->iLeft, MaxLeft(st));
}

void SetScrollBar(HWND hwnd, int nBar, int nMax, int nPage, int nPos, BOOL fRedraw)
{
    SCROLLINFO si = {};
    si.cbSize = sizeof si;
    // Bars that come and go would resize the client area as the first page
    // fills, and with it the rows the positions are counted in.
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    si.nMin = 0;
    si.nMax = nMax;
    si.nPage = static_cast<UINT>(nPage);
    si.nPos = nPos;
    SetScrollInfo(hwnd, nBar, &si, fRedraw);
}

int VerticalBarMax(const TerminalState* st)
{
    return st->nLines > 0 ? st->nLines - 1 : 0;
}

// The vertical bar as it is drawn now: its thumb and state. FALSE when the
// system cannot say.
BOOL GetDrawnBar(HWND hwnd, TermBarDrawn* pDrawn)
{
    SCROLLBARINFO sbi = {};
    sbi.cbSize = sizeof sbi;
    if (!GetScrollBarInfo(hwnd, OBJID_VSCROLL, &sbi)) return FALSE;
    pDrawn->iThumbTop = sbi.xyThumbTop;
    pDrawn->iThumbBottom = sbi.xyThumbBottom;
    pDrawn->dwState = sbi.rgstate[0];
    pDrawn->iBarHeight = sbi.rcScrollBar.bottom - sbi.rcScrollBar.top;
    return TRUE;
}

bool SameBar(const TermBarDrawn& a, const TermBarDrawn& b)
{
    return a.iThumbTop == b.iThumbTop && a.iThumbBottom == b.iThumbBottom && a.dwState == b.dwState
           && a.iBarHeight == b.iBarHeight;
}

// Draws the vertical bar with the current values, notes what it shows and
// starts the period in which lines do not draw it again.
void DrawVerticalScrollBar(HWND hwnd, TerminalState* st)
{
    SetScrollBar(hwnd, SB_VERT, VerticalBarMax(st), st->nRows, st->iTop, TRUE);
    st->vbar.fSet = TRUE;
    st->vbar.nMax = VerticalBarMax(st);
    st->vbar.nPage = st->nRows;
    st->vbar.nPos = st->iTop;
    st->vbar.fDrawnKnown = GetDrawnBar(hwnd, &st->vbar.drawn);
    st->vbar.fMovedInPeriod = FALSE;
    st->cBarRedraws++;
    // Without a timer every move is drawn at once, as before.
    if (!st->vbar.fPeriod) st->vbar.fPeriod = SetTimer(hwnd, kTermBarTimerId, kTermBarPeriodMs, nullptr) != 0;
}

// Draws the bar when what the screen shows is not what its values give.
void DrawVerticalScrollBarIfMoved(HWND hwnd, TerminalState* st)
{
    TermBarDrawn now;
    if (!st->vbar.fDrawnKnown || !GetDrawnBar(hwnd, &now) || !SameBar(now, st->vbar.drawn))
        DrawVerticalScrollBar(hwnd, st);
}

// Lines added move only the vertical bar. Its values are set at every
// flush (a thumb the user drags maps onto them), but it is drawn only when
// its thumb or state moves on the screen, and then at most once per bar
// period: while a fresh view's ring fills, the thumb shrinks at nearly every
// flush, and under Wine each drawing of the themed bar cost about 10 ms of
// processor time (some 40 small blits of the theme's pieces to the window).
// Once the ring is full a view that follows the newest line never moves it.
void FlushVerticalScrollBar(HWND hwnd, TerminalState* st)
{
    const int nMax = VerticalBarMax(st);
    if (st->vbar.fSet && nMax == st->vbar.nMax && st->nRows == st->vbar.nPage && st->iTop == st->vbar.nPos)
        return;
    if (!st->vbar.fSet) {
        DrawVerticalScrollBar(hwnd, st);
        return;
    }
    SetScrollBar(hwnd, SB_VERT, nMax, st->nRows, st->iTop, FALSE);
    st->vbar.nMax = nMax;
    st->vbar.nPage = st->nRows;
    st->vbar.nPos = st->iTop;
    if (st->vbar.fPeriod) {
        st->vbar.fMovedInPeriod = TRUE;
        return;
    }
    DrawVerticalScrollBarIfMoved(hwnd, st);
}

// The bar's period ends: what lines moved meanwhile is drawn now (starting
// the next period); a quiet period lets the timer stop.
void OnBarPeriodEnd(HWND hwnd, TerminalState* st)
{
    KillTimer(hwnd, kTermBarTimerId);
    if (!st) return;
    st->vbar.fPeriod = FALSE;
    if (!st->vbar.fMovedInPeriod) return;
    st->vbar.fMovedInPeriod = FALSE;
    DrawVerticalScrollBarIfMoved(hwnd, st);
}

void UpdateScrollBars(HWND hwnd, TerminalState* st)
{
    DrawVerticalScrollBar(hwnd, st);
    SetScrollBar(hwnd, SB_HORZ, kTermColumns - 1, st->nCols, st->iLeft, TRUE);
}

// Line number (counted from the first line added) of the line in the top row.
DWORD TopLineNumber(const TerminalState* st)
{
    return st->dwLinesAdded - static_cast<DWORD>(st->nLines) + static_cast<DWORD>(st->iTop);
}

// The window will show the current state once its update region is painted.
void MarkAllShown(TerminalState* st)
{
    st->dwShownTop = TopLineNumber(st);
    st->dwShownEnd = st->dwLinesAdded;
    st->iLeftShown = st->iLeft;
}

void InvalidateAll(HWND hwnd, TerminalState* st)
{
    InvalidateRect(hwnd, nullptr, FALSE);
    MarkAllShown(st);
}

void RepaintAfterMove(HWND hwnd, TerminalState* st)
{
    ClampPositions(st);
    InvalidateAll(hwnd, st);
    UpdateScrollBars(hwnd, st);
}

void PaintTerminal(HWND hwnd, HDC hdc, const TerminalState* st, const RECT& rcPaint);

// Draws the rows that meet rcRows at once, with the window's own DC. Under
// Wine a paint through the update region (invalidate, then BeginPaint and
// EndPaint) cost about 0.8 ms more per flush than the rows themselves.
void DrawRowsNow(HWND hwnd, TerminalState* st, const RECT& rcRows)
{
    if (IsRectEmpty(&rcRows)) return;
    HDC hdc = GetDC(hwnd);
    if (!hdc) {
        InvalidateRect(hwnd, &rcRows, FALSE);
        return;
    }
    PaintTerminal(hwnd, hdc, st, rcRows);
    ReleaseDC(hwnd, hdc);
    st->cPaints++;
}

// Brings the window up to the lines added since the last flush: what is
// shown moves up by the lines that left the top, and only the rows this
// uncovers and the rows of lines new since then are drawn. Anything else (a
// move by the user, a paint still pending, more than a page) repaints the
// whole through the update region.
void FlushNewLines(HWND hwnd, TerminalState* st)
{
    const DWORD dwTop = TopLineNumber(st);
    const int dScroll = static_cast<int>(dwTop - st->dwShownTop);
    const bool fPaintPending = GetUpdateRect(hwnd, nullptr, FALSE) != FALSE;
    if (fPaintPending || st->iLeft != st->iLeftShown || dScroll < 0 || dScroll >= st->nRows) {
        InvalidateAll(hwnd, st);
    } else {
        RECT rcClient;
        GetClientRect(hwnd, &rcClient);
        RECT rcRows = {0, 0, rcClient.right, st->nRows * kTermCellHeightPx};
        RECT rcDraw = {0, 0, 0, 0};
        if (dScroll > 0) {
            // What the scroll uncovers, also where its source was covered by
            // another window, comes back here instead of into the update region.
            HRGN hrgnUncovered = CreateRectRgn(0, 0, 0, 0);
            ScrollWindowEx(hwnd, 0, -dScroll * kTermCellHeightPx, &rcRows, &rcRows, hrgnUncovered, nullptr,
                           hrgnUncovered ? 0 : SW_INVALIDATE);
            if (hrgnUncovered) {
                GetRgnBox(hrgnUncovered, &rcDraw);
                DeleteObject(hrgnUncovered);
            }
        }
        int iFirstNewRow = static_cast<int>(st->dwShownEnd - dwTop);
        if (iFirstNewRow < 0) iFirstNewRow = 0;
        if (iFirstNewRow < st->nRows) {
            RECT rcNew = {0, iFirstNewRow * kTermCellHeightPx, rcClient.right, rcRows.bottom};
            UnionRect(&rcDraw, &rcDraw, &rcNew);
        }
        MarkAllShown(st);
        DrawRowsNow(hwnd, st, rcDraw);
    }
    FlushVerticalScrollBar(hwnd, st);
}

void ScheduleFlush(HWND hwnd, TerminalState* st)
{
    if (st->fFlushPending) return;
    st->fFlushPending = SetTimer(hwnd, kTermFlushTimerId, kTermFlushMs, nullptr) != 0;
    // Without a timer the line is shown at once, as a paint per line.
    if (!st->fFlushPending) FlushNewLines(hwnd, st);
}

void OnTerminalTimer(HWND hwnd, TerminalState* st, UINT_PTR idTimer)
{
    if (idTimer == kTermBarTimerId) {
        OnBarPeriodEnd(hwnd, st);
        return;
    }
    if (idTimer != kTermFlushTimerId) return;
    KillTimer(hwnd, kTermFlushTimerId);
    if (!st) return;
    st->fFlushPending = FALSE;
    if (st->pLines) FlushNewLines(hwnd, st);
}

// Slot of visible row i: the ring's oldest line sits at iWrite once full.
int SlotOfRow(const TerminalState* st, int i)
{
    int iLine = st->iTop + i;
    if (st->nLines < st->nCapacity) return iLine % st->nCapacity;
    return (st->iWrite + iLine) % st->nCapacity;
}

// One scroll step along an axis with nTotal positions and nPage per page;
// returns false for codes that move nothing.
bool ScrollTarget(int iCode, int iPos, int nTotal, int nPage, int iTrackPos, int* piNew)
{
    switch (iCode) {
    case SB_LINEUP: *piNew = iPos - 1; return true;
    case SB_LINEDOWN: *piNew = iPos + 1; return true;
    case SB_PAGEUP: *piNew = iPos < nPage ? 0 : iPos - nPage; return true;
    case SB_PAGEDOWN:
        *piNew = iPos < nTotal - 2 * nPage ? iPos + nPage : nTotal - nPage;
        return true;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: *piNew = iTrackPos; return true;
    default: return false;
    }
}

int TrackPos(HWND hwnd, int nBar)
{
    SCROLLINFO si = {};
    si.cbSize = sizeof si;
    si.fMask = SIF_TRACKPOS;
    GetScrollInfo(hwnd, nBar, &si);
    return si.nTrackPos;
}

LRESULT OnTerminalCreate(HWND hwnd)
{
    TerminalState* st = static_cast<TerminalState*>(calloc(1, sizeof(TerminalState)));
    if (!st) return -1;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(st));
    return 0;
}

// The offset that centres a line of text vertically in its row.
int TextTopInRow(HWND hwnd, HFONT hFont)
{
    if (!hFont) return 0;
    HDC hdc = GetDC(hwnd);
    if (!hdc) return 0;
    HGDIOBJ hOld = SelectObject(hdc, hFont);
    TEXTMETRICW tm = {};
    const BOOL fMetrics = GetTextMetricsW(hdc, &tm);
    SelectObject(hdc, hOld);
    ReleaseDC(hwnd, hdc);
    return fMetrics ? (kTermCellHeightPx - tm.tmHeight) / 2 : 0;
}

LRESULT OnTerminalConfig(HWND hwnd, TerminalState* st, const TerminalConfig* pCfg)
{
    if (!st || !pCfg || pCfg->cbSize != sizeof(TerminalConfig)) return 0;
    if (st->pLines || pCfg->nCapacity == 0) return 0;
    TerminalLine* pLines = static_cast<TerminalLine*>(calloc(pCfg->nCapacity, sizeof(TerminalLine)));
    if (!pLines) return 0;
    st->pLines = pLines;
    st->hInstance = pCfg->hInstance;
    st->hwndOwner = pCfg->hwndOwner;
    st->nCapacity = static_cast<int>(pCfg->nCapacity);
    st->crBackground = pCfg->crBackground;
    wmemcpy(st->szFontFace, pCfg->szFontFace, kTermFaceChars);
    st->szFontFace[kTermFaceChars - 1] = 0;
    st->dwFontFlags = pCfg->dwFontFlags;
    // Made once: a font per paint was a good part of what a repaint cost.
    st->hFont = CreateFontEx(kTermCellHeightPx, kTermCellWidthPx, st->szFontFace, st->dwFontFlags);
    st->iTextTop = TextTopInRow(hwnd, st->hFont);
    RECT rc;
    GetClientRect(hwnd, &rc);
    st->nRows = (rc.bottom + 1) / kTermCellHeightPx;
    st->nCols = (rc.right + 1) / kTermCellWidthPx;
    return 1;
}

void OnTerminalAddLine(HWND hwnd, TerminalState* st, const TerminalColors* pColors, const wchar_t* pszText)
{
    if (!st || !st->pLines || st->fFrozen) return;
    TerminalLine& line = st->pLines[st->iWrite];
    line.crText = pColors ? pColors->crText : RGB(0, 0, 0);
    line.crBack = pColors ? pColors->crBack : st->crBackground;
    int cch = 0;
    if (pszText) {
        while (cch < kTermLineChars - 1 && pszText[cch] && pszText[cch] != L'\n') cch++;
        wmemcpy(line.szText, pszText, cch);
    }
    line.szText[cch] = 0;
    st->iWrite = (st->iWrite + 1) % st->nCapacity;
    if (st->nLines < st->nCapacity) st->nLines++;
    st->dwLinesAdded++;
    if (st->nLines > st->nRows) {
        int m = st->nLines - st->nRows;
        // At the newest line the view follows; scrolled back, it keeps its
        // text in view while the ring drops the oldest line.
        if (st->iTop >= m - 1) st->iTop = m;
        else if (st->iTop > 0) st->iTop--;
    }
    // Painting waits for the control's own thread, after the sender returned,
    // and for the flush timer: a repaint and two scroll-bar updates per line
    // kept the user-interface thread at a quarter of a core at full poll rate.
    ScheduleFlush(hwnd, st);
}

void OnTerminalClear(HWND hwnd, TerminalState* st)
{
    if (!st) return;
    st->nLines = st->iTop = st->iLeft = st->iWrite = 0;
    st->dwLinesAdded = 0;
    InvalidateAll(hwnd, st);
    PostMessageW(hwnd, WM_TERM_REFRESH, 0, 0);
}

void OnTerminalFreeze(HWND hwnd, TerminalState* st, BOOL fFreeze)
{
    if (!st) return;
    if (fFreeze) {
        st->fFrozen = TRUE;
        return;
    }
    st->fFrozen = FALSE;
    st->iTop = MaxTop(st);
    RepaintAfterMove(hwnd, st);
}

void OnTerminalRefresh(HWND hwnd, TerminalState* st)
{
    if (!st || !st->pLines) return;
    InvalidateAll(hwnd, st);
    UpdateScrollBars(hwnd, st);
}

void OnTerminalSize(HWND hwnd, TerminalState* st, int cx, int cy)
{
    if (!st) return;
    st->nRows = cy / kTermCellHeightPx;
    st->nCols = cx / kTermCellWidthPx;
    ClampPositions(st);
    // The class redraws the whole on a size change.
    MarkAllShown(st);
    UpdateScrollBars(hwnd, st);
}

void OnTerminalVScroll(HWND hwnd, TerminalState* st, int iCode)
{
    if (!st) return;
    int iNew;
    if (!ScrollTarget(iCode, st->iTop, st->nLines, st->nRows, TrackPos(hwnd, SB_VERT), &iNew)) return;
    st->iTop = iNew;
    RepaintAfterMove(hwnd, st);
}

void OnTerminalHScroll(HWND hwnd, TerminalState* st, int iCode)
{
    if (!st) return;
    int iNew;
    if (!ScrollTarget(iCode, st->iLeft, kTermColumns - 1, st->nCols, TrackPos(hwnd, SB_HORZ), &iNew)) return;
    st->iLeft = iNew;
    RepaintAfterMove(hwnd, st);
}

void OnTerminalKeyDown(HWND hwnd, TerminalState* st, UINT vk)
{
    if (!st) return;
    switch (vk) {
    case VK_UP:
    case VK_LEFT: st->iTop -= 1; break;
    case VK_DOWN:
    case VK_RIGHT: st->iTop += 1; break;
    case VK_PRIOR: ScrollTarget(SB_PAGEUP, st->iTop, st->nLines, st->nRows, 0, &st->iTop); break;
    case VK_NEXT: ScrollTarget(SB_PAGEDOWN, st->iTop, st->nLines, st->nRows, 0, &st->iTop); break;
    case VK_HOME: st->iTop = 0; break;
    case VK_END: st->iTop = st->nLines - st->nRows; break;
    default: break;
    }
    RepaintAfterMove(hwnd, st);
}

void OnTerminalWheel(HWND hwnd, TerminalState* st, short sDelta)
{
    if (!st || sDelta == 0) return;
    st->iTop += sDelta > 0 ? -1 : 1;
    RepaintAfterMove(hwnd, st);
}

void FillRow(HDC hdc, const RECT& rc, COLORREF cr)
{
    HBRUSH hbr = CreateSolidBrush(cr);
    FillRect(hdc, &rc, hbr);
    DeleteObject(hbr);
}

// Paints the rows that meet rcPaint. Each row is filled with its background
// by the text output itself (opaque), so painting needs no brush.
void PaintTerminal(HWND hwnd, HDC hdc, const TerminalState* st, const RECT& rcPaint)
{
    if (!st || !st->pLines) return;
    RECT rcClient;
    GetClientRect(hwnd, &rcClient);
    HGDIOBJ hOldFont = st->hFont ? SelectObject(hdc, st->hFont) : nullptr;
    SetBkMode(hdc, OPAQUE);
    const int iFirst = rcPaint.top > 0 ? rcPaint.top / kTermCellHeightPx : 0;
    // One row more than fit whole, so the partial row at the bottom is covered.
    int iLast = (rcPaint.bottom - 1) / kTermCellHeightPx;
    if (iLast > st->nRows) iLast = st->nRows;
    for (int i = iFirst; i <= iLast; i++) {
        RECT rcRow = {0, kTermCellHeightPx * i, rcClient.right, kTermCellHeightPx * (i + 1)};
        const wchar_t* pszText = L"";
        int cch = 0;
        if (i < st->nRows && st->iTop + i < st->nLines) {
            const TerminalLine& line = st->pLines[SlotOfRow(st, i)];
            SetBkColor(hdc, line.crBack);
            SetTextColor(hdc, line.crText);
            cch = static_cast<int>(wcslen(line.szText));
            if (cch > st->iLeft) {
                pszText = line.szText + st->iLeft;
                cch -= st->iLeft;
            } else {
                cch = 0;
            }
        } else {
            SetBkColor(hdc, st->crBackground);
        }
        ExtTextOutW(hdc, 0, rcRow.top + st->iTextTop, ETO_OPAQUE | ETO_CLIPPED, &rcRow, pszText,
                    static_cast<UINT>(cch), nullptr);
    }
    if (hOldFont) SelectObject(hdc, hOldFont);
}

void OnTerminalPaint(HWND hwnd, TerminalState* st)
{
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    PaintTerminal(hwnd, hdc, st, ps.rcPaint);
    EndPaint(hwnd, &ps);
    st->cPaints++;
}

void OnTerminalPrintClient(HWND hwnd, HDC hdc, const TerminalState* st)
{
    RECT rcClient;
    GetClientRect(hwnd, &rcClient);
    PaintTerminal(hwnd, hdc, st, rcClient);
}

void OnTerminalDestroy(HWND hwnd, TerminalState* st)
{
    KillTimer(hwnd, kTermFlushTimerId);
    KillTimer(hwnd, kTermBarTimerId);
    if (!st) return;
    if (st->hFont) DeleteObject(st->hFont);
    free(st->pLines);
    free(st);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
}

LRESULT CALLBACK TerminalWndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    TerminalState* st = StateOf(hwnd);
    switch (uMsg) {
    case WM_CREATE: return OnTerminalCreate(hwnd);
    case WM_TERM_CONFIG:
        return OnTerminalConfig(hwnd, st, reinterpret_cast<const TerminalConfig*>(lParam));
    case WM_TERM_ADDLINE:
        OnTerminalAddLine(hwnd, st, reinterpret_cast<const TerminalColors*>(wParam),
                          reinterpret_cast<const wchar_t*>(lParam));
        return 0;
    case WM_TERM_CLEAR: OnTerminalClear(hwnd, st); return 0;
    case WM_TERM_FREEZE: OnTerminalFreeze(hwnd, st, wParam != 0); return 0;
    case WM_TERM_ISFROZEN: return st ? st->fFrozen : 0;
    case WM_TERM_REFRESH: OnTerminalRefresh(hwnd, st); return 0;
    case WM_SIZE: OnTerminalSize(hwnd, st, LOWORD(lParam), HIWORD(lParam)); return 0;
    case WM_VSCROLL: OnTerminalVScroll(hwnd, st, LOWORD(wParam)); return 0;
    case WM_HSCROLL: OnTerminalHScroll(hwnd, st, LOWORD(wParam)); return 0;
    case WM_KEYDOWN: OnTerminalKeyDown(hwnd, st, static_cast<UINT>(wParam)); return 0;
    case WM_MOUSEWHEEL: OnTerminalWheel(hwnd, st, GET_WHEEL_DELTA_WPARAM(wParam)); return 0;
    case WM_ERASEBKGND:
        if (st && st->pLines) return 1;  // every row is filled by the paint
        break;
    case WM_PAINT:
        if (!st || !st->pLines) break;
        OnTerminalPaint(hwnd, st);
        return 0;
    case WM_PRINTCLIENT: OnTerminalPrintClient(hwnd, reinterpret_cast<HDC>(wParam), st); return 0;
    case WM_TIMER: OnTerminalTimer(hwnd, st, static_cast<UINT_PTR>(wParam)); return 0;
    case WM_DESTROY: OnTerminalDestroy(hwnd, st); return 0;
    default: break;
    }
    return DefWindowProcW(hwnd, uMsg, wParam, lParam);
}

ColorSampleData* SampleOf(HWND hwnd)
{
    return reinterpret_cast<ColorSampleData*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

LRESULT OnColorSampleAttach(HWND hwnd, ColorSampleData* pData)
{
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pData));
    InvalidateRect(hwnd, nullptr, TRUE);
    if (!pData) return 0;
    RECT rc;
    GetClientRect(hwnd, &rc);
    pData->iFontHeight = rc.bottom + 1;
    pData->iFontWidth = pData->iFontHeight / 2;
    return 1;
}

void PaintColorSample(HWND hwnd, HDC hdc, const ColorSampleData* pData)
{
    RECT rc;
    GetClientRect(hwnd, &rc);
    if (!pData) {
        FillRect(hdc, &rc, reinterpret_cast<HBRUSH>(GetClassLongPtrW(hwnd, GCLP_HBRBACKGROUND)));
        return;
    }
    if (pData->wKind == CSK_TEXT) {
        HFONT hFont = SelectFontEx(hdc, pData->iFontHeight, pData->iFontWidth, pData->szFontFace,
                                   pData->dwFontFlags);
        FillRow(hdc, rc, pData->crBackground);
        SetTextColor(hdc, pData->crForeground);
        SetBkColor(hdc, pData->crBackground);
        wchar_t szText[kColorSampleTextChars];
        wmemcpy(szText, pData->szText, kColorSampleTextChars);
        szText[kColorSampleTextChars - 1] = 0;
        DrawTextW(hdc, szText, -1, &rc, kTextFormat | DT_LEFT);
        if (hFont) RestoreSystemFont(hdc);
        return;
    }
    if (pData->wKind != CSK_THIN_LINE && pData->wKind != CSK_THICK_LINE) return;
    FillRow(hdc, rc, pData->crBackground);
    HPEN hPen = CreatePen(PS_SOLID, pData->wKind == CSK_THIN_LINE ? kThinLinePx : kThickLinePx,
                          pData->crForeground);
    if (!hPen) return;
    SelectObject(hdc, hPen);
    int y = (rc.bottom + 1) / 2;
    MoveToEx(hdc, 0, y, nullptr);
    LineTo(hdc, rc.right, y);
    SelectObject(hdc, GetStockObject(BLACK_PEN));
    DeleteObject(hPen);
}

void OnColorSamplePaint(HWND hwnd)
{
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    PaintColorSample(hwnd, hdc, SampleOf(hwnd));
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK ColorSampleWndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_CREATE: SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0); return 0;
    case WM_COLORSAMPLE_ATTACH:
        return OnColorSampleAttach(hwnd, reinterpret_cast<ColorSampleData*>(lParam));
    case WM_PAINT:
        if (!SampleOf(hwnd)) break;
        OnColorSamplePaint(hwnd);
        return 0;
    case WM_PRINTCLIENT:
        PaintColorSample(hwnd, reinterpret_cast<HDC>(wParam), SampleOf(hwnd));
        return 0;
    default: break;
    }
    return DefWindowProcW(hwnd, uMsg, wParam, lParam);
}

BOOL RegisterControlClass(HINSTANCE hInstance, const wchar_t* pszClass, WNDPROC pfnProc)
{
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    // Global: dialogs of a language module create their controls with the
    // module's instance, which a class of the program's instance would not match.
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_GLOBALCLASS;
    wc.lpfnWndProc = pfnProc;
    wc.hInstance = hInstance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_MENU + 1));
    wc.lpszClassName = pszClass;
    if (RegisterClassExW(&wc)) return TRUE;
    return GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

BOOL RegisterTerminalClass(HINSTANCE hInstance)
{
    return RegisterControlClass(hInstance, kTerminalClassName, TerminalWndProc);
}

BOOL RegisterColorSampleClass(HINSTANCE hInstance)
{
    return RegisterControlClass(hInstance, kColorSampleClassName, ColorSampleWndProc);
}

const TerminalState* GetTerminalState(HWND hwndTerminal)
{
    wchar_t szClass[64];
    if (!hwndTerminal || !GetClassNameW(hwndTerminal, szClass, 64)) return nullptr;
    if (wcscmp(szClass, kTerminalClassName) != 0) return nullptr;
    return StateOf(hwndTerminal);
}

BOOL GetTerminalLine(HWND hwndTerminal, int k, wchar_t* pszText, int cchText, TerminalColors* pColors)
{
    const TerminalState* st = GetTerminalState(hwndTerminal);
    if (!st || !st->pLines || k < 0 || k >= st->nLines) return FALSE;
    int iSlot = st->nLines < st->nCapacity ? k : (st->iWrite + k) % st->nCapacity;
    const TerminalLine& line = st->pLines[iSlot];
    if (pszText && cchText > 0) {
        int cch = static_cast<int>(wcslen(line.szText));
        if (cch > cchText - 1) cch = cchText - 1;
        wmemcpy(pszText, line.szText, cch);
        pszText[cch] = 0;
    }
    if (pColors) *pColors = TerminalColors{line.crText, line.crBack};
    return TRUE;
}
