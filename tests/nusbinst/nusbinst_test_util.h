// Helpers of the installer tests: private folders under %TEMP% and setup
// information files that no earlier run can have installed.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace nusbinst_test {

struct BoxRecord {
    std::wstring sText;
    std::wstring sCaption;
    UINT uType = 0;
};

// A fresh folder under %TEMP%, removed with its files (one level of
// subfolders) by the destructor.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return sPath_; }
    std::string Sub(const std::string& sName) const { return sPath_ + "\\" + sName; }

private:
    std::string sPath_;
};

void WriteTextFile(const std::string& sPath, const std::string& sText);
std::string ReadTextFile(const std::string& sPath);

// A minimal valid INF carrying a marker unique to this test run.
std::string UniqueInfText(std::string* psMarker);

// Deletes every oem*.inf (and its .pnf) of the Windows INF folder that holds
// sMarker, so the private prefix does not collect test files.
void RemoveInstalledInf(const std::string& sMarker);

// Folder of the running test program.
std::string OwnFolder();

}  // namespace nusbinst_test
