// DeviceMiralbe: its frame, its values on the K-Line frame and the slots of
// its record. The line, the threads, the schedule, the EEPROM job and
// command waits and the free telegram are the frame's; what is the
// Miralbe's own is its framer (source byte, length byte, destination, XOR)
// at 9600 Bd 8E1, the test mode's keep-alive and the tables.
#include <cstring>

#include "core/app.h"
#include "core/kline_wakeup.h"
#include "core/parbase.h"
#include "devices/kline/kline_answers.h"
#include "devices/kline/miralbe.h"
#include "devices/kline/miralbe_handlers.h"
#include "devices/kline/miral_layer.h"

namespace {

const DWORD kBaud = 9600;
const BYTE kLengthExtra = 2;              // L counts the destination and the XOR beside the data
const BYTE kMinData = kMiralbeMinLength - kLengthExtra;
const BYTE kMaxData = kMiralbeMaxLength - kLengthExtra;
const BYTE kConnectVariant = 3;
const DWORD kKeepAliveMs = 5000;          // the unit leaves its test mode without a 9E for longer
const int kClearFaultsCapability = 3;
const BYTE kOffStates[] = {0x00, 0x50};   // the heater is off: a component test may begin
const BYTE kCO2Min = 105;
const BYTE kCO2Max = 136;
const BYTE kCO2Default = 120;
const double kPumpHertzDividend = 100.0;
const DWORD kPercent = 100;
const DWORD kByteFull = 255;

// Components of the test dialog (1 to 5) and the rows that name them.
const DWORD aComponentRows[] = {
    MBROW_CIRCULATING_PUMP, MBROW_FAN, MBROW_GLOW_PLUG_POWER, MBROW_PUMP_FREQUENCY, MBROW_VEHICLE_FAN,
};

BYTE XorOf(const BYTE* pb, DWORD cb)
{
    BYTE b = 0;
    for (DWORD i = 0; i < cb; i++) b ^= pb[i];
    return b;
}

// The length byte L = n + 2; the telegram is L + 2 bytes.
DWORD FramerLengthOf(BYTE bLength, BYTE bMinData, BYTE bMaxData)
{
    if (bLength < bMinData + kLengthExtra || bLength > bMaxData + kLengthExtra) return 0;
    return static_cast<DWORD>(bLength) + kLengthExtra;
}

// The XOR of the whole telegram, checksum included, is 0.
BOOL FramerCheckOk(const BYTE* pb, DWORD cb)
{
    return cb > 0 && XorOf(pb, cb) == 0;
}

// The echo begins with the tester's address and the answer with the
// unit's: any byte may begin a telegram; the length byte sorts out the rest.
BOOL FramerBeginsTelegram(BYTE, BYTE)
{
    return TRUE;
}

KLineLineConstants MakeMiralbeLine()
{
    KLineLineConstants c;
    c.bTarget = kMiralbeUnit;
    c.bSource = kMiralbeTester;
    c.dwBaud = kBaud;
    c.bParity = EVENPARITY;
    c.dwReadTimeoutMs = 20;            // a byte takes 1.15 ms at 9600 Bd 8E1
    c.bMinData = kMinData;
    c.bMaxData = kMaxData;
    c.bFirmware = static_cast<BYTE>(NUSB_FW_KLINE4);
    c.pFramer = &MiralbeFramer;
    return c;
}

void OnStartMiralbe()
{
    MiralbeRun = MiralbeRunState();
}

KLineModuleValues MakeMiralbeValues()
{
    KLineModuleValues v;
    v.pszWord = "Miralbe";
    v.pszTraceSource = "DeviceMiralbe";
    v.pLine = &MiralbeLine;
    v.pvTable = aMiralbeMsgTable;
    v.nEntries = kMiralbeMsgCount;
    v.pParDefs = aMiralbeParDef;
    v.nParDefs = kMiralbeParCount;
    v.iAdapterSerialRow = MBROW_ADAPTER_SERIAL;
    v.iFaultCountRow = MBROW_FAULT_COUNT;
    v.dwClearFaultsBits = MBQ_CLEAR_FAULTS | MBQ_CLEAR_FAULTS_END;
    v.dwEepromReadBits = MBQ_EEPROM_READ;
    v.dwEepromWriteBits = MBQ_EEPROM_WRITE;
    v.pfnWakeupPattern = KLineWakeupLong;
    v.fRevisionInTitle = TRUE;
    v.bConnectVariant = kConnectVariant;
    // A lost link ends the diagnosis; the unit is never woken again.
    v.dwConnectAttempts = 1;
    v.pfnEepromGetInfo = EepromGetInfoMiralbe;
    v.wCellEnd = kMiralCellEnd;
    v.pOverview = aMiralbeOverview;
    v.nOverview = kMiralbeOverviewCount;
    v.pfnOnStart = OnStartMiralbe;
    v.pfnRun1 = MiralbeKeepAlive;
    v.fSixthEvent = TRUE;
    return v;
}

}  // namespace

