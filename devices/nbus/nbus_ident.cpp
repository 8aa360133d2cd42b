// Identification answers of the N-Bus module: version, device name and
// capability bytes, which decide every later layout and row, the
// identification pages of the versions below 4.0 and the identifier lists
// 51 31 / 51 30 from 4.0.
#include "devices/nbus/nbus_answers.h"

#include <cstring>
#include <initializer_list>
#include <cwchar>

#include "core/app.h"
#include "core/errors.h"
#include "core/kline_conv.h"
#include "core/trace.h"
#include "resources/string_ids.h"

// Turns the unit's replies to the 51 xx requests and to 53 02 into row texts, row numbers and row
// availability. OnRx_51_0A has to come first: it stores the version in bNBusVersion, by which
// later handlers choose their byte layout, and withdraws the rows that version lacks. Below 4.0,
// OnRx_51_0B then settles whether the right unit answered, and OnRx_51_0C withdraws further rows
// by capability. From 4.0, OnRx_51_31 keeps the list of identifiers and OnRx_51_30 walks the items
// through FindIdentCfg and DecodeIdentItem. The presets only take rows away; decoding an item can
// make its row available again.
static const char kTraceSource[] = "NBusIdent";


// Fills the unused dependant slots below; HideDependants skips it. The size column is what
// OnRx_51_30 steps by, so a wrong size would shift every item after that one. Identifier 0x15 has
// two records because its two value bytes go to two rows; FindIdentCfg adds their sizes.
#define NO kIdNoRow
// Identifier, size, row, group, default, dependent rows.
const IdentifierCfg aNBusIdent_IdentifierCfg[kNBusIdentCfgCount] = {
    {0x01, 21, NROW_ID_CONTROL_UNIT_ID, 0, 0, {NROW_DEVICE_ID_NUMBER, NO, NO, NO}},
    {0x02, 2, NROW_ID_HW_VERSION, 0, 0, {NROW_HW_VERSION, NO, NO, NO}},
    {0x03, 3, NROW_ID_SW_REVISION, 0, 0, {NROW_SW_VERSION, NO, NO, NO}},
    {0x04, 2, NROW_ID_SW_VERSION_2, 0, 0, {NO, NO, NO, NO}},
    {0x05, 3, NROW_ID_SW_VERSION_3, 0, 0, {NROW_SW_VERSION, NO, NO, NO}},
    {0x06, 21, NROW_ID_EOL_SET, 0, 0, {NROW_DATASET_ID_NUMBER, NO, NO, NO}},
    {0x07, 3, NROW_ID_DATE_CONTROL_UNIT, 0, 0, {NROW_DATE_CONTROL_UNIT, NO, NO, NO}},
    {0x08, 3, NROW_ID_DATE_HEATER, 0, 0, {NROW_DATE_HEATER, NO, NO, NO}},
    {0x09, 21, NROW_ID_CUSTOMER_ID, 0, 0, {NROW_CUSTOMER_ID, NO, NO, NO}},
    {0x0A, 1, NROW_ID_MANUFACTURER_ID, 0, 0, {NO, NO, NO, NO}},
    {0x0B, 5, NROW_ID_SERIAL_NUMBER, 0, 0, {NROW_SERIAL_NUMBER, NO, NO, NO}},
    {0x0C, 2, NROW_ID_TEST_STATUS, 0, 0, {NROW_TEST_SIGNATURE, NO, NO, NO}},
    {0x0D, 1, NROW_ID_NBUS_VERSION, 0, 0, {NROW_VERSION, NO, NO, NO}},
    {0x0E, 8, NROW_ID_HEATER_UNIT_ID, 0, 0, {NROW_DEVICE_NAME, NO, NO, NO}},
    {0x0F, 21, NROW_ID_SOFTWARE_ID, 0, 0, {NROW_SOFTWARE_ID_NUMBER, NO, NO, NO}},
    {0x10, 1, NROW_ID_FUEL_TYPE, 0, 0, {NROW_FUEL_TYPE, NO, NO, NO}},
    {0x11, 1, NROW_ID_PUMP_IN_CONTROL_BREAK, 0, 0, {NROW_PUMP_IN_CONTROL_IDLE, NO, NO, NO}},
    {0x12, 1, NROW_ID_HEATING_LIMIT, 0, 0, {NROW_HEATING_LIMIT, NO, NO, NO}},
    {0x13, 1, NROW_ID_VENTILATION_FACTOR, 0, 0, {NROW_VENTILATION_FACTOR, NO, NO, NO}},
    {0x14, 1, NROW_ID_FUEL_SENSOR_CALIBRATION, 0, 0, {NO, NO, NO, NO}},
    {0x15, 1, NROW_ID_UPPER_THRESHOLD, 0, 0, {NROW_UPPER_THRESHOLD, NO, NO, NO}},
    {0x15, 1, NROW_ID_LOWER_THRESHOLD, 0, 0, {NROW_LOWER_THRESHOLD, NO, NO, NO}},
    {0x16, 1, NROW_ID_HEATER_STATUS, 0, 0, {NO, NO, NO, NO}},
    {0x17, 21, NROW_ID_HARDWARE_ID, 0, 0, {NO, NO, NO, NO}},
    {0x18, 2, NROW_ID_MODEL_REVISION, 0, 0, {NO, NO, NO, NO}},
    {0x19, 2, NROW_ID_DICTIONARY_REVISION, 0, 0, {NO, NO, NO, NO}},
};
#undef NO

