// The host's log: one line per event, written at once so that a test can
// read it while the host runs. Line format (the test helper parses it):
//
//   <ms since the host started, 3 decimals> <kind>[ <text>]
//
// kinds: ready, tester, echo, device (bytes in hex), purge-rx, purge-tx,
// baud (the rate the tester set), note (the device model's remarks), error,
// end (the reason; always the last line). A first line starting with '#'
// names the host's inputs.
#pragma once
#include <string>

#include "lib/sim_clock.h"

namespace simhost {

class HostLog {
public:
    HostLog() = default;
    ~HostLog();
    HostLog(const HostLog&) = delete;
    HostLog& operator=(const HostLog&) = delete;

    // Creates (or empties) the file; false when it cannot be written.
    bool Open(const std::string& path);
    void Write(sim::SimTimeUs timeUs, const std::string& kind, const std::string& text);
    void Comment(const std::string& text);

private:
    int fd_ = -1;
};

}  // namespace simhost
