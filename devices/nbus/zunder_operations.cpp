// The Quillon's device operations (slots) and the request builders that put
// what a slot left into its telegram. A slot writes the values a request
// needs, then sets the request bit; the schedule thread sends the entry at
// its next pass.
#include <cstring>

#include "core/app.h"
#include "core/kline_conv.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "devices/nbus/nbus_family.h"
#include "core/nbus_shared.h"
#include "devices/nbus/zunder_answers.h"
#include "devices/nbus/zunder_module.h"
#include "resources/string_ids.h"

namespace {

const BYTE kV20 = 0x20;
const BYTE kV30 = 0x30;
const BYTE kV32 = 0x32;
const BYTE kRunTimeMinutes = 59;
// Also the longest time a waiting slot needs to notice that the module is to exit.
const DWORD kJobWaitMs = 100;
const BYTE kAddressShift = 4;
const BYTE kAddressNibble = 0x0F;
const BYTE kTelegramTarget = 4;
const BYTE kTelegramSource = 15;
const DWORD kHalfSecondsPerSecond = 2;

BYTE Version()
{
    return bNBusVersion;
}

// Versions compare as plain bytes with the major number in the high half: 0x29 is old, 0x30 is
// not. A version byte of 0 counts as old too.
bool Old()
{
    return Version() < kV30;
}

// Bits count from 0 at the low end: a byte 6 of 0x04 makes CapOf(p, 6, 2) true. There is no range
// check, so iByte has to stay within 0 to 6 and iBit within 0 to 7.
bool CapOf(const BYTE* abCapability, int iByte, int iBit)
{
    return ((abCapability[iByte] >> iBit) & 1) != 0;
}

// StartZunder resets the bytes to 0, so each test is false until the capability answer has been
// stored.
bool Cap(int iByte, int iBit)
{
    return CapOf(Zunder.run.abCapability, iByte, iBit);
}

const DWORD kOneDecimal = 1;
const DWORD kTwoDecimals = 2;
const DWORD kDivisorFive = 5;

// The CO2 protocol with the unit's own begin, query and end.
bool NewCO2Protocol()
{
    // Greater than 0x32 means from 0x33 on, the lower bound of the table's entries 57 04 to 57 06.
    // Keep the two in step: with a wider test here, a slot would set a bit whose entry is outside
    // its window and then wait for an answer to a telegram that isn't sent.
    return Version() > kV32 && Cap(6, 2);
}

// Waits for the CO2 answer in 100 ms steps; false on the module's exit.
bool WaitForCO2Job()
{
    if (!Zunder.hevCO2Job) return false;
    // There is no overall time limit. The loop ends when the event is signalled or an exit is
    // requested, so whoever finishes or fails a CO2 job has to set the event.
    while (WaitForSingleObject(Zunder.hevCO2Job, kJobWaitMs) != WAIT_OBJECT_0)
        if (Zunder.link.ExitRequested()) return false;
    // The exit is tested once more because the event and the exit request can arrive together; the
    // caller then must not take the job as answered.
    return !Zunder.link.ExitRequested();
}

BYTE Hi(DWORD dw)
{
    return static_cast<BYTE>((dw >> 8) & 0xFF);
}

BYTE Lo(DWORD dw)
{
    return static_cast<BYTE>(dw & 0xFF);
}

}  // namespace

const char kZunderDeviceName[] = "QLX-270";

// ---- builders -----------------------------------------------------------------------

DWORD OnTxZ_RunTime(BYTE* pb, DWORD cb)
{
    // A run time of 0 leaves the table's 00 in place, which is how the two EOL modes are sent.
    if (Zunder.ops.bRunTime != 0) pb[1] = Zunder.ops.bRunTime;
    // Remembered for OnTxZ_KeepAlive: after 20 3B the keep-alive goes out as 44 20 00.
    Zunder.run.bHeatingCommand = pb[0];
    return cb;
}

DWORD OnTxZ_RunTime27(BYTE* pb, DWORD cb)
{
    // Writes the run time even when it is 0, and doesn't touch bHeatingCommand, so the keep-alive
    // goes on naming the last command of 20 to 24.
    pb[1] = Zunder.ops.bRunTime;
    pb[2] = 0;
    return cb;
}

DWORD OnTxZ_KeepAlive(BYTE* pb, DWORD cb)
{
    pb[1] = Zunder.run.bHeatingCommand;
    return cb;
}

