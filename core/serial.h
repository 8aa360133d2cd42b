// Serial-port layer: the only code that calls the Win32 communications API.
#pragma once
#include <windows.h>

// Marks every slot of the port table free (start-up, before any module runs).
void ComResetPortTable();