namespace {

const BYTE kCmdIdent = 0x51;
const BYTE kCmdThresholds = 0x53;


const BYTE kAdapterFallbackVersion = kNBusV32;  // last version the adapter knows without 0x48
const DWORD kWeekdayChars = 32;
const DWORD kLongTextChars = 600;            // hex of up to 250 data bytes and more
// OnRx_51_0B expects L 11 for it: command, page, these 8 bytes and the checksum.
const DWORD kNameBytes = 8;
// Must not exceed the table size of the text identifiers (21), because BytesToText may read this
// many bytes of the value when no zero byte ends it sooner.
const DWORD kIdentTextField = 21;
const int kProtColorError = 3;
// Subtracted from the raw threshold bytes: raw 130 becomes 80 and raw 20 becomes -30, which is why
// those rows are stored as signed values.
const int kTempOffsetC = 50;


// Makes the page's rows unavailable; true when the first was still available.
BOOL HideRows(const DWORD* pRows, DWORD nRows)
{
    // The first row stands for the whole page, so nRows must be at least 1. It has to be read
    // before the loop, which would otherwise always make the answer FALSE.
    BOOL fWasAvailable = GetParAvail(pRows[0]) != 0;
    for (DWORD i = 0; i < nRows; i++) NBusHide(pRows[i]);
    return fWasAvailable;
}

// The rule of the old identification pages for a wrong length.
void WrongLengthPage(const DWORD* pRows, DWORD nRows)
{
    // The message appears only while the page is still available. A unit that repeats the wrong
    // length therefore raises it once, not on every reading.
    if (HideRows(pRows, nRows)) fShowError(hwndFrame, IDS_INVALID_LENGTH);
}

// Appends upper-case hex of bytes [iFirst, iLast] (inclusive) to psz.
void AppendHex(wchar_t* psz, DWORD cch, const BYTE* pb, DWORD iFirst, DWORD iLast)
{
    const wchar_t kHexDigits[] = L"0123456789ABCDEF";
    // The text is appended, so psz must already hold a terminated string; callers start with an
    // empty one.
    size_t n = wcslen(psz);
    // Leaves space for two digits and the terminator, so a full buffer drops whole bytes and never
    // half of one. With cch 6 two bytes fit: at n = 4 the test 6 < 6 fails. A range with iLast
    // below iFirst adds nothing.
    for (DWORD i = iFirst; i <= iLast && n + 2 < cch; i++) {
        psz[n++] = kHexDigits[pb[i] >> 4];
        psz[n++] = kHexDigits[pb[i] & 0x0F];
    }
    psz[n] = 0;
}

// The end is found with wcslen, so a zero byte adds nothing and the next character takes its
// place: 'A', 0, 'B' gives "AB". BytesToText stops at the zero instead. A full buffer drops the
// character silently.
void AppendChar(wchar_t* psz, DWORD cch, BYTE b)
{
    size_t n = wcslen(psz);
    if (n + 1 < cch) {
        psz[n] = static_cast<wchar_t>(b);
        psz[n + 1] = 0;
    }
}

// Bytes [iFirst, iFirst + cMax) as characters up to the first zero byte.
void BytesToText(wchar_t* psz, DWORD cch, const BYTE* pb, DWORD iFirst, DWORD cMax)
{
    psz[0] = 0;
    for (DWORD i = 0; i < cMax && pb[iFirst + i] != 0; i++) AppendChar(psz, cch, pb[iFirst + i]);
}

// The version has its major number in the high four bits and its minor number in the low four:
// 0x33 shows as 3.3.
void SetVersionText(DWORD dwRow, BYTE bVersion)
{
    wchar_t sz[kNBusShortTextChars];
    swprintf(sz, kNBusShortTextChars, L"%d.%d", bVersion >> 4, bVersion & 0x0F);
    NBusSetText(dwRow, sz);
}

// While probing, the mismatch is only recorded for the search and no message appears. Otherwise
// the user is told, and a version outside the supported range also rules out a reconnect, while a
// wrong length does not.
void ReportVersionMismatch(BOOL fLength)
{
    if (NBus.fProbe) {
        NBus.run.fProbeMismatch = TRUE;
        return;
    }
    if (!fLength) NBus.run.fNoReconnect = TRUE;
    fShowError(hwndFrame, fLength ? IDS_INVALID_LENGTH : IDS_VERSION_NOT_IMPLEMENTED);
}

// 51 0A, 51 0B or 51 0C answered by something else: tried again, but a unit
// that keeps answering so would hold the initial pass for ever.
const BYTE kInitNonAnswerLimit = 3;

// The count is shared by the handlers of 51 0A, 51 0B and 51 0C, and each of them clears it once a
// real answer arrives. Two non-answers in a row return NRX_FAILED; the third clears the count and
// ends with NRX_LINK_ERROR, reported to the search when probing and to the user otherwise.
int InitNonAnswer()
{
    NBus.run.bInitNonAnswers = static_cast<BYTE>(NBus.run.bInitNonAnswers + 1);
    if (NBus.run.bInitNonAnswers < kInitNonAnswerLimit) return NRX_FAILED;
    NBus.run.bInitNonAnswers = 0;
    if (NBus.fProbe)
        NBus.run.fProbeMismatch = TRUE;
    else
        fShowError(hwndFrame, IDS_INVALID_RESPONSE);
    return NRX_LINK_ERROR;
}

// Clears the capability bytes, so that none from an earlier unit stay in force, and gives the CO2
// limits the fixed values 1 and 254. Versions below 2.0 lose a further set of rows.
void PresetBelow30(BYTE v)
{
    const DWORD kRows[] = {
        NROW_IN_SUPPLEMENTAL_REQUEST, NROW_IN_PUMP_EXTERNAL,   NROW_IN_ECONOMY,         NROW_IN_GENERATOR,
        NROW_IN_PTO,                  NROW_IN_BOOST,           NROW_FAN_RPM,            NROW_CODE,
        NROW_OUT_SOLENOID_VALVE,      NROW_OUT_SPARK,          NROW_OUT_NOZZLE_HEATING, NROW_HEATING_ENERGY_W,
        NROW_HEATING_ENERGY_PERCENT,  NROW_TRS_COUNTER,        NROW_VOLTAGE_MAX,        NROW_VOLTAGE_MIN_DELAY,
        NROW_VOLTAGE_MAX_DELAY,       NROW_SOFTWARE_ID_NUMBER,
    };
    const DWORD kOldCO2Min = 1, kOldCO2Max = 254;
    memset(NBus.run.abNBusCapability, 0, sizeof(NBus.run.abNBusCapability));
    NBusHideRange(NROW_FAULT_SLOTS_FIRST, NROW_FAULT_SLOTS_LAST);
    for (DWORD r : kRows) NBusHide(r);
    NBusHideRange(NROW_BURNING_FIRST, NROW_BURNING_LAST);
    NBusSetDword(NROW_CO2_MIN, kOldCO2Min);
    NBusSetDword(NROW_CO2_MAX, kOldCO2Max);
    if (v < kNBusV20) {
        const DWORD kRowsV1[] = {NROW_OUT_VEHICLE_FAN, NROW_WORKING_PH, NROW_WORKING_SH,
                                 NROW_STARTS_PH,       NROW_STARTS_SH,  NROW_TEST_SIGNATURE};
        for (DWORD r : kRowsV1) NBusHide(r);
    }
}

// The tests build on each other and are not alternatives: version 2.0 passes through the blocks
// for below 3.0, 3.2, 3.3 and 4.0 in turn. Rows are only withdrawn here, never made available, so
// a row wrongly hidden by an earlier block is not brought back by a later one.
void PresetByVersion(BYTE v)
{
    if (v < kNBusV30) PresetBelow30(v);
    if (v < kNBusV32) {
        const DWORD kRows[] = {NROW_UPPER_THRESHOLD, NROW_LOWER_THRESHOLD, NROW_SW_VERSION_EEPROM};
        for (DWORD r : kRows) NBusHide(r);
    }
    if (v < kNBusV33) {
        const DWORD kRows[] = {NROW_PREWARMING_RESISTANCE, NROW_PREWARMING_POWER, NROW_VENTILATION_DURATION};
        for (DWORD r : kRows) NBusHide(r);
        NBusHideRange(NROW_SET_FLAME_DETECTOR, NROW_SET_OVERHEAT_TEMP);
    }
    if (v < kNBusV40) {
        // Below 4.0 the unit has no identifier lists: the status
        // identifiers' rows are all withdrawn.
        NBusHideRange(NROW_STATUS_IDS_FIRST, NROW_STATUS_IDS_LAST);
        for (const IdentifierCfg& c : aNBusIdent_IdentifierCfg) NBusHide(c.wRow);
        NBusHide(NROW_OUT_COOLANT_VALVE);
    } else {
        // From 4.0 the identifier lists deliver much of this, for instance hardware version, fuel
        // type and heating limit, in rows of their own, so the single-page rows go.
        const DWORD kRows[] = {NROW_HEATING_UNIT_STATUS, NROW_TRS_COUNTER,       NROW_OPERATING_HOURS,
                               NROW_HW_VERSION,          NROW_SW_VERSION,        NROW_CUSTOMER_ID,
                               NROW_SW_VERSION_EEPROM,   NROW_FUEL_TYPE,         NROW_PUMP_IN_CONTROL_IDLE,
                               NROW_HEATING_LIMIT,       NROW_VENTILATION_FACTOR};
        for (DWORD r : kRows) NBusHide(r);
    }
    if (v >= kNBusV32) NBusHideRange(NROW_GLOW_PLUG_RESISTOR, NROW_RESERVE_2);
    // The three page flags are set either way, so a value left from another unit cannot survive;
    // without the pages their rows go too.
    BOOL fPages = v >= kNBusV31;
    NBus.run.fPage6098 = fPages;
    NBus.run.fPage6099 = fPages;
    NBus.run.fPage60A0 = fPages;
    if (!fPages) {
        NBusHideRange(NROW_OVERHEAT_TEMP, NROW_OUTPUT_TEMP_SET_POINT);
        NBusHideRange(NROW_EMK_MIN, NROW_HEATER_POWER);
    }
}

// Does nothing when the condition is false; in particular it does not make the rows available
// again.
void HideIf(BOOL fCondition, std::initializer_list<DWORD> rows)
{
    if (!fCondition) return;
    for (DWORD r : rows) NBusHide(r);
}

// Needs abNBusCapability filled first. Capabilities the unit did not send count as zero, so a
// short or empty list withdraws the rows that depend on them.
void PresetByCapability()
{
    // Together the next four calls mean: with c21 the spark row stays and the flame detector and
    // glow plug rows go, whatever c13 says; with c13 alone it is the reverse; with neither, all of
    // them go.
    BOOL c13 = NBusCap(1, 3), c21 = NBusCap(2, 1);
    HideIf(!c13, {NROW_FLAME_DETECTOR_OHM, NROW_GLOW_PLUG_PERCENT, NROW_OUT_GLOW_PLUG});
    HideIf(!c13 && !c21, {NROW_OUT_SPARK});
    HideIf(c13 && c21, {NROW_FLAME_DETECTOR_OHM, NROW_GLOW_PLUG_PERCENT, NROW_OUT_GLOW_PLUG});
    HideIf(c13 && !c21, {NROW_OUT_SPARK});
    HideIf(!NBusCap(1, 4), {NROW_FUEL_PUMP_HZ, NROW_OUT_FUEL_PUMP});
    HideIf(!NBusCap(2, 2), {NROW_OUT_SOLENOID_VALVE, NROW_OUT_COOLANT_VALVE});
    HideIf(!NBusCap(1, 6), {NROW_OUT_VEHICLE_FAN});
    // Capability (1, 2) decides whether there are fan rows at all, and (2, 5) which one stays:
    // speed in rpm when set, percent when not. The set-value rows further down follow the same
    // pattern with (6, 1).
    HideIf(NBusCap(1, 2) && NBusCap(2, 5), {NROW_FAN_PERCENT});
    HideIf(NBusCap(1, 2) && !NBusCap(2, 5), {NROW_FAN_RPM});
    HideIf(!NBusCap(1, 2), {NROW_FAN_PERCENT, NROW_FAN_RPM, NROW_OUT_FAN});
    HideIf(!NBusCap(1, 5), {NROW_CIRC_PUMP_PERCENT, NROW_OUT_CIRC_PUMP});
    HideIf(!NBusCap(0, 4), {NROW_IN_MAIN_SWITCH});
    HideIf(!NBusCap(0, 5), {NROW_IN_SUPPLEMENTAL_REQUEST});
    HideIf(!NBusCap(0, 6), {NROW_VENTILATION_DURATION, NROW_IN_SUMMER});
    HideIf(!NBusCap(1, 1), {NROW_IN_PUMP_EXTERNAL});
    HideIf(!NBusCap(1, 0), {NROW_IN_ECONOMY});
    HideIf(!NBusCap(2, 4), {NROW_IN_GENERATOR});
    HideIf(!NBusCap(2, 3), {NROW_IN_PTO});
    HideIf(!NBusCap(0, 7), {NROW_IN_BOOST});
    HideIf(!NBusCap(3, 5), {NROW_PUMP_IN_CONTROL_IDLE});
    // Exactly one of the two heating energy rows is withdrawn here: percent when (4, 4) is set,
    // watts when it is not.
    HideIf(NBusCap(4, 4), {NROW_HEATING_ENERGY_PERCENT});
    HideIf(!NBusCap(4, 4), {NROW_HEATING_ENERGY_W});
    if (!NBusCap(4, 3)) NBusHideRange(NROW_BURNING_FIRST, NROW_BURNING_LAST);
    HideIf(!NBusCap(3, 1), {NROW_CO2_VALUE, NROW_CO2_MIN, NROW_CO2_MAX});
    HideIf(!NBusCap(4, 7), {NROW_OUT_NOZZLE_HEATING});
    HideIf(!NBusCap(4, 6), {NROW_OUT_FLAME_INDICATOR});
    HideIf(!NBusCap(5, 5), {NROW_IN_IGNITION});
    HideIf(!NBusCap(5, 6), {NROW_UPPER_THRESHOLD, NROW_LOWER_THRESHOLD});
    HideIf(!NBusCap(5, 7), {NROW_PREWARMING_RESISTANCE, NROW_PREWARMING_POWER});
    HideIf(NBusCap(6, 1) && NBusCap(2, 5), {NROW_SET_FAN_PERCENT});
    HideIf(NBusCap(6, 1) && !NBusCap(2, 5), {NROW_SET_FAN_RPM});
    if (!NBusCap(6, 1)) NBusHideRange(NROW_SET_FLAME_DETECTOR, NROW_SET_OVERHEAT_TEMP);
}

BOOL fStartsWith(const char* pszName, const char* pszPrefix)
{
    return strncmp(pszName, pszPrefix, strlen(pszPrefix)) == 0;
}

// First record of bId, or nullptr: an identifier the table does not hold
// must never index a row.
const IdentifierCfg* FindIdentCfg(BYTE bId, DWORD* pcbValue)
{
    const IdentifierCfg* pFirst = nullptr;
    DWORD cb = 0;
    for (const IdentifierCfg& c : aNBusIdent_IdentifierCfg) {
        if (c.bId != bId) continue;
        if (!pFirst) pFirst = &c;
        // Sums all records of the identifier, because the value on the line covers them together:
        // 0x15 has two records of one byte, so its value is 2 bytes long. An unknown identifier
        // leaves 0.
        cb += c.bSize;
    }
    *pcbValue = cb;
    return pFirst;
}

// Identification rows carry flag 0x40: their old single-page rows give way.
void HideDependants(const IdentifierCfg& c)
{
    for (WORD w : c.awDependants)
        if (w != kIdNoRow) NBusHide(w);
}

// The row is made available before it is filled, since an earlier list answer or a preset may have
// hidden it.
void StoreIdentText(const IdentifierCfg& c, const wchar_t* psz, BOOL fDependants = TRUE)
{
    SetParAvail(c.wRow, 1);
    NBusSetText(c.wRow, psz);
    if (fDependants) HideDependants(c);
}

void StoreIdentNumber(const IdentifierCfg& c, DWORD dwValue)
{
    SetParAvail(c.wRow, 1);
    NBusSetDword(c.wRow, dwValue);
    HideDependants(c);
}

void LoadText(UINT id, wchar_t* psz, DWORD cch)
{
    // An id that cannot be loaded then leaves an empty text instead of whatever the buffer held.
    psz[0] = 0;
    LoadStringW(hResInstance, id, psz, static_cast<int>(cch));
}

// One identifier item; pv points at its value (the caller checked its size).
void DecodeIdentItem(const IdentifierCfg& c, const BYTE* pv, DWORD cbValue)
{
    wchar_t sz[kLongTextChars] = L"";
    wchar_t szDay[kWeekdayChars];
    // Each case may read only as many bytes of pv as the table gives its identifier, because the
    // caller checked just that size. A case that reads more needs a larger size in the table.
    switch (c.bId) {
    case 0x01: case 0x06: case 0x09: case 0x0F:
        BytesToText(sz, kLongTextChars, pv, 0, kIdentTextField);
        return StoreIdentText(c, sz);
    case 0x02:
        swprintf(sz, kLongTextChars, L"%02X/%02X", pv[0], pv[1]);
        return StoreIdentText(c, sz);
    case 0x03:
        GetWeekdayText(pv[0], szDay, kWeekdayChars);
        swprintf(sz, kLongTextChars, L"%ls/%02X/%02X", szDay, pv[1], pv[2]);
        return StoreIdentText(c, sz);
    case 0x04: case 0x18: case 0x19:
        swprintf(sz, kLongTextChars, L"%02X.%02X", pv[0], pv[1]);
        return StoreIdentText(c, sz, FALSE);
    case 0x05:
        swprintf(sz, kLongTextChars, L"%02X.%02X.%02X", pv[0], pv[1], pv[2]);
        return StoreIdentText(c, sz);
    case 0x07: case 0x08:
        swprintf(sz, kLongTextChars, L"%02X/%02X/%02X", pv[0], pv[1], pv[2]);
        return StoreIdentText(c, sz);
    case 0x0A: case 0x0B:
        // cbValue comes from the table, 1 for 0x0A and 5 for 0x0B, so cbValue - 1 cannot wrap
        // below zero.
        AppendHex(sz, kLongTextChars, pv, 0, cbValue - 1);
        StoreIdentText(c, sz);
        if (c.bId == 0x0B) NBusHideRange(NROW_ADAPTER_SERIAL, NROW_ADAPTER_SERIAL);
        return;
    case 0x0C:
        AppendChar(sz, kLongTextChars, pv[0]);
        AppendChar(sz, kLongTextChars, pv[1]);
        return StoreIdentText(c, sz);
    case 0x0D:
        // Replaces the version stored by OnRx_51_0A, so layouts chosen afterwards follow this
        // value. The row presets are not run again here.
        bNBusVersion = pv[0];
        SetParAvail(c.wRow, 1);
        SetVersionText(c.wRow, pv[0]);
        return HideDependants(c);
    case 0x0E:
        for (DWORD i = 0; i < cbValue; i++) AppendChar(sz, kLongTextChars, pv[i]);
        return StoreIdentText(c, sz);
    case 0x10:
        LoadText(NBusFuelTypeTextId(pv[0]), sz, kLongTextChars);
        return StoreIdentText(c, sz);
    case 0x11: return StoreIdentNumber(c, pv[0] & 1);
    case 0x12: case 0x14: return StoreIdentNumber(c, pv[0]);
    case 0x13: return StoreIdentText(c, NBusShorteningFactorText(pv[0]));
    case 0x15:
        // One item fills both rows. The record passed in is the first one of 0x15, so the rows are
        // named directly instead of being taken from c.wRow.
        NBusSetSWord(NROW_ID_UPPER_THRESHOLD, pv[0] - kTempOffsetC);
        NBusSetSWord(NROW_ID_LOWER_THRESHOLD, pv[1] - kTempOffsetC);
        return;
    case 0x16:
        LoadText(NBusBusStatusTextId(pv[0]), sz, kLongTextChars);
        return StoreIdentText(c, sz);
    case 0x17:
        BytesToText(sz, kLongTextChars, pv, 0, kIdentTextField);
        // An empty text withdraws the row instead of showing a blank one.
        if (sz[0] == 0) return NBusHide(c.wRow);
        return StoreIdentText(c, sz, FALSE);
    default:
        return;
    }
}

}  // namespace