DWORD OnTxZ_SupplyVoltage(BYTE* pb, DWORD cb)
{
    // The field is volatile and a slot can change it at any moment. One read into a local makes
    // sure that both bytes come from the same value.
    const DWORD dw = Zunder.ops.dwSupplyMillivolts;
    if (Old()) {
        pb[3] = ConvMillivoltsToRaw(static_cast<int>(dw));
        return cb - 1;
    }
    // High byte first: 12500 is 0x30D4 and gives 42 01 00 30 D4. The old form has one converted
    // byte in this place, so it is one byte shorter.
    pb[3] = Hi(dw);
    pb[4] = Lo(dw);
    return cb;
}

DWORD OnTxZ_GlowPlug(BYTE* pb, DWORD cb)
{
    const DWORD dw = Zunder.ops.dwGlowPlugMilliohms;
    if (Old()) {
        pb[3] = ConvResistanceToRaw(static_cast<int>(dw));
        return cb - 1;
    }
    pb[3] = Hi(dw);
    pb[4] = Lo(dw);
    return cb;
}

DWORD OnTxZ_FuelPrime(BYTE* pb, DWORD cb)
{
    pb[3] = Zunder.ops.bFuelPrimeHalfSeconds;
    return cb;
}

DWORD OnTxZ_ComponentTest(BYTE* pb, DWORD cb)
{
    // The slots write these four bytes' sources before they set the request. A stop is the same
    // telegram with component, run time and value all 0.
    pb[1] = Zunder.ops.bTestComponent;
    pb[2] = Zunder.ops.bTestRunTime;
    pb[3] = Hi(Zunder.ops.wTestValue);
    pb[4] = Lo(Zunder.ops.wTestValue);
    return cb;
}

DWORD OnTxZ_OldComponent(BYTE* pb, DWORD cb)
{
    // Below 3.0 the component number becomes a bit mask. Numbers 0 and 8 have no bit, so component
    // 0, the stop, clears the whole byte.
    static const BYTE abBits[] = {0, 0x10, 0x04, 0x20, 0x08, 0x40, 0x02, 0x01, 0, 0x80};
    const BYTE c = Zunder.ops.bTestComponent;
    // Component numbers go beyond this array, up to 16 in ZunderComponentTestRules. A number of 10
    // or more sends 0 instead of reading past the end.
    pb[1] = c < sizeof(abBits) ? abBits[c] : 0;
    return cb;
}

DWORD OnTxZ_CO2Value(BYTE* pb, DWORD cb)
{
    pb[2] = Zunder.ops.bCO2Value;
    return cb;
}

DWORD OnTxZ_IfCO2(BYTE*, DWORD cb)
{
    // The count a builder returns is the length to send. 0 means that the entry sends nothing this
    // time, and the other OnTxZ_If builders use it in the same way.
    return Cap(3, 1) ? cb : 0;
}

DWORD OnTxZ_OldFaultSlot(BYTE* pb, DWORD cb)
{
    // Starts at 0 and runs 1, 2, 3, 1 and so on, one slot for each telegram, so the whole list
    // takes several passes.
    Zunder.run.bOldFaultSlot = static_cast<BYTE>(Zunder.run.bOldFaultSlot % kZunderOldFaultSlots + 1);
    pb[2] = Zunder.run.bOldFaultSlot;
    return cb;
}

DWORD OnTxZ_FaultDetail(BYTE* pb, DWORD cb)
{
    const BYTE n = Zunder.run.bFaultCount;
    const BYTE i = Zunder.run.iFaultDetail;
    // The index is tested before the array is read, and the order matters. Nothing is sent while
    // the count is 0 or not yet known, or when the slot holds no code.
    if (n == 0 || n == kZunderNoFaultCount || i >= kZunderFaultSlots || Zunder.run.abFaultCodes[i] == 0) return 0;
    pb[2] = Zunder.run.abFaultCodes[i];
    return cb;
}

DWORD OnTxZ_IfVentilationRow(BYTE*, DWORD cb)
{
    return GetParAvail(ZROW_VENTILATION_DURATION) ? cb : 0;
}

DWORD OnTxZ_IfPrewarming(BYTE*, DWORD cb)
{
    return Cap(5, 7) ? cb : 0;
}

