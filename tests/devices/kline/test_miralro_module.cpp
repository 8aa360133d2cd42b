// The Miralro module end to end over a COM port: the real module on the
// K-Line frame and the Miral layer, the real serial layer (a pty) and the
// simulated Miralro unit. The connection with its security access (the key
// masked in the protocol), the values and fault details, the refusals that
// end the diagnosis, the output requests with their refresh, the fuel
// priming switched off at every end, the CO2 write and the block transfers
// that end in a full reconnect.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "core/parbase.h"
#include "devices/kline/kline_answers.h"
#include "devices/kline/miralro.h"
#include "tests/support/kline_module_fixture.h"
#include "tests/support/miralet_block_cases.h"
#include "tests/support/par_readers.h"
#include "tests/support/test_ports.h"
#include "ui/dataset.h"

namespace {

const DWORD kSimPort = TestComPort(0);
// Bounds against a hung run, not timing checks.
const DWORD kBoundMs = 30000;
const UINT kIdsInvalidResponse = 22019;
const BYTE kFaultCountUnread = 255;

using Bytes = std::vector<uint8_t>;

BOOL OnWorker(const std::function<BOOL()>& fn)
{
    return CallOnWorkerPumping(fn, 4 * kBoundMs);
}

size_t CountText(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t i = text.find(part); i != std::string::npos; i = text.find(part, i + 1)) n++;
    return n;
}

class MiralroModuleTest : public KLineModuleTestBase {
protected:
    // The unit on the pty with words, the module on the frame, started and
    // through its initial pass.
    void StartOn(SimSession& sim)
    {
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        Hold(Miralro, MiralroValues, FALSE, kSimPort);
        StartMiralro();
        ASSERT_TRUE(IsRunningMiralro());
        ASSERT_TRUE(WaitRunning(kBoundMs)) << sim.LogText();
    }
    static bool WaitNotes(const SimSession& sim, const std::string& note, size_t n = 1)
    {
        return PumpMessagesUntil([&] { return CountText(sim.LogText(), note) >= n; }, kBoundMs);
    }
    static EepromJob NewJob()
    {
        EepromJob job = {};
        job.cb = kEepromJobCb;
        EXPECT_TRUE(EepromGetInfoMiralro(&job));
        return job;
    }
};

