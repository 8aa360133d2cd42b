// Settings: every persistent setting of the program is a plain variable in
// the one block `Settings`, described by the constant table `aSettingTable`
// (section, value name, variable, type and size, default as text). The
// program loads the whole table once at start-up, lets every thread read and
// write the variables freely, and saves the whole table once at exit. All
// values are stored as REG_SZ text under the current user's key
// kSettingsKeyPath, one subkey per section.
#pragma once
#include <windows.h>

// Registry key of the program's settings under HKEY_CURRENT_USER.
const wchar_t* const kSettingsKeyPath = L"Software\\Norvane\\Norvane Quorvilt";

// Capacities of the setting variables.
const int kSettingPathChars = 256;         // file names, patterns, language, fonts
const int kSettingProtoFileChars = 512;    // "LastInput" "ProtoFile"
const int kSettingSelectedIdsChars = 2048; // "LastInput" "SelectedIDsNBus"
const int kSettingFilterChars = 32;        // every "Filter1".."Filter20"
const int kSettingPosBytes = 44;           // a window placement record
const int kSettingPointBytes = 8;          // "Debug" "Pos": a point
const int kTrendUserColours = 22;
const int kTrendUserClrDefBytes = 64;
const int kProtUserColours = 8;
const int kProtFilters = 8;
const int kFreeTeleSlots = 10;
const int kFreeTeleBytes = 268;            // one FreeTelegram record
const int kFree3ByteTeleBytes = 16;        // one ThreeByteCommand record
const int kBusMonFilters = 20;

// Longest registry text the loader accepts, in characters without the
// terminator; a longer value loads as the row's default.
const int kSettingLoadMaxChars = 1023;

// Window position rows ("Pos") hold a WINDOWPLACEMENT; all zero = none stored.
static_assert(sizeof(WINDOWPLACEMENT) == kSettingPosBytes, "window placement record size");
static_assert(sizeof(POINT) == kSettingPointBytes, "point record size");

// Views with a placement, two column widths (fractions of the list width)
// and an open flag: "ParView", "InfoView", "WorkView", "IdentifierView",
// "ErrorView".
struct ViewSection {
    BYTE abPos[kSettingPosBytes];
    double dClm1;
    double dClm2;
    int iOpen;
};

struct SettingSection {
    int iComPort;                          // 0 none, 1..9
    wchar_t szReadEOL[kSettingPathChars];
    wchar_t szWriteEOL[kSettingPathChars];
    int iNBusBlock;
    int iNBusBlockBaud;
    int iAutoStart;
    int iLastDevice;
    int iEOLBackup;
    wchar_t szLastReport[kSettingPathChars];
    wchar_t szLanguage[kSettingPathChars];
};

struct WindowSection {
    int iLeft;
    int iRight;
    int iTop;
    int iBottom;
};

struct OverviewSection {
    BYTE abPos[kSettingPosBytes];
    int iOpen;
};

struct TrendViewSection {
    BYTE abPos[kSettingPosBytes];
    int iOpen;
    int iTiled;
    int iActive;
    int aiUserClr[kTrendUserColours];      // COLORREF, "UserClr1".."UserClr22"
    int iBackClr;                          // COLORREF
    BYTE abUserClrDef[kTrendUserClrDefBytes];
    int iThick;
};

struct ProtViewSection {
    BYTE abPos[kSettingPosBytes];
    int iOpen;
    int iSequence;
    int iTime;
    int iTimeAbs;
    int iRxTx;
    int iLog;
    wchar_t szFile[kSettingPathChars];
    int iMaxFileSize;                      // KB
    int iAutoBackup;
    wchar_t szHistFile[kSettingPathChars];
    int iMaxHistFileSize;                  // KB
    int iHistAutoBackup;
    int aiUserClr[kProtUserColours];       // COLORREF, "UserClr1".."UserClr8"
    int aiBackClr[kProtUserColours];       // COLORREF, "BackClr1".."BackClr8"
    wchar_t aszFilter[kProtFilters][kSettingFilterChars];
};

struct LastInputSection {
    int iFillTime;
    int iAdjVoltage;
    int iAdjGlowPlug;
    BYTE aabFreeTele[kFreeTeleSlots][kFreeTeleBytes];
    BYTE aabFree3ByteTele[kFreeTeleSlots][kFree3ByteTeleBytes];
    wchar_t szProtoFile[kSettingProtoFileChars];
    int iProtoFileSize;                    // KB
    int iProtoAutoBackup;
    int iProtoTime;
    int iCyclicTime;
    wchar_t szSelectedIDsNBus[kSettingSelectedIdsChars];
};

struct PrintSection {
    wchar_t szFontProp[kSettingPathChars];
    wchar_t szFontMono[kSettingPathChars];
};

struct DebugSection {
    BYTE abPos[kSettingPointBytes];
    wchar_t szHeader[kSettingPathChars];
};

