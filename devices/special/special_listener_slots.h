// The slot operations every broadcast-listener module has alike, defined
// for module M on its record mod: all but Start, BeginComponentTest and
// StopComponentTest, which each module defines itself. Only the module
// files include this.
#pragma once
#include "core/devices.h"
#include "devices/special/special_listener.h"

#define DEFINE_LISTENER_SLOTS(M, mod, values)                                                     \
    BOOL IsRunning##M() { return ListenerIsRunning(mod); }                                        \
    void Stop##M() { ListenerStop(mod); }                                                         \
    BOOL Probe##M() { return ListenerProbe(mod); }                                                \
    BOOL HasFaults##M() { return ListenerHasFaults(mod); }                                        \
    void ClearFaults##M() { ListenerClearFaults(mod); }                                           \
    int GetOverviewLayout##M(const OverviewItem** ppItems)                                        \
    {                                                                                             \
        if (ppItems) *ppItems = (values).pOverview;                                               \
        return (values).cOverviewItems;                                                           \
    }                                                                                             \
    int GetCapability##M(CapabilityCode code) { return ListenerGetCapability(code); }             \
    void GetComponentTestInfo##M(ComponentTestInfo* pInfo) { ListenerGetComponentTestInfo(pInfo); } \
    DEFINE_ABSENT_DEVICE_SLOTS(M)                                                                 \
    void Init##M() { ListenerInit(mod, &(values)); }                                              \
    void Exit##M() { ListenerExit(mod); }
