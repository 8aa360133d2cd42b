// The Miralpe module's answer handlers and request builders. Byte numbers
// count from the format byte: byte 3 is the answer's service identifier,
// the request's with 0x40 set, byte 4 the local identifier of service 21;
// n (the format byte's low seven bits) counts the bytes from the service
// on. The requests carry only their own bytes.
#include <cstring>
#include <cwchar>

#include "core/app.h"
#include "core/errors.h"
#include "core/kline_conv.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "devices/kline/kline_answers.h"
#include "devices/kline/miralpe.h"
#include "devices/kline/miralpe_handlers.h"
#include "resources/string_ids.h"

namespace {

// Checks the unit's answers for form and length before their bytes go into parameter rows, and
// fills the variable byte of some requests from MiralpeRun. The value answers share one path:
// DecodeValues finds the identifier in aValueRows, accepts the length once and hands every
// matching row to StoreValue. Some handlers steer what is sent next: a cleared or busy fault
// memory sets the request to read it, and a component switched off can set the request for the
// pending one. An accepted answer gives MRX_OK, a refused one MRX_ABORT.
const BYTE kStartAnswer = 0xC1;
// C1 and the two key bytes D0 8F.
const DWORD kStartDataBytes = 3;
const WORD kMiralpeKeyword = 0xD08F;      // key bytes D0 8F, high byte first
const BYTE kBusy = 0x21;                  // 7F xx 21: busy, the value keeps its last state
const DWORD kBusyCodeOffset = kKLineDataOffset + 2;
const BYTE kPending = 0x78;               // 7F 14 78: received, the answer follows
const BYTE kClearService = 0x14;
const BYTE kClearAnswer = 0x54;
const BYTE kFaultAnswer = 0x57;
const DWORD kFaultHeadData = 2;           // 57 count
const DWORD kFaultRecordData = 5;         // c1 c2 t u f
const DWORD kFirstRecord = 5;
const BYTE kCO2Answer = 0x7B;
const DWORD kCO2Data = 2;
const DWORD kComponentData = 3;
const DWORD kValueData = 3;               // 61 lid value
const DWORD kIdentShortData = 24, kIdentOddData = 25, kIdentLongData = 26;
const DWORD kStateNameChars = 10;         // at most, of each short name in a fault's state
const double kVoltsPerMillivolt = 0.001;

KLineModule& M()
{
    return Miralpe;
}

// Keeps what must outlast one telegram: the values the builders put into requests, and the last
// operating state reported.
MiralpeRunState& Run()
{
    return MiralpeRun;
}

// How a 21 xx answer's value byte goes into its row.
enum ValueKind {
    VK_TEMPERATURE,   // ConvRawToTemperature, signed
    VK_VOLTS,         // ConvRawToMillivolts in volts
    VK_BYTE,          // as it stands
    VK_BIT,           // bMask of the byte, 0 or 1
    VK_HOURS,         // bytes 5 to 7: hours high, low, minutes as "%d:%02d"
    VK_WORD,          // bytes 5 and 6, high first
};

// Several rows may share an identifier, one for each bit of its byte. They must then agree in
// answer length, because DecodeValues takes the length from the first of them. bMask is read for
// VK_BIT alone.
struct ValueRow {
    BYTE bLid;
    ValueKind kind;
    BYTE bMask;
    DWORD dwRow;
};

const ValueRow aValueRows[] = {
    {0xC0, VK_TEMPERATURE, 0, MPROW_TEMPERATURE},
    {0xC1, VK_VOLTS, 0, MPROW_SUPPLY_VOLTAGE},
    {0xC2, VK_VOLTS, 0, MPROW_MIN_VOLTAGE},
    {0xC3, VK_BYTE, 0, MPROW_CO2},
    {0xC4, VK_BYTE, 0, MPROW_FAN_POWER},
    {0xC5, VK_BYTE, 0, MPROW_FUEL_PUMP_POWER},
    {0xC6, VK_BYTE, 0, MPROW_GLOW_PLUG_POWER},
    {0xC7, VK_BIT, 0x01, MPROW_MAIN_SWITCH},
    {0xC7, VK_BIT, 0x02, MPROW_HEATER_REQUEST},
    {0xC7, VK_BIT, 0x04, MPROW_SUMMER},
    {0xC8, VK_BIT, 0x01, MPROW_FAN},
    {0xC8, VK_BIT, 0x02, MPROW_GLOW_PLUG},
    {0xC8, VK_BIT, 0x04, MPROW_CIRCULATING_PUMP},
    {0xC8, VK_BIT, 0x08, MPROW_FUEL_PUMP},
    {0xC8, VK_BIT, 0x10, MPROW_VEHICLE_FAN},
    {0xC9, VK_BIT, 0x20, MPROW_FLAME},
    {0xCC, VK_HOURS, 0, MPROW_OPERATING_HOURS},
    {0xCD, VK_HOURS, 0, MPROW_WORKING_HOURS},
    {0xCE, VK_WORD, 0, MPROW_START_COUNT},
};

// The answer's length by kind: one value byte, three of a time, two of a count.
DWORD DataCount(ValueKind kind)
{
    // Both counts include the service and the identifier: 2 + 3 bytes for a time, 2 + 2 for a
    // count.
    const DWORD kHoursData = 5, kWordData = 4;
    if (kind == VK_HOURS) return kHoursData;
    if (kind == VK_WORD) return kWordData;
    return kValueData;
}

// Reads up to byte 7 without looking at a length, so call it only after the length for r.kind has
// been accepted.
void StoreValue(const ValueRow& r, const BYTE* pb)
{
    const BYTE b = pb[5];
    switch (r.kind) {
    case VK_TEMPERATURE: {
        const LONG l = ConvRawToTemperature(b);
        SetParValue(r.dwRow, PVK_SDWORD, sizeof(l), &l);
        break;
    }
    case VK_VOLTS: {
        // The row is in volts: 12000 mV becomes 12.0.
        const double d = ConvRawToMillivolts(b) * kVoltsPerMillivolt;
        SetParValue(r.dwRow, PVK_DOUBLE, sizeof(d), &d);
        break;
    }
    case VK_BYTE: KLineSetByte(r.dwRow, b); break;
    // Reduces the masked bit to 0 or 1 whatever its position: for C7 with value 05 the main switch
    // gets 1, the heater request 0 and summer 1.
    case VK_BIT: KLineSetByte(r.dwRow, (b & r.bMask) ? 1 : 0); break;
    case VK_HOURS: {
        wchar_t sz[kKLineTextChars];
        // Bytes 01 2C 05 give 300 hours and 5 minutes, shown as "300:05".
        swprintf(sz, kKLineTextChars, L"%d:%02d", KLineWordHighFirst(pb, 5), pb[7]);
        SetParText(r.dwRow, sz);
        break;
    }
    case VK_WORD: {
        const DWORD dw = KLineWordHighFirst(pb, 5);
        SetParValue(r.dwRow, PVK_DWORD, sizeof(dw), &dw);
        break;
    }
    }
}

bool IsBusy(const BYTE* pb, DWORD cb)
{
    // The length test comes first, so a telegram too short to hold the code at byte 5 is not busy
    // and its bytes are not read.
    return cb > kBusyCodeOffset && pb[kKLineDataOffset] == kKLineNegativeService && pb[kBusyCodeOffset] == kBusy;
}

// A 21 answer into the rows of its identifier. fBusyKeeps: a busy answer
// is taken silently and changes nothing.
int DecodeValues(BYTE bLid, bool fBusyKeeps, const BYTE* pb, DWORD cb)
{
    // Must precede KLineAccept, which is given the identifier and length of a positive answer, and
    // a busy telegram has neither.
    if (fBusyKeeps && IsBusy(pb, cb)) return MRX_OK;
    const ValueRow* pFirst = nullptr;
    for (const ValueRow& r : aValueRows)
        if (r.bLid == bLid && !pFirst) pFirst = &r;
    // An identifier without a row is refused here too, before pFirst is used. Nothing has been
    // stored by then, so a refused answer leaves all its rows as they were.
    if (!pFirst || !KLineAccept(&M(), pb, cb, {bLid}, DataCount(pFirst->kind))) return MRX_ABORT;
    for (const ValueRow& r : aValueRows)
        if (r.bLid == bLid) StoreValue(r, pb);
    return MRX_OK;
}

// Upper-case hexadecimal of cb bytes onto psz.
void AppendHex(wchar_t* psz, DWORD cch, const BYTE* pb, DWORD cb)
{
    for (DWORD i = 0; i < cb; i++) {
        // The end is sought anew for each byte, so psz must already hold a terminated string, if
        // only an empty one. Two digits per byte keep leading zeros: 0A FF appends "0AFF".
        const size_t n = wcslen(psz);
        swprintf(psz + n, cch - n, L"%02X", pb[i]);
    }
}

void AppendText(wchar_t* psz, DWORD cch, const wchar_t* pszMore)
{
    const size_t n = wcslen(psz);
    // The text goes in as an argument, not as the format, so a percent sign in a name is copied as
    // it stands.
    swprintf(psz + n, cch - n, L"%ls", pszMore);
}

DWORD FaultRow(DWORD iRecord, DWORD iPart)
{
    // Records lie one after another with their parts in the same order. With the first at row 24
    // and five rows each, part 4 of record 1 is row 24 + 5 + 4 = 33.
    return MPROW_FAULT_FIRST + iRecord * kMiralpeFaultRecordRows + iPart;
}

// Shows or hides all rows of one record together, so that no part of an absent fault stays
// visible.
void SetRecordAvail(DWORD iRecord, int iAvail)
{
    for (DWORD k = 0; k < kMiralpeFaultRecordRows; k++) SetParAvailChanged(FaultRow(iRecord, k), iAvail);
}

// The outputs a fault record names, by bit: the short names of their rows.
const DWORD aFaultStateRows[] = {
    MPROW_FAN, MPROW_GLOW_PLUG, MPROW_CIRCULATING_PUMP, MPROW_FUEL_PUMP, MPROW_VEHICLE_FAN, MPROW_FLAME,
};

void SetFaultState(DWORD dwRow, BYTE bFlags)
{
    // Six names of ten characters with five slashes need 65 characters and the terminator.
    wchar_t sz[kKLineSummaryChars] = {};
    for (DWORD i = 0; i < sizeof(aFaultStateRows) / sizeof(aFaultStateRows[0]); i++) {
        // Flags 05 give the fan's and the circulating pump's names with a slash between. Bits 6
        // and 7 have no row and are ignored, and flags 00 leave an empty text.
        if (!(bFlags & (1u << i))) continue;
        wchar_t szName[kStateNameChars + 1] = {};
        GetParName(aFaultStateRows[i], szName, kStateNameChars + 1, TRUE);
        if (sz[0]) AppendText(sz, kKLineSummaryChars, L"/");
        AppendText(sz, kKLineSummaryChars, szName);
    }
    SetParText(dwRow, sz);
}

void StoreFaultRecord(DWORD r, const BYTE* pbRecord)
{
    // Availability is set only on the change from hidden to shown, not on every poll of the fault
    // memory.
    if (!GetParAvail(FaultRow(r, MPFP_FAULT))) SetRecordAvail(r, 1);
    const WORD wCode = KLineWordHighFirst(pbRecord, 0);
    // The number comes from the low 12 bits, while the text below keeps all 16: code 1002 gives
    // fault number 2 and the text "1002".
    KLineSetByte(FaultRow(r, MPFP_FAULT), MiralpeFaultNumber(wCode));
    const LONG lTemperature = ConvRawToTemperature(pbRecord[2]);
    SetParValue(FaultRow(r, MPFP_TEMPERATURE), PVK_SDWORD, sizeof(lTemperature), &lTemperature);
    const double dVolts = ConvRawToMillivolts(pbRecord[3]) * kVoltsPerMillivolt;
    SetParValue(FaultRow(r, MPFP_VOLTAGE), PVK_DOUBLE, sizeof(dVolts), &dVolts);
    wchar_t sz[kKLineTextChars];
    swprintf(sz, kKLineTextChars, L"%04X", wCode);
    SetParText(FaultRow(r, MPFP_CODE), sz);
    SetFaultState(FaultRow(r, MPFP_STATE), pbRecord[4]);
}

// 30 cc 11 and 30 cc 00: the service and n.
bool AcceptComponentAnswer(const BYTE* pb, DWORD cb)
{
    // The empty list means that no identifier is handed over for checking, so the component code
    // in the answer is not compared with the one sent.
    return KLineAccept(&M(), pb, cb, {}, kComponentData) != FALSE;
}

}  // namespace

