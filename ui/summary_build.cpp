// Building the diagnosis summary from the parameter base, and the command
// side's entry: print it or save it.
#include "ui/summary.h"

#include <algorithm>

#include "core/app.h"
#include "core/parbase.h"
#include "core/parflags.h"
#include "resources/string_ids.h"
#include "ui/list_views.h"
#include "ui/ui.h"

// Turns the parameter base into two text columns and hands them to the file writer or the printer.
// BuildSummary is the entry: BuildSummaryColumns walks the base once per section, picks rows by
// their flags and formats them through AddSummaryEntry, which ends in SummaryColumns::Append. The
// two columns stay aligned only because both sides get the same number of line breaks; the notes
// depart from that and so have to come last. Building also changes the base: rows whose expanded
// details were listed lose their valid mark.
volatile BOOL fSummaryRunning = FALSE;

namespace {

const wchar_t kLineEnd[] = L"\r\n";
const int kSummaryTextChars = 256;   // a name, value or unit as read from the base
const int kTitleChars = 256;

// Which parameters a section lists: all bits of dwAll, or any of dwAny.
const DWORD kConfigFlags = PARF_DEVICE_INFO | PARF_SUMMARY;
const DWORD kWorkDataFlags = PARF_WORKDATA | PARF_SUMMARY;
const DWORD kNoteFlags = PARF_FAULT_COUNT | PARF_SUMMARY;
const DWORD kFaultRowFlags = PARF_FAULT_HEAD | PARF_FAULT_STATE | PARF_FAULT_DETAIL | PARF_FAULT_EXPANDED;

std::wstring LoadText(UINT idText)
{
    wchar_t sz[kTitleChars] = L"";
    LoadStringW(hResInstance, idText, sz, kTitleChars);
    return sz;
}

std::wstring ParName(DWORD dwIndex)
{
    wchar_t sz[kSummaryTextChars] = L"";
    GetParName(dwIndex, sz, kSummaryTextChars, FALSE);
    return sz;
}

std::wstring ParUnit(DWORD dwIndex)
{
    wchar_t sz[kSummaryTextChars] = L"";
    GetParUnit(dwIndex, sz, kSummaryTextChars);
    return sz;
}

std::wstring ParText(DWORD dwIndex)
{
    wchar_t sz[kSummaryTextChars] = L"";
    GetParValue(dwIndex, PVK_TEXT, kSummaryTextChars, sz);
    return sz;
}

bool HasAll(DWORD dwFlags, DWORD dwAll) { return (dwFlags & dwAll) == dwAll; }

// The parameters of one section as entries, the heading before the first.
void AddFlaggedSection(SummaryColumns* pColumns, UINT idHeading, DWORD dwAll)
{
    bool fHeading = false;
    const DWORD n = GetParBaseCount();
    for (DWORD i = 0; i < n; i++) {
        if (!GetParAvail(i) || !HasAll(GetParFlags(i), dwAll)) continue;
        // Written only once a matching parameter turns up, so a section without one leaves no
        // empty heading.
        if (!fHeading) AddSummaryHeading(pColumns, LoadText(idHeading));
        fHeading = true;
        AddSummaryEntry(pColumns, ParName(i), ParText(i), ParUnit(i));
    }
}

std::wstring FaultRowValue(DWORD dwIndex, DWORD dwFlags)
{
    wchar_t sz[kSummaryTextChars] = L"";
    DWORD dwNumber = 0;
    // Head and state rows hold a number that is looked up as text; the other rows are read as text
    // directly. With both bits set the head text wins, because it is tested first.
    if (dwFlags & (PARF_FAULT_HEAD | PARF_FAULT_STATE)) GetParValue(dwIndex, PVK_DWORD, 0, &dwNumber);
    if (dwFlags & PARF_FAULT_HEAD)
        GetFaultShortText(dwNumber, sz, kSummaryTextChars);
    else if (dwFlags & PARF_FAULT_STATE)
        GetFaultStateText(dwNumber, sz, kSummaryTextChars);
    else
        return ParText(dwIndex);
    return sz;
}

void AddExpandedDetails(SummaryColumns* pColumns, DWORD dwIndex)
{
    const DWORD nSub = GetSubParBaseCount(dwIndex);
    for (DWORD s = 0; s < nSub; s++) {
        wchar_t szValue[kSummaryTextChars] = L"";
        if (!GetSubParValue(dwIndex, s, PVK_TEXT, kSummaryTextChars, szValue)) continue;
        wchar_t szName[kSummaryTextChars] = L"";
        wchar_t szUnit[kSummaryTextChars] = L"";
        GetSubParName(dwIndex, s, szName, kSummaryTextChars, FALSE);
        GetSubParUnit(dwIndex, s, szUnit, kSummaryTextChars);
        AddSummaryEntry(pColumns, std::wstring(L" ") + szName, szValue, szUnit);
    }
    // The details are fetched anew before the fault list shows them again.
    SetParValid(dwIndex, 0);
}

void AddFaultSection(SummaryColumns* pColumns)
{
    // Unlike in the flagged sections, the heading does not wait for a first matching row.
    AddSummaryHeading(pColumns, LoadText(IDS_SUMMARY_ERRORS));
    const DWORD n = GetParBaseCount();
    for (DWORD i = 0; i < n; i++) {
        const DWORD dwFlags = GetParFlags(i);
        if (!GetParAvail(i) || !(dwFlags & kFaultRowFlags)) continue;
        std::wstring name = ParName(i);
        // AddSummaryEntry puts two spaces before a name, so a head row is indented by two and the
        // rows below it by three.
        if (!(dwFlags & PARF_FAULT_HEAD)) name.insert(0, L" ");
        AddSummaryEntry(pColumns, name, FaultRowValue(i, dwFlags), ParUnit(i));
        if ((dwFlags & PARF_FAULT_EXPANDED) && GetParValid(i)) AddExpandedDetails(pColumns, i);
    }
}

void AddNotes(SummaryColumns* pColumns)
{
    bool fHeading = false;
    const DWORD n = GetParBaseCount();
    for (DWORD i = 0; i < n; i++) {
        if (!GetParAvail(i) || !HasAll(GetParFlags(i), kNoteFlags)) continue;
        if (!fHeading) {
            const std::wstring heading = LoadText(IDS_SUMMARY_NOTES);
            // The empty right part leaves the right column short from here on; an entry appended
            // after the notes would have its value beside the wrong line.
            pColumns->Append(kLineEnd + heading + kLineEnd + std::wstring(heading.size(), L'-') + kLineEnd, L"");
            fHeading = true;
        }
        pColumns->Append(L"  " + ParName(i).substr(0, kSummaryNoteChars) + kLineEnd, L"");
    }
}

void AddDescription(SummaryColumns* pColumns, const wchar_t* pszDescription)
{
    if (!pszDescription || !*pszDescription) return;
    std::wstring right;
    // Only the line-break characters go to the right: two lines of text give it the one CR LF
    // between them plus the closing one, matching the two line ends on the left.
    for (const wchar_t* p = pszDescription; *p; p++)
        if (*p == L'\r' || *p == L'\n') right += *p;
    pColumns->Append(pszDescription + std::wstring(kLineEnd), right + kLineEnd);
}

}  // namespace

