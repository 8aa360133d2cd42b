// K-Line wake-up patterns: timed low and high phases of the single-wire
// line, made with the break state of a COM port, before a module talks to
// its device.
//
// Every pattern holds csLineTiming for its whole timed sequence, so the
// patterns and pulses of different threads run one after the other and a
// second thread's break never cuts into a running one; csLineTiming must
// have been created (start-up). The caller's thread spins on the
// performance counter for the whole pattern, except in the 5-baud byte,
// which sleeps through each bit cell and spins only its last moments (see
// TimeoutWait). Each function purges the receive buffer after the line is
// high again (after leaving the lock), returns 0 at once for a null port
// and 1 otherwise: the outcome of the break calls is not reported.
#pragma once
#include <windows.h>

#include "core/serial.h"

// Fast initialisation: low 25 ms, high 25 ms, purge.
BOOL KLineWakeupFast(ComPort* pPort);

// For heaters that need a longer wake-up: low 300 ms, high 50 ms, low
// 25 ms, high 25 ms, purge.
BOOL KLineWakeupLong(ComPort* pPort);

// One pulse: low for dwLowMs, then high, returning at once; purge.
BOOL KLineBreak(ComPort* pPort, DWORD dwLowMs);

// Sends bAddress at 5 baud: start bit (low), the 8 data bits least
// significant first (low for 0, high for 1), stop bit (high), 200 ms each
// on a drift-free grid; returns after the stop bit, 2000 ms after the call,
// then purges. The byte goes out as given: any parity bit is the caller's.
BOOL KLineWakeup5Baud(ComPort* pPort, BYTE bAddress);