BYTE NBusAdapterVersionByte(BYTE bVersion, BOOL f48Supported)
{
    // An adapter without the 0x48 support gets 3.2 for a unit of 4.1 or above. Only the adapter is
    // told this; bNBusVersion keeps the unit's own version.
    return (f48Supported || bVersion < kNBusV41) ? bVersion : kAdapterFallbackVersion;
}

// Relies on the identifiers being in ascending order after the two header bytes. In 51 31 01 03 0B
// a search for 02 ends at 03; in an unsorted list an identifier behind a larger one would be
// missed.
BOOL fIdInAnswerList(const BYTE* pbAnswer, DWORD cbAnswer, BYTE bId)
{
    for (DWORD i = 2; i < cbAnswer; i++) {
        if (pbAnswer[i] == bId) return TRUE;
        if (pbAnswer[i] > bId) return FALSE;
    }
    return FALSE;
}

int OnRx_51_0A(const BYTE* pb, DWORD cb)
{
    // L counts the checksum, which cb does not: command, page, version and checksum make 4, so L
    // is cb + 1. The lengths in the other handlers are counted the same way.
    const DWORD kVersionL = 4;
    if (!NBusIsAnswer(pb, cb, kCmdIdent)) return InitNonAnswer();
    NBus.run.bInitNonAnswers = 0;
    if (NBusAnswerL(cb) != kVersionL) {
        ReportVersionMismatch(TRUE);
        return NRX_LINK_ERROR;
    }
    BYTE v = pb[2];
    bNBusVersion = v;
    // The version is shown and passed to the adapter before the range check, so the user can see
    // which version was turned down. The presets wait until it is accepted.
    SetVersionText(NROW_VERSION, v);
    NBus.link.SetAdapterBlock(NBusAdapterVersionByte(v, NBus.run.fNBus48Supported), 0);
    if (v < kNBusVersionMin || v > kNBusVersionMax) {
        ReportVersionMismatch(FALSE);
        return NRX_LINK_ERROR;
    }
    PresetByVersion(v);
    // From 4.0 there is no 51 0B to recognise the unit by: its version is
    // all the search gets, and the unit counts as identified.
    if (v >= kNBusV40) {
        NBus.run.fProbeMatch = TRUE;
        NBus.run.fNoReconnect = TRUE;
    }
    return NRX_OK;
}

