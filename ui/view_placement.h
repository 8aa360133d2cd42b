// What every MDI view of the view table does with its window class and its
// "Pos" setting: the class is registered alike, the view is created at the
// stored placement, and the placement is taken again when it closes. The
// list views, the overview, the actual-values graph and the protocol view
// all go through these. User-interface thread only.
#pragma once
#include <windows.h>

// Registers the window class pszClass of an MDI view: redrawn whole when
// sized, the arrow cursor, icon idIcon of hInstance (also the small one),
// the menu colour behind it, or hbrOwn: a brush the caller made, which the
// class then owns (deleted here when this call does not register the
// class). TRUE when the class is registered, by this call or before.
BOOL RegisterMdiViewClass(HINSTANCE hInstance, WNDPROC pfnWndProc, int idIcon, const wchar_t* pszClass,
                          HBRUSH hbrOwn = nullptr);

// Creates an MDI child of class pszClass with title pszTitle (style 0) in
// the program's MDI client, hInstance its owner. When pabPos (the view's
// "Pos", kSettingPosBytes) holds a placement (its length field is nonzero)
// the child starts tiny off the corner and is then put where it was;
// otherwise it gets the system's default position and size. Returns the
// child, or null when there is no MDI client or the creation failed.
HWND CreateMdiViewAtPlacement(const wchar_t* pszClass, const wchar_t* pszTitle, HINSTANCE hInstance,
                              const BYTE* pabPos);

// Takes hwnd's placement into pabPos unless fStored says it was taken for
// this close already; sets fStored. A view resets fStored when it is
// created, calls this on WM_CLOSE and on WM_DESTROY: the MDI client
// restores a maximised child before destroying it, so the placement taken
// when the close was asked for is the one to keep.
void StoreMdiViewPlacement(HWND hwnd, BYTE* pabPos, bool& fStored);

// Closes an MDI view: takes its placement (as above), then asks its parent,
// the MDI client, to destroy it. Does nothing for a null window, so a close
// function may call it whatever the view's state.
void CloseMdiView(HWND hwnd, BYTE* pabPos, bool& fStored);
