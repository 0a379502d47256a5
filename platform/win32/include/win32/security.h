// Access lists for registry keys.
#pragma once

#include "win32/types.h"
