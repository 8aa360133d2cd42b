// Sorting by column for the list views. The list control hands its compare
// routine item values only (or, with LVM_SORTITEMSEX, positions that move
// while the sort rearranges the items), so the texts are read once before
// the sort, each item's value is set to its position for the sort's time,
// and the values are put back afterwards.
#include "ui/ListViewSort.h"

#include <cwchar>
#include <string>
#include <vector>

#include "core/trace.h"

namespace {

const char kTraceSource[] = "ListViewSort";
const int kHeaderImages = 2;
const int kHeaderImagesGrow = 1;
const int kImageAscending = 0;
const int kImageDescending = 1;
const int kImageNone = -1;
const float kPercentWhole = 100.0f;

struct SortRow {
    LPARAM lParam;
    std::wstring aText[kListViewColumns];
};
// The snapshot of the running sort; user-interface thread.
std::vector<SortRow>* pSortRows;

void SetHeaderArrow(HWND hwndHeader, int iState, int iImage)
{
    if (!iState) return;
    int iColumn = (iState < 0 ? -iState : iState) - 1;
    HDITEMW hdi = {};
    hdi.mask = HDI_FORMAT;
    if (!Header_GetItem(hwndHeader, iColumn, &hdi)) return;
    hdi.mask = HDI_FORMAT | HDI_IMAGE;
    // Image index -1 is I_IMAGECALLBACK to the header, which then asks the
    // list for an image and draws image 0, the ascending arrow: a column
    // without arrow drops the image from its format instead.
    if (iImage == kImageNone) {
        hdi.fmt &= ~(HDF_IMAGE | HDF_BITMAP_ON_RIGHT);
        hdi.iImage = I_IMAGENONE;
    } else {
        hdi.fmt |= HDF_IMAGE | HDF_BITMAP_ON_RIGHT;
        hdi.iImage = iImage;
    }
    Header_SetItem(hwndHeader, iColumn, &hdi);
}

LPARAM GetItemValue(HWND hwndList, int iItem)
{
    LVITEMW lvi = {};
    lvi.mask = LVIF_PARAM;
    lvi.iItem = iItem;
    ListView_GetItem(hwndList, &lvi);
    return lvi.lParam;
}

void SetItemValue(HWND hwndList, int iItem, LPARAM lParam)
{
    LVITEMW lvi = {};
    lvi.mask = LVIF_PARAM;
    lvi.iItem = iItem;
    lvi.lParam = lParam;
    ListView_SetItem(hwndList, &lvi);
}

int CALLBACK CompareByValue(LPARAM a, LPARAM b, LPARAM)
{
    return a < b ? -1 : 1;
}

}  // namespace

int InitListViewHeaderImageLists(HWND hwndList, HINSTANCE hResInst)
{
    const int cx = GetSystemMetrics(SM_CXSMICON);
    const int cy = GetSystemMetrics(SM_CYSMICON);
    HIMAGELIST himl = ImageList_Create(cx, cy, ILC_MASK | ILC_COLOR32, kHeaderImages, kHeaderImagesGrow);
    if (himl) {
        const UINT aidIcons[kHeaderImages] = {kIdiSortAscending, kIdiSortDescending};
        for (UINT id : aidIcons) {
            HICON hIcon = static_cast<HICON>(LoadImageW(hResInst, MAKEINTRESOURCEW(id), IMAGE_ICON, cx, cy, 0));
            if (!hIcon) hIcon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id),
                                                              IMAGE_ICON, cx, cy, 0));
            ImageList_AddIcon(himl, hIcon);
            if (hIcon) DestroyIcon(hIcon);
        }
        HWND hwndHeader = ListView_GetHeader(hwndList);
        // The header does not own an image list it is given: the one it had
        // before is freed here, the last one with the header's window.
        HIMAGELIST himlOld = hwndHeader ? Header_SetImageList(hwndHeader, himl) : himl;
        if (himlOld) ImageList_Destroy(himlOld);
    }
    TRACE_FORMAT(kTraceSource, "InitListViewHeaderImageLists() cxSmIcon: %d, cySmIcon: %d", cx, cy);
    return 1;
}

int NextSortState(int iState, int iColumn)
{
    const int iMagnitude = iState < 0 ? -iState : iState;
    if (iMagnitude != iColumn + 1) return iColumn + 1;
    return iState > 0 ? -iState : 0;
}

BOOL SortListView(HWND hwndList, int iOldState, int iNewState, PFNLVCOMPARE pfnCompare)
{
    HWND hwndHeader = ListView_GetHeader(hwndList);
    if (hwndHeader) {
        SetHeaderArrow(hwndHeader, iOldState, kImageNone);
        SetHeaderArrow(hwndHeader, iNewState, iNewState > 0 ? kImageAscending : kImageDescending);
        InvalidateRect(hwndHeader, nullptr, TRUE);
    }
    if (!iNewState) return ListView_SortItems(hwndList, CompareByValue, 0);
    const int cItems = ListView_GetItemCount(hwndList);
    std::vector<SortRow> rows(cItems > 0 ? cItems : 0);
    for (int i = 0; i < cItems; i++) {
        rows[i].lParam = GetItemValue(hwndList, i);
        for (int c = 0; c < kListViewColumns; c++) {
            wchar_t sz[kSortTextChars] = {};
            ListView_GetItemText(hwndList, i, c, sz, kSortTextChars);
            rows[i].aText[c] = sz;
        }
        SetItemValue(hwndList, i, i);
    }
    pSortRows = &rows;
    const BOOL fSorted = ListView_SortItems(hwndList, pfnCompare, iNewState);
    pSortRows = nullptr;
    for (int i = 0; i < cItems; i++) {
        const LPARAM iWas = GetItemValue(hwndList, i);
        if (iWas >= 0 && iWas < cItems) SetItemValue(hwndList, i, rows[iWas].lParam);
    }
    return fSorted;
}

const wchar_t* ListViewSortText(LPARAM iItem, int iColumn)
{
    if (!pSortRows || iItem < 0 || static_cast<size_t>(iItem) >= pSortRows->size() || iColumn < 0 ||
        iColumn >= kListViewColumns)
        return L"";
    return (*pSortRows)[iItem].aText[iColumn].c_str();
}

int CALLBACK CompareListViewTexts(LPARAM a, LPARAM b, LPARAM s)
{
    if (!s) return a < b ? -1 : 1;
    int iColumn = static_cast<int>(s < 0 ? -s : s) - 1;
    if (iColumn > kListViewColumns - 1) iColumn = kListViewColumns - 1;
    const wchar_t* pszA = ListViewSortText(a, iColumn);
    const wchar_t* pszB = ListViewSortText(b, iColumn);
    return s > 0 ? wcscmp(pszA, pszB) : wcscmp(pszB, pszA);
}

COLORREF ScaleColor(COLORREF clr, float fPercent)
{
    const BYTE r = static_cast<BYTE>(GetRValue(clr) * fPercent / kPercentWhole);
    const BYTE g = static_cast<BYTE>(GetGValue(clr) * fPercent / kPercentWhole);
    const BYTE b = static_cast<BYTE>(GetBValue(clr) * fPercent / kPercentWhole);
    return RGB(r, g, b);
}
