#pragma once
// The logging set-up every program calls, and the log macros every part of the system uses.
//
// initLogger() makes an asynchronous spdlog logger that writes <root>/Kelvane/log/<name>.log,
// rotated at 1,024,000 bytes with 5 files kept, flushed every 5 s and at once from warning
// level up. A rotation that cannot open its new file (a full card) does not end the log: the
// file is opened again at a later record (RotatingLogSink.h). Until it has run (or when it
// failed) a log call prints one line naming its level and source position on standard output
// instead of the message.
//
// The logger runs a worker thread: a program that forks sets it up after the fork.
// initLogger() runs on the main thread before other threads log; the logger is then used from
// every thread.

#include <fmt/core.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <memory>
#include <string>

class KelvaneErrorLog {
public:
    static std::shared_ptr<spdlog::logger> gRotatingLogger;
    static int gVerbosity;
    static std::string loggerName;

    // Never throws: when the file cannot be opened the logger stays null, one error line goes to
    // standard error, and log calls use the fallback line. A second call with the same name
    // replaces the first logger.
    static void initLogger(const std::string& name);
    static void dropLogger(const std::string& name);
    // A logger of the program log's kind (asynchronous, rotating, same pattern, flushed every 5 s
    // and from warning up) on the given file, registered under `name`. Throws spdlog::spdlog_ex
    // when the file cannot be opened or the name is taken.
    static std::shared_ptr<spdlog::logger> makeRotatingLogger(const std::string& name, const std::string& file);
};

namespace Kelvane::detail {

// The file name part of a source path.
constexpr const char* baseName(const char* path) {
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/') {
            base = p + 1;
        }
    }
    return base;
}

// The system's level numbers are spdlog's minus one: 1 info, 2 warning, 3 error, 4 critical.
void printMissingLogger(spdlog::level::level_enum level, const char* file, int line);

// Formats and logs one record, or prints the fallback line when there is no logger. A format
// error is caught: a log line must never take its caller down.
void emit(spdlog::level::level_enum level, const char* file, int line, fmt::string_view format,
          fmt::format_args args);

// The arguments are type-erased before anything else happens: a log call then costs the
// compiler one small instantiation instead of spdlog's whole formatting path, which is what made
// files with many log lines slow to build.
template <typename... Args>
inline void log(spdlog::level::level_enum level, const char* file, int line, fmt::string_view format,
                const Args&... args) {
    emit(level, file, line, format, fmt::make_format_args(args...));
}

// A format chosen at run time (fmt::runtime(text)).
template <typename... Args>
inline void log(spdlog::level::level_enum level, const char* file, int line, fmt::basic_runtime<char> format,
                const Args&... args) {
    emit(level, file, line, format.str, fmt::make_format_args(args...));
}

}  // namespace Kelvane::detail

#define KLOG_AT(level, ...) \
    ::Kelvane::detail::log(level, ::Kelvane::detail::baseName(__FILE__), __LINE__, __VA_ARGS__)
#define KLOG_DEBUG(...) KLOG_AT(spdlog::level::debug, __VA_ARGS__)
#define KLOG_INFO(...) KLOG_AT(spdlog::level::info, __VA_ARGS__)
#define KLOG_WARN(...) KLOG_AT(spdlog::level::warn, __VA_ARGS__)
#define KLOG_ERROR(...) KLOG_AT(spdlog::level::err, __VA_ARGS__)
#define KLOG_CRITICAL(...) KLOG_AT(spdlog::level::critical, __VA_ARGS__)
