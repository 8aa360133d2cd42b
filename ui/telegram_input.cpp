// What the free-telegram and three-byte-command dialogs share: reading hex
// bytes and addresses, and the two histories of the last ten inputs kept
// in the "LastInput" settings.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstring>

#include "ui/protview.h"
#include "core/settings.h"
#include "ui/device_dialogs.h"
#include "ui/dialog_util.h"

namespace {

const DWORD kHexBase = 16;
const DWORD kByteMax = 0xFF;

BOOL IsBlank(wchar_t ch) { return ch == L' ' || ch == L'\t'; }

// The -1 covers the terminating null too, so ReadHexByte's loop ends at the end of the text
// without a test of its own.
int HexDigitValue(wchar_t ch)
{
    if (ch >= L'0' && ch <= L'9') return ch - L'0';
    if (ch >= L'A' && ch <= L'F') return ch - L'A' + 10;
    if (ch >= L'a' && ch <= L'f') return ch - L'a' + 10;
    return -1;
}

// One hexadecimal number at *pp up to FF; the cursor moves past its digits.
// A long run of digits stays refused however many there are.
BOOL ReadHexByte(const wchar_t** pp, BYTE* pb)
{
    // The caller's cursor moves even when the number is refused, but *pb is written only on
    // success.
    const wchar_t* p = *pp;
    DWORD dwValue = 0;
    int cDigits = 0;
    BOOL fTooBig = FALSE;
    for (int iDigit; (iDigit = HexDigitValue(*p)) >= 0; ++p, ++cDigits) {
        dwValue = dwValue * kHexBase + static_cast<DWORD>(iDigit);
        if (dwValue > kByteMax) {
            // For "1FF" the value goes 1, 1F, 1FF: above FF, so the flag is set for good and the
            // value drops to 100 hex. A further digit gives at most 100F hex, so the DWORD cannot
            // wrap however long the run is.
            fTooBig = TRUE;
            dwValue = kByteMax + 1;
        }
    }
    *pp = p;
    // No digit at all is refused as well; that is how a stray character such as the G in "1G"
    // fails a whole input.
    if (cDigits == 0 || fTooBig) return FALSE;
    *pb = static_cast<BYTE>(dwValue);
    return TRUE;
}

// Entries with equal bytes (cbData and data) are one input, whatever their
// addresses and flags.
template <typename Record>
BOOL SameBytes(const Record& a, const Record& b)
{
    // The lengths are compared first, so memcmp never reads past the shorter input; bytes left
    // over behind cbData do not count.
    return a.cbData == b.cbData && std::memcmp(a.abData, b.abData, a.cbData) == 0;
}

// Moves an input already in the list to the front instead of keeping it twice: A B C with C put in
// front becomes C A B. Without a match iMatch stays at the last index, so everything moves down
// one place and the oldest entry drops out.
template <typename Record>
void PutInFront(Record aHistory[kTelegramHistoryEntries], const Record& record)
{
    int iMatch = kTelegramHistoryEntries - 1;
    for (int i = 0; i < kTelegramHistoryEntries; ++i) {
        if (SameBytes(aHistory[i], record)) {
            iMatch = i;
            break;
        }
    }
    // Runs from the back to the front, since each entry must be copied before it is overwritten.
    for (int i = iMatch; i > 0; --i) aHistory[i] = aHistory[i - 1];
    aHistory[0] = record;
}

// Returns the number of usable records, packed from index 0; the rest of aHistory is zero, so a
// caller may read aHistory[0] even when the count is 0.
template <typename Record, size_t cbSlot>
int LoadHistory(const BYTE (*paabSlots)[cbSlot], WORD cbDataMax, Record aHistory[kTelegramHistoryEntries])
{
    static_assert(sizeof(Record) == cbSlot, "a history slot holds one record");
    std::memset(aHistory, 0, sizeof(Record) * kTelegramHistoryEntries);
    int cLoaded = 0;
    for (int i = 0; i < kTelegramHistoryEntries; ++i) {
        Record record;
        std::memcpy(&record, paabSlots[i], sizeof record);
        // An empty record marks the end of the list; slots behind it are not looked at.
        if (record.cbData == 0) break;
        // A stored length beyond the data array would make later compares and formatting read
        // outside it. Such a slot is skipped and the following ones close the gap.
        if (record.cbData > cbDataMax) continue;
        aHistory[cLoaded++] = record;
    }
    return cLoaded;
}

// Writes all the slots, so the zeroed entries behind the last input set the end mark again.
template <typename Record, size_t cbSlot>
void StoreHistory(const Record aHistory[kTelegramHistoryEntries], BYTE (*paabSlots)[cbSlot])
{
    for (int i = 0; i < kTelegramHistoryEntries; ++i) std::memcpy(paabSlots[i], &aHistory[i], sizeof(Record));
}

}  // namespace

