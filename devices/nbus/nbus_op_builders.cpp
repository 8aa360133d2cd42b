// Request builders of the device operations: each fills its entry's
// placeholders from the values the slots left in NBus.run.ops just before
// the entry goes out. Schedule thread.
#include "core/device_types.h"
#include "core/kline_conv.h"
#include "devices/nbus/nbus_answers.h"
#include "devices/nbus/nbus_operations.h"

namespace {

const BYTE kCmdEmc = 0x29;

// 42 01 / 42 02: from 3.0 the value as a 16-bit word in bytes 3-4; below,
// one raw byte in byte 3 and the telegram one byte shorter.
const DWORD kAdjustValueByte = 3;

// 45: component, run time, value (bytes 3-4), and from 4.0 the unit byte.
const DWORD kTestExtraByte = 5;

// Component bits of 60 00 below 3.0, by component number.
struct ComponentBit {
    DWORD dwComponent;
    BYTE bBit;
};
// Component 8 has no entry, so NBusComponentBit gives 0 for it, as for numbers outside the table.
const ComponentBit kComponentBits[] = {
    {1, 0x10}, {2, 0x04}, {3, 0x20}, {4, 0x08}, {5, 0x40}, {6, 0x02}, {7, 0x01}, {9, 0x80},
};

// Debug sub-commands (byte 1 of 60 00).
const BYTE kDebugLeave = 0;
const BYTE kDebugStatus = 1;
const BYTE kDebugRun = 2;
const BYTE kDebugStop = 3;
const BYTE kDebugSingleStep = 4;
const BYTE kDebugStepNow = 5;
const BYTE kDebugJump = 6;
// The dialog's requests (DebugSession::wRequest).
const WORD kRequestLeave = 0;
const WORD kRequestStop = 1;
const WORD kRequestRun = 2;
const WORD kRequestSingleStep = 3;
const WORD kRequestStepNow = 4;
const DWORD kDebugShortBytes = 2;   // 60 and the sub-command
const DWORD kDebugJumpBytes = 3;    // 60 06 state

// Stores the high byte first: 12000 (0x2EE0) at k = 3 puts 2E in byte 3 and E0 in byte 4. Bits
// above the low 16 are dropped.
void PutWord(BYTE* pb, DWORD k, DWORD dwValue)
{
    pb[k] = static_cast<BYTE>((dwValue >> 8) & 0xFF);
    pb[k + 1] = static_cast<BYTE>(dwValue & 0xFF);
}

// The returned length is what goes out. cbMsg counts the word form, so the one-byte form gives
// back one less; pfnToRaw is used only on that path.
DWORD Adjustment(BYTE* pbMsg, DWORD cbMsg, DWORD dwValue, BYTE (*pfnToRaw)(int))
{
    if (bNBusVersion >= kNBusV30) {
        PutWord(pbMsg, kAdjustValueByte, dwValue);
        return cbMsg;
    }
    pbMsg[kAdjustValueByte] = pfnToRaw(static_cast<int>(dwValue));
    return cbMsg - 1;
}

DWORD DebugSubCommand(BYTE* pbMsg, BYTE bSub)
{
    pbMsg[1] = bSub;
    return kDebugShortBytes;
}

}  // namespace

// A result of 0 sets no component bit. Component 0, which StopComponentTestNBus leaves behind,
// ends here too, so a stop goes out as 60 00.
BYTE NBusComponentBit(DWORD dwComponent)
{
    for (const ComponentBit& c : kComponentBits)
        if (c.dwComponent == dwComponent) return c.bBit;
    return 0;
}

DWORD OnTx_ModeCommand(BYTE* pbMsg, DWORD cbMsg)
{
    // A run time of 0 keeps the byte the table entry already holds; OnTx_27_00 writes the 0 as
    // well.
    if (NBus.run.ops.bModeRunTime != 0) pbMsg[1] = NBus.run.ops.bModeRunTime;
    NBus.run.bLastModeCmd = pbMsg[0];
    return cbMsg;
}

DWORD OnTx_27_00(BYTE* pbMsg, DWORD cbMsg)
{
    pbMsg[1] = NBus.run.ops.bModeRunTime;
    return cbMsg;
}

DWORD OnTx_29_00(BYTE*, DWORD cbMsg)
{
    NBus.run.bLastModeCmd = kCmdEmc;
    return cbMsg;
}

