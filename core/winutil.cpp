/*
 * Places windows, follows parent and owner links, and manages short-lived GDI objects.
 * CenterWindow gathers the rectangles and leaves the arithmetic to CenterWindowAxis, once per
 * axis, while both chain walks step through GetParentOrOwner. SelectFontEx must be paired with
 * RestoreSystemFont on the same device context, since the font is recovered from there and not
 * from a stored handle.
 */
#include "core/winutil.h"

namespace {

const int kFontWeightBold = 700;
const int kFontWeightNormal = 400;

// A memory device context with a bitmap selected, released in pairs on
// every path.
class MemoryDcWithBitmap {
public:
    // SelectObject returns null when the bitmap cannot be selected, for example because another
    // device context holds it; Ok() then reports failure.
    MemoryDcWithBitmap(HDC hdcRef, HBITMAP hbm)
        : hdc_(CreateCompatibleDC(hdcRef)), hbmOld_(nullptr)
    {
        if (hdc_) hbmOld_ = SelectObject(hdc_, hbm);
    }
    ~MemoryDcWithBitmap()
    {
        if (!hdc_) return;
        // The old bitmap goes back first, so the caller's bitmap is selected nowhere afterwards
        // and can be selected again or deleted.
        if (hbmOld_) SelectObject(hdc_, hbmOld_);
        DeleteDC(hdc_);
    }
    // A copy would delete the same device context twice.
    MemoryDcWithBitmap(const MemoryDcWithBitmap&) = delete;
    MemoryDcWithBitmap& operator=(const MemoryDcWithBitmap&) = delete;
    bool Ok() const { return hdc_ && hbmOld_; }
    HDC Dc() const { return hdc_; }

private:
    HDC hdc_;
    HGDIOBJ hbmOld_;
};

}  // namespace

int CenterWindowAxis(int iPos, int iRefStart, int iRefExtent, int iWinExtent,
                     int iScreenExtent)
{
    // With reference start 900, extent 200, window 400 and screen 1000 this gives 900 + (-200) / 2
    // = 800, which the last clamp lowers to 600.
    if (iPos == kCenterAxis) iPos = iRefStart + (iRefExtent - iWinExtent) / 2;
    if (iPos < 0) iPos = 0;
    if (iPos > iScreenExtent - iWinExtent) iPos = iScreenExtent - iWinExtent;
    return iPos;
}

void CenterWindow(HWND hwnd, HWND hwndRef, int x, int y)
{
    RECT rcWin;
    if (!GetWindowRect(hwnd, &rcWin)) return;
    int cxScreen = GetSystemMetrics(SM_CXSCREEN);
    int cyScreen = GetSystemMetrics(SM_CYSCREEN);
    RECT rcRef;
    if (!hwndRef || !GetWindowRect(hwndRef, &rcRef)) SetRect(&rcRef, 0, 0, cxScreen, cyScreen);
    int cxWin = rcWin.right - rcWin.left;
    int cyWin = rcWin.bottom - rcWin.top;
    x = CenterWindowAxis(x, rcRef.left, rcRef.right - rcRef.left, cxWin, cxScreen);
    y = CenterWindowAxis(y, rcRef.top, rcRef.bottom - rcRef.top, cyWin, cyScreen);
    SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int GetCheckedRadioIndex(HWND hDlg, int idFirst, int idLast)
{
    // An empty range (idFirst above idLast) skips the loop and gives -1.
    for (int id = idFirst; id <= idLast; ++id)
        if (IsDlgButtonChecked(hDlg, id) == BST_CHECKED) return id - idFirst;
    return -1;
}

HWND GetParentOrOwner(HWND hwnd)
{
    // GetParent yields an owner only for WS_POPUP windows, so the owner of other top-level windows
    // has to come from GW_OWNER.
    if (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) return GetParent(hwnd);
    return GetWindow(hwnd, GW_OWNER);
}

HWND GetTopOwner(HWND hwnd)
{
    for (HWND hwndNext = GetParentOrOwner(hwnd); hwndNext; hwndNext = GetParentOrOwner(hwnd))
        hwnd = hwndNext;
    return hwnd;
}

BOOL IsOwnedBy(HWND hwndA, HWND hwndB)
{
    for (HWND hwnd = hwndA; hwnd; hwnd = GetParentOrOwner(hwnd))
        if (hwnd == hwndB) return TRUE;
    return FALSE;
}

HFONT CreateFontEx(int iHeight, int iWidth, const wchar_t* pszFace, DWORD dwFlags)
{
    return CreateFontW(iHeight, iWidth, 0, 0, (dwFlags & SFX_BOLD) ? kFontWeightBold : kFontWeightNormal,
                       (dwFlags & SFX_ITALIC) ? TRUE : FALSE, (dwFlags & SFX_UNDERLINE) ? TRUE : FALSE,
                       (dwFlags & SFX_STRIKEOUT) ? TRUE : FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DRAFT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, pszFace);
}

HFONT SelectFontEx(HDC hdc, int iHeight, int iWidth, const wchar_t* pszFace,
                   DWORD dwFlags)
{
    HFONT hFont = CreateFontEx(iHeight, iWidth, pszFace, dwFlags);
    if (hFont) SelectObject(hdc, hFont);
    return hFont;
}

void RestoreSystemFont(HDC hdc)
{
    // The font must be deselected before it is deleted, because DeleteObject fails on a font still
    // selected into a device context.
    HGDIOBJ hOld = SelectObject(hdc, GetStockObject(SYSTEM_FONT));
    if (hOld) DeleteObject(hOld);
}

BOOL DrawBitmapAt(HDC hdc, int x, int y, HBITMAP hbm)
{
    BITMAP bm;
    if (!GetObjectW(hbm, sizeof bm, &bm)) return FALSE;
    MemoryDcWithBitmap mem(hdc, hbm);
    if (!mem.Ok()) return FALSE;
    return BitBlt(hdc, x, y, bm.bmWidth, bm.bmHeight, mem.Dc(), 0, 0, SRCCOPY) ? TRUE : FALSE;
}

void CloseHandleOnce(HANDLE* ph)
{
    if (*ph) CloseHandle(*ph);
    *ph = nullptr;
}
