// A simulated PWM unit on the single wire, 2400 Bd 8N1, raw byte requests
// (no address, length or checksum): the control unit that is programmed
// (unit=pexor) or the master unit that measures a vehicle (unit=pemrik).
//
//   Pexor:  00 FF 00 FF F0 -> 0F; 0D -> D0 d f v s; 0B d f v s -> 0F, and
//           the next reports carry d f v s (a byte of FF keeps its value).
//   Pemrik: F0 FF F0 FF F0 -> 0F; 0D -> D0 d f v s; 0B 00 00 00 01 -> B0
//           d f v s and a measurement of measure-ms; while it measures
//           every request is answered B0 d f v s; after it the values are
//           the measured ones (result=ok), or the next request is answered
//           7F 22 00 00 00 (result=range) or 7F 33 00 00 00 (result=timeout).
//
// Text form (the host's --model pwm with its options, the adapter stand-in's
// model name):
//
//     pwm unit=pemrik values=46,1,100,0 measured=65,4,90,0 measure-ms=3000
//         result=ok reply-delay-ms=20 fault=late late-ms=1500
//
// Faults: silence (no answer at all), late (every answer after late-ms,
// past the tester's 1300 ms wait; late-cmd=0xNN: only the answers to the
// requests that begin with 0xNN), silent-measuring (no answer while it
// measures), no-echo (the tester's bytes do not come back), refusal=0xNN
// (after a measurement the next answer is 7F NN and the measured bytes
// but the first: neither of the two failures), stray-ms=N (a byte 55 of
// another sender N ms after the end of every answer).
//
// Notes: "request XX", "programmed d f v s", "measuring", "measured ...".
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "lib/device_model.h"
#include "lib/line_config.h"

namespace sim {

constexpr std::uint32_t kPwmBaud = 2400;
constexpr SimTimeUs kPwmDefaultReplyDelayUs = 20 * kUsPerMs;
// Past the tester's 1300 ms answer wait.
constexpr SimTimeUs kPwmDefaultLateUs = 1500 * kUsPerMs;
// Shorter than the tester's 7.6 s progress dialog, so the measurement is
// over when the dialog ends.
constexpr SimTimeUs kPwmDefaultMeasureUs = 3000 * kUsPerMs;
// A pause this long inside a request drops it.
constexpr SimTimeUs kPwmRequestGapUs = 200 * kUsPerMs;

enum PwmFault : unsigned {
    kPwmFaultNone = 0,
    kPwmFaultSilence = 1u << 0,
    kPwmFaultLate = 1u << 1,
    kPwmFaultSilentMeasuring = 1u << 2,
    kPwmFaultNoEcho = 1u << 3,
};

enum class PwmResult { Ok, Range, Timeout };

struct PwmConfig {
    bool pemrik = false;
    std::uint8_t values[4] = {50, 10, 120, 1};     // duty %, 100 Hz, 0.1 V, side
    std::uint8_t measured[4] = {65, 4, 90, 0};
    SimTimeUs measureUs = kPwmDefaultMeasureUs;
    PwmResult result = PwmResult::Ok;
    bool refusal = false;
    std::uint8_t refusalByte = 0;
    SimTimeUs replyDelayUs = kPwmDefaultReplyDelayUs;
    SimTimeUs lateUs = kPwmDefaultLateUs;
    bool lateCmd = false;            // late only for requests beginning with lateCmdByte
    std::uint8_t lateCmdByte = 0;
    unsigned faults = kPwmFaultNone;
    bool stray = false;              // a byte 55 strayUs after every answer's end
    SimTimeUs strayUs = 0;
};

// Reads "pwm key=value ..."; false with a message for anything else.
bool ParsePwmConfig(const std::string& text, PwmConfig& config, std::string& error);
LineConfig PwmLine(const PwmConfig& config);

class PwmUnitDevice : public DeviceModel {
public:
    explicit PwmUnitDevice(const PwmConfig& config);

    void OnTesterByte(std::uint8_t value, DeviceOutput& out) override;
    void OnWakeup(DeviceOutput& out) override;
    SimTimeUs NextTimerUs() const override { return measureEndUs_; }
    void OnTimer(DeviceOutput& out) override;

    const std::uint8_t* Values() const { return values_; }
    int Commands() const { return commands_; }

private:
    void OnRequest(DeviceOutput& out);
    void Answer(DeviceOutput& out, const std::vector<std::uint8_t>& bytes);
    bool AnswersLate() const;
    std::vector<std::uint8_t> WithValues(std::uint8_t first) const;

    PwmConfig config_;
    std::uint8_t values_[4];
    std::vector<std::uint8_t> request_;
    std::uint8_t requestByte_ = 0;   // the first byte of the request being answered
    SimTimeUs lastByteUs_ = 0;
    SimTimeUs measureEndUs_ = kNever;
    bool measuring_ = false;
    bool pendingRefusal_ = false;
    std::uint8_t refusalWhy_ = 0;
    int commands_ = 0;
};

}  // namespace sim
