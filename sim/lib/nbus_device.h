// A simulated N-Bus heater control unit (address 4) on the single wire: it
// assembles the tester's telegrams (F4, length, payload, XOR), answers
// those addressed to it with 4F telegrams after its reply delay, refuses
// what its version does not know with 7F [command] [code], and runs a
// heating cycle on the injected clock (lib/nbus_heater.h). The line it
// needs is 2400 Bd 8E1 (NBusLine). Fault knobs break the echo or the answer
// on purpose, for the tester's error paths.
//
// Text form of its configuration (the adapter stand-in's model name and,
// split into options, kds-sim-host's --model nbus):
//
//     nbus version=0x33 reply-delay-ms=20 fault=no-echo fault=late late-ms=1500 nak=0x51:0x22
//
// Faults: no-echo, wrong-echo (the checksum byte of each request comes back
// inverted), bad-checksum, bad-length (the answer carries one data byte
// more than its layout), bad-length-byte (length byte 181), silence (no
// answer), late (the answer after late-ms). late-cmd=CMD makes only the
// answers to command CMD late (fault=late is then implied), so a tester
// sees one request's answer arrive while it already waits for the next.
// block-late=N answers the Nth block telegram of the session (from 1) after
// late-ms instead of at once, as a unit busy for a moment in block mode would.
// nak=CMD[:CODE] refuses every request with command CMD (code default 0x22,
// conditions not correct); it may be given once per command, and the last
// one given is also in nak/nakCommand/nakCode. start=heating starts the
// heating cycle at the first telegram, as if the tester had sent the
// heating command. version-nonanswers=N answers the first N requests 51 0A
// with a page of another command (D0 0A 00), as a unit busy with something
// else would. The operations' knobs (keepalive-verdict, co2-query) are in
// lib/nbus_ops.h. stored-faults=CODE[:STATE],... and fault-count=N fill the
// fault memory (lib/nbus_fault_memory.h); from 4.0 the status identifiers
// and the heating-start history answer as lib/nbus_status_ids.h says.
//
// The heater answers telegrams to its address 4 from any sender (the
// tester's free telegrams may name another source): its answer goes to
// that sender.
//
// family=quillon makes the unit a Quillon heater (lib/nbus_pages.h): its
// name, seven capability bytes and its pages 60 9D to 60 9F, and its
// EEPROM (38, 32/33, block mode 34) without the access 47 or the 0x48 access.
//
// family=fernlink makes it the remote-control receiver at address 2
// (lib/nbus_fernlink.h): cell=V, heater=on, fault=silent-writes.
//
// Chaos (the line's faults for a soak test): chaos=P spoils P % of the
// tester's telegrams, picked by a fixed pseudo-random sequence (chaos-seed=N)
// and the spoiling kinds taken in turn (ChaosKind below), each noted as
// "chaos NAME"; chaos-requests=N ends the faults after the N-th request.
//
// Measured values move: the temperature follows the heating cycle, and the
// supply voltage ripples from answer to answer around 12.5 V
// (kNBusSupplyRippleMv steps, kNBusRippleSteps of them).
//
// The EEPROM (lib/nbus_eeprom.h) answers 32, 33, 34, 38, 47 and 48; in
// block mode the tester's bytes go to it unframed. While the unit listens at
// an agreed block rate, bytes the tester sends at another rate are dropped
// ("byte at N Bd, unit at M Bd"), as a real unit would hear garbage.
//
// Notes it writes to the log: "nbus VERSION NAME", "request XX YY",
// "nak XX CC", "bad checksum", "bad length", "state CC NN" when the
// operating state changes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "lib/device_model.h"
#include "lib/line_config.h"
#include "lib/nbus_eeprom.h"
#include "lib/nbus_fault_memory.h"
#include "lib/nbus_frame.h"
#include "lib/nbus_fernlink.h"
#include "lib/nbus_heater.h"
#include "lib/nbus_ops.h"
#include "lib/nbus_pages.h"

