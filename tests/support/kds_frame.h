// KDS.exe's frame window, found by the programs that start KDS.exe and drive
// it from outside (the application tests and the benchmarks). Needs no
// GoogleTest.
#pragma once
#include <windows.h>

#include <cwchar>

// The frame's window class, as KDS.exe registers it.
const wchar_t kKdsFrameClass[] = L"KDSMdiFrame";

namespace kds_frame_detail {

const int kClassNameChars = 64;

struct Find {
    DWORD dwProcessId;
    HWND hwnd;
};

inline BOOL CALLBACK FindProc(HWND hwnd, LPARAM lParam)
{
    auto* pFind = reinterpret_cast<Find*>(lParam);
    DWORD dwPid = 0;
    GetWindowThreadProcessId(hwnd, &dwPid);
    wchar_t szClass[kClassNameChars];
    if (dwPid == pFind->dwProcessId && GetClassNameW(hwnd, szClass, kClassNameChars) &&
        wcscmp(szClass, kKdsFrameClass) == 0) {
        pFind->hwnd = hwnd;
        return FALSE;
    }
    return TRUE;
}

}  // namespace kds_frame_detail

// The frame of the KDS.exe process dwProcessId, or null while it has none.
inline HWND FindKdsFrame(DWORD dwProcessId)
{
    kds_frame_detail::Find find = {dwProcessId, nullptr};
    EnumWindows(kds_frame_detail::FindProc, reinterpret_cast<LPARAM>(&find));
    return find.hwnd;
}
