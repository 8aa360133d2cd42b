/*
 * Loads resource strings, cuts and counts text, and turns bytes and wide text into printable form
 * for the tests. The narrow and wide overloads share one template each, so both behave alike at
 * line ends and for empty input.
 */
#include "tests/support/test_text.h"

#include <cstdio>

namespace {

const int kResourceTextChars = 2048;
const int kHexByteChars = 4;   // "XX " and its end

template <typename Text>
std::vector<Text> SplitLines(const Text& text)
{
    std::vector<Text> lines;
    size_t pos = 0;
    // An end of line at the very end adds no empty line, while one in the middle does:
    // "a\r\n\r\nb\n" gives "a", "" and "b".
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == Text::npos) end = text.size();
        Text line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        pos = end + 1;
    }
    return lines;
}

template <typename Text>
size_t Count(const Text& text, const Text& part)
{
    // An empty part is found at every position without moving on, so the loop below would not
    // advance.
    if (part.empty()) return 0;
    size_t n = 0;
    // The search goes on behind each hit: "aa" stands once in "aaa".
    for (size_t pos = text.find(part); pos != Text::npos; pos = text.find(part, pos + part.size())) n++;
    return n;
}

}  // namespace

std::wstring ResourceText(UINT id)
{
    wchar_t sz[kResourceTextChars] = L"";
    LoadStringW(GetModuleHandleW(nullptr), id, sz, kResourceTextChars);
    return sz;
}

std::wstring FirstLineOfText(UINT id)
{
    const std::wstring text = ResourceText(id);
    // Without a line break, find gives npos and substr keeps the whole text.
    return text.substr(0, text.find(L'\n'));
}

std::string HexBytes(const std::vector<BYTE>& bytes)
{
    std::string text;
    char sz[kHexByteChars];
    for (BYTE b : bytes) {
        snprintf(sz, sizeof sz, "%02X ", b);
        text += sz;
    }
    return text;
}

std::string HexTelegrams(const std::vector<std::vector<BYTE>>& telegrams)
{
    std::string text;
    for (const std::vector<BYTE>& telegram : telegrams) text += "[" + HexBytes(telegram) + "] ";
    return text;
}

std::vector<std::string> Lines(const std::string& text) { return SplitLines(text); }

std::vector<std::wstring> Lines(const std::wstring& text) { return SplitLines(text); }

size_t CountOf(const std::string& text, const std::string& part) { return Count(text, part); }

size_t CountOf(const std::wstring& text, const std::wstring& part) { return Count(text, part); }

std::string Narrow(const std::wstring& text)
{
    std::string narrow;
    narrow.reserve(text.size());
    for (wchar_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : '?';
    return narrow;
}

std::wstring TempPath(const std::wstring& name)
{
    wchar_t szDir[MAX_PATH] = L"";
    GetTempPathW(MAX_PATH, szDir);
    return std::wstring(szDir) + name;
}
