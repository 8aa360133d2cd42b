// Device information view ("Device informations"): identification and versions of the unit.
#include "ui/list_views.h"
#include "ui/param_view.h"
#include "ui/ListViewSort.h"
#include "ui/ui.h"
#include "resources/resource.h"
#include "resources/string_ids.h"

namespace {

const UINT kIdiView = IDI_INFOVIEW;
const int kIdList = 1025;
// Both masks of this view are 0x50, which is bits 0x40 and 0x10. They are separate fields of the
// traits, so a change to one does not carry over to the other.
const DWORD kNotifyMask = 0x50;
const DWORD kListMask = 0x50;
const DWORD kHelpId = 0x5F002;

// Filled by position: the four flags between the masks and the help id have no names here, and
// swapping two of them still compiles. The settings section is the same one whose iOpen and abPos
// the view table row points to.
const ParamViewTraits kTraits = {
    {L"KDSInfoViewClass", IDS_INFOVIEW_TITLE, kIdiView, &Settings.InfoView, kIdList, InfoViewWndProc},
    kNotifyMask, kListMask, FALSE, TRUE, FALSE, FALSE, kHelpId, CompareInfoViewItems,
};
ParamViewState State;  // user-interface thread

}  // namespace

BOOL RegisterInfoViewClass(HINSTANCE hInstance) { return RegisterListViewClass(kTraits.list, hInstance); }
void OpenInfoView() { OpenListView(kTraits.list, State.list); }
void CloseInfoView() { CloseListView(kTraits.list, State.list); }
BOOL IsInfoViewOpen() { return State.list.hwndView ? 1 : 0; }
void FillInfoViewList() { FillParamView(kTraits, State); }
void UpdateInfoViewItem(DWORD dwIndex) { UpdateParamViewItem(kTraits, State, dwIndex); }
void ClearInfoViewList() { ClearParamView(State); }
int CALLBACK CompareInfoViewItems(LPARAM a, LPARAM b, LPARAM s) { return CompareListViewTexts(a, b, s); }

// Windows calls this with no room for extra arguments, so it adds the traits and state of this
// file itself.
LRESULT CALLBACK InfoViewWndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    return ParamViewProc(kTraits, State, hwnd, uMsg, wParam, lParam);
}
