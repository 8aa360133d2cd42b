// The diagnosis summary: two columns built from the parameter base, printed
// on two columns of a page, written as a UTF-16 file with the columns
// merged, and shown again (and printed) by the text viewer. Everything here
// runs on the user-interface thread; the columns and the layout functions
// are plain data and may be used anywhere.
#pragma once
#include <windows.h>

#include <string>

// Each column is held in a buffer of this many characters (terminator
// included); an entry that would not fit whole is left out.
const size_t kSummaryColumnChars = 65536;
// An entry's name, dot leader and value take this many characters.
const int kSummaryEntryWidth = 89;
// A name is cut down to this before the value is cut.
const int kSummaryNameKeepChars = 20;
// The unit is padded or cut to this.
const int kSummaryUnitChars = 10;
// A note's name is cut to this.
const int kSummaryNoteChars = 97;
// Printed body lines per page.
const int kSummaryLinesPerPage = 75;
// The summary file: header and footer lines padded to this column, and the
// rules of this many dashes.
const int kSummaryFileHeadColumn = 94;
const int kSummaryFileRuleChars = 100;

// The two columns; every line break of one has its partner in the other,
// except in the notes at the end, which are in the left column only.
class SummaryColumns {
public:
    // Appends both parts, or neither when either column would pass its
    // buffer. TRUE when appended.
    BOOL Append(const std::wstring& leftPart, const std::wstring& rightPart);
    const std::wstring& Left() const { return left_; }
    const std::wstring& Right() const { return right_; }

private:
    std::wstring left_;
    std::wstring right_;
};

// One entry: name with dot leader on the left, value and unit on the right,
// each line ended by CR LF. A name longer than kSummaryNameKeepChars is cut
// first, then the value, until name, value and four characters fit into
// kSummaryEntryWidth. FALSE when it was left out (no room).
BOOL AddSummaryEntry(SummaryColumns* pColumns, const std::wstring& name, const std::wstring& value,
                     const std::wstring& unit);
// A section heading: blank line, heading, underline (left); three line
// breaks (right).
BOOL AddSummaryHeading(SummaryColumns* pColumns, const std::wstring& heading);

// Fills the columns from the parameter base: the description, the
// configuration, the operating data, the faults (with the expanded details
// of valid rows, whose valid word is cleared afterwards so that they are
// fetched anew) and the notes. FALSE when the base has no parameters.
BOOL BuildSummaryColumns(const wchar_t* pszDescription, SummaryColumns* pColumns);

// The body of the summary file: the left column with each line's right part
// placed before the left line's end.
std::wstring MergeSummaryColumns(const std::wstring& left, const std::wstring& right);
// The whole file text (title line, rule, body, rule, date line) with the
// terminating null, dated pTime.
std::wstring SummaryFileText(const std::wstring& title, const SummaryColumns& columns, const SYSTEMTIME& time);
// Writes SummaryFileText dated now into hFile as UTF-16LE without byte-order
// mark. A failed or short write shows IDS_CANNOT_WRITE_FILE naming
// pszFileName and returns FALSE.
BOOL WriteSummaryFile(const std::wstring& title, const SummaryColumns& columns, HANDLE hFile,
                      const wchar_t* pszFileName);

// The viewer's reading: the whole file as UTF-16LE, up to its first null.
// FALSE when nothing could be read.
BOOL ReadSummaryText(HANDLE hFile, std::wstring* pText);
// The two columns rebuilt from a merged text: a character after two dots
// that is not a dot starts a value, which runs to the line's end and goes to
// the right column; the rest of the line stays on the left. Every line of
// the text gives one line (CR LF) of each column.
void SplitSummaryText(const std::wstring& text, std::wstring* pLeft, std::wstring* pRight);

// Lines of a printout: 1 + the line feeds of the left column; pages of 75.
int CountSummaryLines(const std::wstring& left);
int CountSummaryPages(const std::wstring& left);

// Where a page's parts go, for a printable area of W x H device units.
struct SummaryPageLayout {
    RECT rcTitle;          // the title, left-aligned, vertically centred
    RECT rcMakerName;      // text 23000, right-aligned
    RECT rcMakerLine;      // text 23001, right-aligned
    RECT rcTopBar;         // black bar under the head
    RECT rcFooterLeft;     // date and time
    RECT rcFooterMiddle;   // product and version, centred
    RECT rcFooterRight;    // "page %d of %d", right-aligned
    RECT rcBottomBar;      // black bar over the footer
    RECT rcBody;           // the body between the bars
    int iTitleHeight;      // font heights in device units
    int iMakerNameHeight;
    int iMakerLineHeight;
    int iFooterHeight;
    int iLineHeight;       // body line height (body / 79)
    int iCharWidth;        // body character width (width / 100)
    int iFirstLineTop;     // half a line below the body's top
};
SummaryPageLayout ComputeSummaryPageLayout(int iWidth, int iHeight);

// Draws one page: head, bars, footer and the body lines of left (left-
// aligned) and right (right-aligned), in the fonts of the "Print" section.
void DrawSummaryPage(HDC hdc, int iWidth, int iHeight, const std::wstring& title, const std::wstring& left,
                     const std::wstring& right, int nPages, int iPage);

// The printer as the summary uses it. The program's functions are the
// common print dialog (owner the frame, PD_RETURNDC) and GDI's document
// calls; a test puts its own in place (an EMF for the printer, a page that
// fails) and the defaults back after.
struct SummaryPrinter {
    HDC (*pfnGetPrinterDC)(HWND hwndOwner);   // null: the user cancelled
    int (*pfnStartDoc)(HDC hdc, const DOCINFOW* pInfo);
    int (*pfnStartPage)(HDC hdc);
    int (*pfnEndPage)(HDC hdc);
    int (*pfnEndDoc)(HDC hdc);
    int (*pfnAbortDoc)(HDC hdc);
    void (*pfnReleaseDC)(HDC hdc);
};
extern SummaryPrinter SummaryPrinterSeam;
SummaryPrinter DefaultSummaryPrinter();

// Prints the columns in pages of 75 lines. A document that fails on a page
// is aborted and IDS_PRINT_FAILED is shown; cancelling the print dialog is
// silent. TRUE when every page was printed and the document ended.
BOOL PrintSummary(HWND hwndOwner, const std::wstring& title, const std::wstring& left, const std::wstring& right);
