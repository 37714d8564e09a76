#pragma once
// The common helper functions: files and shell, time, numbers and booleans as text, and the
// shell-based interface queries.

#include "Common/Helper/CommonFileFunctions.h"
#include "Common/Helper/CommonTextFunctions.h"
#include "Common/Helper/CommonTimeFunctions.h"
#include "Common/Helper/InterfaceShellQueries.h"