struct BugGenSection {
    int iPeriod1;
    int iPeriod2;
    int iPulse1;
    int iPulse2;
    int iCount;
};

const int kSettingAccessKeyBytes = 8;      // "EEPROM" "AccessKey"

struct EepromSection {
    int iStart;
    int iSize;
    int iCheckStart;
    int iCheckEnd;
    int iCheckSum;
    // The constants of the N-Bus security access's key routine
    // (devices/nbus/nbus_eeprom.h).
    BYTE abAccessKey[kSettingAccessKeyBytes];
};

struct BusMonSection {
    wchar_t aszFilter[kBusMonFilters][kSettingFilterChars];
};

// The one block of setting variables. Zeroed before every load and reset.
// Plain memory shared by all threads without a lock: each setting is a
// single word or a text its users read and write as a whole.
struct SettingsBlock {
    SettingSection Setting;
    WindowSection Window;
    ViewSection ParView;
    OverviewSection Overview;
    ViewSection InfoView;
    ViewSection WorkView;
    ViewSection IdentifierView;
    ViewSection ErrorView;
    TrendViewSection TrendView;
    ProtViewSection ProtView;
    LastInputSection LastInput;
    PrintSection Print;
    DebugSection Debug;
    BugGenSection BugGen;
    EepromSection EEPROM;
    BusMonSection BusMon;
};

extern SettingsBlock Settings;

enum SettingKind {
    SK_NUMBER = 0,  // signed 32-bit; decimal text with optional sign
    SK_TEXT = 1,    // wide text; the text itself
    SK_BYTES = 2,   // bytes; "%02X," per byte, the last one too
    SK_REAL = 3,    // double; "%f"
};

const int kSettingSectionChars = 16;
const int kSettingKeyChars = 16;
const int kSettingDefaultChars = 80;
const int kSettingKindBits = 8;
const DWORD kSettingKindMask = 0xFF;

// One row of a settings table. dwType = (size << 8) | kind, where size is the
// size of the variable in bytes for every kind: the loader needs it for
// bytes (how many to fill) and for texts (capacity = size / sizeof(wchar_t),
// the loader cuts a longer text to capacity - 1 characters); for numbers and
// reals it is 4 and 8. A table ends with a row whose pValue is null.
struct SettingEntry {
    wchar_t wszSection[kSettingSectionChars];
    wchar_t wszKey[kSettingKeyChars];
    void* pValue;
    DWORD dwType;
    wchar_t wszDefault[kSettingDefaultChars];
};

constexpr DWORD SettingType(DWORD dwSizeBytes, SettingKind kind)
{
    return (dwSizeBytes << kSettingKindBits) | static_cast<DWORD>(kind);
}
inline SettingKind SettingKindOf(const SettingEntry* pRow)
{
    return static_cast<SettingKind>(pRow->dwType & kSettingKindMask);
}
inline DWORD SettingSizeOf(const SettingEntry* pRow)
{
    return pRow->dwType >> kSettingKindBits;
}

// The program's table: 166 rows and the null row.
const int kSettingRows = 166;
extern const SettingEntry aSettingTable[kSettingRows + 1];

// Parses a setting text into the row's variable: numbers as decimal integers
// (leading blanks and a sign allowed, reading stops at the first other
// character, no digits give 0), texts copied and cut to capacity - 1, bytes
// as comma-separated hexadecimal numbers (low eight bits of each; stops at
// the first place without a digit, the remaining bytes keep their value),
// reals as decimal floating point (no digits give 0). Never writes beyond
// the row's size. Any thread; no lock.
void ParseSettingValue(const wchar_t* pszText, const SettingEntry* pRow);

// Loads every row of pTable from HKEY_CURRENT_USER\<pszKeyPath>\<section>,
// value <key>. A missing subkey or value, a value not of type REG_SZ, or a
// value longer than kSettingLoadMaxChars characters loads the row's default
// instead, silently. Does not zero the variables first. Blocks on the
// registry; user-interface thread while no worker runs.
void LoadSettingTable(const SettingEntry* pTable, const wchar_t* pszKeyPath);

// Saves every row of pTable as REG_SZ text under pszKeyPath (subkeys created
// as needed); a row whose subkey cannot be created is skipped silently.
void SaveSettingTable(const SettingEntry* pTable, const wchar_t* pszKeyPath);

// Parses every row's default into its variable. Does not zero first.
void ResetSettingTable(const SettingEntry* pTable);

// The program's settings: zero `Settings`, then load aSettingTable from
// kSettingsKeyPath. Called once at start-up.
void LoadSettings();
// Saves aSettingTable to kSettingsKeyPath. Called once at exit.
void SaveSettings();
// Zero `Settings`, then every row to its default (command-line "reset").
void ResetSettings();

// Whether a language name from the settings names a module that may be
// loaded: a plain file name, never a path.
BOOL IsPlainLanguageName(const wchar_t* pszLanguage);
