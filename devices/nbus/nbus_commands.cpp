// Answers to the commands the device operations request: acknowledgements,
// heating commands and their keep-alive, the EMC mode, the CO2 adjustment
// steps, the debug exchange, and the negative-answer decoder with its
// texts. Each handler decides whether its command succeeded, wakes a slot
// that waits for it and tells the walk how to go on. Schedule thread.
#include "core/app.h"
#include "core/errors.h"
#include "core/frame.h"
#include "core/parbase.h"
#include "devices/nbus/nbus_answers.h"
#include "devices/nbus/nbus_msgtable.h"
#include "devices/nbus/nbus_operations.h"
#include "resources/string_ids.h"

namespace {

const BYTE kNegative = 0x7F;
const DWORD kNegativeCodeByte = 2;
const BYTE kCmdOff = 0x10;
const BYTE kCmdEmc = 0x29;
const BYTE kCmdDataSet = 0x30;
const BYTE kCmdKeepAlive = 0x44;
const BYTE kCmdComponentTest = 0x45;
const BYTE kCmdCO2 = 0x57;
const BYTE kCmdCO2Old = 0x53;
const BYTE kCmdExtended = 0x60;   // component test below 3.0, debug from 3.0
const BYTE kCodeAccessDenied = 0x33;
const DWORD kNakCodeTextChars = 8;   // "0x%02X"

struct NakText {
    BYTE bCode;
    UINT idText;
};
const NakText kNakTexts[] = {
    {0x10, IDS_NAK_GENERAL_REJECT},  {0x11, IDS_NAK_NOT_SUPPORTED},   {0x12, IDS_NAK_PARAMETER},
    {0x13, IDS_NAK_OPERATION_FAILED}, {0x14, IDS_NAK_PACKAGE_NUMBER},  {0x21, IDS_NAK_BUSY},
    {0x22, IDS_NAK_CONDITIONS},      {0x23, IDS_NAK_PACKAGE_TOO_LONG}, {0x31, IDS_NAK_INVALID_RANGE},
    {0x33, IDS_NAK_ACCESS_DENIED},   {0x42, IDS_NAK_PROGRAMMING_FAILED}, {0x52, IDS_NAK_READING_FAILED},
    {0x77, IDS_NAK_BLOCK_CHECKSUM},
};

// The answer lengths L of the CO2 answers and the keep-alive.
const DWORD kKeepAliveL = 3;
const DWORD kCO2ValuesL = 6;
const DWORD kCO2StepL = 3;
const DWORD kCO2QueryL = 4;
const BYTE kCO2QueryAccepted = 0x00;
const BYTE kCO2QueryRefused = 0xFF;

// Debug exchange: the status answer's L and its bytes.
const DWORD kDebugStatusL = 11;
const BYTE kDebugStatusSub = 1;
const WORD kRequestStop = 1;

bool IsNegative(const BYTE* pb, DWORD cb)
{
    return cb > kNegativeCodeByte && pb[0] == kNegative;
}

// The command an answer belongs to (the refused one of a negative answer).
BYTE AnsweredCommand(const BYTE* pb, DWORD cb)
{
    if (cb == 0) return 0;
    if (pb[0] == kNegative) return cb > 1 ? pb[1] : 0;
    return static_cast<BYTE>(pb[0] & ~kNBusAnswerBit);
}

// An answer to the off command or to a component-test exchange has come:
// what the slot asked for reached the unit.
void NoteDelivered(const BYTE* pb, DWORD cb)
{
    const BYTE bCommand = AnsweredCommand(pb, cb);
    if (bCommand == kCmdOff) NBus.run.ops.fOffUndelivered = FALSE;
    if (bCommand == kCmdComponentTest || (bCommand == kCmdExtended && bNBusVersion < kNBusV30))
        NBus.run.ops.fTestStopUndelivered = FALSE;
}

// The heating command is over on the tester's side: the keep-alive stops.
void EndHeatingCommand()
{
    NBus.run.bLastModeCmd = 0;
    NBus.run.dwOperatingMode = 0;
}

void LeaveSecurityAccessIfOpen()
{
    if (NBus.run.ops.fSecurityGranted) NBusSetRequest(2, kReq2SecurityLeave);
}

// The CO2 step the request just answered was (by command and sub-command).
DWORD AnsweredCO2Step()
{
    const BYTE bSub = NBus.run.ops.bRequestSub;
    if (NBus.run.ops.bRequestCmd == kCmdCO2Old) return bSub == 0x05 ? kReq1CO2SetCold : kReq1CO2SetRunning;
    switch (bSub) {
    case 0x01: return kReq1CO2Values;
    case 0x02: return kReq1CO2SetCold;
    case 0x03: return kReq1CO2SetRunning;
    case 0x04: return kReq1CO2Begin;
    case 0x05: return kReq1CO2Query;
    default: return kReq1CO2End;
    }
}

void FailCO2Step()
{
    NBusCO2StepAnswered(AnsweredCO2Step(), TRUE);
}

// The answer to a CO2 step must be the command's positive answer of length
// dwL; anything else fails the waiting step. FALSE: *piResult is the
// handler's result (a refusal or a stranger's answer leaves the line as it
// is, a wrong length counts as a line fault).
BOOL CO2StepAnswerFits(const BYTE* pb, DWORD cb, BYTE bCmd, DWORD dwL, int* piResult)
{
    if (!NBusIsAnswer(pb, cb, bCmd)) {
        FailCO2Step();
        *piResult = NRX_OK;
        return FALSE;
    }
    if (NBusAnswerL(cb) != dwL) {
        FailCO2Step();
        *piResult = NBusWrongLength();
        return FALSE;
    }
    return TRUE;
}

void CO2StepDone()
{
    NBusCO2StepAnswered(AnsweredCO2Step(), FALSE);
}

// Plain acknowledgement: a refusal has been reported, any positive answer
// will do.
int Acknowledged(const BYTE* pb, DWORD cb, BYTE bCommand)
{
    if (fHandleNegativeAnswer(pb, cb, FALSE)) {
        NoteDelivered(pb, cb);
        return NRX_OK;
    }
    if (!NBusIsAnswer(pb, cb, bCommand)) return NBusNotAnAnswer();
    NoteDelivered(pb, cb);
    return NRX_OK;
}

void DetachDebugSession()
{
    NBus.pDebugSession = nullptr;
    NBus.fDebugAttached = FALSE;
}

}  // namespace

