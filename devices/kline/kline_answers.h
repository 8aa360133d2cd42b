// What every K-Line module's answer handlers need: the ISO answer checks
// (service byte, identifier bytes, length) in the family's order with the
// message of the first that fails, the answer's words, and the row writers
// (a byte, a state text, the fault summary and count, a component name;
// the text and availability writers are the parameter base's, in
// core/parvalues.h). One implementation for all the modules on the frame; a
// module's handlers keep only what is its own.
//
// Byte numbers count from the format byte: byte 3 is the answer's service
// identifier (the request's with 0x40 set). Schedule thread, inside a
// handler, unless stated.
#pragma once
#include <windows.h>

#include <initializer_list>

#include "core/device_types.h"
#include "core/parvalues.h"
#include "core/protocol.h"
#include "devices/kline/kline_frame.h"

const BYTE kKLineAnswerFlag = 0x40;       // answer service = request service + 0x40
const BYTE kKLineNegativeService = 0x7F;  // a negative answer: 7F, the request's service, the code
const DWORD kKLineTextChars = 80;         // room for one text value
const DWORD kKLineSummaryChars = 160;     // the fault summary

// The failure message of a handler: fShowError with idText, silent while the
// module probes (the automatic search shows no boxes).
void KLineRefuse(const KLineModule* pModule, UINT idText);

// The service byte of the request the answer belongs to; 0 before any.
BYTE KLineRequestService(const KLineModule* pModule);
// The answer's service byte is the request's with 0x40 set.
BOOL KLineServiceOk(const KLineModule* pModule, const BYTE* pb, DWORD cb);
// The data count of the format byte, when the answer is whole (its length
// is that count plus header and check byte); else -1.
int KLineDataCount(const BYTE* pb, DWORD cb);

// Whether the answer is the negative answer 7F bService bCode.
BOOL KLineIsNegativeAnswer(const BYTE* pb, DWORD cb, BYTE bService, BYTE bCode);

// The checks in the family's order: the service byte, then the identifier
// bytes from byte 4 on, then the data count (nMinData to nMaxData). The
// first that fails is shown (22019 or 22003, silent while probing) and the
// result is FALSE.
BOOL KLineAccept(const KLineModule* pModule, const BYTE* pb, DWORD cb, std::initializer_list<BYTE> subBytes,
                 DWORD nMinData, DWORD nMaxData);
inline BOOL KLineAccept(const KLineModule* pModule, const BYTE* pb, DWORD cb, std::initializer_list<BYTE> subBytes,
                        DWORD nData)
{
    return KLineAccept(pModule, pb, cb, subBytes, nData, nData);
}
// The service check alone (shown as KLineAccept shows it).
BOOL KLineAcceptService(const KLineModule* pModule, const BYTE* pb, DWORD cb);

// The order of the key bytes in the start-communication answer (bytes 4 and 5).
enum KLineKeyOrder { KKO_LOW_FIRST, KKO_HIGH_FIRST };

// The start-communication answer: its service byte bService and nData data
// bytes, then the key bytes (wKeyword becomes them). A wrong service or
// length sets fProbeBad while probing, else shows 22019 or 22003; wrong key
// bytes set fProbeBad while probing, else set fConnected (the unit did
// answer) and show 22027. FALSE then (the handler aborts). TRUE for the
// right key bytes, with fProbeOk set when fVerdict (a module that knows its
// unit only by a later answer passes FALSE); whether they connect is the
// module's.
BOOL KLineCheckStartAnswer(KLineModule* pModule, const BYTE* pb, DWORD cb, BYTE bService, DWORD nData, WORD wKey,
                           KLineKeyOrder order, BOOL fVerdict = TRUE);

// Words of an answer: low byte at iLow, or high byte at iHigh first.
WORD KLineWordLowFirst(const BYTE* pb, DWORD iLow);
WORD KLineWordHighFirst(const BYTE* pb, DWORD iHigh);

// ---- row writers (parameter base) ---------------------------------------------

void KLineSetByte(DWORD dwRow, BYTE b);
// The state text of bCode (number 0) from the module's table.
void KLineSetStateText(DWORD dwRow, const StateTextEntry* pTable, BYTE bCode);
// An operating state reported: its text into the row, and the transition
// from *pbLast logged (nothing for the same code); the first report since
// the start (*pbLast kKLineNoState) restarts the state clock instead.
// *pbLast becomes bCode.
const BYTE kKLineNoState = 0xFF;
void KLineReportState(DWORD dwRow, const StateTextEntry* pTable, BYTE* pbLast, BYTE bCode);
// A value into the row as it is: a double, a signed or an unsigned 32-bit
// value.
void KLineSetDouble(DWORD dwRow, double d);
void KLineSetSigned(DWORD dwRow, LONG l);
void KLineSetDword(DWORD dwRow, DWORD dw);
// Two bytes as "%02X/%02X" (a code and its kind, a date, a version).
void KLineSetHexPair(DWORD dwRow, BYTE a, BYTE b);
// The output mask of a component test: component 1 bit 0 ... component 8
// bit 7; 0 for component 0 (all off) and beyond 8. Any thread.
BYTE KLineComponentMask(DWORD iComponent);
// "no fault" or "%d fault(s)" into the row; with idFlag (a flag the unit
// reports beside its faults) ", " and that text appended.
void KLineFaultSummary(DWORD dwRow, BYTE bCount, UINT idFlag = 0);
// The fault count row, written only when it changed.
void KLineStoreFaultCount(DWORD dwRow, BYTE bCount);
// Component iComponent of a test dialog named after the row (the part
// before the line break), with the unit text idUnit (0: none); nothing
// while the row is unavailable. User-interface thread.
void KLineFillComponent(ComponentTestInfo* pInfo, DWORD iComponent, DWORD dwRow, UINT idUnit, DWORD nDecimals);

// ---- EEPROM jobs ------------------------------------------------------------------

// The job's next cell flagged bFlag (from its first cell on) becomes the
// cell the answer belongs to (wCurCell) and the transfer dialog's address,
// and its low byte goes to *pbAddress; none left (or no job): the job ends
// done and the result is -1. The flag stays for the caller to clear.
int KLineAddressNextCell(KLineModule* pModule, BYTE bFlag, BYTE* pbAddress);
// A value read: value and saved value, valid, neither changed nor pending.
void KLineStoreCell(EepromCell* pCell, BYTE bValue);
