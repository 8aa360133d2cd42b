// The summary file: the two columns merged into one UTF-16 text, written
// with a head and a dated foot, read back whole and split into its columns
// again for the viewer's printout.
#include "ui/summary.h"

#include <cstdio>
#include <vector>

#include "core/app.h"
#include "core/errors.h"
#include "resources/string_ids.h"

namespace {

const wchar_t kLineEnd[] = L"\r\n";
const int kHeadTextChars = 256;
const int kDateTimeChars = 64;
// Bytes read from the file per call.
const DWORD kReadChunkBytes = 65536;

std::wstring LoadText(UINT idText)
{
    wchar_t sz[kHeadTextChars] = L"";
    LoadStringW(hResInstance, idText, sz, kHeadTextChars);
    return sz;
}

std::wstring PadTo(std::wstring text, size_t cchColumn)
{
    if (text.size() < cchColumn) text.resize(cchColumn, L' ');
    return text;
}

// One line of text from pos on, without its line end; pos moves past it.
// *pfEnd: a line feed ended it.
std::wstring NextLine(const std::wstring& text, size_t* pPos, bool* pfEnd)
{
    const size_t lf = text.find(L'\n', *pPos);
    *pfEnd = lf != std::wstring::npos;
    size_t end = *pfEnd ? lf : text.size();
    const size_t next = *pfEnd ? lf + 1 : text.size();
    if (end > *pPos && text[end - 1] == L'\r') end--;
    std::wstring line = text.substr(*pPos, end - *pPos);
    *pPos = next;
    return line;
}

// Where a line's value starts: after the first two dots followed by another
// character; npos when none.
size_t ValueStart(const std::wstring& line)
{
    for (size_t i = 2; i < line.size(); i++)
        if (line[i - 2] == L'.' && line[i - 1] == L'.' && line[i] != L'.') return i;
    return std::wstring::npos;
}

}  // namespace

// The right part goes before the left line's CR LF: after the CR, as a
// literal merge at the line feed would put it, every viewer breaks the line
// between the dot leader and the value.
std::wstring MergeSummaryColumns(const std::wstring& left, const std::wstring& right)
{
    std::wstring merged;
    merged.reserve(left.size() + right.size());
    size_t posLeft = 0;
    size_t posRight = 0;
    while (posLeft < left.size()) {
        const size_t lineStart = posLeft;
        bool fEnd = false;
        const std::wstring line = NextLine(left, &posLeft, &fEnd);
        merged += line;
        if (!fEnd) break;
        if (posRight < right.size()) {
            bool fRightEnd = false;
            merged += NextLine(right, &posRight, &fRightEnd);
        }
        merged.append(left, lineStart + line.size(), posLeft - lineStart - line.size());
    }
    return merged;
}

std::wstring SummaryFileText(const std::wstring& title, const SummaryColumns& columns, const SYSTEMTIME& time)
{
    const std::wstring rule(kSummaryFileRuleChars, L'-');
    std::wstring text = PadTo(title, kSummaryFileHeadColumn) + LoadText(IDS_MAKER_NAME) + L" " +
                        LoadText(IDS_MAKER_LINE) + kLineEnd;
    text += rule + kLineEnd + kLineEnd;
    text += MergeSummaryColumns(columns.Left(), columns.Right());
    text += kLineEnd + rule + kLineEnd;
    wchar_t szDate[kDateTimeChars];
    swprintf(szDate, kDateTimeChars, L"%02u.%02u.%02u  %02u:%02u:%02u", time.wDay, time.wMonth, time.wYear % 100u,
             time.wHour, time.wMinute, time.wSecond);
    text += PadTo(szDate, kSummaryFileHeadColumn) + Program.szProductName + L"  " + Program.szProductVersion;
    text += L'\0';
    return text;
}

BOOL WriteSummaryFile(const std::wstring& title, const SummaryColumns& columns, HANDLE hFile,
                      const wchar_t* pszFileName)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    const std::wstring text = SummaryFileText(title, columns, now);
    // Code units as little-endian bytes, whatever the host's order.
    std::vector<BYTE> bytes;
    bytes.reserve(text.size() * 2);
    for (wchar_t wc : text) {
        bytes.push_back(static_cast<BYTE>(wc & 0xFF));
        bytes.push_back(static_cast<BYTE>((wc >> 8) & 0xFF));
    }
    DWORD cbWritten = 0;
    const BOOL fOk = WriteFile(hFile, bytes.data(), static_cast<DWORD>(bytes.size()), &cbWritten, nullptr);
    if (fOk && cbWritten == bytes.size()) return TRUE;
    MessageBoxByIdWithArg(Program.hwndFrame, IDS_CAPTION_SAVE_SUMMARY, IDS_CANNOT_WRITE_FILE,
                          pszFileName ? pszFileName : L"", MB_OK | MB_ICONEXCLAMATION);
    return FALSE;
}

// The whole file: a summary can be several times the 64 KB one read gives.
BOOL ReadSummaryText(HANDLE hFile, std::wstring* pText)
{
    std::vector<BYTE> bytes;
    std::vector<BYTE> chunk(kReadChunkBytes);
    for (;;) {
        DWORD cbRead = 0;
        if (!ReadFile(hFile, chunk.data(), kReadChunkBytes, &cbRead, nullptr) || cbRead == 0) break;
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + cbRead);
    }
    pText->clear();
    pText->reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const wchar_t wc = static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8));
        if (wc == 0) break;
        *pText += wc;
    }
    return !bytes.empty();
}

// The whole text as the left column would print each value twice, once
// left-aligned and once right-aligned over it; the value is taken out of the
// left line so that the two columns are those the summary was built from.
void SplitSummaryText(const std::wstring& text, std::wstring* pLeft, std::wstring* pRight)
{
    pLeft->clear();
    pRight->clear();
    size_t pos = 0;
    while (pos < text.size()) {
        bool fEnd = false;
        const std::wstring line = NextLine(text, &pos, &fEnd);
        const size_t start = ValueStart(line);
        if (start == std::wstring::npos) {
            *pLeft += line;
        } else {
            pLeft->append(line, 0, start);
            pRight->append(line, start, std::wstring::npos);
        }
        if (!fEnd) break;
        *pLeft += kLineEnd;
        *pRight += kLineEnd;
    }
}
