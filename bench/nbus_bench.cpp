// Throughput of the N-Bus heater module on a COM line: the real module (its
// slot functions, schedule thread and line) polls the simulator's
// N-Bus heater for a fixed time after its initialisation, and the
// simulator's log, which is independent of the product, tells how many
// request/answer pairs went over the wire and when. Compared with what the
// bus itself allows for the same telegrams (idle rule, character times,
// reply delay), the ratio shows how much of the line the module leaves
// unused. Nothing here asserts speed; it prints figures.
//
// Then the same for KDS.exe itself, started as a user would (automatic
// start, the heater on COM1) under the test display, once with the
// protocol view closed and once with it open: besides the line figures its
// processor time per exchange and that of its user-interface thread per
// second.
//
//   kds_nbus_bench.exe [SECONDS] [--reply-delay-ms N] [--trace FILE] [--module-only] [--version 0x41]
//                      [--fernlink] [--quillon]
//   kds_nbus_bench.exe --dataset [--reply-delay-ms N] [--trace FILE]
//
// --dataset measures the EEPROM data set instead of the poll: the module
// reads the unit's whole data set and writes it whole, once in single
// bytes (32/33), once in block mode (34) and once by the 0x48 access, and
// the simulator's log gives the bytes that crossed the wire at each rate.
//
// --version runs the simulated heater at another N-Bus version; from 0x40
// the module polls the status identifiers of its default selection.
// --fernlink measures the Fernlink module instead (module only) against the
// simulator's receiver at version 3.1: its diagnosis runs inside its device
// dialog, which a second thread opens and closes as a user would, and its
// cycle has no pause of its own, so the processor time per second of
// polling is the figure to watch.
// --quillon runs the family's Quillon module (device record 2) against the
// simulator's Quillon personality instead, with the same figures.
#include <windows.h>

#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_kds.h"
#include "bench/bench_support.h"
#include "core/app.h"
#include "core/devices.h"
#include "core/frame.h"
#include "core/msgbox.h"
#include "core/parbase.h"
#include "core/settings.h"
#include "app/startup.h"
#include "core/timing.h"
#include "core/trace.h"
#include "devices/nbus/fernlink_module.h"
#include "devices/nbus/nbus_eeprom.h"
#include "devices/nbus/nbus_module.h"
#include "tests/support/sim_session.h"
#include "ui/dataset.h"

