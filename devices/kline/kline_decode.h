// What the seven-byte K-Line units have alike (the Orvik, Taskel and
// Dravik S heaters: ISO telegrams whose accepted answers carry seven data
// bytes, the same value, field and counter codings, the same fault records,
// modes and EEPROM telegrams): their request bits, run variables, the pure
// decoders, one walker of a module's decoder table, the fault chain, the
// mode answers, the EEPROM read and write chains, the component-test bytes,
// the answer handlers built of these and the overview layout. A module
// keeps its rows, tables and what only it does.
//
// Byte numbers count from the format byte: byte 3 is the answer's service
// identifier, bytes 4 to 9 follow it. Schedule thread, inside a handler or
// builder, unless stated.
#pragma once
#include <windows.h>

#include <array>
#include <cstddef>
#include <initializer_list>

#include "core/device_types.h"
#include "devices/kline/kline_frame.h"

const DWORD kKLineUnitAnswerData = 7;      // data bytes of every answer a handler accepts

// The rows every unit's parameter table begins with, in this order.
enum KLineUnitRow : DWORD {
    KUROW_IDENT = 0,
    KUROW_DATE = 1,
    KUROW_DEVICE_NAME = 2,
    KUROW_FUEL_TYPE = 3,
    KUROW_VOLTAGE_CLASS = 4,
    KUROW_SUPPLY_VOLTAGE = 5,
    KUROW_HEATING_ENERGY = 6,
    KUROW_SET_TEMPERATURE = 7,
    KUROW_CURRENT_TEMPERATURE = 8,
    KUROW_FLAME_DETECTOR = 9,
};

// Request bits; the units' tables give their entries the same bits.
const DWORD KUQ_FAULT_RECORD = 0x1;
const DWORD KUQ_CLEAR_FAULTS = 0x2;
const DWORD KUQ_EEPROM_READ = 0x4;
const DWORD KUQ_EEPROM_WRITE = 0x8;
const DWORD KUQ_TEST_ACTUATOR = 0x10;      // 31 02
const DWORD KUQ_TEST_RUN = 0x20;           // 31 01
const DWORD KUQ_DIAG_ON = 0x40;            // 10 81
const DWORD KUQ_DIAG_OFF = 0x80;           // 20
const DWORD KUQ_DOWNLOAD = 0x100;          // 34 01

// The run variables every unit has beyond the frame's; a module's start
// resets them. Schedule thread unless named.
struct KLineUnitRun {
    volatile BOOL fDiagMode = FALSE;   // the unit is in diagnostic mode (10 81, or its reported state)
    volatile BOOL fDownload = FALSE;   // 34 01 confirmed
    BYTE iFault = 0;                   // the next fault record
    // Component test (user-interface thread).
    volatile BYTE bCtComponent = 0;
    volatile BYTE bCtValue = 0;
    volatile BYTE bCtTime = 0;
};

// ---- pure decoders (any thread) ---------------------------------------------------

// A temperature word: bit 15 the sign, the lower 15 bits the magnitude.
LONG KLineSignMagnitude(WORD w);
// A counter byte: mantissa in bits 2-7, times 10 for exponent bits 01,
// times 100 for 10, as it is for 00 and 11.
WORD KLineCounterValue(BYTE b);
// A supply-voltage word in millivolts, in volts.
double KLineMillivoltsToVolts(WORD wMillivolts);
// The fault code of fault bytes a and b (texts 12000 + code, 13000 + code).
BYTE KLineFaultCode(BYTE a, BYTE b);
// The pump byte of the fuel pump test for a set value in mHz (the dialog's
// Hz with three decimals): 128000 / value, 0 for 0, at most 255.
BYTE KLinePumpByte(DWORD dwValue);
// A unit code that stands for two faults which a flag of the record tells
// apart (the interruption side and the other), each shown by a code of
// its own (texts 12000 + code and 13000 + code).
struct KLineFaultMapRow {
    WORD wUnitCode;
    BYTE bOpen;    // shown when the record's flag says "open"
    BYTE bOther;   // shown otherwise
};
// The code shown for wCode from the map; 255 (unknown error code) for a
// code the map lacks.
BYTE KLineMapFaultCode(const KLineFaultMapRow* pRows, DWORD nRows, WORD wCode, BOOL fOpen);
template <DWORD n>
BYTE KLineMapFaultCode(const KLineFaultMapRow (&rows)[n], WORD wCode, BOOL fOpen)
{
    return KLineMapFaultCode(rows, n, wCode, fOpen);
}
// dw in a byte: at most 255 rather than its low 8 bits.
BYTE KLineByteAtMost255(DWORD dw);
// The fuel prime time byte: seconds, at most 255.
BYTE KLinePrimeSeconds(DWORD dwSeconds);
// The two-bit field at bit iShift of b into dwRow: 0, 1 or 2 shown as a
// number, 3 hides the row and leaves its value.
void KLineSetStateField(DWORD dwRow, BYTE b, int iShift);

