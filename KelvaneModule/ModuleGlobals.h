#pragma once
// KelvaneModule's process-wide flags that its parts share. Main thread only.

#include <memory>

namespace spdlog {
class logger;
}

// Raised when new operator information arrived from the display; the main loop hands the
// operator's name and count to the machine and clears it.
extern bool g_UpdateAPIOperatorInformation;

// Change-log lines also go to standard output (switched by "module_log_enables").
extern bool gLogToConsole;
// The test logger gModuleTestLogger exists and takes the change-log lines.
extern bool gIntegrationLogInitialized;
// The rotating test logger "ModuleTest"; empty until the module log switches create it.
extern std::shared_ptr<spdlog::logger> gModuleTestLogger;
