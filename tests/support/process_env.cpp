// What WinMain sets up for the whole process before any part runs, made once
// for the test programs too: the critical sections that start-up creates.
#include <windows.h>

#include "core/app.h"

namespace {
struct ProcessSections {
    ProcessSections()
    {
        InitializeCriticalSection(&csLineTiming);
        InitializeCriticalSection(&csInitProgress);
    }
};
// Built before main(), so before any test or test-created thread uses them.
const ProcessSections processSections;
}  // namespace