// ---- a module's decoder table ------------------------------------------------------

enum KLineDecodeKind {
    KDK_WORD,             // byte iByte + 256 x byte iByte + 1, unsigned
    KDK_SIGN_MAGNITUDE,   // that word, bit 15 the sign
    KDK_TENTHS,           // that word x 0.1
    KDK_MILLIVOLTS,       // that word in mV, stored in volts
    KDK_STATE_FIELD,      // the two-bit field at bit iShift of byte iByte: 0-2 as a number, 3 hides the row
    KDK_TEXT_FIELD,       // that field: 0 text idFirst, 1 or 2 idSecond, 3 hides the row
    KDK_COUNTER,          // byte iByte by the counter rule
    KDK_HEX,              // the five bytes from iByte as ten upper-case hexadecimal digits
    KDK_BCD_PAIR,         // bytes iByte and iByte + 1 as "%02X/%02X"
    KDK_CHARS,            // the three characters from byte iByte
};

// One value an answer carries into one row.
struct KLineDecodeRow {
    BYTE abKey[2];        // the answer's identifier bytes from byte 4 on (1D 01, 22)
    BYTE cbKey;
    KLineDecodeKind kind;
    BYTE iByte;
    BYTE iShift;
    DWORD dwRow;
    UINT idFirst;
    UINT idSecond;
};

// What every unit's answers carry into the rows KUROW_*: identification,
// the value words and the fuel type and voltage class of 1E 03.
const DWORD kKLineUnitCommonDecoders = 10;
extern const KLineDecodeRow aKLineUnitCommonDecoders[kKLineUnitCommonDecoders];

// Checks the answer (service, the identifier bytes key, seven data bytes;
// the first failing check shown) and stores every row of the common table
// and then of the module's table whose key it is. KRX_OK, or KRX_ABORT when
// the answer was refused.
int KLineUnitDecode(KLineModule* pModule, const KLineDecodeRow* pRows, DWORD nRows, std::initializer_list<BYTE> key,
                    const BYTE* pb, DWORD cb);

// ---- fault records -------------------------------------------------------------------

// The rows of one fault record, in row order.
enum KLineFaultPart : DWORD {
    KFP_FAULT = 0,     // the mapped code
    KFP_CODE = 1,      // "%02X/%02X" of the fault bytes
    KFP_STATE = 2,     // 2 actual, 4 not actual
    KFP_HOURS = 3,     // the operating-hour counter (byte 8, counter rule), where a record has it
};

// How a unit lists its fault records and where they lie in its rows.
struct KLineFaultList {
    DWORD iFirstRow;          // record 0's first row
    DWORD nRowsPerRecord;     // 3, or 4 with the hour counter
    DWORD nRecords;           // records stored
    DWORD iCountRow;
    DWORD iSummaryRow;        // the device state: "no fault" or "%d fault(s)"
    BYTE bFirstNumber;        // what A1 n asks for record 0
    // The answer after the last stored record ends the list whatever it
    // carries; else further records are counted, not stored.
    BOOL fEndAfterStored;
    BYTE (*pfnCode)(BYTE a, BYTE b);
    // A unit whose records carry other rows stores them itself (the answer
    // as it came); null: the rows KFP_*.
    void (*pfnStoreRecord)(const KLineFaultList& list, DWORD iRecord, const BYTE* pb);
};

DWORD KLineFaultRow(const KLineFaultList& list, DWORD iRecord, DWORD iPart);
// The rows of the records from iFrom on become unavailable.
void KLineHideFaultRecords(const KLineFaultList& list, DWORD iFrom);
// OnTx_A1_00: the number of record iFault into the request.
DWORD KLineFaultRequest(const KLineFaultList& list, BYTE iFault, BYTE* pbMsg, DWORD cbMsg);
// OnRx_A1_00: stores one record and asks for the next, or ends the list
// (count, summary, the rest hidden, iFault back to 0). A refused answer
// also sets iFault to 0.
int KLineFaultAnswer(KLineModule* pModule, const KLineFaultList& list, KLineUnitRun* pRun, const BYTE* pb, DWORD cb);

