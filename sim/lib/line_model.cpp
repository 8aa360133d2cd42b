/*
 * Plays the shared wire: tester bytes and device transmissions wait in two queues, and Advance
 * finishes them one at a time, in step with the device's timers, up to the clock's present time.
 * Each device callback gets a DeviceOutput, whose notes, rate change and transmissions Apply turns
 * into events and queued bytes. Calls from the tester's side run Advance first, so the device
 * meets everything in time order.
 */
#include "lib/line_model.h"

#include <algorithm>

namespace sim {

LineModel::LineModel(const SimClock& clock, DeviceModel& device, const LineConfig& line)
    : clock_(clock), device_(device), line_(line), wireFreeUs_(clock.NowUs()),
      lastDeviceEndUs_(clock.NowUs())
{
}

void LineModel::Start()
{
    DeviceOutput out(clock_.NowUs(), line_);
    device_.OnStart(out);
    Apply(out);
}

void LineModel::OnTesterBytes(const std::uint8_t* data, std::size_t length)
{
    Advance();
    const SimTimeUs nowUs = clock_.NowUs();
    for (std::size_t i = 0; i < length; ++i)
        testerQueue_.push_back(QueuedByte{data[i], nowUs, 0, i == 0});
}

void LineModel::OnTesterPurge()
{
    // Bytes that ended before the purge must reach the device first, or a device that clears its
    // buffer on wake-up would then collect old bytes.
    Advance();
    DeviceOutput out(clock_.NowUs(), line_);
    device_.OnWakeup(out);
    Apply(out);
}

void LineModel::OnTesterLineLevel(bool held)
{
    Advance();
    DeviceOutput out(clock_.NowUs(), line_);
    device_.OnLineLevel(held, out);
    Apply(out);
}

void LineModel::SetTesterRate(std::uint32_t baud)
{
    Advance();
    DeviceOutput out(clock_.NowUs(), line_);
    device_.OnTesterRate(baud, out);
    Apply(out);
}

void LineModel::Advance()
{
    const SimTimeUs nowUs = clock_.NowUs();
    for (;;) {
        const NextByte next = PickNextByte();
        const SimTimeUs timerUs = device_.NextTimerUs();
        // A timer due at the very end of a byte runs before it. OnTimer has to move or clear its
        // due time, or this loop picks the same timer for ever.
        if (timerUs != kNever && timerUs <= nowUs && timerUs <= next.endUs) {
            FireTimer(timerUs);
        } else if (next.endUs != kNever && next.endUs <= nowUs) {
            FinishByte(next);
        } else {
            break;
        }
    }
}

std::vector<LineEvent> LineModel::TakeEvents()
{
    std::vector<LineEvent> events;
    events.swap(events_);
    return events;
}

SimTimeUs LineModel::NextDueUs() const
{
    return std::min(PickNextByte().endUs, device_.NextTimerUs());
}

SimTimeUs LineModel::StartOf(const QueuedByte& byte, bool fromTester) const
{
    if (fromTester || byte.firstOfSend) return std::max(wireFreeUs_, byte.readyUs);
    // The gap runs from the device's own last byte, not from the wire: with that byte ended at
    // 1000 and a gap of 500, a wire free at 1300 gives 1500, one free at 1700 gives 1700.
    return std::max(wireFreeUs_, lastDeviceEndUs_ + byte.gapUs);
}

LineModel::NextByte LineModel::PickNextByte() const
{
    const SimTimeUs byteUs = ByteTimeUs(line_);
    SimTimeUs testerStartUs = kNever;
    SimTimeUs deviceStartUs = kNever;
    if (!testerQueue_.empty()) testerStartUs = StartOf(testerQueue_.front(), true);
    if (!deviceQueue_.empty()) deviceStartUs = StartOf(deviceQueue_.front(), false);
    if (testerStartUs == kNever && deviceStartUs == kNever) return NextByte{false, kNever};
    // On a tie the tester's byte goes first: it was already on its way.
    if (testerStartUs <= deviceStartUs) return NextByte{true, testerStartUs + byteUs};
    return NextByte{false, deviceStartUs + byteUs};
}

void LineModel::FinishByte(const NextByte& next)
{
    wireFreeUs_ = next.endUs;
    if (next.fromTester) {
        const std::uint8_t value = testerQueue_.front().value;
        testerQueue_.pop_front();
        // The device is told the byte's end on the wire, not the clock's time, so a late Advance
        // does not shift its answers.
        DeviceOutput out(next.endUs, line_);
        device_.OnTesterByte(value, out);
        if (out.Echo() == EchoKind::Normal)
            events_.push_back(LineEvent{next.endUs, LineEventKind::Echo, value, std::string()});
        else if (out.Echo() == EchoKind::Altered)
            events_.push_back(LineEvent{next.endUs, LineEventKind::Echo, out.AlteredEcho(), std::string()});
        Apply(out);
        return;
    }
    const std::uint8_t value = deviceQueue_.front().value;
    deviceQueue_.pop_front();
    lastDeviceEndUs_ = next.endUs;
    events_.push_back(LineEvent{next.endUs, LineEventKind::Device, value, std::string()});
    // Transmissions queued back to back share one OnSendDone, after the last byte of them all.
    if (deviceQueue_.empty()) {
        DeviceOutput out(next.endUs, line_);
        device_.OnSendDone(out);
        Apply(out);
    }
}

void LineModel::FireTimer(SimTimeUs timeUs)
{
    DeviceOutput out(timeUs, line_);
    device_.OnTimer(out);
    Apply(out);
}

void LineModel::Apply(const DeviceOutput& out)
{
    // Byte times are worked out from line_ at every pick, so a new rate counts for all bytes still
    // queued.
    if (out.NewBaud() != 0) line_.baud = out.NewBaud();
    for (const std::string& text : out.Notes())
        events_.push_back(LineEvent{out.NowUs(), LineEventKind::Note, 0, text});
    for (const DeviceOutput::Transmission& send : out.Transmissions()) {
        for (std::size_t i = 0; i < send.bytes.size(); ++i)
            deviceQueue_.push_back(QueuedByte{send.bytes[i], send.earliestStartUs, send.gapUs, i == 0});
    }
}

}  // namespace sim

