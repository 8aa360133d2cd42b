// Where the tests' language module "Testish" lies: in the "language" folder
// of the tests' copy of KDS.exe (bin/standin/), never in bin/language beside
// the program a user runs (cmake/tests.cmake builds it there).
#pragma once
#include <windows.h>

#include <string>

const wchar_t kTestLanguageName[] = L"Testish";
// Below the test program's folder (bin/ or bin/standin/ alike).
const wchar_t kTestLanguageProgramSubfolder[] = L"standin";

// The program folder whose "language" folder holds the test module, without
// a trailing backslash.
inline std::wstring TestLanguageProgramDir()
{
    wchar_t szPath[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, szPath, MAX_PATH);
    std::wstring dir = szPath;
    dir = dir.substr(0, dir.rfind(L'\\'));
    // The adapter library's tests run in that folder already.
    const std::wstring sub = std::wstring(L"\\") + kTestLanguageProgramSubfolder;
    if (dir.size() >= sub.size() && _wcsicmp(dir.c_str() + dir.size() - sub.size(), sub.c_str()) == 0) return dir;
    return dir + sub;
}

// The full path of the test module.
inline std::wstring TestLanguageModulePath()
{
    return TestLanguageProgramDir() + L"\\language\\" + kTestLanguageName + L".dll";
}
