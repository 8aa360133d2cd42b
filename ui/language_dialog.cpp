// Language of the next start (dialog 182): the language modules found in
// the program's "language" folder and "English".
#include "ui/settings_dialogs.h"

#include <cwchar>

#include "core/app.h"
#include "core/errors.h"
#include "core/settings.h"
#include "core/textutil.h"
#include "dialogs/settings.h"
#include "resources/string_ids.h"
#include "ui/dialog_util.h"

namespace {

// Lists the languages the next start can load, lets the user pick one and stores the choice in the
// settings. LanguageNames builds the list from the module files on disk, and fIsSelectableLanguage
// decides for it and for the OK button whether a name is acceptable, so both apply one rule. Names
// travel without folder or extension; LanguageModulePath puts those back for the disk check. The
// list control holds the names between filling and OK.
const wchar_t kszEnglish[] = L"English";
const wchar_t kszLanguageDir[] = L"\\language\\";
const wchar_t kszLanguageExt[] = L".dll";

std::wstring LanguageModulePath(const wchar_t* pszProgramDir, const wchar_t* pszName)
{
    return std::wstring(pszProgramDir) + kszLanguageDir + pszName + kszLanguageExt;
}

void FillLanguageList(HWND hDlg)
{
    HWND hwndList = GetDlgItem(hDlg, IDC_LANGUAGE_LIST);
    SendMessageW(hwndList, LB_RESETCONTENT, 0, 0);
    for (const std::wstring& name : LanguageNames(Program.szProgramDir))
        SendMessageW(hwndList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    // The preselection is "English", not the language now set; the index is looked up because the
    // control decides where the added text lands.
    const LRESULT iEnglish = SendMessageW(hwndList, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                          reinterpret_cast<LPARAM>(kszEnglish));
    SendMessageW(hwndList, LB_SETCURSEL, static_cast<WPARAM>(iEnglish), 0);
}

void OnLanguageInit(HWND hDlg)
{
    DlgCenterOnFrame(hDlg);
    FillLanguageList(hDlg);
}

void OnLanguageOk(HWND hDlg)
{
    HWND hwndList = GetDlgItem(hDlg, IDC_LANGUAGE_LIST);
    const LRESULT iSel = SendMessageW(hwndList, LB_GETCURSEL, 0, 0);
    wchar_t szName[kSettingPathChars] = {};
    // LB_GETTEXTLEN does not count the terminator, so a length below kSettingPathChars leaves room
    // for it; otherwise szName keeps its zeros.
    if (iSel != LB_ERR && SendMessageW(hwndList, LB_GETTEXTLEN, static_cast<WPARAM>(iSel), 0) < kSettingPathChars)
        SendMessageW(hwndList, LB_GETTEXT, static_cast<WPARAM>(iSel), reinterpret_cast<LPARAM>(szName));
    // The name becomes part of a module path at the next start: a module
    // that has gone since the list was filled is not stored.
    if (!fIsSelectableLanguage(Program.szProgramDir, szName)) {
        MessageBeep(MB_ICONEXCLAMATION);
        FillLanguageList(hDlg);
        return;
    }
    WcsCopyN(Settings.Setting.szLanguage, szName, kSettingPathChars);
    SaveSettings();
    // The choice is already saved here: Cancel only keeps the dialog open and does not take the
    // setting back.
    if (MessageBoxById(Program.hResInstance, Program.hwndFrame, IDS_ATTENTION, IDS_RESTART_FOR_LANGUAGE,
                       MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK)
        EndDialog(hDlg, 1);
}

INT_PTR CALLBACK LanguageDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM)
{
    switch (uMsg) {
    case WM_INITDIALOG: OnLanguageInit(hDlg); return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) OnLanguageOk(hDlg);
        else if (LOWORD(wParam) == IDCANCEL) EndDialog(hDlg, 0);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

std::vector<std::wstring> LanguageNames(const wchar_t* pszProgramDir)
{
    std::vector<std::wstring> names;
    const std::wstring pattern = std::wstring(pszProgramDir) + kszLanguageDir + L"*" + kszLanguageExt;
    WIN32_FIND_DATAW fd;
    HANDLE hFind = FindFirstFileW(pattern.c_str(), &fd);
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = fd.cFileName;
            // Only the last dot ends the name: "A.B.dll" gives "A.B".
            const size_t iDot = name.rfind(L'.');
            if (iDot != std::wstring::npos) name.resize(iDot);
            // Only names the start-up will load as they stand; "English" is
            // the program's own resources whatever a module of that name holds.
            if (name != kszEnglish && fIsSelectableLanguage(pszProgramDir, name.c_str()))
                names.push_back(name);
        } while (FindNextFileW(hFind, &fd));
        FindClose(hFind);
    }
    // Added even when the folder is absent or empty, so the result has at least one name, and
    // "English" is last.
    names.push_back(kszEnglish);
    return names;
}

// "English" needs no module and is accepted before the disk is touched; the comparison is
// case-sensitive. For another name the plain-name check comes before it is built into a path.
BOOL fIsSelectableLanguage(const wchar_t* pszProgramDir, const wchar_t* pszName)
{
    if (!pszName) return FALSE;
    if (wcscmp(pszName, kszEnglish) == 0) return TRUE;
    if (!IsPlainLanguageName(pszName)) return FALSE;
    const std::wstring path = LanguageModulePath(pszProgramDir, pszName);
    // A path of exactly kModulePathChars characters is refused too, as its terminator would no
    // longer fit.
    if (path.size() >= static_cast<size_t>(kModulePathChars)) return FALSE;
    const DWORD dwAttr = GetFileAttributesW(path.c_str());
    return dwAttr != INVALID_FILE_ATTRIBUTES && !(dwAttr & FILE_ATTRIBUTE_DIRECTORY);
}

int LanguageDialog(HWND hwndOwner)
{
    return static_cast<int>(
        DialogBoxParamW(Program.hResInstance, MAKEINTRESOURCEW(IDD_LANGUAGE), hwndOwner, LanguageDlgProc, 0));
}
