// KDS.exe with a simulated 4.1 N-Bus heater on a COM port, seen from
// outside: once the unit has listed its status identifiers (50 31) the
// program polls the default selection of them (50 30) and files the
// telegrams in the protocol.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/app/app_process.h"
#include "tests/app/app_windows.h"
#include "tests/app/heater_run.h"
#include "tests/support/test_ports.h"

namespace {

const int kSimPort = TestComPort(1);
const char kHeaterModel[] = "nbus version=0x41";
const wchar_t kProtocolFileName[] = L"nbus-ids-e2e.log";
const DWORD kPollBoundMs = 60000;            // a bound against a hung run, not a timing check
// The identifiers the program asks for by default include the temperature
// (0x0C) and the supply voltage (0x0E); the heater answers each with its value.
const char kListRequest[] = "request 50 31";
const char kValuesRequest[] = "request 50 30 ";
const char kTxValues[] = "Tx: F4 ";
const char kValuesPayload[] = " 50 30 ";
const char kRxValues[] = " D0 30 ";

// The heater has answered the first 50 30: the program sent its next request.
bool ValuesAnswered(const SimSession& sim)
{
    bool fValuesAsked = false;
    for (const std::string& note : sim.Notes()) {
        if (fValuesAsked && note.compare(0, 8, "request ") == 0) return true;
        if (note.compare(0, sizeof(kValuesRequest) - 1, kValuesRequest) == 0) fValuesAsked = true;
    }
    return false;
}

bool HasNote(const SimSession& sim, const std::string& prefix)
{
    for (const std::string& note : sim.Notes())
        if (note.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

std::string ValuesNote(const SimSession& sim)
{
    for (const std::string& note : sim.Notes())
        if (note.compare(0, sizeof(kValuesRequest) - 1, kValuesRequest) == 0) return note;
    return "";
}

class KdsNBusIdentifiers : public ::testing::Test {
protected:
    void TearDown() override { DeleteSettings(); }
};

TEST_F(KdsNBusIdentifiers, At41TheDefaultStatusIdentifiersArePolled)
{
    const HeaterRunSetup setup = {kHeaterModel, false, kSimPort, L"0", kProtocolFileName, {{L"ProtView", L"Open", L"1"}}};
    HeaterRun heater;
    ASSERT_NO_FATAL_FAILURE(StartHeaterRun(setup, &heater));
    const HWND hwndFrame = heater.hwndFrame;
    SimSession& sim = *heater.sim;
    const RunWindows ui(*heater.run, &sim);
    const ::testing::AssertionResult polled =
        ui.WaitUntil("the heater to answer the first 50 30", [&sim] { return ValuesAnswered(sim); }, kPollBoundMs);
    EXPECT_TRUE(ui.ClosesCleanly(hwndFrame));
    sim.Stop();
    ASSERT_TRUE(polled);
    EXPECT_TRUE(HasNote(sim, kListRequest));
    const std::string note = ValuesNote(sim);
    EXPECT_NE(std::string::npos, note.find(" 0C ")) << note;
    EXPECT_NE(std::string::npos, note.find(" 0E")) << note;
    EXPECT_EQ(std::string::npos, note.find(" 0D ")) << "0x0D is not selected by default: " << note;

    const std::string protocol = ReadSharedFile(heater.protocolFile);
    ExpectInOrder(protocol, {kTxValues, kValuesPayload, kRxValues});
}

}  // namespace
