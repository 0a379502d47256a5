// MSVC C runtime extras.
#pragma once

#include "win32/types.h"
