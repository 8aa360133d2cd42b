// The PWM units' modal device dialogs: 184 (Pexor programming) and 188
// (Pemrik measuring). Each runs inside its unit's start on the
// user-interface thread; what it decides is in pwm_dialog_logic.cpp.
#include <cstring>

#include "core/app.h"
#include "core/devices.h"
#include "devices/special/pwm_dialog_logic.h"
#include "devices/special/pwm_unit.h"
#include "resources/dialogs/pwm_dialogs.h"
#include "resources/string_ids.h"
#include "ui/ui.h"

namespace {
// Laid out like a programming command, so StepRun1 can send it the same way. Once it is answered,
// bytes 1 to 4, here 0, 0, 0, 1, are kept as the commanded values.
const BYTE abPemrikMeasureCommand[kPwmCommandBytes] = {kPwmCommandByte, 0x00, 0x00, 0x00, 0x01};
const wchar_t kPwmBlankField[] = L" ";
const int aiValueFields[kPwmListCount] = {IDC_PWM_DUTY, IDC_PWM_FREQUENCY, IDC_PWM_VOLTAGE, IDC_PWM_SIDE};

// Null until OnInitCommon has stored the pointer; a dialog procedure already gets messages before
// WM_INITDIALOG, so callers test the result.
PwmUnit* UnitOf(HWND hDlg) { return reinterpret_cast<PwmUnit*>(GetWindowLongPtrW(hDlg, DWLP_USER)); }

// No view stays open while a unit's dialog runs.
void CloseViews()
{
    CloseOverview();
    CloseErrorView();
    CloseWorkView();
    CloseParList();
    CloseTrendView();
    CloseInfoView();
}

// lParam is the PwmUnit pointer that PwmStart hands to DialogBoxParamW.
PwmUnit* OnInitCommon(HWND hDlg, LPARAM lParam)
{
    PwmUnit* u = reinterpret_cast<PwmUnit*>(lParam);
    SetWindowLongPtrW(hDlg, DWLP_USER, lParam);
    // From here on PwmStatus and PwmShowValues reach the dialog from the unit's threads; while the
    // handle is null they skip the window.
    u->hwndDlg = hDlg;
    for (int id : aiValueFields) SetDlgItemTextW(hDlg, id, kPwmBlankField);
    return u;
}

// Relies on the four list ids being consecutive from IDC_PWM_DUTY_LIST, in the order of the value
// bytes.
void SelectItems(HWND hDlg, const int aiItems[kPwmListCount])
{
    for (int k = 0; k < kPwmListCount; k++)
        SendDlgItemMessageW(hDlg, IDC_PWM_DUTY_LIST + k, CB_SETCURSEL, static_cast<WPARAM>(aiItems[k]), 0);
}

void SelectValues(HWND hDlg, const BYTE* pbValues)
{
    int aiItems[kPwmListCount];
    for (int k = 0; k < kPwmListCount; k++) aiItems[k] = PwmPreselectItem(k, pbValues[k]);
    SelectItems(hDlg, aiItems);
}

void OnPexorInit(HWND hDlg, LPARAM lParam)
{
    OnInitCommon(hDlg, lParam);
    for (int i = 0; i < kPwmPresetCount; i++)
        SendDlgItemMessageW(hDlg, IDC_PWM_PRESET_LIST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(aPwmPresets[i].pszVehicle));
    // The lists are filled before anything is selected, because CB_SETCURSEL can only pick an item
    // that is already there.
    for (int k = 0; k < kPwmListCount; k++) {
        for (int i = 0; i < PwmListItemCount(k); i++) {
            wchar_t szItem[kPwmItemTextChars];
            PwmListItemText(k, i, szItem, kPwmItemTextChars);
            SendDlgItemMessageW(hDlg, IDC_PWM_DUTY_LIST + k, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(szItem));
        }
    }
    // A Pemrik measurement wins over the Pexor's own last values. With neither, nothing is
    // selected here.
    if (fPemrikResultValid) {
        SelectValues(hDlg, abPemrikResult);
    } else if (fPexorValuesValid) {
        SelectValues(hDlg, abPexorValues);
        SendDlgItemMessageW(hDlg, IDC_PWM_PRESET_LIST, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    }
}

void OnPexorProgram(HWND hDlg, PwmUnit* u)
{
    int aiItems[kPwmListCount];
    for (int k = 0; k < kPwmListCount; k++)
        aiItems[k] = static_cast<int>(SendDlgItemMessageW(hDlg, IDC_PWM_DUTY_LIST + k, CB_GETCURSEL, 0, 0));
    BYTE abCommand[kPwmCommandBytes];
    // A list without a selection gives -1 (CB_ERR). The unit's last report is passed along only if
    // one has come in this run. On failure the status text is shown and nothing is sent.
    if (!PwmBuildCommand(aiItems, u->fReportValid ? u->abReport : nullptr, abCommand)) {
        PwmStatus(u, IDS_PWM_NO_VALUES_YET);
        return;
    }
    std::memcpy(u->abCommand, abCommand, sizeof abCommand);
    // Set after the copy, since StepRun1 on the schedule thread takes the command as soon as it
    // sees the flag.
    u->fFreeReq = TRUE;
}

void OnPexorPreset(HWND hDlg)
{
    const LRESULT iPreset = SendDlgItemMessageW(hDlg, IDC_PWM_PRESET_LIST, CB_GETCURSEL, 0, 0);
    // No selection gives -1 and ends here. Otherwise the list position is the index into
    // aPwmPresets, so the list must keep the order in which OnPexorInit added the names.
    if (iPreset < 0 || iPreset >= kPwmPresetCount) return;
    int aiItems[kPwmListCount];
    PwmPresetItems(static_cast<int>(iPreset), aiItems);
    SelectItems(hDlg, aiItems);
}

void OnPexorTakeOver(HWND hDlg)
{
    SelectValues(hDlg, abPexorValues);
    // The lists now show the unit's values and no longer a preset's, so the preset selection is
    // cleared with -1.
    SendDlgItemMessageW(hDlg, IDC_PWM_PRESET_LIST, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
}

void OnClose(HWND hDlg)
{
    // EndDialog only marks the dialog as ending; the window goes after the handler returns, so
    // StopDiagnosis still runs inside it.
    EndDialog(hDlg, 0);
    StopDiagnosis();
}

void OnDestroy(HWND hDlg)
{
    // Status texts and values sent after this would go to a window gone.
    PwmUnit* u = UnitOf(hDlg);
    if (u) u->hwndDlg = nullptr;
}

void OnPexorCommand(HWND hDlg, WORD wId)
{
    PwmUnit* u = UnitOf(hDlg);
    if (!u) return;
    switch (wId) {
    // Escape and the title bar's close button arrive as IDCANCEL too.
    case IDCANCEL: OnClose(hDlg); break;
    case IDOK:  // Enter: the default button
    case IDC_PEXOR_PROGRAM: OnPexorProgram(hDlg, u); break;
    case IDC_PWM_PRESET_SET: OnPexorPreset(hDlg); break;
    case IDC_PWM_TAKE_OVER: OnPexorTakeOver(hDlg); break;
    default: break;
    }
}

void OnPemrikCommand(HWND hDlg, WORD wId)
{
    PwmUnit* u = UnitOf(hDlg);
    if (!u) return;
    switch (wId) {
    case IDCANCEL: OnClose(hDlg); break;
    case IDOK:
    case IDC_PEMRIK_MEASURE:
        // The command is fixed, so nothing can be missing; as with the Pexor, the copy precedes
        // the flag.
        std::memcpy(u->abCommand, abPemrikMeasureCommand, sizeof abPemrikMeasureCommand);
        u->fFreeReq = TRUE;
        break;
    default: break;
    }
}
}  // namespace

INT_PTR CALLBACK PexorDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // Runs on each message and not just at the start, so a view opened while the dialog is up is
    // closed at its next message.
    CloseViews();
    switch (uMsg) {
    case WM_INITDIALOG: OnPexorInit(hDlg, lParam); return TRUE;
    case WM_COMMAND: OnPexorCommand(hDlg, LOWORD(wParam)); return TRUE;
    case WM_DESTROY: OnDestroy(hDlg); return FALSE;
    default: return FALSE;
    }
}

INT_PTR CALLBACK PemrikDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    CloseViews();
    switch (uMsg) {
    case WM_INITDIALOG: OnInitCommon(hDlg, lParam); return TRUE;
    case WM_COMMAND: OnPemrikCommand(hDlg, LOWORD(wParam)); return TRUE;
    case WM_DESTROY: OnDestroy(hDlg); return FALSE;
    default: return FALSE;
    }
}
