// N-Bus status and identification answers decoded into the module's
// parameter base: rows, availability, messages, and the short answers that
// must never show bytes of an earlier answer.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/msgbox.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "devices/nbus/nbus_answers.h"

namespace {

using Bytes = std::vector<BYTE>;
using Handler = int (*)(const BYTE*, DWORD);

// An answer's first byte is its request id with bit 7 set: 0x51 becomes 0xD1, 0x60 becomes 0xE0
// and 0x32 becomes 0xB2. The second byte repeats the page, so a page's own data begins at byte 2.
// Byte numbers in the case names count from 0 at the answer id.
const BYTE kAnsStatus = 0xD0;  // 0x50 | 0x80
const BYTE kAnsIdent = 0xD1;
const BYTE kAnsExtended = 0xE0;
const BYTE kAnsEeprom = 0xB2;
// Decoded values such as 12.345 come from scaled integers held as doubles, so they are compared
// within this margin and not for exact equality.
const double kTolerance = 1e-9;
// A count of wide characters, not of bytes; both GetParValue and LoadStringW are given it as the
// size of the buffer.
const DWORD kTextChars = 256;

// Selects the check RunCases makes after the handler returns. EXPECT_UNCHANGED asks for more than
// an equal value: the row must also still be offered. EXPECT_TEXT compares the text alone and says
// nothing about availability.
enum Expect { EXPECT_NUMBER, EXPECT_TEXT, EXPECT_HIDDEN, EXPECT_UNCHANGED };

const DWORD kMarker = 77;  // a value no case decodes

// The cases are brace lists, so the order of these fields is part of every table below. Capability
// lists may be short, because the rest is filled with zeros: {0, 0, 0x04} sets bit 2 of byte 2 and
// nothing else. dValue is read only for EXPECT_NUMBER and pszText only for EXPECT_TEXT; the other
// kinds carry 0 and nullptr there.
struct StatusCase {
    const char* name;
    BYTE bVersion;
    BYTE abCaps[kNBusCapabilityBytes];
    Bytes answer;
    DWORD dwRow;
    Expect expect;
    double dValue;
    const wchar_t* pszText;
};

// One parameter base for the whole fixture. Building it is cheap, but
// offering and validating its 389 rows is one locked store each, so a case
// puts back only the rows the earlier ones changed: those the base's
// notifications named, and every row whose flags no notification mask can
// meet.
class NBusAnswersTest : public ::testing::Test {
protected:
    // Runs once, before the first test. The notification function is registered last, so the
    // stores that offer and validate every row at the start are not recorded as changes a case
    // would have to undo.
    static void SetUpTestSuite()
    {
        hResInstance = GetModuleHandleW(nullptr);
        InitParBase();
        // The result is kept and not asserted here, so that SetUp can fail each test with it.
        fBaseBuilt_ = fCreateParBase(aNBusParDef, kNBusParCount) != FALSE;
        for (DWORD r = 0; r < kNBusParCount; r++) {
            SetParAvail(r, 1);
            SetParValid(r, 1);
        }
        RegisterParNotifyFunc(NoteChangedRow, kAllFlags, 0);
    }
    static void TearDownTestSuite()
    {
        // Unregistered before the base goes, so that taking the base down cannot call back into
        // the fixture.
        UnregisterParNotifyFunc(NoteChangedRow);
        DestroyParBase();
        ExitParBase();
    }
    void SetUp() override
    {
        // A fatal failure in SetUp makes the test framework skip the test body, so no handler runs
        // against a base that was not built.
        ASSERT_TRUE(fBaseBuilt_);
        StartCase();
    }

    // As at the start of a diagnosis: every row offered and valid, holding
    // the value a new base starts with; the module's state as after a start.
    static void StartCase()
    {
        hResInstance = GetModuleHandleW(nullptr);
        std::set<DWORD> rows;
        // The recorded rows are moved out first, because the resets below can raise notifications
        // of their own, and those must not grow the set being walked.
        rows.swap(ChangedRows());
        for (DWORD r = 0; r < kNBusParCount; r++)
            if (aNBusParDef[r].dwFlags == 0) rows.insert(r);
        for (DWORD r : rows) {
            SetParValue(r, PVK_TEXT, 0, nullptr);
            SetParAvail(r, 1);
            SetParValid(r, 1);
        }
        // Drops what the resets themselves recorded; otherwise the next case would put the same
        // rows back again without need.
        ChangedRows().clear();
        // The version byte holds the major number in its high nibble and the minor number in its
        // low one, so this is 3.3. Tests that set no version of their own depend on it.
        bNBusVersion = 0x33;
        memset(abNBusCapability, 0, sizeof(abNBusCapability));
        fNBusStateOff = fNBusStateInterlock = fNBusStateStarting = fNBusStateStab1 = FALSE;
        bNBusLastState = bNBusLastStateNumber = kNBusNoState;
        fNBusProbe = fNBusProbeMatch = fNBusProbeMismatch = fNBusNoReconnect = FALSE;
        fNBusPage6098 = fNBusPage6099 = fNBusPage60A0 = FALSE;
        fNBus48Supported = TRUE;
        fNBusDebugAttached = FALSE;
        fUsbAdapter = FALSE;
        // Some tests call StartCase several times, so messages of the case before must not be
        // counted for the next one.
        MsgBoxScriptClearLog();
    }

    // The length is always the vector's full size. An empty vector gives length 0 and possibly a
    // null pointer, so a handler has to check the length before it reads the id. Tests that need
    // bytes lying behind the stated length call the handler directly.
    static int Run(Handler pfn, const Bytes& answer) { return pfn(answer.data(), static_cast<DWORD>(answer.size())); }

