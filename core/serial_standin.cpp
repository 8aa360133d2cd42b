// STANDIN: the serial-port layer comes later; no port is ever open before it.
#include "core/serial.h"

void ComResetPortTable() {}
