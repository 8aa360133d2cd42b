/*
 * Reads the program's port list from the environment and hands out its entries by place. The list
 * is parsed again on each request, so nothing is kept between calls. A place the list does not
 * hold fails the asking test and gives 0.
 */
#include "tests/support/test_ports.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

const int kFirstComPort = 1;
const int kLastComPort = 9;
const int kMissingComPort = 9;
const DWORD kListChars = 64;

// The list as the rig set it; a spoilt entry ends the list there.
std::vector<int> ProgramPorts()
{
    wchar_t sz[kListChars] = L"";
    const DWORD cch = GetEnvironmentVariableW(L"KDS_TEST_COM_PORTS", sz, kListChars);
    std::vector<int> ports;
    // The call gives 0 for a missing variable and the needed size when the buffer is too small, so
    // the list may hold at most 63 characters.
    if (cch == 0 || cch >= kListChars) return ports;
    const std::wstring text(sz, cch);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(L',', pos);
        if (end == std::wstring::npos) end = text.size();
        const int iPort = _wtoi(text.substr(pos, end - pos).c_str());
        // _wtoi gives 0 for text without a leading number, so "1,x,3" ends as {1}.
        if (iPort < kFirstComPort || iPort > kLastComPort || iPort == kMissingComPort) break;
        ports.push_back(iPort);
        pos = end + 1;
    }
    return ports;
}

}  // namespace

int TestComPort(int i)
{
    const std::vector<int> ports = ProgramPorts();
    if (i < 0 || static_cast<size_t>(i) >= ports.size()) {
        ADD_FAILURE() << "the test asks for port " << i << " of KDS_TEST_COM_PORTS, which holds " << ports.size()
                      << " (cmake/tests.cmake sets it per program)";
        return 0;
    }
    return ports[static_cast<size_t>(i)];
}

int TestMissingComPort() { return kMissingComPort; }

int TestLastComPort()
{
    const std::vector<int> ports = ProgramPorts();
    return ports.empty() ? 0 : ports.back();
}
