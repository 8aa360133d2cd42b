// What every MDI view of the view table does with its "Pos" setting: it is
// created at the stored placement, and the placement is taken again when it
// closes. The list views, the overview, the actual-values graph and the
// protocol view all go through these. User-interface thread only.
#pragma once
#include <windows.h>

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
