// The Quillon's answer handlers: identity (version, name, capability), the
// status pages, identification, fault memory, CO2 and the extended pages.
// Each checks the command (and page) it asked for and the length before it
// reads a byte; d0, d1, ... are the bytes after the page byte.
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "core/app.h"
#include "core/errors.h"
#include "core/kline_conv.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "devices/nbus/nbus_answers.h"
#include "devices/nbus/nbus_family.h"
#include "devices/nbus/nbus_module.h"
#include "core/nbus_shared.h"
#include "devices/nbus/zunder_answers.h"
#include "devices/nbus/zunder_module.h"
#include "resources/string_ids.h"

namespace {

// A positive answer repeats the command with this bit set: a request 0x51 comes back as 0xD1.
// Handlers compare pb[0] with command | kPositiveBit, directly or through IsPage and IsAnswer.
const BYTE kPositiveBit = 0x80;
// First byte of a refusal. It lies below kPositiveBit, so no positive answer can be mistaken for
// one.
const BYTE kNegative = 0x7F;
// pb[0] is the command and pb[1] the page, so the data starts at index 2. The values compared with
// LengthByte run three above the number of data bytes: a length of 4 means one data byte, 11 means
// eight.
const DWORD kPageData = 2;          // d0 of a paged answer
const DWORD kTextChars = 160;
const double kMilli = 0.001;
const double kCenti = 0.01;
const double kDeci = 0.1;
// Whole-degree bytes travel shifted up by 50 so that they can stay unsigned: 70 is shown as 20,
// and 0 as -50.
const int kOffset50 = 50;
// A heating energy word with this value means there is no reading, and its row is hidden instead
// of showing 65535.
const WORD kNoCounter = 0xFFFF;
const BYTE kNoValue = 0xFF;

// Versions carry the major number in the high nibble and the minor in the low one, 0x32 being 3.2.
// The major nibble weighs more, so plain byte comparison orders versions correctly.
const BYTE kV20 = 0x20;
const BYTE kV30 = 0x30;
const BYTE kV31 = 0x31;
const BYTE kV32 = 0x32;
// Both bounds are inclusive: 1.0 and 3.5 are still accepted, while 0.9 and 3.6 are refused.
const BYTE kVersionMin = 0x10;
const BYTE kVersionMax = 0x35;
// Below 3.0 the unit has no CO2 bounds of its own.
const BYTE kCO2MinOld = 1;
const BYTE kCO2MaxOld = 254;

using namespace NBusAnswer;

// Takes the value OnRxZ_Version stored last. The later handlers choose lengths and layouts by it,
// so the version page has to be processed before their answers mean anything.
BYTE Version()
{
    return bNBusVersion;
}

// Tests one bit of the stored capability bytes, bit 0 being the lowest. With the byte 0x28, bits 3
// and 5 read true. iByte is not range checked, so callers pass constants. Below version 3.0 the
// bytes are zeroed and every test gives false.
bool Cap(int iByte, int iBit)
{
    return ((Zunder.run.abCapability[iByte] >> iBit) & 1) != 0;
}

void SetI(DWORD dwRow, int iValue)
{
    SetParValue(dwRow, PVK_SDWORD, sizeof(iValue), &iValue);
}

void SetD(DWORD dwRow, double d)
{
    SetParValue(dwRow, PVK_DOUBLE, sizeof(d), &d);
}

// Stores 0 or 1, never the masked value: for b = 0x10 and iBit = 4 the row gets 1, not 16.
void SetBit(DWORD dwRow, BYTE b, int iBit)
{
    SetU(dwRow, (b >> iBit) & 1);
}

// Big-endian word: the bytes 01 F4 give 500. It reads pb[i] and pb[i + 1] unchecked, so the caller
// must have proved that the second byte belongs to the answer.
WORD W(const BYTE* pb, DWORD i)
{
    return static_cast<WORD>((pb[i] << 8) | pb[i + 1]);
}

// Same two bytes read as two's complement: FF 38 gives -200, which a row scaled by kDeci shows as
// -20.0.
short SW(const BYTE* pb, DWORD i)
{
    return static_cast<short>(W(pb, i));
}

// Hex digits of cb bytes, upper case, no separators, into psz.
void HexText(const BYTE* pb, DWORD cb, wchar_t* psz, DWORD cch)
{
    DWORD n = 0;
    // Terminated before the loop, so cb = 0 yields an empty text and not whatever the buffer held.
    psz[0] = L'\0';
    // One byte needs two digits and the terminator, hence n + 3 <= cch. A buffer that is too small
    // cuts the text at a whole byte.
    for (DWORD i = 0; i < cb && n + 3 <= cch; i++)
        n += static_cast<DWORD>(swprintf(psz + n, cch - n, L"%02X", static_cast<unsigned>(pb[i])));
}

// Pairs the message with the failure code so that a handler can leave in a single return. Callers
// that must also undo run state do so before they call it.
int ShowAndFail(UINT idText)
{
    fShowError(hwndFrame, idText);
    return ZRX_FAILED;
}

struct NakText {
    BYTE bCode;
    UINT idText;
};

// Searched from the front by the third byte of a refusal. A code without an entry is still
// reported, as a hex number in the unknown-code message.
const NakText kNakTexts[] = {
    {0x10, IDS_NAK_GENERAL_REJECT}, {0x11, IDS_NAK_NOT_SUPPORTED},  {0x12, IDS_NAK_PARAMETER},
    {0x21, IDS_NAK_BUSY},           {0x22, IDS_NAK_CONDITIONS},     {0x31, IDS_NAK_INVALID_RANGE},
    {0x33, IDS_NAK_ACCESS_DENIED},  {0x42, IDS_NAK_PROGRAMMING_FAILED}, {0x52, IDS_NAK_READING_FAILED},
    {0x77, IDS_NAK_BLOCK_CHECKSUM},
};

bool ShowNegative(const BYTE* pb, DWORD cb)
{
    return NBusFamilyShowNegative(pb, cb) != FALSE;
}

}  // namespace

// Returns FALSE, showing nothing, when the answer is not a refusal. TRUE means the refusal has
// been reported, so the caller must not show a second message for it.
BOOL NBusFamilyShowNegative(const BYTE* pb, DWORD cb)
{
    if (cb < 1 || pb[0] != kNegative) return FALSE;
    // The reason code is the third byte. A refusal cut short before it counts as code 0, which the
    // table lacks, so the user sees the unknown-code message with 0x00.
    const BYTE bCode = cb >= 3 ? pb[2] : 0;
    for (const NakText& t : kNakTexts) {
        if (t.bCode != bCode) continue;
        fShowError(hwndFrame, t.idText);
        return TRUE;
    }
    wchar_t szCode[8];
    swprintf(szCode, 8, L"0x%02X", static_cast<unsigned>(bCode));
    fShowError(hwndFrame, IDS_NAK_UNKNOWN_CODE, szCode);
    return TRUE;
}

namespace {

// The two fields are cleared as a pair when the unit refuses a mode command or keep-alive, answers
// it unusably, or reports a nonzero keep-alive state. The run state then no longer holds a heating
// command the unit is not carrying out.
void ForgetHeatingCommand()
{
    Zunder.run.bHeatingCommand = 0;
    Zunder.run.dwOperatingMode = 0;
}

// Row dwOffset (NSLOT_*) of fault slot k (0..7).
DWORD SlotRow(DWORD k, DWORD dwOffset)
{
    // The slots lie one behind the other in blocks of kZunderFaultSlotRows, so slot 2 starts two
    // whole blocks after the first fault row. Neither k nor dwOffset is checked.
    return ZROW_FAULT_SLOTS_FIRST + kZunderFaultSlotRows * k + dwOffset;
}

// Hides from dwFirstSlot to the last slot, so the argument is also the number of slots that stay.
// Passing kZunderFaultSlots hides nothing.
void HideSlots(DWORD dwFirstSlot)
{
    for (DWORD k = dwFirstSlot; k < kZunderFaultSlots; k++)
        for (DWORD r = 0; r < kZunderFaultSlotRows; r++) Hide(SlotRow(k, r));
}

void StateText(const StateTextEntry* pTable, BYTE bCode, BYTE bNumber, DWORD dwRow)
{
    wchar_t sz[kStateTextChars];
    FormatStateText(pTable, sz, bCode, bNumber, kStateTextChars);
    SetT(dwRow, sz);
}

// State codes are looked up in a different table below 3.0. The text row and the transition log
// must use the same one, or a single code would appear under two names.
const StateTextEntry* StateTable()
{
    return Version() < kV30 ? aNBusStatesOld : aZunderStates;
}

// The mode text of a 60 9D / 60 9E byte.
void ModeText(BYTE bMode, DWORD dwRow)
{
    wchar_t sz[kStateTextChars];
    FormatStateText(aZunderModeTexts, sz, bMode, 0, kStateTextChars);
    SetT(dwRow, sz);
}

}  // namespace

// ---- identity ---------------------------------------------------------------------

namespace {

// A probe shows nothing: the identity is refused silently.
int RefuseIdentity(UINT idText)
{
    // Either way the result is ZRX_FAILED. A probe only records the mismatch in the run state,
    // while a normal connection tells the user why.
    if (!Zunder.fProbe) return ShowAndFail(idText);
    Zunder.run.fProbeMismatch = TRUE;
    return ZRX_FAILED;
}

}  // namespace

// Takes away the rows a unit below 3.0 does not deliver, plus one row chosen by the caller. Units
// below 2.0 lose a further group. The version is passed in, so the function does not depend on
// bNBusVersion having been stored.
void ZunderHideBelowV30(BYTE bVersion, DWORD dwSparkRow)
{
    HideRange(ZROW_FAULT_SLOTS_FIRST, ZROW_FAULT_SLOTS_LAST);
    HideList({ZROW_IN_SUPPLEMENTAL_REQUEST, ZROW_IN_PUMP_EXTERNAL, ZROW_IN_ECONOMY, ZROW_IN_GENERATOR, ZROW_IN_PTO,
              ZROW_IN_BOOST, ZROW_FAN_RPM, ZROW_CAPABILITY, ZROW_OUT_SOLENOID_VALVE, dwSparkRow,
              ZROW_OUT_NOZZLE_HEATING, ZROW_HEATING_ENERGY_W, ZROW_HEATING_ENERGY_PERCENT, ZROW_TRS_COUNTER,
              ZROW_VOLTAGE_MAX, ZROW_VOLTAGE_MIN_DELAY, ZROW_VOLTAGE_MAX_DELAY, ZROW_SOFTWARE_ID_NUMBER});
    HideRange(ZROW_BURNING_FIRST, ZROW_BURNING_LAST);
    // Written once here because the status page of these units carries just the CO2 value, without
    // limits.
    SetU(ZROW_CO2_MIN, kCO2MinOld);
    SetU(ZROW_CO2_MAX, kCO2MaxOld);
    if (bVersion < kV20)
        HideList({ZROW_OUT_VEHICLE_FAN, ZROW_WORKING_PH, ZROW_WORKING_SH, ZROW_STARTS_PH, ZROW_STARTS_SH,
                  ZROW_TEST_SIGNATURE});
}

