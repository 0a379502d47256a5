// Closing handles and the pseudo handles of the current process and thread.
#pragma once

#include "win32/types.h"

BOOL CloseHandle(HANDLE handle);
HANDLE GetCurrentProcess();
HANDLE GetCurrentThread();
