// DeviceNBus's EEPROM data set: slots, security access, the builders and
// answers of 32, 33, 34, 38, 47 and 48, and the transfer states. See
// nbus_eeprom.h for the flow.
#include "devices/nbus/nbus_eeprom.h"

#include "core/app.h"
#include "core/errors.h"
#include "core/frame.h"
#include "core/protocol.h"
#include "core/settings.h"
#include "core/trace.h"
#include "devices/nbus/nbus_answers.h"
#include "devices/nbus/nbus_module.h"
#include "devices/nbus/nbus_msgtable.h"
#include "devices/nbus/nbus_operations.h"
#include "ui/settings_dialogs.h"
#include "core/worker_requests.h"
#include "resources/string_ids.h"

namespace {

const char kTraceSource[] = "NBUSEEPROM";

const BYTE kNegative = 0x7F;
const BYTE kCmdRead = 0x32;
const BYTE kCmdWrite = 0x33;
const BYTE kCmdBlock = 0x34;
const BYTE kCmdSecurity = 0x47;
const BYTE kCmdMab = 0x48;
const BYTE kMabStatus = 0x02;
const BYTE kMabRead = 0x03;
const BYTE kMabWrite = 0x04;
const BYTE kMabLeave = 0x09;
const BYTE kMabStatusDone = 4;

// Block telegrams (without their XOR byte).
const BYTE kBlockRead = 0x03;
const BYTE kBlockWrite = 0x04;
const BYTE kBlockPage = 0x05;
const BYTE kBlockLeave = 0x09;

// Answer lengths L.
const DWORD kByteAccessL = 5;        // 32 / 33: command, address, value
const DWORD kLayoutShortL = 9;       // 38: end as a power of two
const DWORD kLayoutLongL = 11;       // 38: end as a word
const DWORD kBlockEnterL = 3;
const DWORD kMabEnterL = 4;
const DWORD kSeedL = 8;
const DWORD kSecurityAckL = 3;
const DWORD kMabHeadBytes = 5;       // command, sub-command, page, low, count

// Refusal codes.
const BYTE kCodeGeneralReject = 0x10;
const BYTE kCodeNotSupported = 0x11;
const BYTE kCodeBadBaud = 0x12;
const BYTE kCodeBusy = 0x21;
const BYTE kCodeConditions = 0x22;
const BYTE kCodeSequence = 0x23;
const BYTE kCodeKeyAttempts = 0x24;
const BYTE kCodeAccessDenied = 0x33;
const BYTE kCodeProgrammingFailed = 0x42;
const BYTE kCodeTransmitter = 0x44;

// Seed statuses of 47 01.
const BYTE kSeedGiven = 0;
const BYTE kSeedAlreadyOpen = 1;
const BYTE kSeedWaived = 2;
const BYTE kSeedOpenMarker = 0xFF;

// 34 below 3.0: the rates an old unit takes, with their codes.
struct OldBlockRate {
    DWORD dwBaud;
    BYTE bCode;
};
const OldBlockRate kOldBlockRates[] = {{9600, 150}, {4800, 72}, {2400, 36}};
const DWORD kBaudCodeUnit = 300;     // 34 from 3.0: code = rate / 300
const BYTE kTableBlockCode = 0x40;   // the table's placeholder, kept below 2400 Bd

// 48 runs.
const DWORD kMabRunFullSpeed = 150;
const DWORD kMabRunHighSpeed = 50;
const DWORD kMabWriteRunCom = 50;
const DWORD kHighSpeedHwRevision = 0x20000;   // hardware type 2 in the upper 16 bits
// The unit reports a write done within a few polls; one that never does
// fails the job after this many (22020) instead of holding the line.
const DWORD kMabStatusPolls = 50;
const DWORD kMabStatusPollPauseMs = 20;

const DWORD kLeaveSettleMs = 50;     // before the leave telegram: the unit ends its last write
const DWORD kSwitchSettleMs = 20;    // after a rate change, before the first byte at the new rate
const DWORD kWaitStepMs = 100;
const DWORD kExitSettleMs = 100;

// The key routine: the seed and the two constant words mixed in rounds.
const DWORD kKeyRounds = 4;
const DWORD kKeyRotateSeed = 11;
const DWORD kKeyRotateRound = 5;
const DWORD kKeyMultiplier = 0x9E3779B1;

typedef const NBusEepromFamily& Family;

// DeviceNBus's own: the 0x48 access and the security access are its alone.
const NBusEepromFamily& H = NBusEepromHeater;

NBusEepromState& E(Family f)
{
    return *f.pState;
}

DWORD Rotl(DWORD v, DWORD n)
{
    return (v << n) | (v >> (32 - n));
}

DWORD BigEndian32(const BYTE* pb)
{
    return (static_cast<DWORD>(pb[0]) << 24) | (static_cast<DWORD>(pb[1]) << 16) | (static_cast<DWORD>(pb[2]) << 8) |
           pb[3];
}

void PutBigEndian32(DWORD v, BYTE* pb)
{
    pb[0] = static_cast<BYTE>(v >> 24);
    pb[1] = static_cast<BYTE>(v >> 16);
    pb[2] = static_cast<BYTE>(v >> 8);
    pb[3] = static_cast<BYTE>(v);
}

bool IsNegativeFor(const BYTE* pb, DWORD cb, BYTE bCmd)
{
    return cb >= 3 && pb[0] == kNegative && pb[1] == bCmd;
}

bool IsNegative(const BYTE* pb, DWORD cb)
{
    return cb >= 1 && pb[0] == kNegative;
}

BYTE NakCode(const BYTE* pb)
{
    return pb[2];
}

void SignalJob(Family f)
{
    if (*f.phevEepromJob) SetEvent(*f.phevEepromJob);
}

void SignalSecurity()
{
    if (NBus.hevSecurity) SetEvent(NBus.hevSecurity);
}

// Fails the running job (or the single cell) and ends its wait.
void FailJob(Family f)
{
    E(f).fJobError = TRUE;
    SignalJob(f);
}

int FailJobWith(Family f, UINT idText, int iResult)
{
    fShowError(hwndFrame, idText);
    FailJob(f);
    return iResult;
}

void Progress(DWORD dwAddress)
{
    TransferProgress.dwCurrent = dwAddress;
}

// The first cell from wFrom with the flag; wEnd when none.
WORD FirstFlagged(const EepromJob* pJob, WORD wFrom, BYTE bFlag)
{
    for (DWORD a = wFrom; a < pJob->wEnd; a++)
        if (pJob->pCells[a].bFlags & bFlag) return static_cast<WORD>(a);
    return pJob->wEnd;
}

bool Granted(Family f)
{
    return f.pfSecurityGranted && *f.pfSecurityGranted != FALSE;
}

// Leaves an access still open: 47 02 goes out next.
void LeaveAccess(Family f)
{
    if (!Granted(f)) return;
    f.pfnSetRequest(2, kReq2SecurityLeave);
    *f.pfSecurityGranted = FALSE;
}

// The job is over: its transfer request is taken back, an access still
// open is left next (47 02 goes out before anything else of the EVENT
// walk), and the slot wakes. fFailed marks it failed.
void EndJob(Family f, BOOL fFailed)
{
    f.pfnClearRequest(1, kReq1EepromRead | kReq1EepromWrite | kReq1BlockRead | kReq1BlockWrite);
    f.pfnClearRequest(2, kReq2MabRead | kReq2MabWrite);
    if (Granted(f)) f.pfnSetRequest(2, kReq2SecurityLeave);
    E(f).fJobError = fFailed;
    SignalJob(f);
}

// The job's request bit for the method and direction.
void RequestMethod(Family f, NBusEepromMethod method, BOOL fWrite)
{
    switch (method) {
    case NEM_SINGLE: f.pfnSetRequest(1, fWrite ? kReq1EepromWrite : kReq1EepromRead); break;
    case NEM_BLOCK: f.pfnSetRequest(1, fWrite ? kReq1BlockWrite : kReq1BlockRead); break;
    case NEM_MAB: f.pfnSetRequest(2, fWrite ? kReq2MabWrite : kReq2MabRead); break;
    }
}

// How the module moves a job's cells: the 0x48 access where it has one, block
// mode where its table has a 34 entry for the version, else single bytes (a
// request without an entry would wait for ever).
NBusEepromMethod MethodFor(Family f, BOOL fBlock, BYTE bVersion)
{
    if (!fBlock) return NEM_SINGLE;
    if (f.pf48Supported && bVersion >= 0x35 && (bVersion <= kNBusV40 || *f.pf48Supported)) return NEM_MAB;
    return f.pfnHasBlockEntry(bVersion) ? NEM_BLOCK : NEM_SINGLE;
}

// ---- the line between the modes ---------------------------------------------

// The version byte the adapter is told for block mode: it frames by the
// version, and from 3.5 it would expect the 0x48 access's framed telegrams.
// A unit in block mode from 3.5 (DeviceNBus's after a refused 0x48, any
// Quillon 3.5) is announced as 3.2, the block-mode unit it then serves.
BYTE AdapterBlockVersion()
{
    return bNBusVersion >= 0x35 ? kNBusV32 : bNBusVersion;
}

void RestoreLine(Family f)
{
    if (fUsbAdapter) {
        f.pLink->SetAdapterBlock(NBusAdapterVersionByte(bNBusVersion, f.pf48Supported ? *f.pf48Supported : TRUE), 0);
    } else {
        f.pLink->Park();
        TRACE_FORMAT(kTraceSource, "Change COM Settings - baud: %lu",
                     static_cast<unsigned long>(f.pComSettingsNormal->dwBaud));
        f.pLink->Reconfigure(f.pComSettingsNormal);
        Sleep(kSwitchSettleMs);
        f.pLink->Listen();
    }
    E(f).fLineSwitched = FALSE;
}

// Switches the line to dwBaud after a positive 34 (fBlocks) or 48 01
// answer. False when the adapter or the port refused: the line is normal
// again then.
bool SwitchLine(Family f, DWORD dwBaud, bool fBlocks)
{
    E(f).dwLineBaud = dwBaud;
    E(f).fLineSwitched = TRUE;
    if (fUsbAdapter) {
        const BYTE bVersion = fBlocks ? AdapterBlockVersion() : bNBusVersion;
        if (f.pLink->SetAdapterBlock(bVersion, dwBaud)) return true;
        TRACE_LINE(kTraceSource, "NUSB_NBUS_SetBlock failed");
        RestoreLine(f);
        return false;
    }
    if (!f.pLink->Park()) {
        RestoreLine(f);
        return false;
    }
    ComSettings block = *f.pComSettingsBlock;
    block.dwBaud = dwBaud;
    TRACE_FORMAT(kTraceSource, "Change COM Settings - baud: %lu", static_cast<unsigned long>(dwBaud));
    if (!f.pLink->Reconfigure(&block)) {
        TRACE_LINE(kTraceSource, "ComConfigure failed");
        RestoreLine(f);
        return false;
    }
    Sleep(kSwitchSettleMs);
    if (fBlocks)
        f.pLink->ListenForBlocks();
    else
        f.pLink->Listen();
    return true;
}

// A positive answer that the line could not follow: the job fails and the
// connection is made again (the unit still waits at the block rate; the
// wake-up brings it back).
int LineNotSwitched(Family f)
{
    return FailJobWith(f, IDS_INVALID_RESPONSE, f.iRxFailed);
}

// ---- security access (DeviceNBus) ---------------------------------------------

// Waits in kWaitStepMs steps: hevSecurity TRUE, hevEepromJob FALSE, the
// module's exit or the run's end FALSE.
BOOL fSecurityAccess()
{
    ResetEvent(NBus.hevEepromJob);
    ResetEvent(NBus.hevSecurity);
    if (Granted(H)) return TRUE;
    // A leave still pending from the last job would go out between this
    // seed and its key (47 02 comes before 47 03 in the walk) and close
    // the access the key opens. Whether the access is open is the seed's
    // answer's to say.
    NBusClearRequest(2, kReq2SecurityLeave);
    NBusSetRequest(1, kReq1SecuritySeed);
    HANDLE ah[2] = {NBus.hevSecurity, NBus.hevEepromJob};
    for (;;) {
        if (NBus.link.ExitRequested()) {
            Sleep(kExitSettleMs);
            return FALSE;
        }
        if (!NBus.link.Running()) return FALSE;
        const DWORD dw = WaitForMultipleObjects(2, ah, FALSE, kWaitStepMs);
        if (dw == WAIT_OBJECT_0) return TRUE;
        if (dw == WAIT_OBJECT_0 + 1) return FALSE;
    }
}

// The unit refused with 0x33 (access denied): once per job the access is
// got and the request repeated (47 01, whose answer asks for 47 03, then
// the request); a second refusal fails the job with the refusal's text.
// Only a module with the security access asks for it.
bool RetryWithAccess(Family f, DWORD dwWord, DWORD dwBit)
{
    if (!f.pfSecurityGranted || E(f).bAccessRetries > 0) return false;
    E(f).bAccessRetries = static_cast<BYTE>(E(f).bAccessRetries + 1);
    if (!Granted(f)) f.pfnSetRequest(1, kReq1SecuritySeed);
    f.pfnSetRequest(static_cast<int>(dwWord), dwBit);
    return true;
}

// ---- the slots' wait -----------------------------------------------------------

// Waits for the job's end: TRUE when it ended without failure.
BOOL WaitForJob(Family f, BOOL fSleepAtExit)
{
    for (;;) {
        if (f.pLink->ExitRequested()) {
            if (fSleepAtExit) Sleep(kExitSettleMs);
            return FALSE;
        }
        if (WaitForSingleObject(*f.phevEepromJob, kWaitStepMs) == WAIT_OBJECT_0) return !E(f).fJobError;
        if (!f.pLink->Running()) return FALSE;
    }
}

// After the job: the pointer is given back and an access still open is
// left.
void AfterJob(Family f)
{
    E(f).pEepromJob = nullptr;
    LeaveAccess(f);
}

bool VersionInAccessRange(BYTE v)
{
    return v >= kNBusV31 && v <= kNBusV40;
}

// The security access a job needs first (a module with the access only).
bool JobNeedsAccess(Family f, BOOL fWrite, BOOL fBlockSetting, BYTE v)
{
    if (!f.pfSecurityGranted) return false;
    return fWrite ? VersionInAccessRange(v)
                  : (fBlockSetting && (VersionInAccessRange(v) || (v >= kNBusV41 && E(f).fSecurityForBlock)));
}

BOOL RunJob(Family f, EepromJob* pJob, BOOL fWrite)
{
    if (!pJob || !pJob->pCells || pJob->wEnd == 0) return FALSE;
    if (!f.pLink->Running() || !*f.phevEepromJob) return FALSE;
    const BYTE v = bNBusVersion;
    const BOOL fBlockSetting = Settings.Setting.iNBusBlock != 0;
    const NBusEepromMethod method = MethodFor(f, fBlockSetting, v);
    if (JobNeedsAccess(f, fWrite, fBlockSetting, v) && !fSecurityAccess()) return FALSE;
    E(f).pEepromJob = pJob;
    E(f).fJobError = FALSE;
    E(f).bAccessRetries = 0;
    ResetEvent(*f.phevEepromJob);
    TRACE_FORMAT(kTraceSource, "%s job %u..%u by method %d", fWrite ? "write" : "read",
                 static_cast<unsigned>(pJob->wFirst), static_cast<unsigned>(pJob->wEnd), static_cast<int>(method));
    RequestMethod(f, method, fWrite);
    const BOOL fOk = WaitForJob(f, fWrite);
    AfterJob(f);
    return fOk;
}

}  // namespace