DWORD MiralbeFrame(BYTE bTarget, BYTE bSource, const BYTE* pbData, DWORD cbData, BYTE* pbOut)
{
    if (cbData == 0 || cbData + kLengthExtra > kMiralbeMaxLength) return 0;
    pbOut[0] = bSource;
    pbOut[kMiralbeLengthOffset] = static_cast<BYTE>(cbData + kLengthExtra);
    pbOut[kMiralbeAddressOffset] = bTarget;
    memcpy(pbOut + kMiralbeStatusOffset, pbData, cbData);
    pbOut[kMiralbeStatusOffset + cbData] = XorOf(pbOut, kMiralbeStatusOffset + cbData);
    return cbData + kMiralbeOverheadBytes;
}

// Answers name the tester (the link's source) at the destination byte.
const KLineFramer MiralbeFramer = {MiralbeFrame,          FramerLengthOf, FramerCheckOk, kMiralbeAddressOffset,
                                   kMiralbeLengthOffset, FALSE,          FramerBeginsTelegram};
const KLineLineConstants MiralbeLine = MakeMiralbeLine();
const KLineModuleValues MiralbeValues = MakeMiralbeValues();
KLineModule Miralbe;
MiralbeRunState MiralbeRun;

DWORD MiralbeKeepAlive(KLineModule* pModule)
{
    MiralbeRunState& run = MiralbeRun;
    if (!run.fTestMode) {
        TimeoutStart(&run.tmrKeepAlive, kKeepAliveMs);
        return INFINITE;
    }
    if (TimeoutExpired(&run.tmrKeepAlive)) {
        KLineSetRequest(pModule, MBQ_TEST_MODE_ON);
        TimeoutExtend(&run.tmrKeepAlive, kKeepAliveMs);
    }
    return TimeoutRemainingMs(&run.tmrKeepAlive);
}

DWORD MiralbeFanPercent(BYTE b)
{
    return (b * kPercent * 2 + kByteFull) / (kByteFull * 2);
}

double MiralbePumpHertz(BYTE b)
{
    return b ? kPumpHertzDividend / b : 0.0;
}

DEFINE_KLINE_FRAME_SLOTS(Miralbe, Miralbe)
DEFINE_KLINE_EEPROM_SLOTS(Miralbe, Miralbe)
DEFINE_ABSENT_SETTING_SLOTS(Miralbe)
DEFINE_ABSENT_DEBUG_SLOTS(Miralbe)

int GetCapabilityMiralbe(CapabilityCode code)
{
    if (!fParBaseReady()) return 0;
    switch (code) {
    case CAP_COMPONENT_TEST:
    case CAP_CO2_ADJUST:
    case CAP_DATASET_MENU:
    case CAP_FREE_TELEGRAM: return 1;
    case CAP_CLEAR_FAULTS: return kClearFaultsCapability;
    default: return 0;
    }
}

void GetComponentTestInfoMiralbe(ComponentTestInfo* pInfo)
{
    if (!pInfo) return;
    *pInfo = ComponentTestInfo();
    for (DWORD i = 0; i < sizeof(aComponentRows) / sizeof(aComponentRows[0]); i++)
        KLineFillComponent(pInfo, i + 1, aComponentRows[i], 0, 0);
}

int BeginComponentTestMiralbe()
{
    bool fOff = false;
    for (BYTE b : kOffStates) fOff = fOff || MiralbeRun.bPrevState == b;
    if (!fOff) return 0;
    if (MiralbeRun.fTestMode) return 1;
    KLineSetRequest(&Miralbe, MBQ_TEST_MODE_ON);
    return -1;
}

BOOL StartComponentTestMiralbe(DWORD iComponent, DWORD, DWORD, DWORD)
{
    MiralbeRun.bCtMask = KLineComponentMask(iComponent);
    KLineSetRequest(&Miralbe, MBQ_COMPONENT);
    return TRUE;
}

void StopComponentTestMiralbe()
{
    MiralbeRun.bCtMask = 0;
    KLineSetRequest(&Miralbe, MBQ_TEST_MODE_OFF);
}

BOOL FuelPrimeMiralbe(DWORD)
{
    return FALSE;
}

void CO2GetValuesMiralbe(BYTE* pbMin, BYTE* pbMax, BYTE* pbValue)
{
    if (pbMin) *pbMin = kCO2Min;
    if (pbMax) *pbMax = kCO2Max;
    if (pbValue) *pbValue = kCO2Default;
}

BOOL CO2BeginMiralbe()
{
    Miralbe.fCmdFailed = FALSE;
    return TRUE;
}

BOOL CO2BeginColdMiralbe()
{
    return FALSE;
}

void CO2EndMiralbe() {}

int CO2QueryMiralbe()
{
    return Miralbe.link.ExitRequested() || Miralbe.fCmdFailed ? -1 : 1;
}

// Waits for the answer to 92 04 vv. A lost link, a stop or the exit fail
// it: the event alone (as the unit's answer sets it) reported success to a
// worker whose value never reached the unit.
BOOL CO2SetValueMiralbe(BYTE bValue)
{
    MiralbeRun.bCO2 = bValue;
    return KLineRunCommand(&Miralbe, MBQ_CO2);
}

BOOL EepromGetInfoMiralbe(EepromJob* pJob)
{
    return MiralEepromGetInfo(pJob);
}
