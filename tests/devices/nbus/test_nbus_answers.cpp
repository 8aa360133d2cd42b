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
#include "tests/support/test_text.h"

namespace {

using Bytes = std::vector<BYTE>;
using Handler = int (*)(const BYTE*, DWORD);

const BYTE kAnsStatus = 0xD0;  // 0x50 | 0x80
// Bit 7 marks an answer, so requests 0x51, 0x60 and 0x32 come back as 0xD1, 0xE0 and 0xB2. Page 53
// 02 has no constant of its own: its cases write kAnsIdent | 0x02, which is 0xD3, or 0x53 with bit
// 7 set.
const BYTE kAnsIdent = 0xD1;
const BYTE kAnsExtended = 0xE0;
const BYTE kAnsEeprom = 0xB2;
const double kTolerance = 1e-9;
// Text() uses this both as the size of its buffer and as the character count it hands to
// GetParValue. The two must stay equal, or a long text could run past the buffer.
const DWORD kTextChars = 256;

// How RunCases judges the row after the answer. A number must match and the row must be available;
// a text is compared without looking at availability; a hidden row is checked for availability
// alone, so its value may still be the marker; an unchanged row must be available and still hold
// kMarker.
enum Expect { EXPECT_NUMBER, EXPECT_TEXT, EXPECT_HIDDEN, EXPECT_UNCHANGED };

// EXPECT_UNCHANGED rests on this number. A new case that decodes to 77 could not be told from a
// row the handler left alone, so either the case or the marker has to differ.
const DWORD kMarker = 77;  // a value no case decodes

// One answer and what it must do to one row. The cases are brace lists, so capability bytes that
// are left out become 0: {0, 0x08} sets bit 3 of capability byte 1 and clears the rest. Checking a
// second row of the same answer takes a second case with the same bytes.
struct StatusCase {
    const char* name;
    // Major version in the high four bits, minor in the low four: 0x25 is 2.5 and 0x40 is 4.0.
    // Handlers choose the layout of an answer by this value, so the same bytes can be good at one
    // version and wrong at another.
    BYTE bVersion;
    BYTE abCaps[kNBusCapabilityBytes];
    // Starts at the answer command. Index 0 is the command, index 1 the page, and the data begins
    // at index 2; the byte numbers in the case names count the same way.
    Bytes answer;
    DWORD dwRow;
    Expect expect;
    // Read for EXPECT_NUMBER alone; the other kinds pass 0 here. In the same way pszText matters
    // for EXPECT_TEXT alone and is nullptr elsewhere, so a text case must supply one.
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
    // Runs once before the first test of the suite, so the tests share one base. Isolation between
    // them therefore comes from StartCase, not from a new base.
    static void SetUpTestSuite()
    {
        InitParBase();
        fBaseBuilt_ = fCreateParBase(aNBusParDef, kNBusParCount) != FALSE;
        // StartCase resets little more than the rows reported as changed, and takes it for granted
        // that the others are already offered and valid. This loop sets up that starting point for
        // the whole table.
        for (DWORD r = 0; r < kNBusParCount; r++) {
            SetParAvail(r, 1);
            SetParValid(r, 1);
        }
        // Registered after the loop above, so that offering and validating the whole table does
        // not land in the set of changed rows. Had it come first, the first StartCase would have
        // had to put back nearly the whole table again.
        RegisterParNotifyFunc(NoteChangedRow, kAllFlags, 0);
    }
    // Undoes SetUpTestSuite in reverse order: the callback goes first, then the base, then the
    // module below it.
    static void TearDownTestSuite()
    {
        UnregisterParNotifyFunc(NoteChangedRow);
        DestroyParBase();
        ExitParBase();
    }
    void SetUp() override
    {
        // A failed assertion in SetUp makes googletest skip the test body. If the base could not
        // be built, each test then reports just that, and neither StartCase nor a handler touches
        // the missing base.
        ASSERT_TRUE(fBaseBuilt_);
        StartCase();
    }

    // As at the start of a diagnosis: every row offered and valid, holding
    // the value a new base starts with; the module's state as after a start.
    static void StartCase()
    {
        std::set<DWORD> rows;
        // Takes the changed rows out and leaves the shared set empty. The stores below call
        // NoteChangedRow again, which inserts into the shared set; looping over that set directly
        // would mean changing it while walking through it.
        rows.swap(ChangedRows());
        for (DWORD r = 0; r < kNBusParCount; r++)
            if (aNBusParDef[r].dwFlags == 0) rows.insert(r);
        for (DWORD r : rows) {
            SetParValue(r, PVK_TEXT, 0, nullptr);
            SetParAvail(r, 1);
            SetParValid(r, 1);
        }
        // Drops the rows that the reset itself has just reported. Without this the set would carry
        // them into the next case and each reset would repeat the one before.
        ChangedRows().clear();
        // Assigning a fresh NBusRunState clears in one step what the handlers remember between
        // answers, such as the capability bytes, the last state and the probe results. The flags
        // and the version set below lie outside that structure and need their own reset.
        NBus.run = NBusRunState();
        NBus.fProbe = FALSE;
        NBus.fDebugAttached = FALSE;
        // Tests that set no version of their own run as 3.3. A case with another version has to
        // set it after StartCase, since this line would overwrite it.
        bNBusVersion = 0x33;
        fNBusStateOff = fNBusStateInterlock = fNBusStateStarting = fNBusStateStab1 = FALSE;
        fUsbAdapter = FALSE;
        MsgBoxScriptClearLog();
    }

    // Hands the handler exactly the bytes of the answer, with nothing meaningful behind them.
    // Tests about reading too far therefore call the handler directly, with a larger buffer and a
    // smaller length. An empty answer arrives with length 0 and a pointer that may be null.
    static int Run(Handler pfn, const Bytes& answer) { return pfn(answer.data(), static_cast<DWORD>(answer.size())); }

    static double Num(DWORD dwRow)
    {
        // A value no test expects. If GetParValue leaves the variable alone, the comparison fails
        // instead of passing by chance on a 0.
        double d = -12345.0;
        GetParValue(dwRow, PVK_DOUBLE, 0, &d);
        return d;
    }
    static std::wstring Text(DWORD dwRow)
    {
        // Starts empty, so a read that writes nothing looks the same as a row with an empty text.
        // Where that difference matters, check the availability too.
        wchar_t sz[kTextChars] = L"";
        GetParValue(dwRow, PVK_TEXT, kTextChars, sz);
        return sz;
    }
    // Each case on a fresh base with its version and capability bytes; the
    // row holds kMarker before the answer.
    void RunCases(Handler pfn, const std::vector<StatusCase>& cases)
    {
        for (const StatusCase& c : cases) {
            SCOPED_TRACE(c.name);
            // SetUp runs once for a whole TEST_F, but a table holds many cases. Resetting here
            // keeps a row hidden by one case, or a flag it set, from deciding the next one. The
            // case's version and capability bytes must follow, because the reset puts both back to
            // their defaults.
            StartCase();
            bNBusVersion = c.bVersion;
            memcpy(NBus.run.abNBusCapability, c.abCaps, sizeof(NBus.run.abNBusCapability));
            SetParValue(c.dwRow, PVK_DWORD, 0, &kMarker);
            // Every case in these tables must end with NRX_OK, even the 4.0 case whose first byte
            // is 0x7F. Answers that end the exchange belong in StandardChecksEndTheExchange or in
            // the short-answer table.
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
            // The answers in these tables must also raise no message box. An unavailable value
            // such as energy 254 hides its row silently.
            EXPECT_TRUE(Boxes().empty());
            MsgBoxScriptClearLog();
        }
    }
    // What a row shows: whether it is available, and its value as text.
    struct RowShown {
        // Kept apart from the text because a row can be hidden and still hold a value. Shown()
        // reads the text whether or not the row is available.
        bool fAvail;
        std::wstring text;
    };
    // Takes a snapshot in the order of the rows given, so entry i belongs to rows[i]. The
    // short-answer test relies on this when it compares three snapshots index by index.
    static std::vector<RowShown> Shown(const std::vector<DWORD>& rows)
    {
        std::vector<RowShown> shown;
        for (DWORD r : rows) shown.push_back(RowShown{GetParAvail(r) != 0, Text(r)});
        return shown;
    }
    // Looks for the text anywhere in a line, because a protocol line may carry more than the
    // message. The colour must match too, so the same words in a line of another colour do not
    // count.
    static bool HasErrorLine(const ProtocolLineRecorder& protocol, const std::wstring& text)
    {
        for (const ProtocolLineRecorder::Line& line : protocol.Lines())
            if (line.iColor == PLC_ERROR && line.text.find(text) != std::wstring::npos) return true;
        return false;
    }
    // The text identifiers of the logged boxes, in log order. Comparing the result with a vector
    // of one element checks two things at once: which message came up, and that no second box
    // followed it.
    std::vector<UINT> Boxes() const
    {
        std::vector<UINT> ids;
        for (const MsgBoxLogEntry& e : MsgBoxScriptLog()) ids.push_back(e.idText);
        return ids;
    }