// ---- Rules ------------------------------------------------------------------------

DWORD NBusBlockBaudOf(int iSetting)
{
    if (iSetting < static_cast<int>(kBlockBaudMin) || iSetting > static_cast<int>(kBlockBaudMax) ||
        iSetting % static_cast<int>(kBlockBaudStep) != 0)
        return kNBusBlockBaudDefault;
    return static_cast<DWORD>(iSetting);
}

BOOL NBusHasBlockEntry(BYTE bVersion)
{
    for (DWORD i = 0; i < kNBusEventEntries; i++) {
        const NBusMsgTableEntry& e = aNBusMsgEvent[i];
        if (e.abMsg[0] == kCmdBlock && bVersion >= e.bVerMin && bVersion <= e.bVerMax) return TRUE;
    }
    return FALSE;
}

NBusEepromMethod NBusEepromMethodFor(BOOL fBlock, BYTE bVersion, BOOL f48Supported)
{
    if (!fBlock) return NEM_SINGLE;
    if (bVersion >= 0x35 && (bVersion <= kNBusV40 || f48Supported)) return NEM_MAB;
    return NBusHasBlockEntry(bVersion) ? NEM_BLOCK : NEM_SINGLE;
}

BYTE NBusBlockBaudCode(BYTE bVersion, DWORD dwBaud, DWORD* pdwLineBaud)
{
    if (bVersion >= kNBusV30) {
        *pdwLineBaud = dwBaud;
        return static_cast<BYTE>(dwBaud / kBaudCodeUnit);
    }
    for (const OldBlockRate& r : kOldBlockRates) {
        if (dwBaud >= r.dwBaud) {
            *pdwLineBaud = r.dwBaud;
            return r.bCode;
        }
    }
    *pdwLineBaud = dwBaud;
    return kTableBlockCode;
}

