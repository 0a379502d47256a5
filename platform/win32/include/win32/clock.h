// Sleep, tick counts and the clock.
#pragma once

#include "win32/types.h"
