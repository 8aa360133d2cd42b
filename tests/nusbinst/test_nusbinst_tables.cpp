// The installer's pure decisions: options, language base, Windows class, and
// the string table they index.
#include <gtest/gtest.h>

#include "nusbinst/installer.h"

using namespace nusbinst;

namespace {

// One command line with the two flags it must produce; the flags are independent, so each row
// states both.
struct OptionCase {
    const char* name;
    const char* cmdLine;
    bool fQuietSuccess;
    bool fQuietUnsupported;
};

// A letter counts when it directly follows a dash: "-is" sets the first flag only, as the s has no
// dash of its own, while "-i-s" sets both. Dash and letter must both lie in the first 30
// characters. After 28 digits the dash is character 29 and the i character 30, which counts; after
// 29 digits the i is character 31 and does not.
const OptionCase kOptionCases[] = {
    {"Empty", "", false, false},
    {"LowerI", "-i", true, false},
    {"UpperI", "-I", true, false},
    {"LowerS", "-s", false, true},
    {"UpperS", "-S", false, true},
    {"BothSeparate", "-i -S", true, true},
    {"JoinedNeedOwnDash", "-is", true, false},
    {"EachWithOwnDash", "-i-s", true, true},
    {"OtherLetterIgnored", "-x -q /i", false, false},
    {"DashInsideWordCounts", "file-ish", true, false},
    {"LaterInText", "x /a -S", false, true},
    {"DashAtPosition30", "12345678901234567890123456789-i", false, false},
    {"DashAtPosition29", "1234567890123456789012345678-i", true, false},
    {"BeginsAfter30", "123456789012345678901234567890 -i", false, false},
    {"TrailingDash", "-", false, false},
};

class OptionScan : public testing::TestWithParam<OptionCase> {};

TEST_P(OptionScan, SetsFlagsOnlyForDashLettersInFirst30Characters) {
    const OptionCase& c = GetParam();
    Options options = ScanOptions(c.cmdLine);
    EXPECT_EQ(options.fQuietSuccess, c.fQuietSuccess);
    EXPECT_EQ(options.fQuietUnsupported, c.fQuietUnsupported);
}

INSTANTIATE_TEST_SUITE_P(Cases, OptionScan, testing::ValuesIn(kOptionCases),
                         [](const testing::TestParamInfo<OptionCase>& info) { return info.param.name; });

// Kept apart from the table since a null pointer is no text: it must give the same result as an
// empty command line.
TEST(OptionScanNull, NullCommandLineSetsNothing) {
    Options options = ScanOptions(nullptr);
    EXPECT_FALSE(options.fQuietSuccess);
    EXPECT_FALSE(options.fQuietUnsupported);
}

// Pairs a language id with the base that is added to a text's offset to get its string id.
struct LanguageCase {
    const char* name;
    LANGID wLanguage;
    int iBase;
};

// A LANGID is the sublanguage shifted left by 10, plus the primary language. Austrian German is
// 0x0C07, whose low 10 bits are 7, German, so 100. The row with all sublanguage bits set is
// 0xFC18, which leaves 0x18, Romanian, so 300. German shifted up is 0x1C00 with low bits 0, so it
// falls to the English base 200, as French does.
const LanguageCase kLanguageCases[] = {
    {"GermanGermany", MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), 100},
    {"GermanAustria", MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN_AUSTRIAN), 100},
    {"Romanian", MAKELANGID(LANG_ROMANIAN, SUBLANG_DEFAULT), 300},
    {"EnglishUs", MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), 200},
    {"French", MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH), 200},
    {"Neutral", MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), 200},
    // Only the low 10 bits are the primary language: a sublanguage whose
    // bits reach into them must not be mistaken for it.
    {"SublanguageBitsIgnored", static_cast<LANGID>((0x3F << 10) | LANG_ROMANIAN), 300},
    {"PrimaryInHighBitsIsNotGerman", static_cast<LANGID>(LANG_GERMAN << 10), 200},
};

class LanguageBaseTable : public testing::TestWithParam<LanguageCase> {};

