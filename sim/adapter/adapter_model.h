// One slot of the adapter stand-in: the device plugged in there (or
// nothing), as its driver would present it: the device descriptor, the
// driver version, vendor requests, bulk pipes, firmware download with
// re-enumeration, and the adapter's 64 KB EEPROM and RAM. The owner
// serialises calls.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "adapter/firmware_model.h"
#include "adapter/script_device.h"
#include "adapter/standin_api.h"
#include "adapter/standin_clock.h"

namespace nusb_standin {

class AdapterSlot {
public:
    explicit AdapterSlot(const StandinClock& clock);

    void Plug(const NusbStandinDevice& device);
    void Unplug();
    bool Present() const { return present_; }

    // Exclusive open; the epoch ties a handle to one enumeration.
    bool Open(std::uint64_t& epoch);
    void Close(std::uint64_t epoch);
    bool Control(std::uint64_t epoch, std::uint32_t code, const std::uint8_t* in, std::uint32_t inBytes,
                 std::uint8_t* out, std::uint32_t outBytes, std::uint32_t& returned);

    void SetDownloadFault(int fault, std::uint8_t otherFirmware);
    void FailRequest(std::uint8_t request, bool fail);
    bool AttachModel(const char* name);
    // A scenario of the simulator (text as lib/scenario.h describes); false
    // with the parser's message when it does not parse.
    bool AttachScenario(const std::string& text, std::string& error);
    ScriptDevice* Script() { return script_; }
    // The firmware running now; null while off the bus.
    Firmware* Running()
    {
        Refresh();
        return firmware_.get();
    }
    void QueueReport(const Report& report);
    void SetNeutralStatus(std::uint8_t state, std::uint32_t cReads, int txFree);

    NusbStandinModes Modes();
    std::uint32_t OpenCount() const { return openCount_; }
    const std::vector<std::uint8_t>& LastImage() const { return lastImage_; }
    bool Memory(bool ram, std::uint32_t address, std::uint8_t* bytes, std::uint32_t count, bool write);

private:
    using Packet = std::array<std::uint8_t, 64>;

    void Refresh();
    void Attach(std::unique_ptr<sim::DeviceModel> model, ScriptDevice* script, const sim::LineConfig& timing);
    void Boot(std::uint8_t firmware);
    bool VendorRequest(const std::uint8_t* in, std::uint32_t inBytes, std::uint8_t* out, std::uint32_t outBytes,
                       std::uint32_t& returned);
    bool ReadPipe(std::uint32_t pipe, std::uint8_t* out, std::uint32_t outBytes, std::uint32_t& returned);
    bool WritePipe(std::uint32_t pipe, const std::uint8_t* packet, std::uint32_t bytes);
    bool Download(const std::uint8_t* image, std::uint32_t bytes);
    void StartReport(std::uint8_t* out);

    const StandinClock& clock_;
    bool present_ = false;
    NusbStandinDevice config_{};
    std::uint64_t epoch_ = 1;
    std::uint32_t openCount_ = 0;

    std::unique_ptr<sim::DeviceModel> device_;  // declared before firmware_: it outlives it
    ScriptDevice* script_ = nullptr;             // device_ when it is a built-in model
    sim::LineConfig deviceTiming_;               // the model's reply delay and byte gap
    std::unique_ptr<Firmware> firmware_;         // null while off the bus
    std::uint8_t runningNumber_ = 0;
    bool offBus_ = false;
    sim::SimTimeUs backAtUs_ = 0;
    std::uint8_t nextFirmware_ = 0;
    int downloadFault_ = NUSB_SIM_DOWNLOAD_NORMAL;
    std::uint8_t otherFirmware_ = 0;
    std::set<std::uint8_t> failedRequests_;
    std::vector<std::uint8_t> lastImage_;

    std::deque<Packet> pendingIn_;      // rest of the report being read
    std::uint32_t nextInPipe_ = 0;
    std::array<Packet, 5> outPackets_{};  // tail packets of the telegram being written

    std::vector<std::uint8_t> eeprom_;
    std::vector<std::uint8_t> ram_;
};

}  // namespace nusb_standin
