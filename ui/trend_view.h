// The actual-values graph: the MDI child (KDSTrendViewClass) that hosts one
// trend graph control (ui/trend_graph.h) and feeds it the current values of
// up to twenty trend parameters of the parameter base every 500 ms; its
// menu commands (split, colours, curves shown) and the colour dialog 171.
// Colours, split mode, shown curves, thickness and placement persist in the
// settings section "TrendView". User-interface thread.
#pragma once
#include <windows.h>

#include "ui/trend_graph.h"

const DWORD kTrendViewHelpId = 0x5F003;
const DWORD kTrendSamplesPerCurve = 7200;    // one hour of samples
const DWORD kTrendSamplePeriodMs = 500;
const UINT_PTR kTrendSampleTimerId = 3;      // the view's sampling timer
const int kTrendShortNameChars = 20;         // legend text taken from a short name
const int kTrendUnitChars = 40;
const int kTrendAllCurvesMask = 0xFFFFF;     // "select all": twenty bits

// The two default colour sets of the colour dialog: slots 0..21 (curves,
// lines, cursor) and the background at kTrendSetBackground.
const int kTrendSetBackground = kTrendColorSlots - 1;
extern const COLORREF akTrendColorSet1[kTrendColorSlots];
extern const COLORREF akTrendColorSet2[kTrendColorSlots];

// The parameters a graph shows: from index 0 every parameter with
// PARF_TREND whose available word is nonzero, at most nMax (twenty);
// returns how many were written to adwPar.
int ChooseTrendCurves(DWORD* adwPar, int nMax);
// Fills *pInfo for the parameters adwPar[0..nCurves): cb, the resource
// module, hwndOwner, 7200 samples of 500 ms, each curve's minimum, maximum
// and default (its resolution), short name and unit as 8-bit text.
void FillTrendInfo(TrendInfo* pInfo, HWND hwndOwner, const DWORD* adwPar, int nCurves);

// The view's window and its control; null while the view is closed.
HWND GetTrendViewWindow();
HWND GetTrendGraphWindow();
// The curves of the open view (0 while closed or without a ready base).
int GetTrendCurveCount();

// Sends the control its colours, background and thickness from the
// settings (UserClr1..22, BackClr, Thick).
void ApplyTrendSettings(HWND hwndGraph);

// The colour chooser of dialog 171: the common colour dialog, initial
// colour *pclr, sixteen custom colours in/out; TRUE with the chosen colour
// in *pclr. Tests replace it; null puts the common dialog back.
typedef BOOL (*TrendColorChooser)(HWND hwndOwner, COLORREF* pclr, COLORREF* aclrCustom16);
void SetTrendColorChooser(TrendColorChooser pfnChoose);
// Dialog 171 while it is open, else null.
HWND GetTrendColorsDialog();
void CloseTrendColorsDialog();
