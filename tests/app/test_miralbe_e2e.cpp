// KDS.exe diagnosing a simulated Miralbe heater, seen from outside: with
// "AutoStart" on it starts device record 9 by itself, over a COM port at
// 9600 Bd 8E1 (the simulator host on a pseudo-terminal) or the USB
// adapter's K-Line firmware 4 (KDS.exe in bin/standin/, where the adapter
// stand-in runs the simulator's Miralbe on its line), reads identification,
// fuel type and the fault list and polls the operating data; closed by the
// user, it stops cleanly and leaves the telegrams in the protocol file in
// order, in the unit's own frame.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/app/app_process.h"
#include "tests/app/heater_run.h"
#include "tests/support/test_ports.h"

namespace {

const int kSimPort = TestComPort(1);

// The telegrams as the protocol writes them: every byte "%02X ", the unit's
// own frame (source, L, destination, data, XOR).
const std::vector<std::string> kTelegrams = {
    "Tx: 3F 03 6B 00 57 ",          "Rx: 6B 10 3F A0 12 34 56 78 ",   // identification
    "Tx: 3F 03 6B 08 5F ",          "Rx: 6B 06 3F A0 00 0D 00 ",      // fuel type: diesel
    "Tx: 3F 04 6B 04 01 55 ",       "Rx: 6B 04 3F A0 00 ",            // no fault record: the end
    "Tx: 3F 03 6B 0B 5C ",          "Rx: 6B 0C 3F A0 14 ",            // operating data, 20 degrees
    "Tx: 3F 03 6B 0B 5C ",          "Rx: 6B 0C 3F A0 14 ",            // and again: the poll goes on
};

class KdsMiralbeEndToEnd : public ::testing::TestWithParam<bool> {
protected:
    void TearDown() override { DeleteSettings(); }
};

// 0B, the operating data, is entry 5 and the table's only fast entry.
TEST_P(KdsMiralbeEndToEnd, AutoStartReachesTheCyclicPollAndFilesTheTelegramsInOrder)
{
    const PolledHeaterCase c = {{"miralbe faults=0", GetParam(), kSimPort, L"9", L"miralbe-e2e.log", {}},
                                "SS_RUN3 exec iFast: 5\r\n",
                                2,
                                L"Miralbe",
                                "Miralbe",
                                kTelegrams};
    ASSERT_NO_FATAL_FAILURE(ExpectPolledAndFiledInOrder(c));
}

INSTANTIATE_TEST_SUITE_P(Links, KdsMiralbeEndToEnd, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "UsbAdapter" : "ComPort");
                         });

}  // namespace
