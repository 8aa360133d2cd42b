// DeviceNBus's operation slots: capability questions, the component-test
// description, and the user's commands (operating modes, component test,
// fuel prime, adjustments, CO2 adjustment, free telegram, debug mode) turned
// into pending values and request bits for the schedule thread. Only the
// CO2 slots wait, in 100 ms steps, for the schedule thread's answer.
#include "devices/nbus/nbus_operations.h"

#include "devices/nbus/nbus_eeprom.h"

#include <cwchar>

#include "core/app.h"
#include "core/devices.h"
#include "core/frame.h"
#include "core/parbase.h"
#include "core/trace.h"
#include "devices/nbus/nbus_answers.h"
#include "devices/nbus/nbus_family.h"
#include "devices/nbus/nbus_msgtable.h"
#include "devices/nbus/nbus_schedule.h"
#include "resources/string_ids.h"

namespace {

const char kTraceSource[] = "NBUSOPS";

const DWORD kJobPollMs = 100;          // a CO2 slot looks at the exit and the run this often
const BYTE kNBusTelegramTarget = 0x04; // the heater
const BYTE kNBusTelegramSource = 0x0F; // the tester
const DWORD kAddressNibble = 0x0F;
const DWORD kAddressShift = 4;

// Unit kinds of the component-test dialog: the unit's string id minus this
// (the circulating pump's percent unit counts from kUnitKindBasePump).
const DWORD kUnitKindBase = 10000;
const DWORD kUnitKindBasePump = 10006;
const DWORD kOneDecimal = 1;
const DWORD kTwoDecimals = 2;
const DWORD kDivisorFive = 5;

// The CO2 adjustment with the unit's begin, query and end (57 04 to 57 06)
// from 3.3 with CAP6 bit 2.
const BYTE kCO2StepsVersion = kNBusV33;

bool Ready()
{
    return fParBaseReady() != FALSE;
}

bool Old()
{
    return bNBusVersion < kNBusV30;
}

bool RunEnded()
{
    return !NBus.link.Running() || NBus.link.ExitRequested();
}

// Waits for the CO2 job event in kJobPollMs steps; FALSE when the module
// exits or the run ends first (nothing will set the event then).
BOOL WaitForCO2Job()
{
    for (;;) {
        if (NBus.link.ExitRequested()) return FALSE;
        if (WaitForSingleObject(NBus.hevCO2Job, kJobPollMs) == WAIT_OBJECT_0) return TRUE;
        if (RunEnded()) return FALSE;
    }
}

// Clears the job event, requests the step and waits; TRUE when the step
// was answered without failure.
BOOL CO2Step(DWORD dwReqBit)
{
    if (!NBus.hevCO2Job) return FALSE;
    NBus.run.ops.dwCO2StepBit = dwReqBit;
    ResetEvent(NBus.hevCO2Job);
    NBus.run.fCO2Error = FALSE;
    NBusSetRequest(1, dwReqBit);
    const BOOL fOk = WaitForCO2Job() && !NBus.run.fCO2Error;
    NBus.run.ops.dwCO2StepBit = 0;
    return fOk;
}

bool CO2Offered()
{
    return bNBusVersion < kNBusV30 || NBusCap(3, 1);
}

bool CO2UnitSteps()
{
    return bNBusVersion >= kCO2StepsVersion && NBusCap(6, 2);
}

void CopyText(wchar_t* pszTo, DWORD cchTo, const wchar_t* pszFrom)
{
    wcsncpy(pszTo, pszFrom, cchTo - 1);
    pszTo[cchTo - 1] = L'\0';
}

// A component named by its parameter row: the row's name (first line) and
// unit, the unit kind from the unit's string id.
void ComponentFromRow(ComponentTestInfo* pInfo, DWORD iComponent, DWORD dwRow, DWORD dwDecimals, DWORD dwDivisor,
                      DWORD dwUnitKindBase)
{
    GetParName(dwRow, pInfo->szName[iComponent], kComponentNameChars, FALSE);
    GetParUnit(dwRow, pInfo->szUnit[iComponent], kComponentUnitChars);
    pInfo->nDecimals[iComponent] = dwDecimals;
    pInfo->nDivisor[iComponent] = dwDivisor;
    const DWORD idUnit = GetParUnitId(dwRow);
    if (idUnit >= dwUnitKindBase) pInfo->nUnitKind[iComponent] = idUnit - dwUnitKindBase;
}

void ComponentFromText(ComponentTestInfo* pInfo, DWORD iComponent, UINT idText)
{
    wchar_t sz[kParNameChars] = L"";
    LoadStringW(hResInstance, idText, sz, kParNameChars);
    wchar_t* pszBreak = wcschr(sz, L'\n');
    if (pszBreak) *pszBreak = L'\0';
    CopyText(pInfo->szName[iComponent], kComponentNameChars, sz);
}

bool Avail(DWORD dwRow)
{
    return GetParAvail(dwRow) != 0;
}

// A heating command with its run-time byte.
void RequestMode(DWORD dwReqBit, BYTE bRunTime)
{
    NBus.run.ops.bModeRunTime = bRunTime;
    NBusSetRequest(1, dwReqBit);
}

}  // namespace

