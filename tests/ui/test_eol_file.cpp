// The data-set text file: the exact bytes written, the grammar read with
// the line numbers of its syntax errors, read-back flags, failed writes,
// and the common file dialogs as the builders set them up (through the
// dialog seam; no real dialog opens).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/msgbox.h"
#include "resources/string_ids.h"
#include "tests/support/program_state.h"
#include "tests/support/test_text.h"
#include "ui/dataset.h"
#include "ui/eol_file.h"

namespace {

// Binary mode hands back CR and LF exactly as they lie on disk. A file that cannot be opened gives
// an empty string, which no expected layout equals.
std::string ReadBytes(const std::wstring& path)
{
    std::string bytes;
    FILE* p = _wfopen(path.c_str(), L"rb");
    if (!p) return bytes;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) bytes.append(buf, n);
    fclose(p);
    return bytes;
}

// Binary mode keeps a lone LF and a CR LF pair apart, which the grammar cases depend on. The
// return type must be void because ASSERT_NE returns from the function it stands in.
void WriteBytes(const std::wstring& path, const std::string& bytes)
{
    FILE* p = _wfopen(path.c_str(), L"wb");
    ASSERT_NE(nullptr, p);
    fwrite(bytes.data(), 1, bytes.size(), p);
    fclose(p);
}

// Stands in for the clock so that the header line is predictable: 6 December 2026, 09:05:01.
void FixedTime(SYSTEMTIME* p)
{
    *p = SYSTEMTIME{2026, 12, 0, 6, 9, 5, 1, 0};
    p->wDayOfWeek = 0;   // a Sunday, whatever the calendar says: the header only formats it
}

// Owns the cells of one data set covering addresses wFirst up to but not including wEnd. The array
// is indexed by absolute address, so cells below wFirst exist too and tests can put values there.
struct Job {
    EepromJob job = {kEepromJobCb, 0, 0, nullptr, 0, nullptr};
    Job(WORD wFirst, WORD wEnd)
    {
        job.wFirst = wFirst;
        job.wEnd = wEnd;
        job.pCells = AllocEepromCells(wEnd);
    }
    ~Job() { FreeDataset(&job); }
};

class EolFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetTestProgramState();
        SetEolFileTimeFunction(FixedTime);
    }
    void TearDown() override
    {
        // Takes FixedTime out again so that it does not reach later tests. Tests that never create
        // the file also come through here, so the result of the deletion does not matter.
        SetEolFileTimeFunction(nullptr);
        DeleteFileW(path.c_str());
        ResetTestProgramState();
    }
    // As a member it exists before SetUp and until after TearDown, so boxes raised at any point of
    // a test land in its log.
    ScopedMsgBoxScript boxes;
    std::wstring path = TempPath(L"kds_eol_file_test.eol");
};

const std::string kRule = ";" + std::string(73, '*') + "\r\n";

TEST_F(EolFileTest, WrittenFileHasTheExactLayout)
{
    Job j(0x10, 0x13);
    j.job.pCells[0x0F] = EepromCell{0x99, CELL_VALID, 0x99};   // below wFirst: not written
    j.job.pCells[0x10] = EepromCell{0x0A, CELL_VALID, 0x0A};
    // Value and saved value differ on purpose: the line must show the current value FF, not the
    // saved 00.
    j.job.pCells[0x11] = EepromCell{0xFF, CELL_CHANGED, 0x00};
    j.job.pCells[0x12] = EepromCell{0x00, 0, 0x00};           // whatever the flags
    ASSERT_TRUE(WriteEolFile(path.c_str(), &j.job));
    // Each cell line holds the address as four hex digits, the value as two hex digits and the
    // value again in decimal, separated by tabs. In the header the day is padded with a blank and
    // the time with zeros.
    const std::string expected = kRule + "; Sun Dec  6 09:05:01 2026\r\n" + kRule + "0010\t0A\t10\r\n" +
                                 "0011\tFF\t255\r\n" + "0012\t00\t0\r\n" + kRule;
    EXPECT_EQ(expected, ReadBytes(path));
    EXPECT_TRUE(boxes.Log().empty());
}

