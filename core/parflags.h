// Classification bits of parameter definitions that every device module
// sets in its table of ParDefinition records and the views select rows by.
// The bits the parameter base itself knows by name (PARF_WORKDATA,
// PARF_TREND, PARF_MEASURE, PARF_SELECTED) are in core/parbase.h; these are
// the others, under the same prefix, so that a table composes its flags
// from names only.
#pragma once
#include <windows.h>

#include "core/parbase.h"

// Parameter list view: a row with any of these four is listed there.
const DWORD PARF_LIST_MEASURED = 0x0001;   // a measured value
const DWORD PARF_LIST_INPUT = 0x0002;      // an input or sensor
const DWORD PARF_LIST_ACTUATOR = 0x0004;   // an actuator value
const DWORD PARF_LIST_STATUS = 0x0008;     // an actuator or status flag

const DWORD PARF_DEVICE_INFO = 0x0040;     // device information view (identification)

// Fault list view.
const DWORD PARF_FAULT_COUNT = 0x0080;     // count of faults
const DWORD PARF_FAULT_HEAD = 0x0100;      // head row of a fault slot (in a sub-record: PARF_SUBPAR_WRITTEN)
const DWORD PARF_FAULT_STATE = 0x0200;     // state of the fault
const DWORD PARF_FAULT_DETAIL = 0x0400;    // detail of the fault
const DWORD PARF_FAULT_EXPANDED = 0x0800;  // expanded error information
const DWORD PARF_FAULT_SUBTABLE = 0x10000; // expanded error information with a sub-table

// Written into the diagnosis summary and printout (with PARF_WORKDATA,
// PARF_DEVICE_INFO or PARF_FAULT_COUNT).
const DWORD PARF_SUMMARY = 0x2000;

// Fault slot n (1 to 8) of a fault-list row: n - 1 in bits 24 to 26.
const DWORD kParfFaultSlotShift = 24;
const DWORD kParfFaultSlotMask = 0x07000000;
constexpr DWORD ParfFaultSlot(DWORD dwSlot)
{
    return ((dwSlot - 1) << kParfFaultSlotShift) & kParfFaultSlotMask;
}