namespace sim {

constexpr std::uint32_t kNBusBaud = 2400;
constexpr std::uint32_t kBitsPerByte8E1 = 11;
constexpr std::uint8_t kNBusDefaultVersion = 0x33;
// Well inside the tester's 1300 ms answer wait.
constexpr SimTimeUs kNBusDefaultReplyDelayUs = 20 * kUsPerMs;
// Past the tester's 1300 ms answer wait, so a late answer counts as a time-out.
constexpr SimTimeUs kNBusDefaultLateUs = 1500 * kUsPerMs;
// A pause this long inside a telegram drops it: the tester writes a long
// telegram in pieces, whose gaps stay far below this.
constexpr SimTimeUs kNBusRxGapUs = 200 * kUsPerMs;
constexpr std::uint8_t kNBusDefaultNakCode = 0x22;
// A unit in block mode answers a block telegram at once.
constexpr SimTimeUs kNBusBlockReplyDelayUs = 2 * kUsPerMs;

enum NBusFault : unsigned {
    kNBusFaultNone = 0,
    kNBusFaultNoEcho = 1u << 0,
    kNBusFaultWrongEcho = 1u << 1,
    kNBusFaultBadChecksum = 1u << 2,
    kNBusFaultBadLength = 1u << 3,
    kNBusFaultBadLengthByte = 1u << 4,
    kNBusFaultSilence = 1u << 5,
    kNBusFaultLate = 1u << 6,
    kNBusFaultSilentWrites = 1u << 7,   // no answer to 33 (the Fernlink's cell write)
};

// The kinds of spoilt exchange of the chaos knob, in the order they are used.
enum class NBusChaos : unsigned {
    BadChecksum,     // the answer's checksum byte altered
    LengthTooShort,  // length byte 1
    LengthTooLong,   // length byte 181
    WrongLength,     // length byte 0xA3, then three bytes and silence
    Truncated,       // half the answer, then silence
    Silence,         // no answer
    Double,          // the answer twice, the second right behind the first
    Late,            // the answer after the late time
    Garbage,         // a stray byte before the answer
    ForeignAddress,  // the answer from another member's address
    GapInside,       // a pause far beyond a byte time inside the answer
    WrongEcho,       // the request's checksum echoes inverted
    NoEcho,          // the request does not echo (the interface is off)
    Outage,          // no echo and no answer for this and the next requests
    Count,
};
// Requests an outage lasts, this one included: enough for a link error.
constexpr std::uint32_t kNBusChaosOutageRequests = 12;
// The gap of GapInside and the distance of the second answer of Double.
constexpr SimTimeUs kNBusChaosGapUs = 150 * kUsPerMs;
constexpr SimTimeUs kNBusChaosDoubleUs = 5 * kUsPerMs;

struct NBusConfig {
    std::uint8_t version = kNBusDefaultVersion;
    SimTimeUs replyDelayUs = kNBusDefaultReplyDelayUs;
    SimTimeUs lateUs = kNBusDefaultLateUs;
    unsigned faults = kNBusFaultNone;
    bool lateOneCommand = false;   // late-cmd: the late fault only for lateCommand
    std::uint8_t lateCommand = 0;
    std::uint32_t lateBlock = 0;   // block-late: this block telegram's answer late (0: none)
    bool nak = false;
    std::uint8_t nakCommand = 0;
    std::uint8_t nakCode = kNBusDefaultNakCode;
    bool startHeating = false;     // start=heating
    NBusFaultKnobs faultMemory;    // stored-faults, fault-count (lib/nbus_fault_memory.h)
    struct Refusal {
        std::uint8_t command;
        std::uint8_t code;
    };
    std::vector<Refusal> refusals;  // every nak= given
    unsigned versionNonAnswers = 0;
    NBusOpsConfig ops;
    NBusEepromConfig eeprom;       // the EEPROM's knobs (lib/nbus_eeprom.h)
    unsigned chaosPercent = 0;     // chaos=P
    std::uint32_t chaosSeed = 1;   // chaos-seed=N
    std::uint32_t chaosRequests = 0;   // chaos-requests=N; 0: no end
    bool quillon = false;          // family=quillon: the Quillon's personality and pages
    bool fernlink = false;         // family=fernlink: the receiver at address 2
    std::uint8_t fernlinkCell = kFernlinkDefaultCell;   // cell=V
    bool fernlinkNeighbour = false;   // heater=on: a heater at 4 answers beside it
};

constexpr int kNBusSupplyRippleMv = 100;
constexpr int kNBusRippleSteps = 5;
// The supply voltage of the n-th measured-values answer (0, 1, ...).
std::uint16_t NBusSupplyMillivolts(std::uint32_t answer);

// Reads the text form above. False, with a reason, for a first word other
// than "nbus", an unknown key or fault, or a version outside 0x10..0x99.
bool ParseNBusConfig(const std::string& text, NBusConfig& config, std::string& error);

// 2400 Bd 8E1 with the configured reply delay.
LineConfig NBusLine(const NBusConfig& config);

class NBusDevice : public DeviceModel {
public:
    explicit NBusDevice(const NBusConfig& config);

