// The special-protocol modules' parameter rows by device record.
#include "devices/special/brondel.h"
#include "devices/special/miraldo.h"
#include "devices/special/special_modules.h"
#include "tests/ui/device_rows.h"

std::vector<DeviceRows> SpecialDeviceRows()
{
    // Records 17 and 18 share one table, so a change to the aHestorParDef rows reaches the views
    // of both device records.
    return {{6, aDravikParDef, kDravikParCount},   {10, aMiraldoParDef, kMiraldoParCount},
            {16, aKobranParDef, kKobranParCount},  {17, aHestorParDef, kHestorParCount},
            {18, aHestorParDef, kHestorParCount},  {19, aBrondelParDef, kBrondelParCount}};
}
