// The K-Line heater family's simulated control unit: the base that every
// ISO-style K-Line unit model shares. It assembles the tester's telegrams
// (format byte 0x80 + n, target, source, n data bytes, 8-bit sum) with an
// inter-byte time-out, takes only those addressed to its own address, asks
// its unit (KLineUnit) for the answer's data and sends the answer framed
// (0x80 + n, the tester's address, its own, data, sum) after the reply delay,
// paced at the line's baud rate. The end of a wake-up pattern (the tester's
// receive purge) is noted in the log, but a start of communication (81) is
// taken at any time: the adapter sends no pattern and a pty carries no break.
//
// Fault knobs break the echo or the answer (all answers, or those to one
// service only), for the tester's fault handling:
//   noecho          the tester hears nothing of its request
//   wrongecho       one byte of the request echoes altered
//   shortecho       the last byte of the request does not echo (wrong length)
//   badsum          the answer's checksum is wrong
//   cut             the answer ends after its header
//   noise           a byte with bit 7 clear and format bytes announcing 0 and
//                   33 data bytes go out before the answer
//   foreign         a telegram to another tester goes out before the answer
//   silence         no answer
//   late            the answer comes late-ms after the reply delay
//   wrongkey        the start of communication answers other key bytes
//   wronglength     the answer carries one data byte less
// A unit may also refuse one service with a negative answer (7F sid code).
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "lib/device_model.h"
#include "lib/line_config.h"

namespace sim {

enum class KLineFault {
    NoEcho,
    WrongEcho,
    ShortEcho,
    BadSum,
    Cut,
    Noise,
    Foreign,
    Silence,
    Late,
    WrongKey,
    WrongLength,
};

struct KLineFamilyConfig {
    std::uint8_t address = 0x9D;          // the unit's own address
    SimTimeUs replyDelayUs = 25 * kUsPerMs;
    SimTimeUs lateUs = 700 * kUsPerMs;    // added by the late knob: beyond the tester's 500 ms
    SimTimeUs byteTimeoutUs = 20 * kUsPerMs;  // a gap that ends a telegram being assembled
    std::set<KLineFault> faults;
    int faultService = -1;                // -1: the knobs hit every answer; else this service's only
    int nakService = -1;                  // -1: none; else 7F sid nakCode
    std::uint8_t nakCode = 0x22;
};

// A unit of the family: the answer's data bytes to a request's data bytes.
class KLineUnit {
public:
    virtual ~KLineUnit() = default;
    // The answer's data (service + 0x40 first); empty for no answer. notes
    // receives remarks for the host's log.
    virtual std::vector<std::uint8_t> Answer(const std::vector<std::uint8_t>& request,
                                             std::vector<std::string>& notes) = 0;
    // The key bytes the unit answers with when the wrongkey knob is on.
    virtual void WrongKey(std::vector<std::uint8_t>& answer) { (void)answer; }
};

class KLineDevice : public DeviceModel {
public:
    // unit must outlive the device.
    KLineDevice(const KLineFamilyConfig& config, KLineUnit& unit) : config_(config), unit_(unit) {}

    void OnTesterByte(std::uint8_t value, DeviceOutput& out) override;
    void OnWakeup(DeviceOutput& out) override;

    // Frames data with the ISO header and sum (for tests and the unit).
    static std::vector<std::uint8_t> Frame(std::uint8_t target, std::uint8_t source,
                                           const std::vector<std::uint8_t>& data);

private:
    void OnTelegram(DeviceOutput& out);
    bool FaultOn(KLineFault fault, std::uint8_t service) const;
    void ShapeEcho(std::uint8_t value, DeviceOutput& out);

    KLineFamilyConfig config_;
    KLineUnit& unit_;
    std::vector<std::uint8_t> rx_;
    SimTimeUs lastByteUs_ = 0;
    std::size_t expected_ = 0;
};

// Reads the family's words of a settings text into config: address=0x9D
// reply-delay-ms=N late-ms=N fault=KNOB fault-service=0x22 nak=0x22[:0x12].
// Returns false with error for a word it knows but cannot read; unknown
// words are left to the unit (they go to rest).
bool ParseKLineFamilyWord(const std::string& key, const std::string& value, KLineFamilyConfig& config,
                          std::string& error);

// The line of the family: 10400 Bd 8N1 with the configured reply delay.
LineConfig KLineLine(const KLineFamilyConfig& config);

}  // namespace sim
