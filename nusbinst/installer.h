// Logic of the driver installer NUSBInst: option scan, language choice,
// Windows classification and the two installation routes. WinMain fills an
// InstallerHost from the running system; the tests fill it with their own
// folders, version numbers and a recording box function.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace nusbinst {

struct Options {
    bool fQuietSuccess = false;      // "-i": no box for a successful installation
    bool fQuietUnsupported = false;  // "-s": no box for an unsupported Windows version
};

enum class WindowsClass { Unsupported, FileCopy, SetupApi };

enum class InstallResult { Succeeded, Failed, SetupLibraryMissing };

// Exit codes. A script that installs the driver must be able to tell a
// failure from success, so only a successful (or silenced successful) run
// ends with 0.
constexpr int kExitSucceeded = 0;
constexpr int kExitFailed = 1;
constexpr int kExitSetupLibraryMissing = 2;
constexpr int kExitUnsupportedWindows = 3;

// String ids relative to the language base.
constexpr UINT kIdsUnsupportedText = 1;
constexpr UINT kIdsUnsupportedCaption = 2;
constexpr UINT kIdsLibraryText = 3;
constexpr UINT kIdsLibraryCaption = 4;
constexpr UINT kIdsFailedFormat = 5;
constexpr UINT kIdsResultCaption = 6;
constexpr UINT kIdsSucceededFormat = 7;

constexpr int kLanguageBaseGerman = 100;
constexpr int kLanguageBaseEnglish = 200;
constexpr int kLanguageBaseRomanian = 300;

extern const char kInfFileName[];     // "NUSB.INF"
extern const char kSysFileName[];     // "NUSB.SYS"
extern const char kSetupLibraryName[];  // "SETUPAPI.DLL"

// Shows one message box without an owner window and returns its answer.
using BoxFunction = std::function<int(const std::wstring& text, const std::wstring& caption, UINT uType)>;

// Everything the installer takes from the running system.
struct InstallerHost {
    HINSTANCE hStrings = nullptr;  // module holding the string table
    LANGID wLanguage = 0;          // system default language id
    DWORD dwPlatformId = 0;        // VER_PLATFORM_WIN32_*
    DWORD dwMajor = 0;
    DWORD dwMinor = 0;
    std::string sOwnFolder;        // folder of the installer's executable, no trailing backslash
    std::string sWindowsFolder;    // as the system reports it, no trailing backslash
    std::string sSetupLibrary = kSetupLibraryName;
    BoxFunction box;
};

// Recognises "-i"/"-I" and "-s"/"-S" at positions 1 to 30 of the command
// line (the arguments without the program name); pure.
Options ScanOptions(const char* pszCmdLine);

// 100 German, 300 Romanian, 200 every other language; pure.
int LanguageBase(LANGID wLanguage);

// Pure classification by platform id and version numbers.
WindowsClass ClassifyWindows(DWORD dwPlatformId, DWORD dwMajor, DWORD dwMinor);

// The whole string resource id, formatted with "NUSB.INF" when it holds a
// placeholder ("%s").
std::wstring LoadInstallerText(HINSTANCE hStrings, UINT uId);

// Copies the INF and then the SYS file into the INF and SYSTEM32\DRIVERS
// folders of sWindowsFolder. Shows the system error box through host.box
// when an existing destination cannot be made writable. Blocks on file I/O.
InstallResult InstallByFileCopy(const InstallerHost& host);

// Registers the INF beside the installer through SetupCopyOEMInfA of the
// library host.sSetupLibrary, loaded and unloaded here.
InstallResult InstallBySetupApi(const InstallerHost& host);

// The main sequence after the host is filled: returns the exit code.
int RunInstaller(const char* pszCmdLine, const InstallerHost& host);

// The host of the running system, with MessageBoxW as its box.
InstallerHost SystemHost(HINSTANCE hInstance);

}  // namespace nusbinst
