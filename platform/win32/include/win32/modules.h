// Libraries, resources and version records.
#pragma once

#include "win32/types.h"