// ---- Capabilities -----------------------------------------------------------------

int GetCapabilityNBus(CapabilityCode code)
{
    // Both hold beyond the connection: the worker and the view ask them
    // while the module may be reconnecting.
    if (code == CAP_CO2_AUTOSTART) return NBus.run.fCO2Variant ? 1 : 0;
    if (code == CAP_STATUS_ID_MARKS) return fNBusStatusIdsReady ? 1 : 0;
    if (!Ready()) return 0;
    const bool fOld = Old();
    const BYTE v = bNBusVersion;
    const int kClearFaultsOld = 3;   // callers test only for non-zero
    const int kClearFaultsNew = 8;
    switch (code) {
    case CAP_COMPONENT_TEST:
    case CAP_HEATER_OFF:
    case CAP_DATASET_MENU:
    case CAP_NBUS_BLOCKMODE:
    case CAP_FREE_TELEGRAM:
        return 1;
    case CAP_FUEL_PRIME: return NBusCap(1, 4) || fOld;
    case CAP_CLEAR_FAULTS: return fOld ? kClearFaultsOld : kClearFaultsNew;
    case CAP_HEATER_ON: return NBusCap(0, 3) || fOld;
    case CAP_PARKING_HEATING: return NBusCap(0, 4) || fOld;
    case CAP_SUPPLEMENTAL_HEATING: return NBusCap(0, 5);
    case CAP_VENTILATION: return NBusCap(0, 6) || fOld;
    case CAP_BOOST: return NBusCap(0, 7);
    case CAP_CIRCULATING_PUMP: return NBusCap(1, 1);
    case CAP_CO2_ADJUST:
    case CAP_CO2_ADJUST_COLD:
        return NBusCap(3, 1) || fOld;
    case CAP_VOLTAGE_ADJUST: return NBusCap(3, 6) || fOld;
    case CAP_GLOWPLUG_ADJUST: return NBusCap(3, 7) || fOld;
    case CAP_DEBUG_MODE: return v >= kNBusV30;
    case CAP_EMC_MODE:
    case CAP_UNUSED_24:
    case CAP_INTERLOCK_HISTORY:
        return v >= kNBusV40;
    default:
        return 0;
    }
}

