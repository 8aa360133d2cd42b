// The history-data file of a test: while the probe lives, the setting
// "HistFile" names a file of its own in the temporary folder, without size
// limit; Take() gives what was appended since the last Take (line ends as
// "\n") and starts the file anew. Header only, any test program.
#pragma once
#include <windows.h>

#include <string>

#include "core/settings.h"

class ScopedHistoryFile {
public:
    explicit ScopedHistoryFile(const wchar_t* pszName = L"kds_test_history.log")
        : savedProtView_(Settings.ProtView)
    {
        wchar_t szDir[MAX_PATH] = L"";
        GetTempPathW(MAX_PATH, szDir);
        path_ = std::wstring(szDir) + pszName;
        DeleteFileW(path_.c_str());
        lstrcpynW(Settings.ProtView.szHistFile, path_.c_str(), kSettingPathChars);
        Settings.ProtView.iMaxHistFileSize = 0;
        Settings.ProtView.iHistAutoBackup = 0;
    }
    ~ScopedHistoryFile()
    {
        DeleteFileW(path_.c_str());
        Settings.ProtView = savedProtView_;
    }
    ScopedHistoryFile(const ScopedHistoryFile&) = delete;
    ScopedHistoryFile& operator=(const ScopedHistoryFile&) = delete;

    const std::wstring& Path() const { return path_; }

    // The file's text (ANSI code page) with CR LF as "\n"; the file is
    // deleted after reading. Empty when there is none.
    std::wstring Take()
    {
        const std::wstring text = ReadAnsiText(path_);
        DeleteFileW(path_.c_str());
        return text;
    }

    // A text file of the ANSI code page, CR LF read as "\n".
    static std::wstring ReadAnsiText(const std::wstring& path)
    {
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return L"";
        std::string bytes;
        char buf[4096];
        DWORD cb = 0;
        while (ReadFile(h, buf, sizeof buf, &cb, nullptr) && cb > 0) bytes.append(buf, cb);
        CloseHandle(h);
        std::wstring wide(bytes.size(), L'\0');
        const int cch = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), &wide[0],
                                            static_cast<int>(wide.size()));
        wide.resize(cch > 0 ? static_cast<size_t>(cch) : 0);
        std::wstring text;
        for (size_t i = 0; i < wide.size(); i++)
            if (!(wide[i] == L'\r' && i + 1 < wide.size() && wide[i + 1] == L'\n')) text += wide[i];
        return text;
    }

private:
    ProtViewSection savedProtView_;
    std::wstring path_;
};
