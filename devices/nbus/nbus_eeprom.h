// DeviceNBus's EEPROM data set and security access: the slots that run a
// transfer job for the data-set thread (or one cell for the user-interface
// thread), the builders and answer handlers of 32, 33, 34, 38, 47 and 48,
// and the schedule's transfer states (block mode and the 0x48 access).
//
// A slot chooses how the cells move (single bytes 32/33, block mode after
// 34, framed 48 03/48 04 after 48 01), sets the job's request bit and waits;
// the schedule thread does every exchange and ends the wait with
// hevEepromJob once the line is back in normal telegram mode.
#pragma once
#include <windows.h>

#include "core/device_types.h"
#include "core/msg_walker.h"
#include "core/serial.h"

class NBusLink;
struct NBusEepromState;

// ---- Request bits (word:mask) ----------------------------------------------
const DWORD kReq1EepromRead = 0x800000;     // 32, one cell a telegram
const DWORD kReq1EepromWrite = 0x1000000;   // 33
const DWORD kReq1BlockWrite = 0x4000000;    // 34 for writing
const DWORD kReq1BlockRead = 0x8000000;     // 34 for reading
const DWORD kReq2MabRead = 0x4;             // 48 01 for reading
const DWORD kReq2MabWrite = 0x8;            // 48 01 for writing

// ---- Rules (pure; any thread) ----------------------------------------------

// The block baud a job uses: setting NBusBlockBaud when it keeps the block-
// baud dialog's rule (a multiple of 300 within 2400..38400), else 9600.
const DWORD kNBusBlockBaudDefault = 9600;
DWORD NBusBlockBaudOf(int iSetting);

// How a job moves its cells.
enum NBusEepromMethod {
    NEM_SINGLE,   // 32 / 33
    NEM_BLOCK,    // 34 and block telegrams
    NEM_MAB,      // 48 01 and 48 03 / 48 04
};
// The method for setting NBusBlock (fBlock), the unit's version and whether
// it still takes 0x48. A version without a 34 entry (2.x, 4.0 after a
// refused 0x48) moves single bytes: a request without an entry would wait
// for ever.
NBusEepromMethod NBusEepromMethodFor(BOOL fBlock, BYTE bVersion, BOOL f48Supported);
// Whether the EVENT table has a 34 entry for the version.
BOOL NBusHasBlockEntry(BYTE bVersion);

// 34's baud code for the unit's version and the block baud; *pdwLineBaud
// gets the rate the line then runs at. From 3.0 the code is the rate / 300;
// below, the rate is rounded down to 9600, 4800 or 2400 (codes 150, 72, 36).
BYTE NBusBlockBaudCode(BYTE bVersion, DWORD dwBaud, DWORD* pdwLineBaud);
// 48 01's baud code: log2(rate / 300) + 1 rounded; *pdwLineBaud gets the
// rate the code stands for (300 x 2^(code - 1)), the one the unit switches
// to, so that both ends agree for a rate that is not a power of two x 300.
BYTE NBusMabBaudCode(DWORD dwBaud, DWORD* pdwLineBaud);

// The run of a 48 04 from wFrom: consecutive cells marked for writing, at
// most dwMax, ending before the first unmarked cell and at wEnd (0 when
// wFrom is not marked). A run never carries data onto an unmarked cell.
DWORD NBusMabWriteRun(const EepromJob* pJob, WORD wFrom, DWORD dwMax);
// The largest 48 03 / 48 04 run over this line: reads 150 cells, 50 over a
// high-speed adapter; writes 50 over COM, 150 over a full-speed adapter, 50
// over a high-speed one.
DWORD NBusMabRunLimit(BOOL fWrite, BOOL fUsb, DWORD dwHwRevision);

// The access key of the security access: 8 bytes from the unit's 4-byte
// seed and the 8 constants of setting EEPROM AccessKey.
void NBusAccessKey(const BYTE abSeed[4], const BYTE abConstants[8], BYTE abKey[8]);

// ---- The family's shared transfer --------------------------------------------
// Single bytes 32/33, the 38 layout and block mode 34 are the same for every
// heater module of the family; what differs is where a module keeps its line,
// job, events, request words and schedule, the results its walker maps, and
// whether it has the 0x48 access and the security access (DeviceNBus only).
// The transfer states are the family's schedule states SS_BLOCK_READ_START ..
// SS_BLOCK_EXIT (and SS_MAB_* where the 0x48 access exists).
struct NBusEepromFamily {
    NBusLink* pLink;
    NBusEepromState* pState;
    HANDLE* phevEepromJob;
    volatile DWORD* piSchedState;
    MsgWalk* pWalk;                          // its EVENT visit starts anew after a transfer
    volatile BOOL* pfProbe;
    volatile BOOL* pfProbeMismatch;
    const ComSettings* pComSettingsNormal;
    const ComSettings* pComSettingsBlock;    // its rate is replaced by the agreed one
    // The module's request words (iWord 1 or 2; a module with one word
    // ignores word 2). Any thread.
    void (*pfnSetRequest)(int iWord, DWORD dwMask);
    void (*pfnClearRequest)(int iWord, DWORD dwMask);
    // Whether the module's table has a 34 entry for the version.
    BOOL (*pfnHasBlockEntry)(BYTE bVersion);
    // Answer-handler results: done, the same entry again (the next cell),
    // failed (a link error), block mode entered for reading / writing.
    int iRxOk;
    int iRxAgain;
    int iRxFailed;
    int iRxBlockRead;
    int iRxBlockWrite;
    // DeviceNBus only (null for a module without): the security access
    // granted, and the unit still takes 0x48.
    volatile BOOL* pfSecurityGranted;
    volatile BOOL* pf48Supported;
};
extern const NBusEepromFamily NBusEepromHeater;

