#include "RotatingLogSink.h"

#include <spdlog/common.h>
#include <spdlog/pattern_formatter.h>

#include <string>
#include <utility>

#include "LogAppendLock.h"

namespace Kelvane {

RotatingLogSink::RotatingLogSink(std::string file, size_t maxBytes, size_t maxFiles)
    : mFile(std::move(file)),
      mMaxBytes(maxBytes),
      mMaxFiles(maxFiles),
      mSink(std::make_unique<spdlog::sinks::rotating_file_sink_st>(mFile, mMaxBytes, mMaxFiles)) {
    mSink->set_formatter(formatter_->clone());
}

RotatingLogSink::~RotatingLogSink() {
    // The file's last buffered records are written when it closes.
    std::lock_guard<std::mutex> lock(mutex_);
    LogAppendLock fileLock(mFile);
    mSink.reset();
}

bool RotatingLogSink::reopen() {
    // Expects mutex_ held.
    try {
        auto sink = std::make_unique<spdlog::sinks::rotating_file_sink_st>(mFile, mMaxBytes, mMaxFiles);
        sink->set_formatter(formatter_->clone());
        mSink = std::move(sink);
    } catch (const spdlog::spdlog_ex&) {
        return false;
    }
    if (mLost > 0) {
        const std::string text =
            std::to_string(mLost) + " log records lost while the log file could not be opened";
        spdlog::details::log_msg note(spdlog::string_view_t(), spdlog::level::warn, text);
        try {
            mSink->log(note);
        } catch (const spdlog::spdlog_ex&) {
            // The note is no record: the count stays as it was, for the next reopening to say.
            mSink.reset();
            return false;
        }
        mLost = 0;
    }
    return true;
}

void RotatingLogSink::lose() {
    // Expects mutex_ held.
    mSink.reset();
    ++mLost;
}

void RotatingLogSink::sink_it_(const spdlog::details::log_msg& message) {
    // A record may write the buffered ones, or rotate and write the lost-records note.
    LogAppendLock fileLock(mFile);
    if (!mSink && !reopen()) {
        ++mLost;
        return;
    }
    try {
        mSink->log(message);
    } catch (const spdlog::spdlog_ex&) {
        // A rotation that renamed the files but could not open the new one leaves the file sink
        // closed for good: it is replaced at the next record.
        lose();
    }
}

void RotatingLogSink::flush_() {
    if (!mSink) {
        return;
    }
    LogAppendLock fileLock(mFile);
    try {
        mSink->flush();
    } catch (const spdlog::spdlog_ex&) {
        mSink.reset();
    }
}

void RotatingLogSink::set_pattern_(const std::string& pattern) {
    set_formatter_(std::make_unique<spdlog::pattern_formatter>(pattern));
}

void RotatingLogSink::set_formatter_(std::unique_ptr<spdlog::formatter> formatter) {
    formatter_ = std::move(formatter);
    if (mSink) {
        mSink->set_formatter(formatter_->clone());
    }
}

}  // namespace Kelvane
