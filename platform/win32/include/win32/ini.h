// INI (private profile) functions.
#pragma once

#include "win32/types.h"
