// DeviceSolvik: its values on the K-Line frame and the slots of its two
// records but the component test, fuel prime and CO2 adjustment
// (solvik_component_test.cpp). Everything of the line and the schedule is
// the frame's (kline_frame.h); this file holds what is the Solvik's own:
// which record it serves and at which address.
#include "core/app.h"
#include "core/kline_wakeup.h"
#include "core/parbase.h"
#include "devices/kline/kline_answers.h"
#include "devices/kline/solvik.h"

namespace {

const BYTE kConnectVariant = 3;          // no entry carries a variant

KLineLineConstants MakeSolvikLine()
{
    KLineLineConstants c;
    c.bTarget = kSolvikAddressB;
    c.bSource = kSolvikTester;
    return c;
}

const KLineLineConstants SolvikLine = MakeSolvikLine();

void OnStartSolvik()
{
    SolvikRun = SolvikRunState();
}

// The fault records stay hidden until a status fills them.
void AfterPrepareSolvik()
{
    KLineHideFaultRecords(SolvikFaults, 0);
}

KLineModuleValues MakeSolvikValues()
{
    KLineModuleValues v;
    v.pszWord = "Solvik";
    v.pszTraceSource = "DeviceSolvik";
    v.pLine = &SolvikLine;
    v.pvTable = aSolvikMsgTable;
    v.nEntries = kSolvikMsgCount;
    v.pParDefs = aSolvikParDef;
    v.nParDefs = kSolvikParCount;
    v.iAdapterSerialRow = SVROW_ADAPTER_SERIAL;
    v.iFaultCountRow = SVROW_FAULT_COUNT;
    v.dwClearFaultsBits = SVQ_CLEAR_FAULTS;
    v.dwEepromReadBits = SVQ_EEPROM_ACCESS | SVQ_EEPROM_READ;
    v.dwEepromWriteBits = SVQ_EEPROM_ACCESS | SVQ_EEPROM_WRITE;
    v.dwEepromWriteDoneBits = SVQ_END_SESSION;
    v.pfnWakeupPattern = KLineWakeupLong;
    v.bConnectVariant = kConnectVariant;
    v.pfnEepromGetInfo = EepromGetInfoSolvik;
    v.wCellEnd = kSolvikCellEnd;
    v.pOverview = aSolvikOverview.data();
    v.nOverview = kSolvikOverviewCount;
    v.pfnOnStart = OnStartSolvik;
    v.pfnAfterPrepare = AfterPrepareSolvik;
    v.fSixthEvent = TRUE;                // hevCO2Done: the CO2 value's answer
    return v;
}

// The record the module serves from now on, with its address.
void SelectRecord(BYTE bRecord)
{
    if (KLineSetRecordAddresses(&Solvik, SolvikAddressOf(bRecord), kSolvikTester)) SolvikRecordSel = bRecord;
}

BOOL ProbeRecord(BYTE bRecord)
{
    const BYTE bSelected = SolvikRecordSel;
    SelectRecord(bRecord);
    const BOOL fFound = KLineProbe(&Solvik);
    SelectRecord(bSelected);
    return fFound;
}

}  // namespace

const KLineModuleValues SolvikValues = MakeSolvikValues();
KLineModule Solvik;
SolvikRunState SolvikRun;
volatile BYTE SolvikRecordSel = SVR_B;

BYTE SolvikAddressOf(BYTE bRecord)
{
    return bRecord == SVR_A ? kSolvikAddressA : kSolvikAddressB;
}

// Init keeps the record selected: the other record's start selects anew.
void InitSolvik()
{
    KLineInit(&Solvik, &SolvikValues);
    KLineSetRecordAddresses(&Solvik, SolvikAddressOf(SolvikRecordSel), kSolvikTester);
}

void ExitSolvik()
{
    KLineExit(&Solvik);
}

BOOL IsRunningSolvik()
{
    return KLineIsRunning(&Solvik);
}

void StartSolvik()
{
    KLineStart(&Solvik);
}

void StartSolvikB()
{
    SelectRecord(SVR_B);
    StartSolvik();
}

void StartSolvikA()
{
    SelectRecord(SVR_A);
    StartSolvik();
}

void StopSolvik()
{
    KLineStop(&Solvik);
}

BOOL ProbeSolvikB()
{
    return ProbeRecord(SVR_B);
}

BOOL ProbeSolvikA()
{
    return ProbeRecord(SVR_A);
}

BOOL HasFaultsSolvik()
{
    return KLineHasFaults(&Solvik);
}

void ClearFaultsSolvik()
{
    KLineClearFaults(&Solvik);
}

int GetOverviewLayoutSolvik(const OverviewItem** ppItems)
{
    if (!ppItems) return 0;
    *ppItems = aSolvikOverview.data();
    return static_cast<int>(kSolvikOverviewCount);
}

BOOL GetTelegramAddressesSolvik(BYTE* pabTargetSource)
{
    return KLineGetTelegramAddresses(&Solvik, pabTargetSource);
}

BOOL SendFreeTelegramSolvik(const FreeTelegram* pTelegram)
{
    return KLineSendFreeTelegram(&Solvik, pTelegram);
}

DEFINE_KLINE_EEPROM_SLOTS(Solvik, Solvik)
DEFINE_ABSENT_SETTING_SLOTS(Solvik)
DEFINE_ABSENT_DEBUG_SLOTS(Solvik)

int GetCapabilitySolvik(CapabilityCode code)
{
    if (!fParBaseReady()) return 0;
    switch (code) {
    case CAP_COMPONENT_TEST:
    case CAP_FUEL_PRIME:
    case CAP_CLEAR_FAULTS:
    case CAP_CO2_ADJUST:
    case CAP_DATASET_MENU:
    case CAP_FREE_TELEGRAM: return 1;
    default: return 0;
    }
}

BOOL EepromGetInfoSolvik(EepromJob* pJob)
{
    return KLineEepromLayout(pJob, kSolvikCellFirst, kSolvikCellEnd, nullptr, 0);
}
