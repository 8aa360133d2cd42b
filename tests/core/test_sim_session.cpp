// The device simulator seen from a Windows program: a COM port that exists
// while a session runs, echoes what is written, answers as the scenario says
// and logs both directions. The port is driven with the plain Win32 serial
// calls and overlapped I/O, the way the serial-port layer drives it.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "tests/support/sim_session.h"
#include "tests/support/test_ports.h"

namespace {

using Bytes = std::vector<uint8_t>;

const int kComPort = TestComPort(2);
const DWORD kBaud = 10400;
const DWORD kReadTimeoutMs = 30;       // a module's usual read time-out
const DWORD kWriteTimeoutMs = 500;
const DWORD kPortBufferBytes = 4096;
const DWORD kGuardMs = 10000;          // ends a hung read; no timing is checked
const DWORD kWakeupLowMs = 25;         // the fast wake-up's low and high phases
const DWORD kWakeupHighMs = 25;

const Bytes kStartRequest = {0x81, 0x10, 0xF1, 0x81, 0x03};
const Bytes kStartReply = {0x83, 0xF1, 0x10, 0xC1, 0x8F, 0x6B, 0x59};

Bytes Concat(const Bytes& a, const Bytes& b)
{
    Bytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

// The port opened and configured as the serial-port layer does: overlapped,
// 8N1, no handshake, read interval and total time-outs all kReadTimeoutMs.
class TestPort {
public:
    explicit TestPort(const std::wstring& path)
    {
        hPort_ = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED, nullptr);
        if (hPort_ == INVALID_HANDLE_VALUE) return;
        SetupComm(hPort_, kPortBufferBytes, kPortBufferBytes);
        DCB dcb = {};
        dcb.DCBlength = sizeof dcb;
        GetCommState(hPort_, &dcb);
        dcb.BaudRate = kBaud;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fParity = TRUE;
        dcb.fAbortOnError = TRUE;
        dcb.fOutX = dcb.fInX = FALSE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        dcb.fDtrControl = DTR_CONTROL_DISABLE;
        fConfigured_ = SetCommState(hPort_, &dcb) != 0;
        COMMTIMEOUTS to = {kReadTimeoutMs, kReadTimeoutMs, kReadTimeoutMs, 0, kWriteTimeoutMs};
        fConfigured_ = fConfigured_ && SetCommTimeouts(hPort_, &to);
        ovRead_.hEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        ovWrite_.hEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    ~TestPort()
    {
        if (hPort_ != INVALID_HANDLE_VALUE) CloseHandle(hPort_);
        if (ovRead_.hEvent) CloseHandle(ovRead_.hEvent);
        if (ovWrite_.hEvent) CloseHandle(ovWrite_.hEvent);
    }
    bool Open() const { return hPort_ != INVALID_HANDLE_VALUE && fConfigured_; }

    bool Write(const Bytes& bytes)
    {
        DWORD cb = 0;
        if (!WriteFile(hPort_, bytes.data(), static_cast<DWORD>(bytes.size()), &cb, &ovWrite_)) {
            if (GetLastError() != ERROR_IO_PENDING) return false;
            if (WaitForSingleObject(ovWrite_.hEvent, kGuardMs) != WAIT_OBJECT_0) return false;
            if (!GetOverlappedResult(hPort_, &ovWrite_, &cb, FALSE)) return false;
        }
        return cb == bytes.size();
    }

    // One overlapped read of up to count bytes under the port's time-outs.
    // dwError: 0, or the error of a read that completed without success.
    Bytes ReadOnce(DWORD count, DWORD& dwError)
    {
        Bytes buffer(count);
        DWORD cb = 0;
        dwError = 0;
        if (!ReadFile(hPort_, buffer.data(), count, &cb, &ovRead_)) {
            if (GetLastError() != ERROR_IO_PENDING) {
                dwError = GetLastError();
                return Bytes();
            }
            if (WaitForSingleObject(ovRead_.hEvent, kGuardMs) != WAIT_OBJECT_0) {
                CancelIo(hPort_);
                dwError = WAIT_TIMEOUT;
                return Bytes();
            }
            if (!GetOverlappedResult(hPort_, &ovRead_, &cb, FALSE)) dwError = GetLastError();
        }
        buffer.resize(cb);
        return buffer;
    }

    // Reads until count bytes have come, or the guard ends a hung line.
    Bytes Read(size_t count)
    {
        Bytes bytes;
        const DWORD dwStart = GetTickCount();
        while (bytes.size() < count && GetTickCount() - dwStart < kGuardMs) {
            DWORD dwError = 0;
            const Bytes part = ReadOnce(static_cast<DWORD>(count - bytes.size()), dwError);
            bytes.insert(bytes.end(), part.begin(), part.end());
        }
        return bytes;
    }

    // Everything already received, up to the first read that finds the line
    // quiet. One byte per read: an empty one-byte read ends after twice the
    // read time-out, a larger one only after (count + 1) times.
    Bytes Drain()
    {
        Bytes bytes;
        for (;;) {
            DWORD dwError = 0;
            const Bytes part = ReadOnce(1, dwError);
            if (part.empty()) return bytes;
            bytes.insert(bytes.end(), part.begin(), part.end());
        }
    }

    // The fast wake-up as the K-Line modules give it: low, high, receive purge.
    void WakeupFast()
    {
        SetCommBreak(hPort_);
        Sleep(kWakeupLowMs);
        ClearCommBreak(hPort_);
        Sleep(kWakeupHighMs);
        PurgeComm(hPort_, PURGE_RXCLEAR);
    }

private:
    HANDLE hPort_ = INVALID_HANDLE_VALUE;
    bool fConfigured_ = false;
    OVERLAPPED ovRead_ = {};
    OVERLAPPED ovWrite_ = {};
};

// Under Wine a COM port whose mapped path does not exist still opens (a
// handle of unknown file type), but GetCommState then fails with
// ERROR_INVALID_FUNCTION; only a linked pseudo-terminal gives a serial port.
bool PortIsSerial(const std::wstring& path)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    const bool fSerial = GetCommState(h, &dcb) != 0;
    CloseHandle(h);
    return fSerial;
}

size_t IndexOfKind(const std::vector<SimLogEntry>& entries, const std::string& kind)
{
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].kind == kind) return i;
    return entries.size();
}

