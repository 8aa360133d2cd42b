/*
 * Plays the device side of the line from two queues, scripted answers and bytes sent at set times.
 * Bytes from the tester collect into a telegram, and each one pushes its end later. Once that time
 * passes, OnTimer closes the telegram and sends the front script entry or, with the script empty,
 * an optional copy. NextTimerUs gives the earlier of telegram end and next timed send.
 */
#include "adapter/script_device.h"

#include <algorithm>

#include "lib/line_config.h"

namespace nusb_standin {

namespace {
// Quiet byte times that end a telegram: longer than any gap inside one at
// the line's rate, far shorter than the pause before an answer.
const sim::SimTimeUs kTelegramGapBytes = 3;
const std::uint8_t kAlteredEchoMask = 0xFF;
}  // namespace

void ScriptDevice::Script(const std::vector<std::uint8_t>& reply, sim::SimTimeUs delayUs, EchoFault echo)
{
    script_.push_back(Reply{reply, delayUs, echo});
}

void ScriptDevice::SendAt(const std::vector<std::uint8_t>& bytes, sim::SimTimeUs atUs)
{
    // Keeps the queue sorted by time; equal times stay in call order, so 20 added to 10, 20, 30
    // lands after the existing 20.
    auto it = std::find_if(spontaneous_.begin(), spontaneous_.end(),
                           [atUs](const Spontaneous& s) { return s.atUs > atUs; });
    spontaneous_.insert(it, Spontaneous{bytes, atUs});
}

std::vector<std::uint8_t> ScriptDevice::TakeHeard()
{
    std::vector<std::uint8_t> heard;
    heard.swap(heard_);
    return heard;
}

void ScriptDevice::OnTesterByte(std::uint8_t value, sim::DeviceOutput& out)
{
    telegram_.push_back(value);
    heard_.push_back(value);
    // The entry is only read here and stays queued until EndTelegram, so its echo setting covers
    // the whole telegram.
    if (!script_.empty()) {
        if (script_.front().echo == EchoFault::Suppressed) out.SuppressEcho();
        if (script_.front().echo == EchoFault::Altered)
            out.AlterEcho(static_cast<std::uint8_t>(value ^ kAlteredEchoMask));
    }
    telegramEndUs_ = out.NowUs() + kTelegramGapBytes * sim::ByteTimeUs(out.Line());
}

sim::SimTimeUs ScriptDevice::NextTimerUs() const
{
    sim::SimTimeUs nextUs = telegramEndUs_;
    if (!spontaneous_.empty()) nextUs = std::min(nextUs, spontaneous_.front().atUs);
    return nextUs;
}

void ScriptDevice::OnTimer(sim::DeviceOutput& out)
{
    if (telegramEndUs_ <= out.NowUs()) EndTelegram(out);
    while (!spontaneous_.empty() && spontaneous_.front().atUs <= out.NowUs()) {
        out.Send(spontaneous_.front().bytes, 0, out.Line().interByteGapUs);
        spontaneous_.pop_front();
    }
}

void ScriptDevice::EndTelegram(sim::DeviceOutput& out)
{
    // Disarmed first, or NextTimerUs would keep returning a past time.
    telegramEndUs_ = sim::kNever;
    if (!script_.empty()) {
        Reply reply = script_.front();
        script_.pop_front();
        out.Send(reply.bytes, reply.delayUs, out.Line().interByteGapUs);
    } else if (echoUnscripted_) {
        out.Reply(telegram_);
    }
    telegram_.clear();
}

}  // namespace nusb_standin
