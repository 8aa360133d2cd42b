// Labels that fit their box: a text drawn on one line into a rectangle that
// may be narrower than the text in the font the view chose. The text keeps
// a small margin to the box's sides, so that labels in boxes side by side
// never run together; a text too wide is drawn in a smaller font, down to a
// least height, and past that cut with "..." at its end, so a shortened
// label always shows that it is shortened. The overview and the graph draw
// their texts through it.
// Any thread that owns the device context; no state but the observer.
#pragma once
#include <windows.h>

#include <string>

// Room kept free between the text and each side of its box (px).
const int kLabelSidePadPx = 2;
const wchar_t kLabelEllipsis[] = L"...";

// What one call drew (for the observer).
struct DrawnLabel {
    RECT rcBox;              // the box given
    RECT rcText;             // what the shown text covers; empty when nothing was drawn
    std::wstring text;       // the text given
    std::wstring shown;      // the text drawn: text, a cut text ending in kLabelEllipsis, or empty
    int iFontPx;             // cell height of the font it was drawn in
    bool fNoRoom;            // the box cannot hold even the ellipsis in the least font
};

// Draws pszText on one line into rcBox in the font selected into hdc, with
// the text colour and background mode the caller set. uFormat: DT_LEFT,
// DT_CENTER or DT_RIGHT, and DT_TOP, DT_VCENTER or DT_BOTTOM. When the text
// is wider than the box less kLabelSidePadPx on each side, it is drawn in a
// smaller font of the same face (not below iMinFontPx cell height, or the
// selected font's own when that is smaller), and if that is still too wide,
// cut with kLabelEllipsis; a box too narrow for even the ellipsis shows
// nothing. The selected font is the same again afterwards.
// Returns what was drawn.
DrawnLabel DrawLabelFitted(HDC hdc, const wchar_t* pszText, const RECT& rcBox, UINT uFormat, int iMinFontPx);
// The same for an 8-bit text (the ANSI code page).
DrawnLabel DrawLabelFittedA(HDC hdc, const char* pszText, const RECT& rcBox, UINT uFormat, int iMinFontPx);

// A test seam: called with every label drawn while set (null: none).
// Set and cleared by the thread that paints.
typedef void (*LabelObserver)(const DrawnLabel& label);
void SetLabelObserver(LabelObserver pfnObserver);