int OnRx_51_0B(const BYTE* pb, DWORD cb)
{
    const DWORD kNameL = 11;
    if (!NBusIsAnswer(pb, cb, kCmdIdent)) return InitNonAnswer();
    NBus.run.bInitNonAnswers = 0;
    if (NBusAnswerL(cb) != kNameL) return NBusWrongLength();
    char szName[kNameBytes + 1] = {};
    memcpy(szName, pb + 2, kNameBytes);
    // Only trailing blanks go, so a six-character name padded to eight compares and shows without
    // its padding. The index must be signed: a name of nothing but blanks runs it down to -1.
    for (int i = kNameBytes - 1; i >= 0 && szName[i] == ' '; i--) szName[i] = 0;
    wchar_t szText[kNameBytes + 1] = L"";
    for (DWORD i = 0; i < kNameBytes && szName[i]; i++)
        AppendChar(szText, kNameBytes + 1, static_cast<BYTE>(szName[i]));
    NBusSetText(NROW_DEVICE_NAME, szText);
    if (fStartsWith(szName, "LOAD")) {
        fShowError(hwndFrame, IDS_FLASH_LOADER);
        return NRX_LINK_ERROR;
    }
    if (fStartsWith(szName, "QLX-270")) {
        // A search passes over this unit without a message or a match. Outside a search the unit
        // counts as recognised, no reconnect follows, and the user is told to choose the other
        // selection.
        if (NBus.fProbe) return NRX_LINK_ERROR;
        NBus.run.fProbeMatch = TRUE;
        NBus.run.fNoReconnect = TRUE;
        fShowError(hwndFrame, IDS_SELECT_QUILLON);
        return NRX_LINK_ERROR;
    }
    NBus.run.fProbeMatch = TRUE;
    NBus.run.fNoReconnect = TRUE;
    const BYTE kCO2VariantVersion = kNBusV31;
    // Needs both one of the two names and exactly version 3.1. It is assigned for every name that
    // gets this far, so a value from an earlier unit does not linger.
    NBus.run.fCO2Variant = (fStartsWith(szName, "KV3916") || fStartsWith(szName, "KV3928")) &&
                      bNBusVersion == kCO2VariantVersion;
    return NRX_OK;
}

