// What the Miralzet module makes of its control unit's EEPROM cells: the
// identification numbers, the working and operating hours and the start
// count (DecodeWorkData), the variant and the voltage offset, the CO2
// limits and the fault-history rewrite; and the burner-motor analysis, a
// guided procedure the schedule thread advances by one step per cycle.
#include <cstring>
#include <cwchar>

#include "core/app.h"
#include "core/frame.h"
#include "core/parbase.h"
#include "core/trace.h"
#include "devices/kline/kline_answers.h"
#include "devices/kline/miralzet.h"
#include "resources/string_ids.h"
#include "ui/workers.h"

namespace {

// Turns the EEPROM cells of finished block jobs into parameter rows and run variables, and drives
// the guided fan check step by step. DecodeWorkData chooses the decoders from the job kinds in
// Run().bKinds and, for job A, from the unit's generation. BurnerMotorAnalysisStep runs one Step
// per call and keeps its place in Run().dwAnalysisStep. No step blocks for an answer, a time or a
// job: it returns its own number and is tried again in the next cycle. What must outlive a call
// therefore lies in Run(), in AnalysisBox or in the flags of job A's cells.
const char kSource[] = "DeviceMiralzet";
const WORD kHoursUnavailable = 0xFFFF;
const BYTE kMinutesUnavailable = 0xFF;
const WORD kCountUnavailable = 0xFFFF;
const DWORD kBitsPerByte = 8;
const BYTE kVariant1 = 1;
const BYTE kVariant2 = 2;
const BYTE kVariantBit = 0x01;
const DWORD kIdChars = 16;

// Cells of job B and C (new generation).
const WORD kNewDeviceIdFirst = 0;          // hex hex hex hex chr hex
// Cell numbers count within one job: cells 0 to 2 hold minutes and the start count here, but the
// device id in the job that DecodeNewDeviceId reads.
const WORD kNewWorkMinutes = 0, kNewOperatingMinutes = 1, kNewStartsLow = 2;
const WORD kNewOperatingLow = 24, kNewWorkLow = 25, kNewStartsHigh = 26, kNewOperatingHigh = 27, kNewWorkHigh = 28;
// Cells of job A.
const WORD kNewVariantCell = 219, kNewOffsetCell = 32, kNewDatasetFirst = 245;
const WORD kOldVariantCell = 23, kOldOffsetCell = 34;
// Cell 223 lies outside the id run, yet both old layouts use it: the first as the dataset letter,
// the second as the high byte of the operating hours.
const WORD kOldIdFirst = 248, kOldIdLast = 254, kOldIdGuardCell = 223;
const WORD kOldSecondLayoutFirst = 219, kOldSecondLayoutLast = 226;
const BYTE kSecondLayoutPart[] = {0x75, 0x21, 0x14};   // part numbers beginning 752114
// CO2 limits: guard byte, minimum and maximum by generation.
const WORD kNewCo2Guard = 204, kNewCo2Min = 203, kNewCo2Max = 202;
const WORD kOldCo2Guard = 201, kOldCo2Min = 199, kOldCo2Max = 200;
const BYTE kCo2DefaultMin = 100, kCo2DefaultMax = 150, kCo2Middle = 0x80;
const BYTE kGuardNibbleMask = 0x0F, kGuardOffB = 0x0B, kGuardOffD = 0x0D;
// The fault history: three records of five cells, the first the code.
const WORD kHistoryFirst = 224, kHistoryRecordCells = 5;
const DWORD kHistoryRecords = 3;
const BYTE kHistoryRemovedCode = 13;
const WORD kPhantomMarkCell = 217;
const WORD kHistoryLastCell = 238;
const WORD kHistoryRecordEnds[] = {228, 233, 238};

// Old-generation layouts of hours, start count and the dataset number.
struct OldLayout {
    // The fields are cell numbers, not values; DecodeOldLayout looks the bytes up through them.
    WORD wWorkHigh, wWorkLow, wWorkMinutes;
    WORD wOperatingHigh, wOperatingLow, wOperatingMinutes;
    WORD wStartsHigh, wStartsLow;
    WORD wDatasetChar;   // the letter behind hex(252) hex(253) hex(254)
};
const OldLayout kFirstLayout = {211, 212, 209, 213, 214, 210, 215, 216, 223};
const OldLayout kSecondLayout = {221, 222, 219, 223, 224, 220, 225, 226, 232};
const WORD kOldDatasetFirst = 252;

// The analysis: its part numbers, fault and times.
const wchar_t kAnalysisDeviceId[] = L"731948K";
// Ids are compared as the decoders write them: the old generation's cells 73 19 48 and the letter
// K give "731948K". A new-generation id has eleven characters and cannot match.
const wchar_t* const kAnalysisDatasetIds[] = {L"752083K", L"752097K"};
const BYTE kFanInterruption = 0x89;
const BYTE kMaskFan = 0x02;                 // 31 23 02: the combustion air fan
const DWORD kFanRunMs = 3000;
const DWORD kFaultReadPauseMs = 1000;       // before the fault memory is looked at again
const BYTE kHeaterOffOld = 0x00, kHeaterOffNew = 0x50;
const DWORD kTextChars = 256;

KLineModule& M()
{
    return Miralzet;
}

MiralzetRunState& Run()
{
    return MiralzetRun;
}

// Compares the whole flag byte, so a cell that is valid but still marked for reading or writing
// does not count as complete. The analysis steps test the CELL_VALID bit alone where a pending
// mark may stand.
bool Complete(const EepromCell* c, WORD wCell)
{
    return c[wCell].bFlags == CELL_VALID;
}

// Both ends belong to the range.
bool AllComplete(const EepromCell* c, WORD wFirst, WORD wLast)
{
    for (WORD w = wFirst; w <= wLast; w++)
        if (!Complete(c, w)) return false;
    return true;
}

// High byte 0x01 and low byte 0x2C give 300.
WORD Word(const EepromCell* c, WORD wHigh, WORD wLow)
{
    return static_cast<WORD>((c[wHigh].bValue << kBitsPerByte) | c[wLow].bValue);
}

// Converts by the system's ANSI code page; the question mark stays if the conversion fails.
wchar_t Char(BYTE b)
{
    wchar_t wc = L'?';
    const char ch = static_cast<char>(b);
    MultiByteToWideChar(CP_ACP, 0, &ch, 1, &wc, 1);
    return wc;
}

// "hex hex ... chr hex ...": each cell as two upper-case hex digits, the
// cells of pfChar as one character.
void SetIdText(DWORD dwRow, const EepromCell* c, const WORD* pwCells, const bool* pfChar, DWORD nCells)
{
    // The longest id, five hex cells and one character, takes 11 places and the terminator, so 16
    // are enough. More cells need a larger kIdChars.
    wchar_t sz[kIdChars] = {};
    DWORD n = 0;
    for (DWORD i = 0; i < nCells; i++) {
        if (pfChar[i]) n += static_cast<DWORD>(swprintf(sz + n, kIdChars - n, L"%c", Char(c[pwCells[i]].bValue)));
        else n += static_cast<DWORD>(swprintf(sz + n, kIdChars - n, L"%02X", c[pwCells[i]].bValue));
    }
    SetParText(dwRow, sz);
}

void SetHours(DWORD dwRow, WORD wHours, BYTE bMinutes)
{
    if (!GetParAvail(dwRow)) return;
    // Both parts must carry the mark: 0xFFFF hours with 30 minutes are still shown, as 65535:30.
    if (wHours == kHoursUnavailable && bMinutes == kMinutesUnavailable) {
        SetParAvailChanged(dwRow, 0);
        return;
    }
    wchar_t sz[kKLineTextChars];
    // Minutes are padded to two digits, so 12 hours and 5 minutes read 12:05.
    swprintf(sz, kKLineTextChars, L"%d:%02d", static_cast<int>(wHours), static_cast<int>(bMinutes));
    SetParText(dwRow, sz);
}

void SetStarts(WORD wCount)
{
    if (!GetParAvail(MZROW_START_COUNT)) return;
    if (wCount == kCountUnavailable) {
        SetParAvailChanged(MZROW_START_COUNT, 0);
        return;
    }
    // The row is written as a PVK_DWORD, so the 16-bit count is widened first; passing the WORD's
    // address with this size would read past it.
    const DWORD dw = wCount;
    SetParValue(MZROW_START_COUNT, PVK_DWORD, sizeof(dw), &dw);
}

// Bit 0 alone decides. Set, it means variant 1 and takes the CO2 row away; clear, it means variant
// 2 and leaves the row's availability as it was. An incomplete cell keeps the variant known so
// far.
void SetVariant(const EepromCell* c, WORD wCell)
{
    if (!Complete(c, wCell)) return;
    if (c[wCell].bValue & kVariantBit) {
        M().bVariant = kVariant1;
        SetParAvailChanged(MZROW_CO2_VALUE, 0);
    } else {
        M().bVariant = kVariant2;
    }
}

void DecodeNewDeviceId(const EepromCell* c)
{
    if (!AllComplete(c, kNewDeviceIdFirst, kNewDeviceIdFirst + 5)) return;
    const WORD aw[] = {0, 1, 2, 3, 4, 5};
    // Only cell 4 is a character: 12 34 56 78, A, 01 becomes "12345678A01".
    const bool af[] = {false, false, false, false, true, false};
    SetIdText(MZROW_DEVICE_ID, c, aw, af, 6);
}

void DecodeNewHours(const EepromCell* c)
{
    // All eight cells must be complete before a row is touched, so hours and start count come from
    // one full set.
    if (!AllComplete(c, kNewWorkMinutes, kNewStartsLow) || !AllComplete(c, kNewOperatingLow, kNewWorkHigh)) return;
    SetHours(MZROW_WORKING_HOURS, Word(c, kNewWorkHigh, kNewWorkLow), c[kNewWorkMinutes].bValue);
    SetHours(MZROW_OPERATING_HOURS, Word(c, kNewOperatingHigh, kNewOperatingLow), c[kNewOperatingMinutes].bValue);
    SetStarts(Word(c, kNewStartsHigh, kNewStartsLow));
}

void DecodeNewA(const EepromCell* c)
{
    SetVariant(c, kNewVariantCell);
    // The variant and the offset each depend on their own cell only and are taken even when the
    // dataset cells below are incomplete.
    if (Complete(c, kNewOffsetCell)) Run().bVoltageOffset = c[kNewOffsetCell].bValue;
    if (!AllComplete(c, kNewDatasetFirst, kNewDatasetFirst + 5)) return;
    const WORD aw[] = {245, 246, 247, 248, 249, 250};
    const bool af[] = {false, false, false, false, true, false};
    SetIdText(MZROW_DATASET_ID, c, aw, af, 6);
}

void DecodeOldLayout(const EepromCell* c, const OldLayout& l)
{
    SetHours(MZROW_WORKING_HOURS, Word(c, l.wWorkHigh, l.wWorkLow), c[l.wWorkMinutes].bValue);
    SetHours(MZROW_OPERATING_HOURS, Word(c, l.wOperatingHigh, l.wOperatingLow), c[l.wOperatingMinutes].bValue);
    SetStarts(Word(c, l.wStartsHigh, l.wStartsLow));
    // The three hex cells 252 to 254 are the same in both layouts; only the letter's place
    // differs, 223 or 232.
    const WORD aw[] = {kOldDatasetFirst, kOldDatasetFirst + 1, kOldDatasetFirst + 2, l.wDatasetChar};
    const bool af[] = {false, false, false, true};
    SetIdText(MZROW_DATASET_ID, c, aw, af, 4);
}

void DecodeOldA(const EepromCell* c)
{
    SetVariant(c, kOldVariantCell);
    if (Complete(c, kOldOffsetCell)) Run().bVoltageOffset = c[kOldOffsetCell].bValue;
    if (!Complete(c, kOldIdGuardCell) || !AllComplete(c, kOldIdFirst, kOldIdLast)) return;
    const WORD aw[] = {248, 249, 250, 251};
    const bool af[] = {false, false, false, true};
    SetIdText(MZROW_DEVICE_ID, c, aw, af, 4);
    // The layout is told by the first three id bytes. With 75 21 14 the hours begin at cell 219,
    // with other bytes at cell 209.
    const bool fSecond = c[kOldIdFirst].bValue == kSecondLayoutPart[0] &&
                         c[kOldIdFirst + 1].bValue == kSecondLayoutPart[1] &&
                         c[kOldIdFirst + 2].bValue == kSecondLayoutPart[2];
    if (!fSecond) {
        DecodeOldLayout(c, kFirstLayout);
        return;
    }
    if (AllComplete(c, kOldSecondLayoutFirst, kOldSecondLayoutLast)) DecodeOldLayout(c, kSecondLayout);
}

// ---- the analysis -----------------------------------------------------------------

// The one box request of the analysis; the frame writes the answer.
MsgBoxRequest AnalysisBox;   // schedule thread fills it, the user-interface thread answers

void AskBox(UINT idText, UINT uType)
{
    // Starting from a fresh request clears the last answer. Otherwise the next wait step would
    // take the old nResult for the new box and go on at once.
    AnalysisBox = MsgBoxRequest();
    AnalysisBox.hwndOwner = hwndFrame;
    AnalysisBox.idCaption = IDS_ATTENTION;
    AnalysisBox.idText = idText;
    AnalysisBox.uType = uType;
    fRequestMessageBox(&AnalysisBox);
}

bool Answered()
{
    return AnalysisBox.nResult != 0;
}

void PleaseWait(UINT idText)
{
    // The buffer is static so that the pointer stays valid after the call; the next call
    // overwrites the text. SendMessageW returns only when the window has handled the message, so
    // the schedule thread stands still until then.
    static wchar_t szText[kTextChars];
    LoadStringW(hResInstance, idText, szText, kTextChars);
    if (hwndFrame) SendMessageW(hwndFrame, WM_PLEASE_WAIT, 0, reinterpret_cast<LPARAM>(szText));
}

BYTE RowByte(DWORD dwRow)
{
    // Zero is what the caller gets if no value is written.
    BYTE b = 0;
    GetParValue(dwRow, PVK_BYTE, sizeof(b), &b);
    return b;
}

bool RowTextIs(DWORD dwRow, const wchar_t* psz)
{
    wchar_t sz[kKLineTextChars] = {};
    GetParValue(dwRow, PVK_TEXT, kKLineTextChars, sz);
    return wcscmp(sz, psz) == 0;
}

DWORD StoredRecords()
{
    const BYTE bCount = RowByte(MZROW_FAULT_COUNT);
    return bCount < kMiralzetFaultRecords ? bCount : kMiralzetFaultRecords;
}

DWORD FaultRow(DWORD i, DWORD dwPart)
{
    return MZROW_FAULT_FIRST + i * kMiralzetFaultRecordRows + dwPart;
}

// The unit matches and has stored a fan interruption: its counter is kept.
DWORD StepStart()
{
    // A unit that does not match ends the analysis at step 0, before a box has been shown.
    if (!RowTextIs(MZROW_DEVICE_ID, kAnalysisDeviceId)) return kAnalysisFinished;
    if (!RowTextIs(MZROW_DATASET_ID, kAnalysisDatasetIds[0]) && !RowTextIs(MZROW_DATASET_ID, kAnalysisDatasetIds[1]))
        return kAnalysisFinished;
    // The count may exceed the three stored slots; only they are looked at.
    for (DWORD i = 0; i < StoredRecords(); i++) {
        if (RowByte(FaultRow(i, MZFP_FAULT)) != kFanInterruption) continue;
        // The first matching record gives the base value that CounterGrown compares with after the
        // fan run.
        Run().bSavedCounter = RowByte(FaultRow(i, MZFP_COUNTER));
        return 1;
    }
    return kAnalysisFinished;
}

// Tells whether the fan run produced a new interruption. With 3 saved, a record showing 4 leads to
// step 11, the motor defect; a record still at 3, or no such record, leads to step 13.
bool CounterGrown()
{
    for (DWORD i = 0; i < StoredRecords(); i++)
        if (RowByte(FaultRow(i, MZFP_FAULT)) == kFanInterruption &&
            RowByte(FaultRow(i, MZFP_COUNTER)) > Run().bSavedCounter)
            return true;
    return false;
}

// Either value counts as off, whatever the unit's generation.
bool HeaterOff()
{
    return Run().bPrevState == kHeaterOffOld || Run().bPrevState == kHeaterOffNew;
}

// Starts a block job of job A (the analysis's read or write).
void RunJobA(DWORD dwBit)
{
    // The failure flag and the event are cleared before the request goes out; otherwise JobFailed
    // could report the result of an earlier job.
    M().fJobFailed = FALSE;
    ResetEvent(M().hevJobDone);
    M().pJob = MiralzetJob(MZJOB_A);
    KLineSetRequest(&M(), dwBit);
}

// A job of the analysis that ended without what the step waits for: the
// analysis ends (before, it waited for ever and the command slots stayed
// blocked). The job's own failure text stands in the protocol already.
bool JobFailed()
{
    // The zero timeout only polls. A job still running is not a failed one, and the step tries
    // again in the next cycle.
    if (WaitForSingleObject(M().hevJobDone, 0) != WAIT_OBJECT_0) return false;
    return M().fJobFailed != FALSE;
}

void EndAfterFailedJob(const char* pszWhat)
{
    TRACE_FORMAT(kSource, "BurnerMotorAnalysisStep() %s failed: the analysis ends", pszWhat);
    ClosePleaseWaitDialog();
    // Set here directly, since the calling step still returns its own number;
    // BurnerMotorAnalysisStep sees the change and drops that return value.
    Run().dwAnalysisStep = kAnalysisFinished;
}

// Steps 21 and 22: the question about wiring and battery, and the mark.
DWORD StepAnswerFailureFound()
{
    EepromCell* c = MiralzetJob(MZJOB_A)->pCells;
    // Needs both the user's answer and a valid mark cell, and stays at 22 until it has them.
    if (!Answered() || !(c[kPhantomMarkCell].bFlags & CELL_VALID)) return 22;
    if (AnalysisBox.nResult == IDYES) {
        c[kPhantomMarkCell].bValue = 0;
    } else if (c[kPhantomMarkCell].bValue == 0) {
        // The mark in cell 217 carries the result over to a later analysis. The first No turns 0
        // into 1; a No that finds it already set leads to step 23, the heater defect, and writes
        // nothing. Yes sets it back to 0.
        c[kPhantomMarkCell].bValue = 1;
    } else {
        return 23;
    }
    // Only marks the cell; the write itself is requested in step 27, after the history has been
    // read.
    c[kPhantomMarkCell].bFlags |= CELL_WRITE;
    return 25;
}

DWORD StepHistory(DWORD dwStep)
{
    EepromCell* c = MiralzetJob(MZJOB_A)->pCells;
    switch (dwStep) {
    case 25:
        PleaseWait(IDS_PROGRAMMING_RUNNING);
        for (WORD w = kHistoryFirst; w <= kHistoryLastCell; w++) c[w].bFlags |= CELL_READ;
        RunJobA(MZQ_BLOCK_READ);
        return 26;
    case 26:
        // The last cell stands for the whole run. Valid alone is not enough: the cell may be valid
        // from an earlier read, and only the cleared read mark shows that the new value is in.
        if (c[kHistoryLastCell].bFlags & CELL_VALID && !(c[kHistoryLastCell].bFlags & CELL_READ)) return 27;
        if (JobFailed()) EndAfterFailedJob("the fault-history read");
        return 26;
    case 27:
        MiralzetShiftFaultHistory(c);
        RunJobA(MZQ_BLOCK_WRITE);
        return 28;
    default:
        // Waits until no record end is marked for writing. A shift marks everything from the
        // removed record to the end, so cell 238 is among them whenever records were moved.
        for (WORD w : kHistoryRecordEnds)
            if (c[w].bFlags & CELL_WRITE) {
                if (JobFailed()) EndAfterFailedJob("the fault-history write");
                return 28;
            }
        ClosePleaseWaitDialog();
        // Has the fault memory read anew, since the history in the unit may have changed.
        KLineSetRequest(&M(), MZQ_FAULT_MEMORY);
        return 19;
    }
}

DWORD StepFanRun(DWORD dwStep)
{
    switch (dwStep) {
    case 6:
        // The mask is set before the request so that the component test finds the fan selected;
        // step 8 clears it and requests the test again to switch the fan off.
        Run().bCtMask = kMaskFan;
        KLineSetRequest(&M(), MZQ_COMPONENT_TEST);
        TimeoutStart(&Run().tmrAnalysis, kFanRunMs);
        PleaseWait(IDS_ANALYSIS_TEST_RUNNING);
        return 7;
    case 7: return TimeoutExpired(&Run().tmrAnalysis) ? 8 : 7;
    case 8:
        Run().bCtMask = 0;
        KLineSetRequest(&M(), MZQ_COMPONENT_TEST | MZQ_FAULT_MEMORY);
        // Gives the fault read requested above a second to refresh the rows before step 10
        // compares the counters.
        TimeoutStart(&Run().tmrAnalysis, kFaultReadPauseMs);
        return 9;
    case 9: return TimeoutExpired(&Run().tmrAnalysis) ? 10 : 9;
    default:
        ClosePleaseWaitDialog();
        return CounterGrown() ? 11 : 13;
    }
}

// A box step: the box, then the next step.
struct BoxStep {
    DWORD dwStep;
    UINT idText;
    UINT uType;
};
// A box step goes on to its own number plus one, so that number must be a wait step: an entry in
// aWaitSteps, or 22, which has its own function.
const BoxStep aBoxSteps[] = {
    {1, IDS_ANALYSIS_START, MB_ICONWARNING},         {4, IDS_ANALYSIS_SWITCH_OFF, MB_ICONWARNING},
    {11, IDS_ANALYSIS_MOTOR_DEFECT, MB_ICONWARNING}, {13, IDS_ANALYSIS_NOT_DETECTED, MB_ICONWARNING},
    {15, IDS_ANALYSIS_CHECK_BATTERY, MB_ICONWARNING}, {17, IDS_ANALYSIS_CHECK_GROUND, MB_ICONWARNING},
    {19, IDS_ANALYSIS_FINISHED, MB_ICONWARNING},    {21, IDS_ANALYSIS_ASK_FAILURE_FOUND, MB_ICONWARNING | MB_YESNO},
    {23, IDS_ANALYSIS_HEATER_DEFECT, MB_ICONWARNING},
};
// A wait step: the step after the answer.
struct WaitStep {
    DWORD dwStep;
    DWORD dwNext;
};
// 5 leads back to 3, so the request to switch off returns until the heater is off. 18 leads to the
// question in 21, and 12, 20 and 24 end the analysis.
const WaitStep aWaitSteps[] = {{2, 3}, {5, 3}, {12, kAnalysisFinished}, {14, 15}, {16, 17},
                               {18, 21}, {20, kAnalysisFinished}, {24, kAnalysisFinished}};

// Performs one step and returns the number of the next, or the same number to wait. The two tables
// are searched first, then the steps with code of their own; a number found nowhere ends the
// analysis.
DWORD Step(DWORD dwStep)
{
    for (const BoxStep& b : aBoxSteps) {
        if (b.dwStep != dwStep) continue;
        AskBox(b.idText, b.uType);
        if (dwStep == 23) SetParAvailChanged(MZROW_NOTE_PHANTOM, 1);
        return dwStep + 1;
    }
    for (const WaitStep& w : aWaitSteps) {
        if (w.dwStep != dwStep) continue;
        if (!Answered()) return dwStep;
        if (dwStep == 18) SetParAvailChanged(MZROW_NOTE_CHECKED, 1);
        return w.dwNext;
    }
    switch (dwStep) {
    case 0: return StepStart();
    case 3: return HeaterOff() ? 6 : 4;
    case 22: return StepAnswerFailureFound();
    default: break;
    }
    if (dwStep >= 6 && dwStep <= 10) return StepFanRun(dwStep);
    if (dwStep >= 25 && dwStep <= 28) return StepHistory(dwStep);
    return kAnalysisFinished;
}

}  // namespace

