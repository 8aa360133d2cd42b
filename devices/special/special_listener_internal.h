// What the listener frame's own files share (not for the module files).
#pragma once
#include "devices/special/special_listener.h"

// Reads up to cbWant bytes into pbDest; the number that arrived (0 when
// none within the line's read time, or after a stop). Link thread.
DWORD ListenerRxBytes(ListenerModule& mod, BYTE* pbDest, DWORD cbWant);
// A timed break of dwMs under csLineTiming (COM: then a receive purge).
void ListenerLinePulse(ListenerModule& mod, DWORD dwMs);
// The line of the run is open (COM at start, the adapter after connect).
BOOL ListenerLineOpen(const ListenerModule& mod);
// Link state 1 with the adapter: firmware, open, versions, baud, reset,
// start, serial; LLS_SYNC on success, else the message, a stop request
// and LLS_IDLE.
void ListenerConnectAdapter(ListenerModule& mod);
