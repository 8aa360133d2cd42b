// Slots the special modules with a line of their own share (the Brondel and
// the Miraldo): neither has a guided component test nor an operation by
// value, and both answer the same two capabilities.
#pragma once
#include "core/devices.h"

// No guided component test: an empty description (nothing for a null
// pointer), none to begin or stop, no component test by value, no fuel
// priming. At namespace scope in the module's file.
#define DEFINE_NO_COMPONENT_TEST_SLOTS(M)                                                      \
    void GetComponentTestInfo##M(ComponentTestInfo* pInfo)                                     \
    {                                                                                          \
        if (pInfo) *pInfo = ComponentTestInfo();                                               \
    }                                                                                          \
    int BeginComponentTest##M() { return 0; }                                                  \
    void StopComponentTest##M() {}                                                             \
    DEFINE_ABSENT_OPERATION_SLOTS(M)

// The capability answer of a module that clears its fault memory (the
// module's iClearFaults) and sends free telegrams (1); 0 for every other
// code. Any thread.
inline int ClearFaultsAndTelegramCapability(CapabilityCode code, int iClearFaults)
{
    switch (code) {
    case CAP_CLEAR_FAULTS: return iClearFaults;
    case CAP_FREE_TELEGRAM: return 1;
    default: return 0;
    }
}
