// A K-Line unit model on the simulated wire with a hand-driven clock, for
// the family's tests: requests framed to the unit, raw bytes as they are,
// and the unit's bytes split into its telegrams with their times.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "lib/kline_device.h"
#include "lib/line_model.h"
#include "sim_test_util.h"

namespace simtest {

using Bytes = std::vector<std::uint8_t>;

constexpr sim::SimTimeUs kBenchStartUs = 1000000;
// Long enough for any answer of the family, stream included.
constexpr sim::SimTimeUs kBenchExchangeLimitUs = 5 * sim::kUsPerSecond;
// Between two requests: well beyond the unit's inter-byte time-out, as a
// tester's next try comes.
constexpr sim::SimTimeUs kBenchPauseUs = 100 * sim::kUsPerMs;

// One telegram of the unit as the tester's receiver hears it.
struct SeenTelegram {
    Bytes bytes;
    sim::SimTimeUs startUs;   // its first byte began on the wire
    sim::SimTimeUs endUs;     // its last byte ended
};

class KLineBench {
public:
    // device must outlive the bench.
    KLineBench(sim::DeviceModel& device, const sim::LineConfig& line, std::uint8_t unit, std::uint8_t tester)
        : clock_(kBenchStartUs), line_(clock_, device, line), config_(line), unit_(unit), tester_(tester)
    {
        line_.Start();
    }

    // Sends bytes as they are and runs the line until nothing more is due;
    // then lets the line rest for kBenchPauseUs.
    Captured Send(const Bytes& bytes)
    {
        Captured got;
        line_.OnTesterBytes(bytes.data(), bytes.size());
        RunUntilIdle(clock_, line_, got, clock_.NowUs() + kBenchExchangeLimitUs);
        clock_.AdvanceUs(kBenchPauseUs);
        return got;
    }
    Captured Request(const Bytes& data) { return Send(sim::KLineDevice::Frame(unit_, tester_, data)); }
    // Writes bytes without running the line (Run does).
    void Write(const Bytes& bytes) { line_.OnTesterBytes(bytes.data(), bytes.size()); }
    // Runs the line up to untilUs, or until nothing more is due.
    Captured Run(sim::SimTimeUs untilUs)
    {
        Captured got;
        RunUntilIdle(clock_, line_, got, untilUs);
        if (clock_.NowUs() < untilUs) clock_.SetUs(untilUs);
        line_.Advance();
        for (sim::LineEvent& e : line_.TakeEvents()) got.events.push_back(e);
        return got;
    }
    Captured Wakeup()
    {
        Captured got;
        line_.OnTesterPurge();
        RunUntilIdle(clock_, line_, got, clock_.NowUs() + kBenchExchangeLimitUs);
        return got;
    }

    // The answers' data bytes, each telegram checked for its frame (a
    // telegram that does not frame or sum gives an empty entry).
    std::vector<Bytes> Answers(const Bytes& data)
    {
        std::vector<Bytes> answers;
        for (const SeenTelegram& t : Telegrams(Request(data))) answers.push_back(DataOf(t.bytes));
        return answers;
    }
    // The single answer's data; empty when there is not exactly one.
    Bytes Answer(const Bytes& data)
    {
        const std::vector<Bytes> answers = Answers(data);
        return answers.size() == 1 ? answers[0] : Bytes();
    }

    // The unit's bytes split by their format bytes.
    std::vector<SeenTelegram> Telegrams(const Captured& got) const
    {
        const Bytes bytes = got.Bytes(sim::LineEventKind::Device);
        const std::vector<sim::SimTimeUs> times = got.Times(sim::LineEventKind::Device);
        const sim::SimTimeUs byteUs = sim::ByteTimeUs(config_);
        std::vector<SeenTelegram> telegrams;
        std::size_t i = 0;
        while (i < bytes.size()) {
            const std::size_t length = std::min<std::size_t>((bytes[i] & 0x7F) + 4, bytes.size() - i);
            telegrams.push_back(SeenTelegram{Bytes(bytes.begin() + i, bytes.begin() + i + length),
                                             times[i] - byteUs, times[i + length - 1]});
            i += length;
        }
        return telegrams;
    }

    Bytes DataOf(const Bytes& t) const
    {
        if (t.size() < 4 || t[0] != 0x80 + t.size() - 4 || t[1] != tester_ || t[2] != unit_) return {};
        std::uint8_t sum = 0;
        for (std::size_t i = 0; i + 1 < t.size(); i++) sum = static_cast<std::uint8_t>(sum + t[i]);
        if (sum != t.back()) return {};
        return Bytes(t.begin() + 3, t.end() - 1);
    }

    sim::ManualClock& Clock() { return clock_; }
    sim::SimTimeUs ByteUs() const { return sim::ByteTimeUs(config_); }

private:
    sim::ManualClock clock_;
    sim::LineModel line_;
    sim::LineConfig config_;
    std::uint8_t unit_;
    std::uint8_t tester_;
};

}  // namespace simtest
