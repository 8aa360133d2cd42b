// The Pexor and Pemrik records' slots: one PwmUnit each, made with its
// constants; every slot is the shared body on that unit.
#include <cstring>

#include "core/app.h"
#include "core/devices.h"
#include "core/errors.h"
#include "core/protocol.h"
#include "devices/special/pwm_unit.h"
#include "resources/dialogs/pwm_dialogs.h"
#include "resources/string_ids.h"
#include "ui/protview.h"
#include "core/worker_requests.h"

// Ties the two PWM units to the per-device functions the program calls. Each unit is a constant
// record, which says how it differs, and a PwmUnit holding its running state; the macro at the end
// generates one set of functions per unit, which hand over to the shared Pwm functions or answer
// on the spot. Reported values come back through pointers in the constants: PwmShowValues copies
// them into the arrays here, where the Pexor dialog reads them to preselect its lists. Init must
// come before Start, because PwmStart returns at once while the run has not been made.
BYTE abPexorValues[kPwmValueBytes] = {};
// Becomes TRUE with the first report whose first value byte is not zero, after the bytes have been
// copied. ResetRun leaves it alone, so the values of one run still serve the dialog of the next.
volatile BOOL fPexorValuesValid = FALSE;
BYTE abPemrikResult[kPwmValueBytes] = {};
// Lets a Pemrik measurement carry over to the Pexor: while TRUE, OnPexorInit selects the measured
// values first.
volatile BOOL fPemrikResultValid = FALSE;

namespace {
// The state WakeupCom puts the receiver in to ask for a pause. RxStep compares it with its own
// unit's constant and answers by going to PRS_IDLE, which WakeupCom waits for. PwmRxFeed has no
// case for 5 or 6, so a byte fed meanwhile is dropped.
const DWORD kPexorPauseRxState = 5;
const DWORD kPemrikPauseRxState = 6;
const DWORD kPwmRefusalLoggedBytes = 4;

// The Pemrik over the adapter: its measuring answer shows the progress
// dialog on the schedule thread, a failed measurement ends the diagnosis.
BOOL PemrikUsbAnswer(PwmUnit* u)
{
    // The first byte decides, so a one-byte answer is enough. The answer is passed on as received
    // only once PwmMeasureProgress has returned.
    if (u->cbRxBuf >= 1 && u->abRxBuf[0] == kPwmAnswerMeasuring) {
        PwmReport(u, IDS_PWM_MEASURING, PLC_NOTE);
        PwmMeasureProgress(u);
        return TRUE;
    }
    // The length is tested first, so that bytes 0 and 1 belong to this answer and not to an older
    // one left in the buffer. A refusal with a different second byte falls through to TRUE and
    // counts as an ordinary answer, as OnRefusalComplete treats it on COM.
    if (u->cbRxBuf >= kPwmRefusalLoggedBytes && u->abRxBuf[0] == kPwmAnswerRefused &&
        (u->abRxBuf[1] == kPwmMeasureOutOfRange || u->abRxBuf[1] == kPwmMeasureTimedOut)) {
        const UINT idText = u->abRxBuf[1] == kPwmMeasureOutOfRange ? IDS_PWM_OUT_OF_RANGE : IDS_PWM_MEASURE_TIMEOUT;
        LogTelegram(u->abRxBuf, kPwmRefusalLoggedBytes, PLC_RX);
        PwmReport(u, idText, PLC_NOTE);
        u->pfnBox(idText, nullptr, MB_ICONEXCLAMATION);
        _NUSB_Close(u->line.AdapterSlot());
        StopDiagnosis();
        // The one way out with FALSE, taken after the diagnosis has been stopped.
        return FALSE;
    }
    return TRUE;
}
}  // namespace

// The values are matched by position, so their order must follow PwmUnitConstants. With the
// receive rule FALSE, OnFirstByte drops a refusal's first byte and keeps waiting for an answer.
// The other-values text makes PwmShowValues show a box when the unit reports something else than
// was commanded.
const PwmUnitConstants PexorConstants = {
    "DevicePexor", "Pexor", {0x00, 0xFF, 0x00, 0xFF, 0xF0}, 5, aPexorParDef, kPexorPauseRxState, {FALSE}, FALSE,
    IDS_PEXOR_READY, IDS_PEXOR_PROGRAMMED, IDS_PEXOR_PROGRAMMED, IDS_PEXOR_OTHER_VALUES, FALSE, IDD_PEXOR, PexorDlgProc,
    SetPexorDlgStatus, nullptr, abPexorValues, &fPexorValuesValid,
};

