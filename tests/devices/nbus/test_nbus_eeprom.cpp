// DeviceNBus's EEPROM data set: the rules the transfer is built on, the
// layout answer 38, and the transfer end to end over a COM port against the
// simulator's unit (its image in a file of the session), with the refusals,
// the security access and the line's rate switches the unit sees.
#include <gtest/gtest-spi.h>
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
#include "devices/nbus/nbus_eeprom.h"
#include "devices/nbus/nbus_module.h"
#include "resources/string_ids.h"
#include "tests/support/frame_stub.h"
#include "tests/support/nbus_eeprom_transfer.h"
#include "tests/support/nbus_module_fixture.h"
#include "tests/support/sim_session.h"
#include "tests/support/slot_pumping.h"
#include "tests/support/test_ports.h"
#include "tests/support/test_text.h"

namespace {

using namespace nbus_eeprom_test;

const DWORD kSimPort = TestComPort(0);
const DWORD kBoundMs = 120000;       // bounds against a hung run, not timing checks
const DWORD kLongCycleMs = 30000;    // no SLOW entry runs within a test

// ---- Rules ---------------------------------------------------------------------

TEST(NBusEepromRules, BlockBaudOutsideTheDialogsRuleIsUsedAs9600)
{
    struct Case {
        int iSetting;
        DWORD dwUsed;
    } const cases[] = {
        {9600, 9600}, {19200, 19200}, {2400, 2400}, {38400, 38400},
        {2100, 9600},  // below the range
        {57600, 9600}, // above it
        {9700, 9600},  // not a multiple of 300
        {0, 9600},     {-300, 9600},
    };
    for (const Case& c : cases) EXPECT_EQ(NBusBlockBaudOf(c.iSetting), c.dwUsed) << c.iSetting;
}

TEST(NBusEepromRules, BaudCodesOf34And48AndTheRateTheLineTakes)
{
    struct Case {
        const char* pszName;
        bool fMab;
        BYTE bVersion;
        DWORD dwBaud;
        BYTE bCode;
        DWORD dwLine;
    } const cases[] = {
        {"34 from 3.0: rate / 300", false, 0x30, 9600, 32, 9600},
        {"34 from 3.0 at 19200", false, 0x41, 19200, 64, 19200},
        {"34 below 3.0 rounds down to 9600", false, 0x19, 19200, 150, 9600},
        {"34 below 3.0 to 4800", false, 0x19, 7200, 72, 4800},
        {"34 below 3.0 to 2400", false, 0x19, 3000, 36, 2400},
        {"48 at 9600", true, 0x35, 9600, 6, 9600},
        {"48 at 19200", true, 0x35, 19200, 7, 19200},
        {"48 at 2400", true, 0x35, 2400, 4, 2400},
        {"48 at 38400", true, 0x35, 38400, 8, 38400},
        {"48 at 14400 takes the code's rate", true, 0x35, 14400, 7, 19200},
        {"48 at 12000 takes the code's rate", true, 0x35, 12000, 6, 9600},
    };
    for (const Case& c : cases) {
        DWORD dwLine = 0;
        const BYTE bCode = c.fMab ? NBusMabBaudCode(c.dwBaud, &dwLine) : NBusBlockBaudCode(c.bVersion, c.dwBaud, &dwLine);
        EXPECT_EQ(bCode, c.bCode) << c.pszName;
        EXPECT_EQ(dwLine, c.dwLine) << c.pszName;
    }
}

TEST(NBusEepromRules, MethodBySettingVersionAndThe48Refusal)
{
    struct Case {
        const char* pszName;
        BOOL fBlock;
        BYTE bVersion;
        BOOL f48;
        NBusEepromMethod method;
    } const cases[] = {
        {"block mode off", FALSE, 0x41, TRUE, NEM_SINGLE},
        {"1.x", TRUE, 0x19, TRUE, NEM_BLOCK},
        {"2.x has no 34 entry", TRUE, 0x25, TRUE, NEM_SINGLE},
        {"3.3", TRUE, 0x33, TRUE, NEM_BLOCK},
        {"3.5", TRUE, 0x35, TRUE, NEM_MAB},
        {"4.0", TRUE, 0x40, TRUE, NEM_MAB},
        {"4.1", TRUE, 0x41, TRUE, NEM_MAB},
        {"4.1 after 0x48 was refused", TRUE, 0x41, FALSE, NEM_BLOCK},
    };
    for (const Case& c : cases) EXPECT_EQ(NBusEepromMethodFor(c.fBlock, c.bVersion, c.f48), c.method) << c.pszName;
}

// A 48 04 run carries data bytes only for cells marked for writing: a run
// that went on over an unmarked cell would write whatever that cell holds.
TEST(NBusEepromRules, A48WriteRunEndsBeforeTheFirstUnmarkedCell)
{
    EepromJob job = {kEepromJobCb, 0, 20, AllocEepromCells(20), 0, nullptr};
    for (WORD a : {2, 3, 4, 6, 18, 19}) job.pCells[a].bFlags = CELL_WRITE;
    struct Case {
        WORD wFrom;
        DWORD dwMax;
        DWORD dwRun;
    } const cases[] = {{2, 150, 3}, {2, 2, 2}, {5, 150, 0}, {6, 150, 1}, {18, 150, 2}};
    for (const Case& c : cases) EXPECT_EQ(NBusMabWriteRun(&job, c.wFrom, c.dwMax), c.dwRun) << c.wFrom;
    ReleaseEepromArrays(&job);
}

TEST(NBusEepromRules, RunLimitsByDirectionLineAndAdapter)
{
    EXPECT_EQ(NBusMabRunLimit(FALSE, FALSE, 0), 150u);
    EXPECT_EQ(NBusMabRunLimit(TRUE, FALSE, 0), 50u);
    EXPECT_EQ(NBusMabRunLimit(TRUE, TRUE, 0x10001), 150u);
    EXPECT_EQ(NBusMabRunLimit(FALSE, TRUE, 0x20001), 50u);
    EXPECT_EQ(NBusMabRunLimit(TRUE, TRUE, 0x20001), 50u);
}

// ---- 38 -------------------------------------------------------------------------

// The layout of 38 in both lengths; one the cells cannot hold is no layout
// (every loop over it would run past the cells).
TEST(NBusEepromLayout, Answers38InBothLengthsAndRefusesWhatTheCellsCannotHold)
{
    struct Case {
        const char* pszName;
        std::vector<BYTE> answer;
        WORD wFirst, wEnd, nAreas, wTo, wChecksum;
    } const cases[] = {
        {"short: 2^11 cells with an area", {0xB8, 11, 0x00, 0x00, 0x07, 0xFE, 0x07, 0xFF}, 0, 2048, 1, 0x7FE, 0x7FF},
        {"short without an area", {0xB8, 11, 0x00, 0x00, 0x00, 0x00, 0x07, 0xFF}, 0, 2048, 0, 0, 0},
        {"long: the end as a word", {0xB8, 0, 0x00, 0x01, 0x01, 0x93, 0x01, 0x94, 0x02, 0x00}, 1, 512, 1, 0x193, 0x194},
        {"short: 2^16 cells do not fit 16 bits", {0xB8, 16, 0x00, 0x00, 0x00, 0x10, 0x00, 0x11}, 0, 0, 0, 0, 0},
        {"short: 2^40", {0xB8, 40, 0x00, 0x00, 0x00, 0x10, 0x00, 0x11}, 0, 0, 0, 0, 0},
        {"first not below the end", {0xB8, 0, 0x02, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00}, 0, 0, 0, 0, 0},
        {"area beyond the cells", {0xB8, 9, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00}, 0, 0, 0, 0, 0},
        {"checksum beyond the cells", {0xB8, 9, 0x00, 0x00, 0x01, 0x00, 0x03, 0x00}, 0, 0, 0, 0, 0},
    };
    ScopedMsgBoxScript boxes;
    ProtocolLineRecorder protocol;
    for (const Case& c : cases) {
        NBus.run.eeprom = NBusEepromState();
        EXPECT_EQ(OnRx_38(c.answer.data(), static_cast<DWORD>(c.answer.size())), 0) << c.pszName;
        EepromJob job = {kEepromJobCb, 0, 0, nullptr, 0, nullptr};
        ASSERT_TRUE(EepromGetInfoNBus(&job)) << c.pszName;
        EXPECT_EQ(job.wFirst, c.wFirst) << c.pszName;
        EXPECT_EQ(job.wEnd, c.wEnd) << c.pszName;
        EXPECT_EQ(job.nAreas, c.nAreas) << c.pszName;
        if (job.nAreas == 1) {
            EXPECT_EQ(job.pAreas[0].wFrom, c.wFirst) << c.pszName;
            EXPECT_EQ(job.pAreas[0].wTo, c.wTo) << c.pszName;
            EXPECT_EQ(job.pAreas[0].wChecksumAddress, c.wChecksum) << c.pszName;
            EXPECT_EQ(job.pAreas[0].wKind, CHK_SUM8) << c.pszName;
        }
        EXPECT_EQ(job.wEnd != 0, job.pCells != nullptr) << c.pszName;
        ReleaseEepromArrays(&job);
    }
    NBus.run.eeprom = NBusEepromState();
}

// ---- End to end over COM ------------------------------------------------------------

// The pumping call the cases below make their slots with: a slot that
// nothing ends fails the case at the bound, saying what it waited for, and
// the module's stop (here one that ends the wait) releases it, so that the
// program goes on; a slot that returns gives its result.
HANDLE hevHungSlot = nullptr;

void ReleaseHungSlot()
{
    SetEvent(hevHungSlot);
}

BOOL HungSlot()
{
    return WaitForSingleObject(hevHungSlot, INFINITE) == WAIT_OBJECT_0 ? TRUE : FALSE;
}

TEST(NBusEepromSlotCall, AHungSlotFailsTheCaseAndTheStopReleasesIt)
{
    const DWORD kShortBoundMs = 200;
    hevHungSlot = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, hevHungSlot);
    static BOOL fResult = FALSE;
    EXPECT_NONFATAL_FAILURE(fResult = CallSlotPumping({"the hung slot", ReleaseHungSlot, kShortBoundMs,
                                                       [] { return std::string("its log"); }},
                                                      HungSlot),
                            "the hung slot to return");
    EXPECT_TRUE(fResult) << "released by the stop, the slot returned its own result";
    ResetEvent(hevHungSlot);
    EXPECT_FALSE(CallSlotPumping({"a slot", ReleaseHungSlot, kShortBoundMs, {}}, [] { return FALSE; }));
    CloseHandle(hevHungSlot);
    hevHungSlot = nullptr;
}


class NBusEepromComTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedProtView_ = Settings.ProtView;
        savedEeprom_ = Settings.EEPROM;
        Settings.ProtView.iRxTx = 1;
        module_.reset(new ScopedNBusModule({frame_.Window(), FALSE, kSimPort, 0, kLongCycleMs}));
        Settings.Setting.iNBusBlockBaud = 9600;
        ResetSettingTableRow();
    }
    void TearDown() override
    {
        module_.reset();
        Settings.ProtView = savedProtView_;
        Settings.EEPROM = savedEeprom_;
    }
    // The key routine's constants as the settings table gives them.
    static void ResetSettingTableRow()
    {
        const BYTE abDefault[kSettingAccessKeyBytes] = {0xA5, 0x3C, 0x96, 0x0F, 0x5A, 0xC3, 0x69, 0xF0};
        memcpy(Settings.EEPROM.abAccessKey, abDefault, sizeof(abDefault));
    }
    static ::testing::AssertionResult StartAndInit(SimSession& sim)
    {
        if (!sim.Ready()) return ::testing::AssertionFailure() << sim.Error();
        StartNBus();
        if (!PumpMessagesUntil([] { return fParBaseReady() != FALSE; }, kBoundMs))
            return ::testing::AssertionFailure() << "no end of the initial pass: " << sim.LogText();
        return ::testing::AssertionSuccess();
    }
    std::vector<std::wstring> TxLines(const std::wstring& prefix) const
    {
        std::vector<std::wstring> lines;
        for (const ProtocolLineRecorder::Line& line : protocol_.Lines())
            if (line.text.compare(0, prefix.size(), prefix) == 0) lines.push_back(line.text);
        return lines;
    }
    size_t Boxes(UINT idText) const
    {
        size_t n = 0;
        for (const MsgBoxLogEntry& e : boxes_.Log()) n += e.idText == idText;
        return n;
    }
    // A slot of the record called as the data-set thread calls it, on a
    // thread of its own while this one serves the frame stub's messages; a
    // slot still waiting at the bound fails the case (with the protocol and
    // sim's log) and the module's stop releases it.
    BOOL CallSlot(const char* pszWaitedFor, const SimSession& sim, const std::function<BOOL()>& slot) const
    {
        return CallSlotPumping(Pumping(pszWaitedFor, sim), slot);
    }
    SlotPumping Pumping(const char* pszWaitedFor, const SimSession& sim) const
    {
        return {pszWaitedFor, StopNBus, kBoundMs, [this, &sim] { return ProtocolText(protocol_) + sim.LogText(); }};
    }
    // The rates the tester's port was set to, in order, as the host saw them.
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
    std::unique_ptr<ScopedNBusModule> module_;
    ProtViewSection savedProtView_;
    EepromSection savedEeprom_;
};

