// Events, mutexes, critical sections, interlocked operations and waits.
#pragma once

#include "win32/types.h"
