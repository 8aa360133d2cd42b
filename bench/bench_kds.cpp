/*
 * Measures KDS.exe as a separate process against a simulated unit and prints what an exchange
 * costs. RunKdsBothViews makes two runs, the protocol view closed and then open; each goes through
 * RunKds, then ComputeFigures over the exchanges cut from the simulator's log, then
 * PrintKdsFigures. The benchmark steers KDS.exe by registry values written before it starts, and
 * learns from the simulator's log when the poll runs. RunRecord carries that log, the window's
 * edges as entry indices and the processor times from the run to the figures.
 */
#include "bench/bench_kds.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "core/timing.h"
#include "tests/support/kds_frame.h"
#include "tests/support/sim_session.h"

namespace bench {

namespace {

// KDS.exe's settings, program, frame and the folder it runs in.
const wchar_t kKdsSettingsKey[] = L"Software\\Norvane\\Norvane Quorvilt";
const wchar_t kKdsProgram[] = L"KDS.exe";
const wchar_t kKdsRunFolder[] = L"kds-bench-run";
const wchar_t kKdsLogFile[] = L"log.txt";   // KDS.exe's trace, in the folder it runs in
const wchar_t kKdsKeptLogFile[] = L"log-not-measured.txt";   // the trace of a run not measured
const DWORD kKdsExitBoundMs = 30000;

// Creates the section's key when it is missing. A key that cannot be opened is passed over without
// a message, so KDS.exe then starts without that value.
void SetKdsSetting(const wchar_t* pszSection, const wchar_t* pszKey, const wchar_t* pszValue)
{
    const std::wstring path = std::wstring(kKdsSettingsKey) + L"\\" + pszSection;
    HKEY hKey;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &hKey, nullptr) !=
        ERROR_SUCCESS)
        return;
    // The size is in bytes and takes in the terminating null: "1" is written as 4 bytes.
    RegSetValueExW(hKey, pszKey, 0, REG_SZ, reinterpret_cast<const BYTE*>(pszValue),
                   static_cast<DWORD>((wcslen(pszValue) + 1) * sizeof(wchar_t)));
    RegCloseKey(hKey);
}

// The folder of the running benchmark, without a trailing backslash; KDS.exe is expected beside
// it.
std::wstring ProgramFolder()
{
    wchar_t szPath[MAX_PATH];
    const DWORD cch = GetModuleFileNameW(nullptr, szPath, MAX_PATH);
    std::wstring path(szPath, cch);
    return path.substr(0, path.find_last_of(L"\\/"));
}

// Closes KDS.exe as the user would; ends it when it does not go.
void CloseKds(const PROCESS_INFORMATION& pi)
{
    const HWND hwndFrame = FindKdsFrame(pi.dwProcessId);
    // Posted, not sent, so that a KDS.exe that no longer handles messages cannot block the
    // benchmark here; the bounded wait below decides.
    if (hwndFrame) PostMessageW(hwndFrame, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(pi.hProcess, kKdsExitBoundMs) != WAIT_OBJECT_0) {
        fprintf(stderr, "KDS.exe did not end: terminated\n");
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, kKdsExitBoundMs);
    }
}

// The one place that picks the parser, so that the warm-up count in RunKds and the final figures
// cut the log by the same rule.
std::vector<Exchange> ExchangesOf(const KdsBenchRun& setup, const std::vector<SimLogEntry>& entries)
{
    return setup.pfnParse ? setup.pfnParse(entries) : ParseExchanges(entries, *setup.pShape);
}

}  // namespace