std::string SessionImage()
{
    return "$SESSION/image.bin";
}

// The transfer table over COM: a read equals the image, a write changes
// exactly the marked cells, by each method and version. One test a case.
class NBusEepromComTransferTest : public NBusEepromComTest, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(NBusEepromComTransferTest, TransferOverCom)
{
    const TransferCase& c = GetParam();
    Settings.Setting.iNBusBlock = c.iBlock;
    SimSession sim(kSimPort, SimModel{ModelText(c, SessionImage())});
    ASSERT_TRUE(StartAndInit(sim));
    EXPECT_TRUE(RunTransferPumping(Pumping("the transfer", sim), c, sim.SessionFile(L"image.bin"), protocol_))
        << sim.LogText();
    // Block and 0x48 modes ran at the block rate and came back to 2400.
    const std::vector<std::string> rates = Rates(sim);
    if (c.pszMethodTx) {
        ASSERT_GE(rates.size(), 3u) << sim.LogText();
        EXPECT_EQ(rates[rates.size() - 2], "9600");
        EXPECT_EQ(rates.back(), "2400");
    }
    EXPECT_EQ(std::string::npos, sim.LogText().find("unit at")) << "a byte at the wrong rate";
    StopNBus();
}

INSTANTIATE_TEST_SUITE_P(Table, NBusEepromComTransferTest, ::testing::ValuesIn(TransferCases()), CaseName);