// The initial pass: identification, diagnostic mode, the security access
// (the unit refuses everything else before it), the CO2 value, the values
// and the fault list with the details of the first three of five faults.
// The key shows masked in the protocol, with the check byte after it.
TEST_F(MiralroModuleTest, ConnectsWithTheSecurityAccessAndReadsTheUnit)
{
    SimSession sim(kSimPort, SimModel{"miralro faults=5"});
    StartOn(sim);
    ASSERT_TRUE(PumpMessagesUntil([] { return ParByte(MRROW_FAULT_COUNT) != kFaultCountUnread; }, kBoundMs));
    const std::string log = sim.LogText();
    EXPECT_NE(log.find("miralro access granted"), std::string::npos) << log;
    EXPECT_EQ(log.find("miralro access missing"), std::string::npos) << log;
    EXPECT_EQ(ParText(MRROW_CUSTOMER_ID), L"MR4711-05/01/02/03/0405/06070809/0A/0B/0C");
    EXPECT_EQ(ParText(MRROW_DEVICE_ID), L"9018273645A");
    EXPECT_EQ(ParText(MRROW_DATASET_ID), L"DS-0815");
    EXPECT_EQ(ParText(MRROW_HW_VERSION), L"3");
    EXPECT_EQ(ParText(MRROW_SW_VERSION), L"2.7");
    EXPECT_EQ(ParByte(MRROW_CO2), 120);
    EXPECT_EQ(ParByte(MRROW_FAULT_COUNT), 5);
    EXPECT_EQ(ParText(MRROW_DEVICE_STATE), L"5 fault(s)");
    EXPECT_EQ(ParByte(MRROW_FAULT_FIRST + MRFP_FAULT), 0x83) << "1801 with status 24";
    EXPECT_EQ(ParByte(MRROW_FAULT_FIRST + kMiralroFaultRecordRows + MRFP_FAULT), 0x8A) << "1822 with status 01";
    EXPECT_EQ(ParByte(MRROW_FAULT_FIRST + 2 * kMiralroFaultRecordRows + MRFP_FAULT), 0x04) << "1802 with status 21";
    const std::vector<Bytes> heard = Heard(sim);
    EXPECT_GE(CountOf(heard, {0x17, 0x18, 0x01}), 1);
    EXPECT_GE(CountOf(heard, {0x17, 0x18, 0x02}), 1);
    EXPECT_EQ(CountOf(heard, {0x17, 0x10, 0x00}), 0) << "no details of the fourth fault";
    EXPECT_EQ(CountOf(heard, {0x17, 0x18, 0x24}), 0) << "no details of the fifth fault";
    EXPECT_TRUE(PumpMessagesUntil([] { return GetParValid(MRROW_OPERATING_STATE) != 0; }, kBoundMs));
    EXPECT_NE(ParText(MRROW_OPERATING_STATE).find(L"Off state"), std::wstring::npos);
    EXPECT_EQ(BeginComponentTestMiralro(), 1) << "off: the test may begin";
    // The rows no answer fills keep what the base gives them, shown.
    for (DWORD dwRow : {MRROW_PUMP_IN_IDLE, MRROW_WORKING_HOURS, MRROW_OPERATING_HOURS, MRROW_START_COUNT}) {
        EXPECT_NE(GetParAvail(dwRow), 0) << dwRow;
        EXPECT_NE(GetParValid(dwRow), 0) << dwRow;
    }
    EXPECT_EQ(recorder_.Count(L"Tx: 84 51 F1 27 06 ** ** ** "), 1u) << recorder_.All();
    EXPECT_EQ(recorder_.All().find(L"27 06 89 35"), std::wstring::npos) << "the key in the clear";
    EXPECT_EQ(frame_.StopRequests(), 0);
    EXPECT_TRUE(BoxTexts().empty());
}

struct RefusalCase {
    const char* pszName;
    const char* pszModel;
    Bytes neverHeard;       // a request that must not follow the refusal
};

// A busy answer to 21 81 and a refused key are refusals like any other:
// 22019 and the end of the diagnosis (the unit is connected by then).
TEST_F(MiralroModuleTest, RefusalsEndTheDiagnosis)
{
    const RefusalCase aCases[] = {
        {"BusyValues", "miralro faults=0 busy-values=all", {0x21, 0x82}},
        {"KeyRefused", "miralro faults=0 refuse-key=1", {0x21, 0x36}},
    };
    for (const RefusalCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        MsgBoxScriptClearLog();
        frame_.ClearStopRequests();
        SimSession sim(kSimPort, SimModel{c.pszModel});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        Hold(Miralro, MiralroValues, FALSE, kSimPort);
        StartMiralro();
        ASSERT_TRUE(PumpMessagesUntil([&] { return frame_.StopRequests() > 0; }, kBoundMs)) << sim.LogText();
        EXPECT_EQ(BoxTexts(), std::vector<UINT>{kIdsInvalidResponse});
        EXPECT_EQ(CountOf(Heard(sim), c.neverHeard), 0);
        EXPECT_EQ(CountOf(Heard(sim), {0x81}), 1) << "no new wake-up once connected";
        Release();
    }
}

