/*
 * Installs the adapter's driver by one of two routes and turns the outcome into a message and an
 * exit code. RunInstaller scans the options, picks the language base and classifies Windows; an
 * unsupported version ends the run there, otherwise the files are copied directly or the INF goes
 * through the setup library. System facts and the message box arrive in an InstallerHost, which
 * SystemHost fills, so the sequence also runs on a made-up host. The routes return an
 * InstallResult, and the result boxes are left to RunInstaller.
 */
#include "nusbinst/installer.h"

#include <setupapi.h>

#include <cstring>

namespace nusbinst {

// These constants have external linkage only because the header declares them extern first; a
// namespace-scope const is otherwise private to its source file.
const char kInfFileName[] = "NUSB.INF";
const char kSysFileName[] = "NUSB.SYS";
const char kSetupLibraryName[] = "SETUPAPI.DLL";

namespace {

constexpr size_t kOptionScanChars = 30;
constexpr WORD kPrimaryLanguageMask = 0x3FF;
constexpr WORD kPrimaryLanguageGerman = 7;
constexpr WORD kPrimaryLanguageRomanian = 24;
constexpr DWORD kMajorWindows9x = 4;
constexpr DWORD kMinorWindows95 = 0;
constexpr DWORD kMinorWindows98 = 10;
constexpr DWORD kMinorWindowsMe = 90;
constexpr DWORD kMajorLastUnsupportedNt = 4;
constexpr wchar_t kSystemErrorCaption[] = L"Error";
// Both subfolders carry a backslash at each end, because CopyOneFile joins them between a folder
// without a trailing one and the bare file name.
constexpr char kInfSubfolder[] = "\\INF\\";
constexpr char kDriversSubfolder[] = "\\SYSTEM32\\DRIVERS\\";

using SetupCopyOEMInfAFn = BOOL(WINAPI*)(PCSTR, PCSTR, DWORD, DWORD, PSTR, DWORD, PDWORD, PSTR*);

// Holds a loaded library until the end of the scope, on every path.
class LibraryHolder {
public:
    // A failed load leaves the handle null, so callers test get() before using it.
    explicit LibraryHolder(const char* pszName) : hLib_(LoadLibraryA(pszName)) {}
    ~LibraryHolder() {
        if (hLib_) FreeLibrary(hLib_);
    }
    // A copy would release the same library reference a second time.
    LibraryHolder(const LibraryHolder&) = delete;
    LibraryHolder& operator=(const LibraryHolder&) = delete;
    HMODULE get() const { return hLib_; }

private:
    HMODULE hLib_;
};

// Shows the wait cursor for the length of a scope and puts the previous one back on every way out.
class WaitCursor {
public:
    WaitCursor() : hPrevious_(SetCursor(LoadCursor(nullptr, IDC_WAIT))) {}
    ~WaitCursor() { SetCursor(hPrevious_); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    HCURSOR hPrevious_;
};

std::wstring Widen(const char* psz) {
    int cch = MultiByteToWideChar(CP_ACP, 0, psz, -1, nullptr, 0);
    // The count includes the terminator: 9 for "NUSB.INF", 1 for an empty text, 0 on failure. The
    // last two both give an empty string; otherwise the terminator is cut off again after the
    // conversion.
    if (cch <= 1) return std::wstring();
    std::wstring s(static_cast<size_t>(cch), L'\0');
    MultiByteToWideChar(CP_ACP, 0, psz, -1, &s[0], cch);
    s.resize(static_cast<size_t>(cch - 1));
    return s;
}

// The system's own text for the calling thread's last error.
void ShowSystemErrorBox(const InstallerHost& host) {
    // Read before anything else, since a later system call may overwrite it.
    DWORD dwError = GetLastError();
    wchar_t* pszText = nullptr;
    // With ALLOCATE_BUFFER the function stores a pointer to its own buffer, hence the cast and the
    // LocalFree. IGNORE_INSERTS is needed because no arguments are passed for placeholders in
    // system texts. If no text is found the pointer stays null and the box is empty.
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, dwError, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                   reinterpret_cast<wchar_t*>(&pszText), 0, nullptr);
    std::wstring sText = pszText ? pszText : L"";
    if (pszText) LocalFree(pszText);
    host.box(sText, kSystemErrorCaption, MB_OK | MB_ICONINFORMATION);
}

// Copies a file from beside the installer over any existing one. Opening the destination only
// tests whether it exists. A failed copy just returns false, and RunInstaller then shows the
// failure box; a failed attribute change shows the system's text first.
bool CopyOneFile(const InstallerHost& host, const char* pszName, const char* pszSubfolder) {
    std::string sSource = host.sOwnFolder + "\\" + pszName;
    std::string sDest = host.sWindowsFolder + pszSubfolder + pszName;
    HANDLE hExisting = CreateFileA(sDest.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hExisting != INVALID_HANDLE_VALUE) {
        CloseHandle(hExisting);
        // A read-only copy of an earlier installation would refuse the overwrite.
        if (!SetFileAttributesA(sDest.c_str(), FILE_ATTRIBUTE_NORMAL)) {
            ShowSystemErrorBox(host);
            return false;
        }
    }
    return CopyFileA(sSource.c_str(), sDest.c_str(), FALSE) != FALSE;
}

// Ids are relative to the language: base 200 and kIdsFailedFormat 5 load string 205.
std::wstring Caption(const InstallerHost& host, int iBase, UINT uId) {
    return LoadInstallerText(host.hStrings, static_cast<UINT>(iBase) + uId);
}

}  // namespace

// A dash counts wherever it stands and only the letter after it is looked at, so "-silent" sets
// fQuietUnsupported. Null is scanned as an empty line.
Options ScanOptions(const char* pszCmdLine) {
    std::string sScan(pszCmdLine ? pszCmdLine : "");
    if (sScan.size() > kOptionScanChars) sScan.resize(kOptionScanChars);
    const size_t cchScan = sScan.size();
    // The added blank gives a dash in the last place a character to look at; cchScan was taken
    // before it, so the loop never starts on the blank.
    sScan += ' ';
    Options options;
    for (size_t i = 0; i < cchScan; ++i) {
        if (sScan[i] != '-') continue;
        switch (sScan[i + 1]) {
        case 'i':
        case 'I': options.fQuietSuccess = true; break;
        case 's':
        case 'S': options.fQuietUnsupported = true; break;
        default: break;
        }
    }
    return options;
}

// The low ten bits hold the primary language, so regional variants share a base: 0x0807 (Swiss
// German) masks to 7 and gives 100, 0x0409 masks to 9 and gives 200.
int LanguageBase(LANGID wLanguage) {
    switch (wLanguage & kPrimaryLanguageMask) {
    case kPrimaryLanguageGerman: return kLanguageBaseGerman;
    case kPrimaryLanguageRomanian: return kLanguageBaseRomanian;
    default: return kLanguageBaseEnglish;
    }
}

// Windows 98 (4.10) and Me (4.90) take the file copy; Windows 95 (4.0) and NT up to 4 are
// unsupported. Everything else falls through to the setup library, including NT 10.0 and the zeros
// left by a failed version query.
WindowsClass ClassifyWindows(DWORD dwPlatformId, DWORD dwMajor, DWORD dwMinor) {
    if (dwPlatformId == VER_PLATFORM_WIN32_WINDOWS && dwMajor >= kMajorWindows9x) {
        if (dwMinor == kMinorWindows95) return WindowsClass::Unsupported;
        if (dwMinor == kMinorWindows98 || dwMinor == kMinorWindowsMe) return WindowsClass::FileCopy;
    }
    if (dwPlatformId == VER_PLATFORM_WIN32_NT && dwMajor <= kMajorLastUnsupportedNt)
        return WindowsClass::Unsupported;
    return WindowsClass::SetupApi;
}

std::wstring LoadInstallerText(HINSTANCE hStrings, UINT uId) {
    const wchar_t* pchResource = nullptr;
    // A zero buffer size yields a pointer to the whole resource text, so no
    // text is cut at a buffer size chosen here.
    int cch = LoadStringW(hStrings, uId, reinterpret_cast<wchar_t*>(&pchResource), 0);
    // The resource text is not null-terminated when reached this way, so the length must come from
    // cch. A missing string gives an empty text.
    std::wstring sText = (cch > 0 && pchResource) ? std::wstring(pchResource, static_cast<size_t>(cch)) : L"";
    size_t iPlaceholder = sText.find(L"%s");
    // Only the first placeholder is replaced.
    if (iPlaceholder != std::wstring::npos) sText.replace(iPlaceholder, 2, Widen(kInfFileName));
    return sText;
}

InstallResult InstallByFileCopy(const InstallerHost& host) {
    // If the INF fails, the SYS is not attempted.
    if (!CopyOneFile(host, kInfFileName, kInfSubfolder)) return InstallResult::Failed;
    if (!CopyOneFile(host, kSysFileName, kDriversSubfolder)) return InstallResult::Failed;
    return InstallResult::Succeeded;
}

InstallResult InstallBySetupApi(const InstallerHost& host) {
    // Must outlive both calls through pfnCopy, which points into this library.
    LibraryHolder lib(host.sSetupLibrary.c_str());
    if (!lib.get()) return InstallResult::SetupLibraryMissing;
    auto pfnCopy = reinterpret_cast<SetupCopyOEMInfAFn>(
        reinterpret_cast<void*>(GetProcAddress(lib.get(), "SetupCopyOEMInfA")));
    // A library without the entry cannot install anything; calling through
    // the null pointer would crash the installer instead of telling the user.
    if (!pfnCopy) return InstallResult::SetupLibraryMissing;
    std::string sInf = host.sOwnFolder + "\\" + kInfFileName;
    // The first call refuses to overwrite. Only when it fails because the INF is already there
    // does the second call run, which in turn replaces only an existing one. Any other error is
    // final.
    BOOL fOk = pfnCopy(sInf.c_str(), nullptr, SPOST_PATH, SP_COPY_NOOVERWRITE, nullptr, 0, nullptr, nullptr);
    if (!fOk && GetLastError() == ERROR_FILE_EXISTS)
        fOk = pfnCopy(sInf.c_str(), nullptr, SPOST_PATH, SP_COPY_REPLACEONLY, nullptr, 0, nullptr, nullptr);
    return fOk ? InstallResult::Succeeded : InstallResult::Failed;
}

// The quiet options silence boxes but never change the exit code: an unsupported version returns 3
// with or without "-s". Failure and missing-library boxes appear regardless of both options.
int RunInstaller(const char* pszCmdLine, const InstallerHost& host) {
    const Options options = ScanOptions(pszCmdLine);
    const int iBase = LanguageBase(host.wLanguage);
    const WindowsClass windowsClass = ClassifyWindows(host.dwPlatformId, host.dwMajor, host.dwMinor);
    if (windowsClass == WindowsClass::Unsupported) {
        if (!options.fQuietUnsupported)
            host.box(Caption(host, iBase, kIdsUnsupportedText), Caption(host, iBase, kIdsUnsupportedCaption),
                     MB_OK | MB_ICONERROR);
        return kExitUnsupportedWindows;
    }
    InstallResult result;
    {
        // The inner scope ends before the result box, so the user gets the normal cursor back by
        // then.
        WaitCursor waitCursor;
        result = windowsClass == WindowsClass::FileCopy ? InstallByFileCopy(host) : InstallBySetupApi(host);
    }
    switch (result) {
    case InstallResult::SetupLibraryMissing:
        host.box(Caption(host, iBase, kIdsLibraryText), Caption(host, iBase, kIdsLibraryCaption),
                 MB_OK | MB_ICONERROR);
        return kExitSetupLibraryMissing;
    case InstallResult::Failed:
        host.box(Caption(host, iBase, kIdsFailedFormat), Caption(host, iBase, kIdsResultCaption),
                 MB_OK | MB_ICONERROR);
        return kExitFailed;
    case InstallResult::Succeeded:
    default:
        if (!options.fQuietSuccess)
            host.box(Caption(host, iBase, kIdsSucceededFormat), Caption(host, iBase, kIdsResultCaption),
                     MB_OK | MB_ICONINFORMATION);
        return kExitSucceeded;
    }
}

InstallerHost SystemHost(HINSTANCE hInstance) {
    InstallerHost host;
    host.hStrings = hInstance;
    host.wLanguage = GetSystemDefaultLangID();
    OSVERSIONINFOA version{};
    // GetVersionExA fails unless the size is set beforehand.
    version.dwOSVersionInfoSize = sizeof(version);
    if (GetVersionExA(&version)) {
        host.dwPlatformId = version.dwPlatformId;
        host.dwMajor = version.dwMajorVersion;
        host.dwMinor = version.dwMinorVersion;
    }
    char szPath[MAX_PATH] = {};
    DWORD cch = GetModuleFileNameA(nullptr, szPath, MAX_PATH);
    // A return value of MAX_PATH means the path was cut; it is then dropped, not used in part.
    // Otherwise "C:\Setup\NUSBInst.exe" yields "C:\Setup".
    std::string sPath(szPath, cch < MAX_PATH ? cch : 0);
    size_t iSlash = sPath.find_last_of('\\');
    host.sOwnFolder = iSlash == std::string::npos ? std::string() : sPath.substr(0, iSlash);
    char szWindows[MAX_PATH] = {};
    UINT cchWindows = GetWindowsDirectoryA(szWindows, MAX_PATH);
    // When the buffer is too small the call returns the size it needs, so a value of MAX_PATH or
    // more leaves the folder empty.
    host.sWindowsFolder.assign(szWindows, cchWindows < MAX_PATH ? cchWindows : 0);
    host.box = [](const std::wstring& sText, const std::wstring& sCaption, UINT uType) {
        return MessageBoxW(nullptr, sText.c_str(), sCaption.c_str(), uType);
    };
    return host;
}

}  // namespace nusbinst
