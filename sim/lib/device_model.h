// The interface between the line and a simulated device. A device model
// sees the tester's bytes one at a time, as each finishes on the wire, and
// answers by queueing bytes that the line then paces at its baud rate. The
// line calls a model from one thread only; a model needs no locks.
//
// Models to come (the heaters of each protocol family) keep their own
// receive state (frame assembly, length and checksum checks, inter-byte
// time-outs through the timer) and decide everything from these calls.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "lib/line_config.h"
#include "lib/sim_clock.h"

namespace sim {

// What the tester's receiver hears of its own byte. On a single wire every
// byte the tester sends comes back to it; the faults stand for a broken line
// interface or a collision.
enum class EchoKind {
    Normal,     // the byte as sent
    Suppressed, // nothing comes back
    Altered,    // another value comes back
};

// A model's answer to one call: bytes to send, how the current tester byte
// echoes, timer and log notes. The line applies it when the call returns.
class DeviceOutput {
public:
    DeviceOutput(SimTimeUs nowUs, const LineConfig& line) : nowUs_(nowUs), line_(line) {}

    // Queues bytes for the wire. The first starts no earlier than delayUs
    // after now (and never while the wire is busy); the others follow back
    // to back with gapUs of idle line before each. Sends queue in order.
    void Send(const std::vector<std::uint8_t>& bytes, SimTimeUs delayUs, SimTimeUs gapUs);
    // Send with the line's default reply delay and inter-byte gap.
    void Reply(const std::vector<std::uint8_t>& bytes);

    // Only meaningful inside OnTesterByte: how that byte echoes.
    void SuppressEcho() { echo_ = EchoKind::Suppressed; }
    void AlterEcho(std::uint8_t value) { echo_ = EchoKind::Altered; alteredEcho_ = value; }

    // A line of text for the host's log (what the model decided and why).
    void Note(const std::string& text) { notes_.push_back(text); }

    // The device's bytes from now on take the wire at this rate (a unit
    // that switches to an agreed block rate and back).
    void ChangeBaud(std::uint32_t baud) { baud_ = baud; }
    std::uint32_t NewBaud() const { return baud_; }   // 0: unchanged

    SimTimeUs NowUs() const { return nowUs_; }
    const LineConfig& Line() const { return line_; }

    struct Transmission {
        std::vector<std::uint8_t> bytes;
        SimTimeUs earliestStartUs;
        SimTimeUs gapUs;
    };
    const std::vector<Transmission>& Transmissions() const { return sends_; }
    EchoKind Echo() const { return echo_; }
    std::uint8_t AlteredEcho() const { return alteredEcho_; }
    const std::vector<std::string>& Notes() const { return notes_; }

private:
    SimTimeUs nowUs_;
    const LineConfig& line_;
    std::vector<Transmission> sends_;
    EchoKind echo_ = EchoKind::Normal;
    std::uint8_t alteredEcho_ = 0;
    std::vector<std::string> notes_;
    std::uint32_t baud_ = 0;
};

class DeviceModel {
public:
    virtual ~DeviceModel() = default;

    // The line starts (host ready); a model that talks first queues here.
    virtual void OnStart(DeviceOutput& out) { (void)out; }

    // The tester's byte has just finished on the wire (out.NowUs()). The
    // model may answer and may choose how the tester hears its own byte.
    virtual void OnTesterByte(std::uint8_t value, DeviceOutput& out) = 0;

    // The tester ended a break or wake-up pattern. A pseudo-terminal carries
    // no break, so the host takes the tester's receive purge, which closes
    // every pattern, for it; a plain purge looks the same.
    virtual void OnWakeup(DeviceOutput& out) = 0;

    // The tester drove the line to the break level (held) or released it, at
    // out.NowUs(). Only the adapter's neutral UART tells the level; a model
    // that does not care takes a release as the end of a wake-up pattern.
    virtual void OnLineLevel(bool held, DeviceOutput& out)
    {
        if (!held) OnWakeup(out);
    }

    // Every byte this model queued has left the wire.
    virtual void OnSendDone(DeviceOutput& out) { (void)out; }

    // The rate the tester's port (or the adapter) is set to now, as far as
    // the line knows it. A model that listens at one rate only hears bytes
    // sent at that rate.
    virtual void OnTesterRate(std::uint32_t baud, DeviceOutput& out) { (void)baud; (void)out; }

    // The time at which the model wants OnTimer, or kNever. Read after every
    // call into the model.
    virtual SimTimeUs NextTimerUs() const { return kNever; }
    virtual void OnTimer(DeviceOutput& out) { (void)out; }
};

}  // namespace sim
