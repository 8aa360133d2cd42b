// What the Miralet's block-mode cases share on every line (COM or the
// adapter): the simulated unit's default image and the job set-ups and
// checks against it. Header only.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include "core/device_types.h"

// The default image of the simulated unit: cell i holds 13 i + 7.
inline BYTE MiraletUnitCell(DWORD i)
{
    return static_cast<BYTE>(13 * i + 7);
}

// Every cell of the job pending for reading.
inline void FlagAllForReading(EepromJob* pJob)
{
    for (DWORD a = pJob->wFirst; a < pJob->wEnd; a++) pJob->pCells[a].bFlags = CELL_READ;
}

// Cell a changed to bValue and pending for writing.
inline void FlagForWriting(EepromJob* pJob, DWORD a, BYTE bValue)
{
    pJob->pCells[a].bValue = bValue;
    pJob->pCells[a].bFlags = CELL_WRITE | CELL_CHANGED | CELL_VALID;
}

// After a read of every cell: each holds the unit's value, valid and no
// longer pending.
inline void ExpectTheUnitsImage(const EepromJob& job)
{
    for (DWORD a = job.wFirst; a < job.wEnd; a++) {
        ASSERT_EQ(job.pCells[a].bValue, MiraletUnitCell(a)) << a;
        EXPECT_EQ(job.pCells[a].bFlags & (CELL_READ | CELL_VALID), CELL_VALID) << a;
    }
}
