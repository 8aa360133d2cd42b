// The Miralbe module's answer handlers and request builders. Byte numbers
// count from the telegram's first byte (the unit's address 6B): byte 1 is
// the length byte L, byte 3 the status, the data follow. The requests carry
// only their own bytes.
#include <cwchar>

#include "core/app.h"
#include "core/errors.h"
#include "core/kline_conv.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "devices/kline/kline_answers.h"
#include "devices/kline/miralbe.h"
#include "devices/kline/miralbe_handlers.h"
#include "resources/string_ids.h"

namespace {

const BYTE kStatusPositive = 0xA0;
const BYTE kStatusNothing = 0xA2;         // nothing to report; a refused write
const BYTE kStatusCO2 = 0x93;
const BYTE kCO2Refused = 0xFF;            // byte 5 of the CO2 answer
const DWORD kCO2ResultByte = 5;

// The lengths here are values of the length byte L, which counts the destination and the XOR
// beside the data. The telegram has L + 2 bytes and its last data byte is byte L: with L = 16 it
// has 18 bytes, byte 16 ends the data and byte 17 is the XOR.
const BYTE kIdentLength = 16;
const BYTE kFuelLength = 6;
const BYTE kFaultEndLength = 4;
const BYTE kFaultRecordLength = 9;
const BYTE kClearedLength = 3;
const BYTE kOperatingLength = 12;
const BYTE kChunkOverhead = 3;            // L of a chunk: its cells + 3
const BYTE kWrittenLength = 4;            // one cell + 3

// Identification bytes.
const DWORD kCustomerFirst = 4;           // 4 to 7
const DWORD kDateWeek = 12;
const DWORD kDateYear = 13;
const DWORD kSwVersion = 15;

// Fuel type (byte 5 of 08).
const DWORD kFuelByte = 5;
const BYTE kFuelGasoline = 11;
const BYTE kFuelDiesel = 13;

// Fault record bytes.
const DWORD kFaultCodeByte = 5;
const DWORD kFaultKindByte = 6;
const DWORD kFaultCounterByte = 7;
const DWORD kFaultStateByte = 8;
const DWORD kFaultTemperatureByte = 9;
const BYTE kFaultIndexMax = 254;          // the request carries index + 1 in a byte

// Operating data bytes.
const DWORD kTemperatureByte = 4;
const DWORD kFlameDetectorByte = 5;
const DWORD kSupplyByte = 6;
const DWORD kStateByte = 7;
const DWORD kFanByte = 8;
const DWORD kGlowPlugByte = 9;
const DWORD kPumpByte = 10;
const DWORD kOutputsByte = 11;
const DWORD kInputsByte = 12;
const double kVoltsPerMillivolt = 0.001;
const double kOhmPerMilliohm = 0.001;

// Bits of the outputs byte (11) and of the inputs byte (12).
struct BitRow {
    DWORD dwRow;
    BYTE bBit;
};
const BitRow aOutputBits[] = {
    {MBROW_FAN, 0x01}, {MBROW_GLOW_PLUG, 0x02}, {MBROW_CIRCULATING_PUMP, 0x04},
    {MBROW_PUMP, 0x08}, {MBROW_VEHICLE_FAN, 0x10},
};
const BitRow aInputBits[] = {
    {MBROW_MAIN_SWITCH, 0x04}, {MBROW_SUPPLEMENTAL, 0x08}, {MBROW_FLAME, 0x20}, {MBROW_OVERHEAT, 0x40},
};

// Request bytes the builders fill.
const DWORD kRecordNumberByte = 1;        // 04 nn
const DWORD kCO2Byte = 2;                 // 92 04 vv
const DWORD kMaskByte = 1;                // 0C mm
// Request offsets count from the service byte, answer offsets from the telegram's first byte.
// MiralbeFrame puts the service at byte 3, so this address byte goes out as byte 6.
const DWORD kCellAddressByte = 3;         // 06 03 01 aa nn, 07 03 01 aa 01 dd
const DWORD kCellCountByte = 4;
const DWORD kCellValueByte = 5;
const BYTE kMaxChunkCells = 12;
const DWORD kWriteRequestBytes = 6;

KLineModule& M()
{
    return Miralbe;
}

MiralbeRunState& Run()
{
    return MiralbeRun;
}

// Record 2, part 4 gives 22 + 2 x 5 + 4 = 36, the last row before the adapter's serial number.
// iRecord must therefore stay below kMiralbeFaultRecords.
DWORD FaultRow(DWORD iRecord, DWORD iPart)
{
    return MBROW_FAULT_FIRST + iRecord * kMiralbeFaultRecordRows + iPart;
}

void SetRecordAvail(DWORD iRecord, int iAvail)
{
    for (DWORD k = 0; k < kMiralbeFaultRecordRows; k++) SetParAvailChanged(FaultRow(iRecord, k), iAvail);
}

bool IsWhole(const BYTE* pb, DWORD cb)
{
    // The first test makes sure that the length byte was received before it is read.
    return cb > kMiralbeStatusOffset && cb == static_cast<DWORD>(pb[kMiralbeLengthOffset]) + 2;
}

// The answer's status, then its length byte; the first that fails is shown
// (silent while probing).
bool Accept(const BYTE* pb, DWORD cb, BYTE bStatus, BYTE bLength)
{
    // The size is tested first, so the status byte is read only when it is there. An answer too
    // short for a status counts as a wrong length, not as a wrong status.
    if (cb <= kMiralbeStatusOffset || pb[kMiralbeStatusOffset] != bStatus) {
        KLineRefuse(&M(), cb <= kMiralbeStatusOffset ? IDS_INVALID_LENGTH : IDS_INVALID_RESPONSE);
        return false;
    }
    // Once this has passed, a handler may read up to byte bLength without a size check of its own.
    if (!IsWhole(pb, cb) || pb[kMiralbeLengthOffset] != bLength) {
        KLineRefuse(&M(), IDS_INVALID_LENGTH);
        return false;
    }
    return true;
}

int JobFailed()
{
    KLineEndJob(&M(), TRUE);
    return KRX_ABORT;
}

// "%d fault(s)" or "no fault", and the overheat flag's abbreviation.
void UpdateFaultSummaryMiralbe(BYTE bCount)
{
    KLineFaultSummary(MBROW_DEVICE_STATE, bCount);
    BYTE bOverheat = 0;
    GetParValue(MBROW_OVERHEAT, PVK_BYTE, sizeof(bOverheat), &bOverheat);
    if (!bOverheat) return;
    wchar_t sz[kKLineSummaryChars] = {};
    wchar_t szFlag[kKLineTextChars] = {};
    GetParValue(MBROW_DEVICE_STATE, PVK_TEXT, kKLineSummaryChars, sz);
    LoadStringW(hResInstance, IDS_FLAG_OVERHEAT, szFlag, kKLineTextChars);
    // wcsncat adds its terminator beyond the count, hence the - 1. The second call measures sz
    // again because the separator has made it longer.
    wcsncat(sz, L", ", kKLineSummaryChars - wcslen(sz) - 1);
    wcsncat(sz, szFlag, kKLineSummaryChars - wcslen(sz) - 1);
    SetParText(MBROW_DEVICE_STATE, sz);
}

// Closes the list with iFault as the number of records seen. With 1, records 1 and 2 are hidden;
// with 3 or more the loop does nothing. iFault is a reference to the run variable, so it may go
// back to 0 only after the count, the summary and the loop have used it.
int EndOfFaults()
{
    BYTE& iFault = Run().iFault;
    KLineStoreFaultCount(MBROW_FAULT_COUNT, iFault);
    UpdateFaultSummaryMiralbe(iFault);
    for (DWORD r = iFault; r < kMiralbeFaultRecords; r++) SetRecordAvail(r, 0);
    iFault = 0;
    return KRX_OK;
}

void StoreFaultRecord(DWORD r, const BYTE* pb)
{
    // A record hidden by OnRx_00 or EndOfFaults gets its five rows back before the values go in.
    if (!GetParAvail(FaultRow(r, MBFP_FAULT))) SetRecordAvail(r, 1);
    KLineSetByte(FaultRow(r, MBFP_FAULT), MapFaultCodeMiralbe(pb[kFaultCodeByte], pb[kFaultKindByte]));
    KLineSetByte(FaultRow(r, MBFP_COUNTER), pb[kFaultCounterByte]);
    KLineSetStateText(FaultRow(r, MBFP_STATE), aMiralStates, pb[kFaultStateByte]);
    KLineSetSigned(FaultRow(r, MBFP_TEMPERATURE), pb[kFaultTemperatureByte]);
    KLineSetHexPair(FaultRow(r, MBFP_CODE), pb[kFaultCodeByte], pb[kFaultKindByte]);
}

// The cell of the job at wCell, or null beyond it.
EepromCell* JobCell(DWORD dwCell)
{
    EepromJob* pJob = M().pJob;
    // wEnd is exclusive and pCells is indexed by the cell's own address, not by its distance from
    // wFirst. In a job of cells 1 to 255, cell 1 is pCells[1] and cell 256 gives null.
    return pJob && dwCell >= pJob->wFirst && dwCell < pJob->wEnd ? &pJob->pCells[dwCell] : nullptr;
}

}  // namespace

