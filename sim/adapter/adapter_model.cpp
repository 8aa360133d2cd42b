/*
 * Simulates one USB adapter behind a driver-style interface: handles, control codes, memory, pipes
 * and firmware downloads. Control calls arrive at one entry point that checks the handle, then
 * passes vendor requests, pipe transfers and downloads to helpers working on the current firmware
 * object, which in turn talks to an attached device model. An epoch number ties each handle to one
 * life of the adapter, so unplugging or downloading makes older handles useless. Nothing runs in
 * the background: a downloaded adapter returns to the bus when a later call notices that its
 * comeback time has passed.
 */
#include "adapter/adapter_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "lib/model_factory.h"
#include "lib/scenario.h"
#include "lib/scenario_device.h"

namespace nusb_standin {

namespace {
// Driver control codes, as the adapter's driver defines them.
const std::uint32_t kIoctlGetDescriptor = 0x80002000;
const std::uint32_t kIoctlReadPipe = 0x8000200E;
const std::uint32_t kIoctlWritePipe = 0x80002011;
const std::uint32_t kIoctlVendorRequest = 0x80002014;
const std::uint32_t kIoctlDriverVersion = 0x80002024;
const std::uint32_t kIoctlDownload = 0x80002029;

const std::uint32_t kDescriptorBytes = 18;
const std::uint32_t kDescriptorUsbOffset = 2;
const std::uint32_t kDescriptorVendorOffset = 8;
const std::uint32_t kDescriptorProductOffset = 10;
const std::uint32_t kDriverVersionBytes = 4;
// The request block is a 10-byte header followed by 64 data bytes, so this must stay equal to
// kVendReqDataOffset + kVendReqDataBytes.
const std::uint32_t kVendReqBytes = 74;
const std::uint32_t kVendReqDataOffset = 10;
const std::uint32_t kVendReqDataBytes = 64;
const std::uint8_t kVendReqTypeVendor = 2;
const std::uint8_t kVendReqRecipientDevice = 0;
const std::uint8_t kDirectionIn = 1;

const std::uint8_t kReqStatus = 0x40;
const std::uint8_t kReqTimer = 0x41;
const std::uint8_t kReqReset = 0x42;
const std::uint8_t kReqStart = 0x43;
const std::uint8_t kReqIdentity = 0x44;
const std::uint8_t kReqEeprom = 0x48;
const std::uint8_t kReqRam = 0x49;
const std::uint32_t kStatusBytes = 3;
const std::uint32_t kTimerBytes = 4;
const std::uint32_t kIdentityWords = 4;
const std::uint32_t kIdentityBytes = kIdentityWords * sizeof(std::uint32_t);

const std::uint8_t kGenerationFullSpeed = 1;
const std::uint32_t kPacketBytes = 64;
const std::uint32_t kHsOutPacketBytes = 512;
const std::uint32_t kCountBytes = 2;
const std::uint32_t kFsOutPipes = 5;         // OUT 0..4
const std::uint32_t kFsFirstInPipe = 5;      // IN 5..9
const std::uint32_t kFsLastInPipe = 9;
const std::uint32_t kHsInPipe = 1;
const std::uint32_t kMaxTelegramBytes = 260;
const std::uint32_t kReportHeaderBytes = 8;

const std::uint32_t kMemoryBytes = 0x10000;
const std::uint32_t kLoadRecordBytes = 68;
const std::uint32_t kLoadRecordDataOffset = 3;
const std::uint32_t kTagBytesMax = 64;
const std::uint8_t kFirmwareLoader = 0;
const char kImageTagFormat[] = "NUSB firmware %u generation %u";
const int kImageTagFields = 2;

const std::uint16_t kUsb11 = 0x0110;
const std::uint16_t kUsb20 = 0x0200;
const std::uint8_t kVendorSpecificClass = 0xFF;
const std::uint8_t kDescriptorTypeDevice = 1;

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t Le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void PutLe16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void PutLe32(std::uint8_t* p, std::uint32_t v)
{
    PutLe16(p, v);
    PutLe16(p + 2, v >> 16);
}
}  // namespace

AdapterSlot::AdapterSlot(const StandinClock& clock) : clock_(clock) {}

// The order matters: Unplug ends the previous life and its handles, and a model must be attached
// before Boot, which dereferences device_. EEPROM starts as 0xFF bytes and RAM as zeros.
void AdapterSlot::Plug(const NusbStandinDevice& device)
{
    Unplug();
    present_ = true;
    config_ = device;
    eeprom_.assign(kMemoryBytes, 0xFF);
    ram_.assign(kMemoryBytes, 0);
    AttachModel("echo");
    Boot(device.bFirmware);
}

void AdapterSlot::Unplug()
{
    // The firmware was built with a reference to the device model, so it goes first. script_ only
    // points into that model and is cleared with it.
    firmware_.reset();
    device_.reset();
    script_ = nullptr;
    present_ = false;
    // Handles opened before this point carry the old number, so Control refuses them and Close
    // ignores them, even after another device is plugged in.
    epoch_++;
    openCount_ = 0;
    offBus_ = false;
    downloadFault_ = NUSB_SIM_DOWNLOAD_NORMAL;
    failedRequests_.clear();
    lastImage_.clear();
}

// Replaces the running firmware with a fresh one and drops half-finished transfers in both
// directions, so no packet from before a restart leaks into the new run. Needs device_ to be set.
void AdapterSlot::Boot(std::uint8_t firmware)
{
    firmware_.reset();
    pendingIn_.clear();
    outPackets_ = {};
    runningNumber_ = firmware;
    firmware_ = std::make_unique<Firmware>(firmware, clock_, *device_, deviceTiming_);
    offBus_ = false;
}

// Completes a restart begun by Download once the clock reaches backAtUs_. Methods that depend on
// the adapter being on the bus call it first. RAM is wiped as on a power cycle, while EEPROM and
// the attached model survive.
void AdapterSlot::Refresh()
{
    if (present_ && offBus_ && clock_.NowUs() >= backAtUs_) {
        std::fill(ram_.begin(), ram_.end(), 0);
        Boot(nextFirmware_);
    }
}

bool AdapterSlot::AttachModel(const char* name)
{
    // The simulator's heater models come by their configuration text
    // ("nbus version=0x33 fault=late", "orvik fault=late").
    sim::LineConfig line;
    std::string modelError;
    // The factory is asked first, so "echo" and "silent" are only looked at when it returns no
    // model. An unknown name returns false and leaves the current model attached.
    if (std::unique_ptr<sim::DeviceModel> device = sim::MakeDeviceModel(name, line, modelError)) {
        Attach(std::move(device), nullptr, line);
        return true;
    }
    std::unique_ptr<ScriptDevice> model;
    if (std::strcmp(name, "echo") == 0)
        model = std::make_unique<ScriptDevice>(true);
    else if (std::strcmp(name, "silent") == 0)
        model = std::make_unique<ScriptDevice>(false);
    else
        return false;
    // Taken before the move below empties model. script_ stays a non-owning pointer, and is null
    // for models that are not a ScriptDevice.
    ScriptDevice* script = model.get();
    Attach(std::move(model), script, sim::LineConfig());
    return true;
}

bool AdapterSlot::AttachScenario(const std::string& text, std::string& error)
{
    sim::Scenario scenario;
    // A failed parse returns before Attach, so the current model keeps running.
    if (!sim::ParseScenario(text, scenario, error)) return false;
    sim::LineConfig timing = scenario.line;
    Attach(std::make_unique<sim::ScenarioDevice>(scenario), nullptr, timing);
    return true;
}

void AdapterSlot::Attach(std::unique_ptr<sim::DeviceModel> model, ScriptDevice* script,
                         const sim::LineConfig& timing)
{
    // The old model goes only after the line that holds it has the new one.
    std::unique_ptr<sim::DeviceModel> old = std::move(device_);
    device_ = std::move(model);
    script_ = script;
    // Kept for later boots: if no firmware is running now, because the adapter is off the bus or
    // being plugged in, the next Boot picks up both model and timing from the members.
    deviceTiming_ = timing;
    if (firmware_) firmware_->AttachLine(*device_, deviceTiming_);
}

// Grants one handle at a time, so openCount_ is only 0 or 1. The epoch is written only on success
// and must be passed to every later Control and Close.
bool AdapterSlot::Open(std::uint64_t& epoch)
{
    Refresh();
    if (!present_ || offBus_ || openCount_) return false;
    openCount_ = 1;
    epoch = epoch_;
    return true;
}

void AdapterSlot::Close(std::uint64_t epoch)
{
    // A handle from before a download must not close its successor: if it holds epoch 5 and the
    // adapter is now at 6, this call changes nothing.
    if (epoch != epoch_) return;
    openCount_ = 0;
    if (firmware_) firmware_->OnClose();
}

// The fault stays in force for every following download until it is set again or the adapter is
// unplugged. otherFirmware matters only for NUSB_SIM_DOWNLOAD_OTHER.
void AdapterSlot::SetDownloadFault(int fault, std::uint8_t otherFirmware)
{
    downloadFault_ = fault;
    otherFirmware_ = otherFirmware;
}

void AdapterSlot::FailRequest(std::uint8_t request, bool fail)
{
    if (fail)
        failedRequests_.insert(request);
    else
        failedRequests_.erase(request);
}

// A report queued while the adapter is absent or off the bus is dropped, since there is no
// firmware to hold it.
void AdapterSlot::QueueReport(const Report& report)
{
    Refresh();
    if (firmware_) firmware_->Inject(report);
}

void AdapterSlot::SetNeutralStatus(std::uint8_t state, std::uint32_t cReads, int txFree)
{
    Refresh();
    if (firmware_) firmware_->SetNeutralStatus(state, cReads, txFree);
}

NusbStandinModes AdapterSlot::Modes()
{
    Refresh();
    NusbStandinModes modes{};
    modes.dwRunning = NUSB_SIM_NOT_RUNNING;
    // With no firmware running, the caller gets NUSB_SIM_NOT_RUNNING and zeros in the other
    // fields.
    if (!present_ || !firmware_) return modes;
    const FirmwareModes& m = firmware_->Modes();
    modes.dwRunning = firmware_->Number();
    modes.fStarted = m.started;
    modes.bNBusVersion = m.nbusVersion;
    modes.wBlockBaud = m.blockBaud;
    std::copy(std::begin(m.noise), std::end(m.noise), std::begin(modes.awNoise));
    modes.dwNeutralBaud = m.neutralBaud;
    modes.bNeutralMode = m.neutralMode;
    modes.bLineLevel = m.lineLevel;
    return modes;
}

bool AdapterSlot::Memory(bool ram, std::uint32_t address, std::uint8_t* bytes, std::uint32_t count, bool write)
{
    // The address is checked first so that the subtraction cannot wrap. At address 0xFFF0 a count
    // of 0x10 fits exactly and 0x11 is refused.
    if (!present_ || address > kMemoryBytes || count > kMemoryBytes - address) return false;
    std::vector<std::uint8_t>& memory = ram ? ram_ : eeprom_;
    if (write)
        std::copy(bytes, bytes + count, memory.begin() + address);
    else
        std::copy(memory.begin() + address, memory.begin() + address + count, bytes);
    return true;
}

bool AdapterSlot::Control(std::uint64_t epoch, std::uint32_t code, const std::uint8_t* in, std::uint32_t inBytes,
                          std::uint8_t* out, std::uint32_t outBytes, std::uint32_t& returned)
{
    returned = 0;
    Refresh();
    // Past this line firmware_ is set, because an adapter that is present and on the bus has been
    // booted. The helpers below dereference it without checking.
    if (!present_ || offBus_ || epoch != epoch_) return false;
    switch (code) {
    case kIoctlGetDescriptor: {
        if (outBytes < kDescriptorBytes) return false;
        const std::uint8_t descriptor[kDescriptorBytes] = {
            kDescriptorBytes, kDescriptorTypeDevice,
            0, 0,  // USB version, below
            kVendorSpecificClass, kVendorSpecificClass, kVendorSpecificClass,
            static_cast<std::uint8_t>(kPacketBytes),
            0, 0, 0, 0,  // ids, below
            0, 0, 0, 0, 0, 1};
        std::memcpy(out, descriptor, kDescriptorBytes);
        PutLe16(out + kDescriptorUsbOffset, config_.bGeneration == kGenerationFullSpeed ? kUsb11 : kUsb20);
        PutLe16(out + kDescriptorVendorOffset, config_.wVendorId);
        PutLe16(out + kDescriptorProductOffset, config_.wProductId);
        returned = kDescriptorBytes;
        return true;
    }
    case kIoctlDriverVersion:
        if (outBytes < kDriverVersionBytes) return false;
        PutLe16(out, config_.wDriverMajor);
        PutLe16(out + 2, config_.wDriverMinor);
        returned = kDriverVersionBytes;
        return true;
    case kIoctlVendorRequest: return VendorRequest(in, inBytes, out, outBytes, returned);
    case kIoctlReadPipe:
        if (inBytes != sizeof(std::uint32_t)) return false;
        return ReadPipe(Le32(in), out, outBytes, returned);
    // For pipe writes and downloads, out is the data going to the adapter; in carries only the
    // pipe number, or nothing. returned stays 0 for both.
    case kIoctlWritePipe:
        if (inBytes != sizeof(std::uint32_t)) return false;
        return WritePipe(Le32(in), out, outBytes);
    case kIoctlDownload: return Download(out, outBytes);
    default: return false;
    }
}

// Decodes the block as direction, type, recipient and request in bytes 0 to 3, value in 4 and 5,
// length in 8 and 9, and data from 10. Each case fills reply, which is copied out only at the end,
// so a refused request leaves out and returned untouched.
bool AdapterSlot::VendorRequest(const std::uint8_t* in, std::uint32_t inBytes, std::uint8_t* out,
                                std::uint32_t outBytes, std::uint32_t& returned)
{
    if (inBytes != kVendReqBytes || in[1] != kVendReqTypeVendor || in[2] != kVendReqRecipientDevice) return false;
    const bool directionIn = in[0] == kDirectionIn;
    const std::uint8_t request = in[3];
    const std::uint16_t value = Le16(in + 4);
    const std::uint16_t length = Le16(in + 8);
    const std::uint8_t* data = in + kVendReqDataOffset;
    if (failedRequests_.count(request)) return false;
    // Keeps outgoing data inside the block, so the cases below can copy length bytes from data
    // without checking again.
    if (!directionIn && length > kVendReqDataBytes) return false;

    std::vector<std::uint8_t> reply;
    switch (request) {
    case kReqStatus:
        if (!directionIn) return false;
        reply = {runningNumber_, config_.bGeneration, config_.bFirmwareRevision};
        reply.resize(std::min(outBytes, kStatusBytes));
        break;
    case kReqTimer:
        if (!directionIn || outBytes < kTimerBytes) return false;
        reply.resize(kTimerBytes);
        // Milliseconds cut to 32 bits, so the value wraps to 0 after about 49.7 days of clock
        // time.
        PutLe32(reply.data(), static_cast<std::uint32_t>(clock_.NowUs() / sim::kUsPerMs));
        break;
    case kReqReset:
        if (!directionIn) return false;
        firmware_->Reset();
        break;
    case kReqStart:
        if (!directionIn) return false;
        firmware_->Start();
        break;
    case kReqIdentity: {
        if (!directionIn) return false;
        std::uint8_t identity[kIdentityBytes];
        for (std::uint32_t i = 0; i < kIdentityWords; i++)
            PutLe32(identity + i * sizeof(std::uint32_t), config_.adwIdentity[i]);
        // The shortest of the configured size, the full 16 bytes and the caller's buffer wins.
        reply.assign(identity, identity + std::min<std::uint32_t>({config_.cbIdentity, kIdentityBytes, outBytes}));
        break;
    }
    case kReqEeprom:
    case kReqRam: {
        std::vector<std::uint8_t>& memory = request == kReqRam ? ram_ : eeprom_;
        if (directionIn) {
            // Reads take their size from the caller's buffer and require a zero length field;
            // writes take it from that field.
            if (length != 0 || outBytes == 0 || outBytes > kVendReqDataBytes) return false;
            // A read running past the end is shortened: 64 bytes asked at 0xFFF0 give 16. A write
            // that would cross the end is refused whole. value has 16 bits, so at least one byte
            // always remains.
            const std::uint32_t n = std::min(outBytes, kMemoryBytes - value);
            reply.assign(memory.begin() + value, memory.begin() + value + n);
        } else {
            if (length == 0 || length > kMemoryBytes - value) return false;
            std::copy(data, data + length, memory.begin() + value);
        }
        break;
    }
    default:
        if (!firmware_->ModeRequest(!directionIn, request, value, length, data, outBytes, reply)) return false;
        break;
    }
    if (reply.size() > outBytes) return false;
    std::copy(reply.begin(), reply.end(), out);
    returned = static_cast<std::uint32_t>(reply.size());
    return true;
}

// Takes the next report from the firmware, lays it out as an 8-byte header plus data, and cuts it
// into zero-padded 64-byte packets. The first goes to out, the rest wait in pendingIn_. A count of
// 260 makes 268 bytes, hence five packets, the last with 12 bytes in use.
void AdapterSlot::StartReport(std::uint8_t* out)
{
    const Report report = firmware_->NextReport();
    std::vector<std::uint8_t> bytes(kReportHeaderBytes + report.count, 0);
    bytes[0] = report.status;
    PutLe32(&bytes[2], report.value);
    PutLe16(&bytes[6], report.count);
    // Data shorter than count leaves zeros behind it; longer data is cut at count.
    std::copy(report.data.begin(), report.data.begin() + std::min<std::size_t>(report.data.size(), report.count),
              bytes.begin() + kReportHeaderBytes);
    // A full-speed host may start a new report without reading the last one to its end; the
    // leftover packets are discarded here.
    pendingIn_.clear();
    for (std::size_t offset = 0; offset < bytes.size(); offset += kPacketBytes) {
        Packet packet{};
        std::copy(bytes.begin() + offset, bytes.begin() + std::min<std::size_t>(offset + kPacketBytes, bytes.size()),
                  packet.begin());
        pendingIn_.push_back(packet);
    }
    std::copy(pendingIn_.front().begin(), pendingIn_.front().end(), out);
    pendingIn_.pop_front();
}

bool AdapterSlot::ReadPipe(std::uint32_t pipe, std::uint8_t* out, std::uint32_t outBytes, std::uint32_t& returned)
{
    if (!firmware_->HasPipes() || outBytes < kPacketBytes) return false;
    const bool fullSpeed = config_.bGeneration == kGenerationFullSpeed;
    // At full speed, reading pipe 5 always starts a report and pipes 6 to 9 continue it in order.
    // Otherwise pipe 1 serves both, and an empty queue marks the start of a new report. For 100
    // data bytes, full speed needs pipe 5 and then 6; pipe 7 fails because nothing is left.
    if (fullSpeed ? pipe == kFsFirstInPipe : (pipe == kHsInPipe && pendingIn_.empty())) {
        StartReport(out);
        nextInPipe_ = fullSpeed ? kFsFirstInPipe + 1 : kHsInPipe;
    } else {
        // A continuation: only the pipe its packet is due on, only while the
        // report lasts.
        const bool due = fullSpeed ? (pipe > kFsFirstInPipe && pipe <= kFsLastInPipe && pipe == nextInPipe_)
                                   : pipe == kHsInPipe;
        if (!due || pendingIn_.empty()) return false;
        std::copy(pendingIn_.front().begin(), pendingIn_.front().end(), out);
        pendingIn_.pop_front();
        if (fullSpeed) nextInPipe_++;
    }
    returned = kPacketBytes;
    return true;
}

bool AdapterSlot::WritePipe(std::uint32_t pipe, const std::uint8_t* packet, std::uint32_t bytes)
{
    if (!firmware_->HasPipes()) return false;
    std::vector<std::uint8_t> telegram;
    std::uint32_t count = 0;
    if (config_.bGeneration == kGenerationFullSpeed) {
        if (pipe >= kFsOutPipes || bytes != kPacketBytes) return false;
        // Packets for pipes 1 to 4 are only stored; the write to pipe 0 completes the telegram.
        // The host must therefore send pipe 0 last.
        if (pipe != 0) {
            std::copy(packet, packet + kPacketBytes, outPackets_[pipe].begin());
            return true;
        }
        count = Le16(packet);
        // Pipe 0 gives 62 bytes after the count and the others 64 each. A 100-byte telegram is 62
        // bytes from pipe 0 and 38 from pipe 1.
        telegram.assign(packet + kCountBytes, packet + kPacketBytes);
        for (std::uint32_t i = 1; i < kFsOutPipes; i++)
            telegram.insert(telegram.end(), outPackets_[i].begin(), outPackets_[i].end());
        // Cleared so that a shorter telegram later does not pick up old packets.
        outPackets_ = {};
    } else {
        if (pipe != 0 || bytes != kHsOutPacketBytes) return false;
        count = Le16(packet);
        telegram.assign(packet + kCountBytes, packet + kHsOutPacketBytes);
    }
    // Both layouts collect more than 260 bytes (318 or 510), so after this check the resize only
    // ever trims padding.
    if (count > kMaxTelegramBytes) return false;
    telegram.resize(count);
    firmware_->HandOver(telegram);
    return true;
}

// Accepts an image made of 68-byte records whose last record is all zeros, picks the firmware to
// run next and takes the adapter off the bus. Refresh boots that firmware later.
bool AdapterSlot::Download(const std::uint8_t* image, std::uint32_t bytes)
{
    if (bytes == 0 || bytes % kLoadRecordBytes) return false;
    const std::uint8_t* end = image + bytes - kLoadRecordBytes;
    if (!std::all_of(end, end + kLoadRecordBytes, [](std::uint8_t b) { return b == 0; })) return false;
    lastImage_.assign(image, image + bytes);

    // The images of this tree name themselves in their first record; any
    // other image is taken for one this stand-in cannot run.
    char tag[kTagBytesMax + 1] = {};
    // The third byte of the first record gives the tag length. The cap keeps the copy within the
    // record, and the extra zeroed byte in tag ends the string.
    std::memcpy(tag, image + kLoadRecordDataOffset, std::min<std::uint32_t>(image[2], kTagBytesMax));
    unsigned firmware = 0;
    unsigned generation = 0;
    nextFirmware_ = kFirmwareLoader;
    // "NUSB firmware 3 generation 1" selects firmware 3 on a generation 1 adapter; on any other
    // generation, or with an unreadable tag, firmware 0 stays selected.
    if (std::sscanf(tag, kImageTagFormat, &firmware, &generation) == kImageTagFields &&
        generation == config_.bGeneration)
        nextFirmware_ = static_cast<std::uint8_t>(firmware);
    if (downloadFault_ == NUSB_SIM_DOWNLOAD_OTHER) nextFirmware_ = otherFirmware_;

    // The controller restarts: the adapter leaves the bus, every handle on
    // it is dead, and it comes back (or not) as a new device.
    firmware_.reset();
    offBus_ = true;
    epoch_++;
    openCount_ = 0;
    // With sim::kNever the adapter stays off the bus until it is plugged in again. A dwComebackMs
    // of 0 brings it back at the next Refresh.
    backAtUs_ = downloadFault_ == NUSB_SIM_DOWNLOAD_NEVER_BACK
                    ? sim::kNever
                    : clock_.NowUs() + static_cast<sim::SimTimeUs>(config_.dwComebackMs) * sim::kUsPerMs;
    return true;
}

}  // namespace nusb_standin
