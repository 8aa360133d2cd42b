// The Miral layer on the K-Line frame: what the Miral water-heater modules
// (and the Miralet) share beyond the frame. Their answer results (MRX_*,
// mapped onto the walker's actions), the negative-answer texts
// (fShowNegativeResponse), the block-entry handlers and the raw EEPROM
// block mode: after the unit confirmed the block request, the schedule
// thread reads or writes the job's pending cells one three-byte telegram at
// a time (03 aa 00, 1B FF FF, 04 aa dd) and leaves with 09 09 09. And the
// state that wakes the unit again after a block job, for the module that
// needs it.
//
// One implementation; each module gives its MiralLayerValues and keeps its
// own state record (KLineModule): the block address is the frame's
// wCurCell, the job and its events the frame's. Schedule thread unless
// stated.
#pragma once
#include <windows.h>

#include "core/parbase.h"
#include "core/parflags.h"
#include "core/protocol.h"
#include "devices/kline/kline_frame.h"

// The operating-state texts of the Miralbe and the Miralro, closed by an
// end row (text id 0) for the state-text walk.
const DWORD kMiralStateCount = 122;
extern const StateTextEntry aMiralStates[kMiralStateCount + 1];

// Answer results of the Miral modules.
const int MRX_OK = 0;            // entry done
const int MRX_AGAIN = 1;         // not done, the index stays
const int MRX_ABORT = 2;         // link failure: SS_EXIT
const int MRX_BLOCK_WRITE = 3;   // into SS_BLOCK_WRITE
const int MRX_BLOCK_READ = 4;    // into SS_BLOCK_READ
const int MRX_WAIT = 5;          // wait for a further answer, the same handler judges it

// The layer's schedule states; a module numbers further ones from
// SS_MIRAL_MODULE_FIRST.
enum MiralSchedState : DWORD {
    SS_BLOCK_READ = SS_MODULE_FIRST,
    SS_BLOCK_READ2,      // one pending cell per turn
    SS_BLOCK_WRITE,
    SS_BLOCK_WRITE2,     // one pending cell per turn
    SS_BLOCK_EXIT,       // 09 09 09, the line back to telegrams
    SS_REWAKEUP,         // the connect again, then the requested pass
    SS_MIRAL_MODULE_FIRST,
};

extern const MsgResultRule aMiralResults[];
extern const DWORD kMiralResultCount;

// Block-mode telegrams: three raw bytes each.
const DWORD kMiralBlockTelegramBytes = 3;
// Cells a block telegram can address (one address byte).
const WORD kMiralCellEnd = 256;

// What the adapter is told when block mode ends.
enum MiralAdapterAtBlockExit {
    MAE_SET_BLOCK,                      // the K-Line block rate again
    MAE_RESET_CLOSE,                    // reset and close: the next connect opens it anew
    MAE_SET_BLOCK_RESET_CLOSE_IF_READY, // the rate; with the parameter base ready also reset and close
};

// Where the schedule goes after block mode.
enum MiralAfterBlock {
    MAB_RUN4_OR_INIT,      // the requested pass (parameter base ready), else the initial pass
    MAB_REWAKEUP_OR_INIT,  // SS_REWAKEUP (ready), else the initial pass
    MAB_WAKEUP,            // a full reconnect after dwWakeupAfterBlockMs
};

// The layer's values of one module; constant.
struct MiralLayerValues {
    BYTE abBlockEntryAnswer[3] = {0x7F, 0x31, 0x23};   // bytes 3 to 5 of the answer to the block request
    BOOL fBeginWrite = TRUE;                           // 1B FF FF before the first cell written
    MiralAdapterAtBlockExit adapterAtExit = MAE_SET_BLOCK;
    MiralAfterBlock afterBlock = MAB_RUN4_OR_INIT;
    DWORD dwWakeupAfterBlockMs = 500;
    // Further states of the module (from SS_MIRAL_MODULE_FIRST). Null: none.
    void (*pfnModuleStep)(KLineModule* pModule, DWORD dwState) = nullptr;
    // A module with several jobs of its own and block telegrams by job
    // (schedule thread; each null: the layer's common behaviour):
    // the telegram of a cell, given the cell's value (03 aa 00 / 04 aa dd);
    void (*pfnCellTelegram)(const KLineModule* pModule, BOOL fWrite, BYTE bAddress, BYTE bValue,
                            BYTE abTelegram[kMiralBlockTelegramBytes]) = nullptr;
    // whether this write job begins with 1B FF FF (fBeginWrite);
    BOOL (*pfnBeginWrite)(const KLineModule* pModule) = nullptr;
    // whether a written byte that does not come back shows 22020;
    BOOL (*pfnShowWriteFailure)(const KLineModule* pModule) = nullptr;
    // after every cell read;
    void (*pfnCellRead)(KLineModule* pModule) = nullptr;
    // the state after a job's last cell (SS_BLOCK_EXIT), the job ended;
    DWORD (*pfnJobDone)(KLineModule* pModule) = nullptr;
    // block mode left, the line back to telegrams, before the next state.
    void (*pfnAfterBlockExit)(KLineModule* pModule) = nullptr;
};

// pfnEepromGetInfo of the layer's modules: FALSE for a null job or one
// whose size field is not 20; otherwise the data set of cells 1 to 255 in
// a zeroed job of 256 cells, no checksum area, TRUE. Any thread.
BOOL MiralEepromGetInfo(EepromJob* pJob);