// Component 1, then 2: 1 off before 2 on, 2 switched on again every 2 s;
// the stop switches all five off. A prime ends by itself after its time.
TEST_F(MiralroModuleTest, OutputsRefreshedAndThePrimeEnded)
{
    SimSession sim(kSimPort, SimModel{"miralro faults=0"});
    StartOn(sim);
    StartComponentTestMiralro(1, 0, 0, 0);
    ASSERT_TRUE(WaitNotes(sim, "miralro output 01 on"));
    StartComponentTestMiralro(2, 0, 0, 0);
    ASSERT_TRUE(WaitNotes(sim, "miralro output 02 on (refresh)", 2)) << sim.LogText();
    const std::string log = sim.LogText();
    const size_t iOneOff = log.find("miralro output 01 off");
    ASSERT_NE(iOneOff, std::string::npos);
    EXPECT_LT(iOneOff, log.find("miralro output 02 on"));
    StopComponentTestMiralro();
    ASSERT_TRUE(WaitNotes(sim, "miralro output 1F off"));
    FuelPrimeMiralro(3);
    ASSERT_TRUE(WaitNotes(sim, "miralro output 28 on"));
    ASSERT_TRUE(WaitNotes(sim, "miralro output 28 off")) << sim.LogText();
    EXPECT_EQ(frame_.StopRequests(), 0);
}

struct PrimeEndCase {
    const char* pszName;
    const char* pszModel;
    void (*pfnEnd)();       // null: the unit falls silent by itself
    const char* pszAlso;    // a note the end makes besides the priming's off; null: none
};

// However the run ends while priming, 30 28 07 00 goes out: the stop of all
// components (whose mask leaves the priming output out), the stop of the
// diagnosis, and a lost link (the unit still hears). Before, each left the
// pump priming.
TEST_F(MiralroModuleTest, PrimingIsSwitchedOffAtEveryEnd)
{
    const PrimeEndCase aCases[] = {
        {"StopOfTheComponents", "miralro faults=0", StopComponentTestMiralro, "miralro output 1F off"},
        {"StopOfTheDiagnosis", "miralro faults=0", StopMiralro, nullptr},
        {"LinkLost", "miralro faults=0 mute-after-output=0x28", nullptr, nullptr},
    };
    for (const PrimeEndCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        frame_.ClearStopRequests();
        SimSession sim(kSimPort, SimModel{c.pszModel});
        StartOn(sim);
        FuelPrimeMiralro(60);
        ASSERT_TRUE(WaitNotes(sim, "miralro output 28 on"));
        if (c.pfnEnd) {
            c.pfnEnd();
        } else {
            EXPECT_TRUE(PumpMessagesUntil([&] { return frame_.StopRequests() > 0; }, kBoundMs));
        }
        EXPECT_TRUE(WaitNotes(sim, "miralro output 28 off")) << sim.LogText();
        if (c.pszAlso) {
            EXPECT_TRUE(WaitNotes(sim, c.pszAlso));
        }
        Release();
    }
}

struct ProbeCase {
    const char* pszName;
    const char* pszModel;
    BOOL fFound;
};

// The probe knows the unit by its identification, not by the key bytes of
// the start of communication: a unit that answers 81 with E9 8F but
// refuses 1A 80 is not taken. The probe passes no security access.
TEST_F(MiralroModuleTest, ProbeTakesTheUnitByItsIdentification)
{
    const ProbeCase aCases[] = {
        {"Identified", "miralro", TRUE},
        {"IdentificationRefused", "miralro nak=0x1A:0x11", FALSE},
        {"OtherKeyBytes", "miralro fault=wrongkey", FALSE},
    };
    for (const ProbeCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        SimSession sim(kSimPort, SimModel{c.pszModel});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        Hold(Miralro, MiralroValues, FALSE, kSimPort);
        EXPECT_EQ(ProbeMiralro(), c.fFound);
        EXPECT_EQ(CountOf(Heard(sim), {0x27, 0x05}), 0);
        EXPECT_TRUE(BoxTexts().empty());
        Release();
    }
}

struct CO2Case {
    const char* pszName;
    const char* pszModel;
    BOOL fResult;
    int iQuery;
};

