// The device table: one record per device type, indexed by device number.
// Name id and search code and USB flag first, then the module's 39 slot
// operations in slot order.
#include "core/devices.h"

// Slots 0 to 33 of module M by the naming rule of its operations, with slot
// 1 (pfnStart) and slot 9 (pfnBeginComponentTest) given: the two records of
// one module (Solvik B and A, Hestor E1 and E2) differ there. The Solvik
// records also differ in slot 3 (pfnProbe): each probes its own address.
#define SLOTS_0_TO_33(M, Start, BeginComponentTest) SLOTS_0_TO_33_PROBE(M, Start, Probe##M, BeginComponentTest)
#define SLOTS_0_TO_33_PROBE(M, Start, Probe, BeginComponentTest)                                   \
    IsRunning##M, Start, Stop##M, Probe, HasFaults##M, ClearFaults##M, GetOverviewLayout##M,         \
        GetCapability##M, GetComponentTestInfo##M, BeginComponentTest, StartComponentTest##M,         \
        StopComponentTest##M, FuelPrime##M, SetOperatingMode##M, GetOperatingMode##M,                 \
        SetSupplyVoltage##M, SetGlowPlugResistance##M, CO2GetValues##M, CO2Begin##M,                  \
        CO2BeginCold##M, CO2End##M, CO2Query##M, CO2SetValue##M, EepromGetInfo##M, EepromRead##M,     \
        EepromWrite##M, EepromReadCell##M, EepromWriteCell##M, GetTelegramAddresses##M,               \
        SendFreeTelegram##M, DebugStart##M, DebugIsActive##M, DebugStop##M, DebugUpdate##M

// clang-format off
const DeviceEntry DeviceTable[kDeviceCount] = {
//   name, code, USB, slots 0..33, 34 pfnRequestHistory, 35 pfnInit, 36 pfnExit, 37 pfnClearWorkData, 38 pfnSendThreeByteCommand
    {9800, 40, 1, SLOTS_0_TO_33(NBus, StartNBus, BeginComponentTestNBus), RequestHistoryNBus, InitNBus, ExitNBus, nullptr, nullptr},  //  0 N-Bus
    {9803, 50, 1, SLOTS_0_TO_33(Miralzet, StartMiralzet, BeginComponentTestMiralzet), nullptr, InitMiralzet, ExitMiralzet, MiralzetClearWorkData, SendThreeByteCommandMiralzet},  //  1 Miralzet
    {9822, 30, 1, SLOTS_0_TO_33(Zunder, StartZunder, BeginComponentTestZunder), nullptr, InitZunder, ExitZunder, nullptr, nullptr},  //  2 Quillon
    {9806, 65, 1, SLOTS_0_TO_33(Miralet, StartMiralet, BeginComponentTestMiralet), nullptr, InitMiralet, ExitMiralet, nullptr, nullptr},  //  3 Miralet
    {9807, 100, 1, SLOTS_0_TO_33(Taskel, StartTaskel, BeginComponentTestTaskel), nullptr, InitTaskel, ExitTaskel, nullptr, nullptr},  //  4 Taskel
    {9811, 90, 1, SLOTS_0_TO_33(Orvik, StartOrvik, BeginComponentTestOrvik), nullptr, InitOrvik, ExitOrvik, nullptr, nullptr},  //  5 Orvik
    {9813, 20, 1, SLOTS_0_TO_33(Dravik, StartDravik, BeginComponentTestDravik), nullptr, InitDravik, ExitDravik, nullptr, nullptr},  //  6 Dravik
    {9814, 80, 1, SLOTS_0_TO_33(DravikS, StartDravikS, BeginComponentTestDravikS), nullptr, InitDravikS, ExitDravikS, nullptr, nullptr},  //  7 Dravik S
    {9808, 120, 1, SLOTS_0_TO_33(Rulmax, StartRulmax, BeginComponentTestRulmax), nullptr, InitRulmax, ExitRulmax, nullptr, nullptr},  //  8 Hestor (Rulmax K-Line)
    {9801, 150, 1, SLOTS_0_TO_33(Miralbe, StartMiralbe, BeginComponentTestMiralbe), nullptr, InitMiralbe, ExitMiralbe, nullptr, nullptr},  //  9 Miralbe
    {9802, 145, 0, SLOTS_0_TO_33(Miraldo, StartMiraldo, BeginComponentTestMiraldo), nullptr, InitMiraldo, ExitMiraldo, nullptr, nullptr},  // 10 Miraldo
    {9804, 60, 1, SLOTS_0_TO_33(Miralfi, StartMiralfi, BeginComponentTestMiralfi), nullptr, InitMiralfi, ExitMiralfi, nullptr, nullptr},  // 11 Miralfi
    {9805, 70, 1, SLOTS_0_TO_33(Miralpe, StartMiralpe, BeginComponentTestMiralpe), nullptr, InitMiralpe, ExitMiralpe, nullptr, nullptr},  // 12 Miralpe
    {9818, 155, 1, SLOTS_0_TO_33(Miralro, StartMiralro, BeginComponentTestMiralro), nullptr, InitMiralro, ExitMiralro, nullptr, nullptr},  // 13 Miralro
    {9817, 110, 1, SLOTS_0_TO_33_PROBE(Solvik, StartSolvikB, ProbeSolvikB, BeginComponentTestSolvik), nullptr, InitSolvik, ExitSolvik, nullptr, nullptr},  // 14 Solvik B
    {9816, 111, 1, SLOTS_0_TO_33_PROBE(Solvik, StartSolvikA, ProbeSolvikA, BeginComponentTestSolvik), nullptr, InitSolvik, ExitSolvik, nullptr, nullptr},  // 15 Solvik A
    {9815, 10, 1, SLOTS_0_TO_33(Kobran, StartKobran, BeginComponentTestKobran), nullptr, InitKobran, ExitKobran, nullptr, nullptr},  // 16 Kobran
    {9809, 130, 1, SLOTS_0_TO_33(Hestor, StartHestorE1, BeginComponentTestHestorE1), nullptr, InitHestor, ExitHestor, nullptr, nullptr},  // 17 Hestor (E1)
    {9810, 1000, 1, SLOTS_0_TO_33(Hestor, StartHestorE2, BeginComponentTestHestorE2), nullptr, InitHestor, ExitHestor, nullptr, nullptr},  // 18 Hestor (E2)
    {9812, 170, 0, SLOTS_0_TO_33(Brondel, StartBrondel, BeginComponentTestBrondel), nullptr, InitBrondel, ExitBrondel, nullptr, nullptr},  // 19 Brondel
    {9820, 1002, 1, SLOTS_0_TO_33(Pexor, StartPexor, BeginComponentTestPexor), nullptr, InitPexor, ExitPexor, nullptr, nullptr},  // 20 Pexor
    {9823, 1003, 1, SLOTS_0_TO_33(Pemrik, StartPemrik, BeginComponentTestPemrik), nullptr, InitPemrik, ExitPemrik, nullptr, nullptr},  // 21 Pemrik
    {9821, 1004, 1, SLOTS_0_TO_33(Fernlink, StartFernlink, BeginComponentTestFernlink), nullptr, InitFernlink, ExitFernlink, nullptr, nullptr},  // 22 Fernlink
    {9819, 1001, 1, SLOTS_0_TO_33(NBusMonitor, StartNBusMonitor, BeginComponentTestNBusMonitor), nullptr, InitNBusMonitor, ExitNBusMonitor, nullptr, nullptr},  // 23 N-Bus Monitor
};
// clang-format on
