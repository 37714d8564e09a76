#pragma once
// KelvaneModule's optional test log: a rotating file logger of the program log's kind on
// /Kelvane/log/test/ModuleTest.log (gModuleTestLogger, ModuleGlobals.h), made when the module
// log switches are first set and dropped when they are all cleared or the USB stick goes. The
// change-log lines that it takes are ModuleChangeLog.h's.
//
// Main thread only.

#include <string>

namespace KelvaneApi {

inline constexpr const char* kModuleTestLoggerName = "ModuleTest";
inline constexpr const char* kModuleTestLogDir = "/Kelvane/log/test/";

// Makes the test logger of that name unless one exists already; the logging library refuses a
// second logger of one name, and the one there keeps serving. True when a test logger exists
// afterwards (a directory or file that cannot be made leaves none, logged once).
bool InitTestLogger(const std::string& name);

// Flushes and drops the test logger; nothing when there is none.
void DropTestLogger();

}  // namespace KelvaneApi