BYTE NBusMabBaudCode(DWORD dwBaud, DWORD* pdwLineBaud)
{
    // The integer part of log2(rate / 300) + 1.5, without floating point:
    // the power of two nearest to rate / 300 (halfway rounds up, by the
    // geometric mean), plus 1.
    DWORD dwRatio = dwBaud / kBaudCodeUnit;
    BYTE bLog = 0;
    while ((1u << (bLog + 1)) <= dwRatio) bLog++;
    // ratio >= 2^bLog * sqrt(2): compare squares.
    const unsigned long long ullLow = 1ull << bLog;
    if (static_cast<unsigned long long>(dwRatio) * dwRatio >= 2 * ullLow * ullLow) bLog++;
    const BYTE bCode = static_cast<BYTE>(bLog + 1);
    *pdwLineBaud = kBaudCodeUnit << bLog;
    return bCode;
}

DWORD NBusMabWriteRun(const EepromJob* pJob, WORD wFrom, DWORD dwMax)
{
    DWORD n = 0;
    while (n < dwMax && wFrom + n < pJob->wEnd && (pJob->pCells[wFrom + n].bFlags & CELL_WRITE)) n++;
    return n;
}

DWORD NBusMabRunLimit(BOOL fWrite, BOOL fUsb, DWORD dwHwRevision)
{
    if (fUsb && dwHwRevision >= kHighSpeedHwRevision) return kMabRunHighSpeed;
    if (fWrite && !fUsb) return kMabWriteRunCom;
    return kMabRunFullSpeed;
}

void NBusAccessKey(const BYTE abSeed[4], const BYTE abConstants[8], BYTE abKey[8])
{
    const DWORD dwSeed = BigEndian32(abSeed);
    DWORD a = dwSeed ^ BigEndian32(abConstants);
    DWORD b = Rotl(dwSeed, kKeyRotateSeed) + BigEndian32(abConstants + 4);
    for (DWORD i = 0; i < kKeyRounds; i++) {
        a = Rotl(a, kKeyRotateRound) ^ b;
        b = b * kKeyMultiplier + a;
    }
    PutBigEndian32(a, abKey);
    PutBigEndian32(b, abKey + 4);
}

// ---- Slots --------------------------------------------------------------------------

BOOL NBusEepromGetInfo(const NBusEepromFamily* pFamily, EepromJob* pJob)
{
    Family f = *pFamily;
    if (!pJob || pJob->cb != kEepromJobCb) return FALSE;
    const EepromJob layout = E(f).Layout;
    const ChecksumArea area = E(f).LayoutArea;
    pJob->wFirst = layout.wFirst;
    pJob->wEnd = layout.wEnd;
    pJob->pCells = nullptr;
    pJob->nAreas = 0;
    pJob->pAreas = nullptr;
    if (layout.wEnd > 0) {
        pJob->pCells = AllocEepromCells(layout.wEnd);
        if (!pJob->pCells) return FALSE;
        if (layout.nAreas > 0) {
            pJob->pAreas = AllocChecksumAreas(layout.nAreas);
            if (!pJob->pAreas) return FALSE;
            pJob->nAreas = layout.nAreas;
            pJob->pAreas[0] = area;
        }
    }
    return TRUE;
}

BOOL NBusEepromRead(const NBusEepromFamily* pFamily, EepromJob* pJob)
{
    return RunJob(*pFamily, pJob, FALSE);
}

BOOL NBusEepromWrite(const NBusEepromFamily* pFamily, EepromJob* pJob)
{
    return RunJob(*pFamily, pJob, TRUE);
}

BOOL NBusEepromReadCell(const NBusEepromFamily* pFamily, WORD wAddress, BYTE* pbValue)
{
    Family f = *pFamily;
    if (!pbValue || !f.pLink->Running() || !*f.phevEepromJob) return FALSE;
    E(f).pEepromJob = nullptr;
    E(f).wCellAddress = wAddress;
    E(f).fJobError = FALSE;
    ResetEvent(*f.phevEepromJob);
    f.pfnSetRequest(1, kReq1EepromRead);
    const BOOL fOk = WaitForJob(f, FALSE);
    if (fOk) *pbValue = E(f).bCellValue;
    return fOk;
}

BOOL NBusEepromWriteCell(const NBusEepromFamily* pFamily, WORD wAddress, BYTE bValue)
{
    Family f = *pFamily;
    if (!f.pLink->Running() || !*f.phevEepromJob) return FALSE;
    const BYTE v = bNBusVersion;
    if (f.pfSecurityGranted && (VersionInAccessRange(v) || (v >= kNBusV41 && E(f).fSecurityForCellWrite)) &&
        !fSecurityAccess())
        return FALSE;
    E(f).pEepromJob = nullptr;
    E(f).wCellAddress = wAddress;
    E(f).bCellValue = bValue;
    E(f).fJobError = FALSE;
    E(f).bAccessRetries = 0;
    ResetEvent(*f.phevEepromJob);
    f.pfnSetRequest(1, kReq1EepromWrite);
    const BOOL fOk = WaitForJob(f, FALSE);
    AfterJob(f);
    return fOk;
}

BOOL EepromGetInfoNBus(EepromJob* pJob)
{
    return NBusEepromGetInfo(&H, pJob);
}

BOOL EepromReadNBus(EepromJob* pJob)
{
    return NBusEepromRead(&H, pJob);
}

BOOL EepromWriteNBus(EepromJob* pJob)
{
    return NBusEepromWrite(&H, pJob);
}

BOOL EepromReadCellNBus(WORD wAddress, BYTE* pbValue)
{
    return NBusEepromReadCell(&H, wAddress, pbValue);
}

BOOL EepromWriteCellNBus(WORD wAddress, BYTE bValue)
{
    return NBusEepromWriteCell(&H, wAddress, bValue);
}

// ---- 32 / 33 ---------------------------------------------------------------------------

