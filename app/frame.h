// The MDI frame window: menu bar, toolbar, status bar and MDI client, its
// timer and its answers to the private messages of core/frame.h.
// Everything here runs on the user-interface thread unless a function says
// otherwise.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include "core/frame.h"

const UINT_PTR kFrameTimerId = 1;
const UINT kFrameTimerPeriodMs = 200;
const DWORD kAutoStartAfterRunTicks = 5;
const DWORD kAutoStartDueTicks = 10;

LRESULT CALLBACK FrameWndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK MdiClientWndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

HWND CreateStatusBar(HWND hwndParent);
void CreateToolbar(HWND hwndParent);
void LayoutFrame();

LRESULT OnMenuSelect(HWND hwnd, WPARAM wParam, LPARAM lParam);
void OnToolTipText(NMTTDISPINFOW* pInfo, UINT idCommand);
void UpdateToolbarStates();
// HELP_ID_COMMAND + the command id of the button under the point (frame
// client coordinates), or -1.
int ToolbarHitTest(int x, int y);
BOOL CALLBACK CloseAllEnumProc(HWND hwnd, LPARAM lParam);

// The frame timer's work for one tick.
void FrameTimerStep();
// The automatic-start counter for one tick: TRUE when a start is due now.
BOOL FrameAutoStartStep(BOOL fRunning);


// The toolbar layout resource: image size and the items (command ids,
// 0 = separator). Null / 0 items when the resource is missing or malformed.
struct ToolbarLayout {
    WORD wImageWidth;
    WORD wImageHeight;
    WORD cItems;
    const WORD* pItems;
};
BOOL LoadToolbarLayout(HINSTANCE hInstance, ToolbarLayout* pLayout);
