// NUSBLib's exports as callers see them: argument checks, opening, probing
// and closing adapters, versions and identity.
#include <string>

#include "tests/nusb/nusb_fixture.h"

using namespace nusb_test;

namespace {
const std::uint8_t kFwNBus = 1;
const std::uint8_t kFwNeutral = 3;
const WORD kTopPieceAddress = 0xFFC0;  // 64 bytes from here end at the top of 64 KB

// The two sizes are set independently, so a test can claim a record size or data count that does
// not fit the record actually passed.
NusbTxData TxRecord(DWORD cb, DWORD cbData)
{
    NusbTxData tx = {};
    tx.cb = cb;
    tx.cbData = cbData;
    return tx;
}

// The record behind the pointer is always a whole NusbTxData, so a wrong cb is a false claim and
// not a short buffer.
DWORD Tx(NusbHandle* h, DWORD cb, DWORD cbData)
{
    NusbTxData tx = TxRecord(cb, cbData);
    return _NUSB_TxData(h, &tx);
}

// Passes cb as the caller's claim about the record's size. The limit of 276 is 260 data bytes plus
// 16 bytes of other fields.
DWORD Rx(NusbHandle* h, DWORD cb)
{
    NusbRxData rx = {};
    rx.cb = cb;
    return _NUSB_RxData(h, &rx);
}

// The buffer holds 128 bytes, so a count of 65 is refused for its value and not for lack of room.
// A count of 0x101 would exceed the buffer, but its low byte asks for 1.
DWORD NeutralTx(NusbHandle* h, DWORD cb)
{
    BYTE ab[2 * 64] = {};
    return _NUSB_Neutral_Tx(h, ab, cb);
}

// The count travels through a pointer, here to the parameter's own copy. 256 bytes hold whatever a
// BYTE can ask for, so even a wrongly accepted 65 would stay inside the buffer.
DWORD NeutralRx(NusbHandle* h, BYTE cb)
{
    BYTE ab[256];
    return _NUSB_Neutral_Rx(h, ab, &cb);
}

// The static buffer keeps 65600 bytes off the stack and is large enough for the whole 64 KB case.
// The 0xFFFFFFFF case depends on the library refusing before it stores anything.
DWORD ReadEeprom(NusbHandle* h, WORD wAddress, DWORD cb)
{
    static BYTE ab[0x10000 + 64];
    return _NUSB_ReadEEPROM(h, wAddress, ab, cb);
}

// Static storage starts as zeros, so the accepted case writes 64 zero bytes.
DWORD WriteRam(NusbHandle* h, WORD wAddress, DWORD cb)
{
    static BYTE ab[0x10000 + 64];
    return _NUSB_WriteRAM(h, wAddress, ab, cb);
}

// One call with the firmware it needs and the result it must give. The name becomes part of the
// test's name.
struct ArgumentCase {
    const char* pszName;
    std::uint8_t bFirmware;             // running on the adapter
    // A plain function pointer, so the lambdas in the table must not capture anything.
    DWORD (*pfnCall)(NusbHandle* h);
    DWORD dwResult;                     // refused calls reach no driver at all
};

// Most limits stand as a pair, the last value accepted beside the first refused: 38400 and 38401
// baud, or 64 and 65 bytes from 0xFFC0, which end at 0x10000 and 0x10001. 0x10000 + 2400 is above
// the baud limit as a whole, but its low 16 bits are 2400 and pass.
const ArgumentCase aArgumentCases[] = {
    {"TxSize267Refused", kFwNBus, [](NusbHandle* h) { return Tx(h, 267, 10); }, 0},
    {"TxSize268Sent", kFwNBus, [](NusbHandle* h) { return Tx(h, 268, 10); }, 1},
    {"TxData260Sent", kFwNBus, [](NusbHandle* h) { return Tx(h, 268, 260); }, 1},
    {"TxData261Refused", kFwNBus, [](NusbHandle* h) { return Tx(h, 268, 261); }, 0},
    {"RxSize0Refused", kFwNBus, [](NusbHandle* h) { return Rx(h, 0); }, 0},
    {"RxSize275Refused", kFwNBus, [](NusbHandle* h) { return Rx(h, 275); }, 0},
    {"RxSize276Read", kFwNBus, [](NusbHandle* h) { return Rx(h, 276); }, 1},
    {"Baud199Refused", kFwNeutral, [](NusbHandle* h) { return _NUSB_Neutral_SetBaud(h, 199, 0); }, 0},
    {"Baud200Set", kFwNeutral, [](NusbHandle* h) { return _NUSB_Neutral_SetBaud(h, 200, 0); }, 1},
    {"Baud38400Set", kFwNeutral, [](NusbHandle* h) { return _NUSB_Neutral_SetBaud(h, 38400, 0); }, 1},
    {"Baud38401Refused", kFwNeutral, [](NusbHandle* h) { return _NUSB_Neutral_SetBaud(h, 38401, 0); }, 0},
    {"BaudTakenAs16Bits", kFwNeutral, [](NusbHandle* h) { return _NUSB_Neutral_SetBaud(h, 0x10000 + 2400, 0); }, 1},
    {"Mode3Set", kFwNeutral, [](NusbHandle* h) { return _NUSB_Neutral_SetBaud(h, 2400, 3); }, 1},
    {"Mode4Refused", kFwNeutral, [](NusbHandle* h) { return _NUSB_Neutral_SetBaud(h, 2400, 4); }, 0},
    {"NeutralTx0Refused", kFwNeutral, [](NusbHandle* h) { return NeutralTx(h, 0); }, 0},
    {"NeutralTx1Sent", kFwNeutral, [](NusbHandle* h) { return NeutralTx(h, 1); }, 1},
    {"NeutralTx64Sent", kFwNeutral, [](NusbHandle* h) { return NeutralTx(h, 64); }, 1},
    {"NeutralTx65Refused", kFwNeutral, [](NusbHandle* h) { return NeutralTx(h, 65); }, 0},
    {"NeutralTxCountsLowByte", kFwNeutral, [](NusbHandle* h) { return NeutralTx(h, 0x101); }, 1},
    {"NeutralTxNoBytesRefused", kFwNeutral, [](NusbHandle* h) { return _NUSB_Neutral_Tx(h, nullptr, 1); }, 0},
    {"NeutralRx0Refused", kFwNeutral, [](NusbHandle* h) { return NeutralRx(h, 0); }, 0},
    {"NeutralRx64Read", kFwNeutral, [](NusbHandle* h) { return NeutralRx(h, 64); }, 1},
    {"NeutralRx65Refused", kFwNeutral, [](NusbHandle* h) { return NeutralRx(h, 65); }, 0},
    {"NeutralStatusNeedsAllOutputs", kFwNeutral,
     [](NusbHandle* h) {
         BYTE b1, b2;
         // Two valid outputs do not help: one null pointer refuses the whole call, so b1 and b2
         // need no starting value.
         return _NUSB_Neutral_Status(h, &b1, &b2, nullptr);
     },
     0},
    {"EepromToTopOf64KAccepted", kFwNBus, [](NusbHandle* h) { return ReadEeprom(h, kTopPieceAddress, 64); }, 1},
    {"EepromPastTopRefused", kFwNBus, [](NusbHandle* h) { return ReadEeprom(h, kTopPieceAddress, 65); }, 0},
    {"EepromWhole64KAccepted", kFwNBus, [](NusbHandle* h) { return ReadEeprom(h, 0, 0x10000); }, 1},
    {"EepromCountAbove64KRefused", kFwNBus, [](NusbHandle* h) { return ReadEeprom(h, 0, 0xFFFFFFFF); }, 0},
    {"RamToTopOf64KAccepted", kFwNBus, [](NusbHandle* h) { return WriteRam(h, kTopPieceAddress, 64); }, 1},
    {"RamPastTopRefused", kFwNBus, [](NusbHandle* h) { return WriteRam(h, kTopPieceAddress, 65); }, 0},
    {"NullHandleRefused", kFwNBus, [](NusbHandle*) { return _NUSB_Reset(nullptr); }, 0},
};

class ArgumentTest : public NusbTest, public ::testing::WithParamInterface<ArgumentCase> {};

// The return value alone would not show where a call was refused, so the log is checked too. An
// accepted call must appear in it and a refused one must not.
TEST_P(ArgumentTest, RefusesBeforeTheDriverOrPasses)
{
    const ArgumentCase& c = GetParam();
    Plug(0, 1, c.bFirmware);
    // The handle is opened and started before the call under test. The zero count for refused
    // calls depends on none of that opening traffic being left in the log.
    OpenStarted(0);
    EXPECT_EQ(c.dwResult, c.pfnCall(hUsb));
    size_t cCalls = TakeCalls().size();
    if (c.dwResult)
        EXPECT_GT(cCalls, 0u);
    else
        EXPECT_EQ(0u, cCalls) << "a refused call reached the driver";
}

INSTANTIATE_TEST_SUITE_P(Exports, ArgumentTest, ::testing::ValuesIn(aArgumentCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

using HandleTest = NusbTest;

TEST_F(HandleTest, ReceiveRecordSizeIsSetAfterSuccess)
{
    Plug(0, 1, kFwNBus);
    OpenStarted(0);
    NusbRxData rx;
    // The fill makes stale fields visible: status, count and size must each be written by the
    // library. cb is set afterwards because it is also an input, and the fill would make it a
    // wrong one.
    memset(&rx, 0xCC, sizeof rx);
    rx.cb = sizeof(NusbRxData);
    ASSERT_EQ(1u, _NUSB_RxData(hUsb, &rx));
    EXPECT_EQ(sizeof(NusbRxData), rx.cb);
    // No report was queued, yet the read succeeds: an idle line is a status with no data, not a
    // failure.
    EXPECT_EQ(USBRS_IDLE, rx.dwStatus);
    EXPECT_EQ(0u, rx.cbData);
}

// The failures come first and the good open last, so the final success also shows that the failed
// tries did not leave adapter 3 held. After a refused index the variable must be null.
TEST_F(HandleTest, OpenFailsWithNullHandleBeyondNineOrWithoutDevice)
{
    Plug(3, 1, kFwNBus);
    EXPECT_EQ(0u, _NUSB_Open(&hUsb, 10));
    EXPECT_EQ(nullptr, hUsb);
    EXPECT_EQ(0u, _NUSB_Open(&hUsb, 4));
    EXPECT_EQ(nullptr, hUsb);
    EXPECT_EQ(0u, _NUSB_Open(nullptr, 3));
    EXPECT_EQ(1u, _NUSB_Open(&hUsb, 3));
    EXPECT_NE(nullptr, hUsb);
}

// The variable is both input and output: whatever handle it holds is closed before the new index
// is tried. Code that wants two adapters open needs two variables.
TEST_F(HandleTest, OpenOnAHeldVariableClosesTheOldHandleFirst)
{
    Plug(0, 1, kFwNBus);
    ASSERT_EQ(1u, _NUSB_Open(&hUsb, 0));
    // The device opens exclusively: this succeeds only if the first handle went.
    ASSERT_EQ(1u, _NUSB_Open(&hUsb, 0));
    EXPECT_EQ(1u, NusbStandin_OpenCount(0));
    // And a failing open still closes what the variable held.
    EXPECT_EQ(0u, _NUSB_Open(&hUsb, 5));
    EXPECT_EQ(nullptr, hUsb);
    EXPECT_EQ(0u, NusbStandin_OpenCount(0));
}

// Closing twice is harmless because the first close nulls the variable, and a null handle counts
// as success. A null pointer to the variable is refused instead.
TEST_F(HandleTest, CloseNullsTheVariableAndIgnoresNull)
{
    Plug(0, 1, kFwNBus);
    ASSERT_EQ(1u, _NUSB_Open(&hUsb, 0));
    EXPECT_EQ(1u, _NUSB_Close(&hUsb));
    EXPECT_EQ(nullptr, hUsb);
    EXPECT_EQ(0u, NusbStandin_OpenCount(0));
    EXPECT_EQ(1u, _NUSB_Close(&hUsb));
    EXPECT_EQ(0u, _NUSB_Close(nullptr));
}

TEST_F(HandleTest, DeviceIsOpenedExclusively)
{
    Plug(0, 1, kFwNBus);
    ASSERT_EQ(1u, _NUSB_Open(&hUsb, 0));
    NusbHandle* hSecond = nullptr;
    EXPECT_EQ(0u, _NUSB_Open(&hSecond, 0));
    // Probing opens the device itself, so an adapter held by someone answers as not present.
    EXPECT_EQ(0u, _NUSB_Present(0, nullptr, nullptr, nullptr, nullptr));
}

struct PresentCase {
    const char* pszName;
    // The whole reply is 16 bytes, four DWORDs with the serial number in the second. At 12 bytes
    // the serial number has arrived, but it is still withheld.
    std::uint8_t cbIdentity;   // bytes the adapter's identity reply carries
    bool fOutputsSet;
};

const PresentCase aPresentCases[] = {
    {"WholeIdentity", 16, true},
    {"ShortIdentity", 12, false},
};

class PresentTest : public NusbTest, public ::testing::WithParamInterface<PresentCase> {};

// Both cases return success: a short identity does not make the adapter absent, it just leaves the
// caller's outputs alone. A caller therefore has to set its outputs beforehand to notice the
// difference.
TEST_P(PresentTest, HandsOutIdentityOnlyWhenWhole)
{
    const PresentCase& c = GetParam();
    NusbStandinDevice device;
    NusbStandin_DefaultDevice(&device, 1, kSerialA);
    device.adwIdentity[0] = 0x11111111;
    device.adwIdentity[2] = 0x22222222;
    device.adwIdentity[3] = 0x33333333;
    device.cbIdentity = c.cbIdentity;
    NusbStandin_Plug(6, &device);
    // A value that none of the identity words carries, so an untouched output cannot be mistaken
    // for a filled one.
    const DWORD kUntouched = 0xDEADBEEF;
    DWORD adw[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
    ASSERT_EQ(1u, _NUSB_Present(6, &adw[0], &adw[1], &adw[2], &adw[3]));
    EXPECT_EQ(c.fOutputsSet ? kSerialA : kUntouched, adw[1]);
    EXPECT_EQ(c.fOutputsSet ? 0x22222222u : kUntouched, adw[2]);
    EXPECT_EQ(c.fOutputsSet ? 0x33333333u : kUntouched, adw[3]);
    EXPECT_EQ(0u, NusbStandin_OpenCount(6)) << "the probe handle stays open";
}

INSTANTIATE_TEST_SUITE_P(Identity, PresentTest, ::testing::ValuesIn(aPresentCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

// With no outputs wanted the call is a plain yes or no. Index 1 has no device and index 10 is
// above nine, and both give the same answer.
TEST_F(HandleTest, PresentAnswersWithAllOutputsNull)
{
    Plug(2, 1, kFwNBus);
    EXPECT_EQ(1u, _NUSB_Present(2, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(0u, _NUSB_Present(1, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(0u, _NUSB_Present(10, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(HandleTest, PresentAsTheProgramProbesHandsOutTheSerial)
{
    // Firmware 0 is running, so the identity must be readable while just the loader is there,
    // before a firmware has been selected.
    Plug(0, 2, 0, kSerialA);
    DWORD dwSerial = 0;
    ASSERT_EQ(1u, _NUSB_Present(0, nullptr, &dwSerial, nullptr, nullptr));
    EXPECT_EQ(kSerialA, dwSerial);
}

// The identity is asked for even when the caller wants none of it, and its failure makes the
// answer no. The probe handle must be closed on this path too.
TEST_F(HandleTest, PresentFailsWhenTheIdentityFails)
{
    Plug(0, 1, kFwNBus);
    NusbStandin_FailRequest(0, kReqIdentity, 1);
    EXPECT_EQ(0u, _NUSB_Present(0, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(0u, NusbStandin_OpenCount(0));
}

// The match sits between two other adapters, so the search has to pass index 2 and let go of it.
// The start value 99 is no possible index, and the serial number read back through the handle
// shows it belongs to adapter 5.
TEST_F(HandleTest, OpenBySerialNumberKeepsOnlyTheMatchingAdapter)
{
    Plug(2, 1, kFwNBus, 0x1002);
    Plug(5, 2, kFwNBus, 0x1005);
    Plug(7, 1, kFwNBus, 0x1007);
    DWORD dwIndex = 99;
    ASSERT_EQ(1u, _NUSB_OpenBySerNum(&hUsb, 0x1005, &dwIndex));
    EXPECT_EQ(5u, dwIndex);
    EXPECT_EQ(1u, NusbStandin_OpenCount(5));
    EXPECT_EQ(0u, NusbStandin_OpenCount(2));
    EXPECT_EQ(0u, NusbStandin_OpenCount(7));
    DWORD dwSerial = 0;
    ASSERT_EQ(1u, _NUSB_GetDeviceInfo(hUsb, nullptr, &dwSerial, nullptr, nullptr));
    EXPECT_EQ(0x1005u, dwSerial);
}

// A search without a match leaves the index output at 99. In the second part the serial number
// does exist, so it is the null index pointer alone that refuses the call.
TEST_F(HandleTest, OpenBySerialNumberWithoutMatchOrOutputGivesNothing)
{
    Plug(2, 1, kFwNBus, 0x1002);
    DWORD dwIndex = 99;
    EXPECT_EQ(0u, _NUSB_OpenBySerNum(&hUsb, 0x4711, &dwIndex));
    EXPECT_EQ(nullptr, hUsb);
    EXPECT_EQ(99u, dwIndex);
    EXPECT_EQ(0u, NusbStandin_OpenCount(2));
    EXPECT_EQ(0u, _NUSB_OpenBySerNum(&hUsb, 0x1002, nullptr));
    EXPECT_EQ(nullptr, hUsb);
}

// A failed query must not close the caller's handle: the open count stays at 1, a reset still
// works, and the caller closes it as usual.
TEST_F(HandleTest, FailedDeviceInfoLeavesTheHandleOpenForTheCaller)
{
    Plug(0, 1, kFwNBus);
    ASSERT_EQ(1u, _NUSB_Open(&hUsb, 0));
    NusbStandin_FailRequest(0, kReqIdentity, 1);
    DWORD dwSerial = 0;
    EXPECT_EQ(0u, _NUSB_GetDeviceInfo(hUsb, nullptr, &dwSerial, nullptr, nullptr));
    EXPECT_EQ(0u, dwSerial);
    EXPECT_EQ(1u, NusbStandin_OpenCount(0));
    EXPECT_EQ(1u, _NUSB_Reset(hUsb));
    EXPECT_EQ(1u, _NUSB_Close(&hUsb));
    EXPECT_EQ(0u, NusbStandin_OpenCount(0));
}

// Each version packs two numbers, the higher one in the upper word: driver 1 and 3 give
// 0x00010003, and generation 2 with firmware revision 7 gives 0x00020007. The record starts as
// zeros, so cb is filled by the library and not needed as an input.
TEST_F(HandleTest, VersionRecordIsFilledFromDriverAndStatus)
{
    NusbStandinDevice device;
    NusbStandin_DefaultDevice(&device, 2, kSerialA);
    device.bFirmware = 2;
    device.bFirmwareRevision = 7;
    device.wDriverMajor = 1;
    device.wDriverMinor = 3;
    NusbStandin_Plug(0, &device);
    ASSERT_EQ(1u, _NUSB_Open(&hUsb, 0));
    NusbVersion v = {};
    ASSERT_EQ(1u, _NUSB_GetVersion(hUsb, &v));
    EXPECT_EQ(sizeof(NusbVersion), v.cb);
    EXPECT_EQ(0x00020001u, v.dwDllVersion);
    EXPECT_EQ(0x00010003u, v.dwDriverVersion);
    EXPECT_EQ(2u, v.dwFirmware);
    EXPECT_EQ(0x00020007u, v.dwHwRevision);
}

// The status request fails, and even the fields that do not depend on it, the library's version
// and cb, keep the 0x5A fill. The record changes as a whole or not at all.
TEST_F(HandleTest, FailedVersionLeavesTheRecordAsItWas)
{
    Plug(0, 1, kFwNBus);
    ASSERT_EQ(1u, _NUSB_Open(&hUsb, 0));
    NusbStandin_FailRequest(0, kReqStatus, 1);
    NusbVersion v;
    memset(&v, 0x5A, sizeof v);
    EXPECT_EQ(0u, _NUSB_GetVersion(hUsb, &v));
    EXPECT_EQ(0x5A5A5A5Au, v.dwDllVersion);
    EXPECT_EQ(0x5A5A5A5Au, v.cb);
}

TEST_F(HandleTest, TimerReadsTheAdaptersMilliseconds)
{
    // With the manual clock the 250 ms are exact. The difference is compared because the timer's
    // starting value is not fixed here.
    NusbStandin_UseManualClock(1);
    Plug(0, 1, kFwNBus);
    ASSERT_EQ(1u, _NUSB_Open(&hUsb, 0));
    DWORD dwFirst = 0;
    DWORD dwSecond = 0;
    ASSERT_EQ(1u, _NUSB_Get1msTimer(hUsb, &dwFirst));
    NusbStandin_AdvanceMs(250);
    ASSERT_EQ(1u, _NUSB_Get1msTimer(hUsb, &dwSecond));
    EXPECT_EQ(250u, dwSecond - dwFirst);
    EXPECT_EQ(0u, _NUSB_Get1msTimer(hUsb, nullptr));
}
}  // namespace