    static double Num(DWORD dwRow)
    {
        // If the read stores nothing, this odd value is returned and the comparison fails, instead
        // of passing by chance against 0.
        double d = -12345.0;
        GetParValue(dwRow, PVK_DOUBLE, 0, &d);
        return d;
    }
    static std::wstring Text(DWORD dwRow)
    {
        wchar_t sz[kTextChars] = L"";
        GetParValue(dwRow, PVK_TEXT, kTextChars, sz);
        return sz;
    }
    // Expected texts are loaded from the same string table, so the tests compare by id and do not
    // repeat the wording.
    static std::wstring StringById(UINT id)
    {
        wchar_t sz[kTextChars] = L"";
        LoadStringW(hResInstance, id, sz, kTextChars);
        return sz;
    }
    // Each case on a fresh base with its version and capability bytes; the
    // row holds kMarker before the answer.
    void RunCases(Handler pfn, const std::vector<StatusCase>& cases)
    {
        for (const StatusCase& c : cases) {
            SCOPED_TRACE(c.name);
            StartCase();
            bNBusVersion = c.bVersion;
            memcpy(abNBusCapability, c.abCaps, sizeof(abNBusCapability));
            // Written after StartCase, which would wipe it. The marker separates a row that was
            // decoded as 0 from a row the handler never touched.
            SetParValue(c.dwRow, PVK_DWORD, 0, &kMarker);
            // Every case in these tables has to be accepted by its handler, even one that hides
            // its row; answers that end the exchange are tested separately.
            EXPECT_EQ(Run(pfn, c.answer), NRX_OK);
            switch (c.expect) {
            case EXPECT_NUMBER:
                EXPECT_TRUE(GetParAvail(c.dwRow));
                EXPECT_NEAR(Num(c.dwRow), c.dValue, kTolerance);
                break;
            case EXPECT_TEXT:
                EXPECT_EQ(Text(c.dwRow), c.pszText);
                break;
            case EXPECT_HIDDEN:
                EXPECT_FALSE(GetParAvail(c.dwRow));
                break;
            case EXPECT_UNCHANGED:
                EXPECT_TRUE(GetParAvail(c.dwRow));
                EXPECT_NEAR(Num(c.dwRow), kMarker, kTolerance);
                break;
            }
            // No case may raise a message, which is also what makes the 4.0 non-answer case quiet:
            // its row stays as it was and nothing is shown.
            EXPECT_TRUE(Boxes().empty());
            MsgBoxScriptClearLog();
        }
    }
    // Returns the text ids in the order they were logged, so comparing with a one-element list
    // proves both which message came and that it came once.
    std::vector<UINT> Boxes() const
    {
        std::vector<UINT> ids;
        for (const MsgBoxLogEntry& e : MsgBoxScriptLog()) ids.push_back(e.idText);
        return ids;
    }

