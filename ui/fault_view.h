// The fault list's row table, for the view and its tests. User-interface
// thread.
#pragma once
#include <windows.h>

// Definition flags the fault list reads.
const DWORD PARF_FAULT_CODE = 0x100;     // heads the rows of one fault; value = fault code
const DWORD PARF_FAULT_STATE = 0x200;    // value = fault state
const DWORD PARF_FAULT_DETAIL = 0x400;   // value shown as text
const DWORD PARF_FAULT_ENV = 0x800;      // expandable: its sub-table holds the environment
const DWORD PARF_FAULT_EXPAND = 0x10000; // also marks an expandable row
const DWORD kFaultListMask = 0x0F00;
const DWORD kFaultExpandMask = PARF_FAULT_ENV | PARF_FAULT_EXPAND;
// Entries of the row table: the list never has more rows.
const int kErrorViewRows = 1024;
// Icons of an expandable row: opened (valid) and closed.
const UINT kIdiFaultOpened = 176;   // IDI_FAULT_OPENED
const UINT kIdiFaultClosed = 177;   // IDI_FAULT_CLOSED

struct ErrorViewRow {
    DWORD dwHead;        // the fault code parameter this row belongs to; the count before the first
    DWORD dwParameter;   // the row's parameter (0 on environment rows)
    DWORD fHead;         // 1 on a fault code row
    DWORD fExpandable;   // 1 on an expandable row
    // Not in the list's own item data: which expandable parameter an
    // environment row belongs to, so that a change writes only its own rows.
    DWORD fEnvironment;
    DWORD dwEnvOwner;
};

// The row table of the open view (kErrorViewRows entries) and its rows in
// use; null and 0 while closed.
const ErrorViewRow* GetErrorViewRows();
int GetErrorViewRowCount();
