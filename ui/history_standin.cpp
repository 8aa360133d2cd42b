// STANDIN: the history-data file and its recording come later. Until then
// the N-Bus history answer writes into a text kept in memory, in the form
// the file takes, so that what it would write can be looked at.
#include "ui/history_file.h"

#include <cwchar>
#include <mutex>
#include <string>

#include "core/parbase.h"

namespace {

const DWORD kHistoryTextChars = 256;

std::mutex& HistoryLock()
{
    static std::mutex lock;
    return lock;
}

std::wstring& HistoryText()
{
    static std::wstring text;
    return text;
}

void Append(const std::wstring& part)
{
    std::lock_guard<std::mutex> hold(HistoryLock());
    HistoryText() += part;
}

}  // namespace

BOOL HistoryWriteName(DWORD dwIndex)
{
    wchar_t szName[kHistoryTextChars] = L"";
    wchar_t szUnit[kHistoryTextChars] = L"";
    if (!GetParName(dwIndex, szName, kHistoryTextChars, FALSE)) return FALSE;
    GetParUnit(dwIndex, szUnit, kHistoryTextChars);
    Append(std::wstring(L"\n") + szName + L" " + szUnit);
    return TRUE;
}

BOOL HistoryWriteValue(DWORD dwIndex)
{
    wchar_t szValue[kHistoryTextChars] = L"";
    if (!GetParValue(dwIndex, PVK_TEXT, kHistoryTextChars, szValue)) wcscpy(szValue, L"?");
    Append(std::wstring(L"\t") + szValue);
    return TRUE;
}

void TakeHistoryText(wchar_t* pszBuffer, DWORD cchBuffer)
{
    if (!pszBuffer || cchBuffer == 0) return;
    std::lock_guard<std::mutex> hold(HistoryLock());
    wcsncpy(pszBuffer, HistoryText().c_str(), cchBuffer - 1);
    pszBuffer[cchBuffer - 1] = 0;
    HistoryText().clear();
}
