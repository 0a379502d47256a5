// Processes and process snapshots.
#pragma once

#include "win32/types.h"
