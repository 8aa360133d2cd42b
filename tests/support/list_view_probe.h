// Test support for the list views: builds a parameter base from a small
// definition table and reads the lists back through their messages
// (LVM_GETITEMTEXT, LVM_GETITEMSTATE, HDM_GETITEM) or drives them with the
// notifications a user's clicks would send. Header only; needs the test
// display and tests/support/mdi_test_frame.h.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "core/parbase.h"
#include "tests/support/mdi_test_frame.h"

inline ParDefinition TestParDef(DWORD dwFlags, DWORD idName, DWORD idUnit = 0, USHORT usFormat = PF_INT32)
{
    ParDefinition def = {};
    def.usFormat = usFormat;
    def.cbSize = usFormat == PF_STRING ? 64 : 4;
    def.idName = idName;
    def.idUnit = idUnit;
    def.dwFlags = dwFlags;
    return def;
}

// The view of class szClass among the MDI children, and its list control.
inline HWND FindTestView(const wchar_t* szClass)
{
    return FindWindowExW(Program.hwndMDIClient, nullptr, szClass, nullptr);
}
inline HWND FindTestList(const wchar_t* szClass)
{
    HWND hwndView = FindTestView(szClass);
    return hwndView ? FindWindowExW(hwndView, nullptr, WC_LISTVIEWW, nullptr) : nullptr;
}

inline int ListItemCount(HWND hwndList)
{
    return hwndList ? static_cast<int>(SendMessageW(hwndList, LVM_GETITEMCOUNT, 0, 0)) : 0;
}

inline std::wstring ListCell(HWND hwndList, int iItem, int iColumn)
{
    wchar_t sz[512] = {};
    LVITEMW lvi = {};
    lvi.iSubItem = iColumn;
    lvi.pszText = sz;
    lvi.cchTextMax = 512;
    SendMessageW(hwndList, LVM_GETITEMTEXTW, iItem, reinterpret_cast<LPARAM>(&lvi));
    return sz;
}

// Column c of every row, top to bottom.
inline std::vector<std::wstring> ListColumn(HWND hwndList, int iColumn)
{
    std::vector<std::wstring> texts;
    for (int i = 0; i < ListItemCount(hwndList); i++) texts.push_back(ListCell(hwndList, i, iColumn));
    return texts;
}

inline bool ListChecked(HWND hwndList, int iItem)
{
    const UINT uState = static_cast<UINT>(SendMessageW(hwndList, LVM_GETITEMSTATE, iItem, LVIS_STATEIMAGEMASK));
    return (uState >> 12) == 2;
}

inline void SetListChecked(HWND hwndList, int iItem, bool fChecked)
{
    LVITEMW lvi = {};
    lvi.stateMask = LVIS_STATEIMAGEMASK;
    lvi.state = INDEXTOSTATEIMAGEMASK(fChecked ? 2 : 1);
    SendMessageW(hwndList, LVM_SETITEMSTATE, iItem, reinterpret_cast<LPARAM>(&lvi));
}

// The header image of column c: -1 without arrow (or without image).
inline int HeaderImage(HWND hwndList, int iColumn)
{
    HWND hwndHeader = reinterpret_cast<HWND>(SendMessageW(hwndList, LVM_GETHEADER, 0, 0));
    HDITEMW hdi = {};
    hdi.mask = HDI_FORMAT | HDI_IMAGE;
    if (!SendMessageW(hwndHeader, HDM_GETITEMW, iColumn, reinterpret_cast<LPARAM>(&hdi))) return -2;
    return (hdi.fmt & HDF_IMAGE) ? hdi.iImage : -1;
}

// A notification of the list to its view, as the list would send it.
inline LRESULT SendListNotify(HWND hwndList, UINT uCode, int iItem = -1, int iSubItem = 0)
{
    NMITEMACTIVATE nm = {};
    nm.hdr.hwndFrom = hwndList;
    nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwndList));
    nm.hdr.code = uCode;
    nm.iItem = iItem;
    nm.iSubItem = iSubItem;
    return SendMessageW(GetParent(hwndList), WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
}
