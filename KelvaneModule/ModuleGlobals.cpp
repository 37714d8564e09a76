/*
 * Defines the shared flags, all off at start, and an empty logger pointer.
 */
#include "KelvaneModule/ModuleGlobals.h"

#include <spdlog/logger.h>

bool g_UpdateAPIOperatorInformation = false;
bool gLogToConsole = false;
bool gIntegrationLogInitialized = false;
std::shared_ptr<spdlog::logger> gModuleTestLogger;
