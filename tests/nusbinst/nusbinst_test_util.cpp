/*
 * Gives the installer tests private folders, byte-exact text files and INF texts that can be found
 * again after installation. One unique-name generator serves both the folders and the INF markers.
 * A marker ties two helpers together: a test writes an INF holding it, the installer copies that
 * INF into the Windows INF folder under another name, and the clean-up finds the copy by searching
 * contents for the marker.
 */
#include "tests/nusbinst/nusbinst_test_util.h"

#include <atomic>
#include <fstream>
#include <sstream>

namespace nusbinst_test {

namespace {

// Keeps names apart when one process asks twice within the same GetTickCount tick; the process id
// separates programs running side by side.
std::atomic<unsigned> uSerial{0};

std::string UniqueName(const char* pszPrefix) {
    std::ostringstream s;
    s << pszPrefix << GetCurrentProcessId() << "_" << GetTickCount() << "_" << uSerial++;
    return s.str();
}

// Empties sFolder, then removes it, since RemoveDirectory refuses a folder that still has entries.
// iDepth is the number of subfolder levels it may still enter.
void RemoveFolderTree(const std::string& sFolder, int iDepth) {
    WIN32_FIND_DATAA find;
    HANDLE hFind = FindFirstFileA((sFolder + "\\*").c_str(), &find);
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            std::string sName = find.cFileName;
            if (sName == "." || sName == "..") continue;
            std::string sPath = sFolder + "\\" + sName;
            if (find.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                if (iDepth > 0) RemoveFolderTree(sPath, iDepth - 1);
            } else {
                // DeleteFile refuses a read-only file, and some tests set that attribute.
                SetFileAttributesA(sPath.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(sPath.c_str());
            }
        } while (FindNextFileA(hFind, &find));
        FindClose(hFind);
    }
    RemoveDirectoryA(sFolder.c_str());
}

}  // namespace

TempFolder::TempFolder() {
    char szTemp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, szTemp);
    sPath_ = std::string(szTemp) + UniqueName("nusbinst_");
    CreateDirectoryA(sPath_.c_str(), nullptr);
}

TempFolder::~TempFolder() {
    // The root is entered with 3 and each level below with one less, so SYSTEM32\DRIVERS is
    // reached with 1.
    constexpr int kSubfolderLevels = 3;
    RemoveFolderTree(sPath_, kSubfolderLevels);
}

void WriteTextFile(const std::string& sPath, const std::string& sText) {
    std::ofstream out(sPath, std::ios::binary);
    out << sText;
}

std::string ReadTextFile(const std::string& sPath) {
    std::ifstream in(sPath, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string UniqueInfText(std::string* psMarker) {
    *psMarker = UniqueName("marker_");
    return "[Version]\r\n"
           "Signature=\"$Windows NT$\"\r\n"
           "Class=USB\r\n"
           "ClassGuid={36FC9E60-C465-11CF-8056-444553540000}\r\n"
           "Provider=%Maker%\r\n"
           "DriverVer=01/01/2024,1.0.0.0\r\n"
           "\r\n"
           "[Strings]\r\n"
           "Maker=\"Installer test\"\r\n"
           "Marker=\"" + *psMarker + "\"\r\n";
}

void RemoveInstalledInf(const std::string& sMarker) {
    char szWindows[MAX_PATH] = {};
    GetWindowsDirectoryA(szWindows, MAX_PATH);
    std::string sInfFolder = std::string(szWindows) + "\\inf\\";
    WIN32_FIND_DATAA find;
    HANDLE hFind = FindFirstFileA((sInfFolder + "oem*.inf").c_str(), &find);
    if (hFind == INVALID_HANDLE_VALUE) return;
    do {
        std::string sInf = sInfFolder + find.cFileName;
        if (ReadTextFile(sInf).find(sMarker) == std::string::npos) continue;
        DeleteFileA(sInf.c_str());
        // Cutting three characters keeps the dot: oem12.inf gives oem12.pnf.
        DeleteFileA((sInf.substr(0, sInf.size() - 3) + "pnf").c_str());
    } while (FindNextFileA(hFind, &find));
    FindClose(hFind);
}

std::string OwnFolder() {
    char szPath[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, szPath, MAX_PATH);
    std::string sPath = szPath;
    return sPath.substr(0, sPath.find_last_of('\\'));
}

}  // namespace nusbinst_test