// KDS.exe polls the simulated unit (automatic start of the record on the
// port), every view closed but the protocol view when fViewOpen; the window
// opens once the cyclic poll runs.
bool RunKds(const KdsBenchRun& setup, RunRecord* pRun)
{
    SimSessionOptions simOptions;
    // The simulator has to outlast the start-up and the tail as well as the window, hence the
    // margin.
    simOptions.dwLifetimeS = setup.dwDurationS + kSimLifetimeMarginS;
    SimSession sim(setup.iPort, SimModel{setup.simModel}, simOptions);
    if (!sim.Ready()) {
        fprintf(stderr, "simulator not ready: %s\n", sim.Error().c_str());
        return false;
    }
    // Starts from an empty settings key, so that values left by an earlier run cannot change this
    // one; what is not set below stays at KDS.exe's own default.
    RegDeleteTreeW(HKEY_CURRENT_USER, kKdsSettingsKey);
    SetKdsSetting(L"Setting", L"COM Port", std::to_wstring(setup.iPort).c_str());
    SetKdsSetting(L"Setting", L"LastDevice", std::to_wstring(setup.dwRecord).c_str());
    SetKdsSetting(L"Setting", L"AutoStart", L"1");
    SetKdsSetting(L"Overview", L"Open", L"0");
    SetKdsSetting(L"ProtView", L"Open", setup.fViewOpen ? L"1" : L"0");
    SetKdsSetting(L"ProtView", L"RxTx", L"1");
    SetKdsSetting(L"ProtView", L"Log", L"0");
    const std::wstring folder = ProgramFolder() + L"\\" + kKdsRunFolder;
    CreateDirectoryW(folder.c_str(), nullptr);
    std::wstring cmd = L"\"" + ProgramFolder() + L"\\" + kKdsProgram + L"\"";
    // CreateProcessW may write into its command line, so it gets a modifiable, null-terminated
    // copy.
    std::vector<wchar_t> cmdBuf(cmd.begin(), cmd.end());
    cmdBuf.push_back(0);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, cmdBuf.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi)) {
        fprintf(stderr, "KDS.exe not started (%lu)\n", static_cast<unsigned long>(GetLastError()));
        return false;
    }
    const DWORD dwStart = GetMsClock();
    bool fOk = false;
    // The wait on the process doubles as the pause between two looks at the log: it lasts
    // kPumpStepMs while KDS.exe runs and ends the loop at once when KDS.exe exits.
    while (GetMsClock() - dwStart < kInitBoundMs && WaitForSingleObject(pi.hProcess, kPumpStepMs) == WAIT_TIMEOUT) {
        if (ExchangesOf(setup, sim.Entries()).size() >= setup.cWarmupExchanges) {
            fOk = true;
            break;
        }
    }
    if (fOk) {
        pRun->dwInitMs = GetMsClock() - dwStart;
        pRun->iWindowFirstEntry = sim.Entries().size();
        const DWORD dwWindowStart = GetMsClock();
        // GetProcessTimes of another process under Wine counts far less than
        // the process spends (0.14 ms per exchange was read while its
        // user-interface thread alone used more): KDS.exe's time is read from
        // its Linux process.
        const unsigned long ulKdsPid = FindLinuxPid("KDS.exe", nullptr);
        if (!ulKdsPid) fprintf(stderr, "KDS.exe's Linux process not found: its CPU from GetProcessTimes\n");
        // The source is chosen once, so the start and end readings come from the same clock and
        // their difference holds.
        auto kdsCpuMs = [&]() { return ulKdsPid ? LinuxProcessCpuMs(ulKdsPid) : ProcessCpuMs(pi.hProcess); };
        const double dCpuStart = kdsCpuMs();
        // pi.hThread is KDS.exe's first thread, counted here as its user-interface thread; the
        // handle stays open until the second reading.
        const double dUiStart = ThreadCpuMs(pi.hThread);
        const double dServerStart = ServerCpuMs();
        const double dRequestsStart = ServerRequests();
        const std::wstring log = folder + L"\\" + kKdsLogFile;
        const double dLogStart = FileBytes(log);
        MarkWindow(true);
        Sleep(setup.dwDurationS * static_cast<DWORD>(kMsPerSecond));
        MarkWindow(false);
        pRun->dCpuMs = kdsCpuMs() - dCpuStart;
        pRun->dUiThreadCpuMs = ThreadCpuMs(pi.hThread) - dUiStart;
        const double dServerEnd = ServerCpuMs();
        const double dRequestsEnd = ServerRequests();
        const double dLogEnd = FileBytes(log);
        // A reader returns a negative value when it has no figure; the field is then left as
        // RunRecord sets it up, since a difference with one bad end would mean nothing.
        if (dServerStart >= 0 && dServerEnd >= 0) pRun->dServerCpuMs = dServerEnd - dServerStart;
        if (dRequestsStart >= 0 && dRequestsEnd >= 0) pRun->dServerRequests = dRequestsEnd - dRequestsStart;
        if (dLogStart >= 0 && dLogEnd >= 0) pRun->dTraceBytes = dLogEnd - dLogStart;
        pRun->dWallMs = GetMsClock() - dwWindowStart;
        pRun->iWindowEndEntry = sim.Entries().size();
        // Lets the request after the last counted exchange reach the log; ComputeFigures needs it
        // to end the span.
        Sleep(kTailMs);
        fOk = WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT;
    }
    // Taken before CloseKds, so that the message below tells whether KDS.exe had ended by itself,
    // not that it was closed here.
    DWORD dwExit = STILL_ACTIVE;
    GetExitCodeProcess(pi.hProcess, &dwExit);
    CloseKds(pi);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    sim.Stop();
    pRun->entries = sim.Entries();
    RegDeleteTreeW(HKEY_CURRENT_USER, kKdsSettingsKey);
    if (!fOk) {
        // The run's trace stays for a look at what KDS.exe did instead.
        const std::wstring kept = folder + L"\\" + kKdsKeptLogFile;
        CopyFileW((folder + L"\\" + kKdsLogFile).c_str(), kept.c_str(), FALSE);
        fprintf(stderr, "KDS.exe did not reach the cyclic poll or ended during the window (%s; %lu simulator log entries); "
                        "its trace kept in %ls\n",
                dwExit == STILL_ACTIVE ? "still running" : "ended", static_cast<unsigned long>(sim.Entries().size()),
                kept.c_str());
    }
    return fOk;
}