// Numbers are separated by blanks: "1 2F" gives the bytes 01 2F, while "1234" is one number above
// FF and is refused. Empty, blank or null text succeeds with a count of 0. On failure *pcbData is
// unchanged, but pbData may already hold the first bytes, so callers that must keep their data
// pass a copy.
BOOL fParseHexBytes(const wchar_t* pszText, int cbMax, BYTE* pbData, WORD* pcbData)
{
    WORD cbData = 0;
    const wchar_t* p = pszText ? pszText : L"";
    while (cbData < cbMax) {
        while (IsBlank(*p)) ++p;
        if (!*p) break;
        if (!ReadHexByte(&p, &pbData[cbData])) return FALSE;
        ++cbData;
    }
    *pcbData = cbData;
    return TRUE;
}

// Exactly one number and nothing else: "1F" is taken, while "1F ", " 1F" and an empty text are
// refused and leave *pbAddress alone.
BOOL fParseHexAddress(const wchar_t* pszText, BYTE* pbAddress)
{
    const wchar_t* p = pszText ? pszText : L"";
    BYTE b = 0;
    if (!ReadHexByte(&p, &b) || *p) return FALSE;
    *pbAddress = b;
    return TRUE;
}

int LoadFreeTelegramHistory(FreeTelegram aHistory[kTelegramHistoryEntries])
{
    return LoadHistory(Settings.LastInput.aabFreeTele, kFreeTelegramDataBytes, aHistory);
}

int LoadThreeByteHistory(ThreeByteCommand aHistory[kTelegramHistoryEntries])
{
    return LoadHistory(Settings.LastInput.aabFree3ByteTele, kThreeByteCommandBytes, aHistory);
}

void AddFreeTelegramToHistory(const FreeTelegram& telegram)
{
    // A record of length 0 in the first slot would be read as the end of the list and hide the
    // whole history.
    if (telegram.cbData == 0) return;
    FreeTelegram aHistory[kTelegramHistoryEntries];
    LoadFreeTelegramHistory(aHistory);
    PutInFront(aHistory, telegram);
    StoreHistory(aHistory, Settings.LastInput.aabFreeTele);
}

void AddThreeByteToHistory(const ThreeByteCommand& command)
{
    if (command.cbData == 0) return;
    ThreeByteCommand aHistory[kTelegramHistoryEntries];
    LoadThreeByteHistory(aHistory);
    PutInFront(aHistory, command);
    StoreHistory(aHistory, Settings.LastInput.aabFree3ByteTele);
}

// Writes whole bytes only and always leaves room for the terminator. With cchText 6, "12 34" fits
// (5 characters and the null); a third byte would need 5 + 3 + 1 = 9, so the loop stops.
void FormatHexBytes(const BYTE* pbData, int cbData, wchar_t* pszText, int cchText)
{
    const int kDigitsPerByte = 2;
    if (cchText <= 0) return;
    pszText[0] = L'\0';
    int cch = 0;
    for (int i = 0; i < cbData; ++i) {
        const int cchByte = i ? kDigitsPerByte + 1 : kDigitsPerByte;
        if (cch + cchByte + 1 > cchText) break;
        swprintf(pszText + cch, static_cast<size_t>(cchText - cch), i ? L" %02X" : L"%02X", pbData[i]);
        cch += cchByte;
    }
}

DWORD LimitCyclicTime(DWORD dwMs)
{
    if (dwMs == 0) return kCyclicTimeDefaultMs;
    return dwMs > kCyclicTimeMaxMs ? kCyclicTimeMaxMs : dwMs;
}

void InitCyclicInterval(HWND hDlg, int idField, int idSpin)
{
    // The cast turns a negative setting into a huge number, which is then cut to the maximum.
    const DWORD dwMs = LimitCyclicTime(static_cast<DWORD>(Settings.LastInput.iCyclicTime));
    Settings.LastInput.iCyclicTime = static_cast<int>(dwMs);
    DlgSetFieldNumber(hDlg, idField, dwMs);
    HWND hwndSpin = GetDlgItem(hDlg, idSpin);
    SendMessageW(hwndSpin, UDM_SETBASE, 10, 0);
    // The range goes in before the position, because the control forces a position into the range
    // it has at that moment.
    SendMessageW(hwndSpin, UDM_SETRANGE32, kCyclicTimeMinMs, kCyclicTimeMaxMs);
    SendMessageW(hwndSpin, UDM_SETPOS32, 0, static_cast<LPARAM>(dwMs));
}

// The result serves directly as a SetTimer period. It is also stored, so the next
// InitCyclicInterval starts from it.
DWORD ReadCyclicInterval(HWND hDlg, int idField)
{
    const DWORD dwMs = LimitCyclicTime(DlgFieldUnsigned(hDlg, idField));
    Settings.LastInput.iCyclicTime = static_cast<int>(dwMs);
    return dwMs;
}

void PrepareAnswerView()
{
    // A view that is already open keeps its protocol as it is. After opening, the window is tested
    // again, since the toggle makes sense only if it really exists.
    if (IsProtViewOpen()) return;
    OpenProtView();
    if (IsProtViewOpen() && !IsProtocolStopped()) ToggleProtocol();
}