namespace miralpe {

int OnRx_81(const BYTE* pb, DWORD cb)
{
    if (!KLineCheckStartAnswer(&M(), pb, cb, kStartAnswer, kStartDataBytes, kMiralpeKeyword, KKO_HIGH_FIRST))
        return MRX_ABORT;
    M().fConnected = TRUE;
    // Hides the records of an earlier connection until a fault memory answer fills them again.
    for (DWORD r = 0; r < kMiralpeFaultRecords; r++) SetRecordAvail(r, 0);
    return MRX_OK;
}

int OnRx_21_80(const BYTE* pb, DWORD cb)
{
    // Checks the range 24 to 26 first. The length between the two layouts passes it and is refused
    // separately below.
    if (!KLineAccept(&M(), pb, cb, {0x80}, kIdentShortData, kIdentLongData)) return MRX_ABORT;
    const int n = KLineDataCount(pb, cb);
    if (n == static_cast<int>(kIdentOddData)) {
        KLineRefuse(&M(), IDS_INVALID_LENGTH);
        return MRX_ABORT;
    }
    wchar_t sz[kKLineTextChars] = {};
    // Five bytes on each side of the slash make ten digits each. Bytes 10 and 11 lie between the
    // two groups and are not shown.
    AppendHex(sz, kKLineTextChars, pb + 5, 5);
    AppendText(sz, kKLineTextChars, L"/");
    AppendHex(sz, kKLineTextChars, pb + 12, 5);
    SetParText(MPROW_DRAWING_NUMBER, sz);
    sz[0] = 0;
    AppendHex(sz, kKLineTextChars, pb + 17, 2);
    AppendText(sz, kKLineTextChars, L"/");
    AppendHex(sz, kKLineTextChars, pb + 19, 2);
    SetParText(MPROW_SW_VERSION, sz);
    sz[0] = 0;
    const bool fLong = n == static_cast<int>(kIdentLongData);
    // The long form has one more digit byte, which moves the character from byte 26 to byte 27,
    // and a further byte 28 after it. Short 12 34 56 41 reads "123456A", long 12 34 56 78 41 09
    // reads "12345678A09".
    const DWORD cbDigits = fLong ? 4 : 3;
    AppendHex(sz, kKLineTextChars, pb + 23, cbDigits);
    const wchar_t szChar[2] = {static_cast<wchar_t>(pb[23 + cbDigits]), 0};
    AppendText(sz, kKLineTextChars, szChar);
    if (fLong) AppendHex(sz, kKLineTextChars, pb + 28, 1);
    SetParText(MPROW_NORVANE_NUMBER, sz);
    return MRX_OK;
}

int OnRx_21_C0(const BYTE* pb, DWORD cb) { return DecodeValues(0xC0, true, pb, cb); }
int OnRx_21_C1(const BYTE* pb, DWORD cb) { return DecodeValues(0xC1, true, pb, cb); }
// Unlike the other values, a busy answer is not taken silently here but goes on to KLineAccept.
// The message table asks for this one in the MSG_INIT class.
int OnRx_21_C2(const BYTE* pb, DWORD cb) { return DecodeValues(0xC2, false, pb, cb); }
int OnRx_21_C3(const BYTE* pb, DWORD cb) { return DecodeValues(0xC3, true, pb, cb); }
int OnRx_21_C4(const BYTE* pb, DWORD cb) { return DecodeValues(0xC4, true, pb, cb); }
int OnRx_21_C5(const BYTE* pb, DWORD cb) { return DecodeValues(0xC5, true, pb, cb); }
int OnRx_21_C6(const BYTE* pb, DWORD cb) { return DecodeValues(0xC6, true, pb, cb); }
int OnRx_21_C7(const BYTE* pb, DWORD cb) { return DecodeValues(0xC7, true, pb, cb); }
int OnRx_21_C8(const BYTE* pb, DWORD cb) { return DecodeValues(0xC8, true, pb, cb); }
int OnRx_21_C9(const BYTE* pb, DWORD cb) { return DecodeValues(0xC9, true, pb, cb); }
int OnRx_21_CC(const BYTE* pb, DWORD cb) { return DecodeValues(0xCC, true, pb, cb); }
int OnRx_21_CD(const BYTE* pb, DWORD cb) { return DecodeValues(0xCD, true, pb, cb); }
int OnRx_21_CE(const BYTE* pb, DWORD cb) { return DecodeValues(0xCE, true, pb, cb); }

int OnRx_21_A0(const BYTE* pb, DWORD cb)
{
    // A busy unit leaves both the row and bLastState alone, so the next real answer is still
    // compared with the last state reported.
    if (IsBusy(pb, cb)) return MRX_OK;
    if (!KLineAccept(&M(), pb, cb, {0xA0}, kValueData)) return MRX_ABORT;
    KLineReportState(MPROW_OPERATING_STATE, pMiralpeStates, &Run().bLastState, pb[5]);
    return MRX_OK;
}

int OnRx_14_FF(const BYTE* pb, DWORD cb)
{
    // Pending is not a result: MRX_WAIT keeps the exchange open for the final answer. It must be
    // tested before the refusal below, which would take it for an invalid response.
    if (KLineIsNegativeAnswer(pb, cb, kClearService, kPending)) return MRX_WAIT;
    if (cb > kKLineDataOffset && pb[kKLineDataOffset] == kClearAnswer) {
        // The rows are not emptied here. The fault memory is read again, and that answer shows
        // what is really left.
        KLineSetRequest(&M(), MPQ_FAULT_MEMORY);
        return MRX_OK;
    }
    KLineRefuse(&M(), IDS_INVALID_RESPONSE);
    return MRX_ABORT;
}

int OnRx_17_FF(const BYTE* pb, DWORD cb)
{
    if (IsBusy(pb, cb)) {
        // Asks again instead of waiting for the next slow turn, and leaves the records shown as
        // they are.
        KLineSetRequest(&M(), MPQ_FAULT_MEMORY);
        return MRX_OK;
    }
    if (!KLineAcceptService(&M(), pb, cb)) return MRX_ABORT;
    const int n = KLineDataCount(pb, cb);
    // The count is read only if the telegram reaches byte 4. Otherwise it is 0, and the length
    // test below decides.
    const BYTE bCount = cb > kKLineDataOffset + 1 ? pb[kKLineDataOffset + 1] : 0;
    // The length must fit the count exactly, which keeps the record loop inside the telegram.
    // Three faults need n = 5 * 3 + 2 = 17, with records at bytes 5, 10 and 15. An empty memory
    // has n = 2.
    if (n < static_cast<int>(kFaultHeadData) || n != static_cast<int>(kFaultRecordData * bCount + kFaultHeadData)) {
        KLineRefuse(&M(), IDS_INVALID_LENGTH);
        return MRX_ABORT;
    }
    BYTE bFilled = 0;
    for (DWORD r = 0; r < kMiralpeFaultRecords; r++) {
        // Faults beyond the rows available are dropped, and bFilled counts the stored ones rather
        // than the unit's count.
        if (r < bCount) {
            StoreFaultRecord(r, pb + kFirstRecord + kFaultRecordData * r);
            bFilled++;
        } else {
            SetRecordAvail(r, 0);
        }
    }
    BYTE bShown = 0;
    GetParValue(MPROW_FAULT_COUNT, PVK_BYTE, sizeof(bShown), &bShown);
    // The count and the summary are written only when the number changes, while the records above
    // are refreshed by every answer.
    if (bShown != bFilled) {
        KLineSetByte(MPROW_FAULT_COUNT, bFilled);
        KLineFaultSummary(MPROW_DEVICE_STATE, bFilled);
    }
    return MRX_OK;
}

DWORD OnTx_3B_C3(BYTE* pbMsg, DWORD cbMsg)
{
    // The last byte of 3B C3 00 00. Requests have no header here, so index 3 is the fourth byte
    // sent.
    pbMsg[3] = Run().bCO2Value;
    return cbMsg;
}

int OnRx_3B_C3(const BYTE* pb, DWORD cb)
{
    if (!KLineAcceptService(&M(), pb, cb)) return MRX_ABORT;
    if (KLineDataCount(pb, cb) != static_cast<int>(kCO2Data)) {
        // The command is ended on this path as well, with TRUE where a good answer passes FALSE.
        KLineEndCommand(&M(), TRUE);
        KLineRefuse(&M(), IDS_INVALID_LENGTH);
        return MRX_ABORT;
    }
    KLineEndCommand(&M(), FALSE);
    return MRX_OK;
}

DWORD OnTx_30_00_11(BYTE* pbMsg, DWORD cbMsg)
{
    // Puts the component's code into the middle byte of 30 00 11. bCompRunning stays set, since
    // the answer has yet to come.
    pbMsg[1] = Run().bCompRunning;
    return cbMsg;
}

// The running component is off: the pending one goes on next.
int OnRx_30_00_11(const BYTE* pb, DWORD cb)
{
    if (!AcceptComponentAnswer(pb, cb)) return MRX_ABORT;
    // Switching over takes two exchanges: with 81 running and 84 pending, 30 81 11 goes out first
    // and 30 84 00 only after its answer. A pending code of 0 ends the sequence with everything
    // off.
    if (Run().bCompPending) KLineSetRequest(&M(), MPQ_COMPONENT_ON);
    return MRX_OK;
}

DWORD OnTx_30_00_00(BYTE* pbMsg, DWORD cbMsg)
{
    // The pending code becomes the running one when the request is built, before the unit has
    // answered, so a later off request names this component. It must come before the next line,
    // which sends bCompRunning.
    Run().bCompRunning = Run().bCompPending;
    pbMsg[1] = Run().bCompRunning;
    return cbMsg;
}

int OnRx_30_00_00(const BYTE* pb, DWORD cb)
{
    return AcceptComponentAnswer(pb, cb) ? MRX_OK : MRX_ABORT;
}

DWORD OnTx_31_A1(BYTE* pbMsg, DWORD cbMsg)
{
    pbMsg[3] = Run().bPrimeTime;
    return cbMsg;
}

int OnRx_31_A1(const BYTE* pb, DWORD cb)
{
    const BYTE abPrimeAnswer[] = {0x71, 0xA1, 0x00};
    // All three bytes must match, the closing 00 included, and the length test keeps memcmp within
    // the telegram.
    if (cb >= kKLineDataOffset + sizeof(abPrimeAnswer) && memcmp(pb + kKLineDataOffset, abPrimeAnswer, sizeof(abPrimeAnswer)) == 0)
        return MRX_OK;
    // The general message appears only if the answer was not already reported as a negative
    // response.
    if (!fShowNegativeResponse(&M())) fShowError(hwndFrame, IDS_INVALID_RESPONSE);
    return MRX_ABORT;
}

}  // namespace miralpe