namespace {

using namespace bench;

// The bench runs on its own, so it may take the first port.
const int kBenchPort = 1;
const DWORD kDefaultDurationS = 20;
const DWORD kMaxDurationS = 3600;
const DWORD kDefaultReplyDelayMs = 20;
const DWORD kMaxReplyDelayMs = 1000;
const char kSimVersion[] = "0x33";
const char kFernlinkSimVersion[] = "0x31";
// Bound against a dialog that never opens, not a timing figure.
const DWORD kDialogBoundMs = 30000;
const int kFernlinkVariant3Button = 7;
const DWORD kNBusRecord = 0;
const DWORD kFernlinkRecord = 22;
const DWORD kQuillonRecord = 2;
const char kDefaultTraceFile[] = "nbus_bench_trace.txt";

// The bus as the heater's line defines it, kept apart from the module's own
// constants so that a wrong constant in the module shows in the ratio.
const double kBusIdleMs = 41.0;           // quiet line before a request may go out
const double kQuillonBusIdleMs = 40.0;    // the Quillon's line (the Fernlink's too): its own idle rule
const double kBusBaud = 2400.0;
const double kBusBitsPerByte = 11.0;      // 8E1: start, 8 data, parity, stop
const double kBusByteMs = kBusBitsPerByte * kMsPerSecond / kBusBaud;

struct BenchOptions {
    DWORD dwDurationS = kDefaultDurationS;
    DWORD dwReplyDelayMs = kDefaultReplyDelayMs;
    std::string traceFile = kDefaultTraceFile;
    std::string version = kSimVersion;
    bool fModuleOnly = false;
    bool fFernlink = false;
    bool fQuillon = false;
    bool fDataset = false;
    DWORD dwLoad = 0;     // --load: busy processes beside a second run
};

// The member of the family the bench runs: its device record, the
// simulator's personality and the bus's idle rule for it.
DWORD MemberRecord(const BenchOptions& options)
{
    if (options.fFernlink) return kFernlinkRecord;
    return options.fQuillon ? kQuillonRecord : kNBusRecord;
}
const char* MemberName(const BenchOptions& options)
{
    if (options.fFernlink) return "Fernlink module against the simulated receiver";
    return options.fQuillon ? "Quillon module against the simulated heater" : "N-Bus module against the simulated heater";
}
const char* MemberModel(const BenchOptions& options)
{
    if (options.fFernlink) return " family=fernlink";
    return options.fQuillon ? " family=quillon" : "";
}
double MemberIdleMs(const BenchOptions& options)
{
    return options.fFernlink || options.fQuillon ? kQuillonBusIdleMs : kBusIdleMs;
}
LineRule MemberRule(const BenchOptions& options)
{
    return LineRule{MemberIdleMs(options), kBusByteMs};
}

// N-Bus telegrams: address, length L, L more bytes; every telegram of the
// device that completes after a request counts as its answer.
bool NBusMayBegin(uint8_t)
{
    return true;
}
size_t NBusWholeBytes(const std::vector<uint8_t>& bytes)
{
    return bytes.size() >= 2 ? static_cast<size_t>(bytes[1]) + 2 : 0;
}
bool NBusIsAnswer(const std::vector<uint8_t>&)
{
    return true;
}
const TelegramShape kNBusShape = {NBusMayBegin, NBusWholeBytes, NBusIsAnswer};

// Requests the simulator must have heard before the window opens: the
// initial pass (about twenty) is over and the cyclic poll runs.
const size_t kKdsWarmupRequests = 40;

bool ParseOptions(int argc, char** argv, BenchOptions* pOptions)
{
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--reply-delay-ms" && i + 1 < argc) {
            if (!ParseCount(argv[++i], kMaxReplyDelayMs, &pOptions->dwReplyDelayMs)) return false;
        } else if (arg == "--trace" && i + 1 < argc) {
            pOptions->traceFile = argv[++i];
        } else if (arg == "--version" && i + 1 < argc) {
            pOptions->version = argv[++i];
        } else if (arg == "--quillon") {
            pOptions->fQuillon = true;
        } else if (arg == "--module-only") {
            pOptions->fModuleOnly = true;
        } else if (arg == "--fernlink") {
            pOptions->fFernlink = true;
            pOptions->fModuleOnly = true;
            pOptions->version = kFernlinkSimVersion;
        } else if (arg == "--dataset") {
            pOptions->fDataset = true;
        } else if (ParseLoadOption(argc, argv, &i, &pOptions->dwLoad)) {
            continue;
        } else if (!ParseCount(argv[i], kMaxDurationS, &pOptions->dwDurationS)) {
            return false;
        }
    }
    return true;
}

void PrintFigures(const BenchOptions& options, const RunRecord& run, const Figures& fig)
{
    printf("%s (version %s, reply delay %lu ms) on COM%d,\n"
           "cycle time %lu ms, %lu s measured after an initialisation of %.1f s\n\n",
           MemberName(options),
           options.version.c_str(), static_cast<unsigned long>(options.dwReplyDelayMs), kBenchPort,
           static_cast<unsigned long>(Program.dwCycleTime), static_cast<unsigned long>(options.dwDurationS),
           run.dwInitMs / kMsPerSecond);
    PrintLineFigures(run, fig, MemberRule(options));
}

std::string SimModelText(const BenchOptions& options)
{
    char szModel[128];
    snprintf(szModel, sizeof(szModel), "nbus version=%s reply-delay-ms=%lu%s", options.version.c_str(),
             static_cast<unsigned long>(options.dwReplyDelayMs), MemberModel(options));
    return szModel;
}

// Runs the module against the simulator and records the window; false with
// a message on stderr when the run could not be measured.
bool RunModule(const BenchOptions& options, RunRecord* pRun)
{
    SimSessionOptions simOptions;
    simOptions.dwLifetimeS = options.dwDurationS + kSimLifetimeMarginS;
    SimSession sim(kBenchPort, SimModel{SimModelText(options)}, simOptions);
    if (!sim.Ready()) {
        fprintf(stderr, "simulator not ready: %s\n", sim.Error().c_str());
        return false;
    }
    const DeviceEntry& member = DeviceTable[MemberRecord(options)];
    member.pfnStart();
    bool fOk = WaitForInit(&pRun->dwInitMs);
    if (fOk) fOk = MeasureWindow(options.dwDurationS, sim, pRun);
    member.pfnStop();
    sim.Stop();
    pRun->entries = sim.Entries();
    if (!fOk) fprintf(stderr, "the module did not initialise or stopped (%d stop requests)\n", StopRequests());
    return fOk;
}

