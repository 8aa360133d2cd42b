// Operating data view ("Operating data"): the parameters the module marks as operating data.
#include "ui/list_views.h"
#include "ui/param_view.h"
#include "ui/ListViewSort.h"
#include "ui/ui.h"
#include "resources/resource.h"
#include "resources/string_ids.h"

namespace {

const UINT kIdiView = IDI_WORKVIEW;
const int kIdList = 0;
// Bit 0x20 is not part of the information view's 0x50, but it lies within the parameter list's
// notify mask 0xFFFF.
const DWORD kNotifyMask = 0x20;
const DWORD kListMask = 0x20;
const DWORD kHelpId = 0x5F001;

// Filled by position, so the order of the four flags matters. The last one is TRUE here and FALSE
// in the traits of the information view and the parameter list.
const ParamViewTraits kTraits = {
    {L"KDSWorkViewClass", IDS_WORKVIEW_TITLE, kIdiView, &Settings.WorkView, kIdList, WorkViewWndProc},
    kNotifyMask, kListMask, FALSE, TRUE, FALSE, TRUE, kHelpId, CompareWorkViewItems,
};
// Passed by reference to each open, close, fill, update and clear call, so they all work on the
// same window.
ParamViewState State;  // user-interface thread

}  // namespace

BOOL RegisterWorkViewClass(HINSTANCE hInstance) { return RegisterListViewClass(kTraits.list, hInstance); }
void OpenWorkView() { OpenListView(kTraits.list, State.list); }
void CloseWorkView() { CloseListView(kTraits.list, State.list); }
BOOL IsWorkViewOpen() { return State.list.hwndView ? 1 : 0; }
void FillWorkViewList() { FillParamView(kTraits, State); }
void UpdateWorkViewItem(DWORD dwIndex) { UpdateParamViewItem(kTraits, State, dwIndex); }
void ClearWorkViewList() { ClearParamView(State); }
int CALLBACK CompareWorkViewItems(LPARAM a, LPARAM b, LPARAM s) { return CompareListViewTexts(a, b, s); }

// Binds this file's traits and state to the shared procedure, since a window procedure's signature
// has no place for them.
LRESULT CALLBACK WorkViewWndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    return ParamViewProc(kTraits, State, hwnd, uMsg, wParam, lParam);
}
