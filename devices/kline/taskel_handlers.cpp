// What the Taskel's handlers do beyond the seven-byte units' (kline_decode.h):
// the operating state, the diagnostic mode taken from that state, the write
// chain's bounded wait for it and the test's wait; and its fault-code map.
#include "devices/kline/taskel_handlers.h"

#include "core/app.h"
#include "core/errors.h"
#include "devices/kline/kline_answers.h"
#include "devices/kline/kline_decode.h"
#include "devices/kline/taskel.h"
#include "resources/string_ids.h"

namespace {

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

// The test waits for the reported diagnostic state; 10 81 was asked for
// when the test began.
DWORD OnTx_31_01(BYTE* pbMsg, DWORD cbMsg)
{
    if (!TaskelRun.fDiagMode) {
        KLineSetRequest(&M(), KUQ_TEST_RUN);
        return 0;
    }
    return KLineUnitTestRun(TaskelRun, pbMsg, cbMsg);
}

}  // namespace taskel
