#pragma once
// KelvaneModule's console lines: printed while the verbosity is not negative, which the command
// line never makes it, so they show in every run; flushed at once, since a background process's
// output is a file.

#include <cstdio>
#include <string>

#include "KelvaneLib/KelvaneErrorLog.h"

namespace KelvaneApi {

inline void ModuleSay(const std::string& text) {
    if (KelvaneErrorLog::gVerbosity >= 0) {
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    }
}

}  // namespace KelvaneApi