// ---- the start of communication and the modes -----------------------------------------

// OnRx_81 with the key bytes CD 04 and fVerdict as KLineCheckStartAnswer
// takes it: on acceptance the fault records hidden, the modes and iFault
// cleared, connected. KRX_OK or KRX_ABORT.
int KLineUnitStart(KLineModule* pModule, const KLineFaultList& list, KLineUnitRun* pRun, BOOL fVerdict,
                   const BYTE* pb, DWORD cb);
// 10 81: the service checked (a refusal also fails a waiting job); the
// diagnostic mode set when fSetsDiagMode (a unit that reports it in its
// state sets it there).
int KLineUnitDiagOn(KLineModule* pModule, KLineUnitRun* pRun, BOOL fSetsDiagMode, const BYTE* pb, DWORD cb);
// 20: the service checked; the diagnostic mode cleared when fSetsDiagMode.
int KLineUnitDiagOff(KLineModule* pModule, KLineUnitRun* pRun, BOOL fSetsDiagMode, const BYTE* pb, DWORD cb);
// 34 01: only the positive answer grants download mode; a refusal is shown
// and fails a waiting job.
int KLineUnitDownload(KLineModule* pModule, KLineUnitRun* pRun, const BYTE* pb, DWORD cb);
// 14: the fault memory is read again. 31 01, 31 02: the service checked.
int KLineUnitFaultsCleared(KLineModule* pModule, const BYTE* pb, DWORD cb);
int KLineUnitServiceOnly(KLineModule* pModule, const BYTE* pb, DWORD cb);

// ---- EEPROM chains -------------------------------------------------------------------

const WORD kKLineUnitCellEnd = 256;         // cells 0 to 255

// pfnEepromGetInfo of a data set of the cells wFirst to wEnd - 1: refuses
// (0) a null job or one whose size field is not 20; else the cells, all
// zero, and a copy of the nAreas areas (none for 0). Any thread.
BOOL KLineEepromLayout(EepromJob* pJob, WORD wFirst, WORD wEnd, const ChecksumArea* pAreas, WORD nAreas);
// The units' layout: cells 0 to 255.
BOOL KLineUnitEepromInfo(EepromJob* pJob, const ChecksumArea* pAreas, WORD nAreas);

// OnTx_22_21: the first cell flagged for reading into the request; none
// left: the job ends done, nothing is sent (0).
DWORD KLineUnitCellRead(KLineModule* pModule, BYTE* pbMsg, DWORD cbMsg);
// OnRx_22_21: byte 6 into the requested cell, bytes 7 to 9 into the next
// three while they are flagged for reading; the next request follows.
int KLineUnitCellsRead(KLineModule* pModule, const BYTE* pb, DWORD cb);
// Whether both modes a write needs are confirmed; else the missing ones and
// the write again are asked for (the write entry sends nothing meanwhile).
BOOL KLineUnitModesForWrite(KLineModule* pModule, const KLineUnitRun& run);
// OnTx_2E_21 once the modes are there: the first cell flagged for writing
// (its flag cleared) and its value into the request; none left: the job
// ends done, nothing is sent (0).
DWORD KLineUnitCellWrite(KLineModule* pModule, BYTE* pbMsg, DWORD cbMsg);
// OnRx_2E_21: the next cell follows.
int KLineUnitCellWritten(KLineModule* pModule, const BYTE* pb, DWORD cb);

// ---- component test ------------------------------------------------------------------

// GetCapability: 0 until the parameter base is ready; then the component
// test, fuel prime, the data-set menu and the free telegram, and clearing
// faults answered with iClearFaults. User-interface thread.
int KLineUnitCapability(CapabilityCode code, int iClearFaults);
// BeginComponentTest: 1 in diagnostic mode; else 10 81 is asked for and
// -1 (the dialog asks again). User-interface thread.
int KLineUnitBeginTest(KLineModule* pModule, const KLineUnitRun& run);
// StartComponentTest's bytes (user-interface thread): the fuel pump
// (iPump) runs 30 s at the pump byte, the fan (component 2) at the set
// value, any other component is switched on.
void KLineUnitSetTest(KLineUnitRun* pRun, DWORD iComponent, DWORD dwValue, DWORD iPump);
// GetComponentTestInfo's ranges (ComponentTestInfo dwValueMin/Max) of the
// two components that take a value: the fan's byte (0..254) and the fuel
// pump's frequency in mHz whose pump byte fits 8 bits (0,501..128 Hz).
void KLineUnitTestLimits(ComponentTestInfo* pInfo, DWORD iPump);
// FuelPrime's bytes: the pump for dwSeconds at the prime value.
void KLineUnitSetPrime(KLineUnitRun* pRun, DWORD dwSeconds);
// StopComponentTest: the bytes cleared, the diagnostic mode ended (20).
void KLineUnitStopTest(KLineModule* pModule, KLineUnitRun* pRun);
// 31 01 t v: the run time and value into the request.
DWORD KLineUnitTestRun(const KLineUnitRun& run, BYTE* pbMsg, DWORD cbMsg);
// 31 02: the value into the byte of components 1 to bLastSwitched (request
// byte component + 1); all 0 for another component.
DWORD KLineUnitTestActuator(const KLineUnitRun& run, BYTE bLastSwitched, BYTE* pbMsg, DWORD cbMsg);

