// The adapter stand-in's state for the whole process: ten slots, the open
// devices, the log of control calls, the clock; the driver functions the
// library's test build calls and the test-only API.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "adapter/adapter_model.h"
#include "adapter/standin_api.h"
#include "adapter/standin_driver.h"

namespace nusb_standin {

namespace {
const std::uint32_t kSlots = NUSB_SIM_SLOTS;
// Outside the slot range, so it can mean both a handle that is not open and, in holdIndex, that no
// hold is armed.
const std::uint32_t kNoSlot = 0xFFFFFFFF;
const std::uint32_t kDefaultSerial = 0x00012345;
const std::uint16_t kAdapterVendorId = 0x0547;
const std::uint16_t kAdapterProductId = 0x0666;
const std::uint8_t kDefaultRevision = 1;
const std::uint16_t kDefaultDriverMajor = 1;
const std::uint16_t kDefaultDriverMinor = 1;
const std::uint32_t kDefaultComebackMs = 1500;
const std::uint8_t kIdentityBytes = 16;
const std::uint32_t kSerialWord = 1;
const DWORD kHoldPollMs = 1;
const char kConfigVariable[] = "NUSB_SIM";
const char kScenarioVariable[] = "NUSB_SIM_SCENARIO";
const char kModelVariable[] = "NUSB_SIM_MODEL";

struct CallRecord {
    std::uint32_t index;
    std::uint32_t code;
    std::vector<std::uint8_t> in;
    std::uint32_t outBytes;
    std::uint32_t returned;
    bool result;
    std::vector<std::uint8_t> out;  // at most NUSB_SIM_LOG_OUT_BYTES
};

// What an open handle stands for. The epoch is the value the slot gave at open; it goes back to
// the slot with each Control and Close made through this handle.
struct OpenDeviceRecord {
    std::uint32_t index;
    std::uint64_t epoch;
};

struct Standin {
    std::mutex lock;  // everything below but the atomics
    // Declared before the slots, which are built with it, so it is constructed before them and
    // destroyed after them.
    StandinClock clock;
    std::vector<std::unique_ptr<AdapterSlot>> slots;
    std::map<DeviceId, OpenDeviceRecord> opens;
    // Starts at 1 because OpenDevice returns 0 for failure. Reset leaves it running, so a handle
    // from before a Reset does not come to name a device opened later.
    DeviceId nextId = 1;
    std::vector<CallRecord> log;
    bool configured = false;

    // The members from here on are atomic because Control uses them before it takes the lock, and
    // a test must be able to read or change them while a call is parked or sleeping.
    std::atomic<std::uint32_t> overlaps{0};
    std::atomic<std::uint32_t> callDelayMs{0};
    std::atomic<std::uint32_t> holdIndex{kNoSlot};
    std::atomic<bool> held{false};
    std::atomic<int> inside[kSlots] = {};

