#pragma once
// KelvaneModule's change log: the lines that tell what changed on the power source and in the
// module's log switches. A line goes to standard output when console logging is on
// (gLogToConsole) and the verbosity is not negative, and to the test logger "ModuleTest" at info
// level while it exists (gIntegrationLogInitialized). Main thread only.

#include <string>

void EmitChangeLogLine(const std::string& line);
