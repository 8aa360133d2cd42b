// kds_crash_probe: a test program with the crash guard whose cases crash on
// purpose, run by the test of the guard (tests/core/test_crash_guard.cpp).
// Its cases are disabled, so the probe crashes only when asked for a case
// by name (--gtest_also_run_disabled_tests --gtest_filter=CrashProbe.<case>).
#include <gtest/gtest.h>
#include <windows.h>

namespace {

// Volatile, so the compiler cannot see the null pointer and drop the read.
int* volatile pNowhere = nullptr;

DWORD WINAPI ReadNowhere(LPVOID)
{
    return static_cast<DWORD>(*pNowhere);
}

}  // namespace

TEST(CrashProbe, DISABLED_FailsAnExpectation)
{
    EXPECT_EQ(1, 2) << "the probe's planted failure";
}

TEST(CrashProbe, DISABLED_ReadsAddressZero)
{
    EXPECT_EQ(0, *pNowhere);
}

TEST(CrashProbe, DISABLED_ReadsAddressZeroInAWorkerThread)
{
    HANDLE hThread = CreateThread(nullptr, 0, ReadNowhere, nullptr, 0, nullptr);
    ASSERT_NE(nullptr, hThread);
    WaitForSingleObject(hThread, INFINITE);
    CloseHandle(hThread);
}

// A case that never ends: the guard's case bound must end the program.
TEST(CrashProbe, DISABLED_Hangs)
{
    HANDLE hNever = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, hNever);
    WaitForSingleObject(hNever, INFINITE);
}

// What a program without the guard meets: the test prefix's own handling.
// With user32 loaded, as in every program with windows, Wine would ask in a
// box whether to debug; without it Wine goes straight to its debugger.
TEST(CrashProbe, DISABLED_ReadsAddressZeroWithoutTheGuard)
{
    ASSERT_NE(nullptr, LoadLibraryW(L"user32.dll"));
    SetUnhandledExceptionFilter(nullptr);
    EXPECT_EQ(0, *pNowhere);
}