    // googletest makes a new fixture object for each test, so this is built before SetUp and
    // destroyed after the test body. The parameter base, by contrast, lives on in the static
    // members and functions.
    ScopedMsgBoxScript script_;

private:
    // A mask with every bit set meets a row as soon as one of its flags is set. A row with flags 0
    // still gives 0, which is why StartCase adds those rows by hand.
    static const DWORD kAllFlags = 0xFFFFFFFF;
    static std::set<DWORD>& ChangedRows()
    {
        static std::set<DWORD> rows;
        return rows;
    }
    // Static, so that it can be registered as a plain function. Value, availability and valid
    // changes all count, because StartCase restores all three; other notifications and indexes
    // beyond the table are ignored. The set keeps a row once, however often it is reported.
    static void NoteChangedRow(UINT uKind, DWORD dwIndex, DWORD)
    {
        if ((uKind == WM_PB_CHANGE_NOTIFY || uKind == WM_PB_AVAIL_NOTIFY || uKind == WM_PB_VALID_NOTIFY) &&
            dwIndex < kNBusParCount)
            ChangedRows().insert(dwIndex);
    }
    // Carries the result of the static suite setup to the SetUp of each test. It starts as false,
    // so a build that fails stays visible.
    static bool fBaseBuilt_;
};

bool NBusAnswersTest::fBaseBuilt_ = false;

// ---- Tables ---------------------------------------------------------------------

TEST_F(NBusAnswersTest, TablesHaveTheirSizeAndConsistentRows)
{
    // Written as a plain number on purpose of the check: compared with kNBusParCount, the test
    // would follow a change of the table instead of noticing it. Adding or removing a row means
    // changing this number and the row numbers used throughout the tests below.
    EXPECT_EQ(sizeof(aNBusParDef) / sizeof(aNBusParDef[0]), 389u);
    EXPECT_EQ(sizeof(aNBusOverview) / sizeof(aNBusOverview[0]), 93u);
    EXPECT_EQ(GetParBaseCount(), 389u);
    double d = 1.0;
    // Indexes run from 0, so kNBusParCount is the first one past the table. The store must be
    // refused, not written behind the last row.
    EXPECT_FALSE(SetParValue(kNBusParCount, PVK_DOUBLE, 0, &d));

    // An overview item must point at an existing row and span a rectangle with some width and
    // height; equal edges fail as well as swapped ones.
    for (const OverviewItem& item : aNBusOverview) {
        EXPECT_LT(item.dwPar, kNBusParCount);
        EXPECT_LT(item.wLeft, item.wRight);
        EXPECT_LT(item.wTop, item.wBottom);
    }
    // Fault slot rows carry slot - 1 in bits 24-26.
    for (DWORD slot = 0; slot < 8; slot++)
        for (DWORD j = 0; j < 9; j++)
            EXPECT_EQ((aNBusParDef[81 + 9 * slot + j].dwFlags >> 24) & 7, slot) << 81 + 9 * slot + j;
    // An identifier record leads to its row by number alone. The row must exist and carry flag
    // 0x40, and a failure prints the row number.
    for (const IdentifierCfg& c : aNBusIdent_IdentifierCfg) {
        EXPECT_LT(c.wRow, kNBusParCount);
        EXPECT_TRUE(aNBusParDef[c.wRow].dwFlags & 0x40) << c.wRow;
    }
}

TEST_F(NBusAnswersTest, StateTablesEndWithTerminatorAndFindTheirCodes)
{
    // nRows counts the entries in front of the terminator, so pTable[nRows] is still inside the
    // array and must have text identifier 0.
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
        EXPECT_EQ(c.pTable[c.nRows].idText, 0u) << c.name;
        for (DWORD i = 0; i < c.nRows; i++) {
            EXPECT_NE(c.pTable[i].idText, 0u) << c.name << " " << i;
            // Looking up the code of entry i must give i back. This also proves the codes unique
            // within a table: of two entries with the same code, the lookup could return just one
            // index, and the other entry would fail.
            EXPECT_EQ(FindStateEntry(c.pTable, c.pTable[i].bCode), static_cast<int>(i)) << c.name << " " << i;
        }
    }
    // A code without an entry gives -1, which a caller has to test before using the result as an
    // index.
    EXPECT_EQ(FindStateEntry(aNBusStates, 0x6B), -1);
}

// ---- Status pages -----------------------------------------------------------------

#define STATUS_PAGE_TEST(name, pfn, ...)                       \
    TEST_F(NBusAnswersTest, name)                              \
    {                                                          \
        RunCases(pfn, std::vector<StatusCase>{__VA_ARGS__});   \
    }

// Byte numbers count from the command byte as 0. In the second case the 1 at the end is byte 6,
// and row 15 takes it because capability byte 5 has bit 5 set. In the third, byte 2 is 0x10 but
// capability byte 0 is 0, so row 9 keeps the marker. The macro takes its cases as variable
// arguments, because the preprocessor splits brace lists at their commas.
STATUS_PAGE_TEST(Page50_02Inputs, OnRx_50_02,
    {"old: row 10 from bit 1", 0x25, {}, {kAnsStatus, 0x02, 0x02}, 10, EXPECT_NUMBER, 1, nullptr},
    {"3.2: row 15 byte 6 with CAP5 bit 5", 0x32, {0, 0, 0, 0, 0, 0x20}, {kAnsStatus, 0x02, 0, 0, 0, 0, 1},
     15, EXPECT_NUMBER, 1, nullptr},
    {"3.2: row 9 needs CAP0 bit 5", 0x32, {}, {kAnsStatus, 0x02, 0x10, 0, 0, 0, 1}, 9, EXPECT_UNCHANGED, 0,
     nullptr})

STATUS_PAGE_TEST(Page50_03Actuators, OnRx_50_03,
    // Where bit 2 is the solenoid valve, bit 7 must not overwrite it.
    {"below 4.0 bit 7 leaves row 21 to bit 2", 0x33, {0, 0, 0x04}, {kAnsStatus, 0x03, 0x80}, 21, EXPECT_NUMBER, 0,
     nullptr},
    {"below 4.0 bit 2 is the valve", 0x33, {0, 0, 0x04}, {kAnsStatus, 0x03, 0x04}, 21, EXPECT_NUMBER, 1, nullptr},
    {"below 4.0 bit 7 is the valve beside the fuel pump", 0x33, {0, 0x10}, {kAnsStatus, 0x03, 0x80}, 21,
     EXPECT_NUMBER, 1, nullptr},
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
    // Each answer breaks one rule. The first has the right eight bytes for 50 07 at 3.3 but starts
    // with 0x7F, so the command byte alone condemns it; the second starts correctly and is one
    // byte short. An empty answer counts as no answer (22019), not as a wrong length (22003).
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
        // The cases share one log and no StartCase runs between them. Without this, the box of the
        // case before would still be in the list and the comparison with a single identifier would
        // fail.
        MsgBoxScriptClearLog();
        EXPECT_EQ(Run(c.pfn, c.answer), NRX_LINK_ERROR);
        EXPECT_EQ(Boxes(), std::vector<UINT>{c.idBox});
    }
}