// Divides by the exchange count, the span and the wall time, so it is called after ComputeFigures
// returned true. As an example, 600 ms of user-interface thread time in a wall time of 60000 ms
// prints as 1.0 % of a core and 10.0 ms/s.
void PrintKdsFigures(const char* pszWhat, const KdsBenchRun& setup, const RunRecord& run, const Figures& fig)
{
    const double n = static_cast<double>(fig.cExchanges);
    const double dAchieved = n * kMsPerSecond / fig.dSpanMs;
    const double dLimit = n * kMsPerSecond / fig.dLineMs;
    printf("\nKDS.exe polling %s, protocol view %s, %lu s measured\n\n", pszWhat, setup.fViewOpen ? "open" : "closed",
           static_cast<unsigned long>(setup.dwDurationS));
    PrintRow("exchanges counted", "%.0f", n, "");
    PrintRow("exchanges per second, achieved", "%.2f", dAchieved, "/s");
    PrintRow("exchanges per second, line limit", "%.2f", dLimit, "/s");
    PrintRow("ratio achieved / limit", "%.3f", dAchieved / dLimit, "");
    PrintRow("CPU per exchange, KDS.exe", "%.2f", run.dCpuMs / n, "ms");
    if (run.dServerCpuMs >= 0) PrintRow("CPU per exchange, wineserver", "%.2f", run.dServerCpuMs / n, "ms");
    PrintRow("user-interface thread CPU", "%.2f", run.dUiThreadCpuMs * kPercent / run.dWallMs, "% of a core");
    PrintRow("user-interface thread CPU per second", "%.1f", run.dUiThreadCpuMs * kMsPerSecond / run.dWallMs, "ms/s");
    PrintCounts(run, n);
}

// Takes setup by value because it sets fViewOpen itself. A run that fails is reported and the
// other one is still made. The record and the figures are new in each pass, since ComputeFigures
// adds to what it is given.
bool RunKdsBothViews(const char* pszWhat, KdsBenchRun setup, double dReplyDelayMs, const LineRule& rule)
{
    bool fAll = true;
    for (bool fViewOpen : {false, true}) {
        setup.fViewOpen = fViewOpen;
        RunRecord run;
        Figures fig;
        if (!RunKds(setup, &run) ||
            !ComputeFigures(ExchangesOf(setup, run.entries), run, dReplyDelayMs, rule, &fig)) {
            fprintf(stderr, "KDS.exe run with the protocol view %s not measured\n", fViewOpen ? "open" : "closed");
            fAll = false;
            continue;
        }
        PrintKdsFigures(pszWhat, setup, run, fig);
        fflush(stdout);
    }
    return fAll;
}

}  // namespace bench
