#pragma once
// Puts a synchronous logger that writes into memory in place of the program's logger for the
// lifetime of a test, so the test can read the exact log lines; the previous logger comes back
// after. The lines may be read while other threads log.

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>
#include <string>

#include "KelvaneErrorLog.h"

namespace Kelvane::test {

class LogCapture {
  public:
    LogCapture() : mPrevious(KelvaneErrorLog::gRotatingLogger), mSink(std::make_shared<MemorySink>()) {
        auto logger = std::make_shared<spdlog::logger>("capture", mSink);
        logger->set_pattern("[%l] %v");
        logger->set_level(spdlog::level::trace);
        KelvaneErrorLog::gRotatingLogger = logger;
    }
    ~LogCapture() { KelvaneErrorLog::gRotatingLogger = mPrevious; }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every line so far, each "[<level>] <message>\n".
    std::string text() const { return mSink->snapshot(); }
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
    // Forgets the lines so far (a test with several cases).
    void clear() { mSink->clear(); }

  private:
    // Keeps the formatted lines; reads take the sink's own lock, as its writers do.
    class MemorySink : public spdlog::sinks::base_sink<std::mutex> {
      public:
        std::string snapshot() {
            std::lock_guard<std::mutex> lock(mutex_);
            return mText;
        }
        void clear() {
            std::lock_guard<std::mutex> lock(mutex_);
            mText.clear();
        }

      protected:
        void sink_it_(const spdlog::details::log_msg& message) override {
            spdlog::memory_buf_t formatted;
            formatter_->format(message, formatted);
            mText.append(formatted.data(), formatted.size());
        }
        void flush_() override {}

      private:
        std::string mText;  // guarded by the sink's mutex_
    };

    std::shared_ptr<spdlog::logger> mPrevious;
    std::shared_ptr<MemorySink> mSink;
};

}  // namespace Kelvane::test
