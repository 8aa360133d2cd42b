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
const DWORD kNotifyMask = 0x50;
const DWORD kListMask = 0x50;
const DWORD kHelpId = 0x5F002;

const ParamViewSpec kSpec = {
    {L"KDSInfoViewClass", IDS_INFOVIEW_TITLE, kIdiView, &Settings.InfoView, kIdList, InfoViewWndProc},
    kNotifyMask, kListMask, FALSE, TRUE, FALSE, FALSE, kHelpId, CompareInfoViewItems,
};
ParamViewState State;  // user-interface thread

}  // namespace

BOOL RegisterInfoViewClass(HINSTANCE hInstance) { return RegisterListViewClass(kSpec.list, hInstance); }
void OpenInfoView() { OpenListView(kSpec.list, State.list); }
void CloseInfoView() { CloseListView(kSpec.list, State.list); }
BOOL IsInfoViewOpen() { return State.list.hwndView ? 1 : 0; }
void FillInfoViewList() { FillParamView(kSpec, State); }
void UpdateInfoViewItem(DWORD dwIndex) { UpdateParamViewItem(kSpec, State, dwIndex); }
void ClearInfoViewList() { ClearParamView(State); }
int CALLBACK CompareInfoViewItems(LPARAM a, LPARAM b, LPARAM s) { return CompareListViewTexts(a, b, s); }

LRESULT CALLBACK InfoViewWndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    return ParamViewProc(kSpec, State, hwnd, uMsg, wParam, lParam);
}
