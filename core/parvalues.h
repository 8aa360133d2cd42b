// Row writers every module's decoders share, on top of the parameter base's
// value store: a text value, a text of the program's string table, and a
// change of availability.
// Whichever thread writes the module's rows (its schedule, link or byte
// thread); the base's own lock orders the writes.
#pragma once
#include <windows.h>

// Room for a text loaded by id, terminator included: the longest value
// text a row takes (the fault summary).
const DWORD kParTextChars = 160;

// The row's value becomes the terminated text psz.
void SetParText(DWORD dwIndex, const wchar_t* psz);
// The row's value becomes the program's text idText (at most
// kParTextChars - 1 characters; an id without a text writes "").
void SetParTextById(DWORD dwIndex, UINT idText);
// Changes the row's availability only when it differs (no notice otherwise).
void SetParAvailChanged(DWORD dwIndex, int iAvail);
