// The single wire between the tester and a simulated device. The tester's
// bytes occupy the wire one after the other at the line's baud rate and
// come back to the tester as its echo; the device hears each of them as it
// finishes and answers through its model, whose bytes take the wire in
// turn. The wire carries one byte at a time: a byte waits until the one
// before it has finished, whoever sent it. Collisions are not simulated.
//
// Driven by one thread (the host's loop or a test): it reports what the
// tester wrote and what it purged, calls Advance when time has passed, and
// hands the events it takes to the tester.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "lib/device_model.h"
#include "lib/line_config.h"
#include "lib/sim_clock.h"

namespace sim {

enum class LineEventKind {
    Echo,    // the tester's own byte, as its receiver hears it
    Device,  // a byte of the device
    Note,    // the device model's remark for the log
};

struct LineEvent {
    SimTimeUs timeUs;     // when the byte finished on the wire, or the note was made
    LineEventKind kind;
    std::uint8_t value;   // Echo and Device
    std::string text;     // Note
};

class LineModel {
public:
    // clock and device must outlive the line model.
    LineModel(const SimClock& clock, DeviceModel& device, const LineConfig& line);

    // Lets the device talk first (OnStart). Call once, before the rest.
    void Start();

    // The tester has written bytes (all of them arrive now; the pseudo-
    // terminal hands them over at once, the wire then paces them).
    void OnTesterBytes(const std::uint8_t* data, std::size_t length);

    // The tester purged its receive buffer: the end of a break or wake-up
    // pattern. Bytes still to come on the wire are not affected.
    void OnTesterPurge();
    // The tester held (true) or released the line (adapter's neutral UART).
    void OnTesterLineLevel(bool held);

    // Plays everything due up to now: bytes that finish, device timers.
    void Advance();

    // Events made so far, in time order; the list is emptied.
    std::vector<LineEvent> TakeEvents();

    // When the next byte finishes or the device's timer runs out; kNever
    // when nothing is pending.
    SimTimeUs NextDueUs() const;

    // Nothing queued on the wire in either direction.
    bool Idle() const { return testerQueue_.empty() && deviceQueue_.empty(); }

    const LineConfig& Line() const { return line_; }
    // Takes effect for every byte that has not started yet.
    void SetLine(const LineConfig& line) { line_ = line; }
    // The tester's rate is now baud: the device model is told.
    void SetTesterRate(std::uint32_t baud);

private:
    struct QueuedByte {
        std::uint8_t value;
        SimTimeUs readyUs;   // first byte of a send, or a tester byte: earliest start
        SimTimeUs gapUs;     // later bytes of a send: idle time after the previous one
        bool firstOfSend;
    };
    struct NextByte {
        bool fromTester;
        SimTimeUs endUs;     // kNever when both queues are empty
    };

    NextByte PickNextByte() const;
    SimTimeUs StartOf(const QueuedByte& byte, bool fromTester) const;
    void FinishByte(const NextByte& next);
    void FireTimer(SimTimeUs timeUs);
    void Apply(const DeviceOutput& out);

    const SimClock& clock_;
    DeviceModel& device_;
    LineConfig line_;
    std::deque<QueuedByte> testerQueue_;
    std::deque<QueuedByte> deviceQueue_;
    SimTimeUs wireFreeUs_ = 0;          // end of the last byte on the wire
    SimTimeUs lastDeviceEndUs_ = 0;     // end of the device's last byte
    std::vector<LineEvent> events_;
};

}  // namespace sim
