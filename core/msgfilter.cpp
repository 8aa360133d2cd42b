// Message filters: text form, parsed form and matching.
#include "core/msgfilter.h"

#include <cwchar>

namespace {

const WORD kMaxFilterByte = 0xFF;
const int kHexDigitsPerByte = 2;

// A blank, a comma, a tab or a line feed separates the tokens of a filter.
bool IsFilterSeparator(wchar_t ch)
{
    return ch == L' ' || ch == L',' || ch == L'\t' || ch == L'\n';
}

// The white space a number may start with (the C library's set), so that a
// token such as "\r42" still reads as 0x42.
bool IsNumberSpace(wchar_t ch)
{
    return ch == L' ' || ch == L'\t' || ch == L'\n' || ch == L'\v' || ch == L'\f' || ch == L'\r';
}

int HexDigitValue(wchar_t ch)
{
    if (ch >= L'0' && ch <= L'9') return ch - L'0';
    if (ch >= L'a' && ch <= L'f') return ch - L'a' + 10;
    if (ch >= L'A' && ch <= L'F') return ch - L'A' + 10;
    return -1;
}

// Reads a token as an unsigned hexadecimal number the way the C library's
// unsigned conversion does (leading white space, a sign, a "0x" prefix;
// reading stops at the first character that is no hexadecimal digit), but
// by hand, so that corner cases such as a bare "0x" (read as 0) do not
// depend on the runtime library. Returns false when no digit starts the number or the value
// is not a byte (a negative value counts as a huge unsigned one).
bool ReadFilterByte(const wchar_t* pszToken, BYTE* pbValue)
{
    const wchar_t* p = pszToken;
    while (IsNumberSpace(*p)) ++p;
    bool fNegative = false;
    if (*p == L'+' || *p == L'-') {
        fNegative = (*p == L'-');
        ++p;
    }
    if (p[0] == L'0' && (p[1] == L'x' || p[1] == L'X') && HexDigitValue(p[2]) >= 0) p += 2;
    if (HexDigitValue(*p) < 0) return false;

    // Saturates one step above a byte, so a long digit string cannot wrap
    // back into range.
    unsigned uValue = 0;
    for (; HexDigitValue(*p) >= 0; ++p) {
        uValue = uValue * 16 + static_cast<unsigned>(HexDigitValue(*p));
        if (uValue > kMaxFilterByte) uValue = kMaxFilterByte + 1;
    }
    if (uValue > kMaxFilterByte) return false;
    if (fNegative && uValue != 0) return false;
    *pbValue = static_cast<BYTE>(uValue);
    return true;
}

int FilterLength(const MsgFilter& filter)
{
    int n = 0;
    while (n < kMsgFilterEntries && filter.awEntry[n] != kMsgFilterEnd) ++n;
    return n;
}

// Written in the user-interface thread, read by the bus monitor's receive
// thread; each access copies a whole filter under srwBusMonFilters.
MsgFilter aBusMonFilter[kBusMonFilters];
SRWLOCK srwBusMonFilters = SRWLOCK_INIT;

}  // namespace

// The text is split by hand on a private copy: the C library's tokeniser
// keeps its place in shared state, and serialising it behind csLineTiming
// made the dialogs wait out a whole 5-baud wake-up (two seconds) per parse.
BOOL ParseMsgFilter(const wchar_t* pszText, MsgFilter* pFilter, int cEntries)
{
    if (!pFilter || cEntries < 1) return FALSE;
    if (cEntries > kMsgFilterEntries) cEntries = kMsgFilterEntries;

    wchar_t szCopy[kMsgFilterTextChars + 1] = {};
    if (pszText) {
        size_t cch = wcsnlen(pszText, kMsgFilterTextChars);
        wmemcpy(szCopy, pszText, cch);
    }

    MsgFilter parsed = {};
    int nEntries = 0;
    BOOL fAllValid = TRUE;
    wchar_t* p = szCopy;
    while (nEntries < cEntries - 1) {
        while (IsFilterSeparator(*p)) ++p;
        if (*p == L'\0') break;
        wchar_t* pszToken = p;
        while (*p != L'\0' && !IsFilterSeparator(*p)) ++p;
        if (*p != L'\0') *p++ = L'\0';

        if (pszToken[0] == L'X' || pszToken[0] == L'x') {
            parsed.awEntry[nEntries++] = kMsgFilterAny;
            continue;
        }
        BYTE bValue = 0;
        if (ReadFilterByte(pszToken, &bValue))
            parsed.awEntry[nEntries++] = static_cast<WORD>(kMsgFilterByte + bValue);
        else
            fAllValid = FALSE;
    }
    parsed.awEntry[nEntries] = kMsgFilterEnd;
    *pFilter = parsed;
    return fAllValid;
}

