#include "devices/nbus/nbus_builders.h"

#include "core/parbase.h"
#include "devices/nbus/nbus_answers.h"
#include "devices/nbus/nbus_module.h"
#include "devices/nbus/nbus_schedule.h"

namespace {

// 50 04 at INIT fills the configuration rows, fuel type to ventilation factor.
const DWORD kRows5004First = NROW_FUEL_TYPE;
const DWORD kRows5004Last = NROW_VENTILATION_FACTOR;

DWORD SendIf(bool fSend, DWORD cbMsg)
{
    return fSend ? cbMsg : 0;
}

bool Available(DWORD dwRow)
{
    return GetParAvail(dwRow) != 0;
}

}  // namespace

DWORD OnTx_50_04(BYTE*, DWORD cbMsg)
{
    bool fAny = false;
    for (DWORD r = kRows5004First; r <= kRows5004Last; r++) fAny = fAny || Available(r);
    return SendIf(fAny, cbMsg);
}

DWORD OnTx_50_12(BYTE*, DWORD cbMsg) { return SendIf(Available(NROW_VENTILATION_DURATION), cbMsg); }
DWORD OnTx_50_13(BYTE*, DWORD cbMsg) { return SendIf(NBusCap(5, 7) != 0, cbMsg); }
DWORD OnTx_50_14(BYTE*, DWORD cbMsg) { return SendIf(NBusCap(6, 1) != 0, cbMsg); }
DWORD OnTx_51_0B(BYTE*, DWORD cbMsg) { return SendIf(Available(NROW_DEVICE_NAME), cbMsg); }
DWORD OnTx_51_0D(BYTE*, DWORD cbMsg) { return SendIf(Available(NROW_SOFTWARE_ID_NUMBER), cbMsg); }
// Only a unit that offers the CO2 adjustment is asked for its CO2 values.
DWORD OnTx_57_01(BYTE*, DWORD cbMsg) { return SendIf(NBusCap(3, 1) != 0, cbMsg); }
DWORD OnTx_60_98(BYTE*, DWORD cbMsg) { return SendIf(NBus.run.fPage6098 != FALSE, cbMsg); }
DWORD OnTx_60_99(BYTE*, DWORD cbMsg) { return SendIf(NBus.run.fPage6099 != FALSE, cbMsg); }
DWORD OnTx_60_A0(BYTE*, DWORD cbMsg) { return SendIf(NBus.run.fPage60A0 != FALSE, cbMsg); }

// The keep-alive repeats the heating command it keeps alive.
DWORD OnTx_44_00(BYTE* pbMsg, DWORD cbMsg)
{
    pbMsg[1] = NBus.run.bLastModeCmd;
    return cbMsg;
}
