// The device-selection dialog (142 without the USB adapter, 151 with it): a
// list of the device names in table order, OK, Cancel and "automatic
// search".
#include "core/devices.h"

#include "core/app.h"
#include "core/frame.h"
#include "core/winutil.h"
#include "resources/dialogs/device_select.h"

namespace {
// Internal end code of the search button: -1 is also what a dialog that
// could not be created returns, which must not start a search.
const INT_PTR kEndSearch = NO_DEVICE + 1;

void ReprobeAdapter()
{
    Program.fUsbAdapter = DeviceEnv.pfnAdapterPresent(Program.iUsbAdapter);
    UpdateFrameTitle();
}

BOOL OnSelectDeviceInit(HWND hDlg)
{
    CenterWindow(hDlg, Program.hwndFrame, kCenterAxis, kCenterAxis);
    HWND hwndList = GetDlgItem(hDlg, IDC_DEVICE_LIST);
    for (DWORD i = 0; i < kDeviceCount; i++) {
        const DeviceEntry* pEntry = GetDeviceEntry(i);
        if (!pEntry || (Program.fUsbAdapter && !pEntry->fUsb)) continue;
        wchar_t szName[kDeviceNameChars];
        GetDeviceName(i, szName, kDeviceNameChars);
        LRESULT iItem = SendMessageW(hwndList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(szName));
        if (iItem >= 0) SendMessageW(hwndList, LB_SETITEMDATA, static_cast<WPARAM>(iItem), i);
    }
    SendMessageW(hwndList, LB_SETCURSEL, 0, 0);
    return TRUE;
}

// The record index of the selected list item; NO_DEVICE without one.
INT_PTR SelectedDevice(HWND hDlg)
{
    HWND hwndList = GetDlgItem(hDlg, IDC_DEVICE_LIST);
    LRESULT iItem = SendMessageW(hwndList, LB_GETCURSEL, 0, 0);
    if (iItem == LB_ERR) return NO_DEVICE;
    return static_cast<INT_PTR>(SendMessageW(hwndList, LB_GETITEMDATA, static_cast<WPARAM>(iItem), 0));
}

BOOL OnSelectDeviceCommand(HWND hDlg, WORD idControl, WORD wNotify)
{
    switch (idControl) {
    case IDC_DEVICE_LIST:
        if (wNotify != LBN_DBLCLK) return FALSE;
        EndDialog(hDlg, SelectedDevice(hDlg));
        return TRUE;
    case IDOK:
        ReprobeAdapter();
        EndDialog(hDlg, SelectedDevice(hDlg));
        return TRUE;
    case IDCANCEL:
        ReprobeAdapter();
        EndDialog(hDlg, NO_DEVICE);
        return TRUE;
    case IDC_DEVICE_SEARCH:
        ReprobeAdapter();
        EndDialog(hDlg, kEndSearch);
        return TRUE;
    default:
        return FALSE;
    }
}

BOOL OnSelectDeviceHelpQuery(HWND hDlg)
{
    SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, HELP_ID_DIALOG + IDD_DEVICE_SELECT);
    return TRUE;
}
}  // namespace

INT_PTR CALLBACK SelectDeviceDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM)
{
    switch (uMsg) {
    case WM_INITDIALOG: return OnSelectDeviceInit(hDlg);
    case WM_COMMAND: return OnSelectDeviceCommand(hDlg, LOWORD(wParam), HIWORD(wParam));
    case WM_QUERY_HELP_ID: return OnSelectDeviceHelpQuery(hDlg);
    default: return FALSE;
    }
}

int SelectDeviceDialog(HWND hwndOwner, DWORD iCurrent)
{
    (void)iCurrent;   // the list always opens on its first item
    ReprobeAdapter();
    UINT idDialog = Program.fUsbAdapter ? IDD_DEVICE_SELECT_USB : IDD_DEVICE_SELECT;
    INT_PTR iResult =
        DialogBoxParamW(Program.hResInstance, MAKEINTRESOURCEW(idDialog), hwndOwner, SelectDeviceDlgProc, 0);
    if (iResult == kEndSearch) return kSelectDeviceSearch;
    if (iResult < 0 || iResult >= static_cast<INT_PTR>(kDeviceCount)) return NO_DEVICE;
    return static_cast<int>(iResult);
}