TEST_F(EolFileTest, ReadBackGivesEveryCellValidChangedWithItsSavedValue)
{
    Job out(2, 40);
    // The values run from 0xC2 at address 2 to 0xE7 at address 39, so no two written cells are
    // alike and a shifted address would show. The saved value 0 differs from them all.
    for (WORD a = 0; a < 40; a++) out.job.pCells[a] = EepromCell{static_cast<BYTE>(0xC0 + a), CELL_VALID, 0};
    ASSERT_TRUE(WriteEolFile(path.c_str(), &out.job));
    Job in(2, 40);
    // Address 0 lies below wFirst, so no line of the file can overwrite this cell. Only clearing
    // the array can make it 0.
    in.job.pCells[0] = EepromCell{0x55, CELL_VALID, 0x55};   // cleared before reading
    ASSERT_TRUE(ReadEolFile(path.c_str(), &in.job));
    EXPECT_EQ(0, in.job.pCells[0].bFlags);
    EXPECT_EQ(0, in.job.pCells[0].bValue);
    for (WORD a = 2; a < 40; a++) {
        ASSERT_EQ(CELL_VALID | CELL_CHANGED, in.job.pCells[a].bFlags) << a;
        ASSERT_EQ(static_cast<BYTE>(0xC0 + a), in.job.pCells[a].bValue) << a;
        // Reading sets the saved value as well, although the cells were written with a saved value
        // of 0.
        ASSERT_EQ(in.job.pCells[a].bValue, in.job.pCells[a].bSaved) << a;
    }
}

// --- Grammar ------------------------------------------------------------------

struct GrammarCase {
    const char* name;
    std::string text;
    int iErrorLine;                 // 0: accepted
    std::vector<std::pair<WORD, BYTE>> cells;   // loaded cells to check
};

// Longer than the 1023 characters named in the case below. It must be defined before the table,
// whose initialisers copy it, because objects of one source file are constructed in order of
// definition.
const std::string kLongTail(2000, 'x');

// Data set 0x04..0x1F.
const GrammarCase kGrammarCases[] = {
    {"ThreeFields", "0005 1F 31\n", 0, {{5, 0x1F}}},
    {"TwoFields", "0005\t1F\n", 0, {{5, 0x1F}}},
    {"AddressOnly", ";c\n0005\n", 2, {}},
    {"BelowFirstIgnoredEvenWithABadValue", "0001 XYZ\n0005 01\n", 0, {{5, 0x01}}},
    {"AddressAtTheEnd", "0006 02\n0020 01\n", 2, {{6, 0x02}}},
    {"SameAddressTwice", "0005 01\n\n0005 02\n", 3, {{5, 0x01}}},
    {"ValueAbove255", "0005 100\n", 1, {}},
    {"NegativeValue", "0005 -1\n", 1, {}},
    {"PrefixAndSign", "  0x0006 0x2A\n+7 3\n", 0, {{6, 0x2A}, {7, 0x03}}},
    {"Comments", "\"quoted\n;semicolon\n   \n\t;indented\n0005 01\n", 0, {{5, 0x01}}},
    {"NoAddressDigits", "zz 01\n", 1, {}},
    {"NoValueDigits", "0005 zz\n", 1, {}},
    {"CrLfAndLfAlone", "0005 01\r\n0006 02\n0007 03", 0, {{5, 1}, {6, 2}, {7, 3}}},
    {"LineOver1023CharactersStaysOneLine", "0005 01 " + kLongTail + "\n0006 02\n0007\n", 3, {{5, 1}, {6, 2}}},
    {"LongCommentLine", ";" + kLongTail + "\n0006 02\n", 0, {{6, 2}}},
};

// GoogleTest finds this by argument type and prints the case name in failure messages instead of a
// dump of the structure.
void PrintTo(const GrammarCase& c, std::ostream* os) { *os << c.name; }