int OnRx_51_0C(const BYTE* pb, DWORD cb)
{
    // From no capability byte (L 3) up to kNBusCapabilityBytes of them; the upper limit also
    // bounds the memcpy below.
    const DWORD kMinL = 3, kMaxL = kMinL + kNBusCapabilityBytes;
    if (!NBusIsAnswer(pb, cb, kCmdIdent)) return InitNonAnswer();
    NBus.run.bInitNonAnswers = 0;
    DWORD dwL = NBusAnswerL(cb);
    if (dwL < kMinL || dwL > kMaxL) return NBusWrongLength();
    DWORD cbCaps = dwL - kMinL;
    // Cleared first, because a shorter answer overwrites only the leading bytes and the rest must
    // read as not present.
    memset(NBus.run.abNBusCapability, 0, sizeof(NBus.run.abNBusCapability));
    memcpy(NBus.run.abNBusCapability, pb + 2, cbCaps);
    wchar_t sz[kNBusShortTextChars] = L"";
    if (cbCaps) AppendHex(sz, kNBusShortTextChars, pb, 2, 1 + cbCaps);
    NBusSetText(NROW_CODE, sz);
    PresetByCapability();
    return NRX_OK;
}

int OnRx_51_01(const BYTE* pb, DWORD cb)
{
    const DWORD kRows[] = {NROW_DEVICE_ID_NUMBER};
    if (!NBusIsAnswer(pb, cb, kCmdIdent)) {
        HideRows(kRows, 1);
        return NRX_OK;
    }
    DWORD dwL = NBusAnswerL(cb);
    wchar_t sz[kNBusShortTextChars] = L"";
    // Four bytes as hex and one as a character: 12 34 56 78 41 gives "12345678A". Versions below
    // 3.0 may send one hex byte less, which makes L 7.
    if (dwL == 8) {
        AppendHex(sz, kNBusShortTextChars, pb, 2, 5);
        AppendChar(sz, kNBusShortTextChars, pb[6]);
    } else if (dwL == 7 && bNBusVersion < kNBusV30) {
        AppendHex(sz, kNBusShortTextChars, pb, 2, 4);
        AppendChar(sz, kNBusShortTextChars, pb[5]);
    } else {
        WrongLengthPage(kRows, 1);
        return NRX_LINK_ERROR;
    }
    NBusSetText(NROW_DEVICE_ID_NUMBER, sz);
    return NRX_OK;
}