// ---- the handlers every unit has alike ----------------------------------------------

// One unit module as the shared handlers see it: constant, one per module,
// defined with its tables.
struct KLineUnitWorld {
    KLineModule* pModule;
    KLineUnitRun* pRun;
    const KLineDecodeRow* pDecoders;   // the module's own rows (beyond the common ones)
    DWORD nDecoders;
    const KLineFaultList* pFaults;
    BOOL fStartIsVerdict;              // the right key bytes are the probe's verdict
    BOOL fDiagModeByAnswer;            // 10 81 and 20 set the diagnostic mode; else the unit reports it
    BYTE bLastSwitched;                // 31 02 switches components 1 to this
};

// The answer handlers and request builders the units share, named after
// the telegram bytes, for the module whose world is W; its message table
// refers to them. What a module does otherwise is its own handler.
template <const KLineUnitWorld& W>
struct KLineUnitHandlers {
    static int Decode(std::initializer_list<BYTE> key, const BYTE* pb, DWORD cb)
    {
        return KLineUnitDecode(W.pModule, W.pDecoders, W.nDecoders, key, pb, cb);
    }
    static int OnRx_81(const BYTE* pb, DWORD cb)
    {
        return KLineUnitStart(W.pModule, *W.pFaults, W.pRun, W.fStartIsVerdict, pb, cb);
    }
    static int OnRx_21_02(const BYTE* pb, DWORD cb) { return Decode({0x02}, pb, cb); }
    static int OnRx_21_03(const BYTE* pb, DWORD cb) { return Decode({0x03}, pb, cb); }
    static int OnRx_21_04(const BYTE* pb, DWORD cb) { return Decode({0x04}, pb, cb); }
    static DWORD OnTx_A1_00(BYTE* pbMsg, DWORD cbMsg)
    {
        return KLineFaultRequest(*W.pFaults, W.pRun->iFault, pbMsg, cbMsg);
    }
    static int OnRx_A1_00(const BYTE* pb, DWORD cb) { return KLineFaultAnswer(W.pModule, *W.pFaults, W.pRun, pb, cb); }
    static int OnRx_14(const BYTE* pb, DWORD cb) { return KLineUnitFaultsCleared(W.pModule, pb, cb); }
    static int OnRx_22_1D_01(const BYTE* pb, DWORD cb) { return Decode({0x1D, 0x01}, pb, cb); }
    static int OnRx_22_1D_02(const BYTE* pb, DWORD cb) { return Decode({0x1D, 0x02}, pb, cb); }
    static int OnRx_22_1D_03(const BYTE* pb, DWORD cb) { return Decode({0x1D, 0x03}, pb, cb); }
    static int OnRx_22_1D_04(const BYTE* pb, DWORD cb) { return Decode({0x1D, 0x04}, pb, cb); }
    static int OnRx_22_1D_05(const BYTE* pb, DWORD cb) { return Decode({0x1D, 0x05}, pb, cb); }
    static int OnRx_22_1E_01(const BYTE* pb, DWORD cb) { return Decode({0x1E, 0x01}, pb, cb); }
    static int OnRx_22_1E_02(const BYTE* pb, DWORD cb) { return Decode({0x1E, 0x02}, pb, cb); }
    static int OnRx_22_1E_03(const BYTE* pb, DWORD cb) { return Decode({0x1E, 0x03}, pb, cb); }
    static int OnRx_22_1E_04(const BYTE* pb, DWORD cb) { return Decode({0x1E, 0x04}, pb, cb); }
    static int OnRx_22_22(const BYTE* pb, DWORD cb) { return Decode({0x22}, pb, cb); }
    static int OnRx_10_81(const BYTE* pb, DWORD cb)
    {
        return KLineUnitDiagOn(W.pModule, W.pRun, W.fDiagModeByAnswer, pb, cb);
    }
    static int OnRx_20(const BYTE* pb, DWORD cb)
    {
        return KLineUnitDiagOff(W.pModule, W.pRun, W.fDiagModeByAnswer, pb, cb);
    }
    static int OnRx_34_01(const BYTE* pb, DWORD cb) { return KLineUnitDownload(W.pModule, W.pRun, pb, cb); }
    static DWORD OnTx_22_21(BYTE* pbMsg, DWORD cbMsg) { return KLineUnitCellRead(W.pModule, pbMsg, cbMsg); }
    static int OnRx_22_21(const BYTE* pb, DWORD cb) { return KLineUnitCellsRead(W.pModule, pb, cb); }
    // Diagnostic and download mode come first; the write is asked for again
    // behind them.
    static DWORD OnTx_2E_21(BYTE* pbMsg, DWORD cbMsg)
    {
        if (!KLineUnitModesForWrite(W.pModule, *W.pRun)) return 0;
        return KLineUnitCellWrite(W.pModule, pbMsg, cbMsg);
    }
    static int OnRx_2E_21(const BYTE* pb, DWORD cb) { return KLineUnitCellWritten(W.pModule, pb, cb); }
    static int OnRx_31_01(const BYTE* pb, DWORD cb) { return KLineUnitServiceOnly(W.pModule, pb, cb); }
    static DWORD OnTx_31_02(BYTE* pbMsg, DWORD cbMsg)
    {
        return KLineUnitTestActuator(*W.pRun, W.bLastSwitched, pbMsg, cbMsg);
    }
    static int OnRx_31_02(const BYTE* pb, DWORD cb) { return KLineUnitServiceOnly(W.pModule, pb, cb); }
};

