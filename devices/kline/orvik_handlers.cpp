// The Orvik's own request builder; its other handlers are the seven-byte
// units' (orvik_handlers.h).
#include "devices/kline/orvik_handlers.h"

DWORD OnTx_31_01(BYTE* pbMsg, DWORD cbMsg)
{
    if (!OrvikRun.fDiagMode) {
        KLineSetRequest(&Orvik, ORQ_DIAG_ON | ORQ_TEST_RUN);
        return 0;
    }
    return KLineUnitTestRun(OrvikRun, pbMsg, cbMsg);
}
