// The N-Bus family's line times in tests: shortened through the link's
// constants copy where they are not a case's subject (tries and connects are
// counted, never timed), and the real ones judged where they are, on the
// simulator's log stamps. Header only, so every test program can use it.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "devices/nbus/nbus_link.h"
#include "tests/support/sim_session.h"

// ---- times shortened ------------------------------------------------------------

// The answer time-out of a case whose unit of version 3.x answers: far
// beyond the longest answer of such a simulated unit (31 bytes: with the
// idle wait, the echo of the request and the reply delay some 230 ms at
// 2400 Bd), so that no answer is lost, yet short of the real 1300 ms. A 4.x
// unit's identifier answers take longer (51 30: some 0.9 s): not for it.
const DWORD kNBusAnsweredTimeoutMs = 600;
// The answer time-out of a case whose line never answers: a try only needs
// its telegram out, the idle time and the echo (some 65 ms at 2400 Bd).
const DWORD kNBusSilentTimeoutMs = 250;
// The pause before a connect after a link failure.
const DWORD kNBusShortReconnectPauseMs = 50;

// A copy of a member's constants with the answer time-out dwAnswerTimeoutMs
// and the short reconnect pause: for the cases that count tries and
// connects, never time them. The real times are checked by a case of each
// member of its own.
inline NBusLineConstants NBusShortTimes(const NBusLineConstants& constants, DWORD dwAnswerTimeoutMs)
{
    NBusLineConstants copy = constants;
    copy.dwAnswerTimeoutMs = dwAnswerTimeoutMs;
    copy.dwReconnectPauseMs = kNBusShortReconnectPauseMs;
    return copy;
}

// While it lives, *pLink runs with copy (of its constants: NBusShortTimes,
// or the record with fewer tries) in place of its record. Make it after the
// module's Init (which puts the record back) while its diagnosis is
// stopped, and end it only once the module is stopped again: a member of
// the fixture, made in the case, ends after TearDown.
class ScopedLineConstants {
public:
    ScopedLineConstants(NBusLink* pLink, const NBusLineConstants& copy) : pLink_(pLink), copy_(copy)
    {
        pLink_->UseConstantsCopy(&copy_);
    }
    ~ScopedLineConstants() { pLink_->UseConstantsCopy(nullptr); }
    ScopedLineConstants(const ScopedLineConstants&) = delete;
    ScopedLineConstants& operator=(const ScopedLineConstants&) = delete;

private:
    NBusLink* const pLink_;
    const NBusLineConstants copy_;
};

// ---- the real times judged --------------------------------------------------------

// When the simulator heard each occurrence of telegram among the tester's
// bytes (the host's stamp of the log line holding its first byte), in order.
inline std::vector<double> HeardTimes(const SimSession& sim, const std::vector<uint8_t>& telegram)
{
    std::vector<uint8_t> bytes;
    std::vector<double> stamps;
    for (const SimLogEntry& e : sim.Entries()) {
        if (e.kind != "tester") continue;
        bytes.insert(bytes.end(), e.bytes.begin(), e.bytes.end());
        stamps.insert(stamps.end(), e.bytes.size(), e.dTimeMs);
    }
    std::vector<double> times;
    for (size_t i = 0; i + telegram.size() <= bytes.size(); i++)
        if (std::equal(telegram.begin(), telegram.end(), bytes.begin() + i)) times.push_back(stamps[i]);
    return times;
}

// The host's and the tester's clocks tick differently.
const double kNBusClockSlackMs = 20;
// What a loaded machine may add to a wait before the next telegram goes out:
// an upper bound that still tells a doubled time from the right one, not a
// check of speed.
const double kNBusLoadSlackMs = 1000;
// The wake-up pattern before a connect's first telegram (at most).
const double kNBusWakeupMs = 100;

// Judges the tries a silent unit heard (tries: their stamps, HeardTimes of
// the first request) against the real times of constants, dwTriesPerConnect
// tries a connect: within a connect one answer time-out apart (its telegram
// goes out on the idle line at once); the first try of the next connect an
// answer time-out, the reconnect pause and the wake-up after the last one.
inline ::testing::AssertionResult SilentUnitSawTheLineTimes(const std::vector<double>& tries,
                                                           const NBusLineConstants& constants,
                                                           DWORD dwTriesPerConnect)
{
    if (tries.size() <= dwTriesPerConnect)
        return ::testing::AssertionFailure() << tries.size() << " tries heard, no second connect";
    const double dTimeoutMs = constants.dwAnswerTimeoutMs;
    const double dPauseMs = constants.dwReconnectPauseMs;
    for (size_t i = 1; i <= dwTriesPerConnect; i++) {
        const double dGapMs = tries[i] - tries[i - 1];
        const bool fReconnect = i == dwTriesPerConnect;
        const double dLeastMs = fReconnect ? dTimeoutMs + dPauseMs : dTimeoutMs;
        const double dMostMs =
            fReconnect ? dTimeoutMs + dPauseMs + kNBusWakeupMs : dTimeoutMs + constants.dwLineIdleMs;
        if (dGapMs < dLeastMs - kNBusClockSlackMs || dGapMs > dMostMs + kNBusLoadSlackMs)
            return ::testing::AssertionFailure()
                   << (fReconnect ? "the next connect's first try " : "try ") << i + 1 << " came " << dGapMs
                   << " ms after the one before, expected " << dLeastMs << " ms to " << dMostMs << " ms";
    }
    return ::testing::AssertionSuccess();
}
