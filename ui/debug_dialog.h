// The debug dialog (157, modeless) and the debug header file that names the
// states and jumps it shows. User-interface thread.
#pragma once
#include <windows.h>

const int kDebugNames = 256;        // states and jumps 0..255
const int kDebugNameChars = 80;     // 79 characters and the end

// Fills both name tables from the header file: every entry first becomes
// "<n>", then the defines of the "$$STATE$$" and "$$FUNC$$" sections name
// theirs. A file that cannot be opened leaves the numbers.
void LoadDebugHeader(const char* pszPath);
// The name of a state or jump (8-bit text; "" outside 0..255) and the number
// of entries in use (one more than the highest number defined).
const char* DebugStateName(int iState);
const char* DebugJumpName(int iJump);
int DebugStateNameCount();
int DebugJumpNameCount();

// The protocol line of a state change: both names cut or padded to 16
// characters, and the seconds the last state lasted, rounded.
void FormatStateChangeLine(const char* pszLast, const char* pszCurrent, DWORD dwLastedMs, wchar_t* pszLine,
                           int cchLine);

// Which of Run, Stop, Step, Step Now and Set are enabled in debug mode wMode.
struct DebugButtons {
    BOOL fRun, fStop, fStep, fStepNow, fSet;
};
DebugButtons DebugButtonsForMode(WORD wMode);

// Test seam: the header-file question of the "..." button (null restores
// the common open dialog).
typedef BOOL (*HeaderFileFn)(HWND hwndOwner, wchar_t* pszFile, int cchFile);
void SetHeaderFileFunction(HeaderFileFn pfnAsk);
