// Status and identification answer handlers of the N-Bus module. Each takes
// the answer as NBusOnRxFunc does (nbus_module.h) and returns an NRX_*
// result; all run in the module's schedule thread.
#pragma once
#include "devices/nbus/nbus_module.h"
#include "resources/string_ids.h"

const DWORD kNBusAnswerBit = 0x80;       // answer command = request command | this
const DWORD kNBusShortTextChars = 64;    // room for one formatted value text

// Status pages.
int OnRx_50_02(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_50_03(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_50_04(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_50_05(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_50_06(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_50_07(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_50_0A(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_50_0B(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_50_0C(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_50_0F(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_50_11(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_50_12(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_50_13(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_50_14(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_50_16(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_50_17(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_50_18(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_50_19(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_60_98(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_60_99(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_60_A0(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_60_A1(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_32_03(const BYTE* pbAnswer, DWORD cbAnswer);

// Identification pages.
int OnRx_51_0A(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_51_0B(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_51_0C(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_51_01(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_51_02(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_51_03(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_51_04(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_51_05(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_51_06(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_51_07(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_51_09(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_51_0D(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_53_02(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_51_31(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_51_30(const BYTE* pbAnswer, DWORD cbAnswer);

// True when bId is among the data bytes of the answer from byte 2 on; the
// unit lists its identifiers ascending, so the search stops at a greater one.
BOOL fIdInAnswerList(const BYTE* pbAnswer, DWORD cbAnswer, BYTE bId);

// The version byte the adapter is told in normal telegram mode: the version
// itself, or 0x32 from 4.1 when the unit refused EEPROM access over 0x48.
BYTE NBusAdapterVersionByte(BYTE bVersion, BOOL f48Supported);

// Text ids of the fuel-type byte (low nibble) and the bus-status value; the
// ventilation shortening-factor text of a byte.
UINT NBusFuelTypeTextId(BYTE bFuelType);
UINT NBusBusStatusTextId(BYTE bStatus);
const wchar_t* NBusShorteningFactorText(BYTE bFactor);

// Row 156: fault count text and the set flag texts.
void UpdateDeviceStateText();
// The operating-state flags of a state code and number, and the state
// logging from the last code and number to these (which become the last).
void NBusSetStateFlags(BYTE bCode, BYTE bNumber);
void NBusLogStateChange(const StateTextEntry* pTable, BYTE bCode, BYTE bNumber);

// Fault memory (nbus_faults.cpp).
int OnRx_56_01(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_56_02(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_56_20(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_50_01(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_56_03(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_52(const BYTE* pbAnswer, DWORD cbAnswer);
// Whether the fault list view is open, as the detail chain asks it: the
// view's own IsErrorViewOpen unless a test has put a probe in its place
// (null restores the view's). Any thread.
BOOL NBusErrorViewOpen();
void NBusSetErrorViewProbe(BOOL (*pfnProbe)());

// Status identifiers and history (nbus_status_ids.cpp).
int OnRx_50_31(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_50_30(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_50_20(const BYTE* pbAnswer, DWORD cbAnswer);
// The status identifiers queried by default get valid word 1, the others 0
// (the start of a diagnosis, before the user's selection is loaded).
void NBusApplyDefaultIdentifiers();
// Test seam: the answer budget of the identifier-list requests in bytes in
// place of the line's; 0 restores it. Set it while the module is stopped.
void NBusSetAnswerBudgetForTest(DWORD cbBudget);
// The environment of a fault (56 20) in the status identifiers' terms:
// the rows identifier bId contributes (0x0A: one per output the capability
// bytes offer, in their order; several-row identifiers all their rows),
// at most nMax into pdwRows; returns their number.
const DWORD kNBusEnvRowsMax = 9;
DWORD NBusEnvRows(BYTE bId, DWORD* pdwRows, DWORD nMax);
// Stores the value bytes pbValue of identifier bId (the caller has checked
// that all its bytes were received) into columns iColumn on of row dwRow's
// sub-table, one per row NBusEnvRows gives; returns the next column.
DWORD NBusStoreEnvValues(BYTE bId, const BYTE* pbValue, DWORD dwRow, DWORD iColumn);
// Shared decoders of the family's answers: a row that is not available
// stays so, and the unit's markers for a value it does not have (0xFFFF,
// 0xFF) make the row unavailable.
void SetParHoursMinutes(DWORD dwRow, WORD wHours, BYTE bMinutes);
void SetParWord(DWORD dwRow, WORD wValue);
void SetParByte(DWORD dwRow, BYTE bValue);
// The heating energy in percent: half the byte; 254 and 255 (not measured)
// make the row unavailable. Stored whether the row is available or not.
void SetParHeatingPercent(DWORD dwRow, BYTE bValue);
// The heating duration limitation of 50 04 in minutes: steps of 10 below
// 25 steps, else 255 (no limit).
void SetParHeatingLimit(DWORD dwRow, BYTE bSteps);

// ---- Decoder helpers shared by the answer handlers ----------------------------

// The telegram's length byte L of an answer of cbAnswer bytes.
inline DWORD NBusAnswerL(DWORD cbAnswer) { return cbAnswer + 1; }
// True when answer byte iByte (counted from the command byte) was received.
inline BOOL NBusHasByte(DWORD cbAnswer, DWORD iByte) { return iByte < cbAnswer; }
// True when byte 0 is the answer to request command bRequest.
inline BOOL NBusIsAnswer(const BYTE* pbAnswer, DWORD cbAnswer, BYTE bRequest)
{
    return pbAnswer && cbAnswer >= 1 && pbAnswer[0] == static_cast<BYTE>(bRequest | kNBusAnswerBit);
}
// Big-endian 16-bit value of bytes k, k+1; the caller has checked the length.
inline WORD NBusWord(const BYTE* pb, DWORD k) { return static_cast<WORD>((pb[k] << 8) | pb[k + 1]); }
inline SHORT NBusSWord(const BYTE* pb, DWORD k) { return static_cast<SHORT>(NBusWord(pb, k)); }
// Bit b of capability byte n.
inline BOOL NBusCap(DWORD n, DWORD b) { return (NBus.run.abNBusCapability[n] >> b) & 1; }

// Check 1 (22019) and check 2 (22003): each shows its message and returns
// NRX_LINK_ERROR. NBusStandardChecks returns NRX_OK when both pass.
int NBusNotAnAnswer();
int NBusWrongLength();
int NBusStandardChecks(const BYTE* pbAnswer, DWORD cbAnswer, BYTE bRequest, BOOL fLengthOk);

// Row stores (SetParValue with the kind the name gives; texts are wide).
void NBusSetBit(DWORD dwRow, BYTE bValue, DWORD iBit);
void NBusSetDword(DWORD dwRow, DWORD dwValue);
void NBusSetSWord(DWORD dwRow, int iValue);
void NBusSetDouble(DWORD dwRow, double dValue);
void NBusSetText(DWORD dwRow, const wchar_t* pszText);
void NBusSetTextId(DWORD dwRow, UINT idText);  // the whole string-table text
void NBusSetNumberText(DWORD dwRow, DWORD dwValue);  // "%d"
void NBusHide(DWORD dwRow);
void NBusHideRange(DWORD dwFirst, DWORD dwLast);  // both inclusive
