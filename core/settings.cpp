// Settings engine: load, save and reset a settings table against the
// current user's registry. Everything is stored as REG_SZ text so that a
// value can be read and edited by hand.
#include "settings.h"

#include <cstring>
#include <cwchar>
#include <cstdlib>
#include <string>
#include <vector>

SettingsBlock Settings;

namespace {

// The loader asks the registry with a buffer of this many bytes: the longest
// accepted text and its terminator.
// Room for the longest text a row may load, its terminator and a spare slot.
const DWORD kLoadTextChars = kSettingSelectedIdsChars + 1;
// Room for "%f" of any double (the largest has 309 integer digits).
const int kRealTextChars = 512;
// Room for "%d" of any signed 32-bit value and for "%02X,".
const int kSmallTextChars = 16;
const int kHexBase = 16;
const int kDecimalBase = 10;
const unsigned kByteMask = 0xFF;

std::wstring SubkeyPath(const wchar_t* pszKeyPath, const SettingEntry* pRow)
{
    std::wstring path(pszKeyPath);
    path += L'\\';
    path += pRow->wszSection;
    return path;
}

int HexDigitValue(wchar_t wc)
{
    if (wc >= L'0' && wc <= L'9') return wc - L'0';
    if (wc >= L'A' && wc <= L'F') return wc - L'A' + kDecimalBase;
    if (wc >= L'a' && wc <= L'f') return wc - L'a' + kDecimalBase;
    return -1;
}

void ParseBytes(const wchar_t* pszText, BYTE* pbValue, DWORD dwSize)
{
    const wchar_t* p = pszText;
    for (DWORD i = 0; i < dwSize; ++i) {
        while (*p == L' ' || *p == L'\t') ++p;
        if (HexDigitValue(*p) < 0) return;
        unsigned uValue = 0;
        // Only the low eight bits are kept, so wrapping on long digit runs is harmless.
        for (int iDigit; (iDigit = HexDigitValue(*p)) >= 0; ++p)
            uValue = uValue * kHexBase + static_cast<unsigned>(iDigit);
        pbValue[i] = static_cast<BYTE>(uValue & kByteMask);
        if (*p == L',') ++p;
    }
}

void ParseText(const wchar_t* pszText, wchar_t* pszValue, DWORD dwCapacity)
{
    if (dwCapacity == 0) return;
    size_t cch = wcsnlen(pszText, dwCapacity - 1);
    wmemcpy(pszValue, pszText, cch);
    pszValue[cch] = L'\0';
}

std::wstring FormatSettingValue(const SettingEntry* pRow)
{
    const DWORD dwSize = SettingSizeOf(pRow);
    switch (SettingKindOf(pRow)) {
    case SK_NUMBER: {
        wchar_t szBuf[kSmallTextChars];
        swprintf(szBuf, kSmallTextChars, L"%d", *static_cast<const int*>(pRow->pValue));
        return szBuf;
    }
    case SK_TEXT: {
        const wchar_t* pszValue = static_cast<const wchar_t*>(pRow->pValue);
        const DWORD dwCapacity = dwSize / sizeof(wchar_t);
        if (dwCapacity == 0) return std::wstring();
        // A variable filled to the brim without a terminator is saved as the
        // loader would cut it, never read beyond its end.
        return std::wstring(pszValue, wcsnlen(pszValue, dwCapacity - 1));
    }
    case SK_BYTES: {
        const BYTE* pbValue = static_cast<const BYTE*>(pRow->pValue);
        std::wstring text;
        text.reserve(dwSize * 3);
        for (DWORD i = 0; i < dwSize; ++i) {
            wchar_t szBuf[kSmallTextChars];
            swprintf(szBuf, kSmallTextChars, L"%02X,", pbValue[i]);
            text += szBuf;
        }
        return text;
    }
    case SK_REAL: {
        wchar_t szBuf[kRealTextChars];
        swprintf(szBuf, kRealTextChars, L"%f", *static_cast<const double*>(pRow->pValue));
        return szBuf;
    }
    }
    return std::wstring();
}

// Longest text a row loads: kSettingLoadMaxChars, or a text row's whole
// capacity where that is larger. "SelectedIDsNBus" holds up to 2047
// characters; with the plain limit a long selection would be saved at exit
// and silently replaced by the default at the next start.
DWORD MaxLoadChars(const SettingEntry* pRow)
{
    const DWORD cchDefault = kSettingLoadMaxChars;
    if (SettingKindOf(pRow) != SK_TEXT) return cchDefault;
    const DWORD cchCapacity = SettingSizeOf(pRow) / sizeof(wchar_t);
    return cchCapacity > cchDefault + 1 ? cchCapacity - 1 : cchDefault;
}

// Reads the row's value into pszText, which holds kLoadTextChars. FALSE
// means the default must be used: no subkey or value, not REG_SZ, or longer
// than the row's load limit.
BOOL ReadSettingText(const wchar_t* pszKeyPath, const SettingEntry* pRow, wchar_t* pszText)
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, SubkeyPath(pszKeyPath, pRow).c_str(), 0, KEY_READ, &hKey)
        != ERROR_SUCCESS)
        return FALSE;
    const DWORD cchMax = MaxLoadChars(pRow);
    DWORD dwType = 0;
    DWORD cbData = (cchMax + 1) * sizeof(wchar_t);
    LONG lResult = RegQueryValueExW(hKey, pRow->wszKey, nullptr, &dwType,
                                    reinterpret_cast<BYTE*>(pszText), &cbData);
    RegCloseKey(hKey);
    if (lResult != ERROR_SUCCESS || dwType != REG_SZ) return FALSE;
    // A REG_SZ value need not carry its terminator: cchMax + 1 characters
    // without one fill the requested size exactly and would otherwise be read
    // past its end. The caller's buffer has a spare slot for this terminator.
    const DWORD cch = cbData / sizeof(wchar_t);
    pszText[cch] = L'\0';
    return wcslen(pszText) <= cchMax;
}

}  // namespace

