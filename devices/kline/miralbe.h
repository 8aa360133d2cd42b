// DeviceMiralbe, the Miralbe water heater on the K-Line frame: its own
// telegram (source 3F in front, a length byte, destination 6B, data, XOR)
// at 9600 Bd 8E1, its parameter rows, request bits, constant tables, run
// variables, its framer and the pure decoders its handlers use (exposed
// for their tests).
#pragma once
#include <windows.h>

#include "core/device_types.h"
#include "core/msg_walker.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "core/timing.h"
#include "devices/kline/kline_frame.h"
#include "devices/kline/miral_layer.h"

// Parameter rows.
enum MiralbeRow : DWORD {
    MBROW_CUSTOMER_ID = 0,
    MBROW_FUEL_TYPE = 1,
    MBROW_DATE = 2,
    MBROW_SW_VERSION = 3,
    MBROW_SUPPLY_VOLTAGE = 4,
    MBROW_TEMPERATURE = 5,
    MBROW_FLAME_DETECTOR = 6,
    MBROW_FAN_POWER = 7,
    MBROW_GLOW_PLUG_POWER = 8,
    MBROW_PUMP_FREQUENCY = 9,
    MBROW_FAN = 10,
    MBROW_GLOW_PLUG = 11,
    MBROW_PUMP = 12,
    MBROW_CIRCULATING_PUMP = 13,
    MBROW_VEHICLE_FAN = 14,
    MBROW_MAIN_SWITCH = 15,
    MBROW_SUPPLEMENTAL = 16,
    MBROW_FLAME = 17,
    MBROW_OVERHEAT = 18,
    MBROW_OPERATING_STATE = 19,
    MBROW_DEVICE_STATE = 20,
    MBROW_FAULT_COUNT = 21,
    MBROW_FAULT_FIRST = 22,        // three records of five rows: fault, code, counter, temperature, state
    MBROW_ADAPTER_SERIAL = 37,
    kMiralbeParCount = 38,
};
const DWORD kMiralbeFaultRecords = 3;
const DWORD kMiralbeFaultRecordRows = 5;
// Parts of a fault record, in row order.
enum MiralbeFaultPart : DWORD {
    MBFP_FAULT = 0,
    MBFP_CODE = 1,
    MBFP_COUNTER = 2,
    MBFP_TEMPERATURE = 3,
    MBFP_STATE = 4,
};

// Request bits.
const DWORD MBQ_FAULT_RECORD = 0x1;
const DWORD MBQ_CLEAR_FAULTS = 0x2;
const DWORD MBQ_CLEAR_FAULTS_END = 0x4;
const DWORD MBQ_CO2 = 0x8;
const DWORD MBQ_EEPROM_READ = 0x20;
const DWORD MBQ_EEPROM_WRITE = 0x40;
const DWORD MBQ_COMPONENT = 0x80;
const DWORD MBQ_TEST_MODE_ON = 0x100;
const DWORD MBQ_TEST_MODE_OFF = 0x200;

const DWORD kMiralbeMsgCount = 12;
const DWORD kMiralbeOverviewCount = 50;

extern const MsgTableEntry aMiralbeMsgTable[kMiralbeMsgCount];
extern const ParDefinition aMiralbeParDef[kMiralbeParCount];
extern const OverviewItem aMiralbeOverview[kMiralbeOverviewCount];

// ---- the telegram ------------------------------------------------------------

const BYTE kMiralbeTester = 0x3F;          // source of a request, destination of an answer
const BYTE kMiralbeUnit = 0x6B;
const DWORD kMiralbeLengthOffset = 1;      // L = data bytes + 2
const DWORD kMiralbeAddressOffset = 2;     // the destination
const DWORD kMiralbeStatusOffset = 3;      // an answer's status, a request's service
const DWORD kMiralbeOverheadBytes = 4;     // source, length, destination, XOR
const BYTE kMiralbeMinLength = 3;          // accepted length bytes
const BYTE kMiralbeMaxLength = 32;

// Frames cbData bytes (service first) from bSource to bTarget into pbOut
// (at least kKLineBufferBytes); the telegram's length, or 0 for 0 bytes or
// a length byte beyond kMiralbeMaxLength. Any thread.
DWORD MiralbeFrame(BYTE bTarget, BYTE bSource, const BYTE* pbData, DWORD cbData, BYTE* pbOut);
extern const KLineFramer MiralbeFramer;
extern const KLineLineConstants MiralbeLine;

// ---- the module ----------------------------------------------------------------

// The module's variables beyond the frame's; reset at start. The keep-alive
// timer belongs to the schedule thread.
struct MiralbeRunState {
    volatile BOOL fTestMode = FALSE;   // schedule thread: 9E answered, 9F not yet
    BYTE iFault = 0;                   // schedule thread: the next fault record, 0 to 3
    volatile BYTE bCtMask = 0;         // user-interface thread: outputs of the component test
    volatile BYTE bCO2 = 0;            // CO2 worker: the value of 92 04
    BYTE bPrevState = 0xFF;            // schedule thread: last operating-state code, 0xFF none yet
    volatile BOOL fWriteRetry = FALSE; // schedule thread: the cell written last was refused once
    BYTE cChunk = 0;                   // schedule thread: cells asked for by the last 06 03
    MsTimeout tmrKeepAlive = {};       // schedule thread
};

extern KLineModule Miralbe;
// The module's values on the frame (tests run copies with other times).
extern const KLineModuleValues MiralbeValues;
extern MiralbeRunState MiralbeRun;

// The keep-alive of the test mode, the SS_RUN1 hook: while the flag is clear
// the 5 s restart at every pass; while it is set, each time they have run
// out 9E is requested and the next 5 s count from the due time. Returns the
// ms until it next needs the line (INFINITE while the flag is clear).
// Schedule thread.
DWORD MiralbeKeepAlive(KLineModule* pModule);

// ---- decoders (pure) ---------------------------------------------------------

// The fault number of code c and kind k (texts 12000 + number).
BYTE MapFaultCodeMiralbe(BYTE c, BYTE k);
// The combustion air fan's byte in percent: b x 100 / 255, rounded.
DWORD MiralbeFanPercent(BYTE b);
// The fuel pump's byte in hertz: 100 / b, 0 for 0.
double MiralbePumpHertz(BYTE b);
