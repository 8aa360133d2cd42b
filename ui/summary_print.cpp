// Printing the diagnosis summary: the page layout, one page's drawing and
// the document around the pages, through a printer seam.
#include "ui/summary.h"

#include <commdlg.h>

#include <cstdio>
#include <vector>

#include "core/app.h"
#include "core/errors.h"
#include "core/settings.h"
#include "resources/string_ids.h"

namespace {

// Fractions of the printable area (integer divisions, as the layout says).
const int kLeftMarginDiv = 10;     // left margin: W/10
const int kMarginDiv = 40;         // right, top and bottom margins: /40
const int kTitleHeightDiv = 25;    // head height: h/25
const int kBarHeightDiv = 400;     // the two bars: h/400
const int kFooterHeightDiv = 80;   // footer font and line: h/80
const int kBodyLinesDiv = 79;      // body line height: body height / 79
const int kCharWidthDiv = 100;     // body character width: w/100
const int kPageTextChars = 64;
const int kHeadTextChars = 256;
const int kFooterTextChars = 256;

// A string longer than 255 characters is cut; a missing one gives an empty text because the buffer
// starts empty.
std::wstring LoadText(UINT idText)
{
    wchar_t sz[kHeadTextChars] = L"";
    LoadStringW(hResInstance, idText, sz, kHeadTextChars);
    return sz;
}

RECT MakeRect(int iLeft, int iTop, int iRight, int iBottom)
{
    RECT rc = {iLeft, iTop, iRight, iBottom};
    return rc;
}

// A font of the given face and cell height; the holder deletes it and puts
// the old one back.
class PrintFont {
public:
    // Selects the font for the lifetime of the object, so the scopes in the drawing code decide
    // which font is active. If creation fails, hOld_ stays null and the DC keeps the font it had.
    PrintFont(HDC hdc, const wchar_t* pszFace, int iHeight, int iWidth, int iWeight, BOOL fItalic) : hdc_(hdc)
    {
        LOGFONTW lf = {};
        // A positive height is the cell height; a negative one would mean the character height. A
        // width of 0 lets GDI choose it from the font's proportions.
        lf.lfHeight = iHeight;
        lf.lfWidth = iWidth;
        lf.lfWeight = iWeight;
        lf.lfItalic = static_cast<BYTE>(fItalic ? 1 : 0);
        lf.lfCharSet = DEFAULT_CHARSET;
        lstrcpynW(lf.lfFaceName, pszFace, LF_FACESIZE);
        hFont_ = CreateFontIndirectW(&lf);
        hOld_ = hFont_ ? SelectObject(hdc_, hFont_) : nullptr;
    }
    ~PrintFont()
    {
        // A GDI font must not be deleted while it is selected into a DC, so the old one goes back
        // first.
        if (hOld_) SelectObject(hdc_, hOld_);
        if (hFont_) DeleteObject(hFont_);
    }
    // A copy would restore and delete the same font a second time.
    PrintFont(const PrintFont&) = delete;
    PrintFont& operator=(const PrintFont&) = delete;

private:
    HDC hdc_;
    HFONT hFont_ = nullptr;
    HGDIOBJ hOld_ = nullptr;
};

void DrawTextIn(HDC hdc, const std::wstring& text, RECT rc, UINT uFormat)
{
    // DT_NOPREFIX keeps an ampersand in the text as a character instead of an underline mark. The
    // rectangle is a copy, so DrawTextW cannot alter the layout.
    DrawTextW(hdc, text.c_str(), static_cast<int>(text.size()), &rc, uFormat | DT_NOPREFIX);
}

void FillBlack(HDC hdc, const RECT& rc) { FillRect(hdc, &rc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))); }

// The lines of a column part, without their line ends.
std::vector<std::wstring> SplitLines(const std::wstring& text)
{
    std::vector<std::wstring> lines;
    size_t pos = 0;
    // The <= lets a text that ends in a line feed give one more, empty line: two lines with CR LF
    // yield three entries. An empty text yields one empty line. DrawSummaryPage draws nothing for
    // such lines.
    while (pos <= text.size()) {
        size_t lf = text.find(L'\n', pos);
        size_t end = lf == std::wstring::npos ? text.size() : lf;
        size_t cut = end;
        if (cut > pos && text[cut - 1] == L'\r') cut--;
        lines.push_back(text.substr(pos, cut - pos));
        if (lf == std::wstring::npos) break;
        pos = lf + 1;
    }
    return lines;
}