namespace {

// The next cell of the job with bFlag, taken: its flag cleared, its address
// published and remembered. False when none is left (the job has ended).
bool TakeNextCell(Family f, BYTE bFlag, WORD* pwAddress)
{
    EepromJob* pJob = E(f).pEepromJob;
    const WORD a = FirstFlagged(pJob, pJob->wFirst, bFlag);
    if (a >= pJob->wEnd) return false;
    pJob->pCells[a].bFlags = static_cast<BYTE>(pJob->pCells[a].bFlags & ~bFlag);
    Progress(a);
    *pwAddress = a;
    return true;
}

DWORD BuildByteAccess(Family f, BYTE* pbMsg, DWORD cbMsg, bool fWrite)
{
    EepromJob* pJob = E(f).pEepromJob;
    if (pJob) {
        if (E(f).fJobError) return 0;
        WORD a = 0;
        if (!TakeNextCell(f, fWrite ? CELL_WRITE : CELL_READ, &a)) {
            EndJob(f, FALSE);
            return 0;
        }
        E(f).wCellAddress = a;
        if (fWrite) E(f).bCellValue = pJob->pCells[a].bValue;
    }
    pbMsg[1] = static_cast<BYTE>(E(f).wCellAddress >> 8);
    pbMsg[2] = static_cast<BYTE>(E(f).wCellAddress);
    if (fWrite) pbMsg[3] = E(f).bCellValue;
    return cbMsg;
}

bool EchoesCell(Family f, const BYTE* pb)
{
    return NBusWord(pb, 1) == E(f).wCellAddress;
}

// 33 refused with 0x21, 0x33 or 0x42: the cell was not written. The job (or
// the single cell) fails with the refusal's text, unless a unit from 4.1
// refused for want of the access and it is the job's first such refusal:
// then the same cell goes out again after the access (its write flag back).
int OnRx_33_Refused(Family f, BYTE bCode)
{
    EepromJob* pJob = E(f).pEepromJob;
    if (bCode == kCodeAccessDenied && bNBusVersion >= kNBusV41 && !Granted(f) &&
        RetryWithAccess(f, 1, kReq1EepromWrite)) {
        E(f).fSecurityForCellWrite = TRUE;
        if (pJob) pJob->pCells[E(f).wCellAddress].bFlags |= CELL_WRITE;
        return f.iRxOk;
    }
    LeaveAccess(f);
    UINT idText = IDS_EOL_NOT_PROGRAMMED;
    if (bCode == kCodeBusy) idText = IDS_PROGRAMMING_RUNNING;
    if (bCode == kCodeAccessDenied) idText = IDS_SECURITY_ACCESS_FAILED;
    // The text first: the waiting slot wakes at the job's end, and its
    // caller may look for the text as soon as it does.
    fShowError(hwndFrame, idText);
    if (pJob) EndJob(f, TRUE);
    FailJob(f);
    return f.iRxOk;
}

}  // namespace

DWORD NBusEepromTx32(const NBusEepromFamily* pFamily, BYTE* pbMsg, DWORD cbMsg)
{
    return BuildByteAccess(*pFamily, pbMsg, cbMsg, false);
}

DWORD NBusEepromTx33(const NBusEepromFamily* pFamily, BYTE* pbMsg, DWORD cbMsg)
{
    return BuildByteAccess(*pFamily, pbMsg, cbMsg, true);
}

int NBusEepromRx32(const NBusEepromFamily* pFamily, const BYTE* pb, DWORD cb)
{
    Family f = *pFamily;
    if (!NBusIsAnswer(pb, cb, kCmdRead)) return FailJobWith(f, IDS_INVALID_RESPONSE, f.iRxFailed);
    if (NBusAnswerL(cb) != kByteAccessL) return FailJobWith(f, IDS_INVALID_LENGTH, f.iRxFailed);
    if (!EchoesCell(f, pb)) return FailJobWith(f, IDS_INVALID_RESPONSE, f.iRxFailed);
    EepromJob* pJob = E(f).pEepromJob;
    if (!pJob) {
        E(f).bCellValue = pb[3];
        E(f).fJobError = FALSE;
        SignalJob(f);
        return f.iRxOk;
    }
    EepromCell& cell = pJob->pCells[E(f).wCellAddress];
    cell.bValue = pb[3];
    cell.bSaved = pb[3];
    cell.bFlags = static_cast<BYTE>((cell.bFlags | CELL_VALID) & ~CELL_CHANGED);
    f.pfnSetRequest(1, kReq1EepromRead);
    return f.iRxAgain;
}

int NBusEepromRx33(const NBusEepromFamily* pFamily, const BYTE* pb, DWORD cb)
{
    Family f = *pFamily;
    if (IsNegative(pb, cb)) {
        if (cb < 3 || pb[1] != kCmdWrite) return FailJobWith(f, IDS_INVALID_RESPONSE, f.iRxFailed);
        const BYTE bCode = NakCode(pb);
        if (bCode == kCodeBusy || bCode == kCodeAccessDenied || bCode == kCodeProgrammingFailed)
            return OnRx_33_Refused(f, bCode);
        return FailJobWith(f, IDS_INVALID_RESPONSE, f.iRxFailed);
    }
    if (!NBusIsAnswer(pb, cb, kCmdWrite)) return FailJobWith(f, IDS_INVALID_RESPONSE, f.iRxFailed);
    if (NBusAnswerL(cb) != kByteAccessL) return FailJobWith(f, IDS_INVALID_LENGTH, f.iRxFailed);
    if (!EchoesCell(f, pb)) return FailJobWith(f, IDS_INVALID_RESPONSE, f.iRxFailed);
    if (pb[3] != E(f).bCellValue) return FailJobWith(f, IDS_EEPROM_WRITE_FAILED, f.iRxFailed);
    EepromJob* pJob = E(f).pEepromJob;
    if (!pJob) {
        // Every written cell may change what the unit reports: the initial
        // pass reads it anew (not only every second write, which left the
        // views showing the unit as it was before the first).
        E(f).fJobError = FALSE;
        LeaveAccess(f);
        SignalJob(f);
        *f.piSchedState = SS_INIT;
        return f.iRxOk;
    }
    EepromCell& cell = pJob->pCells[E(f).wCellAddress];
    cell.bFlags = static_cast<BYTE>((cell.bFlags | CELL_VALID) & ~CELL_CHANGED);
    f.pfnSetRequest(1, kReq1EepromWrite);
    return f.iRxAgain;
}

DWORD OnTx_32(BYTE* pbMsg, DWORD cbMsg)
{
    return NBusEepromTx32(&H, pbMsg, cbMsg);
}

DWORD OnTx_33(BYTE* pbMsg, DWORD cbMsg)
{
    return NBusEepromTx33(&H, pbMsg, cbMsg);
}

int OnRx_32(const BYTE* pb, DWORD cb)
{
    return NBusEepromRx32(&H, pb, cb);
}

int OnRx_33(const BYTE* pb, DWORD cb)
{
    return NBusEepromRx33(&H, pb, cb);
}

// ---- 38 ---------------------------------------------------------------------------------

