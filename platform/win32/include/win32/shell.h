// Shell file operations and known folders.
#pragma once

#include "win32/types.h"
