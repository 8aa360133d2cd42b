// The diagnosis summary: the entry rule, the sections built from a small
// parameter base, the file's bytes and the viewer's re-split, the page
// layout, a page printed onto an EMF and read back, the document calls
// around failing pages, the viewer dialog and the file commands' boxes.
#include <gtest/gtest.h>
#include <windows.h>
#include <richedit.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "core/app.h"
#include "app/commands.h"
#include "core/frame.h"
#include "core/msgbox.h"
#include "core/parbase.h"
#include "core/settings.h"
#include "core/parflags.h"
#include "dialogs/summary.h"
#include "resources/resource.h"
#include "resources/string_ids.h"
#include "tests/support/dialog_script.h"
#include "tests/support/list_view_probe.h"
#include "tests/support/scoped_module.h"
#include "tests/support/test_text.h"
#include "ui/eol_file.h"
#include "ui/list_views.h"
#include "ui/summary.h"
#include "ui/ui.h"

namespace {

// The tests use offsets 0 to 11 from this id, so that whole run must stay present, distinct and
// free of line breaks. Rows are found again by searching the columns for these texts.
const UINT kIdsNameFirst = 12001;   // distinct texts without line break serve as names
const UINT kIdsUnitMv = 10001;      // "[mV]"
const UINT kIdsUnitPercent = 10007; // "[%]"
const wchar_t kCrLf[] = L"\r\n";

// The program's strings from the test program; settings and the base put
// back after each test.
class SummaryTest : public ::testing::Test {
protected:
    // Each test starts with an empty base and fills it itself. Settings is copied first because
    // the printing test writes font names into Settings.Print.
    void SetUp() override
    {
        saved_ = Settings;
        InitParBase();
    }
    void TearDown() override
    {
        // FakePrinter::Install overwrites the global printer seam and the tests do not undo it, so
        // the default goes back here. Otherwise a later test would print through the fake.
        ExitParBase();
        Settings = saved_;
        SummaryPrinterSeam = DefaultSummaryPrinter();
    }

    // The base of the section tests: rows of every kind, values set.
    static void BuildMixedBase()
    {
        // A definition's position in this vector is its parameter index, which the calls below and
        // the tests use, so a new row belongs at the end. The ASSERTs need a void function; if one
        // fails, it leaves only this helper and the calling test runs on.
        std::vector<ParDefinition> defs = {
            TestParDef(PARF_DEVICE_INFO | PARF_SUMMARY, kIdsNameFirst, kIdsUnitMv),    // 0 configuration
            TestParDef(PARF_DEVICE_INFO, kIdsNameFirst + 1),                          // 1 not in the summary
            TestParDef(PARF_WORKDATA | PARF_SUMMARY, kIdsNameFirst + 2, kIdsUnitPercent), // 2 operating data
            TestParDef(PARF_FAULT_HEAD, kIdsNameFirst + 3),                           // 3 fault code
            TestParDef(PARF_FAULT_STATE, kIdsNameFirst + 4),                          // 4 fault state
            TestParDef(PARF_FAULT_DETAIL, kIdsNameFirst + 5, 0, PF_STRING),          // 5 detail
            TestParDef(PARF_FAULT_EXPANDED, kIdsNameFirst + 6),                       // 6 expanded
            TestParDef(PARF_FAULT_COUNT | PARF_SUMMARY, kIdsNameFirst + 7),           // 7 note
            TestParDef(PARF_DEVICE_INFO | PARF_SUMMARY, kIdsNameFirst + 8),           // 8 not available
        };
        ASSERT_TRUE(fCreateParBase(defs.data(), static_cast<DWORD>(defs.size())));
        // Row 8 carries the summary flag but is not available, while row 1 is available but lacks
        // the flag. Each therefore shows one reason for being left out on its own.
        for (DWORD i = 0; i < defs.size(); i++) SetParAvail(i, i == 8 ? 0 : 1);
        SetNumber(0, 7);
        SetNumber(2, 42);
        // Fault code and state are expected as texts, not numbers: 0x21 picks
        // IDS_FAULT_SHORT_FIRST + 0x21 and the state 2 below picks IDS_FAULT_STATE_FIRST + 2.
        SetNumber(3, 0x21);
        SetNumber(4, 2);
        // The length 6 counts the characters of "123:45" without the terminating null.
        SetParValue(5, PVK_TEXT, 6, L"123:45");
        const std::vector<ParDefinition> sub = {TestParDef(PARF_FAULT_DETAIL, kIdsNameFirst + 10, kIdsUnitMv),
                                                TestParDef(PARF_FAULT_DETAIL, kIdsNameFirst + 11)};
        // Hangs two detail rows below parameter 6. Their values, 11 and 12, are what the section
        // test looks for under the names at offsets 10 and 11.
        ASSERT_TRUE(fCreateSubParBase(sub.data(), 6, 2));
        DWORD dw = 11;
        SetSubParValue(6, 0, PVK_DWORD, 0, &dw);
        dw = 12;
        SetSubParValue(6, 1, PVK_DWORD, 0, &dw);
        // Marks the expanded details as valid, so that the section test can see the flag fall back
        // to 0 once the summary has been built.
        SetParValid(6, 1);
    }
    static void SetNumber(DWORD dwIndex, DWORD dwValue) { SetParValue(dwIndex, PVK_DWORD, 0, &dwValue); }