int NBusEepromRx38(const NBusEepromFamily* pFamily, const BYTE* pb, DWORD cb)
{
    Family f = *pFamily;
    const DWORD L = NBusAnswerL(cb);
    if (!NBusIsAnswer(pb, cb, 0x38)) {
        fShowError(hwndFrame, IDS_INVALID_RESPONSE);
        return f.iRxFailed;
    }
    if (L != kLayoutShortL && L != kLayoutLongL) {
        fShowError(hwndFrame, IDS_INVALID_LENGTH);
        return f.iRxFailed;
    }
    NBusEepromState& e = E(f);
    e.Layout = EepromJob{kEepromJobCb, 0, 0, nullptr, 0, nullptr};
    e.LayoutArea = ChecksumArea{};
    const DWORD kMaxEndLog2 = 15;   // 2^16 cells no longer fit the 16-bit end
    DWORD dwEnd = 0;
    if (L == kLayoutShortL)
        dwEnd = pb[1] <= kMaxEndLog2 ? (1u << pb[1]) : 0x10000;
    else
        dwEnd = NBusWord(pb, 8);
    const WORD wFirst = NBusWord(pb, 2);
    const WORD wTo = NBusWord(pb, 4);
    const WORD wChecksum = NBusWord(pb, 6);
    const bool fArea = wTo != wFirst;
    // A layout the cells cannot hold would make every loop over it read or
    // write past the cells: the data set then asks for its range instead.
    if (dwEnd > 0xFFFF || wFirst >= dwEnd || (fArea && (wTo < wFirst || wTo >= dwEnd || wChecksum >= dwEnd))) {
        TRACE_FORMAT(kTraceSource, "OnRx_38() layout refused: first %u, end %lu, to %u, checksum %u",
                     static_cast<unsigned>(wFirst), static_cast<unsigned long>(dwEnd), static_cast<unsigned>(wTo),
                     static_cast<unsigned>(wChecksum));
        AddProtocolLineById(IDS_INVALID_RESPONSE, PLC_ERROR);
        return f.iRxOk;
    }
    e.LayoutArea = ChecksumArea{wFirst, wTo, wChecksum, static_cast<WORD>(fArea ? CHK_SUM8 : 0)};
    e.Layout.wFirst = wFirst;
    e.Layout.wEnd = static_cast<WORD>(dwEnd);
    e.Layout.nAreas = fArea ? 1 : 0;
    e.Layout.pAreas = &e.LayoutArea;
    return f.iRxOk;
}

int OnRx_38(const BYTE* pb, DWORD cb)
{
    return NBusEepromRx38(&H, pb, cb);
}

// ---- 34 ---------------------------------------------------------------------------------

namespace {

DWORD BuildBlockEnter(Family f, BYTE* pbMsg, DWORD cbMsg, bool fWrite)
{
    EepromJob* pJob = E(f).pEepromJob;
    if (!pJob || E(f).fJobError) return 0;
    const WORD a = FirstFlagged(pJob, pJob->wFirst, fWrite ? CELL_WRITE : CELL_READ);
    if (a >= pJob->wEnd) {
        EndJob(f, FALSE);
        return 0;
    }
    DWORD dwLineBaud = 0;
    pbMsg[1] = NBusBlockBaudCode(bNBusVersion, NBusBlockBaudOf(Settings.Setting.iNBusBlockBaud), &dwLineBaud);
    E(f).dwLineBaud = dwLineBaud;
    E(f).bBlockPage = static_cast<BYTE>(a >> 8);
    pbMsg[2] = E(f).bBlockPage;
    f.pfnSetRequest(1, fWrite ? kReq1BlockWrite : kReq1BlockRead);
    return cbMsg;
}

// A refusal of 34 or 48 01 that is neither "not supported" nor "access
// denied": the job fails with the refusal's text (it would otherwise wait
// until the module exits).
int RefusalFailsJob(Family f, UINT idText)
{
    // The text before the job's end wakes the waiting slot.
    fShowError(hwndFrame, idText);
    EndJob(f, TRUE);
    return f.iRxOk;
}

UINT EnterRefusalText(BYTE bCode, bool fMab, bool fWrite)
{
    switch (bCode) {
    case kCodeNotSupported: return IDS_NAK_NOT_SUPPORTED;
    case kCodeBadBaud: return IDS_INVALID_BAUD;
    case kCodeConditions: return IDS_NAK_CONDITIONS;
    case kCodeAccessDenied: return IDS_NAK_ACCESS_DENIED;
    case kCodeTransmitter: return fMab && fWrite ? IDS_INVALID_RESPONSE : IDS_NAK_INCORRECT_TRANSMITTER;
    case kCodeProgrammingFailed: return fMab && fWrite ? IDS_NAK_PROGRAMMING_FAILED : IDS_INVALID_RESPONSE;
    default: return IDS_INVALID_RESPONSE;
    }
}

}  // namespace

DWORD NBusEepromTx34(const NBusEepromFamily* pFamily, BYTE* pbMsg, DWORD cbMsg, BOOL fWrite)
{
    return BuildBlockEnter(*pFamily, pbMsg, cbMsg, fWrite != FALSE);
}

int NBusEepromRx34(const NBusEepromFamily* pFamily, const BYTE* pb, DWORD cb, BOOL fWrite)
{
    Family f = *pFamily;
    const DWORD dwOwnBit = fWrite ? kReq1BlockWrite : kReq1BlockRead;
    if (IsNegative(pb, cb) && cb >= 3 && bNBusVersion >= kNBusV41) {
        const BYTE bCode = NakCode(pb);
        if (bCode == kCodeAccessDenied && RetryWithAccess(f, 1, dwOwnBit)) {
            E(f).fSecurityForBlock = TRUE;
            return f.iRxOk;
        }
        return RefusalFailsJob(f, EnterRefusalText(bCode, false, fWrite != FALSE));
    }
    if (!NBusIsAnswer(pb, cb, kCmdBlock) && NBusAnswerL(cb) != kBlockEnterL)
        return FailJobWith(f, IDS_INVALID_RESPONSE, f.iRxFailed);
    if (fWrite && NBusAnswerL(cb) != kBlockEnterL) return FailJobWith(f, IDS_INVALID_LENGTH, f.iRxFailed);
    // Only the positive answer switches the line; the bit asked for again
    // by the builder brings the next pass back here after a page change.
    if (!SwitchLine(f, E(f).dwLineBaud, true)) return LineNotSwitched(f);
    return fWrite ? f.iRxBlockWrite : f.iRxBlockRead;
}

DWORD OnTx_34R(BYTE* pbMsg, DWORD cbMsg)
{
    return NBusEepromTx34(&H, pbMsg, cbMsg, FALSE);
}

DWORD OnTx_34W(BYTE* pbMsg, DWORD cbMsg)
{
    return NBusEepromTx34(&H, pbMsg, cbMsg, TRUE);
}

int OnRx_34R(const BYTE* pb, DWORD cb)
{
    return NBusEepromRx34(&H, pb, cb, FALSE);
}

int OnRx_34W(const BYTE* pb, DWORD cb)
{
    return NBusEepromRx34(&H, pb, cb, TRUE);
}

// ---- 48 01 --------------------------------------------------------------------------------

