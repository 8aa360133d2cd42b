// The Taskel module's answer handlers and request builders: the seven-byte
// units' (kline_decode.h) on the Taskel's rows and tables, and what the
// Taskel does alone: its outputs and operating state, the diagnostic mode
// taken from that state and the write chain's wait for it.
#include "devices/kline/taskel_handlers.h"

#include "core/app.h"
#include "core/errors.h"
#include "devices/kline/kline_answers.h"
#include "devices/kline/kline_decode.h"
#include "devices/kline/taskel.h"
#include "resources/string_ids.h"

namespace {

const BYTE kLastSwitchedComponent = 5;   // 31 02 switches the glow plug up to the operation indicator
const DWORD kOperatingStateByte = 7;
// The unit reports its state at every fast pass (about one a second): a
// write that has not seen the diagnostic state in this many reports since
// it asked for it gives up. Unbounded, a unit that never enters the state
// (a heater that runs) held the job and its dialog until the module ended.
const BYTE kDiagStateReportsBound = 10;

KLineModule& M()
{
    return Taskel;
}

int Decode(std::initializer_list<BYTE> key, const BYTE* pb, DWORD cb)
{
    return KLineUnitDecode(&M(), aTaskelDecoders, kTaskelDecoderCount, key, pb, cb);
}

// The write chain while the modes are missing: asks for itself again until
// the bound; then the job fails with its text and nothing is written.
void WaitForDiagnosticState()
{
    TaskelRunState& run = TaskelRun;
    if (!run.fWriteWaits) {
        run.fWriteWaits = TRUE;
        run.cStateReports = 0;
    }
    if (run.cStateReports < kDiagStateReportsBound) {
        KLineSetRequest(&M(), KUQ_EEPROM_WRITE);
        return;
    }
    run.fWriteWaits = FALSE;
    fShowError(hwndFrame, IDS_TIMEOUT);
    KLineEndJob(&M(), TRUE);
}

}  // namespace

BYTE TaskelFaultCode(BYTE a, BYTE b)
{
    const BYTE kCirculatingPumpA = 11;
    const BYTE kShortCircuitB = 2;
    const BYTE kCodeWhenB2 = 171;
    const BYTE kCodeOtherwise = 27;
    if (a != kCirculatingPumpA) return KLineFaultCode(a, b);
    return b == kShortCircuitB ? kCodeWhenB2 : kCodeOtherwise;
}

