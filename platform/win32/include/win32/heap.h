// The process heap, included where it is used (windows.h does not bring
// it). Memory comes from the C library's allocator, which stands in for the
// heap the process starts with.
#pragma once

#include "win32/types.h"

// A pseudo handle naming the process heap; it is never closed.
HANDLE GetProcessHeap();

// Hands the free memory the heap still holds back to the system. Returns the
// free bytes the allocator keeps after that (0 with NO_ERROR when none), or 0
// with ERROR_INVALID_HANDLE for a handle that is not the process heap.
SIZE_T HeapCompact(HANDLE heap, DWORD flags);
