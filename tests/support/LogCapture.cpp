/*
 * Swaps the global logger for one writing into a string stream, which can be read or emptied,
 * until destruction restores the previous logger.
 */
#include "LogCapture.h"

#include <spdlog/sinks/ostream_sink.h>

namespace Kelvane::test {

LogCapture::LogCapture()
    : mPrevious(KelvaneErrorLog::gRotatingLogger), mStream(std::make_shared<std::ostringstream>()) {
    // The sink holds only a reference to the stream, so mStream must outlive it; true flushes
    // after each record.
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*mStream, true);
    sink->set_pattern("[%l] %v");
    mLogger = std::make_shared<spdlog::logger>("capture", sink);
    mLogger->set_level(spdlog::level::trace);
    KelvaneErrorLog::gRotatingLogger = mLogger;
}

LogCapture::~LogCapture() { KelvaneErrorLog::gRotatingLogger = mPrevious; }

std::string LogCapture::text() const {
    mLogger->flush();
    return mStream->str();
}

void LogCapture::clear() { mStream->str(""); }

}  // namespace Kelvane::test
