// The Quillon's answer handlers and operation rules on their own: answers
// as the schedule hands them over (from the command byte, L - 1 bytes),
// the rows they leave, and what a link failure keeps.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "core/app.h"
#include "core/msgbox.h"
#include "core/parbase.h"
#include "core/nbus_shared.h"
#include "devices/nbus/zunder_answers.h"
#include "devices/nbus/zunder_module.h"
#include "resources/string_ids.h"

namespace {

class ZunderAnswerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedVersion_ = bNBusVersion;
        InitParBase();
        ASSERT_TRUE(fCreateParBase(aZunderParDef, kZunderParCount));
        for (DWORD i = 0; i < kZunderParCount; i++) {
            SetParAvail(i, 1);
            SetParValid(i, 1);
        }
        Zunder.run = ZunderRunState();
        bNBusVersion = 0x33;
    }
    void TearDown() override
    {
        DestroyParBase();
        ExitParBase();
        Zunder.run = ZunderRunState();
        bNBusVersion = savedVersion_;
    }
    static DWORD RowDword(DWORD dwRow)
    {
        DWORD dw = 0;
        GetParValue(dwRow, PVK_DWORD, sizeof(dw), &dw);
        return dw;
    }

    ScopedMsgBoxScript boxes_;
    BYTE savedVersion_ = 0;
};

// A fault list whose count field says 14 (its length agrees: L 32) keeps
// eight faults: eight codes, eight slots, count 8; the rows behind the
// slots (CO2 value, row 144) are untouched. Fourteen were stored before.
TEST_F(ZunderAnswerTest, FaultListKeepsAtMostEightFaults)
{
    const BYTE n = 14;
    std::vector<BYTE> answer = {0xD6, 0x01, n};
    for (BYTE k = 0; k < n; k++) {
        answer.push_back(static_cast<BYTE>(0x10 + k));
        answer.push_back(0x01);
    }
    ASSERT_EQ(2u * n + 4u, answer.size() + 1) << "L of the answer";
    const DWORD dwCO2 = 77;
    SetParValue(ZROW_CO2_VALUE, PVK_DWORD, sizeof(dwCO2), &dwCO2);
    EXPECT_EQ(ZRX_OK, OnRxZ_56_01(answer.data(), static_cast<DWORD>(answer.size())));
    EXPECT_EQ(kZunderFaultSlots, RowDword(ZROW_FAULT_COUNT));
    EXPECT_EQ(kZunderFaultSlots, Zunder.run.bFaultCount);
    for (DWORD k = 0; k < kZunderFaultSlots; k++) EXPECT_EQ(0x10 + k, Zunder.run.abFaultCodes[k]);
    EXPECT_EQ(dwCO2, RowDword(ZROW_CO2_VALUE));
    EXPECT_NE(0, GetParAvail(ZROW_CO2_VALUE));
    EXPECT_EQ(0, Zunder.run.iFaultDetail);
    // Three faults with length 9 instead of 10: refused.
    const BYTE abShort[] = {0xD6, 0x01, 3, 0x10, 0x01, 0x11, 0x01, 0x12};
    EXPECT_EQ(ZRX_FAILED, OnRxZ_56_01(abShort, sizeof(abShort)));
}

struct ShortPageCase {
    const char* name;
    int (*pfnHandler)(const BYTE*, DWORD);
    std::vector<BYTE> answer;    // from the command byte
    DWORD dwRow;                 // a row the page writes
};

// The extended pages check the bytes their rows need: a short answer is
// "Invalid message length!" and its rows unavailable, never stale bytes.
TEST_F(ZunderAnswerTest, ShortExtendedPagesAreRefused)
{
    const ShortPageCase cases[] = {
        {"60 9D", OnRxZ_60_9D, {0xE0, 0x9D, 0x01, 0x02}, 174},
        {"60 9E", OnRxZ_60_9E, {0xE0, 0x9E, 0x00, 0x01, 0x02}, 183},
        {"60 9F", OnRxZ_60_9F, {0xE0, 0x9F, 0x01}, 209},
        {"60 99", OnRxZ_60_99, {0xE0, 0x99, 0x00, 0x10}, 172},
        {"50 11", OnRxZ_50_11, {0xD0, 0x11, 0x40}, 148},
    };
    for (const ShortPageCase& c : cases) {
        SCOPED_TRACE(c.name);
        MsgBoxScriptClearLog();
        SetParAvail(c.dwRow, 1);
        EXPECT_EQ(ZRX_FAILED, c.pfnHandler(c.answer.data(), static_cast<DWORD>(c.answer.size())));
        const std::vector<MsgBoxLogEntry> log = boxes_.Log();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(static_cast<UINT>(IDS_INVALID_LENGTH), log.back().idText);
    }
}