// A unit that answers one block telegram after the answer time: the try
// after the time-out is answered, and the late answer still comes. The next
// block waits for it: sent before, it would go into the late answer on the
// single wire and take it for its own echo or answer. The simulator's log
// shows the order: between the resent block and the next one the unit
// sends both answers. The row names the block telegram that is late,
// counted over the session: one of the read's, one of the write's.
struct LateBlockCase {
    const char* pszName;
    int iLateBlock;
};
const LateBlockCase kLateBlockCases[] = {{"in_the_read", 3}, {"in_the_write", 21}};

class NBusEepromLateBlockTest : public NBusEepromComTest, public ::testing::WithParamInterface<LateBlockCase> {};

TEST_P(NBusEepromLateBlockTest, ALateBlockAnswerIsTakenUpBeforeTheNextBlock)
{
    const TransferCase c = {"late", 0x33, 1, "", L"Tx: F4 04 34 20 "};
    const int kLateMs = 150;   // past the block answer time of 100 ms
    const size_t kBlockAnswerBytes = 4;   // 03 and 04 alike at 3.3
    Settings.Setting.iNBusBlock = c.iBlock;
    SimSession sim(kSimPort, SimModel{ModelText(c, SessionImage()) + " block-late=" +
                                      std::to_string(GetParam().iLateBlock) + " late-ms=" + std::to_string(kLateMs)});
    ASSERT_TRUE(StartAndInit(sim));
    EXPECT_TRUE(RunTransferPumping(Pumping("the transfer", sim), c, sim.SessionFile(L"image.bin"), protocol_))
        << sim.LogText();
    // The first block (not a framed F4 telegram) the tester sent twice in a
    // row, then the unit's bytes up to the tester's next telegram.
    const std::vector<SimLogEntry> log = sim.Entries();
    size_t iResend = log.size();
    const SimLogEntry* pLastTester = nullptr;
    for (size_t i = 0; i < log.size() && iResend == log.size(); i++) {
        if (log[i].kind != "tester") continue;
        if (pLastTester && log[i].bytes == pLastTester->bytes && !log[i].bytes.empty() && log[i].bytes[0] != 0xF4)
            iResend = i;
        pLastTester = &log[i];
    }
    ASSERT_LT(iResend, log.size()) << "no block was sent again\n" << sim.LogText();
    size_t cbDevice = 0;
    for (size_t i = iResend + 1; i < log.size() && log[i].kind != "tester"; i++)
        if (log[i].kind == "device") cbDevice += log[i].bytes.size();
    EXPECT_EQ(2 * kBlockAnswerBytes, cbDevice) << "the unit's bytes after the resent " << log[iResend].text << "\n"
                                               << ProtocolText(protocol_) << sim.LogText();
    StopNBus();
}