TEST_F(NBusAnswersTest, OperatingStateSetsFlagsTextAndLogsFromTheSecondAnswer)
{
    ProtocolLineRecorder protocol;
    // Byte 2 is the state and byte 3 the state number, and both are kept in the run state. Byte 6
    // goes to row 62, here 4. State 0x25 sets two of the state flags at once, so they do not
    // exclude each other.
    EXPECT_EQ(Run(OnRx_50_07, {kAnsStatus, 0x07, 0x25, 1, 0x01, 3, 4, 5}), NRX_OK);
    EXPECT_TRUE(fNBusStateStarting);
    EXPECT_TRUE(fNBusStateStab1);
    EXPECT_FALSE(fNBusStateOff);
    EXPECT_EQ(NBus.run.bLastState, 0x25);
    EXPECT_EQ(NBus.run.bLastStateNumber, 1);
    EXPECT_NEAR(Num(57), 1, kTolerance);
    EXPECT_NEAR(Num(62), 4, kTolerance);
    // Only a baseline: the test does not say how many lines the first answer writes. What counts
    // is that the second one, which moves from state 0x25 to 0x04, adds at least one.
    size_t nAfterFirst = protocol.Lines().size();

    // Byte 5 changes from 3 to 0xFF, which means no value, so row 61 must disappear although the
    // rest of the answer is good.
    EXPECT_EQ(Run(OnRx_50_07, {kAnsStatus, 0x07, 0x04, 0, 0, 0xFF, 4, 5}), NRX_OK);
    EXPECT_TRUE(fNBusStateOff);
    EXPECT_FALSE(GetParAvail(61));
    EXPECT_GT(protocol.Lines().size(), nAfterFirst);
    EXPECT_EQ(protocol.Lines().back().iColor, 4);
    // Row 156: no faults counted, no flag set.
    EXPECT_EQ(Text(156), ResourceText(10512));
}

TEST_F(NBusAnswersTest, DeviceStateTextListsFaultsAndValidFlags)
{
    // The text is built from rows, not from an answer, so the test fills the rows itself and calls
    // UpdateDeviceStateText directly. Row 80 supplies the number of faults.
    DWORD dwFaults = 2, dwOne = 1;
    SetParValue(80, PVK_DWORD, 0, &dwFaults);
    SetParValue(57, PVK_DWORD, 0, &dwOne);
    SetParValue(60, PVK_DWORD, 0, &dwOne);
    SetParValue(59, PVK_DWORD, 0, &dwOne);
    // Row 59 holds 1 just like rows 57 and 60, but its valid word is 0. Its flag must therefore be
    // missing from the text, which shows that the value alone is not enough.
    SetParValid(59, 0);
    UpdateDeviceStateText();
    EXPECT_EQ(Text(156), L"2 fault(s), STFL, RZFL");
}

// ---- Answers one byte short ---------------------------------------------------

// An answer from its command byte: answer command, page, data bytes.
Bytes Answer(BYTE bCommand, BYTE bPage, std::initializer_list<int> data)
{
    Bytes b = {bCommand, bPage};
    // The list holds int so that numbers and character literals can be mixed without casts at the
    // call. The cast keeps the low eight bits, so a value above 255 would be cut without notice.
    for (int x : data) b.push_back(static_cast<BYTE>(x));
    return b;
}

// 50 0A: eight hours-and-minutes triples, all told apart by iBase.
Bytes OperatingHours(int iBase)
{
    // Each triple is the hours as high and low byte, then the minutes. With iBase 100, the triple
    // for i = 3 is 0, 103, 3. The whole answer has 2 + 8 * 3 = 26 bytes. As the high byte stays 0,
    // iBase + 7 must not exceed 255.
    Bytes b = {kAnsStatus, 0x0A};
    for (int i = 0; i < 8; i++) {
        b.push_back(0);
        b.push_back(static_cast<BYTE>(iBase + i));
        b.push_back(static_cast<BYTE>(i));
    }
    return b;
}

// 60 99 with cb bytes from the command byte on.
Bytes Extended99(DWORD cb)
{
    // From index 2 on, each byte holds its own index, so a decoded value tells where it was read:
    // bytes 12 and 13 give 0x0C0D. The count cb includes the command and page bytes.
    Bytes b = {kAnsExtended, 0x99};
    for (DWORD i = 2; i < cb; i++) b.push_back(static_cast<BYTE>(i));
    return b;
}

// A 51 30 item whose value is a text field of cbField bytes.
Bytes TextItem(BYTE bId, const char* pszText, DWORD cbField)
{
    // A text shorter than the field is filled up with zeros and a longer one is cut at cbField.
    // The item carries no length of its own; the handler has to know the field size from the
    // identifier.
    Bytes b = {kAnsIdent, 0x30, bId};
    const size_t cchText = strlen(pszText);
    for (DWORD i = 0; i < cbField; i++) b.push_back(static_cast<BYTE>(i < cchText ? pszText[i] : 0));
    return b;
}

// Kept apart from the return value because the two do not follow from each other: page 51 01 ends
// the exchange with NRX_LINK_ERROR and yet hides row 64.
enum ShortEffect {
    KEEPS_SEEDED,   // the exchange ends (link error or wrong length); the rows keep the seeded answer
    HIDDEN,         // the rows become unavailable
};

// The handler runs three times for a case: with the full answer, with the seed after a reset, and
// then with the full answer one byte short on top of the seeded rows.
struct ShortCase {
    const char* name;
    Handler pfn;
    BYTE bVersion;
    BYTE abCaps[kNBusCapabilityBytes];
    Bytes seed;            // a good answer the rows show first; empty: the full answer
    Bytes full;            // a good answer with other values, which then arrives one byte short
    // Each row listed must be available after the seed. For KEEPS_SEEDED it must also show a
    // different text for seed and full answer; otherwise the test stops, as it could not tell an
    // old value from a new one.
    std::vector<DWORD> rows;
    int iResult;           // of the short answer
    // A 0 demands that no box comes up, but says nothing about protocol lines.
    UINT idMessage;        // box and protocol line; 0: none
    ShortEffect effect;
    // The message is a protocol line only: a FAST page polled every cycle
    // must not bring up a box at each cycle (and hold the poll meanwhile).
    bool fLineOnly = false;
};

const UINT kIdsWrongLength = 22003;
const UINT kIdsNoAnswer = 22019;