    void OnStart(DeviceOutput& out) override;
    void OnTesterByte(std::uint8_t value, DeviceOutput& out) override;
    void OnWakeup(DeviceOutput& out) override;
    SimTimeUs NextTimerUs() const override { return rxGapDueUs_; }
    void OnTimer(DeviceOutput& out) override;
    void OnSendDone(DeviceOutput& out) override;
    void OnTesterRate(std::uint32_t baud, DeviceOutput& out) override;

    const NBusHeater& Heater() const { return heater_; }
    const NBusFaultMemory& FaultMemory() const { return faultMemory_; }
    const NBusOpsRecord& Operations() const { return ops_.Record(); }
    const NBusEeprom& Eeprom() const { return eeprom_; }
    const NBusFernlink& Fernlink() const { return fernlink_; }

private:
    void OnTelegram(DeviceOutput& out);
    void OnBlockByte(std::uint8_t value, DeviceOutput& out);
    bool AnswerPayload(const std::vector<std::uint8_t>& request, SimTimeUs nowUs, std::vector<std::uint8_t>& answer,
                       DeviceOutput& out);
    // The answer to a request with command byte command.
    void SendAnswer(std::uint8_t command, std::vector<std::uint8_t> payload, DeviceOutput& out);
    void NoteStateChange(DeviceOutput& out);
    // Fault memory, status identifiers and history: true when the request
    // was one of theirs (answer or nakCode set).
    bool AnswerMemory(const std::vector<std::uint8_t>& request, const NBusPageContext& context,
                      std::vector<std::uint8_t>& answer, std::uint8_t& nakCode, DeviceOutput& out);
    // At a telegram's first byte: whether (and how) this exchange is spoilt.
    void RollChaos(DeviceOutput& out);
    bool Chaos(NBusChaos kind) const { return chaos_ && chaosKind_ == kind; }
    bool SendSpoilt(std::vector<std::uint8_t> telegram, SimTimeUs delayUs, DeviceOutput& out);

    NBusConfig config_;
    const NBusPersonality* personality_;
    NBusHeater heater_;
    NBusFaultMemory faultMemory_;
    NBusOperations ops_;
    NBusEeprom eeprom_;
    NBusFernlink fernlink_;
    std::uint8_t unitAddress_;            // 4, or 2 for the Fernlink
    std::uint32_t testerRate_ = 0;        // 0: not known, every byte is heard
    bool rateMismatchNoted_ = false;
    unsigned versionNonAnswersLeft_ = 0;
    std::uint8_t answerAddress_ = kNBusAddrAnswer;   // to the sender of the request
    NBusAssembler assembler_;
    SimTimeUs rxGapDueUs_ = kNever;
    NBusStateCode lastState_ = {0xFF, 0xFF};
    bool started_ = false;            // start=heating has been applied
    std::uint32_t pageAnswers_ = 0;   // answers given so far, for the ripple
    std::uint32_t requests_ = 0;      // telegrams begun by the tester
    std::uint32_t blockTelegrams_ = 0;  // block telegrams answered so far
    std::uint32_t chaosRandom_ = 0;
    std::uint32_t chaosTurn_ = 0;
    bool chaos_ = false;              // the telegram being received is spoilt
    NBusChaos chaosKind_ = NBusChaos::BadChecksum;
    std::uint32_t outageLeft_ = 0;
};

}  // namespace sim
