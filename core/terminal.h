// Two custom controls of the utility library.
//
// The terminal control (class NQXTerminalClass) is a scrolling log of
// coloured lines kept in a ring of fixed size and drawn in a fixed-pitch
// font. It can be frozen (new lines are then dropped) and it follows the
// newest line unless the user has scrolled back. The protocol view is its
// only user.
//
// The colour-sample control (class ColorSampleClass) paints a preview of a
// text colour on a background, or of a line colour, from a record its
// dialog owns.
//
// Both controls live in the thread that created them and take no lock: other
// threads reach them only through messages the system carries out in that
// thread.
#pragma once
#include <windows.h>

// Terminal messages, sent by the owner.
// WM_TERM_CONFIG: lParam = TerminalConfig*; 1 configured, 0 refused.
const UINT WM_TERM_CONFIG = WM_USER + 1;
// WM_TERM_ADDLINE: wParam = TerminalColors*, lParam = wide text; 0.
const UINT WM_TERM_ADDLINE = WM_USER + 2;
// WM_TERM_CLEAR: 0.
const UINT WM_TERM_CLEAR = WM_USER + 3;
// WM_TERM_FREEZE: wParam nonzero freezes, 0 unfreezes and jumps to the
// newest line; 0.
const UINT WM_TERM_FREEZE = WM_USER + 4;
// WM_TERM_ISFROZEN: the frozen flag.
const UINT WM_TERM_ISFROZEN = WM_USER + 5;
// WM_TERM_REFRESH: repaints without erasing and updates the scroll bars; 0.
const UINT WM_TERM_REFRESH = WM_USER + 6;

// Colour-sample message: lParam = ColorSampleData* (kept, not copied; null
// detaches); 1 with a record, 0 without.
const UINT WM_COLORSAMPLE_ATTACH = WM_USER + 1;

const int kTermFaceChars = 256;
const int kTermLineChars = 512;       // 511 characters of a line and the terminator
const int kTermCellHeightPx = 16;
const int kTermCellWidthPx = 8;
const int kTermColumns = 256;         // horizontal scroll range 0..255
// Lines land in the store as they are sent; the window shows them at most
// this often (a timer of this id, started by the first line after a flush),
// so that a line per exchange at full poll rate does not cost a paint each.
const UINT_PTR kTermFlushTimerId = 1;
const UINT kTermFlushMs = 50;
// Lines that move the vertical scroll bar's thumb draw it at most once per
// this period (a timer of this id runs from each drawing of the bar); at the
// period's end the bar is drawn again if it has moved meanwhile, so the
// thumb is never left wrong and lags the text by less than a second. A
// scroll, resize or other change by the user draws it at once. Under Wine a
// drawn bar costs about 9 ms of processor time, more than everything else
// the view does in a second at full poll rate; a shorter period would keep
// the view above 2 % of a core while a fresh ring fills.
const UINT_PTR kTermBarTimerId = 2;
const UINT kTermBarPeriodMs = 900;

// The two colours of a line: the wParam of WM_TERM_ADDLINE.
struct TerminalColors {
    COLORREF crText;
    COLORREF crBack;
};

// Given by the creator with WM_TERM_CONFIG. Fields in this order without
// gaps: 536 bytes where handles are 32 bits wide, 544 where they are 64.
#pragma pack(push, 4)
struct TerminalConfig {
    DWORD cbSize;                      // must be sizeof(TerminalConfig)
    HINSTANCE hInstance;               // kept, not used
    HWND hwndOwner;                    // kept, not used
    DWORD nCapacity;                   // lines kept
    COLORREF crBackground;             // empty rows
    wchar_t szFontFace[kTermFaceChars];
    DWORD dwFontFlags;                 // SFX_* of core/winutil.h
};
#pragma pack(pop)
#if defined(_WIN64)
static_assert(sizeof(TerminalConfig) == 544, "terminal configuration record");
#else
static_assert(sizeof(TerminalConfig) == 536, "terminal configuration record");
#endif

// One kept line.
struct TerminalLine {
    wchar_t szText[kTermLineChars];
    COLORREF crText;
    COLORREF crBack;
};

