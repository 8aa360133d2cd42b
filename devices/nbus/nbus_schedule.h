// The N-Bus schedule thread: the only thread of DeviceNBus that talks to the
// control unit. It connects (wake-up over COM, or firmware, version check
// and start of the USB adapter), walks the INIT table once, marks the
// parameter base ready and then cycles: free telegram and keep-alive, one
// SLOW entry per cycle time, the FAST entries, the requested EVENT entries.
// Link errors reconnect up to four times, then the diagnosis stops.
#pragma once
#include <windows.h>

#include "devices/nbus/nbus_module.h"
#include "devices/nbus/nbus_msgtable.h"

// Reconnects after link errors before the diagnosis gives up.
const BYTE kNBusLinkErrorLimit = 5;

// Link errors since the start; StartNBus clears it.
extern volatile BYTE bReconnects;
// Command byte of the last heating command sent (20 to 24, 29); 0 stops the
// keep-alive. Builders set it, the command answers clear it.
extern volatile BYTE bLastModeCmd;
// The mode last set through pfnSetOperatingMode; 0 after INIT and on a
// link error.
extern volatile DWORD dwNBusOperatingMode;
// Set each time the FAST walk wraps; the measurement protocol clears it.
extern volatile BOOL fFastCycleDone;
// Fault count of the fault-memory answers; 0xFF: not read since the connect.
extern volatile BYTE bNBusFaultCount;
// The adapter's version record, read at the connect.
extern NusbVersion USBVers;

// Thread procedure, created by InitNBus; sets fNBusScheduleDone as its last
// act. Ends once the line's exit is requested. Each of its steps counts as
// a step of the line (NBusLink::EnterStep), so the line's Quiet covers it.
DWORD WINAPI NBusScheduleThread(LPVOID lpParameter);
extern volatile BOOL fNBusScheduleDone;

// Resets what the thread keeps between steps (walk indices, timers) for a
// new start. StartNBus, before it sets hevRun.
void NBusScheduleReset();
