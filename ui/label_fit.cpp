// Labels drawn to fit their box.
#include "ui/label_fit.h"

#include <cstdlib>
#include <vector>

namespace {

LabelObserver pfnLabelObserver = nullptr;   // written by the painting thread (tests)

SIZE TextSize(HDC hdc, const std::wstring& text)
{
    SIZE size = {0, 0};
    GetTextExtentPoint32W(hdc, text.c_str(), static_cast<int>(text.size()), &size);
    return size;
}

// The selected font at another cell height, or null.
HFONT FontOfHeight(const LOGFONTW& lf, int iPx)
{
    LOGFONTW lfNew = lf;
    lfNew.lfHeight = lf.lfHeight < 0 ? -iPx : iPx;
    lfNew.lfWidth = 0;
    return CreateFontIndirectW(&lfNew);
}

int CellHeight(HDC hdc)
{
    TEXTMETRICW tm = {};
    return GetTextMetricsW(hdc, &tm) ? tm.tmHeight : 0;
}

// The longest start of text that fits cxRoom with the ellipsis after it;
// empty when not even the ellipsis fits.
std::wstring CutToFit(HDC hdc, const std::wstring& text, int cxRoom)
{
    if (TextSize(hdc, kLabelEllipsis).cx > cxRoom) return std::wstring();
    size_t lo = 0, hi = text.size();
    while (lo < hi) {
        const size_t mid = (lo + hi + 1) / 2;
        if (TextSize(hdc, text.substr(0, mid) + kLabelEllipsis).cx <= cxRoom) lo = mid;
        else hi = mid - 1;
    }
    std::wstring cut = text.substr(0, lo);
    while (!cut.empty() && cut.back() == L' ') cut.pop_back();
    return cut + kLabelEllipsis;
}

RECT PlaceText(const RECT& rcBox, SIZE size, UINT uFormat)
{
    RECT rc;
    if (uFormat & DT_RIGHT) rc.left = rcBox.right - kLabelSidePadPx - size.cx;
    else if (uFormat & DT_CENTER) rc.left = rcBox.left + (rcBox.right - rcBox.left - size.cx) / 2;
    else rc.left = rcBox.left + kLabelSidePadPx;
    if (uFormat & DT_BOTTOM) rc.top = rcBox.bottom - size.cy;
    else if (uFormat & DT_VCENTER) rc.top = rcBox.top + (rcBox.bottom - rcBox.top - size.cy) / 2;
    else rc.top = rcBox.top;
    rc.right = rc.left + size.cx;
    rc.bottom = rc.top + size.cy;
    return rc;
}

// Picks the font and the text that fit cxRoom: the selected font, a
// smaller one (returned in *phFont, the caller deletes it), or the least
// with the text cut.
std::wstring FitText(HDC hdc, const std::wstring& text, int cxRoom, int iMinFontPx, HFONT* phFont)
{
    *phFont = nullptr;
    const int cx = TextSize(hdc, text).cx;
    if (cx <= cxRoom) return text;
    LOGFONTW lf = {};
    HGDIOBJ hSelected = GetCurrentObject(hdc, OBJ_FONT);
    const int iPx = CellHeight(hdc);
    if (!hSelected || !GetObjectW(hSelected, sizeof lf, &lf) || iPx <= iMinFontPx)
        return CutToFit(hdc, text, cxRoom);
    // Text width grows with the font's height: start at the proportional
    // height and step down until it fits (rounding and hinting differ).
    int iTry = static_cast<int>(static_cast<long long>(iPx) * cxRoom / cx);
    if (iTry >= iPx) iTry = iPx - 1;
    for (;; iTry--) {
        if (iTry < iMinFontPx) iTry = iMinFontPx;
        HFONT hFont = FontOfHeight(lf, iTry);
        if (!hFont) return CutToFit(hdc, text, cxRoom);
        SelectObject(hdc, hFont);
        if (TextSize(hdc, text).cx <= cxRoom || iTry == iMinFontPx) {
            *phFont = hFont;
            return TextSize(hdc, text).cx <= cxRoom ? text : CutToFit(hdc, text, cxRoom);
        }
        SelectObject(hdc, hSelected);
        DeleteObject(hFont);
    }
}

}  // namespace

DrawnLabel DrawLabelFitted(HDC hdc, const wchar_t* pszText, const RECT& rcBox, UINT uFormat, int iMinFontPx)
{
    const int cxRoom = rcBox.right - rcBox.left - 2 * kLabelSidePadPx;
    DrawnLabel label = {rcBox, {0, 0, 0, 0}, pszText ? pszText : L"", std::wstring(), 0, cxRoom <= 0};
    if (!label.text.empty() && cxRoom > 0 && rcBox.bottom > rcBox.top) {
        HGDIOBJ hSelected = GetCurrentObject(hdc, OBJ_FONT);
        HFONT hSmaller = nullptr;
        label.shown = FitText(hdc, label.text, cxRoom, iMinFontPx, &hSmaller);
        label.fNoRoom = label.shown.empty();
        if (!label.shown.empty()) {
            label.rcText = PlaceText(rcBox, TextSize(hdc, label.shown), uFormat);
            label.iFontPx = CellHeight(hdc);
            ExtTextOutW(hdc, label.rcText.left, label.rcText.top, ETO_CLIPPED, &rcBox, label.shown.c_str(),
                        static_cast<UINT>(label.shown.size()), nullptr);
        }
        if (hSmaller) {
            SelectObject(hdc, hSelected);
            DeleteObject(hSmaller);
        }
    }
    if (pfnLabelObserver) pfnLabelObserver(label);
    return label;
}

DrawnLabel DrawLabelFittedA(HDC hdc, const char* pszText, const RECT& rcBox, UINT uFormat, int iMinFontPx)
{
    const char* psz = pszText ? pszText : "";
    const int cch = MultiByteToWideChar(CP_ACP, 0, psz, -1, nullptr, 0);
    std::vector<wchar_t> wide(cch > 0 ? cch : 1, L'\0');
    if (cch > 0) MultiByteToWideChar(CP_ACP, 0, psz, -1, wide.data(), cch);
    return DrawLabelFitted(hdc, wide.data(), rcBox, uFormat, iMinFontPx);
}

void SetLabelObserver(LabelObserver pfnObserver) { pfnLabelObserver = pfnObserver; }
