// Fuel pump test (dialog 174): the fuel-prime procedure with a fixed 60 s
// per start, for the one heater whose pump pressure is adjusted this way.
// The warnings before it belong to the command.
#include "dialogs/device_dialogs.h"
#include "ui/fuel_prime.h"
#include "ui/ui.h"

void FuelPumpTestDialog(HWND hwndOwner)
{
    static const FuelPrimeKind kind = {IDD_FUEL_PUMP_TEST, TRUE};
    RunFuelPrimeDialog(hwndOwner, &kind);
}
