// The trace lines written while a ScopedTraceCapture lives, for the cases
// whose subject is what the log holds. Header only.
#pragma once
#include <windows.h>

#include <cstdio>
#include <string>

#include "core/trace.h"

class ScopedTraceCapture {
public:
    ScopedTraceCapture()
    {
        wchar_t szDir[MAX_PATH];
        if (GetTempPathW(MAX_PATH, szDir) && GetTempFileNameW(szDir, L"trc", 0, szPath_))
            pStream_ = _wfopen(szPath_, L"wb");
        if (pStream_) TraceSetStream(pStream_);
    }
    ~ScopedTraceCapture()
    {
        End();
        DeleteFileW(szPath_);
    }
    ScopedTraceCapture(const ScopedTraceCapture&) = delete;
    ScopedTraceCapture& operator=(const ScopedTraceCapture&) = delete;

    bool Open() const { return pStream_ != nullptr; }

    // Ends the capture; what was written.
    std::string Text()
    {
        End();
        std::string text;
        FILE* pFile = _wfopen(szPath_, L"rb");
        if (!pFile) return text;
        char ab[4096];
        for (size_t cb; (cb = fread(ab, 1, sizeof(ab), pFile)) > 0;) text.append(ab, cb);
        fclose(pFile);
        return text;
    }

private:
    void End()
    {
        if (!pStream_) return;
        TraceSetStream(nullptr);
        fclose(pStream_);
        pStream_ = nullptr;
    }

    wchar_t szPath_[MAX_PATH] = L"";
    FILE* pStream_ = nullptr;
};
