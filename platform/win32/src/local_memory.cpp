/*
 * Backs LocalAlloc/LocalFree with the C heap; a zero-byte request still allocates one byte, so
 * success always returns non-null.
 */
#include <cstdlib>
#include <cstring>

#include "win32/errors.h"
#include "win32/handles.h"

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
    void* memory = (flags & LMEM_ZEROINIT) ? std::calloc(1, bytes ? bytes : 1)
                                           : std::malloc(bytes ? bytes : 1);
    if (!memory) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return memory;
}

HLOCAL LocalFree(HLOCAL memory) {
    std::free(memory);
    return nullptr;
}
