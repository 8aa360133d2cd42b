// The N-Bus monitor (DeviceNBusMonitor): a listener on the N-Bus line that
// sends nothing by itself. It logs every telegram the bus carries, keeps the
// last telegram that matched each of the twenty bus-monitor filters in a
// parameter row of its own, sends free telegrams on request and fires fault
// pulses on the line (breaks timed here on COM, or the adapter's own noise).
//
// It runs on a link of the N-Bus family (NBusLineConstantsMonitor, its own
// adapter handle): over COM the link's receiver assembles the telegrams and
// hands each good one to the monitor's filters, the link's transmit thread
// writes a free telegram once the bus is idle; over the adapter the
// monitor's receive thread opens the adapter and polls its reports, and a
// free telegram is the link's adapter exchange.
//
// Threads: InitNBusMonitor (the thread that selects the device) starts the
// monitor's receive thread and its fault-pulse thread beside the link's two;
// all of them idle until StartNBusMonitor. Each of the monitor's threads
// counts its work as a step of the link (EnterStep), so a stop waits for
// both before it frees the line and the parameter base.
#pragma once
#include <windows.h>

#include "core/device_types.h"
#include "core/parbase.h"
#include "core/devices.h"
#include "core/serial.h"
#include "core/settings.h"
#include "devices/nbus/nbus_link.h"
#include "ui/settings_dialogs.h"

const DWORD kNBusMonFilterRows = kBusMonFilters;       // rows 0..19: filter i's last telegram
const DWORD kNBusMonRowAdapterSerial = kBusMonFilters;  // row 20
const DWORD kNBusMonParCount = kBusMonFilters + 1;
const DWORD kNBusMonOverviewCount = 2 * kBusMonFilters;
// "%02X " per byte: a row holds the longest telegram a line can bring
// (the link's buffer) as text with its terminator.
const DWORD kNBusMonHexCharsPerByte = 3;
const DWORD kNBusMonRowTextChars = kNBusBufferBytes * kNBusMonHexCharsPerByte + 1;

extern const ParDefinition aNBusMonParDef[kNBusMonParCount];
extern const OverviewItem aNBusMonOverview[kNBusMonOverviewCount];

// The module's state; one instance. Beside each field the thread that
// writes it.
struct NBusMonitorState {
    NBusLink link;                  // Init/Exit: selecting thread; the rest: see nbus_link.h
    HANDLE hevNoise = nullptr;      // auto: one burst of pulses (SetOperatingMode 7)
    HANDLE hevFreeReq = nullptr;    // auto: a free telegram waits (wakes the receive thread)
    HANDLE hRxThread = nullptr;
    HANDLE hPulseThread = nullptr;
    volatile BOOL fRxDone = FALSE;      // receive thread, its last act
    volatile BOOL fPulseDone = FALSE;   // fault-pulse thread, its last act
    BOOL fStopPending = FALSE;          // stop: the line and base stay for a stuck thread

    // One run; StartNBusMonitor resets it while no thread is in a step.
    BOOL fUsb = FALSE;                  // start: the adapter is the line
    ComSettings ComSettingsNormal = {}; // start
    BOOL fAdapterFailed = FALSE;        // receive thread: the adapter could not be started
    // The pending free telegram: a slot copies it under srwFree and sets
    // lFreeReq; the receive thread takes both.
    SRWLOCK srwFree = SRWLOCK_INIT;
    FreeTelegram FreeTele = {};
    volatile LONG lFreeReq = 0;
};

extern NBusMonitorState NBusMon;

// The free telegram the monitor would send for tele: address byte
// (source << 4) | (target & 0x0F) and its answer address. Any thread.
void NBusMonFreeAddresses(const FreeTelegram* pTele, BYTE* pbAddrTx, BYTE* pbAddrRx);

// Applies the twenty filters to a good telegram: a matching filter's row
// gets the whole telegram as "%02X " text and becomes valid; the row of an
// emptied filter that is still valid becomes empty and invalid; the rows of
// other filters keep their telegram. Receive threads (link's and monitor's).
void NBusMonApplyFilters(const BYTE* pbTelegram, DWORD cbTelegram);

// The fault pulses of one burst on COM: drawn width (us) and period (us)
// from the limited settings and two random numbers.
void NBusMonDrawPulse(const NoiseGenValues& v, DWORD dwRandomWidth, DWORD dwRandomPeriod, DWORD* pdwWidthUs,
                      DWORD* pdwPeriodUs);

// How long a stop waits for the module's threads to leave their steps
// before it leaves the line and the base to them (as DeviceNBus does).
const DWORD kNBusMonStopQuietBoundMs = 30000;
