// The stand-in Windows API: every function program code calls by its Windows
// name. Program code includes this one header.
#pragma once

#include "win32/types.h"
#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/text.h"
#include "win32/format.h"
#include "win32/crt.h"
#include "win32/standin.h"
#include "win32/files.h"
#include "win32/shell.h"
#include "win32/ini.h"
#include "win32/registry.h"
#include "win32/sync.h"
#include "win32/clock.h"
#include "win32/threads.h"
#include "win32/processes.h"
#include "win32/modules.h"
#include "win32/diagnostics.h"
#include "win32/system.h"
#include "win32/security.h"
#include "win32/pipes.h"