// First step of the identity: stores the version the other handlers branch on, then removes the
// rows that version cannot fill. ZRX_NOT_DONE for a different page leaves the matter open without
// a message; a wrong length or an unsupported version fails.
int OnRxZ_Version(const BYTE* pb, DWORD cb)
{
    if (!IsPage(pb, cb, 0x51, 0x0A)) return ZRX_NOT_DONE;
    if (LengthByte(cb) != 4) {
        if (Zunder.fProbe) {
            Zunder.run.fProbeMismatch = TRUE;
            return ZRX_FAILED;
        }
        return ShowAndFail(IDS_INVALID_LENGTH);
    }
    const BYTE v = pb[kPageData];
    // Stored and shown before the range check, so a refused unit still displays its version. 0x32
    // is split into its nibbles and shown as "3.2".
    bNBusVersion = v;
    wchar_t sz[kTextChars];
    swprintf(sz, kTextChars, L"%d.%d", v >> 4, v & 0x0F);
    SetT(ZROW_VERSION, sz);
    Zunder.link.SetAdapterBlock(v, 0);
    if (v < kVersionMin || v > kVersionMax) {
        if (Zunder.fProbe) {
            Zunder.run.fProbeMismatch = TRUE;
        } else {
            // An unsupported version would be refused again on every new attempt, so the flag is
            // set before the message is shown.
            Zunder.run.fNoReconnect = TRUE;
            fShowError(hwndFrame, IDS_VERSION_NOT_IMPLEMENTED);
        }
        return ZRX_FAILED;
    }
    if (v < kV30) {
        // These units fill no capability bytes here. Clearing them keeps bits of a previously
        // connected unit from answering Cap.
        memset(Zunder.run.abCapability, 0, sizeof(Zunder.run.abCapability));
        ZunderHideBelowV30(v, ZROW_ELECTRIC_LEVEL_1);
    }
    if (v < kV32) HideList({ZROW_UPPER_THRESHOLD, ZROW_LOWER_THRESHOLD, ZROW_SW_VERSION_EEPROM});
    // The limits differ by one version on purpose of the layout: 3.2 keeps the thresholds and the
    // EEPROM version, hidden below 3.2, but still lacks the prewarming, ventilation and set-value
    // rows, which need at least 3.3.
    if (v <= kV32) {
        HideList({ZROW_PREWARMING_RESISTANCE, ZROW_PREWARMING_POWER, ZROW_VENTILATION_DURATION});
        HideRange(ZROW_SET_FLAME_DETECTOR, ZROW_SET_OVERHEAT_TEMP);
    }
    // From 3.1 on the extended pages are assumed to exist. The handlers of 60 98, 60 99 and 60 A0
    // clear their own flag when the unit does not deliver the page; below that the flags start
    // FALSE and the rows are hidden at once.
    const BOOL fPages = v > kV30;
    Zunder.run.fGlowPlugPage = fPages;
    Zunder.run.fTemperaturePage = fPages;
    Zunder.run.fEmfPage = fPages;
    if (!fPages)
        HideList({ZROW_OVERHEAT_TEMP, ZROW_OVERHEAT_GRADIENT, ZROW_APPLICATION_GRADIENT, ZROW_OUTPUT_TEMP,
                  ZROW_PCB_TEMP, ZROW_CABIN_TEMP, ZROW_HEAT_TEMP, ZROW_HEAT_TEMP_GRADIENT, ZROW_TEMP_SENSOR_CONTROL,
                  ZROW_SET_POTENTIOMETER, ZROW_FAN_PWM_ACTUAL, ZROW_FAN_PWM_SET, ZROW_PCB_GRADIENT,
                  ZROW_OUTPUT_TEMP_SET_POINT, ZROW_GLOW_PLUG_OHM, ZROW_EMK_MIN, ZROW_EMK_ACTUAL});
    // Mended: the version alone claimed every N-Bus unit of 1.0 to 3.5 for
    // this module; the probe's match waits for the Quillon name (51 0B).
    Zunder.run.fNoReconnect = TRUE;
    return ZRX_OK;
}

// Second step of the identity, and the one that decides a probe: the name must match, a supported
// version is not enough. A length of 11 means eight name bytes. The trimmed name is shown even
// when the unit is then refused.
int OnRxZ_Name(const BYTE* pb, DWORD cb)
{
    const DWORD kNameBytes = 8;
    const DWORD kNameChars = 7;
    if (!IsPage(pb, cb, 0x51, 0x0B)) return ZRX_NOT_DONE;
    if (LengthByte(cb) != 11) return RefuseIdentity(IDS_INVALID_LENGTH);
    // One byte longer than the name and zeroed, so the copy is terminated even when all eight
    // bytes are used.
    char szName[kNameBytes + 1] = {};
    memcpy(szName, pb + kPageData, kNameBytes);
    // Trailing blanks are padding and are cut from the end; blanks inside the name stay. A name of
    // blanks alone becomes empty.
    for (int i = static_cast<int>(kNameBytes) - 1; i >= 0 && szName[i] == ' '; i--) szName[i] = '\0';
    wchar_t wsz[kNameChars + 1] = {};
    // The cast through unsigned char keeps bytes from 0x80 up from being sign-extended into a
    // wrong wide character.
    for (DWORD i = 0; i < kNameChars && szName[i]; i++) wsz[i] = static_cast<unsigned char>(szName[i]);
    SetT(ZROW_NAME, wsz);
    // Tested before the name comparison, so a unit sitting in its loader gets its own message and
    // not the advice to choose another module.
    if (strncmp(szName, "LOAD", 4) == 0) return RefuseIdentity(IDS_FLASH_LOADER);
    // Compares the bytes as received, before trimming, and just the first seven; the eighth cannot
    // prevent a match.
    if (strncmp(reinterpret_cast<const char*>(pb + kPageData), kZunderDeviceName, kNameChars) == 0) {
        Zunder.run.fQuillon = TRUE;
        Zunder.run.fProbeMatch = TRUE;
        return ZRX_OK;
    }
    Zunder.run.fQuillon = FALSE;
    // A probe leaves another unit to the N-Bus module's probe: no message.
    if (Zunder.fProbe) {
        Zunder.run.fProbeMismatch = TRUE;
        return ZRX_FAILED;
    }
    return ShowAndFail(IDS_SELECT_NBUS);
}

namespace {

// Works purely by hiding: a missing capability removes its rows, and nothing here brings a row
// back. The status handlers test the same bits before they write, so a bit and its row must be
// changed in both places.
void CapabilityRows()
{
    // Bit (1,3) stands for the glow plug rows and (2,1) for the spark row. Neither set hides both
    // groups; one set keeps its own group; with both set the spark wins and the glow plug rows go.
    if (!Cap(1, 3)) {
        HideList({ZROW_FLAME_DETECTOR_OHM, ZROW_GLOW_PLUG_PERCENT, ZROW_OUT_GLOW_PLUG});
        if (!Cap(2, 1)) Hide(ZROW_OUT_SPARK);
    } else if (Cap(2, 1)) {
        HideList({ZROW_FLAME_DETECTOR_OHM, ZROW_GLOW_PLUG_PERCENT, ZROW_OUT_GLOW_PLUG});
    } else {
        Hide(ZROW_OUT_SPARK);
    }
    if (!Cap(1, 4)) Hide(ZROW_FUEL_PUMP_HZ);
    if (!Cap(2, 2)) Hide(ZROW_OUT_SOLENOID_VALVE);
    if (!Cap(1, 6)) Hide(ZROW_OUT_VEHICLE_FAN);
    // Bit (1,2) says whether there is a fan at all, and (2,5) whether its speed comes in rpm or
    // percent. One unit is kept and the other hidden; OnRxZ_50_0F and OnRxZ_50_14 read their bytes
    // by the same bit.
    if (Cap(1, 2))
        Hide(Cap(2, 5) ? ZROW_FAN_PERCENT : ZROW_FAN_RPM);
    else
        HideList({ZROW_FAN_PERCENT, ZROW_FAN_RPM, ZROW_OUT_FAN});
    if (!Cap(1, 5)) HideList({ZROW_CIRC_PUMP_PERCENT, ZROW_OUT_CIRC_PUMP});
    if (!Cap(0, 4)) Hide(ZROW_IN_MAIN_SWITCH);
    if (!Cap(0, 5)) Hide(ZROW_IN_SUPPLEMENTAL_REQUEST);
    if (!Cap(0, 6)) HideList({ZROW_VENTILATION_DURATION, ZROW_IN_SUMMER});
    if (!Cap(1, 1)) Hide(ZROW_IN_PUMP_EXTERNAL);
    if (!Cap(1, 0)) Hide(ZROW_IN_ECONOMY);
    if (!Cap(2, 4)) Hide(ZROW_IN_GENERATOR);
    if (!Cap(2, 3)) Hide(ZROW_IN_PTO);
    if (!Cap(0, 7)) Hide(ZROW_IN_BOOST);
    if (!Cap(3, 5)) Hide(ZROW_PUMP_IN_CONTROL_IDLE);
    // Energy comes either in watts or in percent, so exactly one of the two rows is hidden here.
    Hide(Cap(4, 4) ? ZROW_HEATING_ENERGY_PERCENT : ZROW_HEATING_ENERGY_W);
    if (!Cap(4, 3)) HideRange(ZROW_BURNING_FIRST, ZROW_BURNING_LAST);
    if (!Cap(3, 1)) HideList({ZROW_CO2_VALUE, ZROW_CO2_MIN, ZROW_CO2_MAX});
    if (!Cap(4, 7)) Hide(ZROW_OUT_NOZZLE_HEATING);
    if (!Cap(4, 6)) Hide(ZROW_OUT_FLAME_INDICATOR);
    if (!Cap(5, 5)) Hide(ZROW_IN_IGNITION);
    if (!Cap(5, 6)) HideList({ZROW_UPPER_THRESHOLD, ZROW_LOWER_THRESHOLD});
    if (!Cap(5, 7)) HideList({ZROW_PREWARMING_RESISTANCE, ZROW_PREWARMING_POWER});
    if (!Cap(6, 3)) Hide(ZROW_ACTUAL_MODE);
    if (!Cap(6, 4)) Hide(ZROW_WATER_TEMP_GRADIENT);
    if (!Cap(6, 5)) Hide(ZROW_ELECTRIC_LEVEL_1);
    if (!Cap(6, 6)) Hide(ZROW_ELECTRIC_LEVEL_2);
    if (Cap(6, 1))
        Hide(Cap(2, 5) ? ZROW_SET_FAN_PERCENT : ZROW_SET_FAN_RPM);
    else
        HideRange(ZROW_SET_FLAME_DETECTOR, ZROW_SET_OVERHEAT_TEMP);
}

}  // namespace

