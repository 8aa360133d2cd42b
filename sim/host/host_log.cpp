/*
 * Builds each line in memory and hands it straight to the descriptor, so no user-space buffer
 * holds it back; until Open succeeds, Write and Comment do nothing.
 */
#include "host/host_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace simhost {

namespace {
constexpr int kLogFileMode = 0644;
constexpr std::size_t kStampChars = 32;
}  // namespace

HostLog::~HostLog()
{
    if (fd_ >= 0) close(fd_);
}

bool HostLog::Open(const std::string& path)
{
    // O_TRUNC drops an earlier run's lines; O_APPEND puts each write at the file's current end.
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, kLogFileMode);
    return fd_ >= 0;
}

void HostLog::Write(sim::SimTimeUs timeUs, const std::string& kind, const std::string& text)
{
    if (fd_ < 0) return;
    char stamp[kStampChars];
    // At 1000 us per ms, 1234567 us gives "1234.567 "; zero padding makes 5 us read "0.005 ", not
    // "0.5 ".
    std::snprintf(stamp, sizeof stamp, "%lld.%03lld ", static_cast<long long>(timeUs / sim::kUsPerMs),
                  static_cast<long long>(timeUs % sim::kUsPerMs));
    std::string line = stamp + kind;
    if (!text.empty()) line += " " + text;
    line += "\n";
    // One write per line; a reader takes a line without its newline as not
    // yet written.
    ssize_t written = ::write(fd_, line.data(), line.size());
    (void)written;
}

void HostLog::Comment(const std::string& text)
{
    if (fd_ < 0) return;
    const std::string line = "# " + text + "\n";
    ssize_t written = ::write(fd_, line.data(), line.size());
    (void)written;
}

}  // namespace simhost
