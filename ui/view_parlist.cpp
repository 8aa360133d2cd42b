// Parameter list ("Parameter list"): every listed parameter of the base, at most 1000 rows; availability changes refill at the next timer tick.
#include "ui/list_views.h"
#include "ui/param_view.h"
#include "ui/ListViewSort.h"
#include "ui/ui.h"
#include "resources/resource.h"
#include "resources/string_ids.h"

namespace {

const UINT kIdiView = IDI_PARLIST;
const int kIdList = 0;
// The two masks differ here: 0xFFFF has all sixteen low bits set and 0x000F just the lowest four.
// A value such as 0x50 overlaps the first (0x50 & 0xFFFF = 0x50) but not the second (0x50 & 0x000F
// = 0).
const DWORD kNotifyMask = 0xFFFF;
const DWORD kListMask = 0x000F;
const DWORD kHelpId = 0x5F004;

const ParamViewTraits kTraits = {
    {L"KDSParListClass", IDS_PARLIST_TITLE, kIdiView, &Settings.ParView, kIdList, ParListWndProc},
    kNotifyMask, kListMask, TRUE, FALSE, TRUE, FALSE, kHelpId, CompareParListItems,
};
// Shared by the window procedure and the functions below; its hwndView is what IsParListOpen
// tests, so there is one parameter list window to track.
ParamViewState State;  // user-interface thread

}  // namespace

BOOL RegisterParListClass(HINSTANCE hInstance) { return RegisterListViewClass(kTraits.list, hInstance); }
void OpenParList() { OpenListView(kTraits.list, State.list); }
void CloseParList() { CloseListView(kTraits.list, State.list); }
BOOL IsParListOpen() { return State.list.hwndView ? 1 : 0; }
void FillParList() { FillParamView(kTraits, State); }
void UpdateParListItem(DWORD dwIndex) { UpdateParamViewItem(kTraits, State, dwIndex); }
void ClearParList() { ClearParamView(State); }
// The sort value s goes through unchanged, so the order is decided entirely in
// CompareListViewTexts.
int CALLBACK CompareParListItems(LPARAM a, LPARAM b, LPARAM s) { return CompareListViewTexts(a, b, s); }

LRESULT CALLBACK ParListWndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    return ParamViewProc(kTraits, State, hwnd, uMsg, wParam, lParam);
}