// Accepts lengths 3 to 10, that is none to seven data bytes, which matches the highest byte index
// 6 that CapabilityRows tests. The lower limit also keeps dwL - 3 from wrapping round.
int OnRxZ_Capability(const BYTE* pb, DWORD cb)
{
    if (!IsPage(pb, cb, 0x51, 0x0C)) return ZRX_NOT_DONE;
    const DWORD dwL = LengthByte(cb);
    if (dwL < 3 || dwL > 10) return ShowAndFail(IDS_INVALID_LENGTH);
    // Cleared first because a short answer fills just the front bytes. Whatever it leaves out then
    // reads as not fitted.
    memset(Zunder.run.abCapability, 0, sizeof(Zunder.run.abCapability));
    const DWORD cbData = dwL - 3;
    memcpy(Zunder.run.abCapability, pb + kPageData, cbData);
    // The size passed is in hex digits, two per byte: a length of 8 gives five bytes and ten
    // digits.
    SetParValue(ZROW_CAPABILITY, PVK_HEX, cbData * 2, pb + kPageData);
    CapabilityRows();
    return ZRX_OK;
}

// ---- commands -----------------------------------------------------------------------

int OnRxZ_Ack(const BYTE* pb, DWORD cb)
{
    // A refusal has already been shown to the user, and the command has had its answer, so the
    // request counts as finished rather than failed.
    if (ShowNegative(pb, cb)) return ZRX_OK;
    if (cb >= 1 && pb[0] >= kPositiveBit && pb[0] != kNegative) return ZRX_OK;
    return ShowAndFail(IDS_INVALID_RESPONSE);
}

// Clears the undelivered mark as soon as OnRxZ_Ack accepts the answer, and it accepts a reported
// refusal too. An unusable answer leaves the mark set.
int OnRxZ_Off(const BYTE* pb, DWORD cb)
{
    const int iResult = OnRxZ_Ack(pb, cb);
    if (iResult == ZRX_OK) Zunder.run.fOffUndelivered = FALSE;
    return iResult;
}

int OnRxZ_TestAck(const BYTE* pb, DWORD cb)
{
    const int iResult = OnRxZ_Ack(pb, cb);
    // Component 0 is the stop of a component test. An acknowledgement for any other component must
    // leave the mark alone, since it says nothing about the stop.
    if (iResult == ZRX_OK && Zunder.ops.bTestComponent == 0) Zunder.run.fTestStopUndelivered = FALSE;
    return iResult;
}

// The eight mode commands 0x20 to 0x27 are acknowledged by 0xA0 to 0xA7. Any other outcome, a
// refusal included, drops the remembered heating command.
int OnRxZ_Mode(const BYTE* pb, DWORD cb)
{
    if (ShowNegative(pb, cb)) {
        ForgetHeatingCommand();
        return ZRX_OK;
    }
    if (cb >= 1 && pb[0] >= kPositiveBit + 0x20 && pb[0] <= kPositiveBit + 0x27) return ZRX_OK;
    ForgetHeatingCommand();
    return ShowAndFail(IDS_INVALID_RESPONSE);
}

// The unit confirms with C4 and a second byte that is 0 while the command stands. A nonzero byte
// is a valid answer, so it returns ZRX_OK, but it ends the remembered command just as the error
// paths do.
int OnRxZ_KeepAlive(const BYTE* pb, DWORD cb)
{
    if (ShowNegative(pb, cb)) {
        ForgetHeatingCommand();
        return ZRX_OK;
    }
    if (!IsAnswer(pb, cb, 0x44)) {
        ForgetHeatingCommand();
        return ShowAndFail(IDS_INVALID_RESPONSE);
    }
    if (LengthByte(cb) != 3) {
        ForgetHeatingCommand();
        return ShowAndFail(IDS_INVALID_LENGTH);
    }
    if (pb[1] != 0) ForgetHeatingCommand();
    return ZRX_OK;
}

int OnRxZ_43(const BYTE* pb, DWORD cb)
{
    if (ShowNegative(pb, cb)) return ZRX_OK;
    if (IsAnswer(pb, cb, 0x43) && LengthByte(cb) == 3) return ZRX_OK;
    return ShowAndFail(IDS_INVALID_LENGTH);
}

int OnRxZ_30(const BYTE* pb, DWORD cb)
{
    if (!IsAnswer(pb, cb, 0x30)) return ShowAndFail(IDS_INVALID_RESPONSE);
    return LengthByte(cb) == 5 ? ZRX_OK : ShowAndFail(IDS_INVALID_LENGTH);
}

// For requests whose answer carries nothing to evaluate: whatever arrives completes them.
int OnRxZ_Any(const BYTE*, DWORD)
{
    return ZRX_OK;
}

// ---- status pages ------------------------------------------------------------------------

int OnRxZ_50_01(const BYTE* pb, DWORD cb)
{
    // Covers the slot rows from the first up to and including the operating state; they are shown
    // or hidden together.
    const DWORD kHeadRows = NSLOT_OPERATING_STATE + 1;
    if (!IsPage(pb, cb, 0x50, 0x01) || LengthByte(cb) <= 7) {
        // After an unusable answer the walk through the slots starts again from the front.
        Zunder.run.bOldFaultSlot = 0;
        return ShowAndFail(IsPage(pb, cb, 0x50, 0x01) ? IDS_INVALID_LENGTH : IDS_INVALID_RESPONSE);
    }
    // bOldFaultSlot counts from 1, with 0 meaning that no slot was chosen. Both 0 and 1 therefore
    // lead to slot 0, and 3 leads to slot 2.
    const DWORD k = Zunder.run.bOldFaultSlot > 0 ? Zunder.run.bOldFaultSlot - 1u : 0u;
    const BYTE* d = pb + kPageData;
    // A code of 0 or 0xFF marks an empty slot, whose rows are hidden so that an earlier fault does
    // not stay on display.
    if (d[0] != 0 && d[0] != kNoValue) {
        if (!GetParAvail(SlotRow(k, NSLOT_CODE)))
            for (DWORD r = 0; r < kHeadRows; r++) SetParAvail(SlotRow(k, r), 1);
        SetU(SlotRow(k, NSLOT_CODE), d[0]);
        // The state sits in bits 5 and 6: 0x60 gives 3 and 0x20 gives 1. The other bits are
        // dropped.
        SetU(SlotRow(k, NSLOT_STATE), (d[1] >> 5) & 3);
        wchar_t sz[kTextChars];
        swprintf(sz, kTextChars, L"%02X", static_cast<unsigned>(d[0]));
        SetT(SlotRow(k, NSLOT_CODE_TEXT), sz);
        SetU(SlotRow(k, NSLOT_COUNTER), d[2]);
        StateText(StateTable(), d[3], 0, SlotRow(k, NSLOT_OPERATING_STATE));
        SetI(SlotRow(k, NSLOT_TEMPERATURE), ConvRawToTemperature(d[4]));
    } else {
        for (DWORD r = 0; r < kHeadRows; r++) Hide(SlotRow(k, r));
    }
    // These answers carry no total, so the faults are counted by the slots whose code row is
    // available. This has to follow the update of slot k, and the row is written just when the
    // number changes.
    DWORD n = 0;
    for (DWORD s = 0; s < kZunderOldFaultSlots; s++) n += GetParAvail(SlotRow(s, NSLOT_CODE)) ? 1 : 0;
    if (n != Zunder.run.bFaultCount) {
        Zunder.run.bFaultCount = static_cast<BYTE>(n);
        SetU(ZROW_FAULT_COUNT, n);
    }
    // Asks for the list again until the last old slot has been handled. The slot number is not
    // advanced here.
    if (k + 1 < kZunderOldFaultSlots) ZunderSetRequest(ZREQ_FAULT_LIST);
    return ZRX_OK;
}

// Below 3.0 one data byte packs two inputs into bits 0 and 1. From 3.0 the inputs sit at bits 0
// and 4 of successive bytes, and a row is written if the capability bit that kept it visible is
// set. The length grows by one from 3.2.
int OnRxZ_50_02(const BYTE* pb, DWORD cb)
{
    if (!IsPage(pb, cb, 0x50, 0x02)) return ShowAndFail(IDS_INVALID_RESPONSE);
    const DWORD dwL = LengthByte(cb);
    const BYTE* d = pb + kPageData;
    if (Version() < kV30) {
        if (dwL != 4) return ShowAndFail(IDS_INVALID_LENGTH);
        SetBit(ZROW_IN_MAIN_SWITCH, d[0], 0);
        SetBit(ZROW_IN_SUMMER, d[0], 1);
        return ZRX_OK;
    }
    if (dwL != (Version() < kV32 ? 7u : 8u)) return ShowAndFail(IDS_INVALID_LENGTH);
    if (Cap(0, 4)) SetBit(ZROW_IN_MAIN_SWITCH, d[0], 0);
    if (Cap(0, 5)) SetBit(ZROW_IN_SUPPLEMENTAL_REQUEST, d[0], 4);
    if (Cap(0, 6)) SetBit(ZROW_IN_SUMMER, d[1], 0);
    if (Cap(1, 1)) SetBit(ZROW_IN_PUMP_EXTERNAL, d[1], 4);
    if (Cap(1, 0)) SetBit(ZROW_IN_ECONOMY, d[2], 0);
    if (Cap(2, 4)) SetBit(ZROW_IN_GENERATOR, d[2], 4);
    if (Cap(2, 3)) SetBit(ZROW_IN_PTO, d[3], 0);
    if (Cap(0, 7)) SetBit(ZROW_IN_BOOST, d[3], 4);
    if (Cap(5, 5)) SetBit(ZROW_IN_IGNITION, d[4], 0);
    return ZRX_OK;
}

