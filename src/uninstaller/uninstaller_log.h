// The uninstaller's named log "main": on from the start, to the debugger's
// output only.
#pragma once

#include <memory>

#include "log_util.h"

inline std::shared_ptr<Korvix::CLogUtil> MainLog() {
    return Korvix::CLogUtil::GetInstance(L"main");
}