// The CO2 value is written with 3B 36 00 vv and waited for: a refusal, and
// a lost link, fail it (before, a lost link reported it written).
TEST_F(MiralroModuleTest, CO2WriteReportsItsOutcome)
{
    const CO2Case aCases[] = {
        {"Accepted", "miralro faults=0", TRUE, 1},
        {"Refused", "miralro faults=0 co2-nak=0x22", FALSE, -1},
        {"LinkLost", "miralro faults=0 fault=silence fault-service=0x3B", FALSE, -1},
    };
    for (const CO2Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        SimSession sim(kSimPort, SimModel{c.pszModel});
        StartOn(sim);
        BYTE bMin = 0, bMax = 0, bValue = 0;
        CO2GetValuesMiralro(&bMin, &bMax, &bValue);
        EXPECT_EQ(bMin, 105);
        EXPECT_EQ(bMax, 136);
        EXPECT_EQ(bValue, 120) << "the unit's value from 21 36";
        EXPECT_TRUE(CO2BeginMiralro());
        EXPECT_EQ(OnWorker([] { return CO2SetValueMiralro(0x77); }), c.fResult);
        EXPECT_EQ(CO2QueryMiralro(), c.iQuery);
        EXPECT_GE(CountOf(Heard(sim), {0x3B, 0x36, 0x00, 0x77}), 1);
        if (c.fResult) {
            EXPECT_TRUE(WaitNotes(sim, "miralro co2 77"));
        }
        Release();
    }
}

// A block read and a block write: each ends with 09 09 09 and a complete
// new connection (start of communication, identification, security
// access) before the values are read again.
TEST_F(MiralroModuleTest, BlockTransfersEndInAFullReconnect)
{
    SimSession sim(kSimPort, SimModel{"miralro faults=0"});
    StartOn(sim);
    EepromJob job = NewJob();
    FlagAllForReading(&job);
    ASSERT_TRUE(OnWorker([&] { return EepromReadMiralro(&job); }));
    ExpectTheUnitsImage(job);
    ASSERT_TRUE(WaitNotes(sim, "miralro access granted", 2)) << sim.LogText();
    FlagForWriting(&job, 5, 0x3C);
    ASSERT_TRUE(OnWorker([&] { return EepromWriteMiralro(&job); }));
    ASSERT_TRUE(PumpMessagesUntil(
        [&] {
            const std::string now = sim.LogText();
            const size_t iLastExit = now.rfind("block exit");
            return CountText(now, "block exit") >= 2 && now.find("miralro request 21 81", iLastExit) != std::string::npos;
        },
        kBoundMs))
        << sim.LogText();
    const std::string log = sim.LogText();
    EXPECT_NE(log.find("block write 05 3C"), std::string::npos);
    EXPECT_EQ(log.find("block begin write"), std::string::npos) << "the Miralro sends no 1B FF FF";
    // After each exit: 81, the identification and the access before the values.
    size_t iFrom = 0;
    for (int k = 0; k < 2; k++) {
        const size_t iExit = log.find("block exit", iFrom);
        ASSERT_NE(iExit, std::string::npos);
        const size_t iStart = log.find("miralro request 81", iExit);
        const size_t iIdent = log.find("miralro request 1A 80", iExit);
        const size_t iGranted = log.find("miralro access granted", iExit);
        const size_t iValues = log.find("miralro request 21 81", iExit);
        ASSERT_NE(iValues, std::string::npos);
        EXPECT_LT(iStart, iIdent);
        EXPECT_LT(iIdent, iGranted);
        EXPECT_LT(iGranted, iValues);
        iFrom = iExit + 1;
    }
    EXPECT_EQ(log.find("miralro access missing"), std::string::npos);
    BYTE b = 0;
    EXPECT_TRUE(OnWorker([&] { return EepromReadCellMiralro(5, &b); }));
    EXPECT_EQ(b, 0x3C);
    EXPECT_EQ(frame_.StopRequests(), 0);
    FreeDataset(&job);
}

}  // namespace