BOOL SummaryColumns::Append(const std::wstring& leftPart, const std::wstring& rightPart)
{
    // The comparison is >= because the terminator needs a place: a column holds at most 65535
    // characters. Both checks come before either change, so a refusal leaves the columns aligned,
    // and a shorter entry may still fit later.
    if (left_.size() + leftPart.size() >= kSummaryColumnChars) return FALSE;
    if (right_.size() + rightPart.size() >= kSummaryColumnChars) return FALSE;
    left_ += leftPart;
    right_ += rightPart;
    return TRUE;
}

BOOL AddSummaryEntry(SummaryColumns* pColumns, const std::wstring& name, const std::wstring& value,
                     const std::wstring& unit)
{
    int a = static_cast<int>(name.size());
    int b = static_cast<int>(value.size());
    // With a 100-character name and a 30-character value the name shrinks to 55; with 30 and 80
    // the name stops at 20 and the value drops to 65. Either way four dots remain, and
    // SplitSummaryText needs at least two to find the value again.
    while (a + b + 4 > kSummaryEntryWidth) {
        if (a > kSummaryNameKeepChars)
            a--;
        else
            b--;
    }
    std::wstring paddedUnit = unit.substr(0, kSummaryUnitChars);
    paddedUnit.resize(kSummaryUnitChars, L' ');
    // The dots fill what name and value leave of the 89 characters, so in the merged file the
    // units start in one column.
    const std::wstring left = L"  " + name.substr(0, static_cast<size_t>(a)) +
                              std::wstring(static_cast<size_t>(kSummaryEntryWidth - a - b), L'.') + kLineEnd;
    const std::wstring right = value.substr(0, static_cast<size_t>(b)) + L" " + paddedUnit + kLineEnd;
    return pColumns->Append(left, right);
}

BOOL AddSummaryHeading(SummaryColumns* pColumns, const std::wstring& heading)
{
    return pColumns->Append(kLineEnd + heading + kLineEnd + std::wstring(heading.size(), L'-') + kLineEnd,
                            std::wstring(kLineEnd) + kLineEnd + kLineEnd);
}

BOOL BuildSummaryColumns(const wchar_t* pszDescription, SummaryColumns* pColumns)
{
    if (GetParBaseCount() == 0) return FALSE;
    AddDescription(pColumns, pszDescription);
    AddFlaggedSection(pColumns, IDS_SUMMARY_CONFIGURATION, kConfigFlags);
    AddFlaggedSection(pColumns, IDS_SUMMARY_WORKDATA, kWorkDataFlags);
    AddFaultSection(pColumns);
    AddNotes(pColumns);
    // TRUE even if entries were left out for lack of room; the helpers' results are not passed on.
    return TRUE;
}

BOOL BuildSummary(const wchar_t* pszDescription, HANDLE hFile, const wchar_t* pszFileName)
{
    const std::wstring title = LoadText(IDS_SUMMARY_TITLE);
    SummaryColumns columns;
    if (!BuildSummaryColumns(pszDescription, &columns)) return FALSE;
    // A null handle selects printing. The file is neither opened nor closed here, so the caller
    // keeps the handle.
    if (hFile) return WriteSummaryFile(title, columns, hFile, pszFileName);
    return PrintSummary(Program.hwndFrame, title, columns.Left(), columns.Right());
}