// The slots, builders, answers and schedule duties below, for any module of
// the family (DeviceNBus's own are these with NBusEepromHeater).
BOOL NBusEepromGetInfo(const NBusEepromFamily* pFamily, EepromJob* pJob);
BOOL NBusEepromRead(const NBusEepromFamily* pFamily, EepromJob* pJob);
BOOL NBusEepromWrite(const NBusEepromFamily* pFamily, EepromJob* pJob);
BOOL NBusEepromReadCell(const NBusEepromFamily* pFamily, WORD wAddress, BYTE* pbValue);
BOOL NBusEepromWriteCell(const NBusEepromFamily* pFamily, WORD wAddress, BYTE bValue);
DWORD NBusEepromTx32(const NBusEepromFamily* pFamily, BYTE* pbMsg, DWORD cbMsg);
DWORD NBusEepromTx33(const NBusEepromFamily* pFamily, BYTE* pbMsg, DWORD cbMsg);
DWORD NBusEepromTx34(const NBusEepromFamily* pFamily, BYTE* pbMsg, DWORD cbMsg, BOOL fWrite);
int NBusEepromRx32(const NBusEepromFamily* pFamily, const BYTE* pbAnswer, DWORD cbAnswer);
int NBusEepromRx33(const NBusEepromFamily* pFamily, const BYTE* pbAnswer, DWORD cbAnswer);
int NBusEepromRx34(const NBusEepromFamily* pFamily, const BYTE* pbAnswer, DWORD cbAnswer, BOOL fWrite);
int NBusEepromRx38(const NBusEepromFamily* pFamily, const BYTE* pbAnswer, DWORD cbAnswer);
// One pass of the transfer states; a link error; the run's end.
void NBusEepromFamilyStep(const NBusEepromFamily* pFamily);
void NBusEepromFamilyLinkError(const NBusEepromFamily* pFamily);
void NBusEepromFamilyRunEnd(const NBusEepromFamily* pFamily);

// The builders and handlers above as a module's message table takes them
// (MsgOnTxFunc, MsgOnRxFunc), bound to the module's record F.
template <const NBusEepromFamily* F>
DWORD NBusEepromOnTx32(BYTE* pbMsg, DWORD cbMsg)
{
    return NBusEepromTx32(F, pbMsg, cbMsg);
}
template <const NBusEepromFamily* F>
DWORD NBusEepromOnTx33(BYTE* pbMsg, DWORD cbMsg)
{
    return NBusEepromTx33(F, pbMsg, cbMsg);
}
template <const NBusEepromFamily* F, BOOL fWrite>
DWORD NBusEepromOnTx34(BYTE* pbMsg, DWORD cbMsg)
{
    return NBusEepromTx34(F, pbMsg, cbMsg, fWrite);
}
template <const NBusEepromFamily* F>
int NBusEepromOnRx32(const BYTE* pbAnswer, DWORD cbAnswer)
{
    return NBusEepromRx32(F, pbAnswer, cbAnswer);
}
template <const NBusEepromFamily* F>
int NBusEepromOnRx33(const BYTE* pbAnswer, DWORD cbAnswer)
{
    return NBusEepromRx33(F, pbAnswer, cbAnswer);
}
template <const NBusEepromFamily* F, BOOL fWrite>
int NBusEepromOnRx34(const BYTE* pbAnswer, DWORD cbAnswer)
{
    return NBusEepromRx34(F, pbAnswer, cbAnswer, fWrite);
}

// ---- Slots (DeviceTable[0]) --------------------------------------------------
// The job slots block the data-set thread until the job ends (FALSE on any
// failure, a missing job or cells, a run that ends, the module's exit); the
// cell slots block the calling thread for one cell.
BOOL EepromGetInfoNBus(EepromJob* pJob);
BOOL EepromReadNBus(EepromJob* pJob);
BOOL EepromWriteNBus(EepromJob* pJob);
BOOL EepromReadCellNBus(WORD wAddress, BYTE* pbValue);
BOOL EepromWriteCellNBus(WORD wAddress, BYTE bValue);

// ---- Builders and answer handlers (schedule thread) -------------------------
DWORD OnTx_32(BYTE* pbMsg, DWORD cbMsg);
DWORD OnTx_33(BYTE* pbMsg, DWORD cbMsg);
DWORD OnTx_34R(BYTE* pbMsg, DWORD cbMsg);
DWORD OnTx_34W(BYTE* pbMsg, DWORD cbMsg);
DWORD OnTx_48R(BYTE* pbMsg, DWORD cbMsg);
DWORD OnTx_48W(BYTE* pbMsg, DWORD cbMsg);
DWORD OnTx_47_03(BYTE* pbMsg, DWORD cbMsg);
int OnRx_32(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_33(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_38(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_34R(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_34W(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_48R(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_48W(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_47_01(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_47_02(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_47_03(const BYTE* pbAnswer, DWORD cbAnswer);

// ---- Schedule-thread duties --------------------------------------------------

// One pass of the transfer states SS_BLOCK_READ_START .. SS_MAB_EXIT.
void NBusEepromStep();
// A link error: the running job fails and its wait ends; a line left at
// the block rate goes back to normal telegram mode for the reconnect.
void NBusEepromOnLinkError();
// The run ends (StopNBus, ExitNBus): a waiting job fails. Any thread.
void NBusEepromOnRunEnd();