int OnRx_51_02(const BYTE* pb, DWORD cb)
{
    const BYTE v = bNBusVersion;
    const DWORD kRows[] = {NROW_HW_VERSION, NROW_SW_VERSION, NROW_SW_VERSION_EEPROM};
    // The EEPROM row belongs to this page only from 3.2; PresetByVersion has withdrawn it for
    // lower versions.
    DWORD nRows = v >= kNBusV32 ? 3 : 2;
    if (!NBusIsAnswer(pb, cb, kCmdIdent)) {
        HideRows(kRows, nRows);
        return NRX_OK;
    }
    DWORD dwL = NBusAnswerL(cb);
    // Command, page and checksum make 3 and the hardware version 2; then come two groups of 5
    // bytes from 3.3 (15), two of 4 at 3.2 (13), one of 4 from 3.0 (9), and 2 bytes below that
    // (7).
    DWORD dwExpected = v >= kNBusV33 ? 15 : v == kNBusV32 ? 13 : v >= kNBusV30 ? 9 : 7;
    if (dwL != dwExpected) {
        WrongLengthPage(kRows, nRows);
        return NRX_OK;
    }
    wchar_t sz[kNBusShortTextChars];
    wchar_t szDay[kWeekdayChars];
    if (v < kNBusV30) {
        swprintf(sz, kNBusShortTextChars, L"%X/%X", pb[2], pb[3]);
        NBusSetText(NROW_HW_VERSION, sz);
        swprintf(sz, kNBusShortTextChars, L"%02X/%02X", pb[4], pb[5]);
        NBusSetText(NROW_SW_VERSION, sz);
        return NRX_OK;
    }
    swprintf(sz, kNBusShortTextChars, L"%02X/%02X", pb[2], pb[3]);
    NBusSetText(NROW_HW_VERSION, sz);
    if (v >= kNBusV33) {
        for (DWORD i = 0; i < 2; i++) {
            // The groups start at bytes 4 and 9; the extra byte compared with 3.2 is the weekday
            // in front.
            DWORD k = 4 + 5 * i;
            GetWeekdayText(pb[k], szDay, kWeekdayChars);
            swprintf(sz, kNBusShortTextChars, L"%ls/%02X/%02X %X.%02X", szDay, pb[k + 1], pb[k + 2],
                     pb[k + 3], pb[k + 4]);
            // The second group goes to the row number directly after NROW_SW_VERSION, so the order
            // of the row numbers matters here.
            NBusSetText(NROW_SW_VERSION + i, sz);
        }
        return NRX_OK;
    }
    DWORD nDates = v == kNBusV32 ? 2 : 1;
    for (DWORD i = 0; i < nDates; i++) {
        DWORD k = 4 + 4 * i;
        swprintf(sz, kNBusShortTextChars, L"%02X/%02X %X.%02X", pb[k], pb[k + 1], pb[k + 2], pb[k + 3]);
        NBusSetText(NROW_SW_VERSION + i, sz);
    }
    return NRX_OK;
}

