// DeviceNBusMonitor: its life cycle, the slots, the receive thread (free
// telegrams, and the adapter's reports when the adapter is the line), the
// filters and the fault-pulse thread.
#include "devices/nbus/nbus_monitor.h"

#include <cstdio>
#include <cwchar>

#include "core/app.h"
#include "core/devices.h"
#include "core/errors.h"
#include "core/frame.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "core/timing.h"
#include "core/trace.h"
#include "core/winutil.h"
#include "devices/nbus/nbus_family.h"
#include "core/nbus_shared.h"
#include "resources/string_ids.h"
#include "core/msgfilter.h"

namespace {

const char kTraceSource[] = "NBUSMON";

const DWORD kRunPollMs = 100;             // every wait on the run, so the exit is seen
const DWORD kNoisePollMs = 100;
const DWORD kFreeWaitMs = 100;            // the COM receive thread's wait for a free telegram
const DWORD kAdapterQuietPollMs = 1;      // between adapter polls that brought nothing
const DWORD kStartSettleMs = 100;
const DWORD kAdapterFailedPollMs = 100;   // after a failed adapter start, until the stop
// A period longer than this leaves the processor once before the busy-wait.
const DWORD kPulseSleepAboveUs = 10000;
const DWORD kPulseSleepMs = 1;
const DWORD kFormatChars = 256;
const DWORD kAddressShift = 4;
const BYTE kAddressNibble = 0x0F;
const BYTE kTelegramTarget = 4;           // GetTelegramAddresses: the heater
const BYTE kTelegramSource = 15;          // the tester
const DWORD kNoiseValues = 5;

const int kLogTx = 0;
const int kLogRx = 1;

void OnTelegram(void*, const BYTE* pbTelegram, DWORD cbTelegram)
{
    NBusMonApplyFilters(pbTelegram, cbTelegram);
}

// ---- free telegrams ----------------------------------------------------------------

bool TakeFreeTelegram(FreeTelegram* pTele)
{
    if (!InterlockedExchange(&NBusMon.lFreeReq, 0)) return false;
    AcquireSRWLockExclusive(&NBusMon.srwFree);
    *pTele = NBusMon.FreeTele;
    ReleaseSRWLockExclusive(&NBusMon.srwFree);
    return true;
}

// Sends a pending free telegram. Over COM the link writes it once the bus is
// idle and no answer is awaited; over the adapter it is the link's exchange
// (its constants: 5 tries of 500 ms). A failure is in the protocol already
// and the monitor goes on listening.
void SendPendingFreeTelegram()
{
    FreeTelegram tele;
    if (!TakeFreeTelegram(&tele)) return;
    if (tele.fViewAnswer && hwndFrame) SendMessageW(hwndFrame, WM_FREE_TELE_BEGIN, 0, 0);
    BYTE bAddrTx = 0;
    BYTE bAddrRx = 0;
    NBusMonFreeAddresses(&tele, &bAddrTx, &bAddrRx);
    NBusMon.link.SetAddresses(bAddrTx, bAddrRx);
    const BOOL fOk = NBusMon.fUsb ? NBusMon.link.Exchange(tele.abData, tele.cbData)
                                  : NBusMon.link.Send(tele.abData, tele.cbData);
    if (!fOk) TRACE_LINE(kTraceSource, "free telegram not sent or not answered");
    NBusMon.link.RestoreAddresses();
    if (tele.fViewAnswer && hwndFrame) PostMessageW(hwndFrame, WM_FREE_TELE_END, 0, 0);
}

// ---- the adapter ---------------------------------------------------------------------

UINT AdapterFailureText(NBusAdapterResult result)
{
    switch (result) {
    case NAR_NOT_READY: return IDS_USB_NOT_READY;
    case NAR_WRONG_VERSION: return IDS_USB_WRONG_VERSION;
    default: return IDS_USB_INTERNAL;
    }
}

// Firmware, open, versions, start, serial number. A failure is shown and
// stops the diagnosis; the thread stays, so the next start tries again.
bool ConnectAdapter()
{
    NusbVersion versions;
    NBusAdapterResult result = NBusMon.link.OpenAdapter(iUsbAdapter, &versions);
    if (result == NAR_OK) {
        dwAdapterHwRevision = versions.dwHwRevision;
        UpdateFrameTitle();
        DWORD dwSerial = 0;
        result = NBusMon.link.ResetAndStartAdapter(&dwSerial);
        if (result == NAR_OK) {
            SetParValue(kNBusMonRowAdapterSerial, PVK_DWORD, sizeof(dwSerial), &dwSerial);
            SetParAvail(kNBusMonRowAdapterSerial, 1);
            return true;
        }
    }
    NBusMon.fAdapterFailed = TRUE;
    fShowError(hwndFrame, AdapterFailureText(result));
    PostMessageW(hwndFrame, WM_STOP_DIAGNOSIS, 0, 0);
    return false;
}

void LogReportFault(const NusbRxData& Rx, UINT idText)
{
    const DWORD cb = Rx.cbData < sizeof(Rx.abData) ? Rx.cbData : sizeof(Rx.abData);
    if (cb) LogTelegram(Rx.abData, static_cast<int>(cb), kLogRx);
    AddProtocolLineById(idText, PLC_ERROR);
    if (cb) NBusMonApplyFilters(Rx.abData, cb);
}

// One report of the adapter; TRUE when it brought something.
bool PollAdapterOnce()
{
    NusbRxData Rx;
    if (!NBusMon.link.PollAdapter(&Rx)) return false;
    const DWORD cb = Rx.cbData < sizeof(Rx.abData) ? Rx.cbData : sizeof(Rx.abData);
    switch (Rx.dwStatus) {
    case USBRS_RXDATA:
        LogTelegram(Rx.abData, static_cast<int>(cb), kLogRx);
        NBusMonApplyFilters(Rx.abData, cb);
        return true;
    case USBRS_TXDATA: LogTelegram(Rx.abData, static_cast<int>(cb), kLogTx); return true;
    case USBRS_RX_OV:
    case USBRS_RXERROR:
    case USBRS_RXTIMEOUT: LogReportFault(Rx, IDS_INVALID_RESPONSE); return true;
    case USBRS_CHKSUM: LogReportFault(Rx, IDS_CHECKSUM); return true;
    case USBRS_FIFO_OV:
    case USBRS_INTERNALERROR:
        AddProtocolLineById(IDS_USB_INTERNAL, PLC_ERROR);
        NBusMon.link.AdapterRestart();
        return true;
    case USBRS_STOP: NBusMon.link.AdapterStart(); return true;
    default: return false;
    }
}

void AdapterStep()
{
    if (NBusMon.fAdapterFailed) {
        Sleep(kAdapterFailedPollMs);
        return;
    }
    if (!NBusMon.link.AdapterOpen() && !ConnectAdapter()) return;
    SendPendingFreeTelegram();
    if (!PollAdapterOnce()) Sleep(kAdapterQuietPollMs);
}

void ComStep()
{
    SendPendingFreeTelegram();
    WaitForSingleObject(NBusMon.hevFreeReq, kFreeWaitMs);
}

DWORD WINAPI NBusMonitorRxThread(LPVOID)
{
    while (!NBusMon.link.ExitRequested()) {
        if (!NBusMon.link.WaitForRun(kRunPollMs)) continue;
        if (!NBusMon.link.EnterStep()) continue;
        if (NBusMon.fUsb)
            AdapterStep();
        else
            ComStep();
        NBusStepEnd(&NBusMon.link, NTK_SCHEDULE);
        NBusMon.link.LeaveStep();
    }
    NBusMon.fRxDone = TRUE;
    return 0;
}

// ---- fault pulses --------------------------------------------------------------------

NoiseGenValues LimitedNoiseSettings()
{
    const BugGenSection& s = Settings.BugGen;
    return LimitNoiseGenValues(NoiseGenValues{static_cast<DWORD>(s.iPeriod1), static_cast<DWORD>(s.iPeriod2),
                                              static_cast<DWORD>(s.iPulse1), static_cast<DWORD>(s.iPulse2),
                                              static_cast<DWORD>(s.iCount)});
}

// A small generator of the thread's own: rand's state is shared with
// whatever else in the process draws numbers.
DWORD NextRandom(DWORD* pdwState)
{
    const DWORD kMultiplier = 1664525;
    const DWORD kIncrement = 1013904223;
    const DWORD kDropLowBits = 8;
    *pdwState = *pdwState * kMultiplier + kIncrement;
    return *pdwState >> kDropLowBits;
}

bool PulsesGoOn()
{
    return NBusMon.link.Running() && !NBusMon.link.ExitRequested();
}

// Busy-waits on the microsecond clock until pTimer has run out; false when
// the run ends or the module exits first.
bool SpinUntil(const MsTimeout* pTimer)
{
    while (!TimeoutExpiredRounded(pTimer))
        if (!PulsesGoOn()) return false;
    return true;
}

// One pulse and the rest of its period. The lock is held only while the
// line is low, and the exit is looked at outside it: a thread ended at an
// exit never leaves csLineTiming taken.
bool PulseOnce(const NoiseGenValues& v, DWORD* pdwRandom)
{
    DWORD dwWidthUs = 0;
    DWORD dwPeriodUs = 0;
    NBusMonDrawPulse(v, NextRandom(pdwRandom), NextRandom(pdwRandom), &dwWidthUs, &dwPeriodUs);
    if (!NBusMon.link.EnterStep()) return false;
    MsTimeout tmrPeriod;
    MsTimeout tmrWidth;
    EnterCriticalSection(&csLineTiming);
    TimeoutStartRounded(&tmrPeriod, dwPeriodUs);
    TimeoutStartRounded(&tmrWidth, dwWidthUs);
    NBusMon.link.SetBreak(TRUE);
    while (!TimeoutExpiredRounded(&tmrWidth)) {
    }
    NBusMon.link.SetBreak(FALSE);
    LeaveCriticalSection(&csLineTiming);
    NBusMon.link.LeaveStep();
    if (dwPeriodUs > kPulseSleepAboveUs) Sleep(kPulseSleepMs);
    return SpinUntil(&tmrPeriod);
}

void LogBurst(const wchar_t* pszFormat, const NoiseGenValues& v)
{
    wchar_t szLine[kFormatChars];
    swprintf(szLine, kFormatChars, pszFormat, static_cast<int>(v.dwPeriod1Ms), static_cast<int>(v.dwPeriod2Ms),
             static_cast<int>(v.dwPulse1Us), static_cast<int>(v.dwPulse2Us), static_cast<int>(v.dwCount));
    AddProtocolLine(szLine, PLC_NOTE);
}

void Burst(const wchar_t* pszFormat, DWORD* pdwRandom)
{
    const NoiseGenValues v = LimitedNoiseSettings();
    LogBurst(pszFormat, v);
    // The microsecond clock goes by the tick count without a performance
    // counter: pulses of a few ms would come out as whole ticks.
    if (!NBusMon.fUsb && !HasPerfCounter()) return;
    if (NBusMon.fUsb) {
        if (!NBusMon.link.EnterStep()) return;
        NBusMon.link.SimulateAdapterNoise(static_cast<WORD>(v.dwPeriod1Ms), static_cast<WORD>(v.dwPeriod2Ms),
                                          static_cast<WORD>(v.dwPulse1Us), static_cast<WORD>(v.dwPulse2Us),
                                          static_cast<WORD>(v.dwCount));
        NBusMon.link.LeaveStep();
        return;
    }
    for (DWORD n = 0; n < v.dwCount; n++)
        if (!PulseOnce(v, pdwRandom)) return;
}

DWORD WINAPI NBusMonitorPulseThread(LPVOID)
{
    wchar_t szFormat[kFormatChars] = {};
    if (!LoadStringW(hResInstance, IDS_FAULT_PULSE_FORMAT, szFormat, kFormatChars)) szFormat[0] = L'\0';
    DWORD dwRandom = GetMsClock();
    while (!NBusMon.link.ExitRequested()) {
        if (!NBusMon.link.WaitForRun(kRunPollMs)) continue;
        if (WaitForSingleObject(NBusMon.hevNoise, kNoisePollMs) != WAIT_OBJECT_0) continue;
        if (!PulsesGoOn()) continue;
        Burst(szFormat, &dwRandom);
    }
    NBusMon.fPulseDone = TRUE;
    return 0;
}

// ---- start and stop ------------------------------------------------------------------

void PrepareRows()
{
    Sleep(kStartSettleMs);
    for (DWORD i = 0; i < kNBusMonParCount; i++) {
        SetParAvail(i, 1);
        SetParValid(i, 1);
    }
    SetParAvail(kNBusMonRowAdapterSerial, 0);
    Sleep(kStartSettleMs);
}

DWORD StopQuietBoundMs()
{
    return kNBusMonStopQuietBoundMs;
}

const NBusRunHold kRunHold = {&NBusMon.link, &NBusMon.fStopPending, StopQuietBoundMs, nullptr, kTraceSource,
                              "StopNBusMonitor()"};

BOOL FinishPendingStop()
{
    return NBusFinishPendingStop(&kRunHold);
}

}  // namespace