// ---- overview -------------------------------------------------------------------------

// The five bar rows every unit's overview begins with: supply voltage, set
// temperature, current temperature, flame detector and heating energy,
// each as name, unit, bar, scale and value.
const std::size_t kKLineUnitBarRows = 5;
const std::size_t kKLineUnitItemsPerBar = 5;
const std::size_t kKLineUnitBarItems = kKLineUnitBarRows * kKLineUnitItemsPerBar;
// A lamp of the row of lamps: its place (0 to 9 from the left), its row and
// its colour when on.
struct KLineUnitLamp {
    BYTE iSlot;
    DWORD dwRow;
    COLORREF clrOn;
};
// Where the row of lamps lies: the names' band and the lamps' band.
struct KLineUnitLampBands {
    WORD wNameTop;
    WORD wNameBottom;
    WORD wLampTop;
    WORD wLampBottom;
};
// A text row below the lamps: its row, the name's band and the value's band.
struct KLineUnitTextRow {
    DWORD dwRow;
    WORD wNameTop;
    WORD wNameBottom;
    WORD wValueTop;
    WORD wValueBottom;
};

namespace kline_overview {

const COLORREF kBack = RGB(0xC0, 0xC0, 0xC0);
const COLORREF kText = RGB(0x00, 0x00, 0x00);
const COLORREF kInvalid = RGB(0x80, 0x80, 0x80);
const COLORREF kBar = RGB(0x80, 0x80, 0xFF);
const COLORREF kLampYellow = RGB(0xFF, 0xFF, 0x20);   // outputs
const COLORREF kLampGreen = RGB(0x20, 0xFF, 0x20);    // inputs
const COLORREF kLampRed = RGB(0xFF, 0x20, 0x20);      // the flame
const DWORD kStyleName = OVS_LEFT;                                           // 0x4000000
const DWORD kStyleLampName = OVS_SHORTNAME;                                  // 0x8000000
const DWORD kStyleSunken = OVS_SUNKEN;                                       // 0x10000
const DWORD kStyleScale = OVS_MARGIN_X;                                      // 0x100000
const DWORD kStyleBarValue = OVS_TRANSPARENT | OVS_MARGIN_Y | OVS_MARGIN_X;  // 0x1300000
const WORD kNameLeft = 200, kNameRight = 3900;
const WORD kUnitLeft = 8700, kUnitRight = 9700;
const WORD kBarLeft = 4000, kBarRight = 8600;
const WORD kScaleHeight = 350;              // the scale stands on its bar
const WORD kLampStep = 933;                 // between two lamps' left edges
const WORD kLampNameLeft = 160, kLampNameWidth = 780;
const WORD kLampInset = 140, kLampWidth = 500;   // the lamp under its name
const WORD kTextNameLeft = 200, kTextNameRight = 6500;
const WORD kTextValueLeft = 3500, kTextValueRight = 9700;

// The bar rows stand one below the other, each with its scale on it.
const WORD kBarTop = 450, kBarStep = 850, kBarHeight = 450;
constexpr DWORD kUnitBars[kKLineUnitBarRows] = {
    KUROW_SUPPLY_VOLTAGE, KUROW_SET_TEMPERATURE, KUROW_CURRENT_TEMPERATURE, KUROW_FLAME_DETECTOR, KUROW_HEATING_ENERGY,
};

}  // namespace kline_overview

