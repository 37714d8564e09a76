/*
 * Builds the process's rotating asynchronous logger and passes formatted records to it.
 * initLogger() stores the logger that makeRotatingLogger() creates in gRotatingLogger, which
 * emit() reads on each call without a lock; that is why set-up must come before other threads log.
 * Exceptions end in initLogger(), dropLogger() and emit(), while makeRotatingLogger() lets them
 * through to its caller.
 */
#include "KelvaneErrorLog.h"

#include <spdlog/async.h>

#include <chrono>
#include <iterator>
#include <cstdio>

#include "RotatingLogSink.h"
#include "SystemPaths.h"

std::shared_ptr<spdlog::logger> KelvaneErrorLog::gRotatingLogger;
int KelvaneErrorLog::gVerbosity = 0;
std::string KelvaneErrorLog::loggerName;

namespace {

constexpr size_t kQueueRecords = 4096;
constexpr size_t kRotateBytes = 1024000;
constexpr size_t kRotatedFiles = 5;
constexpr auto kFlushPeriod = std::chrono::seconds(5);
constexpr const char* kPattern = "[%C/%m/%d %T.%e],[%n],[%l], %v";

}  // namespace

void KelvaneErrorLog::initLogger(const std::string& name) {
    try {
        const std::string dir = Kelvane::systemPath(Kelvane::kLogDir);
        Kelvane::makeDirectories(dir);  // a failure shows when the file is opened

        // The registry refuses a name already in use, so the old logger is dropped before the new
        // one registers.
        spdlog::drop(name);
        gRotatingLogger.reset();
        gRotatingLogger = makeRotatingLogger(name, dir + name + ".log");
    } catch (const std::exception& e) {
        gRotatingLogger.reset();
        std::fprintf(stderr, "Could not set up the logger %s: %s\n", name.c_str(), e.what());
    }
}

std::shared_ptr<spdlog::logger> KelvaneErrorLog::makeRotatingLogger(const std::string& name,
                                                                    const std::string& file) {
    // One worker pool serves every logger of the process; replacing it would orphan the
    // loggers that already use it.
    if (!spdlog::thread_pool()) {
        spdlog::init_thread_pool(kQueueRecords, 1);
    }
    spdlog::flush_every(kFlushPeriod);
    spdlog::set_pattern(kPattern);
    // With the block policy a full queue makes the logging thread wait instead of losing records.
    auto logger =
        spdlog::async_factory_impl<spdlog::async_overflow_policy::block>::create<Kelvane::RotatingLogSink>(
            name, file, kRotateBytes, kRotatedFiles);
    logger->set_pattern(kPattern);
    logger->flush_on(spdlog::level::warn);
    return logger;
}

void KelvaneErrorLog::dropLogger(const std::string& name) {
    try {
        // This releases only the registry's reference; a logger still held by gRotatingLogger
        // keeps working.
        spdlog::drop(name);
    } catch (...) {
    }
}

namespace Kelvane::detail {

void emit(spdlog::level::level_enum level, const char* file, int line, fmt::string_view format,
          fmt::format_args args) {
    const auto& logger = KelvaneErrorLog::gRotatingLogger;
    if (!logger) {
        printMissingLogger(level, file, line);
        return;
    }
    // The level is tested before formatting, so a filtered record costs no formatting.
    if (!logger->should_log(level)) {
        return;
    }
    try {
        fmt::memory_buffer text;
        fmt::vformat_to(std::back_inserter(text), format, args);
        // The text is passed as a finished string, so braces in it are not parsed as a format
        // again.
        logger->log(level, spdlog::string_view_t(text.data(), text.size()));
    } catch (...) {
    }
}

void printMissingLogger(spdlog::level::level_enum level, const char* file, int line) {
    std::printf("Rotating logger is nullptr - level: %d - logged at %s:%d\n", static_cast<int>(level) - 1, file, line);
    std::fflush(stdout);
}

}  // namespace Kelvane::detail