NBusMonitorState NBusMon;

void NBusMonFreeAddresses(const FreeTelegram* pTele, BYTE* pbAddrTx, BYTE* pbAddrRx)
{
    *pbAddrTx = static_cast<BYTE>((pTele->bSource << kAddressShift) | (pTele->bTarget & kAddressNibble));
    *pbAddrRx = static_cast<BYTE>((pTele->bTarget << kAddressShift) | (pTele->bSource & kAddressNibble));
}

void NBusMonApplyFilters(const BYTE* pbTelegram, DWORD cbTelegram)
{
    if (cbTelegram > kNBusBufferBytes) cbTelegram = kNBusBufferBytes;
    wchar_t szText[kNBusMonRowTextChars];
    DWORD cchText = 0;
    for (DWORD i = 0; i < cbTelegram; i++)
        cchText += static_cast<DWORD>(swprintf(szText + cchText, kNBusMonRowTextChars - cchText, L"%02X ",
                                               static_cast<unsigned>(pbTelegram[i])));
    szText[cchText] = L'\0';
    for (DWORD i = 0; i < kNBusMonFilterRows; i++) {
        MsgFilter filter;
        GetBusMonFilter(static_cast<int>(i), &filter);
        if (fMatchMsgFilter(pbTelegram, static_cast<int>(cbTelegram), &filter)) {
            SetParValid(i, 1);
            SetParValue(i, PVK_TEXT, cchText, szText);
        } else if (filter.awEntry[0] == kMsgFilterEnd && GetParValid(i)) {
            SetParValue(i, PVK_TEXT, 0, L"");
            SetParValid(i, 0);
        }
    }
}

