// The process-wide record and its reset.
#include "core/app.h"

ProgramState Program;

CRITICAL_SECTION csLineTiming;
CRITICAL_SECTION csInitProgress;

// Declared after Program, so the record exists when these references bind to its fields.
HINSTANCE& hResInstance = Program.hResInstance;
HWND& hwndFrame = Program.hwndFrame;
volatile BOOL& fUsbAdapter = Program.fUsbAdapter;
volatile DWORD& iUsbAdapter = Program.iUsbAdapter;
volatile DWORD& dwAdapterHwRevision = Program.dwAdapterHwRevision;
volatile DWORD& dwCycleTime = Program.dwCycleTime;
volatile DWORD& iCurDevice = Program.iCurDevice;

// Assigns over the record in place, so the references above stay valid; old handles are
// overwritten, not closed.
void ResetProgramState() { Program = ProgramState(); }
