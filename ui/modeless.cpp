// The registry of modeless dialogs: an intrusive list of the records whose
// dialogs exist, joined and left by one wrapping dialog procedure, so that
// no dialog has to remember either step.
#include "ui/modeless.h"

#include "core/app.h"

namespace {

// The record of a dialog, kept with its window from WM_INITDIALOG until
// WM_DESTROY. A property, not DWLP_USER, which the dialog's own procedure
// may use for its state.
const wchar_t kszRecordProp[] = L"KdsModelessDialog";

// Handed through CreateDialogParam to the wrapper's WM_INITDIALOG; lives on
// the opener's stack, which outlasts that synchronous message.
struct OpenRequest {
    ModelessDialog* pDialog;
    LPARAM lParam;
};

// The dialogs that exist, in the order they opened (user-interface thread).
ModelessDialog* pFirstRegistered = nullptr;

void Join(ModelessDialog* pDialog, HWND hDlg)
{
    pDialog->hwnd = hDlg;
    ModelessDialog** ppLink = &pFirstRegistered;
    while (*ppLink) {
        if (*ppLink == pDialog) return;
        ppLink = &(*ppLink)->pNext;
    }
    pDialog->pNext = nullptr;
    *ppLink = pDialog;
}

void Leave(ModelessDialog* pDialog, HWND hDlg)
{
    if (pDialog->hwnd == hDlg) pDialog->hwnd = nullptr;
    for (ModelessDialog** ppLink = &pFirstRegistered; *ppLink; ppLink = &(*ppLink)->pNext) {
        if (*ppLink == pDialog) {
            *ppLink = pDialog->pNext;
            pDialog->pNext = nullptr;
            return;
        }
    }
}

// Joins at WM_INITDIALOG before the dialog's own initialisation runs (which
// may already ask whether it exists), leaves after its own WM_DESTROY.
// Messages before WM_INITDIALOG (the font, the creation) are not the
// dialog's business and get the default handling.
INT_PTR CALLBACK RegisteredDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_INITDIALOG) {
        const OpenRequest* pRequest = reinterpret_cast<const OpenRequest*>(lParam);
        SetPropW(hDlg, kszRecordProp, pRequest->pDialog);
        Join(pRequest->pDialog, hDlg);
        return pRequest->pDialog->pfnDlgProc(hDlg, uMsg, wParam, pRequest->lParam);
    }
    ModelessDialog* pDialog = static_cast<ModelessDialog*>(GetPropW(hDlg, kszRecordProp));
    if (!pDialog) return FALSE;
    const INT_PTR iResult = pDialog->pfnDlgProc(hDlg, uMsg, wParam, lParam);
    if (uMsg == WM_DESTROY) {
        Leave(pDialog, hDlg);
        RemovePropW(hDlg, kszRecordProp);
    }
    return iResult;
}

BOOL WindowExists(HWND hwnd)
{
    return hwnd && IsWindow(hwnd);
}

}  // namespace

HWND OpenModelessDialog(ModelessDialog* pDialog, HWND hwndOwner, LPARAM lParam)
{
    HWND hOpen = ModelessDialogWindow(pDialog);
    if (hOpen) return hOpen;
    OpenRequest request = {pDialog, lParam};
    HWND hDlg = CreateDialogParamW(Program.hResInstance, MAKEINTRESOURCEW(pDialog->idTemplate), hwndOwner,
                                   RegisteredDlgProc, reinterpret_cast<LPARAM>(&request));
    if (hDlg) ShowWindow(hDlg, SW_SHOW);
    return hDlg;
}

void CloseModelessDialog(const ModelessDialog* pDialog)
{
    HWND hDlg = ModelessDialogWindow(pDialog);
    if (hDlg) SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

BOOL ModelessDialogExists(const ModelessDialog* pDialog)
{
    return WindowExists(pDialog->hwnd);
}

HWND ModelessDialogWindow(const ModelessDialog* pDialog)
{
    HWND hDlg = pDialog->hwnd;
    return WindowExists(hDlg) ? hDlg : nullptr;
}

namespace {

// Mended: IsDialogMessage takes every key typed into its dialog, so with the
// initialisation progress active F3 never reached the accelerators and
// Stop changed nothing until the connect had given up (about a minute).
BOOL FrameKeyFirst(const ModelessDialog* pDialog, HWND hDlg, MSG* pMsg)
{
    if (!pDialog->fFrameKeysFirst || !Program.hAccelTable || !Program.hwndFrame) return FALSE;
    if (pMsg->hwnd != hDlg && !IsChild(hDlg, pMsg->hwnd)) return FALSE;
    return TranslateAcceleratorW(Program.hwndFrame, Program.hAccelTable, pMsg) != 0;
}

}  // namespace

BOOL PreTranslateModelessDialogs(MSG* pMsg)
{
    for (ModelessDialog* pDialog = pFirstRegistered; pDialog;) {
        // The dialog may close itself while handling the message (Escape).
        ModelessDialog* pNext = pDialog->pNext;
        HWND hDlg = pDialog->hwnd;
        if (hDlg && (FrameKeyFirst(pDialog, hDlg, pMsg) || IsDialogMessageW(hDlg, pMsg))) return TRUE;
        pDialog = pNext;
    }
    return FALSE;
}

BOOL IsRegisteredModelessDialog(HWND hDlg)
{
    if (!hDlg) return FALSE;
    for (const ModelessDialog* pDialog = pFirstRegistered; pDialog; pDialog = pDialog->pNext) {
        if (pDialog->hwnd == hDlg) return TRUE;
    }
    return FALSE;
}

BOOL PreTranslateDialogs(MSG* pMsg)
{
    if (PreTranslateModelessDialogs(pMsg)) return TRUE;
    return Program.hwndMDIClient && TranslateMDISysAccel(Program.hwndMDIClient, pMsg);
}