void NBusMonDrawPulse(const NoiseGenValues& v, DWORD dwRandomWidth, DWORD dwRandomPeriod, DWORD* pdwWidthUs,
                      DWORD* pdwPeriodUs)
{
    const DWORD dwWidthSpan = v.dwPulse2Us - v.dwPulse1Us;
    const DWORD dwPeriodSpan = v.dwPeriod2Ms - v.dwPeriod1Ms;
    *pdwWidthUs = v.dwPulse1Us + (dwWidthSpan ? dwRandomWidth % dwWidthSpan : 0);
    *pdwPeriodUs = (v.dwPeriod1Ms + (dwPeriodSpan ? dwRandomPeriod % dwPeriodSpan : 0)) * kUsPerMs;
}

BOOL IsRunningNBusMonitor()
{
    return NBusMon.link.Running();
}

void InitNBusMonitor()
{
    NBusMon.fRxDone = FALSE;
    NBusMon.fPulseDone = FALSE;
    NBusMon.fStopPending = FALSE;
    if (!NBusMon.link.Init(&NBusLineConstantsMonitor, &bNBusVersion)) {
        TRACE_LINE(kTraceSource, "InitNBusMonitor - line not ready");
        return;
    }
    NBusMon.link.SetTelegramSink(OnTelegram, nullptr);
    NBusMon.hevNoise = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    NBusMon.hevFreeReq = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    NBusMon.hRxThread = CreateThread(nullptr, 0, NBusMonitorRxThread, nullptr, 0, nullptr);
    NBusMon.hPulseThread = CreateThread(nullptr, 0, NBusMonitorPulseThread, nullptr, 0, nullptr);
    if (NBusMon.hRxThread) SetThreadPriority(NBusMon.hRxThread, THREAD_PRIORITY_ABOVE_NORMAL);
    if (NBusMon.hPulseThread) SetThreadPriority(NBusMon.hPulseThread, THREAD_PRIORITY_ABOVE_NORMAL);
}

