// Message filters: a short byte pattern compared with the start of a
// telegram. The user types it as hexadecimal bytes separated by blanks,
// commas, tabs or line feeds, with "XX" (any token beginning with X or x)
// for a byte that may be anything. The protocol colours its lines by eight
// of them; the bus monitor selects its telegrams by twenty more.
#pragma once
#include <windows.h>
#include "core/settings.h"

// Entries of a parsed filter, the end marker included: at most
// kMsgFilterEntries - 1 bytes precede the end.
const int kMsgFilterEntries = 11;

// Entry values of a parsed filter.
const WORD kMsgFilterEnd = 0;          // end of the filter
const WORD kMsgFilterByte = 0x0100;    // kMsgFilterByte + b: the byte must be b
const WORD kMsgFilterAny = 0xFFFF;     // any byte at this position

// Longest filter text ParseMsgFilter looks at, in characters; the rest of a
// longer text is ignored.
const int kMsgFilterTextChars = 255;

// Room one entry needs in the canonical text: "42 " or "XX " and the
// terminator.
const int kMsgFilterEntryChars = 4;

// A parsed filter. An empty filter (first entry kMsgFilterEnd) matches
// nothing. Copied as a whole; a reader in another thread may see the old or
// the new filter.
struct MsgFilter {
    WORD awEntry[kMsgFilterEntries];
};

// Parses pszText (null: empty) into pFilter, taking at most cEntries - 1
// entries and then the end marker; cEntries is kMsgFilterEntries in every
// caller and is limited to it (cEntries < 1 writes nothing and returns 0).
// Tokens after the last entry taken are not looked at. An invalid token (no
// hexadecimal digit at its start, or a value above 255) is skipped; the
// filter keeps the valid tokens in order. Returns 1 when every token looked
// at was valid, else 0. Reentrant: any thread, no lock held or taken.
BOOL ParseMsgFilter(const wchar_t* pszText, MsgFilter* pFilter, int cEntries);

// Writes the canonical text of pFilter ("%02X " or "XX " per entry, so a
// non-empty text ends with a blank) to pszText of cchText characters,
// writing an entry only while at least kMsgFilterEntryChars characters of
// room remain; an empty filter gives an empty text. Returns pszText. Any
// thread.
wchar_t* FormatMsgFilter(const MsgFilter* pFilter, wchar_t* pszText, int cchText);

// 1 when the message pbMsg of cbMsg bytes is longer than the filter by at
// least one byte and each of its first bytes equals the filter's byte or
// meets a wildcard there; else 0. The empty filter gives 0. Any thread.
BOOL fMatchMsgFilter(const BYTE* pbMsg, int cbMsg, const MsgFilter* pFilter);

// Number of the bus monitor's filters: kBusMonFilters (core/settings.h),
// indices 0 to kBusMonFilters - 1 below.

// Copies the bus monitor's parsed filter iFilter as a whole, never a mix of
// an old and a new one; an index out of range gives the empty filter. Any
// thread (the bus monitor's receive thread); holds a private lock for the
// copy only.
void GetBusMonFilter(int iFilter, MsgFilter* pFilter);

// Replaces the bus monitor's parsed filter iFilter as a whole; an index out
// of range or a null filter changes nothing. User-interface thread (the
// filter dialog's OK); the parsed forms are not stored in the settings.
void SetBusMonFilter(int iFilter, const MsgFilter* pFilter);

// Parses the twenty texts Settings.BusMon.aszFilter into the bus monitor's
// filters; a text that does not parse keeps its valid tokens. Called by the
// bus monitor when it starts.
void ParseAllMsgFilters();