    // As a member it is constructed before SetUp and destroyed after TearDown, so it spans both
    // the creation and the release of the base.
    const ScopedProgramFields fields_;   // the frame
    SettingsBlock saved_;                // the printer's section besides
};

// ---- The entry rule ------------------------------------------------------------

TEST_F(SummaryTest, EntriesCutNameThenValueToEightyNineColumns)
{
    // Lengths going in, lengths expected to survive, and the unit as written, which is padded or
    // cut to exactly ten characters.
    struct EntryCase {
        const char* name;
        size_t cchName, cchValue;
        std::wstring unit;
        size_t cchNameKept, cchValueKept;
        std::wstring unitWritten;
    };
    // Name, dots and value share 89 columns. The first three cases exceed that (100, 90 and 100
    // characters) and are each cut to 85 in total, which leaves four dots. Which side gives way
    // depends on the lengths: 60/40 shortens the name, 10/80 the value, 30/70 both. The last two
    // fit and keep their full lengths.
    const EntryCase cases[] = {
        {"60/40: name cut to 45", 60, 40, L"[V]", 45, 40, L"[V]       "},
        {"10/80: value cut to 75", 10, 80, L"", 10, 75, L"          "},
        {"30/70: name to 20, value to 65", 30, 70, L"[%]", 20, 65, L"[%]       "},
        {"short: nothing cut", 12, 5, L"[mV]", 12, 5, L"[mV]      "},
        {"long unit cut to ten", 5, 5, L"[1/min]abcdef", 5, 5, L"[1/min]abc"},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring name(c.cchName, L'N');
        const std::wstring value(c.cchValue, L'7');
        SummaryColumns columns;
        ASSERT_TRUE(AddSummaryEntry(&columns, name, value, c.unit));
        // Two blanks of indent, the name, then dots for whatever the value leaves free: 89 - 45 -
        // 40 = 4 dots in the first case, 89 - 12 - 5 = 72 in the short one.
        const std::wstring expectLeft = L"  " + std::wstring(c.cchNameKept, L'N') +
                                        std::wstring(89 - c.cchNameKept - c.cchValueKept, L'.') + kCrLf;
        EXPECT_EQ(expectLeft, columns.Left());
        EXPECT_EQ(std::wstring(c.cchValueKept, L'7') + L" " + c.unitWritten + kCrLf, columns.Right());
    }
}

// Adds the same entry until AddSummaryEntry refuses it. Equal line counts afterwards show that the
// refused entry left no half behind in either column, which would shift the pairing of names and
// values.
TEST_F(SummaryTest, AColumnNeverPassesItsBuffer)
{
    SummaryColumns columns;
    // The limit of 10000 ends the loop if no entry is ever refused; the check below then fails
    // instead of the test hanging.
    int nAdded = 0;
    while (AddSummaryEntry(&columns, L"Name", L"1", L"") && nAdded < 10000) nAdded++;
    EXPECT_LT(nAdded, 10000);
    EXPECT_LT(columns.Left().size(), kSummaryColumnChars);
    EXPECT_LT(columns.Right().size(), kSummaryColumnChars);
    EXPECT_EQ(CountOf(columns.Left(), L"\n"), CountOf(columns.Right(), L"\n")) << "left out whole, in both columns";
}

// ---- Sections from the base ------------------------------------------------------

TEST_F(SummaryTest, SectionsListTheFlaggedRowsWithPairedLines)
{
    BuildMixedBase();
    SummaryColumns columns;
    // The description has two lines, so the right column has to open with matching empty lines for
    // the later values to stay beside their names.
    ASSERT_TRUE(BuildSummaryColumns(L"First\r\nSecond", &columns));
    const std::vector<std::wstring> left = Lines(columns.Left());
    const std::vector<std::wstring> right = Lines(columns.Right());
    EXPECT_EQ(0u, columns.Left().find(L"First\r\nSecond\r\n"));
    EXPECT_EQ(0u, columns.Right().find(L"\r\n\r\n")) << "the description's line breaks mirrored, then CR LF";

    // Gives the index of the first left line containing the text, or -1. The same index is then
    // used in the right column, which works because the two columns are paired line by line.
    auto Row = [&](const std::wstring& what) -> int {
        for (size_t i = 0; i < left.size(); i++)
            if (left[i].find(what) != std::wstring::npos) return static_cast<int>(i);
        return -1;
    };
    const int iConfig = Row(ResourceText(IDS_SUMMARY_CONFIGURATION));
    const int iWork = Row(ResourceText(IDS_SUMMARY_WORKDATA));
    const int iErrors = Row(ResourceText(IDS_SUMMARY_ERRORS));
    const int iNotes = Row(ResourceText(IDS_SUMMARY_NOTES));
    // A heading that is missing has index -1. With the first one known to be above 0, the rising
    // chain below also proves that the other three were found.
    ASSERT_GT(iConfig, 0);
    EXPECT_LT(iConfig, iWork);
    EXPECT_LT(iWork, iErrors);
    EXPECT_LT(iErrors, iNotes);
    EXPECT_EQ(-1, Row(ResourceText(kIdsNameFirst + 1))) << "without the summary flag";
    EXPECT_EQ(-1, Row(ResourceText(kIdsNameFirst + 8))) << "not available";

    struct Expect {
        UINT idName;
        std::wstring indent;
        std::wstring valueStart;   // the right column's line begins with this
    };
    // Fault code rows are indented by two blanks like the other sections, while state and details
    // are looked for with three. The last row has no unit, so its value is followed directly by a
    // blank.
    const Expect rows[] = {
        {kIdsNameFirst, L"  ", L"7 [mV]"},
        {kIdsNameFirst + 2, L"  ", L"42 [%]"},
        {kIdsNameFirst + 3, L"  ", ResourceText(IDS_FAULT_SHORT_FIRST + 0x21)},
        {kIdsNameFirst + 4, L"   ", ResourceText(IDS_FAULT_STATE_FIRST + 2)},
        {kIdsNameFirst + 5, L"   ", L"123:45"},
        {kIdsNameFirst + 10, L"   ", L"11 [mV]"},
        {kIdsNameFirst + 11, L"   ", L"12 "},
    };
    for (const Expect& e : rows) {
        SCOPED_TRACE(static_cast<int>(e.idName));
        // The dot after the name ties the match to the start of the dot leader, so a name that
        // merely begins a longer text is not taken for it.
        const int i = Row(e.indent + ResourceText(e.idName) + L".");
        // Must stop the test here: -1 cast to size_t would index far outside the right column.
        ASSERT_GE(i, 0);
        ASSERT_LT(static_cast<size_t>(i), right.size());
        EXPECT_EQ(0u, right[static_cast<size_t>(i)].find(e.valueStart)) << right[static_cast<size_t>(i)];
    }
    // The notes are in the left column only: every line before them has its
    // partner on the right, and their heading follows one empty line.
    EXPECT_EQ(right.size() + 1, static_cast<size_t>(iNotes)) << "right column ends where the notes begin";
    // The note stands two lines below its heading, and as an exact match: two blanks and the name,
    // without dot leader or value.
    EXPECT_EQ(L"  " + ResourceText(kIdsNameFirst + 7), left[static_cast<size_t>(iNotes) + 2]);
    // BuildMixedBase set this flag to 1, so a 0 can only come from building the columns.
    EXPECT_EQ(0, GetParValid(6)) << "expanded details fetched anew after the summary";
}

TEST_F(SummaryTest, WithoutDescriptionOrFaultRowsTheSectionsStillStartRight)
{
    std::vector<ParDefinition> defs = {TestParDef(PARF_DEVICE_INFO | PARF_SUMMARY, kIdsNameFirst)};
    ASSERT_TRUE(fCreateParBase(defs.data(), 1));
    SetParAvail(0, 1);
    SummaryColumns columns;
    ASSERT_TRUE(BuildSummaryColumns(L"", &columns));
    // With an empty description the column opens directly with the line break before the
    // configuration heading. Position 0 rules out anything ahead of it.
    EXPECT_EQ(0u, columns.Left().find(L"\r\n" + ResourceText(IDS_SUMMARY_CONFIGURATION) + L"\r\n")) << "blank line first";
    EXPECT_NE(std::wstring::npos, columns.Left().find(L"\r\n" + ResourceText(IDS_SUMMARY_ERRORS) + L"\r\n------\r\n"))
        << "the fault heading always";
    // No row here carries PARF_WORKDATA, so that section has no heading, unlike the fault section,
    // which appears even without rows.
    EXPECT_EQ(std::wstring::npos, columns.Left().find(ResourceText(IDS_SUMMARY_WORKDATA)));

    // Leaves the test with an empty base again. The new InitParBase also pairs with the
    // ExitParBase that TearDown will call.
    ExitParBase();
    InitParBase();
    SummaryColumns none;
    EXPECT_FALSE(BuildSummaryColumns(L"", &none)) << "an empty base";
    EXPECT_FALSE(BuildSummary(L"", nullptr, nullptr));
}

// ---- The file ---------------------------------------------------------------------

TEST_F(SummaryTest, FileIsUtf16WithHeadBodyAndFootAndSplitsBackIntoItsColumns)
{
    BuildMixedBase();
    SummaryColumns columns;
    ASSERT_TRUE(BuildSummaryColumns(L"Desc", &columns));
    const std::wstring path = TempPath(L"kds_summary_test.txt");
    // Opened for reading as well, so the same handle can read back what was written.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE | GENERIC_READ, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    ASSERT_TRUE(WriteSummaryFile(L"Diagnosis report", columns, h, path.c_str()));
    // Writing left the file pointer at the end. It has to be rewound before this raw read and
    // again before ReadSummaryText.
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    // One megabyte, far more than this small base produces, so a single ReadFile gets the whole
    // file; the vector is then cut to the bytes read.
    std::vector<BYTE> bytes(1 << 20);
    DWORD cb = 0;
    ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &cb, nullptr);
    bytes.resize(cb);
    // Guards the indexes counted back from cb below.
    ASSERT_GT(cb, 4u);
    // The title begins with 'D', which little-endian UTF-16 stores as 0x44 0x00. A byte-order mark
    // would put FF FE here instead.
    EXPECT_EQ('D', bytes[0]) << "no byte-order mark";
    EXPECT_EQ(0, bytes[1]);
    EXPECT_EQ(0, bytes[cb - 1]);
    EXPECT_EQ(0, bytes[cb - 2]) << "a trailing null";