void GetComponentTestInfoNBus(ComponentTestInfo* pInfo)
{
    if (!pInfo) return;
    *pInfo = ComponentTestInfo();
    const BYTE v = bNBusVersion;
    const bool fOld = Old();
    if (Avail(NROW_FAN_RPM))
        ComponentFromRow(pInfo, 1, NROW_FAN_RPM, 0, 0, kUnitKindBase);
    else if (Avail(NROW_FAN_PERCENT))
        ComponentFromRow(pInfo, 1, NROW_FAN_PERCENT, kOneDecimal, kDivisorFive, kUnitKindBase);
    if (Avail(NROW_FUEL_PUMP_HZ)) ComponentFromRow(pInfo, 2, NROW_FUEL_PUMP_HZ, kTwoDecimals, kDivisorFive, kUnitKindBase);
    if (Avail(NROW_GLOW_PLUG_PERCENT))
        ComponentFromRow(pInfo, 3, NROW_GLOW_PLUG_PERCENT, kOneDecimal, kDivisorFive, kUnitKindBase);
    if (Avail(NROW_CIRC_PUMP_PERCENT))
        ComponentFromRow(pInfo, 4, NROW_CIRC_PUMP_PERCENT, kOneDecimal, kDivisorFive, kUnitKindBasePump);
    if (Avail(NROW_OUT_VEHICLE_FAN)) ComponentFromRow(pInfo, 5, NROW_OUT_VEHICLE_FAN, 0, 0, kUnitKindBase);
    if (NBusCap(1, 7) || fOld) ComponentFromText(pInfo, 6, IDS_PAR_YELLOW_LED);
    if (NBusCap(2, 0) || fOld) ComponentFromText(pInfo, 7, IDS_PAR_GREEN_LED);
    if (v >= kNBusV30 && Avail(NROW_OUT_SPARK)) ComponentFromRow(pInfo, 8, NROW_OUT_SPARK, 0, 0, kUnitKindBase);
    if (v >= kNBusV30) {
        const DWORD dwValveRow = v < kNBusV40 ? NROW_OUT_SOLENOID_VALVE : NROW_OUT_COOLANT_VALVE;
        if (Avail(dwValveRow)) ComponentFromRow(pInfo, 9, dwValveRow, 0, 0, kUnitKindBase);
    } else if (v >= kNBusV20) {
        ComponentFromRow(pInfo, 9, NROW_OUT_SOLENOID_VALVE, 0, 0, kUnitKindBase);
    }
    if (NBusCap(3, 3)) ComponentFromText(pInfo, 10, IDS_PAR_OPERATION_INDICATOR);
    if (Avail(NROW_OUT_NOZZLE_HEATING)) ComponentFromRow(pInfo, 13, NROW_OUT_NOZZLE_HEATING, 0, 0, kUnitKindBase);
    if (Avail(NROW_OUT_FLAME_INDICATOR))
        ComponentFromRow(pInfo, 14, NROW_OUT_FLAME_INDICATOR, 0, 0, kUnitKindBase);
    if (NBusCap(5, 7)) ComponentFromText(pInfo, 15, IDS_PAR_FUEL_PREWARMING);
    pInfo->fSetValue = v >= kNBusV30;
    pInfo->fNeedRunTime = v >= kNBusV30;
    pInfo->fUnitChoice = v >= kNBusV40;
    NBusFamilyComponentLimits(pInfo);
}

// ---- Component test, fuel prime, adjustments ----------------------------------------

int BeginComponentTestNBus()
{
    return 1;
}

BOOL StartComponentTestNBus(DWORD iComponent, DWORD dwValue, DWORD dwRunTimeS, DWORD dwUnitKind)
{
    NBus.run.ops.dwTestComponent = iComponent;
    NBus.run.ops.wTestValue = static_cast<WORD>(dwValue);
    NBus.run.ops.bTestRunTime = static_cast<BYTE>(dwRunTimeS);
    if (bNBusVersion >= kNBusV40) NBus.run.ops.bTestExtra = static_cast<BYTE>(dwUnitKind);
    NBus.run.ops.fTestStopUndelivered = FALSE;
    NBusSetRequest(1, kReq1ComponentTest);
    return TRUE;
}

void StopComponentTestNBus()
{
    NBus.run.ops.dwTestComponent = 0;
    NBus.run.ops.bTestRunTime = 0;
    NBus.run.ops.wTestValue = 0;
    NBus.run.ops.fTestStopUndelivered = TRUE;
    NBusSetRequest(1, kReq1ComponentTest);
}

BOOL FuelPrimeNBus(DWORD dwSeconds)
{
    NBus.run.ops.bFuelPrimeHalfSeconds = static_cast<BYTE>(dwSeconds / 2);
    NBusSetRequest(1, kReq1FuelPrime);
    return TRUE;
}

void SetSupplyVoltageNBus(DWORD dwMillivolts)
{
    NBus.run.ops.dwSupplyMillivolts = dwMillivolts;
    NBusSetRequest(1, kReq1SupplyVoltage);
}