UINT NBusNakTextId(BYTE bCode)
{
    for (const NakText& t : kNakTexts)
        if (t.bCode == bCode) return t.idText;
    return IDS_NAK_UNKNOWN_CODE;
}

BOOL fHandleNegativeAnswer(const BYTE* pb, DWORD cb, BOOL fQuiet)
{
    if (!IsNegative(pb, cb)) return FALSE;
    const BYTE bCode = pb[kNegativeCodeByte];
    const UINT idText = NBusNakTextId(bCode);
    // Quiet covers this report alone: a flag left set would silence every
    // later error box of the program, whoever met the error.
    Program.fErrorBoxQuiet = fQuiet;
    if (idText == IDS_NAK_UNKNOWN_CODE) {
        wchar_t szCode[kNakCodeTextChars];
        swprintf(szCode, kNakCodeTextChars, L"0x%02X", static_cast<unsigned>(bCode));
        fShowError(hwndFrame, idText, szCode);
    } else {
        fShowError(hwndFrame, idText);
    }
    Program.fErrorBoxQuiet = FALSE;
    return TRUE;
}

int OnRx_Ack(const BYTE* pb, DWORD cb)
{
    return Acknowledged(pb, cb, NBus.run.ops.bRequestCmd);
}

int OnRx_45(const BYTE* pb, DWORD cb)
{
    return Acknowledged(pb, cb, kCmdComponentTest);
}

int OnRx_43_00(const BYTE* pb, DWORD cb)
{
    const BYTE kCmd43 = 0x43;
    const DWORD k43L = 3;
    if (fHandleNegativeAnswer(pb, cb, FALSE)) return NRX_OK;
    return NBusStandardChecks(pb, cb, kCmd43, NBusAnswerL(cb) == k43L);
}

int OnRx_30(const BYTE* pb, DWORD cb)
{
    const DWORD k30L = 5;
    return NBusStandardChecks(pb, cb, kCmdDataSet, NBusAnswerL(cb) == k30L);
}

int OnRx_31(const BYTE*, DWORD) { return NRX_OK; }
int OnRx_37(const BYTE*, DWORD) { return NRX_OK; }

int OnRx_ModeCommand(const BYTE* pb, DWORD cb)
{
    LeaveSecurityAccessIfOpen();
    if (fHandleNegativeAnswer(pb, cb, FALSE)) {
        EndHeatingCommand();
        return NRX_OK;
    }
    if (NBusIsAnswer(pb, cb, NBus.run.ops.bRequestCmd)) return NRX_OK;
    EndHeatingCommand();
    return NBusNotAnAnswer();
}

int OnRx_44_00(const BYTE* pb, DWORD cb)
{
    if (fHandleNegativeAnswer(pb, cb, FALSE)) {
        EndHeatingCommand();
        return NRX_OK;
    }
    if (!NBusIsAnswer(pb, cb, kCmdKeepAlive)) {
        EndHeatingCommand();
        return NBusNotAnAnswer();
    }
    if (NBusAnswerL(cb) != kKeepAliveL) {
        EndHeatingCommand();
        return NBusWrongLength();
    }
    // Byte 1 is the unit's verdict on the command kept alive: 0 keeps it.
    if (pb[1] != 0) EndHeatingCommand();
    return NRX_OK;
}

