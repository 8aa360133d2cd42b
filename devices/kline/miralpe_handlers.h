// The Miralpe module's request builders and answer handlers, named after
// the telegram bytes; the message table refers to them. Schedule thread.
#pragma once
#include <windows.h>

namespace miralpe {

// Answers go to the OnRx functions and requests to the OnTx ones. An OnRx function gets the whole
// telegram from the format byte and its length, and returns an MRX_ code. An OnTx function gets
// the request without a header, changes it in place and returns its length. They share MiralpeRun,
// so they are not independent of one another.
int OnRx_81(const BYTE* pb, DWORD cb);
int OnRx_21_80(const BYTE* pb, DWORD cb);
int OnRx_21_C0(const BYTE* pb, DWORD cb);
int OnRx_21_C1(const BYTE* pb, DWORD cb);
int OnRx_21_C2(const BYTE* pb, DWORD cb);
int OnRx_21_C3(const BYTE* pb, DWORD cb);
int OnRx_21_C4(const BYTE* pb, DWORD cb);
int OnRx_21_C5(const BYTE* pb, DWORD cb);
int OnRx_21_C6(const BYTE* pb, DWORD cb);
int OnRx_21_C7(const BYTE* pb, DWORD cb);
int OnRx_21_C8(const BYTE* pb, DWORD cb);
int OnRx_21_C9(const BYTE* pb, DWORD cb);
int OnRx_21_CC(const BYTE* pb, DWORD cb);
int OnRx_21_CD(const BYTE* pb, DWORD cb);
int OnRx_21_CE(const BYTE* pb, DWORD cb);
int OnRx_21_A0(const BYTE* pb, DWORD cb);
int OnRx_14_FF(const BYTE* pb, DWORD cb);
int OnRx_17_FF(const BYTE* pb, DWORD cb);
// Writes into the request buffer, which must already hold the table's bytes for this message.
DWORD OnTx_3B_C3(BYTE* pbMsg, DWORD cbMsg);
int OnRx_3B_C3(const BYTE* pb, DWORD cb);
DWORD OnTx_30_00_11(BYTE* pbMsg, DWORD cbMsg);
int OnRx_30_00_11(const BYTE* pb, DWORD cb);
DWORD OnTx_30_00_00(BYTE* pbMsg, DWORD cbMsg);
int OnRx_30_00_00(const BYTE* pb, DWORD cb);
DWORD OnTx_31_A1(BYTE* pbMsg, DWORD cbMsg);
int OnRx_31_A1(const BYTE* pb, DWORD cb);

}  // namespace miralpe
