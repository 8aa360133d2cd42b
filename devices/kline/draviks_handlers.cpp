// What the Dravik S's handlers do beyond the seven-byte units'
// (kline_decode.h): the probe's verdict by 22 1E 04 and the order of the two
// component-test telegrams.
#include "devices/kline/draviks_handlers.h"

#include "devices/kline/draviks.h"
#include "devices/kline/kline_decode.h"

namespace {

KLineModule& M()
{
    return DravikS;
}

bool Pending(DWORD dwBit)
{
    return (M().dwReqFlags & dwBit) != 0;
}

}  // namespace

namespace draviks {

// The right key bytes alone are no verdict: the probe knows this unit by
// its answer here (the second entry of the initial pass).
int OnRx_22_1E_04(const BYTE* pb, DWORD cb)
{
    KLineModule& m = M();
    if (DravikSHandlers::OnRx_22_1E_04(pb, cb) != KRX_OK) {
        if (KLineProbing(&m)) m.fProbeBad = TRUE;
        return KRX_ABORT;
    }
    m.fProbeOk = TRUE;
    return KRX_OK;
}

// After the fuel-pump test (or before any test) 31 02 goes first.
DWORD OnTx_31_01(BYTE* pbMsg, DWORD cbMsg)
{
    if (!DravikSRun.fDiagMode) {
        KLineSetRequest(&M(), KUQ_DIAG_ON | KUQ_TEST_RUN);
        return 0;
    }
    if (!DravikSRun.fCtStartFirst && Pending(KUQ_TEST_ACTUATOR)) {
        KLineSetRequest(&M(), KUQ_TEST_RUN);
        return 0;
    }
    return KLineUnitTestRun(DravikSRun, pbMsg, cbMsg);
}

// After a test of components 1 to 5, 31 01 goes first.
DWORD OnTx_31_02(BYTE* pbMsg, DWORD cbMsg)
{
    if (DravikSRun.fCtStartFirst && Pending(KUQ_TEST_RUN)) {
        KLineSetRequest(&M(), KUQ_TEST_ACTUATOR);
        return 0;
    }
    return DravikSHandlers::OnTx_31_02(pbMsg, cbMsg);
}

}  // namespace draviks
