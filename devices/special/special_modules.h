// The three broadcast-listener modules' records, constants and tables, for
// their own files and their tests.
#pragma once
#include "devices/special/special_listener.h"

// These counts are the bounds of the tables declared below. A definition with more rows than its
// count does not compile, while one with fewer compiles and leaves the remaining rows zeroed, so
// change count and rows together.
const DWORD kKobranParCount = 28;
const DWORD kDravikParCount = 27;
const DWORD kHestorParCount = 26;
const int kKobranOverviewCount = 18;
const int kDravikOverviewCount = 18;
const int kHestorOverviewCount = 19;
// Rows without the extra entry the arrays reserve: 48 here means 49 elements in aKobranStates.
const int kKobranStatesRows = 48;
const int kDravikStatesRows = 29;

extern ListenerModule KobranModule;
extern ListenerModule DravikModule;
extern ListenerModule HestorModule;
extern const ListenerValues KobranValues;
extern const ListenerValues DravikValues;
extern const ListenerValues HestorValues;

extern const ParDefinition aKobranParDef[kKobranParCount];
extern const ParDefinition aDravikParDef[kDravikParCount];
extern const ParDefinition aHestorParDef[kHestorParCount];
extern const OverviewItem aKobranOverview[kKobranOverviewCount];
extern const OverviewItem aDravikOverview[kDravikOverviewCount];
extern const OverviewItem aHestorOverview[kHestorOverviewCount];
extern const StateTextEntry aKobranStates[kKobranStatesRows + 1];
extern const StateTextEntry aDravikStates[kDravikStatesRows + 1];
// One entry for each value of a BYTE, so a raw byte from 0 to 255 can index it without a range
// check.
extern const SHORT aHestorTemperature[256];

// 255 is taken by kListenerUnknownFault, so no map can use it for a known fault.
BYTE MapKobranFault(BYTE bRaw);
BYTE MapDravikFault(BYTE bRaw);
BYTE MapHestorFault(BYTE bRaw);

// The value decoders (ListenerValues::pfnDecodeValues).
void DecodeKobranValues(ListenerModule& mod, const BYTE* pbBlock, DWORD cb, DWORD k);
void DecodeDravikValues(ListenerModule& mod, const BYTE* pbBlock, DWORD cb, DWORD k);
void DecodeHestorValues(ListenerModule& mod, const BYTE* pbBlock, DWORD cb, DWORD k);

// The Hestor test thread.
DWORD WINAPI HestorTestThread(LPVOID pvModule);
// The unknown fault code of every fault map.
const BYTE kListenerUnknownFault = 255;