// Old units report flame and outputs in bits 3 to 7 of the first byte, and from 2.0 add a second
// byte for the vehicle fan. From 3.0 a single byte suffices, the capability bits say what is
// fitted, and the flame bit arrives with page 50 05 instead.
int OnRxZ_50_03(const BYTE* pb, DWORD cb)
{
    if (!IsPage(pb, cb, 0x50, 0x03)) return ShowAndFail(IDS_INVALID_RESPONSE);
    const DWORD dwL = LengthByte(cb);
    const BYTE* d = pb + kPageData;
    const BYTE v = Version();
    if (v < kV30) {
        if (dwL != (v < kV20 ? 4u : 5u)) return ShowAndFail(IDS_INVALID_LENGTH);
        SetBit(ZROW_OUT_CIRC_PUMP, d[0], 3);
        SetBit(ZROW_OUT_FAN, d[0], 4);
        SetBit(ZROW_OUT_GLOW_PLUG, d[0], 5);
        SetBit(ZROW_OUT_FUEL_PUMP, d[0], 6);
        SetBit(ZROW_FLAME_DETECTED, d[0], 7);
        if (v >= kV20) SetBit(ZROW_OUT_VEHICLE_FAN, d[1], 0);
        return ZRX_OK;
    }
    if (dwL != 4) return ShowAndFail(IDS_INVALID_LENGTH);
    if (Cap(1, 2)) SetBit(ZROW_OUT_FAN, d[0], 0);
    // Spark and glow plug share bit 1, just as fuel pump and solenoid valve share bit 2 below. The
    // first test takes precedence, so at most one of the two rows is written.
    if (Cap(2, 1))
        SetBit(ZROW_OUT_SPARK, d[0], 1);
    else if (Cap(1, 3))
        SetBit(ZROW_OUT_GLOW_PLUG, d[0], 1);
    if (Cap(1, 4))
        SetBit(ZROW_OUT_FUEL_PUMP, d[0], 2);
    else if (Cap(2, 2))
        SetBit(ZROW_OUT_SOLENOID_VALVE, d[0], 2);
    if (Cap(1, 5)) SetBit(ZROW_OUT_CIRC_PUMP, d[0], 3);
    if (Cap(1, 6)) SetBit(ZROW_OUT_VEHICLE_FAN, d[0], 4);
    if (Cap(4, 7)) SetBit(ZROW_OUT_NOZZLE_HEATING, d[0], 5);
    if (Cap(4, 6)) SetBit(ZROW_OUT_FLAME_INDICATOR, d[0], 6);
    return ZRX_OK;
}

namespace {

}  // namespace

// The two generations use quite different layouts: eight data bytes with measured values below
// 3.0, three bytes with fuel type, heating limit and ventilation factor from 3.0 on.
int OnRxZ_50_04(const BYTE* pb, DWORD cb)
{
    if (!IsPage(pb, cb, 0x50, 0x04)) return ShowAndFail(IDS_INVALID_RESPONSE);
    const DWORD dwL = LengthByte(cb);
    const BYTE* d = pb + kPageData;
    if (Version() < kV30) {
        if (dwL != 11) return ShowAndFail(IDS_INVALID_LENGTH);
        SetD(ZROW_VOLTAGE_MIN, ConvRawToMillivolts(d[0]) * kMilli);
        SetU(ZROW_CO2_VALUE, d[1]);
        // Old units send the CO2 value within this page, so the CO2 job is completed here. The
        // flag is set before the event, so that a thread woken by it finds the result of this
        // answer.
        Zunder.run.fCO2Failed = FALSE;
        SetEvent(Zunder.hevCO2Job);
        SetParHeatingLimit(ZROW_HEATING_LIMIT, d[2]);
        SetT(ZROW_VENTILATION_FACTOR, NBusShorteningFactorText(d[3]));
        SetU(ZROW_GLOW_PLUG_PERCENT, d[4]);
        // The byte is a pump period in steps of 10 ms: 50 means 0.5 s and so 2 Hz. A period of 0
        // means the pump stands still and must not reach the division.
        SetD(ZROW_FUEL_PUMP_HZ, d[5] ? 1.0 / (d[5] * kCenti) : 0.0);
        SetU(ZROW_FAN_PERCENT, d[6]);
        // One byte serves two rows: the lookup derives the fuel type from it, and bit 4 is the
        // pump's control-idle state.
        NBusSetTextId(ZROW_FUEL_TYPE, NBusFuelTypeTextId(d[7]));
        SetBit(ZROW_PUMP_IN_CONTROL_IDLE, d[7], 4);
        return ZRX_OK;
    }
    if (dwL != 6) return ShowAndFail(IDS_INVALID_LENGTH);
    NBusSetTextId(ZROW_FUEL_TYPE, NBusFuelTypeTextId(d[0]));
    if (Cap(3, 5)) SetBit(ZROW_PUMP_IN_CONTROL_IDLE, d[0], 4);
    SetParHeatingLimit(ZROW_HEATING_LIMIT, d[1]);
    SetT(ZROW_VENTILATION_FACTOR, NBusShorteningFactorText(d[2]));
    return ZRX_OK;
}

int OnRxZ_50_05(const BYTE* pb, DWORD cb)
{
    if (!IsPage(pb, cb, 0x50, 0x05)) return ShowAndFail(IDS_INVALID_RESPONSE);
    const DWORD dwL = LengthByte(cb);
    const BYTE* d = pb + kPageData;
    if (Version() < kV30) {
        if (dwL != 6) return ShowAndFail(IDS_INVALID_LENGTH);
        SetI(ZROW_TEMPERATURE, ConvRawToTemperature(d[0]));
        SetD(ZROW_SUPPLY_VOLTAGE, ConvRawToMillivolts(d[1]) * kMilli);
        SetD(ZROW_FLAME_DETECTOR_OHM, ConvRawToResistance(d[2]) * kMilli);
        return ZRX_OK;
    }
    // Version 3.0 may send one byte less. Its energy is then a single byte at d4 and the flame
    // detector follows at d5, while the full form has an energy word at d4 and the detector at d6.
    const bool fShort = Version() == kV30 && dwL == 10;
    if (dwL != 11 && !fShort) return ShowAndFail(IDS_INVALID_LENGTH);
    Hide(ZROW_TEMPERATURE);
    // From 3.0 the voltage is a word in millivolts, 5D C0 being 24.0 V. Older units send one byte
    // that needs the converter.
    SetD(ZROW_SUPPLY_VOLTAGE, W(d, 1) * kMilli);
    SetBit(ZROW_FLAME_DETECTED, d[3], 0);
    if (!fShort) {
        if (Cap(4, 4)) {
            if (W(d, 4) == kNoCounter)
                Hide(ZROW_HEATING_ENERGY_W);
            else
                SetU(ZROW_HEATING_ENERGY_W, W(d, 4));
        } else {
            SetParHeatingPercent(ZROW_HEATING_ENERGY_PERCENT, d[4]);
        }
        if (Cap(1, 3)) SetD(ZROW_FLAME_DETECTOR_OHM, W(d, 6) * kMilli);
    } else {
        if (!Cap(4, 4)) SetParHeatingPercent(ZROW_HEATING_ENERGY_PERCENT, d[4]);
        if (Cap(1, 3)) SetD(ZROW_FLAME_DETECTOR_OHM, W(d, 5) * kMilli);
    }
    return ZRX_OK;
}

// Eight data bytes: two times of three bytes each, an hour word and a minute byte, then the start
// count as a word.
int OnRxZ_50_06(const BYTE* pb, DWORD cb)
{
    if (!IsPage(pb, cb, 0x50, 0x06)) return ShowAndFail(IDS_INVALID_RESPONSE);
    if (LengthByte(cb) != 11) return ShowAndFail(IDS_INVALID_LENGTH);
    const BYTE* d = pb + kPageData;
    SetParHoursMinutes(ZROW_WORKING_HOURS, W(d, 0), d[2]);
    SetParHoursMinutes(ZROW_OPERATING_HOURS, W(d, 3), d[5]);
    SetParWord(ZROW_START_COUNT, W(d, 6));
    return ZRX_OK;
}

namespace {

// Joins the fault count or the no-fault text with the names of the flags that are set. It reads
// the flags back from their rows, so OnRxZ_50_07 must have written them before it calls this.
void DeviceStateRow()
{
    wchar_t sz[kTextChars] = {};
    wchar_t szPart[kTextChars] = {};
    // The special value kZunderNoFaultCount is treated like zero, so it never appears as a number
    // of faults.
    if (Zunder.run.bFaultCount != 0 && Zunder.run.bFaultCount != kZunderNoFaultCount) {
        LoadStringW(hResInstance, IDS_FAULT_COUNT, szPart, kTextChars);
        // The loaded resource text serves as the format, so IDS_FAULT_COUNT has to hold exactly
        // one integer placeholder in every language.
        swprintf(sz, kTextChars, szPart, static_cast<int>(Zunder.run.bFaultCount));
    } else {
        LoadStringW(hResInstance, IDS_NO_FAULT, sz, kTextChars);
    }
    const struct {
        DWORD dwRow;
        UINT idText;
    } flags[] = {{ZROW_OVERHEAT_FLAG, IDS_FLAG_OVERHEAT},
                 {ZROW_FAULT_FLAG, IDS_FLAG_FAULT},
                 {ZROW_SLEEP_FLAG, IDS_FLAG_SLEEP},
                 {ZROW_LEAN_START_FLAG, IDS_FLAG_LEAN_START}};
    for (const auto& f : flags) {
        int iSet = 0;
        GetParValue(f.dwRow, PVK_SDWORD, sizeof(iSet), &iSet);
        if (!iSet) continue;
        LoadStringW(hResInstance, f.idText, szPart, kTextChars);
        // wcsncat adds a terminator beyond its limit, hence the - 1. The remaining room is worked
        // out anew for each append because the text has grown.
        wcsncat(sz, L", ", kTextChars - wcslen(sz) - 1);
        wcsncat(sz, szPart, kTextChars - wcslen(sz) - 1);
    }
    SetT(ZROW_DEVICE_STATE, sz);
}

// Logs a change against the remembered state. The first state after a connection has no
// predecessor, so it merely starts the timer. During a debug session nothing is logged, but the
// state is still remembered, so the next entry starts from the right one.
void StateChanged(const StateTextEntry* pTable, BYTE bCode, BYTE bNumber)
{
    if (Zunder.ops.pDebugSession == nullptr) {
        if (Zunder.run.bLastState == kZunderNoState)
            ResetStateTimer();
        else
            LogStateTransition(pTable, Zunder.run.bLastState, Zunder.run.bLastNumber, bCode, bNumber);
    }
    Zunder.run.bLastState = bCode;
    Zunder.run.bLastNumber = bNumber;
}

}  // namespace

