// The built-in device models of the adapter stand-in's line: "echo", which
// answers every telegram it hears with the telegram's own bytes, and
// "silent", which answers nothing. Both can be scripted: each telegram heard
// takes the next scripted reply (bytes, delay, echo) instead. A telegram
// ends when the line has been quiet for a few byte times. Other bus members
// are played by bytes sent at a set time.
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include "lib/device_model.h"

namespace nusb_standin {

enum class EchoFault { None, Suppressed, Altered };

class ScriptDevice : public sim::DeviceModel {
public:
    explicit ScriptDevice(bool echoUnscripted) : echoUnscripted_(echoUnscripted) {}

    void Script(const std::vector<std::uint8_t>& reply, sim::SimTimeUs delayUs, EchoFault echo);
    void SendAt(const std::vector<std::uint8_t>& bytes, sim::SimTimeUs atUs);
    std::vector<std::uint8_t> TakeHeard();

    void OnTesterByte(std::uint8_t value, sim::DeviceOutput& out) override;
    void OnWakeup(sim::DeviceOutput& out) override { (void)out; }
    sim::SimTimeUs NextTimerUs() const override;
    void OnTimer(sim::DeviceOutput& out) override;

private:
    struct Reply {
        std::vector<std::uint8_t> bytes;
        sim::SimTimeUs delayUs;
        EchoFault echo;
    };
    struct Spontaneous {
        std::vector<std::uint8_t> bytes;
        sim::SimTimeUs atUs;
    };

    void EndTelegram(sim::DeviceOutput& out);

    bool echoUnscripted_;
    std::deque<Reply> script_;
    std::deque<Spontaneous> spontaneous_;
    std::vector<std::uint8_t> telegram_;  // bytes of the telegram being heard
    std::vector<std::uint8_t> heard_;     // everything heard since TakeHeard
    sim::SimTimeUs telegramEndUs_ = sim::kNever;
};

}  // namespace nusb_standin