DWORD OnTxZ_IfSetValues(BYTE*, DWORD cb)
{
    return Cap(6, 1) ? cb : 0;
}

DWORD OnTxZ_IfSoftwareIdRow(BYTE*, DWORD cb)
{
    return GetParAvail(ZROW_SOFTWARE_ID_NUMBER) ? cb : 0;
}

DWORD OnTxZ_IfGlowPlugPage(BYTE*, DWORD cb)
{
    return Zunder.run.fGlowPlugPage ? cb : 0;
}

DWORD OnTxZ_IfTemperaturePage(BYTE*, DWORD cb)
{
    return Zunder.run.fTemperaturePage ? cb : 0;
}

DWORD OnTxZ_IfQuillon(BYTE*, DWORD cb)
{
    return Zunder.run.fQuillon ? cb : 0;
}

DWORD OnTxZ_IfEmfPage(BYTE*, DWORD cb)
{
    return Zunder.run.fEmfPage ? cb : 0;
}

DWORD OnTxZ_Debug(BYTE* pb, DWORD cb)
{
    const DWORD kTwoBytes = 2;
    // Taken once into a local, because another thread can attach or detach the session between the
    // null test and the uses below.
    DebugSession* p = Zunder.ops.pDebugSession;
    if (!p) return 0;
    // A new state goes ahead of any mode change. It is cleared as soon as it is built, so it is
    // sent once, and the request falls back to 1.
    if (p->iNewState != kDebugNoState) {
        pb[1] = 0x06;
        pb[2] = static_cast<BYTE>(p->iNewState);
        p->iNewState = kDebugNoState;
        p->wRequest = 1;
        return cb;
    }
    // Nothing has changed since the last telegram, so the cyclic 60 01 goes out.
    if (p->wMode == p->wRequest) {
        pb[1] = 0x01;
        return kTwoBytes;
    }
    // Requests 0 to 2 are modes and are taken as reached when the telegram is built, not when it
    // is answered. Requests 3 and 4 are single actions: with wMode 1, a request of 3 sends 60 04
    // once, and the next turn is back at 60 01.
    switch (p->wRequest) {
    case 0: pb[1] = 0x00; p->wMode = p->wRequest; return kTwoBytes;
    case 1: pb[1] = 0x03; p->wMode = p->wRequest; return kTwoBytes;
    case 2: pb[1] = 0x02; p->wMode = p->wRequest; return kTwoBytes;
    case 3: pb[1] = 0x04; p->wRequest = 1; return kTwoBytes;
    case 4: pb[1] = 0x05; p->wRequest = 1; return kTwoBytes;
    default: return cb;
    }
}

// ---- link failure and free telegram ----------------------------------------------------

void ZunderOpsOnLinkError()
{
    // Mended: the failure cleared every request, a pending heater-off or
    // component-test stop with them, and the heater went on running.
    NBusFamilyRequestsAfterFailure(&ZunderSchedule);
}

BOOL NBusFamilyTxFreeTelegram(NBusLink* pLink, const FreeTelegram* pTele)
{
    const FreeTelegram tele = *pTele;
    // SendMessageW returns after the window has handled the message, so the view is ready before
    // the exchange starts. The end message is posted instead, and the schedule thread doesn't wait
    // for the window.
    if (tele.fViewAnswer && hwndFrame) SendMessageW(hwndFrame, WM_FREE_TELE_BEGIN, 0, 0);
    // The sender sits in the high half of the byte and the receiver in the low half. Source 15 and
    // target 4 give 0xF4 for the request and 0x4F for the answer.
    pLink->SetAddresses(static_cast<BYTE>((tele.bSource << kAddressShift) | (tele.bTarget & kAddressNibble)),
                        static_cast<BYTE>((tele.bTarget << kAddressShift) | (tele.bSource & kAddressNibble)));
    const BOOL fOk = pLink->Exchange(tele.abData, tele.cbData);
    // Done whether or not the exchange worked; otherwise the table's next telegrams would go out
    // with the free telegram's addresses.
    pLink->RestoreAddresses();
    if (tele.fViewAnswer && hwndFrame) PostMessageW(hwndFrame, WM_FREE_TELE_END, 0, 0);
    return fOk;
}

