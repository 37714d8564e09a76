#pragma once
// What every fuzz target shares: the libFuzzer entry point, a logger that formats every line (so
// the fuzzed values pass through the log formatting too) but writes nowhere, and the file that
// file readers are given.

#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "KelvaneErrorLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace Kelvane::fuzz {

// Installs the silent logger once; call at the start of every input.
inline void quietLogger() {
    static const bool installed = [] {
        auto logger =
            std::make_shared<spdlog::logger>("fuzz", std::make_shared<spdlog::sinks::null_sink_st>());
        logger->set_level(spdlog::level::trace);
        KelvaneErrorLog::gRotatingLogger = logger;
        return true;
    }();
    (void)installed;
}

// Writes the input as the process's one input file (named with `suffix`) and returns its path,
// or an empty path when it could not be written. One suffix per process. The file lives in memory (/dev/shm)
// where there is such a file system: a disk file truncated and written again is flushed at every close.
inline std::string writeInputFile(const uint8_t* data, size_t size, const char* suffix) {
    static const std::string base = [] {
        const char* tmp = std::getenv("TMPDIR");
        const std::string dir = ::access("/dev/shm", W_OK) == 0    ? "/dev/shm"
                                : (tmp != nullptr && *tmp != '\0') ? tmp
                                                                   : "/tmp";
        return dir + "/kelvane-fuzz-" + std::to_string(::getpid());
    }();
    // Removed when the process ends normally.
    static struct Created {
        std::string path;
        ~Created() {
            if (!path.empty()) {
                ::unlink(path.c_str());
            }
        }
    } created;
    const std::string path = base + suffix;
    created.path = path;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return {};
    }
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written ? path : std::string();
}

}  // namespace Kelvane::fuzz