// The device name decides: the Quillon's name (blank-padded) is taken, a
// flash loader and any other name are refused with their messages.
TEST_F(ZunderAnswerTest, DeviceNameDecides)
{
    struct Case {
        const char szName[9];
        int iResult;
        UINT idBox;   // 0: none
    };
    const Case cases[] = {
        {"QLX-270 ", ZRX_OK, 0},
        {"LOADER  ", ZRX_FAILED, IDS_FLASH_LOADER},
        {"NB33-HTR", ZRX_FAILED, IDS_SELECT_NBUS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        MsgBoxScriptClearLog();
        std::vector<BYTE> answer = {0xD1, 0x0B};
        answer.insert(answer.end(), c.szName, c.szName + 8);
        EXPECT_EQ(c.iResult, OnRxZ_Name(answer.data(), static_cast<DWORD>(answer.size())));
        const std::vector<MsgBoxLogEntry> log = boxes_.Log();
        if (c.idBox) {
            ASSERT_FALSE(log.empty());
            EXPECT_EQ(c.idBox, log.back().idText);
        } else {
            EXPECT_TRUE(log.empty());
            EXPECT_TRUE(Zunder.run.fQuillon);
        }
    }
}

// A capability answer without data leaves every capability byte 0 and hides
// the rows that need a bit (the fan's, the fuel pump's).
TEST_F(ZunderAnswerTest, EmptyCapabilityHidesTheRowsThatNeedABit)
{
    const BYTE abAnswer[] = {0xD1, 0x0C};
    EXPECT_EQ(ZRX_OK, OnRxZ_Capability(abAnswer, sizeof(abAnswer)));
    for (BYTE b : Zunder.run.abCapability) EXPECT_EQ(0, b);
    EXPECT_EQ(0, GetParAvail(4));
    EXPECT_EQ(0, GetParAvail(5));
    EXPECT_EQ(0, GetParAvail(6));
    EXPECT_EQ(0, GetParAvail(17));
}

// A link failure clears the requests but keeps a heater-off and a
// component-test stop that were not answered yet.
TEST_F(ZunderAnswerTest, LinkFailureKeepsAPendingOffAndTestStop)
{
    Zunder.run.dwReqFlags = ZREQ_OFF | ZREQ_COMPONENT_TEST | ZREQ_FUEL_PRIME | ZREQ_CO2_VALUES;
    Zunder.run.fOffUndelivered = TRUE;
    Zunder.run.fTestStopUndelivered = TRUE;
    ZunderOpsOnLinkError();
    EXPECT_EQ(ZREQ_OFF | ZREQ_COMPONENT_TEST, Zunder.run.dwReqFlags);
    Zunder.run.fOffUndelivered = FALSE;
    Zunder.run.fTestStopUndelivered = FALSE;
    ZunderOpsOnLinkError();
    EXPECT_EQ(0u, Zunder.run.dwReqFlags);
}

// The Quillon's tables as the unit defines them: 210 rows, 89 layout items, 74
// entries; every row an item names exists.
TEST(ZunderTables, Structure)
{
    EXPECT_EQ(210u, sizeof(aZunderParDef) / sizeof(aZunderParDef[0]));
    EXPECT_EQ(89u, sizeof(aZunderLayout) / sizeof(aZunderLayout[0]));
    EXPECT_EQ(74u, sizeof(aZunderMsgTable) / sizeof(aZunderMsgTable[0]));
    for (const OverviewItem& item : aZunderLayout) EXPECT_LT(item.dwPar, kZunderParCount);
    for (const MsgTableEntry& e : aZunderMsgTable) {
        EXPECT_GT(e.cbMsg, 0u);
        EXPECT_NE(nullptr, e.OnRxFunc);
        EXPECT_LE(e.bVerMin, e.bVerMax);
    }
}

}  // namespace
