// The Windows error code that stands for a POSIX errno value, for the layer's
// own use. Callers with a finer rule (a missing file against a missing
// folder) decide ENOENT themselves first.
#pragma once

#include "win32/types.h"

namespace win32::detail {

DWORD WindowsErrorFromErrno(int error);

}  // namespace win32::detail
