// The texts of fault codes and fault states, shared by the fault list and
// the diagnosis summary.
#include <cwchar>

#include "core/app.h"
#include "ui/list_views.h"
#include "resources/string_ids.h"

namespace {

const DWORD kLastFaultCode = 255;
const DWORD kLastFaultState = 4;
const wchar_t kUnknownText[] = L"?";

// The texts must have consecutive string ids from idFirst on: state 2 loads idFirst + 2, while
// state 5 exceeds the last state and gives "?".
void LoadNumbered(UINT idFirst, DWORD dwNumber, DWORD dwLast, wchar_t* pszBuffer, int cchBuffer)
{
    if (!pszBuffer || cchBuffer <= 0) return;
    // The limit is tested before the addition, or a large number would load an unrelated string
    // that follows the group.
    if (dwNumber > dwLast) {
        lstrcpynW(pszBuffer, kUnknownText, cchBuffer);
        return;
    }
    // A missing string leaves an empty text, distinct from the "?" of a number out of range.
    if (!LoadStringW(hResInstance, idFirst + dwNumber, pszBuffer, cchBuffer)) pszBuffer[0] = 0;
}

}  // namespace

void GetFaultShortText(DWORD dwCode, wchar_t* pszBuffer, int cchBuffer)
{
    LoadNumbered(IDS_FAULT_SHORT_FIRST, dwCode, kLastFaultCode, pszBuffer, cchBuffer);
}

void GetFaultLongText(DWORD dwCode, wchar_t* pszBuffer, int cchBuffer)
{
    LoadNumbered(IDS_FAULT_LONG_FIRST, dwCode, kLastFaultCode, pszBuffer, cchBuffer);
}

void GetFaultStateText(DWORD dwState, wchar_t* pszBuffer, int cchBuffer)
{
    LoadNumbered(IDS_FAULT_STATE_FIRST, dwState, kLastFaultState, pszBuffer, cchBuffer);
}