// Every fixed-length or length-checked page, handed an answer one byte
// shorter than its layout (or than the bytes a row needs) while the receive
// buffer still holds the byte behind it: the message the page's rule gives,
// and no row shows a value of the short answer. A page whose wrong length
// ends the exchange leaves its rows as the last good answer set them (the
// reconnect asks again); a page that takes any length makes its rows
// unavailable.
TEST_F(NBusAnswersTest, AnswerOneByteShortShowsNoValueOfIt)
{
    // In case "50 06" the seed ends in 0x01, 0x07 and row 41 shows 263. The full answer ends in
    // 0x01, 0x08 and arrives with 9 of its 10 bytes. A handler that ignored the length would find
    // the 0x08 behind them and show 264; row 41 must stay at 263. For "51 0C" the full answer has
    // no capability bytes, since two bytes are already a good answer there; one byte less leaves
    // the command alone. The "L" in the 60 99 names is one more than the bytes handed over, so L
    // 22 means 21 bytes.
    const ShortCase cases[] = {
        // Status pages whose wrong length ends the exchange.
        {"50 02 below 3.0", OnRx_50_02, 0x25, {}, Answer(kAnsStatus, 0x02, {0x03}), Answer(kAnsStatus, 0x02, {0x00}),
         {8, 10}, NRX_LINK_ERROR, kIdsWrongLength, KEEPS_SEEDED},
        {"50 02 at 3.1", OnRx_50_02, 0x31, {0xF0, 0x03, 0x18}, Answer(kAnsStatus, 0x02, {0x11, 0x11, 0x11, 0x11}),
         Answer(kAnsStatus, 0x02, {0, 0, 0, 0}), {8, 9, 10, 11, 12, 13, 14, 16}, NRX_LINK_ERROR, kIdsWrongLength,
         KEEPS_SEEDED},
        {"50 02 from 3.2", OnRx_50_02, 0x33, {0xF0, 0x03, 0x18, 0, 0, 0x20},
         Answer(kAnsStatus, 0x02, {0x11, 0x11, 0x11, 0x11, 0x01}), Answer(kAnsStatus, 0x02, {0, 0, 0, 0, 0}),
         {8, 9, 10, 11, 12, 13, 14, 15, 16}, NRX_LINK_ERROR, kIdsWrongLength, KEEPS_SEEDED},
        {"50 03 below 2.0", OnRx_50_03, 0x15, {}, Answer(kAnsStatus, 0x03, {0xF8}), Answer(kAnsStatus, 0x03, {0}),
         {17, 18, 20, 23, 33}, NRX_LINK_ERROR, kIdsWrongLength, KEEPS_SEEDED},
        {"50 03 at 2.x", OnRx_50_03, 0x25, {}, Answer(kAnsStatus, 0x03, {0xF8, 1}), Answer(kAnsStatus, 0x03, {0, 0}),
         {17, 18, 20, 23, 24, 33}, NRX_LINK_ERROR, kIdsWrongLength, KEEPS_SEEDED},
        {"50 03 from 3.0", OnRx_50_03, 0x33, {0, 0x7C, 0, 0, 0xC0}, Answer(kAnsStatus, 0x03, {0xFF}),
         Answer(kAnsStatus, 0x03, {0}), {17, 18, 20, 21, 23, 24, 25, 26}, NRX_LINK_ERROR, kIdsWrongLength,
         KEEPS_SEEDED},
        {"50 04 below 3.0", OnRx_50_04, 0x25, {}, Answer(kAnsStatus, 0x04, {100, 10, 5, 1, 7, 50, 9, 0x0D}),
         Answer(kAnsStatus, 0x04, {200, 20, 6, 2, 8, 25, 10, 0x1B}), {76, 153, 29, 30, 3, 4, 5, 27, 28},
         NRX_LINK_ERROR, kIdsWrongLength, KEEPS_SEEDED},
        {"50 04 from 3.0", OnRx_50_04, 0x33, {0, 0, 0, 0x20}, Answer(kAnsStatus, 0x04, {0x0D, 5, 1}),
         Answer(kAnsStatus, 0x04, {0x1B, 6, 2}), {27, 28, 29, 30}, NRX_LINK_ERROR, kIdsWrongLength, KEEPS_SEEDED},
        {"50 05 below 3.0", OnRx_50_05, 0x25, {}, Answer(kAnsStatus, 0x05, {100, 100, 100}),
         Answer(kAnsStatus, 0x05, {150, 150, 150}), {31, 32, 34}, NRX_LINK_ERROR, kIdsWrongLength, KEEPS_SEEDED},
        {"50 05 from 3.1", OnRx_50_05, 0x33, {0, 0x08, 0, 0, 0x10},
         Answer(kAnsStatus, 0x05, {70, 0x30, 0x39, 1, 0x01, 0xF4, 0x03, 0xE8}),
         Answer(kAnsStatus, 0x05, {80, 0x31, 0x00, 0, 0x02, 0x00, 0x07, 0xD0}), {31, 32, 33, 34, 35},
         NRX_LINK_ERROR, kIdsWrongLength, KEEPS_SEEDED},
        {"50 05 short form at 3.0", OnRx_50_05, 0x30, {0, 0x08}, Answer(kAnsStatus, 0x05, {70, 0x30, 0x39, 1, 200, 0x03, 0xE8}),
         Answer(kAnsStatus, 0x05, {80, 0x31, 0x00, 0, 100, 0x07, 0xD0}), {31, 32, 33, 34, 36}, NRX_LINK_ERROR,
         kIdsWrongLength, KEEPS_SEEDED},
        {"50 06", OnRx_50_06, 0x33, {}, Answer(kAnsStatus, 0x06, {0x01, 0x2C, 5, 0, 10, 7, 0x01, 0x07}),
         Answer(kAnsStatus, 0x06, {0x01, 0x2D, 6, 0, 11, 8, 0x01, 0x08}), {39, 40, 41}, NRX_LINK_ERROR,
         kIdsWrongLength, KEEPS_SEEDED},
        {"50 07 below 3.0", OnRx_50_07, 0x25, {}, Answer(kAnsStatus, 0x07, {0x05, 0x05, 0x34, 9}),
         Answer(kAnsStatus, 0x07, {0x13, 0x0A, 0x56, 10}), {56, 57, 58, 59, 60, 61, 62, 63, 156}, NRX_LINK_ERROR,
         kIdsWrongLength, KEEPS_SEEDED},
        {"50 07 from 3.1", OnRx_50_07, 0x33, {}, Answer(kAnsStatus, 0x07, {0x25, 1, 0x05, 3, 4, 5}),
         Answer(kAnsStatus, 0x07, {0x04, 0, 0x0A, 6, 7, 8}), {56, 57, 58, 59, 60, 61, 62, 63, 156}, NRX_LINK_ERROR,
         kIdsWrongLength, KEEPS_SEEDED},
        {"50 07 short form at 3.0", OnRx_50_07, 0x30, {}, Answer(kAnsStatus, 0x07, {0x25, 1, 0x05, 3, 5}),
         Answer(kAnsStatus, 0x07, {0x04, 0, 0x0A, 6, 8}), {56, 57, 58, 59, 60, 61, 63, 156}, NRX_LINK_ERROR,
         kIdsWrongLength, KEEPS_SEEDED},
        {"50 0A", OnRx_50_0A, 0x33, {0, 0, 0, 0, 0x08}, OperatingHours(1), OperatingHours(100),
         {42, 43, 44, 45, 46, 47, 48, 49}, NRX_LINK_ERROR, kIdsWrongLength, KEEPS_SEEDED},
        {"50 0B", OnRx_50_0B, 0x33, {}, Answer(kAnsStatus, 0x0B, {0, 10, 1, 0, 20, 2}),
         Answer(kAnsStatus, 0x0B, {0, 11, 3, 0, 21, 4}), {50, 51}, NRX_LINK_ERROR, kIdsWrongLength, KEEPS_SEEDED},
        {"50 0C below 3.0", OnRx_50_0C, 0x25, {}, Answer(kAnsStatus, 0x0C, {0, 10, 0, 20}),
         Answer(kAnsStatus, 0x0C, {0, 11, 0, 21}), {52, 53}, NRX_LINK_ERROR, kIdsWrongLength, KEEPS_SEEDED},
        {"50 0C from 3.0", OnRx_50_0C, 0x33, {}, Answer(kAnsStatus, 0x0C, {0, 10, 0, 20, 0, 30}),
         Answer(kAnsStatus, 0x0C, {0, 11, 0, 21, 0, 31}), {52, 53, 55}, NRX_LINK_ERROR, kIdsWrongLength,
         KEEPS_SEEDED},
        {"50 0F from 3.1", OnRx_50_0F, 0x31, {0, 0x3C, 0x20}, Answer(kAnsStatus, 0x0F, {10, 20, 0x12, 0x34, 4}),
         Answer(kAnsStatus, 0x0F, {11, 21, 0x12, 0x35, 5}), {3, 4, 6, 7}, NRX_LINK_ERROR, kIdsWrongLength,
         KEEPS_SEEDED},
        {"50 0F short form at 3.0", OnRx_50_0F, 0x30, {0, 0x1C}, Answer(kAnsStatus, 0x0F, {10, 20, 40}),
         Answer(kAnsStatus, 0x0F, {11, 21, 42}), {3, 4, 5}, NRX_LINK_ERROR, kIdsWrongLength, KEEPS_SEEDED},
        {"50 12", OnRx_50_12, 0x33, {}, Answer(kAnsStatus, 0x12, {0, 10, 1}), Answer(kAnsStatus, 0x12, {0, 11, 2}),
         {54}, NRX_LINK_ERROR, kIdsWrongLength, KEEPS_SEEDED},
        {"50 13", OnRx_50_13, 0x33, {}, Answer(kAnsStatus, 0x13, {0x30, 0x39, 0, 10}),
         Answer(kAnsStatus, 0x13, {0x31, 0x00, 0, 11}), {37, 38}, NRX_LINK_ERROR, kIdsWrongLength, KEEPS_SEEDED},
        {"50 14", OnRx_50_14, 0x33, {0, 0, 0x20}, Answer(kAnsStatus, 0x14, {0x30, 0x39, 0x01, 0x00, 60, 70, 80}),
         Answer(kAnsStatus, 0x14, {0x31, 0x00, 0x02, 0x00, 61, 71, 81}), {171, 173, 174, 175, 176}, NRX_LINK_ERROR,
         kIdsWrongLength, KEEPS_SEEDED},
        // Status pages without a fixed length: each row needs its bytes.
        {"50 11", OnRx_50_11, 0x33, {0, 0, 0, 0, 0, 0x40}, {}, Answer(kAnsStatus, 0x11, {80, 60}), {157, 158},
         NRX_OK, kIdsWrongLength, HIDDEN},
        {"50 16", OnRx_50_16, 0x31, {}, {}, Answer(kAnsStatus, 0x16, {0, 1, 0, 2, 0, 3, 0, 4}), {183, 184, 185, 186},
         NRX_OK, kIdsWrongLength, HIDDEN, true},
        {"50 17", OnRx_50_17, 0x31, {}, {}, Answer(kAnsStatus, 0x17, {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6}),
         {187, 188, 189, 190, 191, 192}, NRX_OK, kIdsWrongLength, HIDDEN, true},
        {"50 18", OnRx_50_18, 0x31, {}, {}, Answer(kAnsStatus, 0x18, {0, 1, 0, 2, 0, 3, 0, 4}), {193, 194, 195, 196},
         NRX_OK, kIdsWrongLength, HIDDEN, true},
        {"50 19", OnRx_50_19, 0x31, {}, {}, Answer(kAnsStatus, 0x19, {0, 1, 0, 2, 3, 0, 4, 5}),
         {197, 198, 199, 200, 201}, NRX_OK, kIdsWrongLength, HIDDEN, true},
        {"60 98", OnRx_60_98, 0x33, {}, {}, Answer(kAnsExtended, 0x98, {0x30, 0x39}), {169}, NRX_OK, 0, HIDDEN},
        {"60 99 without its last fixed value", OnRx_60_99, 0x33, {}, Extended99(28), Extended99(18),
         {159, 160, 161, 162, 163, 164, 165, 166, 167, 168, 170, 179, 180}, NRX_OK, kIdsWrongLength, HIDDEN},
        // Its later values each come with a length of their own.
        {"60 99 with L 22", OnRx_60_99, 0x33, {}, Extended99(28), Extended99(22), {164}, NRX_OK, 0, HIDDEN},
        {"60 99 with L 24", OnRx_60_99, 0x33, {}, Extended99(28), Extended99(24), {170}, NRX_OK, 0, HIDDEN},
        {"60 99 with L 26", OnRx_60_99, 0x33, {}, Extended99(28), Extended99(26), {179}, NRX_OK, 0, HIDDEN},
        {"60 99 with L 28", OnRx_60_99, 0x33, {}, Extended99(28), Extended99(28), {180}, NRX_OK, 0, HIDDEN},
        {"60 A0", OnRx_60_A0, 0x33, {}, {}, Answer(kAnsExtended, 0xA0, {0, 1, 0, 2}), {177, 178}, NRX_OK,
         kIdsWrongLength, HIDDEN},
        {"32 03 07", OnRx_32_03, 0x33, {}, {}, Answer(kAnsEeprom, 0x03, {0x07, 4}), {182}, NRX_OK, kIdsWrongLength,
         HIDDEN},
        // Identification pages.
        {"51 0A", OnRx_51_0A, 0x33, {}, Answer(kAnsIdent, 0x0A, {0x33}), Answer(kAnsIdent, 0x0A, {0x34}), {0},
         NRX_LINK_ERROR, kIdsWrongLength, KEEPS_SEEDED},
        {"51 0B", OnRx_51_0B, 0x33, {}, Answer(kAnsIdent, 0x0B, {'N', 'B', '3', '3', '-', 'H', 'T', 'R'}),
         Answer(kAnsIdent, 0x0B, {'K', 'V', '3', '9', '1', '6', ' ', ' '}), {1}, NRX_LINK_ERROR, kIdsWrongLength,
         KEEPS_SEEDED},
        {"51 0C", OnRx_51_0C, 0x33, {}, Answer(kAnsIdent, 0x0C, {0x10, 0xAB}), Answer(kAnsIdent, 0x0C, {}), {2},
         NRX_LINK_ERROR, kIdsWrongLength, KEEPS_SEEDED},
        {"51 01 from 3.0", OnRx_51_01, 0x33, {}, {}, Answer(kAnsIdent, 0x01, {0x12, 0x34, 0x56, 0x78, 'A'}), {64},
         NRX_LINK_ERROR, kIdsWrongLength, HIDDEN},
        {"51 01 below 3.0", OnRx_51_01, 0x25, {}, {}, Answer(kAnsIdent, 0x01, {0x12, 0x34, 0x56, 'A'}), {64},
         NRX_LINK_ERROR, kIdsWrongLength, HIDDEN},
        {"51 02 from 3.3", OnRx_51_02, 0x33, {}, {},
         Answer(kAnsIdent, 0x02, {1, 2, 1, 0x24, 0x05, 1, 0x07, 2, 0x23, 0x06, 2, 0x08}), {67, 68, 69}, NRX_OK,
         kIdsWrongLength, HIDDEN},
        {"51 02 at 3.2", OnRx_51_02, 0x32, {}, {}, Answer(kAnsIdent, 0x02, {1, 2, 0x24, 0x05, 1, 0x07, 0x23, 0x06, 2, 0x08}),
         {67, 68, 69}, NRX_OK, kIdsWrongLength, HIDDEN},
        {"51 02 at 3.0 and 3.1", OnRx_51_02, 0x31, {}, {}, Answer(kAnsIdent, 0x02, {1, 2, 0x24, 0x05, 1, 0x07}),
         {67, 68}, NRX_OK, kIdsWrongLength, HIDDEN},
        {"51 02 below 3.0", OnRx_51_02, 0x25, {}, {}, Answer(kAnsIdent, 0x02, {1, 2, 3, 4}), {67, 68}, NRX_OK,
         kIdsWrongLength, HIDDEN},
        {"51 03 from 3.0", OnRx_51_03, 0x33, {}, {}, Answer(kAnsIdent, 0x03, {1, 2, 3, 4, 'A', 5}), {65}, NRX_OK,
         kIdsWrongLength, HIDDEN},
        {"51 03 below 3.0", OnRx_51_03, 0x25, {}, {}, Answer(kAnsIdent, 0x03, {1, 2, 3, 'A'}), {65}, NRX_OK,
         kIdsWrongLength, HIDDEN},
        {"51 04", OnRx_51_04, 0x33, {}, {}, Answer(kAnsIdent, 0x04, {0x12, 0x05, 0x99}), {70}, NRX_OK,
         kIdsWrongLength, HIDDEN},
        {"51 05", OnRx_51_05, 0x33, {}, {}, Answer(kAnsIdent, 0x05, {0x12, 0x05, 0x99}), {71}, NRX_OK,
         kIdsWrongLength, HIDDEN},
        {"51 06", OnRx_51_06, 0x33, {}, {}, Answer(kAnsIdent, 0x06, {0xAB}), {75}, NRX_OK, kIdsWrongLength, HIDDEN},
        {"51 07", OnRx_51_07, 0x33, {}, {}, Answer(kAnsIdent, 0x07, {'S'}), {72}, NRX_OK, kIdsWrongLength, HIDDEN},
        {"51 09 from 2.0", OnRx_51_09, 0x33, {}, {}, Answer(kAnsIdent, 0x09, {0x12, 'A', 'B'}), {73, 74}, NRX_OK,
         kIdsWrongLength, HIDDEN},
        {"51 09 below 2.0", OnRx_51_09, 0x15, {}, {}, Answer(kAnsIdent, 0x09, {1, 2, 3, 4}), {73, 74}, NRX_OK,
         kIdsWrongLength, HIDDEN},
        {"51 0D from 3.3", OnRx_51_0D, 0x33, {}, {}, Answer(kAnsIdent, 0x0D, {1, 2, 3, 4, 'A'}), {66}, NRX_OK,
         kIdsNoAnswer, HIDDEN},
        {"51 0D below 3.3", OnRx_51_0D, 0x32, {}, {}, Answer(kAnsIdent, 0x0D, {1, 2, 3, 4, 'A'}), {66}, NRX_OK, 0,
         HIDDEN},
        {"53 02", OnRx_53_02, 0x33, {}, {},
         Answer(kAnsIdent | 0x02, 0x02, {0x2E, 0xE0, 0, 0, 0, 0, 9, 0x3A, 0x98, 0, 0, 0, 0, 7}), {76, 77, 78, 79},
         NRX_OK, kIdsWrongLength, HIDDEN},
        // Items of the identification by identifier list: the item cut short
        // ends the exchange.
        {"51 30 text item", OnRx_51_30, 0x41, {}, TextItem(0x01, "SEED", 21), TextItem(0x01, "OTHER", 21), {339},
         NRX_LINK_ERROR, kIdsWrongLength, KEEPS_SEEDED},
        {"51 30 item of 2 bytes", OnRx_51_30, 0x41, {}, Answer(kAnsIdent, 0x30, {0x02, 1, 2}),
         Answer(kAnsIdent, 0x30, {0x02, 3, 4}), {340}, NRX_LINK_ERROR, kIdsWrongLength, KEEPS_SEEDED},
        {"51 30 item of 3 bytes", OnRx_51_30, 0x41, {}, Answer(kAnsIdent, 0x30, {0x03, 1, 0x24, 0x05}),
         Answer(kAnsIdent, 0x30, {0x03, 2, 0x23, 0x06}), {341}, NRX_LINK_ERROR, kIdsWrongLength, KEEPS_SEEDED},
        {"51 30 item of 5 bytes", OnRx_51_30, 0x41, {}, Answer(kAnsIdent, 0x30, {0x0B, 1, 2, 3, 4, 5}),
         Answer(kAnsIdent, 0x30, {0x0B, 6, 7, 8, 9, 10}), {349}, NRX_LINK_ERROR, kIdsWrongLength, KEEPS_SEEDED},
        {"51 30 item of 8 bytes", OnRx_51_30, 0x41, {}, TextItem(0x0E, "NB41-HTR", 8), TextItem(0x0E, "KV3916  ", 8),
         {352}, NRX_LINK_ERROR, kIdsWrongLength, KEEPS_SEEDED},
        {"51 30 item of 1 byte", OnRx_51_30, 0x41, {}, Answer(kAnsIdent, 0x30, {0x12, 5}),
         Answer(kAnsIdent, 0x30, {0x12, 6}), {356}, NRX_LINK_ERROR, kIdsWrongLength, KEEPS_SEEDED},
        {"51 30 item of two records", OnRx_51_30, 0x41, {}, Answer(kAnsIdent, 0x30, {0x15, 70, 40}),
         Answer(kAnsIdent, 0x30, {0x15, 80, 50}), {359, 360}, NRX_LINK_ERROR, kIdsWrongLength, KEEPS_SEEDED},
        {"51 30 second item cut", OnRx_51_30, 0x41, {}, Answer(kAnsIdent, 0x30, {0x12, 5, 0x0B, 1, 2, 3, 4, 5}),
         Answer(kAnsIdent, 0x30, {0x12, 6, 0x0B, 6, 7, 8, 9, 10}), {349}, NRX_LINK_ERROR, kIdsWrongLength,
         KEEPS_SEEDED},
    };
    for (const ShortCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a seed the full answer seeds the rows itself. That is enough for HIDDEN, which
        // looks at availability alone. A KEEPS_SEEDED case needs a seed of its own, or seed and
        // full answer would show the same text.
        const Bytes& seed = c.seed.empty() ? c.full : c.seed;
        // Runs before both good answers, because a handler may change the version or the
        // capability bytes it works with. It does not run before the short answer, which has to
        // meet the rows as the seed left them.
        auto begin = [&] {
            StartCase();
            bNBusVersion = c.bVersion;
            memcpy(NBus.run.abNBusCapability, c.abCaps, sizeof(NBus.run.abNBusCapability));
        };
        begin();
        // Proves that the answer is accepted at its full length, so that the missing byte is the
        // one thing wrong with it later.
        ASSERT_EQ(NRX_OK, Run(c.pfn, c.full)) << "the full answer is good";
        const std::vector<RowShown> fromFull = Shown(c.rows);
        begin();
        ASSERT_EQ(NRX_OK, Run(c.pfn, seed));
        const std::vector<RowShown> seeded = Shown(c.rows);
        // Guards against a test that passes for nothing: a row already hidden would satisfy
        // HIDDEN, and equal texts would satisfy KEEPS_SEEDED, whatever the handler did. A failed
        // assertion here ends the whole test, including the cases that follow.
        for (size_t i = 0; i < c.rows.size(); i++) {
            ASSERT_TRUE(seeded[i].fAvail) << "row " << c.rows[i];
            if (c.effect == KEEPS_SEEDED) {
                ASSERT_NE(fromFull[i].text, seeded[i].text) << "row " << c.rows[i] << ": the answers must differ";
            }
        }
        // Box log and recorder start after the two good answers, because the checks below are
        // about messages of the short answer.
        MsgBoxScriptClearLog();
        ProtocolLineRecorder protocol;
        Bytes buffer = c.full;   // the byte behind the short answer is still there
        // The length is one less than the memory behind it, so a read past the length stays inside
        // the vector. It shows up as a wrong value in a row, not as a crash.
        EXPECT_EQ(c.iResult, c.pfn(buffer.data(), static_cast<DWORD>(buffer.size() - 1)));
        const std::vector<RowShown> after = Shown(c.rows);
        for (size_t i = 0; i < c.rows.size(); i++) {
            SCOPED_TRACE(testing::Message() << "row " << c.rows[i]);
            if (c.effect == HIDDEN) {
                EXPECT_FALSE(after[i].fAvail);
            } else {
                EXPECT_TRUE(after[i].fAvail);
                EXPECT_EQ(seeded[i].text, after[i].text);
            }
        }
        if (c.idMessage) {
            // With fLineOnly the box list must be empty while the error line is still required, so
            // the message may not simply vanish.
            EXPECT_EQ(c.fLineOnly ? std::vector<UINT>{} : std::vector<UINT>{c.idMessage}, Boxes());
            EXPECT_TRUE(HasErrorLine(protocol, ResourceText(c.idMessage)));
        } else {
            EXPECT_TRUE(Boxes().empty());
        }
    }
}