// The Fernlink's user, on a thread of its own while the program's thread
// sits in the module's dialogs: Fernlink 3, the window, then Cancel.
struct FernlinkDrive {
    const BenchOptions* pOptions;
    const SimSession* pSim;
    RunRecord* pRun;
    DWORD dwUiThread;
    bool fOk;
};

BOOL CALLBACK FindVariantDialogProc(HWND hwnd, LPARAM lParam)
{
    if (!GetDlgItem(hwnd, kFernlinkVariant3Button)) return TRUE;
    *reinterpret_cast<HWND*>(lParam) = hwnd;
    return FALSE;
}

DWORD WINAPI DriveFernlink(LPVOID pv)
{
    FernlinkDrive* d = static_cast<FernlinkDrive*>(pv);
    HWND hSelect = nullptr;
    for (DWORD t = 0; t < kDialogBoundMs && !hSelect; t += kPumpStepMs) {
        EnumThreadWindows(d->dwUiThread, FindVariantDialogProc, reinterpret_cast<LPARAM>(&hSelect));
        if (!hSelect) Sleep(kPumpStepMs);
    }
    if (!hSelect) return 0;
    PostMessageW(hSelect, WM_COMMAND, MAKEWPARAM(kFernlinkVariant3Button, BN_CLICKED), 0);
    d->fOk = WaitForInit(&d->pRun->dwInitMs) && MeasureWindow(d->pOptions->dwDurationS, *d->pSim, d->pRun);
    for (DWORD t = 0; t < kDialogBoundMs && IsRunningFernlink(); t += kPumpStepMs) {
        const HWND hDlg = Fernlink.hDlgFernlink3;
        if (hDlg) PostMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        Sleep(kPumpStepMs);
    }
    return 0;
}

bool RunFernlinkModule(const BenchOptions& options, RunRecord* pRun)
{
    SimSessionOptions simOptions;
    simOptions.dwLifetimeS = options.dwDurationS + kSimLifetimeMarginS;
    SimSession sim(kBenchPort, SimModel{SimModelText(options)}, simOptions);
    if (!sim.Ready()) {
        fprintf(stderr, "simulator not ready: %s\n", sim.Error().c_str());
        return false;
    }
    FernlinkDrive drive = {&options, &sim, pRun, GetCurrentThreadId(), false};
    HANDLE hDriver = CreateThread(nullptr, 0, DriveFernlink, &drive, 0, nullptr);
    if (!hDriver) return false;
    Program.iRunDevice = kFernlinkRecord;
    StartFernlink();
    WaitForSingleObject(hDriver, INFINITE);
    CloseHandle(hDriver);
    sim.Stop();
    pRun->entries = sim.Entries();
    if (!drive.fOk) fprintf(stderr, "the module did not initialise or stopped (%d stop requests)\n", StopRequests());
    return drive.fOk;
}

// Both KDS.exe runs; false when one could not be measured.
bool RunKdsBench(const BenchOptions& options)
{
    const KdsBenchRun setup = {kBenchPort, MemberRecord(options), SimModelText(options), &kNBusShape,
                               nullptr, kKdsWarmupRequests, options.dwDurationS, false};
    return RunKdsBothViews("the same heater", setup, options.dwReplyDelayMs, MemberRule(options));
}

// ---- The data set ----------------------------------------------------------------

// How the cells move: setting NBusBlock and the unit's version decide it.
struct DatasetMethod {
    const char* pszName;
    const char* pszVersion;
    int iBlock;
};
const DatasetMethod kDatasetMethods[] = {
    {"single bytes 32/33", "0x33", 0},
    {"block mode 34", "0x33", 1},
    {"0x48 access 48 03/04", "0x35", 1},
};
const int kDatasetBlockBaud = 9600;
// A bound against a hung transfer, not a figure: 512 single bytes at
// 2400 Bd take about a minute.
const DWORD kDatasetBoundMs = 600000;

// One transfer as the bench saw it.
struct TransferRecord {
    bool fOk = false;
    size_t cCells = 0;
    double dWallMs = 0;             // the slot's call, on this process's clock
    double dCpuMs = 0;
    double dServerCpuMs = -1;
    size_t iFirstEntry = 0;         // the log's length when the call began
};

