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
    BOOL StartComponentTest##M(DWORD, DWORD, DWORD, DWORD) { return FALSE; }                      \
    BOOL FuelPrime##M(DWORD) { return FALSE; }                                                    \
    void SetOperatingMode##M(OperatingMode) {}                                                    \
    OperatingMode GetOperatingMode##M() { return OPMODE_OFF; }                                    \
    void SetSupplyVoltage##M(DWORD) {}                                                            \
    void SetGlowPlugResistance##M(DWORD) {}                                                       \
    void CO2GetValues##M(BYTE* pbMin, BYTE* pbMax, BYTE* pbValue)                                 \
    {                                                                                             \
        if (pbMin) *pbMin = 0;                                                                    \
        if (pbMax) *pbMax = 0;                                                                    \
        if (pbValue) *pbValue = 0;                                                                \
    }                                                                                             \
    BOOL CO2Begin##M() { return FALSE; }                                                          \
    BOOL CO2BeginCold##M() { return FALSE; }                                                      \
    void CO2End##M() {}                                                                           \
    int CO2Query##M() { return 0; }                                                               \
    BOOL CO2SetValue##M(BYTE) { return FALSE; }                                                   \
    BOOL EepromGetInfo##M(EepromJob*) { return FALSE; }                                           \
    BOOL EepromRead##M(EepromJob*) { return FALSE; }                                              \
    BOOL EepromWrite##M(EepromJob*) { return FALSE; }                                             \
    BOOL EepromReadCell##M(WORD, BYTE*) { return FALSE; }                                         \
    BOOL EepromWriteCell##M(WORD, BYTE) { return FALSE; }                                         \
    BOOL GetTelegramAddresses##M(BYTE*) { return FALSE; }                                         \
    BOOL SendFreeTelegram##M(const FreeTelegram*) { return FALSE; }                               \
    BOOL DebugStart##M(DebugSession*) { return FALSE; }                                           \
    BOOL DebugIsActive##M(DebugSession*) { return FALSE; }                                        \
    void DebugStop##M(DebugSession*) {}                                                           \
    void DebugUpdate##M(DebugSession*) {}                                                         \
    void Init##M() { ListenerInit(mod, &(values)); }                                              \
    void Exit##M() { ListenerExit(mod); }