int OnRxZ_50_07(const BYTE* pb, DWORD cb)
{
    // The flag rows are consecutive and bit i belongs to row ZROW_FAULT_FLAG_FIRST + i, so the
    // order of the row numbers must follow the order of the bits.
    const int kStateFlags = ZROW_SLEEP_FLAG - ZROW_FAULT_FLAG_FIRST + 1;
    if (!IsPage(pb, cb, 0x50, 0x07)) return ShowAndFail(IDS_INVALID_RESPONSE);
    const DWORD dwL = LengthByte(cb);
    const BYTE* d = pb + kPageData;
    if (Version() < kV30) {
        if (dwL != 7) return ShowAndFail(IDS_INVALID_LENGTH);
        StateText(StateTable(), d[0], 0, ZROW_OPERATING_STATE);
        for (int i = 0; i < kStateFlags; i++) SetBit(ZROW_FAULT_FLAG_FIRST + i, d[1], i);
        // Two counters share this byte: 0x25 means 2 in the high half and 5 in the low half.
        if (GetParAvail(ZROW_FAULT_COUNTER_PH)) SetU(ZROW_FAULT_COUNTER_PH, d[2] >> 4);
        if (GetParAvail(ZROW_FAULT_COUNTER_SH)) SetU(ZROW_FAULT_COUNTER_SH, d[2] & 0x0F);
        if (GetParAvail(ZROW_FLAME_ABORT_COUNTER)) SetU(ZROW_FLAME_ABORT_COUNTER, d[3]);
        StateChanged(StateTable(), d[0], 0);
    } else {
        const bool fShort = Version() == kV30 && dwL == 8;
        if (dwL != 9 && !fShort) return ShowAndFail(IDS_INVALID_LENGTH);
        NBusSetStateFlags(d[0], d[1]);
        StateText(aZunderStates, d[0], d[1], ZROW_OPERATING_STATE);
        for (int i = 0; i < kStateFlags; i++) SetBit(ZROW_FAULT_FLAG_FIRST + i, d[2], i);
        SetParByte(ZROW_FAULT_COUNTER_PH, d[3]);
        // The short answer of version 3.0 leaves out the second fault counter, which moves the
        // flame abort counter forward from d5 to d4.
        if (fShort) {
            Hide(ZROW_FAULT_COUNTER_SH);
            SetParByte(ZROW_FLAME_ABORT_COUNTER, d[4]);
        } else {
            SetParByte(ZROW_FAULT_COUNTER_SH, d[4]);
            SetParByte(ZROW_FLAME_ABORT_COUNTER, d[5]);
        }
        StateChanged(aZunderStates, d[0], d[1]);
    }
    // Comes last, since it builds its text from the flag rows written above.
    DeviceStateRow();
    return ZRX_OK;
}

// A unit that answers with something else simply has no such table, so the rows go without a
// message. A length of 27 gives 24 data bytes, enough for eight rows of three bytes.
int OnRxZ_50_0A(const BYTE* pb, DWORD cb)
{
    const DWORD kBurningRows = ZROW_BURNING_LAST - ZROW_BURNING_FIRST + 1;
    if (!IsPage(pb, cb, 0x50, 0x0A)) {
        HideRange(ZROW_BURNING_FIRST, ZROW_BURNING_LAST);
        return ZRX_OK;
    }
    if (LengthByte(cb) != 27) return ShowAndFail(IDS_INVALID_LENGTH);
    const BYTE* d = pb + kPageData;
    // Row i takes bytes 3i to 3i + 2, hour word first and minutes last: row 2 reads d6 to d8. The
    // row range may not grow past eight without a longer answer.
    if (Cap(4, 3))
        for (DWORD i = 0; i < kBurningRows; i++) SetParHoursMinutes(ZROW_BURNING_FIRST + i, W(d, 3 * i), d[3 * i + 2]);
    return ZRX_OK;
}

int OnRxZ_50_0B(const BYTE* pb, DWORD cb)
{
    if (!IsPage(pb, cb, 0x50, 0x0B)) return ShowAndFail(IDS_INVALID_RESPONSE);
    if (LengthByte(cb) != 9) return ShowAndFail(IDS_INVALID_LENGTH);
    const BYTE* d = pb + kPageData;
    SetParHoursMinutes(ZROW_WORKING_PH, W(d, 0), d[2]);
    SetParHoursMinutes(ZROW_WORKING_SH, W(d, 3), d[5]);
    return ZRX_OK;
}

// Below 3.0 the page holds two start counters in four bytes; from 3.0 a third word follows, read
// under the same version test.
int OnRxZ_50_0C(const BYTE* pb, DWORD cb)
{
    if (!IsPage(pb, cb, 0x50, 0x0C)) return ShowAndFail(IDS_INVALID_RESPONSE);
    if (LengthByte(cb) != (Version() < kV30 ? 7u : 9u)) return ShowAndFail(IDS_INVALID_LENGTH);
    const BYTE* d = pb + kPageData;
    SetParWord(ZROW_STARTS_PH, W(d, 0));
    SetParWord(ZROW_STARTS_SH, W(d, 2));
    if (Version() >= kV30) SetParWord(ZROW_TRS_COUNTER, W(d, 4));
    return ZRX_OK;
}

// Three lengths occur: three or four data bytes at version 3.0, five later. Percentages come in
// half steps, so 200 is 100 %, and the pump frequency in steps of 0.05 Hz, so 40 is 2 Hz.
int OnRxZ_50_0F(const BYTE* pb, DWORD cb)
{
    const double kFuelPumpHzPerStep = 0.05;
    if (!IsPage(pb, cb, 0x50, 0x0F)) return ShowAndFail(IDS_INVALID_RESPONSE);
    const DWORD dwL = LengthByte(cb);
    const bool fShort = Version() == kV30 && dwL == 6;
    if (dwL != (Version() == kV30 ? 7u : 8u) && !fShort) return ShowAndFail(IDS_INVALID_LENGTH);
    const BYTE* d = pb + kPageData;
    if (Cap(1, 3)) SetU(ZROW_GLOW_PLUG_PERCENT, d[0] / 2);
    if (Cap(1, 4)) SetD(ZROW_FUEL_PUMP_HZ, d[1] * kFuelPumpHzPerStep);
    if (Cap(1, 2)) {
        // Percent needs d2 alone, which every form has. Rpm is a word reaching into d3, which the
        // short form lacks, so the row then keeps its earlier value.
        if (!Cap(2, 5))
            SetU(ZROW_FAN_PERCENT, d[2] / 2);
        else if (!fShort)
            SetU(ZROW_FAN_RPM, W(d, 2));
    }
    if (Cap(1, 5) && Version() > kV30 && !fShort) SetU(ZROW_CIRC_PUMP_PERCENT, d[4] / 2);
    return ZRX_OK;
}

// Mended: the thresholds were read without a length test.
int OnRxZ_50_11(const BYTE* pb, DWORD cb)
{
    if (!IsPage(pb, cb, 0x50, 0x11)) {
        HideList({ZROW_UPPER_THRESHOLD, ZROW_LOWER_THRESHOLD});
        return ZRX_OK;
    }
    if (cb < kPageData + 2) return ShowAndFail(IDS_INVALID_LENGTH);
    // Below 3.2, or without the capability, the rows are hidden; writing them is tied to the same
    // bit. A byte of 120 is shown as 70.
    if (Cap(5, 6)) {
        SetI(ZROW_UPPER_THRESHOLD, pb[kPageData] - kOffset50);
        SetI(ZROW_LOWER_THRESHOLD, pb[kPageData + 1] - kOffset50);
    }
    return ZRX_OK;
}

int OnRxZ_50_12(const BYTE* pb, DWORD cb)
{
    if (!IsPage(pb, cb, 0x50, 0x12)) {
        Hide(ZROW_VENTILATION_DURATION);
        return ZRX_OK;
    }
    if (LengthByte(cb) != 6) return ShowAndFail(IDS_INVALID_LENGTH);
    SetParHoursMinutes(ZROW_VENTILATION_DURATION, W(pb, kPageData), pb[kPageData + 2]);
    return ZRX_OK;
}

int OnRxZ_50_13(const BYTE* pb, DWORD cb)
{
    if (!IsPage(pb, cb, 0x50, 0x13)) return ShowAndFail(IDS_INVALID_RESPONSE);
    if (LengthByte(cb) != 7) return ShowAndFail(IDS_INVALID_LENGTH);
    SetD(ZROW_PREWARMING_RESISTANCE, W(pb, kPageData) * kMilli);
    SetU(ZROW_PREWARMING_POWER, W(pb, kPageData + 2));
    return ZRX_OK;
}