void SetGlowPlugResistanceNBus(DWORD dwMilliohms)
{
    NBus.run.ops.dwGlowPlugMilliohms = dwMilliohms;
    NBusSetRequest(1, kReq1GlowPlug);
}

// ---- Operating modes ----------------------------------------------------------------

void SetOperatingModeNBus(OperatingMode mode)
{
    // Before the request: a quick refusal clears it again.
    NBus.run.dwOperatingMode = mode;
    NBus.run.ops.bModeRunTime = kNBusModeRunTime;
    switch (mode) {
    case OPMODE_OFF:
        NBus.run.ops.fOffUndelivered = TRUE;
        NBusSetRequest(1, kReq1Off);
        break;
    case OPMODE_ON: RequestMode(kReq1On, kNBusModeRunTime); break;
    case OPMODE_PARKING: RequestMode(kReq1Parking, kNBusModeRunTime); break;
    case OPMODE_SUPPLEMENTAL: RequestMode(kReq1Supplemental, kNBusModeRunTime); break;
    case OPMODE_VENTILATION: RequestMode(kReq1Ventilation, kNBusModeRunTime); break;
    case OPMODE_BOOST: RequestMode(kReq1Boost, kNBusModeRunTime); break;
    case OPMODE_CIRCULATING_PUMP: RequestMode(kReq1CirculatingPump, kNBusModeRunTime); break;
    case OPMODE_PARKING_EOL: RequestMode(kReq1Parking, 0); break;
    case OPMODE_SUPPLEMENTAL_EOL: RequestMode(kReq1Supplemental, 0); break;
    case OPMODE_EMC:
        NBus.run.ops.bModeRunTime = 0;
        if (bNBusVersion < kNBusV41 || NBus.run.ops.fSecurityForEmc) {
            NBusSetRequest(1, kReq1SecuritySeed);
            NBusSetRequest(2, kReq2SecurityKey);
        }
        NBusSetRequest(2, kReq2Emc);
        break;
    case OPMODE_INTERLOCK: NBusSetRequest(2, kReq2Interlock); break;
    default: break;
    }
}

OperatingMode GetOperatingModeNBus()
{
    return static_cast<OperatingMode>(NBus.run.dwOperatingMode);
}

// ---- CO2 adjustment -------------------------------------------------------------------

void CO2GetValuesNBus(BYTE* pbMin, BYTE* pbMax, BYTE* pbValue)
{
    BYTE bMin = 0, bMax = 0, bValue = 0;
    // Below 3.0 no 57 01 goes out: page 50 04 brings the value.
    if (CO2Step(kReq1CO2Values)) {
        GetParValue(NROW_CO2_VALUE, PVK_BYTE, sizeof(bValue), &bValue);
        GetParValue(NROW_CO2_MIN, PVK_BYTE, sizeof(bMin), &bMin);
        GetParValue(NROW_CO2_MAX, PVK_BYTE, sizeof(bMax), &bMax);
    }
    if (pbMin) *pbMin = bMin;
    if (pbMax) *pbMax = bMax;
    if (pbValue) *pbValue = bValue;
}

BOOL CO2BeginNBus()
{
    if (!CO2Offered()) return FALSE;
    NBus.run.fCO2Error = FALSE;
    NBus.run.ops.fCO2Running = TRUE;
    if (!CO2UnitSteps()) return TRUE;
    return CO2Step(kReq1CO2Begin);
}

BOOL CO2BeginColdNBus()
{
    if (!CO2Offered()) return FALSE;
    NBus.run.ops.fCO2Running = FALSE;
    return TRUE;
}

void CO2EndNBus()
{
    if (!NBus.run.ops.fCO2Running) {
        NBus.run.ops.bCO2Value = 0;
        NBus.run.fCO2Error = FALSE;
        NBusSetRequest(1, kReq1CO2SetCold);
    } else if (CO2UnitSteps()) {
        NBusSetRequest(1, kReq1CO2End);
    }
}

int CO2QueryNBus()
{
    if (NBus.link.ExitRequested() || NBus.run.fCO2Error) return -1;
    if (!CO2UnitSteps()) return 1;
    NBus.run.ops.fCO2Accepted = FALSE;
    if (!CO2Step(kReq1CO2Query)) return -1;
    return NBus.run.ops.fCO2Accepted ? 1 : 0;
}

