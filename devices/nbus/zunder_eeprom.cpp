// The Quillon's EEPROM data set: the family's transfer (nbus_eeprom.h) with
// the Quillon's line, job, events, one request word and walker results. It
// moves cells by single bytes 32/33 or in block mode 34; it has neither the
// 0x48 access nor the security access.
#include "core/devices.h"
#include "devices/nbus/nbus_eeprom.h"
#include "devices/nbus/nbus_msgtable.h"
#include "devices/nbus/zunder_answers.h"
#include "devices/nbus/zunder_module.h"

namespace {

const BYTE kCmdBlock = 0x34;
const BYTE kNegative = 0x7F;

// The transfer states and the link-failure step are the family's: the
// Quillon's schedule numbers its states as DeviceNBus's does.
constexpr bool SameState(DWORD dwQuillon, DWORD dwFamily)
{
    return dwQuillon == dwFamily;
}
static_assert(SameState(ZSS_BLOCK_READ_START, SS_BLOCK_READ_START) &&
                  SameState(ZSS_BLOCK_WRITE_START, SS_BLOCK_WRITE_START) && SameState(ZSS_BLOCK_EXIT, SS_BLOCK_EXIT) &&
                  SameState(ZSS_RUN4, SS_RUN4) && SameState(ZSS_INIT, SS_INIT) && SameState(ZSS_IDLE, SS_IDLE) &&
                  SameState(ZSS_CONNECT, SS_CONNECT) && SameState(ZSS_LINK_ERROR, SS_LINK_ERROR),
              "the Quillon's schedule states are the family's");

BOOL HasBlockEntry(BYTE bVersion)
{
    for (const MsgTableEntry& e : aZunderMsgTable)
        if (e.abMsg[0] == kCmdBlock && bVersion >= e.bVerMin && bVersion <= e.bVerMax) return TRUE;
    return FALSE;
}

const NBusEepromFamily* Z()
{
    return &ZunderEeprom;
}

}  // namespace

const NBusEepromFamily ZunderEeprom = {
    &Zunder.link,
    &Zunder.run.eeprom,
    &Zunder.hevEepromJob,
    &Zunder.run.iSchedState,
    &Zunder.run.walk,
    &Zunder.fProbe,
    &Zunder.run.fProbeMismatch,
    &Zunder.run.ComSettingsNormal,
    &Zunder.run.ComSettingsBlock,
    ZunderSetRequestWord,
    ZunderClearRequestWord,
    HasBlockEntry,
    ZRX_OK,
    ZRX_NOT_DONE,
    ZRX_FAILED,
    ZRX_BLOCK_READ,
    ZRX_BLOCK_WRITE,
    nullptr,
    nullptr,
};

BOOL EepromGetInfoZunder(EepromJob* pJob)
{
    return NBusEepromGetInfo(Z(), pJob);
}

BOOL EepromReadZunder(EepromJob* pJob)
{
    return NBusEepromRead(Z(), pJob);
}

BOOL EepromWriteZunder(EepromJob* pJob)
{
    return NBusEepromWrite(Z(), pJob);
}

BOOL EepromReadCellZunder(WORD wAddress, BYTE* pbValue)
{
    return NBusEepromReadCell(Z(), wAddress, pbValue);
}

BOOL EepromWriteCellZunder(WORD wAddress, BYTE bValue)
{
    return NBusEepromWriteCell(Z(), wAddress, bValue);
}

DWORD OnTxZ_32(BYTE* pb, DWORD cb)
{
    return NBusEepromTx32(Z(), pb, cb);
}

DWORD OnTxZ_33(BYTE* pb, DWORD cb)
{
    return NBusEepromTx33(Z(), pb, cb);
}

DWORD OnTxZ_34R(BYTE* pb, DWORD cb)
{
    return NBusEepromTx34(Z(), pb, cb, FALSE);
}

DWORD OnTxZ_34W(BYTE* pb, DWORD cb)
{
    return NBusEepromTx34(Z(), pb, cb, TRUE);
}

int OnRxZ_32(const BYTE* pb, DWORD cb)
{
    return NBusEepromRx32(Z(), pb, cb);
}

int OnRxZ_33(const BYTE* pb, DWORD cb)
{
    return NBusEepromRx33(Z(), pb, cb);
}

int OnRxZ_34R(const BYTE* pb, DWORD cb)
{
    return NBusEepromRx34(Z(), pb, cb, FALSE);
}

int OnRxZ_34W(const BYTE* pb, DWORD cb)
{
    return NBusEepromRx34(Z(), pb, cb, TRUE);
}

// A unit that refuses 38 has no layout to give: the data set then asks for
// its range, and the diagnosis goes on.
int OnRxZ_38(const BYTE* pb, DWORD cb)
{
    if (cb >= 1 && pb[0] == kNegative) return ZRX_OK;
    return NBusEepromRx38(Z(), pb, cb);
}