namespace miralbe {

int OnRx_00(const BYTE* pb, DWORD cb)
{
    if (!Accept(pb, cb, kStatusPositive, kIdentLength)) {
        // A refused identification during the probe is marked for the frame as well; outside the
        // probe the abort alone reports it.
        if (KLineProbing(&M())) M().fProbeBad = TRUE;
        return KRX_ABORT;
    }
    wchar_t sz[kKLineTextChars];
    const BYTE* pc = pb + kCustomerFirst;
    swprintf(sz, kKLineTextChars, L"%02X%02X%02X%02X", pc[0], pc[1], pc[2], pc[3]);
    SetParText(MBROW_CUSTOMER_ID, sz);
    KLineSetHexPair(MBROW_DATE, pb[kDateWeek], pb[kDateYear]);
    swprintf(sz, kKLineTextChars, L"%u", static_cast<unsigned>(pb[kSwVersion]));
    SetParText(MBROW_SW_VERSION, sz);
    // A new connection starts with an empty fault list: all three records are hidden and the next
    // request asks for the first one.
    for (DWORD r = 0; r < kMiralbeFaultRecords; r++) SetRecordAvail(r, 0);
    Run().iFault = 0;
    M().fConnected = TRUE;
    M().fProbeOk = TRUE;
    return KRX_OK;
}

int OnRx_08(const BYTE* pb, DWORD cb)
{
    if (!Accept(pb, cb, kStatusPositive, kFuelLength)) return KRX_ABORT;
    const BYTE bFuel = pb[kFuelByte];
    // A code other than the two known ones shows the invalid text, but the answer still counts as
    // done.
    SetParTextById(MBROW_FUEL_TYPE, bFuel == kFuelGasoline ? IDS_FUEL_GASOLINE
                                    : bFuel == kFuelDiesel ? IDS_FUEL_DIESEL
                                                           : IDS_VALUE_INVALID);
    return KRX_OK;
}

// iFault counts from 0, the unit's records from 1: the first request carries 1.
DWORD OnTx_04_00(BYTE* pbMsg, DWORD cbMsg)
{
    pbMsg[kRecordNumberByte] = static_cast<BYTE>(Run().iFault + 1);
    return cbMsg;
}

// Reads the fault list one record per answer. Each record raises iFault and requests the next one,
// until an answer with L = 4 ends the list in EndOfFaults.
int OnRx_04_00(const BYTE* pb, DWORD cb)
{
    BYTE& iFault = Run().iFault;
    if (cb > kMiralbeStatusOffset && pb[kMiralbeStatusOffset] == kStatusNothing) return KRX_OK;
    if (cb <= kMiralbeStatusOffset || pb[kMiralbeStatusOffset] != kStatusPositive) {
        KLineRefuse(&M(), cb <= kMiralbeStatusOffset ? IDS_INVALID_LENGTH : IDS_INVALID_RESPONSE);
        return KRX_ABORT;
    }
    // An incomplete telegram gets length 0, which matches neither the end nor a record and so ends
    // in the length error below.
    const BYTE bLength = IsWhole(pb, cb) ? pb[kMiralbeLengthOffset] : 0;
    if (bLength == kFaultEndLength) return EndOfFaults();
    if (bLength != kFaultRecordLength) {
        KLineRefuse(&M(), IDS_INVALID_LENGTH);
        iFault = 0;
        return KRX_ABORT;
    }
    // Three slots: a fourth record is counted, not stored (its rows would be
    // the adapter's serial number and beyond the table).
    if (iFault < kMiralbeFaultRecords) StoreFaultRecord(iFault, pb);
    // Counting goes on past the three slots: after five records iFault is 5, and EndOfFaults
    // reports 5 while the first three are shown.
    if (iFault < kFaultIndexMax) iFault++;
    KLineSetRequest(&M(), MBQ_FAULT_RECORD);
    return KRX_OK;
}

int OnRx_05(const BYTE* pb, DWORD cb)
{
    if (!Accept(pb, cb, kStatusPositive, kClearedLength)) return KRX_ABORT;
    // After clearing, the list is read again from record 1, so the rows show what the unit now
    // reports.
    Run().iFault = 0;
    KLineSetRequest(&M(), MBQ_FAULT_RECORD);
    return KRX_OK;
}

int OnRx_94_02(const BYTE*, DWORD)
{
    return KRX_OK;
}

int OnRx_0B(const BYTE* pb, DWORD cb)
{
    // Length 12 makes byte 12, the inputs, the last data byte, so every offset used below lies
    // inside the telegram.
    if (!Accept(pb, cb, kStatusPositive, kOperatingLength)) return KRX_ABORT;
    KLineSetSigned(MBROW_TEMPERATURE, pb[kTemperatureByte]);
    KLineSetDouble(MBROW_FLAME_DETECTOR, ConvRawToResistance(pb[kFlameDetectorByte]) * kOhmPerMilliohm);
    KLineSetDouble(MBROW_SUPPLY_VOLTAGE, ConvRawToMillivolts(pb[kSupplyByte]) * kVoltsPerMillivolt);
    // BeginComponentTestMiralbe compares bPrevState with the off states to decide whether a test
    // may begin.
    KLineReportState(MBROW_OPERATING_STATE, aMiralStates, &Run().bPrevState, pb[kStateByte]);
    // Rounded, not cut off: 127 is 49.8 percent and shows as 50.
    KLineSetDword(MBROW_FAN_POWER, MiralbeFanPercent(pb[kFanByte]));
    KLineSetByte(MBROW_GLOW_PLUG_POWER, pb[kGlowPlugByte]);
    KLineSetDouble(MBROW_PUMP_FREQUENCY, MiralbePumpHertz(pb[kPumpByte]));
    // Every row is written at each answer, clear bits as 0: 0x05 sets the fan and the circulating
    // pump and clears the other three.
    for (const BitRow& r : aOutputBits) KLineSetByte(r.dwRow, (pb[kOutputsByte] & r.bBit) ? 1 : 0);
    for (const BitRow& r : aInputBits) KLineSetByte(r.dwRow, (pb[kInputsByte] & r.bBit) ? 1 : 0);
    return KRX_OK;
}

// CO2SetValueMiralbe stores bCO2 before it runs the command, so the value is there when the
// request is built.
DWORD OnTx_92_04(BYTE* pbMsg, DWORD cbMsg)
{
    pbMsg[kCO2Byte] = Run().bCO2;
    return cbMsg;
}

int OnRx_92_04(const BYTE* pb, DWORD cb)
{
    // The size test comes first because bytes 3 and 5 are read after it.
    const bool fOk = cb > kCO2ResultByte && pb[kMiralbeStatusOffset] == kStatusCO2 && pb[kCO2ResultByte] != kCO2Refused;
    KLineEndCommand(&M(), fOk ? FALSE : TRUE);
    // A refused value fails only the waiting command; the message itself is done either way.
    return KRX_OK;
}

// 06 03 01 aa nn: the first read-pending cell and up to eleven pending
// cells right behind it.
DWORD OnTx_06_03(BYTE* pbMsg, DWORD cbMsg)
{
    const int iFirst = KLineAddressNextCell(&M(), CELL_READ, pbMsg + kCellAddressByte);
    if (iFirst < 0) return 0;
    BYTE cCells = 0;
    // The chunk ends at twelve cells, at the first cell not pending or at the job's end. With
    // cells 1 to 255 all pending, the first takes 1 to 12, and the 22nd and last takes 253 to 255.
    for (EepromCell* pCell = JobCell(static_cast<DWORD>(iFirst));
         pCell && cCells < kMaxChunkCells && (pCell->bFlags & CELL_READ);
         pCell = JobCell(static_cast<DWORD>(iFirst) + cCells)) {
        // The mark goes when the cell is requested, not when it arrives, so the next turn begins
        // behind this chunk. A bad answer does not restore it: OnRx_06_03 fails the whole job.
        pCell->bFlags = static_cast<BYTE>(pCell->bFlags & ~CELL_READ);
        cCells++;
    }
    Run().cChunk = cCells;
    pbMsg[kCellCountByte] = cCells;
    return cbMsg;
}

int OnRx_06_03(const BYTE* pb, DWORD cb)
{
    // Without a job there are no cells to fill, so the answer is dropped and the link goes on,
    // unlike in JobFailed.
    if (!M().pJob) {
        KLineEndJob(&M(), TRUE);
        return KRX_OK;
    }
    const BYTE cCells = Run().cChunk;
    // The length must fit the cells asked for: twelve cells need L = 15. This check also keeps the
    // loop below inside the telegram.
    if (!Accept(pb, cb, kStatusPositive, static_cast<BYTE>(cCells + kChunkOverhead))) return JobFailed();
    for (BYTE i = 0; i < cCells; i++) {
        EepromCell* pCell = JobCell(static_cast<DWORD>(M().wCurCell) + i);
        // The cells follow the status: with wCurCell 13, byte 4 belongs to cell 13 and byte 6 to
        // cell 15.
        if (pCell) KLineStoreCell(pCell, pb[kMiralbeStatusOffset + 1 + i]);
    }
    KLineSetRequest(&M(), MBQ_EEPROM_READ);
    return KRX_OK;
}

// 07 03 01 aa 01 dd: one cell; the telegram is a byte longer than the entry.
DWORD OnTx_07_03(BYTE* pbMsg, DWORD)
{
    const int iCell = KLineAddressNextCell(&M(), CELL_WRITE, pbMsg + kCellAddressByte);
    if (iCell < 0) return 0;
    EepromCell* pCell = JobCell(static_cast<DWORD>(iCell));
    // Cleared on sending, so the next turn moves on to another cell; OnRx_07_03 sets it again when
    // the unit refuses the write.
    pCell->bFlags = static_cast<BYTE>(pCell->bFlags & ~CELL_WRITE);
    pbMsg[kCellCountByte] = 1;
    pbMsg[kCellValueByte] = pCell->bValue;
    return kWriteRequestBytes;
}

// A refusal (A2) is taken once per cell: the same cell goes again; a second
// one fails the job, the cells before it stay written.
int OnRx_07_03(const BYTE* pb, DWORD cb)
{
    MiralbeRunState& run = Run();
    // An answer too short for a status gets 0, which is neither A0 nor A2, and so fails the job
    // below.
    const BYTE bStatus = cb > kMiralbeStatusOffset ? pb[kMiralbeStatusOffset] : 0;
    if (bStatus == kStatusPositive) {
        // An accepted write gives the next cell its own retry.
        run.fWriteRetry = FALSE;
        if (!IsWhole(pb, cb) || pb[kMiralbeLengthOffset] != kWrittenLength) {
            KLineRefuse(&M(), IDS_INVALID_LENGTH);
            return JobFailed();
        }
        KLineSetRequest(&M(), MBQ_EEPROM_WRITE);
        return miralbe::kMiralbeNotDone;
    }
    EepromCell* pCell = JobCell(M().wCurCell);
    if (bStatus == kStatusNothing && !run.fWriteRetry && pCell) {
        run.fWriteRetry = TRUE;
        // Marked pending again, the cell can be found by OnTx_07_03 once more. If cell 20 is
        // refused, it is sent again; a second A2 finds fWriteRetry set and falls through to the
        // failure.
        pCell->bFlags = static_cast<BYTE>(pCell->bFlags | CELL_WRITE);
        KLineSetRequest(&M(), MBQ_EEPROM_WRITE);
        return miralbe::kMiralbeNotDone;
    }
    // Reset here too, so that a later job does not start with its retry used up.
    run.fWriteRetry = FALSE;
    KLineRefuse(&M(), IDS_INVALID_RESPONSE);
    return JobFailed();
}

int OnRx_9E(const BYTE*, DWORD)
{
    // Set by any answer to 9E. From then on MiralbeKeepAlive requests 9E every 5 s, and
    // BeginComponentTestMiralbe returns 1 instead of -1 while the heater is off.
    Run().fTestMode = TRUE;
    return KRX_OK;
}

int OnRx_9F(const BYTE*, DWORD)
{
    // Ends the keep-alive: its next pass only restarts the 5 s.
    Run().fTestMode = FALSE;
    return KRX_OK;
}

DWORD OnTx_0C_00(BYTE* pbMsg, DWORD cbMsg)
{
    // The mask is read when the request is built, so the latest choice of the user interface goes
    // out.
    pbMsg[kMaskByte] = Run().bCtMask;
    return cbMsg;
}

int OnRx_0C_00(const BYTE*, DWORD)
{
    return KRX_OK;
}

}  // namespace miralbe
