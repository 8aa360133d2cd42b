// NUSBInst: installs the USB K-Line adapter's kernel driver. No window of
// its own; it reports through message boxes and its exit code.
#include <windows.h>

#include "nusbinst/installer.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR pszCmdLine, int) {
    return nusbinst::RunInstaller(pszCmdLine, nusbinst::SystemHost(hInstance));
}