    Standin()
    {
        for (std::uint32_t i = 0; i < kSlots; i++) slots.push_back(std::make_unique<AdapterSlot>(clock));
    }
};

Standin& S()
{
    // Built on first use; the language makes concurrent first calls wait until the one instance is
    // complete.
    static Standin standin;
    return standin;
}

// First use without a test's own set-up: what the environment asks for.
void EnsureConfigured(Standin& s)
{
    // Runs with the lock held and does its work once. NusbStandin_Reset sets the same flag, so
    // after a Reset the environment is no longer looked at.
    if (s.configured) return;
    s.configured = true;
    const char* config = std::getenv(kConfigVariable);
    std::string text = config ? config : "";
    if (text == "none") return;
    NusbStandinDevice device;
    // Texts other than "none" and "gen2", the unset variable included, give generation 1. The slot
    // is then plugged directly, since NusbStandin_Plug would lock the mutex a second time.
    NusbStandin_DefaultDevice(&device, text == "gen2" ? 2 : 1, kDefaultSerial);
    s.slots[0]->Plug(device);
    // A KDS.exe run on the stand-in can meet the simulator's device as a COM
    // run does: the same device model by its settings text, or the same
    // scenario file. A model text that does not parse, and a scenario that
    // does not read or parse, leave the line as it was; a scenario wins
    // over a model.
    const char* model = std::getenv(kModelVariable);
    if (model && *model) s.slots[0]->AttachModel(model);
    const char* scenarioPath = std::getenv(kScenarioVariable);
    if (!scenarioPath) return;
    std::ifstream file(scenarioPath);
    std::stringstream scenario;
    scenario << file.rdbuf();
    std::string error;
    // Reading through rdbuf leaves the state of file as opening it set it, so this tests whether
    // the file opened. The parser's message is dropped, as there is no caller to hand it to.
    if (file) s.slots[0]->AttachScenario(scenario.str(), error);
}

AdapterSlot* SlotOf(Standin& s, std::uint32_t index)
{
    EnsureConfigured(s);
    return index < kSlots ? s.slots[index].get() : nullptr;
}

// Which slot a device handle is on, or kNoSlot.
std::uint32_t IndexOf(DeviceId device)
{
    // Takes the lock itself, so it must not be called with the lock held. The answer may be out of
    // date once it returns, which is why Control looks the handle up again.
    Standin& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.opens.find(device);
    return it == s.opens.end() ? kNoSlot : it->second.index;
}

void WaitInHold(std::uint32_t index)
{
    Standin& s = S();
    std::uint32_t expected = index;
    // Claims and disarms the hold in one step, so of several calls arriving together on the slot
    // just one parks. With slot 2 armed, a call on slot 1 fails the comparison and goes on.
    if (!s.holdIndex.compare_exchange_strong(expected, kNoSlot)) return;
    // The test may terminate this thread anywhere in here, so the wait
    // takes no lock and allocates nothing: the C++ runtime's sleep sets up
    // its thread record on first use (heap and runtime locks), and a thread
    // killed inside that leaves the whole process deadlocked.
    s.held = true;
    while (s.held) Sleep(kHoldPollMs);
}

// Picks the calls whose output buffer holds data going to the device. Control must log that data
// before the call, and for these codes the returned count does not limit what is logged.
bool LoggedWrite(std::uint32_t code)
{
    const std::uint32_t kWritePipe = 0x80002011;
    const std::uint32_t kDownload = 0x80002029;
    return code == kWritePipe || code == kDownload;
}
}  // namespace

DeviceId OpenDevice(std::uint32_t index)
{
    Standin& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    AdapterSlot* slot = SlotOf(s, index);
    std::uint64_t epoch = 0;
    // A bad index and a slot that refuses the open both end as 0, with no id used up and no record
    // made.
    if (!slot || !slot->Open(epoch)) return 0;
    DeviceId id = s.nextId++;
    s.opens[id] = OpenDeviceRecord{index, epoch};
    return id;
}

void CloseDevice(DeviceId device)
{
    Standin& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.opens.find(device);
    // Closing an unknown handle, or the same one twice, does nothing, so the slot sees one Close
    // for each record in opens.
    if (it == s.opens.end()) return;
    s.slots[it->second.index]->Close(it->second.epoch);
    s.opens.erase(it);
}

bool Control(DeviceId device, std::uint32_t code, const void* in, std::uint32_t inBytes, void* out,
             std::uint32_t outBytes, std::uint32_t* returnedBytes)
{
    Standin& s = S();
    *returnedBytes = 0;
    const std::uint32_t index = IndexOf(device);
    if (index == kNoSlot) return false;
    WaitInHold(index);
    // Counted before the lock is taken; under it, calls would enter one at a time and never
    // overlap. If one call is inside and a second arrives, the count becomes 2 and overlaps goes
    // up by one.
    if (++s.inside[index] > 1) s.overlaps++;
    if (s.callDelayMs) std::this_thread::sleep_for(std::chrono::milliseconds(s.callDelayMs.load()));

    std::lock_guard<std::mutex> guard(s.lock);
    const std::uint8_t* inBytesPtr = static_cast<const std::uint8_t*>(in);
    std::uint8_t* outPtr = static_cast<std::uint8_t*>(out);
    // The whole input block is copied; NusbStandin_GetCall does the trimming. A null in gives an
    // empty block whatever inBytes says.
    CallRecord record{index, code, std::vector<std::uint8_t>(inBytesPtr, inBytesPtr + (in ? inBytes : 0)),
                      outBytes, 0, false, {}};
    // Limits the log copy to the buffer and to the log's size: a 4096-byte buffer keeps 512 bytes,
    // a null one keeps none.
    const std::uint32_t kept = std::min<std::uint32_t>(out ? outBytes : 0, NUSB_SIM_LOG_OUT_BYTES);
    if (LoggedWrite(code)) record.out.assign(outPtr, outPtr + kept);
    // Looked up again because the handle may have been closed, or everything reset, during the
    // hold or delay. Such a call is still logged, as failed with nothing returned.
    auto it = s.opens.find(device);
    bool result = false;
    std::uint32_t returned = 0;
    if (it != s.opens.end())
        result = s.slots[index]->Control(it->second.epoch, code, inBytesPtr, in ? inBytes : 0, outPtr,
                                         out ? outBytes : 0, returned);
    // For reads the buffer is meaningful only after the call and only up to the returned count: 20
    // bytes returned into a 64-byte buffer log 20.
    if (!LoggedWrite(code)) record.out.assign(outPtr, outPtr + std::min(returned, kept));
    record.returned = returned;
    record.result = result;
    s.log.push_back(std::move(record));
    *returnedBytes = returned;
    s.inside[index]--;
    return result;
}

std::uint32_t TickMs()
{
    Standin& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return static_cast<std::uint32_t>(s.clock.NowUs() / sim::kUsPerMs);
}

void SleepMs(std::uint32_t ms)
{
    Standin& s = S();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        // On the manual clock the wait is the advance itself. Otherwise the block ends first to
        // release the lock, so other threads can work during the sleep. With an external clock the
        // sleep still lasts real time.
        if (s.clock.Manual()) {
            s.clock.AdvanceUs(static_cast<sim::SimTimeUs>(ms) * sim::kUsPerMs);
            return;
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace nusb_standin

using namespace nusb_standin;

NUSB_SIM_API void NusbStandin_DefaultDevice(NusbStandinDevice* pDevice, uint8_t bGeneration, uint32_t dwSerial)
{
    // Zeroes the other identity words and padding too, so only the fields set below differ from
    // zero.
    std::memset(pDevice, 0, sizeof *pDevice);
    pDevice->wVendorId = kAdapterVendorId;
    pDevice->wProductId = kAdapterProductId;
    pDevice->bGeneration = bGeneration;
    pDevice->bFirmware = 0;
    pDevice->bFirmwareRevision = kDefaultRevision;
    pDevice->cbIdentity = kIdentityBytes;
    pDevice->adwIdentity[kSerialWord] = dwSerial;
    pDevice->wDriverMajor = kDefaultDriverMajor;
    pDevice->wDriverMinor = kDefaultDriverMinor;
    pDevice->dwComebackMs = kDefaultComebackMs;
}

NUSB_SIM_API void NusbStandin_Reset(void)
{
    Standin& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    // Marks the set-up as done even if it never ran, so that the next SlotOf does not plug the
    // environment's adapter into the emptied slot 0.
    s.configured = true;
    for (auto& slot : s.slots) slot->Unplug();
    s.opens.clear();
    s.log.clear();
    // Manual mode ends before the external clock is removed. Both steps carry the current time
    // over, so Reset does not set the clock back to zero.
    s.clock.SetManual(false);
    s.clock.SetExternal(nullptr, nullptr);
    s.overlaps = 0;
    s.callDelayMs = 0;
    s.holdIndex = kNoSlot;
    // Also lets a parked call go on; it then finds its handle missing from opens and fails.
    s.held = false;
}

NUSB_SIM_API int NusbStandin_Plug(uint32_t dwIndex, const NusbStandinDevice* pDevice)
{
    Standin& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    // Without an earlier Reset this lookup first plugs in the environment's device, so plugging
    // slot 3 can leave slot 0 filled as well.
    AdapterSlot* slot = SlotOf(s, dwIndex);
    if (!slot || !pDevice) return 0;
    slot->Plug(*pDevice);
    return 1;
}

NUSB_SIM_API void NusbStandin_Unplug(uint32_t dwIndex)
{
    Standin& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    if (AdapterSlot* slot = SlotOf(s, dwIndex)) slot->Unplug();
}

NUSB_SIM_API void NusbStandin_SetDownloadFault(uint32_t dwIndex, int iFault, uint8_t bOtherFirmware)
{
    Standin& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    if (AdapterSlot* slot = SlotOf(s, dwIndex)) slot->SetDownloadFault(iFault, bOtherFirmware);
}

NUSB_SIM_API void NusbStandin_FailRequest(uint32_t dwIndex, uint8_t bRequest, int fFail)
{
    Standin& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    if (AdapterSlot* slot = SlotOf(s, dwIndex)) slot->FailRequest(bRequest, fFail != 0);
}

NUSB_SIM_API void NusbStandin_SetNeutralStatus(uint32_t dwIndex, uint8_t bState, uint32_t cReads, int32_t iTxFree)
{
    Standin& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    if (AdapterSlot* slot = SlotOf(s, dwIndex)) slot->SetNeutralStatus(bState, cReads, iTxFree);
}

NUSB_SIM_API void NusbStandin_GetModes(uint32_t dwIndex, NusbStandinModes* pModes)
{
    Standin& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    std::memset(pModes, 0, sizeof *pModes);
    // Set before the lookup, so an index out of range reads as not running rather than as firmware
    // 0, the loader.
    pModes->dwRunning = NUSB_SIM_NOT_RUNNING;
    if (AdapterSlot* slot = SlotOf(s, dwIndex)) *pModes = slot->Modes();
}

NUSB_SIM_API uint32_t NusbStandin_OpenCount(uint32_t dwIndex)
{
    Standin& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    AdapterSlot* slot = SlotOf(s, dwIndex);
    return slot ? slot->OpenCount() : 0;
}

NUSB_SIM_API uint32_t NusbStandin_LastImage(uint32_t dwIndex, uint8_t* pb, uint32_t cbMax)
{
    Standin& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    AdapterSlot* slot = SlotOf(s, dwIndex);
    if (!slot) return 0;
    const std::vector<std::uint8_t>& image = slot->LastImage();
    // Copies no more than both sizes allow, while the full size is returned: an 8192-byte image
    // with cbMax 16 copies 16 and returns 8192. A null pb just asks for the size.
    if (pb) std::copy(image.begin(), image.begin() + std::min<std::size_t>(image.size(), cbMax), pb);
    return static_cast<uint32_t>(image.size());
}

NUSB_SIM_API int NusbStandin_Memory(uint32_t dwIndex, int fRam, uint32_t dwAddress, uint8_t* pb, uint32_t cb,
                                        int fWrite)
{
    Standin& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    AdapterSlot* slot = SlotOf(s, dwIndex);
    return slot && pb && slot->Memory(fRam != 0, dwAddress, pb, cb, fWrite != 0) ? 1 : 0;
}

NUSB_SIM_API void NusbStandin_UseManualClock(int fManual)
{
    Standin& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    s.clock.SetManual(fManual != 0);
}

NUSB_SIM_API void NusbStandin_AdvanceMs(uint32_t dwMs)
{
    Standin& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    // Has an effect only in manual mode; the clock ignores it otherwise. The widening before the
    // multiplication keeps large dwMs values from overflowing 32 bits.
    s.clock.AdvanceUs(static_cast<sim::SimTimeUs>(dwMs) * sim::kUsPerMs);
}

NUSB_SIM_API void NusbStandin_UseExternalClock(uint64_t (*pfnNowUs)(void* pvContext), void* pvContext)
{
    Standin& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    // Unless the manual clock is on, a non-null pfnNowUs is read during this call, so its context
    // must be ready beforehand. It must stay valid until it is replaced or a Reset removes it.
    s.clock.SetExternal(pfnNowUs, pvContext);
}

NUSB_SIM_API uint64_t NusbStandin_NowMs(void)
{
    Standin& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return static_cast<uint64_t>(s.clock.NowUs() / sim::kUsPerMs);
}

NUSB_SIM_API uint32_t NusbStandin_CallCount(void)
{
    Standin& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return static_cast<uint32_t>(s.log.size());
}

NUSB_SIM_API int NusbStandin_GetCall(uint32_t i, NusbStandinCall* pCall)
{
    Standin& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    if (i >= s.log.size() || !pCall) return 0;
    const CallRecord& r = s.log[i];
    std::memset(pCall, 0, sizeof *pCall);
    pCall->dwIndex = r.index;
    pCall->dwCode = r.code;
    pCall->cbIn = static_cast<uint32_t>(r.in.size());
    pCall->cbOut = r.outBytes;
    pCall->cbReturned = r.returned;
    pCall->fResult = r.result;
    // The input was logged whole, so it is cut to the size of abIn here, with cbIn still giving
    // the full length. The output was already limited when logged and fits abOut.
    std::copy(r.in.begin(), r.in.begin() + std::min<std::size_t>(r.in.size(), NUSB_SIM_LOG_IN_BYTES), pCall->abIn);
    std::copy(r.out.begin(), r.out.end(), pCall->abOut);
    return 1;
}

NUSB_SIM_API void NusbStandin_ClearCalls(void)
{
    Standin& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    s.log.clear();
}

NUSB_SIM_API uint32_t NusbStandin_OverlappedCalls(void) { return S().overlaps; }

NUSB_SIM_API void NusbStandin_SetCallDelayMs(uint32_t dwMs) { S().callDelayMs = dwMs; }

// Arms one hold; a second call before it is used replaces the slot.
NUSB_SIM_API void NusbStandin_HoldNextCall(uint32_t dwIndex) { S().holdIndex = dwIndex; }

NUSB_SIM_API int NusbStandin_CallHeld(void) { return S().held ? 1 : 0; }

// Frees a call already parked. A hold that is armed but not yet met stays armed, so wait for
// NusbStandin_CallHeld before releasing.
NUSB_SIM_API void NusbStandin_ReleaseHold(void) { S().held = false; }

NUSB_SIM_API void NusbStandin_QueueReport(uint32_t dwIndex, uint8_t bStatus, uint32_t dwValue, uint16_t wCount,
                                              const uint8_t* pbData, uint32_t cbData)
{
    Standin& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    AdapterSlot* slot = SlotOf(s, dwIndex);
    if (!slot) return;
    std::vector<std::uint8_t> data;
    if (pbData) data.assign(pbData, pbData + cbData);
    // wCount is passed on unchecked against the data, so a test can report 10 bytes and supply 4.
    slot->QueueReport(Report{bStatus, dwValue, wCount, data});
}

NUSB_SIM_API int NusbStandin_AttachModel(uint32_t dwIndex, const char* pszModel)
{
    Standin& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    AdapterSlot* slot = SlotOf(s, dwIndex);
    return slot && slot->Present() && pszModel && slot->AttachModel(pszModel) ? 1 : 0;
}

NUSB_SIM_API int NusbStandin_AttachScenario(uint32_t dwIndex, const char* pszScenario, char* pszError,
                                                uint32_t cchError)
{
    Standin& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    AdapterSlot* slot = SlotOf(s, dwIndex);
    // Stays as the message when a check before the parser fails, which includes a null
    // pszScenario.
    std::string error = "no device";
    bool ok = slot && slot->Present() && pszScenario && slot->AttachScenario(pszScenario, error);
    if (!ok && pszError && cchError) {
        // strncpy writes no terminator when the text fills the space, hence the next line. The
        // test for cchError above keeps the subtraction from wrapping at 0.
        std::strncpy(pszError, error.c_str(), cchError - 1);
        pszError[cchError - 1] = '\0';
    }
    return ok ? 1 : 0;
}

NUSB_SIM_API void NusbStandin_ScriptReply(uint32_t dwIndex, const uint8_t* pb, uint32_t cb, uint32_t dwDelayMs,
                                              int iEcho)
{
    Standin& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    AdapterSlot* slot = SlotOf(s, dwIndex);
    // Script gives null when the line's model cannot be scripted; the reply is then dropped
    // without notice.
    if (!slot || !slot->Script()) return;
    EchoFault echo = EchoFault::None;
    if (iEcho == NUSB_SIM_ECHO_NONE) echo = EchoFault::Suppressed;
    if (iEcho == NUSB_SIM_ECHO_ALTERED) echo = EchoFault::Altered;
    std::vector<std::uint8_t> reply;
    // With a null pb the reply stays empty but is still queued, so it uses up one telegram and its
    // echo setting applies.
    if (pb) reply.assign(pb, pb + cb);
    slot->Script()->Script(reply, static_cast<sim::SimTimeUs>(dwDelayMs) * sim::kUsPerMs, echo);
}

NUSB_SIM_API void NusbStandin_LineSend(uint32_t dwIndex, const uint8_t* pb, uint32_t cb, uint32_t dwDelayMs)
{
    Standin& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    AdapterSlot* slot = SlotOf(s, dwIndex);
    if (!slot || !slot->Script() || !pb) return;
    slot->Script()->SendAt(std::vector<std::uint8_t>(pb, pb + cb),
                           s.clock.NowUs() + static_cast<sim::SimTimeUs>(dwDelayMs) * sim::kUsPerMs);
}

NUSB_SIM_API uint32_t NusbStandin_LineHeard(uint32_t dwIndex, uint8_t* pb, uint32_t cbMax)
{
    Standin& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    AdapterSlot* slot = SlotOf(s, dwIndex);
    if (!slot || !slot->Script()) return 0;
    std::vector<std::uint8_t> heard = slot->Script()->TakeHeard();
    const std::size_t n = std::min<std::size_t>(heard.size(), cbMax);
    if (pb) std::copy(heard.begin(), heard.begin() + n, pb);
    return static_cast<uint32_t>(n);
}

NUSB_SIM_API uint32_t NusbStandin_TakeNotes(uint32_t dwIndex, char* psz, uint32_t cchMax)
{
    Standin& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    AdapterSlot* slot = SlotOf(s, dwIndex);
    Firmware* firmware = slot ? slot->Running() : nullptr;
    std::string text;
    if (firmware) {
        for (const std::string& note : firmware->TakeNotes()) text += note + "\n";
    }
    if (psz && cchMax) {
        // Leaves room for the terminator. The notes "hold" and "release 1900" make 18 characters
        // with their newlines; cchMax 8 copies 7 and still returns 18.
        const std::size_t n = std::min<std::size_t>(text.size(), cchMax - 1);
        std::copy(text.begin(), text.begin() + n, psz);
        psz[n] = 0;
    }
    return static_cast<uint32_t>(text.size());
}

NUSB_SIM_API void NusbStandin_ForceNeutralState(uint32_t dwIndex, uint8_t bState, uint32_t cPolls)
{
    Standin& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    AdapterSlot* slot = SlotOf(s, dwIndex);
    Firmware* firmware = slot ? slot->Running() : nullptr;
    // With no firmware running the order is dropped, not kept for one that boots later.
    if (firmware) firmware->ForceNeutralState(bState, cPolls);
}