TEST(SimSession, WakeupEchoAndScriptedReplyOverOverlappedIo)
{
    const std::wstring path = L"\\\\.\\COM" + std::to_wstring(kComPort);
    EXPECT_FALSE(PortIsSerial(path)) << "no port before the session";
    {
        SimSession sim(kComPort,
                       "line baud=10400 format=8N1 delay=25\n"
                       "wakeup -> ; the fast wake-up ends with the tester's receive purge\n"
                       "81 10 F1 81 03 -> 83 F1 10 C1 8F 6B 59 ; start communication\n");
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        EXPECT_EQ(path, sim.DevicePath());
        {
            TestPort port(sim.DevicePath());
            ASSERT_TRUE(port.Open()) << GetLastError();
            port.WakeupFast();
            ASSERT_TRUE(sim.WaitForLog("note", "match line 2", SimSession::kDefaultWaitMs)) << sim.LogText();
            ASSERT_TRUE(port.Write(kStartRequest));
            EXPECT_EQ(Concat(kStartRequest, kStartReply), port.Read(kStartRequest.size() + kStartReply.size()));
            ASSERT_TRUE(sim.WaitForDone()) << sim.LogText();

            // Wine completes a read that timed out with nothing received with
            // ERROR_TIMEOUT; Windows completes it with success and 0 bytes.
            DWORD dwError = 0;
            EXPECT_TRUE(port.ReadOnce(1, dwError).empty());
            EXPECT_TRUE(dwError == 0 || dwError == ERROR_TIMEOUT) << dwError;
        }
        ASSERT_TRUE(sim.Stop());
        EXPECT_FALSE(PortIsSerial(path)) << "the port goes with the session";

        EXPECT_EQ(kStartRequest, sim.Bytes("tester"));
        EXPECT_EQ(kStartRequest, sim.Bytes("echo"));
        EXPECT_EQ(kStartReply, sim.Bytes("device"));
        EXPECT_EQ(std::vector<std::string>({"match line 2", "match line 3", "done"}), sim.Notes());
        const std::vector<SimLogEntry> entries = sim.Entries();
        EXPECT_LT(IndexOfKind(entries, "purge-rx"), IndexOfKind(entries, "tester")) << sim.LogText();
        EXPECT_LT(IndexOfKind(entries, "echo"), IndexOfKind(entries, "device")) << sim.LogText();
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ("end", entries.back().kind);
        EXPECT_EQ("stop", entries.back().text);
    }
}

