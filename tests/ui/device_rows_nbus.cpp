// The N-Bus family's parameter rows by device record.
#include "devices/nbus/fernlink_module.h"
#include "devices/nbus/nbus_module.h"
#include "devices/nbus/nbus_monitor.h"
#include "devices/nbus/zunder_module.h"
#include "tests/ui/device_rows.h"

std::vector<DeviceRows> NBusFamilyDeviceRows()
{
    // The pointer carries no length, so each table must stand with its own count; a larger one
    // would let readers run past its end.
    return {{0, aNBusParDef, kNBusParCount},
            {2, aZunderParDef, kZunderParCount},
            {22, aFernlinkParDef, kFernlinkParCount},
            {23, aNBusMonParDef, kNBusMonParCount}};
}
