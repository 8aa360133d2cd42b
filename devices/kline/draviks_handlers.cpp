// The Dravik S module's answer handlers and request builders: the
// seven-byte units' (kline_decode.h) on the Dravik S's rows and tables, and
// what the Dravik S does alone: the probe's verdict by 22 1E 04 and the
// order of the two component-test telegrams.
#include "devices/kline/draviks_handlers.h"

#include "devices/kline/kline_decode.h"
#include "devices/kline/draviks.h"

namespace {

const BYTE kLastSwitchedComponent = 5;   // 31 02 switches the glow plug up to the operation indicator

KLineModule& M()
{
    return DravikS;
}

int Decode(std::initializer_list<BYTE> key, const BYTE* pb, DWORD cb)
{
    return KLineUnitDecode(&M(), aDravikSDecoders, kDravikSDecoderCount, key, pb, cb);
}

bool Pending(DWORD dwBit)
{
    return (M().dwReqFlags & dwBit) != 0;
}

}  // namespace

namespace draviks {

// The right key bytes alone are no verdict: the probe knows this unit by
// its answer to 22 1E 04.
int OnRx_81(const BYTE* pb, DWORD cb)
{
    return KLineUnitStart(&M(), DravikSFaults, &DravikSRun, FALSE, pb, cb);
}

int OnRx_22_1E_04(const BYTE* pb, DWORD cb)
{
    KLineModule& m = M();
    if (Decode({0x1E, 0x04}, pb, cb) != KRX_OK) {
        if (KLineProbing(&m)) m.fProbeBad = TRUE;
        return KRX_ABORT;
    }
    m.fProbeOk = TRUE;
    return KRX_OK;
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
    return KLineFaultRequest(DravikSFaults, DravikSRun.iFault, pbMsg, cbMsg);
}

int OnRx_A1_00(const BYTE* pb, DWORD cb)
{
    return KLineFaultAnswer(&M(), DravikSFaults, &DravikSRun, pb, cb);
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

int OnRx_22_22(const BYTE* pb, DWORD cb)
{
    return Decode({0x22}, pb, cb);
}

int OnRx_10_81(const BYTE* pb, DWORD cb)
{
    return KLineUnitDiagOn(&M(), &DravikSRun, TRUE, pb, cb);
}

int OnRx_20(const BYTE* pb, DWORD cb)
{
    return KLineUnitDiagOff(&M(), &DravikSRun, TRUE, pb, cb);
}

int OnRx_34_01(const BYTE* pb, DWORD cb)
{
    return KLineUnitDownload(&M(), &DravikSRun, pb, cb);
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
    // Diagnostic and download mode come first; the write is asked for again
    // behind them.
    if (!KLineUnitModesForWrite(&M(), DravikSRun)) return 0;
    return KLineUnitCellWrite(&M(), pbMsg, cbMsg);
}

int OnRx_2E_21(const BYTE* pb, DWORD cb)
{
    return KLineUnitCellWritten(&M(), pb, cb);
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

int OnRx_31_01(const BYTE* pb, DWORD cb)
{
    return KLineUnitServiceOnly(&M(), pb, cb);
}

// After a test of components 1 to 5, 31 01 goes first.
DWORD OnTx_31_02(BYTE* pbMsg, DWORD cbMsg)
{
    if (DravikSRun.fCtStartFirst && Pending(KUQ_TEST_RUN)) {
        KLineSetRequest(&M(), KUQ_TEST_ACTUATOR);
        return 0;
    }
    return KLineUnitTestActuator(DravikSRun, kLastSwitchedComponent, pbMsg, cbMsg);
}

int OnRx_31_02(const BYTE* pb, DWORD cb)
{
    return KLineUnitServiceOnly(&M(), pb, cb);
}

}  // namespace draviks
