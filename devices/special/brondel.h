// DeviceBrondel, the Brondel water heaters: woken by their address at 5 Bd,
// then telegrams of their own (address, command, total length, data, 16-bit
// sum low byte first) on the K-Line frame (devices/kline/kline_frame.h). This
// header gives the parameter rows, request bits and constant tables, the
// module's run variables, and the pure frame and answer functions the
// handlers use (exposed for their tests).
#pragma once
#include <windows.h>

#include "core/device_types.h"
#include "core/msg_walker.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "devices/kline/kline_frame.h"

// Parameter rows.
enum BrondelRow : DWORD {
    BROW_IDENT = 0,
    BROW_HW_VERSION = 1,
    BROW_SW_VERSION = 2,
    BROW_SUPPLY_VOLTAGE = 3,
    BROW_TEMPERATURE = 4,
    BROW_FLAME_DETECTOR = 5,
    BROW_FLAME_DETECTED = 6,
    BROW_FUEL_TYPE = 7,
    BROW_MAIN_SWITCH = 8,
    BROW_FAN = 9,
    BROW_GLOW_PLUG = 10,
    BROW_FUEL_PUMP = 11,
    BROW_OPERATING_STATE = 12,
    BROW_DEVICE_STATE = 13,
    BROW_FAULT_COUNT = 14,
    BROW_FAULT_FIRST = 15,   // nine records of four rows: fault, code, state, counter
    kBrondelParCount = 51,
};
const DWORD kBrondelFaultRecords = 9;
const DWORD kBrondelFaultRecordRows = 4;
const DWORD kBrondelFaultCodeRow = 1;      // within a record
const DWORD kBrondelFaultStateRow = 2;
const DWORD kBrondelFaultCounterRow = 3;

// Request bits.
const DWORD BRQ_FAULT_RECORD = 0x1;
const DWORD BRQ_CLEAR_FAULTS = 0x2;
const DWORD BRQ_NEVER = 0x80;              // the row no operation asks for

const DWORD kBrondelMsgCount = 5;
const DWORD kBrondelOverviewCount = 29;
const DWORD kBrondelStateCount = 27;
const BYTE kBrondelAddress = 0x51;

extern const MsgTableEntry aBrondelMsgTable[kBrondelMsgCount];
extern const ParDefinition aBrondelParDef[kBrondelParCount];
extern const OverviewItem aBrondelOverview[kBrondelOverviewCount];
extern const StateTextEntry aBrondelStates[kBrondelStateCount + 1];

// The module's variables beyond the frame's; reset at start. Schedule thread.
struct BrondelRunState {
    BYTE bFaultIndex = 0;    // the fault record to be filled next
    BYTE bLastState = 0xFF;  // last operating state for the transition log; 0xFF none
};

extern KLineModule Brondel;
// The module's values on the frame (tests run copies with other times).
extern const KLineModuleValues BrondelValues;
extern BrondelRunState BrondelRun;

// ---- frame and answers (pure) ---------------------------------------------------

const DWORD kBrondelOverheadBytes = 4;     // address, length, two sum bytes (the command is data)
const DWORD kBrondelMinFrame = 5;          // a frame without data bytes
const DWORD kBrondelMaxFrame = 255;        // the length byte's limit
const DWORD kBrondelMaxRequest = kBrondelMaxFrame - kBrondelOverheadBytes;   // command and data

// The frame of a request of cbData bytes (command first) to bAddress in
// pbOut (at least kBrondelMaxFrame bytes); its length, or 0 for no bytes or
// more than kBrondelMaxRequest (the length byte would wrap).
DWORD BrondelFrame(BYTE bAddress, const BYTE* pbData, DWORD cbData, BYTE* pbOut);
// What is wrong with a received frame: 0, IDS_INVALID_LENGTH (L below 5 or
// not the frame's length) or IDS_CHECKSUM.
UINT BrondelFrameFault(const BYTE* pb, DWORD cb);

// The operating data of an A3 answer (L 12).
struct BrondelOperatingData {
    double dSupplyVolts;
    int iTemperature;          // deg C
    double dFlameDetectorOhm;
    BOOL fGasoline;
    BYTE bMainSwitch;
    BYTE bFan;                 // 0, 1 or 2
    BYTE bGlowPlug;
    BYTE bFuelPump;
    BYTE bState;               // operating-state code
};
// 0 and *pData filled, or the text of the refusal: IDS_INVALID_RESPONSE for
// another command, IDS_INVALID_LENGTH for another length.
UINT BrondelDecodeOperatingData(const BYTE* pb, DWORD cb, BrondelOperatingData* pData);

// One 90 answer (L 10): the end mark, or a record.
struct BrondelFaultRecord {
    BOOL fEnd;
    BYTE bCode;                // the unit's code
    BYTE bDisplayCode;         // MapBrondelFault of it
    BYTE bCounter;
    BYTE bState;               // operating-state code stored with it
};
UINT BrondelDecodeFaultRecord(const BYTE* pb, DWORD cb, BrondelFaultRecord* pRecord);

// The fault code shown (texts 12000 + code) for the unit's code; 255 for a
// code the unit does not list.
BYTE MapBrondelFault(BYTE bUnitCode);