TEST(SimSession, InjectedLineFaultsReachTheTester)
{
    struct Case {
        const char* name;
        const char* options;   // of the exchange "11 22 33 -> AA BB"
        Bytes heard;           // everything the tester receives
    };
    const Case cases[] = {
        {"clean", "", {0x11, 0x22, 0x33, 0xAA, 0xBB}},
        {"no_echo", "noecho", {0xAA, 0xBB}},
        {"wrong_echo", "badecho=1", {0x11, 0xDD, 0x33, 0xAA, 0xBB}},
        {"silence", "silent", {0x11, 0x22, 0x33}},
        {"garbage", "garbage=FF00", {0x11, 0x22, 0x33, 0xFF, 0x00, 0xAA, 0xBB}},
    };
    for (const Case& c : cases) {
        SimSession sim(kComPort, std::string("line baud=10400 delay=5\n11 22 33 -> AA BB ") + c.options +
                                     " ; the exchange under test\n");
        ASSERT_TRUE(sim.Ready()) << c.name << ": " << sim.Error();
        TestPort port(sim.DevicePath());
        ASSERT_TRUE(port.Open()) << c.name;
        ASSERT_TRUE(port.Write({0x11, 0x22, 0x33})) << c.name;
        // "done" comes after the last byte has been handed to the port.
        ASSERT_TRUE(sim.WaitForDone()) << c.name << "\n" << sim.LogText();
        EXPECT_EQ(c.heard, port.Drain()) << c.name;
        EXPECT_EQ(Bytes({0x11, 0x22, 0x33}), sim.Bytes("tester")) << c.name;
    }
}

TEST(SimSession, AScenarioErrorIsReportedWithItsLineAndNoPortAppears)
{
    SimSession sim(kComPort, "01 -> 02 ; fine\n81 10 F1 ; the arrow is missing\n");
    EXPECT_FALSE(sim.Ready());
    EXPECT_NE(std::string::npos, sim.Error().find("line 2: no '->'")) << sim.Error();
    EXPECT_FALSE(PortIsSerial(sim.DevicePath()));
}

}  // namespace

namespace {
uint8_t XorOf(const Bytes& bytes)
{
    uint8_t b = 0;
    for (uint8_t x : bytes) b ^= x;
    return b;
}
}  // namespace

