// The receiver's system level: the request word the device dialog hands the
// schedule, what an answer about the cell means (one table of verdicts over
// answers), and ShowSystemLevelResult, which tells the user.
#include "core/app.h"
#include "core/errors.h"
#include "ui/protview.h"
#include "devices/nbus/fernlink_module.h"
#include "resources/string_ids.h"

namespace {

// The status line's text as last written or posted (0: none since the
// dialog opened). Any thread, under srwStatusLine.
SRWLOCK srwStatusLine = SRWLOCK_INIT;
UINT idStatusShown = 0;

const BYTE kPositiveBit = 0x80;
const BYTE kCellReadAnswer = kFernlinkCellRead | kPositiveBit;    // B2
const BYTE kCellWriteAnswer = kFernlinkCellWrite | kPositiveBit;  // B3
// Telegram bytes: address, length, command, cell address high and low, value.
const DWORD kCommandByte = 2;
const DWORD kCellLowByte = 4;
const DWORD kValueByte = 5;
const DWORD kCellTelegramBytes = 6;
const BYTE kCellAddressHigh = static_cast<BYTE>(kFernlinkSysLevelCell >> 8);
const BYTE kCellAddressLow = static_cast<BYTE>(kFernlinkSysLevelCell & 0xFF);
const DWORD kReadPayloadBytes = 3;
const DWORD kWritePayloadBytes = 4;

SysLevelOutcome Outcome(SysLevelVerdict verdict, BYTE bLevel, UINT idText)
{
    SysLevelOutcome o = {verdict, bLevel, idText};
    return o;
}

}  // namespace

LONG FernlinkLevelRequest(BYTE bBase, BYTE bLevel)
{
    const BYTE bValue = static_cast<BYTE>((bBase & kFernlinkBaseMask) | (bLevel & kFernlinkLevelMask));
    return kSysLevelPending | (static_cast<LONG>(kFernlinkCellWrite) << kSysLevelCommandShift) | bValue;
}

LONG FernlinkReadRequest()
{
    return kSysLevelPending | (static_cast<LONG>(kFernlinkCellRead) << kSysLevelCommandShift);
}

void FernlinkPressLevel(BYTE bLevel)
{
    if (!Fernlink.run.sys.fBaseKnown) return;
    InterlockedExchange(&Fernlink.run.sys.lRequest, FernlinkLevelRequest(Fernlink.run.sys.bBase, bLevel));
    FernlinkWakeSchedule();
}

void FernlinkPressRead()
{
    InterlockedExchange(&Fernlink.run.sys.lRequest, FernlinkReadRequest());
    FernlinkWakeSchedule();
}

DWORD FernlinkSysLevelPayload(LONG lRequest, BYTE* pbPayload)
{
    if (!(lRequest & kSysLevelPending)) return 0;
    const BYTE bCommand = static_cast<BYTE>((lRequest >> kSysLevelCommandShift) & kSysLevelByteMask);
    pbPayload[0] = bCommand;
    pbPayload[1] = kCellAddressHigh;
    pbPayload[2] = kCellAddressLow;
    if (bCommand == kFernlinkCellRead) return kReadPayloadBytes;
    pbPayload[3] = static_cast<BYTE>(lRequest & kSysLevelByteMask);
    return kWritePayloadBytes;
}

// Mended: the base was learned once per program run, so a second receiver
// got the first one's high nibble and a write before any read sent 0. It
// is now the first cell answer of each diagnosis (pState is reset with the
// diagnosis); until then the dialog keeps its level buttons disabled.
SysLevelOutcome FernlinkJudgeAnswer(const BYTE* pbTelegram, DWORD cbTelegram, FernlinkSysLevelState* pState)
{
    if (cbTelegram < kCellTelegramBytes || pbTelegram[kCellLowByte] != kCellAddressLow)
        return Outcome(SLV_NONE, 0, 0);
    const BYTE bCommand = pbTelegram[kCommandByte];
    const BYTE bValue = pbTelegram[kValueByte];
    const BYTE bLevel = static_cast<BYTE>(bValue & kFernlinkLevelMask);
    const bool fValidLevel = bLevel < kFernlinkLevelCount;
    if (fValidLevel && bCommand == kCellReadAnswer && pState->fBaseKnown)
        return Outcome(SLV_READ, bLevel, IDS_SYSLEVEL_READ_0 + bLevel);
    if (fValidLevel && bCommand == kCellWriteAnswer) return Outcome(SLV_WRITTEN, bLevel, IDS_SYSLEVEL_WRITTEN_0 + bLevel);
    if (bCommand != kCellReadAnswer && bCommand != kCellWriteAnswer) return Outcome(SLV_NONE, 0, 0);
    if (!pState->fBaseKnown) {
        pState->bBase = static_cast<BYTE>(bValue & kFernlinkBaseMask);
        pState->fBaseKnown = TRUE;
        return Outcome(SLV_LEARNED, bLevel, 0);
    }
    return Outcome(SLV_ERROR, bLevel, IDS_SYSLEVEL_ERROR);
}

void FernlinkStatusLineOpened()
{
    AcquireSRWLockExclusive(&srwStatusLine);
    idStatusShown = 0;
    ReleaseSRWLockExclusive(&srwStatusLine);
}

void FernlinkReportStatus(UINT idText)
{
    const HWND hDlg = Fernlink.hDlgFernlink3;
    if (!hDlg) return;
    // Every good answer reports "Ready...": only a change of the text goes
    // to the dialog, not a posted message (a server request) per exchange.
    // Under the lock, so that the posts arrive in the order of the texts.
    AcquireSRWLockExclusive(&srwStatusLine);
    if (idText != idStatusShown) {
        idStatusShown = idText;
        // Only the dialog's own thread writes the line: a line thread that
        // sent it would wait for the user-interface thread at every good
        // answer, and while that thread was busy (the dialog opening after
        // the initial pass) the answers after it were handled up to a
        // second late.
        if (GetWindowThreadProcessId(hDlg, nullptr) == GetCurrentThreadId())
            SetFernlinkDlgStatus(hDlg, idText);
        else
            PostMessageW(hDlg, WM_FERNLINK_STATUS, idText, 0);
    }
    ReleaseSRWLockExclusive(&srwStatusLine);
}

void ShowSystemLevelResult(const BYTE* pbTelegram, DWORD cbTelegram)
{
    FernlinkReportStatus(IDS_READY);
    const SysLevelOutcome o = FernlinkJudgeAnswer(pbTelegram, cbTelegram, &Fernlink.run.sys);
    if (o.verdict == SLV_LEARNED) {
        const HWND hDlg = Fernlink.hDlgFernlink3;
        if (hDlg) PostMessageW(hDlg, WM_FERNLINK_BASE_KNOWN, 0, 0);
    }
    if (o.idText) MessageBoxById(hResInstance, hwndFrame, IDS_ATTENTION, o.idText, MB_OK | MB_ICONEXCLAMATION);
}