// An overview of the family's layout: the bar rows (name, unit, bar, scale
// and value each) of barRows from the top, the lamps (name above lamp)
// wLampStep apart and the text rows, in that order.
template <std::size_t nBars, std::size_t nLamps, std::size_t nTexts>
constexpr std::array<OverviewItem, kKLineUnitItemsPerBar * nBars + 2 * nLamps + 2 * nTexts> KLineOverview(
    const DWORD (&barRows)[nBars], WORD wLampStep, const KLineUnitLamp (&lamps)[nLamps],
    const KLineUnitLampBands& bands, const KLineUnitTextRow (&texts)[nTexts])
{
    using namespace kline_overview;
    std::array<OverviewItem, kKLineUnitItemsPerBar * nBars + 2 * nLamps + 2 * nTexts> items{};
    std::size_t i = 0;
    for (std::size_t r = 0; r < nBars; r++) {
        const DWORD dwRow = barRows[r];
        const WORD wTop = static_cast<WORD>(kBarTop + kBarStep * r);
        const WORD wBottom = static_cast<WORD>(wTop + kBarHeight);
        items[i++] = {OVI_NAME, kNameLeft, kNameRight, wTop, wBottom, dwRow, kBack, kText, kInvalid, kStyleName};
        items[i++] = {OVI_UNIT, kUnitLeft, kUnitRight, wTop, wBottom, dwRow, kBack, kText, kInvalid, kStyleName};
        items[i++] = {OVI_BAR, kBarLeft, kBarRight, wTop, wBottom, dwRow, kBack, kBar, kInvalid, kStyleSunken};
        items[i++] = {OVI_SCALE, kBarLeft, kBarRight, static_cast<WORD>(wTop - kScaleHeight), wTop, dwRow,
                      kBack, kText, kInvalid, kStyleScale};
        items[i++] = {OVI_VALUE, kBarLeft, kBarRight, wTop, wBottom, dwRow, kBack, kText, kInvalid, kStyleBarValue};
    }
    for (const KLineUnitLamp& l : lamps) {
        const WORD wLeft = static_cast<WORD>(kLampNameLeft + wLampStep * l.iSlot);
        items[i++] = {OVI_NAME, wLeft, static_cast<WORD>(wLeft + kLampNameWidth), bands.wNameTop, bands.wNameBottom,
                      l.dwRow, kBack, kText, kInvalid, kStyleLampName};
        const WORD wLampLeft = static_cast<WORD>(wLeft + kLampInset);
        items[i++] = {OVI_LED, wLampLeft, static_cast<WORD>(wLampLeft + kLampWidth), bands.wLampTop, bands.wLampBottom,
                      l.dwRow, kBack, l.clrOn, kInvalid, kStyleSunken};
    }
    for (const KLineUnitTextRow& t : texts) {
        items[i++] = {OVI_NAME, kTextNameLeft, kTextNameRight, t.wNameTop, t.wNameBottom, t.dwRow, kBack, kText,
                      kInvalid, kStyleName};
        items[i++] = {OVI_VALUE, kTextValueLeft, kTextValueRight, t.wValueTop, t.wValueBottom, t.dwRow, kBack, kText,
                      kInvalid, kStyleSunken};
    }
    return items;
}

// The overview of a unit: the five bar rows every unit's begins with, the
// lamps and the text rows.
template <std::size_t nLamps, std::size_t nTexts>
constexpr std::array<OverviewItem, kKLineUnitBarItems + 2 * nLamps + 2 * nTexts> KLineUnitOverview(
    const KLineUnitLamp (&lamps)[nLamps], const KLineUnitLampBands& bands, const KLineUnitTextRow (&texts)[nTexts])
{
    return KLineOverview(kline_overview::kUnitBars, kline_overview::kLampStep, lamps, bands, texts);
}
