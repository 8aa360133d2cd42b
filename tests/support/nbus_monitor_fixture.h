// The bus monitor as its tests run it: the program's fields it reads set for
// the test (frame, line, filters, noise settings) and put back after, with
// the parameter base and the module initialised in between (ScopedModule
// with the monitor's slots). Header only.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "core/app.h"
#include "core/devices.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "core/settings.h"
#include "devices/nbus/nbus_monitor.h"
#include "tests/support/scoped_module.h"
#include "tests/support/test_text.h"
#include "core/msgfilter.h"

struct NBusMonitorSetup {
    HWND hwndFrame;
    BOOL fUsb;
    DWORD iLine;          // COM port number or adapter index
    std::vector<std::wstring> filters;   // Filter1.. in order; the rest empty
};

class ScopedNBusMonitor {
public:
    explicit ScopedNBusMonitor(const NBusMonitorSetup& setup)
        : settings_(setup), module_({InitNBusMonitor, StopNBusMonitor, ExitNBusMonitor}, LineOf(setup))
    {
    }
    ScopedNBusMonitor(const ScopedNBusMonitor&) = delete;
    ScopedNBusMonitor& operator=(const ScopedNBusMonitor&) = delete;

    // The text of filter row i ("" when empty or unreadable).
    static std::wstring RowText(DWORD i)
    {
        std::vector<wchar_t> sz(kNBusMonRowTextChars + 1, L'\0');
        if (!GetParValue(i, PVK_TEXT, kNBusMonRowTextChars, sz.data())) return L"";
        return std::wstring(sz.data());
    }

private:
    // The monitor's own settings as setup says (its filters, no noise
    // settings of an earlier case, the telegrams shown), before the module
    // reads them at its init; put back with the filters parsed again after
    // the module has ended.
    class MonitorSettings {
    public:
        explicit MonitorSettings(const NBusMonitorSetup& setup)
            : savedBusMon_(Settings.BusMon), savedBugGen_(Settings.BugGen), savedProtView_(Settings.ProtView)
        {
            Settings.ProtView.iRxTx = 1;
            Settings.BusMon = BusMonSection();
            for (size_t i = 0; i < setup.filters.size() && i < static_cast<size_t>(kBusMonFilters); i++)
                wcsncpy(Settings.BusMon.aszFilter[i], setup.filters[i].c_str(), kSettingFilterChars - 1);
        }
        ~MonitorSettings()
        {
            Settings.BusMon = savedBusMon_;
            Settings.BugGen = savedBugGen_;
            Settings.ProtView = savedProtView_;
            ParseAllMsgFilters();
        }

    private:
        const BusMonSection savedBusMon_;
        const BugGenSection savedBugGen_;
        const ProtViewSection savedProtView_;
    };
    static ModuleLine LineOf(const NBusMonitorSetup& setup)
    {
        return setup.fUsb ? ModuleLine::Usb(setup.hwndFrame, setup.iLine)
                          : ModuleLine::Com(setup.hwndFrame, setup.iLine);
    }

    const MonitorSettings settings_;   // first in, last out
    ScopedModule module_;
};

// The "%02X " text of a telegram, as the monitor writes it into a row and
// the protocol shows it.
inline std::wstring NBusMonHexText(const std::vector<BYTE>& telegram)
{
    const std::string hex = HexBytes(telegram);
    return std::wstring(hex.begin(), hex.end());
}