    std::wstring text;
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    ASSERT_TRUE(ReadSummaryText(h, &text));
    CloseHandle(h);
    DeleteFileW(path.c_str());
    // Two bytes are the closing null and the rest are two per character, so a file of 10 bytes
    // would give 4 characters.
    EXPECT_EQ((cb - 2) / 2, text.size()) << "read up to the null";
    const std::vector<std::wstring> lines = Lines(text);
    ASSERT_GT(lines.size(), 6u);
    // The title is filled with blanks up to the head column, where the maker's texts start. The
    // footer uses the same column for the product name and version.
    std::wstring head = L"Diagnosis report";
    head.resize(kSummaryFileHeadColumn, L' ');
    EXPECT_EQ(head + ResourceText(IDS_MAKER_NAME) + L" " + ResourceText(IDS_MAKER_LINE), lines[0]);
    EXPECT_EQ(std::wstring(100, L'-'), lines[1]);
    EXPECT_EQ(L"", lines[2]);
    EXPECT_EQ(std::wstring(100, L'-'), lines[lines.size() - 2]);
    const std::wstring& foot = lines.back();
    EXPECT_EQ(std::wstring(Program.szProductName) + L"  " + Program.szProductVersion, foot.substr(kSummaryFileHeadColumn));
    // The date takes the first eight characters, 0 to 7, so the two joining blanks lie at 8 and 9.
    EXPECT_EQ(L"  ", foot.substr(8, 2)) << "date and time joined by two blanks";