TEST_F(NBusAnswersTest, InputsOfShortFormDoNotReadByteSix)
{
    // At 3.1 the answer to 50 02 has six bytes, from 3.2 on it has seven. The length is correct
    // here, unlike in the table above, so the handler returns NRX_OK and must leave out row 15 by
    // itself.
    bNBusVersion = 0x31;
    NBus.run.abNBusCapability[5] = 0x20;  // row 15 from byte 6
    BYTE abBuffer[] = {kAnsStatus, 0x02, 0, 0, 0, 0, 0x01};
    BYTE bBefore = 0;
    // Byte 6 of the buffer is 1, so the row starts at 0. If the handler read past the six bytes,
    // the row would turn to 1.
    SetParValue(15, PVK_BYTE, 0, &bBefore);
    // The length handed over counts from the command byte, and L is one more: 6 bytes are L = 7.
    EXPECT_EQ(OnRx_50_02(abBuffer, 6), NRX_OK);  // L = 7 below 3.2
    EXPECT_NEAR(Num(15), 0, kTolerance);
}

// ---- Identification -------------------------------------------------------------

TEST_F(NBusAnswersTest, VersionOutsideTheRangeIsRefusedWithoutPresets)
{
    // One version below the accepted range and one above it, 0.9 and 9.10.
    for (BYTE v : {BYTE(0x09), BYTE(0x9A)}) {
        SCOPED_TRACE(v);
        StartCase();
        MsgBoxScriptClearLog();
        EXPECT_EQ(Run(OnRx_51_0A, {kAnsIdent, 0x0A, v}), NRX_LINK_ERROR);
        EXPECT_EQ(Boxes(), std::vector<UINT>{22004});
        // Set along with the refusal, in contrast to the short answers, after which a reconnect
        // asks again.
        EXPECT_TRUE(NBus.run.fNoReconnect);
        // Both rows are still offered as StartCase left them, so the refusal came before the
        // version's presets. An accepted version can hide row 81, as 0x2F does in the next test.
        EXPECT_TRUE(GetParAvail(81));
        EXPECT_TRUE(GetParAvail(202));
        MsgBoxScriptClearLog();

        // While probing, the same answer ends the exchange without a box and is noted in
        // fProbeMismatch instead. The StartCase of the next round switches fProbe off again;
        // otherwise the box expected for the second version would be missing.
        NBus.fProbe = TRUE;
        EXPECT_EQ(Run(OnRx_51_0A, {kAnsIdent, 0x0A, v}), NRX_LINK_ERROR);
        EXPECT_TRUE(Boxes().empty());
        EXPECT_TRUE(NBus.run.fProbeMismatch);
    }
}