TEST(SimSession, NBusHeaterModelAnswersAFramedRequestWrittenInPieces)
{
    // F4 = to the heater, 03 = payload 51 0A and the XOR check byte.
    const Bytes kRequestHead = {0xF4, 0x03};
    const Bytes kRequestTail = {0x51, 0x0A, 0xAC};
    const Bytes kRequest = Concat(kRequestHead, kRequestTail);
    const uint8_t kAnswerAddress = 0x4F;
    const uint8_t kPositiveBit = 0x80;
    ASSERT_EQ(0, XorOf(kRequest));

    SimSession sim(kComPort, SimModel{"nbus version=0x33"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    TestPort port(sim.DevicePath());
    ASSERT_TRUE(port.Open()) << GetLastError();
    ASSERT_TRUE(port.Write(kRequestHead));
    ASSERT_TRUE(port.Write(kRequestTail));

    Bytes head = port.Read(kRequest.size() + 2);
    ASSERT_EQ(kRequest.size() + 2, head.size()) << sim.LogText();
    EXPECT_EQ(kRequest, Bytes(head.begin(), head.begin() + kRequest.size())) << "the echo";
    const uint8_t bAddress = head[kRequest.size()];
    const uint8_t bLength = head[kRequest.size() + 1];
    EXPECT_EQ(kAnswerAddress, bAddress);
    Bytes answer = {bAddress, bLength};
    const Bytes rest = port.Read(bLength);
    answer.insert(answer.end(), rest.begin(), rest.end());
    ASSERT_EQ(static_cast<size_t>(bLength) + 2, answer.size()) << sim.LogText();
    EXPECT_EQ(0, XorOf(answer)) << "the check byte makes the XOR of the telegram 0";
    EXPECT_EQ(0x51 | kPositiveBit, answer[2]);
    EXPECT_EQ(0x0A, answer[3]);
    EXPECT_TRUE(sim.Stop());
}

namespace {
struct StandardHandle {
    DWORD dwWhich;      // STD_INPUT_HANDLE ...
    const char* name;
};
const StandardHandle kStandardHandles[] = {
    {STD_INPUT_HANDLE, "stdin"},
    {STD_OUTPUT_HANDLE, "stdout"},
    {STD_ERROR_HANDLE, "stderr"},
};

const wchar_t kHostProgram[] = L"kds-sim-host";

// The slot of this program's import table through which it calls function
// of dll; nullptr when it does not import it.
void** ImportSlot(const char* pszDll, const char* pszFunction)
{
    BYTE* pBase = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* pDos = reinterpret_cast<const IMAGE_DOS_HEADER*>(pBase);
    const auto* pNt = reinterpret_cast<const IMAGE_NT_HEADERS*>(pBase + pDos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!imports.VirtualAddress) return nullptr;
    for (auto* pImport = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(pBase + imports.VirtualAddress); pImport->Name;
         ++pImport) {
        if (_stricmp(reinterpret_cast<const char*>(pBase + pImport->Name), pszDll) != 0) continue;
        auto* pName = reinterpret_cast<IMAGE_THUNK_DATA*>(pBase + pImport->OriginalFirstThunk);
        auto* pSlot = reinterpret_cast<IMAGE_THUNK_DATA*>(pBase + pImport->FirstThunk);
        for (; pName->u1.AddressOfData; ++pName, ++pSlot) {
            if (IMAGE_SNAP_BY_ORDINAL(pName->u1.Ordinal)) continue;
            const auto* pByName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(pBase + pName->u1.AddressOfData);
            if (strcmp(reinterpret_cast<const char*>(pByName->Name), pszFunction) == 0)
                return reinterpret_cast<void**>(&pSlot->u1.Function);
        }
    }
    return nullptr;
}

// While it lives, this program's CreateProcessW reports for the simulator
// host what Wine was seen to report for a Linux program, every time rather
// than by chance (it hands back whatever its stack held): handles of the
// caller, here its stdout as the thread and its stderr as the process.
class WineHandlesForTheHost {
public:
    WineHandlesForTheHost() : pSlot_(ImportSlot("kernel32.dll", "CreateProcessW"))
    {
        if (!pSlot_) return;
        pfnReal_ = reinterpret_cast<CreateProcessWFn>(*pSlot_);
        Patch(reinterpret_cast<void*>(&CreateProcessAsSeen));
    }
    ~WineHandlesForTheHost()
    {
        if (pSlot_) Patch(reinterpret_cast<void*>(pfnReal_));
    }
    WineHandlesForTheHost(const WineHandlesForTheHost&) = delete;
    WineHandlesForTheHost& operator=(const WineHandlesForTheHost&) = delete;
    bool Installed() const { return pSlot_ != nullptr; }
    static int Count() { return iHostStarts_; }

private:
    typedef BOOL(WINAPI* CreateProcessWFn)(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD,
                                           LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION);
    static BOOL WINAPI CreateProcessAsSeen(LPCWSTR pszApp, LPWSTR pszCmd, LPSECURITY_ATTRIBUTES pProcessAttr,
                                           LPSECURITY_ATTRIBUTES pThreadAttr, BOOL fInherit, DWORD dwFlags,
                                           LPVOID pvEnv, LPCWSTR pszDir, LPSTARTUPINFOW pStartup,
                                           LPPROCESS_INFORMATION pInfo)
    {
        const BOOL fOk = pfnReal_(pszApp, pszCmd, pProcessAttr, pThreadAttr, fInherit, dwFlags, pvEnv, pszDir,
                                  pStartup, pInfo);
        if (fOk && pszApp && wcsstr(pszApp, kHostProgram)) {
            pInfo->hThread = GetStdHandle(STD_OUTPUT_HANDLE);
            pInfo->hProcess = GetStdHandle(STD_ERROR_HANDLE);
            ++iHostStarts_;
        }
        return fOk;
    }
    void Patch(void* pfn)
    {
        DWORD dwOld = 0;
        VirtualProtect(pSlot_, sizeof *pSlot_, PAGE_READWRITE, &dwOld);
        *pSlot_ = pfn;
        VirtualProtect(pSlot_, sizeof *pSlot_, dwOld, &dwOld);
    }

    void** pSlot_;
    static CreateProcessWFn pfnReal_;
    static int iHostStarts_;
};
WineHandlesForTheHost::CreateProcessWFn WineHandlesForTheHost::pfnReal_ = nullptr;
int WineHandlesForTheHost::iHostStarts_ = 0;
}  // namespace

// Wine's CreateProcess of the Linux host fills in handles that are not this
// program's own; one equal to its stdout was seen, and closing it silenced
// gtest for the rest of the run. After sessions started with exactly those
// handles, the program's standard handles are the same open handles, and
// stdout still takes a write.
TEST(SimSession, TheProgramsStandardHandlesOutliveASession)
{
    const int kSessions = 2;
    struct Seen {
        HANDLE h;
        DWORD dwType;
    };
    std::vector<Seen> before;
    for (const StandardHandle& standard : kStandardHandles) {
        const HANDLE h = GetStdHandle(standard.dwWhich);
        before.push_back({h, GetFileType(h)});
    }
    {
        WineHandlesForTheHost asSeen;
        ASSERT_TRUE(asSeen.Installed());
        const int iStartsBefore = WineHandlesForTheHost::Count();
        for (int iSession = 0; iSession < kSessions; ++iSession) {
            SimSession sim(kComPort, SimModel{"nbus version=0x33"});
            ASSERT_TRUE(sim.Ready()) << sim.Error();
            EXPECT_TRUE(sim.Stop());
        }
        ASSERT_EQ(kSessions, WineHandlesForTheHost::Count() - iStartsBefore);
    }
    for (size_t i = 0; i < before.size(); ++i) {
        const StandardHandle& standard = kStandardHandles[i];
        const HANDLE h = GetStdHandle(standard.dwWhich);
        EXPECT_EQ(before[i].h, h) << standard.name;
        EXPECT_EQ(before[i].dwType, GetFileType(h)) << standard.name;
        DWORD dwFlags = 0;
        if (h && h != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(GetHandleInformation(h, &dwFlags)) << standard.name;
        }
    }
    const HANDLE hStdout = GetStdHandle(STD_OUTPUT_HANDLE);
    const char kLine[] = "stdout still takes a write after the simulator sessions\n";
    DWORD cbWritten = 0;
    EXPECT_TRUE(WriteFile(hStdout, kLine, sizeof kLine - 1, &cbWritten, nullptr)) << GetLastError();
    EXPECT_EQ(sizeof kLine - 1, cbWritten);
}
