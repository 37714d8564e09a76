/*
 * Creates and releases the one global test logger. The pointer gModuleTestLogger is itself the
 * record of whether a logger exists, so both functions look at it first and a repeated call of
 * either changes nothing.
 */
#include "KelvaneModule/ModuleTestLog.h"

#include <spdlog/spdlog.h>

#include "KelvaneLib/KelvaneErrorLog.h"
#include "KelvaneLib/SystemPaths.h"
#include "KelvaneModule/ModuleGlobals.h"

namespace KelvaneApi {

bool InitTestLogger(const std::string& name) {
    if (gModuleTestLogger) {
        return true;
    }
    const std::string dir = Kelvane::systemPath(kModuleTestLogDir);
    // Searchable by its owner: a directory without the search bit could hold no log file.
    Kelvane::makeDirectories(dir);
    try {
        gModuleTestLogger = KelvaneErrorLog::makeRotatingLogger(name, dir + name + ".log");
    } catch (const std::exception& e) {
        gModuleTestLogger.reset();
        KLOG_ERROR("Could not set up the test logger {}: {}", name, e.what());
    }
    return gModuleTestLogger != nullptr;
}

void DropTestLogger() {
    if (!gModuleTestLogger) {
        return;
    }
    gModuleTestLogger->flush();
    // The name is read from the logger itself, so the pointer can be reset only after this.
    KelvaneErrorLog::dropLogger(gModuleTestLogger->name());
    gModuleTestLogger.reset();
}

}  // namespace KelvaneApi
