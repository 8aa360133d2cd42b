// The installer's main sequence with a recording box: the unsupported and
// file-copy classes on private folders, and the Setup API route on the Wine
// prefix's real SETUPAPI.DLL with setup information files of the tests' own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <setupapi.h>

#include <vector>

#include "nusbinst/installer.h"
#include "tests/nusbinst/nusbinst_test_util.h"

using namespace nusbinst;
using nusbinst_test::BoxRecord;
using nusbinst_test::TempFolder;
using testing::HasSubstr;

namespace {

constexpr LANGID kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
constexpr LANGID kGerman = MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN);

// Takes the complete string id, language base plus offset: 207 is text 7 of the English base 200,
// and 105 is text 5 of the German base 100.
std::wstring Text(UINT uId) { return LoadInstallerText(GetModuleHandleW(nullptr), uId); }

class InstallerRun : public testing::Test {
protected:
    // Describes a pretended Windows to the installer: version and language come from the
    // arguments, and both folders are temporary, so the file-copy route writes into windows_ and
    // not into the real Windows folder. The strings come from the test program itself, the same
    // module Text() reads.
    InstallerHost Host(DWORD dwPlatformId, DWORD dwMajor, DWORD dwMinor, LANGID wLanguage = kEnglish) {
        InstallerHost host;
        host.hStrings = GetModuleHandleW(nullptr);
        host.wLanguage = wLanguage;
        host.dwPlatformId = dwPlatformId;
        host.dwMajor = dwMajor;
        host.dwMinor = dwMinor;
        host.sOwnFolder = source_.path();
        host.sWindowsFolder = windows_.path();
        // Records the box instead of showing it, so no run waits for a user. The lambda holds
        // this, so a host must not be used after its fixture is gone.
        host.box = [this](const std::wstring& sText, const std::wstring& sCaption, UINT uType) {
            boxes_.push_back({sText, sCaption, uType});
            return IDOK;
        };
        return host;
    }

    // The size is asserted first because the lines after it index boxes_[0]. A failed ASSERT
    // leaves this helper, not the test that called it.
    void ExpectOneBox(const std::wstring& sText, const std::wstring& sCaption, UINT uType) {
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].sText, sText);
        EXPECT_EQ(boxes_[0].sCaption, sCaption);
        EXPECT_EQ(boxes_[0].uType, MB_OK | uType);
    }

    TempFolder source_;   // the installer's own folder
    TempFolder windows_;  // the Windows folder of the file-copy class
    std::vector<BoxRecord> boxes_;
};

// --- Unsupported Windows versions.

struct UnsupportedCase {
    // Becomes the suffix of the test's name, so it must be unique in its table and made of
    // letters, digits and underscores.
    const char* name;
    DWORD dwPlatformId;
    DWORD dwMajor;
    DWORD dwMinor;
    const char* cmdLine;
    bool fBox;
};

// The options silence different things: -i concerns the success box, so NT 4 with -i still
// reports, while -s in either case silences the unsupported-version box. The exit code is the same
// for all four.
const UnsupportedCase kUnsupportedCases[] = {
    {"Windows95Box", VER_PLATFORM_WIN32_WINDOWS, 4, 0, "", true},
    {"Nt4Box", VER_PLATFORM_WIN32_NT, 4, 0, "-i", true},
    {"Windows95Silent", VER_PLATFORM_WIN32_WINDOWS, 4, 0, "-s", false},
    {"Nt4SilentUpper", VER_PLATFORM_WIN32_NT, 4, 0, "-S", false},
};

class UnsupportedWindows : public InstallerRun, public testing::WithParamInterface<UnsupportedCase> {};

// The source INF and the destination folder both exist, so a copy could have worked; the missing
// destination file therefore shows that none was made. The German language id makes the expected
// texts 101 and 102.
TEST_P(UnsupportedWindows, InstallsNothingAndExitsNonzero) {
    const UnsupportedCase& c = GetParam();
    nusbinst_test::WriteTextFile(source_.Sub("NUSB.INF"), "inf");
    CreateDirectoryA(windows_.Sub("INF").c_str(), nullptr);
    EXPECT_EQ(RunInstaller(c.cmdLine, Host(c.dwPlatformId, c.dwMajor, c.dwMinor, kGerman)), kExitUnsupportedWindows);
    if (c.fBox)
        ExpectOneBox(Text(101), Text(102), MB_ICONERROR);
    else
        EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(GetFileAttributesA(windows_.Sub("INF\\NUSB.INF").c_str()), INVALID_FILE_ATTRIBUTES);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnsupportedWindows, testing::ValuesIn(kUnsupportedCases),
                         [](const testing::TestParamInfo<UnsupportedCase>& info) { return info.param.name; });