// Seven data bytes of set values. The fan takes a two-byte field: a whole word in rpm, or
// half-percent steps in its first byte alone. The bytes after it stay in place either way.
int OnRxZ_50_14(const BYTE* pb, DWORD cb)
{
    if (!IsPage(pb, cb, 0x50, 0x14)) return ShowAndFail(IDS_INVALID_RESPONSE);
    if (LengthByte(cb) != 10) return ShowAndFail(IDS_INVALID_LENGTH);
    const BYTE* d = pb + kPageData;
    SetD(ZROW_SET_FLAME_DETECTOR, W(d, 0) * kMilli);
    if (Cap(2, 5))
        SetU(ZROW_SET_FAN_RPM, W(d, 2));
    else
        SetU(ZROW_SET_FAN_PERCENT, d[2] / 2);
    SetD(ZROW_SET_OUTPUT_TEMP, d[4] - kOffset50);
    SetD(ZROW_SET_CLOSED_LOOP, d[5] - kOffset50);
    SetD(ZROW_SET_OVERHEAT_TEMP, d[6] - kOffset50);
    return ZRX_OK;
}

// ---- identification -------------------------------------------------------------------

namespace {

// Rows of one identification page, and how a wrong length is reported.
void IdentWrong(DWORD dwFirstRow, std::initializer_list<DWORD> rows, bool fShowAlways)
{
    // Read before the rows are hidden, because afterwards it would always say hidden. The message
    // thus appears the first time, while a repeated bad answer stays silent unless fShowAlways is
    // set.
    const bool fWasAvail = GetParAvail(dwFirstRow) != 0;
    for (DWORD r : rows) Hide(r);
    if (fWasAvail || fShowAlways) fShowError(hwndFrame, IDS_INVALID_LENGTH);
}

// Hex digits, one plain character and an optional tail: 12 34 56 78 with 0x41 becomes "12345678A".
// bChar is taken as a character code, not as a number.
void HexAndChar(DWORD dwRow, const BYTE* d, DWORD cbHex, BYTE bChar, const wchar_t* pszTail)
{
    wchar_t sz[kTextChars];
    HexText(d, cbHex, sz, kTextChars);
    const size_t n = wcslen(sz);
    swprintf(sz + n, kTextChars - n, L"%c%ls", static_cast<wchar_t>(bChar), pszTail ? pszTail : L"");
    SetT(dwRow, sz);
}

// The digits are packed two to a byte, so hex formatting prints them unchanged: 15 07 02 10
// becomes "15/07 2.10". Two bytes are read without the version and four with it; the caller has
// checked the length.
void DateVersion(DWORD dwRow, const BYTE* d, bool fWithVersion)
{
    wchar_t sz[kTextChars];
    if (fWithVersion)
        swprintf(sz, kTextChars, L"%02X/%02X %X.%02X", d[0], d[1], d[2], d[3]);
    else
        swprintf(sz, kTextChars, L"%02X/%02X", d[0], d[1]);
    SetT(dwRow, sz);
}

// Newer form of five bytes, with a weekday code in front that is turned into text; the other four
// follow as in DateVersion.
void WeekdayDateVersion(DWORD dwRow, const BYTE* d)
{
    wchar_t szDay[kTextChars] = {};
    GetWeekdayText(d[0], szDay, kTextChars);
    wchar_t sz[kTextChars];
    swprintf(sz, kTextChars, L"%ls/%02X/%02X %X.%02X", szDay, d[1], d[2], d[3], d[4]);
    SetT(dwRow, sz);
}

// The number is four hex bytes and a character at length 8, or three and a character at length 7.
// From 3.0 just the longer form is accepted; older units may send either.
int Ident51_01(const BYTE* d, DWORD dwL)
{
    if (Version() >= kV30 || dwL == 8) {
        if (dwL != 8) {
            IdentWrong(ZROW_DEVICE_ID_NUMBER, {ZROW_DEVICE_ID_NUMBER}, false);
            return ZRX_FAILED;
        }
        HexAndChar(ZROW_DEVICE_ID_NUMBER, d, 4, d[4], nullptr);
    } else {
        if (dwL != 7) {
            IdentWrong(ZROW_DEVICE_ID_NUMBER, {ZROW_DEVICE_ID_NUMBER}, false);
            return ZRX_FAILED;
        }
        HexAndChar(ZROW_DEVICE_ID_NUMBER, d, 3, d[3], nullptr);
    }
    return ZRX_OK;
}

// Version and length must fit together before a byte is read. The data is 4 bytes (two dates), 6
// (software with version), 10 (EEPROM software added) or 12 (weekday added to both). When nothing
// fits, the EEPROM row is hidden along with the others just from 3.2, as older units have none.
int Ident51_02(const BYTE* d, DWORD dwL)
{
    const BYTE v = Version();
    if (v < kV30 && dwL == 7) {
        DateVersion(ZROW_HW_VERSION, d, false);
        DateVersion(ZROW_SW_VERSION, d + 2, false);
    } else if ((v == kV30 || v == kV31) && dwL == 9) {
        DateVersion(ZROW_HW_VERSION, d, false);
        DateVersion(ZROW_SW_VERSION, d + 2, true);
    } else if (v == kV32 && dwL == 13) {
        DateVersion(ZROW_HW_VERSION, d, false);
        DateVersion(ZROW_SW_VERSION, d + 2, true);
        DateVersion(ZROW_SW_VERSION_EEPROM, d + 6, true);
    } else if (v > kV32 && dwL == 15) {
        DateVersion(ZROW_HW_VERSION, d, false);
        WeekdayDateVersion(ZROW_SW_VERSION, d + 2);
        WeekdayDateVersion(ZROW_SW_VERSION_EEPROM, d + 7);
    } else if (v < kV32) {
        IdentWrong(ZROW_HW_VERSION, {ZROW_HW_VERSION, ZROW_SW_VERSION}, false);
    } else {
        IdentWrong(ZROW_HW_VERSION, {ZROW_HW_VERSION, ZROW_SW_VERSION, ZROW_SW_VERSION_EEPROM}, false);
    }
    return ZRX_OK;
}

int Ident51_03(const BYTE* d, DWORD dwL)
{
    // The six-byte form is recognised by its length alone, in any version: four hex bytes, a
    // character and a final hex byte.
    if (dwL == 9) {
        wchar_t szTail[4];
        swprintf(szTail, 4, L"%02X", d[5]);
        HexAndChar(ZROW_DATASET_ID_NUMBER, d, 4, d[4], szTail);
    } else if (Version() < kV30 && dwL == 7) {
        HexAndChar(ZROW_DATASET_ID_NUMBER, d, 3, d[3], nullptr);
    } else if (Version() < kV30 && dwL == 8) {
        // The last byte is a number from which a digit character is made: 3 becomes "3". Without
        // the addition it would be an unprintable control character.
        wchar_t szTail[2] = {static_cast<wchar_t>(L'0' + d[4]), L'\0'};
        HexAndChar(ZROW_DATASET_ID_NUMBER, d, 3, d[3], szTail);
    } else {
        IdentWrong(ZROW_DATASET_ID_NUMBER, {ZROW_DATASET_ID_NUMBER}, false);
    }
    return ZRX_OK;
}

// Three data bytes shown in the order they arrive, separated by dots. Hex formatting prints their
// packed digits unchanged.
int IdentDate(DWORD dwRow, const BYTE* d, DWORD dwL)
{
    if (dwL != 6) {
        IdentWrong(dwRow, {dwRow}, false);
        return ZRX_OK;
    }
    wchar_t sz[kTextChars];
    swprintf(sz, kTextChars, L"%02X.%02X.%02X", d[0], d[1], d[2]);
    SetT(dwRow, sz);
    return ZRX_OK;
}

int IdentAllHex(DWORD dwRow, const BYTE* d, DWORD dwL, bool fShowAlways)
{
    // At length 3 there is no data. The test also protects the unsigned dwL - 3 below from
    // wrapping to a huge count.
    if (dwL <= 3) {
        IdentWrong(dwRow, {dwRow}, fShowAlways);
        return ZRX_OK;
    }
    wchar_t sz[kTextChars];
    HexText(d, dwL - 3, sz, kTextChars);
    SetT(dwRow, sz);
    return ZRX_OK;
}

int Ident51_09(const BYTE* d, DWORD dwL)
{
    wchar_t sz[kTextChars];
    if (Version() < kV20) {
        if (dwL != 7) {
            IdentWrong(ZROW_SERIAL_NUMBER, {ZROW_SERIAL_NUMBER, ZROW_TEST_SIGNATURE}, false);
            return ZRX_OK;
        }
        HexText(d, 4, sz, kTextChars);
        SetT(ZROW_SERIAL_NUMBER, sz);
        return ZRX_OK;
    }
    // The last two data bytes are the test signature, so at least one more is needed for the
    // serial number, that is a length of 6.
    if (dwL <= 5) {
        IdentWrong(ZROW_SERIAL_NUMBER, {ZROW_SERIAL_NUMBER, ZROW_TEST_SIGNATURE}, false);
        return ZRX_OK;
    }
    const DWORD cbData = dwL - 3;
    // A length of 9 gives six data bytes: d0 to d3 become the serial number in hex, and d4 and d5
    // are shown as the two signature characters.
    HexText(d, cbData - 2, sz, kTextChars);
    SetT(ZROW_SERIAL_NUMBER, sz);
    const wchar_t szSig[3] = {static_cast<wchar_t>(d[cbData - 2]), static_cast<wchar_t>(d[cbData - 1]), L'\0'};
    SetT(ZROW_TEST_SIGNATURE, szSig);
    return ZRX_OK;
}

}  // namespace

// One handler serves the identification requests and goes by the page in the answer itself.
// Anything that is not a 51 answer, and any page not listed, is passed over without a message so
// that the reading of the remaining pages can go on.
int OnRxZ_Ident(const BYTE* pb, DWORD cb)
{
    if (cb < 2 || pb[0] != (0x51 | kPositiveBit)) return ZRX_OK;
    const DWORD dwL = LengthByte(cb);
    const BYTE* d = pb + kPageData;
    // Every branch reads only the data bytes its length allows.
    switch (pb[1]) {
    case 0x01: return Ident51_01(d, dwL);
    case 0x02: return Ident51_02(d, dwL);
    case 0x03: return Ident51_03(d, dwL);
    case 0x04: return IdentDate(ZROW_DATE_CONTROL_UNIT, d, dwL);
    case 0x05: return IdentDate(ZROW_DATE_HEATER, d, dwL);
    case 0x06: return IdentAllHex(ZROW_FERNLINK_CODE, d, dwL, false);
    case 0x07: return IdentAllHex(ZROW_CUSTOMER_ID, d, dwL, true);
    case 0x09: return Ident51_09(d, dwL);
    default: return ZRX_OK;
    }
}

