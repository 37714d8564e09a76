#pragma once
// Puts a synchronous logger that writes into memory in place of the program's logger for the
// lifetime of a test, so the test can read the exact log lines; the previous logger comes back
// after.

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

    // Every line so far, each "[<level>] <message>\n".
    std::string text() const { return mStream.str(); }
    bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }
    // How many times the text occurs.
    int count(const std::string& part) const {
        const std::string all = text();
        int n = 0;
        for (size_t at = all.find(part); at != std::string::npos; at = all.find(part, at + 1)) {
            ++n;
        }
        return n;
    }

  private:
    std::shared_ptr<spdlog::logger> mPrevious;
    std::ostringstream mStream;
};

}  // namespace Kelvane::test
