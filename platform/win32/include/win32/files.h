// Files, folders and drives.
#pragma once

#include "win32/types.h"
