// Debug output, crash filters and dumps.
#pragma once

#include "win32/types.h"