wchar_t* FormatMsgFilter(const MsgFilter* pFilter, wchar_t* pszText, int cchText)
{
    if (!pszText || cchText < 1) return pszText;
    pszText[0] = L'\0';
    if (!pFilter) return pszText;

    const MsgFilter filter = *pFilter;
    const int nEntries = FilterLength(filter);
    int iPos = 0;
    for (int i = 0; i < nEntries && cchText - iPos >= kMsgFilterEntryChars; ++i) {
        const WORD wEntry = filter.awEntry[i];
        if (wEntry == kMsgFilterAny) {
            pszText[iPos] = L'X';
            pszText[iPos + 1] = L'X';
        } else {
            static const wchar_t kszHexDigits[] = L"0123456789ABCDEF";
            pszText[iPos] = kszHexDigits[(wEntry >> 4) & 0xF];
            pszText[iPos + 1] = kszHexDigits[wEntry & 0xF];
        }
        pszText[iPos + kHexDigitsPerByte] = L' ';
        iPos += kMsgFilterEntryChars - 1;
    }
    pszText[iPos] = L'\0';
    return pszText;
}

BOOL fMatchMsgFilter(const BYTE* pbMsg, int cbMsg, const MsgFilter* pFilter)
{
    if (!pbMsg || !pFilter) return FALSE;
    // One snapshot, so that the length and the bytes compared belong to the
    // same filter while the user-interface thread may replace it.
    const MsgFilter filter = *pFilter;
    const int nEntries = FilterLength(filter);
    if (nEntries == 0 || cbMsg <= nEntries) return FALSE;
    for (int i = 0; i < nEntries; ++i) {
        const WORD wEntry = filter.awEntry[i];
        if (wEntry != kMsgFilterAny && wEntry != kMsgFilterByte + pbMsg[i]) return FALSE;
    }
    return TRUE;
}

void GetBusMonFilter(int iFilter, MsgFilter* pFilter)
{
    if (!pFilter) return;
    if (iFilter < 0 || iFilter >= kBusMonFilters) {
        *pFilter = MsgFilter{};
        return;
    }
    AcquireSRWLockShared(&srwBusMonFilters);
    *pFilter = aBusMonFilter[iFilter];
    ReleaseSRWLockShared(&srwBusMonFilters);
}

void SetBusMonFilter(int iFilter, const MsgFilter* pFilter)
{
    if (!pFilter || iFilter < 0 || iFilter >= kBusMonFilters) return;
    const MsgFilter filter = *pFilter;
    AcquireSRWLockExclusive(&srwBusMonFilters);
    aBusMonFilter[iFilter] = filter;
    ReleaseSRWLockExclusive(&srwBusMonFilters);
}

void ParseAllMsgFilters()
{
    for (int i = 0; i < kBusMonFilters; ++i) {
        // The setting is a fixed array that need not hold a terminator.
        wchar_t szText[kSettingFilterChars + 1] = {};
        wmemcpy(szText, Settings.BusMon.aszFilter[i],
                wcsnlen(Settings.BusMon.aszFilter[i], kSettingFilterChars));
        MsgFilter filter;
        ParseMsgFilter(szText, &filter, kMsgFilterEntries);
        SetBusMonFilter(i, &filter);
    }
}