INSTANTIATE_TEST_SUITE_P(Table, NBusEepromLateBlockTest, ::testing::ValuesIn(kLateBlockCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

// No byte of the key reaches the protocol: the 47 03 line shows it masked.
TEST_F(NBusEepromComTest, TheKeyIsMaskedInTheProtocol)
{
    Settings.Setting.iNBusBlock = 0;
    SimSession sim(kSimPort, SimModel{"nbus version=0x33"});
    ASSERT_TRUE(StartAndInit(sim));
    EXPECT_TRUE(CallSlot("the cell write", sim, [] { return EepromWriteCellNBus(0x20, 0x55); }));
    const std::vector<std::wstring> keyLines = TxLines(L"Tx: F4 0B 47 03 ");
    ASSERT_EQ(keyLines.size(), 1u) << sim.LogText();
    EXPECT_EQ(keyLines[0].substr(0, 40), L"Tx: F4 0B 47 03 ** ** ** ** ** ** ** ** ");
    EXPECT_TRUE(sim.WaitForLog("note", "access granted", kBoundMs));
}

// The key comes from the unit's seed and the constants of setting EEPROM
// AccessKey: a setting that matches the unit's own routine opens the
// access (also when it is not the default), one that does not fails it and
// nothing is written.
TEST_F(NBusEepromComTest, AWrongKeySettingFailsTheAccessAndNothingIsWritten)
{
    struct Case {
        const char* pszName;
        const char* pszUnitKey;      // the model's key= knob, or "" for its default
        BYTE abSetting[kSettingAccessKeyBytes];
        bool fGranted;
    } const cases[] = {
        {"unit and setting differ", " key=0102030405060708", {0xA5, 0x3C, 0x96, 0x0F, 0x5A, 0xC3, 0x69, 0xF0}, false},
        {"setting other than the default, as the unit", " key=0102030405060708",
         {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}, true},
        {"setting changed, unit at the default", "", {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}, false},
    };
    Settings.Setting.iNBusBlock = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        protocol_.Clear();
        memcpy(Settings.EEPROM.abAccessKey, c.abSetting, sizeof(c.abSetting));
        const size_t cBoxes = Boxes(IDS_SECURITY_ACCESS_FAILED);
        SimSession sim(kSimPort, SimModel{std::string("nbus version=0x33") + c.pszUnitKey});
        ASSERT_TRUE(StartAndInit(sim));
        EXPECT_EQ(CallSlot("the cell write", sim, [] { return EepromWriteCellNBus(0x20, 0x55); }) != FALSE, c.fGranted);
        EXPECT_EQ(Boxes(IDS_SECURITY_ACCESS_FAILED), cBoxes + (c.fGranted ? 0 : 1));
        EXPECT_EQ(TxLines(L"Tx: F4 05 33 ").size(), c.fGranted ? 1u : 0u);
        StopNBus();
    }
    ResetSettingTableRow();
}

// A seed of FF FF FF FF with status 1: the access is open, no key goes out.
TEST_F(NBusEepromComTest, AnOpenAccessSendsNoKey)
{
    Settings.Setting.iNBusBlock = 0;
    SimSession sim(kSimPort, SimModel{"nbus version=0x33 seed-status=1"});
    ASSERT_TRUE(StartAndInit(sim));
    EXPECT_TRUE(CallSlot("the cell write", sim, [] { return EepromWriteCellNBus(0x20, 0x55); }));
    EXPECT_TRUE(TxLines(L"Tx: F4 0B 47 03 ").empty());
    EXPECT_EQ(TxLines(L"Tx: F4 05 33 00 20 55 ").size(), 1u);
}

// After a write job with the access, 47 02 is the next telegram.
TEST_F(NBusEepromComTest, TheAccessIsLeftRightAfterTheJob)
{
    Settings.Setting.iNBusBlock = 1;
    SimSession sim(kSimPort, SimModel{"nbus version=0x35"});
    ASSERT_TRUE(StartAndInit(sim));
    EepromJob job = NewJob();
    job.pCells[0x10].bValue = 0x99;
    job.pCells[0x10].bFlags = CELL_WRITE | CELL_CHANGED;
    EXPECT_TRUE(CallSlot("the write job", sim, [&] { return EepromWriteNBus(&job); }));
    ReleaseEepromArrays(&job);
    ASSERT_TRUE(PumpMessagesUntil([&] { return !TxLines(L"Tx: F4 03 47 02 ").empty(); }, kBoundMs));
    std::vector<std::wstring> tx = TxLines(L"Tx: ");
    size_t iLeave = 0;
    for (size_t i = 0; i < tx.size(); i++)
        if (tx[i].compare(0, 16, L"Tx: F4 03 48 09 ") == 0) iLeave = i;
    ASSERT_LT(iLeave + 1, tx.size());
    EXPECT_EQ(tx[iLeave + 1].substr(0, 16), L"Tx: F4 03 47 02 ");
}

// Refusals: each fails its job with its text, nothing waits for ever, and a
// refused 33 is never reported as written. One test a case.
struct RefusalCase {
    const char* pszName;
    BYTE bVersion;
    int iBlock;
    const char* pszKnobs;
    bool fCell;      // a single-cell write, else a write job of one cell
    UINT idText;
};

const RefusalCase kRefusalCases[] = {
    {"refused_33_busy", 0x35, 0, "nak=0x33:0x21", false, IDS_PROGRAMMING_RUNNING},
    {"refused_33_programming_failed", 0x35, 0, "nak=0x33:0x42", false, IDS_EOL_NOT_PROGRAMMED},
    {"single_cell_refused_33_busy", 0x35, 0, "nak=0x33:0x21", true, IDS_PROGRAMMING_RUNNING},
    {"refused_48_01_bad_baud", 0x35, 1, "nak=0x48:0x12", false, IDS_INVALID_BAUD},
    {"refused_34_by_4_1", 0x41, 1, "nak=0x48:0x11 nak=0x34:0x22", false, IDS_NAK_CONDITIONS},
    {"48_02_never_done", 0x35, 1, "mab-never-done=1", false, IDS_EEPROM_WRITE_FAILED},
};

class NBusEepromRefusalTest : public NBusEepromComTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(NBusEepromRefusalTest, RefusalsFailTheJobWithTheirText)
{
    const RefusalCase& c = GetParam();
    Settings.Setting.iNBusBlock = c.iBlock;
    SimSession sim(kSimPort, SimModel{std::string("nbus version=") + (c.bVersion == 0x41 ? "0x41 " : "0x35 ") +
                                      c.pszKnobs});
    ASSERT_TRUE(StartAndInit(sim));
    const size_t cBefore = Boxes(c.idText);
    BOOL fOk = TRUE;
    if (c.fCell) {
        fOk = CallSlot("the cell write", sim, [] { return EepromWriteCellNBus(0x30, 0x44); });
    } else {
        EepromJob job = NewJob();
        job.pCells[0x30].bValue = 0x44;
        job.pCells[0x30].bFlags = CELL_WRITE | CELL_CHANGED;
        fOk = CallSlot("the write job", sim, [&] { return EepromWriteNBus(&job); });
        ReleaseEepromArrays(&job);
    }
    EXPECT_FALSE(fOk);
    EXPECT_EQ(Boxes(c.idText), cBefore + 1);
    StopNBus();
}

INSTANTIATE_TEST_SUITE_P(Table, NBusEepromRefusalTest, ::testing::ValuesIn(kRefusalCases),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.pszName; });

