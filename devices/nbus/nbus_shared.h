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
