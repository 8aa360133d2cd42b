// The data-set text file and the file dialogs of the data set and the
// report files.
#include "ui/eol_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/app.h"
#include "resources/string_ids.h"
#include "ui/dataset.h"

namespace {

const int kRuleStars = 73;           // the "*" of a header or closing line
const int kLineChunkChars = 1024;    // read a line in pieces of this size
const int kFilterTextChars = 256;
const int kDefaultExtChars = 3;      // "prn", "txt": three characters after "*."
const int kHeaderTimeChars = 64;     // the 24 characters of the time, with room
// A cell holds one byte, so a larger value in a file is a syntax error.
const DWORD kMaxCellValue = 0xFF;

void LocalTimeNow(SYSTEMTIME* pTime) { GetLocalTime(pTime); }
void (*pfnEolFileTime)(SYSTEMTIME* pTime) = LocalTimeNow;

BOOL CallCommonFileDialog(OPENFILENAMEW* pOfn, BOOL fSave)
{
    return fSave ? GetSaveFileNameW(pOfn) : GetOpenFileNameW(pOfn);
}
CommonFileDialogFn pfnCommonFileDialog = CallCommonFileDialog;

// ---- Writing --------------------------------------------------------------

// The 24-character local date and time of the header: "Wed Dec  6 09:05:01 2026".
void FormatHeaderTime(char* pszOut, size_t cchOut)
{
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    SYSTEMTIME t = {};
    pfnEolFileTime(&t);
    // The time may come from a replaced function, so both table indexes are kept in range: the day
    // wraps modulo 7 and a month outside 1 to 12 falls back to the first entry.
    const char* pszDay = kDays[t.wDayOfWeek % 7];
    const char* pszMonth = kMonths[(t.wMonth >= 1 && t.wMonth <= 12) ? t.wMonth - 1 : 0];
    snprintf(pszOut, cchOut, "%.3s %.3s %2u %02u:%02u:%02u %u", pszDay, pszMonth, t.wDay, t.wHour, t.wMinute,
             t.wSecond, t.wYear);
}

// The leading semicolon makes ParseLine skip the rule as a comment when the file is read back.
void WriteRule(FILE* pFile)
{
    fputc(';', pFile);
    for (int i = 0; i < kRuleStars; i++) fputc('*', pFile);
    fputc('\n', pFile);
}

// Writes every cell of the range whether or not CELL_VALID is set. The result covers only errors
// the stream has seen so far; WriteEolFile adds those that appear on closing.
bool WriteCells(FILE* pFile, const EepromJob* pJob)
{
    char szTime[kHeaderTimeChars];
    FormatHeaderTime(szTime, sizeof szTime);
    WriteRule(pFile);
    fprintf(pFile, "; %s\n", szTime);
    WriteRule(pFile);
    // Without cells the loop does not run, and the file consists of the header and the closing
    // line.
    for (DWORD a = pJob->wFirst; a < pJob->wEnd && pJob->pCells; a++) {
        const unsigned uValue = pJob->pCells[a].bValue;
        // Address 0x1A with value 0x0F becomes "001A", "0F" and "15", separated by tabs. The
        // decimal column is for people: ParseLine stops after the hexadecimal value.
        fprintf(pFile, "%04X\t%02X\t%u\n", static_cast<unsigned>(a), uValue, uValue);
        if (ferror(pFile)) return false;
    }
    WriteRule(pFile);
    return !ferror(pFile);
}

// ---- Reading ----------------------------------------------------------------

// One whole line without its end, however long; FALSE at the end of the file.
bool ReadLine(FILE* pFile, std::string* pLine)
{
    pLine->clear();
    char szChunk[kLineChunkChars];
    // fgets delivers at most 1023 characters a round, so a longer line is collected over several
    // rounds until its newline arrives.
    while (fgets(szChunk, sizeof szChunk, pFile)) {
        pLine->append(szChunk);
        if (!pLine->empty() && pLine->back() == '\n') {
            pLine->pop_back();
            return true;
        }
    }
    // A last line without a newline still counts as a line. An empty line inside the file has
    // already returned true above, so an empty result here means the end.
    return !pLine->empty();
}

// The terminating null is not blank, which stops the skipping loops at the end of the line. The
// carriage return is, so one left at a line's end does no harm.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

enum LineResult { LINE_SKIP, LINE_CELL, LINE_ERROR };

// Sorts a line into skip, cell or error and writes the outputs only for LINE_CELL. With wFirst 0
// and wEnd 0x100, "001A", "0F", "15" gives address 26 and value 15; whatever follows the value is
// ignored.
LineResult ParseLine(const std::string& line, const EepromJob* pJob, DWORD* pdwAddress, BYTE* pbValue)
{
    const char* p = line.c_str();
    while (IsBlank(*p)) p++;
    if (*p == '\0' || *p == ';' || *p == '"') return LINE_SKIP;
    char* pEnd = nullptr;
    errno = 0;
    const long lAddress = strtol(p, &pEnd, 16);
    if (pEnd == p) return LINE_ERROR;
    // Addresses below the range are passed over silently, while those at or past wEnd are errors.
    // Negative addresses also end here, which keeps the index into pCells from going below zero.
    if (lAddress < static_cast<long>(pJob->wFirst)) return LINE_SKIP;
    if (errno == ERANGE || lAddress >= static_cast<long>(pJob->wEnd)) return LINE_ERROR;
    p = pEnd;
    // A blank must follow the address: "001AG" fails here, and so does a line that holds an
    // address alone.
    if (!IsBlank(*p)) return LINE_ERROR;
    while (IsBlank(*p)) p++;
    // A leading minus wraps to a huge value, so a negative value counts as
    // above 255.
    const unsigned long ulValue = strtoul(p, &pEnd, 16);
    if (pEnd == p || ulValue > kMaxCellValue) return LINE_ERROR;
    // ReadEolFile clears all flags before the first line, so a valid cell at this point means that
    // the file names the same address twice.
    if (pJob->pCells[lAddress].bFlags & CELL_VALID) return LINE_ERROR;
    *pdwAddress = static_cast<DWORD>(lAddress);
    *pbValue = static_cast<BYTE>(ulValue);
    return LINE_CELL;
}

std::wstring LoadText(UINT idText)
{
    wchar_t sz[kFilterTextChars] = L"";
    LoadStringW(Program.hResInstance, idText, sz, kFilterTextChars);
    return sz;
}

// ---- File dialogs -------------------------------------------------------------

struct FileDialogTexts {
    // Entry 1 must be the pattern of the first filter, because RunFileDialog takes the default
    // extension from it.
    const UINT* pidFilters;   // text, pattern, text, pattern, ...
    int cFilterIds;
    UINT idTitle;
};

const UINT kEolFilters[] = {IDS_FILTER_PRN, IDS_FILTER_PRN_PATTERN, IDS_FILTER_EOL, IDS_FILTER_EOL_PATTERN,
                            IDS_FILTER_TXT, IDS_FILTER_TXT_PATTERN, IDS_FILTER_ALL, IDS_FILTER_ALL_PATTERN};
const UINT kTextFilters[] = {IDS_FILTER_TXT, IDS_FILTER_TXT_PATTERN, IDS_FILTER_ALL, IDS_FILTER_ALL_PATTERN};

BOOL RunFileDialog(const FileDialogTexts& texts, HWND hwndOwner, wchar_t* pszFile, int cchFile, BOOL fSave)
{
    // nMaxFile is set to cchFile - 1, so a smaller buffer would leave the dialog no room at all.
    if (!pszFile || cchFile < 2) return FALSE;
    std::wstring filter;
    // The dialog expects null-terminated strings in a row, closed by one more null: text, 0,
    // pattern, 0 and so on, then the final 0. The nulls are pushed singly because appending a wide
    // string would stop at them.
    for (int i = 0; i < texts.cFilterIds; i++) {
        filter += LoadText(texts.pidFilters[i]);
        filter.push_back(L'\0');
    }
    filter.push_back(L'\0');
    const std::wstring firstPattern = LoadText(texts.pidFilters[1]);
    std::wstring defExt;
    // "*.txt" yields "txt". A pattern with another beginning, or one that could not be loaded,
    // leaves the extension empty, and the dialog then gets a null pointer and adds none.
    if (firstPattern.compare(0, 2, L"*.") == 0) defExt = firstPattern.substr(2, kDefaultExtChars);
    const std::wstring title = LoadText(texts.idTitle);

    OPENFILENAMEW ofn = {};
    // This size covers the structure without the members added in Windows 2000.
    ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400W;
    ofn.hwndOwner = hwndOwner;
    ofn.hInstance = Program.hResInstance;
    // The structure only points into filter, title and defExt, so these strings must live until
    // the dialog returns.
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = pszFile;
    ofn.nMaxFile = static_cast<DWORD>(cchFile - 1);
    ofn.lpstrTitle = title.c_str();
    ofn.lpstrDefExt = defExt.empty() ? nullptr : defExt.c_str();
    // A save over an existing file asks first: a data set or a report is
    // not to be lost to a slip of the mouse.
    ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | (fSave ? OFN_OVERWRITEPROMPT : 0);
    return pfnCommonFileDialog(&ofn, fSave);
}

}  // namespace