int OnRx_51_03(const BYTE* pb, DWORD cb)
{
    const DWORD kRows[] = {NROW_DATASET_ID_NUMBER};
    if (!NBusIsAnswer(pb, cb, kCmdIdent)) {
        HideRows(kRows, 1);
        return NRX_OK;
    }
    DWORD dwL = NBusAnswerL(cb);
    BOOL fOld = bNBusVersion < kNBusV30;
    wchar_t sz[kNBusShortTextChars] = L"";
    // This length is accepted from any version: four bytes as hex, a character, and one more byte
    // as hex. The shorter forms are taken only below 3.0.
    if (dwL == 9) {
        AppendHex(sz, kNBusShortTextChars, pb, 2, 5);
        AppendChar(sz, kNBusShortTextChars, pb[6]);
        AppendHex(sz, kNBusShortTextChars, pb, 7, 7);
    } else if (fOld && (dwL == 7 || dwL == 8)) {
        const BYTE kDigitBase = 0x30;
        AppendHex(sz, kNBusShortTextChars, pb, 2, 4);
        AppendChar(sz, kNBusShortTextChars, pb[5]);
        // The optional last byte is a number, not a character: 5 becomes '5'. This yields a digit
        // for 0 to 9 only.
        if (dwL == 8) AppendChar(sz, kNBusShortTextChars, static_cast<BYTE>(pb[6] + kDigitBase));
    } else {
        WrongLengthPage(kRows, 1);
        return NRX_OK;
    }
    NBusSetText(NROW_DATASET_ID_NUMBER, sz);
    return NRX_OK;
}

// Common to 51 04 and 51 05, which differ only in their row. The three bytes are printed as hex
// digits, so 0x12 shows as 12, not 18.
static int DateCodePage(const BYTE* pb, DWORD cb, DWORD dwRow)
{
    const DWORD kRows[] = {dwRow};
    if (!NBusIsAnswer(pb, cb, kCmdIdent)) {
        HideRows(kRows, 1);
        return NRX_OK;
    }
    if (NBusAnswerL(cb) != 6) {
        WrongLengthPage(kRows, 1);
        return NRX_OK;
    }
    wchar_t sz[kNBusShortTextChars];
    swprintf(sz, kNBusShortTextChars, L"%02X.%02X.%02X", pb[2], pb[3], pb[4]);
    NBusSetText(dwRow, sz);
    return NRX_OK;
}

int OnRx_51_04(const BYTE* pb, DWORD cb)
{
    return DateCodePage(pb, cb, NROW_DATE_CONTROL_UNIT);
}

int OnRx_51_05(const BYTE* pb, DWORD cb)
{
    return DateCodePage(pb, cb, NROW_DATE_HEATER);
}

int OnRx_51_06(const BYTE* pb, DWORD cb)
{
    const DWORD kRows[] = {NROW_FERNLINK_CODE};
    if (!NBusIsAnswer(pb, cb, kCmdIdent)) {
        HideRows(kRows, 1);
        return NRX_OK;
    }
    // At least one data byte is required; with it, the last index cb - 1 is never below the first
    // index 2.
    if (NBusAnswerL(cb) < 4) {
        WrongLengthPage(kRows, 1);
        return NRX_OK;
    }
    wchar_t sz[kLongTextChars] = L"";
    AppendHex(sz, kLongTextChars, pb, 2, cb - 1);
    NBusSetText(NROW_FERNLINK_CODE, sz);
    return NRX_OK;
}

int OnRx_51_07(const BYTE* pb, DWORD cb)
{
    if (!NBusIsAnswer(pb, cb, kCmdIdent)) {
        NBusHide(NROW_CUSTOMER_ID);
        return NRX_OK;
    }
    if (NBusAnswerL(cb) < 4) {
        NBusHide(NROW_CUSTOMER_ID);
        fShowError(hwndFrame, IDS_INVALID_LENGTH);
        return NRX_OK;
    }
    wchar_t sz[kLongTextChars] = L"";
    // Below 3.0 the customer number is shown as hex digits, from 3.0 as characters, where zero
    // bytes drop out (see AppendChar).
    if (bNBusVersion < kNBusV30)
        AppendHex(sz, kLongTextChars, pb, 2, cb - 1);
    else
        for (DWORD i = 2; i < cb; i++) AppendChar(sz, kLongTextChars, pb[i]);
    NBusSetText(NROW_CUSTOMER_ID, sz);
    return NRX_OK;
}

