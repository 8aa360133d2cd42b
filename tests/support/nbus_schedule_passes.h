// What an N-Bus family module's schedule does while it polls a simulator:
// its passes and its waits on the run event while the simulator hears a
// number of the tester's telegrams, and what must hold of it. Header only.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include "devices/nbus/nbus_link.h"
#include "tests/support/nbus_line_audit.h"
#include "tests/support/frame_stub.h"
#include "tests/support/nbus_line_fixture.h"
#include "tests/support/schedule_passes.h"
#include "tests/support/sim_session.h"

typedef SchedulePasses<NBusLink, NBusThreadKind, NBusSetStepEndHook, NTK_SCHEDULE> NBusSchedulePasses;

struct NBusPollCounts {
    bool fHeard = false;     // the telegrams came within the bound
    DWORD cPasses = 0;       // the schedule's passes meanwhile
    DWORD cRunWaits = 0;     // its link's waits on the run event meanwhile
    size_t cHeard = 0;       // the tester's telegrams heard meanwhile, counted after the passes
};

// Counts while the simulator hears cTelegrams more of the tester's
// telegrams (serving the frame's messages), at most dwBoundMs. The
// module's run is on.
inline NBusPollCounts CountNBusPolling(const SimSession& sim, const NBusLink* pLink, size_t cTelegrams,
                                       DWORD dwBoundMs)
{
    NBusPollCounts counts;
    const size_t cHeardBefore = NBusTesterPayloads(sim).size();
    const DWORD dwRunWaitsBefore = pLink->RunEventWaits();
    {
        NBusSchedulePasses passes(pLink);
        counts.fHeard = PumpMessagesUntil(
            [&] { return NBusTesterPayloads(sim).size() >= cHeardBefore + cTelegrams; }, dwBoundMs);
        counts.cPasses = passes.Count();
    }
    counts.cRunWaits = pLink->RunEventWaits() - dwRunWaitsBefore;
    counts.cHeard = NBusTesterPayloads(sim).size() - cHeardBefore;
    return counts;
}

// The passes a telegram may take: a cycle's four states, the FAST part's
// end and the slow period's wait.
const DWORD kNBusPassesPerTelegram = 6;

// What the polling counted must show: no wait on the run event while the
// run was on; at most cPassesPerTelegram passes per telegram heard, give or
// take the cycles the count began and ended in; and on the simulator's log
// no request less than dIdleMs after the line's last byte (the host stamps
// in us, and the tester's wait is never short).
inline void ExpectLeanPolling(const NBusPollCounts& counts, const SimSession& sim, double dIdleMs, size_t cTelegrams,
                              DWORD cPassesPerTelegram = kNBusPassesPerTelegram)
{
    const size_t kSlackTelegrams = 2;
    const double kAnswerMs = 1300;
    const double kLogSlackMs = 0;
    ASSERT_TRUE(counts.fHeard);
    EXPECT_EQ(0u, counts.cRunWaits) << "a pass waited on the run event while the run was on";
    EXPECT_LE(counts.cPasses, (counts.cHeard + kSlackTelegrams) * cPassesPerTelegram) << counts.cHeard << " telegrams";
    const NBusLineAudit audit = AuditNBusLine(sim.Entries(), dIdleMs, kAnswerMs, kLogSlackMs);
    EXPECT_GT(audit.cTelegrams, cTelegrams);
    EXPECT_EQ(0u, audit.cEarly) << audit.details;
}
