// The procedure fuel prime (dialog 165) and fuel pump test (dialog 174)
// share, and their shared state: a prime started in either goes on when
// the dialog closes without stop, and either dialog opened again shows it
// counting down. User-interface thread.
#pragma once
#include <windows.h>

const DWORD kFuelPrimeMinS = 1;     // the shortest prime Start sends (0 is the slot's stop)
const DWORD kFuelPrimeMaxS = 60;    // the longest prime the dialogs start

struct FuelPrimeKind {
    UINT idTemplate;      // also the help answer
    BOOL fFixedTime;      // the pump test: every start takes kFuelPrimeMaxS
};

// Runs the dialog modally on the selected device's fuel-prime slot; 0.
int RunFuelPrimeDialog(HWND hwndOwner, const FuelPrimeKind* pKind);
// A prime runs as far as the dialogs know (tests).
BOOL IsFuelPriming();
// Forgets a running prime (tests, between cases).
void ResetFuelPrime();