void ExitNBusMonitor()
{
    TRACE_LINE(kTraceSource, "ExitNBusMonitor() -1-");
    NBusMon.link.RequestExit();
    if (NBusMon.hevNoise) SetEvent(NBusMon.hevNoise);
    if (NBusMon.hevFreeReq) SetEvent(NBusMon.hevFreeReq);
    NBusEndThread(&NBusMon.hRxThread, &NBusMon.fRxDone);
    NBusEndThread(&NBusMon.hPulseThread, &NBusMon.fPulseDone);
    TRACE_LINE(kTraceSource, "ExitNBusMonitor() -2-");
    NBusMon.link.Exit();
    NBusExitFreePending(&kRunHold);
    CloseHandleOnce(&NBusMon.hevNoise);
    CloseHandleOnce(&NBusMon.hevFreeReq);
    TRACE_LINE(kTraceSource, "ExitNBusMonitor() -3-");
}

void StartNBusMonitor()
{
    if (!NBusMon.link.Initialised()) return;
    NBusMon.link.Resume();
    if (NBusMon.link.Running()) return;
    if (!FinishPendingStop()) {
        PostMessageW(hwndFrame, WM_STOP_DIAGNOSIS, 0, 0);
        return;
    }
    NBusMon.fUsb = fUsbAdapter;
    NBusMon.fAdapterFailed = FALSE;
    InterlockedExchange(&NBusMon.lFreeReq, 0);
    NBusFillComSettings(&NBusLineConstantsMonitor, static_cast<DWORD>(Settings.Setting.iComPort),
                        &NBusMon.ComSettingsNormal);
    if (NBusMon.fUsb) {
        NBusMon.link.UseAdapter(nullptr);
    } else {
        if (Settings.Setting.iComPort == 0) {
            ModuleStartRefused(IDS_COM_PORT_NOT_SELECTED);
            return;
        }
        if (!NBusMon.link.OpenCom(&NBusMon.ComSettingsNormal)) {
            ModuleStartRefused(IDS_COM_PORT_UNUSABLE);
            return;
        }
    }
    if (!fCreateParBase(aNBusMonParDef, kNBusMonParCount)) {
        NBusMon.link.CloseLine();
        return;
    }
    PrepareRows();
    ParseAllMsgFilters();
    ParBaseInitOk();
    ResetEvent(NBusMon.hevNoise);
    NBusMon.link.Start();
    if (!NBusMon.fUsb) NBusMon.link.Listen();
}