TEST_F(NBusAnswersTest, VersionPresetsAvailabilityAndPages)
{
    // Stands for capability bytes of an earlier device. A version answer has to clear them, or the
    // pages that follow would be decoded by the wrong capabilities.
    NBus.run.abNBusCapability[3] = 0xFF;
    EXPECT_EQ(Run(OnRx_51_0A, {kAnsIdent, 0x0A, 0x2F}), NRX_OK);
    // The minor version is printed as a decimal number: 0x2F has 2 in the high and 15 in the low
    // four bits, which gives 2.15 and not 2.F.
    EXPECT_EQ(Text(0), L"2.15");
    EXPECT_EQ(NBus.run.abNBusCapability[3], 0);
    // Rows 81 to 152 are the eight fault slots of nine rows each, 8 * 9 = 72 rows. The version
    // alone hides them at this point.
    for (DWORD r = 81; r <= 152; r++) EXPECT_FALSE(GetParAvail(r)) << r;
    EXPECT_NEAR(Num(154), 1, kTolerance);
    EXPECT_NEAR(Num(155), 254, kTolerance);
    for (DWORD r : {24u, 50u, 51u, 52u, 53u, 74u}) EXPECT_TRUE(GetParAvail(r)) << r;
    EXPECT_FALSE(NBus.run.fPage6099);

    StartCase();
    // Set beforehand so that the test sees it being cleared. Starting from FALSE, a handler that
    // left the flag alone would pass as well.
    NBus.run.fPage6098 = TRUE;
    EXPECT_EQ(Run(OnRx_51_0A, {kAnsIdent, 0x0A, 0x30}), NRX_OK);
    EXPECT_FALSE(NBus.run.fPage6098);
    for (DWORD r = 159; r <= 170; r++) EXPECT_FALSE(GetParAvail(r)) << r;
    for (DWORD r = 177; r <= 180; r++) EXPECT_FALSE(GetParAvail(r)) << r;

    // 3.0 and 3.1 are neighbours, and the extended pages begin between them: 0x30 hides their rows
    // and 0x31 switches on all three page flags.
    StartCase();
    EXPECT_EQ(Run(OnRx_51_0A, {kAnsIdent, 0x0A, 0x31}), NRX_OK);
    EXPECT_TRUE(NBus.run.fPage6098 && NBus.run.fPage6099 && NBus.run.fPage60A0);
    EXPECT_TRUE(GetParAvail(159));
    EXPECT_FALSE(GetParAvail(339));  // identifier rows only from 4.0
}

