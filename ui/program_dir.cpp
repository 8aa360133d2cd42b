/*
 * Cuts the module path before its last backslash to get the program directory, shortened to fit;
 * without a backslash it is empty.
 */
#include "ui/ui.h"

#include "core/app.h"

#include <cwchar>

void GetProgramDirectory()
{
    const wchar_t* pSlash = wcsrchr(Program.szModulePath, L'\\');
    size_t cch = pSlash ? static_cast<size_t>(pSlash - Program.szModulePath) : 0;
    if (cch >= static_cast<size_t>(kProgramDirChars)) cch = kProgramDirChars - 1;
    wmemcpy(Program.szProgramDir, Program.szModulePath, cch);
    Program.szProgramDir[cch] = 0;
}