class EolGrammarTest : public EolFileTest, public ::testing::WithParamInterface<GrammarCase> {};

TEST_P(EolGrammarTest, ReadsOrReportsTheLine)
{
    const GrammarCase& c = GetParam();
    WriteBytes(path, c.text);
    // With this range, address 0001 is skipped before its value is even parsed, while 0020 is
    // already past the end and an error. Values are hexadecimal, so "0005 100" means 256 and is
    // refused.
    Job j(4, 0x20);
    EXPECT_EQ(c.iErrorLine == 0 ? TRUE : FALSE, ReadEolFile(path.c_str(), &j.job));
    for (const auto& cell : c.cells) {
        EXPECT_EQ(cell.second, j.job.pCells[cell.first].bValue) << "cell " << cell.first;
        EXPECT_EQ(CELL_VALID | CELL_CHANGED, j.job.pCells[cell.first].bFlags) << "cell " << cell.first;
    }
    const auto log = boxes.Log();
    if (c.iErrorLine == 0) {
        EXPECT_TRUE(log.empty());
        return;
    }
    // Must stop the test on failure, since the lines below index the first entry.
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(static_cast<UINT>(IDS_EOL_SYNTAX_ERROR), log[0].idText);
    EXPECT_EQ(static_cast<UINT>(IDS_READ_EOL_CAPTION), log[0].idCaption);
    EXPECT_EQ(L"Syntax error in line " + std::to_wstring(c.iErrorLine) + L"!", log[0].text);
}

// The lambda makes the case name part of the test name, so names must be unique and free of blanks
// and punctuation.
INSTANTIATE_TEST_SUITE_P(Lines, EolGrammarTest, ::testing::ValuesIn(kGrammarCases),
                         [](const ::testing::TestParamInfo<GrammarCase>& info) { return std::string(info.param.name); });

// --- Failures -----------------------------------------------------------------

TEST_F(EolFileTest, MissingFileIsReportedWithItsName)
{
    Job j(0, 8);
    // The folder itself does not exist, so creating the file fails just as opening it does.
    const std::wstring missing = TempPath(L"kds_no_such_dir\\none.eol");
    EXPECT_FALSE(ReadEolFile(missing.c_str(), &j.job));
    EXPECT_FALSE(WriteEolFile(missing.c_str(), &j.job));
    const auto log = boxes.Log();
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ(static_cast<UINT>(IDS_CANNOT_OPEN_FILE), log[0].idText);
    EXPECT_EQ(static_cast<UINT>(IDS_READ_EOL_CAPTION), log[0].idCaption);
    EXPECT_EQ(static_cast<UINT>(IDS_CANNOT_CREATE_FILE), log[1].idText);
    EXPECT_EQ(static_cast<UINT>(IDS_WRITE_EOL_CAPTION), log[1].idCaption);
    EXPECT_NE(std::wstring::npos, log[1].text.find(missing));
}

// A device that takes nothing (the full disk of the host) fails the write:
// a short file at its close, a long one while the lines are written.
TEST_F(EolFileTest, FailedWriteOrCloseIsReportedAndFails)
{
    // Under Wine drive Z: is normally the root of the host, which makes this the device /dev/full:
    // it opens, but refuses data with a disk-full error.
    const wchar_t kFullDevice[] = L"Z:\\dev\\full";
    // Four cells make a file of about 300 bytes; 0x4000 cells make at least 180,224 bytes of cell
    // lines at 11 bytes or more each.
    for (WORD wEnd : {WORD(4), WORD(0x4000)}) {
        SCOPED_TRACE(wEnd);
        // The log lives for the whole test, so it is emptied to count the boxes of this round
        // alone.
        MsgBoxScriptClearLog();
        Job j(0, wEnd);
        EXPECT_FALSE(WriteEolFile(kFullDevice, &j.job));
        const auto log = boxes.Log();
        // Exactly one box is expected, even where a failed write is followed by closing the file.
        ASSERT_EQ(1u, log.size());
        EXPECT_EQ(static_cast<UINT>(IDS_CANNOT_CREATE_FILE), log[0].idText);
    }
}

