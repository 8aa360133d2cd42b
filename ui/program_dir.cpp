#include "ui/ui.h"

#include "core/app.h"

#include <cwchar>

void GetProgramDirectory()
{
    const wchar_t* pSlash = wcsrchr(szModulePath, L'\\');
    size_t cch = pSlash ? static_cast<size_t>(pSlash - szModulePath) : 0;
    if (cch >= static_cast<size_t>(kProgramDirChars)) cch = kProgramDirChars - 1;
    wmemcpy(szProgramDir, szModulePath, cch);
    szProgramDir[cch] = 0;
}
