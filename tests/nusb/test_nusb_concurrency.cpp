// One handle shared by threads: the handle's mutex keeps their control
// calls apart, and survives a thread terminated inside a call.
#include <thread>

#include "tests/nusb/nusb_fixture.h"

using namespace nusb_test;

namespace {
const std::uint8_t kFwNBus = 1;
const int kRoundsPerThread = 25;
const uint32_t kCallDelayMs = 1;     // widens each call so that overlaps would show
const int kHoldPollLimit = 5000;     // 1 ms polls for the parked call: a bound, not a timing
const DWORD kThreadEndMs = 10000;

using ConcurrencyTest = NusbTest;

TEST_F(ConcurrencyTest, ThreadsSharingAHandleNeverInterleaveCalls)
{
    Plug(0, 1, kFwNBus);
    OpenStarted(0);
    NusbStandin_SetCallDelayMs(kCallDelayMs);
    NusbHandle* h = hUsb;
    DWORD cFailed = 0;
    std::thread poller([h, &cFailed] {
        for (int i = 0; i < kRoundsPerThread; i++) {
            NusbRxData rx = {};
            rx.cb = sizeof rx;
            if (!_NUSB_RxData(h, &rx)) cFailed++;
        }
    });
    std::thread reader([h, &cFailed] {
        for (int i = 0; i < kRoundsPerThread; i++) {
            BYTE ab[150];
            if (!_NUSB_ReadEEPROM(h, 0x100, ab, sizeof ab)) cFailed++;
        }
    });
    poller.join();
    reader.join();
    EXPECT_EQ(0u, cFailed);
    EXPECT_EQ(0u, NusbStandin_OverlappedCalls());
    EXPECT_EQ(kRoundsPerThread * 4u, TakeCalls().size());
}

DWORD WINAPI ResetThread(LPVOID pv)
{
    _NUSB_Reset(static_cast<NusbHandle*>(pv));
    return 0;
}

// Mended: a thread terminated inside a control call leaves the handle's
// mutex abandoned; the next caller owns it then and goes on.
TEST_F(ConcurrencyTest, MutexAbandonedByATerminatedThreadIsTakenOver)
{
    Plug(0, 1, kFwNBus);
    OpenStarted(0);
    NusbStandin_HoldNextCall(0);
    HANDLE hThread = CreateThread(nullptr, 0, ResetThread, hUsb, 0, nullptr);
    ASSERT_NE(nullptr, hThread);
    for (int i = 0; i < kHoldPollLimit && !NusbStandin_CallHeld(); i++) Sleep(1);
    ASSERT_TRUE(NusbStandin_CallHeld());
    TerminateThread(hThread, 1);
    WaitForSingleObject(hThread, kThreadEndMs);
    CloseHandle(hThread);
    NusbStandin_ReleaseHold();
    EXPECT_EQ(1u, _NUSB_Start(hUsb));
    EXPECT_EQ(1u, _NUSB_Reset(hUsb));
}
}  // namespace