// --- File-copy class (Windows 98 and ME).

class FileCopyInstall : public InstallerRun {
protected:
    // Builds what a successful copy needs. SYSTEM32 must come before SYSTEM32\DRIVERS, because
    // CreateDirectory makes one level at a time.
    void SetUp() override {
        nusbinst_test::WriteTextFile(source_.Sub("NUSB.INF"), "new inf");
        nusbinst_test::WriteTextFile(source_.Sub("NUSB.SYS"), "new sys");
        CreateDirectoryA(windows_.Sub("INF").c_str(), nullptr);
        CreateDirectoryA(windows_.Sub("SYSTEM32").c_str(), nullptr);
        CreateDirectoryA(windows_.Sub("SYSTEM32\\DRIVERS").c_str(), nullptr);
    }
    std::string InfDest() const { return windows_.Sub("INF\\NUSB.INF"); }
    std::string SysDest() const { return windows_.Sub("SYSTEM32\\DRIVERS\\NUSB.SYS"); }
};

TEST_F(FileCopyInstall, Windows98ReplacesReadOnlyInfAndCopiesDriver) {
    nusbinst_test::WriteTextFile(InfDest(), "old inf");
    nusbinst_test::WriteTextFile(SysDest(), "old sys");
    // CopyFile alone fails with access denied on a read-only destination, so the new contents can
    // arrive only if the installer deals with the attribute on both files.
    ASSERT_TRUE(SetFileAttributesA(InfDest().c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributesA(SysDest().c_str(), FILE_ATTRIBUTE_READONLY));

    EXPECT_EQ(RunInstaller("", Host(VER_PLATFORM_WIN32_WINDOWS, 4, 10)), kExitSucceeded);

    EXPECT_EQ(nusbinst_test::ReadTextFile(InfDest()), "new inf");
    EXPECT_EQ(nusbinst_test::ReadTextFile(SysDest()), "new sys");
    ExpectOneBox(Text(207), Text(206), MB_ICONINFORMATION);
    EXPECT_THAT(boxes_[0].sText, HasSubstr(L"NUSB.INF"));
}

// Starts with no old files at the destinations, so it also covers the first installation. The
// capital -I has to work like -i.
TEST_F(FileCopyInstall, WindowsMeQuietSuccessShowsNoBox) {
    EXPECT_EQ(RunInstaller("-I", Host(VER_PLATFORM_WIN32_WINDOWS, 4, 90)), kExitSucceeded);
    EXPECT_EQ(nusbinst_test::ReadTextFile(SysDest()), "new sys");
    EXPECT_TRUE(boxes_.empty());
}

// The INF is handled before the driver, and its failure ends the work: NUSB.SYS is present in the
// source folder but must not arrive. Neither quiet option hides the failure box.
TEST_F(FileCopyInstall, MissingInfSkipsDriverAndFailsEvenWhenQuiet) {
    DeleteFileA(source_.Sub("NUSB.INF").c_str());
    EXPECT_EQ(RunInstaller("-i -s", Host(VER_PLATFORM_WIN32_WINDOWS, 4, 10)), kExitFailed);
    EXPECT_EQ(GetFileAttributesA(SysDest().c_str()), INVALID_FILE_ATTRIBUTES);
    ExpectOneBox(Text(205), Text(206), MB_ICONERROR);
}

// The INF has already been copied when the driver copy fails, and it stays in place: a failed run
// is not rolled back.
TEST_F(FileCopyInstall, MissingDriversFolderFails) {
    RemoveDirectoryA(windows_.Sub("SYSTEM32\\DRIVERS").c_str());
    EXPECT_EQ(RunInstaller("", Host(VER_PLATFORM_WIN32_WINDOWS, 4, 10, kGerman)), kExitFailed);
    EXPECT_EQ(nusbinst_test::ReadTextFile(InfDest()), "new inf");
    ExpectOneBox(Text(105), Text(106), MB_ICONERROR);
}

// --- Setup API class on the prefix's SETUPAPI.DLL.

class SetupApiInstall : public InstallerRun {
protected:
    // The marker is kept for TearDown. This route goes through the real Setup API, which stores
    // the INF in the prefix's own Windows folder and not in windows_, so removing the temporary
    // folders would leave it behind.
    void SetUp() override {
        nusbinst_test::WriteTextFile(source_.Sub("NUSB.INF"), nusbinst_test::UniqueInfText(&sMarker_));
    }
    void TearDown() override { nusbinst_test::RemoveInstalledInf(sMarker_); }
    std::string sMarker_;
};

TEST_F(SetupApiInstall, FirstRunInstallsAndSecondReplacesThroughRetry) {
    InstallerHost host = Host(VER_PLATFORM_WIN32_NT, 6, 1);
    EXPECT_EQ(RunInstaller("", host), kExitSucceeded);
    ExpectOneBox(Text(207), Text(206), MB_ICONINFORMATION);

    // The second run meets the installed copy: the first call is refused
    // with ERROR_FILE_EXISTS, so only the replacing retry can succeed.
    using CopyFn = BOOL(WINAPI*)(PCSTR, PCSTR, DWORD, DWORD, PSTR, DWORD, PDWORD, PSTR*);
    HMODULE hSetupApi = LoadLibraryA("SETUPAPI.DLL");
    ASSERT_NE(hSetupApi, nullptr);
    auto pfnCopy = reinterpret_cast<CopyFn>(reinterpret_cast<void*>(GetProcAddress(hSetupApi, "SetupCopyOEMInfA")));
    ASSERT_NE(pfnCopy, nullptr);
    std::string sInf = source_.Sub("NUSB.INF");
    // Asks for the same copy without overwriting, to prove that the first run really left this INF
    // installed. Without this check the second run could pass as just another first installation.
    EXPECT_FALSE(pfnCopy(sInf.c_str(), nullptr, SPOST_PATH, SP_COPY_NOOVERWRITE, nullptr, 0, nullptr, nullptr));
    // Must directly follow the call, as another API call may change the last error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    FreeLibrary(hSetupApi);

    // Drops the first run's success box, so that the empty list below speaks for the quiet run
    // alone. The same host can be used again because its box still writes to this list.
    boxes_.clear();
    EXPECT_EQ(RunInstaller("-i", host), kExitSucceeded);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(SetupApiInstall, UnrecognisedVersionTakesSetupApiRoute) {
    // With the INF folder present a file copy would succeed, so the missing file at the end shows
    // the route taken and not a failed copy.
    CreateDirectoryA(windows_.Sub("INF").c_str(), nullptr);
    EXPECT_EQ(RunInstaller("-i", Host(VER_PLATFORM_WIN32_NT, 5, 2)), kExitSucceeded);
    EXPECT_TRUE(boxes_.empty());
    // The file-copy destination stays untouched on this route.
    EXPECT_EQ(GetFileAttributesA(windows_.Sub("INF\\NUSB.INF").c_str()), INVALID_FILE_ATTRIBUTES);
}

// Without the source INF the copy fails with an error other than ERROR_FILE_EXISTS, so there is
// nothing to replace. The failure box appears in spite of -i, which covers success.
TEST_F(SetupApiInstall, OtherErrorFailsAtOnceEvenWhenQuiet) {
    DeleteFileA(source_.Sub("NUSB.INF").c_str());
    EXPECT_EQ(RunInstaller("-i", Host(VER_PLATFORM_WIN32_NT, 6, 1)), kExitFailed);
    ExpectOneBox(Text(205), Text(206), MB_ICONERROR);
}

struct LibraryCase {
    const char* name;
    const char* library;
};

const LibraryCase kLibraryCases[] = {
    {"NotLoadable", "NO_SUCH_SETUP_LIBRARY.DLL"},
    // Loads, but lacks the entry: must give the box, not a null call.
    {"WithoutCopyEntry", "VERSION.DLL"},
};

// Runs both ways of lacking the copy function, no library and no entry point in it, which must end
// alike for the user.
class SetupLibraryMissing : public InstallerRun, public testing::WithParamInterface<LibraryCase> {};

TEST_P(SetupLibraryMissing, ShowsLibraryBoxAndExitsNonzero) {
    nusbinst_test::WriteTextFile(source_.Sub("NUSB.INF"), "inf");
    // A Romanian id with the default sublanguage selects base 300, hence texts 303 and 304 below.
    InstallerHost host = Host(VER_PLATFORM_WIN32_NT, 6, 1, MAKELANGID(LANG_ROMANIAN, SUBLANG_DEFAULT));
    host.sSetupLibrary = GetParam().library;
    // Both quiet options are given and the box must still appear: neither covers a missing setup
    // library.
    EXPECT_EQ(RunInstaller("-i -s", host), kExitSetupLibraryMissing);
    ExpectOneBox(Text(303), Text(304), MB_ICONERROR);
}

INSTANTIATE_TEST_SUITE_P(Cases, SetupLibraryMissing, testing::ValuesIn(kLibraryCases),
                         [](const testing::TestParamInfo<LibraryCase>& info) { return info.param.name; });

}  // namespace
