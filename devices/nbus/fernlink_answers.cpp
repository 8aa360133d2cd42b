// The Fernlink's 8-entry message table, its world of the shared walker, its
// line constants and its answer handlers. Each handler checks the command
// (and page) it asked for and the length before it reads a byte; d0, d1, ...
// are the bytes after the page byte. Fields of an entry: request bytes,
// their count, schedule class, request bit, builder, handler, version window.
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "core/app.h"
#include "core/errors.h"
#include "core/protocol.h"
#include "devices/nbus/fernlink_module.h"
#include "core/nbus_shared.h"
#include "core/kline_conv.h"
#include "devices/nbus/nbus_family.h"
#include "devices/nbus/zunder_module.h"
#include "resources/string_ids.h"
#include "ui/workers.h"

namespace {

const BYTE kNegative = 0x7F;
const BYTE kCmdIdent = 0x51;
const BYTE kPageVersion = 0x0A;
const DWORD kPageData = 2;          // d0 of a paged answer
const DWORD kTextChars = 160;
const BYTE kVersionMin = 0x10;
const BYTE kVersionMax = 0x35;
// Length bytes of 51 02 by version; 51 04 and 51 07.
const DWORD kVersionsLengthOld = 7;
const DWORD kVersionsLength31 = 10;
const DWORD kVersionsLength32 = 13;
const DWORD kVersionsLengthNew = 15;
const DWORD kDateLength = 6;
const DWORD kCustomerIdMinLength = 4;
// 32/33 00 08 v: command, address high and low, value.
const DWORD kCellAnswerBytes = 4;

int OnRxF_Version(const BYTE* pb, DWORD cb);
int OnRxF_Versions(const BYTE* pb, DWORD cb);
int OnRxF_CellRead(const BYTE* pb, DWORD cb);
int OnRxF_Date(const BYTE* pb, DWORD cb);
int OnRxF_CustomerId(const BYTE* pb, DWORD cb);
DWORD OnTxF_CellWrite(BYTE* pb, DWORD cb);
int OnRxF_CellWrite(const BYTE* pb, DWORD cb);

}  // namespace

const MsgTableEntry aFernlinkMsgTable[kFernlinkMsgEntries] = {
    {{0x51, 0x0A}, 2, MSG_INIT, 0, nullptr, OnRxF_Version, 0x00, 0x99},  // 0
    {{0x51, 0x02}, 2, MSG_INIT, 0, nullptr, OnRxF_Versions, 0x10, 0x39},  // 1
    {{0x32, 0x00, 0x08}, 3, MSG_INIT, 0, nullptr, OnRxF_CellRead, 0x10, 0x39},  // 2
    {{0x51, 0x04}, 2, MSG_INIT, 0, nullptr, OnRxF_Date, 0x10, 0x39},  // 3
    {{0x51, 0x07}, 2, MSG_INIT, 0, nullptr, OnRxF_CustomerId, 0x10, 0x39},  // 4
    {{0x51, 0x04}, 2, MSG_FAST, 0, nullptr, OnRxF_Date, 0x10, 0x39},  // 5
    {{0x51, 0x07}, 2, MSG_SLOW, 0, nullptr, OnRxF_CustomerId, 0x10, 0x39},  // 6
    {{0x33, 0x00, 0x00, 0x00}, 4, 0, FREQ_CELL_WRITE, OnTxF_CellWrite, OnRxF_CellWrite, 0x10, 0x39},  // 7
};

// The Quillon's line with the receiver's address bytes (tester F to
// receiver 2); every fault text also goes into the device dialog's status
// line.
const NBusLineConstants NBusLineConstantsFernlink = NBusQuillonLine(0xF2, 0x2F, FernlinkReportStatus);