// Every successful single-cell write has the unit read anew (the initial
// pass from its first entry), not every second one.
TEST_F(NBusEepromComTest, EverySingleCellWriteReadsTheUnitAnew)
{
    Settings.Setting.iNBusBlock = 0;
    SimSession sim(kSimPort, SimModel{"nbus version=0x35"});
    ASSERT_TRUE(StartAndInit(sim));
    const size_t cVersionRequests = TxLines(L"Tx: F4 03 51 0A ").size();
    for (int i = 1; i <= 2; i++) {
        EXPECT_TRUE(CallSlot("the cell write", sim, [] { return EepromWriteCellNBus(0x40, 0x12); }));
        EXPECT_TRUE(PumpMessagesUntil([&] { return TxLines(L"Tx: F4 03 51 0A ").size() >= cVersionRequests + i; },
                                      kBoundMs))
            << "write " << i;
    }
}

// The unit agreed to block mode, but the port refuses the block settings
// (Wine refuses RTS toggle on a pty: SetCommState fails with error 50): the
// job fails with a message instead of talking at a rate the port does not
// run, and the port is set back to the normal settings. The unit, switched
// already, no longer hears the poll: the identified unit's diagnosis asks
// to stop instead of polling on.
TEST_F(NBusEepromComTest, APortThatRefusesTheBlockSettingsFailsTheJobAndSetsThePortBack)
{
    Settings.Setting.iNBusBlock = 1;
    SimSession sim(kSimPort, SimModel{"nbus version=0x33"});
    ASSERT_TRUE(StartAndInit(sim));
    frame_.ClearStopRequests();
    NBus.run.ComSettingsBlock.bFlowMode = CFM_RTS_TOGGLE;
    EepromJob job = NewJob();
    for (DWORD a = 0x10; a < 0x14; a++) job.pCells[a].bFlags = CELL_READ;
    EXPECT_FALSE(CallSlot("the read job", sim, [&] { return EepromReadNBus(&job); })) << sim.LogText();
    EXPECT_EQ(Boxes(IDS_INVALID_RESPONSE), 1u);
    EXPECT_FALSE(job.pCells[0x10].bFlags & CELL_VALID);
    ReleaseEepromArrays(&job);
    EXPECT_EQ(TxLines(L"Tx: F4 04 34 20 ").size(), 1u);
    EXPECT_EQ(Rates(sim).back(), "2400") << "the port is back at the normal rate";
    EXPECT_TRUE(PumpMessagesUntil([&] { return frame_.StopRequests() > 0; }, kBoundMs));
}

