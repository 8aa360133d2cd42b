// The receiver's modal dialogs: the variant choice (191), the two variants
// without a dialog of their own (195, 196) and the device dialog (197),
// which stays open for the whole diagnosis. Each runs inside StartFernlink
// on the user-interface thread with the toolbar as parent, so the frame is
// disabled meanwhile; the device dialog hands its requests to the schedule
// through the system-level request word only.
#include "core/app.h"
#include "core/errors.h"
#include "devices/nbus/fernlink_module.h"
#include "resources/dialogs/fernlink_dialogs.h"
#include "resources/string_ids.h"
#include "ui/protview.h"
#include "ui/ui.h"

namespace {

struct LevelButton {
    int idButton;
    BYTE bLevel;
};

const LevelButton kLevelButtons[] = {
    {IDC_FERNLINK_LEVEL_0, 0},
    {IDC_FERNLINK_LEVEL_1, 1},
    {IDC_FERNLINK_LEVEL_2, 2},
    {IDC_FERNLINK_LEVEL_3, 3},
};

// The views that would show the module's parameters stay closed while the
// device dialog is open (device info, identifier and protocol views stay).
void CloseParameterViews()
{
    CloseOverview();
    CloseErrorView();
    CloseWorkView();
    CloseParList();
    CloseTrendView();
}

// Until the diagnosis knows the cell's high nibble a write would change it.
void EnableLevelButtons(HWND hDlg, BOOL fEnable)
{
    for (const LevelButton& b : kLevelButtons) EnableWindow(GetDlgItem(hDlg, b.idButton), fEnable);
}

void OnDeviceInit(HWND hDlg)
{
    FernlinkStatusLineOpened();
    Fernlink.hDlgFernlink3 = hDlg;
    EnableLevelButtons(hDlg, Fernlink.run.sys.fBaseKnown);
}

// Mended: the window was never forgotten, so status writes and the stop's
// EndDialog after the dialog had gone reached a stale (or reused) handle.
void OnDeviceDestroy(HWND hDlg)
{
    InterlockedCompareExchangePointer(reinterpret_cast<PVOID volatile*>(&Fernlink.hDlgFernlink3), nullptr, hDlg);
}

void OnInfo()
{
    MessageBoxById(hResInstance, hwndFrame, IDS_INFO, IDS_SYSLEVEL_INFO, MB_OK | MB_ICONINFORMATION);
}

void OnDeviceCommand(HWND hDlg, int idControl)
{
    for (const LevelButton& b : kLevelButtons)
        if (b.idButton == idControl) {
            FernlinkPressLevel(b.bLevel);
            return;
        }
    switch (idControl) {
    case IDCANCEL: EndDialog(hDlg, 0); break;
    case IDC_FERNLINK_READ: FernlinkPressRead(); break;
    case IDC_FERNLINK_INFO: OnInfo(); break;
    default: break;
    }
}

INT_PTR CALLBACK Fernlink3DlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM)
{
    CloseParameterViews();
    switch (uMsg) {
    case WM_INITDIALOG: OnDeviceInit(hDlg); break;
    case WM_FERNLINK_BASE_KNOWN: EnableLevelButtons(hDlg, TRUE); break;
    case WM_FERNLINK_STATUS: SetFernlinkDlgStatus(hDlg, static_cast<UINT>(wParam)); break;
    case WM_COMMAND: OnDeviceCommand(hDlg, LOWORD(wParam)); break;
    case WM_DESTROY: OnDeviceDestroy(hDlg); break;
    default: break;
    }
    return 0;
}

void OnSelectCommand(HWND hDlg, int idControl)
{
    switch (idControl) {
    case IDCANCEL: EndDialog(hDlg, 0); break;
    case IDC_FERNLINK_VARIANT_3:
    case IDC_FERNLINK_VARIANT_1:
    case IDC_FERNLINK_VARIANT_2: EndDialog(hDlg, idControl); break;
    default: break;
    }
}

INT_PTR CALLBACK FernlinkSelectDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM)
{
    if (uMsg == WM_COMMAND) OnSelectCommand(hDlg, LOWORD(wParam));
    return 0;
}

// Fernlink1DlgProc and Fernlink2DlgProc: OK (2) ends the dialog.
INT_PTR CALLBACK FernlinkVariantDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM)
{
    if (uMsg == WM_COMMAND && LOWORD(wParam) == IDCANCEL) EndDialog(hDlg, 0);
    return 0;
}

INT_PTR RunDialog(int idDialog, DLGPROC pfnProc)
{
    return DialogBoxParamW(hResInstance, MAKEINTRESOURCEW(idDialog), Program.hwndToolbar, pfnProc, 0);
}

}  // namespace

INT_PTR FernlinkRunSelectDialog()
{
    return RunDialog(IDD_FERNLINK_SELECT, FernlinkSelectDlgProc);
}

void FernlinkRunVariantDialog(INT_PTR iVariant)
{
    RunDialog(iVariant == kFernlinkVariant1 ? IDD_FERNLINK_1 : IDD_FERNLINK_2, FernlinkVariantDlgProc);
}

void FernlinkRunDeviceDialog()
{
    RunDialog(IDD_FERNLINK_3, Fernlink3DlgProc);
    // A dialog that failed to open never saw WM_DESTROY either.
    Fernlink.hDlgFernlink3 = nullptr;
}
