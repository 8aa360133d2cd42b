// The Miraldo module's pure functions: blocks, the request selector, the
// values of the measured triples, the fault-display map and the fault list.
#include <cstring>

#include "core/msg_walker.h"
#include "devices/special/miraldo.h"
#include "resources/string_ids.h"

namespace {

const DWORD kBlockOverheadBytes = 3;       // length, counter, end byte
const DWORD kLengthExtra = 2;              // L = payload + counter + end byte
const DWORD kAckLength = 3;
const DWORD kTripleBytes = 3;
const DWORD kFirstTriple = 3;
const WORD kNoFaultCode = 0xFFFF;
const BYTE kNoFaultStatus = 0x88;

// Triple types.
const BYTE kTypeMilli = 0x15;
const BYTE kTypeProduct256 = 0x17;
const BYTE kTypeDifference = 0x1A;
const BYTE kTypePercent = 0x21;
const BYTE kTypeText = 0x25;
const BYTE kTypeOffset50 = 0x34;
const BYTE kTypeScaled5120 = 0x42;
const BYTE kTypeMixed4080 = 0x4D;
const double kMilli = 0.001;
const LONG kProductDivisor = 256;
const double kPercent = 100.0;
const LONG kOffset = 50;
const double kScaled5120Factor = 70.0 * 5.0 / 5120.0;
const double kMixedA = 255.0;
const double kMixedB = 60.0;
const double kMixedDivisor = 4080.0;
const WORD kCodeOn = 135;                  // a state without text: 1
const WORD kCodeOff = 136;                 // and 0

struct StateTextRow {
    WORD wCode;
    UINT idText;
};
const StateTextRow aStateTexts[] = {
    {6, 10521},   {7, 10522},   {275, 10523}, {276, 10524}, {277, 10525}, {278, 10526}, {279, 10527}, {280, 10528},
    {281, 10529}, {282, 10530}, {283, 10531}, {286, 10532}, {287, 10533}, {288, 10534}, {289, 10535},
};

// Fault display codes: by code, and for some by the status byte.
const WORD kCodeDefective = 65535;
const BYTE kUnknownFault = 0xFF;
const BYTE kStatusShort = 29;
struct FaultRow {
    WORD wCode;
    BYTE bDisplay;
};
const FaultRow aFaultsAnyStatus[] = {
    {kCodeDefective, 1}, {532, 4},     {1044, 0x11}, {1406, 2},    {1407, 3},    {1408, 0x84}, {1444, 0x84},
    {1409, 0x83},        {1410, 6},    {1411, 0x14}, {1416, 0x13}, {1443, 0x34},
};
const WORD kCodeGlowPlug = 1412;
const WORD kCodePump = 1413;
const WORD kCodeFan = 1414;
const WORD kCodeCirculation = 1415;
const BYTE kStatusOpen28 = 28;
const BYTE kStatusOpen30 = 30;
const BYTE kStatusOpen36 = 36;

MiraldoValue Int(LONG l)
{
    return {MVK_INT, l, 0, 0};
}

MiraldoValue Double(double d)
{
    return {MVK_DOUBLE, 0, d, 0};
}

MiraldoValue StateValue(WORD wCode)
{
    if (wCode == kCodeOn) return Int(1);
    if (wCode == kCodeOff) return Int(0);
    for (const StateTextRow& row : aStateTexts)
        if (row.wCode == wCode) return {MVK_TEXT, 0, 0, row.idText};
    return {MVK_TEXT, 0, 0, IDS_VALUE_UNKNOWN_CODE};
}

MiraldoPick Pick(MiraldoPickKind kind)
{
    MiraldoPick pick = {};
    pick.kind = kind;
    pick.lProgress = -1;
    return pick;
}

// ---- the selector's world -----------------------------------------------------------

const char kTraceSource[] = "DeviceMiraldo";
const char kThreadName[] = "MiraldoScheduleThread";
const BYTE kNoVariant = 0;                 // every entry fits every unit
const DWORD kSlowPeriodMs = kMiraldoSlowPeriodMs;

// One walk step per pass, nothing between: the selector runs between two
// bytes of the thread's exchange.
const MsgWalkRules kSelectorRules = {
    MWIN_VARIANT,
    MSG_FAST | MSG_SLOW,   // any class, or a pending request, puts an entry into the initial pass
    MFR_RUN_ON,            // the groups follow each other until an entry that is not fast
    MSS_NEXT_AT_ONCE,      // the slow walk looks on through the table within the call
    MSR_ON_TO_FAST,
    FALSE,
    0,
    0,
    MEE_PASSED_OVER,       // six entries without a request end the request walk
    TRUE,                  // the thread traces its own blocks
};

// What a walk's exchange tells the selector: the entry it took.
struct SelectContext {
    const MiraldoSelector* pSel;
    BOOL fTaken;
    DWORD iEntry;
};

void ReadBlockEntry(const void* pvEntries, DWORD iEntry, MsgEntryView* pView)
{
    const MiraldoBlockEntry& e = static_cast<const MiraldoBlockEntry*>(pvEntries)[iEntry];
    *pView = MsgEntryView();
    pView->pbMsg = e.abMsg;
    pView->cbMsg = e.cbMsg;
    pView->dwSchedule = e.dwSchedule;
    pView->adwReqBits[0] = e.dwReqBit;
}

// The position of the walk the selector is in: the entry it is about to run.
DWORD WalkPosition(const MiraldoSelector* s)
{
    switch (s->dwState) {
    case MSEL_INIT: return s->walk.i;
    case MSEL_SLOW: return s->walk.iSlow;
    case MSEL_FAST: return s->walk.iFast;
    default: return s->walk.iEvent;
    }
}

// The walks' exchange takes the entry: the thread builds its block, sends it
// byte by byte and decodes the answer by its title, so the entry has no
// handler and is done once taken.
BOOL TakeEntry(void* pvContext, const BYTE*, DWORD, const BYTE** ppbAnswer, DWORD* pcbAnswer)
{
    SelectContext* pCtx = static_cast<SelectContext*>(pvContext);
    pCtx->fTaken = TRUE;
    pCtx->iEntry = WalkPosition(pCtx->pSel);
    *ppbAnswer = nullptr;
    *pcbAnswer = 0;
    return TRUE;
}

MsgWalkWorld SelectorWorld(MiraldoSelector* s, volatile DWORD* pdwReq, SelectContext* pCtx)
{
    MsgWalkWorld world = {};
    world.pRules = &kSelectorRules;
    for (MsgTable& table : world.aTables) table = {aMiraldoBlocks, kMiraldoEntryCount, ReadBlockEntry};
    world.apdwRequestWords[0] = pdwReq;
    world.pdwState = &s->dwState;
    world.pbVersion = &kNoVariant;
    world.pdwSlowPeriodMs = &kSlowPeriodMs;
    // Taking an entry cannot fail: no link-error state is ever entered.
    world.states = {MSEL_FREE, MSEL_SLOW, MSEL_FAST, MSEL_REQUESTS, MSEL_FREE};
    world.pfnExchange = TakeEntry;
    world.pvContext = pCtx;
    world.pszTraceSource = kTraceSource;
    world.pszThreadName = kThreadName;
    return world;
}

// One pass in state dwState. TRUE when the selector answers: with an entry
// taken, or with none after a request walk that found nothing.
bool SelectPass(const MsgWalkWorld* pWorld, MiraldoSelector* s, BOOL fFreePending, BOOL fSlowDue, MiraldoPick* pPick)
{
    switch (s->dwState) {
    case MSEL_RESET:
        *s = MiraldoSelector();
        s->dwState = MSEL_INIT;
        pPick->fInitStarted = TRUE;
        pPick->lProgress = 0;
        return false;
    case MSEL_INIT:
        if (!MsgWalkInit(pWorld, &s->walk)) return false;
        pPick->fInitDone = TRUE;
        pPick->lProgress = static_cast<LONG>(kMiraldoEntryCount);
        s->dwState = MSEL_FREE;
        return false;
    case MSEL_FREE:
        if (fFreePending) {
            pPick->kind = MPK_FREE;
            return true;
        }
        s->dwState = MSEL_SLOW;
        return false;
    case MSEL_SLOW:
        // The slow period is the module's (fSlowDue): the walk's timer says
        // the same for this pass.
        TimeoutStart(&s->walk.tmrSlow, fSlowDue ? 0 : kMiraldoSlowPeriodMs);
        MsgWalkSlow(pWorld, &s->walk);
        return false;
    case MSEL_FAST:
        MsgWalkFast(pWorld, &s->walk);
        return false;
    default:
        MsgWalkEvent(pWorld, &s->walk);
        return s->dwState == MSEL_FREE;   // none: the tester acknowledges
    }
}

}  // namespace