// The vertical scroll bar's thumb and state as drawn (GetScrollBarInfo).
struct TermBarDrawn {
    int iThumbTop, iThumbBottom;       // pixels from the bar's top
    DWORD dwState;                     // STATE_SYSTEM_* of the bar itself
    int iBarHeight;
};

// What the vertical scroll bar was last given and what it then showed.
struct TermVerticalBar {
    BOOL fSet;                         // values given since creation
    int nMax, nPage, nPos;
    BOOL fDrawnKnown;                  // drawn holds what the screen shows
    TermBarDrawn drawn;
    BOOL fPeriod;                      // the bar's timer runs: lines do not draw it now
    BOOL fMovedInPeriod;               // values given during the period, not yet drawn
};

// The control's state behind its user-data pointer; written only in the
// control's own thread. Line k (0 = oldest kept) is in slot k while
// nLines < nCapacity, in slot (iWrite + k) mod nCapacity once the store is
// full.
struct TerminalState {
    HINSTANCE hInstance;
    HWND hwndOwner;
    int nCapacity;                     // 0 until configured
    int nRows, nCols;                  // whole rows and columns in the client area
    int iTop;                          // first visible line
    int iLeft;                         // first visible column
    int nLines;                        // lines stored, at most nCapacity
    BOOL fFrozen;
    int iWrite;                        // slot of the next line
    TerminalLine* pLines;              // nCapacity entries
    COLORREF crBackground;
    wchar_t szFontFace[kTermFaceChars];
    DWORD dwFontFlags;
    HFONT hFont;                       // made at configuration, kept until destruction
    int iTextTop;                      // text offset in a row, to centre it vertically
    // What the window shows (or will once its update region is painted),
    // in line numbers counted from the first line ever added, so that the
    // next flush scrolls by the lines added and paints only the new rows.
    DWORD dwLinesAdded;                // lines added since creation or clearing
    DWORD dwShownTop;                  // line number at the top row
    DWORD dwShownEnd;                  // lines added when it was shown
    int iLeftShown;
    BOOL fFlushPending;                // the flush timer runs
    TermVerticalBar vbar;
    DWORD cPaints;                     // WM_PAINT handled or rows drawn by a flush (tests and benchmark count them)
    DWORD cBarRedraws;                 // vertical bar drawn (tests and benchmark count them)
};

// Registers NQXTerminalClass / ColorSampleClass for hInstance (horizontal
// and vertical redraw, arrow cursor, the system menu colour as background).
// Nonzero on success, also when the class is registered already.
// User-interface thread, at start-up.
BOOL RegisterTerminalClass(HINSTANCE hInstance);
BOOL RegisterColorSampleClass(HINSTANCE hInstance);

// The terminal's state for reading (null when hwnd is no terminal or has no
// state). Only in the terminal's own thread; valid until the next message.
const TerminalState* GetTerminalState(HWND hwndTerminal);

// Copies line k (0 = oldest kept) of the terminal into pszText (cchText
// characters, cut and terminated) and its colours into *pColors (may be
// null). FALSE when there is no such line. Terminal's own thread.
BOOL GetTerminalLine(HWND hwndTerminal, int k, wchar_t* pszText, int cchText,
                     TerminalColors* pColors);

// Kinds of a colour sample.
enum ColorSampleKind : WORD {
    CSK_TEXT = 0,
    CSK_THIN_LINE = 1,
    CSK_THICK_LINE = 2,
};

const int kColorSampleTextChars = 80;

// Owned by the dialog, read by the control at every paint.
struct ColorSampleData {
    DWORD cbSize;                      // 700, set by the dialog (not tested)
    COLORREF crBackground;
    COLORREF crForeground;             // text or line colour
    WORD wKind;                        // ColorSampleKind
    wchar_t szText[kColorSampleTextChars];
    int iFontHeight;                   // set by the control
    int iFontWidth;                    // set by the control
    wchar_t szFontFace[kTermFaceChars];// set by the dialog
    DWORD dwFontFlags;                 // SFX_* of core/winutil.h
};
static_assert(sizeof(ColorSampleData) == 700, "colour sample record");