BOOL ReadEolFile(const wchar_t* pszPath, EepromJob* pJob)
{
    // A missing job or cell array fails without a box, unlike the failures below.
    if (!pJob || !pJob->pCells) return FALSE;
    FILE* pFile = _wfopen(pszPath, L"rt");
    if (!pFile) {
        DatasetMessageBox(IDS_READ_EOL_CAPTION, IDS_CANNOT_OPEN_FILE, pszPath, MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    // Clearing waits until the file is open, so a path that cannot be opened leaves the cells as
    // they were. It starts at cell 0, not at wFirst.
    ZeroMemory(pJob->pCells, pJob->wEnd * sizeof(EepromCell));
    std::string line;
    DWORD dwLine = 0;
    while (ReadLine(pFile, &line)) {
        // Comments and empty lines count too, so the number in the error box matches the line seen
        // in an editor.
        dwLine++;
        DWORD dwAddress = 0;
        BYTE bValue = 0;
        const LineResult result = ParseLine(line, pJob, &dwAddress, &bValue);
        if (result == LINE_ERROR) {
            fclose(pFile);
            DatasetMessageBox(IDS_READ_EOL_CAPTION, IDS_EOL_SYNTAX_ERROR, dwLine, MB_OK | MB_ICONEXCLAMATION);
            return FALSE;
        }
        if (result == LINE_SKIP) continue;
        EepromCell& cell = pJob->pCells[dwAddress];
        cell.bValue = bValue;
        cell.bSaved = bValue;
        // CELL_VALID is also what lets ParseLine recognize a repeated address on a later line.
        cell.bFlags = CELL_VALID | CELL_CHANGED;
    }
    fclose(pFile);
    return TRUE;
}

BOOL WriteEolFile(const wchar_t* pszPath, const EepromJob* pJob)
{
    // A null job takes the same path as a file that cannot be created, so it ends in the same box.
    FILE* pFile = pJob ? _wfopen(pszPath, L"wt") : nullptr;
    bool fOk = pFile != nullptr;
    if (pFile) {
        // A failed write does not return at once: the file must still be closed, and a successful
        // close does not turn the result back to true.
        fOk = WriteCells(pFile, pJob);
        // The last buffered lines reach the disk only here; a full disk or a
        // lost share shows up as a failed close.
        if (fclose(pFile) != 0) fOk = false;
    }
    if (!fOk) DatasetMessageBox(IDS_WRITE_EOL_CAPTION, IDS_CANNOT_CREATE_FILE, pszPath, MB_OK | MB_ICONEXCLAMATION);
    return fOk ? TRUE : FALSE;
}

BOOL fGetEolFileName(HWND hwndOwner, wchar_t* pszFile, int cchFile, BOOL fSave)
{
    // The count comes from the table's size, so a new text and pattern pair needs no other change.
    const FileDialogTexts texts = {kEolFilters, static_cast<int>(sizeof kEolFilters / sizeof kEolFilters[0]),
                                   IDS_EOL_FILE_TITLE};
    return RunFileDialog(texts, hwndOwner, pszFile, cchFile, fSave);
}

BOOL fGetTextFileName(HWND hwndOwner, wchar_t* pszFile, int cchFile, BOOL fSave)
{
    const FileDialogTexts texts = {kTextFilters, static_cast<int>(sizeof kTextFilters / sizeof kTextFilters[0]),
                                   IDS_REPORT_FILE_TITLE};
    return RunFileDialog(texts, hwndOwner, pszFile, cchFile, fSave);
}

void SetCommonFileDialogFunction(CommonFileDialogFn pfn)
{
    pfnCommonFileDialog = pfn ? pfn : CallCommonFileDialog;
}

void SetEolFileTimeFunction(void (*pfn)(SYSTEMTIME* pTime))
{
    pfnEolFileTime = pfn ? pfn : LocalTimeNow;
}