DWORD MiraldoBuildBlock(BYTE bCounter, const BYTE* pbPayload, DWORD cbPayload, BYTE* pbOut)
{
    if (cbPayload == 0 || cbPayload > kMiraldoMaxPayload) return 0;
    pbOut[0] = static_cast<BYTE>(cbPayload + kLengthExtra);
    pbOut[1] = bCounter;
    memcpy(pbOut + kMiraldoTitleOffset, pbPayload, cbPayload);
    pbOut[kMiraldoTitleOffset + cbPayload] = kMiraldoEndByte;
    return cbPayload + kBlockOverheadBytes;
}

DWORD MiraldoAckBlock(BYTE bCounter, BYTE* pbOut)
{
    pbOut[0] = static_cast<BYTE>(kAckLength);
    pbOut[1] = bCounter;
    pbOut[2] = kMiraldoTitleAck;
    pbOut[3] = kMiraldoEndByte;
    return kAckLength + 1;
}

MiraldoPick MiraldoSelect(MiraldoSelector* pSel, volatile DWORD* pdwReq, BOOL fFreePending, BOOL fSlowDue)
{
    MiraldoPick pick = Pick(MPK_NONE);
    SelectContext ctx = {pSel, FALSE, 0};
    const MsgWalkWorld world = SelectorWorld(pSel, pdwReq, &ctx);
    // Each pass either answers or moves a walk on; a round passes every
    // state at most once, and each walk ends within a table's worth of
    // entries, before the request walk answers.
    for (;;) {
        const DWORD dwState = pSel->dwState;
        const bool fAnswered = SelectPass(&world, pSel, fFreePending, fSlowDue, &pick);
        if (ctx.fTaken) {
            pick.kind = MPK_ENTRY;
            pick.iEntry = ctx.iEntry;
            if (dwState == MSEL_INIT) pick.lProgress = static_cast<LONG>(ctx.iEntry);
            pick.fSlowRestart = dwState == MSEL_SLOW;
            return pick;
        }
        if (fAnswered) return pick;
    }
}