BOOL TxFreeTelegramZunder()
{
    // No waiting telegram is a success, since FALSE stands for a failed exchange.
    if (!Zunder.ops.fFreeReq) return TRUE;
    // Cleared before the copy and the exchange: a telegram that a slot hands over during the
    // exchange sets the flag again and is sent next time.
    Zunder.ops.fFreeReq = FALSE;
    const FreeTelegram tele = Zunder.ops.FreeTele;
    return NBusFamilyTxFreeTelegram(&Zunder.link, &tele);
}

// ---- slots ------------------------------------------------------------------------------

BOOL HasFaultsZunder()
{
    DWORD n = 0;
    return GetParValue(ZROW_FAULT_COUNT, PVK_DWORD, sizeof(n), &n) && n != 0 ? TRUE : FALSE;
}

void ClearFaultsZunder()
{
    ZunderSetRequest(ZREQ_CLEAR_FAULTS);
}

int GetOverviewLayoutZunder(const OverviewItem** ppItems)
{
    if (!ppItems) return 0;
    *ppItems = aZunderLayout;
    return static_cast<int>(kZunderOverviewCount);
}

int GetCapabilityZunder(CapabilityCode code)
{
    return ZunderCapabilityRules(code, Zunder.run.abCapability);
}

int ZunderCapabilityRules(CapabilityCode code, const BYTE* abCapability)
{
    const int kClearFaultsNew = 8;
    const int kClearFaultsOld = 3;
    if (!fParBaseReady()) return 0;
    const bool old = Old();
    // Hides the function Cap on purpose. That one reads the Quillon's record, while these rules
    // have to judge the bytes the caller passes.
    const auto Cap = [abCapability](int iByte, int iBit) { return CapOf(abCapability, iByte, iBit); };
    // The capability telegram 51 0C has a window from 0x30, so an older unit has no bits to test
    // and "|| old" grants the function instead. Supplemental heating, boost and circulating pump
    // lack it because their table entries start at 0x30 as well.
    switch (code) {
    case CAP_COMPONENT_TEST: return 1;
    case CAP_FUEL_PRIME: return !old && !Cap(1, 4) ? 0 : 1;
    // The result here is a number, 3 or 8, and not just yes or no.
    case CAP_CLEAR_FAULTS: return old ? kClearFaultsOld : kClearFaultsNew;
    case CAP_HEATER_ON: return Cap(0, 3) || old ? 1 : 0;
    case CAP_HEATER_OFF: return 1;
    case CAP_PARKING_HEATING: return Cap(0, 4) || old ? 1 : 0;
    case CAP_SUPPLEMENTAL_HEATING: return Cap(0, 5) ? 1 : 0;
    case CAP_VENTILATION: return Cap(0, 6) || old ? 1 : 0;
    case CAP_BOOST: return Cap(0, 7) ? 1 : 0;
    case CAP_CIRCULATING_PUMP: return Cap(1, 1) ? 1 : 0;
    case CAP_CO2_ADJUST:
    case CAP_CO2_ADJUST_COLD: return Cap(3, 1) || old ? 1 : 0;
    case CAP_VOLTAGE_ADJUST: return Cap(3, 6) || old ? 1 : 0;
    case CAP_GLOWPLUG_ADJUST: return Cap(3, 7) || old ? 1 : 0;
    case CAP_DATASET_MENU:
    case CAP_NBUS_BLOCKMODE:
    case CAP_FREE_TELEGRAM: return 1;
    case CAP_DEBUG_MODE: return old ? 0 : 1;
    default: return 0;
    }
}

void GetComponentTestInfoZunder(ComponentTestInfo* pInfo)
{
    ZunderComponentTestRules(pInfo, Zunder.run.abCapability, TRUE);
}

