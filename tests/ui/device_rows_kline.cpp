// The K-Line modules' parameter rows by device record (the records of the
// modules still to come have no layout).
#include "devices/kline/draviks.h"
#include "devices/kline/miralet.h"
#include "devices/kline/orvik.h"
#include "devices/kline/rulmax.h"
#include "devices/kline/taskel.h"
#include "tests/ui/device_rows.h"

std::vector<DeviceRows> KLineDeviceRows()
{
    return {{3, aMiraletParDef, kMiraletParCount},
            {4, aTaskelParDef, kTaskelParCount},
            {5, aOrvikParDef, kOrvikParCount},
            {7, aDravikSParDef, kDravikSParCount},
            {8, aRulmaxParDef, kRulmaxParCount}};
}