    // Body lines merged: the value follows the dot leader on the same line.
    const std::vector<std::wstring> left = Lines(columns.Left());
    const std::vector<std::wstring> right = Lines(columns.Right());
    // Title line, rule and empty line come before the body, so body line i of the columns is file
    // line i + 3.
    const size_t kHeadLines = 3;
    // Strictly less, because the check after the loop reads the line just past the paired ones.
    ASSERT_LT(kHeadLines + right.size(), lines.size());
    for (size_t i = 0; i < right.size(); i++) EXPECT_EQ(left[i] + right[i], lines[kHeadLines + i]) << i;
    EXPECT_EQ(L"", lines[kHeadLines + right.size()]) << "an empty line after the body";

    std::wstring splitLeft, splitRight;
    // The whole file text is split, head included, so the comparison below needs the same offset
    // of three lines.
    SplitSummaryText(text, &splitLeft, &splitRight);
    const std::vector<std::wstring> rl = Lines(splitLeft);
    const std::vector<std::wstring> rr = Lines(splitRight);
    ASSERT_EQ(CountOf(splitLeft, L"\n"), CountOf(splitRight, L"\n")) << "as many lines in both columns";
    ASSERT_LE(kHeadLines + right.size(), std::min(rl.size(), rr.size()));
    // Runs over the right column's lines only, as the left column goes on alone with the notes.
    for (size_t i = 0; i < right.size(); i++) {
        EXPECT_EQ(right[i], rr[kHeadLines + i]) << i;
        EXPECT_EQ(left[i], rl[kHeadLines + i]) << i;
    }
}

TEST_F(SummaryTest, AFailedWriteIsReportedWithTheFileName)
{
    // Takes the message boxes over for the test and logs them, so that their text id and wording
    // can be checked.
    ScopedMsgBoxScript boxes;
    BuildMixedBase();
    SummaryColumns columns;
    ASSERT_TRUE(BuildSummaryColumns(L"", &columns));
    const std::wstring path = TempPath(L"kds_summary_readonly.txt");
    // The file has to exist before it can be opened with OPEN_EXISTING below, so it is created
    // empty and closed first.
    HANDLE hCreate = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(hCreate);
    // Opened for reading only: every write fails, as on a full disk.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_FALSE(WriteSummaryFile(L"T", columns, h, path.c_str()));
    CloseHandle(h);
    DeleteFileW(path.c_str());
    const std::vector<MsgBoxLogEntry> log = boxes.Log();
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(static_cast<UINT>(IDS_CANNOT_WRITE_FILE), log[0].idText);
    EXPECT_NE(std::wstring::npos, log[0].text.find(path));
}

// ---- Pages and layout -------------------------------------------------------------

std::wstring LinesText(int nLines)
{
    // Joins the lines without a break at the end: n lines have n - 1 breaks, so the page tests
    // know exactly how many lines they pass, also at the limit of 75.
    std::wstring text;
    for (int i = 0; i < nLines; i++) {
        if (i) text += kCrLf;
        text += L"line " + std::to_wstring(i + 1);
    }
    return text;
}

TEST_F(SummaryTest, SeventyFiveLinesAPage)
{
    // The counts sit on both sides of each page limit: 75 lines still fill one page and the 76th
    // opens a second, and likewise 150 and 151.
    const struct {
        int nLines;
        int nPages;
    } cases[] = {{1, 1}, {75, 1}, {76, 2}, {150, 2}, {151, 3}};
    for (const auto& c : cases) EXPECT_EQ(c.nPages, CountSummaryPages(LinesText(c.nLines))) << c.nLines;
}

