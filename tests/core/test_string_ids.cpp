// The string ids the code loads by name (resources/string_ids.h) exist in
// the program's string table and in a language module built from it, and
// no two names share a number.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <string>

#include "resources/string_ids.h"
#include "tests/support/test_language.h"

namespace {

struct NamedStringId {
    const char* pszName;
    UINT id;
};

// Built from the header itself by the build (cmake/string-id-list.cmake).
const NamedStringId aStringIds[] = {
#define KDS_STRING_ID(name) {#name, name},
#include "string_id_list.inc"
#undef KDS_STRING_ID
};

// The box of a Russian language module on an old Windows takes its caption
// from the program's own table, where the text is empty on purpose.
const UINT aidEmptyOnPurpose[] = {IDS_RUSSIAN_CAPTION};

const int kStringChars = 1024;

bool IsEmptyOnPurpose(UINT id)
{
    return std::find(std::begin(aidEmptyOnPurpose), std::end(aidEmptyOnPurpose), id) != std::end(aidEmptyOnPurpose);
}

void ExpectEveryNamedStringIn(HINSTANCE hModule, const char* pszModule)
{
    for (const NamedStringId& s : aStringIds) {
        wchar_t szText[kStringChars] = L"";
        const int cch = LoadStringW(hModule, s.id, szText, kStringChars);
        if (IsEmptyOnPurpose(s.id)) {
            EXPECT_EQ(0, cch) << pszModule << ": " << s.pszName << " (" << s.id << ") should be empty";
        } else {
            EXPECT_GT(cch, 0) << pszModule << ": no text for " << s.pszName << " (" << s.id << ")";
        }
    }
}

TEST(StringIds, ListComesFromTheHeader)
{
    // A list the build failed to fill would let the checks below pass on nothing.
    const auto it = std::find_if(std::begin(aStringIds), std::end(aStringIds),
                                 [](const NamedStringId& s) { return std::string(s.pszName) == "IDS_READY"; });
    ASSERT_NE(std::end(aStringIds), it);
    EXPECT_EQ(static_cast<UINT>(IDS_READY), it->id);
}

TEST(StringIds, NoTwoNamesShareANumber)
{
    std::map<UINT, const char*> seen;
    for (const NamedStringId& s : aStringIds) {
        const auto inserted = seen.emplace(s.id, s.pszName);
        EXPECT_TRUE(inserted.second) << s.pszName << " and " << inserted.first->second << " are both " << s.id;
    }
}

TEST(StringIds, EveryNamedStringIsInTheProgramsTable)
{
    ExpectEveryNamedStringIn(GetModuleHandleW(nullptr), "program");
}

TEST(StringIds, EveryNamedStringIsInALanguageModule)
{
    const std::wstring path = TestLanguageModulePath();
    HMODULE hModule = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(nullptr, hModule) << "the test language module at " << testing::PrintToString(path);
    ExpectEveryNamedStringIn(hModule, "Testish");
    FreeLibrary(hModule);
}

}  // namespace
