/*
 * Registers MDI window classes and carries a child window's placement between a settings byte
 * array and the window itself. Creation reads the bytes and applies them once the child exists;
 * closing writes them back before the child is destroyed. The length field of the stored
 * WINDOWPLACEMENT doubles as the mark that something was stored.
 */
#include "ui/view_placement.h"

#include <cstring>

#include "core/app.h"
#include "core/settings.h"

namespace {

// Where a child with a stored placement is first created: off the corner
// and tiny, so it never flashes at a default place before it is moved.
const int kHiddenStartPos = -1;
const int kHiddenStartSize = 1;

// Bytes that are all zero give length 0 and so count as nothing stored. The copy avoids reading a
// structure through a byte pointer that may not be aligned for it.
bool IsStoredPlacement(const BYTE* pabPos)
{
    WINDOWPLACEMENT wp;
    memcpy(&wp, pabPos, sizeof wp);
    return wp.length != 0;
}

}  // namespace

// The copies in both directions rely on this: a different size would run past the array or cut the
// structure short.
static_assert(sizeof(WINDOWPLACEMENT) == kSettingPosBytes, "Pos holds one window placement");

BOOL RegisterMdiViewClass(HINSTANCE hInstance, WNDPROC pfnWndProc, int idIcon, const wchar_t* pszClass,
                          HBRUSH hbrOwn)
{
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = pfnWndProc;
    wc.hInstance = hInstance;
    wc.hIcon = LoadIconW(hInstance, MAKEINTRESOURCEW(idIcon));
    wc.hIconSm = wc.hIcon;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // A system colour passed as a class brush must be its index plus one, so COLOR_MENU (4)
    // becomes 5.
    wc.hbrBackground = hbrOwn ? hbrOwn : reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_MENU + 1));
    wc.lpszClassName = pszClass;
    if (RegisterClassExW(&wc)) return TRUE;
    // Read before DeleteObject, which could overwrite the thread's last error.
    const DWORD dwError = GetLastError();
    if (hbrOwn) DeleteObject(hbrOwn);
    return dwError == ERROR_CLASS_ALREADY_EXISTS;
}

HWND CreateMdiViewAtPlacement(const wchar_t* pszClass, const wchar_t* pszTitle, HINSTANCE hInstance,
                              const BYTE* pabPos)
{
    if (!Program.hwndMDIClient) return nullptr;
    const bool fPlacement = IsStoredPlacement(pabPos);
    MDICREATESTRUCTW mcs = {};
    mcs.szClass = pszClass;
    mcs.szTitle = pszTitle;
    mcs.hOwner = hInstance ? hInstance : GetModuleHandleW(nullptr);
    mcs.x = fPlacement ? kHiddenStartPos : CW_USEDEFAULT;
    mcs.y = fPlacement ? kHiddenStartPos : CW_USEDEFAULT;
    mcs.cx = fPlacement ? kHiddenStartSize : CW_USEDEFAULT;
    mcs.cy = fPlacement ? kHiddenStartSize : CW_USEDEFAULT;
    HWND hwnd = reinterpret_cast<HWND>(
        SendMessageW(Program.hwndMDIClient, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&mcs)));
    if (!hwnd || !fPlacement) return hwnd;
    WINDOWPLACEMENT wp;
    memcpy(&wp, pabPos, sizeof wp);
    // SetWindowPlacement needs the exact structure size here, while the stored value was only
    // checked for being nonzero.
    wp.length = sizeof wp;
    SetWindowPlacement(hwnd, &wp);
    return hwnd;
}

void StoreMdiViewPlacement(HWND hwnd, BYTE* pabPos, bool& fStored)
{
    if (!hwnd || fStored) return;
    WINDOWPLACEMENT wp = {};
    wp.length = sizeof wp;
    // A failed query leaves both pabPos and fStored untouched, so a later call can still take the
    // placement.
    if (!GetWindowPlacement(hwnd, &wp)) return;
    memcpy(pabPos, &wp, kSettingPosBytes);
    fStored = true;
}

void CloseMdiView(HWND hwnd, BYTE* pabPos, bool& fStored)
{
    if (!hwnd) return;
    // Must come before the destroy message, after which there is no window to ask. It also sets
    // fStored, so a store call during WM_DESTROY keeps this placement.
    StoreMdiViewPlacement(hwnd, pabPos, fStored);
    SendMessageW(GetParent(hwnd), WM_MDIDESTROY, reinterpret_cast<WPARAM>(hwnd), 0);
}
