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

// A unit that refuses 38 has no layout to give: the data set then asks for
// its range, and the diagnosis goes on.
int OnRxZ_38(const BYTE* pb, DWORD cb)
{
    if (cb >= 1 && pb[0] == kNegative) return ZRX_OK;
    return NBusEepromRx38(Z(), pb, cb);
}