int OnRx_29_00(const BYTE* pb, DWORD cb)
{
    if (!NBusIsAnswer(pb, cb, kCmdEmc)) {
        if (!IsNegative(pb, cb)) return NBusNotAnAnswer();
        // Only the EMC flow ends here: the other requests of word 2 (the
        // interlock, identifier lists, history) stay pending.
        NBusClearRequest(1, kReq1SecuritySeed);
        NBusClearRequest(2, kReq2SecurityKey | kReq2Emc);
        if (pb[1] != kCmdEmc) return NBusNotAnAnswer();
        BOOL fQuiet = TRUE;
        if (pb[kNegativeCodeByte] == kCodeAccessDenied && bNBusVersion >= kNBusV40) {
            // Once after a security access; a unit that waives the access
            // and refuses again would otherwise be asked for ever.
            if (NBus.run.ops.bEmcAccessRefusals == 0) {
                if (!NBus.run.ops.fSecurityGranted) NBusSetRequest(1, kReq1SecuritySeed);
                NBusSetRequest(2, kReq2Emc);
                NBus.run.ops.fSecurityForEmc = TRUE;
            } else {
                fQuiet = FALSE;
            }
            NBus.run.ops.bEmcAccessRefusals = static_cast<BYTE>(NBus.run.ops.bEmcAccessRefusals + 1);
        } else {
            NBus.run.ops.bEmcAccessRefusals = 0;
        }
        fHandleNegativeAnswer(pb, cb, fQuiet);
        EndHeatingCommand();
    } else {
        NBus.run.ops.bEmcAccessRefusals = 0;
    }
    LeaveSecurityAccessIfOpen();
    return NRX_OK;
}

int OnRx_57_01(const BYTE* pb, DWORD cb)
{
    if (!NBusIsAnswer(pb, cb, kCmdCO2)) {
        FailCO2Step();
        return NBusNotAnAnswer();
    }
    if (NBusAnswerL(cb) != kCO2ValuesL) {
        FailCO2Step();
        return NBusWrongLength();
    }
    const DWORD aRows[] = {NROW_CO2_VALUE, NROW_CO2_MIN, NROW_CO2_MAX};
    for (DWORD i = 0; i < 3; i++) {
        const BYTE b = pb[2 + i];
        SetParValue(aRows[i], PVK_BYTE, sizeof(b), &b);
    }
    CO2StepDone();
    return NRX_OK;
}

int OnRx_57_02(const BYTE* pb, DWORD cb)
{
    int iResult = NRX_OK;
    if (!CO2StepAnswerFits(pb, cb, kCmdCO2, kCO2StepL, &iResult)) return iResult;
    CO2StepDone();
    NBusSetRequest(1, kReq1CO2Values);
    return NRX_OK;
}

int OnRx_57_05(const BYTE* pb, DWORD cb)
{
    int iResult = NRX_OK;
    if (!CO2StepAnswerFits(pb, cb, kCmdCO2, kCO2QueryL, &iResult)) return iResult;
    BOOL fRefused = FALSE;
    if (pb[2] == kCO2QueryAccepted) {
        NBus.run.ops.fCO2Accepted = TRUE;
    } else if (pb[2] == kCO2QueryRefused) {
        fRefused = TRUE;
    } else {
        NBus.run.ops.fCO2Accepted = FALSE;
    }
    NBusCO2StepAnswered(kReq1CO2Query, fRefused);
    NBusSetRequest(1, kReq1CO2Values);
    return NRX_OK;
}

int OnRx_53_04(const BYTE* pb, DWORD cb)
{
    int iResult = NRX_OK;
    if (!CO2StepAnswerFits(pb, cb, kCmdCO2Old, kCO2StepL, &iResult)) return iResult;
    // Below 3.0 the value comes back with page 50 04; no 57 01 follows.
    CO2StepDone();
    return NRX_OK;
}

int OnRx_60_00(const BYTE* pb, DWORD cb)
{
    DebugSession* pSession = NBus.pDebugSession;
    if (!pSession) return NRX_OK;
    if (!NBusIsAnswer(pb, cb, kCmdExtended)) {
        DetachDebugSession();
        fShowError(hwndFrame, IDS_DEBUG_NOT_STARTED);
        return NRX_LINK_ERROR;
    }
    if (NBusHasByte(cb, 1) && pb[1] == kDebugStatusSub) {
        if (NBusAnswerL(cb) != kDebugStatusL) {
            DetachDebugSession();
            return NBusWrongLength();
        }
        pSession->iCurState = pb[2];
        pSession->wRunTimeSet = NBusWord(pb, 3);
        pSession->wRunTimeAct = NBusWord(pb, 5);
        pSession->iLastState = pb[7];
        pSession->wLastJump = pb[8];
        // The unit has left debug mode: the next request brings it back,
        // stopped.
        if (pb[9] == 0) {
            pSession->wMode = 0;
            pSession->wRequest = kRequestStop;
        }
    }
    if (pSession->hwndNotify) PostMessageW(pSession->hwndNotify, WM_DEBUG_UPDATE, 0, 0);
    if (pSession->wMode == 0 && pSession->wRequest == 0) DetachDebugSession();
    return NRX_OK;
}