TEST_F(SummaryTest, PageLayoutFollowsTheFractionsOfThePrintableArea)
{
    // On 4000 by 6000 units the margins come to 400 on the left, 100 on the right and 150 at top
    // and bottom, leaving 3500 by 5700. The title gets two thirds of that width: 400 + 2333 =
    // 2733. The body starts one unit below the top bar (394, 395) and ends one above the bottom
    // bar (5763, 5764).
    const SummaryPageLayout lay = ComputeSummaryPageLayout(4000, 6000);
    const RECT expect[] = {
        {400, 150, 2733, 378},    // title
        {2733, 150, 3900, 302},   // maker name
        {2733, 303, 3900, 379},   // maker line, one unit lower
        {400, 380, 3900, 394},    // top bar
        {400, 5779, 1566, 5850},  // footer left
        {1567, 5779, 2734, 5850}, // footer middle
        {2735, 5779, 3900, 5850}, // footer right
        {400, 5764, 3900, 5778},  // bottom bar
        {400, 395, 3900, 5763},   // body
    };
    // Compared with the table above by position, so both lists must keep the same order.
    const RECT got[] = {lay.rcTitle,        lay.rcMakerName,    lay.rcMakerLine,
                        lay.rcTopBar,       lay.rcFooterLeft,   lay.rcFooterMiddle,
                        lay.rcFooterRight,  lay.rcBottomBar,    lay.rcBody};
    for (size_t i = 0; i < sizeof expect / sizeof expect[0]; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expect[i].left, got[i].left);
        EXPECT_EQ(expect[i].top, got[i].top);
        EXPECT_EQ(expect[i].right, got[i].right);
        EXPECT_EQ(expect[i].bottom, got[i].bottom);
    }
    EXPECT_EQ(114, lay.iTitleHeight);
    EXPECT_EQ(152, lay.iMakerNameHeight);
    EXPECT_EQ(76, lay.iMakerLineHeight);
    EXPECT_EQ(71, lay.iFooterHeight);
    // The body is 5763 - 395 = 5368 units high, and 75 lines of 67 take 5025 of them. The
    // character width of 35 allows 100 characters across the 3500 units.
    EXPECT_EQ(67, lay.iLineHeight);
    EXPECT_EQ(35, lay.iCharWidth);
    EXPECT_EQ(428, lay.iFirstLineTop);
    // Other page sizes round differently in integer arithmetic, so the last line's fit is checked
    // on them too. On the page above it ends at 428 + 75 * 67 = 5453, well before 5763.
    for (int w : {2400, 4960, 6600}) {
        const SummaryPageLayout l = ComputeSummaryPageLayout(w, w * 3 / 2);
        EXPECT_LE(l.iFirstLineTop + kSummaryLinesPerPage * l.iLineHeight, l.rcBody.bottom) << w;
    }
}

// ---- Printing onto an EMF -------------------------------------------------------

struct EmfText {
    // One text output of the page: its characters, the face selected when it was drawn and the
    // point it was placed at.
    std::wstring text;
    std::wstring face;
    POINTL ptReference;
};

// State carried from record to record while the metafile is enumerated. A text record does not
// name its font, so the face has to be followed through the create and select records before it.
struct EmfReader {
    std::vector<std::wstring> faces;   // by handle-table index
    std::wstring current;
    std::vector<EmfText> texts;
};

// Called once per record in drawing order, with the EmfReader passed through lParam. Font creation
// stores a face under its handle index, selection makes it current, and text output is saved with
// the current face. Returning 1 continues the enumeration; 0 would end it.
int CALLBACK EmfRecordProc(HDC, HANDLETABLE*, const ENHMETARECORD* pRecord, int, LPARAM lParam)
{
    EmfReader* pReader = reinterpret_cast<EmfReader*>(lParam);
    switch (pRecord->iType) {
    case EMR_EXTCREATEFONTINDIRECTW: {
        const EMREXTCREATEFONTINDIRECTW* p = reinterpret_cast<const EMREXTCREATEFONTINDIRECTW*>(pRecord);
        // Indexes need not arrive without gaps: index 3 in an empty table grows it to four
        // entries, and those without a font stay empty.
        if (pReader->faces.size() <= p->ihFont) pReader->faces.resize(p->ihFont + 1);
        pReader->faces[p->ihFont] = p->elfw.elfLogFont.lfFaceName;
        break;
    }
    case EMR_SELECTOBJECT: {
        const EMRSELECTOBJECT* p = reinterpret_cast<const EMRSELECTOBJECT*>(pRecord);
        // Pens, brushes and stock objects are selected through the same record type. Stock objects
        // have the high bit set in their index and so lie beyond the table; an empty entry is no
        // known font. In both cases the current face stays.
        if (p->ihObject < pReader->faces.size() && !pReader->faces[p->ihObject].empty())
            pReader->current = pReader->faces[p->ihObject];
        break;
    }
    case EMR_EXTTEXTOUTW: {
        const EMREXTTEXTOUTW* p = reinterpret_cast<const EMREXTTEXTOUTW*>(pRecord);
        // The offset counts bytes from the start of the record, hence the BYTE pointer. The length
        // comes from nChars, since the text need not end with a null.
        const wchar_t* pwc =
            reinterpret_cast<const wchar_t*>(reinterpret_cast<const BYTE*>(pRecord) + p->emrtext.offString);
        pReader->texts.push_back({std::wstring(pwc, p->emrtext.nChars), pReader->current, p->emrtext.ptlReference});
        break;
    }
    default: break;
    }
    return 1;
}