MiraldoValue MiraldoTripleValue(BYTE bType, BYTE a, BYTE b)
{
    switch (bType) {
    case kTypeMilli: return Double(a * b * kMilli);
    case kTypeProduct256: return Int((static_cast<LONG>(a) * b) / kProductDivisor);
    case kTypeDifference: return Int(static_cast<LONG>(b) - a);
    case kTypePercent:
        // a = 0 would divide by zero: nothing is stored.
        if (a == 0) return {MVK_NONE, 0, 0, 0};
        return Double(kPercent * b / a);
    case kTypeText: return StateValue(static_cast<WORD>(a << 8 | b));
    case kTypeOffset50: return Int((static_cast<LONG>(b) - kOffset) * a / kOffset);
    case kTypeScaled5120: return Double(b * kScaled5120Factor);
    case kTypeMixed4080: return Double((a * kMixedA + b * kMixedB) / kMixedDivisor);
    default: return Int(0);
    }
}

BYTE MiraldoFaultDisplay(WORD wCode, BYTE bStatus)
{
    for (const FaultRow& row : aFaultsAnyStatus)
        if (row.wCode == wCode) return row.bDisplay;
    switch (wCode) {
    case kCodeGlowPlug:
        if (bStatus == kStatusShort) return 0x0A;
        if (bStatus == kStatusOpen28 || bStatus == kStatusOpen30 || bStatus == kStatusOpen36) return 0x8A;
        return 0x33;
    case kCodePump: return bStatus == kStatusOpen30 ? 0x88 : 8;
    case kCodeFan: return bStatus == kStatusShort ? 9 : 0x89;
    case kCodeCirculation: return bStatus == kStatusShort ? 0x0B : 0x8B;
    default: return kUnknownFault;
    }
}

MiraldoFaultList MiraldoDecodeFaults(const BYTE* pbBlock, DWORD cbBlock)
{
    MiraldoFaultList list = {};
    if (cbBlock < kFirstTriple) return list;
    const DWORD dwLength = pbBlock[0];
    if (dwLength < kFirstTriple || dwLength + 1 > cbBlock) return list;
    list.cRecords = (dwLength - kFirstTriple) / kTripleBytes;
    for (DWORD i = 0; i < list.cRecords && i < kMiraldoFaultSlots; i++) {
        const BYTE* p = pbBlock + kFirstTriple + i * kTripleBytes;
        list.awCode[i] = static_cast<WORD>(p[0] << 8 | p[1]);
        list.abStatus[i] = p[2];
    }
    if (list.cRecords == 1 && list.awCode[0] == kNoFaultCode && list.abStatus[0] == kNoFaultStatus) list.cRecords = 0;
    return list;
}