TEST_P(LanguageBaseTable, ChoosesBaseByPrimaryLanguage) {
    EXPECT_EQ(LanguageBase(GetParam().wLanguage), GetParam().iBase);
}

INSTANTIATE_TEST_SUITE_P(Cases, LanguageBaseTable, testing::ValuesIn(kLanguageCases),
                         [](const testing::TestParamInfo<LanguageCase>& info) { return info.param.name; });

struct ClassCase {
    const char* name;
    DWORD dwPlatformId;
    DWORD dwMajor;
    DWORD dwMinor;
    WindowsClass expected;
};

const ClassCase kClassCases[] = {
    {"Windows95", VER_PLATFORM_WIN32_WINDOWS, 4, 0, WindowsClass::Unsupported},
    {"Windows98", VER_PLATFORM_WIN32_WINDOWS, 4, 10, WindowsClass::FileCopy},
    {"WindowsMe", VER_PLATFORM_WIN32_WINDOWS, 4, 90, WindowsClass::FileCopy},
    {"NineXHigherMajorMinor10", VER_PLATFORM_WIN32_WINDOWS, 5, 10, WindowsClass::FileCopy},
    {"NineXOtherMinor", VER_PLATFORM_WIN32_WINDOWS, 4, 3, WindowsClass::SetupApi},
    {"NineXMajor3", VER_PLATFORM_WIN32_WINDOWS, 3, 0, WindowsClass::SetupApi},
    {"Nt351", VER_PLATFORM_WIN32_NT, 3, 51, WindowsClass::Unsupported},
    {"Nt4", VER_PLATFORM_WIN32_NT, 4, 0, WindowsClass::Unsupported},
    {"Windows2000", VER_PLATFORM_WIN32_NT, 5, 0, WindowsClass::SetupApi},
    {"WindowsXp", VER_PLATFORM_WIN32_NT, 5, 1, WindowsClass::SetupApi},
    {"Unrecognised52", VER_PLATFORM_WIN32_NT, 5, 2, WindowsClass::SetupApi},
    {"Windows7", VER_PLATFORM_WIN32_NT, 6, 1, WindowsClass::SetupApi},
    {"Major10", VER_PLATFORM_WIN32_NT, 10, 0, WindowsClass::SetupApi},
    {"Win32s", VER_PLATFORM_WIN32s, 3, 10, WindowsClass::SetupApi},
};

class WindowsClassTable : public testing::TestWithParam<ClassCase> {};

TEST_P(WindowsClassTable, ClassifiesByPlatformAndVersion) {
    const ClassCase& c = GetParam();
    EXPECT_EQ(ClassifyWindows(c.dwPlatformId, c.dwMajor, c.dwMinor), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowsClassTable, testing::ValuesIn(kClassCases),
                         [](const testing::TestParamInfo<ClassCase>& info) { return info.param.name; });

// Walks seven consecutive ids in each of three languages, 21 texts in all, so a translation
// missing from the string table is caught here and not as an empty box.
TEST(InstallerStrings, EveryLanguageHasSevenTextsAndFormatsTheInfName) {
    HINSTANCE hStrings = GetModuleHandleW(nullptr);
    for (int iBase : {kLanguageBaseGerman, kLanguageBaseEnglish, kLanguageBaseRomanian}) {
        SCOPED_TRACE(iBase);
        for (UINT uId = kIdsUnsupportedText; uId <= kIdsSucceededFormat; ++uId) {
            std::wstring sText = LoadInstallerText(hStrings, static_cast<UINT>(iBase) + uId);
            EXPECT_FALSE(sText.empty()) << "id " << iBase + static_cast<int>(uId);
            // A percent sign left in a text would mean that its placeholder was not filled in.
            EXPECT_EQ(sText.find(L'%'), std::wstring::npos) << "unformatted placeholder";
            bool fNamesInf = sText.find(L"NUSB.INF") != std::wstring::npos;
            // Works in both directions: the failure and success texts must name the INF, and the
            // other five must not.
            EXPECT_EQ(fNamesInf, uId == kIdsFailedFormat || uId == kIdsSucceededFormat);
        }
    }
}

}  // namespace