// The printer of these tests: an EMF for the printer's context, the
// document calls counted, EndPage failing on a chosen page.
struct FakePrinter {
    // Everything is static because the seam takes plain functions, which have no object to keep
    // their state in. Install therefore has to reset it before each use.
    static HDC hdcEmf;
    static HENHMETAFILE hEmf;
    static int nStartDoc, nStartPage, nEndPage, nEndDoc, nAbortDoc, iFailPage;
    static bool fCancel;
    static HDC GetDC(HWND)
    {
        // A null context is how the seam reports that the user cancelled the print dialog.
        if (fCancel) return nullptr;
        // Without a reference context the metafile takes the screen's measures, and without a file
        // name it stays in memory. The layout check in the test relies on the first and asks the
        // screen for its size.
        hdcEmf = CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
        return hdcEmf;
    }
    static int StartDoc(HDC, const DOCINFOW*) { return ++nStartDoc; }
    static int StartPage(HDC) { return ++nStartPage; }
    // Counts first and compares then, so pages are numbered from 1 and an iFailPage of 0 never
    // matches.
    static int EndPage(HDC) { return ++nEndPage == iFailPage ? 0 : 1; }
    static int EndDoc(HDC) { return ++nEndDoc; }
    static int AbortDoc(HDC) { return ++nAbortDoc; }
    // Closing the context is what yields the metafile, so Read finds nothing until the printing
    // code has released its context.
    static void Release(HDC hdc) { hEmf = CloseEnhMetaFile(hdc); }
    static void Install(int iFail = 0, bool fCancelDialog = false)
    {
        nStartDoc = nStartPage = nEndPage = nEndDoc = nAbortDoc = 0;
        iFailPage = iFail;
        fCancel = fCancelDialog;
        hEmf = nullptr;
        // Filled by position, so the order must match the seam's members.
        SummaryPrinterSeam = {GetDC, StartDoc, StartPage, EndPage, EndDoc, AbortDoc, Release};
    }
    // Reads the printed page once and frees it: a second call, or one after a cancelled dialog,
    // returns an empty reader. No device context is needed, as the callback just looks at the
    // records and draws nothing.
    static EmfReader Read()
    {
        EmfReader reader;
        if (hEmf) {
            EnumEnhMetaFile(nullptr, hEmf, EmfRecordProc, &reader, nullptr);
            DeleteEnhMetaFile(hEmf);
            hEmf = nullptr;
        }
        return reader;
    }
};
HDC FakePrinter::hdcEmf = nullptr;
HENHMETAFILE FakePrinter::hEmf = nullptr;
int FakePrinter::nStartDoc, FakePrinter::nStartPage, FakePrinter::nEndPage, FakePrinter::nEndDoc,
    FakePrinter::nAbortDoc, FakePrinter::iFailPage;
bool FakePrinter::fCancel = false;

// Matches a whole output record, not part of one, so a line drawn in several pieces is not found.
// The pointer refers into the reader's list and is valid only as long as that reader.
const EmfText* FindText(const EmfReader& reader, const std::wstring& text)
{
    for (const EmfText& t : reader.texts)
        if (t.text == text) return &t;
    return nullptr;
}

TEST_F(SummaryTest, APagePrintedOntoAnEmfReadsBackTitleFooterAndBody)
{
    ScopedMsgBoxScript boxes;
    FakePrinter::Install();
    lstrcpynW(Settings.Print.szFontProp, L"Arial", kSettingPathChars);
    // The metafile records the face name that was asked for, so the check does not depend on such
    // a font being installed.
    lstrcpynW(Settings.Print.szFontMono, L"Test Mono Face", kSettingPathChars);
    // The left column has two lines and the right only one value, so the second line prints a name
    // without a partner.
    const std::wstring left = L"  Name" + std::wstring(70, L'.') + kCrLf + L"  Other";
    const std::wstring right = std::wstring(L"12.5 [V]       ") + kCrLf;
    ASSERT_TRUE(PrintSummary(nullptr, L"Report title", left, right));
    EXPECT_EQ(1, FakePrinter::nStartDoc);
    EXPECT_EQ(1, FakePrinter::nStartPage);
    EXPECT_EQ(1, FakePrinter::nEndDoc);
    EXPECT_EQ(0, FakePrinter::nAbortDoc);
    const EmfReader reader = FakePrinter::Read();

    const EmfText* pTitle = FindText(reader, L"Report title");
    ASSERT_NE(nullptr, pTitle);
    EXPECT_EQ(L"Arial", pTitle->face);
    EXPECT_NE(nullptr, FindText(reader, ResourceText(IDS_MAKER_NAME)));
    const EmfText* pPage = FindText(reader, L"page 1 of 1");
    ASSERT_NE(nullptr, pPage);
    // Right-aligned: the text ends at the right margin.
    HDC hdcScreen = GetDC(nullptr);
    // Rebuilds the layout the page was printed with; the numbers agree because the metafile took
    // its measures from the screen.
    const SummaryPageLayout lay =
        ComputeSummaryPageLayout(GetDeviceCaps(hdcScreen, HORZRES), GetDeviceCaps(hdcScreen, VERTRES));
    // The same height, weight and face as the footer, or the width measured below would not be
    // that of the printed text.
    LOGFONTW lf = {};
    lf.lfHeight = lay.iFooterHeight;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(lf.lfFaceName, L"Arial", LF_FACESIZE);
    HFONT hFont = CreateFontIndirectW(&lf);
    HGDIOBJ hOld = SelectObject(hdcScreen, hFont);
    SIZE size = {};
    GetTextExtentPoint32W(hdcScreen, L"page 1 of 1", 11, &size);
    // The font must be out of the context before it can be deleted.
    SelectObject(hdcScreen, hOld);
    DeleteObject(hFont);
    ReleaseDC(nullptr, hdcScreen);
    // The reference point is the left edge of the text, so adding its width gives the right edge.
    // Two units are allowed for rounding.
    EXPECT_NEAR(lay.rcFooterRight.right, pPage->ptReference.x + size.cx, 2);
    EXPECT_GT(pPage->ptReference.x, lay.rcFooterRight.left);

    const EmfText* pName = FindText(reader, L"  Name" + std::wstring(70, L'.'));
    const EmfText* pValue = FindText(reader, L"12.5 [V]       ");
    ASSERT_NE(nullptr, pName);
    ASSERT_NE(nullptr, pValue);
    EXPECT_EQ(L"Test Mono Face", pName->face) << "the body in the FontMono setting";
    EXPECT_EQ(L"Test Mono Face", pValue->face);
    EXPECT_EQ(pName->ptReference.y, pValue->ptReference.y) << "name and value on one line";
    EXPECT_GT(pValue->ptReference.x, pName->ptReference.x);
    EXPECT_STREQ(L"Test Mono Face", Settings.Print.szFontMono) << "the setting is left as it is";
    EXPECT_TRUE(boxes.Log().empty());
}

