// The resources the commands rely on: every command sits in a menu bar and
// has its status text and tooltip; the toolbar and accelerator tables hold
// exactly their entries; and a language module built by the project carries
// the same ids.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "app/command_table.h"
#include "app/frame.h"
#include "resources/resource.h"
#include "tests/support/test_language.h"
#include "ui/views.h"

namespace {

// LoadStringW cuts longer text to 511 characters plus the terminator, so a line break beyond that
// would count as missing.
const int kStringChars = 512;
const UINT aidMenuBars[] = {IDR_MENU_FRAME, IDR_MENU_PROTOCOL, IDR_MENU_TREND};

// Zeros stand between the button groups. The list is compared item by item, so the order and the
// place of each zero matter as much as the ids.
const WORD awToolbarItems[] = {
    IDM_DIAG_DEVICE, 0,
    IDM_DIAG_START, IDM_DIAG_STOP, 0,
    IDM_DIAG_COMPO, IDM_DIAG_FILLPIPE, 0,
    IDM_VIEW_OVERVIEW, IDM_VIEW_PARLIST, IDM_VIEW_WORKDATA, IDM_VIEW_INFO, IDM_VIEW_TREND, IDM_VIEW_PROTOCOL,
    IDM_VIEW_IDENTIFIER, 0,
    IDM_ERROR_VIEW, IDM_ERROR_CLEAR, 0,
    IDM_PRINT_REPORT, 0,
    IDM_CTRL_OFF, IDM_CTRL_ON, IDM_CTRL_PARKING, IDM_CTRL_SUPPLEMENTAL, IDM_CTRL_VENTILATING, 0,
    IDM_CALI_CO2, 0,
    IDM_DATASET_CELL, 0,
    IDM_OPTION_FREE_TELEGRAM, 0,
    IDM_OPTION_DEBUG, 0,
    IDM_HELP_ABOUT, IDM_CONTEXT_HELP,
};
// Non-zero items only: by group 1+2+2+7+2+1+5+1+1+1+1+2 = 26. A new button changes both this
// number and the list.
const size_t kToolbarButtons = 26;

// (modifier and kind flags, key or character, command)
typedef std::tuple<BYTE, WORD, WORD> Binding;
// Flag bits outside this mask, such as FNOINVERT, are dropped before comparing.
const BYTE kAccelFlagMask = FVIRTKEY | FSHIFT | FCONTROL | FALT;
// Entries without FVIRTKEY hold a character code, not a virtual key. The order here is free
// because both sides are sorted, but an extra or duplicate entry still fails.
const std::vector<Binding> kAccelerators = {
    Binding(FVIRTKEY | FSHIFT, VK_F1, IDM_CONTEXT_HELP),
    Binding(FVIRTKEY, VK_F1, IDM_HELP_FINDER),
    Binding(FVIRTKEY, VK_F2, IDM_DIAG_START),
    Binding(FVIRTKEY, VK_F3, IDM_DIAG_STOP),
    Binding(FVIRTKEY, VK_F4, IDM_CTRL_OFF),
    Binding(FVIRTKEY, VK_F5, IDM_ERROR_CLEAR),
    Binding(FVIRTKEY, VK_F8, IDM_OPTION_FREE_TELEGRAM),
    Binding(FVIRTKEY, VK_F12, IDM_PRINT_REPORT),
    Binding(FALT, '/', IDM_HELP_ABOUT),
    Binding(FALT, '?', IDM_HELP_ABOUT),
    Binding(FVIRTKEY, VK_PAUSE, IDM_PROT_STOP),
};

BOOL MenuBarsHold(HINSTANCE hModule, UINT idCommand)
{
    for (UINT idMenu : aidMenuBars) {
        HMENU hMenu = LoadMenuW(hModule, MAKEINTRESOURCEW(idMenu));
        // A bar that fails to load is skipped, so its absence shows only through commands that no
        // other bar holds.
        if (!hMenu) continue;
        // MF_BYCOMMAND searches the nested popups too.
        const BOOL fFound = GetMenuState(hMenu, idCommand, MF_BYCOMMAND) != static_cast<UINT>(-1);
        // A loaded menu that belongs to no window must be destroyed by its loader, so this comes
        // before the early return.
        DestroyMenu(hMenu);
        if (fFound) return TRUE;
    }
    return FALSE;
}

// A missing table gives an empty list, which cannot equal the expected one and so fails the
// comparison.
std::vector<Binding> Accelerators(HINSTANCE hModule)
{
    std::vector<Binding> result;
    HACCEL hAccel = LoadAcceleratorsW(hModule, MAKEINTRESOURCEW(IDR_ACCEL));
    if (!hAccel) return result;
    // With a null destination the call copies nothing and returns the number of entries, which
    // sizes the buffer for the second call.
    std::vector<ACCEL> entries(CopyAcceleratorTableW(hAccel, nullptr, 0));
    CopyAcceleratorTableW(hAccel, entries.data(), static_cast<int>(entries.size()));
    DestroyAcceleratorTable(hAccel);
    for (const ACCEL& a : entries) result.emplace_back(static_cast<BYTE>(a.fVirt & kAccelFlagMask), a.key, a.cmd);
    std::sort(result.begin(), result.end());
    return result;
}

// A layout that fails to load gives an empty list, which the comparison reports as a mismatch.
std::vector<WORD> ToolbarItems(HINSTANCE hModule)
{
    ToolbarLayout layout = {};
    if (!LoadToolbarLayout(hModule, &layout)) return {};
    return std::vector<WORD>(layout.pItems, layout.pItems + layout.cItems);
}

// The checks every module with the program's resources must pass.
void ExpectCommandResources(HINSTANCE hModule, const char* pszModule)
{
    for (size_t i = 0; i < cCommandTable; i++) {
        const UINT id = aCommandTable[i].idCommand;
        EXPECT_TRUE(MenuBarsHold(hModule, id)) << pszModule << ": command " << id << " in no menu bar";
        wchar_t szText[kStringChars] = L"";
        // A failed ASSERT leaves only this function: the remaining commands, the toolbar and the
        // accelerators go unchecked, while the calling test carries on.
        ASSERT_GT(LoadStringW(hModule, id, szText, kStringChars), 0) << pszModule << ": no string " << id;
        const std::wstring text = szText;
        const size_t iBreak = text.find(L'\n');
        ASSERT_NE(std::wstring::npos, iBreak) << pszModule << ": no tooltip in string " << id;
        EXPECT_GT(iBreak, 0u) << pszModule << ": empty status text " << id;
        // For "Stop\nEnd" the break is at 4 and 5 < 8 passes; for "Stop\n" 5 < 5 fails.
        EXPECT_LT(iBreak + 1, text.size()) << pszModule << ": empty tooltip " << id;
        EXPECT_EQ(std::wstring::npos, text.find(L'\n', iBreak + 1)) << pszModule << ": third part in " << id;
    }

    std::vector<WORD> expectedToolbar(std::begin(awToolbarItems), std::end(awToolbarItems));
    EXPECT_EQ(expectedToolbar, ToolbarItems(hModule)) << pszModule;
    // This checks the expected list itself, not the module.
    EXPECT_EQ(kToolbarButtons, static_cast<size_t>(std::count_if(expectedToolbar.begin(), expectedToolbar.end(),
                                                                  [](WORD w) { return w != 0; })));

    std::vector<Binding> expectedAccel = kAccelerators;
    std::sort(expectedAccel.begin(), expectedAccel.end());
    EXPECT_EQ(expectedAccel, Accelerators(hModule)) << pszModule;
}

TEST(CommandResources, ProgramResourcesCarryEveryCommand)
{
    // A null name yields the running executable, so the resources must be linked into the test
    // program. The handle adds no reference and is not freed.
    ExpectCommandResources(GetModuleHandleW(nullptr), "program");
}

TEST(CommandResources, EveryToolbarButtonIsACommand)
{
    for (WORD w : awToolbarItems) {
        if (w) {
            // Buttons may come from either table; a match in one is enough.
            EXPECT_TRUE(FindCommandRow(w) != nullptr || FindViewRow(w) != nullptr) << w;
        }
    }
}

TEST(CommandResources, LanguageModuleCarriesTheSameIds)
{
    const std::wstring path = TestLanguageModulePath();
    // Mapped as data, the module serves its resources without any of its code running.
    HMODULE hModule = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(nullptr, hModule) << "the test language module at " << testing::PrintToString(path);
    ExpectCommandResources(hModule, "Testish");
    // Reached even when an ASSERT inside the helper fails, since that returns only to here.
    FreeLibrary(hModule);
}

}  // namespace