namespace {

DWORD BuildMabEnter(BYTE* pbMsg, DWORD cbMsg, bool fWrite)
{
    EepromJob* pJob = E(H).pEepromJob;
    if (!pJob || E(H).fJobError) return 0;
    const WORD a = FirstFlagged(pJob, pJob->wFirst, fWrite ? CELL_WRITE : CELL_READ);
    if (a >= pJob->wEnd) {
        EndJob(H, FALSE);
        return 0;
    }
    DWORD dwLineBaud = 0;
    pbMsg[2] = NBusMabBaudCode(NBusBlockBaudOf(Settings.Setting.iNBusBlockBaud), &dwLineBaud);
    E(H).dwLineBaud = dwLineBaud;
    E(H).bBlockPage = static_cast<BYTE>(a >> 8);
    NBusSetRequest(2, fWrite ? kReq2MabWrite : kReq2MabRead);
    TRACE_LINE(kTraceSource, fWrite ? "OnTx_48W() [LEAVE] - EVNTFLG_ENTER_MAB_W" : "OnTx_48R() [LEAVE] -> EVNTFLG_ENTER_MAB_R");
    return cbMsg;
}

// 48 01 refused with 0x11: the unit has no 0x48 access; the job goes on in
// block mode, or by single bytes where the version has no 34 entry.
void FallBackFromMab(bool fWrite)
{
    NBus.run.fNBus48Supported = FALSE;
    NBusClearRequest(2, fWrite ? kReq2MabWrite : kReq2MabRead);
    RequestMethod(H, NBusHasBlockEntry(bNBusVersion) ? NEM_BLOCK : NEM_SINGLE, fWrite ? TRUE : FALSE);
}

int OnRx_48(const BYTE* pb, DWORD cb, bool fWrite)
{
    if (!fWrite) TRACE_LINE(kTraceSource, "OnRx_48R() [ENTER]");
    const DWORD dwOwnBit = fWrite ? kReq2MabWrite : kReq2MabRead;
    if (IsNegative(pb, cb)) {
        if (cb < 3 || pb[1] != kCmdMab) return FailJobWith(H, IDS_INVALID_RESPONSE, NRX_LINK_ERROR);
        const BYTE bCode = NakCode(pb);
        if (bCode == kCodeNotSupported) {
            FallBackFromMab(fWrite);
            return NRX_OK;
        }
        if (bCode == kCodeAccessDenied && bNBusVersion >= kNBusV41) {
            NBusClearRequest(2, dwOwnBit);
            if (RetryWithAccess(H, 2, dwOwnBit)) {
                E(H).fSecurityForBlock = TRUE;
                return NRX_OK;
            }
        }
        return RefusalFailsJob(H, EnterRefusalText(bCode, true, fWrite));
    }
    if (!NBusIsAnswer(pb, cb, kCmdMab)) return FailJobWith(H, IDS_INVALID_RESPONSE, NRX_LINK_ERROR);
    if (NBusAnswerL(cb) != kMabEnterL) return FailJobWith(H, IDS_INVALID_LENGTH, NRX_LINK_ERROR);
    if (fUsbAdapter && !fWrite)
        TRACE_FORMAT(kTraceSource, "Change COM Settings - baud: %lu", static_cast<unsigned long>(E(H).dwLineBaud));
    if (!SwitchLine(H, E(H).dwLineBaud, false)) return LineNotSwitched(H);
    if (!fWrite) TRACE_LINE(kTraceSource, "OnRx_48R() [LEAVE]");
    return fWrite ? NRX_48_WRITE : NRX_48_READ;
}

}  // namespace

DWORD OnTx_48R(BYTE* pbMsg, DWORD cbMsg)
{
    return BuildMabEnter(pbMsg, cbMsg, false);
}

DWORD OnTx_48W(BYTE* pbMsg, DWORD cbMsg)
{
    return BuildMabEnter(pbMsg, cbMsg, true);
}

int OnRx_48R(const BYTE* pb, DWORD cb)
{
    return OnRx_48(pb, cb, false);
}

int OnRx_48W(const BYTE* pb, DWORD cb)
{
    return OnRx_48(pb, cb, true);
}

// ---- 47 ----------------------------------------------------------------------------------

namespace {

// The access failed: the slot waiting for it (or the job that asked for
// it after a refusal) fails.
int SecurityFailed(int iResult)
{
    fShowError(hwndFrame, IDS_SECURITY_ACCESS_FAILED);
    if (E(H).pEepromJob) EndJob(H, TRUE);
    FailJob(H);
    return iResult;
}

bool AllBytes(const BYTE* pb, DWORD cb, BYTE b)
{
    for (DWORD i = 0; i < cb; i++)
        if (pb[i] != b) return false;
    return true;
}

}  // namespace

DWORD OnTx_47_03(BYTE* pbMsg, DWORD cbMsg)
{
    const DWORD kKeyAt = 2;   // 47 03 k1..k8
    for (DWORD i = 0; i < kNBusKeyBytes; i++) pbMsg[kKeyAt + i] = E(H).abKey[i];
    NBus.link.MaskNextPayload(kKeyAt, kNBusKeyBytes);
    return cbMsg;
}

int OnRx_47_01(const BYTE* pb, DWORD cb)
{
    TRACE_LINE(kTraceSource, "OnRx_47_01()");
    if (IsNegativeFor(pb, cb, kCmdSecurity)) {
        switch (NakCode(pb)) {
        case kCodeGeneralReject:
        case kCodeNotSupported:
            // The unit needs no access: the operation goes on without it.
            NBusClearRequest(2, kReq2SecurityKey);
            SignalSecurity();
            return NRX_OK;
        case kCodeConditions: return SecurityFailed(NRX_OK);
        case kCodeAccessDenied: return SecurityFailed(NRX_LINK_ERROR);
        case kCodeTransmitter:
            FailJob(H);
            return NRX_LINK_ERROR;
        default: return FailJobWith(H, IDS_INVALID_LENGTH, NRX_LINK_ERROR);
        }
    }
    if (!NBusIsAnswer(pb, cb, kCmdSecurity)) return FailJobWith(H, IDS_INVALID_RESPONSE, NRX_LINK_ERROR);
    if (NBusAnswerL(cb) != kSeedL) return FailJobWith(H, IDS_INVALID_LENGTH, NRX_LINK_ERROR);
    if (pb[1] != NBus.run.ops.bRequestSub) return FailJobWith(H, IDS_INVALID_RESPONSE, NRX_LINK_ERROR);
    const BYTE bStatus = pb[2];
    const BYTE* pbSeed = pb + 3;
    if (bStatus == kSeedGiven) {
        for (DWORD i = 0; i < kNBusSeedBytes; i++) E(H).abSeed[i] = pbSeed[i];
        NBusAccessKey(E(H).abSeed, Settings.EEPROM.abAccessKey, E(H).abKey);
        NBusSetRequest(2, kReq2SecurityKey);
        return NRX_OK;
    }
    if (bStatus == kSeedAlreadyOpen && AllBytes(pbSeed, kNBusSeedBytes, kSeedOpenMarker)) {
        // Open already: no key goes out; whatever else waits in word 2
        // (the request the access was for, other operations') stays.
        NBusClearRequest(2, kReq2SecurityKey);
        NBus.run.ops.fSecurityGranted = TRUE;
        SignalSecurity();
        return NRX_OK;
    }
    if (bStatus == kSeedWaived) {
        NBusClearRequest(2, kReq2SecurityKey);
        SignalSecurity();
        return NRX_OK;
    }
    return SecurityFailed(NRX_LINK_ERROR);
}

int OnRx_47_02(const BYTE* pb, DWORD cb)
{
    TRACE_LINE(kTraceSource, "OnRx_47_02()");
    if (IsNegativeFor(pb, cb, kCmdSecurity)) {
        const BYTE bCode = NakCode(pb);
        if (bCode == kCodeNotSupported || bCode == kCodeConditions || bCode == kCodeSequence) {
            NBus.run.ops.fSecurityGranted = FALSE;
            return NRX_OK;
        }
        if (bCode == kCodeTransmitter) {
            fShowError(hwndFrame, IDS_SECURITY_ACCESS_FAILED);
            return NRX_OK;
        }
        return NBusWrongLength();
    }
    if (!NBusIsAnswer(pb, cb, kCmdSecurity)) return NBusNotAnAnswer();
    if (NBusAnswerL(cb) != kSecurityAckL) return NBusWrongLength();
    if (pb[1] != NBus.run.ops.bRequestSub) return NBusNotAnAnswer();
    NBus.run.ops.fSecurityGranted = FALSE;
    return NRX_OK;
}

int OnRx_47_03(const BYTE* pb, DWORD cb)
{
    TRACE_LINE(kTraceSource, "OnRx_47_03()");
    if (IsNegativeFor(pb, cb, kCmdSecurity)) {
        switch (NakCode(pb)) {
        case kCodeGeneralReject:
        case kCodeNotSupported:
        case kCodeKeyAttempts:
        case kCodeAccessDenied:
        case kCodeTransmitter: return SecurityFailed(NRX_LINK_ERROR);
        case kCodeConditions:
            NBus.run.ops.fSecurityGranted = FALSE;
            return SecurityFailed(NRX_OK);
        case kCodeSequence:
            NBus.run.ops.fSecurityGranted = FALSE;
            SignalSecurity();
            return NRX_OK;
        default: return FailJobWith(H, IDS_INVALID_LENGTH, NRX_LINK_ERROR);
        }
    }
    if (!NBusIsAnswer(pb, cb, kCmdSecurity)) return FailJobWith(H, IDS_INVALID_RESPONSE, NRX_LINK_ERROR);
    if (NBusAnswerL(cb) != kSecurityAckL) return NBusWrongLength();
    if (pb[1] != NBus.run.ops.bRequestSub) return FailJobWith(H, IDS_INVALID_RESPONSE, NRX_LINK_ERROR);
    NBus.run.ops.fSecurityGranted = TRUE;
    SignalSecurity();
    return NRX_OK;
}