TEST_F(SummaryTest, EveryPageIsNumberedOfTheCount)
{
    FakePrinter::Install();
    ASSERT_TRUE(PrintSummary(nullptr, L"T", LinesText(151), L""));
    EXPECT_EQ(3, FakePrinter::nStartPage);
    EXPECT_EQ(3, FakePrinter::nEndPage);
    const EmfReader reader = FakePrinter::Read();
    for (const wchar_t* psz : {L"page 1 of 3", L"page 2 of 3", L"page 3 of 3"}) EXPECT_NE(nullptr, FindText(reader, psz)) << psz;
    EXPECT_NE(nullptr, FindText(reader, L"line 151"));
    EXPECT_EQ(nullptr, FindText(reader, L"page 4 of 3"));
}

TEST_F(SummaryTest, AFailingPageAbortsTheDocumentAndSaysSoWhileCancelIsSilent)
{
    ScopedMsgBoxScript boxes;
    FakePrinter::Install(1);
    // The text would fill three pages, so a single StartPage shows that printing stopped at the
    // failure.
    EXPECT_FALSE(PrintSummary(nullptr, L"T", LinesText(151), L""));
    EXPECT_EQ(1, FakePrinter::nStartPage) << "no page after the failed one";
    EXPECT_EQ(0, FakePrinter::nEndDoc);
    EXPECT_EQ(1, FakePrinter::nAbortDoc);
    // Called for its cleanup: it frees the metafile, whose handle the second Install would
    // otherwise overwrite.
    FakePrinter::Read();
    std::vector<MsgBoxLogEntry> log = boxes.Log();
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(static_cast<UINT>(IDS_PRINT_FAILED), log[0].idText);

    // Empties the log, so that the check for silence does not see the failure box from above.
    MsgBoxScriptClearLog();
    FakePrinter::Install(0, true);
    EXPECT_FALSE(PrintSummary(nullptr, L"T", LinesText(3), L""));
    EXPECT_EQ(0, FakePrinter::nStartDoc);
    EXPECT_TRUE(boxes.Log().empty()) << "cancelling the print dialog is silent";
}

// ---- The viewer ---------------------------------------------------------------------