namespace {

using namespace NBusAnswer;

BYTE Version()
{
    return bNBusVersion;
}

int ShowAndFail(UINT idText)
{
    fShowError(hwndFrame, idText);
    return FRX_FAILED;
}

int RefuseVersion(UINT idText)
{
    if (Fernlink.fProbe) {
        Fernlink.run.fProbeMismatch = TRUE;
        return FRX_FAILED;
    }
    if (idText == IDS_VERSION_NOT_IMPLEMENTED) Fernlink.run.fNoReconnect = TRUE;
    return ShowAndFail(idText);
}

// Mended: any answer of length 4 was taken as the version, so 7F 51 12 read
// as version 1.2. Anything but the positive answer leaves the entry not
// done, up to the N-Bus module's bound; then the link has failed.
int VersionNonAnswer()
{
    Fernlink.run.bVersionNonAnswers = static_cast<BYTE>(Fernlink.run.bVersionNonAnswers + 1);
    if (Fernlink.run.bVersionNonAnswers < kFernlinkVersionNonAnswerLimit) return FRX_NOT_DONE;
    Fernlink.run.bVersionNonAnswers = 0;
    if (Fernlink.fProbe) {
        Fernlink.run.fProbeMismatch = TRUE;
        return FRX_FAILED;
    }
    return ShowAndFail(IDS_INVALID_RESPONSE);
}

int OnRxF_Version(const BYTE* pb, DWORD cb)
{
    if (!IsPage(pb, cb, kCmdIdent, kPageVersion)) return VersionNonAnswer();
    Fernlink.run.bVersionNonAnswers = 0;
    if (LengthByte(cb) != 4) return RefuseVersion(IDS_INVALID_LENGTH);
    const BYTE v = pb[kPageData];
    bNBusVersion = v;
    wchar_t sz[kTextChars];
    swprintf(sz, kTextChars, L"%d.%d", v >> 4, v & 0x0F);
    SetT(FROW_VERSION, sz);
    Fernlink.link.SetAdapterBlock(v, 0);
    if (v < kVersionMin || v > kVersionMax) return RefuseVersion(IDS_VERSION_NOT_IMPLEMENTED);
    if (v < kNBusV30) ZunderHideBelowV30(v, FROW_OUT_SPARK);
    if (v < kNBusV32) HideList({FROW_UPPER_THRESHOLD, FROW_LOWER_THRESHOLD, FROW_SOFTWARE_VERSION_EEPROM});
    if (v <= kNBusV32) {
        HideList({FROW_PREWARMING_RESISTANCE, FROW_PREWARMING_POWER, FROW_VENTILATION_DURATION});
        HideRange(FROW_SET_VALUES_FIRST, FROW_SET_VALUES_LAST);
    }
    if (v <= kNBusV30)
        HideList({FROW_OVERHEAT_TEMP, FROW_OVERHEAT_GRADIENT, FROW_APPLICATION_GRADIENT, FROW_OUTPUT_TEMP,
                  FROW_PCB_TEMP, FROW_SENSOR_TEMPERATURE, FROW_SET_POTENTIOMETER, FROW_FAN_PWM_ACTUAL,
                  FROW_FAN_PWM_SET, FROW_PCB_GRADIENT, FROW_GLOW_PLUG_OHM, FROW_EMK_MIN, FROW_EMK_ACTUAL});
    Fernlink.run.fProbeMatch = TRUE;
    Fernlink.run.fNoReconnect = TRUE;
    return FRX_OK;
}

void DateVersion(wchar_t* psz, const BYTE* d)
{
    swprintf(psz, kTextChars, L"%02X/%02X %X.%02X", d[0], d[1], d[2], d[3]);
}

void WeekdayDateVersion(wchar_t* psz, const BYTE* d)
{
    wchar_t szDay[kTextChars] = {};
    GetWeekdayText(d[0], szDay, kTextChars);
    swprintf(psz, kTextChars, L"%ls/%02X/%02X %X.%02X", szDay, d[1], d[2], d[3], d[4]);
}

DWORD VersionsLength(BYTE v)
{
    if (v < kNBusV30) return kVersionsLengthOld;
    if (v <= kNBusV31) return kVersionsLength31;
    if (v == kNBusV32) return kVersionsLength32;
    return kVersionsLengthNew;
}

int OnRxF_Versions(const BYTE* pb, DWORD cb)
{
    if (NBusFamilyShowNegative(pb, cb) || !IsPage(pb, cb, kCmdIdent, 0x02)) {
        HideList({FROW_HARDWARE_VERSION, FROW_SOFTWARE_VERSION});
        return FRX_OK;
    }
    const BYTE v = Version();
    if (LengthByte(cb) != VersionsLength(v)) {
        if (GetParAvail(FROW_HARDWARE_VERSION)) {
            HideList({FROW_HARDWARE_VERSION, FROW_SOFTWARE_VERSION});
            if (v >= kNBusV32) Hide(FROW_SOFTWARE_VERSION_EEPROM);
            fShowError(hwndFrame, IDS_INVALID_LENGTH);
        }
        return FRX_OK;
    }
    const BYTE* d = pb + kPageData;
    wchar_t sz[kTextChars];
    swprintf(sz, kTextChars, L"%02X/%02X", d[0], d[1]);
    SetT(FROW_HARDWARE_VERSION, sz);
    if (v < kNBusV30) {
        swprintf(sz, kTextChars, L"%02X/%02X", d[2], d[3]);
        SetT(FROW_SOFTWARE_VERSION, sz);
    } else if (v <= kNBusV32) {
        DateVersion(sz, d + 2);
        SetT(FROW_SOFTWARE_VERSION, sz);
        if (v == kNBusV32) {
            DateVersion(sz, d + 6);
            SetT(FROW_SOFTWARE_VERSION_EEPROM, sz);
        }
    } else {
        WeekdayDateVersion(sz, d + 2);
        SetT(FROW_SOFTWARE_VERSION, sz);
        WeekdayDateVersion(sz, d + 7);
        SetT(FROW_SOFTWARE_VERSION_EEPROM, sz);
    }
    return FRX_OK;
}

// The value went to ShowSystemLevelResult with the answer already.
int OnRxF_CellRead(const BYTE* pb, DWORD cb)
{
    if (NBusFamilyShowNegative(pb, cb)) return FRX_OK;
    if (IsAnswer(pb, cb, kFernlinkCellRead) && cb == kCellAnswerBytes) return FRX_OK;
    return ShowAndFail(IDS_INVALID_RESPONSE);
}

int OnRxF_Date(const BYTE* pb, DWORD cb)
{
    if (NBusFamilyShowNegative(pb, cb) || !IsPage(pb, cb, kCmdIdent, 0x04)) {
        Hide(FROW_MANUFACTURE_DATE);
        return FRX_OK;
    }
    if (LengthByte(cb) != kDateLength) {
        if (GetParAvail(FROW_MANUFACTURE_DATE)) {
            Hide(FROW_MANUFACTURE_DATE);
            fShowError(hwndFrame, IDS_INVALID_LENGTH);
        }
        return FRX_OK;
    }
    const BYTE* d = pb + kPageData;
    wchar_t sz[kTextChars];
    swprintf(sz, kTextChars, L"%02X.%02X.%02X", d[0], d[1], d[2]);
    SetT(FROW_MANUFACTURE_DATE, sz);
    return FRX_OK;
}

int OnRxF_CustomerId(const BYTE* pb, DWORD cb)
{
    if (NBusFamilyShowNegative(pb, cb) || !IsPage(pb, cb, kCmdIdent, 0x07)) {
        Hide(FROW_CUSTOMER_ID);
        return FRX_OK;
    }
    if (LengthByte(cb) < kCustomerIdMinLength) {
        Hide(FROW_CUSTOMER_ID);
        fShowError(hwndFrame, IDS_INVALID_LENGTH);
        return FRX_OK;
    }
    wchar_t sz[kNBusBufferBytes * 2 + 1];
    DWORD n = 0;
    for (DWORD i = kPageData; i < cb; i++)
        n += static_cast<DWORD>(swprintf(sz + n, sizeof(sz) / sizeof(sz[0]) - n, L"%02X", pb[i]));
    sz[n] = L'\0';
    SetT(FROW_CUSTOMER_ID, sz);
    return FRX_OK;
}

DWORD OnTxF_CellWrite(BYTE* pb, DWORD cb)
{
    pb[1] = static_cast<BYTE>(Fernlink.run.wCellAddress >> 8);
    pb[2] = static_cast<BYTE>(Fernlink.run.wCellAddress & 0xFF);
    pb[3] = Fernlink.run.bCellValue;
    return cb;
}

int CellWriteFailed(UINT idText)
{
    Fernlink.run.fJobError = TRUE;
    fShowError(hwndFrame, idText);
    if (Fernlink.hevEepromJob) SetEvent(Fernlink.hevEepromJob);
    return FRX_FAILED;
}

int OnRxF_CellWrite(const BYTE* pb, DWORD cb)
{
    if (!IsAnswer(pb, cb, kFernlinkCellWrite)) return CellWriteFailed(IDS_INVALID_RESPONSE);
    if (cb != kCellAnswerBytes) return CellWriteFailed(IDS_INVALID_LENGTH);
    const WORD wAddress = static_cast<WORD>((pb[1] << 8) | pb[2]);
    if (wAddress != Fernlink.run.wCellAddress || pb[3] != Fernlink.run.bCellValue)
        return CellWriteFailed(IDS_EEPROM_WRITE_FAILED);
    Fernlink.run.fJobError = FALSE;
    if (Fernlink.hevEepromJob) SetEvent(Fernlink.hevEepromJob);
    return FRX_OK;
}

const volatile DWORD kFernlinkSlowPeriodMs = 1000;   // fixed, as the Quillon's

// Every good answer goes to ShowSystemLevelResult before its handler sees it
// (the receiver's exchange over COM and over the adapter alike).
BOOL ExchangeForWalker(void*, const BYTE* pbPayload, DWORD cbPayload, const BYTE** ppbAnswer, DWORD* pcbAnswer)
{
    return NBusFamilyExchange(&Fernlink.link, ShowSystemLevelResult, pbPayload, cbPayload, ppbAnswer, pcbAnswer);
}

const MsgWalkRules kFernlinkWalkRules = {
    MWIN_VERSION,
    MSG_INIT,            // the initial pass runs the INIT entries
    MFR_ONE_PER_CYCLE,   // one FAST index per cycle
    MSS_NEXT_AT_ONCE,    // a SLOW entry outside its window: the next one at the next pass
    MSR_ON_TO_FAST,      // after a SLOW entry on to the FAST part
    FALSE,               // the EVENT part looks at all 8 entries
    0,
};

const MsgResultRule kFernlinkResults[] = {
    {FRX_OK, MRA_DONE, 0},
    {FRX_NOT_DONE, MRA_AGAIN, 0},
    {FRX_FAILED, MRA_STATE, FSS_LINK_ERROR},
};

constexpr MsgTable kTable = {aFernlinkMsgTable, kFernlinkMsgEntries, MsgReadTableEntry};

}  // namespace