// Without the support given by the second argument, 4.2 is reported to the adapter as 3.2, while
// 4.0 goes through unchanged even then. With it, 4.2 is passed on as it is.
TEST_F(NBusAnswersTest, AdapterIsToldTheFallbackVersionWithout48)
{
    EXPECT_EQ(NBusAdapterVersionByte(0x42, FALSE), 0x32);
    EXPECT_EQ(NBusAdapterVersionByte(0x42, TRUE), 0x42);
    EXPECT_EQ(NBusAdapterVersionByte(0x40, FALSE), 0x40);
}

TEST_F(NBusAnswersTest, DeviceNameDecidesTheCO2Variant)
{
    // The name field has eight bytes and is padded with blanks, which must not appear in row 1:
    // "KV3916" is expected without the two at the end.
    const Bytes name = {kAnsIdent, 0x0B, 'K', 'V', '3', '9', '1', '6', ' ', ' '};
    bNBusVersion = 0x31;
    EXPECT_EQ(Run(OnRx_51_0B, name), NRX_OK);
    EXPECT_EQ(Text(1), L"KV3916");
    EXPECT_TRUE(NBus.run.fCO2Variant);
    EXPECT_TRUE(NBus.run.fProbeMatch);

    // The same name one version later is not the CO2 variant. The flag is still TRUE from the
    // first answer, as nothing resets it in between, so the handler has to clear it and not merely
    // leave it unset.
    bNBusVersion = 0x32;
    EXPECT_EQ(Run(OnRx_51_0B, name), NRX_OK);
    EXPECT_FALSE(NBus.run.fCO2Variant);

    // This name is refused although its length is right: the exchange ends with 22002. It is the
    // first box of the test, so the two answers before it were silent.
    EXPECT_EQ(Run(OnRx_51_0B, {kAnsIdent, 0x0B, 'L', 'O', 'A', 'D', ' ', ' ', ' ', ' '}), NRX_LINK_ERROR);
    EXPECT_EQ(Boxes(), std::vector<UINT>{22002});
}

