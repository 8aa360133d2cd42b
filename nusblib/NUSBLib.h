// NUSBLib: the USB K-Line adapter library. KDS links it at load time; both
// sides include this header. Every export returns 1 on success and 0 on
// failure and reports nothing else. The exported names carry a leading
// underscore (the library's published names), so the C names do too.
#pragma once
#include <windows.h>

#ifdef NUSBLIB_BUILD
#define NUSBAPI extern "C" __declspec(dllexport)
#else
#define NUSBAPI extern "C" __declspec(dllimport)
#endif

const DWORD NUSB_MAX_INDEX = 10;  // adapter indices 0..9

// Probes the adapter at the index (0..9): opens it with the library's own
// probe handle, runs the status query, reads the identity and closes it.
// Returns 1 when the adapter answered both. The outputs are set only when
// the identity came back whole; null outputs are skipped. Blocks for the
// driver calls only; must not run concurrently with itself.
NUSBAPI DWORD __cdecl _NUSB_Present(DWORD dwIndex, DWORD* pdwReserved, DWORD* pdwSerial,
                                    DWORD* pdwIdent2, DWORD* pdwIdent3);
