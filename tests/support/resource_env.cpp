// The one place that gives the test programs of the program's core their
// resource instance (program_state.h): the test program itself, which links
// the program's resources, as WinMain gives KDS.exe its own (or the
// language module's). A test that loads another module sets it for its own
// length and puts it back; no fixture needs to set it otherwise.
#include <gtest/gtest.h>
#include <windows.h>

#include "core/app.h"
#include "tests/support/program_state.h"

void UseTestProgramResources() { hResInstance = GetModuleHandleW(nullptr); }

void ResetTestProgramState()
{
    ResetProgramState();
    UseTestProgramResources();
}

namespace {

class ResourceInstance : public ::testing::Environment {
public:
    // Before the first test, after every static initializer of the program.
    void SetUp() override { UseTestProgramResources(); }
};

::testing::Environment* const pResourceInstance = ::testing::AddGlobalTestEnvironment(new ResourceInstance);

}  // namespace