// A block baud outside the dialog's rule (a hand-edited registry) runs the
// block mode at 9600.
TEST_F(NBusEepromComTest, ABlockBaudOutsideTheRuleRunsAt9600)
{
    Settings.Setting.iNBusBlock = 1;
    SimSession sim(kSimPort, SimModel{"nbus version=0x33"});
    ASSERT_TRUE(StartAndInit(sim));
    Settings.Setting.iNBusBlockBaud = 12345;
    EepromJob job = NewJob();
    for (DWORD a = 0x10; a < 0x14; a++) job.pCells[a].bFlags = CELL_READ;
    EXPECT_TRUE(CallSlot("the read job", sim, [&] { return EepromReadNBus(&job); })) << sim.LogText();
    EXPECT_EQ(job.pCells[0x12].bValue, Pattern(0x12));
    ReleaseEepromArrays(&job);
    EXPECT_EQ(TxLines(L"Tx: F4 04 34 20 ").size(), 1u);
}

// The layout the unit reported at the initial pass, in both lengths.
TEST_F(NBusEepromComTest, TheLayoutComesFrom38InBothLengths)
{
    for (const char* pszLayout : {"short", "long"}) {
        SCOPED_TRACE(pszLayout);
        SimSession sim(kSimPort, SimModel{std::string("nbus version=0x33 eeprom-layout=") + pszLayout});
        ASSERT_TRUE(StartAndInit(sim));
        EepromJob job = {kEepromJobCb, 0, 0, nullptr, 0, nullptr};
        ASSERT_TRUE(EepromGetInfoNBus(&job));
        EXPECT_EQ(job.wFirst, 0);
        EXPECT_EQ(job.wEnd, kCells);
        ASSERT_EQ(job.nAreas, 1);
        EXPECT_EQ(job.pAreas[0].wTo, kCells - 3);
        EXPECT_EQ(job.pAreas[0].wChecksumAddress, kCells - 2);
        ReleaseEepromArrays(&job);
        StopNBus();
    }
}

}  // namespace