void StopNBusMonitor()
{
    if (!NBusMon.link.Running()) {
        FinishPendingStop();
        return;
    }
    NBusMon.link.Stop();
    if (NBusMon.hevFreeReq) SetEvent(NBusMon.hevFreeReq);
    // The receive thread may be inside the adapter's start or a free
    // telegram, the pulse thread inside a pulse: the line and the base
    // stay until both have left (a fixed sleep would free them under a
    // thread that is late).
    NBusStopAndFree(&kRunHold);
}

BOOL ProbeNBusMonitor() { return FALSE; }
BOOL HasFaultsNBusMonitor() { return FALSE; }
void ClearFaultsNBusMonitor() {}

int GetOverviewLayoutNBusMonitor(const OverviewItem** ppItems)
{
    if (!ppItems) return 0;
    *ppItems = aNBusMonOverview;
    return static_cast<int>(kNBusMonOverviewCount);
}

int GetCapabilityNBusMonitor(CapabilityCode code)
{
    return code == CAP_FREE_TELEGRAM || code == CAP_BUSMON_FILTER || code == CAP_NOISE_GENERATOR ? 1 : 0;
}

void GetComponentTestInfoNBusMonitor(ComponentTestInfo* pInfo)
{
    if (pInfo) *pInfo = ComponentTestInfo();
}