    // As a member it is constructed before SetUp and lives for exactly one test.
    ScopedMsgBoxScript script_;

private:
    static const DWORD kAllFlags = 0xFFFFFFFF;
    // Held in a function so that the set is built on first use, and static because the
    // notification function has no fixture object to reach.
    static std::set<DWORD>& ChangedRows()
    {
        static std::set<DWORD> rows;
        return rows;
    }
    static void NoteChangedRow(UINT uKind, DWORD dwIndex, DWORD)
    {
        // Only value, availability and validity changes are undone by StartCase, so other kinds
        // are ignored. The range check matters because the recorded index is later used for stores
        // into the base.
        if ((uKind == WM_PB_CHANGE_NOTIFY || uKind == WM_PB_AVAIL_NOTIFY || uKind == WM_PB_VALID_NOTIFY) &&
            dwIndex < kNBusParCount)
            ChangedRows().insert(dwIndex);
    }
    static bool fBaseBuilt_;
};

bool NBusAnswersTest::fBaseBuilt_ = false;

// ---- Tables ---------------------------------------------------------------------

TEST_F(NBusAnswersTest, TablesHaveTheirSizeAndConsistentRows)
{
    // The sizes are pinned because the tests address rows by plain number; an inserted or removed
    // row would shift all those behind it.
    EXPECT_EQ(sizeof(aNBusParDef) / sizeof(aNBusParDef[0]), 389u);
    EXPECT_EQ(sizeof(aNBusOverview) / sizeof(aNBusOverview[0]), 93u);
    EXPECT_EQ(GetParBaseCount(), 389u);
    double d = 1.0;
    // The count is the first index past the end: with 389 rows the last valid one is 388, and a
    // store to 389 must be refused.
    EXPECT_FALSE(SetParValue(kNBusParCount, PVK_DOUBLE, 0, &d));

    // Each item must point to an existing row and have a rectangle with a positive width and
    // height.
    for (const OverviewItem& item : aNBusOverview) {
        EXPECT_LT(item.dwPar, kNBusParCount);
        EXPECT_LT(item.wLeft, item.wRight);
        EXPECT_LT(item.wTop, item.wBottom);
    }
    // Fault slot rows carry slot - 1 in bits 24-26.
    for (DWORD slot = 0; slot < 8; slot++)
        for (DWORD j = 0; j < 9; j++)
            EXPECT_EQ((aNBusParDef[81 + 9 * slot + j].dwFlags >> 24) & 7, slot) << 81 + 9 * slot + j;
    for (const IdentifierCfg& c : aNBusIdent_IdentifierCfg) {
        EXPECT_LT(c.wRow, kNBusParCount);
        EXPECT_TRUE(aNBusParDef[c.wRow].dwFlags & 0x40) << c.wRow;
    }
}

TEST_F(NBusAnswersTest, StateTablesEndWithTerminatorAndFindTheirCodes)
{
    struct Case {
        const char* name;
        const StateTextEntry* pTable;
        DWORD nRows;
    } cases[] = {
        {"states", aNBusStates, kNBusStatesRows},
        {"main", aNBusMainStates, kNBusMainStatesRows},
        {"old", aNBusStatesOld, kNBusStatesOldRows},
    };
    for (const Case& c : cases) {
        // The terminator lies at index nRows, so the row count does not include it. Inside the
        // table no text id may be 0, or a search that stops at the terminator would end early.
        EXPECT_EQ(c.pTable[c.nRows].idText, 0u) << c.name;
        for (DWORD i = 0; i < c.nRows; i++) {
            EXPECT_NE(c.pTable[i].idText, 0u) << c.name << " " << i;
            // Each code must lead back to its own index. This also rules out duplicates, since two
            // rows with one code cannot both be the result of the same lookup.
            EXPECT_EQ(FindStateEntry(c.pTable, c.pTable[i].bCode), static_cast<int>(i)) << c.name << " " << i;
        }
    }
    EXPECT_EQ(FindStateEntry(aNBusStates, 0x6B), -1);
}

// ---- Status pages -----------------------------------------------------------------

#define STATUS_PAGE_TEST(name, pfn, ...)                       \
    TEST_F(NBusAnswersTest, name)                              \
    {                                                          \
        RunCases(pfn, std::vector<StatusCase>{__VA_ARGS__});   \
    }

// The macro takes its cases as variable arguments because braces do not shield commas from the
// preprocessor. Worked values from the tables: 0x02 has bit 1 set, so row 10 becomes 1; 0x3039 is
// 12345 and reads as 12.345; temperature byte 20 minus 50 gives -30; energy byte 200 gives 100;
// 0xFF9C as a signed word is -100 and gives -10. Where a case expects no change, the data often
// has the bit set and only the version or capability withholds it.
STATUS_PAGE_TEST(Page50_02Inputs, OnRx_50_02,
    {"old: row 10 from bit 1", 0x25, {}, {kAnsStatus, 0x02, 0x02}, 10, EXPECT_NUMBER, 1, nullptr},
    {"3.2: row 15 byte 6 with CAP5 bit 5", 0x32, {0, 0, 0, 0, 0, 0x20}, {kAnsStatus, 0x02, 0, 0, 0, 0, 1},
     15, EXPECT_NUMBER, 1, nullptr},
    {"3.2: row 9 needs CAP0 bit 5", 0x32, {}, {kAnsStatus, 0x02, 0x10, 0, 0, 0, 1}, 9, EXPECT_UNCHANGED, 0,
     nullptr})

STATUS_PAGE_TEST(Page50_03Actuators, OnRx_50_03,
    {"below 4.0 bit 7 overwrites row 21", 0x33, {0, 0, 0x04}, {kAnsStatus, 0x03, 0x80}, 21, EXPECT_NUMBER, 1,
     nullptr},
    {"from 4.0 bit 7 goes to row 22", 0x40, {0, 0, 0x04}, {kAnsStatus, 0x03, 0x80}, 22, EXPECT_NUMBER, 1, nullptr},
    {"from 4.0 bit 2 leaves row 21", 0x40, {0, 0, 0x04}, {kAnsStatus, 0x03, 0x04}, 21, EXPECT_UNCHANGED, 0,
     nullptr},
    {"spark transmitter before glow plug", 0x33, {0, 0x08, 0x02}, {kAnsStatus, 0x03, 0x02}, 18,
     EXPECT_UNCHANGED, 0, nullptr},
    {"2.x: row 24 from byte 3", 0x21, {}, {kAnsStatus, 0x03, 0, 1}, 24, EXPECT_NUMBER, 1, nullptr})

STATUS_PAGE_TEST(Page50_04Configuration, OnRx_50_04,
    {"old: fuel pump 2 Hz", 0x25, {}, {kAnsStatus, 0x04, 0, 0, 3, 1, 0, 50, 0, 13}, 4, EXPECT_NUMBER, 2, nullptr},
    {"old: fuel pump 0 for byte 0", 0x25, {}, {kAnsStatus, 0x04, 0, 0, 3, 1, 0, 0, 0, 13}, 4, EXPECT_NUMBER, 0,
     nullptr},
    {"old: heating limit x 10", 0x25, {}, {kAnsStatus, 0x04, 0, 0, 3, 1, 0, 0, 0, 13}, 29, EXPECT_NUMBER, 30,
     nullptr},
    {"heating limit 25 is unlimited", 0x33, {}, {kAnsStatus, 0x04, 0x0B, 25, 2}, 29, EXPECT_NUMBER, 255, nullptr},
    {"shortening factor", 0x33, {}, {kAnsStatus, 0x04, 0x0B, 25, 2}, 30, EXPECT_TEXT, 0, L"1/2"},
    {"from 4.0 a non-answer is quiet", 0x40, {}, {0x7F, 0x50, 0x22}, 29, EXPECT_UNCHANGED, 0, nullptr})

STATUS_PAGE_TEST(Page50_05MeasuredValues, OnRx_50_05,
    {"3.0 short form: energy from byte 6", 0x30, {}, {kAnsStatus, 0x05, 70, 0x30, 0x39, 1, 200, 0x01, 0xF4}, 36,
     EXPECT_NUMBER, 100, nullptr},
    {"3.0 short form: flame detector bytes 7-8", 0x30, {0, 0x08},
     {kAnsStatus, 0x05, 70, 0x30, 0x39, 1, 200, 0x01, 0xF4}, 34, EXPECT_NUMBER, 0.5, nullptr},
    {"3.0 short form: no energy with CAP4 bit 4", 0x30, {0, 0, 0, 0, 0x10},
     {kAnsStatus, 0x05, 70, 0x30, 0x39, 1, 200, 0x01, 0xF4}, 36, EXPECT_UNCHANGED, 0, nullptr},
    {"long form: temperature minus 50", 0x33, {}, {kAnsStatus, 0x05, 20, 0x30, 0x39, 1, 200, 0, 0, 0}, 31,
     EXPECT_NUMBER, -30, nullptr},
    {"long form: supply voltage", 0x33, {}, {kAnsStatus, 0x05, 20, 0x30, 0x39, 1, 200, 0, 0, 0}, 32,
     EXPECT_NUMBER, 12.345, nullptr},
    {"energy 254 is not measured", 0x33, {}, {kAnsStatus, 0x05, 20, 0x30, 0x39, 1, 254, 0, 0, 0}, 36,
     EXPECT_HIDDEN, 0, nullptr},
    {"energy 255 is not measured", 0x33, {}, {kAnsStatus, 0x05, 20, 0x30, 0x39, 1, 255, 0, 0, 0}, 36,
     EXPECT_HIDDEN, 0, nullptr},
    {"long form: watts 0xFFFF unavailable", 0x33, {0, 0, 0, 0, 0x10},
     {kAnsStatus, 0x05, 20, 0x30, 0x39, 1, 0xFF, 0xFF, 0, 0}, 35, EXPECT_HIDDEN, 0, nullptr})

STATUS_PAGE_TEST(Page50_06Hours, OnRx_50_06,
    {"hours and minutes", 0x33, {}, {kAnsStatus, 0x06, 0x01, 0x2C, 5, 0xFF, 0xFF, 0xFF, 0, 7}, 39, EXPECT_TEXT, 0,
     L"300:05"},
    {"all ones make the row unavailable", 0x33, {}, {kAnsStatus, 0x06, 0x01, 0x2C, 5, 0xFF, 0xFF, 0xFF, 0, 7}, 40,
     EXPECT_HIDDEN, 0, nullptr},
    {"start count", 0x33, {}, {kAnsStatus, 0x06, 0x01, 0x2C, 5, 0xFF, 0xFF, 0xFF, 0x01, 0x07}, 41, EXPECT_NUMBER,
     263, nullptr})

STATUS_PAGE_TEST(Page50_0FActuatorValues, OnRx_50_0F,
    {"short form at 3.0 keeps row 6", 0x30, {0, 0x04, 0x20}, {kAnsStatus, 0x0F, 10, 20, 0x12}, 6,
     EXPECT_UNCHANGED, 0, nullptr},
    {"3.1 revolutions bytes 4-5", 0x31, {0, 0x04, 0x20}, {kAnsStatus, 0x0F, 10, 20, 0x12, 0x34, 0}, 6,
     EXPECT_NUMBER, 0x1234, nullptr},
    {"glow plug half percent", 0x31, {0, 0x08}, {kAnsStatus, 0x0F, 11, 20, 0x12, 0x34, 0}, 3, EXPECT_NUMBER, 5.5,
     nullptr})

STATUS_PAGE_TEST(Page60_99Extended, OnRx_60_99,
    {"L 22: row 163 signed", 0x33, {},
     {kAnsExtended, 0x99, 0, 10, 0, 20, 0, 30, 0, 40, 0, 50, 0xFF, 0x9C, 0, 70, 9, 8, 0, 1, 2}, 163, EXPECT_NUMBER,
     -10, nullptr},
    {"L 22: row 164 unavailable", 0x33, {},
     {kAnsExtended, 0x99, 0, 10, 0, 20, 0, 30, 0, 40, 0, 50, 0xFF, 0x9C, 0, 70, 9, 8, 0, 1, 2}, 164, EXPECT_HIDDEN,
     0, nullptr},
    {"L 22: row 180 unavailable", 0x33, {},
     {kAnsExtended, 0x99, 0, 10, 0, 20, 0, 30, 0, 40, 0, 50, 0xFF, 0x9C, 0, 70, 9, 8, 0, 1, 2}, 180, EXPECT_HIDDEN,
     0, nullptr},
    {"L 22: row 167 byte 17", 0x33, {},
     {kAnsExtended, 0x99, 0, 10, 0, 20, 0, 30, 0, 40, 0, 50, 0xFF, 0x9C, 0, 70, 9, 8, 0, 1, 2}, 167, EXPECT_NUMBER,
     8, nullptr})

STATUS_PAGE_TEST(Page32_03BusStatus, OnRx_32_03,
    {"value 3 is no status", 0x33, {}, {kAnsEeprom, 0x03, 0x07, 3}, 182, EXPECT_HIDDEN, 0, nullptr},
    {"value 5 is no status", 0x33, {}, {kAnsEeprom, 0x03, 0x07, 5}, 182, EXPECT_HIDDEN, 0, nullptr},
    {"value 4", 0x33, {}, {kAnsEeprom, 0x03, 0x07, 4}, 182, EXPECT_TEXT, 0, L"NBus present"})

TEST_F(NBusAnswersTest, StandardChecksEndTheExchange)
{
    // Each answer breaks one check. The 0x7F answer has the eight bytes page 50 07 accepts, so
    // only its id is wrong; the next has the right id but seven bytes. An empty answer counts as
    // no answer, not as a wrong length.
    struct Case {
        const char* name;
        Handler pfn;
        Bytes answer;
        UINT idBox;
    } cases[] = {
        {"50 07 not an answer", OnRx_50_07, {0x7F, 0x50, 0x07, 0, 0, 0, 0, 0}, 22019},
        {"50 07 wrong length", OnRx_50_07, {kAnsStatus, 0x07, 0x04, 0, 0, 0, 0}, 22003},
        {"50 06 wrong length", OnRx_50_06, {kAnsStatus, 0x06, 0, 0}, 22003},
        {"50 02 empty answer", OnRx_50_02, {}, 22019},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // StartCase runs only once for this test, so the log is cleared here for each case.
        MsgBoxScriptClearLog();
        EXPECT_EQ(Run(c.pfn, c.answer), NRX_LINK_ERROR);
        EXPECT_EQ(Boxes(), std::vector<UINT>{c.idBox});
    }
}

TEST_F(NBusAnswersTest, OperatingStateSetsFlagsTextAndLogsFromTheSecondAnswer)
{
    ProtocolLineRecorder protocol;
    // Row 62 takes byte 6, here 4. The state byte 0x25 is remembered as the last state, which the
    // second answer is then compared with.
    EXPECT_EQ(Run(OnRx_50_07, {kAnsStatus, 0x07, 0x25, 1, 0x01, 3, 4, 5}), NRX_OK);
    EXPECT_TRUE(fNBusStateStarting);
    EXPECT_TRUE(fNBusStateStab1);
    EXPECT_FALSE(fNBusStateOff);
    EXPECT_EQ(bNBusLastState, 0x25);
    EXPECT_EQ(bNBusLastStateNumber, 1);
    EXPECT_NEAR(Num(57), 1, kTolerance);
    EXPECT_NEAR(Num(62), 4, kTolerance);
    // Only growth after this point is checked, so the test does not fix how many lines the first
    // answer may write.
    size_t nAfterFirst = protocol.Lines().size();

    // Byte 5 is 0xFF here, which makes row 61 unavailable. The two zero bytes before it must clear
    // row 57 again, or the text in row 156 would still list a flag.
    EXPECT_EQ(Run(OnRx_50_07, {kAnsStatus, 0x07, 0x04, 0, 0, 0xFF, 4, 5}), NRX_OK);
    EXPECT_TRUE(fNBusStateOff);
    EXPECT_FALSE(GetParAvail(61));
    EXPECT_GT(protocol.Lines().size(), nAfterFirst);
    EXPECT_EQ(protocol.Lines().back().iColor, 4);
    // Row 156: no faults counted, no flag set.
    EXPECT_EQ(Text(156), StringById(10512));
}

TEST_F(NBusAnswersTest, DeviceStateTextListsFaultsAndValidFlags)
{
    DWORD dwFaults = 2, dwOne = 1;
    SetParValue(80, PVK_DWORD, 0, &dwFaults);
    SetParValue(57, PVK_DWORD, 0, &dwOne);
    SetParValue(60, PVK_DWORD, 0, &dwOne);
    SetParValue(59, PVK_DWORD, 0, &dwOne);
    // Row 59 holds 1 just like rows 57 and 60 but is marked invalid, so a flag must be both set
    // and valid to be named in the text.
    SetParValid(59, 0);
    UpdateDeviceStateText();
    EXPECT_EQ(Text(156), L"2 fault(s), STFL, RZFL");
}

// A short answer to a page without a fixed length must not show the bytes
// an earlier, longer answer left in the buffer.
TEST_F(NBusAnswersTest, ShortAnswersAreInvalidNeverStale)
{
    struct Case {
        const char* name;
        Handler pfn;
        Bytes full;
        // Number of bytes reported the second time, chosen so that data for dwRow is missing. For
        // 60 99 row 167 is byte 17, the first one outside a length of 17.
        DWORD cbShort;
        DWORD dwRow;
    } cases[] = {
        {"50 11", OnRx_50_11, {kAnsStatus, 0x11, 80, 60}, 3, 158},
        {"50 16", OnRx_50_16, {kAnsStatus, 0x16, 0, 1, 0, 2, 0, 3, 0, 4}, 9, 186},
        {"50 17", OnRx_50_17, {kAnsStatus, 0x17, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6}, 13, 192},
        {"50 18", OnRx_50_18, {kAnsStatus, 0x18, 0, 1, 0, 2, 0, 3, 0, 4}, 8, 196},
        {"50 19", OnRx_50_19, {kAnsStatus, 0x19, 0, 1, 0, 2, 3, 0, 4, 5}, 9, 201},
        {"60 99", OnRx_60_99, {kAnsExtended, 0x99, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 8, 9}, 17, 167},
        {"60 A0", OnRx_60_A0, {kAnsExtended, 0xA0, 0, 1, 0, 2}, 5, 178},
        {"32 03 07", OnRx_32_03, {kAnsEeprom, 0x03, 0x07, 4}, 3, 182},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartCase();
        abNBusCapability[5] = 0x40;  // 50 11 thresholds on
        ASSERT_EQ(Run(c.pfn, c.full), NRX_OK);
        // The full answer must leave the row visible, otherwise finding it hidden after the short
        // one would prove nothing.
        ASSERT_TRUE(GetParAvail(c.dwRow));
        MsgBoxScriptClearLog();
        // The same buffer is passed with a smaller length, so the missing bytes are still there to
        // be read by mistake. The exchange goes on with NRX_OK; only the row is hidden and one
        // length message shown.
        EXPECT_EQ(c.pfn(c.full.data(), c.cbShort), NRX_OK);
        EXPECT_FALSE(GetParAvail(c.dwRow));
        EXPECT_EQ(Boxes(), std::vector<UINT>{22003});
        MsgBoxScriptClearLog();
    }
}

TEST_F(NBusAnswersTest, InputsOfShortFormDoNotReadByteSix)
{
    bNBusVersion = 0x31;
    abNBusCapability[5] = 0x20;  // row 15 from byte 6
    BYTE abBuffer[] = {kAnsStatus, 0x02, 0, 0, 0, 0, 0x01};
    BYTE bBefore = 0;
    // Row 15 starts at 0 and byte 6 of the buffer is 1, so reading past the stated length would
    // show up as a 1.
    SetParValue(15, PVK_BYTE, 0, &bBefore);
    // L is one more than the number of bytes handed over: six bytes here give 7, and the 21 bytes
    // of the 60 99 cases give 22.
    EXPECT_EQ(OnRx_50_02(abBuffer, 6), NRX_OK);  // L = 7 below 3.2
    EXPECT_NEAR(Num(15), 0, kTolerance);
}

// ---- Identification -------------------------------------------------------------

TEST_F(NBusAnswersTest, VersionOutsideTheRangeIsRefusedWithoutPresets)
{
    for (BYTE v : {BYTE(0x09), BYTE(0x9A)}) {
        SCOPED_TRACE(v);
        StartCase();
        MsgBoxScriptClearLog();
        EXPECT_EQ(Run(OnRx_51_0A, {kAnsIdent, 0x0A, v}), NRX_LINK_ERROR);
        EXPECT_EQ(Boxes(), std::vector<UINT>{22004});
        EXPECT_TRUE(fNBusNoReconnect);
        // Rows 81 and 202 still being offered shows that the refusal came before the presets that
        // hide rows by version.
        EXPECT_TRUE(GetParAvail(81));
        EXPECT_TRUE(GetParAvail(202));
        MsgBoxScriptClearLog();

        // While probing, the same answer is an expected outcome: the result is still a link error,
        // but it is reported through the mismatch flag and not in a message.
        fNBusProbe = TRUE;
        EXPECT_EQ(Run(OnRx_51_0A, {kAnsIdent, 0x0A, v}), NRX_LINK_ERROR);
        EXPECT_TRUE(Boxes().empty());
        EXPECT_TRUE(fNBusProbeMismatch);
    }
}

TEST_F(NBusAnswersTest, VersionPresetsAvailabilityAndPages)
{
    // Filled beforehand so that the zero checked below proves the version answer clears old
    // capability bytes.
    abNBusCapability[3] = 0xFF;
    EXPECT_EQ(Run(OnRx_51_0A, {kAnsIdent, 0x0A, 0x2F}), NRX_OK);
    // The low nibble is a number from 0 to 15 and not a decimal digit, so 0x2F reads 2.15.
    EXPECT_EQ(Text(0), L"2.15");
    EXPECT_EQ(abNBusCapability[3], 0);
    // These are all the fault slot rows, eight slots of nine: the last is 81 + 9 * 7 + 8 = 152.
    for (DWORD r = 81; r <= 152; r++) EXPECT_FALSE(GetParAvail(r)) << r;
    EXPECT_NEAR(Num(154), 1, kTolerance);
    EXPECT_NEAR(Num(155), 254, kTolerance);
    for (DWORD r : {24u, 50u, 51u, 52u, 53u, 74u}) EXPECT_TRUE(GetParAvail(r)) << r;
    EXPECT_FALSE(fNBusPage6099);

    // Rows hidden by the 2.15 answer would otherwise stay hidden and make the checks for the next
    // version meaningless.
    StartCase();
    // Set beforehand, because a FALSE left by StartCase would not show whether version 3.0 turns
    // the page off.
    fNBusPage6098 = TRUE;
    EXPECT_EQ(Run(OnRx_51_0A, {kAnsIdent, 0x0A, 0x30}), NRX_OK);
    EXPECT_FALSE(fNBusPage6098);
    for (DWORD r = 159; r <= 170; r++) EXPECT_FALSE(GetParAvail(r)) << r;
    for (DWORD r = 177; r <= 180; r++) EXPECT_FALSE(GetParAvail(r)) << r;

    StartCase();
    // Version 3.1 is on the other side of the limit: all three extended pages are switched on and
    // row 159 stays offered.
    EXPECT_EQ(Run(OnRx_51_0A, {kAnsIdent, 0x0A, 0x31}), NRX_OK);
    EXPECT_TRUE(fNBusPage6098 && fNBusPage6099 && fNBusPage60A0);
    EXPECT_TRUE(GetParAvail(159));
    EXPECT_FALSE(GetParAvail(339));  // identifier rows only from 4.0
}

TEST_F(NBusAnswersTest, AdapterIsToldTheFallbackVersionWithout48)
{
    // Without 4.8 support only the major number falls back, so 0x42 becomes 0x32. Version 0x40 is
    // passed on as it is in either case.
    EXPECT_EQ(NBusAdapterVersionByte(0x42, FALSE), 0x32);
    EXPECT_EQ(NBusAdapterVersionByte(0x42, TRUE), 0x42);
    EXPECT_EQ(NBusAdapterVersionByte(0x40, FALSE), 0x40);
}

TEST_F(NBusAnswersTest, DeviceNameDecidesTheCO2Variant)
{
    // The name field is eight characters wide and filled with blanks, which must not appear in row
    // 1.
    const Bytes name = {kAnsIdent, 0x0B, 'K', 'V', '3', '9', '1', '6', ' ', ' '};
    bNBusVersion = 0x31;
    EXPECT_EQ(Run(OnRx_51_0B, name), NRX_OK);
    EXPECT_EQ(Text(1), L"KV3916");
    EXPECT_TRUE(fNBusCO2Variant);
    EXPECT_TRUE(fNBusProbeMatch);

    // The same name no longer means the CO2 variant from 3.2. The flag is still TRUE from the run
    // before, so this also checks that it is cleared.
    bNBusVersion = 0x32;
    EXPECT_EQ(Run(OnRx_51_0B, name), NRX_OK);
    EXPECT_FALSE(fNBusCO2Variant);

    // The answer has the accepted length, so the name itself is what ends the exchange, with a
    // message of its own.
    EXPECT_EQ(Run(OnRx_51_0B, {kAnsIdent, 0x0B, 'L', 'O', 'A', 'D', ' ', ' ', ' ', ' '}), NRX_LINK_ERROR);
    EXPECT_EQ(Boxes(), std::vector<UINT>{22002});
}

TEST_F(NBusAnswersTest, CapabilityAnswerLength)
{
    const Bytes tooLong = {kAnsIdent, 0x0C, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(Run(OnRx_51_0C, tooLong), NRX_LINK_ERROR);
    EXPECT_EQ(Boxes(), std::vector<UINT>{22003});

    // An answer without capability bytes is accepted and must reset the old ones to 0, not leave
    // 0xFF in force.
    abNBusCapability[0] = 0xFF;
    EXPECT_EQ(Run(OnRx_51_0C, {kAnsIdent, 0x0C}), NRX_OK);
    for (BYTE b : abNBusCapability) EXPECT_EQ(b, 0);
    EXPECT_EQ(Text(2), L"");
    EXPECT_FALSE(GetParAvail(8));

    // A partial answer is accepted too. The text shows just the bytes received, two hex digits
    // each, while the array takes them in order from index 0.
    EXPECT_EQ(Run(OnRx_51_0C, {kAnsIdent, 0x0C, 0x10, 0xAB}), NRX_OK);
    EXPECT_EQ(Text(2), L"10AB");
    EXPECT_EQ(abNBusCapability[1], 0xAB);
}

TEST_F(NBusAnswersTest, IdentifierListItems)
{
    bNBusVersion = 0x41;
    // An item is an identifier followed by its value bytes, with no length in between. Identifier
    // 0x0B takes five bytes, which become ten hex digits in row 349; receiving it also hides rows
    // 73 and 181.
    EXPECT_EQ(Run(OnRx_51_30, {kAnsIdent, 0x30, 0x0B, 0x12, 0x34, 0x56, 0x78, 0x9A}), NRX_OK);
    EXPECT_EQ(Text(349), L"123456789A");
    EXPECT_FALSE(GetParAvail(73));
    EXPECT_FALSE(GetParAvail(181));

    // Hidden before the answer arrives, row 359 must stay hidden: a received value does not offer
    // a row again.
    SetParAvail(359, 0);
    // Two items in one answer: 0x15 takes 70 and 40, and 0x0D takes 0x42. If the first item's
    // length were wrong, the second would be read from the wrong place.
    EXPECT_EQ(Run(OnRx_51_30, {kAnsIdent, 0x30, 0x15, 70, 40, 0x0D, 0x42}), NRX_OK);
    EXPECT_FALSE(GetParAvail(359));
    EXPECT_TRUE(GetParAvail(360));
    EXPECT_TRUE(GetParAvail(157));
    EXPECT_TRUE(GetParAvail(158));
    // The second value byte has an offset of 50, so 40 gives -10.
    EXPECT_NEAR(Num(360), -10, kTolerance);
    // Item 0x0D replaces the version in use, so handlers called afterwards decode by 4.2 and not
    // by the 4.1 set above.
    EXPECT_EQ(bNBusVersion, 0x42);
    EXPECT_EQ(Text(351), L"4.2");
    EXPECT_FALSE(GetParAvail(0));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(NBusAnswersTest, IdentifierListStopsAtUnknownOrCutItems)
{
    ProtocolLineRecorder protocol;
    // Hidden beforehand, and still hidden after both answers, so neither may reach the point of
    // offering it.
    SetParAvail(349, 0);
    // The size of an unknown item cannot be known, so the walk ends at 0x7E and the good 0x0B item
    // behind it is not decoded. This is only noted in the protocol; the message list at the end of
    // the test holds nothing from it.
    EXPECT_EQ(Run(OnRx_51_30, {kAnsIdent, 0x30, 0x7E, 0x0B, 1, 2, 3, 4, 5}), NRX_OK_NOTED);
    EXPECT_FALSE(GetParAvail(349));
    std::vector<ProtocolLineRecorder::Line> lines = protocol.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().iColor, 3);
    EXPECT_NE(lines.back().text.find(StringById(22019)), std::wstring::npos);

    // The 0x0B item needs five value bytes; an answer of three must not
    // take the other two from the buffer.
    BYTE abBuffer[] = {kAnsIdent, 0x30, 0x0B, 1, 2, 3, 4, 5};
    EXPECT_EQ(OnRx_51_30(abBuffer, 6), NRX_LINK_ERROR);
    EXPECT_FALSE(GetParAvail(349));
    EXPECT_EQ(Boxes(), std::vector<UINT>{22003});
}

// A row's valid word goes to the dependent rows of its record, up to the
// first kIdNoRow; a row without a record has no dependants. The record in
// front of the table handed over is not part of it: a failed lookup used as
// record -1 would land there.
TEST_F(NBusAnswersTest, ValidWordReachesTheDependantsOfItsOwnRecordOnly)
{
    const WORD NO = kIdNoRow;
    const WORD kTrapRow = 11;
    // Each record gives an identifier, its row and up to four dependent rows. The first and last
    // records are bait: a lookup that runs outside the table would find them and invalidate rows
    // that must stay valid.
    const IdentifierCfg aCfg[] = {
        {0x7F, 1, 10, 0, 0, {kTrapRow, NO, NO, NO}},  // in front of the table
        {0x01, 1, 20, 0, 0, {21, NO, 22, NO}},        // row 22 lies behind the end marker
        {0x02, 1, 30, 0, 0, {31, 32, 33, 34}},        // all four places used
        {0x00, 0, 0, 0, 0, {NO, NO, NO, NO}},         // identifier 0 ends the table
        {0x03, 1, 40, 0, 0, {41, NO, NO, NO}},        // behind the end
    };
    // The table handed over begins at the second record, so index -1 is real memory holding the
    // trap row, and a wrong access there shows as a failed check.
    const IdentifierCfg* pTable = aCfg + 1;
    // Five records less the one in front give 4, which still covers the end record and the one
    // behind it. The search must therefore stop at identifier 0 and not rely on the count alone.
    const DWORD nCount = sizeof(aCfg) / sizeof(aCfg[0]) - 1;
    struct Case {
        const char* name;
        DWORD dwRow;
        BOOL fResult;
        std::vector<DWORD> follow;   // rows that take the row's valid word 0
        std::vector<DWORD> keep;     // rows that stay valid
    };
    const Case cases[] = {
        {"dependants up to the first end marker", 20, TRUE, {21}, {22, kTrapRow}},
        {"all four dependants", 30, TRUE, {31, 32, 33, 34}, {kTrapRow}},
        {"a row without a record", 50, FALSE, {}, {kTrapRow, 21, 31}},
        {"the row of the record in front", 10, FALSE, {}, {kTrapRow}},
        {"a record behind the end", 40, FALSE, {}, {41, kTrapRow}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows 10 to 50 cover every row named in the records, so nothing invalidated by the case
        // before is left over.
        for (DWORD r = 10; r <= 50; r++) SetParValid(r, 1);
        SetParValid(c.dwRow, 0);
        EXPECT_EQ(c.fResult, CopyIdValidToDependants(pTable, nCount, c.dwRow));
        for (DWORD r : c.follow) EXPECT_EQ(0, GetParValid(r)) << r;
        for (DWORD r : c.keep) EXPECT_EQ(1, GetParValid(r)) << r;
    }
    // The first call must find no record and the second returns an index into the table, which is
    // neither an identifier nor a row number.
    EXPECT_EQ(-1, FindIdCfgByPar(aNBusIdent_IdentifierCfg, kNBusIdentCfgCount, 202)) << "a status row";
    EXPECT_EQ(10, FindIdCfgByPar(aNBusIdent_IdentifierCfg, kNBusIdentCfgCount, 349));
}

TEST_F(NBusAnswersTest, SupportedIdentifiersHideTheOthers)
{
    // The identifiers begin at byte 2. Row 340 is hidden because its identifier is not listed,
    // while the one entry 0x15 keeps both rows 359 and 360.
    const Bytes list = {kAnsIdent, 0x31, 0x01, 0x0D, 0x15};
    EXPECT_TRUE(fIdInAnswerList(list.data(), static_cast<DWORD>(list.size()), 0x0D));
    EXPECT_FALSE(fIdInAnswerList(list.data(), static_cast<DWORD>(list.size()), 0x02));
    EXPECT_EQ(Run(OnRx_51_31, list), NRX_OK);
    EXPECT_TRUE(GetParAvail(339));
    EXPECT_FALSE(GetParAvail(340));
    EXPECT_TRUE(GetParAvail(359));
    EXPECT_TRUE(GetParAvail(360));
    // The stored copy keeps the answer's two leading bytes, so its size is 5 and the second
    // identifier, 0x0D, lies at index 3.
    EXPECT_EQ(cbNBusIdentIds, list.size());
    EXPECT_EQ(abNBusIdentIds[3], 0x0D);
}

TEST_F(NBusAnswersTest, OldIdentificationPages)
{
    bNBusVersion = 0x33;
    EXPECT_EQ(Run(OnRx_51_02, {kAnsIdent, 0x02, 0x01, 0x02, 1, 0x24, 0x05, 0x1, 0x07, 2, 0x23, 0x06, 0x2, 0x08}),
              NRX_OK);
    EXPECT_EQ(Text(67), L"01/02");
    EXPECT_NE(Text(68).find(L"/24/05 1.07"), std::wstring::npos);
    EXPECT_EQ(Run(OnRx_51_04, {kAnsIdent, 0x04, 0x12, 0x05, 0x99}), NRX_OK);
    EXPECT_EQ(Text(70), L"12.05.99");
    // Or-ing 0x02 into 0xD1 gives 0xD3, the answer id for request 0x53. Word 0x2EE0 is 12000 and
    // reads 12.0, word 0x3A98 is 15000 and reads 15.0; bytes 8 and 15 are taken unscaled.
    EXPECT_EQ(Run(OnRx_53_02, {kAnsIdent | 0x02, 0x02, 0x2E, 0xE0, 0, 0, 0, 0, 9, 0x3A, 0x98, 0, 0, 0, 0, 7}),
              NRX_OK);
    EXPECT_NEAR(Num(76), 12.0, kTolerance);
    EXPECT_NEAR(Num(77), 15.0, kTolerance);
    EXPECT_NEAR(Num(78), 9, kTolerance);
    EXPECT_NEAR(Num(79), 7, kTolerance);

    // A wrong length shows 22003 once: the second time the row is gone.
    EXPECT_EQ(Run(OnRx_51_05, {kAnsIdent, 0x05, 1}), NRX_OK);
    EXPECT_EQ(Run(OnRx_51_05, {kAnsIdent, 0x05, 1}), NRX_OK);
    EXPECT_FALSE(GetParAvail(71));
    EXPECT_EQ(Boxes(), std::vector<UINT>{22003});
}

}  // namespace
