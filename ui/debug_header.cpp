// The debug header file: the names of the control unit's states and jumps
// from the "$$STATE$$" and "$$FUNC$$" sections of a C header of its
// software.
#include <cstdio>
#include <cstring>

#include "ui/debug_dialog.h"

namespace {

const int kHeaderLineChars = 255;        // a line is read in pieces of this many
const int kDebugNameMax = kDebugNameChars - 1;
const char kszStateMarker[] = "$$STATE$$";
const char kszJumpMarker[] = "$$FUNC$$";
const char kszDefine[] = "#define";
const char kszComment[] = "//";

// Written by the user-interface thread only (the dialog and its "...").
char aszStateNames[kDebugNames][kDebugNameChars];
char aszJumpNames[kDebugNames][kDebugNameChars];
int nStateNames = 0;
int nJumpNames = 0;

BOOL IsBlank(char ch) { return ch == ' ' || ch == '\t'; }
BOOL IsDigit(char ch) { return ch >= '0' && ch <= '9'; }
const char* SkipBlanks(const char* p)
{
    while (IsBlank(*p)) ++p;
    return p;
}

void ResetNames()
{
    for (int i = 0; i < kDebugNames; ++i) {
        snprintf(aszStateNames[i], kDebugNameChars, "<%d>", i);
        snprintf(aszJumpNames[i], kDebugNameChars, "<%d>", i);
    }
    nStateNames = 0;
    nJumpNames = 0;
}

// One line of the file without its end. A line longer than the buffer is
// cut and the rest of it skipped: taken as a line of its own it could end
// a section early. FALSE at the end of the file.
BOOL ReadHeaderLine(FILE* pFile, char* pszLine, int cchLine)
{
    if (!fgets(pszLine, cchLine, pFile)) return FALSE;
    const size_t cch = strlen(pszLine);
    if (cch > 0 && pszLine[cch - 1] != '\n' && !feof(pFile)) {
        int ch;
        while ((ch = fgetc(pFile)) != EOF && ch != '\n') {
        }
    }
    return TRUE;
}

void TrimLineEnd(char* psz)
{
    size_t cch = strlen(psz);
    while (cch > 0 && (psz[cch - 1] == '\r' || psz[cch - 1] == '\n' || IsBlank(psz[cch - 1]))) psz[--cch] = '\0';
}

// One define: its name and number. The number must be digits without a
// sign: a negative one counts as missing, never as an index.
struct Define {
    BOOL fDefine;          // the line begins with #define
    char szName[kHeaderLineChars + 1];
    BOOL fNumber;          // a number below kDebugNames
    int iNumber;
    const char* pszRest;   // after the number
};

Define ParseDefine(const char* p)
{
    Define d = {};
    p = SkipBlanks(p);
    if (strncmp(p, kszDefine, sizeof kszDefine - 1) != 0) return d;
    d.fDefine = TRUE;
    p = SkipBlanks(p + sizeof kszDefine - 1);
    int cch = 0;
    while (*p && !IsBlank(*p) && *p != '\r' && *p != '\n' && cch < kHeaderLineChars) d.szName[cch++] = *p++;
    d.szName[cch] = '\0';
    p = SkipBlanks(p);
    long lNumber = 0;
    int cDigits = 0;
    while (IsDigit(*p) && lNumber < kDebugNames) {
        lNumber = lNumber * 10 + (*p++ - '0');
        ++cDigits;
    }
    while (IsDigit(*p)) ++p;
    d.fNumber = cDigits > 0 && lNumber < kDebugNames;
    d.iNumber = static_cast<int>(lNumber);
    d.pszRest = p;
    return d;
}

void SetName(char* pszName, const char* pszFrom)
{
    strncpy(pszName, pszFrom, kDebugNameMax);
    pszName[kDebugNameMax] = '\0';
}

// FALSE when the line ends the state section.
BOOL ParseStateLine(const char* pszLine)
{
    const Define d = ParseDefine(pszLine);
    if (!d.fDefine || !d.fNumber) return FALSE;
    SetName(aszStateNames[d.iNumber], d.szName);
    if (nStateNames < d.iNumber + 1) nStateNames = d.iNumber + 1;
    return nStateNames < kDebugNames;
}

// FALSE when the line ends the jump section; a define without a usable
// number is skipped. A comment after the number names the jump.
BOOL ParseJumpLine(const char* pszLine)
{
    const Define d = ParseDefine(pszLine);
    if (!d.fDefine) return FALSE;
    if (!d.fNumber) return TRUE;
    const char* pszComment = SkipBlanks(d.pszRest);
    if (strncmp(pszComment, kszComment, sizeof kszComment - 1) == 0)
        SetName(aszJumpNames[d.iNumber], SkipBlanks(pszComment + sizeof kszComment - 1));
    else
        SetName(aszJumpNames[d.iNumber], d.szName);
    if (nJumpNames < d.iNumber + 1) nJumpNames = d.iNumber + 1;
    return nJumpNames < kDebugNames;
}

}  // namespace

void LoadDebugHeader(const char* pszPath)
{
    ResetNames();
    FILE* pFile = pszPath ? fopen(pszPath, "r") : nullptr;
    if (!pFile) return;
    enum SectionState { NOT_SEEN, OPEN, ENDED };
    SectionState states = NOT_SEEN, jumps = NOT_SEEN;
    char szLine[kHeaderLineChars + 1];
    while ((states != ENDED || jumps != ENDED) && ReadHeaderLine(pFile, szLine, sizeof szLine)) {
        TrimLineEnd(szLine);
        if (!szLine[0]) continue;
        if (states == OPEN) {
            if (!ParseStateLine(szLine)) states = ENDED;
        } else if (jumps == OPEN) {
            if (!ParseJumpLine(szLine)) jumps = ENDED;
        } else if (states == NOT_SEEN && strstr(szLine, kszStateMarker)) {
            states = OPEN;
        } else if (jumps == NOT_SEEN && strstr(szLine, kszJumpMarker)) {
            jumps = OPEN;
        }
    }
    fclose(pFile);
}

const char* DebugStateName(int iState)
{
    return iState >= 0 && iState < kDebugNames ? aszStateNames[iState] : "";
}
const char* DebugJumpName(int iJump) { return iJump >= 0 && iJump < kDebugNames ? aszJumpNames[iJump] : ""; }
int DebugStateNameCount() { return nStateNames; }
int DebugJumpNameCount() { return nJumpNames; }