// --- File dialogs ---------------------------------------------------------------

struct SeenDialog {
    int cCalls = 0;
    BOOL fSave = FALSE;
    DWORD dwFlags = 0;
    DWORD nMaxFile = 0;
    DWORD nFilterIndex = 0;
    std::vector<std::wstring> filter;
    std::wstring defExt, title, proposal;
};
// Global because the dialog hook is a plain function without a context argument.
SeenDialog seen;

BOOL CaptureDialog(OPENFILENAMEW* pOfn, BOOL fSave)
{
    seen.cCalls++;
    seen.fSave = fSave;
    seen.dwFlags = pOfn->Flags;
    seen.nMaxFile = pOfn->nMaxFile;
    seen.nFilterIndex = pOfn->nFilterIndex;
    seen.filter.clear();
    // The filter is a run of null-terminated strings closed by an empty one; each step jumps over
    // one string and its terminator.
    for (const wchar_t* p = pOfn->lpstrFilter; p && *p; p += wcslen(p) + 1) seen.filter.push_back(p);
    seen.defExt = pOfn->lpstrDefExt ? pOfn->lpstrDefExt : L"";
    seen.title = pOfn->lpstrTitle ? pOfn->lpstrTitle : L"";
    // Has to be read before the next line, which puts the answer into the same buffer.
    seen.proposal = pOfn->lpstrFile;
    lstrcpynW(pOfn->lpstrFile, L"C:\\chosen.prn", pOfn->nMaxFile);
    return TRUE;
}

TEST_F(EolFileTest, FileDialogsAskBeforeOverwritingAndOfferTheirFilters)
{
    SetCommonFileDialogFunction(CaptureDialog);
    // Serves as proposal on the way in and as result on the way out, so the later calls start from
    // the chosen name.
    wchar_t szName[256] = L"*.PRN";
    seen = SeenDialog();
    ASSERT_TRUE(fGetEolFileName(nullptr, szName, 256, TRUE));
    EXPECT_STREQ(L"C:\\chosen.prn", szName);
    EXPECT_EQ(L"*.PRN", seen.proposal);
    EXPECT_TRUE(seen.fSave);
    EXPECT_EQ(static_cast<DWORD>(OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT), seen.dwFlags);
    // One less than the 256 characters passed in.
    EXPECT_EQ(255u, seen.nMaxFile);
    // Filter indexes start at 1, so this selects the *.prn pair, matching the default extension.
    EXPECT_EQ(1u, seen.nFilterIndex);
    const std::vector<std::wstring> kEol = {L"Formatted text (*.prn)", L"*.prn", L"EOL dataset (*.eol)", L"*.eol",
                                            L"Text file (*.txt)",      L"*.txt", L"All files (*.*)",     L"*.*"};
    EXPECT_EQ(kEol, seen.filter);
    EXPECT_EQ(L"prn", seen.defExt);
    EXPECT_EQ(L"EOL dataset", seen.title);

    ASSERT_TRUE(fGetEolFileName(nullptr, szName, 256, FALSE));
    EXPECT_FALSE(seen.fSave);
    // Opening for reading must not ask about overwriting.
    EXPECT_EQ(static_cast<DWORD>(OFN_HIDEREADONLY | OFN_PATHMUSTEXIST), seen.dwFlags);

    ASSERT_TRUE(fGetTextFileName(nullptr, szName, 256, TRUE));
    EXPECT_TRUE(seen.dwFlags & OFN_OVERWRITEPROMPT);
    const std::vector<std::wstring> kText = {L"Text file (*.txt)", L"*.txt", L"All files (*.*)", L"*.*"};
    EXPECT_EQ(kText, seen.filter);
    EXPECT_EQ(L"txt", seen.defExt);
    EXPECT_EQ(L"Report file", seen.title);
    SetCommonFileDialogFunction(nullptr);
}

}  // namespace