// Here the receiver takes refusals, and a measuring answer brings up the progress dialog. The 0 in
// place of the other-values text turns that box off: the measure command 0, 0, 0, 1 is no set of
// values to compare a result with. PemrikUsbAnswer does for the adapter what RxHandOver and
// RxOutcome do for COM.
const PwmUnitConstants PemrikConstants = {
    "DevicePemrik", "Pemrik", {0xF0, 0xFF, 0xF0, 0xFF, 0xF0}, 5, aPemrikParDef, kPemrikPauseRxState, {TRUE}, TRUE,
    IDS_PEMRIK_READY, IDS_PWM_MEASURED, IDS_PWM_MEASURED_BOX, 0, TRUE, IDD_PEMRIK, PemrikDlgProc,
    SetPemrikDlgStatus, PemrikUsbAnswer, abPemrikResult, &fPemrikResultValid,
};

namespace {
// All else starts as zero, which has a meaning: PwmInit fills a null pfnSleep or pfnBox with the
// real function, and a null pfnExchange leads to the real line. Just the pointer is kept, so the
// constants must live as long as the unit.
PwmUnit MakeUnit(const PwmUnitConstants* pConst)
{
    PwmUnit u = {};
    u.pConst = pConst;
    return u;
}
}  // namespace

PwmUnit Pexor = MakeUnit(&PexorConstants);
PwmUnit Pemrik = MakeUnit(&PemrikConstants);

namespace {
// Indexes into dwRecorded. Slots share these cells and the last write wins: PWR_VALUE takes a
// component test's value, the supply voltage or the glow plug resistance. PWR_RUNTIME takes a
// test's run time or half the fuel priming time, rounded down, so 45 s is recorded as 22.
enum PwmRecorded { PWR_COMPONENT, PWR_VALUE, PWR_RUNTIME, PWR_OTHER };
// The caller's buffer must have room for both bytes.
const BYTE abPwmTelegramAddresses[2] = {0, 0};
}  // namespace