TEST_F(SummaryTest, ViewerShowsALargeSummaryWholeInBoldCourierAndPrintsItsColumns)
{
    // Over 64 KB of file: 1500 lines of 60 characters.
    std::wstring text;
    for (int i = 0; i < 1500; i++) {
        wchar_t sz[80];
        // Each line has 10 characters up to the number, 40 dots, 4 digits, 4 for the unit and the
        // CR LF: 60 in all. With "END" the text has 90003 characters, more than 65536 even when
        // counted in characters rather than bytes.
        swprintf(sz, 80, L"  Row %04d........................................%04d [V]\r\n", i, i);
        text += sz;
    }
    text += L"END";
    const std::wstring path = TempPath(L"kds_summary_view.txt");
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE | GENERIC_READ, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    DWORD cb = 0;
    // One character more than the text, so the terminating null that closes a summary file is
    // written too.
    WriteFile(h, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)), &cb, nullptr);
    ASSERT_GT(cb, 65536u);
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);

    FakePrinter::Install();
    DialogScript script;
    LONG lLength = 0;
    CHARFORMAT2W cf = {};
    std::wstring caption;
    LRESULT lDefault = 0, lHelp = 0;
    CHARRANGE crOpened = {-1, -1};
    LRESULT lFirstLine = -1;
    // Runs while the dialog is open. It only collects values into the variables above, which are
    // checked after the window has gone.
    script.Then("look and print", [&](HWND hDlg) {
        HWND hwndEdit = GetDlgItem(hDlg, IDC_TEXT_VIEW_EDIT);
        // Selection and first visible line have to be read before EM_SETSEL below selects the
        // whole text.
        SendMessageW(hwndEdit, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&crOpened));
        lFirstLine = SendMessageW(hwndEdit, EM_GETFIRSTVISIBLELINE, 0, 0);
        // GTL_USECRLF counts a line break as two characters, as in the file; without it the length
        // would fall short by one per line. 1200 is the code page for UTF-16.
        GETTEXTLENGTHEX gtl = {GTL_PRECISE | GTL_NUMCHARS | GTL_USECRLF, 1200};
        lLength = static_cast<LONG>(SendMessageW(hwndEdit, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&gtl), 0));
        cf.cbSize = sizeof cf;
        // The format is asked for the selection, so selecting everything makes the answer cover
        // the whole text.
        SendMessageW(hwndEdit, EM_SETSEL, 0, -1);
        SendMessageW(hwndEdit, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
        wchar_t sz[128] = L"";
        GetWindowTextW(hDlg, sz, 128);
        caption = sz;
        lDefault = SendMessageW(hDlg, DM_GETDEFID, 0, 0);
        lHelp = SendMessageW(hDlg, WM_QUERY_HELP_ID, 0, 0);
        // Sent, not posted, so the printing is over before the OK that ends the dialog is issued.
        SendMessageW(hDlg, WM_COMMAND, IDC_TEXT_VIEW_PRINT, 0);
        PostCommand(hDlg, IDOK);
    });
    ShowSummaryFile(script.Owner(), L"View summary", h);
    script.ExpectFinished();
    CloseHandle(h);
    DeleteFileW(path.c_str());

    EXPECT_EQ(static_cast<LONG>(text.size()), lLength) << "the whole file, past 64 KB";
    // It opened with nothing selected, at the first line (it once opened
    // with all text selected and scrolled to the end).
    EXPECT_EQ(0, crOpened.cpMin);
    EXPECT_EQ(0, crOpened.cpMax);
    EXPECT_EQ(0, lFirstLine);
    EXPECT_STREQ(L"Courier New", cf.szFaceName);
    EXPECT_TRUE(cf.dwEffects & CFE_BOLD);
    // The height is in twips, twenty to a point: 180 / 20 = 9.
    EXPECT_EQ(180, cf.yHeight) << "9 point";
    EXPECT_EQ(L"View summary", caption);
    EXPECT_EQ(IDOK, LOWORD(lDefault));
    EXPECT_EQ(static_cast<LRESULT>(HELP_ID_DIALOG + IDD_TEXT_VIEW), lHelp);
    EXPECT_EQ(1, FakePrinter::nEndDoc);
    const EmfReader reader = FakePrinter::Read();
    // The file holds name and value merged on one line. Finding them as two separate outputs shows
    // that the viewer split the text into columns again before printing.
    EXPECT_NE(nullptr, FindText(reader, L"  Row 0000" + std::wstring(40, L'.'))) << "the name column";
    EXPECT_NE(nullptr, FindText(reader, L"0000 [V]")) << "the value column";
}

// ---- The file commands --------------------------------------------------------------

struct ChosenFile {
    // Replaces the common file dialog: it returns at once with the preset path, as if the user had
    // picked it. The path is static because the replacement is a plain function.
    static std::wstring path;
    static BOOL Choose(OPENFILENAMEW* pOfn, BOOL)
    {
        // Copies at most nMaxFile characters including the null, so the caller's buffer is not
        // overrun.
        lstrcpynW(pOfn->lpstrFile, path.c_str(), static_cast<int>(pOfn->nMaxFile));
        return TRUE;
    }
};
std::wstring ChosenFile::path;

TEST_F(SummaryTest, FileCommandsNameTheFileThatCouldNotBeMadeOrOpened)
{
    ScopedMsgBoxScript boxes;
    SetCommonFileDialogFunction(ChosenFile::Choose);
    const struct {
        UINT idCommand;
        UINT idText;
    } cases[] = {{IDM_DIAG_SAVE_REPORT, IDS_CANNOT_CREATE_FILE}, {IDM_DIAG_OPEN_REPORT, IDS_CANNOT_OPEN_FILE}};
    // The folder does not exist, so creating and opening both fail, and each command has to answer
    // with its own text.
    ChosenFile::path = L"C:\\no\\such\\folder\\report.txt";
    DialogScript script;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.idCommand);
        // The log is cleared per command, so that exactly one box is counted for each.
        MsgBoxScriptClearLog();
        fMenuCommand(script.Owner(), c.idCommand);
        const std::vector<MsgBoxLogEntry> log = boxes.Log();
        ASSERT_EQ(1u, log.size());
        EXPECT_EQ(c.idText, log[0].idText);
        EXPECT_NE(std::wstring::npos, log[0].text.find(ChosenFile::path));
    }
    // The script has no steps; it serves here as the owner window, and no dialog is expected.
    script.ExpectFinished();
    // TearDown does not undo this replacement, so the test takes it out itself.
    SetCommonFileDialogFunction(nullptr);
}

}  // namespace
