// The N-Bus schedule thread's walks, one pass at a time on the test's own
// thread, over message tables built for the test: no line, no module
// threads. Every builder of these tables records that its entry came up and
// then skips it, so an entry "sent" is an entry built.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/app.h"
#include "devices/nbus/nbus_module.h"
#include "devices/nbus/nbus_msgtable.h"
#include "devices/nbus/nbus_schedule.h"

namespace {

std::vector<int> g_built;

template <int kEntry>
DWORD OnTx_Record(BYTE*, DWORD)
{
    g_built.push_back(kEntry);
    return 0;
}

int OnRx_NeverCalled(const BYTE*, DWORD)
{
    ADD_FAILURE() << "a skipped entry has no answer";
    return NRX_OK;
}

const BYTE kVersion31 = 0x31;

// At version 3.1 entries 1, 3 and 4 lie outside their windows; 3 and 4 follow
// one another, and the table ends with an eligible entry, so the walk wraps
// in the middle of a cycle.
const NBusMsgTableEntry aFastTable[] = {
    {{0x50, 0x02}, 2, MSG_FAST, 0, 0, OnTx_Record<0>, OnRx_NeverCalled, 0x30, 0x35, {}},
    {{0x50, 0x04}, 2, MSG_FAST, 0, 0, OnTx_Record<1>, OnRx_NeverCalled, 0x10, 0x29, {}},
    {{0x50, 0x05}, 2, MSG_FAST, 0, 0, OnTx_Record<2>, OnRx_NeverCalled, 0x30, 0x35, {}},
    {{0x50, 0x13}, 2, MSG_FAST, 0, 0, OnTx_Record<3>, OnRx_NeverCalled, 0x33, 0x35, {}},
    {{0x50, 0x14}, 2, MSG_FAST, 0, 0, OnTx_Record<4>, OnRx_NeverCalled, 0x33, 0x35, {}},
    {{0x50, 0x16}, 2, MSG_FAST, 0, 0, OnTx_Record<5>, OnRx_NeverCalled, 0x30, 0x31, {}},
};
const DWORD kFastEntries = sizeof(aFastTable) / sizeof(aFastTable[0]);

class NBusScheduleStepTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedVersion_ = bNBusVersion;
        savedFrame_ = hwndFrame;
        hwndFrame = nullptr;
        NBusClearAllRequests();
        NBusScheduleReset();
        g_built.clear();
    }
    void TearDown() override
    {
        NBusScheduleReset();
        bNBusVersion = savedVersion_;
        hwndFrame = savedFrame_;
    }

    // One FAST part of a cycle: passes from SS_RUN3 until the walk leaves it
    // (bounded: a walk that never leaves shows up as every entry over and
    // over). The entries built, in order.
    static std::vector<int> FastPart()
    {
        const DWORD kPassBound = 4 * kFastEntries;
        g_built.clear();
        dwNBusScheduleState = SS_RUN3;
        for (DWORD i = 0; i < kPassBound && dwNBusScheduleState == SS_RUN3; i++)
            NBusStepFast(aFastTable, kFastEntries);
        EXPECT_EQ(static_cast<DWORD>(SS_RUN4), dwNBusScheduleState) << "the FAST part never ended";
        return g_built;
    }

    BYTE savedVersion_ = 0;
    HWND savedFrame_ = nullptr;
};

// The first entry outside the unit's window ends the FAST part of the
// cycle; the next cycle goes on behind it, and only the wrap marks a whole
// FAST round done.
TEST_F(NBusScheduleStepTest, FastPartEndsAtTheFirstEntryOutsideTheWindow)
{
    bNBusVersion = kVersion31;
    fFastCycleDone = FALSE;
    EXPECT_EQ(std::vector<int>({0}), FastPart()) << "ends at entry 1, before entry 2 could follow";
    EXPECT_EQ(std::vector<int>({2}), FastPart()) << "behind entry 1; ends at entry 3";
    EXPECT_FALSE(fFastCycleDone);
    EXPECT_EQ(std::vector<int>(), FastPart()) << "entry 4 ends the part at once";
    EXPECT_EQ(std::vector<int>({5, 0}), FastPart()) << "wraps after entry 5 and ends at entry 1 again";
    EXPECT_TRUE(fFastCycleDone);
}

}  // namespace