void ZunderComponentTestRules(ComponentTestInfo* pInfo, const BYTE* abCapability, BOOL fActualMode)
{
    if (!pInfo) return;
    *pInfo = ComponentTestInfo();
    const bool old = Old();
    const auto Cap = [abCapability](int iByte, int iBit) { return CapOf(abCapability, iByte, iBit); };
    // Component 1 is entered once at most: the speed row wins, and the percent row stands in when
    // there is no speed.
    if (GetParAvail(ZROW_FAN_RPM))
        NBusFamilyComponentFromRow(pInfo, 1, ZROW_FAN_RPM, 0, 0);
    else if (GetParAvail(ZROW_FAN_PERCENT))
        NBusFamilyComponentFromRow(pInfo, 1, ZROW_FAN_PERCENT, kOneDecimal, kDivisorFive);
    if (GetParAvail(ZROW_FUEL_PUMP_HZ))
        NBusFamilyComponentFromRow(pInfo, 2, ZROW_FUEL_PUMP_HZ, kTwoDecimals, kDivisorFive);
    if (GetParAvail(ZROW_GLOW_PLUG_PERCENT))
        NBusFamilyComponentFromRow(pInfo, 3, ZROW_GLOW_PLUG_PERCENT, kOneDecimal, kDivisorFive);
    if (GetParAvail(ZROW_CIRC_PUMP_PERCENT))
        NBusFamilyComponentFromRow(pInfo, 4, ZROW_CIRC_PUMP_PERCENT, kOneDecimal, kDivisorFive);
    if (GetParAvail(ZROW_OUT_VEHICLE_FAN)) NBusFamilyComponentFromRow(pInfo, 5, ZROW_OUT_VEHICLE_FAN, 0, 0);
    if (Cap(1, 7) || old) NBusFamilyComponentFromString(pInfo, 6, IDS_PAR_YELLOW_LED);
    if (Cap(2, 0) || old) NBusFamilyComponentFromString(pInfo, 7, IDS_PAR_GREEN_LED);
    if (!old && GetParAvail(ZROW_OUT_SPARK)) NBusFamilyComponentFromRow(pInfo, 8, ZROW_OUT_SPARK, 0, 0);
    // From 3.0 on the row decides. Below that the version alone does: 0x20 to 0x29 have the valve,
    // 0x18 doesn't.
    if ((!old && GetParAvail(ZROW_OUT_SOLENOID_VALVE)) || (Version() >= kV20 && old))
        NBusFamilyComponentFromRow(pInfo, 9, ZROW_OUT_SOLENOID_VALVE, 0, 0);
    if (Cap(3, 3)) NBusFamilyComponentFromString(pInfo, 10, IDS_PAR_OPERATION_INDICATOR);
    if (GetParAvail(ZROW_OUT_NOZZLE_HEATING)) NBusFamilyComponentFromRow(pInfo, 13, ZROW_OUT_NOZZLE_HEATING, 0, 0);
    if (GetParAvail(ZROW_OUT_FLAME_INDICATOR)) NBusFamilyComponentFromRow(pInfo, 14, ZROW_OUT_FLAME_INDICATOR, 0, 0);
    if (Cap(5, 7)) NBusFamilyComponentFromString(pInfo, 15, IDS_PAR_FUEL_PREWARMING);
    if (fActualMode && GetParAvail(ZROW_ACTUAL_MODE)) NBusFamilyComponentFromRow(pInfo, 16, ZROW_ACTUAL_MODE, 0, 0);
    // Telegram 45 carries a value and a run time. The older 60 has room for the component's bit
    // alone.
    if (!old) {
        pInfo->fSetValue = TRUE;
        pInfo->fNeedRunTime = TRUE;
    }
    NBusFamilyComponentLimits(pInfo);
}

int BeginComponentTestZunder()
{
    const BYTE s = Zunder.run.bLastState;
    // The permitted states differ between the two generations. kZunderNoState (0xFF) is in neither
    // list, so no test can begin before a state has been received.
    if (Old()) return s == 0x00 || s == 0x13;
    return s == 0x01 || s == 0x04 || s == 0x0A || s == 0x16 || s == 0x51;
}

BOOL StartComponentTestZunder(DWORD dwComponent, DWORD dwValue, DWORD dwRunTime, DWORD)
{
    Zunder.ops.bTestComponent = static_cast<BYTE>(dwComponent);
    Zunder.ops.wTestValue = static_cast<WORD>(dwValue);
    Zunder.ops.bTestRunTime = static_cast<BYTE>(dwRunTime);
    // A start with component 0 is a stop as well, so it gets the same protection against a link
    // failure as StopComponentTestZunder. The flag is set before the request, so that an early
    // answer can't clear it too soon.
    if (dwComponent == 0) Zunder.run.fTestStopUndelivered = TRUE;
    ZunderSetRequest(ZREQ_COMPONENT_TEST);
    return TRUE;
}

