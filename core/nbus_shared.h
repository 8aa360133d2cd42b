// Values the N-Bus family shares with the rest of the program: each is
// written by the family's modules and read elsewhere, so none belongs to one
// module's record. Defined in nbus_shared.cpp.
#pragma once
#include <windows.h>

// The connected unit's N-Bus version byte (high nibble major, low nibble
// minor: 0x33 = 3.3), 0 from each connection until the 51 0A answer. Written
// by the schedule thread of DeviceNBus, the Quillon or the Fernlink module
// (51 0A, identifier 0x0D of 51 30); read by the version windows, the
// request builders, the answer handlers, the block receiver and the
// component-test dialog, which keeps the last connection's value.
extern volatile BYTE bNBusVersion;

// Version bytes the family's modules decide by: layouts, pages and rows
// change at each of them.
const BYTE kNBusVersionMin = 0x10;   // the lowest version a unit may report
const BYTE kNBusVersionMax = 0x99;   // the highest; also a table window's open end
const BYTE kNBusV20 = 0x20;          // 2.0: longer pages 50 03, 51 09
const BYTE kNBusV30 = 0x30;          // 3.0: capability bytes, the layouts of today's pages
const BYTE kNBusV31 = 0x31;          // 3.1: extended pages 60 98, 60 99, 60 A0
const BYTE kNBusV32 = 0x32;          // 3.2: second date of 51 02, thresholds
const BYTE kNBusV33 = 0x33;          // 3.3: weekday dates, fuel prewarming
const BYTE kNBusV40 = 0x40;          // 4.0: identifier lists (51 31, 51 30, 50 30)
const BYTE kNBusV41 = 0x41;          // 4.1: a refused 0x48 falls back to block mode (the adapter is told 3.2)

// Operating-state flags of 50 07 (state code 0x04; 0x15; a starting state;
// 0x25 with number 1). The schedule thread of DeviceNBus or the Quillon sets
// them; BigJobThread reads and clears them during a CO2 adjustment.
extern volatile BOOL fNBusStateOff;
extern volatile BOOL fNBusStateInterlock;
extern volatile BOOL fNBusStateStarting;
extern volatile BOOL fNBusStateStab1;

// Set by DeviceNBus's schedule thread each time its FAST walk wraps; the
// measurement-protocol thread writes one line per set and clears it.
extern volatile BOOL fFastCycleDone;
