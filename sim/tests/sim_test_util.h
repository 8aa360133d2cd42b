// Helpers of the simulator's unit tests: a line on a hand-driven clock, and
// the bytes and notes it produced, by kind.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "lib/line_model.h"

namespace simtest {

struct Captured {
    std::vector<sim::LineEvent> events;

    std::vector<std::uint8_t> Bytes(sim::LineEventKind kind) const
    {
        std::vector<std::uint8_t> bytes;
        for (const sim::LineEvent& e : events)
            if (e.kind == kind) bytes.push_back(e.value);
        return bytes;
    }
    std::vector<sim::SimTimeUs> Times(sim::LineEventKind kind) const
    {
        std::vector<sim::SimTimeUs> times;
        for (const sim::LineEvent& e : events)
            if (e.kind == kind) times.push_back(e.timeUs);
        return times;
    }
    std::vector<std::string> Notes() const
    {
        std::vector<std::string> notes;
        for (const sim::LineEvent& e : events)
            if (e.kind == sim::LineEventKind::Note) notes.push_back(e.text);
        return notes;
    }
};

// Runs the line until nothing is due any more (or the limit), jumping the
// clock from event to event, and collects every event.
inline void RunUntilIdle(sim::ManualClock& clock, sim::LineModel& line, Captured& captured,
                         sim::SimTimeUs limitUs)
{
    for (;;) {
        line.Advance();
        for (sim::LineEvent& e : line.TakeEvents()) captured.events.push_back(e);
        const sim::SimTimeUs dueUs = line.NextDueUs();
        if (dueUs == sim::kNever || dueUs > limitUs) return;
        if (dueUs > clock.NowUs()) clock.SetUs(dueUs);
    }
}

}  // namespace simtest
