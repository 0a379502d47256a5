// The request context (one per runtime; see cef_browser.h).
#pragma once

#include "cef_browser.h"