void DrawHead(HDC hdc, const SummaryPageLayout& lay, const std::wstring& title)
{
    const wchar_t* pszProp = Settings.Print.szFontProp;
    {
        // Each block ends one font's life before the next font is selected.
        PrintFont font(hdc, pszProp, lay.iTitleHeight, 0, FW_NORMAL, FALSE);
        DrawTextIn(hdc, title, lay.rcTitle, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    }
    {
        PrintFont font(hdc, pszProp, lay.iMakerNameHeight, 0, FW_BOLD, TRUE);
        DrawTextIn(hdc, LoadText(IDS_MAKER_NAME), lay.rcMakerName, DT_RIGHT | DT_SINGLELINE);
    }
    {
        PrintFont font(hdc, pszProp, lay.iMakerLineHeight, 0, FW_BOLD, TRUE);
        DrawTextIn(hdc, LoadText(IDS_MAKER_LINE), lay.rcMakerLine, DT_RIGHT | DT_SINGLELINE);
    }
    FillBlack(hdc, lay.rcTopBar);
}

void DrawFooter(HDC hdc, const SummaryPageLayout& lay, int nPages, int iPage)
{
    PrintFont font(hdc, Settings.Print.szFontProp, lay.iFooterHeight, 0, FW_NORMAL, FALSE);
    SYSTEMTIME now;
    // Read anew for each page, so the times on a long document can differ from page to page.
    GetLocalTime(&now);
    wchar_t sz[kFooterTextChars];
    swprintf(sz, kFooterTextChars, L"%02u.%02u.%02u  %02u:%02u:%02u", now.wDay, now.wMonth, now.wYear % 100u,
             now.wHour, now.wMinute, now.wSecond);
    DrawTextIn(hdc, sz, lay.rcFooterLeft, DT_LEFT | DT_SINGLELINE);
    swprintf(sz, kFooterTextChars, L"%ls  %ls", Program.szProductName, Program.szProductVersion);
    DrawTextIn(hdc, sz, lay.rcFooterMiddle, DT_CENTER | DT_SINGLELINE);
    wchar_t szPage[kPageTextChars] = L"";
    const std::wstring format = LoadText(IDS_PAGE_OF);
    // The loaded format has to take two integers, the page first and then the total.
    swprintf(szPage, kPageTextChars, format.c_str(), iPage, nPages);
    DrawTextIn(hdc, szPage, lay.rcFooterRight, DT_RIGHT | DT_SINGLELINE);
    FillBlack(hdc, lay.rcBottomBar);
}

// The part of a column from pos up to and including its 75th line feed (or
// its end); pos moves past it.
std::wstring TakePageLines(const std::wstring& column, size_t* pPos)
{
    size_t end = *pPos;
    // Counts line feeds, not characters, so matching calls on both columns stay on the same lines.
    // A column that has run out gives an empty part, as the right one does when only notes are
    // left.
    for (int n = 0; n < kSummaryLinesPerPage && end < column.size(); n++) {
        const size_t lf = column.find(L'\n', end);
        end = lf == std::wstring::npos ? column.size() : lf + 1;
    }
    std::wstring part = column.substr(*pPos, end - *pPos);
    *pPos = end;
    return part;
}

HDC PrintDialogDC(HWND hwndOwner)
{
    PRINTDLGW pd = {};
    pd.lStructSize = sizeof pd;
    pd.hwndOwner = hwndOwner;
    pd.Flags = PD_RETURNDC;
    // PrintDlgW also returns zero on an error, which PrintSummary then treats like a cancel.
    if (!PrintDlgW(&pd)) return nullptr;
    // The dialog allocates these two blocks and leaves them to its caller; the DC is kept and
    // deleted later through pfnReleaseDC.
    if (pd.hDevMode) GlobalFree(pd.hDevMode);
    if (pd.hDevNames) GlobalFree(pd.hDevNames);
    return pd.hDC;
}

void DeletePrinterDC(HDC hdc) { DeleteDC(hdc); }

// GDI's document calls under the seam's own calling convention (they are
// WINAPI, which differs from it on i686).
int DocStart(HDC hdc, const DOCINFOW* pInfo) { return StartDocW(hdc, pInfo); }
int DocStartPage(HDC hdc) { return StartPage(hdc); }
int DocEndPage(HDC hdc) { return EndPage(hdc); }
int DocEnd(HDC hdc) { return EndDoc(hdc); }
int DocAbort(HDC hdc) { return AbortDoc(hdc); }

}  // namespace