// ---- transfer states ---------------------------------------------------------------------

namespace {

// The job ended in a transfer state (all cells, or a failure): it is
// reported at the exit state, once the line is normal again. Only one module
// of the family runs at a time (one device is selected).
struct TransferStep {
    bool fFinished = false;
    bool fFailed = false;
};
TransferStep Transfer;   // schedule thread

void SetState(Family f, DWORD dwState)
{
    *f.piSchedState = dwState;
}

void FinishTransfer(bool fFailed)
{
    Transfer.fFinished = true;
    Transfer.fFailed = Transfer.fFailed || fFailed;
}

void StepStart(Family f, DWORD dwNext, DWORD dwExit)
{
    Transfer = TransferStep();
    EepromJob* pJob = E(f).pEepromJob;
    if (!pJob) {
        FinishTransfer(false);
        SetState(f, dwExit);
        return;
    }
    E(f).usv = pJob->wFirst;
    SetState(f, dwNext);
}

// Selects the cell's page in block mode; false when the transfer cannot go
// on at this cell (the state is set then).
bool SelectBlockPage(Family f, BYTE bPage)
{
    if (bPage == E(f).bBlockPage) return true;
    if (bNBusVersion < kNBusV32) {
        // Page selection needs 3.2: the block mode is left, and the 34 bit
        // the builder kept brings it back for the cell's page.
        SetState(f, SS_BLOCK_EXIT);
        return false;
    }
    const BYTE abPage[] = {kBlockPage, bPage};
    if (!f.pLink->ExchangeBlock(abPage, sizeof(abPage))) {
        FinishTransfer(true);
        SetState(f, SS_BLOCK_EXIT);
        return false;
    }
    DWORD cbAnswer = 0;
    const BYTE* pbAnswer = f.pLink->Answer(&cbAnswer);
    if (cbAnswer < 1 || pbAnswer[0] != kBlockPage) {
        fShowError(hwndFrame, IDS_INVALID_RESPONSE);
        FinishTransfer(true);
        SetState(f, SS_BLOCK_EXIT);
        return false;
    }
    E(f).bBlockPage = bPage;
    return true;
}

// One cell in block mode; false when the job failed (reported).
bool BlockCell(Family f, WORD a, bool fWrite)
{
    EepromCell& cell = E(f).pEepromJob->pCells[a];
    const BYTE bLow = static_cast<BYTE>(a);
    BYTE abTx[3] = {fWrite ? kBlockWrite : kBlockRead, bLow, cell.bValue};
    if (!f.pLink->ExchangeBlock(abTx, fWrite ? 3 : 2)) return false;
    DWORD cb = 0;
    const BYTE* pb = f.pLink->Answer(&cb);
    // From 3.0 the answer repeats the block command before address and value.
    const DWORD iAddr = bNBusVersion >= kNBusV30 ? 1 : 0;
    if (cb < iAddr + 2 || (iAddr == 1 && pb[0] != abTx[0]) || pb[iAddr] != bLow) {
        fShowError(hwndFrame, IDS_INVALID_RESPONSE);
        return false;
    }
    const BYTE bValue = pb[iAddr + 1];
    if (fWrite) {
        if (bValue != cell.bValue) {
            fShowError(hwndFrame, IDS_EEPROM_WRITE_FAILED);
            return false;
        }
        cell.bFlags = static_cast<BYTE>(cell.bFlags & ~CELL_CHANGED);
    } else {
        cell.bValue = bValue;
        cell.bSaved = bValue;
        cell.bFlags = static_cast<BYTE>((cell.bFlags | CELL_VALID) & ~CELL_CHANGED);
    }
    return true;
}

void StepBlock(Family f, bool fWrite)
{
    EepromJob* pJob = E(f).pEepromJob;
    if (!pJob || E(f).usv >= pJob->wEnd) {
        FinishTransfer(false);
        SetState(f, SS_BLOCK_EXIT);
        return;
    }
    const WORD a = E(f).usv;
    const BYTE bFlag = fWrite ? CELL_WRITE : CELL_READ;
    if (!(pJob->pCells[a].bFlags & bFlag)) {
        E(f).usv++;
        return;
    }
    if (!SelectBlockPage(f, static_cast<BYTE>(a >> 8))) return;
    pJob->pCells[a].bFlags = static_cast<BYTE>(pJob->pCells[a].bFlags & ~bFlag);
    Progress(a);
    if (!BlockCell(f, a, fWrite)) {
        FinishTransfer(true);
        SetState(f, SS_BLOCK_EXIT);
        return;
    }
    E(f).usv++;
}

// Ends the transfer states: the job, if it is over, is reported now that
// the line is normal again.
void ReturnToRun(Family f)
{
    // A new visit of the EVENT walk: the leave of the access, requested
    // below, goes out before the cycle's other parts.
    f.pWalk->cEvent = 0;
    SetState(f, SS_RUN4);
    if (Transfer.fFinished) EndJob(f, Transfer.fFailed ? TRUE : FALSE);
    Transfer = TransferStep();
}

void StepBlockExit(Family f)
{
    if (*f.pfProbe) {
        *f.pfProbeMismatch = TRUE;
        SetState(f, SS_IDLE);
        return;
    }
    Sleep(kLeaveSettleMs);
    const BYTE abLeaveOld[] = {kBlockLeave, kBlockLeave};
    const BYTE abLeave[] = {kBlockLeave};
    const bool fOld = bNBusVersion == kNBusV30 || bNBusVersion == kNBusV31;
    if (!f.pLink->ExchangeBlock(fOld ? abLeaveOld : abLeave, fOld ? sizeof(abLeaveOld) : sizeof(abLeave)))
        FinishTransfer(true);
    RestoreLine(f);
    ReturnToRun(f);
}

void StepMabRead()
{
    EepromJob* pJob = E(H).pEepromJob;
    const WORD a = pJob ? FirstFlagged(pJob, E(H).usv, CELL_READ) : 0;
    if (!pJob || a >= pJob->wEnd) {
        FinishTransfer(false);
        SetState(H, SS_MAB_EXIT);
        return;
    }
    const DWORD dwMax = NBusMabRunLimit(FALSE, fUsbAdapter, dwAdapterHwRevision);
    DWORD n = 0;
    while (n < dwMax && a + n < pJob->wEnd && (pJob->pCells[a + n].bFlags & CELL_READ)) n++;
    const BYTE abTx[] = {kCmdMab, kMabRead, static_cast<BYTE>(a >> 8), static_cast<BYTE>(a), static_cast<BYTE>(n)};
    for (DWORD i = 0; i < n; i++) pJob->pCells[a + i].bFlags = static_cast<BYTE>(pJob->pCells[a + i].bFlags & ~CELL_READ);
    Progress(a + n - 1);
    if (!fTxMsgAndWaitForAnswer(abTx, sizeof(abTx))) {
        FinishTransfer(true);
        SetState(H, SS_MAB_EXIT);
        return;
    }
    DWORD cbTelegram = 0;
    const BYTE* pbTelegram = NBus.link.Answer(&cbTelegram);
    const BYTE* pb = pbTelegram + kNBusCommandOffset;
    const DWORD cb = cbTelegram >= kNBusFrameOverheadBytes ? cbTelegram - kNBusFrameOverheadBytes : 0;
    if (cb != kMabHeadBytes + n || pb[0] != (kCmdMab | kNBusAnswerBit) || pb[1] != kMabRead || pb[2] != abTx[2] ||
        pb[3] != abTx[3] || pb[4] != abTx[4]) {
        fShowError(hwndFrame, IDS_INVALID_RESPONSE);
        FinishTransfer(true);
        SetState(H, SS_MAB_EXIT);
        return;
    }
    for (DWORD i = 0; i < n; i++) {
        EepromCell& cell = pJob->pCells[a + i];
        cell.bValue = pb[kMabHeadBytes + i];
        cell.bSaved = cell.bValue;
        cell.bFlags = static_cast<BYTE>((cell.bFlags | CELL_VALID) & ~CELL_CHANGED);
    }
    E(H).usv = static_cast<WORD>(a + n);
}

// 48 02 until the unit reports the write done (status 4), at most
// kMabStatusPolls times. False: the job failed (reported).
bool MabWriteDone()
{
    const BYTE abPoll[] = {kCmdMab, kMabStatus};
    for (DWORD i = 0; i < kMabStatusPolls; i++) {
        if (!fTxMsgAndWaitForAnswer(abPoll, sizeof(abPoll))) return false;
        DWORD cbTelegram = 0;
        const BYTE* pb = NBus.link.Answer(&cbTelegram) + kNBusCommandOffset;
        if (cbTelegram >= kNBusFrameOverheadBytes + 3 && pb[0] == (kCmdMab | kNBusAnswerBit) && pb[1] == kMabStatus &&
            pb[2] == kMabStatusDone)
            return true;
        if (!NBus.link.Running()) return false;
        Sleep(kMabStatusPollPauseMs);
    }
    fShowError(hwndFrame, IDS_EEPROM_WRITE_FAILED);
    return false;
}

void StepMabWrite()
{
    EepromJob* pJob = E(H).pEepromJob;
    const WORD a = pJob ? FirstFlagged(pJob, E(H).usv, CELL_WRITE) : 0;
    if (!pJob || a >= pJob->wEnd) {
        FinishTransfer(!pJob ? false : !MabWriteDone());
        SetState(H, SS_MAB_EXIT);
        return;
    }
    const DWORD n = NBusMabWriteRun(pJob, a, NBusMabRunLimit(TRUE, fUsbAdapter, dwAdapterHwRevision));
    BYTE abTx[kMabHeadBytes + kMabRunFullSpeed] = {kCmdMab, kMabWrite, static_cast<BYTE>(a >> 8), static_cast<BYTE>(a),
                                                   static_cast<BYTE>(n)};
    for (DWORD i = 0; i < n; i++) {
        EepromCell& cell = pJob->pCells[a + i];
        abTx[kMabHeadBytes + i] = cell.bValue;
        cell.bFlags = static_cast<BYTE>(cell.bFlags & ~CELL_WRITE);
    }
    Progress(a + n - 1);
    if (!fTxMsgAndWaitForAnswer(abTx, kMabHeadBytes + n)) {
        FinishTransfer(true);
        SetState(H, SS_MAB_EXIT);
        return;
    }
    DWORD cbTelegram = 0;
    const BYTE* pb = NBus.link.Answer(&cbTelegram) + kNBusCommandOffset;
    if (cbTelegram < kNBusFrameOverheadBytes + kMabHeadBytes || pb[0] != (kCmdMab | kNBusAnswerBit) ||
        pb[1] != kMabWrite || pb[2] != abTx[2] || pb[3] != abTx[3] || pb[4] != abTx[4]) {
        fShowError(hwndFrame, IDS_INVALID_RESPONSE);
        FinishTransfer(true);
        SetState(H, SS_MAB_EXIT);
        return;
    }
    for (DWORD i = 0; i < n; i++)
        pJob->pCells[a + i].bFlags = static_cast<BYTE>(pJob->pCells[a + i].bFlags & ~CELL_CHANGED);
    E(H).usv = static_cast<WORD>(a + n);
}

void StepMabExit()
{
    if (NBus.fProbe) {
        NBus.run.fProbeMismatch = TRUE;
        SetState(H, SS_IDLE);
        return;
    }
    Sleep(kLeaveSettleMs);
    const BYTE abLeave[] = {kCmdMab, kMabLeave};
    if (!fTxMsgAndWaitForAnswer(abLeave, sizeof(abLeave))) FinishTransfer(true);
    RestoreLine(H);
    // The job asked for by 48 01 is over whatever the outcome: its bit must
    // not bring the access back.
    if (!Transfer.fFinished) FinishTransfer(true);
    ReturnToRun(H);
}

}  // namespace

