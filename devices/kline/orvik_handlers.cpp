// The Orvik module's answer handlers and request builders: the seven-byte
// units' (kline_decode.h) on the Orvik's rows and tables.
#include "devices/kline/orvik_handlers.h"

#include "devices/kline/kline_decode.h"
#include "devices/kline/orvik.h"

namespace {

const BYTE kLastSwitchedComponent = 2;   // 31 02 switches the glow plug and the fan

KLineModule& M()
{
    return Orvik;
}

int Decode(std::initializer_list<BYTE> key, const BYTE* pb, DWORD cb)
{
    return KLineUnitDecode(&M(), aOrvikDecoders, kOrvikDecoderCount, key, pb, cb);
}

}  // namespace

int OnRx_81(const BYTE* pb, DWORD cb)
{
    return KLineUnitStart(&M(), OrvikFaults, &OrvikRun, TRUE, pb, cb);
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
    return KLineFaultRequest(OrvikFaults, OrvikRun.iFault, pbMsg, cbMsg);
}

int OnRx_A1_00(const BYTE* pb, DWORD cb)
{
    return KLineFaultAnswer(&M(), OrvikFaults, &OrvikRun, pb, cb);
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
    return KLineUnitDiagOn(&M(), &OrvikRun, TRUE, pb, cb);
}

int OnRx_20(const BYTE* pb, DWORD cb)
{
    return KLineUnitDiagOff(&M(), &OrvikRun, TRUE, pb, cb);
}

int OnRx_34_01(const BYTE* pb, DWORD cb)
{
    return KLineUnitDownload(&M(), &OrvikRun, pb, cb);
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
    if (!KLineUnitModesForWrite(&M(), OrvikRun)) return 0;
    return KLineUnitCellWrite(&M(), pbMsg, cbMsg);
}

int OnRx_2E_21(const BYTE* pb, DWORD cb)
{
    return KLineUnitCellWritten(&M(), pb, cb);
}

DWORD OnTx_31_01(BYTE* pbMsg, DWORD cbMsg)
{
    if (!OrvikRun.fDiagMode) {
        KLineSetRequest(&M(), ORQ_DIAG_ON | ORQ_TEST_RUN);
        return 0;
    }
    return KLineUnitTestRun(OrvikRun, pbMsg, cbMsg);
}

int OnRx_31_01(const BYTE* pb, DWORD cb)
{
    return KLineUnitServiceOnly(&M(), pb, cb);
}

DWORD OnTx_31_02(BYTE* pbMsg, DWORD cbMsg)
{
    return KLineUnitTestActuator(OrvikRun, kLastSwitchedComponent, pbMsg, cbMsg);
}

int OnRx_31_02(const BYTE* pb, DWORD cb)
{
    return KLineUnitServiceOnly(&M(), pb, cb);
}