SummaryPrinter DefaultSummaryPrinter()
{
    // Filled by position, so the order has to follow the members of SummaryPrinter.
    return {PrintDialogDC, DocStart, DocStartPage, DocEndPage, DocEnd, DocAbort, DeletePrinterDC};
}

SummaryPrinter SummaryPrinterSeam = DefaultSummaryPrinter();

int CountSummaryLines(const std::wstring& left)
{
    int n = 1;
    for (wchar_t wc : left) n += wc == L'\n';
    return n;
}

int CountSummaryPages(const std::wstring& left)
{
    // Rounds up: 75 lines give 149 / 75 = 1 page, 76 give 150 / 75 = 2. The loop in PrintSummary
    // steps down by the same 75, so its last page number equals this total.
    return (CountSummaryLines(left) + kSummaryLinesPerPage - 1) / kSummaryLinesPerPage;
}

SummaryPageLayout ComputeSummaryPageLayout(int W, int H)
{
    SummaryPageLayout lay = {};
    // For W = 4000 and H = 6000: L = 400, R = 3900, T = 150, B = 5850, hence w = 3500, h = 5700,
    // th = 228, m = 152, bar = 14 and foot = 71.
    const int L = W / kLeftMarginDiv;
    const int R = W - W / kMarginDiv;
    const int T = H / kMarginDiv;
    const int B = H - H / kMarginDiv;
    const int w = R - L;
    const int h = B - T;
    const int th = h / kTitleHeightDiv;
    const int m = 2 * th / 3;
    const int bar = h / kBarHeightDiv;
    const int foot = h / kFooterHeightDiv;
    lay.iTitleHeight = th / 2;
    lay.iMakerNameHeight = m;
    // The remainder rather than th / 3, so that both heights add up to th despite the integer
    // division.
    lay.iMakerLineHeight = th - m;
    lay.iFooterHeight = foot;
    lay.rcTitle = MakeRect(L, T, L + 2 * w / 3, T + th);
    lay.rcMakerName = MakeRect(L + 2 * w / 3, T, R, T + m);
    lay.rcMakerLine = MakeRect(L + 2 * w / 3, T + m + 1, R, T + th + 1);
    lay.rcTopBar = MakeRect(L, lay.rcMakerLine.bottom + 1, R, lay.rcMakerLine.bottom + 1 + bar);
    lay.rcFooterLeft = MakeRect(L, B - foot, L + w / 3, B);
    lay.rcFooterMiddle = MakeRect(L + w / 3 + 1, B - foot, R - w / 3, B);
    lay.rcFooterRight = MakeRect(R - w / 3 + 1, B - foot, R, B);
    lay.rcBottomBar = MakeRect(L, B - foot - 1 - bar, R, B - foot - 1);
    // Depends on both bars, so they have to be placed first; with the numbers above the body runs
    // from 395 to 5763.
    lay.rcBody = MakeRect(L, lay.rcTopBar.bottom + 1, R, lay.rcBottomBar.top - 1);
    // Dividing by 79 leaves room for the 75 lines and the half line above them. In the example
    // 5368 / 79 = 67, the first line starts at 428 and the last ends at 428 + 75 * 67 = 5453.
    lay.iLineHeight = (lay.rcBody.bottom - lay.rcBody.top) / kBodyLinesDiv;
    lay.iCharWidth = w / kCharWidthDiv;
    lay.iFirstLineTop = lay.rcBody.top + lay.iLineHeight / 2;
    return lay;
}