// What crossed the wire during a transfer: the bytes of the tester and of
// the unit (an echo is the same wire time, so not counted again), each at
// the rate the tester's port ran at then, and the turns from the tester to
// the unit (exchanges).
struct WireFigures {
    double dBytes = 0;
    double dWireMs = 0;
    size_t cExchanges = 0;
};

// The log from the first tester byte after iFirst, for the call's own
// duration on the host clock: the poll that resumes after the job is not
// counted.
WireFigures WireOf(const std::vector<SimLogEntry>& entries, const TransferRecord& rec)
{
    WireFigures w;
    double dBaud = kBusBaud;
    bool fTesterLast = false;
    double dStartMs = -1;
    for (size_t i = 0; i < entries.size(); i++) {
        const SimLogEntry& e = entries[i];
        if (e.kind == "baud") {
            const double d = atof(e.text.c_str());
            dBaud = d > 0 ? d : kBusBaud;
            continue;
        }
        if (i < rec.iFirstEntry) continue;
        if (e.kind != "tester" && e.kind != "device") continue;
        if (dStartMs < 0) {
            if (e.kind != "tester") continue;
            dStartMs = e.dTimeMs;
        }
        if (e.dTimeMs > dStartMs + rec.dWallMs) break;
        if (e.kind == "tester") {
            fTesterLast = true;
        } else {
            w.cExchanges += fTesterLast ? 1 : 0;
            fTesterLast = false;
        }
        w.dBytes += static_cast<double>(e.bytes.size());
        w.dWireMs += static_cast<double>(e.bytes.size()) * kBusBitsPerByte * kMsPerSecond / dBaud;
    }
    return w;
}

// Runs one transfer slot on a thread of its own while this one serves the
// frame's messages; the slot's own duration goes into the record.
bool MeasureTransfer(const SimSession& sim, bool fWrite, EepromJob* pJob, TransferRecord* pRec)
{
    const DeviceEntry& d = DeviceTable[0];
    pRec->iFirstEntry = sim.Entries().size();
    const double dCpuStart = ProcessCpuMs();
    const double dServerStart = ServerCpuMs();
    volatile LONG lDone = 0;
    BOOL fResult = FALSE;
    DWORD dwCallMs = 0;
    std::thread t([&] {
        const DWORD dwStart = GetMsClock();
        fResult = fWrite ? d.pfnEepromWrite(pJob) : d.pfnEepromRead(pJob);
        dwCallMs = GetMsClock() - dwStart;
        InterlockedExchange(&lDone, 1);
    });
    const DWORD dwStart = GetMsClock();
    while (!lDone && GetMsClock() - dwStart < kDatasetBoundMs) PumpFor(kPumpStepMs);
    // A hung transfer: the run's end fails the waiting slot.
    if (!lDone) StopNBus();
    t.join();
    pRec->dCpuMs = ProcessCpuMs() - dCpuStart;
    const double dServerEnd = ServerCpuMs();
    if (dServerStart >= 0 && dServerEnd >= 0) pRec->dServerCpuMs = dServerEnd - dServerStart;
    pRec->dWallMs = dwCallMs;
    pRec->fOk = fResult != FALSE;
    return pRec->fOk;
}

void PrintTransfer(const char* pszMethod, const char* pszDirection, const TransferRecord& rec,
                   const WireFigures& w)
{
    const double dCells = static_cast<double>(rec.cCells);
    const double dAchieved = dCells * kMsPerSecond / rec.dWallMs;
    const double dLimit = w.dWireMs > 0 ? dCells * kMsPerSecond / w.dWireMs : 0;
    const double dExchanges = w.cExchanges ? static_cast<double>(w.cExchanges) : 1;
    printf("  %-22s %-5s %6.1f s %8.1f %8.1f %6.3f %6zu %8.2f %8.2f\n", pszMethod, pszDirection,
           rec.dWallMs / kMsPerSecond, dAchieved, dLimit, dLimit > 0 ? dAchieved / dLimit : 0, w.cExchanges,
           rec.dCpuMs / dExchanges, rec.dServerCpuMs >= 0 ? rec.dServerCpuMs / dExchanges : -1.0);
}

