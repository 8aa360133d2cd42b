/*
 * Holds the single storage for the cross-thread N-Bus values, all zero at program start.
 */
#include "core/nbus_shared.h"

volatile BYTE bNBusVersion = 0;
volatile BOOL fNBusStateOff = FALSE;
volatile BOOL fNBusStateInterlock = FALSE;
volatile BOOL fNBusStateStarting = FALSE;
volatile BOOL fNBusStateStab1 = FALSE;
volatile BOOL fFastCycleDone = FALSE;