TEST_F(NBusAnswersTest, CapabilityAnswerLength)
{
    // Ten capability bytes are more than the handler takes. The answer must be refused as a whole
    // with 22003, not cut down to what fits.
    const Bytes tooLong = {kAnsIdent, 0x0C, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(Run(OnRx_51_0C, tooLong), NRX_LINK_ERROR);
    EXPECT_EQ(Boxes(), std::vector<UINT>{22003});

    // An old value that the short but good answer has to wipe out. With no capability bytes at
    // all, the whole array becomes 0, row 2 turns empty and row 8 is no longer offered.
    NBus.run.abNBusCapability[0] = 0xFF;
    EXPECT_EQ(Run(OnRx_51_0C, {kAnsIdent, 0x0C}), NRX_OK);
    for (BYTE b : NBus.run.abNBusCapability) EXPECT_EQ(b, 0);
    EXPECT_EQ(Text(2), L"");
    EXPECT_FALSE(GetParAvail(8));

    EXPECT_EQ(Run(OnRx_51_0C, {kAnsIdent, 0x0C, 0x10, 0xAB}), NRX_OK);
    // The row shows the bytes as hexadecimal digits in the order they arrive, and the same bytes
    // fill the array from index 0: 0x10 goes to [0] and 0xAB to [1].
    EXPECT_EQ(Text(2), L"10AB");
    EXPECT_EQ(NBus.run.abNBusCapability[1], 0xAB);
}

TEST_F(NBusAnswersTest, IdentifierListItems)
{
    bNBusVersion = 0x41;
    // An item is its identifier followed by its value, with no length in between. Identifier 0x0B
    // takes five bytes, shown as ten hexadecimal digits in row 349.
    EXPECT_EQ(Run(OnRx_51_30, {kAnsIdent, 0x30, 0x0B, 0x12, 0x34, 0x56, 0x78, 0x9A}), NRX_OK);
    EXPECT_EQ(Text(349), L"123456789A");
    EXPECT_FALSE(GetParAvail(73));
    EXPECT_FALSE(GetParAvail(181));

    // Item 0x15 fills two rows with one byte each. Row 359 is withdrawn first and must stay so,
    // while row 360 from the same item is still decoded.
    SetParAvail(359, 0);
    // The handler has to step 1 + 2 bytes over item 0x15 to find 0x0D, whose value 0x42 becomes
    // the new version. Byte 40 is a value with an offset of 50, so row 360 shows 40 - 50 = -10.
    EXPECT_EQ(Run(OnRx_51_30, {kAnsIdent, 0x30, 0x15, 70, 40, 0x0D, 0x42}), NRX_OK);
    EXPECT_FALSE(GetParAvail(359));
    EXPECT_TRUE(GetParAvail(360));
    EXPECT_TRUE(GetParAvail(157));
    EXPECT_TRUE(GetParAvail(158));
    EXPECT_NEAR(Num(360), -10, kTolerance);
    EXPECT_EQ(bNBusVersion, 0x42);
    EXPECT_EQ(Text(351), L"4.2");
    EXPECT_FALSE(GetParAvail(0));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(NBusAnswersTest, IdentifierListStopsAtUnknownOrCutItems)
{
    ProtocolLineRecorder protocol;
    // Hidden beforehand, so that a handler which went on to the 0x0B item would give itself away
    // by offering the row.
    SetParAvail(349, 0);
    // Identifier 0x7E is unknown, and since items carry no length, nobody can tell where the next
    // one starts. The rest is left alone even though a complete 0x0B item follows. The result is
    // NRX_OK_NOTED with a protocol line, so the exchange goes on.
    EXPECT_EQ(Run(OnRx_51_30, {kAnsIdent, 0x30, 0x7E, 0x0B, 1, 2, 3, 4, 5}), NRX_OK_NOTED);
    EXPECT_FALSE(GetParAvail(349));
    std::vector<ProtocolLineRecorder::Line> lines = protocol.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().iColor, 3);
    EXPECT_NE(lines.back().text.find(ResourceText(22019)), std::wstring::npos);

    // The 0x0B item needs five value bytes; an answer of three must not
    // take the other two from the buffer.
    BYTE abBuffer[] = {kAnsIdent, 0x30, 0x0B, 1, 2, 3, 4, 5};
    EXPECT_EQ(OnRx_51_30(abBuffer, 6), NRX_LINK_ERROR);
    EXPECT_FALSE(GetParAvail(349));
    // The list covers the whole test. A single 22003 therefore also shows that the unknown
    // identifier above brought up no box.
    EXPECT_EQ(Boxes(), std::vector<UINT>{22003});
}

// A row's valid word goes to the dependent rows of its record, up to the
// first kIdNoRow; a row without a record has no dependants. The record in
// front of the table handed over is not part of it: a failed lookup used as
// record -1 would land there.
TEST_F(NBusAnswersTest, ValidWordReachesTheDependantsOfItsOwnRecordOnly)
{
    const WORD NO = kIdNoRow;
    // Named only by the record in front of the table. If its valid word turns 0, the lookup has
    // used an index of -1.
    const WORD kTrapRow = 11;
    const IdentifierCfg aCfg[] = {
        {0x7F, 1, 10, 0, 0, {kTrapRow, NO, NO, NO}},  // in front of the table
        {0x01, 1, 20, 0, 0, {21, NO, 22, NO}},        // row 22 lies behind the end marker
        {0x02, 1, 30, 0, 0, {31, 32, 33, 34}},        // all four places used
        {0x00, 0, 0, 0, 0, {NO, NO, NO, NO}},         // identifier 0 ends the table
        {0x03, 1, 40, 0, 0, {41, NO, NO, NO}},        // behind the end
    };
    // The table handed over starts at the second record, which makes pTable[-1] real memory with
    // known content instead of an undefined read.
    const IdentifierCfg* pTable = aCfg + 1;
    // Counts four records: two real ones, the end record and the one behind it. The count alone
    // would let row 40 be found; identifier 0 has to stop the search before that.
    const DWORD nCount = sizeof(aCfg) / sizeof(aCfg[0]) - 1;
    struct Case {
        const char* name;
        DWORD dwRow;
        // TRUE when the row has a record, FALSE when the lookup finds none. With FALSE no valid
        // word may change.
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
        // Covers the rows named in aCfg, so a 0 written by one case cannot pass for the result of
        // the next. The row under test is then set to 0, the value its dependants should take
        // over.
        for (DWORD r = 10; r <= 50; r++) SetParValid(r, 1);
        SetParValid(c.dwRow, 0);
        EXPECT_EQ(c.fResult, CopyIdValidToDependants(pTable, nCount, c.dwRow));
        for (DWORD r : c.follow) EXPECT_EQ(0, GetParValid(r)) << r;
        for (DWORD r : c.keep) EXPECT_EQ(1, GetParValid(r)) << r;
    }
    EXPECT_EQ(-1, FindIdCfgByPar(aNBusIdent_IdentifierCfg, kNBusIdentCfgCount, 202)) << "a status row";
    // The module's own table as a counterpart: the status row 202 has no record, while row 349,
    // which identifier 0x0B fills, is found at index 10, counted from 0.
    EXPECT_EQ(10, FindIdCfgByPar(aNBusIdent_IdentifierCfg, kNBusIdentCfgCount, 349));
}

TEST_F(NBusAnswersTest, SupportedIdentifiersHideTheOthers)
{
    // The answer to 51 31 lists the identifiers the device supports, one byte each from index 2.
    // Here these are 0x01, 0x0D and 0x15.
    const Bytes list = {kAnsIdent, 0x31, 0x01, 0x0D, 0x15};
    EXPECT_TRUE(fIdInAnswerList(list.data(), static_cast<DWORD>(list.size()), 0x0D));
    EXPECT_FALSE(fIdInAnswerList(list.data(), static_cast<DWORD>(list.size()), 0x02));
    EXPECT_EQ(Run(OnRx_51_31, list), NRX_OK);
    EXPECT_TRUE(GetParAvail(339));
    // Row 340 belongs to identifier 0x02, which is not in the list. Identifier 0x15 is, and it
    // keeps both of its rows, 359 and 360.
    EXPECT_FALSE(GetParAvail(340));
    EXPECT_TRUE(GetParAvail(359));
    EXPECT_TRUE(GetParAvail(360));
    // The answer is stored whole, with command and page byte: five bytes, and 0x0D at index 3
    // rather than 1. A search in the stored copy has to allow for these two bytes.
    EXPECT_EQ(NBus.run.cbIdentIds, list.size());
    EXPECT_EQ(NBus.run.abIdentIds[3], 0x0D);
}

TEST_F(NBusAnswersTest, OldIdentificationPages)
{
    bNBusVersion = 0x33;
    // At 3.3 two bytes come first and make "01/02", followed by two records of five bytes. The
    // first record, 1, 0x24, 0x05, 1, 0x07, ends up in row 68 as "/24/05 1.07". The date digits
    // are the hexadecimal digits of the bytes.
    EXPECT_EQ(Run(OnRx_51_02, {kAnsIdent, 0x02, 0x01, 0x02, 1, 0x24, 0x05, 0x1, 0x07, 2, 0x23, 0x06, 0x2, 0x08}),
              NRX_OK);
    EXPECT_EQ(Text(67), L"01/02");
    EXPECT_NE(Text(68).find(L"/24/05 1.07"), std::wstring::npos);
    EXPECT_EQ(Run(OnRx_51_04, {kAnsIdent, 0x04, 0x12, 0x05, 0x99}), NRX_OK);
    EXPECT_EQ(Text(70), L"12.05.99");
    // Two blocks of seven bytes. Each starts with a two-byte value in thousandths, 0x2EE0 = 12000
    // for 12.0 and 0x3A98 = 15000 for 15.0, and ends with a single byte, 9 and 7, which goes to
    // row 78 or 79.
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
