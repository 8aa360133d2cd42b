// The Solvik module's component test, fuel prime and CO2 adjustment: the
// slots that switch the heater's outputs (30 01 06), prime the fuel (31 FA)
// and set the CO2 value (31 FB), each inside the unit's default session,
// which they ask for (10 81) while none is open.
#include "core/parbase.h"
#include "devices/kline/kline_answers.h"
#include "devices/kline/kline_decode.h"
#include "devices/kline/solvik.h"
#include "resources/string_ids.h"

namespace {

const DWORD kPumpPeriodDividend = 100000;   // mHz to the period in 10 ms steps
const BYTE kPumpDrive = 0x1E;               // 30: the fuel pump's drive byte
const DWORD kFanMax = 254;                  // the fan's range, [0..254]
const DWORD kPumpDecimals = 3;              // the dialog's Hz with three decimals

// Output-mask bits of the switched components.
const BYTE kMaskOperationIndicator = 0x01;
const BYTE kMaskVehicleFan = 0x02;
const BYTE kMaskGlowPlug = 0x04;
const BYTE kMaskCirculatingPump = 0x08;

// Components 1 to 6 of the dialog: the row naming each, its unit and, for
// the switched ones, their bit of the output mask.
struct Component {
    DWORD dwRow;
    UINT idUnit;
    DWORD nDecimals;
    BYTE bMask;
};
const Component aComponents[kSolvikComponentLast + 1] = {
    {0, 0, 0, 0},
    {SVROW_FAN, IDS_UNIT_FAN_RANGE, 0, 0},
    {SVROW_FUEL_PUMP, IDS_UNIT_HERTZ, kPumpDecimals, 0},
    {SVROW_GLOW_PLUG, 0, 0, kMaskGlowPlug},
    {SVROW_VEHICLE_FAN, 0, 0, kMaskVehicleFan},
    {SVROW_OPERATION_INDICATOR, 0, 0, kMaskOperationIndicator},
    {SVROW_CIRCULATING_PUMP, 0, 0, kMaskCirculatingPump},
};

// The default session: after a data-set job the unit may still be in the
// EEPROM-access session, where it refuses the outputs, the prime and the
// CO2 value (taken for open there, the refusal ended the diagnosis).
bool SessionOpen()
{
    return SolvikRun.bSession == kSolvikDefaultSession;
}

void AskForSessionIfNone()
{
    if (!SessionOpen()) KLineSetRequest(&Solvik, SVQ_DEFAULT_SESSION);
}

void SetComponentBytes(const BYTE* pab)
{
    SolvikRun.bCtMask = pab[0];
    for (DWORD i = 0; i < sizeof(SolvikRun.abCtValue); i++) SolvikRun.abCtValue[i] = pab[1 + i];
}

}  // namespace

BYTE SolvikPumpPeriod(DWORD dwMilliHertz)
{
    if (dwMilliHertz == 0) return 0;
    // Below 0.391 Hz the period passes 255 steps; kept to 8 bits it wrapped
    // to a fast pump.
    return KLineByteAtMost255(kPumpPeriodDividend / dwMilliHertz);
}

BOOL SolvikComponentBytes(DWORD iComponent, DWORD dwValue, BYTE* pabBytes)
{
    if (iComponent == 0 || iComponent > kSolvikComponentLast) return FALSE;
    pabBytes[0] = aComponents[iComponent].bMask;
    pabBytes[1] = 0;
    pabBytes[2] = 0;
    pabBytes[3] = 0;
    if (iComponent == kSolvikComponentFan) {
        // Kept to 8 bits a set value of 256 switched the fan off.
        pabBytes[1] = static_cast<BYTE>(dwValue > kFanMax ? kFanMax : dwValue);
    } else if (iComponent == kSolvikComponentFuelPump) {
        pabBytes[2] = kPumpDrive;
        pabBytes[3] = SolvikPumpPeriod(dwValue);
    }
    return TRUE;
}

void GetComponentTestInfoSolvik(ComponentTestInfo* pInfo)
{
    if (!pInfo) return;
    *pInfo = ComponentTestInfo();
    for (DWORD i = 1; i <= kSolvikComponentLast; i++) {
        const Component& c = aComponents[i];
        KLineFillComponent(pInfo, i, c.dwRow, c.idUnit, c.nDecimals);
    }
    pInfo->fSetValue = TRUE;
    // What the telegram carries, so that the dialog refuses the rest: the
    // fan byte, and a pump period of one byte (0,391 Hz to 100 Hz; 0 is the
    // period 0).
    const DWORD kPeriodMax = 255;
    pInfo->dwValueMax[kSolvikComponentFan] = kFanMax;
    pInfo->dwValueMin[kSolvikComponentFuelPump] = kPumpPeriodDividend / (kPeriodMax + 1) + 1;
    pInfo->dwValueMax[kSolvikComponentFuelPump] = kPumpPeriodDividend;
}

int BeginComponentTestSolvik()
{
    if (SessionOpen()) return 1;
    KLineSetRequest(&Solvik, SVQ_DEFAULT_SESSION);
    return -1;
}

BOOL StartComponentTestSolvik(DWORD iComponent, DWORD dwValue, DWORD, DWORD)
{
    if (!SessionOpen()) return FALSE;
    BYTE ab[4] = {};
    if (!SolvikComponentBytes(iComponent, dwValue, ab)) return FALSE;
    SetComponentBytes(ab);
    KLineSetRequest(&Solvik, SVQ_COMPONENT);
    return TRUE;
}

void StopComponentTestSolvik()
{
    const BYTE abOff[4] = {};
    SetComponentBytes(abOff);
    KLineSetRequest(&Solvik, SVQ_COMPONENT | SVQ_END_SESSION);
}

BOOL FuelPrimeSolvik(DWORD dwSeconds)
{
    AskForSessionIfNone();
    SolvikRun.bPrimeTime = KLinePrimeSeconds(dwSeconds);
    KLineSetRequest(&Solvik, SVQ_FUEL_PRIME);
    return TRUE;
}

void CO2GetValuesSolvik(BYTE* pbMin, BYTE* pbMax, BYTE* pbValue)
{
    if (pbMin) *pbMin = kSolvikCO2Min;
    if (pbMax) *pbMax = kSolvikCO2Max;
    if (pbValue) *pbValue = kSolvikCO2Value;
}

BOOL CO2BeginSolvik()
{
    Solvik.fCmdFailed = FALSE;
    AskForSessionIfNone();
    return TRUE;
}

BOOL CO2BeginColdSolvik()
{
    return FALSE;
}

void CO2EndSolvik()
{
    KLineSetRequest(&Solvik, SVQ_END_SESSION);
}

int CO2QuerySolvik()
{
    return Solvik.link.ExitRequested() || Solvik.fCmdFailed ? -1 : 1;
}

// Blocks the CO2 worker until the unit answered the value; a stop, a lost
// link or the module's exit end the wait as failed (the wait had no end
// once the diagnosis was stopped).
BOOL CO2SetValueSolvik(BYTE bValue)
{
    SolvikRun.bCO2Value = bValue;
    return KLineRunCommand(&Solvik, SVQ_CO2_VALUE);
}