void StopComponentTestZunder()
{
    Zunder.ops.bTestComponent = 0;
    Zunder.ops.wTestValue = 0;
    Zunder.ops.bTestRunTime = 0;
    Zunder.run.fTestStopUndelivered = TRUE;
    ZunderSetRequest(ZREQ_COMPONENT_TEST);
}

BOOL FuelPrimeZunder(DWORD dwSeconds)
{
    Zunder.ops.bFuelPrimeHalfSeconds = static_cast<BYTE>(dwSeconds / kHalfSecondsPerSecond);
    ZunderSetRequest(ZREQ_FUEL_PRIME);
    return TRUE;
}

void SetOperatingModeZunder(OperatingMode mode)
{
    // Set before the request bit, as the builder may run right after it. The EOL cases replace it
    // with 0 for the same reason before they ask.
    Zunder.ops.bRunTime = kRunTimeMinutes;
    switch (mode) {
    case OPMODE_OFF:
        Zunder.run.fOffUndelivered = TRUE;
        ZunderSetRequest(ZREQ_OFF);
        break;
    case OPMODE_ON: ZunderSetRequest(ZREQ_HEAT_ON); break;
    case OPMODE_PARKING: ZunderSetRequest(ZREQ_PARKING); break;
    case OPMODE_SUPPLEMENTAL: ZunderSetRequest(ZREQ_SUPPLEMENTAL); break;
    case OPMODE_VENTILATION: ZunderSetRequest(ZREQ_VENTILATION); break;
    case OPMODE_BOOST: ZunderSetRequest(ZREQ_BOOST); break;
    case OPMODE_CIRCULATING_PUMP: ZunderSetRequest(ZREQ_PUMP); break;
    case OPMODE_PARKING_EOL:
        Zunder.ops.bRunTime = 0;
        ZunderSetRequest(ZREQ_PARKING);
        break;
    case OPMODE_SUPPLEMENTAL_EOL:
        Zunder.ops.bRunTime = 0;
        ZunderSetRequest(ZREQ_SUPPLEMENTAL);
        break;
    default: break;
    }
    // Stored for an unknown mode too, although that one sends nothing. It is the mode asked for
    // and not one the unit has confirmed.
    Zunder.run.dwOperatingMode = static_cast<DWORD>(mode);
}

OperatingMode GetOperatingModeZunder()
{
    return static_cast<OperatingMode>(Zunder.run.dwOperatingMode);
}

void SetSupplyVoltageZunder(DWORD dwMillivolts)
{
    Zunder.ops.dwSupplyMillivolts = dwMillivolts;
    ZunderSetRequest(ZREQ_SUPPLY_VOLTAGE);
}

void SetGlowPlugResistanceZunder(DWORD dwMilliohms)
{
    Zunder.ops.dwGlowPlugMilliohms = dwMilliohms;
    ZunderSetRequest(ZREQ_GLOW_PLUG);
}

void CO2GetValuesZunder(BYTE* pbMin, BYTE* pbMax, BYTE* pbValue)
{
    // Reset first, then ask. A signal left from an earlier job would end the wait at once, and a
    // reset after the request could wipe out a quick answer.
    ResetEvent(Zunder.hevCO2Job);
    ZunderSetRequest(ZREQ_CO2_VALUES);
    DWORD dwMin = 0, dwMax = 0, dwValue = 0;
    if (WaitForCO2Job() && !Zunder.run.fCO2Failed) {
        GetParValue(ZROW_CO2_MIN, PVK_DWORD, sizeof(dwMin), &dwMin);
        GetParValue(ZROW_CO2_MAX, PVK_DWORD, sizeof(dwMax), &dwMax);
        GetParValue(ZROW_CO2_VALUE, PVK_DWORD, sizeof(dwValue), &dwValue);
    }
    // Each pointer may be null. After a failure or an exit the values are still 0, so the caller
    // gets zeros and not old ones.
    if (pbMin) *pbMin = static_cast<BYTE>(dwMin);
    if (pbMax) *pbMax = static_cast<BYTE>(dwMax);
    if (pbValue) *pbValue = static_cast<BYTE>(dwValue);
}