// Slots that only record what they were given: no row of the units' table
// serves them, and the modal device dialog keeps the frame's commands that
// lead to them out of reach. The CO2 and single-cell slots fail at once
// rather than wait for a link failure that may never come.
#define DEFINE_PWM_SLOTS(M, unit)                                                                \
    BOOL IsRunning##M() { return PwmIsRunning(&unit); }                                          \
    void Start##M() { PwmStart(&unit); }                                                         \
    void Stop##M() { PwmStop(&unit); }                                                           \
    BOOL Probe##M() { return PwmProbe(&unit); }                                                  \
    BOOL HasFaults##M()                                                                          \
    {                                                                                            \
        BYTE b = kPwmFaultCountStart; /* what the start writes: faults from the start */         \
        GetParValue(kPwmRowFaultCount, PVK_BYTE, 1, &b);                                         \
        return b != 0;                                                                           \
    }                                                                                            \
    void ClearFaults##M() { unit.dwRecorded[PWR_OTHER] = 1; }                                    \
    int GetOverviewLayout##M(const OverviewItem** ppItems)                                       \
    {                                                                                            \
        if (ppItems) *ppItems = aPwmOverview;                                                    \
        return static_cast<int>(kPwmOverviewCount);                                              \
    }                                                                                            \
    int GetCapability##M(CapabilityCode code) { return PwmGetCapability(code); }                 \
    void GetComponentTestInfo##M(ComponentTestInfo* pInfo) { PwmGetComponentTestInfo(pInfo); }   \
    int BeginComponentTest##M() { return 0; }                                                    \
    BOOL StartComponentTest##M(DWORD iComponent, DWORD dwValue, DWORD dwRunTimeS, DWORD)         \
    {                                                                                            \
        unit.dwRecorded[PWR_COMPONENT] = iComponent;                                             \
        unit.dwRecorded[PWR_VALUE] = dwValue;                                                    \
        unit.dwRecorded[PWR_RUNTIME] = dwRunTimeS;                                               \
        return TRUE;                                                                             \
    }                                                                                            \
    void StopComponentTest##M() { unit.dwRecorded[PWR_COMPONENT] = 0; }                          \
    BOOL FuelPrime##M(DWORD dwSeconds)                                                           \
    {                                                                                            \
        unit.dwRecorded[PWR_RUNTIME] = dwSeconds / 2;                                            \
        return TRUE;                                                                             \
    }                                                                                            \
    void SetOperatingMode##M(OperatingMode mode) { unit.dwOperatingMode = mode; }                \
    OperatingMode GetOperatingMode##M() { return static_cast<OperatingMode>(unit.dwOperatingMode); } \
    void SetSupplyVoltage##M(DWORD dwMillivolts) { unit.dwRecorded[PWR_VALUE] = dwMillivolts; }  \
    void SetGlowPlugResistance##M(DWORD dwMilliohms) { unit.dwRecorded[PWR_VALUE] = dwMilliohms; } \
    void CO2GetValues##M(BYTE* pbMin, BYTE* pbMax, BYTE* pbValue)                                \
    {                                                                                            \
        if (pbMin) *pbMin = 0;                                                                   \
        if (pbMax) *pbMax = 0;                                                                   \
        if (pbValue) *pbValue = 0;                                                               \
    }                                                                                            \
    BOOL CO2Begin##M() { return TRUE; }                                                          \
    BOOL CO2BeginCold##M() { return TRUE; }                                                      \
    void CO2End##M() {}                                                                          \
    int CO2Query##M() { return unit.line.ExitRequested() ? -1 : 1; }                                            \
    BOOL CO2SetValue##M(BYTE) { return FALSE; }                                                  \
    BOOL EepromGetInfo##M(EepromJob* pJob)                                                       \
    {                                                                                            \
        if (!pJob || pJob->cb != kEepromJobCb) return FALSE;                                     \
        ReleaseEepromArrays(pJob);                                                               \
        return TRUE;                                                                             \
    }                                                                                            \
    BOOL EepromRead##M(EepromJob*) { return FALSE; }                                             \
    BOOL EepromWrite##M(EepromJob*) { return FALSE; }                                            \
    BOOL EepromReadCell##M(WORD, BYTE*) { return FALSE; }                                        \
    BOOL EepromWriteCell##M(WORD, BYTE) { return FALSE; }                                        \
    BOOL GetTelegramAddresses##M(BYTE* pab)                                                      \
    {                                                                                            \
        if (!pab) return FALSE;                                                                  \
        std::memcpy(pab, abPwmTelegramAddresses, sizeof abPwmTelegramAddresses);                 \
        return TRUE;                                                                             \
    }                                                                                            \
    /* Sends nothing: the telegram given cannot go out, and resending the */                     \
    /* last programming command in its place would program the unit. */                         \
    BOOL SendFreeTelegram##M(const FreeTelegram*) { return FALSE; }                              \
    BOOL DebugStart##M(DebugSession* pSession)                                                   \
    {                                                                                            \
        unit.pDebug = pSession;                                                                  \
        return TRUE;                                                                             \
    }                                                                                            \
    BOOL DebugIsActive##M(DebugSession*) { return unit.pDebug != nullptr; }                      \
    void DebugStop##M(DebugSession*)                                                             \
    {                                                                                            \
        if (unit.pDebug) unit.pDebug->wRequest = 0;                                              \
    }                                                                                            \
    void DebugUpdate##M(DebugSession*) {}                                                        \
    void Init##M() { PwmInit(&unit); }                                                           \
    void Exit##M() { PwmExit(&unit); }

// The first argument is pasted into the function names, the second is the variable they work on:
// StartPexor calls PwmStart(&Pexor). A slot changed in the macro changes for both units. Comments
// inside it must be of the block kind, since a line comment would swallow the lines joined on by
// the backslashes. HasFaults presets its byte, so that a read which delivers nothing gives the
// start's fault count. EepromGetInfo refuses a null job or one of another size before it releases
// the job's arrays.
DEFINE_PWM_SLOTS(Pexor, Pexor)
DEFINE_PWM_SLOTS(Pemrik, Pemrik)