void NBusEepromFamilyStep(const NBusEepromFamily* pFamily)
{
    Family f = *pFamily;
    switch (*f.piSchedState) {
    case SS_BLOCK_READ_START: StepStart(f, SS_BLOCK_READ, SS_BLOCK_EXIT); break;
    case SS_BLOCK_WRITE_START: StepStart(f, SS_BLOCK_WRITE, SS_BLOCK_EXIT); break;
    case SS_BLOCK_READ: StepBlock(f, false); break;
    case SS_BLOCK_WRITE: StepBlock(f, true); break;
    case SS_BLOCK_EXIT: StepBlockExit(f); break;
    case SS_MAB_READ_START:
        if (f.pf48Supported) StepStart(f, SS_MAB_READ, SS_MAB_EXIT); else SetState(f, SS_RUN4);
        break;
    case SS_MAB_WRITE_START:
        if (f.pf48Supported) StepStart(f, SS_MAB_WRITE, SS_MAB_EXIT); else SetState(f, SS_RUN4);
        break;
    case SS_MAB_READ:
        if (f.pf48Supported) StepMabRead(); else SetState(f, SS_RUN4);
        break;
    case SS_MAB_WRITE:
        if (f.pf48Supported) StepMabWrite(); else SetState(f, SS_RUN4);
        break;
    case SS_MAB_EXIT:
        if (f.pf48Supported) StepMabExit(); else SetState(f, SS_RUN4);
        break;
    default: SetState(f, SS_RUN4); break;
    }
}

void NBusEepromFamilyLinkError(const NBusEepromFamily* pFamily)
{
    Family f = *pFamily;
    if (E(f).fLineSwitched) RestoreLine(f);
    Transfer = TransferStep();
    f.pfnClearRequest(1, kReq1EepromRead | kReq1EepromWrite | kReq1BlockRead | kReq1BlockWrite);
    f.pfnClearRequest(2, kReq2MabRead | kReq2MabWrite);
    FailJob(f);
}

void NBusEepromFamilyRunEnd(const NBusEepromFamily* pFamily)
{
    FailJob(*pFamily);
}

void NBusEepromStep()
{
    NBusEepromFamilyStep(&H);
}

void NBusEepromOnLinkError()
{
    NBusEepromFamilyLinkError(&H);
}

void NBusEepromOnRunEnd()
{
    NBusEepromFamilyRunEnd(&H);
}

// ---- DeviceNBus's description ---------------------------------------------------------

const NBusEepromFamily NBusEepromHeater = {
    &NBus.link,
    &NBus.run.eeprom,
    &NBus.hevEepromJob,
    &NBus.run.iSchedState,
    &NBus.run.walk,
    &NBus.fProbe,
    &NBus.run.fProbeMismatch,
    &NBus.run.ComSettingsNormal,
    &NBus.run.ComSettingsBlock,
    NBusSetRequest,
    NBusClearRequest,
    NBusHasBlockEntry,
    NRX_OK,
    NRX_FAILED,
    NRX_LINK_ERROR,
    NRX_BLOCK_READ,
    NRX_BLOCK_WRITE,
    &NBus.run.ops.fSecurityGranted,
    &NBus.run.fNBus48Supported,
};