int OnRxZ_51_0D(const BYTE* pb, DWORD cb)
{
    if (IsPage(pb, cb, 0x51, 0x0D) && LengthByte(cb) == 8) {
        HexAndChar(ZROW_SOFTWARE_ID_NUMBER, pb + kPageData, 4, pb[kPageData + 4], nullptr);
        return ZRX_OK;
    }
    Hide(ZROW_SOFTWARE_ID_NUMBER);
    // Units up to 3.2 may lack this page, so the row is hidden quietly; just newer ones are
    // expected to have it and cause a message.
    if (Version() > kV32) fShowError(hwndFrame, IDS_INVALID_RESPONSE);
    return ZRX_OK;
}

// Fourteen data bytes in two groups of seven, the lower limit first and then the upper. Each group
// starts with the voltage word in millivolts and ends with the delay, hence d0 and d6, then d7 and
// d13.
int OnRxZ_53_02(const BYTE* pb, DWORD cb)
{
    if (!IsPage(pb, cb, 0x53, 0x02)) {
        HideRange(ZROW_VOLTAGE_MIN, ZROW_VOLTAGE_MAX_DELAY);
        return ZRX_OK;
    }
    if (LengthByte(cb) != 17) return ShowAndFail(IDS_INVALID_LENGTH);
    const BYTE* d = pb + kPageData;
    SetD(ZROW_VOLTAGE_MIN, W(d, 0) * kMilli);
    SetU(ZROW_VOLTAGE_MIN_DELAY, d[6]);
    SetD(ZROW_VOLTAGE_MAX, W(d, 7) * kMilli);
    SetU(ZROW_VOLTAGE_MAX_DELAY, d[13]);
    return ZRX_OK;
}

// ---- fault memory --------------------------------------------------------------------------

int OnRxZ_FaultsCleared(const BYTE* pb, DWORD cb)
{
    if (ShowNegative(pb, cb)) return ZRX_OK;
    // The list is read again, not emptied here, so the display follows what the unit reports after
    // clearing.
    if (cb >= 1 && (pb[0] == (0x52 | kPositiveBit) || pb[0] == (0x56 | kPositiveBit))) ZunderSetRequest(ZREQ_FAULT_LIST);
    return ZRX_OK;
}

// Mended: a count above eight (the field holds up to 14 at its length) was
// stored and detailed into rows and codes past the eight slots.
int OnRxZ_56_01(const BYTE* pb, DWORD cb)
{
    if (!IsPage(pb, cb, 0x56, 0x01)) return ShowAndFail(IDS_INVALID_RESPONSE);
    if (cb < kPageData + 1) return ShowAndFail(IDS_INVALID_LENGTH);
    const BYTE n = pb[kPageData];
    // One count byte and two bytes per fault, plus the usual three: three faults need a length of
    // 10. Reading pb[kPageData] first is covered by the test on cb above.
    if (LengthByte(cb) != 2u * n + 4u) return ShowAndFail(IDS_INVALID_LENGTH);
    const BYTE nKept = n < kZunderFaultSlots ? n : static_cast<BYTE>(kZunderFaultSlots);
    const bool fChanged = nKept != Zunder.run.bFaultCount;
    Zunder.run.bFaultCount = nKept;
    for (DWORD k = 0; k < nKept; k++) {
        // The code is the first byte of its pair: fault 0 is at d1, fault 1 at d3, fault 2 at d5.
        Zunder.run.abFaultCodes[k] = pb[kPageData + 1 + 2 * k];
        if (fChanged)
            for (DWORD r = 0; r < kZunderFaultSlotRows; r++) SetParAvail(SlotRow(k, r), 1);
    }
    // Unused entries are zeroed so that codes of a longer earlier list do not remain behind.
    for (DWORD k = nKept; k < kZunderFaultSlots; k++) Zunder.run.abFaultCodes[k] = 0;
    if (fChanged) {
        HideSlots(nKept);
        SetU(ZROW_FAULT_COUNT, nKept);
    }
    // Starts the detail round at slot 0, even when the count is unchanged, because the faults
    // themselves may differ. The codes must be stored before the request is set.
    Zunder.run.iFaultDetail = 0;
    if (nKept > 0) ZunderSetRequest(ZREQ_FAULT_DETAIL);
    return ZRX_OK;
}

int OnRxZ_56_02(const BYTE* pb, DWORD cb)
{
    const BYTE kOldCode = 19;
    const BYTE kOldCodeShown = 35;
    if (!IsPage(pb, cb, 0x56, 0x02)) {
        // No usable detail means the list may have changed in the meantime, so it is fetched
        // again, which restarts the round.
        ZunderSetRequest(ZREQ_FAULT_LIST);
        return ZRX_OK;
    }
    if (LengthByte(cb) != 14) return ShowAndFail(IDS_INVALID_LENGTH);
    // The answer's slot is known just from iFaultDetail, the position in the round that
    // OnRxZ_56_01 reset to 0. One detail answer therefore has to be handled per request.
    const DWORD k = Zunder.run.iFaultDetail;
    if (k >= kZunderFaultSlots) return ZRX_OK;
    const BYTE* d = pb + kPageData;
    // Units below 3.0 use code 19 for what is numbered 35 here. The code text row still shows the
    // byte as received, in hex 13.
    SetU(SlotRow(k, NSLOT_CODE), Version() < kV30 && d[0] == kOldCode ? kOldCodeShown : d[0]);
    SetU(SlotRow(k, NSLOT_STATE), d[1]);
    wchar_t sz[kTextChars];
    swprintf(sz, kTextChars, L"%02X", static_cast<unsigned>(d[0]));
    SetT(SlotRow(k, NSLOT_CODE_TEXT), sz);
    SetU(SlotRow(k, NSLOT_COUNTER), d[2]);
    StateText(aZunderStates, d[3], d[4], SlotRow(k, NSLOT_OPERATING_STATE));
    SetI(SlotRow(k, NSLOT_TEMPERATURE), d[5] - kOffset50);
    SetD(SlotRow(k, NSLOT_VOLTAGE), W(d, 6) * kMilli);
    swprintf(sz, kTextChars, L"%d:%02d", static_cast<int>(W(d, 8)), static_cast<int>(d[10]));
    SetT(SlotRow(k, NSLOT_HOURS), sz);
    // Moves on after the slot is written. While faults remain, the next detail is requested and
    // ZRX_NOT_DONE returned; the last one ends the round with ZRX_OK. With three faults the
    // results are NOT_DONE, NOT_DONE, OK.
    Zunder.run.iFaultDetail++;
    if (Zunder.run.iFaultDetail >= Zunder.run.bFaultCount || Zunder.run.iFaultDetail >= kZunderFaultSlots)
        return ZRX_OK;
    ZunderSetRequest(ZREQ_FAULT_DETAIL);
    return ZRX_NOT_DONE;
}

// ---- CO2 -------------------------------------------------------------------------------------

namespace {

// Common exit of the CO2 handlers. The outcome is stored before the event is set, so a waiting
// thread reads the right one, and failures pass through here too, or that thread would go on
// waiting.
int CO2Result(bool fFailed, int iResult)
{
    Zunder.run.fCO2Failed = fFailed;
    SetEvent(Zunder.hevCO2Job);
    return iResult;
}

}  // namespace

int OnRxZ_57_01(const BYTE* pb, DWORD cb)
{
    if (!IsPage(pb, cb, 0x57, 0x01)) {
        fShowError(hwndFrame, IDS_INVALID_RESPONSE);
        return CO2Result(true, ZRX_FAILED);
    }
    if (LengthByte(cb) != 6) {
        fShowError(hwndFrame, IDS_INVALID_LENGTH);
        return CO2Result(true, ZRX_FAILED);
    }
    SetU(ZROW_CO2_VALUE, pb[kPageData]);
    SetU(ZROW_CO2_MIN, pb[kPageData + 1]);
    SetU(ZROW_CO2_MAX, pb[kPageData + 2]);
    return CO2Result(false, ZRX_OK);
}

// An answer other than D7 fails the job without a message and without failing the request. After a
// successful step the values are requested anew, because the acknowledgement does not contain
// them.
int OnRxZ_CO2Step(const BYTE* pb, DWORD cb)
{
    if (cb < 1 || pb[0] != (0x57 | kPositiveBit)) return CO2Result(true, ZRX_OK);
    if (LengthByte(cb) != 3) {
        fShowError(hwndFrame, IDS_INVALID_LENGTH);
        return CO2Result(true, ZRX_FAILED);
    }
    ZunderSetRequest(ZREQ_CO2_VALUES);
    return CO2Result(false, ZRX_OK);
}

int OnRxZ_57_05(const BYTE* pb, DWORD cb)
{
    const BYTE kQueryDone = 0;
    const BYTE kQueryFailed = 0xFF;
    if (!IsPage(pb, cb, 0x57, 0x05)) return CO2Result(true, ZRX_OK);
    if (LengthByte(cb) != 4) {
        fShowError(hwndFrame, IDS_INVALID_LENGTH);
        return CO2Result(true, ZRX_FAILED);
    }
    const BYTE b = pb[kPageData];
    // 0 means finished and 0xFF failed. Any other byte means neither: fCO2Done stays false and the
    // job is not marked as failed. The values are requested again in all three cases.
    Zunder.run.fCO2Done = b == kQueryDone;
    ZunderSetRequest(ZREQ_CO2_VALUES);
    return CO2Result(b == kQueryFailed, ZRX_OK);
}

// Counterpart of OnRxZ_CO2Step for the older command 53. It requests no values, since old units
// deliver the CO2 value with page 50 04.
int OnRxZ_CO2Old(const BYTE* pb, DWORD cb)
{
    if (cb < 1 || pb[0] != (0x53 | kPositiveBit)) return CO2Result(true, ZRX_OK);
    if (LengthByte(cb) != 3) {
        fShowError(hwndFrame, IDS_INVALID_LENGTH);
        return CO2Result(true, ZRX_FAILED);
    }
    return CO2Result(false, ZRX_OK);
}

// ---- debug -----------------------------------------------------------------------------------

