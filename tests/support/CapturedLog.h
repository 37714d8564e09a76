#pragma once
// Points the system's logger at an in-memory sink for the lifetime of a test, so tests can
// read the exact lines a unit logs. The previous logger comes back afterwards.

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <sstream>
#include <string>

#include "KelvaneErrorLog.h"

namespace Kelvane::test {

class CapturedLog {
public:
    CapturedLog() : mPrevious(KelvaneErrorLog::gRotatingLogger) {
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(mStream);
        sink->set_pattern("[%l] %v");
        auto logger = std::make_shared<spdlog::logger>("captured", sink);
        logger->set_level(spdlog::level::trace);
        KelvaneErrorLog::gRotatingLogger = logger;
    }
    ~CapturedLog() { KelvaneErrorLog::gRotatingLogger = mPrevious; }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    // Everything logged so far, one "[level] message" line per record.
    std::string text() {
        KelvaneErrorLog::gRotatingLogger->flush();
        return mStream.str();
    }
    // How many records contain the text.
    int count(const std::string& needle) {
        std::string all = text();
        int n = 0;
        for (size_t pos = all.find(needle); pos != std::string::npos; pos = all.find(needle, pos + 1)) {
            ++n;
        }
        return n;
    }

    bool contains(const std::string& needle) { return count(needle) > 0; }
    // Forgets what was logged so far.
    void clear() {
        KelvaneErrorLog::gRotatingLogger->flush();
        mStream.str("");
    }

private:
    std::ostringstream mStream;
    std::shared_ptr<spdlog::logger> mPrevious;
};

}  // namespace Kelvane::test