// The whole data set read, then written whole, by one method.
bool RunDatasetMethod(const BenchOptions& options, const DatasetMethod& m)
{
    char szModel[128];
    snprintf(szModel, sizeof(szModel), "nbus version=%s reply-delay-ms=%lu eeprom-file=$SESSION/image.bin",
             m.pszVersion, static_cast<unsigned long>(options.dwReplyDelayMs));
    SimSessionOptions simOptions;
    simOptions.dwLifetimeS = kDatasetBoundMs / static_cast<DWORD>(kMsPerSecond) + kSimLifetimeMarginS;
    SimSession sim(kBenchPort, SimModel{szModel}, simOptions);
    if (!sim.Ready()) {
        fprintf(stderr, "simulator not ready: %s\n", sim.Error().c_str());
        return false;
    }
    Settings.Setting.iNBusBlock = m.iBlock;
    Settings.Setting.iNBusBlockBaud = kDatasetBlockBaud;
    StartNBus();
    DWORD dwInitMs = 0;
    bool fOk = WaitForInit(&dwInitMs);
    EepromJob job = {kEepromJobCb, 0, 0, nullptr, 0, nullptr};
    TransferRecord read, write;
    if (fOk) fOk = EepromGetInfoNBus(&job) && job.pCells;
    if (fOk) {
        MarkDatasetRead(&job);
        read.cCells = job.wEnd - job.wFirst;
        fOk = MeasureTransfer(sim, false, &job, &read);
    }
    if (fOk) {
        for (DWORD a = job.wFirst; a < job.wEnd; a++) job.pCells[a].bValue = static_cast<BYTE>(~job.pCells[a].bValue);
        MarkDatasetWrite(&job);
        write.cCells = read.cCells;
        fOk = MeasureTransfer(sim, true, &job, &write);
    }
    ReleaseEepromArrays(&job);
    StopNBus();
    sim.Stop();
    if (!fOk) {
        fprintf(stderr, "%s: the transfer failed or the module did not initialise\n", m.pszName);
        return false;
    }
    const std::vector<SimLogEntry> entries = sim.Entries();
    PrintTransfer(m.pszName, "read", read, WireOf(entries, read));
    PrintTransfer(m.pszName, "write", write, WireOf(entries, write));
    fflush(stdout);
    return true;
}

bool RunDatasetBench(const BenchOptions& options)
{
    printf("EEPROM data set of the simulated heater on COM%d (reply delay %lu ms, block rate %d Bd)\n\n",
           kBenchPort, static_cast<unsigned long>(options.dwReplyDelayMs), kDatasetBlockBaud);
    printf("  %-22s %-5s %8s %8s %8s %6s %6s %8s %8s\n", "method", "", "time", "cells/s", "wire/s", "ratio", "exch",
           "CPU ms", "server");
    bool fAll = true;
    for (const DatasetMethod& m : kDatasetMethods) fAll = RunDatasetMethod(options, m) && fAll;
    return fAll;
}

int RunBench(const void* pvOptions)
{
    const BenchOptions& options = *static_cast<const BenchOptions*>(pvOptions);
    RunRecord run;
    bool fRan = false;
    {
        BenchProgram program(options.traceFile, L"NBusBenchFrame", kBenchPort);
        Program.iCurDevice = MemberRecord(options);
        InitParBase();
        if (options.fFernlink) {
            InitFernlink();
            fRan = RunFernlinkModule(options, &run);
            ExitFernlink();
        } else {
            DeviceTable[MemberRecord(options)].pfnInit();
            fRan = options.fDataset ? RunDatasetBench(options) : RunModule(options, &run);
            DeviceTable[MemberRecord(options)].pfnExit();
        }
        ExitParBase();
    }
    if (!fRan) return 1;
    if (options.fDataset) return 0;
    Figures fig;
    if (!ComputeFigures(ParseExchanges(run.entries, kNBusShape), run, options.dwReplyDelayMs, MemberRule(options),
                        &fig)) {
        fprintf(stderr, "no complete exchange in the window\n");
        return 1;
    }
    PrintFigures(options, run, fig);
    fflush(stdout);
    if (options.fModuleOnly) return 0;
    return RunKdsBench(options) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    SpinIfAsked(argc, argv);
    BenchOptions options;
    if (!ParseOptions(argc, argv, &options)) {
        fprintf(stderr,
                "usage: kds_nbus_bench.exe [SECONDS (1..%lu, default %lu)] [--reply-delay-ms N] [--trace FILE] "
                "[--module-only] [--version 0x41] [--fernlink] [--quillon] [--dataset] [--load N]\n",
                static_cast<unsigned long>(kMaxDurationS), static_cast<unsigned long>(kDefaultDurationS));
        return 2;
    }
    return RunQuietThenLoaded(options.dwLoad, RunBench, &options);
}