// Both ends count as new: 7 and 79 are, 6 and 80 are not.
BOOL MiralzetIsNewGeneration(BYTE bId14)
{
    const BYTE kNewFirst = 7, kNewLast = 79;
    return bId14 >= kNewFirst && bId14 <= kNewLast;
}

// The defaults 100 and 150 are written first, so each early return leaves a usable pair. Both
// output pointers must be valid; the cells may be null.
void MiralzetCO2Limits(const EepromCell* c, BOOL fNew, BYTE* pbMin, BYTE* pbMax)
{
    *pbMin = kCo2DefaultMin;
    *pbMax = kCo2DefaultMax;
    const WORD wGuard = fNew ? kNewCo2Guard : kOldCo2Guard;
    if (!c || !Complete(c, wGuard)) return;
    // Only the low nibble matters: 0x3B and 0x0D both keep the defaults.
    const BYTE bNibble = c[wGuard].bValue & kGuardNibbleMask;
    if (bNibble == kGuardOffB || bNibble == kGuardOffD) return;
    BYTE bMin = c[fNew ? kNewCo2Min : kOldCo2Min].bValue;
    BYTE bMax = c[fNew ? kNewCo2Max : kOldCo2Max].bValue;
    // Limits stored the wrong way round are swapped: 160 and 110 become 110 and 160.
    if (bMin > bMax) {
        const BYTE b = bMin;
        bMin = bMax;
        bMax = b;
    }
    const BYTE kNone = 0, kAll = 0xFF;
    if (bMin == bMax || bMin == kNone || bMax == kNone || bMin == kAll || bMax == kAll) return;
    // The range must include 128: 110 to 160 is accepted, 130 to 160 is not, and 128 itself may be
    // either limit.
    if (bMax < kCo2Middle || bMin > kCo2Middle) return;
    *pbMin = bMin;
    *pbMax = bMax;
}