BOOL CO2SetValueNBus(BYTE bValue)
{
    NBus.run.ops.bCO2Value = bValue;
    return CO2Step(NBus.run.ops.fCO2Running ? kReq1CO2SetRunning : kReq1CO2SetCold);
}

// ---- Free telegram --------------------------------------------------------------------

BOOL GetTelegramAddressesNBus(BYTE* pabTargetSource)
{
    if (!pabTargetSource) return FALSE;
    pabTargetSource[0] = kNBusTelegramTarget;
    pabTargetSource[1] = kNBusTelegramSource;
    return TRUE;
}

BOOL SendFreeTelegramNBus(const FreeTelegram* pTelegram)
{
    if (!pTelegram || !NBusFamilyFreeTelegramFits(pTelegram, &NBusLineConstantsHeater)) return FALSE;
    NBus.run.ops.FreeTele = *pTelegram;
    NBus.run.ops.fFreeReq = TRUE;
    NBusWakeSchedule();
    return TRUE;
}

BOOL NBusSendPendingFreeTelegram()
{
    if (!NBus.run.ops.fFreeReq) return TRUE;
    NBus.run.ops.fFreeReq = FALSE;
    TRACE_LINE(kTraceSource, "SS_RUN1 exec fFreeReq");
    const FreeTelegram tele = NBus.run.ops.FreeTele;
    // Sent: the protocol view starts before the telegram goes out. The
    // user-interface thread serves it also while it waits for a stop or an
    // exit of this module, so the send never blocks those.
    if (tele.fViewAnswer && hwndFrame) SendMessageW(hwndFrame, WM_FREE_TELE_BEGIN, 0, 0);
    if (RunEnded()) return TRUE;
    const DWORD cbData = tele.cbData <= kFreeTelegramDataBytes ? tele.cbData : kFreeTelegramDataBytes;
    const BYTE bAddrTx = static_cast<BYTE>((tele.bSource << kAddressShift) | (tele.bTarget & kAddressNibble));
    const BYTE bAddrRx = static_cast<BYTE>((tele.bTarget << kAddressShift) | (tele.bSource & kAddressNibble));
    NBus.link.SetAddresses(bAddrTx, bAddrRx);
    const BOOL fOk = cbData > 0 ? fTxMsgAndWaitForAnswer(tele.abData, cbData) : TRUE;
    NBus.link.RestoreAddresses();
    if (tele.fViewAnswer && hwndFrame) PostMessageW(hwndFrame, WM_FREE_TELE_END, 0, 0);
    return fOk;
}

// ---- Debug mode -----------------------------------------------------------------------

BOOL DebugStartNBus(DebugSession* pSession)
{
    if (!pSession) return FALSE;
    NBus.pDebugSession = pSession;
    NBus.fDebugAttached = TRUE;
    // Its entry sends nothing without a session: a schedule that waits for
    // the slow period sends it now.
    NBusWakeSchedule();
    return TRUE;
}

BOOL DebugIsActiveNBus(DebugSession* pSession)
{
    return pSession && NBus.pDebugSession == pSession;
}

void DebugStopNBus(DebugSession* pSession)
{
    DebugSession* pAttached = NBus.pDebugSession;
    if (pAttached && (!pSession || pSession == pAttached)) pAttached->wRequest = 0;
}

void DebugUpdateNBus(DebugSession*) {}

// ---- Schedule-thread duties -------------------------------------------------------------

void NBusOpsOnLinkError()
{
    NBusFamilyRequestsAfterFailure(&NBusScheduleHeater);
}

void NBusCO2StepAnswered(DWORD dwReqBit, BOOL fFailed)
{
    if (NBus.run.ops.dwCO2StepBit != dwReqBit) return;
    NBus.run.fCO2Error = fFailed;
    if (NBus.hevCO2Job) SetEvent(NBus.hevCO2Job);
}

void NBusOpsOnRunEnd()
{
    NBus.run.fCO2Error = TRUE;
    if (NBus.hevCO2Job) SetEvent(NBus.hevCO2Job);
    NBusEepromOnRunEnd();
}
