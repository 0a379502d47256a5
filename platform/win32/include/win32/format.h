// printf-style formatting with the MSVC meanings.
#pragma once

#include "win32/types.h"
