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
#include "devices/kline/kline_frame.h"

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
