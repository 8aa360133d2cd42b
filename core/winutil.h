// Window and font utilities: placing dialogs over their owner, reading a
// radio-button group, walking parent and owner chains, and the short-lived
// fonts and bitmaps of the painting code. They keep no state of their own.
#pragma once
#include <windows.h>

// SelectFontEx flags.
const DWORD SFX_BOLD = 0x1;
const DWORD SFX_ITALIC = 0x2;
const DWORD SFX_UNDERLINE = 0x4;
const DWORD SFX_STRIKEOUT = 0x8;

// Coordinate value that asks CenterWindow to centre on that axis.
const int kCenterAxis = -1;

// One axis of CenterWindow, kept apart so that its arithmetic can be
// checked without a screen. iPos kCenterAxis centres: reference start +
// (reference extent - window extent) / 2, truncated toward zero. The result
// is then clamped to at least 0 and after that to at most screen extent -
// window extent, so a window larger than the screen starts at that
// (negative) value and keeps its far edge on the screen.
int CenterWindowAxis(int iPos, int iRefStart, int iRefExtent, int iWinExtent,
                     int iScreenExtent);

// Moves hwnd, unresized, to x, y in screen coordinates; kCenterAxis for x or
// y centres it over hwndRef on that axis (over the screen when hwndRef is
// NULL or gone), and the position is kept on the screen as CenterWindowAxis
// says. For top-level and owned windows; call from the thread that owns
// hwnd (the dialogs call it while they initialise).
void CenterWindow(HWND hwnd, HWND hwndRef, int x, int y);

// Offset from idFirst of the first checked button among idFirst..idLast of
// hDlg, -1 when none is checked.
int GetCheckedRadioIndex(HWND hDlg, int idFirst, int idLast);

// The parent of a child window, the owner of any other window; NULL at the
// top.
HWND GetParentOrOwner(HWND hwnd);

// The last window of hwnd's parent-or-owner chain (hwnd itself when it has
// neither parent nor owner).
HWND GetTopOwner(HWND hwnd);

// 1 when hwndB is hwndA or lies on hwndA's parent-or-owner chain, else 0.
BOOL IsOwnedBy(HWND hwndA, HWND hwndB);

// Creates a font (default character set, draft quality, weight 700 with
// SFX_BOLD else 400, SFX_ITALIC, SFX_UNDERLINE, SFX_STRIKEOUT) of the given
// height and width in logical units and selects it into hdc. Returns the new
// font, NULL when it could not be created (hdc is then unchanged). The
// caller frees it with RestoreSystemFont on the same hdc, never directly.
HFONT SelectFontEx(HDC hdc, int iHeight, int iWidth, const wchar_t* pszFace,
                   DWORD dwFlags);

// The font of SelectFontEx without selecting it, for a window that keeps
// its font between paints; the caller deletes it (DeleteObject) once it is
// selected nowhere. NULL when it could not be created.
HFONT CreateFontEx(int iHeight, int iWidth, const wchar_t* pszFace, DWORD dwFlags);

// Selects the system font into hdc and deletes the font that was selected
// there (the one SelectFontEx created).
void RestoreSystemFont(HDC hdc);

// Copies the whole of hbm unscaled to x, y of hdc. Returns 1 on success,
// 0 when the bitmap could not be read or copied.
BOOL DrawBitmapAt(HDC hdc, int x, int y, HBITMAP hbm);

// Closes *ph when it is set and leaves it null, so a second call closes
// nothing. Any thread that owns the handle.
void CloseHandleOnce(HANDLE* ph);
