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

// While a heating command is active, its keep-alive (44 [command] 00) goes
// out this often, the first one a period after the connect.
const DWORD kNBusKeepAlivePeriodMs = 10000;
// Test seam: another keep-alive period for the runs that follow (a short
// one for the tests whose subject it is not); 0 puts kNBusKeepAlivePeriodMs
// back. Set it while the module is stopped.
void NBusSetKeepAlivePeriod(DWORD dwPeriodMs);

// Thread procedure, created by InitNBus; sets NBus.fScheduleDone as its last
// act. Ends once the line's exit is requested. Each of its steps counts as
// a step of the line (NBusLink::EnterStep), so the line's Quiet covers it.
// It writes the schedule's part of NBus.run (state, walks, keep-alive).
DWORD WINAPI NBusScheduleThread(LPVOID lpParameter);

// The walker's idle wait (MsgWalkWorld::pfnIdleWait): waits on
// NBus.hevScheduleWake at most dwBoundMs, and no longer than the keep-alive
// period's rest while a heating command is active; returns at once while a
// free telegram waits or the run has ended. Schedule thread.
void NBusScheduleIdleWait(void* pvContext, DWORD dwBoundMs);

// The walker's pfnNothingDue (NBusFamilyNothingDue). Schedule thread.
BOOL NBusScheduleNothingDue(void* pvContext);

// Ends the schedule's idle wait (or the next one at once). Any thread.
void NBusWakeSchedule();

// DeviceNBus's schedule as the family's link-failure step takes it
// (nbus_family.h).
struct NBusFamilySchedule;
extern const NBusFamilySchedule NBusScheduleHeater;