void ParseSettingValue(const wchar_t* pszText, const SettingEntry* pRow)
{
    if (!pRow || !pRow->pValue || !pszText) return;
    const DWORD dwSize = SettingSizeOf(pRow);
    switch (SettingKindOf(pRow)) {
    case SK_NUMBER:
        if (dwSize != sizeof(int)) return;
        *static_cast<int*>(pRow->pValue) = static_cast<int>(wcstol(pszText, nullptr, kDecimalBase));
        break;
    case SK_TEXT:
        ParseText(pszText, static_cast<wchar_t*>(pRow->pValue), dwSize / sizeof(wchar_t));
        break;
    case SK_BYTES:
        ParseBytes(pszText, static_cast<BYTE*>(pRow->pValue), dwSize);
        break;
    case SK_REAL:
        if (dwSize != sizeof(double)) return;
        *static_cast<double*>(pRow->pValue) = wcstod(pszText, nullptr);
        break;
    }
}

void LoadSettingTable(const SettingEntry* pTable, const wchar_t* pszKeyPath)
{
    // The largest text plus the spare slot of ReadSettingText.
    std::vector<wchar_t> text(kLoadTextChars);
    wchar_t* szText = text.data();
    for (const SettingEntry* pRow = pTable; pRow->pValue; ++pRow) {
        if (ReadSettingText(pszKeyPath, pRow, szText))
            ParseSettingValue(szText, pRow);
        else
            ParseSettingValue(pRow->wszDefault, pRow);
    }
}

void SaveSettingTable(const SettingEntry* pTable, const wchar_t* pszKeyPath)
{
    for (const SettingEntry* pRow = pTable; pRow->pValue; ++pRow) {
        HKEY hKey = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, SubkeyPath(pszKeyPath, pRow).c_str(), 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &hKey, nullptr)
            != ERROR_SUCCESS)
            continue;
        const std::wstring text = FormatSettingValue(pRow);
        RegSetValueExW(hKey, pRow->wszKey, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(hKey);
    }
}

void ResetSettingTable(const SettingEntry* pTable)
{
    for (const SettingEntry* pRow = pTable; pRow->pValue; ++pRow)
        ParseSettingValue(pRow->wszDefault, pRow);
}

void LoadSettings()
{
    memset(&Settings, 0, sizeof(Settings));
    LoadSettingTable(aSettingTable, kSettingsKeyPath);
}

void SaveSettings()
{
    SaveSettingTable(aSettingTable, kSettingsKeyPath);
}

void ResetSettings()
{
    memset(&Settings, 0, sizeof(Settings));
    ResetSettingTable(aSettingTable);
}

BOOL IsPlainLanguageName(const wchar_t* pszLanguage)
{
    if (!pszLanguage || !pszLanguage[0]) return FALSE;
    // The name becomes part of a module path and of the help-file path: a
    // separator, a drive or a parent step would load code from elsewhere.
    if (wcspbrk(pszLanguage, L"\\/:*?\"<>|")) return FALSE;
    if (wcsstr(pszLanguage, L"..")) return FALSE;
    for (const wchar_t* p = pszLanguage; *p; p++) {
        if (*p < L' ') return FALSE;
    }
    return TRUE;
}
