// STANDIN: the K-Line heater modules come later. Until then their records
// stand in the device table with their real name, search code and USB flag,
// and their operations are safe no-ops: nothing runs (IsRunningMiralzet
// answers 0, so the fuel pump test stays disabled), no probe answers,
// nothing blocks. A module that arrives deletes its line here and defines
// the same names.
#include "core/devices.h"

DEFINE_STANDIN_DEVICE_SLOTS(Miralbe)
DEFINE_STANDIN_DEVICE_SLOTS(Miralfi)
DEFINE_STANDIN_DEVICE_SLOTS(Miralpe)
DEFINE_STANDIN_DEVICE_SLOTS(Miralro)
DEFINE_STANDIN_DEVICE_SLOTS(Solvik)

void StartSolvikB() {}
void StartSolvikA() {}