BOOL CO2BeginZunder()
{
    if (!Old() && !Cap(3, 1)) return FALSE;
    Zunder.run.fCO2Failed = FALSE;
    // Decides later whether CO2SetValueZunder asks for the warm or the cold entry, and which way
    // CO2EndZunder takes.
    Zunder.ops.fCO2Warm = TRUE;
    // Older units have no begin telegram, so the adjustment can start without an exchange.
    if (!NewCO2Protocol()) return TRUE;
    ResetEvent(Zunder.hevCO2Job);
    ZunderSetRequest(ZREQ_CO2_BEGIN);
    return WaitForCO2Job() && !Zunder.run.fCO2Failed;
}

BOOL CO2BeginColdZunder()
{
    if (!Old() && !Cap(3, 1)) return FALSE;
    Zunder.ops.fCO2Warm = FALSE;
    return TRUE;
}

void CO2EndZunder()
{
    // Neither way waits for an answer. The warm end is 57 06 where the unit knows it; the cold one
    // writes the value 0 with the cold entry.
    if (Zunder.ops.fCO2Warm) {
        if (NewCO2Protocol()) ZunderSetRequest(ZREQ_CO2_END);
        return;
    }
    Zunder.ops.bCO2Value = 0;
    Zunder.run.fCO2Failed = FALSE;
    ZunderSetRequest(ZREQ_CO2_COLD);
}

int CO2QueryZunder()
{
    // Returns -1 for failed, 0 for still running and 1 for done. An earlier failure has to be
    // reported here, before the flag is cleared for the new query.
    if (Zunder.link.ExitRequested() || Zunder.run.fCO2Failed) return -1;
    if (!NewCO2Protocol()) return 1;
    ResetEvent(Zunder.hevCO2Job);
    Zunder.run.fCO2Failed = FALSE;
    Zunder.run.fCO2Done = FALSE;
    ZunderSetRequest(ZREQ_CO2_QUERY);
    if (!WaitForCO2Job() || Zunder.run.fCO2Failed) return -1;
    return Zunder.run.fCO2Done ? 1 : 0;
}

BOOL CO2SetValueZunder(BYTE bValue)
{
    ResetEvent(Zunder.hevCO2Job);
    Zunder.ops.bCO2Value = bValue;
    Zunder.run.fCO2Failed = FALSE;
    // The value is stored before this. The version windows then choose between the 57 and the 53
    // form.
    ZunderSetRequest(Zunder.ops.fCO2Warm ? ZREQ_CO2_WARM : ZREQ_CO2_COLD);
    return WaitForCO2Job() && !Zunder.run.fCO2Failed;
}

BOOL GetTelegramAddressesZunder(BYTE* pbAddresses)
{
    if (!pbAddresses) return FALSE;
    pbAddresses[0] = kTelegramTarget;
    pbAddresses[1] = kTelegramSource;
    return TRUE;
}

// Mended: the Quillon's receiver takes length bytes up to 32, so its answer
// to a longer free telegram could never be taken; such a telegram is
// refused with a clear line and nothing is sent.
BOOL SendFreeTelegramZunder(const FreeTelegram* pTele)
{
    if (!pTele || !NBusFamilyFreeTelegramFits(pTele, &NBusLineConstantsQuillon)) return FALSE;
    // The telegram is stored before the flag, because the schedule thread copies it once it sees
    // the flag. There is one place: a second telegram handed over before the first is taken
    // replaces it.
    Zunder.ops.FreeTele = *pTele;
    Zunder.ops.fFreeReq = TRUE;
    ZunderWakeSchedule();
    return TRUE;
}

BOOL DebugStartZunder(DebugSession* pSession)
{
    // Only the pointer is kept, so the session has to outlive this call until it has been
    // detached.
    Zunder.ops.pDebugSession = pSession;
    // Its entry sends nothing without a session: a schedule that waits for
    // the slow period sends it now.
    ZunderWakeSchedule();
    return TRUE;
}

BOOL DebugIsActiveZunder(DebugSession*)
{
    return Zunder.ops.pDebugSession != nullptr;
}

void DebugStopZunder(DebugSession*)
{
    DebugSession* p = Zunder.ops.pDebugSession;
    // Asks for mode 0 and leaves the session attached, so that the schedule thread can still send
    // 60 00. DebugIsActiveZunder goes on returning TRUE until the answer handler detaches it.
    if (p) p->wRequest = 0;
}

// Nothing to do: OnTxZ_Debug reads the session's fields afresh each time it runs.
void DebugUpdateZunder(DebugSession*) {}