int OnRx_51_09(const BYTE* pb, DWORD cb)
{
    const DWORD kRows[] = {NROW_SERIAL_NUMBER, NROW_TEST_SIGNATURE};
    BOOL fNew = bNBusVersion >= kNBusV20;
    if (!NBusIsAnswer(pb, cb, kCmdIdent)) {
        HideRows(kRows, 2);
        return NRX_OK;
    }
    DWORD dwL = NBusAnswerL(cb);
    // From 2.0 the serial number varies in length, and L 6 is the least that holds one serial byte
    // and the two signature characters. Below 2.0 the length is fixed and there is no signature.
    if (fNew ? dwL < 6 : dwL != 7) {
        WrongLengthPage(kRows, 2);
        return NRX_OK;
    }
    wchar_t sz[kLongTextChars] = L"";
    if (!fNew) {
        AppendHex(sz, kLongTextChars, pb, 2, 5);
        NBusSetText(NROW_SERIAL_NUMBER, sz);
        return NRX_OK;
    }
    // The signature is the last two bytes before the checksum and the serial number is all before
    // it. With L 10 the serial is bytes 2 to 6 and the signature bytes 7 and 8.
    AppendHex(sz, kLongTextChars, pb, 2, dwL - 4);
    NBusSetText(NROW_SERIAL_NUMBER, sz);
    sz[0] = 0;
    AppendChar(sz, kLongTextChars, pb[dwL - 3]);
    AppendChar(sz, kLongTextChars, pb[dwL - 2]);
    NBusSetText(NROW_TEST_SIGNATURE, sz);
    return NRX_OK;
}

int OnRx_51_0D(const BYTE* pb, DWORD cb)
{
    // A refusal and a wrong length are treated alike: the row goes, and only from 3.3 is the user
    // told.
    if (!NBusIsAnswer(pb, cb, kCmdIdent) || NBusAnswerL(cb) != 8) {
        NBusHide(NROW_SOFTWARE_ID_NUMBER);
        if (bNBusVersion >= kNBusV33) fShowError(hwndFrame, IDS_INVALID_RESPONSE);
        return NRX_OK;
    }
    wchar_t sz[kNBusShortTextChars] = L"";
    AppendHex(sz, kNBusShortTextChars, pb, 2, 5);
    AppendChar(sz, kNBusShortTextChars, pb[6]);
    NBusSetText(NROW_SOFTWARE_ID_NUMBER, sz);
    return NRX_OK;
}

int OnRx_53_02(const BYTE* pb, DWORD cb)
{
    const DWORD kRows[] = {NROW_VOLTAGE_MIN, NROW_VOLTAGE_MAX, NROW_VOLTAGE_MIN_DELAY, NROW_VOLTAGE_MAX_DELAY};
    if (!NBusIsAnswer(pb, cb, kCmdThresholds)) {
        HideRows(kRows, 4);
        return NRX_OK;
    }
    if (NBusAnswerL(cb) != 17) {
        WrongLengthPage(kRows, 4);
        return NRX_OK;
    }
    // The data are two groups of seven bytes, starting at 2 and 9, each with the voltage word
    // first and the delay in its last byte. The word counts thousandths: 10500 is stored as 10.5.
    NBusSetDouble(NROW_VOLTAGE_MIN, NBusWord(pb, 2) * 0.001);
    NBusSetDword(NROW_VOLTAGE_MIN_DELAY, pb[8]);
    NBusSetDouble(NROW_VOLTAGE_MAX, NBusWord(pb, 9) * 0.001);
    NBusSetDword(NROW_VOLTAGE_MAX_DELAY, pb[15]);
    return NRX_OK;
}

int OnRx_51_31(const BYTE* pb, DWORD cb)
{
    // A refusal or another answer is no list: the last list and its rows stay.
    const BYTE kPageIdList = 0x31;
    if (!NBusIsAnswer(pb, cb, kCmdIdent) || !NBusHasByte(cb, 1) || pb[1] != kPageIdList) {
        TRACE_LINE(kTraceSource, "51 31: not the list answer; the last list stays");
        return NRX_OK;
    }
    // Goes by table record, so both rows of 0x15 go when it is not listed. Rows of listed
    // identifiers are left as they are until 51 30 fills them.
    for (const IdentifierCfg& c : aNBusIdent_IdentifierCfg)
        if (!fIdInAnswerList(pb, cb, c.bId)) NBusHide(c.wRow);
    // The copy keeps the two header bytes, so its indexes match those of the answer and its
    // identifiers begin at 2. An answer longer than the buffer is cut.
    NBus.run.cbIdentIds = cb < kNBusIdentCopyBytes ? cb : kNBusIdentCopyBytes;
    memset(NBus.run.abIdentIds, 0, sizeof(NBus.run.abIdentIds));
    if (pb) memcpy(NBus.run.abIdentIds, pb, NBus.run.cbIdentIds);
    return NRX_OK;
}

int OnRx_51_30(const BYTE* pb, DWORD cb)
{
    if (!NBusIsAnswer(pb, cb, kCmdIdent)) return NBusNotAnAnswer();
    DWORD i = 2;
    while (i < cb) {
        DWORD cbValue = 0;
        const IdentifierCfg* pCfg = FindIdentCfg(pb[i], &cbValue);
        // Without a table record the value's length is unknown, so the next item cannot be found
        // and the walk ends here. Items decoded before it keep their values.
        if (!pCfg) {
            TRACE_FORMAT(kTraceSource, "51 30: unknown identifier 0x%02X at byte %lu", pb[i],
                         static_cast<unsigned long>(i));
            AddProtocolLineById(IDS_INVALID_RESPONSE, kProtColorError);
            return NRX_OK_NOTED;
        }
        // An item cut short would take its value from an earlier answer.
        if (i + cbValue >= cb) return NBusWrongLength();
        DecodeIdentItem(*pCfg, pb + i + 1, cbValue);
        // Steps over the identifier byte and its value: identifier 0x02 at byte 2 has its value in
        // bytes 3 and 4, so the next item starts at 5.
        i += 1 + cbValue;
    }
    return NRX_OK;
}