// Puts the layer under a module's frame values: its result map, its states
// and the sixth event where the module has one. pLayer is kept by pointer.
void MiralUseLayer(KLineModuleValues* pValues, const MiralLayerValues* pLayer, BOOL fCmdDoneEvent);

// The text of a negative answer's response code: 0 for 0x62 (nothing is
// shown), IDS_NAK_UNKNOWN_CODE for a code the table lacks. Any thread.
UINT MiralNegativeTextId(BYTE bCode);
// fShowNegativeResponse: FALSE when the answer's service byte is not 0x7F
// (nothing shown); otherwise the response code's text through fShowError
// (the unknown-code text with the code as "0x%02X") and TRUE.
BOOL fShowNegativeResponse(const KLineModule* pModule);

// The block-entry handlers' work: bytes 3 to 5 of the answer against the
// module's entry answer. Matching: the line into block mode (fRead also
// reconfigures the COM port first) and MRX_BLOCK_READ or MRX_BLOCK_WRITE.
// Otherwise the negative-answer text, or 22019, and MRX_ABORT.
int MiralEnterBlock(KLineModule* pModule, const BYTE* pb, DWORD cb, BOOL fRead);


// The block-entry handlers of module mod, as its message table names them.
template <KLineModule& mod>
struct MiralBlockEntries {
    static int OnRxRead(const BYTE* pb, DWORD cb) { return MiralEnterBlock(&mod, pb, cb, TRUE); }
    static int OnRxWrite(const BYTE* pb, DWORD cb) { return MiralEnterBlock(&mod, pb, cb, FALSE); }
};

// OnRx_82 (stop communication): MRX_OK for the positive answer C2, else
// MRX_AGAIN.
int MiralStopAnswer(const BYTE* pb, DWORD cb);

// The CO2 slots the Miral modules share. pfnCO2GetValues: the range, and
// the value of dwRow (an unsigned byte) while it is available, else
// bDefault. User-interface thread.
void MiralCO2Values(BYTE bMin, BYTE bMax, DWORD dwRow, BYTE bDefault, BYTE* pbMin, BYTE* pbMax, BYTE* pbValue);
// pfnCO2Query: -1 while the module exits or after a failed CO2 command
// (the frame's command-failed flag), else 1. Any thread.
int MiralCO2Query(const KLineModule* pModule);

// The fuel-prime byte of the Miral modules: seconds in units of 2 s, at
// most 255 (kept to 8 bits a prime of 512 s became 0 s). Any thread.
BYTE MiralPrimeUnits(DWORD dwSeconds);

// The rows of the identification answer (3C 00) of the Miral units.
struct MiralIdentRows {
    DWORD dwPumpInIdle;   // byte 10 bit 4
    DWORD dwFuelType;     // byte 10 low nibble, as its text
    DWORD dwHwVersion;    // bytes 13 and 14 as "%02X/%02X"
    DWORD dwSwVersion;    // bytes 15 and 16
    DWORD dwCustomerId;   // bytes 5 to 9 as ten hex digits
};
// Bytes of an identification answer (the handler has checked its length).
const DWORD kMiralIdentDataBytes = 15;
// Stores the identification answer pb into the rows. Schedule thread.
void MiralStoreIdentification(const BYTE* pb, const MiralIdentRows& rows);

// The fault memory the Miral units stream after one A1: a record per
// telegram (E1, code high, code low, 5 further bytes), each taken by a
// further wait, then the code FFFF. The module's side of it; constant.
struct MiralFaultStream {
    DWORD dwCountRow;          // the count of faults (every record counted)
    DWORD nSlots;              // records stored; the ones beyond are counted only
    DWORD dwRequestBit;        // A1 again after an answer that is none of this
    BYTE bNotReadyCode;        // 7F A1 code: the unit needs more time; 0: none
    // A record into slot iSlot (below nSlots).
    void (*pfnStore)(DWORD iSlot, const BYTE* pb, WORD wCode);
    // Every record, stored or not; null: nothing.
    void (*pfnEvery)(WORD wCode);
    // The end of the list with the count: the summary, the empty slots hidden.
    void (*pfnEnd)(BYTE bCount);
};
// The A1 handler's work: *piFault is the slot of the next record (the
// module's run variable); MRX_WAIT after a record, MRX_OK at the end,
// MRX_ABORT for an answer of another service (A1 requested again), or a
// wrong length (22003). Schedule thread.
int MiralFaultAnswer(KLineModule* pModule, const MiralFaultStream& stream, BYTE* piFault, const BYTE* pb, DWORD cb);

// The five parameter rows of a Miral unit's fault record (fault, code,
// counter, temperature, state) named idFault, in the fault list's slot by
// dwSlotFlags (0 for the first, ParfFaultSlot(n) for the others).
#define MIRAL_FAULT_RECORD_ROWS(idFault, dwSlotFlags)                                          \
    {PF_UINT32, 4, "", "", "", idFault, 0, PARF_FAULT_HEAD | (dwSlotFlags)},                   \
    {PF_STRING, 20, "", "", "", 11125, 0, PARF_FAULT_DETAIL | (dwSlotFlags)},                  \
    {PF_UINT32, 4, "", "", "", 11034, 0, PARF_FAULT_DETAIL | (dwSlotFlags)},                   \
    {PF_INT32, 4, "-40", "120", "1", 11035, 10006, PARF_FAULT_DETAIL | (dwSlotFlags)},         \
    {PF_STRING, 160, "", "", "", 11036, 0, PARF_FAULT_DETAIL | (dwSlotFlags)}