const MsgWalkWorld FernlinkWalkWorld = {
    &kFernlinkWalkRules,
    {kTable, kTable, kTable, kTable},
    {&Fernlink.run.dwReqFlags, nullptr},
    &Fernlink.run.iSchedState,
    &bNBusVersion,
    &kFernlinkSlowPeriodMs,
    {FSS_RUN1, FSS_RUN2, FSS_RUN3, FSS_RUN4, FSS_LINK_ERROR},
    kFernlinkResults,
    sizeof(kFernlinkResults) / sizeof(kFernlinkResults[0]),
    ExchangeForWalker,
    NBusFamilyWalkerProgress,
    nullptr,
    nullptr,
    "FERNLINKSCHED",
    "FernlinkScheduleThread",
    FernlinkScheduleIdleWait,
    nullptr,
    FernlinkScheduleNothingDue,
};

void FernlinkSetRequest(DWORD dwMask)
{
    MsgSetRequestBits(&Fernlink.run.dwReqFlags, dwMask);
    FernlinkWakeSchedule();
}

void FernlinkClearRequest(DWORD dwMask)
{
    MsgClearRequestBits(&Fernlink.run.dwReqFlags, dwMask);
}

BOOL fExecMsgTableEntryFernlink(DWORD iIndex)
{
    if (iIndex >= kFernlinkMsgEntries) return FALSE;
    return MsgExecEntry(&FernlinkWalkWorld, &kTable, iIndex);
}