int OnRxZ_Debug(const BYTE* pb, DWORD cb)
{
    const DWORD kDebugLength = 11;
    DebugSession* p = Zunder.ops.pDebugSession;
    // The session can end while an answer is still on its way; that answer is then dropped.
    if (!p) return ZRX_OK;
    if (!IsAnswer(pb, cb, 0x60)) {
        // Ending a session just detaches the pointer; the object is not freed here. It is detached
        // before the message is shown, so nothing that runs meanwhile works on with it.
        Zunder.ops.pDebugSession = nullptr;
        return ShowAndFail(IDS_DEBUG_NOT_STARTED);
    }
    if (cb >= 2 && pb[1] == 1) {
        if (LengthByte(cb) != kDebugLength) {
            Zunder.ops.pDebugSession = nullptr;
            return ShowAndFail(IDS_INVALID_LENGTH);
        }
        const BYTE* d = pb + kPageData;
        p->iLastState = d[0];
        p->wRunTimeSet = W(d, 1);
        p->wRunTimeAct = W(d, 3);
        p->iCurState = d[5];
        p->wLastJump = d[6];
        // A zero in d7 means the unit has left the debug run. Setting wRequest to 1 keeps the
        // session attached for now, because the test at the end needs both fields to be 0.
        if (d[7] == 0) {
            p->wMode = 0;
            p->wRequest = 1;
        }
    }
    // Posted, not sent, so this thread does not wait for the window. It comes before the detach
    // below, so the window also hears of the final state.
    if (p->hwndNotify) PostMessageW(p->hwndNotify, WM_DEBUG_UPDATE, 0, 0);
    if (p->wMode == 0 && p->wRequest == 0) Zunder.ops.pDebugSession = nullptr;
    return ZRX_OK;
}

// ---- extended pages (60 xx) ------------------------------------------------------------------
// Mended: these pages were decoded without length tests; each now checks
// the bytes its rows need, and a short answer is "Invalid message length!"
// instead of stale bytes of an earlier answer.

namespace {

// Goes by the bytes received, not by the length byte. cbDataNeeded counts from d0: needing 16
// means at least 18 bytes in all.
bool ShortPage(DWORD cb, DWORD cbDataNeeded)
{
    return cb < kPageData + cbDataNeeded;
}

}  // namespace

// Two data bytes hold the resistance in thousandths. Anything else takes the page as absent: the
// row goes and the flag set by OnRxZ_Version is cleared, without a message.
int OnRxZ_60_98(const BYTE* pb, DWORD cb)
{
    if (IsPage(pb, cb, 0x60, 0x98) && LengthByte(cb) == 5) {
        SetD(ZROW_GLOW_PLUG_OHM, SW(pb, kPageData) * kMilli);
        return ZRX_OK;
    }
    Hide(ZROW_GLOW_PLUG_OHM);
    Zunder.run.fGlowPlugPage = FALSE;
    return ZRX_OK;
}

namespace {

// Every row 60 99 writes or hides.
void HideTemperaturePage()
{
    HideRange(ZROW_OVERHEAT_TEMP, ZROW_FAN_PWM_ACTUAL);
    HideList({ZROW_OUTPUT_TEMP_SET_POINT, ZROW_CABIN_TEMP, ZROW_HEAT_TEMP, ZROW_HEAT_TEMP_GRADIENT});
}

}  // namespace

int OnRxZ_60_99(const BYTE* pb, DWORD cb)
{
    const DWORD kLongForm = 23;
    const DWORD kLongerForm = 25;
    if (!IsPage(pb, cb, 0x60, 0x99)) {
        HideTemperaturePage();
        // A different answer means the unit lacks the page, so the flag is cleared. A short one
        // below is an error of that single answer and leaves the flag set.
        Zunder.run.fTemperaturePage = FALSE;
        return ZRX_OK;
    }
    if (ShortPage(cb, 16)) {
        HideTemperaturePage();
        return ShowAndFail(IDS_INVALID_LENGTH);
    }
    const BYTE* d = pb + kPageData;
    HideList({ZROW_OVERHEAT_TEMP, ZROW_OVERHEAT_GRADIENT, ZROW_OUTPUT_TEMP, ZROW_TEMP_SENSOR_CONTROL});
    // Signed tenths: 00 D7 is 21.5 and FF F6 is -1.0. The bytes d6 and d7 are not used.
    SetD(ZROW_HEAT_TEMP, SW(d, 0) * kDeci);
    SetD(ZROW_HEAT_TEMP_GRADIENT, SW(d, 2) * kDeci);
    SetD(ZROW_APPLICATION_GRADIENT, SW(d, 4) * kDeci);
    SetD(ZROW_CABIN_TEMP, SW(d, 8) * kDeci);
    SetD(ZROW_PCB_TEMP, SW(d, 10) * kDeci);
    SetD(ZROW_SET_POTENTIOMETER, SW(d, 12) * kDeci);
    SetU(ZROW_FAN_PWM_ACTUAL, d[14]);
    SetU(ZROW_FAN_PWM_SET, d[15]);
    // The last two values came with longer forms of the page. Length 23 covers the word at d16 and
    // length 25 the one at d18; with a shorter answer the row is hidden so that no old value
    // remains.
    if (LengthByte(cb) >= kLongForm)
        SetD(ZROW_PCB_GRADIENT, SW(d, 16) * kDeci);
    else
        Hide(ZROW_PCB_GRADIENT);
    if (LengthByte(cb) >= kLongerForm)
        SetD(ZROW_OUTPUT_TEMP_SET_POINT, SW(d, 18) * kDeci);
    else
        Hide(ZROW_OUTPUT_TEMP_SET_POINT);
    return ZRX_OK;
}

int OnRxZ_60_9D(const BYTE* pb, DWORD cb)
{
    if (!IsPage(pb, cb, 0x60, 0x9D)) {
        HideRange(ZROW_WATER_TEMP_GRADIENT, ZROW_REQUESTED_MODE_TEXT);
        // A unit that does not answer this page is no longer treated as the one this module
        // expects, and the request fails. A short answer reports its length and leaves the flag
        // alone.
        Zunder.run.fQuillon = FALSE;
        return ZRX_FAILED;
    }
    if (ShortPage(cb, 9)) {
        HideRange(ZROW_WATER_TEMP_GRADIENT, ZROW_REQUESTED_MODE_TEXT);
        return ShowAndFail(IDS_INVALID_LENGTH);
    }
    const BYTE* d = pb + kPageData;
    SetD(ZROW_WATER_TEMP_GRADIENT, SW(d, 0) * kDeci);
    SetD(ZROW_FLAME_SENSOR_GRADIENT, SW(d, 2) * kDeci);
    SetD(ZROW_HEATER_FAN_PWM, SW(d, 4) * kMilli);
    // The actual mode is shown as a number alone; the required and requested modes get a number
    // row and a text row from the same byte.
    SetU(ZROW_ACTUAL_MODE, d[6]);
    SetU(ZROW_REQUIRED_MODE, d[7]);
    ModeText(d[7], ZROW_REQUIRED_MODE_TEXT);
    SetU(ZROW_REQUESTED_MODE, d[8]);
    ModeText(d[8], ZROW_REQUESTED_MODE_TEXT);
    return ZRX_OK;
}

int OnRxZ_60_9E(const BYTE* pb, DWORD cb)
{
    const DWORD kPairs = ZROW_CONTROL_TEMPS_LAST - ZROW_CONTROL_TEMPS_FIRST + 1;
    if (!IsPage(pb, cb, 0x60, 0x9E)) {
        HideRange(ZROW_ACTUAL_TEMP_CONTROL, ZROW_CONTROL_TEMPS_LAST);
        Zunder.run.fQuillon = FALSE;
        return ZRX_FAILED;
    }
    // One mode byte, then a word per temperature row, so the bytes needed follow the row range.
    // Adding a row raises the minimum length by two.
    if (ShortPage(cb, 1 + 2 * kPairs)) {
        HideRange(ZROW_ACTUAL_TEMP_CONTROL, ZROW_CONTROL_TEMPS_LAST);
        return ShowAndFail(IDS_INVALID_LENGTH);
    }
    const BYTE* d = pb + kPageData;
    ModeText(d[0], ZROW_ACTUAL_TEMP_CONTROL);
    // The words start behind the mode byte: row i reads d[1 + 2i] and the byte after it, so row 2
    // takes d5 and d6.
    for (DWORD i = 0; i < kPairs; i++) SetD(ZROW_CONTROL_TEMPS_FIRST + i, SW(d, 1 + 2 * i) * kDeci);
    return ZRX_OK;
}

int OnRxZ_60_9F(const BYTE* pb, DWORD cb)
{
    const int kBits = 8;
    if (!IsPage(pb, cb, 0x60, 0x9F)) {
        HideRange(ZROW_STATE_BITS_LOW_FIRST, ZROW_DISPLAY_STATUS);
        return ZRX_OK;
    }
    if (ShortPage(cb, 3)) {
        HideRange(ZROW_STATE_BITS_LOW_FIRST, ZROW_DISPLAY_STATUS);
        return ShowAndFail(IDS_INVALID_LENGTH);
    }
    const BYTE* d = pb + kPageData;
    // Spreads two status bytes over sixteen rows, lowest bit first, so both row groups must be
    // numbered in bit order.
    for (int i = 0; i < kBits; i++) {
        SetBit(ZROW_STATE_BITS_LOW_FIRST + i, d[0], i);
        SetBit(ZROW_STATE_BITS_HIGH_FIRST + i, d[1], i);
    }
    wchar_t sz[8];
    swprintf(sz, 8, L"%d", static_cast<int>(d[2]));
    SetT(ZROW_DISPLAY_STATUS, sz);
    return ZRX_OK;
}

int OnRxZ_60_A0(const BYTE* pb, DWORD cb)
{
    // A wrong page and a short one are treated alike here: the rows go, the page flag is cleared,
    // and no message is shown.
    if (!IsPage(pb, cb, 0x60, 0xA0) || ShortPage(cb, 4)) {
        HideList({ZROW_EMK_MIN, ZROW_EMK_ACTUAL});
        Zunder.run.fEmfPage = FALSE;
        return ZRX_OK;
    }
    SetD(ZROW_EMK_MIN, SW(pb, kPageData) * kCenti);
    SetD(ZROW_EMK_ACTUAL, SW(pb, kPageData + 2) * kCenti);
    return ZRX_OK;
}
