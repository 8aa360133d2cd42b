// The Quillon's EEPROM data set end to end over a COM port: the family's
// transfer (single bytes 32/33, block mode 34) with the Quillon's line,
// schedule and table, against the simulator's unit with the Quillon
// personality (no access 47, no 0x48) and its image in a file of the session.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/devices.h"
#include "core/msgbox.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "core/settings.h"
#include "devices/nbus/zunder_module.h"
#include "tests/support/frame_stub.h"
#include "tests/support/nbus_eeprom_transfer.h"
#include "tests/support/sim_session.h"
#include "tests/support/slot_pumping.h"
#include "tests/support/test_ports.h"
#include "tests/support/zunder_module_fixture.h"

namespace {

using namespace nbus_eeprom_test;

const DWORD kSimPort = TestComPort(2);
const DWORD kBoundMs = 120000;       // bounds against a hung run, not timing checks
const DWORD kLongCycleMs = 30000;

class ZunderEepromComTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        module_.reset(new ScopedZunderModule({frame_.Window(), FALSE, kSimPort, kLongCycleMs}));
        Settings.Setting.iNBusBlockBaud = 9600;
    }
    void TearDown() override { module_.reset(); }
    static ::testing::AssertionResult StartAndInit(SimSession& sim)
    {
        if (!sim.Ready()) return ::testing::AssertionFailure() << sim.Error();
        StartZunder();
        if (!PumpMessagesUntil([] { return fParBaseReady() != FALSE; }, kBoundMs))
            return ::testing::AssertionFailure() << "no end of the initial pass: " << sim.LogText();
        return ::testing::AssertionSuccess();
    }
    size_t TxLines(const std::wstring& prefix) const { return CountTx(protocol_, prefix); }
    // A slot of the record called as the data-set thread calls it, on a
    // thread of its own while this one serves the frame stub's messages; a
    // slot still waiting at the bound fails the case (with the protocol and
    // sim's log) and the module's stop releases it.
    SlotPumping Pumping(const char* pszWaitedFor, const SimSession& sim) const
    {
        return {pszWaitedFor, StopZunder, kBoundMs, [this, &sim] { return ProtocolText(protocol_) + sim.LogText(); }};
    }
    static std::vector<std::string> Rates(const SimSession& sim)
    {
        std::vector<std::string> rates;
        for (const SimLogEntry& e : sim.Entries())
            if (e.kind == "baud" && (rates.empty() || rates.back() != e.text)) rates.push_back(e.text);
        return rates;
    }

    FrameStub frame_;
    ScopedMsgBoxScript boxes_;
    ProtocolLineRecorder protocol_;
    std::unique_ptr<ScopedZunderModule> module_;
};

// The transfer table over COM: a read equals the image, a write changes
// exactly the marked cells, by each method and version; block mode runs at
// the block rate and comes back; neither 47 nor 48 goes out. One test a case.
class ZunderEepromComTransferTest : public ZunderEepromComTest, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(ZunderEepromComTransferTest, TransferOverCom)
{
    const TransferCase& c = GetParam();
    Settings.Setting.iNBusBlock = c.iBlock;
    SimSession sim(kSimPort, SimModel{ModelText(c, "$SESSION/image.bin")});
    ASSERT_TRUE(StartAndInit(sim));
    EXPECT_TRUE(RunTransferPumping(Pumping("the transfer", sim), c, sim.SessionFile(L"image.bin"), protocol_,
                                   ScopedZunderModule::kZunderDeviceRecord))
        << sim.LogText();
    const std::vector<std::string> rates = Rates(sim);
    if (c.pszMethodTx) {
        ASSERT_GE(rates.size(), 3u) << sim.LogText();
        EXPECT_EQ(rates[rates.size() - 2], "9600");
        EXPECT_EQ(rates.back(), "2400");
    }
    EXPECT_EQ(std::string::npos, sim.LogText().find("unit at")) << "a byte at the wrong rate";
    EXPECT_EQ(0u, TxLines(L"Tx: F4 03 47 ") + TxLines(L"Tx: F4 04 48 "));
    StopZunder();
}

INSTANTIATE_TEST_SUITE_P(Table, ZunderEepromComTransferTest, ::testing::ValuesIn(QuillonTransferCases()), CaseName);

// The 38 layout of the initial pass gives the job's range and its one
// checksum area; an area that ends where it begins gives none.
TEST_F(ZunderEepromComTest, TheLayoutComesFrom38)
{
    struct Case {
        const char* pszKnobs;
        WORD nAreas;
    } const cases[] = {{"", 1}, {" eeprom-first=16 eeprom-area-to=16", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszKnobs);
        SimSession sim(kSimPort, SimModel{std::string("nbus version=0x33 family=quillon") + c.pszKnobs});
        ASSERT_TRUE(StartAndInit(sim));
        EepromJob job = {kEepromJobCb, 0, 0, nullptr, 0, nullptr};
        ASSERT_TRUE(EepromGetInfoZunder(&job));
        EXPECT_EQ(job.wEnd, kCells);
        ASSERT_EQ(job.nAreas, c.nAreas);
        if (c.nAreas) {
            EXPECT_EQ(job.wFirst, 0);
            EXPECT_EQ(job.pAreas[0].wTo, kCells - 3);
            EXPECT_EQ(job.pAreas[0].wChecksumAddress, kCells - 2);
            EXPECT_EQ(job.pAreas[0].wKind, CHK_SUM8);
        } else {
            EXPECT_EQ(job.wFirst, 16);
        }
        ReleaseEepromArrays(&job);
        StopZunder();
    }
}

// Single cells: a read gives the image's value; each write reaches the
// image and has the unit read anew (a new initial pass from 51 0A, which
// ends before the next write).
TEST_F(ZunderEepromComTest, SingleCellsAndEveryWriteReadsTheUnitAnew)
{
    SimSession sim(kSimPort, SimModel{"nbus version=0x33 family=quillon eeprom-file=$SESSION/image.bin"});
    ASSERT_TRUE(StartAndInit(sim));
    BYTE bValue = 0;
    EXPECT_TRUE(CallSlotPumping(Pumping("the cell read", sim), [&] { return EepromReadCellZunder(0x41, &bValue); })) << sim.LogText();
    EXPECT_EQ(bValue, Pattern(0x41));
    const size_t cVersionRequests = TxLines(L"Tx: F4 03 51 0A ");
    for (int i = 1; i <= 2; i++) {
        const BYTE bWritten = static_cast<BYTE>(0x10 + i);
        EXPECT_TRUE(CallSlotPumping(Pumping("the cell write", sim), [&] { return EepromWriteCellZunder(0x40, bWritten); })) << sim.LogText();
        EXPECT_TRUE(PumpMessagesUntil([&] { return TxLines(L"Tx: F4 03 51 0A ") >= cVersionRequests + i; },
                                      kBoundMs))
            << "write " << i;
        EXPECT_TRUE(PumpMessagesUntil([] { return Zunder.run.iSchedState != ZSS_INIT; }, kBoundMs));
        const std::vector<BYTE> image = ReadImage(sim.SessionFile(L"image.bin"));
        ASSERT_EQ(image.size(), kCells);
        EXPECT_EQ(image[0x40], bWritten);
    }
}

}  // namespace