int BeginComponentTestNBusMonitor() { return 0; }
BOOL StartComponentTestNBusMonitor(DWORD, DWORD, DWORD, DWORD) { return FALSE; }
void StopComponentTestNBusMonitor() {}
BOOL FuelPrimeNBusMonitor(DWORD) { return FALSE; }

void SetOperatingModeNBusMonitor(OperatingMode mode)
{
    if (mode == OPMODE_NOISE_GENERATOR && NBusMon.hevNoise) SetEvent(NBusMon.hevNoise);
}

OperatingMode GetOperatingModeNBusMonitor() { return OPMODE_OFF; }
void SetSupplyVoltageNBusMonitor(DWORD) {}
void SetGlowPlugResistanceNBusMonitor(DWORD) {}

void CO2GetValuesNBusMonitor(BYTE* pbMin, BYTE* pbMax, BYTE* pbValue)
{
    if (pbMin) *pbMin = 0;
    if (pbMax) *pbMax = 0;
    if (pbValue) *pbValue = 0;
}

BOOL CO2BeginNBusMonitor() { return FALSE; }
BOOL CO2BeginColdNBusMonitor() { return FALSE; }
void CO2EndNBusMonitor() {}
int CO2QueryNBusMonitor() { return 0; }
BOOL CO2SetValueNBusMonitor(BYTE) { return FALSE; }
BOOL EepromGetInfoNBusMonitor(EepromJob*) { return FALSE; }
BOOL EepromReadNBusMonitor(EepromJob*) { return FALSE; }
BOOL EepromWriteNBusMonitor(EepromJob*) { return FALSE; }
BOOL EepromReadCellNBusMonitor(WORD, BYTE*) { return FALSE; }
BOOL EepromWriteCellNBusMonitor(WORD, BYTE) { return FALSE; }

BOOL GetTelegramAddressesNBusMonitor(BYTE* pbAddresses)
{
    if (!pbAddresses) return FALSE;
    pbAddresses[0] = kTelegramTarget;
    pbAddresses[1] = kTelegramSource;
    return TRUE;
}

// A payload the frame cannot carry (its length byte would wrap and the
// buffer overflow) is refused here with a clear line; nothing goes out. The
// monitor awaits no answer, so only the frame limits it.
BOOL SendFreeTelegramNBusMonitor(const FreeTelegram* pTele)
{
    if (!pTele || !NBusFamilyFreeTelegramFits(pTele, nullptr)) return FALSE;
    AcquireSRWLockExclusive(&NBusMon.srwFree);
    NBusMon.FreeTele = *pTele;
    ReleaseSRWLockExclusive(&NBusMon.srwFree);
    InterlockedExchange(&NBusMon.lFreeReq, 1);
    if (NBusMon.hevFreeReq) SetEvent(NBusMon.hevFreeReq);
    return TRUE;
}

BOOL DebugStartNBusMonitor(DebugSession*) { return FALSE; }
BOOL DebugIsActiveNBusMonitor(DebugSession*) { return FALSE; }
void DebugStopNBusMonitor(DebugSession*) {}
void DebugUpdateNBusMonitor(DebugSession*) {}
