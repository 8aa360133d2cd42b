// State texts: a module's operating-state codes as display texts, and the
// state-change lines of the protocol.
#include <cwchar>

#include "core/app.h"
#include "core/clock.h"
#include "core/protocol.h"
#include "core/textutil.h"
#include "resources/string_ids.h"

namespace {

const int kLongTextChars = 160;     // 159 characters of a loaded state text
const int kShortTextChars = 128;    // 127 characters of a short text
const int kTransitionChars = 128;   // a state-change line is cut at 127
const int kWorkChars = 512;         // room for any joined text before it is cut
const int kSubStateShift = 4;
const int kSubStateMask = 0x0F;
const int kSubNumberMask = 0x07;
const ULONGLONG kMsPerSecond = 1000;
const ULONGLONG kHalfSecondMs = 500;

DWORD dwStateTick;                  // written by the running module's schedule thread

// Loads the row's text, or "???\nUnknown state" when there is no row or the
// row's text is missing.
void LoadStateText(const StateTextEntry* pTable, int iRow, wchar_t* pszText, int cchText)
{
    pszText[0] = 0;
    if (iRow >= 0 && LoadStringW(Program.hResInstance, pTable[iRow].idText, pszText, cchText)) return;
    if (!LoadStringW(Program.hResInstance, IDS_STATE_UNKNOWN, pszText, cchText)) pszText[0] = 0;
}

const wchar_t* AfterFirstLineFeed(const wchar_t* psz)
{
    const wchar_t* p = wcschr(psz, L'\n');
    return p ? p + 1 : psz;
}

const wchar_t* AfterLastLineFeed(const wchar_t* psz)
{
    const wchar_t* p = wcsrchr(psz, L'\n');
    return p ? p + 1 : psz;
}

// The number shown after a state: the caller's, else the row's (0: none).
int StateNumber(const StateTextEntry* pTable, int iRow, int iNumber)
{
    if (iNumber) return iNumber;
    return pTable[iRow].bNumber;
}

// The short text of LogStateTransition: the part before the first line
// feed, a number joined without a space, an unknown code with one.
void FormatShortStateText(const StateTextEntry* pTable, wchar_t* pszDest, int iCode, int iNumber)
{
    const int iRow = FindStateEntry(pTable, iCode);
    wchar_t szText[kShortTextChars];
    LoadStateText(pTable, iRow, szText, kShortTextChars);
    szText[wcscspn(szText, L"\n")] = 0;
    wchar_t szWork[kWorkChars];
    if (iRow < 0) {
        swprintf(szWork, kWorkChars, L"%ls %d", szText, iCode);
    } else if (int n = StateNumber(pTable, iRow, iNumber)) {
        swprintf(szWork, kWorkChars, L"%ls%d", szText, n);
    } else {
        WcsCopyN(szWork, szText, kWorkChars);
    }
    WcsCopyN(pszDest, szWork, kShortTextChars);
}

}  // namespace

int FindStateEntry(const StateTextEntry* pTable, int iCode)
{
    if (!pTable) return -1;
    const BYTE bCode = static_cast<BYTE>(iCode);
    for (int i = 0; pTable[i].idText != 0; i++) {
        if (pTable[i].bCode == bCode) return i;
    }
    return -1;
}

void FormatStateText(const StateTextEntry* pTable, wchar_t* pszDest, int iCode, int iNumber, int cchDest)
{
    if (!pszDest || cchDest <= 0) return;
    const int iRow = FindStateEntry(pTable, iCode);
    wchar_t szText[kLongTextChars];
    LoadStateText(pTable, iRow, szText, kLongTextChars);
    const wchar_t* pszLong = AfterFirstLineFeed(szText);
    wchar_t szWork[kWorkChars];
    if (iRow < 0) {
        swprintf(szWork, kWorkChars, L"%ls %d", pszLong, iCode);
    } else if (int n = StateNumber(pTable, iRow, iNumber)) {
        swprintf(szWork, kWorkChars, L"%ls %d", pszLong, n);
    } else {
        WcsCopyN(szWork, pszLong, kWorkChars);
    }
    WcsCopyN(pszDest, szWork, cchDest);
}

void FormatStateAndSubStateText(const StateTextEntry* pMain, const StateTextEntry* pSub, wchar_t* pszDest,
                                int iCode, int iSecond, int cchDest)
{
    if (!pszDest || cchDest <= 0) return;
    const int iMainRow = FindStateEntry(pMain, iCode);
    wchar_t szMain[kLongTextChars];
    LoadStateText(pMain, iMainRow, szMain, kLongTextChars);
    const wchar_t* pszMain = AfterLastLineFeed(szMain);
    wchar_t szWork[kWorkChars];
    if (iMainRow < 0) {
        swprintf(szWork, kWorkChars, L"%ls %d", pszMain, iCode);
        WcsCopyN(pszDest, szWork, cchDest);
        return;
    }
    const int iSubRow = FindStateEntry(pSub, (iSecond >> kSubStateShift) & kSubStateMask);
    wchar_t szSub[kLongTextChars];
    LoadStateText(pSub, iSubRow, szSub, kLongTextChars);
    const wchar_t* pszSub = AfterFirstLineFeed(szSub);
    const int d = iSecond & kSubNumberMask;
    if (d)
        swprintf(szWork, kWorkChars, L"%ls %ls %d", pszSub, pszMain, d);
    else
        swprintf(szWork, kWorkChars, L"%ls %ls", pszSub, pszMain);
    WcsCopyN(pszDest, szWork, cchDest);
}

void LogStateTransition(const StateTextEntry* pTable, int iOldCode, int iOldNumber, int iNewCode,
                        int iNewNumber)
{
    if (static_cast<BYTE>(iOldCode) == static_cast<BYTE>(iNewCode)) return;
    wchar_t szOld[kShortTextChars], szNew[kShortTextChars];
    FormatShortStateText(pTable, szOld, iOldCode, iOldNumber);
    FormatShortStateText(pTable, szNew, iNewCode, iNewNumber);
    const DWORD dwNow = GetSystemTickMs();
    const ULONGLONG ullMs = static_cast<DWORD>(dwNow - dwStateTick);
    dwStateTick = dwNow;
    const int iSeconds = static_cast<int>((ullMs + kHalfSecondMs) / kMsPerSecond);
    wchar_t szWork[kWorkChars], szLine[kTransitionChars];
    swprintf(szWork, kWorkChars, L"%ls -> %ls (%ds)", szOld, szNew, iSeconds);
    WcsCopyN(szLine, szWork, kTransitionChars);
    AddProtocolLine(szLine, PLC_STATE);
}

void ResetStateTimer()
{
    dwStateTick = GetSystemTickMs();
}
