// The overview: the MDI child that draws the current device's most
// important values as a panel (names, values, units, bars with scales,
// lamps) from the layout its module gives when the parameter base becomes
// ready. Items are placed in fractions of the client area, so the panel
// scales with the window; each item of an available parameter has a tooltip
// with the parameter's name. The painting of the items is ui/overview_paint.h.
// User-interface thread.
#pragma once
#include <windows.h>

#include "core/device_types.h"

const DWORD kOverviewParMask = 0xF0FF;     // notifications the view registers for
const DWORD kOverviewHelpId = 0x5F000;
const COLORREF kOverviewBackColor = RGB(0xC0, 0xC0, 0xC0);

LRESULT CALLBACK OverviewWndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

// Invalidates the item's rectangle in hwnd without erasing.
void InvalidateOverviewItem(HWND hwnd, const RECT* prcClient, const OverviewItem* pItem);
// Replaces the tooltip control of hwnd by a new one with a tool per item of
// an available parameter (id = item index, the item's current rectangle,
// the parameter's name). Without a control the panel has no tooltips.
void BuildOverviewTooltips(HWND hwnd);
void DestroyOverviewTooltips();

// The view's window and its tooltip control; null while there is none.
HWND GetOverviewWindow();
HWND GetOverviewTooltipWindow();
// Items of the current layout: 0 while there is no ready parameter base.
int GetOverviewItemCount();