DWORD OnTx_42_01(BYTE* pbMsg, DWORD cbMsg)
{
    return Adjustment(pbMsg, cbMsg, NBus.run.ops.dwSupplyMillivolts, ConvMillivoltsToRaw);
}

DWORD OnTx_42_02(BYTE* pbMsg, DWORD cbMsg)
{
    return Adjustment(pbMsg, cbMsg, NBus.run.ops.dwGlowPlugMilliohms, ConvResistanceToRaw);
}

DWORD OnTx_42_03(BYTE* pbMsg, DWORD cbMsg)
{
    pbMsg[3] = NBus.run.ops.bFuelPrimeHalfSeconds;
    return cbMsg;
}

DWORD OnTx_43_00(BYTE*, DWORD cbMsg) { return cbMsg; }
DWORD OnTx_30(BYTE*, DWORD cbMsg) { return cbMsg; }
DWORD OnTx_31(BYTE*, DWORD cbMsg) { return cbMsg; }
DWORD OnTx_37(BYTE*, DWORD cbMsg) { return cbMsg; }

DWORD OnTx_45(BYTE* pbMsg, DWORD cbMsg)
{
    pbMsg[1] = static_cast<BYTE>(NBus.run.ops.dwTestComponent);
    pbMsg[2] = NBus.run.ops.bTestRunTime;
    PutWord(pbMsg, 3, NBus.run.ops.wTestValue);
    // Here cbMsg counts the telegram without the unit byte, so from 4.0 the length grows by one,
    // to a byte the working copy has room for.
    if (bNBusVersion < kNBusV40) return cbMsg;
    pbMsg[kTestExtraByte] = NBus.run.ops.bTestExtra;
    return cbMsg + 1;
}

DWORD OnTx_60_Test(BYTE* pbMsg, DWORD cbMsg)
{
    pbMsg[1] = NBusComponentBit(NBus.run.ops.dwTestComponent);
    return cbMsg;
}

DWORD OnTx_53_05(BYTE* pbMsg, DWORD cbMsg)
{
    // CO2SetValueNBus stores the value before it sets the request bit, so the builder finds the
    // new one.
    pbMsg[2] = NBus.run.ops.bCO2Value;
    return cbMsg;
}

DWORD OnTx_57_02(BYTE* pbMsg, DWORD cbMsg)
{
    pbMsg[2] = NBus.run.ops.bCO2Value;
    return cbMsg;
}

DWORD OnTx_60_00(BYTE* pbMsg, DWORD cbMsg)
{
    // Read once, so the null check and all later uses see the same session. A length of 0 makes
    // the walker skip the entry.
    DebugSession* pSession = NBus.pDebugSession;
    if (!pSession) return 0;
    // A pending jump goes before any request and is used up here. wMode stays as it was: if it was
    // run (2), the next pass sends stop, and if it was already stop (1), a status query.
    if (pSession->iNewState != kDebugNoState) {
        pbMsg[1] = kDebugJump;
        pbMsg[2] = static_cast<BYTE>(pSession->iNewState & 0xFF);
        pSession->iNewState = kDebugNoState;
        pSession->wRequest = kRequestStop;
        return kDebugJumpBytes;
    }
    if (pSession->wMode == pSession->wRequest) return DebugSubCommand(pbMsg, kDebugStatus);
    switch (pSession->wRequest) {
    case kRequestLeave:
        // The mode is recorded when the telegram is built, not when it is answered, so the next
        // pass finds mode and request equal and asks for status.
        pSession->wMode = pSession->wRequest;
        return DebugSubCommand(pbMsg, kDebugLeave);
    case kRequestStop:
        pSession->wMode = pSession->wRequest;
        return DebugSubCommand(pbMsg, kDebugStop);
    case kRequestRun:
        pSession->wMode = pSession->wRequest;
        return DebugSubCommand(pbMsg, kDebugRun);
    // Steps are one-shot: the request falls back to stop at once, so the next pass does not step
    // again.
    case kRequestSingleStep:
        pSession->wRequest = kRequestStop;
        return DebugSubCommand(pbMsg, kDebugSingleStep);
    case kRequestStepNow:
        pSession->wRequest = kRequestStop;
        return DebugSubCommand(pbMsg, kDebugStepNow);
    default:
        return cbMsg;
    }
}
