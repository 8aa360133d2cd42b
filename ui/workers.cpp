// The file-size notices the frame shows for the protocol and measurement
// files.
#include "ui/workers.h"

#include "core/app.h"
#include "core/errors.h"
#include "resources/string_ids.h"

namespace {

// The message box blocks, so the name must stay valid until the user answers; a null name from
// either caller ends here.
void ShowFileSizeWarning(HWND hwndOwner, UINT idText, const wchar_t* pszFileName)
{
    if (!pszFileName) return;
    MessageBoxByIdWithArg(hwndOwner, IDS_ATTENTION, idText, pszFileName, MB_ICONEXCLAMATION | MB_OK);
}

}  // namespace

// The message parameter carries the address of the file name, not a copy of its text.
void ProtocolSizeWarning(HWND hwndOwner, LPARAM lParamFileName)
{
    ShowFileSizeWarning(hwndOwner, IDS_PROTOCOL_FILE_FULL, reinterpret_cast<const wchar_t*>(lParamFileName));
}

void MeasureProtocolSizeWarning(HWND hwndOwner, LPARAM lParamFileName)
{
    ShowFileSizeWarning(hwndOwner, IDS_MEASURE_FILE_FULL, reinterpret_cast<const wchar_t*>(lParamFileName));
}
