// User name, COM start-up, privileges and system facts.
#pragma once

#include "win32/types.h"