void DrawSummaryPage(HDC hdc, int iWidth, int iHeight, const std::wstring& title, const std::wstring& left,
                     const std::wstring& right, int nPages, int iPage)
{
    const SummaryPageLayout lay = ComputeSummaryPageLayout(iWidth, iHeight);
    // Both columns are drawn into the same line rectangles; with an opaque background the right
    // text could wipe out part of the left.
    const int iOldMode = SetBkMode(hdc, TRANSPARENT);
    DrawHead(hdc, lay, title);
    DrawFooter(hdc, lay, nPages, iPage);
    // The setting is used as it stands: overwriting it here would make the
    // "Print" "FontMono" choice useless.
    PrintFont font(hdc, Settings.Print.szFontMono, lay.iLineHeight, lay.iCharWidth, FW_NORMAL, FALSE);
    const std::vector<std::wstring> leftLines = SplitLines(left);
    const std::vector<std::wstring> rightLines = SplitLines(right);
    // The right part can be the shorter one, since notes have no partner there.
    const size_t nLines = leftLines.size() > rightLines.size() ? leftLines.size() : rightLines.size();
    for (size_t i = 0; i < nLines; i++) {
        // The position comes from the index, so a skipped empty line still takes up its height and
        // both columns keep the same rows.
        const int iTop = lay.iFirstLineTop + static_cast<int>(i) * lay.iLineHeight;
        const RECT rc = MakeRect(lay.rcBody.left, iTop, lay.rcBody.right, iTop + lay.iLineHeight);
        if (i < leftLines.size() && !leftLines[i].empty()) DrawTextIn(hdc, leftLines[i], rc, DT_LEFT | DT_SINGLELINE);
        if (i < rightLines.size() && !rightLines[i].empty())
            DrawTextIn(hdc, rightLines[i], rc, DT_RIGHT | DT_SINGLELINE);
    }
    SetBkMode(hdc, iOldMode);
}

BOOL PrintSummary(HWND hwndOwner, const std::wstring& title, const std::wstring& left, const std::wstring& right)
{
    const SummaryPrinter& printer = SummaryPrinterSeam;
    HDC hdc = printer.pfnGetPrinterDC(hwndOwner);
    // Without a DC there is nothing to release, and no message is shown.
    if (!hdc) return FALSE;
    int nLines = CountSummaryLines(left);
    const int nPages = CountSummaryPages(left);
    DOCINFOW doc = {};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = Program.szProductName;
    bool fOk = printer.pfnStartDoc(hdc, &doc) > 0;
    // Kept apart from fOk, because only a document that was started may be aborted.
    const bool fStarted = fOk;
    const int iWidth = GetDeviceCaps(hdc, HORZRES);
    const int iHeight = GetDeviceCaps(hdc, VERTRES);
    size_t posLeft = 0;
    size_t posRight = 0;
    // nLines begins at 1 or more, so an empty left column still prints one page. With 160 lines it
    // goes 160, 85, 10 and then below zero: three pages.
    for (int iPage = 1; fOk && nLines > 0; iPage++) {
        const std::wstring leftPart = TakePageLines(left, &posLeft);
        const std::wstring rightPart = TakePageLines(right, &posRight);
        // A page that did not start must not be drawn or ended, so the loop is left at once.
        if (printer.pfnStartPage(hdc) <= 0) {
            fOk = false;
            break;
        }
        DrawSummaryPage(hdc, iWidth, iHeight, title, leftPart, rightPart, nPages, iPage);
        if (printer.pfnEndPage(hdc) <= 0) fOk = false;
        nLines -= kSummaryLinesPerPage;
    }
    // Skipped after a failed page; a failure to end the document counts as well and leads to the
    // abort below.
    if (fOk) fOk = printer.pfnEndDoc(hdc) > 0;
    // A document left neither ended nor aborted stays in the spooler for
    // good; the user is told why nothing comes out.
    if (!fOk && fStarted) printer.pfnAbortDoc(hdc);
    // Reached on success and failure alike, and before the message box, so the printer DC is not
    // held while the user reads it.
    printer.pfnReleaseDC(hdc);
    if (!fOk) MessageBoxById(hResInstance, hwndOwner, IDS_ERROR_CAPTION, IDS_PRINT_FAILED, MB_OK | MB_ICONEXCLAMATION);
    return fOk ? TRUE : FALSE;
}
