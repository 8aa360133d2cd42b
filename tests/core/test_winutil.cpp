/*
 * Checks the window placement, ownership, radio button and GDI helpers. The placement arithmetic
 * is pure and runs from a table with a fixed screen width; the rest works on real but hidden
 * windows and memory device contexts. The window fixture records each window it creates and
 * destroys them after the test, while the GDI tests release their own objects and judge the result
 * by reading state or pixels back.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/winutil.h"

namespace {

const int kScreenCx = 1280;
const int kRadioFirstId = 101;
const int kRadioLastId = 105;
// Lies past the tested range, so a check mark here must not be reported.
const int kRadioOutsideId = 107;

TEST(CenterWindowAxis, Table)
{
    struct Case {
        const char* pszName;
        int iPos;
        int iRefStart;
        int iRefExtent;
        int iWinExtent;
        int iExpected;
    };
    // Centring adds half the difference of the extents to the reference start: 100 + (400 - 200) /
    // 2 = 200, and 100 + (101 - 200) / 2 = 100 - 49 = 51. The limit at 0 comes before the one at
    // the far edge: a window of 1500 on 1280 is first raised to 0, then pulled back to -220, so
    // its far edge stays on the screen.
    const Case aCases[] = {
        {"centred over the reference", kCenterAxis, 100, 400, 200, 200},
        {"odd difference truncates toward zero", kCenterAxis, 100, 101, 200, 51},
        {"given position kept", 300, 0, 0, 200, 300},
        {"negative position to 0", -5, 0, 0, 200, 0},
        {"reference off the left edge", kCenterAxis, -300, 400, 200, 0},
        {"past the far edge pulled back", 1200, 0, 0, 200, kScreenCx - 200},
        {"wider than the screen", kCenterAxis, 0, kScreenCx, 1500, kScreenCx - 1500},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(CenterWindowAxis(c.iPos, c.iRefStart, c.iRefExtent, c.iWinExtent, kScreenCx),
                  c.iExpected);
    }
}

// Hidden windows of the test display, destroyed at the end of each test.
class WindowTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Newest first, so children and owned windows go before the window they depend on.
        // Destroying that one first would take them along and leave dead handles in the list.
        for (auto it = ahwnd_.rbegin(); it != ahwnd_.rend(); ++it) DestroyWindow(*it);
    }
    HWND Make(DWORD dwStyle, HWND hwndParent, int x, int y, int cx, int cy, int id = 0)
    {
        // For a child window the menu parameter carries the control id, hence the cast through
        // INT_PTR to pointer size. For a popup hwndParent is the owner and an id of 0 means no
        // menu.
        HWND hwnd = CreateWindowExW(0, L"BUTTON", L"", dwStyle, x, y, cx, cy, hwndParent,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                    GetModuleHandleW(nullptr), nullptr);
        EXPECT_NE(hwnd, nullptr);
        ahwnd_.push_back(hwnd);
        return hwnd;
    }
    HWND Popup(HWND hwndOwner, int x = 0, int y = 0, int cx = 100, int cy = 100)
    {
        return Make(WS_POPUP, hwndOwner, x, y, cx, cy);
    }

    std::vector<HWND> ahwnd_;
};

TEST_F(WindowTest, ParentAndOwnerChains)
{
    // The chain runs grandchild, child, owned popup, top, so it mixes parent links with an owner
    // link and the helpers have to follow both.
    HWND hwndTop = Popup(nullptr);
    HWND hwndOwned = Popup(hwndTop);
    HWND hwndChild = Make(WS_CHILD, hwndOwned, 0, 0, 10, 10);
    HWND hwndGrandChild = Make(WS_CHILD, hwndChild, 0, 0, 5, 5);
    HWND hwndStranger = Popup(nullptr);

    EXPECT_EQ(GetParentOrOwner(hwndGrandChild), hwndChild);
    EXPECT_EQ(GetParentOrOwner(hwndChild), hwndOwned);
    EXPECT_EQ(GetParentOrOwner(hwndOwned), hwndTop);
    EXPECT_EQ(GetParentOrOwner(hwndTop), nullptr);

    EXPECT_EQ(GetTopOwner(hwndGrandChild), hwndTop);
    EXPECT_EQ(GetTopOwner(hwndTop), hwndTop);

    EXPECT_TRUE(IsOwnedBy(hwndGrandChild, hwndTop));
    // A window counts as owned by itself, but none is owned by null.
    EXPECT_TRUE(IsOwnedBy(hwndChild, hwndChild));
    EXPECT_FALSE(IsOwnedBy(hwndTop, hwndGrandChild));
    EXPECT_FALSE(IsOwnedBy(hwndChild, hwndStranger));
    EXPECT_FALSE(IsOwnedBy(hwndChild, nullptr));
}

TEST_F(WindowTest, CheckedRadioIndex)
{
    HWND hDlg = Popup(nullptr);
    for (int id = kRadioFirstId; id <= kRadioOutsideId; ++id)
        Make(WS_CHILD | BS_AUTORADIOBUTTON, hDlg, 0, 0, 10, 10, id);

    CheckDlgButton(hDlg, kRadioOutsideId, BST_CHECKED);
    EXPECT_EQ(GetCheckedRadioIndex(hDlg, kRadioFirstId, kRadioLastId), -1);

    // CheckDlgButton does not clear the other buttons, so ids 105 and 103 are both checked now.
    // The lowest one wins, and the result is its offset from the first id: 103 - 101 = 2.
    CheckDlgButton(hDlg, kRadioFirstId + 4, BST_CHECKED);
    CheckDlgButton(hDlg, kRadioFirstId + 2, BST_CHECKED);
    EXPECT_EQ(GetCheckedRadioIndex(hDlg, kRadioFirstId, kRadioLastId), 2);
}

TEST_F(WindowTest, CenterWindowMovesWithoutResizing)
{
    HWND hwndRef = Popup(nullptr, 100, 100, 400, 300);
    HWND hwnd = Popup(nullptr, 0, 0, 200, 100);
    // Horizontally 100 + (400 - 200) / 2 and vertically 100 + (300 - 100) / 2, both 200.
    CenterWindow(hwnd, hwndRef, kCenterAxis, kCenterAxis);
    RECT rc;
    GetWindowRect(hwnd, &rc);
    EXPECT_EQ(rc.left, 200);
    EXPECT_EQ(rc.top, 200);
    EXPECT_EQ(rc.right - rc.left, 200);
    EXPECT_EQ(rc.bottom - rc.top, 100);

    // A given position is a screen coordinate, not an offset from the reference, which would give
    // 130; the other axis is still centred.
    CenterWindow(hwnd, hwndRef, 30, kCenterAxis);
    GetWindowRect(hwnd, &rc);
    EXPECT_EQ(rc.left, 30);
    EXPECT_EQ(rc.top, 200);
}

TEST(Gdi, SelectFontExAndRestoreSystemFont)
{
    HDC hdc = CreateCompatibleDC(nullptr);
    ASSERT_NE(hdc, nullptr);
    HFONT hFont = SelectFontEx(hdc, 20, 0, L"Arial", SFX_BOLD | SFX_STRIKEOUT);
    ASSERT_NE(hFont, nullptr);
    EXPECT_EQ(GetCurrentObject(hdc, OBJ_FONT), hFont);
    LOGFONTW lf;
    // Reads the attributes back from the font itself, so the style bits not passed can be checked
    // to be off.
    ASSERT_NE(GetObjectW(hFont, sizeof lf, &lf), 0);
    EXPECT_EQ(lf.lfHeight, 20);
    EXPECT_EQ(lf.lfWeight, 700);
    EXPECT_FALSE(lf.lfItalic);
    EXPECT_FALSE(lf.lfUnderline);
    EXPECT_TRUE(lf.lfStrikeOut);
    EXPECT_EQ(lf.lfQuality, DRAFT_QUALITY);
    EXPECT_EQ(lf.lfCharSet, DEFAULT_CHARSET);

    // The system font has to be selected first, because a font still selected into a device
    // context must not be deleted. The handle from SelectFontEx is dead afterwards.
    RestoreSystemFont(hdc);
    EXPECT_EQ(GetCurrentObject(hdc, OBJ_FONT), GetStockObject(SYSTEM_FONT));
    EXPECT_EQ(GetObjectType(hFont), 0u);   // deleted, not leaked
    DeleteDC(hdc);
}

TEST(Gdi, DrawBitmapAtCopiesTheWholeBitmapUnscaled)
{
    const COLORREF kInk = RGB(255, 0, 0);
    const COLORREF kPaper = RGB(0, 0, 0);
    HDC hdcScreen = GetDC(nullptr);
    HDC hdc = CreateCompatibleDC(hdcScreen);
    // Made from the screen's context: a new memory context holds a monochrome bitmap, and one
    // compatible with that could not show red.
    HBITMAP hbmTarget = CreateCompatibleBitmap(hdcScreen, 8, 8);
    HBITMAP hbmSource = CreateCompatibleBitmap(hdcScreen, 2, 3);
    HGDIOBJ hOld = SelectObject(hdc, hbmSource);
    RECT rcAll = {0, 0, 2, 3};
    HBRUSH hbr = CreateSolidBrush(kInk);
    FillRect(hdc, &rcAll, hbr);
    // Also takes the source out of this context. A bitmap can be selected into only one at a time,
    // so DrawBitmapAt could not use it otherwise.
    SelectObject(hdc, hbmTarget);
    PatBlt(hdc, 0, 0, 8, 8, BLACKNESS);

    EXPECT_TRUE(DrawBitmapAt(hdc, 3, 4, hbmSource));
    // The 2 by 3 bitmap drawn at (3, 4) covers x 3 to 4 and y 4 to 6. The pixels checked are two
    // opposite corners inside and neighbours just outside on the left, right and bottom.
    EXPECT_EQ(GetPixel(hdc, 2, 4), kPaper);
    EXPECT_EQ(GetPixel(hdc, 3, 4), kInk);
    EXPECT_EQ(GetPixel(hdc, 4, 6), kInk);
    EXPECT_EQ(GetPixel(hdc, 5, 6), kPaper);
    EXPECT_EQ(GetPixel(hdc, 4, 7), kPaper);

    // Puts the original bitmap back, as the target cannot be deleted while it is selected.
    SelectObject(hdc, hOld);
    DeleteObject(hbr);
    DeleteObject(hbmSource);
    DeleteObject(hbmTarget);
    DeleteDC(hdc);
    ReleaseDC(nullptr, hdcScreen);
}

}  // namespace
