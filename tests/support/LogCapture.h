#pragma once
// Puts a synchronous in-memory logger in place of the program's logger for the lifetime of a
// test, so log lines can be checked at once (the program's logger writes asynchronously).

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <sstream>
#include <string>

#include "KelvaneErrorLog.h"

namespace Kelvane::test {

class LogCapture {
public:
    LogCapture() : mPrevious(KelvaneErrorLog::gRotatingLogger) {
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(mStream);
        auto logger = std::make_shared<spdlog::logger>("capture", sink);
        logger->set_pattern("[%l] %v");
        logger->set_level(spdlog::level::trace);
        KelvaneErrorLog::gRotatingLogger = logger;
    }
    ~LogCapture() { KelvaneErrorLog::gRotatingLogger = mPrevious; }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every line so far, each as "[level] message".
    std::string text() const { return mStream.str(); }
    bool contains(const std::string& fragment) const { return text().find(fragment) != std::string::npos; }
    void clear() {
        mStream.str("");
        mStream.clear();
    }

private:
    std::ostringstream mStream;
    std::shared_ptr<spdlog::logger> mPrevious;
};

}  // namespace Kelvane::test
