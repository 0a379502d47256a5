// COM start-up: only the per-thread count and threading model that callers
// can observe; no COM objects exist here. The task allocator is the C heap.
#include <cstdlib>

#include "win32/system.h"

namespace {

thread_local int t_comInits = 0;
thread_local DWORD t_comModel = 0;

}  // namespace

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit) {
    if (reserved) return E_INVALIDARG;
    DWORD model = coInit & COINIT_APARTMENTTHREADED;
    if (t_comInits > 0) {
        if (model != t_comModel) return RPC_E_CHANGED_MODE;
        ++t_comInits;
        return S_FALSE;
    }
    t_comModel = model;
    t_comInits = 1;
    return S_OK;
}

void CoUninitialize() {
    if (t_comInits > 0) --t_comInits;
}

LPVOID CoTaskMemAlloc(SIZE_T size) { return std::malloc(size ? size : 1); }

void CoTaskMemFree(LPVOID memory) { std::free(memory); }
