// N-Bus exchange over the USB adapter. With the adapter present the COM
// threads of the transport idle; the schedule thread hands the framed
// telegram to the adapter's N-Bus firmware and polls the adapter's receive
// reports (idle, busy, own telegram sent, answer, line faults) until the
// answer and the idle report have come or the tries are used up.
#pragma once
#include <windows.h>

#include "devices/nbus/nbus_transport.h"
#include "nusblib/NUSBLib.h"

// Idle wait of one round: how long the adapter may stay busy before it
// reports idle and takes the telegram.
const DWORD kNBusUsbIdleWaitMs = 5000;
// Answer time of one try of a block telegram (the normal answer time is the
// line constants' dwAnswerTimeoutMs).
const DWORD kNBusUsbBlockAnswerMs = 100;
// Idle waits that may run out in one exchange before it gives up: an
// adapter that never reports idle would otherwise hold the schedule
// thread for ever, since those waits count no try.
const DWORD kNBusUsbIdleWaitRounds = 3;

// One exchange over the adapter on hUsb (open and started): abTxBuf/cbTx
// of pT already hold the framed telegram. Sends it at the adapter's idle
// report and polls the reports: pT->pConst->dwTries tries (dwProbeTries
// while pT->fProbing; always dwTries in block mode), each waiting
// dwAnswerTimeoutMs (kNBusUsbBlockAnswerMs in block mode). TRUE with the
// answer (first byte bAddrRx, or any first byte in block mode) in
// abRxAnswer/cbRxAnswer, at most kNBusBufferBytes of it. FALSE when a
// library call fails, the adapter overflows, the tries or the idle waits
// run out (the adapter is then reset and started), or as soon as pT->fExit
// is set or pT->hevRun is clear. Line faults go to the protocol log here.
// Blocks; the schedule thread only.
BOOL NBusHandleUsbMessages(NBusTransport* pT, NusbHandle* hUsb, BOOL fBlockMode);

// DeviceNBus's exchange: NBusHandleUsbMessages on NBusLine and hNBusAdapter.
BOOL fHandleUSBMessages(BOOL fBlockMode);