namespace taskel {

int OnRx_81(const BYTE* pb, DWORD cb)
{
    return KLineUnitStart(&M(), TaskelFaults, &TaskelRun, TRUE, pb, cb);
}

int OnRx_21_02(const BYTE* pb, DWORD cb)
{
    return Decode({0x02}, pb, cb);
}

int OnRx_21_03(const BYTE* pb, DWORD cb)
{
    return Decode({0x03}, pb, cb);
}

int OnRx_21_04(const BYTE* pb, DWORD cb)
{
    return Decode({0x04}, pb, cb);
}

DWORD OnTx_A1_00(BYTE* pbMsg, DWORD cbMsg)
{
    return KLineFaultRequest(TaskelFaults, TaskelRun.iFault, pbMsg, cbMsg);
}

int OnRx_A1_00(const BYTE* pb, DWORD cb)
{
    return KLineFaultAnswer(&M(), TaskelFaults, &TaskelRun, pb, cb);
}

int OnRx_14(const BYTE* pb, DWORD cb)
{
    return KLineUnitFaultsCleared(&M(), pb, cb);
}

int OnRx_22_1D_01(const BYTE* pb, DWORD cb)
{
    return Decode({0x1D, 0x01}, pb, cb);
}

int OnRx_22_1D_02(const BYTE* pb, DWORD cb)
{
    return Decode({0x1D, 0x02}, pb, cb);
}

int OnRx_22_1D_03(const BYTE* pb, DWORD cb)
{
    return Decode({0x1D, 0x03}, pb, cb);
}

int OnRx_22_1D_04(const BYTE* pb, DWORD cb)
{
    return Decode({0x1D, 0x04}, pb, cb);
}

int OnRx_22_1D_05(const BYTE* pb, DWORD cb)
{
    return Decode({0x1D, 0x05}, pb, cb);
}

int OnRx_22_1E_01(const BYTE* pb, DWORD cb)
{
    return Decode({0x1E, 0x01}, pb, cb);
}

int OnRx_22_1E_02(const BYTE* pb, DWORD cb)
{
    return Decode({0x1E, 0x02}, pb, cb);
}

int OnRx_22_1E_03(const BYTE* pb, DWORD cb)
{
    return Decode({0x1E, 0x03}, pb, cb);
}

int OnRx_22_1E_04(const BYTE* pb, DWORD cb)
{
    return Decode({0x1E, 0x04}, pb, cb);
}

int OnRx_22_20_52_02(const BYTE* pb, DWORD cb)
{
    if (!KLineAccept(&M(), pb, cb, {0x20, 0x52, 0x02}, kKLineUnitAnswerData)) return KRX_ABORT;
    TaskelRunState& run = TaskelRun;
    const BYTE bState = pb[kOperatingStateByte];
    BYTE bLast = run.bLastState;
    KLineReportState(TROW_OPERATING_STATE, aTaskelStates, &bLast, bState);
    run.bLastState = bLast;
    run.fDiagMode = bState == kTaskelStateDiagnostic;
    if (run.fWriteWaits && run.cStateReports < kDiagStateReportsBound) run.cStateReports++;
    return KRX_OK;
}

int OnRx_22_22(const BYTE* pb, DWORD cb)
{
    return Decode({0x22}, pb, cb);
}

int OnRx_10_81(const BYTE* pb, DWORD cb)
{
    // The diagnostic mode is seen in the operating state.
    return KLineUnitDiagOn(&M(), &TaskelRun, FALSE, pb, cb);
}

int OnRx_20(const BYTE* pb, DWORD cb)
{
    return KLineUnitDiagOff(&M(), &TaskelRun, FALSE, pb, cb);
}

int OnRx_34_01(const BYTE* pb, DWORD cb)
{
    return KLineUnitDownload(&M(), &TaskelRun, pb, cb);
}

DWORD OnTx_22_21(BYTE* pbMsg, DWORD cbMsg)
{
    return KLineUnitCellRead(&M(), pbMsg, cbMsg);
}

int OnRx_22_21(const BYTE* pb, DWORD cb)
{
    return KLineUnitCellsRead(&M(), pb, cb);
}

DWORD OnTx_2E_21(BYTE* pbMsg, DWORD cbMsg)
{
    // The job's start asked for 10 81 and 34 01 once; the chain waits for
    // the reported diagnostic state and the download mode.
    if (!TaskelRun.fDiagMode || !TaskelRun.fDownload) {
        WaitForDiagnosticState();
        return 0;
    }
    TaskelRun.fWriteWaits = FALSE;
    return KLineUnitCellWrite(&M(), pbMsg, cbMsg);
}

int OnRx_2E_21(const BYTE* pb, DWORD cb)
{
    return KLineUnitCellWritten(&M(), pb, cb);
}

DWORD OnTx_31_01(BYTE* pbMsg, DWORD cbMsg)
{
    if (!TaskelRun.fDiagMode) {
        KLineSetRequest(&M(), KUQ_TEST_RUN);
        return 0;
    }
    return KLineUnitTestRun(TaskelRun, pbMsg, cbMsg);
}

int OnRx_31_01(const BYTE* pb, DWORD cb)
{
    return KLineUnitServiceOnly(&M(), pb, cb);
}

DWORD OnTx_31_02(BYTE* pbMsg, DWORD cbMsg)
{
    return KLineUnitTestActuator(TaskelRun, kLastSwitchedComponent, pbMsg, cbMsg);
}

int OnRx_31_02(const BYTE* pb, DWORD cb)
{
    return KLineUnitServiceOnly(&M(), pb, cb);
}

}  // namespace taskel