// Removes the first record whose code is 13, moves the later ones up and fills the last with
// zeros. Codes 5, 13, 7 become 5, 7, 0 and the result is 2, the record's place counted from one; 0
// means that nothing was changed or marked.
DWORD MiralzetShiftFaultHistory(EepromCell* c)
{
    for (DWORD r = 0; r < kHistoryRecords; r++) {
        if (c[kHistoryFirst + r * kHistoryRecordCells].bValue != kHistoryRemovedCode) continue;
        for (DWORD k = r; k < kHistoryRecords; k++) {
            for (WORD w = 0; w < kHistoryRecordCells; w++) {
                EepromCell& to = c[kHistoryFirst + k * kHistoryRecordCells + w];
                // Going upwards, each record is copied before it is overwritten itself.
                to.bValue = k + 1 < kHistoryRecords ? c[kHistoryFirst + (k + 1) * kHistoryRecordCells + w].bValue : 0;
                to.bFlags |= CELL_WRITE;
            }
        }
        return r + 1;
    }
    return 0;
}

void DecodeWorkData(const EepromJob* pJob)
{
    if (!pJob || !pJob->pCells) return;
    const EepromCell* c = pJob->pCells;
    const BYTE bKinds = Run().bKinds;
    if (bKinds & MZJ_B) DecodeNewDeviceId(c);
    if (bKinds & MZJ_C) DecodeNewHours(c);
    if (!(bKinds & MZJ_A)) return;
    // The generation must be known before job A is decoded, because the same cell numbers mean
    // different things in the two.
    if (Run().fNewGeneration) DecodeNewA(c);
    else DecodeOldA(c);
}

void BurnerMotorAnalysisStep()
{
    const DWORD dwStep = Run().dwAnalysisStep;
    if (dwStep >= kAnalysisFinished) return;
    const DWORD dwNext = Step(dwStep);
    if (Run().dwAnalysisStep != dwStep) return;   // ended by a failed job
    // Traced only on a change, so a waiting step does not add a line in each cycle.
    if (dwNext != dwStep) TRACE_FORMAT(kSource, "BurnerMotorAnalysisStep() %u -> %u", static_cast<unsigned>(dwStep), static_cast<unsigned>(dwNext));
    Run().dwAnalysisStep = dwNext;
}

BOOL MiralzetAnalysisDone()
{
    return Run().dwAnalysisStep >= kAnalysisFinished;
}

void MiralzetEndAnalysis()
{
    Run().dwAnalysisStep = kAnalysisFinished;
}
