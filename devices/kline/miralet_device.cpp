// DeviceMiralet: its values on the K-Line frame and the Miral layer, and the
// slots of its record. Everything of the line, the schedule and the block
// mode is the frame's and the layer's; this file holds what is the
// Miralet's own.
#include "core/app.h"
#include "core/errors.h"
#include "core/kline_wakeup.h"
#include "core/parbase.h"
#include "devices/kline/kline_answers.h"
#include "devices/kline/miralet.h"
#include "devices/kline/miralet_handlers.h"
#include "resources/string_ids.h"

namespace {

const DWORD kReadTimeoutMs = 30;
const DWORD kFastWrapPauseMs = 10;        // before the fast pass starts the table again
// The unit streams its fault memory (a record per telegram, waits and the
// end marker): more than the family's 8 further answers in a row.
const DWORD kMaxFurtherWaits = 32;
const BYTE kFaultCountUnread = 255;       // until the fault memory was read once
const int kClearFaultsCapability = 3;
const DWORD kPrimeSecondsPerUnit = 2;
const DWORD kByteMax = 255;
const DWORD kMaskComponents = 8;

// Components of the test dialog and their rows.
struct Component {
    DWORD iComponent;
    DWORD dwRow;
};
const Component aComponents[] = {
    {1, MLROW_PUMP}, {2, MLROW_FAN}, {3, MLROW_GLOW_PLUG_POWER}, {4, MLROW_VALVE_FREQUENCY}, {5, MLROW_VEHICLE_FAN},
};

// The operating data: valid only while the heater runs in parking heating.
const DWORD aOperatingRows[] = {
    MLROW_GLOW_PLUG_POWER, MLROW_VALVE_FREQUENCY, MLROW_SUMMER,      MLROW_FAN,
    MLROW_GLOW_PLUG,       MLROW_VALVE,           MLROW_PUMP,        MLROW_VEHICLE_FAN,
    MLROW_TEMPERATURE,     MLROW_SUPPLY_VOLTAGE,  MLROW_FLAME_DETECTOR, MLROW_OPERATING_STATE,
};

void MarkOperatingDataNotValid()
{
    for (DWORD dwRow : aOperatingRows) SetParValid(dwRow, 0);
}

KLineLineConstants MakeMiraletLine()
{
    KLineLineConstants c;
    c.bTarget = 0x51;
    c.bSource = 0xF1;
    c.dwReadTimeoutMs = kReadTimeoutMs;
    c.bFirmware = static_cast<BYTE>(NUSB_FW_KLINE6);
    c.dwMaxFurtherWaits = kMaxFurtherWaits;
    return c;
}

const KLineLineConstants MiraletLine = MakeMiraletLine();

MsgWalkRules MakeMiraletRules()
{
    MsgWalkRules r = KLineWalkRules;
    r.dwFastWrapPauseMs = kFastWrapPauseMs;
    return r;
}

const MsgWalkRules MiraletRules = MakeMiraletRules();

MiralLayerValues MakeMiraletLayer()
{
    MiralLayerValues m;
    m.fBeginWrite = FALSE;
    m.adapterAtExit = MAE_SET_BLOCK;
    m.afterBlock = MAB_RUN4_OR_INIT;
    return m;
}

const MiralLayerValues MiraletLayer = MakeMiraletLayer();

// The reminder before every start outside the probe: the operating data come
// only in parking heating, which the user chooses himself.
BOOL MayStartMiralet()
{
    return MessageBoxById(hResInstance, hwndFrame, IDS_ATTENTION, IDS_PARKING_HEATING_REMINDER,
                          MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK;
}

void OnStartMiralet()
{
    MiraletRun = MiraletRunState();
}

void AfterPrepareMiralet()
{
    KLineSetByte(MLROW_FAULT_COUNT, kFaultCountUnread);
    MarkOperatingDataNotValid();
}

KLineModuleValues MakeMiraletValues()
{
    KLineModuleValues v;
    v.pszWord = "Miralet";
    v.pszTraceSource = "DeviceMiralet";
    v.pLine = &MiraletLine;
    v.pvTable = aMiraletMsgTable;
    v.nEntries = kMiraletMsgCount;
    v.pfnReadEntry = MsgReadShortTableEntry;
    v.pRules = &MiraletRules;
    v.pParDefs = aMiraletParDef;
    v.nParDefs = kMiraletParCount;
    v.iAdapterSerialRow = MLROW_ADAPTER_SERIAL;
    v.iFaultCountRow = MLROW_FAULT_COUNT;
    v.dwClearFaultsBits = MLQ_CLEAR_FAULTS | MLQ_CLEAR_FAULTS_END;
    v.dwEepromReadBits = MLQ_BLOCK_READ;
    v.dwEepromWriteBits = MLQ_BLOCK_WRITE;
    v.pfnWakeupPattern = KLineWakeupLong;
    v.pfnEepromGetInfo = EepromGetInfoMiralet;
    v.pOverview = aMiraletOverview;
    v.nOverview = kMiraletOverviewCount;
    v.pfnMayStart = MayStartMiralet;
    v.pfnOnStart = OnStartMiralet;
    v.pfnAfterPrepare = AfterPrepareMiralet;
    MiralUseLayer(&v, &MiraletLayer, FALSE);
    return v;
}

}  // namespace

const KLineModuleValues MiraletValues = MakeMiraletValues();
KLineModule Miralet;
MiraletRunState MiraletRun;

BYTE MiraletPrimeUnits(DWORD dwSeconds)
{
    // Kept to 8 bits a prime of 512 s became 0 s.
    const DWORD dwUnits = dwSeconds / kPrimeSecondsPerUnit;
    return static_cast<BYTE>(dwUnits > kByteMax ? kByteMax : dwUnits);
}

BYTE MiraletComponentMask(DWORD iComponent)
{
    if (iComponent == 0 || iComponent > kMaskComponents) return 0;
    return static_cast<BYTE>(1u << (iComponent - 1));
}

DEFINE_KLINE_FRAME_SLOTS(Miralet, Miralet)
DEFINE_KLINE_EEPROM_SLOTS(Miralet, Miralet)
DEFINE_KLINE_EMPTY_SLOTS_BUT_MODES(Miralet)

int GetCapabilityMiralet(CapabilityCode code)
{
    if (!fParBaseReady()) return 0;
    switch (code) {
    case CAP_COMPONENT_TEST:
    case CAP_FUEL_PRIME:
    case CAP_HEATER_OFF:
    case CAP_PARKING_HEATING:
    case CAP_DATASET_MENU:
    case CAP_FREE_TELEGRAM: return 1;
    case CAP_CLEAR_FAULTS: return kClearFaultsCapability;
    default: return 0;
    }
}

void GetComponentTestInfoMiralet(ComponentTestInfo* pInfo)
{
    if (!pInfo) return;
    *pInfo = ComponentTestInfo();
    for (const Component& c : aComponents) KLineFillComponent(pInfo, c.iComponent, c.dwRow, 0, 0);
}

int BeginComponentTestMiralet()
{
    return MiraletRun.fHeaterOn ? 0 : 1;
}

BOOL StartComponentTestMiralet(DWORD iComponent, DWORD, DWORD, DWORD)
{
    MiraletRun.bCtMask = MiraletComponentMask(iComponent);
    KLineSetRequest(&Miralet, MLQ_COMPONENT_TEST);
    return TRUE;
}

void StopComponentTestMiralet()
{
    MiraletRun.bCtMask = 0;
    KLineSetRequest(&Miralet, MLQ_COMPONENT_TEST);
}

BOOL FuelPrimeMiralet(DWORD dwSeconds)
{
    MiraletRun.bPrimeTime = MiraletPrimeUnits(dwSeconds);
    KLineSetRequest(&Miralet, MLQ_FUEL_PRIME);
    return TRUE;
}

void SetOperatingModeMiralet(OperatingMode mode)
{
    if (mode == OPMODE_OFF) {
        MiraletRun.fHeaterOn = FALSE;
        KLineSetFastClasses(&Miralet, MSG_FAST);
        KLineSetRequest(&Miralet, MLQ_HEATER_OFF);
        MarkOperatingDataNotValid();
    } else if (mode == OPMODE_PARKING) {
        MiraletRun.fHeaterOn = TRUE;
        KLineClearRequest(&Miralet, MLQ_HEATER_OFF);
        KLineSetFastClasses(&Miralet, MSG_FAST | MSG_HEATER_ON);
    }
}

OperatingMode GetOperatingModeMiralet()
{
    return MiraletRun.fHeaterOn ? OPMODE_PARKING : OPMODE_OFF;
}

BOOL EepromGetInfoMiralet(EepromJob* pJob)
{
    return MiralEepromGetInfo(pJob);
}
