// A row's value as the tests read it back from the parameter base: a
// byte, a double word, a double or a text. Header only.
#pragma once
#include <windows.h>

#include <string>

#include "core/parbase.h"

inline BYTE ParByte(DWORD dwRow)
{
    BYTE b = 0;
    GetParValue(dwRow, PVK_BYTE, sizeof(b), &b);
    return b;
}

inline DWORD ParDword(DWORD dwRow)
{
    DWORD dw = 0;
    GetParValue(dwRow, PVK_DWORD, sizeof(dw), &dw);
    return dw;
}

inline double ParDouble(DWORD dwRow)
{
    double d = 0;
    GetParValue(dwRow, PVK_DOUBLE, sizeof(d), &d);
    return d;
}

// At most 319 characters, as the longest text rows hold.
inline std::wstring ParText(DWORD dwRow)
{
    const DWORD kChars = 320;
    wchar_t sz[kChars] = {};
    GetParValue(dwRow, PVK_TEXT, kChars, sz);
    return sz;
}
