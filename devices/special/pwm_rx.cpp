// The PWM units' COM receive assembler and the tries counter of their
// exchange: pure logic, fed by the receive thread and the schedule thread.
#include <cstring>

#include "devices/special/pwm_unit.h"
#include "resources/string_ids.h"

namespace {
// How long a state waits for its first byte: the state's whole-read bound
// at 30 ms per byte plus one (one byte 60 ms, three bytes 120 ms, the four
// behind 0x7F 150 ms). The answer's rest is one read that, once a byte has
// come, ends at a gap of two read time-outs.
const DWORD kPwmSecondByteWaitMs = 60;
const DWORD kPwmRestWaitMs = 120;
const DWORD kPwmRefusedRestWaitMs = 150;
const DWORD kPwmRefusalLoggedBytes = 4;
const DWORD kPwmRestBytes = 3;

// Tries-counter limits: plain time-outs count twice, so 3 means two sends.
const DWORD kPwmCountLimit = 3;
const DWORD kPwmProbeCountLimit = 2;
const DWORD kPwmReportFromCount = 2;

PwmRxResult Result(PwmRxOutcome outcome) { return PwmRxResult{outcome, 0, {}, 0}; }

PwmRxResult WithBytes(PwmRxOutcome outcome, const PwmRxAssembler* pAsm, DWORD cb)
{
    PwmRxResult r = Result(outcome);
    r.cbAnswer = cb;
    std::memcpy(r.abAnswer, pAsm->abRaw, cb);
    return r;
}

PwmRxResult OnFirstByte(PwmRxAssembler* pAsm, const PwmRxRules* pRules, BYTE b)
{
    pAsm->abRaw[0] = b;
    pAsm->cbRaw = 1;
    if (b == kPwmAnswerShort) {
        pAsm->cbRaw = 0;
        pAsm->iState = PRS_FIRST;
        return WithBytes(PRX_ANSWER, pAsm, 1);
    }
    if (b == kPwmAnswerReady || b == kPwmAnswerMeasuring) {
        pAsm->iState = PRS_SECOND;
    } else if (b == kPwmAnswerRefused && pRules->fTakesRefusals) {
        pAsm->iState = PRS_REFUSED;
    } else {
        pAsm->cbRaw = 0;
    }
    return Result(PRX_NOTHING);
}

PwmRxResult OnRefusalComplete(PwmRxAssembler* pAsm)
{
    const BYTE bWhy = pAsm->abRaw[1];
    pAsm->iState = PRS_FIRST;
    if (bWhy == kPwmMeasureOutOfRange || bWhy == kPwmMeasureTimedOut) {
        PwmRxResult r = WithBytes(PRX_REFUSAL, pAsm, kPwmRefusalLoggedBytes);
        r.idText = bWhy == kPwmMeasureOutOfRange ? IDS_PWM_OUT_OF_RANGE : IDS_PWM_MEASURE_TIMEOUT;
        pAsm->cbRaw = 0;
        return r;
    }
    pAsm->cbRaw = 0;
    return WithBytes(PRX_ANSWER, pAsm, kPwmAnswerBytes);
}
}  // namespace

void PwmRxReset(PwmRxAssembler* pAsm) { std::memset(pAsm, 0, sizeof *pAsm); }

void PwmRxExpectEcho(PwmRxAssembler* pAsm, const BYTE* pbRequest, DWORD cbRequest)
{
    if (cbRequest > kPwmRequestMaxBytes) cbRequest = kPwmRequestMaxBytes;
    std::memcpy(pAsm->abEcho, pbRequest, cbRequest);
    pAsm->cbEcho = cbRequest;
    pAsm->iEcho = 0;
}

PwmRxResult PwmRxFeed(PwmRxAssembler* pAsm, const PwmRxRules* pRules, BYTE b)
{
    if (pAsm->iEcho < pAsm->cbEcho) {
        if (b == pAsm->abEcho[pAsm->iEcho]) {
            pAsm->iEcho++;
            return Result(PRX_NOTHING);
        }
        pAsm->cbEcho = 0;
        pAsm->iEcho = 0;
    }
    switch (pAsm->iState) {
    case PRS_FIRST: return OnFirstByte(pAsm, pRules, b);
    case PRS_SECOND:
        pAsm->abRaw[1] = b;
        pAsm->cbRaw = 2;
        pAsm->iState = PRS_REST;
        return Result(PRX_NOTHING);
    case PRS_REST:
    case PRS_REFUSED:
        pAsm->abRaw[pAsm->cbRaw++] = b;
        if (pAsm->cbRaw < kPwmAnswerBytes) return Result(PRX_NOTHING);
        if (pAsm->iState == PRS_REFUSED) return OnRefusalComplete(pAsm);
        pAsm->cbRaw = 0;
        pAsm->iState = PRS_FIRST;
        return WithBytes(PRX_ANSWER, pAsm, kPwmAnswerBytes);
    default:
        // Idle or paused: the line belongs to someone else.
        return Result(PRX_NOTHING);
    }
}

PwmRxResult PwmRxGap(PwmRxAssembler* pAsm)
{
    switch (pAsm->iState) {
    case PRS_SECOND: {
        PwmRxResult r = WithBytes(PRX_BROKEN, pAsm, pAsm->cbRaw);
        pAsm->cbRaw = 0;
        pAsm->iState = PRS_FIRST;
        return r;
    }
    case PRS_REST:
    case PRS_REFUSED: {
        // The next byte is taken as the second byte of an answer.
        PwmRxResult r = WithBytes(PRX_BROKEN, pAsm, pAsm->cbRaw);
        pAsm->cbRaw = 0;
        pAsm->iState = PRS_SECOND;
        return r;
    }
    default: return Result(PRX_NOTHING);
    }
}

DWORD PwmRxStateWaitMs(const PwmRxAssembler* pAsm)
{
    switch (pAsm->iState) {
    case PRS_SECOND: return kPwmSecondByteWaitMs;
    case PRS_REST: return kPwmRestWaitMs;
    case PRS_REFUSED: return kPwmRefusedRestWaitMs;
    default: return 0;
    }
}

DWORD PwmRxStateBytes(const PwmRxAssembler* pAsm)
{
    switch (pAsm->iState) {
    case PRS_SECOND: return kPwmAnswerBytes - 1;
    case PRS_REST:
    case PRS_REFUSED: return pAsm->cbRaw < kPwmAnswerBytes ? kPwmAnswerBytes - pAsm->cbRaw : 0;
    default: return 0;
    }
}

PwmWaitVerdict PwmCountTimeout(DWORD* pcCount, BOOL fTxError, BOOL fProbe)
{
    bool fReport = false;
    if (!fTxError) {
        (*pcCount)++;
        fReport = *pcCount >= kPwmReportFromCount;
    }
    (*pcCount)++;
    // The count may pass the limit (a plain time-out adds two): at least
    // the limit gives up, or a silent unit would be asked for ever.
    const bool fGiveUp = *pcCount >= (fProbe ? kPwmProbeCountLimit : kPwmCountLimit);
    if (fGiveUp) return fReport ? PWV_GIVE_UP_REPORTED : PWV_GIVE_UP;
    return fReport ? PWV_RESEND_REPORTED : PWV_RESEND;
}
