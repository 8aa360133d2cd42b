// A scenario: the exchanges a simulated device plays, as data.
//
// Text format, one statement per line; ';' or '#' starts a comment that runs
// to the end of the line (say on each exchange what it stands for):
//
//   line baud=10400 format=8N1 delay=25 gap=0   ; the line (defaults shown)
//   fault noecho                                ; faults for every exchange
//   wakeup -> ; the tester's fast initialisation (its closing receive purge)
//   81 10 F1 81 03 -> 83 F1 10 C1 8F 6B 59      ; start communication
//   82 10 F1 ?? ?? -> 82 F1 10 7E 00 late=300   ; '??' matches any byte
//   -> 55 AA delay=100                          ; sent unasked, 100 ms after the one before
//   21 -> 61 01 always                          ; answered whenever it comes
//
// An exchange is "request -> reply options". The request is hex bytes (two
// digits each, '??' for any byte), the word "wakeup" (a break or wake-up
// pattern, which reaches the simulator as the tester's receive purge), or
// nothing (the device speaks unasked). The reply is hex bytes or nothing.
// Exchanges are played in file order; one marked "always" is instead a
// standing rule, answered each time its request arrives, in any order.
//
// Options of an exchange (those of "fault" are the same, for every exchange;
// an exchange's own value wins over the global one):
//   delay=T      reply delay after the end of the request's last byte
//                (unasked: after the previous exchange has ended)
//   gap=T        idle time between two bytes of the reply
//   late=T       added to the delay: an answer that comes too late
//   silent       no reply at all (the request is still matched)
//   noecho       the tester does not hear its own request bytes
//   badecho[=i]  byte i (default 0) of the request echoes altered (inverted)
//   garbage=HEX  these bytes go out first, before the reply ("garbage=FF00";
//                with silent: in place of the reply)
// A global noecho also silences the echo of bytes that no exchange expects.
// Times T are milliseconds, "25", "2.5ms" or "500us". Line settings: baud
// (1 to 115200), format (data bits, parity N/E/O/M/S, stop bits: "8E1"),
// delay and gap (the defaults of every exchange).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/line_config.h"
#include "lib/sim_clock.h"

namespace sim {

struct PatternByte {
    std::uint8_t value;
    bool any;            // '??': matches every value
};

enum class RequestKind {
    Bytes,       // the tester's telegram
    Wakeup,      // a break or wake-up pattern
    Unasked,     // no request: the device speaks by itself
};

struct ExchangeFaults {
    bool noEcho = false;
    std::optional<std::size_t> badEchoIndex;
    bool silent = false;
    std::optional<SimTimeUs> lateUs;
    std::optional<std::vector<std::uint8_t>> garbage;
};

struct Exchange {
    int lineNumber = 0;                      // in the scenario text, from 1
    RequestKind kind = RequestKind::Bytes;
    std::vector<PatternByte> request;
    std::vector<std::uint8_t> reply;
    std::optional<SimTimeUs> delayUs;        // else the line's reply delay
    std::optional<SimTimeUs> gapUs;          // else the line's inter-byte gap
    ExchangeFaults faults;                   // global faults already merged in
    bool always = false;
    std::string comment;
};

struct Scenario {
    LineConfig line;
    ExchangeFaults globalFaults;
    std::vector<Exchange> exchanges;         // in text order
};

// Parses a whole scenario text. On failure returns false with
// "line N: what is wrong" in error; scenario is then unspecified.
bool ParseScenario(const std::string& text, Scenario& scenario, std::string& error);

// "25", "2.5ms", "500us", "1s" into microseconds; false for anything else.
bool ParseTimeUs(const std::string& text, SimTimeUs& timeUs);

// Whether received matches the pattern's first received.size() bytes.
bool IsPatternPrefix(const std::vector<PatternByte>& pattern, const std::vector<std::uint8_t>& received);

}  // namespace sim
