/*
 * Offers each line to the console and the test logger independently, so either, both or neither
 * may take it.
 */
#include "KelvaneModule/ModuleChangeLog.h"

#include <spdlog/logger.h>

#include <cstdio>

#include "KelvaneErrorLog.h"
#include "KelvaneModule/ModuleGlobals.h"

void EmitChangeLogLine(const std::string& line) {
    if (gLogToConsole && KelvaneErrorLog::gVerbosity >= 0) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    if (gIntegrationLogInitialized && gModuleTestLogger) {
        gModuleTestLogger->info(line);
    }
}
